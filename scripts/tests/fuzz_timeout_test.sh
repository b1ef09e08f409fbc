#!/usr/bin/env bash
# fuzz_timeout_test.sh — scripts/fuzz.sh hands libFuzzer a per-input limit
# of 10 s unless QV_FUZZ_TIMEOUT says otherwise, and refuses a limit that is
# not a whole number of seconds. A throwaway CMake folder stands in for
# build/fuzz, its "fuzzer" a script that prints its arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/seeds"
printf 'seed' > "$work/seeds/one"
cat > "$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(fake_fuzz NONE)
add_custom_target(fake_fuzz)
CMAKE
cmake -G Ninja -S "$work/src" -B "$work/build" > /dev/null
mkdir -p "$work/build/fuzz"
printf '#!/bin/sh\necho "ARGS $*"\n' > "$work/build/fuzz/fake_fuzz"
chmod +x "$work/build/fuzz/fake_fuzz"
mkdir -p "$work/build/fuzz-corpus"
echo "$work/seeds" > "$work/build/fuzz-corpus/fake_fuzz"
run() { QV_FUZZ_DIR="$work/build" bash "$top/scripts/fuzz.sh" fake_fuzz 5 "$@" 2>&1; }
failures=0
expect() {  # expect WHAT OUTPUT PATTERN
  case "$2" in
    *"$3"*) ;;
    *) echo "$1: expected '$3' in: $2"; failures=$((failures + 1)) ;;
  esac
}
out=$(run)
expect "default" "$out" "ARGS -max_total_time=5 -timeout=10 "
out=$(QV_FUZZ_TIMEOUT=25 run -jobs=2)
expect "from the environment" "$out" "-timeout=25 "
expect "options still follow" "$out" "-jobs=2 "
for bad in abc 0 -3 1.5; do
  status=0
  out=$(QV_FUZZ_TIMEOUT=$bad run) || status=$?
  if [ "$status" -ne 2 ]; then
    echo "QV_FUZZ_TIMEOUT=$bad: exit $status, expected 2 ($out)"
    failures=$((failures + 1))
  fi
  case "$out" in *ARGS*) echo "QV_FUZZ_TIMEOUT=$bad: the fuzzer ran"; failures=$((failures + 1)) ;; esac
done
[ "$failures" -eq 0 ]
