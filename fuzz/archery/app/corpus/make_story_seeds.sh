#!/bin/sh
# make_story_seeds.sh — writes the seeds of the story scene's saved-state
# fuzz target from the big-endian words below (xxd turns the hex into
# bytes). A record: time, page start, page stop, page index, page end,
# bubbles' end, closing (one byte), closing time; then per actor on the
# page its idle index, idle start, last clip start and a particles byte.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/story_state"
mkdir -p "$out"
seed() {
  printf '%s' "$2" | tr -d ' ' | xxd -r -p > "$out/$1"
}
none=ffffffff
# page 0 at 1000 ms, its walker before its idle
seed first_page "000003e8 00000000 000007d0 00000000 000007d0 00000000 00 00000000  $none $none 000004b0 00"
# page 1 at 2500 ms with its three actors
seed second_page "000009c4 000007d0 00000fa0 00000001 00000fa0 00000000 00 00000000  $none $none 000007d0 00  $none $none 00000960 00  $none $none 00000898 00"
# page 1 going down, halfway
seed closing "00000bb8 000007d0 00000fa0 00000001 00000fa0 00000000 01 000001f4  00000000 00000bb8 000007d0 00  $none $none 00000960 00  $none $none 00000898 00"
# a page past the story, a negative clock, a closing time past its end,
# an idle past the choices and a particles byte for an actor without them
seed clamped "ffffff00 000007d0 00000fa0 00000007 00000fa0 00000000 01 7fffffff  00000005 00000bb8 000007d0 01 00000003 00000000"
# cut short inside the first actor
seed short "000003e8 00000000 000007d0 00000000 000007d0 00000000 00 00000000  $none"
