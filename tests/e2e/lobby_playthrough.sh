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
start_room_server
players "$online_prefs" Ann Bob

{ host Ann "Moor Room"; cat <<'WMS'; } > "$work/ann.wms"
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

play Ann "$work/ann.wms"
play Bob "$work/bob.wms"
finish
expect_out Ann "trackIndex=1 (int)" "isMultiplayer=1 (int)"
expect_out Bob "WAITING" "1/5" "carIndex=1 (int)" "trackIndex=1 (int)"
grep -q "Room Joined Successfully" "$work/Bob/wreckmoor.log" || { echo "Bob's log has no joined room"; exit 1; }
grep -q "Create room successfully" "$work/Ann/wreckmoor.log" || { echo "Ann's log has no created room"; exit 1; }
echo "lobby play-through passed on $address"
