#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: all of them, or the
# programs named on the command line (e.g. scripts/bench.sh bench_foundation).
# Extra Google Benchmark flags go after "--".
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHV_BUILD_BENCH=ON -DHV_BUILD_TESTS=OFF
cmake --build build/bench

programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do programs+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
if [ ${#programs[@]} -eq 0 ]; then
  mapfile -t programs < <(find build/bench/bench -maxdepth 1 -type f -executable -name 'bench_*' -printf '%f\n' | sort)
fi
for p in "${programs[@]}"; do
  echo "== $p"
  "build/bench/bench/$p" "$@"
done
