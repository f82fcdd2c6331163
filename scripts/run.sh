#!/usr/bin/env bash
# Installs the packages, builds everything in Release and starts Orvel with
# the arguments given (a file named there is opened as the desktop's open
# request).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target Orvel

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Orvel is built (build/release/app/Orvel) but there is no display to show its window:" >&2
  echo "run it on a desktop, or under xvfb-run." >&2
  exit 1
fi
exec build/release/app/Orvel "$@"
