# Shared by the online play-throughs (sourced, not run). Stops every room server and game
# it started on exit, and offers:
#   start_room_server [FLAGS]  one wreckmoor-server on a free loopback port (its hosts on
#                              the ports after it); sets address
#   start_serve N              N room servers sharing a Redis directory (scripts/serve);
#                              sets base, the first process's port (the others follow it)
#   start_loss_proxy LOSS DELAY JITTER SEED [REORDER]
#                              a lossy link (tools/loss_proxy.cpp) in front of the server:
#                              LOSS percent dropped, DELAY +- JITTER ms each way, REORDER
#                              percent sent at once; address becomes the proxy's.
#                              stop_loss_proxy prints what it did
#   players PREFS NAME...      saves each player's name and PREFS (lines "key type value")
#   host NAME ROOM             lobby lines: come online, create ROOM, see it
#   guest NAME ROOM [LINE...]  lobby lines: come online, find ROOM, the LINEs, join it
#   start_when_ready NAME...   the master's lobby lines: each NAME listed after the master
#                              (in order) and ready, then RACE pressed
#   autopilot_race             race lines: the shared countdown, the autopilot, the place
#   run NAME SCRIPT [FLAGS...] a headless game in the lobby scene, its own data folder,
#                              on $address; blocks
#   play NAME SCRIPT [FLAGS...] the same in the background; `finish` waits for them all
#   wait_shown NAME TEXT       until NAME's game printed TEXT (or died)
#   agree_places A B           A's and B's last lines are places 1 and 2, either way round
#   expect_out NAME LINES...   NAME's output is exactly LINES
set -euo pipefail
game="${WM_GAME:?}"
work="${WM_WORK:?}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rm -rf "$work" && mkdir -p "$work"

server_pid=""
proxy_pid=""
pids=()
players_started=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; fi
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# launch LOG WORD COMMAND: runs the shell line COMMAND (which execs a server on $port, so
# that server_pid is the server's own) on random ports until one binds, which the server
# says by writing WORD to LOG; it reports a taken port and exits.
launch() {
    local log="$1" word="$2"; shift 2
    for _ in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 30000))
        eval "$*" > "$log" 2>&1 &
        server_pid=$!
        for _ in $(seq 1 300); do
            grep -q "$word" "$log" 2>/dev/null && { address="127.0.0.1:$port"; return 0; }
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true
        server_pid=""
    done
    echo "the room server did not start"; cat "$log"; exit 1
}

start_room_server() {
    launch "$work/server.log" listening 'exec "${WM_SERVER:?}" --port "$port" '"$*"
}

start_serve() {
    launch "$work/serve.out" ready 'WM_SERVE_PORT=$port WM_SERVE_REDIS_PORT=$((port + 10000)) WM_SERVE_DIR="$work/serve" exec bash "$root/scripts/serve" '"$1"
    base=$port
}

start_loss_proxy() {
    proxy_loss="$1"
    "${WM_PROXY:?}" --to "$address" --loss "$1" --delay "$2" --jitter "$3" --seed "$4" \
        --reorder "${5:-0}" > "$work/proxy.log" 2>&1 &
    proxy_pid=$!
    for _ in $(seq 1 300); do
        grep -q "proxy listening on" "$work/proxy.log" 2>/dev/null && break
        kill -0 "$proxy_pid" 2>/dev/null || break
        sleep 0.1
    done
    local at
    at=$(sed -n 's/^proxy listening on \([^,]*\),.*/\1/p' "$work/proxy.log")
    [ -n "$at" ] || { echo "the loss proxy did not start"; cat "$work/proxy.log"; exit 1; }
    address="$at"
}

# Also fails unless the link was as bad as asked: packets dropped each way when LOSS > 0.
stop_loss_proxy() {
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
    proxy_pid=""
    grep "^proxy to" "$work/proxy.log" || { echo "the loss proxy said nothing of what it passed"; exit 1; }
    local way dropped
    for way in server clients; do
        dropped=$(sed -n "s/^proxy to $way: [0-9]* packets, \([0-9]*\) dropped.*/\1/p" "$work/proxy.log")
        if [ "$proxy_loss" != 0 ] && [ "${dropped:-0}" = 0 ]; then
            echo "the loss proxy dropped nothing on the way to the $way"; exit 1
        fi
    done
}

# What the garage leaves saved for a player who owns the first two cars and goes online.
online_prefs="car1prefab int 1
car2prefab int 1
isMultiplayer int 1
trackIndex int 0
carIndex int 0"

run() {
    local who="$1" script="$2"; shift 2
    timeout 300 "$game" --headless "$@" --data-dir "$work/$who" --scene multiplayer --server "$address" \
        --script "$script" > "$work/$who.out" 2> "$work/$who.err"
}

players() {
    local prefs="$1"; shift
    for who in "$@"; do
        { echo "set-pref playerName string $who"; printf '%s\n' "$prefs" | sed '/^$/d; s/^/set-pref /'; echo quit; } \
            > "$work/setup-$who.wms"
        run "$who" "$work/setup-$who.wms" || { echo "setting up $who failed"; cat "$work/$who.err"; exit 1; }
    done
}

host() {
    printf '%s\n' "wait-text 60 ConnectionText Online as $1" "type RoomNameInput $2" "click CreateRoomButton" \
        "wait-text 60 createdRoomName $2"
}

guest() {
    printf '%s\n' "wait-text 60 ConnectionText Online as $1" "wait-text 60 RoomEntry/RoomName $2" "${@:3}" \
        "click RoomEntry/ButtonConnect" "wait-text 60 createdRoomName $2"
}

start_when_ready() {
    local entry=2
    for who in "$@"; do
        printf '%s\n' "wait-text 60 PlayerEntry$entry/PlayerName $who" "wait-text 60 PlayerEntry$entry/isReadyText READY"
        entry=$((entry + 1))
    done
    printf '%s\n' "wait-clickable 20 RaceButton" "click RaceButton"
}

autopilot_race='wait-text 60 CountDownText GO!!!
autopilot on
wait-result 600
print PlaceText
quit'

play() {
    run "$@" &
    pids+=($!)
    players_started+=("$1")
}

# Waits for every game started by play; on a failure shows the end of each one's log.
finish() {
    local failed=0 i
    for i in "${!pids[@]}"; do
        local rc=0
        wait "${pids[$i]}" || rc=$?
        [ "$rc" = 0 ] || { echo "${players_started[$i]} exited with $rc"; failed=1; }
    done
    pids=()
    if [ "$failed" = 1 ]; then
        for who in "${players_started[@]}"; do
            echo "--- $who"; grep -v "Players list updated\|Try get properties" "$work/$who.err" | tail -n 25
        done
        for f in "$work"/serve/server*.log; do [ -f "$f" ] && { echo "--- $f"; tail -n 10 "$f"; }; done
        exit 1
    fi
}

wait_shown() {
    local i
    for _ in $(seq 1 3000); do
        grep -qF "$2" "$work/$1.out" 2>/dev/null && return 0
        for i in "${!players_started[@]}"; do
            [ "${players_started[$i]}" = "$1" ] && ! kill -0 "${pids[$i]}" 2>/dev/null && break 2
        done
        sleep 0.1
    done
    grep -qF "$2" "$work/$1.out" || { echo "$1 never showed $2"; tail -n 25 "$work/$1.err"; exit 1; }
}

agree_places() {
    local a b
    a=$(tail -n 1 "$work/$1.out"); b=$(tail -n 1 "$work/$2.out")
    if [ "$a$b" != "12" ] && [ "$a$b" != "21" ]; then
        echo "the places do not agree: $1 $a, $2 $b"; exit 1
    fi
    echo "$1 place $a, $2 place $b"
}

expect_out() {
    local who="$1"; shift
    local want got
    want=$(printf '%s\n' "$@")
    got=$(cat "$work/$who.out")
    [ "$got" = "$want" ] || { echo "$who printed:"; echo "$got"; echo "expected:"; echo "$want"; exit 1; }
}
