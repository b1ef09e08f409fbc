#!/bin/sh
# make_seeds.sh — writes the seeds of kolvirt_mode_block_fuzz (a limits
# byte, then a mode's block as the game saves it: keys, flags and numbers
# little-endian; for arcade and for best shot, and a few spoiled ones) and
# of kolvirt_saved_screen_fuzz (whole `state` files: the main menu, a
# game with its mode's block, and spoiled ones).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/mode_block"
mkdir -p "$out"

u32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"; }
key() { u32 ${#1}; printf '%s' "$1"; }
flag() { printf "$(printf '\\%03o' "$1")"; }
# 30.0 as an IEEE-754 double, little-endian.
clock30() { printf '\000\000\000\000\000\000\076\100'; }
base() {
  key game_started; flag 1; key game_time; clock30
  key field_gameplay.kick_position; u32 "$1"; key kick_positions.goals_scored_in_this_group; u32 1
  u32 4; u32 3000; key start; flag 0; key scored; flag 1
}
# Limits byte: bit 0 targets, bits 1-4 kick positions (9), bits 5-6 groups (3).
{ printf '\022'; base 2; } > "$out/arcade"
{ printf '\163'; base 2; key selectors:; u32 1; u32 1; u32 2; u32 1; } > "$out/bestshot"
{ printf '\022'; base 99; } > "$out/kick_position_past_the_last"
{ printf '\163'; base 0; key selectors:; u32 2; u32 0; u32 5; } > "$out/bestshot_cut_short"
{ printf '\022'; u32 4294967295; } > "$out/key_past_the_end"

# Whole state files: checksum, version 2, length, body.
screens="$here/saved_screen"
mkdir -p "$screens"
python3 - "$screens" "$out/arcade" <<'PY'
import struct, sys
out, arcade = sys.argv[1], open(sys.argv[2], "rb").read()[1:]
def checksum(data):
    h = 0
    for b in data:
        h ^= ((h >> 2) + (h << 6) + 0x9E3779B9 + b) & 0xFFFFFFFF
    return h
def record(key, value):
    return struct.pack("<I", len(key)) + key + struct.pack("<i", value)
def whole(body, length=None, version=2):
    rest = struct.pack("<II", version, len(body) if length is None else length) + body
    return struct.pack("<I", checksum(rest)) + rest
seeds = {
    "main_menu": whole(record(b"ui_state ", 3)),
    "end_of_game": whole(record(b"ui_state ", 4)),
    "arcade_game": whole(record(b"ui_state ", 2) + record(b";game_mode ", 0) + arcade),
    "mode_out_of_range": whole(record(b"ui_state ", 2) + record(b";game_mode ", 7)),
    "length_past_the_end": whole(record(b"ui_state ", 3), 40),
    "version_3": whole(record(b"ui_state ", 3), None, 3),
}
for name, data in seeds.items():
    open(out + "/" + name, "wb").write(data)
PY
