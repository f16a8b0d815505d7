#!/usr/bin/env bash
# Rivals who leave a race: three players start an online derby; after "GO!!!" Bob takes
# the pause menu's EXIT back to the lobby and Cid's game dies on the spot (killed). Ann
# drives nowhere: both rival cars must count as out on her game, so her derby ends with
# place 1 once the server has noticed Cid is gone. The shell kills Cid only after his
# game has shown "GO!!!"; every other wait is on what a game shows. The server is stopped.
source "$(dirname "$0")/room_server.bash"
start_room_server
players "$online_prefs" Ann Bob Cid

{ host Ann Leavers; cat <<'WMS'; } > "$work/ann.wms"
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
to_go='click ReadyButton
wait-scene track1 120
wait-text 60 CountDownText GO!!!'
{ guest Bob Leavers; echo "$to_go"; printf '%s\n' "click PauseButton" "click PauseExitButton" \
    "wait-scene multiplayer 60" "expect-shown createdRoom" quit; } > "$work/bob.wms"
{ guest Cid Leavers; echo "$to_go"; printf '%s\n' "print CountDownText" "wait 600"; } > "$work/cid.wms"

play Ann "$work/ann.wms" --realtime
play Bob "$work/bob.wms" --realtime
# Cid's game runs without the wrapper so that it can be killed as a crash would end it.
"$game" --headless --realtime --data-dir "$work/Cid" --scene multiplayer --server "$address" \
    --script "$work/cid.wms" > "$work/Cid.out" 2> "$work/Cid.err" &
cid_pid=$!
pids+=($cid_pid)
players_started+=(Cid)
wait_shown Cid "GO!!!"
kill -KILL "$cid_pid"
wait "$cid_pid" 2>/dev/null || true
pids=("${pids[@]:0:2}")
players_started=("${players_started[@]:0:2}")
finish
ann=$(tail -n 1 "$work/Ann.out")
[ "$ann" = "1" ] || { echo "Ann's derby ended with place $ann, not 1"; exit 1; }
echo "leavers passed on $address: Ann first after Bob's exit and Cid's crash"
