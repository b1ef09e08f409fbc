#!/bin/sh
# make_hud_seeds.sh — writes the seeds of the HUD-state fuzz target: a
# choice byte (0 the HUD, 1 the cinematic camera), then a saved record in
# the game's big-endian layout.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/hud_state"
mkdir -p "$out"
int() { printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"; }
byte() { printf "\\$(printf %03o "$1")"; }
# 15 items: not pressed, enabled, settled at `at`.
items() {
  i=0
  while [ $i -lt 15 ]; do
    byte 0; byte 1; int -1; int "$1"; int "$1"; int "$1"; int "$1"; byte 1
    i=$((i + 1))
  done
}
{ byte 0; int 0; int 0; int 0; items 300; int 3; byte 0; int 0; } > "$out/hud_at_rest"
# Side 0.5 (0x3F000000), hearts 2500 moving to 3000, bonus kind 5 with 3 shots.
{ byte 0; int 1056964608; int 2500; int 3000; items 600; int 5; byte 1; int 3; } > "$out/hud_scrolled"
{ byte 1; int 1440; int 2; int 700; int 5; } > "$out/cinematic_following"
{ byte 1; int 0; int 0; int 0; int -1; } > "$out/cinematic_at_rest"
