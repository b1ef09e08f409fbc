/*
 * Checks the batching of 2D lines and sprites by recording the GL calls that come out. Drawing
 * calls on the renderer only queue into its image renderer; a run is drawn when it is full, when
 * the next item does not match it, when 3D drawing starts, or on `flush`. The tests therefore
 * queue items, flush, and compare the draw calls in order, since that order decides what ends up
 * on top. Others look into the batch itself, or check that state borrowed for a run is given back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "M3gTest.h"
#include "common/com_ByteArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/m3g_Texture2D.h"

namespace {

using Strings = std::vector<std::string>;

class ImageRendererTest : public GLRecordingTest {
 protected:
  // The base set-up runs first, then the target is bound before the camera is set. The recorded
  // calls are cleared last, so the tests see only what their own drawing causes.
  void SetUp() override {
    GLRecordingTest::SetUp();
    renderer = m3g_Graphics3D::getInstance(true);
    surface.width = 1280;
    surface.height = 720;
    surface.clipWidth = 1280;
    surface.clipHeight = 720;
    renderer->bindTarget(&surface);
    camera = com_Ref<m3g_Camera>(new m3g_Camera());
    camera->setPerspective(60.0f, 1.0f, 0.1f, 10.0f);
    renderer->setCamera(camera.get(), nullptr);
    calls().clear();
  }
  // Sprites come out as indexed draws and lines as array draws, so this list shows both the kinds
  // and their order.
  static Strings draws() { return callsOf({"glDrawElements", "glDrawArrays"}); }
  m3g_Graphics3D* renderer = nullptr;
  // The renderer is handed the address of this surface, so it lives in the fixture and not in a
  // local of `SetUp`.
  m3g_Surface surface;
  com_Ref<m3g_Camera> camera;
  com_Ref<m3g_Appearance> look{new m3g_Appearance()};
};

TEST_F(ImageRendererTest, LinesOfOneColourDrawInRunsOfTwoHundred) {
  // A line takes two vertices, so 200 lines fill a run with 400 and the remaining 50 give 100.
  for (int i = 0; i < 250; ++i) renderer->drawLine(0.0f, static_cast<float>(i), 100.0f, static_cast<float>(i), -1);
  renderer->flush();
  EXPECT_EQ(draws(), (Strings{"glDrawArrays(1, 0, 400)", "glDrawArrays(1, 0, 100)"}));
}

TEST_F(ImageRendererTest, SpritesOfTwoColoursDrawTwice) {
  renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 0, 0, 10, 10, 0, 0xFFFFFFFF);
  renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 20, 0, 10, 10, 0, 0xFFFFFFFF);
  renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 40, 0, 10, 10, 0, 0x80FF0000);
  renderer->flush();
  // Each sprite takes 6 strip indices: the two white ones share a draw of 12, and the change of
  // colour starts another.
  EXPECT_EQ(draws(), (Strings{"glDrawElements(5, 12, 5123, ptr)", "glDrawElements(5, 6, 5123, ptr)"}));
  // The colour is ARGB, and each byte is widened to 16.16 by a factor of 257: alpha 0x80 becomes
  // 128 * 257 = 32896 and red 255 * 257 = 65535.
  EXPECT_EQ(callsOf({"glColor4x"}).back(), "glColor4x(65535, 0, 0, 32896)");
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 2);
  // Two visible triangles per sprite; the degenerate ones that join the strip are not counted.
  EXPECT_EQ(m3g_Graphics3D::triangleCount, 6);
}

TEST_F(ImageRendererTest, HundredSpritesFillOneRun) {
  for (int i = 0; i < 101; ++i) renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 0, 0, 1, 1, 0, -1);
  renderer->flush();
  EXPECT_EQ(draws(), (Strings{"glDrawElements(5, 600, 5123, ptr)", "glDrawElements(5, 6, 5123, ptr)"}));
}

struct Nudge {
  float by;
  int runs;
};

class TransformNudgeTest : public ImageRendererTest, public ::testing::WithParamInterface<Nudge> {};

TEST_P(TransformNudgeTest, SharesARunOnlyWithinTheTolerance) {
  m3g_Transform first;
  first.postTranslate(0.0f, 0.0f, -3.0f);
  m3g_Transform second = first;
  // Element 3 of the row-major matrix is the x translation. Only this element differs, so it alone
  // decides whether the run is shared.
  second.m[3] += GetParam().by;
  renderer->drawImage(look.get(), 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, first);
  renderer->drawImage(look.get(), 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, second);
  renderer->flush();
  EXPECT_EQ(static_cast<int>(draws().size()), GetParam().runs);
}

// A shift of 0.00005 still counts as the same transform and 0.001 does not. The negative case
// shows that the size of the difference matters, not its sign.
INSTANTIATE_TEST_SUITE_P(Table, TransformNudgeTest,
                         ::testing::Values(Nudge{0.0f, 1}, Nudge{5e-5f, 1}, Nudge{1e-3f, 2}, Nudge{-1e-3f, 2}));

TEST_F(ImageRendererTest, ScreenSpriteSpanningTheTargetCoversDeviceSpace) {
  m3g_ImageRenderer* batch = renderer->imageRenderer;
  // No flush follows, so the queued vertices can still be read from the batch.
  renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 0, 0, 1280, 720, 0, -1);
  // (x + w, y), (x, y), (x + w, y + h), (x, y + h).
  EXPECT_EQ(std::vector<int32_t>(batch->positions, batch->positions + 12),
            (std::vector<int32_t>{65536, 65536, 0, -65536, 65536, 0, 65536, -65536, 0, -65536, -65536, 0}));
  // One sprite is queued, yet the indices of a second are already there, each 4 higher. Doubling
  // the first and last index of a sprite makes triangles without area, which link separate
  // rectangles in one strip. The real triangles of the first are 1, 0, 3 and 0, 3, 2.
  EXPECT_EQ(std::vector<uint16_t>(batch->indices, batch->indices + 12),
            (std::vector<uint16_t>{1, 1, 0, 3, 2, 2, 5, 5, 4, 7, 6, 6}));
}

TEST_F(ImageRendererTest, SpriteKeepsTheCompositingModeItWasQueuedWith) {
  com_Ref<m3g_CompositingMode> own(new m3g_CompositingMode());
  com_store(&look->compositingMode, own.get());
  // Lent for the queuing only, as the renderer does for image tiles.
  com_store(&look->compositingMode, renderer->compositing2D);
  renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 0, 0, 10, 10, 0, -1);
  // The appearance gets its own mode back before the flush, so the blending seen below can only
  // come from the mode the batch kept at queuing time.
  com_store(&look->compositingMode, own.get());
  renderer->flush();
  // The 2D mode blends; the appearance's own does not.
  EXPECT_EQ(recording_gl::count("glEnable(3042)"), 1);
  // Drawing with the kept mode must not leave it behind in the appearance, and the batch must drop
  // both references once the run is drawn.
  EXPECT_EQ(look->compositingMode, own.get());
  EXPECT_EQ(renderer->imageRenderer->appearance, nullptr);
  EXPECT_EQ(renderer->imageRenderer->compositingMode, nullptr);
}

TEST_F(ImageRendererTest, SpriteAfterLinesFlushesTheLinesFirst) {
  renderer->drawLine(0, 0, 10, 10, -1);
  renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 0, 0, 10, 10, 0, -1);
  // Checked before any explicit flush: queuing the sprite alone has to push the line out, or the
  // two would be drawn in the wrong order.
  EXPECT_EQ(draws(), (Strings{"glDrawArrays(1, 0, 2)"}));
  renderer->flush();
  EXPECT_EQ(draws(), (Strings{"glDrawArrays(1, 0, 2)", "glDrawElements(5, 6, 5123, ptr)"}));
}

TEST_F(ImageRendererTest, FlushWithNothingQueuedOnlyLetsGo) {
  // A kind is set but nothing is counted, so the flush must go by the count and make no GL call.
  renderer->imageRenderer->lastDrawType_ = m3g_ImageRenderer::SceneSprites;
  renderer->flush();
  EXPECT_TRUE(calls().empty());
}

TEST_F(ImageRendererTest, ScreenBatchKeepsTheRenderersCamera) {
  m3g_Transform place;
  place.postTranslate(0.0f, 1.0f, 2.0f);
  renderer->setCamera(camera.get(), &place);
  renderer->drawLine(0, 0, 10, 10, -1);
  renderer->flush();
  EXPECT_EQ(renderer->getCamera(), camera.get());
  // The renderer holds the inverse of the given placement, so a camera at y = 1 appears as -1 in
  // row 1. The screen batch must leave both this and the camera as they were.
  EXPECT_FLOAT_EQ(renderer->cameraTransform.m[7], -1.0f);
}

TEST_F(ImageRendererTest, UnknownKindRaisesAndEmptiesTheBatch) {
  renderer->drawLine(0, 0, 10, 10, -1);
  // 7 matches no kind of batch. The flush raises, but it must still empty the queue, or the same
  // bad batch would remain for the next flush.
  renderer->imageRenderer->lastDrawType_ = 7;
  renderer->flush();
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
  EXPECT_EQ(renderer->imageRenderer->renderCount, 0);
  EXPECT_TRUE(draws().empty());
}

TEST_F(ImageRendererTest, ThreeDDrawingFlushesQueuedSpritesFirst) {
  renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 0, 0, 10, 10, 0, -1);
  renderer->clear(nullptr);
  // The clear draws a strip of 4 vertices. The sprite was queued earlier and has to reach GL
  // earlier, or it would appear on top of the cleared target.
  EXPECT_EQ(draws(), (Strings{"glDrawElements(5, 6, 5123, ptr)", "glDrawArrays(5, 0, 4)"}));
}

struct Blit {
  const char* name;
  float u, v, uWidth, vHeight, x, y, width, height;
  int32_t viewportWidth;
  // A second sprite of the run, scaled 2:1.
  bool withScaledSprite;
  // Whether the run is expected to be drawn with nearest sampling.
  bool texelCentres;
};

class TexelCentreTest : public ImageRendererTest, public ::testing::WithParamInterface<Blit> {};

// A 16 x 8 texture filtered linearly, as image tiles are. A run that maps
// its texels one to one onto whole pixels is drawn with nearest sampling
// (a truncated 16.16 position may lie a hundredth of a pixel off, and a
// linear sample there takes some of the neighbouring texel); the texture's
// linear filter is back for whatever draws it next.
TEST_P(TexelCentreTest, OneToOneRunsSampleTexelCentresAndKeepTheLinearFilter) {
  const Blit& b = GetParam();
  // Two bytes per texel for 16 x 8 texels.
  std::vector<uint8_t> bytes(16 * 8 * 2, 0x55);
  com_Ref<com_ByteArray> array(com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  image->setRawData(105, 16, 8, array.get(), static_cast<int32_t>(bytes.size()));
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(image.get()));
  texture->imageFilter = m3g_Texture2D::FILTER_LINEAR;
  com_store(&look->textures[0], texture.get());
  renderer->setViewport(0, 0, b.viewportWidth, 720);
  // Drops the calls made by the viewport change, so that the filter list starts with the sprite's
  // own drawing.
  calls().clear();
  renderer->drawImageRegion(look.get(), b.u, b.v, b.uWidth, b.vHeight, b.x, b.y, b.width, b.height, 0, -1);
  // Shares appearance and colour with the first sprite, so both land in one run. One draw has one
  // filter, so a single scaled sprite keeps the whole run linear.
  if (b.withScaledSprite) renderer->drawImageRegion(look.get(), 0, 0, 1, 1, 0, 0, 32, 16, 0, -1);
  renderer->flush();
  // The patterns stop before the filter value, so they match either filter. 10241 and 10240 are
  // the minifying and magnifying filters, 9729 is linear and 9728 nearest.
  const Strings filters = callsOf({"glTexParameterx(3553, 10241", "glTexParameterx(3553, 10240", "glDrawElements"});
  const Strings linear = {"glTexParameterx(3553, 10241, 9729)", "glTexParameterx(3553, 10240, 9729)"};
  const Strings nearest = {"glTexParameterx(3553, 10241, 9728)", "glTexParameterx(3553, 10240, 9728)"};
  // Order matters: the texture's linear pair comes first, then for one-to-one runs the nearest
  // pair just before the draw and the linear pair again right after it.
  Strings expected = linear;
  if (b.texelCentres) expected.insert(expected.end(), nearest.begin(), nearest.end());
  expected.push_back("glDrawElements(5, " + std::to_string(b.withScaledSprite ? 12 : 6) + ", 5123, ptr)");
  if (b.texelCentres) expected.insert(expected.end(), linear.begin(), linear.end());
  EXPECT_EQ(filters, expected);
}

// "Part" takes 8/16 of 16 texels onto 8 pixels, so it is one to one although it shows only part of
// the texture; a mirrored sprite qualifies as well. Starting half a pixel or half a texel off
// breaks the match even at equal size, and so does a viewport of half the width, where 16 units no
// longer cover 16 pixels.
INSTANTIATE_TEST_SUITE_P(Table, TexelCentreTest,
                         ::testing::Values(Blit{"Whole", 0, 0, 1, 1, 3, 4, 16, 8, 1280, false, true},
                                           Blit{"Part", 4 / 16.0f, 2 / 8.0f, 8 / 16.0f, 4 / 8.0f, 100, 50, 8, 4, 1280,
                                                false, true},
                                           Blit{"Mirrored", 1, 0, -1, 1, 0, 0, 16, 8, 1280, false, true},
                                           Blit{"Scaled", 0, 0, 1, 1, 0, 0, 32, 16, 1280, false, false},
                                           Blit{"HalfPixelOff", 0, 0, 1, 1, 3.5f, 4, 16, 8, 1280, false, false},
                                           Blit{"HalfTexelOff", 0.5f / 16, 0, 1, 1, 3, 4, 16, 8, 1280, false, false},
                                           Blit{"HalfWidthViewport", 0, 0, 1, 1, 3, 4, 16, 8, 640, false, false},
                                           Blit{"RunWithAScaledSprite", 0, 0, 1, 1, 3, 4, 16, 8, 1280, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
