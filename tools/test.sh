#!/usr/bin/env bash
# Sets up, builds the test configuration (loopback relays, gateway and update server) and runs
# every test: native unit tests, page-logic tests, browser tests and real-window tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"

export KESTRO_BUILD_DIR=${KESTRO_BUILD_DIR:-$root/build-test}
export KESTRO_TEST_PORT_BASE=${KESTRO_TEST_PORT_BASE:-17700}
"$root/tools/configure-test-build.sh" "$KESTRO_BUILD_DIR" "$KESTRO_TEST_PORT_BASE"
cmake --build "$KESTRO_BUILD_DIR" -j"$(nproc)"

status=0
echo "== native tests"
(cd "$KESTRO_BUILD_DIR" && ctest --output-on-failure) || status=1

cd "$root"
suites=()
for dir in tests/unit tests/web tests/window; do
  if find "$dir" -name '*.test.mjs' -print -quit 2>/dev/null | grep -q .; then suites+=("$dir"); fi
done
echo "== page and window tests: ${suites[*]}"
# One relay stack and one Chromium per set of arguments are shared by the files that can share them.
node tests/support/run-tests.mjs $(find "${suites[@]}" -name '*.test.mjs' | sort) || status=1
exit $status
