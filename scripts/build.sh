#!/usr/bin/env bash
# build.sh native|arm — configures (once) and builds one configuration.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-native}
dir="$top/build/$kind"
args=(-G Ninja -S "$top" -B "$dir")
case "$kind" in
  native) ;;
  arm)
    args+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/arm-linux-gnueabi.cmake")
    # zlib for armel, unpacked (not installed) into the build's sysroot.
    sysroot="$dir/sysroot"
    if [ ! -f "$sysroot/usr/lib/arm-linux-gnueabi/libz.a" ]; then
      debs=$(mktemp -d)
      chmod 755 "$debs"  # apt fetches as its own user
      (cd "$debs" && apt-get download -qq zlib1g-dev:armel zlib1g:armel)
      mkdir -p "$sysroot"
      for deb in "$debs"/*.deb; do dpkg -x "$deb" "$sysroot"; done
      rm -rf "$debs"
    fi
    ;;
  *) echo "build.sh: unknown configuration $kind" >&2; exit 2 ;;
esac
[ -f "$dir/build.ninja" ] || cmake "${args[@]}" ${QV_CMAKE_ARGS:-}
cmake --build "$dir" -j "$(nproc)"
