#!/usr/bin/env bash
# Builds fuzz_commands with clang and runs it for SECONDS (default 600):
#   scripts/fuzz-commands.sh [SECONDS]
# Fuzzed command lines may "save" anywhere and "clearfolder" scratch
# folders, so the run happens in a user and mount namespace of its own
# (unshare -rm) in which every mount is read-only except a private tmpfs,
# which is HOME and TMPDIR, and the corpus and findings folders. Findings
# land in build/fuzz/findings/fuzz_commands; each input replays from a
# fresh core. Inputs over 10 s or 2 GiB are findings. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}

if [ -z "${HV_FUZZ_INSIDE:-}" ]; then
  scripts/install-deps.sh
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHV_BUILD_FUZZ=ON -DHV_BUILD_TESTS=OFF
  cmake --build build/fuzz --target fuzz_commands
  mkdir -p build/fuzz/corpus/fuzz_commands build/fuzz/findings/fuzz_commands
  cp -n fuzz/seeds/fuzz_commands/* build/fuzz/corpus/fuzz_commands/ 2>/dev/null || true
  exec env HV_FUZZ_INSIDE=1 unshare -rm --propagation private "$0" "$seconds"
fi

# Inside the namespace.
root=$(pwd)
corpus=$root/build/fuzz/corpus/fuzz_commands
findings=$root/build/fuzz/findings/fuzz_commands
mount --bind "$corpus" "$corpus"
mount --bind "$findings" "$findings"
scratch=$(mktemp -d)
mount -t tmpfs -o size=1g tmpfs "$scratch"
mkdir -p "$scratch/home" "$scratch/tmp"
chmod 700 "$scratch/tmp"
keep=("$corpus" "$findings" "$scratch")
while read -r _ mountpoint _; do
  mountpoint=$(printf '%b' "$mountpoint")
  for k in "${keep[@]}"; do [ "$mountpoint" = "$k" ] && continue 2; done
  mount -o remount,bind,ro "$mountpoint" 2>/dev/null || true
done < /proc/self/mounts
if touch "$root/.hv_fuzz_probe" 2>/dev/null; then
  rm -f "$root/.hv_fuzz_probe"
  echo "the file system is still writable; not fuzzing" >&2
  exit 1
fi

export HOME=$scratch/home TMPDIR=$scratch/tmp XDG_RUNTIME_DIR=$scratch/tmp
export XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
"$root/build/fuzz/fuzz/fuzz_commands" -max_total_time="$seconds" -artifact_prefix="$findings/" \
  -dict="$root/fuzz/commands.dict" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 "$corpus"
