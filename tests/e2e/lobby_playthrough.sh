#!/usr/bin/env bash
# Two players meet online: a room server on a free loopback port and two headless game
# instances pointed at it. Ann creates a room and picks the next track; Bob finds the
# room in his list, is refused a room of the same name (and told why), goes to the garage
# and back (the list still shows the room), joins, picks a car in the showroom, says
# hello and readies up; Ann answers, Bob acknowledges, and only then Ann starts the event;
# both games load the track Ann chose, each with it saved as its own track. Each player waits on what the other has
# shown (a name, a chat line, a ready mark), never on timing; the bounds on those waits are
# wall-clock limits wide enough for a busy two-core machine. The server is stopped at the end.
source "$(dirname "$0")/room_server.bash"

# Each player's saved name, owned cars and mode, as the garage leaves them.
for who in Ann Bob; do
    printf 'set-pref playerName string %s\nset-pref car1prefab int 1\nset-pref car2prefab int 1\nset-pref isMultiplayer int 1\nset-pref trackIndex int 0\nset-pref carIndex int 0\nquit\n' \
        "$who" > "$work/setup-$who.wms"
    run "$who" "$work/setup-$who.wms" || { echo "setting up $who failed"; cat "$work/$who.err"; exit 1; }
done

cat > "$work/ann.wms" <<'WMS'
wait-text 60 ConnectionText Online as Ann
type RoomNameInput Moor Room
click CreateRoomButton
wait-text 60 createdRoomName Moor Room
wait-text 60 PlayerEntry1/isReadyText READY
click ChangeMap1Button
wait-text 60 PlayerEntry2/PlayerName Bob
wait-text 60 ChatLine1/PlayerMessageText Bob: hello Ann
wait-text 60 PlayerEntry2/isReadyText READY
type ChatMessage hi Bob, off we go
click SendButton
wait-text 60 ChatLine2/PlayerMessageText Ann: hi Bob, off we go
# Bob must have read the line before the race takes both games out of the room.
wait-text 60 ChatLine3/PlayerMessageText Bob: see you there
wait-clickable 60 RaceButton
click RaceButton
wait-scene track2 120
pref trackIndex
pref isMultiplayer
quit
WMS

cat > "$work/bob.wms" <<'WMS'
wait-text 60 ConnectionText Online as Bob
wait-text 60 RoomEntry/RoomName Moor Room
wait-text 60 RoomEntry/MapName Quarry Ring
# A room of a taken name is refused with the reason, and the lobby stays.
type RoomNameInput Moor Room
click CreateRoomButton
wait-text 60 ConnectionText Cannot create "Moor Room": a room of that name exists
expect-shown rooms
# To the garage and back with the connection kept: the list shows the room at once.
click LobbyBackButton
wait-scene garage 60
load-scene multiplayer
wait-scene multiplayer 60
expect-text RoomEntry/RoomName Moor Room
print RoomEntry/Status
print RoomEntry/PlayersCount
click RoomEntry/ButtonConnect
wait-text 60 createdRoomName Moor Room
expect-hidden RaceButton
click SelectCarButton
click ChangeCar1Button
click SelectCarOKButton
pref carIndex
type ChatMessage hello Ann
click SendButton
wait-text 60 ChatLine1/PlayerMessageText Bob: hello Ann
click ReadyButton
wait-text 60 ChatLine2/PlayerMessageText Ann: hi Bob, off we go
type ChatMessage see you there
click SendButton
wait-scene track2 120
pref trackIndex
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
    for who in Ann Bob; do echo "--- $who"; grep -v "Players list updated\|Try get properties" "$work/$who.err" | tail -n 25; done
    exit 1
fi

expect_out() {  # expect_out NAME LINES...: the lines appear in NAME's output, in order
    local who="$1"; shift
    local want; want=$(printf '%s\n' "$@")
    local got; got=$(cat "$work/$who.out")
    [ "$got" = "$want" ] || { echo "$who printed:"; echo "$got"; echo "expected:"; echo "$want"; exit 1; }
}
expect_out Ann "trackIndex=1 (int)" "isMultiplayer=1 (int)"
expect_out Bob "WAITING" "1/5" "carIndex=1 (int)" "trackIndex=1 (int)"
grep -q "Room Joined Successfully" "$work/Bob/wreckmoor.log" || { echo "Bob's log has no joined room"; exit 1; }
grep -q "Create room successfully" "$work/Ann/wreckmoor.log" || { echo "Ann's log has no created room"; exit 1; }
echo "lobby play-through passed on $address"
