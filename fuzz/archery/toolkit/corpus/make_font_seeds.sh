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
# Two findings, mended, kept as seeds: the tiny font with its second
# glyph's width the largest int (the cell's right edge overflowed), and
# with the line height the smallest int (the gap overflowed).
patch() {
  python3 - "$out/tiny.r2x" "$out/$1" "$2" "$3" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into(">i", data, int(sys.argv[3]), int(sys.argv[4]))
open(sys.argv[2], "wb").write(data)
PY
}
patch width_overflow.r2x 40 2147483647
patch line_height_overflow.r2x 8 -2147483648
