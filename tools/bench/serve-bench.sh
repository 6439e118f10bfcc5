#!/usr/bin/env bash
# Asset serving benchmark: requests per second and latency for the largest document through
# kestro-serve (the same resolver and per-request decompression as the window's scheme).
# Usage: tools/bench/serve-bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${KESTRO_BUILD_DIR:-$root/build-test}}
port=17799
largest=$(cd "$build/www" && find . -name '*.html' -printf '%s %P\n' | sort -n | tail -1)
path=${largest#* }
"$build/kestro-serve" --port $port >/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
sleep 0.5
echo "largest document: /$path (${largest%% *} bytes)"
for conns in 2 8; do
  echo "-- $conns connection(s), 2 threads, 5 s"
  wrk -t2 -c$conns -d5s --latency "http://127.0.0.1:$port/$path" | grep -E 'Requests/sec|Latency|50%|90%|99%'
done
