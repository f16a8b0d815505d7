#!/usr/bin/env bash
# Two players race each other online: a room server on a free loopback port and two
# headless game instances. Ann creates a room on the first derby, Bob joins and readies
# up, Ann starts the event; both reach "GO!!!" on the shared countdown, the autopilot
# drives both cars into each other until one is wrecked, and the two games agree on the
# places: one first, the other second. Every wait is bounded; the server is stopped.
source "$(dirname "$0")/room_server.bash"

# Each player's saved name, owned cars and mode, as the garage leaves them.
for who in Ann Bob; do
    printf 'set-pref playerName string %s\nset-pref car1prefab int 1\nset-pref car2prefab int 1\nset-pref isMultiplayer int 1\nset-pref trackIndex int 0\nset-pref carIndex int 0\nquit\n' \
        "$who" > "$work/setup-$who.wms"
    run "$who" "$work/setup-$who.wms" || { echo "setting up $who failed"; cat "$work/$who.err"; exit 1; }
done

cat > "$work/ann.wms" <<'WMS'
wait-text 60 ConnectionText Online as Ann
type RoomNameInput Derby Night
click CreateRoomButton
wait-text 60 createdRoomName Derby Night
wait-text 60 PlayerEntry1/isReadyText READY
click ChangeMap1Button
click ChangeMap-1Button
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
wait-text 60 RoomEntry/RoomName Derby Night
wait-text 60 RoomEntry/MapName Scrapyard Bowl
click RoomEntry/ButtonConnect
wait-text 60 createdRoomName Derby Night
wait-text 60 PlayerEntry1/PlayerName Ann
click ReadyButton
wait-scene track1 120
wait-text 60 CountDownText GO!!!
autopilot on
wait-result 600
print PlaceText
quit
WMS

run Ann "$work/ann.wms" --realtime &
pids+=($!)
ann_pid=$!
run Bob "$work/bob.wms" --realtime &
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
