#!/usr/bin/env bash
# Installs the packages, builds everything in Release and starts Orvel.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release

orvel=build/release/app/Orvel
if [ -x "$orvel" ]; then
  exec "$orvel" "$@"
fi
echo "Built the libraries in build/release; the Orvel program is not part of this build yet."
