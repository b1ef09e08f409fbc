#!/bin/sh
# make_state_seeds.sh BUILD — writes the seeds of the game-state fuzz target:
# saved records of corpus/level.txt's object after a few scripted runs of
# gosim (BUILD is the build folder that holds levelwriter and gosim).
set -eu
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/game_state"
mkdir -p "$out"
level="$(mktemp)"
trap 'rm -f "$level"' EXIT
"$build/tools/levelwriter/levelwriter" "$here/level.txt" "$level"
paths="--path p0:0,0,0:10,0,0:999 --path p1:10,0,0:0,10,5:499 --player 0,10,0 --dt 100"
seed() {
  name="$1"
  shift
  # shellcheck disable=SC2086
  "$build/tools/gosim/gosim" "$level" $paths "$@" --record "$out/$name" > /dev/null
}
seed walking --frames 7
seed injured --frames 12 --hit 10:body:1
seed frozen --frames 14 --freeze 10
seed dying --frames 13 --hit 10:head:1
seed shattered --frames 20 --freeze 10 --shatter 12
