#!/usr/bin/env bash
# Two players race each other online: a room server on a free loopback port and two
# headless game instances. Ann creates a room on the first derby, Bob joins and readies
# up, Ann starts the event; both reach "GO!!!" on the shared countdown, the autopilot
# drives both cars into each other until one is wrecked, and the two games agree on the
# places: one first, the other second. Every wait is bounded; the server is stopped.
set -euo pipefail
game="${WM_GAME:?}"
server="${WM_SERVER:?}"
work="${WM_WORK:?}"
rm -rf "$work" && mkdir -p "$work"

server_pid=""
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# A free port: the server says when it cannot bind, so try a few.
for attempt in 1 2 3 4 5 6 7 8; do
    port=$(( 20000 + RANDOM % 40000 ))
    "$server" --port "$port" > "$work/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 50); do
        grep -q "listening" "$work/server.log" 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    if grep -q "listening" "$work/server.log"; then break; fi
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
done
[ -n "$server_pid" ] || { echo "the room server did not start"; cat "$work/server.log"; exit 1; }
address="127.0.0.1:$port"

run() {  # run NAME SCRIPT: a headless game in the lobby scene with its own data folder
    timeout 300 "$game" --headless --realtime --data-dir "$work/$1" --scene multiplayer --server "$address" \
        --script "$2" > "$work/$1.out" 2> "$work/$1.err"
}

# Each player's saved name and mode, as the garage leaves them.
for who in Ann Bob; do
    printf 'set-pref playerName string %s\nset-pref isMultiplayer int 1\nset-pref trackIndex int 0\nset-pref carIndex int 0\nquit\n' \
        "$who" > "$work/setup-$who.wms"
    run "$who" "$work/setup-$who.wms" || { echo "setting up $who failed"; cat "$work/$who.err"; exit 1; }
done

cat > "$work/ann.wms" <<'WMS'
wait-text 20 ConnectionText Online as Ann
type RoomNameInput Derby Night
click CreateRoomButton
wait-text 20 createdRoomName Derby Night
wait-text 20 PlayerEntry1/isReadyText READY
click ChangeMap1Button
click ChangeMap-1Button
wait-text 40 PlayerEntry2/PlayerName Bob
wait-text 40 PlayerEntry2/isReadyText READY
wait-clickable 20 RaceButton
click RaceButton
wait-scene track1 60
wait-text 60 CountDownText GO!!!
autopilot on
wait-result 240
print PlaceText
quit
WMS

cat > "$work/bob.wms" <<'WMS'
wait-text 20 ConnectionText Online as Bob
wait-text 40 RoomEntry/RoomName Derby Night
wait-text 40 RoomEntry/MapName Scrapyard Bowl
click RoomEntry/ButtonConnect
wait-text 20 createdRoomName Derby Night
wait-text 40 PlayerEntry1/PlayerName Ann
click ReadyButton
wait-scene track1 60
wait-text 60 CountDownText GO!!!
autopilot on
wait-result 240
print PlaceText
quit
WMS

run Ann "$work/ann.wms" &
pids+=($!)
ann_pid=$!
run Bob "$work/bob.wms" &
pids+=($!)
bob_pid=$!
ann_rc=0; wait "$ann_pid" || ann_rc=$?
bob_rc=0; wait "$bob_pid" || bob_rc=$?
pids=()
if [ "$ann_rc" != 0 ] || [ "$bob_rc" != 0 ]; then
    echo "Ann exited with $ann_rc, Bob with $bob_rc"
    for who in Ann Bob; do echo "--- $who"; tail -n 25 "$work/$who.err"; done
    exit 1
fi
ann=$(tail -n 1 "$work/Ann.out"); bob=$(tail -n 1 "$work/Bob.out")
if [ "$ann$bob" != "12" ] && [ "$ann$bob" != "21" ]; then
    echo "the places do not agree: Ann $ann, Bob $bob"; exit 1
fi
echo "online race passed on $address: Ann place $ann, Bob place $bob"
