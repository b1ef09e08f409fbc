#!/usr/bin/env bash
# fuzz.sh NAME [SECONDS] — builds the libFuzzer targets with clang (address
# and undefined sanitizers, build/fuzz) and runs one of them for SECONDS
# (default 60) on a working copy of its seed corpus under build/fuzz/corpus/.
# Findings (crash-*, timeout-*, leak-*) land in build/fuzz/findings/NAME/.
# Extra libFuzzer options may follow, e.g. fuzz.sh qv3d_shader_cache_fuzz 300 -jobs=2.
# fuzz.sh --seeds NAME prints the target's seed folder and builds nothing;
# QV_FUZZ_DIR names another configured build folder to read it from.
# QV_FUZZ_TIMEOUT is the seconds one input may take before libFuzzer calls it
# a hang (default 10). libFuzzer measures wall time, so on a machine shared
# with other builds a tight limit reports the load, not the code; every
# input here is a few KB and runs in milliseconds, so 10 s still catches a
# loop that does not end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${QV_FUZZ_DIR:-$top/build/fuzz}
seeds_of() {
  local note="$dir/fuzz-corpus/$1"
  [ -f "$note" ] || { echo "fuzz.sh: $1 names no seed folder (CORPUS in its qv_add_fuzz)" >&2; return 2; }
  head -n 1 "$note"
}
if [ "${1:-}" = "--seeds" ]; then
  seeds_of "${2:?usage: fuzz.sh --seeds NAME}"
  exit
fi
name=${1:?usage: fuzz.sh NAME [SECONDS] [libFuzzer options...]}
seconds=${2:-60}
timeout=${QV_FUZZ_TIMEOUT:-10}
case "$timeout" in
  ""|*[!0-9]*|0) echo "fuzz.sh: QV_FUZZ_TIMEOUT must be a whole number of seconds above 0, not '$timeout'" >&2; exit 2 ;;
esac
shift $(( $# >= 2 ? 2 : 1 ))
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -G Ninja -S "$top" -B "$dir" -DQV_BUILD_FUZZ=ON \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=OFF ${QV_CMAKE_ARGS:-}
fi
cmake --build "$dir" -j "${QV_JOBS:-3}" --target "$name"
binary=$(find "$dir/fuzz" -type f -name "$name" -perm -u+x | head -n 1)
[ -n "$binary" ] || { echo "fuzz.sh: no target $name" >&2; exit 2; }
# The seed folder is the one the target's qv_add_fuzz names (CORPUS): the
# configure step writes it into build/fuzz/fuzz-corpus/NAME. A target
# without seeds is not run: a run from nothing finds little and says less.
seeds=$(seeds_of "$name")
if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
  echo "fuzz.sh: the seed folder $seeds of $name is missing or empty" >&2
  exit 2
fi
work="$dir/corpus/$name"
findings="$dir/findings/$name"
mkdir -p "$work" "$findings"
cp -n "$seeds"/* "$work"/ 2>/dev/null || true
echo "fuzz.sh: $name from $(ls "$seeds" | wc -l) seeds in $seeds"
cd "$findings"
# The sanitizer's housekeeping, not the code under test, is what can stall
# an input past the timeout on a loaded machine: recycling the default
# 256 MB quarantine in one go, and handing freed pages back to the kernel.
# Inputs here are a few KB, so a 32 MB quarantine still catches a
# use-after-free many thousand frees later; the pages are simply kept.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1}
exec "$binary" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 "$@" "$work"
