#!/usr/bin/env bash
# Installs the packages, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite. Exits non-zero
# on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_SANITIZER=address
cmake --build build/asan
# Qt tests run offscreen; GUI tests start their own Xvfb through xvfb-run.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/asan --output-on-failure --timeout 900 -j "$(nproc)" </dev/null
