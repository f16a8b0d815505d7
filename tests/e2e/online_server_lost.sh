#!/usr/bin/env bash
# The room server dies in mid-race: two players reach "GO!!!" of an online derby, the
# shell kills the server once both games have shown it, each game tells its player that
# the connection is lost, and EXIT takes both back to the lobby scene, which tries to
# connect again, without a crash. The waits are on what the games show.
source "$(dirname "$0")/room_server.bash"
start_room_server
players "$online_prefs" Ann Bob

lost='wait-scene track1 120
wait-text 60 CountDownText GO!!!
print CountDownText
wait-text 60 PauseText Connection lost
click PauseExitButton
wait-scene multiplayer 60
frames 30
print ConnectionText
quit'
{ host Ann "Last Lap"; cat <<WMS; } > "$work/ann.wms"
wait-text 60 PlayerEntry2/isReadyText READY
wait-clickable 60 RaceButton
click RaceButton
$lost
WMS
{ guest Bob "Last Lap"; echo "click ReadyButton"; echo "$lost"; } > "$work/bob.wms"

play Ann "$work/ann.wms" --realtime
play Bob "$work/bob.wms" --realtime
wait_shown Ann "GO!!!"
wait_shown Bob "GO!!!"
kill -KILL "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
finish
for who in Ann Bob; do
    grep -q "^Connecting to \|^Offline$" <(tail -n 1 "$work/$who.out") ||
        { echo "$who's lobby shows '$(tail -n 1 "$work/$who.out")' after the server died"; exit 1; }
done
echo "lost server passed: both games back in the lobby, reconnecting"
