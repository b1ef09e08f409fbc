#!/bin/sh
# make_particle_seeds.sh — writes the seeds of the particle-state fuzz
# target: saved states of a 25-particle system in the save record's form
# (big-endian ints, one byte per alive flag), from the descriptions below.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/particle_state"
mkdir -p "$out"

# seed NAME LIVE REMAINING ALIVE-EVERY-NTH: every particle the same but its
# x (its index in 16.16); those whose index is a multiple of the last
# argument alive.
seed() {
  python3 - "$out/$1" "$2" "$3" "$4" <<'PY'
import struct, sys
path, live, remaining, nth = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = struct.pack(">ii", live, remaining)
for i in range(25):
    # size, shrink, cos, sin, x, z, y, vx, vz, ax, az, alpha, fade
    values = [19660, 0, 65536, 0, i << 16, 0, 0, 163840, 0, 0, 0, 65536, 45875]
    data += b"".join(struct.pack(">i", v) for v in values)
    data += bytes([1 if nth and i % nth == 0 else 0])
open(path, "wb").write(data)
PY
}

seed all_alive 25 -1 1
seed some_alive 9 120 3
seed none_alive 0 0 0
