#!/usr/bin/env bash
# Installs the packages, builds everything in Release and starts Tesk, the
# printer companion (scripts/run.sh starts the studio).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target Tesk
exec build/release/app/Tesk "$@"
