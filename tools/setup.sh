#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, run and test Kestro: Debian packages and
# the npm packages pinned in package-lock.json. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # build
  build-essential cmake pkg-config clang-format
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-qpa-plugins libqt6webenginecore6-bin
  libxcb1-dev libbrotli-dev brotli libsodium-dev nlohmann-json3-dev libcurl4-openssl-dev
  libcpp-httplib-dev libssl-dev openssl
  libgtest-dev googletest
  # running in a window, and the real-window tests
  libgl1-mesa-dri fonts-dejavu-core fonts-noto-color-emoji xvfb xauth openbox xdotool x11-utils wmctrl xclip
  # the notification tests' private session bus and notification service stand-in
  dbus-daemon python3-dbus python3-gi
  # browser tests and signed-update tests
  chromium minisign
  # the call tests' relay (TURN) server
  coturn
  # benchmarks
  wrk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (with its own npm); take Debian's only when absent.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cd "$root"
# A node_modules that is a link to another checkout's is that checkout's to install: npm ci here
# would empty it through the link.
if [ -L node_modules ]; then
  [ -d node_modules/ ] || { echo "node_modules links to a missing folder" >&2; exit 1; }
elif [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
