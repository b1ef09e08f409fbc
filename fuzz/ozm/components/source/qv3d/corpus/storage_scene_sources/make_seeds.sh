#!/usr/bin/env bash
# make_seeds.sh BUILD — writes the resource-loader scene fuzz seeds into
# ../storage_scene: folders packed as the target reads them (records of a
# name length byte, the name, a 32-bit little-endian length, the bytes),
# made from the descriptions here with the tools of the native build BUILD
# (cmake --build BUILD --target qvscene fontwriter qvimages first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make_seeds.sh BUILD}
out="$here/../storage_scene"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
"$build/tools/scenewriter/qvscene" "$here/main.txt" "$work/main.qv"
"$build/tools/scenewriter/qvscene" "$here/child.txt" "$work/child.qv"
"$build/tools/fontwriter/fontwriter" --glyphs "$here/font.txt" "$work/font.rf2"
mkdir "$work/images"
"$build/tools/imagefixtures/qvimages" "$work/images" >/dev/null
cp "$work/images/png/rgb8.png" "$work/pic.png"

# record NAME FILE: one record of the bundle on standard output.
record() {
  local name=$1 file=$2 size
  size=$(stat -c %s "$file")
  printf "\\x$(printf %02x "${#name}")%s" "$name"
  printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $(((size >> 8) & 255)))"
  printf "\\x$(printf %02x $(((size >> 16) & 255)))\\x$(printf %02x $(((size >> 24) & 255)))"
  cat "$file"
}

{ record main.qv "$work/main.qv"; record child.qv "$work/child.qv"; record pic.png "$work/pic.png";
  record font.rf2 "$work/font.rf2"; } > "$out/scene_with_references"
{ record main.qv "$work/main.qv"; record child.qv "$work/child.qv"; } > "$out/image_missing"
{ record main.qv "$work/main.qv"; record child.qv "$work/main.qv"; record pic.png "$work/pic.png"; } \
  > "$out/reference_cycle"
{ record child.qv "$work/child.qv"; record font.rf2 "$work/font.rf2"; } > "$out/scene_and_font"
