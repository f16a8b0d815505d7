#!/usr/bin/env bash
# Two players on different room-server processes of `scripts/serve 3` meet and race: Ann
# comes online through the first process and creates a room (the directory puts it on a
# process that holds nobody yet), Bob comes online through the second, finds her room in
# his list and joins it through the redirect; Ann starts, both reach "GO!!!" on the shared
# countdown, the autopilots fight, and the places agree. Every wait is bounded.
set -euo pipefail
game="${WM_GAME:?}"
work="${WM_WORK:?}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
rm -rf "$work" && mkdir -p "$work"

serve_pid=""
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# Free ports: serve says when it cannot start, so try a few.
for attempt in 1 2 3 4 5 6; do
    base=$(( 20000 + RANDOM % 30000 ))
    WM_SERVE_PORT=$base WM_SERVE_REDIS_PORT=$(( base + 10000 )) WM_SERVE_DIR="$work/serve" \
        bash "$root/scripts/serve" 3 > "$work/serve.out" 2>&1 &
    serve_pid=$!
    for _ in $(seq 1 300); do
        grep -q "ready" "$work/serve.out" 2>/dev/null && break
        kill -0 "$serve_pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "ready" "$work/serve.out" && break
    kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true
    serve_pid=""
done
[ -n "$serve_pid" ] || { echo "scripts/serve did not start"; cat "$work/serve.out"; exit 1; }

run() {  # run NAME PORT SCRIPT [FLAGS...]
    local who="$1" port="$2" script="$3"; shift 3
    timeout 300 "$game" --headless "$@" --data-dir "$work/$who" --scene multiplayer --server "127.0.0.1:$port" \
        --script "$script" > "$work/$who.out" 2> "$work/$who.err"
}

for who in Ann Bob; do
    printf 'set-pref playerName string %s\nset-pref isMultiplayer int 1\nset-pref trackIndex int 0\nset-pref carIndex int 0\nquit\n' \
        "$who" > "$work/setup-$who.wms"
done
run Ann "$base" "$work/setup-Ann.wms" && run Bob "$((base + 1))" "$work/setup-Bob.wms" \
    || { echo "setting up the players failed"; exit 1; }

cat > "$work/ann.wms" <<'WMS'
wait-text 60 ConnectionText Online as Ann
type RoomNameInput Across Town
click CreateRoomButton
wait-text 60 createdRoomName Across Town
wait-text 60 PlayerEntry1/isReadyText READY
wait-text 60 PlayerEntry2/PlayerName Bob
wait-text 60 PlayerEntry2/isReadyText READY
wait-clickable 20 RaceButton
click RaceButton
wait-scene track1 120
wait-text 60 CountDownText GO!!!
autopilot on
wait-result 600
print PlaceText
quit
WMS

cat > "$work/bob.wms" <<'WMS'
wait-text 60 ConnectionText Online as Bob
wait-text 60 RoomEntry/RoomName Across Town
wait-text 60 RoomEntry/MapName Scrapyard Bowl
click RoomEntry/ButtonConnect
wait-text 60 createdRoomName Across Town
wait-text 60 PlayerEntry1/PlayerName Ann
click ReadyButton
wait-scene track1 120
wait-text 60 CountDownText GO!!!
autopilot on
wait-result 600
print PlaceText
quit
WMS

run Ann "$base" "$work/ann.wms" --realtime &
pids+=($!)
ann_pid=$!
run Bob "$((base + 1))" "$work/bob.wms" --realtime &
pids+=($!)
bob_pid=$!
ann_rc=0; wait "$ann_pid" || ann_rc=$?
bob_rc=0; wait "$bob_pid" || bob_rc=$?
pids=()
if [ "$ann_rc" != 0 ] || [ "$bob_rc" != 0 ]; then
    echo "Ann exited with $ann_rc, Bob with $bob_rc"
    for who in Ann Bob; do echo "--- $who"; tail -n 25 "$work/$who.err"; done
    for f in "$work"/serve/server*.log; do echo "--- $f"; tail -n 10 "$f"; done
    exit 1
fi
# Ann's room went to a process that held nobody, so she crossed; Bob came through another.
grep -q "the room is on" "$work/Ann.err" "$work/Ann/wreckmoor.log" 2>/dev/null \
    || { echo "Ann's room stayed on the process she came in through"; exit 1; }
ann=$(tail -n 1 "$work/Ann.out"); bob=$(tail -n 1 "$work/Bob.out")
if [ "$ann$bob" != "12" ] && [ "$ann$bob" != "21" ]; then
    echo "the places do not agree: Ann $ann, Bob $bob"; exit 1
fi
echo "directory race passed across processes from port $base: Ann place $ann, Bob place $bob"
