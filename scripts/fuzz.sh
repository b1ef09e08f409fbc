#!/usr/bin/env bash
# fuzz.sh NAME [SECONDS] — builds the libFuzzer targets with clang (address
# and undefined sanitizers, build/fuzz) and runs one of them for SECONDS
# (default 60) on a working copy of its seed corpus under build/fuzz/corpus/.
# Findings (crash-*, timeout-*, leak-*) land in build/fuzz/findings/NAME/.
# Extra libFuzzer options may follow, e.g. fuzz.sh qv3d_shader_cache_fuzz 300 -jobs=2.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: fuzz.sh NAME [SECONDS] [libFuzzer options...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
dir="$top/build/fuzz"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -G Ninja -S "$top" -B "$dir" -DQV_BUILD_FUZZ=ON \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=OFF ${QV_CMAKE_ARGS:-}
fi
cmake --build "$dir" -j "${QV_JOBS:-3}" --target "$name"
binary=$(find "$dir/fuzz" -type f -name "$name" -perm -u+x | head -n 1)
[ -n "$binary" ] || { echo "fuzz.sh: no target $name" >&2; exit 2; }
# Seeds live in fuzz/<layer>/corpus/<name without layer prefix and _fuzz>/.
base=${name#*_}
base=${base%_fuzz}
seeds=$(find "$top/fuzz" -type d -path "*/corpus/$base" | head -n 1)
work="$dir/corpus/$name"
findings="$dir/findings/$name"
mkdir -p "$work" "$findings"
[ -n "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
cd "$findings"
# The sanitizer's housekeeping, not the code under test, is what can stall
# an input past the 1 s timeout on a loaded machine: recycling the default
# 256 MB quarantine in one go, and handing freed pages back to the kernel.
# Inputs here are a few KB, so a 32 MB quarantine still catches a
# use-after-free many thousand frees later; the pages are simply kept.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1}
exec "$binary" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 "$@" "$work"
