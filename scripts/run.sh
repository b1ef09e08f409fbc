#!/usr/bin/env bash
# Installs what is missing, builds natively and runs the pool program
# `durnsey` on its generated sample data (build/native/pool-data): start-up,
# YAML configuration and settings (written to out/save on the first run),
# the two-stage load and the menu's first frames, a screenshot at
# out/durnsey.png, then the TV's terminate message. The table and balls are
# not drawn yet: the screenshot shows the cleared frame. Uses the desktop's X
# server when DISPLAY is set, else Xvfb. Arguments go to durnsey (e.g.
# --no-async-load, --profiler).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
bash scripts/build.sh native

mkdir -p out/save
export KWTV_SCRIPT=${KWTV_SCRIPT:-$top/pool/sample/run.script}
export KWTV_SCREENSHOT_DIR=${KWTV_SCREENSHOT_DIR:-$top/out}
export KWTV_SAVE_DIR=${KWTV_SAVE_DIR:-$top/out/save}
durnsey=$top/build/native/pool/durnsey
cd build/native/pool-data
if [ -n "${DISPLAY:-}" ]; then
  "$durnsey" "$@"
else
  xvfb-run -a -s "-screen 0 1280x720x24" "$durnsey" "$@"
fi
