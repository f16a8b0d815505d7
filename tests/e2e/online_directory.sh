#!/usr/bin/env bash
# Two players on different room-server processes of `scripts/serve 3` meet and race: Ann
# comes online through the first process and creates a room (the directory puts it on a
# process that holds nobody yet), Bob comes online through the second, finds her room in
# his list and joins it through the redirect; Ann starts, both reach "GO!!!" on the shared
# countdown, the autopilots fight, and the places agree. Every wait is bounded.
source "$(dirname "$0")/room_server.bash"
start_serve 3
players "$online_prefs" Ann
address="127.0.0.1:$((base + 1))" players "$online_prefs" Bob

{
    host Ann "Across Town"
    echo "wait-text 60 PlayerEntry1/isReadyText READY"
    start_when_ready Bob
    printf '%s\n' "wait-scene track1 120" "$autopilot_race"
} > "$work/ann.wms"
{
    guest Bob "Across Town" "wait-text 60 RoomEntry/MapName Scrapyard Bowl"
    printf '%s\n' "wait-text 60 PlayerEntry1/PlayerName Ann" "click ReadyButton" "wait-scene track1 120" "$autopilot_race"
} > "$work/bob.wms"

play Ann "$work/ann.wms" --realtime
address="127.0.0.1:$((base + 1))" play Bob "$work/bob.wms" --realtime
finish
# Ann's room went to a process that held nobody, so she crossed; Bob came through another.
grep -q "the room is on" "$work/Ann.err" "$work/Ann/wreckmoor.log" 2>/dev/null \
    || { echo "Ann's room stayed on the process she came in through"; exit 1; }
echo "directory race passed across processes from port $base: $(agree_places Ann Bob)"
