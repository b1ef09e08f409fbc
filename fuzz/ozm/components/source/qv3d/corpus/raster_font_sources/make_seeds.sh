#!/usr/bin/env bash
# make_seeds.sh FONTWRITER — writes the raster-font fuzz seeds into
# ../raster_font from the glyph lists here with the font writer tool (build
# it first: cmake --build build/native --target fontwriter), plus the
# soccer program's digits font rasterised from DejaVu Sans.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fontwriter=${1:?usage: make_seeds.sh PATH/TO/fontwriter}
out="$here/../raster_font"
mkdir -p "$out"
for list in "$here"/*.txt; do
  "$fontwriter" --glyphs "$list" "$out/$(basename "${list%.txt}").rf2"
done
"$fontwriter" --ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --size 12 --set numbers "$out/numbers_12.rf2"
