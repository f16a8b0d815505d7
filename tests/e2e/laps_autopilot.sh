#!/usr/bin/env bash
# A quick six-lap race on the Quarry Ring played through by the autopilot in a tuned and
# armoured car: it crosses the line for the sixth time, the result panel is in, and the
# money afterwards is exactly the money before plus the reward shown for its place and
# the ramming hits shown beside it.
source "$(dirname "$0")/autopilot.bash"

{ printf '%s\n' "wait-scene garage" "pref playerMoney"; quick_event 5 1; cat <<'SCRIPT'; } > "$work/laps.wms"
set-pref car6engineTuningIndex int 4
set-pref car6brakesTuningIndex int 4
set-pref car6controlTuningIndex int 4
set-pref car6frontBumperIndex int 12
set-pref car6rearBumperIndex int 12
set-pref car6hoodIndex int 1
set-pref car6trunkIndex int 1
set-pref car6LDoorIndex int 1
set-pref car6RDoorIndex int 1
load-scene track2
expect-text LapText LAP 0/6
autopilot on
wait-result 1200
print LapText
print PlaceText
print RewardText
print HitsText
pref playerMoney
quit
SCRIPT
# Traffic can wreck even an armoured car before the flag (five cars, every bump at
# racing speed costs a third of the rammer's speed in hit points). A seed repeats a race
# exactly within one build, but the sanitizer build's arithmetic differs slightly, so the
# same seed plays out differently there; the autopilot gets up to five starts, each in a
# fresh data folder, to bring the car home.
out=""
for seed in 7 5 12 4 6; do
  rm -rf "$work/data"
  out=$("$game" --headless --data-dir "$work/data" --seed "$seed" --script "$work/laps.wms" 2>"$work/stderr") || {
    echo "the lap race script failed:"; cat "$work/stderr"; exit 1; }
  echo "$out"
  [ "$(sed -n 2p <<<"$out")" = "LAP 6/6" ] && break
done
mapfile -t lines <<<"$out"
[ "${lines[1]}" = "LAP 6/6" ] || { echo "the race ended on '${lines[1]}', not after the sixth lap"; exit 1; }
check_paid "${lines[0]}" "${lines[2]}" "${lines[3]}" "${lines[4]}" "${lines[5]}"
echo "six-lap play-through: place $place paid $reward and $hits for hits"
