#!/usr/bin/env bash
# The saved state as a player's machine sees it: a value written by the game is read
# back by the sqlite3 client, survives a restart, and a corrupt store never stops the
# game: the old file is kept under a new name and the log says where.
set -euo pipefail
game="${WM_GAME:?}"
work="${WM_WORK:?}"
rm -rf "$work" && mkdir -p "$work"
data="$work/data"

printf 'wait-scene garage\nset-pref playerName string O'"'"'Brien 😀\nquit\n' > "$work/write.wms"
"$game" --headless --data-dir "$data" --script "$work/write.wms" 2>/dev/null
got=$(sqlite3 "$data/prefs.sqlite3" "SELECT value FROM prefs WHERE key = 'playerName'")
[ "$got" = "O'Brien 😀" ] || { echo "sqlite3 read '$got'"; exit 1; }

printf 'wait-scene garage\npref playerName\nquit\n' > "$work/read.wms"
out=$("$game" --headless --data-dir "$data" --script "$work/read.wms" 2>/dev/null)
[ "$out" = "playerName=O'Brien 😀 (string)" ] || { echo "after restart: '$out'"; exit 1; }

# A store full of random bytes.
head -c 16384 /dev/urandom > "$data/prefs.sqlite3"
rm -f "$data/prefs.sqlite3-wal" "$data/prefs.sqlite3-shm"
cp "$data/prefs.sqlite3" "$work/garbage"
out=$("$game" --headless --data-dir "$data" --script "$work/read.wms" 2>"$work/stderr")
case "$out" in playerName=Player?????" (string)") ;; *) echo "fresh store gave '$out'"; exit 1 ;; esac
aside=$(ls "$data" | grep -E '^prefs\.sqlite3\.corrupt-[0-9-]+$' | head -n 1)
[ -n "$aside" ] || { echo "no file kept aside"; ls "$data"; exit 1; }
cmp -s "$data/$aside" "$work/garbage" || { echo "the kept file differs from the original"; exit 1; }
grep -q "$aside" "$data/wreckmoor.log" || { echo "the log does not name $aside"; exit 1; }

# A bad script line stops the run with status 1 and names the line.
printf 'wait-scene garage\n\nfly to the moon\n' > "$work/bad.wms"
set +e
"$game" --headless --data-dir "$data" --script "$work/bad.wms" 2>"$work/bad.err" >/dev/null
rc=$?
set -e
[ "$rc" = 1 ] || { echo "bad script exit status $rc"; exit 1; }
grep -q "bad.wms:3: unknown command 'fly'" "$work/bad.err" || { cat "$work/bad.err"; exit 1; }

# A broken catalogue stops start-up naming the file and the field.
mkdir -p "$work/content"
printf '{"vehicles": [], "tracks": [{"isDerby": 1}]}' > "$work/content/catalogue.json"
set +e
WRECKMOOR_CONTENT_DIR="$work/content" "$game" --headless --data-dir "$data" --script "$work/read.wms" 2>"$work/cat.err" >/dev/null
rc=$?
set -e
[ "$rc" != 0 ] || { echo "a broken catalogue was accepted"; exit 1; }
grep -q "catalogue.json: tracks\[0\].isDerby: expected true or false" "$work/cat.err" || { cat "$work/cat.err"; exit 1; }
# A purchase killed in the middle: the real game buys a car on a store slowed to 60 ms a
# write (a purchase is two writes and a commit) and is killed at a random moment after it
# says it is about to press OK. The money is spent and the car owned, or neither, and the
# file passes SQLite's own check, every time. WM_KILL_ROUNDS sets the count (default 4).
rm -rf "$data" && mkdir -p "$data"
cat > "$work/buy.wms" <<'WMS'
set-pref menuIndex int 2
set-pref playerMoney int 10000
set-pref car1prefab int 0
wait-scene garage
wait 0.5
click BuyFirstCar/CarShopButton
wait 1
click BuyCar
wait 0.5
pref playerMoney
click SureBuyMenu/OK
wait 2
quit
WMS
none=0 all=0 rounds="${WM_KILL_ROUNDS:-4}"
for round in $(seq 1 "$rounds"); do
  sqlite3 "$data/prefs.sqlite3" "DELETE FROM prefs WHERE key IN ('playerMoney', 'car1prefab')" 2>/dev/null || true
  : > "$work/buy.out"
  WRECKMOOR_SLOW_PREFS_MS=60 "$game" --headless --data-dir "$data" --script "$work/buy.wms" \
    >"$work/buy.out" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 3000); do grep -q "^playerMoney=" "$work/buy.out" && break; sleep 0.01; done
  grep -q '^playerMoney=10000' "$work/buy.out" || { echo "round $round: the game never asked"; kill -9 "$pid"; exit 1; }
  sleep "0.$(printf "%03d" $(( RANDOM % 150 )))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check=$(sqlite3 "$data/prefs.sqlite3" "PRAGMA quick_check")
  [ "$check" = ok ] || { echo "round $round: quick_check says $check"; exit 1; }
  money=$(sqlite3 "$data/prefs.sqlite3" "SELECT value FROM prefs WHERE key = 'playerMoney'")
  owned=$(sqlite3 "$data/prefs.sqlite3" "SELECT value FROM prefs WHERE key = 'car1prefab'")
  case "$money/$owned" in
    10000/0) none=$((none + 1)) ;;
    6000/1) all=$((all + 1)) ;;
    *) echo "round $round: a torn purchase: money $money, car1prefab $owned"; exit 1 ;;
  esac
done
echo "killed purchases: $none left none, $all left all"
echo "saved state checks passed"
