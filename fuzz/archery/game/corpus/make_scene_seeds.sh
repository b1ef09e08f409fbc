#!/bin/sh
# make_scene_seeds.sh — writes the seeds of the scene-state fuzz target:
# the level scene's record (level time, effect clock, then for each of
# the two effect areas its visual effect's visible flag, time and previous
# time) followed by the effects' record (for each of the ten types a count,
# all 0 here but the last seed's).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/scene_state"
mkdir -p "$out"
int() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"; }
none() { i=0; while [ $i -lt 10 ]; do int 0; i=$((i + 1)); done; }
{ int 0; int 0; printf '\001'; int 0; int 0; printf '\001'; int 0; int 0; none; } > "$out/start"
{ int 1300; int 1200; printf '\001'; int 200; int 100; printf '\000'; int 0; int 0; none; } > "$out/running"
{ int 134217727; int 134217720; printf '\001'; int 999; int 990; printf '\001'; int 0; int 0; none; } > "$out/wrapping"
# One type-4 effect (id 7, identity transforms, 25 dead sparks would follow)
# cut short: the load must fail cleanly.
{ int 10; int 10; printf '\001'; int 0; int 0; printf '\001'; int 0; int 0; int 0; int 0; int 0; int 0; int 1; int 7; printf '\001\001'; } > "$out/cut_effect"
