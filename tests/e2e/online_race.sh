#!/usr/bin/env bash
# Two players race each other online: a room server on a free loopback port and two
# headless game instances. Ann creates a room on the first derby, Bob joins and readies
# up, Ann starts the event; both reach "GO!!!" on the shared countdown, the autopilot
# drives both cars into each other until one is wrecked, and the two games agree on the
# places: one first, the other second. Every wait is bounded; the server is stopped.
# WM_LINK="LOSS DELAY JITTER SEED [REORDER]" puts a lossy link between the players and the server.
source "$(dirname "$0")/room_server.bash"
start_room_server
[ -z "${WM_LINK:-}" ] || start_loss_proxy $WM_LINK
players "$online_prefs" Ann Bob

race='wait-text 60 CountDownText GO!!!
autopilot on
wait-result 600
print PlaceText
quit'
{ host Ann "Derby Night"; cat <<WMS; } > "$work/ann.wms"
wait-text 60 PlayerEntry1/isReadyText READY
click ChangeMap1Button
click ChangeMap-1Button
wait-text 60 PlayerEntry2/PlayerName Bob
wait-text 60 PlayerEntry2/isReadyText READY
wait-clickable 20 RaceButton
click RaceButton
wait-scene track1 120
$race
WMS
{ guest Bob "Derby Night" "wait-text 60 RoomEntry/MapName Scrapyard Bowl"; cat <<WMS; } > "$work/bob.wms"
wait-text 60 PlayerEntry1/PlayerName Ann
click ReadyButton
wait-scene track1 120
$race
WMS

play Ann "$work/ann.wms" --realtime
play Bob "$work/bob.wms" --realtime
finish
echo "online race passed on $address: $(agree_places Ann Bob)"
[ -z "${WM_LINK:-}" ] || stop_loss_proxy
