#!/usr/bin/env bash
# build.sh native|arm|asan|tsan|clang — configures and builds one configuration
# in build/<configuration>; QV_CMAKE_ARGS adds CMake arguments. asan and
# tsan are native builds under the address+undefined and the thread
# sanitizers, each in its own folder; clang is the native build with clang
# instead of GCC (a second compiler's warnings, and the fuzz targets' compiler).
# QV_JOBS is the number of parallel build jobs (default: every core), as in
# the other scripts: on a machine shared with other builds it keeps this one
# to its share.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-native}
dir="$top/build/$kind"
source "$top/scripts/jobs.sh" build.sh
args=(-G Ninja -S "$top" -B "$dir")
# ccache hits across checkouts and worktrees: paths under the checkout are
# hashed relative to it, and the build folder's own path is left out of the
# hash (it only names the folder in the debug information).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
case "$kind" in
  native) ;;
  asan) args+=(-DQV_SANITIZE=address,undefined) ;;
  tsan) args+=(-DQV_SANITIZE=thread) ;;
  arm)
    args+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/arm-linux-gnueabi.cmake")
    # zlib, libpng, libjpeg, libyaml (the pool's data), Google Benchmark (for
    # the thunk benchmark run under qemu) and protobuf (the soccer layer;
    # protoc stays the build machine's), libogg and libvorbis (the archery
    # program's sound effects) for armel, unpacked (not installed)
    # into the build's sysroot.
    sysroot="$dir/sysroot"
    if [ ! -f "$sysroot/usr/lib/arm-linux-gnueabi/libz.a" ] ||
       [ ! -f "$sysroot/usr/lib/arm-linux-gnueabi/libbenchmark.so" ] ||
       [ ! -f "$sysroot/usr/lib/arm-linux-gnueabi/libprotobuf.a" ] ||
       [ ! -f "$sysroot/usr/lib/arm-linux-gnueabi/libpng16.a" ] ||
       [ ! -f "$sysroot/usr/lib/arm-linux-gnueabi/libjpeg.a" ] ||
       [ ! -f "$sysroot/usr/lib/arm-linux-gnueabi/libyaml.a" ] ||
       [ ! -f "$sysroot/usr/lib/arm-linux-gnueabi/libvorbisfile.a" ]; then
      debs=$(mktemp -d)
      chmod 755 "$debs"  # apt fetches as its own user
      (cd "$debs" && apt-get download -qq zlib1g-dev:armel zlib1g:armel \
        libbenchmark-dev:armel libbenchmark1debian:armel \
        libprotobuf-dev:armel libprotobuf32:armel libprotobuf-lite32:armel \
        libpng-dev:armel libpng16-16:armel libjpeg62-turbo-dev:armel libjpeg62-turbo:armel \
        libyaml-dev:armel libyaml-0-2:armel \
        libogg-dev:armel libogg0:armel libvorbis-dev:armel libvorbis0a:armel libvorbisfile3:armel libvorbisenc2:armel)
      mkdir -p "$sysroot"
      for deb in "$debs"/*.deb; do dpkg -x "$deb" "$sysroot"; done
      rm -rf "$debs"
    fi
    # The runtime host's picture under qemu: X11 for the stand-in's window,
    # and Debian's armel Mesa (EGL and GL ES 1 and 2 through glvnd, the
    # software rasteriser with its LLVM) that quendary opens by name at run
    # time. Shared libraries, found through the emulator's library path.
    lib="$sysroot/usr/lib/arm-linux-gnueabi"
    if [ ! -f "$lib/libX11.so" ] || [ ! -f "$lib/libEGL_mesa.so.0" ] || [ ! -f "$lib/dri/swrast_dri.so" ]; then
      debs=$(mktemp -d)
      chmod 755 "$debs"
      (cd "$debs" && apt-get download -qq x11proto-dev \
        libx11-dev:armel libx11-6:armel libx11-xcb1:armel libxau-dev:armel libxau6:armel \
        libxdmcp-dev:armel libxdmcp6:armel libxcb1-dev:armel libxcb1:armel libbsd0:armel libmd0:armel \
        libxcb-dri2-0:armel libxcb-dri3-0:armel libxcb-present0:armel libxcb-randr0:armel libxcb-sync1:armel \
        libxcb-xfixes0:armel libxcb-glx0:armel libxshmfence1:armel \
        libegl1:armel libegl-dev:armel libgles1:armel libgles2:armel libgles-dev:armel libglvnd0:armel \
        libegl-mesa0:armel libgl1-mesa-dri:armel libglapi-mesa:armel libgbm1:armel \
        libdrm2:armel libdrm-amdgpu1:armel libdrm-nouveau2:armel libdrm-radeon1:armel \
        libllvm15:armel libedit2:armel libelf1:armel libexpat1:armel libffi8:armel libicu72:armel \
        liblzma5:armel libsensors5:armel libstdc++6:armel libgcc-s1:armel libatomic1:armel libtinfo6:armel \
        libwayland-client0:armel libwayland-server0:armel libxml2:armel libz3-4:armel libzstd1:armel)
      for deb in "$debs"/*.deb; do dpkg -x "$deb" "$sysroot"; done
      rm -rf "$debs"
    fi
    ;;
  # The native build with clang instead of GCC: the same suite, a second
  # compiler's warnings, and the compiler the fuzz targets need.
  clang) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown configuration $kind" >&2; exit 2 ;;
esac
# The first run configures; later runs apply QV_CMAKE_ARGS (if any) to the
# existing folder, so a changed option is never silently ignored.
if [ ! -f "$dir/build.ninja" ]; then
  cmake "${args[@]}" ${QV_CMAKE_ARGS:-}
elif [ -n "${QV_CMAKE_ARGS:-}" ]; then
  cmake -S "$top" -B "$dir" ${QV_CMAKE_ARGS}
fi
cmake --build "$dir" -j "$jobs"
