#!/usr/bin/env bash
# The save under disk faults, run by hand as root (it mounts a small tmpfs): a full disk
# at start, a disk that fills during play, and a read-only data folder. For each, the
# game runs on the faulty folder, then again once the fault is cleared, and the table
# says what the save held before, during and after.
#   bash tools/save_faults.sh [path/to/wreckmoor]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
game="${1:-$root/build/release/app/wreckmoor}"
mnt="$(mktemp -d /tmp/wm-save-faults.XXXXXX)"
data="$mnt/data"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mount -t tmpfs -o size=4m tmpfs "$mnt" || { echo "save_faults: needs root to mount a tmpfs"; exit 1; }
trap 'umount -l "$mnt" 2>/dev/null; rmdir "$mnt" 2>/dev/null' EXIT

run() {  # run SCRIPT-TEXT: runs the game on the data folder, prints its output
  printf '%s\n' "$1" | "$game" --headless --data-dir "$data" --seed 7 --script - 2>&1
}
money() { sqlite3 "file:$data/prefs.sqlite3?immutable=1" "SELECT value FROM prefs WHERE key='playerMoney'" 2>/dev/null || echo "?"; }
cars() { sqlite3 "file:$data/prefs.sqlite3?immutable=1" "SELECT count(*) FROM prefs WHERE key LIKE 'car%prefab' AND value=1" 2>/dev/null || echo "?"; }
fill() { dd if=/dev/zero of="$mnt/filler" bs=4k >/dev/null 2>&1 || true; }
unfill() { rm -f "$mnt/filler"; }
fresh() {
  unfill; rm -rf "$data"; mkdir -p "$data"
  run "wait-scene garage
set-pref playerMoney int 123456
set-pref car1prefab int 1
set-pref car2prefab int 1
set-pref car3prefab int 1
quit" >/dev/null
}
seen() { grep -o "$1" <<<"$2" | head -1; }

echo "| case | save before | shown during the fault | notice | save after the fault clears | read again |"
echo "|---|---|---|---|---|---|"

# 1. The disk is full when the game starts.
fresh
before="$(money) money, $(cars) cars"
fill
out=$(run "wait-scene garage
pref playerMoney
set-pref playerMoney int 123999
load-scene garage
wait-scene garage
quit")
during=$(grep -o 'playerMoney=[0-9]*' <<<"$out" | head -1)
notice=$(seen "cannot be written" "$out")
unfill
out2=$(run "wait-scene garage
pref playerMoney
quit")
echo "| full disk at start | $before | $during | ${notice:+shown (log: cannot be written)} | $(money) money, $(cars) cars | $(grep -o 'playerMoney=[0-9]*' <<<"$out2" | head -1) |"

# 2. The disk fills during play: the write fails, space comes back, the next scene start saves it.
fresh
before="$(money) money, $(cars) cars"
( printf '%s\n' "wait-scene garage" "wait 2" "set-pref playerMoney int 124000" "wait 4" "load-scene garage" \
    "wait-scene garage" "pref playerMoney" "quit" | "$game" --headless --realtime --data-dir "$data" --seed 7 --script - \
    >"$mnt/../wm-play.out" 2>&1 ) &
gamepid=$!
for _ in $(seq 100); do grep -q "garage" "$data/wreckmoor.log" 2>/dev/null && break; sleep 0.1; done
fill
for _ in $(seq 100); do grep -q "cannot be written" "$mnt/../wm-play.out" 2>/dev/null && break; sleep 0.1; done
notice=$(seen "cannot be written" "$(cat "$mnt/../wm-play.out")")
unfill
wait $gamepid
out=$(cat "$mnt/../wm-play.out")
echo "| disk fills during play | $before | $(grep -o 'playerMoney=[0-9]*' <<<"$out" | head -1) | ${notice:+shown (log: cannot be written)} | $(money) money, $(cars) cars | $(seen 'takes writes again' "$out") |"

# 3. The data folder is read-only.
fresh
before="$(money) money, $(cars) cars"
mount -o remount,ro "$mnt"
out=$(run "wait-scene garage
pref playerMoney
set-pref playerMoney int 125000
quit")
during=$(grep -o 'playerMoney=[0-9]*' <<<"$out" | head -1)
notice=$(seen "cannot be written" "$out")
mount -o remount,rw "$mnt"
out2=$(run "wait-scene garage
pref playerMoney
quit")
echo "| read-only data folder | $before | $during | ${notice:+shown (log: cannot be written)} | $(money) money, $(cars) cars | $(grep -o 'playerMoney=[0-9]*' <<<"$out2" | head -1) |"
