#!/usr/bin/env bash
# Builds the driver and runs it against the bundled lift simulator (three lifts, floors 0
# to 7, see examples/lift-group.json). The driver starts at once and prints "state" lines;
# type a controller message such as
#   {"type":"move","data":{"uid":"42","departure":3,"destination":6}}
# and press Enter to get an "order". Ctrl-D ends the driver (and with it the simulator).
#
#   tools/run-demo.sh [extra driver options, e.g. --log-level debug]
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v cmake >/dev/null || ! pkg-config --exists simdjson libcurl libutf8proc 2>/dev/null; then
  tools/install-deps.sh
fi
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-demo --target tarvik-lift-drv lift-simulator

# The simulator prints its URL first and serves until its input closes.
coproc SIMULATOR { exec ./build-demo/tests/lift-simulator 3 8 1500; }
trap 'kill "$SIMULATOR_PID" 2>/dev/null || true' EXIT
read -r url <&"${SIMULATOR[0]}"
echo "lift simulator at $url" >&2

./build-demo/tarvik-lift-drv "$url" demo demo-password \
  --config-file examples/lift-group.json -w false --interval 1 "$@"
