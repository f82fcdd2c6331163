#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them:
#   scripts/fuzz.sh                  lists the targets
#   scripts/fuzz.sh TARGET [SECONDS] runs TARGET (default 600 s) on its corpus
# Findings (crash-*, leak-*, timeout-*) land in build/fuzz/findings/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHV_BUILD_FUZZ=ON -DHV_BUILD_TESTS=OFF
cmake --build build/fuzz

if [ $# -eq 0 ]; then
  find build/fuzz/fuzz -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort
  exit 0
fi
target=$1
seconds=${2:-600}
corpus=build/fuzz/corpus/$target
findings=build/fuzz/findings/$target
mkdir -p "$corpus" "$findings"
seeds=fuzz/seeds/$target
[ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
"build/fuzz/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="$findings/" \
  -print_final_stats=1 "$corpus"
