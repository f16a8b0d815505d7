# Shared by the online play-throughs (sourced, not run): starts a wreckmoor-server on a
# free loopback port, stops it and any game left running on exit, and offers
# run NAME SCRIPT [FLAGS...] to play a headless game in the lobby scene with its own data
# folder. Sets game, server, work, address, server_pid and pids.
set -euo pipefail
game="${WM_GAME:?}"
server="${WM_SERVER:?}"
work="${WM_WORK:?}"
rm -rf "$work" && mkdir -p "$work"

server_pid=""
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# A free port: the server says when it cannot bind, so try a few.
for attempt in 1 2 3 4 5 6 7 8; do
    port=$(( 20000 + RANDOM % 40000 ))
    "$server" --port "$port" > "$work/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 50); do
        grep -q "listening" "$work/server.log" 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    if grep -q "listening" "$work/server.log"; then break; fi
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
done
[ -n "$server_pid" ] || { echo "the room server did not start"; cat "$work/server.log"; exit 1; }
address="127.0.0.1:$port"

run() {  # run NAME SCRIPT [FLAGS...]
    local who="$1" script="$2"; shift 2
    timeout 300 "$game" --headless "$@" --data-dir "$work/$who" --scene multiplayer --server "$address" \
        --script "$script" > "$work/$who.out" 2> "$work/$who.err"
}
