#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them:
#   scripts/fuzz.sh                  lists the targets
#   scripts/fuzz.sh TARGET [SECONDS] runs TARGET (default 600 s) on its corpus
# Findings (crash-*, leak-*, timeout-*, oom-*) land in build/fuzz/findings/TARGET,
# each with the input that reproduces it.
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
# The fuzz build's UBSan recovers from what it finds, which would leave a
# report and no reproducer: here it stops at the first one, and libFuzzer
# keeps the input. Settings given in the environment come after these.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# An input that runs longer than 30 s or grows the process past 2 GiB is a
# finding too. -len_control=0 lets inputs reach the target's full length from
# the start: left to grow slowly, the G-code and job inputs stayed below
# 3,000 bytes in a 15-minute run.
"build/fuzz/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="$findings/" \
  -timeout=30 -rss_limit_mb=2048 -len_control=0 -print_final_stats=1 "$corpus"
