#!/usr/bin/env bash
# A quick derby played through by the autopilot: from the garage the player picks a car
# and the Scrapyard Bowl, the autopilot drives against the four computer cars until the
# result panel is in, and the money the player has afterwards is exactly the money
# before plus the reward the panel shows for the place it shows and the ramming hits
# shown beside it; a place-1 finish says "WINNER", any other "WRECKED". Leaving through the
# pause menu then returns to the garage with its garage menu.
source "$(dirname "$0")/autopilot.bash"

{ printf '%s\n' "wait-scene garage" "pref playerMoney"; quick_event 2 0; cat <<'SCRIPT'; } > "$work/derby.wms"
load-scene track1
expect-text CountDownText 5
autopilot on
wait-result 900
print PlaceText
print RewardText
print HitsText
print ResultTitle
pref playerMoney
pref menuIndex
click PauseButton
expect-text PauseText PAUSE
click PauseExitButton
wait-scene garage
pref menuIndex
quit
SCRIPT
out=$("$game" --headless --data-dir "$work/data" --seed 7 --script "$work/derby.wms" 2>"$work/stderr") || {
  echo "the derby script failed:"; cat "$work/stderr"; exit 1; }
echo "$out"
mapfile -t lines <<<"$out"
check_paid "${lines[0]}" "${lines[1]}" "${lines[2]}" "${lines[3]}" "${lines[5]}"
title=${lines[4]}
want="WRECKED"; [ "$place" = 1 ] && want="WINNER"
[ "$title" = "$want" ] || { echo "place $place is titled '$title', not '$want'"; exit 1; }
[ "${lines[6]}" = "menuIndex=0 (int)" ] || { echo "a quick race wrote ${lines[6]}"; exit 1; }
[ "${lines[7]}" = "menuIndex=2 (int)" ] || { echo "the pause exit left ${lines[7]}"; exit 1; }
grep -q "Race over: place $place, reward $reward, hits $hits" "$work/data/wreckmoor.log" || { echo "the log does not report the result"; exit 1; }
echo "derby play-through: place $place paid $reward and $hits for hits"
