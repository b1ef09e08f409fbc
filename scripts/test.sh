#!/usr/bin/env bash
# Installs what is missing, checks the layer graph, builds natively and for
# 32-bit ARM, and runs every test: the native suite under one Xvfb server,
# the portable suite under qemu-arm under a second one. Exits non-zero when
# any test fails. QV_JOBS is the number of parallel jobs of the builds and
# of ctest (default: every core), as in the other scripts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# Checked first: a bad count is refused before anything is installed or built.
source "$top/scripts/jobs.sh" test.sh

bash scripts/setup.sh
# The layer graph first: an upward include or link fails in seconds.
bash scripts/check_layers.sh
# One layout for every source (clang-format 14, .clang-format).
bash scripts/check_format.sh
# The largest sources and longest functions: information, never a failure.
bash scripts/largest.sh || true
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Both builds are compiled for this one run: no debug information, test
# sources at -O1 on a precompiled GoogleTest header, unity batches
# (QV_QUICK_BUILD in cmake/ProjectOptions.cmake). ccache caches the objects
# built on the precompiled header only with these sloppiness settings.
export QV_CMAKE_ARGS="-DQV_QUICK_BUILD=ON ${QV_CMAKE_ARGS:-}"
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}

bash scripts/build.sh native
bash scripts/build.sh arm

status=0
# Display tests open the stand-in's X11 window; one server serves them all
# (scripts/xvfb.sh starts it).
# -noreset: without it the server resets whenever its last client leaves,
# and a test connecting in that moment fails to open its display.
# The sound output's pacing against the wall clock measures the machine as
# much as the code (a loaded runner stalls it): it is run by hand,
# `ctest --test-dir build/native -L pacing`, not here.
bash scripts/xvfb.sh -screen 0 1280x720x24 -noreset -- \
  ctest --test-dir build/native --output-on-failure -j "$jobs" -LE pacing || status=1
# The runtime host's picture tests draw on the stand-in's window under the
# emulator: the ARM suite has its own server.
bash scripts/xvfb.sh -screen 0 1280x720x24 -noreset -- \
  ctest --test-dir build/arm --output-on-failure -j "$jobs" || status=1
exit $status
