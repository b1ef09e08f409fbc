#!/usr/bin/env bash
# build_jobs_test.sh — scripts/build.sh builds with QV_JOBS parallel jobs
# (every core when it is not set) and refuses a count that is not a whole
# number above 0 before it configures or builds anything. A "cmake" first on
# PATH prints its arguments instead of building, so the checkout's build
# folders are left as they are.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\necho "CMAKE $* END"\n' > "$work/cmake"
chmod +x "$work/cmake"
run() { PATH="$work:$PATH" bash "$top/scripts/build.sh" native 2>&1; }
source "$top/scripts/tests/jobs_check.sh"
out=$(unset QV_JOBS; run)
expect "default" "$out" "CMAKE --build $top/build/native -j $(nproc) END"
out=$(QV_JOBS= run)
expect "empty" "$out" "CMAKE --build $top/build/native -j $(nproc) END"
for good in 1 2 17; do
  out=$(QV_JOBS=$good run)
  expect "QV_JOBS=$good" "$out" "CMAKE --build $top/build/native -j $good END"
done
refuses_bad_counts "*CMAKE*"
[ "$failures" -eq 0 ]
