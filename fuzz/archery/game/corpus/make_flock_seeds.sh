#!/bin/sh
# make_flock_seeds.sh — writes the seeds of the flock-record fuzz target
# from the big-endian words below (xxd turns the hex into bytes): records
# of the target's three ghosts on two paths.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/flock_state"
mkdir -p "$out"
seed() {
  printf '%s' "$2" | tr -d ' ' | xxd -r -p > "$out/$1"
}
zero=00000000
one=3f800000
# model, path, forward, legs, animation time, position, leg start,
# velocity, yaw speed, height, path position, flying, landing, rest time,
# yaw, target yaw
flying="00000000 00000000 01 00000005 000003e8  40a00000 $zero 3f800000 $one  40800000 $zero 3f800000 $one  3f000000 $zero $zero $zero  $zero 3f800000 40c00000 00 00 $zero  42340000 42340000"
resting="00000001 00000001 00 0000000a $zero  41200000 $zero 3f800000 $one  41200000 $zero 3f800000 $one  $zero $zero $zero $zero  $zero $zero 41200000 01 01 000007d0  $zero $zero"
landing="00000000 00000000 01 00000001 00000fa0  41100000 $zero 3f800000 $one  40e00000 $zero 3f800000 $one  3f000000 $zero $zero $zero  $zero $zero 41200000 01 01 $zero  $zero 42b40000"
seed three_kinds "$flying $resting $landing"
seed all_flying "$flying $flying $flying"
# a far position and speed: clamped to their limits, the stream failed
seed far_away "00000000 00000000 01 00000005 000003e8  7f000000 $zero $zero $one  $zero $zero $zero $one  7f000000 $zero $zero $zero  $zero $zero $zero 00 00 $zero  $zero $zero $flying $flying"
