#!/usr/bin/env bash
# Runs the runtime host `quendary` on its sample game under qemu-arm, in a
# window on the desktop's X server when DISPLAY is set, else in Xvfb with
# screenshots at out/quendary-sample/first.png and second.png a second apart
# and the TV's end message after them. Builds the ARM build (build/arm)
# first when quendary or the sample is missing. Closing the window sends
# the TV's end message, which ends the game. The sample reads the arrow and
# back keys with getKeyState: held arrows shift its stripes, each press
# steps its block, back ends it. Extra environment for the stand-in
# (KWTV_SCRIPT, KWTV_SCREENSHOT_DIR) is kept.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/arm
if [ ! -x "$build/runtime/host/quendary" ] || [ ! -f "$build/tools/testgame/sample/sample.k7r" ]; then
  bash "$top/scripts/build.sh" arm
fi
cmake --build "$build" -j "${QV_JOBS:-3}" --target quendary quendary_sample

# quendary reads its game from its own folder.
out=$top/out/quendary-sample
mkdir -p "$out/data" "$out/save"
cp "$build/runtime/host/quendary" "$out/data/quendary"
cp "$build/tools/testgame/sample/sample.k7r" "$out/data/game.k7r"

sysroot=$build/sysroot
lib=$sysroot/usr/lib/arm-linux-gnueabi
run=(qemu-arm -L /usr/arm-linux-gnueabi
  -E "LD_LIBRARY_PATH=$lib:$sysroot/lib/arm-linux-gnueabi"
  -E "LIBGL_DRIVERS_PATH=$lib/dri"
  -E "__EGL_VENDOR_LIBRARY_DIRS=$sysroot/usr/share/glvnd/egl_vendor.d"
  "$out/data/quendary")
export KWTV_HEADLESS=0
export KWTV_SAVE_DIR=${KWTV_SAVE_DIR:-$out/save}
export KWTV_SCREENSHOT_DIR=${KWTV_SCREENSHOT_DIR:-$out}
cd "$out"
if [ -n "${DISPLAY:-}" ]; then
  "${run[@]}"
else
  if [ -z "${KWTV_SCRIPT:-}" ]; then
    printf '%s\n' "log=sample-running+1000 screenshot first.png" "log=sample-running+2000 screenshot second.png" \
      "log=sample-running+2500 message 3" >"$out/run.script"
    export KWTV_SCRIPT=$out/run.script
  fi
  bash "$top/scripts/xvfb.sh" "${run[@]}"
fi
