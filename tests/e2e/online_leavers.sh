#!/usr/bin/env bash
# Rivals who leave a race: three players start an online derby; after "GO!!!" Bob takes
# the pause menu's EXIT back to the lobby and Cid's game dies on the spot (killed). Ann
# drives nowhere: both rival cars must count as out on her game, so her derby ends with
# place 1 once the server has noticed Cid is gone. The shell kills Cid only after his
# game has shown "GO!!!"; every other wait is on what a game shows. The server is stopped.
source "$(dirname "$0")/room_server.bash"

for who in Ann Bob Cid; do
    printf 'set-pref playerName string %s\nset-pref car1prefab int 1\nset-pref isMultiplayer int 1\nset-pref trackIndex int 0\nset-pref carIndex int 0\nquit\n' \
        "$who" > "$work/setup-$who.wms"
    run "$who" "$work/setup-$who.wms" || { echo "setting up $who failed"; cat "$work/$who.err"; exit 1; }
done

cat > "$work/ann.wms" <<'WMS'
wait-text 60 ConnectionText Online as Ann
type RoomNameInput Leavers
click CreateRoomButton
wait-text 60 createdRoomName Leavers
wait-text 60 PlayerEntry2/isReadyText READY
wait-text 60 PlayerEntry3/isReadyText READY
wait-clickable 60 RaceButton
click RaceButton
wait-scene track1 120
wait-text 60 CountDownText GO!!!
wait-result 180
print PlaceText
quit
WMS

guest() {  # guest NAME LAST-LINES: join Ann's room, ready up, reach "GO!!!", then LAST-LINES
    printf '%s\n' "wait-text 60 ConnectionText Online as $1" "wait-text 60 RoomEntry/RoomName Leavers" \
        "click RoomEntry/ButtonConnect" "wait-text 60 createdRoomName Leavers" "click ReadyButton" \
        "wait-scene track1 120" "wait-text 60 CountDownText GO!!!" "$2"
}
guest Bob "$(printf 'click PauseButton\nclick PauseExitButton\nwait-scene multiplayer 60\nexpect-shown createdRoom\nquit')" \
    > "$work/bob.wms"
guest Cid "$(printf 'print CountDownText\nwait 600')" > "$work/cid.wms"

run Ann "$work/ann.wms" --realtime &
pids+=($!)
ann_pid=$!
run Bob "$work/bob.wms" --realtime &
pids+=($!)
bob_pid=$!
# Cid's game runs without the wrapper so that it can be killed as a crash would end it.
"$game" --headless --realtime --data-dir "$work/Cid" --scene multiplayer --server "$address" \
    --script "$work/cid.wms" > "$work/Cid.out" 2> "$work/Cid.err" &
cid_pid=$!
pids+=($cid_pid)
for _ in $(seq 1 3000); do
    grep -q "GO!!!" "$work/Cid.out" 2>/dev/null && break
    kill -0 "$cid_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "GO!!!" "$work/Cid.out" || { echo "Cid never reached GO!!!"; tail -n 25 "$work/Cid.err"; exit 1; }
kill -KILL "$cid_pid"
ann_rc=0; wait "$ann_pid" || ann_rc=$?
bob_rc=0; wait "$bob_pid" || bob_rc=$?
pids=()
if [ "$ann_rc" != 0 ] || [ "$bob_rc" != 0 ]; then
    echo "Ann exited with $ann_rc, Bob with $bob_rc"
    for who in Ann Bob; do echo "--- $who"; grep -v "Players list updated\|Try get properties" "$work/$who.err" | tail -n 25; done
    exit 1
fi
ann=$(tail -n 1 "$work/Ann.out")
[ "$ann" = "1" ] || { echo "Ann's derby ended with place $ann, not 1"; exit 1; }
echo "leavers passed on $address: Ann first after Bob's exit and Cid's crash"
