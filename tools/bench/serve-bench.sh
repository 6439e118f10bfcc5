#!/usr/bin/env bash
# Asset serving benchmark: requests per second and latency for the largest document through
# kestro-serve (the same resolver and per-request decompression as the window's scheme), with the
# root document (a few hundred bytes: HTTP and table lookup with next to no decompression) through
# the same server in the same run as the reference beside it.
# Usage: tools/bench/serve-bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${KESTRO_BUILD_DIR:-$root/build-test}}
port=$((${KESTRO_TEST_PORT_BASE:-17700} + 39))
largest=$(cd "$build/www" && find . -name '*.html' -printf '%s %P\n' | sort -n | tail -1)
path=${largest#* }
"$build/kestro-serve" --port $port >/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
sleep 0.5
figures() {
  wrk -t2 -c"$1" -d5s --latency "http://127.0.0.1:$port/$2" |
    awk '/Requests\/sec/ {rps=$2} / 50%/ {p50=$2} / 99%/ {p99=$2} END {printf "%10s req/s  p50 %8s  p99 %8s\n", rps, p50, p99}'
}
echo "largest document: /$path (${largest%% *} bytes); reference: /index.html"
for conns in 2 8; do
  echo "-- $conns connection(s), 2 threads, 5 s each"
  printf '  %-28s' "/$path"; figures "$conns" "$path"
  printf '  %-28s' "/index.html (reference)"; figures "$conns" "index.html"
done
