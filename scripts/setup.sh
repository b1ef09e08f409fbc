#!/usr/bin/env bash
# Installs what the build, the programs and the tests need on Debian 12,
# as root (or through sudo). Installs nothing when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libbullet-dev libbullet-extras-dev protobuf-compiler libprotobuf-dev
  libcurl4-openssl-dev zlib1g-dev libpng-dev libjpeg-dev libyaml-dev
  libboost-dev libglm-dev libogg-dev libvorbis-dev libmpg123-dev libmp3lame-dev libasound2-dev liblzma-dev lzma-dev
  libx11-dev libxcomposite-dev libegl-dev libgles-dev libegl1-mesa-dev libgles2-mesa-dev libgl1-mesa-dri
  xvfb xauth clang-format universal-ctags libssl-dev openssl
  libfreetype-dev fonts-dejavu-core
  gcc-arm-linux-gnueabi g++-arm-linux-gnueabi qemu-user
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The ARM build links zlib for armel from .deb files that scripts/build.sh
# downloads; apt knows them only with armel among dpkg's architectures.
# (Installing armel packages through multiarch fails on version skew, so
# they are only downloaded and unpacked, never installed.)
if ! dpkg --print-foreign-architectures | grep -qx armel; then
  echo "setup: adding the armel architecture for the ARM zlib download"
  $sudo dpkg --add-architecture armel
  $sudo apt-get update -qq
elif ! apt-cache show zlib1g-dev:armel >/dev/null 2>&1; then
  $sudo apt-get update -qq
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
