#!/usr/bin/env bash
# The online race over a bad link: a proxy between both players and the room server
# drops 1 % of the packets each way, holds the rest 50 +- 10 ms and lets 2 % of them
# overtake the others. The lobby, the shared countdown and the wrecks still reach both
# games, and their places agree. scripts/lossy_races runs many of these on worse links.
export WM_LINK="${WM_LINK:-1 50 10 1 2}"
exec bash "$(dirname "$0")/online_race.sh"
