#!/usr/bin/env bash
# check_layers.sh — checks every include and link line of the tracked
# sources against the layer graph in the README's Layout section: a file of
# a layer (its sources, or its tests/, bench/ and fuzz/ folders) may use
# only its own layer and the layers it is declared on, directly or through
# them. Also checks that the graph, QV_LAYERS of the top-level
# CMakeLists.txt and the folders agree. Exits non-zero on any violation.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
exec /usr/bin/python3 - "$@" <<'EOF'
import os, re, subprocess, sys

# Folders that belong to no layer and are not checked: build support.
UNLAYERED = ("cmake/", "scripts/", "tools/")
# Folders that mirror the layers: tests/<layer>/, bench/<layer>/,
# fuzz/<layer>/. Files directly inside them (drivers, helpers) use no layer.
MIRRORS = ("tests/", "bench/", "fuzz/")

errors = []
def fail(message):
    errors.append(message)

files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                       capture_output=True, text=True, check=True).stdout.split()
files = [f for f in files if os.path.exists(f) and not f.startswith("build/")]
fileset = set(files)

# ---- the graph: "- `layer` on `a`, `b` — what" lines of the Layout section
readme = open("README.md", encoding="utf-8").read()
layout = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
if not layout:
    sys.exit("check_layers: README.md has no Layout section")
uses = {}
order = []
for line in layout.group(1).splitlines():
    m = re.match(r"- `([^`]+)`(?: on ((?:`[^`]+`(?:, )?)+))? — ", line)
    if not m:
        continue
    layer = m.group(1).rstrip("/")
    deps = re.findall(r"`([^`]+)`", m.group(2) or "")
    for d in deps:
        if d not in uses:
            fail(f"README: layer {layer} is on {d}, which is not listed before it")
    uses[layer] = set(deps)
    order.append(layer)
    if not os.path.isdir(layer):
        fail(f"README: layer folder {layer}/ does not exist")
for folder in re.findall(r"`([\w./-]+/)`", layout.group(1)):
    if not os.path.isdir(folder):
        fail(f"README: Layout names {folder}, which does not exist")

allowed = {}
for layer in order:
    closure = {layer}
    for d in uses[layer]:
        closure |= allowed.get(d, {d})
    allowed[layer] = closure

# ---- QV_LAYERS must be the same layers, each after the ones it is on
cmake_top = open("CMakeLists.txt", encoding="utf-8").read()
m = re.search(r"set\(QV_LAYERS\s+([^)]*)\)", cmake_top)
built = [w for w in re.sub(r"#.*", "", m.group(1)).split()] if m else []
for layer in built:
    if layer not in uses:
        fail(f"CMakeLists.txt: QV_LAYERS has {layer}, which the README's layer list lacks")
for layer in order:
    if layer not in built:
        fail(f"README: layer {layer} is not in QV_LAYERS of CMakeLists.txt")
for i, layer in enumerate(built):
    for d in uses.get(layer, ()):
        if d in built and built.index(d) > i:
            fail(f"CMakeLists.txt: QV_LAYERS adds {layer} before {d}, which it is on")

def layer_of(path):
    """(layer, is mirror) of a path, or (None, False) for unlayered files."""
    mirror = False
    for prefix in MIRRORS:
        if path.startswith(prefix):
            path, mirror = path[len(prefix):], True
            break
    best = None
    for layer in order:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best, mirror

def violation(user, used_path):
    """Why `user` may not use `used_path`, or None when it may."""
    layer, mirror = layer_of(user)
    target, target_mirror = layer_of(used_path)
    if target_mirror and not mirror:
        return "is test support, used outside tests"
    if target is None:
        return None
    if layer is None:
        return f"belongs to layer {target}, used from a file of no layer"
    if target not in allowed[layer]:
        return f"belongs to layer {target}, which {layer} is not on"
    return None

def check_use(where, user, used_path, what):
    why = violation(user, used_path)
    if why:
        fail(f"{where}: {what} {used_path}, which {why}")

# ---- every file belongs to a layer or to an unlayered folder
sources = [f for f in files if re.search(r"\.(c|cc|cpp|h|hpp|inc)$", f)]
cmakes = [f for f in files if f.endswith(("CMakeLists.txt", ".cmake"))]
for f in sources + cmakes:
    if f.startswith(UNLAYERED) or "/" not in f:
        continue
    layer, mirror = layer_of(f)
    if layer is None and not (mirror and f.count("/") == 1):
        fail(f"{f}: belongs to no layer; add its folder to the README's layer list "
             f"or to UNLAYERED in scripts/check_layers.sh")

# ---- includes
by_suffix = {}
for f in files:
    parts = f.split("/")
    for i in range(len(parts)):
        by_suffix.setdefault("/".join(parts[i:]), []).append(f)
include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
for f in sources:
    if f.startswith(UNLAYERED):
        continue
    text = open(f, encoding="utf-8", errors="replace").read()
    for m in include_re.finditer(text):
        name = m.group(2)
        local = os.path.normpath(os.path.join(os.path.dirname(f), name))
        if m.group(1) == '"' and local in fileset:
            candidates = [local]
        else:
            candidates = by_suffix.get(name, [])
        if not candidates:
            continue  # a system or generated header
        # Several headers of one name: the include is fine when one of them
        # is allowed (the build's include folders pick which).
        whys = [violation(f, c) for c in candidates]
        if all(whys):
            line = text.count("\n", 0, m.start()) + 1
            fail(f"{f}:{line}: includes {candidates[0]}, which {whys[0]}")

# ---- link lines: targets defined by one layer's CMake files, used by another
targets = {}
define_re = re.compile(r"\b(add_library|add_executable|qv_add_test|qv_add_fuzz)\s*\(\s*([\w.:-]+)")
texts = {f: re.sub(r"#[^\n]*", "", open(f, encoding="utf-8").read()) for f in cmakes}
for f, text in texts.items():
    for m in define_re.finditer(text):
        targets.setdefault(m.group(2), f)
call_re = re.compile(r"\b(target_link_libraries|qv_add_test|qv_add_fuzz)\s*\(([^()]*(?:\$<[^>]*>[^()]*)*)\)")
keywords = {"PUBLIC", "PRIVATE", "INTERFACE", "SOURCES", "LABELS", "DISPLAY", "TIMEOUT", "CORPUS", "LIBS"}
for f, text in texts.items():
    for m in call_re.finditer(text):
        args = m.group(2).split()
        if m.group(1) == "target_link_libraries":
            used = [a for a in args[1:] if a not in keywords]
        else:
            used, on = [], False
            for a in args[1:]:
                if a in keywords:
                    on = a == "LIBS"
                elif on:
                    used.append(a)
        for name in used:
            if name in targets:
                line = text.count("\n", 0, m.start()) + 1
                check_use(f"{f}:{line}", f, targets[name], f"links {name} from")
    for m in re.finditer(r"\$<TARGET_(?:OBJECTS|FILE):([\w.-]+)>", text):
        if m.group(1) in targets:
            line = text.count("\n", 0, m.start()) + 1
            check_use(f"{f}:{line}", f, targets[m.group(1)], f"uses {m.group(1)} from")

for e in errors:
    print(e, file=sys.stderr)
if errors:
    sys.exit(f"check_layers: {len(errors)} violation(s) of the layer graph")
print(f"check_layers: {len(order)} layers, {len(sources)} sources, {len(cmakes)} CMake files: no upward edge")
EOF
