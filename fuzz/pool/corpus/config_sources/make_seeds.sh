#!/usr/bin/env bash
# make_seeds.sh POOLDATA — writes the configuration fuzz seeds into
# ../config: the files the pool data tool writes, joined in the target's
# order (main, platform, screens, textures, settings-default, saved
# settings) with NUL bytes between; and variants with a number that is no
# number, a missing key, and no saved settings. Build the tool first:
# cmake --build build/native --target pooldata.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pooldata=${1:?usage: make_seeds.sh PATH/TO/pooldata}
out="$here/../config"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
"$pooldata" "$work" >/dev/null

# join MAIN SETTINGS: the six files, main.yaml and the saved settings given.
join() {
  cat "$1"; printf '\0'
  cat "$work/platform.yaml"; printf '\0'
  cat "$work/screens.yaml"; printf '\0'
  cat "$work/textures.yaml"; printf '\0'
  cat "$work/settings-default.yaml"; printf '\0'
  cat "$2"
}
sed 's/^\(  ball_radius_scale:\).*/\1 banana/' "$work/main.yaml" > "$work/banana.yaml"
grep -v 'ball_to_pocket_restitution' "$work/main.yaml" > "$work/missing.yaml"
printf 'settings:\n  lang: ru\n' > "$work/settings"
: > "$work/empty"
join "$work/main.yaml" "$work/settings" > "$out/generated"
join "$work/banana.yaml" "$work/settings" > "$out/not_a_number"
join "$work/missing.yaml" "$work/settings" > "$out/missing_key"
join "$work/main.yaml" "$work/empty" > "$out/no_saved_settings"
