#!/usr/bin/env bash
# Installs what is missing, builds natively and runs the platform demo on
# its sample script: a 1280x720 window whose colour follows the scripted
# remote keys, a screenshot at out/demo.png, then the TV's terminate
# message. Uses the desktop's X server when DISPLAY is set, else Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
bash scripts/build.sh native

mkdir -p out
export KWTV_SCRIPT=${KWTV_SCRIPT:-$top/zelb/demo/sample.script}
export KWTV_SCREENSHOT_DIR=${KWTV_SCREENSHOT_DIR:-$top/out}
demo=build/native/zelb/demo/zelb_demo
if [ -n "${DISPLAY:-}" ]; then
  "$demo" "$@"
else
  xvfb-run -a -s "-screen 0 1280x720x24" "$demo" "$@"
fi
