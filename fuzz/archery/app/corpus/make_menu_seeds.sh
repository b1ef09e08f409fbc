#!/bin/sh
# make_menu_seeds.sh — writes the seeds of the menu-record fuzz target from
# the big-endian words below (xxd turns the hex into bytes). The first byte
# chooses: 00 a scroller's record, 01 the records of four items.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/menu_state"
mkdir -p "$out"
seed() {
  printf '%s' "$2" | tr -d ' ' | xxd -r -p > "$out/$1"
}
zero=00000000
# min 0, max 6, margin 0.5, step 1.5, position 3 ... at rest
seed scroll_rest "00  $zero 40c00000 3f000000 3fc00000 40400000 40400000 40400000 40400000 $zero $zero 40400000 $zero $zero 00000002 $zero $zero 00 01"
# pulled 0.9 beyond max with a glide, stepping towards 4.5
seed scroll_pulled "00  $zero 40c00000 3f000000 3fc00000 40dccccd 40dccccd 40400000 40e00000 40000000 41200000 40400000 3f800000 3f000000 00000003 40900000 40400000 01 01"
# item records: pressed, enabled, state, from, to, current, previous, finished
item_idle="00 01 ffffffff 00000fa0 00000fa0 00000fa0 00000fa0 01"
item_press="01 01 00000000 000003e8 000007d0 000004e2 000003e8 00"
seed items "01  $item_idle $item_press $item_idle $item_idle"
# a state and a time out of range
seed items_clamped "01  $item_idle 01 01 00000007 000003e8 7fffffff 000004e2 ffffffff 00 $item_idle $item_idle"
# found by the fuzz target: a step of about 1e-11 over a range of 6 makes a
# stop index past the int range
seed tiny_step "000000000040c000003f0000002d3fc0000040dccccd40dccccd4040000040e000004000000041404000003f8000003f0000000000000040900300404000000101"
# a loaded step whose target lies past max: the step overshoots the end by
# a frame's move and springs back
seed overshoot "000000000044c000003f003525003b00003f40000000803f003f002000000000034079ffff000000000101"
# a step longer than the range: the snap's stop 3 lies past max 2
seed long_step "003b00000040000000000000dc40400000404000003f0040400000003b00000040dc40400000404000003f00404000003f8000003d00000000000004403f8000003d0000000000000440900300407200000101"
# a denormal step: counting the position's steps in a float is off by
# whole units
seed denormal_step "000000000040000000004000000040c000323f0000353fe000004040000040e0000000000040c000323f0000353fe000004040000040e000004040010060c0000101"
