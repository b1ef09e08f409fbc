"""The layer graph's checks; scripts/check_layers.sh runs them.

check_layers.sh [--root DIR]
    Checks every include, link line and source-folder reference of the
    tracked sources and CMake files against layers.txt: a layer's sources
    use only the layers it is on (directly or through them) and never a
    tool; its tests, benchmarks and fuzz targets may also use test support
    and the tools whose graph stays inside the layer's; a tool uses what it
    is on. Also checks that every file has a place in the graph, that the
    README's Layout section quotes layers.txt as it is, and that the
    top-level CMakeLists.txt names only layers of it.

check_layers.sh [--root DIR] --globals BUILD [--objdump PROGRAM]
    Reads the symbol tables of the layers' objects in the build folder
    BUILD and reports every mutable global (a symbol in a writable data
    section) that one layer defines and another layer's objects use, or
    that objects of several layers define (an inline variable or a
    template's static member in a header). Tests, benchmarks, fuzz targets
    and tools are not read: they may poke what they test.

Exits non-zero on any violation.
"""

import argparse
import os
import re
import subprocess
import sys

DATA = "layers.txt"
# A line of the data file: FOLDER [on FOLDER, FOLDER ...] -- WHAT
ENTRY_RE = re.compile(r"^(\S+)(?: on (\S+(?:, \S+)*))? -- (\S.*)$")
# Folders that mirror the layers: tests/<layer>/, bench/<layer>/,
# fuzz/<layer>/. Files directly inside them, and tests/support/, are test
# support, which belongs to no layer.
MIRRORS = ("tests", "bench", "fuzz")
TEST_SUPPORT = "tests/support"
# Build support: not checked.
BUILD_SUPPORT = ("cmake", "scripts")
SOURCE_RE = re.compile(r"\.(c|cc|cpp|h|hpp|inc)$")

# Mutable globals that one layer shared with another when the check was
# written. They are reported as known on every run until their owners hide
# them behind functions; any other one fails the check.
KNOWN_GLOBALS = {
    # ozm_Profiler.h: the profiler's attach flag, read on the engine's
    # draw path.
    "ozm_profilerAttached",
    # qv_GL.h: the GL resources' generation and whether a new context may
    # delete the old names, read by every engine class holding GL names.
    "qv::g_qvResourceTimeStamp",
    "qv::g_qvDeleteInvalidatedResource",
    # qv_DrawDataEpoch.h: an inline variable whose inline accessors the
    # effects and physics layers call.
    "qv::g_sortKeyEpoch",
    # SimpleConfig.h and L10n.h (tressik): the process configuration the
    # soccer frame installs and reads, and the localisation tables whose
    # language its first run switches; read by the kolvirt layer.
    "ApplicationConfig::instance_",
    "_l10n",
}


class Graph:
    """The nodes of layers.txt (layers and tools), in the file's order."""

    def __init__(self):
        self.order = []
        self.on = {}
        self.allowed = {}  # node -> itself and every node it is on, through others too
        self.text = ""

    def is_tool(self, node):
        return node.startswith("tools/")

    def layers(self):
        return [n for n in self.order if not self.is_tool(n)]


def read_graph(fail):
    graph = Graph()
    if not os.path.isfile(DATA):
        fail(f"{DATA}: missing")
        return graph
    graph.text = open(DATA, encoding="utf-8").read()
    for number, line in enumerate(graph.text.splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        where = f"{DATA}:{number}"
        m = ENTRY_RE.match(line)
        if not m:
            fail(f"{where}: not 'FOLDER [on FOLDER, FOLDER ...] -- WHAT'")
            continue
        node = m.group(1).rstrip("/")
        deps = m.group(2).split(", ") if m.group(2) else []
        if node in graph.on:
            fail(f"{where}: {node} is listed twice")
            continue
        if node.split("/")[0] in MIRRORS + BUILD_SUPPORT:
            fail(f"{where}: {node} is inside {node.split('/')[0]}/, which is no layer's place")
        if not os.path.isdir(node):
            fail(f"{where}: folder {node}/ does not exist")
        closure = {node}
        for d in deps:
            if d not in graph.on:
                fail(f"{where}: {node} is on {d}, which is not listed before it")
                continue
            if graph.is_tool(d) and not graph.is_tool(node):
                fail(f"{where}: layer {node} is on tool {d}; a layer never uses a tool")
            closure |= graph.allowed[d]
        graph.order.append(node)
        graph.on[node] = deps
        graph.allowed[node] = closure
    return graph


def check_readme(graph, fail):
    """The README's Layout section quotes the data file in its first code block."""
    if not os.path.isfile("README.md"):
        return
    readme = open("README.md", encoding="utf-8").read()
    layout = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not layout:
        fail("README.md: no Layout section")
        return
    block = re.search(r"^```[^\n]*\n(.*?)^```", layout.group(1), re.S | re.M)
    if not block:
        fail(f"README.md: the Layout section does not quote {DATA} in a ``` block")
        return
    first = readme.count("\n", 0, layout.start(1) + block.start(1)) + 1
    quoted = block.group(1).splitlines()
    data = graph.text.splitlines()
    for i in range(max(len(quoted), len(data))):
        q = quoted[i] if i < len(quoted) else None
        d = data[i] if i < len(data) else None
        if q != d:
            fail(f"README.md:{first + i}: the Layout section's copy of {DATA} differs from "
                 f"its line {i + 1}: {q!r} against {d!r}")
            break
    for folder in re.findall(r"`([\w./-]+/)`", layout.group(1)):
        if not os.path.isdir(folder):
            fail(f"README.md: the Layout section names {folder}, which does not exist")


def check_top_cmake(graph, fail):
    """The layers the top-level CMakeLists.txt names must be layers of the data."""
    if not os.path.isfile("CMakeLists.txt"):
        return
    text = re.sub(r"#[^\n]*", "", open("CMakeLists.txt", encoding="utf-8").read())
    layers = set(graph.layers())
    for name in ("QV_GL_LAYERS",):
        m = re.search(r"set\(" + name + r"\s+([^)]*)\)", text)
        for layer in (m.group(1).split() if m else []):
            if layer not in layers:
                fail(f"CMakeLists.txt: {name} names {layer}, which is no layer of {DATA}")
    if re.search(r"set\(QV_LAYERS\s+\w", text):
        fail(f"CMakeLists.txt: QV_LAYERS is listed by hand; it is read from {DATA}")


class Places:
    """Where a path belongs: (kind, node) with kind one of
    'product' (a layer's or a tool's own folder), 'mirror' (tests, bench or
    fuzz of a node), 'support' (test support, no node), 'build' (build
    support, not checked), or None (no place)."""

    def __init__(self, graph):
        self.graph = graph

    def node_of(self, path):
        best = None
        for node in self.graph.order:
            if path == node or path.startswith(node + "/"):
                if best is None or len(node) > len(best):
                    best = node
        return best

    def __call__(self, path):
        path = os.path.normpath(path)
        top = path.split("/")[0]
        if path == TEST_SUPPORT or path.startswith(TEST_SUPPORT + "/"):
            return "support", None
        if top in MIRRORS:
            rest = path[len(top) + 1:]
            node = self.node_of(rest) if rest else None
            if node:
                return "mirror", node
            if "/" not in path or "/" not in rest:
                return "support", None
            return None, None
        node = self.node_of(path)
        if node:
            return "product", node
        if top in BUILD_SUPPORT or "/" not in path or path.startswith("tools/") and path.count("/") == 1:
            return "build", None
        return None, None


def why_not(graph, user, target):
    """Why a file placed at `user` may not use one placed at `target`, or None."""
    ukind, unode = user
    tkind, tnode = target
    if ukind in (None, "build") or tkind in (None, "build"):
        return None
    if tkind == "support":
        if ukind == "product" and not graph.is_tool(unode):
            return "is test support, used outside tests"
        return None
    if tkind == "mirror":
        if ukind == "support":
            return f"belongs to the tests of {tnode}, used from test support, which is layer-free"
        if ukind != "mirror":
            return f"belongs to the tests of {tnode}, used outside tests"
        if tnode not in graph.allowed[unode]:
            return f"belongs to the tests of {tnode}, which {unode} is not on"
        return None
    if graph.is_tool(tnode):
        if ukind == "product" and not graph.is_tool(unode):
            return f"belongs to tool {tnode}, and a layer's sources never use a tool"
        if ukind == "product" or (ukind == "mirror" and graph.is_tool(unode)):
            return None if tnode in graph.allowed[unode] else f"belongs to tool {tnode}, which {unode} is not on"
        outside = sorted(n for n in graph.allowed[tnode] if not graph.is_tool(n) and
                         (ukind == "support" or n not in graph.allowed[unode]))
        if outside:
            whose = "test support, which is layer-free" if ukind == "support" else unode
            return f"belongs to tool {tnode}, which is on {outside[0]}, beyond {whose}"
        return None
    # tnode is a layer
    if ukind == "support":
        return f"belongs to layer {tnode}, used from test support, which is layer-free"
    if tnode not in graph.allowed[unode]:
        return f"belongs to layer {tnode}, which {unode} is not on"
    return None


def check_tree(fail):
    graph = read_graph(fail)
    check_readme(graph, fail)
    check_top_cmake(graph, fail)
    place = Places(graph)

    files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                           capture_output=True, text=True, check=True).stdout.split()
    files = [f for f in files if os.path.exists(f) and not f.startswith("build/")]
    fileset = set(files)
    sources = [f for f in files if SOURCE_RE.search(f)]
    cmakes = [f for f in files if f.endswith(("CMakeLists.txt", ".cmake"))]

    def check_use(where, user, used_path, what):
        why = why_not(graph, place(user), place(used_path))
        if why:
            fail(f"{where}: {what} {used_path}, which {why}")

    # ---- every file has a place
    for f in sources + cmakes:
        if place(f)[0] is None:
            fail(f"{f}: belongs to no layer or tool; add its folder to {DATA}")

    # ---- includes
    by_suffix = {}
    for f in files:
        parts = f.split("/")
        for i in range(len(parts)):
            by_suffix.setdefault("/".join(parts[i:]), []).append(f)
    include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
    for f in sources:
        if place(f)[0] in (None, "build"):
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
            # Several headers of one name: the include is fine when one of
            # them is allowed (the build's include folders pick which).
            whys = [why_not(graph, place(f), place(c)) for c in candidates]
            if all(whys):
                line = text.count("\n", 0, m.start()) + 1
                fail(f"{f}:{line}: includes {candidates[0]}, which {whys[0]}")

    # ---- CMake: link lines, target files and folders of the tree
    targets = {}  # name -> (defining file, is a program)
    define_re = re.compile(r"\b(add_library|add_executable|qv_add_test|qv_add_fuzz)\s*\(\s*([\w.:-]+)")
    texts = {f: re.sub(r"#[^\n]*", "", open(f, encoding="utf-8").read()) for f in cmakes}
    for f, text in texts.items():
        for m in define_re.finditer(text):
            targets.setdefault(m.group(2), (f, m.group(1) != "add_library"))
    call_re = re.compile(r"\b(target_link_libraries|qv_add_test|qv_add_fuzz)\s*\(([^()]*(?:\$<[^>]*>[^()]*)*)\)")
    keywords = {"PUBLIC", "PRIVATE", "INTERFACE", "SOURCES", "LABELS", "DISPLAY", "TIMEOUT", "CORPUS", "LIBS"}
    path_re = re.compile(r"\$\{(?:PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}/([\w.+/-]+)")
    for f, text in texts.items():
        if place(f)[0] in (None, "build"):
            continue

        def where(m):
            return f"{f}:{text.count(chr(10), 0, m.start()) + 1}"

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
                    check_use(where(m), f, targets[name][0], f"links {name} from")
        for m in re.finditer(r"\$<TARGET_(OBJECTS|FILE):([\w.-]+)>", text):
            if m.group(2) not in targets:
                continue
            defined_in, program = targets[m.group(2)]
            # Running a tool's program makes data, which is what tools are for.
            if m.group(1) == "FILE" and program and place(defined_in)[0] == "product" and \
                    graph.is_tool(place(defined_in)[1]):
                continue
            check_use(where(m), f, defined_in, f"uses {m.group(2)} from")
        for m in path_re.finditer(text):
            path = os.path.normpath(m.group(1))
            if path.startswith(".."):
                continue
            check_use(where(m), f, path, "names")
    return graph


# ---- mutable globals across layers, from the built objects

def build_objects(build):
    """The objects the build folder's current build graph makes (a stale
    object of a removed source is left out); every object under it when it
    has no Ninja file."""
    ninja = os.path.join(build, "build.ninja")
    if os.path.isfile(ninja):
        text = open(ninja, encoding="utf-8", errors="replace").read()
        names = re.findall(r"^build (\S+\.o): \w*COMPILER", text, re.M)
        return [n for n in names if os.path.isfile(os.path.join(build, n))]
    found = []
    for root, _, names in os.walk(build):
        found += [os.path.relpath(os.path.join(root, n), build) for n in names if n.endswith(".o")]
    return sorted(found)


WRITABLE = re.compile(r"^(\.bss|\.sbss|\.tbss|\.data|\.sdata|\.tdata|\*COM\*)")
# objdump -t: VALUE FLAGS(7) SECTION SIZE [.hidden] NAME
SYMBOL_RE = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\s+[0-9a-f]+\s+(?:\.\w+\s+)?(\S+)$")


def read_symbols(objdump, build, objects):
    """{object: ([mutable globals it defines], [names it leaves undefined], {weak ones})}"""
    table = {}
    for start in range(0, len(objects), 200):
        batch = objects[start:start + 200]
        out = subprocess.run([objdump, "-t"] + batch, cwd=build, capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"check_layers: {objdump} -t failed: {out.stderr.strip()}")
        current = None
        for line in out.stdout.splitlines():
            header = re.match(r"^(\S+\.o):\s+file format", line)
            if header:
                current = table.setdefault(header.group(1), ([], [], set()))
                continue
            m = SYMBOL_RE.match(line)
            if not m or current is None:
                continue
            flags, section, name = m.groups()
            if section == "*UND*":
                current[1].append(name)
                continue
            exported = flags[0] in "gu" or flags[1] == "w" or section == "*COM*"
            if not exported or not (flags[6] == "O" or section == "*COM*"):
                continue
            if not WRITABLE.match(section) or section.startswith(".data.rel.ro"):
                continue
            if name.startswith(("DW.ref.", "_ZTV", "_ZTI", "_ZTS", "_ZTT", "_ZTC", "__odr_asan")):
                continue  # unwinding, type information, AddressSanitizer's markers: no program state
            if "_default_instance_" in name:
                continue  # protobuf's generated default messages: fixed once the library starts, read through its accessors
            current[0].append(name)
            if flags[0] == "u" or flags[1] == "w" or section == "*COM*":
                current[2].add(name)
    return table


def demangle(names):
    names = sorted(names)
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True)
        return dict(zip(names, out.stdout.splitlines()))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


def check_globals(build, objdump, fail):
    graph = read_graph(fail)
    place = Places(graph)
    objects = []
    for obj in build_objects(build):
        folder = ("/" + obj).split("/CMakeFiles/")[0].lstrip("/")
        kind, node = place(folder) if "/CMakeFiles/" in "/" + obj else (None, None)
        if kind == "product" and not graph.is_tool(node):
            objects.append((obj, node))
    table = read_symbols(objdump, build, [o for o, _ in objects])
    layer_of = dict(objects)
    defined = {}  # name -> {layer: first object}
    used = {}
    for obj, (defs, undefs, _) in table.items():
        for name in defs:
            defined.setdefault(name, {}).setdefault(layer_of[obj], obj)
        for name in undefs:
            used.setdefault(name, {}).setdefault(layer_of[obj], obj)
    findings = []
    for name, by_layer in defined.items():
        owners = sorted(by_layer)
        if len(owners) > 1:
            findings.append((name, f"is defined by objects of {', '.join(owners)} "
                                   f"(an inline variable or a template's static member in a header): "
                                   f"{', '.join(by_layer[o] for o in owners)}"))
            continue
        for layer, obj in sorted(used.get(name, {}).items()):
            if layer not in by_layer:
                findings.append((name, f"is defined in {owners[0]} ({by_layer[owners[0]]}) "
                                       f"and used by {layer} ({obj})"))
    names = demangle({n for n, _ in findings})
    known = 0
    for name, what in sorted(findings, key=lambda f: names[f[0]]):
        if names[name] in KNOWN_GLOBALS:
            print(f"known: mutable global {names[name]} {what}")
            known += 1
        else:
            fail(f"mutable global {names[name]} {what}")
    return len(objects), known


def main():
    parser = argparse.ArgumentParser(description="Checks the layer graph of layers.txt.")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--globals", metavar="BUILD", help="check the built objects for shared mutable globals")
    parser.add_argument("--objdump", default="objdump")
    args = parser.parse_args()
    build = os.path.abspath(args.globals) if args.globals else None
    os.chdir(args.root)

    errors = []
    if build:
        count, known = check_globals(build, args.objdump, errors.append)
        summary = f"{count} objects of the layers: no new mutable global shared across layers ({known} known)"
    else:
        graph = check_tree(errors.append)
        summary = (f"{len(graph.layers())} layers and {len(graph.order) - len(graph.layers())} tools "
                   f"of {DATA}: no upward edge")
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        sys.exit(f"check_layers: {len(errors)} violation(s) of the layer graph")
    print(f"check_layers: {summary}")


if __name__ == "__main__":
    main()
