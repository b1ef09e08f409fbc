"""Runs scripts/check_layers.sh on small trees made in a scratch folder and
sees each kind of violation caught, and a clean tree pass.

check_layers_test.py CXX OBJDUMP: the C++ compiler and objdump of the build
(the mutable-global cases compile two tiny layers).
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check_layers.sh")
CXX = "c++"
OBJDUMP = "objdump"

# Two layers (base below top), a tool on base, a tool on top, test
# support, and a layer's tests using the tool it may use.
DATA = textwrap.dedent("""\
    # The fixture's graph.
    base -- the lower layer
    top on base -- the upper layer
    tools/maker -- a data writer on no layer
    tools/topmaker on top -- a data writer on the upper layer
    """)

CLEAN = {
    "layers.txt": DATA,
    "README.md": "# fixture\n\n## Layout\n\nThe graph:\n\n```\n" + DATA + "```\n\n## Other\n",
    "CMakeLists.txt": textwrap.dedent("""\
        set(QV_GL_LAYERS top)
        """),
    "base/CMakeLists.txt": "add_library(base base.cpp)\n",
    "base/include/base.h": "#pragma once\nint baseValue();\n",
    "base/base.cpp": '#include "base.h"\nint baseValue() { return 1; }\n',
    "top/CMakeLists.txt": "add_library(top top.cpp)\ntarget_link_libraries(top PUBLIC base)\n",
    "top/include/top.h": "#pragma once\nint topValue();\n",
    "top/top.cpp": '#include "top.h"\n#include "base.h"\nint topValue() { return baseValue(); }\n',
    "tools/CMakeLists.txt": "add_subdirectory(maker)\n",
    "tools/maker/CMakeLists.txt": "add_library(maker maker.cpp)\nadd_executable(makerprog main.cpp)\n",
    "tools/maker/maker.h": "#pragma once\nvoid makeData();\n",
    "tools/maker/maker.cpp": '#include "maker.h"\nvoid makeData() {}\n',
    "tools/maker/main.cpp": '#include "maker.h"\nint main() { makeData(); }\n',
    "tools/topmaker/CMakeLists.txt": "add_library(topmaker topmaker.cpp)\ntarget_link_libraries(topmaker PRIVATE top)\n",
    "tools/topmaker/topmaker.cpp": '#include "top.h"\nint made() { return topValue(); }\n',
    "tests/Scratch.h": "#pragma once\n",
    "tests/support/ReadFile.h": "#pragma once\n#include <string>\n",
    "tests/base/CMakeLists.txt": "qv_add_test(base_test SOURCES base_test.cpp LIBS base maker LABELS base)\n",
    "tests/base/base_test.cpp": '#include "base.h"\n#include "maker.h"\n#include "Scratch.h"\n#include "ReadFile.h"\n',
    "tests/top/CMakeLists.txt": textwrap.dedent("""\
        qv_add_test(top_test SOURCES top_test.cpp LIBS top topmaker LABELS top)
        target_include_directories(top_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/base)
        """),
    "tests/top/top_test.cpp": '#include "top.h"\n',
    # Running a tool's program from a layer makes data: allowed.
    "top/data.cmake": "add_custom_command(OUTPUT d COMMAND $<TARGET_FILE:makerprog> d)\n",
}


class Fixture:
    def __init__(self, root, files):
        self.root = root
        for path, text in files.items():
            self.write(path, text)
        subprocess.run(["git", "init", "-q", root], check=True)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def append(self, path, text):
        with open(os.path.join(self.root, path), "a", encoding="utf-8") as f:
            f.write(text)

    def check(self, *args):
        run = subprocess.run(["bash", CHECKER, "--root", self.root, *args], capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr


class CheckerTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="check_layers_test.")
        self.tree = Fixture(self.scratch.name, CLEAN)

    def tearDown(self):
        self.scratch.cleanup()

    def assertCaught(self, *expected, args=()):
        code, output = self.tree.check(*args)
        self.assertNotEqual(code, 0, output)
        for line in expected:
            self.assertIn(line, output)
        return output

    def test_clean_tree_passes(self):
        code, output = self.tree.check()
        self.assertEqual(code, 0, output)
        self.assertIn("2 layers and 2 tools of layers.txt", output)

    def test_upward_include_is_caught(self):
        self.tree.append("base/base.cpp", '#include "top.h"\n')
        self.assertCaught("base/base.cpp:3: includes top/include/top.h, which belongs to layer top, "
                          "which base is not on")

    def test_include_of_a_tools_header_from_a_layer_is_caught(self):
        self.tree.append("top/top.cpp", '#include "maker.h"\n')
        self.assertCaught("top/top.cpp:4: includes tools/maker/maker.h, which belongs to tool tools/maker, "
                          "and a layer's sources never use a tool")

    def test_upward_link_is_caught(self):
        self.tree.append("base/CMakeLists.txt", "target_link_libraries(base PRIVATE top)\n")
        self.assertCaught("base/CMakeLists.txt:2: links top from top/CMakeLists.txt, which belongs to layer top, "
                          "which base is not on")

    def test_link_of_a_tool_library_from_a_layer_is_caught(self):
        self.tree.append("top/CMakeLists.txt", "target_link_libraries(top PRIVATE maker)\n")
        self.assertCaught("top/CMakeLists.txt:3: links maker from tools/maker/CMakeLists.txt, "
                          "which belongs to tool tools/maker")

    def test_tools_folder_named_by_a_layer_is_caught(self):
        self.tree.append("top/CMakeLists.txt", "include(${PROJECT_SOURCE_DIR}/tools/maker/Kit.cmake)\n")
        self.assertCaught("top/CMakeLists.txt:3: names tools/maker/Kit.cmake, which belongs to tool tools/maker")

    def test_tests_using_a_tool_on_a_layer_above_them_are_caught(self):
        self.tree.append("tests/base/CMakeLists.txt", "target_link_libraries(base_test PRIVATE topmaker)\n")
        self.assertCaught("tests/base/CMakeLists.txt:2: links topmaker from tools/topmaker/CMakeLists.txt, "
                          "which belongs to tool tools/topmaker, which is on top, beyond base")

    def test_test_support_used_by_a_layer_or_using_one_is_caught(self):
        self.tree.append("base/base.cpp", '#include "ReadFile.h"\n')
        self.tree.append("tests/support/ReadFile.h", '#include "base.h"\n')
        self.assertCaught("base/base.cpp:3: includes tests/support/ReadFile.h, which is test support, "
                          "used outside tests",
                          "tests/support/ReadFile.h:3: includes base/include/base.h, which belongs to layer base, "
                          "used from test support, which is layer-free")

    def test_readme_copy_that_differs_from_the_data_is_caught(self):
        readme = CLEAN["README.md"].replace("top on base -- the upper layer", "top on base -- the top layer")
        self.tree.write("README.md", readme)
        self.assertCaught("README.md:10: the Layout section's copy of layers.txt differs from its line 3")

    def test_readme_without_a_copy_is_caught(self):
        self.tree.write("README.md", "# fixture\n\n## Layout\n\nbase, then top.\n")
        self.assertCaught("README.md: the Layout section does not quote layers.txt")

    def test_graph_errors_are_caught(self):
        data = DATA.replace("base -- the lower layer\n", "base on top -- the lower layer\n") + \
            "gone -- a folder that is not there\nlost on base: no separator\n"
        self.tree.write("layers.txt", data)
        self.assertCaught("layers.txt:2: base is on top, which is not listed before it",
                          "layers.txt:6: folder gone/ does not exist",
                          "layers.txt:7: not 'FOLDER [on FOLDER, FOLDER ...] -- WHAT'")

    def test_layer_on_a_tool_is_caught(self):
        self.tree.write("layers.txt", DATA + "upper on tools/maker -- a layer on a tool\n")
        os.makedirs(os.path.join(self.tree.root, "upper"))
        self.assertCaught("layers.txt:6: layer upper is on tool tools/maker; a layer never uses a tool")

    def test_file_of_no_layer_and_unknown_gl_layer_are_caught(self):
        self.tree.write("extra/lost.cpp", "int lost;\n")
        self.tree.write("CMakeLists.txt", "set(QV_GL_LAYERS top gone)\n")
        self.assertCaught("extra/lost.cpp: belongs to no layer or tool; add its folder to layers.txt",
                          "CMakeLists.txt: QV_GL_LAYERS names gone, which is no layer of layers.txt")


class GlobalsTest(unittest.TestCase):
    """The built-objects check over objects compiled from two tiny layers."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="check_layers_test.")
        self.tree = Fixture(self.scratch.name, CLEAN)
        self.build = os.path.join(self.scratch.name, "build")
        self.ninja = []

    def tearDown(self):
        self.scratch.cleanup()

    def compile(self, folder, target, name, code, listed=True):
        source = os.path.join(self.scratch.name, "src", folder, name)
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, "w", encoding="utf-8") as f:
            f.write(code)
        obj = f"{folder}/CMakeFiles/{target}.dir/{name}.o"
        os.makedirs(os.path.dirname(os.path.join(self.build, obj)), exist_ok=True)
        subprocess.run([CXX, "-std=c++17", "-c", "-O1", source, "-o", os.path.join(self.build, obj)], check=True)
        if listed:
            self.ninja.append(f"build {obj}: CXX_COMPILER__{target}_unscanned src/{folder}/{name}\n")

    def check(self):
        with open(os.path.join(self.build, "build.ninja"), "w", encoding="utf-8") as f:
            f.writelines(self.ninja)
        return self.tree.check("--globals", self.build, "--objdump", OBJDUMP)

    def base_with_state(self):
        self.compile("base", "base", "base.cpp", textwrap.dedent("""\
            int counter = 1;
            int zeroed;
            extern const int limit = 3;
            int bump() { return ++counter + zeroed; }
            """))

    def test_mutable_global_used_across_layers_is_caught(self):
        self.base_with_state()
        self.compile("top", "top", "top.cpp", textwrap.dedent("""\
            extern int counter;
            extern int zeroed;
            extern const int limit;
            int topValue() { return counter + zeroed + limit; }
            """))
        code, output = self.check()
        self.assertNotEqual(code, 0, output)
        self.assertIn("mutable global counter is defined in base (base/CMakeFiles/base.dir/base.cpp.o) "
                      "and used by top (top/CMakeFiles/top.dir/top.cpp.o)", output)
        self.assertIn("mutable global zeroed is defined in base", output)
        self.assertNotIn("limit", output)

    def test_mutable_global_defined_by_several_layers_is_caught(self):
        # An inline variable of a header both layers include.
        header = "inline int shared = 0;\n"
        self.compile("base", "base", "base.cpp", header + "int baseShared() { return ++shared; }\n")
        self.compile("top", "top", "top.cpp", header + "int topShared() { return ++shared; }\n")
        code, output = self.check()
        self.assertNotEqual(code, 0, output)
        self.assertIn("mutable global shared is defined by objects of base, top", output)

    def test_globals_within_a_layer_and_from_tests_pass(self):
        self.base_with_state()
        self.compile("base", "base", "more.cpp", "extern int counter;\nint more() { return counter; }\n")
        self.compile("tests/top", "top_test", "top_test.cpp", "extern int counter;\nint peek() { return counter; }\n")
        self.compile("top", "top", "top.cpp", "extern const int limit;\nint topValue() { return limit; }\n")
        # An object no longer in the build graph (its source was removed).
        self.compile("top", "top", "old.cpp", "extern int counter;\nint old() { return counter; }\n", listed=False)
        code, output = self.check()
        self.assertEqual(code, 0, output)
        self.assertIn("3 objects of the layers: no new mutable global", output)


if __name__ == "__main__":
    if len(sys.argv) >= 3:
        CXX, OBJDUMP = sys.argv[1], sys.argv[2]
        del sys.argv[1:3]
    unittest.main(verbosity=2)
