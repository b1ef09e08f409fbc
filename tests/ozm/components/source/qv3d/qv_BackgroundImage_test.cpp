// The renderer's background picture of raw pixels (renderBackgroundImage)
// and its C entry over a render-target record, in the 1280 x 720 TV window:
// the bytes each format takes, the picture filling the viewport, the
// viewport and scissor the entry sets and the viewport it puts back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_TestSupport.h"
#include "qv_TestWindow.h"

namespace {

using boost::intrusive_ptr;
using qvtest::TestWindow;

// The window calls the entry must make, seen through a counting table.
struct Calls {
  std::vector<std::array<GLint, 4>> viewports;
  std::vector<std::array<GLint, 4>> scissors;
  int draws = 0;
};
Calls g_calls;
qv::gl::Functions g_system;
qv::gl::Functions g_counting;

void GL_APIENTRY countViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  g_calls.viewports.push_back({x, y, w, h});
  g_system.glViewport(x, y, w, h);
}
void GL_APIENTRY countScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
  g_calls.scissors.push_back({x, y, w, h});
  g_system.glScissor(x, y, w, h);
}
void GL_APIENTRY countDrawElements(GLenum m, GLsizei c, GLenum t, const void* p) {
  ++g_calls.draws;
  g_system.glDrawElements(m, c, t, p);
}
void GL_APIENTRY countDrawArrays(GLenum m, GLint f, GLsizei c) {
  ++g_calls.draws;
  g_system.glDrawArrays(m, f, c);
}

void installCounter() {
  g_system = qv::gl::functions();
  g_counting = g_system;
  g_counting.glViewport = &countViewport;
  g_counting.glScissor = &countScissor;
  g_counting.glDrawElements = &countDrawElements;
  g_counting.glDrawArrays = &countDrawArrays;
  qv::gl::installFunctions(&g_counting);
}

class BackgroundImage : public testing::Test {
 protected:
  void SetUp() override { g_calls = Calls(); }
  void TearDown() override { qvtest::releaseTargetIfBound(renderer); }

  static void bind() { renderer->bindTarget(&window, qv::IRenderer::DEPTH_BUFFER); }

  // The window pixel at the centre of quarter (column, row), rows from the top.
  static std::array<int, 4> quarter(int column, int row) {
    return qvtest::readPixel(column * 640 + 320, 719 - (row * 360 + 180));
  }

  static inline kw_vm_tagRenderTargetInfo& window = TestWindow::record;
  static inline intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
};

// Red, green on the top row, blue, white below.
std::vector<uint8_t> fourColours() { return {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}; }

#define EXPECT_RGB_NEAR(pixel, R, G, B) \
  do {                                  \
    EXPECT_NEAR((pixel)[0], (R), 2);    \
    EXPECT_NEAR((pixel)[1], (G), 2);    \
    EXPECT_NEAR((pixel)[2], (B), 2);    \
  } while (0)

// First of the binary: the window's renderer was never bound, so its
// viewport is still 0 x 0. The picture is drawn over the whole record,
// then putting that viewport back is refused.
TEST_F(BackgroundImage, NeverBoundRendererDrawsThenRefusesItsZeroViewport) {
  ASSERT_EQ(renderer->getViewportWidth(), 0);
  std::vector<uint8_t> pixels = fourColours();
  EXPECT_QV_THROW(Graphics3D_renderBackgroundImage(&window, 2, 2, qv::IImageBase::RGB, pixels.data()),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  ASSERT_FALSE(g_calls.viewports.empty());
  EXPECT_EQ(g_calls.viewports.front(), (std::array<GLint, 4>{0, 0, 1280, 720}));
  ASSERT_FALSE(g_calls.scissors.empty());
  EXPECT_EQ(g_calls.scissors.front(), (std::array<GLint, 4>{0, 0, 1280, 720}));
  EXPECT_EQ(g_calls.draws, 1);
  EXPECT_EQ(renderer->getBackgroundImage()->getWidth(), 2);
}

TEST_F(BackgroundImage, PictureFillsTheWholeRecordAndTheViewportComesBack) {
  bind();
  renderer->setViewport(100, 50, 200, 100);
  g_calls = Calls();
  std::vector<uint8_t> pixels = fourColours();
  Graphics3D_renderBackgroundImage(&window, 2, 2, qv::IImageBase::RGB, pixels.data());
  EXPECT_RGB_NEAR(quarter(0, 0), 255, 0, 0);
  EXPECT_RGB_NEAR(quarter(1, 0), 0, 255, 0);
  EXPECT_RGB_NEAR(quarter(0, 1), 0, 0, 255);
  EXPECT_RGB_NEAR(quarter(1, 1), 255, 255, 255);
  EXPECT_EQ(g_calls.draws, 1);
  // Put back with force: applied again although it did not change.
  ASSERT_GE(g_calls.viewports.size(), 2u);
  EXPECT_EQ(g_calls.viewports.back(), (std::array<GLint, 4>{100, 720 - 100 - 50, 200, 100}));
  EXPECT_EQ(renderer->getViewportX(), 100);
  EXPECT_EQ(renderer->getViewportWidth(), 200);
  EXPECT_EQ(renderer->getViewportHeight(), 100);
}

TEST_F(BackgroundImage, RecordOriginMovesThePutBackViewport) {
  bind();
  renderer->setViewport(100, 50, 200, 100);
  kw_vm_tagRenderTargetInfo moved = window;
  moved.originX = 30;
  moved.originY = 20;
  std::vector<uint8_t> pixels = fourColours();
  Graphics3D_renderBackgroundImage(&moved, 2, 2, qv::IImageBase::RGB, pixels.data());
  EXPECT_EQ(renderer->getViewportX(), 70);
  EXPECT_EQ(renderer->getViewportY(), 30);
}

TEST_F(BackgroundImage, RenderBackgroundImageDrawsWithoutABoundTarget) {
  std::vector<uint8_t> pixels = fourColours();
  renderer->renderBackgroundImage(2, 2, qv::IImageBase::RGB, pixels.data());
  EXPECT_EQ(g_calls.draws, 1);
}

// The bytes each format takes, copied whole into the picture: exactly
// these many (an over-read would show under the address sanitizer).
struct Wrapped {
  const char* name;
  int32_t format, width, height;
  size_t bytes;
};

void PrintTo(const Wrapped& c, std::ostream* os) { *os << c.name; }

class BackgroundBytes : public BackgroundImage, public testing::WithParamInterface<Wrapped> {};

TEST_P(BackgroundBytes, AreCopiedIntoThePicture) {
  const Wrapped& c = GetParam();
  std::vector<uint8_t> pixels(c.bytes);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 1);
  bind();
  renderer->renderBackgroundImage(c.width, c.height, c.format, pixels.data());
  intrusive_ptr<qv::BitmapImpl> image = renderer->getBackgroundImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getFormat(), c.format);
  EXPECT_EQ(qv::ImageBaseImpl::levelSize(image->getImageFormat(), c.width, c.height), int32_t(c.bytes));
  EXPECT_EQ(std::memcmp(image->getPixels(), pixels.data(), c.bytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BackgroundBytes,
                         testing::Values(Wrapped{"Rgb3x2", qv::IImageBase::RGB, 3, 2, 18},
                                         Wrapped{"Etc5x5", qv::IImageBase::RGB_ETC, 5, 5, 32},
                                         Wrapped{"Rgba565NoMipmaps",
                                                 qv::IImageBase::RGB565 | qv::IImageBase::NO_MIPMAPS, 4, 4, 32},
                                         Wrapped{"Rgba2x2", qv::IImageBase::RGBA, 2, 2, 16}),
                         [](const testing::TestParamInfo<Wrapped>& info) { return std::string(info.param.name); });

// What cannot be a background picture is refused before it is drawn.
TEST_F(BackgroundImage, RefusedPictures) {
  std::vector<uint8_t> pixels(64, 9);
  bind();
  // A format outside 96..107 takes no bytes and is no image format.
  EXPECT_QV_THROW(renderer->renderBackgroundImage(2, 2, 95, pixels.data()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "Unknown image format");
  EXPECT_QV_THROW(renderer->renderBackgroundImage(2, 2, 108, pixels.data()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "Unknown image format");
  // A background shows colour pictures only.
  EXPECT_QV_THROW(renderer->renderBackgroundImage(2, 2, qv::IImageBase::LUMINANCE, pixels.data()),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "pImage->getFormat() < IImageBase::RGB");
  EXPECT_QV_THROW(renderer->renderBackgroundImage(2, 2, qv::IImageBase::RGB, nullptr), KW_OZM_EXCEPTION_NULL_POINTER,
                  "!imageData");
  EXPECT_QV_THROW(renderer->renderBackgroundImage(0, 2, qv::IImageBase::RGB, pixels.data()),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "width <= 0 || height <= 0");
  // Larger than any texture: refused before its pixels would be read.
  EXPECT_QV_THROW(renderer->renderBackgroundImage(4097, 1, qv::IImageBase::RGB, pixels.data()),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "width > MAX_VIEWPORT_DIMENSION || height > MAX_VIEWPORT_DIMENSION");
  EXPECT_QV_THROW(Graphics3D_renderBackgroundImage(nullptr, 2, 2, qv::IImageBase::RGB, pixels.data()),
                  KW_OZM_EXCEPTION_NULL_POINTER, "!info");
  EXPECT_EQ(g_calls.draws, 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow(&installCounter));
  return RUN_ALL_TESTS();
}
