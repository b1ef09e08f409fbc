#!/bin/sh
# make_text_seeds.sh BUILD_DIR — writes the seeds of the text-table fuzz
# target with langwriter (built in BUILD_DIR): the program's two tables and
# a short table of markup cases.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
tool="$1/tools/langwriter/langwriter"
out="$here/text_table"
mkdir -p "$out"
for language in en ru; do
  "$tool" "$here/../../../../archery/app/data/lang_$language.txt" "$out/lang_$language.res"
done
printf '%s\n' '0: <1>Next\nMission</1>' '1: ""' '2: "' '3: <1>a<2>b</2></1>' '4: <1<2>x' '5: abc</3>def' > "$out/markup.txt"
"$tool" "$out/markup.txt" "$out/markup.res"
rm "$out/markup.txt"
