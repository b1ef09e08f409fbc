#!/usr/bin/env bash
# ctest_jobs_test.sh — scripts/test.sh runs both suites' ctest with QV_JOBS
# parallel jobs (every core when it is not set), and refuses a count that is
# not a whole number above 0 before it installs, checks or builds anything.
# test.sh and jobs.sh run as they are, from a copy of the scripts folder in
# which the scripts they call only say that they ran (xvfb.sh runs the
# command after its "--"), and a "ctest" first on PATH prints its
# arguments, so nothing is installed, built or tested.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$top/scripts/test.sh" "$top/scripts/jobs.sh" "$work/tree/scripts/"
for step in setup check_layers check_format largest build; do
  printf '#!/bin/sh\necho "RAN %s $*"\n' "$step" > "$work/tree/scripts/$step.sh"
done
printf '#!/bin/sh\nwhile [ "$#" -gt 0 ] && [ "$1" != "--" ]; do shift; done\nshift\nexec "$@"\n' \
  > "$work/tree/scripts/xvfb.sh"
printf '#!/bin/sh\necho "CTEST $* END"\n' > "$work/bin/ctest"
chmod +x "$work/bin/ctest"
run() { PATH="$work/bin:$PATH" bash "$work/tree/scripts/test.sh" 2>&1; }
source "$top/scripts/tests/jobs_check.sh"
for setting in unset empty 1 2 17; do
  case "$setting" in
    unset) out=$(unset QV_JOBS; run); want=$(nproc) ;;
    empty) out=$(QV_JOBS= run); want=$(nproc) ;;
    *) out=$(QV_JOBS=$setting run); want=$setting ;;
  esac
  expect "QV_JOBS $setting" "$out" "CTEST --test-dir build/native --output-on-failure -j $want -LE pacing END"
  expect "QV_JOBS $setting" "$out" "CTEST --test-dir build/arm --output-on-failure -j $want END"
  expect "QV_JOBS $setting" "$out" "RAN build native"
done
refuses_bad_counts "*RAN*|*CTEST*"
[ "$failures" -eq 0 ]
