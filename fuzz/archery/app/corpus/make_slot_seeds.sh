#!/bin/sh
# make_slot_seeds.sh BUILD_DIR — writes the seeds of the save-slot fuzz
# target with rmstool (built in BUILD_DIR).
set -eu
tool="$1/tools/rmstool/rmstool"
out="$(cd "$(dirname "$0")" && pwd)/save_slot"
mkdir -p "$out"
seed() {
  printf '%b' "$2" > "$out/$1.txt"
  "$tool" write "$out/$1.txt" "$out/$1"
  rm "$out/$1.txt"
}
seed slots 'settings 1 version=53 stereo=1 depth=200\nrecord 2 hex=0000003500\nsaved 3 level=4 name=ANNA progress=1,2,3,4 menus=00010203 uid=17\n'
seed empty_slots 'record 1 empty\nrecord 2 empty\nrecord 3 hex=0000000501\n'
seed transform 'record 1 empty\nrecord 2 empty\nrecord 3 hex=000003e8000000003f8000004000000040400000003f800000\n'
