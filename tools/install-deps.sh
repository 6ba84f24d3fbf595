#!/usr/bin/env bash
# Installs the Debian packages that building and testing the driver needs.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
# tzdata: the log time-stamp test runs the driver in a zone of its own (Asia/Kathmandu).
apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates openssl clang-format tzdata \
  libgtest-dev libgmock-dev libcurl4-openssl-dev libsimdjson-dev libutf8proc-dev zlib1g-dev \
  clang-16 libclang-rt-16-dev llvm  # fuzz/: clang 14 lacks what <source_location> needs;
                                    # llvm brings the symbolizer for sanitizer reports
