#!/bin/sh
# make_popup_seeds.sh — writes the seeds of the score-popup record's fuzz
# target from the big-endian words below (xxd turns the hex into bytes).
set -eu
out="$(cd "$(dirname "$0")" && pwd)/popup_state"
mkdir -p "$out"
seed() {
  printf '%s' "$2" | tr -d ' ' | xxd -r -p > "$out/$1"
}
one=3f800000
zero=00000000
# count
seed none '00000000'
# count; kind value time identity multiplier alpha
seed number '00000001  00000001 00000078 000000fa 01 00000003 000000bf'
# a number at (2, 5, 1), then a badge of kind 0 at its last millisecond
seed two "00000002  00000001 00000064 00000010 00 $one $zero $zero 40000000 $zero $one $zero 40a00000 $zero $zero $one $one $zero $zero $zero $one 00000002 000000fe  00000000 00000000 000003e8 01 00000001 00000000"
# a count past the pool and a time past a second
seed clamped '00000028  00000001 00000005 00001388 01 00000009 ffffffff'
