#!/usr/bin/env bash
# Sets up, builds the shipped configuration and starts Kestro.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target kestro
if [ "$(id -u)" -eq 0 ]; then
  # The engine's sandbox cannot run as root; an ordinary user keeps it.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$root/build/kestro"
