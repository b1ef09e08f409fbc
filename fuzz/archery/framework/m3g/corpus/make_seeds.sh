#!/bin/sh
# make_seeds.sh — writes the seeds of the image-container fuzz target from
# the descriptions below: each line of a seed's description is one
# little-endian word (a number) or a run of pixel bytes ("bytes N": N bytes
# counting up from 0).
set -eu
out="$(cd "$(dirname "$0")" && pwd)/image_container"
mkdir -p "$out"

seed() {
  name=$1
  shift
  python3 - "$out/$name" "$@" <<'PY'
import struct, sys
data = b""
for item in sys.argv[2:]:
    if item.startswith("bytes "):
        data += bytes(i % 256 for i in range(int(item.split()[1])))
    else:
        data += struct.pack("<i", int(item))
open(sys.argv[1], "wb").write(data)
PY
}

# One record of kind 1 (RGBA 4-4-4-4), 4 x 2 pixels.
seed single_rgba 1 4 2 16 "bytes 16"
# Two tiles side by side: 1280 x 4 pixels need 1024 and 256 columns.
seed two_tiles -1 1280 4 2 0 1024 4 8192 "bytes 8192" 1 256 4 2048 "bytes 2048"
# A compressed (DXT5) record of 8 x 8 pixels.
seed compressed 6 8 8 64 "bytes 64"
# A record whose bytes do not cover its size.
seed short_pixels 0 64 32 16 "bytes 16"
# A record cut off inside its pixels.
seed truncated 0 4 4 32 "bytes 5"
# A container whose part count disagrees with its size.
seed bad_parts -1 1280 8 1
