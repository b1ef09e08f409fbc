#!/bin/sh
# make_record_store_seeds.sh BUILD_DIR — writes the seeds of the record-store
# fuzz target with rmstool (built in BUILD_DIR) from the descriptions below.
set -eu
tool="$1/tools/rmstool/rmstool"
out="$(cd "$(dirname "$0")" && pwd)/record_store"
mkdir -p "$out"
seed() {
  printf '%b' "$2" > "$out/$1.txt"
  "$tool" write "$out/$1.txt" "$out/$1"
  rm "$out/$1.txt"
}
seed empty 'store version=1\n'
seed three 'store version=4 time=1700000000000\nrecord 1 hex=010203\nrecord 2 empty\nrecord 3 text=abc\n'
seed slots 'settings 1 version=53 stereo=1 depth=200\nrecord 2 hex=0000003500\nsaved 3 level=4 name=ANNA progress=1,2,3,4 menus=00010203 uid=17\n'
seed gap 'store last=3\nrecord 1 hex=01\nrecord 3 hex=03\n'
seed full 'record 1 empty\nrecord 2 empty\nrecord 3 empty\nrecord 4 empty\nrecord 5 empty\nrecord 6 empty\nrecord 7 empty\nrecord 8 empty\nrecord 9 empty\nrecord 10 empty\nrecord 11 empty\nrecord 12 empty\nrecord 13 empty\nrecord 14 empty\nrecord 15 empty\nrecord 16 hex=10\n'
seed duplicate 'store last=2\nrecord 1 hex=01\nrecord 1 hex=02\n'
seed long_length 'record 1 hex=01 length=65001\n'
# A version at the largest value: the next change must not overflow it.
seed largest_version 'store version=0x7FFFFFFF\nrecord 1 hex=01\n'
