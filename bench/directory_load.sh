#!/usr/bin/env bash
# Load on a room directory, run by hand (not in CI): scripts/serve starts a Redis and
# PROCESSES room servers on loopback, bench_directory_load brings PLAYERS simulated
# players online through them in rooms of five, streaming at 20 Hz for SECONDS, and
# every REPORT seconds this prints the memory of each room server and of Redis and the
# Redis commands per second, beside the load program's deliveries, latency and seats.
#
#   bash bench/directory_load.sh [PROCESSES=8] [PLAYERS=10000] [SECONDS=600] [REPORT=60] [THREADS=8]
#
# It stands for a dedicated host: servers and simulated players share this machine's
# cores, and when other work starves them they miss ENet's timeouts together and seats
# are lost. On a shared machine give the run its own raised scheduling group (plain
# `nice` counts only inside a session's group), as root:
#   setsid bash -c 'echo -15 > /proc/$$/autogroup; exec nice -n -15 bash bench/directory_load.sh'
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
procs="${1:-8}"; players="${2:-10000}"; seconds="${3:-600}"; report="${4:-60}"; threads="${5:-8}"
load="$root/build/release/bench/bench_directory_load"
[ -x "$load" ] || (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target bench_directory_load wreckmoor-server)
dir="$(mktemp -d /tmp/wreckmoor-load.XXXXXX)"
base=$(( 30000 + RANDOM % 20000 ))
redis_port=$(( base - 1000 ))
WM_SERVE_PORT=$base WM_SERVE_REDIS_PORT=$redis_port WM_SERVE_DIR="$dir" \
    WM_SERVE_FLAGS="--connections-per-address $(( players + 100 ))" \
    bash "$root/scripts/serve" "$procs" > "$dir/serve.out" 2>&1 &
serve_pid=$!
sampler_pid=""
trap 'kill $sampler_pid 2>/dev/null || true; kill $serve_pid 2>/dev/null || true; wait $serve_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do grep -q "ready" "$dir/serve.out" 2>/dev/null && break; sleep 0.1; done
grep -q "ready" "$dir/serve.out" || { echo "scripts/serve did not start"; cat "$dir/serve.out"; exit 1; }
servers=$(for ((i = 0; i < procs; i++)); do printf '127.0.0.1:%d,' $((base + i)); done)

rss_mb() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || echo "-"; }
commands() { redis-cli -p "$redis_port" info stats | awk -F: '/total_commands_processed/ { print $2 + 0 }'; }
sample() {
    local last; last=$(commands); local t=0
    printf '%8s %-60s %10s %12s\n' second "room servers RSS MB" "redis MB" "redis ops/s"
    while sleep "$report"; do
        t=$((t + report))
        local now; now=$(commands)
        local rss=""
        for ((i = 0; i < procs; i++)); do rss+="$(rss_mb "$(cat "$dir/server$i.pid")") "; done
        printf '%8d %-60s %10s %12d\n' "$t" "$rss" "$(rss_mb "$(cat "$dir/redis.pid")")" $(( (now - last) / report ))
        last=$now
    done
}
sample > "$dir/sample.out" &
sampler_pid=$!
"$load" --servers "${servers%,}" --players "$players" --seconds "$seconds" --report "$report" --threads "$threads" \
    | tee "$dir/load.out"
status=${PIPESTATUS[0]}
kill "$sampler_pid" 2>/dev/null || true
echo "--- memory and Redis, every $report s"
cat "$dir/sample.out"
for ((i = 0; i < procs; i++)); do grep -h "Room server stopping\|lost Redis" "$dir/server$i.log" || true; done
echo "logs in $dir"
exit "$status"
