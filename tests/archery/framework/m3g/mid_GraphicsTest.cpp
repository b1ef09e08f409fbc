/*
 * Checks 2D drawing by issuing calls and reading back what the renderer holds: the quads waiting
 * in its batch, the recorded GL calls and the name of a pending exception. Most tests go through
 * graphics, which applies origin, clip, anchor, colour and blend mode before anything reaches the
 * batch; the image tile tests call the renderer directly. Quads stay queued until a flush or a
 * change of texture or blend mode, so an expected quad may have no draw call yet. Expected numbers
 * assume a surface of 1280 by 720. Refusals show as a pending exception that must be cleared
 * before the next check can be trusted to its own call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BatchQuads.h"
#include "CtxWriter.h"
#include "M3gTest.h"
#include "common/com_ByteArray.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/mid_Graphics.h"
#include "m3g/mid_Image.h"
#include "midp/mid_ByteArrayInputStream.h"

namespace {

// Feeds the bytes through the same stream path that createImage reads from. The image comes back
// through the slot, so a failed load shows as an empty reference, which some callers assert
// against before drawing.
com_Ref<mid_Image> imageFromContainer(const std::vector<uint8_t>& bytes) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
  com_Ref<mid_ByteArrayInputStream> stream(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_Image> image;
  mid_Image::createImage(stream.get(), image.slot());
  return image;
}

// A grey picture of the given size written as a container.
com_Ref<mid_Image> greyImage(int32_t width, int32_t height) {
  // The cast comes first so that the whole product is computed as size_t and not as int32_t. Four
  // bytes per pixel: 1280 by 4 needs 20480.
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0x80);
  return imageFromContainer(ctx::encode(width, height, rgba.data(), ctx::Format::Rgb565));
}

// The recording has to be running before the screen opens and must outlive its closing, hence the
// mirrored order of the two overrides.
class GraphicsTest : public GLRecordingTest, public ScreenGraphics {
 protected:
  void SetUp() override {
    GLRecordingTest::SetUp();
    openScreen();
  }
  void TearDown() override {
    closeScreen();
    GLRecordingTest::TearDown();
  }
};

// One row of the fill table. The clip's x alone is tested for the marker -1, so a row cannot ask
// for a real clip starting at x -1.
struct FillCase {
  const char* name;
  int32_t originX, originY;
  int32_t clip[4];  // width 0 with x -1: no setClip
  int32_t fill[4];
  // Expected quad; width 0: nothing drawn.
  float x, y, w, h;
};

class FillTest : public GraphicsTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillTest, FillsTheRectangleCutToTheClip) {
  const FillCase& c = GetParam();
  // The origin is moved before the clip is set, so both the clip and the fill are given relative
  // to it. ClipUnderOrigin: origin (10, 20) puts the clip at x 10 to 40, y 20 to 50 and the fill
  // at x 5 to 105, y 15 to 115; what they share is 10, 20, 30, 30.
  graphics->translate(c.originX, c.originY);
  if (c.clip[0] != -1) graphics->setClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
  graphics->fillRect(c.fill[0], c.fill[1], c.fill[2], c.fill[3], 2);
  const std::vector<Quad> q = quads();
  if (c.w == 0) {
    EXPECT_TRUE(q.empty());
    return;
  }
  ASSERT_EQ(q.size(), 1u);
  expectQuad(q[0], c.x, c.y, c.w, c.h);
}

// The surface edge cuts like a clip: 1270 + 50 passes 1280, leaving 10 columns, and 710 + 50
// passes 720, leaving 10 rows. A clip starting at x 1280 therefore has no column left. Row names
// become test name suffixes, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, FillTest,
    ::testing::Values(FillCase{"NegativeCornerIsCut", 0, 0, {-1, 0, 0, 0}, {-10, -10, 20, 20}, 0, 0, 10, 10},
                      FillCase{"OriginMovesIt", 5, 7, {-1, 0, 0, 0}, {0, 0, 10, 10}, 5, 7, 10, 10},
                      FillCase{"ClipCutsIt", 0, 0, {100, 100, 50, 50}, {0, 0, 1280, 720}, 100, 100, 50, 50},
                      FillCase{"ClipUnderOrigin", 10, 20, {0, 0, 30, 30}, {-5, -5, 100, 100}, 10, 20, 30, 30},
                      FillCase{"ClipOfWidthZeroDrawsNothing", 0, 0, {0, 0, 0, 100}, {0, 0, 10, 10}, 0, 0, 0, 0},
                      FillCase{"ClipPastTheSurfaceIsEmpty", 0, 0, {1280, 0, 10, 10}, {0, 0, 2000, 10}, 0, 0, 0, 0},
                      FillCase{"SurfaceEdgeCutsIt", 0, 0, {-1, 0, 0, 0}, {1270, 710, 50, 50}, 1270, 710, 10, 10},
                      FillCase{"OutsideTheClip", 0, 0, {0, 0, 10, 10}, {20, 20, 5, 5}, 0, 0, 0, 0},
                      FillCase{"EmptyRectangle", 0, 0, {-1, 0, 0, 0}, {0, 0, 0, 10}, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(GraphicsTest, ClipQueriesAreRelativeToTheOrigin) {
  graphics->translate(10, 20);
  // On the surface this is x -10 to 90, y 25 to 75. The surface cuts x to 0 to 90, so the width
  // reads 90, and the left edge 0 reads as -10 from origin 10.
  graphics->setClip(-20, 5, 100, 50);
  EXPECT_EQ(graphics->getClipX(), -10);
  EXPECT_EQ(graphics->getClipY(), 5);
  EXPECT_EQ(graphics->getClipWidth(), 90);
  EXPECT_EQ(graphics->getClipHeight(), 50);
  // Intersects with the current clip where setClip replaces it: x 10 to 30 lies inside, while y 20
  // to 40 meets 25 to 75 in 25 to 40. Relative to the origin that is 0, 5, 20, 15.
  graphics->clipRect(0, 0, 20, 20);
  EXPECT_EQ(graphics->getClipX(), 0);
  EXPECT_EQ(graphics->getClipY(), 5);
  EXPECT_EQ(graphics->getClipWidth(), 20);
  EXPECT_EQ(graphics->getClipHeight(), 15);
  // Reset restores the full surface as clip and also drops the origin.
  graphics->reset();
  EXPECT_EQ(graphics->getClipWidth(), 1280);
  EXPECT_EQ(graphics->getClipHeight(), 720);
  EXPECT_EQ(graphics->getTranslateX(), 0);
}

// One row of the anchor table; x and y are read only when valid is true.
struct AnchorCase {
  const char* name;
  int32_t anchor;
  // Expected top left; valid false: IllegalArgumentException, nothing.
  bool valid;
  float x, y;
};

class AnchorTest : public GraphicsTest, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(AnchorTest, PlacesTheRegionOrRefusesTheAnchor) {
  const AnchorCase& c = GetParam();
  com_Ref<mid_Image> image = greyImage(64, 32);
  ASSERT_TRUE(image);
  // The 20 by 10 region is hung on the point (100, 100). RIGHT and BOTTOM subtract the full size,
  // giving 80, 90; the centre flags subtract half, giving 90, 95.
  graphics->drawRegion(image.get(), 4, 2, 20, 10, 0, 100, 100, c.anchor, 2);
  const std::vector<Quad> q = quads();
  if (!c.valid) {
    EXPECT_EQ(pendingName(), com_Exception::IllegalArgumentException);
    EXPECT_TRUE(q.empty());
    return;
  }
  EXPECT_EQ(pendingName(), "");
  ASSERT_EQ(q.size(), 1u);
  expectQuad(q[0], c.x, c.y, 20, 10);
  // The anchor moves the quad but not the texture part, which stays at the region's place in the
  // 64 by 32 image: u starts at 4/64 and spans 20/64.
  EXPECT_NEAR(q[0].u, 4.0f / 64, 1e-4);
  EXPECT_NEAR(q[0].v, 2.0f / 32, 1e-4);
  EXPECT_NEAR(q[0].uw, 20.0f / 64, 1e-4);
  EXPECT_NEAR(q[0].vh, 10.0f / 32, 1e-4);
}

// A valid anchor here names one horizontal and one vertical position. Two horizontals, a missing
// vertical and BASELINE are refused, and 0 is not taken as top left.
INSTANTIATE_TEST_SUITE_P(
    Table, AnchorTest,
    ::testing::Values(AnchorCase{"TopLeft", mid_Graphics::TOP | mid_Graphics::LEFT, true, 100, 100},
                      AnchorCase{"RightBottom", mid_Graphics::RIGHT | mid_Graphics::BOTTOM, true, 80, 90},
                      AnchorCase{"Centre", mid_Graphics::HCENTER | mid_Graphics::VCENTER, true, 90, 95},
                      AnchorCase{"LeftRightTop", mid_Graphics::LEFT | mid_Graphics::RIGHT | mid_Graphics::TOP, false, 0,
                                 0},
                      AnchorCase{"Baseline", mid_Graphics::LEFT | mid_Graphics::BASELINE, false, 0, 0},
                      AnchorCase{"NoVertical", mid_Graphics::LEFT, false, 0, 0}, AnchorCase{"Zero", 0, false, 0, 0}),
    [](const ::testing::TestParamInfo<AnchorCase>& info) { return std::string(info.param.name); });

TEST_F(GraphicsTest, RegionsOutsideTheImageOrWithoutOneAreRefused) {
  com_Ref<mid_Image> image = greyImage(64, 32);
  const int32_t topLeft = mid_Graphics::TOP | mid_Graphics::LEFT;
  // 50 + 20 = 70 runs past the image width of 64. The region is refused as a whole, not cut to
  // what exists.
  graphics->drawRegion(image.get(), 50, 0, 20, 10, 0, 0, 0, topLeft, 2);
  EXPECT_EQ(pendingName(), com_Exception::IllegalArgumentException);
  // Without clearing, the next check would also pass on the exception left by this call.
  com_Exception::clear();
  graphics->drawRegion(image.get(), -1, 0, 20, 10, 0, 0, 0, topLeft, 2);
  EXPECT_EQ(pendingName(), com_Exception::IllegalArgumentException);
  com_Exception::clear();
  graphics->drawImage(nullptr, 0, 0, topLeft, 2);
  EXPECT_EQ(pendingName(), com_Exception::NullPointerException);
  com_Exception::clear();
  graphics->drawRegion(nullptr, 0, 0, 1, 1, 0, 0, 0, topLeft, 2);
  EXPECT_EQ(pendingName(), com_Exception::NullPointerException);
  // Checked once at the end, so it covers all four refused calls.
  EXPECT_TRUE(quads().empty());
}

TEST_F(GraphicsTest, AnImageLeftOfTheClipLosesItsLeftPart) {
  com_Ref<mid_Image> image = greyImage(64, 32);
  graphics->setClip(10, 0, 100, 100);
  graphics->drawImage(image.get(), 0, 0, mid_Graphics::TOP | mid_Graphics::LEFT, 2);
  const std::vector<Quad> q = quads();
  ASSERT_EQ(q.size(), 1u);
  // The clip starts 10 pixels into the image, so 64 - 10 = 54 columns remain. The texture start
  // moves by the same 10 pixels; otherwise the picture would shift instead of being cut.
  expectQuad(q[0], 10, 0, 54, 32);
  EXPECT_NEAR(q[0].u, 10.0f / 64, 1e-4);
}

TEST_F(GraphicsTest, ColoursAreCheckedAndDrawnWithTheAlpha) {
  // 256 is one past the largest component. The refused call leaves the colour at 0.
  graphics->setColor(256, 0, 0);
  EXPECT_EQ(pendingName(), com_Exception::IllegalArgumentException);
  // The colour keeps 24 bits: the drawing alpha stays 255.
  EXPECT_EQ(graphics->getColor(), 0);
  // The exception is still pending during this fill, which queues all the same.
  graphics->fillRect(0, 0, 10, 10, 2);
  EXPECT_EQ(static_cast<uint32_t>(renderer->imageRenderer->color), 0xFF000000u);
  com_Exception::clear();
  graphics->setGrayScale(-1);
  EXPECT_EQ(pendingName(), com_Exception::IllegalArgumentException);
  com_Exception::clear();
  graphics->setColor(0x12, 0x34, 0x56);
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(graphics->getColor(), 0x123456);
  // (18 + 52 + 86) / 3 = 52, the plain mean of the three components.
  EXPECT_EQ(graphics->getGrayScale(), (0x12 + 0x34 + 0x56) / 3);
  // The top byte 0x7F is dropped: it neither shows in getColor nor changes the drawing alpha,
  // which is set by setAlpha alone in the next step.
  graphics->setColor(0x7F123456);
  EXPECT_EQ(graphics->getColor(), 0x123456);
  graphics->setAlpha(128);
  graphics->fillRect(0, 0, 10, 10, 2);
  // The alpha 128 is 0x80 and takes the top byte above the 24 colour bits.
  EXPECT_EQ(static_cast<uint32_t>(renderer->imageRenderer->color), 0x80123456u);
  // White comes back as 31, 63 and 31, each in its own byte: the channels are reduced to 5, 6 and
  // 5 bits but not packed together.
  EXPECT_EQ(mid_Graphics::getDisplayColor(0xFFFFFF), 0x1F3F1F);
}

TEST_F(GraphicsTest, LinesIgnoreOriginAndClip) {
  graphics->translate(100, 100);
  graphics->setClip(0, 0, 10, 10);
  // Both a moved origin and a 10 by 10 clip are in force, yet the line must still run from the
  // surface corner to its centre.
  graphics->drawLine(0, 0, 640, 360);
  const m3g_ImageRenderer* batch = renderer->imageRenderer;
  ASSERT_EQ(batch->lastDrawType_, m3g_ImageRenderer::Lines);
  ASSERT_EQ(batch->renderCount, 1);
  // The corner (0, 0) becomes -65536, 65536 and the centre (640, 360) becomes 0, 0, so y grows
  // upwards here. Each vertex takes three entries, which puts the second one at index 3.
  EXPECT_EQ(batch->positions[0], -65536);
  EXPECT_EQ(batch->positions[1], 65536);
  EXPECT_EQ(batch->positions[3], 0);
  EXPECT_EQ(batch->positions[4], 0);
  graphics->drawRect(0, 0, 10, 5);
  // The outline adds four lines to the one already queued, in the same batch.
  EXPECT_EQ(batch->renderCount, 5);
}

TEST_F(GraphicsTest, AChangeOfBlendModeDrawsWhatWasQueuedFirst) {
  graphics->fillRect(0, 0, 10, 10, 2);
  // A fill alone issues no draw call; it waits in the batch.
  EXPECT_EQ(callsOf({"glDrawElements"}).size(), 0u);
  graphics->fillRect(0, 0, 10, 10, 1);
  // The queued fill needs the old mode, so it has to be drawn before the shared compositing mode
  // is switched. The one call is the first fill; the second is now waiting.
  EXPECT_EQ(callsOf({"glDrawElements"}).size(), 1u);
  EXPECT_EQ(renderer->compositing2D->getBlending(), m3g_CompositingMode::ALPHA_ADD);
  graphics->fillRect(0, 0, 10, 10, 3);
  EXPECT_EQ(renderer->compositing2D->getBlending(), m3g_CompositingMode::MODULATE);
  // 7 ends up as ALPHA, replacing the MODULATE left by the fill before.
  graphics->fillRect(0, 0, 10, 10, 7);
  EXPECT_EQ(renderer->compositing2D->getBlending(), m3g_CompositingMode::ALPHA);
}

TEST_F(GraphicsTest, ARegionAcrossTwoTileColumnsIsDrawnAsTwoQuads) {
  // 1280 columns are held as a tile of 1024 and one of 256, so texture fractions divide by the
  // width of the tile hit, not of the image.
  com_Ref<mid_Image> image = greyImage(1280, 4);
  ASSERT_TRUE(image);
  const int32_t topLeft = mid_Graphics::TOP | mid_Graphics::LEFT;
  // The part in the first tile alone.
  graphics->drawRegion(image.get(), 1000, 0, 24, 4, 0, 0, 0, topLeft, 2);
  std::vector<Quad> q = quads();
  ASSERT_EQ(q.size(), 1u);
  expectQuad(q[0], 0, 0, 24, 4);
  EXPECT_NEAR(q[0].u, 1000.0f / 1024, 1e-4);
  EXPECT_NEAR(q[0].uw, 24.0f / 1024, 1e-4);
  // Draws the queued quad and then forgets the calls, so that the list below holds just what the
  // second region causes.
  renderer->flush();
  calls().clear();
  // Across the border: the first tile's quad is drawn when the second
  // tile's (another texture) comes in, which stays queued.
  graphics->drawRegion(image.get(), 1000, 0, 100, 4, 0, 0, 0, topLeft, 2);
  // One triangle strip of six unsigned short indices: the 24 columns from the first tile.
  EXPECT_EQ(callsOf({"glDrawElements"}), (std::vector<std::string>{"glDrawElements(5, 6, 5123, ptr)"}));
  q = quads();
  ASSERT_EQ(q.size(), 1u);
  // The remaining 100 - 24 = 76 columns follow at x 24 and start at the left edge of the second
  // tile.
  expectQuad(q[0], 24, 0, 76, 4);
  EXPECT_NEAR(q[0].u, 0.0f, 1e-4);
  EXPECT_NEAR(q[0].uw, 76.0f / 256, 1e-4);
  EXPECT_EQ(renderer->imageRenderer->appearance, image->getTile(1));
}

TEST_F(GraphicsTest, MirroredAndFlippedRegionsSwapTheirTextureEdges) {
  com_Ref<mid_Image> image = greyImage(64, 32);
  // The value 3 turns the region over on both axes. The quad keeps its place and size; the texture
  // start moves to the far edge, 16/64 and 8/32, and the spans turn negative to run back.
  graphics->drawRegion(image.get(), 0, 0, 16, 8, 3, 0, 0, mid_Graphics::TOP | mid_Graphics::LEFT, 2);
  const std::vector<Quad> q = quads();
  ASSERT_EQ(q.size(), 1u);
  expectQuad(q[0], 0, 0, 16, 8);
  EXPECT_NEAR(q[0].u, 16.0f / 64, 1e-4);
  EXPECT_NEAR(q[0].uw, -16.0f / 64, 1e-4);
  EXPECT_NEAR(q[0].v, 8.0f / 32, 1e-4);
  EXPECT_NEAR(q[0].vh, -8.0f / 32, 1e-4);
}

TEST_F(GraphicsTest, FindTileGivesTheTileHoldingTheWholeRegion) {
  com_Ref<mid_Image> image = greyImage(1280, 4);
  // The four values go in as image pixels and come out as fractions of the tile found: 1030 - 1024
  // = 6, divided by 256.
  float x = 1030, y = 1, w = 10, h = 2;
  EXPECT_EQ(image->findTile(&x, &y, &w, &h), image->getTile(1));
  EXPECT_NEAR(x, 6.0f / 256, 1e-5);
  EXPECT_NEAR(y, 1.0f / 4, 1e-5);
  EXPECT_NEAR(w, 10.0f / 256, 1e-5);
  EXPECT_NEAR(h, 2.0f / 4, 1e-5);
  // 1020 to 1030 crosses the border at 1024, so no single tile holds it. The result is null and x
  // keeps its pixel value.
  float x2 = 1020, y2 = 0, w2 = 10, h2 = 2;
  EXPECT_EQ(image->findTile(&x2, &y2, &w2, &h2), nullptr);
  EXPECT_EQ(x2, 1020);
  float x3 = 0, y3 = 0, w3 = 0.05f, h3 = 2;
  EXPECT_EQ(image->findTile(&x3, &y3, &w3, &h3), nullptr);
}

// Copies of an image's tile appearances, each with a compositing mode of
// its own, as a raster font keeps them.
com_Ref<com_RefArray> tileCopies(const mid_Image& image) {
  com_Ref<com_RefArray> copies(com_RefArray::create(image.tiles->length()));
  for (int32_t i = 0; i < image.tiles->length(); ++i) {
    com_Ref<m3g_Appearance> copy(new m3g_Appearance());
    // The texture object is shared with the image's tile; the compositing mode below is not, so it
    // can differ from the tile's.
    com_store(&copy->textures[0], image.getTile(i)->textures[0]);
    com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
    com_store(&copy->compositingMode, mode.get());
    // Copy i must sit at the index of tile i, because drawImageTile picks the copy by the tile's
    // position.
    copies->set(i, copy.get());
  }
  return copies;
}

TEST_F(GraphicsTest, ImageTileQueuesTheRegionWithTheTileThatHoldsIt) {
  com_Ref<mid_Image> image = greyImage(1280, 4);
  // These calls bypass graphics, so the test binds the surface as target itself.
  renderer->bindTarget(&surface);
  // The 10 by 2 source is stretched to 20 by 4. The size on screen does not touch the texture
  // fractions, which follow the source.
  renderer->drawImageTile(nullptr, image.get(), 1030, 1, 10, 2, 100, 50, 20, 4, false, -1, nullptr, true);
  const std::vector<Quad> q = quads();
  ASSERT_EQ(q.size(), 1u);
  expectQuad(q[0], 100, 50, 20, 4);
  EXPECT_NEAR(q[0].u, 6.0f / 256, 1e-4);
  EXPECT_NEAR(q[0].v, 1.0f / 4, 1e-4);
  EXPECT_NEAR(q[0].uw, 10.0f / 256, 1e-4);
  EXPECT_NEAR(q[0].vh, 2.0f / 4, 1e-4);
  EXPECT_EQ(renderer->imageRenderer->appearance, image->getTile(1));
}

TEST_F(GraphicsTest, ImageTileTakesTheCopyAtTheTilesPositionAndLendsThe2DModeWithoutBlend) {
  com_Ref<mid_Image> image = greyImage(1280, 4);
  com_Ref<com_RefArray> copies = tileCopies(*image);
  auto* copy = static_cast<m3g_Appearance*>(copies->get(1));
  m3g_CompositingMode* own = copy->compositingMode;
  renderer->bindTarget(&surface);

  renderer->drawImageTile(copies.get(), image.get(), 1030, 1, 10, 2, 100, 50, 10, 2, false, -1, nullptr, false);
  EXPECT_EQ(renderer->imageRenderer->appearance, copy);
  // With the last argument false the batch uses the renderer's 2D mode, while the copy still holds
  // its own: the mode is lent for the draw, not stored in the appearance.
  EXPECT_EQ(renderer->imageRenderer->compositingMode, renderer->compositing2D);
  EXPECT_EQ(copy->compositingMode, own);
  // Ends the first batch before the same copy is drawn again with its own mode.
  renderer->flush();

  renderer->drawImageTile(copies.get(), image.get(), 1030, 1, 10, 2, 100, 50, 10, 2, false, -1, nullptr, true);
  EXPECT_EQ(renderer->imageRenderer->appearance, copy);
  EXPECT_EQ(renderer->imageRenderer->compositingMode, own);
}

TEST_F(GraphicsTest, ImageTileDrawsNothingWithoutAWholeTile) {
  com_Ref<mid_Image> image = greyImage(1280, 4);
  // A single place, so index 1, needed for a source at x 1030, lies past its end.
  com_Ref<com_RefArray> shortCopies(com_RefArray::create(1));
  renderer->bindTarget(&surface);
  struct Case {
    const char* name;
    com_RefArray* tiles;
    float sx, sy, sw, sh;
  };
  // No flush comes between the cases, so the count would stay above 0 after a wrongly queued one;
  // the first name reported is the case at fault.
  for (const Case& c :
       {Case{"crosses the tile border", nullptr, 1020, 0, 10, 2}, Case{"width below 0.1", nullptr, 0, 0, 0.05f, 2},
        Case{"past the last tile", nullptr, 1300, 0, 4, 2},
        Case{"no copy at the tile's position", shortCopies.get(), 1030, 0, 4, 2}}) {
    renderer->drawImageTile(c.tiles, image.get(), c.sx, c.sy, c.sw, c.sh, 0, 0, 10, 10, false, -1, nullptr, true);
    EXPECT_EQ(renderer->imageRenderer->renderCount, 0) << c.name;
  }
  renderer->drawImageTile(nullptr, nullptr, 0, 0, 4, 2, 0, 0, 10, 10, false, -1, nullptr, true);
  EXPECT_EQ(renderer->imageRenderer->renderCount, 0);
}

TEST_F(GraphicsTest, TransformedImageTileIsASceneSprite) {
  com_Ref<mid_Image> image = greyImage(64, 32);
  renderer->bindTarget(&surface);
  m3g_Transform place;
  place.postTranslate(0.0f, 0.0f, -3.0f);
  // With a transform given, the quads are batched as SceneSprites. The second call takes the
  // neighbouring source part under the same transform and joins the first in one batch, hence a
  // count of 2.
  renderer->drawImageTile(nullptr, image.get(), 0, 0, 8, 8, 0, 0, 1, 1, true, -1, &place, true);
  renderer->drawImageTile(nullptr, image.get(), 8, 0, 8, 8, 1, 0, 1, 1, true, -1, &place, true);
  EXPECT_EQ(renderer->imageRenderer->lastDrawType_, m3g_ImageRenderer::SceneSprites);
  EXPECT_EQ(renderer->imageRenderer->renderCount, 2);
}

TEST_F(GraphicsTest, StereoEyesSelectTheHalvesOfTheScreen) {
  graphics->setStereoMode(1);
  EXPECT_EQ(graphics->getStereoMode(), 1);
  graphics->begin3D(2);
  EXPECT_EQ(graphics->isStereoSupported(), 1);
  // Drops the calls made while 3D drawing began, so the list compared below holds the viewports of
  // the two eye changes alone.
  calls().clear();
  graphics->setStereoEye(1);
  EXPECT_EQ(graphics->getStereoEye(), 1);
  graphics->setStereoEye(2);
  EXPECT_EQ(graphics->getStereoEye(), 2);
  // Eye 1 gets the left 640 columns and eye 2 the right 640, both at full height.
  EXPECT_EQ(callsOf({"glViewport"}),
            (std::vector<std::string>{"glViewport(0, 0, 640, 720)", "glViewport(640, 0, 640, 720)"}));
  // Leaving stereo mode also resets the chosen eye, here from 2 to 0.
  graphics->setStereoMode(0);
  EXPECT_EQ(graphics->getStereoEye(), 0);
}

}  // namespace
