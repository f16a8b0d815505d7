#!/usr/bin/env bash
# Two players race each other online: a room server on a free loopback port and two
# headless game instances. Ann creates a room on the first derby, Bob joins and readies
# up, Ann starts the event; both reach "GO!!!" on the shared countdown, the autopilot
# drives both cars into each other until one is wrecked, and the two games agree on the
# places: one first, the other second. Every wait is bounded; the server is stopped.
# WM_LINK="LOSS DELAY JITTER SEED [REORDER]" puts a lossy link between the players and the server.
source "$(dirname "$0")/room_server.bash"
# The proxy stands in front of one port: a server of several hosts would send the players
# past it to its other hosts' ports.
start_room_server ${WM_LINK:+--hosts 1}
[ -z "${WM_LINK:-}" ] || start_loss_proxy $WM_LINK
players "$online_prefs" Ann Bob

{
    host Ann "Derby Night"
    printf '%s\n' "wait-text 60 PlayerEntry1/isReadyText READY" "click ChangeMap1Button" "click ChangeMap-1Button"
    start_when_ready Bob
    printf '%s\n' "wait-scene track1 120" "$autopilot_race"
} > "$work/ann.wms"
{
    guest Bob "Derby Night" "wait-text 60 RoomEntry/MapName Scrapyard Bowl"
    printf '%s\n' "wait-text 60 PlayerEntry1/PlayerName Ann" "click ReadyButton" "wait-scene track1 120" "$autopilot_race"
} > "$work/bob.wms"

play Ann "$work/ann.wms" --realtime
play Bob "$work/bob.wms" --realtime
finish
echo "online race passed on $address: $(agree_places Ann Bob)"
[ -z "${WM_LINK:-}" ] || stop_loss_proxy
