#!/usr/bin/env bash
# Installs what is missing, builds natively and runs the pool program
# `durnsey` on its generated sample data (build/native/pool-data), with its
# settings and saved match in out/save.
#
# With a display (DISPLAY set) it opens the 1280x720 window and you play:
# the keyboard is the TV remote (arrows aim and set the power, Return
# strikes and chooses, Escape or BackSpace is back) and the mouse the
# motion remote's pointer (it turns the cue; the left button is OK).
# Closing the window ends the program.
#
# Without a display it runs a scripted demo under Xvfb (scripts/xvfb.sh): a
# --bots-play match (the computer plays both sides) at time factor 4, with
# screenshots out/demo-1.png to out/demo-4.png a few seconds apart
# (pool/sample/run.script), then the TV's terminate message.
#
# Arguments go to durnsey (e.g. --no-async-load, --profiler); KWTV_SCRIPT
# and KWTV_SCREENSHOT_DIR, when set, replace the demo's script and folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
bash scripts/build.sh native

mkdir -p out/save
export KWTV_SAVE_DIR=${KWTV_SAVE_DIR:-$top/out/save}
durnsey=$top/build/native/pool/durnsey
cd build/native/pool-data
if [ -n "${DISPLAY:-}" ]; then
  "$durnsey" "$@"
else
  export KWTV_SCRIPT=${KWTV_SCRIPT:-$top/pool/sample/run.script}
  export KWTV_SCREENSHOT_DIR=${KWTV_SCREENSHOT_DIR:-$top/out}
  # The stand-in only warns of a screenshot it cannot write, and the run
  # would end well with none written: a folder given here may not exist yet.
  mkdir -p "$KWTV_SCREENSHOT_DIR"
  bash "$top/scripts/xvfb.sh" "$durnsey" --bots-play --time-factor 4 "$@"
fi
