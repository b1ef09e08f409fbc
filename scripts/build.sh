#!/usr/bin/env bash
# build.sh native|arm|clang — configures (once) and builds one configuration.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-native}
dir="$top/build/$kind"
args=(-G Ninja -S "$top" -B "$dir")
case "$kind" in
  native) ;;
  arm) args+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/arm-linux-gnueabi.cmake") ;;
  # The native build with clang instead of GCC: the same suite, a second
  # compiler's warnings, and the compiler the fuzz targets need.
  clang) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown configuration $kind" >&2; exit 2 ;;
esac
[ -f "$dir/build.ninja" ] || cmake "${args[@]}" ${QV_CMAKE_ARGS:-}
cmake --build "$dir" -j "$(nproc)"
