#!/usr/bin/env bash
# A seed gives the same race whatever the data folder: the same seeded derby, run by one
# process after another from data folders whose paths differ in length (so everything
# the game allocates lies elsewhere in memory), ends with the same place at the same
# moment, with every car at the same spot to the last digit. Two seeds, five folders
# each, every run a short autopiloted derby.
source "$(dirname "$0")/autopilot.bash"

{ echo "wait-scene garage"; quick_event 2 0; cat <<'SCRIPT'; } > "$work/derby.wms"
load-scene track1
autopilot on
wait 8
race-state
wait-result 900
race-state
print PlaceText
quit
SCRIPT
folders=()
for length in 1 24 48 96 112; do folders+=("$work/$(printf 'f%.0s' $(seq 1 "$length"))"); done
for seed in 124 141; do
  for dir in "${folders[@]}"; do
    rm -rf "$dir" && mkdir -p "$dir"
    "$game" --headless --data-dir "$dir" --seed "$seed" --script "$work/derby.wms" >"$dir.out" 2>"$dir.err" || {
      echo "seed $seed in $dir failed:"; cat "$dir.err"; exit 1; }
  done
  first="${folders[0]}"
  grep -q "^race t=.* over " "$first.out" || { echo "seed $seed: the derby did not end:"; cat "$first.out"; exit 1; }
  for dir in "${folders[@]:1}"; do
    if ! cmp -s "$first.out" "$dir.out"; then
      echo "seed $seed played differently from a data folder path of ${#dir} characters:"
      diff "$first.out" "$dir.out" || true
      exit 1
    fi
  done
  echo "seed $seed: place $(tail -1 "$first.out") from every folder"
done
