#!/bin/sh
# make_menu_record_seeds.sh — writes the seeds of the options, keyboard,
# help and level map records' fuzz target from the big-endian words below
# (xxd turns the hex into bytes). The first byte chooses: 00 options, 01 keyboard, 02 help,
# 03 level map.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/menu_records"
mkdir -p "$out"
seed() {
  printf '%s' "$2" | tr -d ' ' | xxd -r -p > "$out/$1"
}
zero=00000000
# a menu's base record, shown and idle at 2800 with its title; hidden
base_options="01 00000001 $zero $zero 00000af0 00000af0 ffffffff 00 00 00000035"
base_keyboard="01 00000001 $zero $zero 00000af0 00000af0 ffffffff 00 00 ffffffff"
base_help="01 00000001 $zero $zero 00000af0 00000af0 ffffffff 00 00 00000036"
base_hidden="00 00000002 00000064 00000708 000016a8 00001db0 ffffffff 00 00 00000036"
item="00 01 ffffffff $zero $zero $zero $zero 01"
items() {
  n=$1
  s=""
  while [ "$n" -gt 0 ]; do s="$s $item"; n=$((n - 1)); done
  printf '%s' "$s"
}
# a scroller at rest over 0..24 with margin 12
scroll="$zero 41c00000 41400000 bf800000 $zero $zero $zero $zero $zero $zero $zero $zero $zero $zero $zero $zero 00 01"
seed options "00 $base_options $(items 12) $scroll 00000002"
seed options_pause "00 $base_hidden $(items 12) $scroll 00000007"
# a return state past 11
seed options_clamped "00 $base_options $(items 12) $scroll 0000000c"
# the typed name "TELL" (the framework's UTF: count, bytes, a closing 0)
seed keyboard "01 $base_keyboard $(items 31) 0005 54454c4c 00"
# a name longer than the keyboard can type
seed keyboard_long "01 $base_keyboard $(items 31) 0009 524f42494e484f4f 00"
# the controls page shown and scrollable, scrolled to 0.75
seed help_page "02 $base_help 00000001 00000001 00 01 $(items 6) $zero 40000000 40000000 bf800000 3f400000 $zero $zero $zero $zero $zero $zero $zero $zero $zero $zero $zero 00 01 00000007"
seed help_index "02 $base_hidden $zero $zero 00 00 $(items 6) 00000002"
# a page and a back entry state out of range
seed help_clamped "02 $base_help 00000009 ffffffff 01 01 $(items 6) 0000000c"
# found by the fuzz target: a name whose UTF bytes are not well formed
seed keyboard_bad_utf "01 $base_keyboard $(items 31) 0009 524f4249c0c0c0c0c0 00"
# the level map at level 5, in the secret branch, and with a position far
# off the strip (the two scrollers' records after its six items)
seed map_level5 "03 $base_keyboard $(items 6) c26b71aa 00000000 402b3b64 40ab3b64 c1d60a3d c1d60a3d c1d60a3d c1d60a3d 00000000 00000000 c1d60a3d 00000000 00000000 00000006 00000000 00000000 00 01 c0ba9fbe 00000000 00000000 40ba9fbe 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000001 00000000 00000000 00 01"
seed map_secret "03 $base_keyboard $(items 6) c26b71aa 00000000 402b3b64 40ab3b64 c215d3f8 c215d3f8 c215d3f8 c215d3f8 00000000 00000000 c215d3f8 00000000 00000000 00000004 00000000 00000000 00 01 c0ba9fbe 00000000 00000000 40ba9fbe c0ba9fbe c0ba9fbe c0ba9fbe c0ba9fbe 00000000 00000000 c0ba9fbe 00000000 00000000 00000000 00000000 00000000 00 01"
seed map_far "03 $base_keyboard $(items 6) c26b71aa 00000000 402b3b64 40ab3b64 c4610000 c4610000 c4610000 c4610000 00000000 00000000 c4610000 00000000 00000000 00000006 00000000 00000000 00 01 c0ba9fbe 00000000 00000000 40ba9fbe 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000001 00000000 00000000 00 01"
# found by the fuzz target: a strip whose step is 0 (the selection divided
# 0 by 0)
seed map_zero_step "03 $base_keyboard $(items 6) c26b71aa 00000000 402b3b64 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00 01 c0ba9fbe 00000000 00000000 40ba9fbe 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000001 00000000 00000000 00 01"
