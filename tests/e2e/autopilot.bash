# Shared by the single-player autopilot play-throughs (sourced, not run): the strict
# shell, the game and a fresh work folder, and
#   quick_event CAR TRACK    script lines: the saved choices of a quick event (not a
#                            career one) in car CAR on track TRACK
#   check_paid BEFORE PLACE REWARD HITS AFTER
#                            from the printed lines ("playerMoney=N (int)", the place, the
#                            reward, "+N" for the ramming hits, "playerMoney=N (int)"):
#                            the place is 1 to 5, the reward a positive amount, and the
#                            money went up by exactly the reward and the hits; sets place,
#                            reward and hits
set -euo pipefail
game="${WM_GAME:?}"
work="${WM_WORK:?}"
rm -rf "$work" && mkdir -p "$work"

quick_event() {
    printf '%s\n' "set-pref carIndex int $1" "set-pref trackIndex int $2" "set-pref isCarrier int 0"
}

money() {
    local m=${1#playerMoney=}
    echo "${m% (int)}"
}

check_paid() {
    local before after
    before=$(money "$1"); place=$2; reward=$3; hits=${4#+}; after=$(money "$5")
    [[ "$place" =~ ^[1-5]$ ]] || { echo "place '$place' is not 1 to 5"; exit 1; }
    [[ "$reward" =~ ^[0-9]+$ && "$reward" -gt 0 ]] || { echo "reward '$reward' is not a positive amount"; exit 1; }
    [[ "$hits" =~ ^[0-9]+$ ]] || { echo "hits '$4' is not +N"; exit 1; }
    [ "$after" -eq $((before + reward + hits)) ] || {
        echo "money went from $before to $after, not by the reward $reward and hits $hits"; exit 1; }
}
