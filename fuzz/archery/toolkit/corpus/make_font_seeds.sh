#!/bin/sh
# make_font_seeds.sh BUILD_DIR — writes the seeds of the raster-font fuzz
# target with r2xwriter (built in BUILD_DIR) from the descriptions in
# fonts/.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
tool="$1/tools/r2xwriter/r2xwriter"
out="$here/raster_font"
mkdir -p "$out"
for description in "$here"/fonts/*.txt; do
  name=$(basename "$description" .txt)
  "$tool" "$description" "$out/$name.r2x"
done
