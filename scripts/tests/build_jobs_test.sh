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
failures=0
expect() {  # expect WHAT OUTPUT PATTERN
  case "$2" in
    *"$3"*) ;;
    *) echo "$1: expected '$3' in: $2"; failures=$((failures + 1)) ;;
  esac
}
out=$(unset QV_JOBS; run)
expect "default" "$out" "CMAKE --build $top/build/native -j $(nproc) END"
out=$(QV_JOBS= run)
expect "empty" "$out" "CMAKE --build $top/build/native -j $(nproc) END"
for good in 1 2 17; do
  out=$(QV_JOBS=$good run)
  expect "QV_JOBS=$good" "$out" "CMAKE --build $top/build/native -j $good END"
done
for bad in abc 0 00 -3 1.5 "2 3"; do
  status=0
  out=$(QV_JOBS=$bad run) || status=$?
  if [ "$status" -ne 2 ]; then
    echo "QV_JOBS=$bad: exit $status, expected 2 ($out)"
    failures=$((failures + 1))
  fi
  case "$out" in *CMAKE*) echo "QV_JOBS=$bad: cmake ran"; failures=$((failures + 1)) ;; esac
done
[ "$failures" -eq 0 ]
