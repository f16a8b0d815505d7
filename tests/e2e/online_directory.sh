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

race='wait-scene track1 120
wait-text 60 CountDownText GO!!!
autopilot on
wait-result 600
print PlaceText
quit'
{ host Ann "Across Town"; cat <<WMS; } > "$work/ann.wms"
wait-text 60 PlayerEntry1/isReadyText READY
wait-text 60 PlayerEntry2/PlayerName Bob
wait-text 60 PlayerEntry2/isReadyText READY
wait-clickable 20 RaceButton
click RaceButton
$race
WMS
{ guest Bob "Across Town" "wait-text 60 RoomEntry/MapName Scrapyard Bowl"; cat <<WMS; } > "$work/bob.wms"
wait-text 60 PlayerEntry1/PlayerName Ann
click ReadyButton
$race
WMS

play Ann "$work/ann.wms" --realtime
address="127.0.0.1:$((base + 1))" play Bob "$work/bob.wms" --realtime
finish
# Ann's room went to a process that held nobody, so she crossed; Bob came through another.
grep -q "the room is on" "$work/Ann.err" "$work/Ann/wreckmoor.log" 2>/dev/null \
    || { echo "Ann's room stayed on the process she came in through"; exit 1; }
echo "directory race passed across processes from port $base: $(agree_places Ann Bob)"
