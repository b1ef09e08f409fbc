#!/usr/bin/env bash
# largest.sh [COUNT] — information only, never a failure: the COUNT (15)
# largest product sources and longest functions, in lines, of the tracked
# product code (everything but tests/, bench/ and fuzz/), then every one
# over the limits the house keeps: a source over 1,500 lines anywhere, a
# function over 150 lines in the engine (ozm/components/source/qv3d/source
# and its subfolders), pool/ and runtime/kernel/.
#
# Functions are found by Universal Ctags (Debian's universal-ctags): its
# line and end fields (ctags --fields=+ne) give where each function
# definition starts and ends. A function is counted from its first line to
# its closing brace; lambdas count within the function that holds them.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
count=${1:-15}
if ! command -v ctags >/dev/null || ! ctags --version 2>/dev/null | grep -q 'Universal Ctags'; then
  echo "largest: Universal Ctags not found (apt-get install universal-ctags); nothing listed"
  exit 0
fi
tags=$(mktemp)
trap 'rm -f "$tags"' EXIT
git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | grep -Ev '^(tests|bench|fuzz)/' |
  ctags -f "$tags" --sort=no --fields=+ne --kinds-C=f --kinds-C++=f --language-force=C++ -L - 2>/dev/null
/usr/bin/python3 - "$count" "$tags" <<'EOF' || true
import re, subprocess, sys

count = int(sys.argv[1])
SOURCE_LIMIT = 1500
FUNCTION_LIMIT = 150
FUNCTION_FOLDERS = ("ozm/components/source/qv3d/source/", "pool/", "runtime/kernel/")

files = subprocess.run(["git", "ls-files", "--", "*.c", "*.cc", "*.cpp", "*.h", "*.hpp"],
                       capture_output=True, text=True, check=True).stdout.split()
sizes = []
for f in files:
    if f.startswith(("tests/", "bench/", "fuzz/")):
        continue
    with open(f, "rb") as source:
        sizes.append((source.read().count(b"\n"), f))
sizes.sort(reverse=True)

functions = []
for line in open(sys.argv[2], encoding="utf-8", errors="replace"):
    fields = line.rstrip("\n").split("\t")
    if line.startswith("!_TAG_") or len(fields) < 4 or fields[0].startswith("__anon"):
        continue  # the header, and lambdas (they count within their function)
    extra = dict(x.split(":", 1) for x in fields[3:] if ":" in x)
    if "line" not in extra or "end" not in extra:
        continue
    scope = next((extra[k] for k in ("class", "struct", "namespace", "union") if k in extra), "")
    name = re.sub(r"__anon\w+", "(anonymous)", f"{scope}::{fields[0]}" if scope else fields[0])
    first, last = int(extra["line"]), int(extra["end"])
    functions.append((last - first + 1, fields[1], first, name))
functions.sort(key=lambda f: (-f[0], f[1], f[2]))

total = sum(n for n, _ in sizes)
print(f"largest: {len(sizes)} product sources, {total} lines, {len(functions)} function definitions")
print(f"\nThe {count} largest sources (lines):")
for n, f in sizes[:count]:
    print(f"  {n:6}  {f}")
print(f"\nThe {count} longest functions (lines):")
for n, f, first, name in functions[:count]:
    print(f"  {n:6}  {f}:{first}  {name}")

print(f"\nSources over {SOURCE_LIMIT} lines:")
over = [(n, f) for n, f in sizes if n > SOURCE_LIMIT]
for n, f in over:
    print(f"  {n:6}  {f}")
if not over:
    print("  none")
print(f"\nFunctions over {FUNCTION_LIMIT} lines in {', '.join(FUNCTION_FOLDERS)}:")
over = [x for x in functions if x[0] > FUNCTION_LIMIT and x[1].startswith(FUNCTION_FOLDERS)]
for n, f, first, name in over:
    print(f"  {n:6}  {f}:{first}  {name}")
if not over:
    print("  none")
EOF
exit 0
