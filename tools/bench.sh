#!/usr/bin/env bash
# Builds the driver and its benchmark in Release mode and prints the benchmark's table: the
# driver beside a direct libcurl loop (curl_probe), both talking to one server with fixed
# answers (bench_server), each in a process of its own on 127.0.0.1 (see
# bench/bench_main.cc). Row 1b repeats row 1 with the driver's standard output on
# /dev/null, so row 1 minus row 1b is the cost of waking the reader of standard output for
# each message. It takes about half a minute and never fails on a missed goal.
# Other load on the machine skews the figures, so run it on a quiet one.
#
#   tools/bench.sh [build directory, default build-bench]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target driver_bench
"$build/bench/driver_bench"
