#!/usr/bin/env bash
# make_seeds.sh QVSCENE — writes the scene-file fuzz seeds into ../scene_file
# from the descriptions here with the scene writer tool (build it first:
# cmake --build build/native --target qvscene), plus the 42-byte file that
# holds only a header.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qvscene=${1:?usage: make_seeds.sh PATH/TO/qvscene}
out="$here/../scene_file"
mkdir -p "$out"
for description in "$here"/*.txt; do
  "$qvscene" "$description" "$out/$(basename "${description%.txt}").qv"
done
printf '\x51\x56\x33\x44\x20\x31\x2E\x30\xBB\x0D\x0A\x1A\x00\x1E\x00\x00\x00\x11\x00\x00\x00\x00\x0C\x00\x00\x00\x03\x00\x00\x2A\x00\x00\x00\x00\x00\x00\x00\x00\x69\x00\xCB\x06' \
  > "$out/header_only.qv"
