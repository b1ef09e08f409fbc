// The debug drawer's primitives and passes on a GL table that counts every
// call, and the screenshot file on a table whose read-back gives a pattern.
#include <gtest/gtest.h>

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "pool_DebugDraw.h"
#include "pool_Screenshot.h"
#include "qv_GL.h"

namespace {

// Every entry of the table counts its calls and answers 0 (or 1 for the
// compile and link queries, so programs build); read-back fills a pattern.
struct CountingGL {
  // The lambdas in the table must turn into plain function pointers, so they cannot capture the
  // object. The count is therefore a static shared by every instance, and the constructor has to
  // set it back to zero.
  static int& calls() {
    static int n = 0;
    return n;
  }
  CountingGL() {
// Stamps out one captureless generic lambda per entry of the list, which converts to that entry's
// function pointer type whatever its parameters are. R() gives a zero value, and returning it is
// also legal when R is void.
#define POOL_TEST_COUNT(ret, name, ...) \
  table.name = [](auto...) -> ret {     \
    ++calls();                          \
    using R = ret;                      \
    return R();                         \
  };
    // Fills the whole table first. The entries assigned below replace some of these defaults, so
    // they have to come after this line.
    QV_GL_FUNCTION_LIST(POOL_TEST_COUNT)
#undef POOL_TEST_COUNT
    table.glGetShaderiv = [](GLuint, GLenum, GLint* value) {
      ++calls();
      *value = 1;
    };
    table.glGetProgramiv = [](GLuint, GLenum, GLint* value) {
      ++calls();
      *value = 1;
    };
    // The answer must not be 0, the name GL gives when creation fails. The test without a program
    // relies on telling 0 from a real name.
    table.glCreateProgram = []() -> GLuint {
      ++calls();
      return 7;
    };
    table.glCreateShader = [](GLenum) -> GLuint {
      ++calls();
      return 3;
    };
    // Byte i becomes i * 7 + 1 cut to eight bits: byte 0 is 1, byte 36 is 253 and byte 37 is 260 -
    // 256 = 4. The size assumes four bytes a pixel.
    table.glReadPixels = [](GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, void* out) {
      ++calls();
      auto* bytes = static_cast<uint8_t*>(out);
      for (GLsizei i = 0; i < w * h * 4; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    };
    calls() = 0;
  }
  // The table is declared before the object that takes its address. Members are destroyed in
  // reverse, so the installation ends while the table still exists.
  qv::gl::Functions table;
  qv::gl::ScopedFunctions installed{&table};
};

TEST(DebugDraw, DrawingNothingMakesNoGLCall) {
  CountingGL gl;
  auto drawer = debug_draw::createDebugDraw();
  drawer->init();
  EXPECT_GT(CountingGL::calls(), 0) << "init builds the programs";
  // The calls made by init are dropped from the count here, so what follows measures draw alone.
  CountingGL::calls() = 0;
  drawer->draw();
  EXPECT_EQ(CountingGL::calls(), 0);
  drawer->addLine({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFFu);
  drawer->draw();
  EXPECT_GT(CountingGL::calls(), 0);
  CountingGL::calls() = 0;
  // The program is still built at this point, so a count of zero after this shows that clear
  // emptied the queued line.
  drawer->clear();
  drawer->draw();
  EXPECT_EQ(CountingGL::calls(), 0);
}

TEST(DebugDraw, WithoutAProgramNothingIsDrawn) {
  CountingGL gl;
  // Must be replaced before init, which is when the link result is asked for. A status of 0 makes
  // the link fail, although glCreateProgram still answers 7.
  gl.table.glGetProgramiv = [](GLuint, GLenum, GLint* value) { *value = 0; };
  debug_draw::DebugDraw drawer;
  drawer.init();
  EXPECT_EQ(drawer.lines.program, 0u);
  drawer.addLine({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFFu);
  drawer.addQuadFullViewport();
  // Both a line and a quad are queued by now, so zero calls can only come from the missing program
  // and not from an empty drawer.
  CountingGL::calls() = 0;
  drawer.draw();
  EXPECT_EQ(CountingGL::calls(), 0);
}

struct PackedCase {
  uint32_t packed;
  glm::vec4 colour;
};

class PackedColour : public testing::TestWithParam<PackedCase> {};

TEST_P(PackedColour, TakesRedFromTheLowBits) {
  const glm::vec4 c = debug_draw::unpackColour(GetParam().packed);
  // The tolerance covers a byte scaled by a rounded 1/255: 255 * 0.003921569 comes out slightly
  // above 1.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i], GetParam().colour[i], 1e-6f) << i;
}

// From the lowest byte up the order is red, green, blue, alpha. 0xFF0000FF has 255 in the lowest
// and highest bytes, which gives red 1 and alpha 1. 0x7F000000 has only 127 in the highest, about
// 0.498 of alpha.
INSTANTIATE_TEST_SUITE_P(Table, PackedColour,
                         testing::Values(PackedCase{0xFF0000FFu, {1, 0, 0, 1}}, PackedCase{0x00FF0000u, {0, 0, 1, 0}},
                                         PackedCase{0x0000FF00u, {0, 1, 0, 0}},
                                         PackedCase{0x7F000000u, {0, 0, 0, 127 * 0.003921569f}}));

// Needs neither a GL table nor init, because adding shapes only fills the drawer's vectors. Twelve
// edges with two ends each make 24 positions and as many colours.
TEST(DebugDraw, ABoxIsTwelveRedEdgesMovedByTheMatrix) {
  debug_draw::DebugDraw drawer;
  const glm::mat4 shift = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
  debug_draw::drawBox(drawer, shift, {0, 0, 0}, {1, 2, 3});
  ASSERT_EQ(drawer.lines.positions.size(), 24u);
  ASSERT_EQ(drawer.lines.colours.size(), 24u);
  for (const glm::vec4& c : drawer.lines.colours) EXPECT_EQ(c, glm::vec4(1, 0, 0, 1));
  for (const glm::vec3& p : drawer.lines.positions) {
    // The shift of 10 applies to x only, so the corners 0 and 1 become 10 and 11. Exact comparison
    // works because these small whole numbers have exact float values.
    EXPECT_TRUE(p.x == 10.0f || p.x == 11.0f) << p.x;
    EXPECT_TRUE(p.y == 0.0f || p.y == 2.0f) << p.y;
    EXPECT_TRUE(p.z == 0.0f || p.z == 3.0f) << p.z;
  }
}

TEST(DebugDraw, AFullViewportQuadIsTwoGreyTrianglesInClipSpace) {
  debug_draw::DebugDraw drawer;
  drawer.addQuadFullViewport();
  // Two triangles of three corners each, with the shared corners stored twice.
  ASSERT_EQ(drawer.quads.positions.size(), 6u);
  for (const glm::vec3& p : drawer.quads.positions) {
    EXPECT_TRUE(p.x == -1.0f || p.x == 1.0f);
    EXPECT_TRUE(p.y == -1.0f || p.y == 1.0f);
    EXPECT_EQ(p.z, -0.5f);
  }
  EXPECT_EQ(drawer.quads.colours[0], glm::vec4(63 / 255.0f, 63 / 255.0f, 63 / 255.0f, 127 / 255.0f));
}

TEST(DebugDraw, StartsWithItsPerspectiveAndClearMovesTheView) {
  debug_draw::DebugDraw drawer;
  // glm indexes the column first. The depth terms fit a near plane of 1 and a far plane of 10:
  // -(10 + 1) / (10 - 1) = -1.2222222 and -2 * 10 * 1 / (10 - 1) = -2.2222223. The -1 in p[2][3]
  // puts the negated view depth into w.
  const glm::mat4& p = drawer.lines.projection;
  EXPECT_FLOAT_EQ(p[0][0], -0.15611996f);
  EXPECT_FLOAT_EQ(p[2][2], -1.2222222f);
  EXPECT_FLOAT_EQ(p[2][3], -1.0f);
  EXPECT_FLOAT_EQ(p[3][2], -2.2222223f);
  EXPECT_FLOAT_EQ(p[3][3], 0.0f);
  EXPECT_EQ(drawer.lines.view[3], glm::vec4(0, -1, -2, 1));
  drawer.clear();
  // Only the y offset differs from the starting view, from -1 to 0, so lines drawn before the
  // first clear sit lower than those drawn after it.
  EXPECT_EQ(drawer.lines.view[3], glm::vec4(0, 0, -2, 1));
}

TEST(Screenshot, AFileIsTheSizeThenTheReadPixels) {
  CountingGL gl;
  test_scratch::Folder folder("pool_screenshot");
  pool::ScreenshotMaker maker;
  maker.directory = folder.path().string();
  maker.setResolution(5, 3);
  maker.checkScreenshotAndMakeIfNeeded();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "screenshot_0.raw")) << "nothing was asked for";
  maker.needScreenshot();
  maker.checkScreenshotAndMakeIfNeeded();
  maker.needScreenshot();
  // The resolution changes after the request, yet the second file has the new size of 1280 * 720 *
  // 4 = 3686400 pixel bytes. The size in force when the picture is made is the one that counts.
  maker.setResolution(1280, 720);
  maker.checkScreenshotAndMakeIfNeeded();
  const std::vector<uint8_t> first = test_support::readBytes(folder.path() / "screenshot_0.raw");
  ASSERT_EQ(first.size(), 8u + 5 * 3 * 4);
  // The header is width then height, each in four bytes with the lowest first, so 5 by 3 reads 5,
  // 0, 0, 0, 3, 0, 0, 0. The 60 pixel bytes start at offset 8.
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 8), (std::vector<uint8_t>{5, 0, 0, 0, 3, 0, 0, 0}));
  for (size_t i = 0; i < 60; ++i) EXPECT_EQ(first[8 + i], static_cast<uint8_t>(i * 7 + 1)) << i;
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "screenshot_1.raw"), 8u + 3686400u);
  EXPECT_FALSE(maker.requested);
}

TEST(Screenshot, AFileThatDoesNotOpenIsTriedAgainWithTheNextNumber) {
  CountingGL gl;
  test_scratch::Folder folder("pool_screenshot");
  pool::ScreenshotMaker maker;
  // Nothing creates this subfolder, so opening the file fails.
  maker.directory = (folder.path() / "missing").string();
  maker.setResolution(2, 2);
  maker.needScreenshot();
  maker.checkScreenshotAndMakeIfNeeded();
  EXPECT_TRUE(maker.requested);
  // The failed attempt used up number 0 but left the request standing. The next check therefore
  // writes screenshot_1.raw without a second needScreenshot.
  EXPECT_EQ(maker.counter, 1);
  maker.directory = folder.path().string();
  maker.checkScreenshotAndMakeIfNeeded();
  EXPECT_FALSE(maker.requested);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "screenshot_1.raw"));
}

}  // namespace
