// The physprobe program on scene files made by the scene writer: mesh file,
// node, factory -> shape parameters.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "qv_SceneWriter.h"

namespace {

using qvtool::SceneWriter;

// A scene in `folder` whose world holds one mesh named "crate": the box of
// the given extents centred on (cx, 0, 0).
std::string writeCrateScene(const test_scratch::Folder& folder, float dx, float dy, float dz, float cx) {
  SceneWriter w;
  SceneWriter::VertexArray positions;
  positions.componentSize = 4;
  // Bits 0, 1 and 2 of i choose the sign of x, y and z, so the eight passes give each corner once.
  // With dx 2.5 and cx 3, x is 1.75 or 4.25.
  for (int i = 0; i < 8; ++i) {
    positions.values.push_back(cx + ((i & 1) ? dx / 2 : -dx / 2));
    positions.values.push_back((i & 2) ? dy / 2 : -dy / 2);
    positions.values.push_back((i & 4) ? dz / 2 : -dz / 2);
  }
  SceneWriter::VertexBuffer buffer;
  buffer.positions = w.vertexArray(2, positions);
  uint32_t vertices = w.vertexBuffer(2, buffer);
  // Two quads only: corners 0 to 3 at z = -dz/2 and 4 to 7 at z = +dz/2. Together they use all
  // eight corners, so the triangles still reach the full extents.
  uint32_t indices = w.indexBuffer({0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5});
  uint32_t appearance = w.appearance(2, SceneWriter::Appearance());
  uint32_t mesh = w.mesh(2, vertices, {indices}, {appearance}, qvtool::idOfName("crate"));
  w.world(2, {mesh}, 0, 0, qvtool::idOfName("world"));
  qvtool::FileOptions options;
  qvtool::Bytes bytes = w.write(options);
  std::string path = folder.file("crate.qv");
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Its standard output, or with errors its standard error, without the
// engine's log lines.
std::string probe(const std::string& arguments, bool errors = false) {
  // The order of the redirections matters: 2>&1 first ties the error stream to the pipe, and only
  // then is standard output dropped. Swapped, both would end in /dev/null.
  std::string command =
      std::string(QV_PHYSPROBE_PATH) + " " + arguments + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char line[256];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
    // The engine's own log lines share the stream.
    if (std::string(line).rfind("FileDataProviderImpl:", 0) != 0) out += line;
  }
  if (p != nullptr) pclose(p);
  return out;
}

// `factory` holds the factory's name and its arguments, split into words by the shell; `expected`
// is the whole output, final newline included.
struct ProbeCase {
  const char* name;
  float d[3];
  float cx;
  const char* factory;
  const char* expected;
};
class PhysProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(PhysProbe, PrintsTheFactorysShape) {
  const ProbeCase c = GetParam();
  const test_scratch::Folder folder("qvphys_probe");
  std::string scene = writeCrateScene(folder, c.d[0], c.d[1], c.d[2], c.cx);
  EXPECT_EQ(probe(scene + " crate " + c.factory), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhysProbe,
    ::testing::Values(ProbeCase{"CentredBox", {2.5f, 1.0f, 0.8f}, 0, "box", "box half 1 0.5 0\n"},
                      ProbeCase{"OffsetBox",
                                {2.5f, 1.0f, 0.8f},
                                3,
                                "box",
                                "compound children 1\nchild origin 2.125 0 0\nbox half 2 0.5 0\n"},
                      ProbeCase{"CapsuleY", {1, 1.5f, 1}, 0, "capsule 1", "capsule axis 1 radius 0.5 height 1\n"},
                      ProbeCase{"ConeZ", {2, 4, 3}, 0, "cone 2", "cone axis 2 radius 2 height 3\n"}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(PhysProbeErrors, UnknownNodeAndFactoryFail) {
  const test_scratch::Folder folder("qvphys_probe");
  std::string scene = writeCrateScene(folder, 1, 1, 1, 0);
  // A failure must leave standard output empty; its message is looked for in a second run that
  // reads the error stream.
  EXPECT_EQ(probe(scene + " nobody box"), "");
  EXPECT_NE(probe(scene + " nobody box", true).find("physprobe: no mesh named 'nobody'\n"), std::string::npos);
  EXPECT_NE(probe(scene + " crate teapot", true).find("usage:"), std::string::npos);
}

}  // namespace
