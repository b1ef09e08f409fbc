#!/usr/bin/env bash
# Lines of the tracked C, C++ and assembly sources, by kind: the product
# (every layer's own sources), and the tests, benchmarks, fuzz targets and
# tools beside it. The README's figures come from this script.
set -euo pipefail
cd "$(dirname "$0")/.."
count() { git ls-files -z "$@" | xargs -0 cat | wc -l; }
product=$(git ls-files -z '*.cpp' '*.h' '*.c' '*.S' | tr '\0' '\n' |
  grep -v -E '^(tests|bench|fuzz|tools)/' | tr '\n' '\0' | xargs -0 cat | wc -l)
printf '%-8s %7d\n' product "$product"
for kind in tests bench fuzz tools; do
  printf '%-8s %7d\n' "$kind" "$(count "$kind/*.cpp" "$kind/*.h" "$kind/*.c" "$kind/*.S")"
done
