#!/usr/bin/env bash
# The room server dies in mid-race: two players reach "GO!!!" of an online derby, the
# shell kills the server once both games have shown it, each game tells its player that
# the connection is lost, and EXIT takes both back to the lobby scene, which tries to
# connect again, without a crash. The waits are on what the games show.
source "$(dirname "$0")/room_server.bash"

for who in Ann Bob; do
    printf 'set-pref playerName string %s\nset-pref car1prefab int 1\nset-pref isMultiplayer int 1\nset-pref trackIndex int 0\nset-pref carIndex int 0\nquit\n' \
        "$who" > "$work/setup-$who.wms"
    run "$who" "$work/setup-$who.wms" || { echo "setting up $who failed"; cat "$work/$who.err"; exit 1; }
done

cat > "$work/ann.wms" <<'WMS'
wait-text 60 ConnectionText Online as Ann
type RoomNameInput Last Lap
click CreateRoomButton
wait-text 60 createdRoomName Last Lap
wait-text 60 PlayerEntry2/isReadyText READY
wait-clickable 60 RaceButton
click RaceButton
wait-scene track1 120
wait-text 60 CountDownText GO!!!
print CountDownText
wait-text 60 PauseText Connection lost
click PauseExitButton
wait-scene multiplayer 60
frames 30
print ConnectionText
quit
WMS

cat > "$work/bob.wms" <<'WMS'
wait-text 60 ConnectionText Online as Bob
wait-text 60 RoomEntry/RoomName Last Lap
click RoomEntry/ButtonConnect
wait-text 60 createdRoomName Last Lap
click ReadyButton
wait-scene track1 120
wait-text 60 CountDownText GO!!!
print CountDownText
wait-text 60 PauseText Connection lost
click PauseExitButton
wait-scene multiplayer 60
frames 30
print ConnectionText
quit
WMS

run Ann "$work/ann.wms" --realtime &
pids+=($!)
ann_pid=$!
run Bob "$work/bob.wms" --realtime &
pids+=($!)
bob_pid=$!
for _ in $(seq 1 3000); do
    grep -q "GO!!!" "$work/Ann.out" 2>/dev/null && grep -q "GO!!!" "$work/Bob.out" 2>/dev/null && break
    kill -0 "$ann_pid" 2>/dev/null && kill -0 "$bob_pid" 2>/dev/null || break
    sleep 0.1
done
kill -KILL "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
ann_rc=0; wait "$ann_pid" || ann_rc=$?
bob_rc=0; wait "$bob_pid" || bob_rc=$?
pids=()
if [ "$ann_rc" != 0 ] || [ "$bob_rc" != 0 ]; then
    echo "Ann exited with $ann_rc, Bob with $bob_rc"
    for who in Ann Bob; do echo "--- $who"; grep -v "Players list updated\|Try get properties" "$work/$who.err" | tail -n 25; done
    exit 1
fi
for who in Ann Bob; do
    grep -q "^Connecting to \|^Offline$" <(tail -n 1 "$work/$who.out") ||
        { echo "$who's lobby shows '$(tail -n 1 "$work/$who.out")' after the server died"; exit 1; }
done
echo "lost server passed: both games back in the lobby, reconnecting"
