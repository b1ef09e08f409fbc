#!/bin/sh
# make_m3g_seeds.sh BUILD_DIR — writes the seeds of the M3G loader's fuzz
# target with m3gwriter from the descriptions in m3g_scenes/.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
writer="${1:-build/native}/tools/m3gwriter/m3gwriter"
mkdir -p "$here/m3g_loader"
for text in "$here"/m3g_scenes/*.txt; do
  name=$(basename "$text" .txt)
  "$writer" "$text" "$here/m3g_loader/$name.m3g"
done
