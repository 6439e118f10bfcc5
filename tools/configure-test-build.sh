#!/usr/bin/env bash
# Configures a test build whose relays, gateway and update endpoint are loopback services.
# Usage: tools/configure-test-build.sh [BUILD_DIR] [PORT_BASE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-test}
base=${2:-${KESTRO_TEST_PORT_BASE:-17700}}
mkdir -p "$dir"
# The test build trusts its own updater key, made once per build folder, so the window tests can
# sign packages the program will check.
keydir="$dir/test-update-key"
if [ ! -s "$keydir/key.sec" ]; then
  mkdir -p "$keydir"
  rm -f "$keydir/key.pub" "$keydir/key.sec"
  minisign -G -W -p "$keydir/key.pub" -s "$keydir/key.sec" >/dev/null
fi
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRO_UPDATE_PUBKEY="$(base64 -w0 "$keydir/key.pub")" \
  -DKESTRO_RELAYS="ws://127.0.0.1:$((base + 1)),ws://127.0.0.1:$((base + 2)),ws://127.0.0.1:$((base + 3))" \
  -DKESTRO_BLOSSOM="http://127.0.0.1:$((base + 14))" \
  -DKESTRO_GATEWAY="http://127.0.0.1:$((base + 10))" \
  -DKESTRO_UPDATE_ENDPOINT="https://127.0.0.1:$((base + 20))/kestro-desktop/latest.json" \
  -DKESTRO_TEST_CA_FILE="$dir/test-ca/ca.pem" >/dev/null
