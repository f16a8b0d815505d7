#!/usr/bin/env bash
# A quick derby played through by the autopilot: from the garage the player picks a car
# and the Scrapyard Bowl, the autopilot drives against the four computer cars until the
# result panel is in, and the money the player has afterwards is exactly the money
# before plus the reward the panel shows for the place it shows and the ramming hits
# shown beside it; a place-1 finish says "WINNER", any other "WRECKED". Leaving through the
# pause menu then returns to the garage with its garage menu.
set -euo pipefail
game="${WM_GAME:?}"
work="${WM_WORK:?}"
rm -rf "$work" && mkdir -p "$work"

cat > "$work/derby.wms" <<'SCRIPT'
wait-scene garage
pref playerMoney
set-pref carIndex int 2
set-pref trackIndex int 0
set-pref isCarrier int 0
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
before=${lines[0]#playerMoney=}; before=${before% (int)}
place=${lines[1]}
reward=${lines[2]}
hits=${lines[3]#+}
title=${lines[4]}
after=${lines[5]#playerMoney=}; after=${after% (int)}
[[ "$place" =~ ^[1-5]$ ]] || { echo "place '$place' is not 1 to 5"; exit 1; }
[[ "$reward" =~ ^[0-9]+$ && "$reward" -gt 0 ]] || { echo "reward '$reward' is not a positive amount"; exit 1; }
[[ "$hits" =~ ^[0-9]+$ ]] || { echo "hits '${lines[3]}' is not +N"; exit 1; }
want="WRECKED"; [ "$place" = 1 ] && want="WINNER"
[ "$title" = "$want" ] || { echo "place $place is titled '$title', not '$want'"; exit 1; }
[ "$after" -eq $((before + reward + hits)) ] || { echo "money went from $before to $after, not by the reward $reward and hits $hits"; exit 1; }
[ "${lines[6]}" = "menuIndex=0 (int)" ] || { echo "a quick race wrote ${lines[6]}"; exit 1; }
[ "${lines[7]}" = "menuIndex=2 (int)" ] || { echo "the pause exit left ${lines[7]}"; exit 1; }
grep -q "Race over: place $place, reward $reward, hits $hits" "$work/data/wreckmoor.log" || { echo "the log does not report the result"; exit 1; }
echo "derby play-through: place $place paid $reward and $hits for hits"
