#!/bin/sh
# make_level_seeds.sh BUILD_DIR — writes the seeds of the level fuzz target
# with levelwriter (built in BUILD_DIR) from level_texts/*.txt and the
# program's sample level.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
tool="$1/tools/levelwriter/levelwriter"
out="$here/level_data"
mkdir -p "$out"
for text in "$here"/level_texts/*.txt "$here/../../../../archery/app/data/l0.txt"; do
  "$tool" "$text" "$out/$(basename "$text" .txt).bin"
done
