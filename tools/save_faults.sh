#!/usr/bin/env bash
# The save under disk faults, run by hand as root (it mounts a small tmpfs as the data
# folder's disk): a disk full when the game starts, a disk that fills during play, and a
# read-only data folder; each cleared while the game still runs, and each still there
# when the game quits. Every case starts from a saved 123456 money and three cars, buys
# an engine stage in the tuning shop as a player would while the fault lasts, and then
# starts the game once more on the healthy disk. The table says what the save held
# before, what the game showed, what the file held after, and what the next start read.
# Screenshots of the notice go to the output folder.
#   bash tools/save_faults.sh [path/to/wreckmoor]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
game="${1:-$root/build/release/app/wreckmoor}"
out="$(mktemp -d /tmp/wm-save-faults.XXXXXX)"
mnt="$out/disk"
data="$mnt/data"
mkdir -p "$mnt"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mount -t tmpfs -o size=4m tmpfs "$mnt" || { echo "save_faults: needs root to mount a tmpfs"; exit 1; }
trap 'umount -l "$mnt" 2>/dev/null' EXIT

db() { sqlite3 "file:$data/prefs.sqlite3?immutable=1" "$1" 2>/dev/null || echo "?"; }
# What the file holds: money, cars owned, the first car's engine stage, the quick check.
file_state() {
    echo "$(db "SELECT value FROM prefs WHERE key='playerMoney'") money, $(db "SELECT count(*) FROM prefs WHERE key \
LIKE 'car%prefab' AND value=1") cars, engine $(db "SELECT value FROM prefs WHERE key='car1engineTuningIndex'"), \
$(db 'PRAGMA quick_check')"
}
fill() { dd if=/dev/zero of="$mnt/filler" bs=4k >/dev/null 2>&1 || true; }
unfill() { rm -f "$mnt/filler"; }
# until FILE shows TEXT (or 60 s pass)
until_shown() { for _ in $(seq 600); do grep -qF "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
game_run() {  # game_run NAME SCRIPT-TEXT [FLAGS]: the game on the data folder, output in $out/NAME.out
    local name="$1" text="$2"; shift 2
    printf '%s\n' "$text" | timeout 300 "$game" --headless "$@" --data-dir "$data" --seed 7 --script - \
        > "$out/$name.out" 2>&1
}
fresh() {
    unfill
    mount -o remount,rw "$mnt"
    rm -rf "$data" && mkdir -p "$data"
    game_run fresh "set-pref menuIndex int 2
set-pref playerMoney int 123456
set-pref car1prefab int 1
set-pref car2prefab int 1
set-pref car3prefab int 1
set-pref carIndex int 0
wait-scene garage
quit"
}
# What the game says it holds (the last "pref" lines): money and the first car's engine stage.
shown() {
    local m e
    m=$(grep -o '^playerMoney=[0-9-]*' "$out/$1.out" | tail -1)
    e=$(grep -o '^car1engineTuningIndex=[0-9-]*' "$out/$1.out" | tail -1)
    echo "${m#*=} money, engine ${e#*=}"
}
# Whether a screenshot shows the notice: its window's title bar (the GUI's dark theme
# blue) across the top-left corner, where the game draws it.
on_screen() {
    python3 - "$1" <<'PY'
import struct, sys, zlib
d = open(sys.argv[1], "rb").read()
i, idat = 8, b""
while i < len(d):
    n, t = struct.unpack(">I4s", d[i:i + 8])
    if t == b"IHDR": w, h, depth, ctype = struct.unpack(">IIBB", d[i + 8:i + 18])
    if t == b"IDAT": idat += d[i + 8:i + 8 + n]
    i += 12 + n
bpp = {2: 3, 6: 4}[ctype]
raw, stride, prev, p = zlib.decompress(idat), w * bpp, bytearray(w * bpp), 0
for y in range(15):  # undo the PNG filters down to row 14
    f, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
    p += 1 + stride
    for x in range(stride):
        a, b, c = (line[x - bpp] if x >= bpp else 0), prev[x], (prev[x - bpp] if x >= bpp else 0)
        pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
        line[x] = (line[x] + [0, a, b, (a + b) // 2, a if pa <= pb and pa <= pc else b if pb <= pc else c][f]) & 255
    prev = line
blue = sum(all(abs(prev[x * bpp + k] - v) <= 3 for k, v in enumerate((41, 74, 122))) for x in range(12, 290))
print("yes" if blue > 0.9 * 278 else "no")
PY
}
# The log's line and the screen: "log, screen" when both say so.
notice() {
    local said=""
    grep -q "cannot be written" "$out/$1.out" && said="log"
    [ "$(on_screen "$out/$1.png")" = yes ] && said="${said:+$said, }screen"
    echo "${said:-none}"
}
look='wait-scene garage
wait 0.5
pref playerMoney
pref car1engineTuningIndex
quit'
# The engine stage 1 purchase for the first car, as a player makes it.
buy='click Tuning
wait 0.5
click EngineTuningButton
wait 0.5
click engineTuning/Panel/Stage1
wait 0.5
click SureBuyMenu/OK
wait 0.5
pref playerMoney
pref car1engineTuningIndex'

echo "| fault | how it ends | save before | in play during the fault | notice in | the file after | next start reads |"
echo "|---|---|---|---|---|---|---|"

# Each fault, ending two ways: cleared while the game runs, before the next scene start
# (which saves what was kept in memory), or still there when the game quits. The order
# is fixed by what the game prints: it has started (its money), the fault is in, the
# game buys (its engine stage), the fault is cleared, the game loads the next scene.
for fault in "full at start" "fills in play" "read-only"; do
    for ending in cleared quits; do
        name="${fault// /_}_$ending"
        fresh
        before=$(file_state)
        case "$fault" in
            "full at start") fill ;;
            "read-only") mount -o remount,ro "$mnt" ;;
        esac
        then_what=quit
        [ "$ending" = cleared ] && then_what="wait 10
load-scene garage
wait-scene garage
wait 0.5
screenshot $out/${name}_after.png
quit"
        game_run "$name" "wait-scene garage
wait 0.5
pref playerMoney
wait 3
$buy
screenshot $out/$name.png
$then_what" --realtime &
        gamepid=$!
        if [ "$fault" = "fills in play" ]; then until_shown "$out/$name.out" "playerMoney=" && fill; fi
        until_shown "$out/$name.out" "car1engineTuningIndex="
        if [ "$ending" = cleared ]; then unfill; mount -o remount,rw "$mnt"; fi
        wait "$gamepid"
        during=$(file_state)
        unfill
        mount -o remount,rw "$mnt"
        game_run "${name}_next" "$look"
        saved=$(grep -o "takes writes again; [0-9]* changed value(s)" "$out/$name.out" | head -1)
        how="game quits first"
        if [ "$ending" = cleared ]; then
            how="cleared in play, the notice then gone"
            [ "$(on_screen "$out/${name}_after.png")" = no ] || how="cleared in play, the notice still shown"
        fi
        echo "| $fault | $how | $before | $(shown "$name") | $(notice "$name") | $during${saved:+ (log: $saved)} \
| $(shown "${name}_next") |"
    done
done
echo
echo "screenshots and outputs in $out"
