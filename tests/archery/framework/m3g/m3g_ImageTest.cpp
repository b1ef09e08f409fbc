/*
 * Checks how images are read from a byte stream, held by textures and cut into tiles. The helpers
 * build little-endian records in memory and wrap them in a stream. The first fixture feeds these
 * to m3g_Image2D, then covers raw data, texture defaults, animation, lookup and reference counts.
 * The second goes through mid_Image::createImage, which turns either a bare record or a marked
 * container of several records into a row of appearances, each with one texture over one image.
 * Several tests also check the stream position or the pending exception, because malformed input
 * is sometimes tolerated and sometimes refused.
 */
#include "M3gTest.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "common/com_ByteArray.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/mid_Image.h"
#include "midp/mid_ByteArrayInputStream.h"

namespace {

// Writes the low byte first: 0x10020 becomes 20 00 01 00.
void putWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// An image record: kind, width, height, byte count and `pixels` bytes
// counting up from 0 (fewer than the count when `present` says so).
std::vector<uint8_t> imageRecord(uint32_t kind, uint32_t width, uint32_t height, uint32_t count, int64_t present = -1) {
  std::vector<uint8_t> out;
  putWord(out, kind);
  putWord(out, width);
  putWord(out, height);
  putWord(out, count);
  // A negative `present` means the whole count is written. Tests with a huge count must pass
  // `present`, or this loop would try to build gigabytes.
  const int64_t n = present < 0 ? count : present;
  for (int64_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i));
  return out;
}

// Callers pass temporary vectors, so the array must not depend on `bytes` after the return, and
// the stream must keep the array alive once the local reference is gone.
com_Ref<mid_ByteArrayInputStream> streamOver(const std::vector<uint8_t>& bytes) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
  return com_Ref<mid_ByteArrayInputStream>(new mid_ByteArrayInputStream(array.get()));
}

class ImageTest : public FrameworkTest {};

TEST_F(ImageTest, RecordKindsSelectTheirFormats) {
  // Indexed by the kind word. The order is not numeric: kind 0 gives 105, but kind 2 gives 103.
  const int32_t formats[] = {105, 106, 103, 104, 107, 108, 110};
  for (uint32_t kind = 0; kind < 7; ++kind) {
    auto stream = streamOver(imageRecord(kind, 4, 4, 8));
    com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
    EXPECT_EQ(image->getFormat(), formats[kind]) << kind;
    EXPECT_EQ(image->changed, 1);
  }
}

TEST_F(ImageTest, RecordOfKindOne64By32Gives4444) {
  auto stream = streamOver(imageRecord(1, 64, 32, 4096));
  com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
  EXPECT_EQ(image->getFormat(), 106);
  EXPECT_EQ(image->getWidth(), 64);
  EXPECT_EQ(image->getHeight(), 32);
  // 64 x 32 pixels at two bytes each make 4096, the count in the record.
  EXPECT_EQ(image->length, 4096);
  EXPECT_EQ(image->changed, 1);
  EXPECT_EQ(image->palette, 0);
  ASSERT_NE(image->data, nullptr);
  EXPECT_EQ(image->data[0], 0);
  EXPECT_EQ(image->data[4095], 255);
  EXPECT_EQ(image->data[300], 300 % 256);
  EXPECT_TRUE(image->hasPixelsForSize());
  // End of stream here shows that exactly the 16 header bytes and the 4096 pixel bytes were
  // consumed.
  EXPECT_EQ(stream->read(), -1);
}

TEST_F(ImageTest, OnlyTheLow16BitsOfTheSizeAreKept) {
  // 65600 is 0x10040, whose low half is 0x40 = 64; 0x10020 likewise keeps 0x20 = 32.
  auto stream = streamOver(imageRecord(0, 65600, 0x10020, 16));
  com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
  EXPECT_EQ(image->getWidth(), 64);
  EXPECT_EQ(image->getHeight(), 32);
}

TEST_F(ImageTest, UnknownKindLeavesAnEmptyImageAndReadsNoMore) {
  // 7 is the first value past the known kinds 0 to 6; 0xFFFFFFFF is the word that opens a
  // multi-part container and is no image kind itself.
  for (uint32_t kind : {7u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> bytes = imageRecord(kind, 4, 4, 8);
    auto stream = streamOver(bytes);
    com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
    EXPECT_EQ(image->data, nullptr) << kind;
    EXPECT_EQ(image->changed, 0);
    // Only the kind word is taken: of 16 + 8 = 24 bytes, 20 remain.
    EXPECT_EQ(stream->available(), static_cast<int32_t>(bytes.size()) - 4);
  }
  EXPECT_EQ(pendingName(), "");
}

TEST_F(ImageTest, PixelsPastTheEndOfTheStreamRead0xFF) {
  auto stream = streamOver(imageRecord(0, 2, 2, 8, 3));
  com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
  ASSERT_NE(image->data, nullptr);
  // Three bytes were present and five are filled in. 0xFF is also what the stream's end result,
  // -1, becomes as a byte.
  EXPECT_EQ((std::vector<uint8_t>(image->data, image->data + 8)),
            (std::vector<uint8_t>{0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ImageTest, AbsurdByteCountsLeaveTheImageWithoutPixels) {
  // In turn: negative as a signed 32-bit value, the largest positive one, and one byte above the
  // accepted limit.
  for (uint32_t count : {0x80000000u, 0x7FFFFFFFu, static_cast<uint32_t>(m3g_Image2D::MaxPixelBytes) + 1}) {
    auto stream = streamOver(imageRecord(1, 64, 32, count, 16));
    com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
    EXPECT_EQ(image->data, nullptr) << count;
    EXPECT_EQ(image->length, 0);
    EXPECT_FALSE(image->hasPixelsForSize());
  }
}

TEST_F(ImageTest, SetRawDataTakesOnlyAcceptedFormats) {
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  std::vector<uint8_t> pixels(32, 7);
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(pixels.data(), 32));
  image->setRawData(105, 4, 4, bytes.get(), 32);
  EXPECT_EQ(image->getFormat(), 105);
  EXPECT_EQ(image->length, 32);
  // Cleared so that a refused call which still marked the image as changed would show up below.
  image->changed = 0;
  // 109 falls in the gap between the accepted 108 and 110, so a plain range check would not do.
  for (int32_t format : {109, 99, 102, 111}) {
    image->setRawData(format, 8, 8, bytes.get(), 16);
    EXPECT_EQ(image->getFormat(), 105) << format;
    EXPECT_EQ(image->getWidth(), 4);
    EXPECT_EQ(image->length, 32);
    EXPECT_EQ(image->changed, 0);
  }
  EXPECT_EQ(pendingName(), "");
  // The format is accepted here, so the exception comes from asking for 33 bytes of a 32-byte
  // array. The old format survives, so a failed call must not leave the image half updated.
  image->setRawData(106, 4, 4, bytes.get(), 33);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  EXPECT_EQ(image->getFormat(), 105);
  com_Ref<m3g_Object3D> copy;
  image->duplicate(copy.slot());
  EXPECT_EQ(copy.get(), nullptr);
}

TEST_F(ImageTest, NewTexturesHaveTheirDefaults) {
  com_Ref<m3g_Texture2D> bare(new m3g_Texture2D());
  EXPECT_EQ(bare->levelFilter, 208);
  EXPECT_EQ(bare->imageFilter, 210);
  EXPECT_EQ(bare->wrapS, 241);
  EXPECT_EQ(bare->wrapT, 241);
  EXPECT_EQ(bare->blending, 227);
  EXPECT_EQ((std::vector<int32_t>(bare->blendColor, bare->blendColor + 4)), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(bare->dirty, 0);
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  com_Ref<m3g_Texture2D> textured(new m3g_Texture2D(image.get()));
  EXPECT_EQ(textured->dirty, 1);
  EXPECT_EQ(textured->getImage(), image.get());
  // One reference is the local one, the other is the texture's.
  EXPECT_EQ(image->getRefCount(), 2);
  // Compared as a difference, because `bare` is still alive and counted too.
  const int32_t live = m3g_Texture2D::liveCount;
  textured.reset();
  EXPECT_EQ(m3g_Texture2D::liveCount, live - 1);
  EXPECT_EQ(image->getRefCount(), 1);
}

TEST_F(ImageTest, AnimatedBlendColourIsClampedPerChannel) {
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D());
  // A marker in the fourth channel: the three-component colour track must leave it alone.
  texture->blendColor[3] = 1234;
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 1000, {{0, 1.5f, 0.5f, -0.2f}});
  auto track = makeTrack(s.get(), m3g_COLOR);
  EXPECT_TRUE(texture->isCompatible(track.get()));
  texture->addAnimationTrack(track.get());
  uint8_t handled = 1;
  texture->animate(0, &handled);
  EXPECT_EQ(handled, 1);
  // Channels are fixed point with 65536 as 1.0: 1.5 is clamped to 65536, 0.5 gives 32768 and -0.2
  // is clamped to 0.
  EXPECT_EQ((std::vector<int32_t>(texture->blendColor, texture->blendColor + 4)),
            (std::vector<int32_t>{65536, 32768, 0, 1234}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN fails every ordered comparison, so a clamp must handle it deliberately; the expected
  // result is 0.
  texture->updateProperty(m3g_COLOR, &nan, 1, &handled);
  EXPECT_EQ(texture->blendColor[0], 0);
}

TEST_F(ImageTest, TextureFindsItsImageAndIsNeverCopied) {
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  image->userId = 5;
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(image.get()));
  texture->userId = 6;
  com_Ref<m3g_Object3D> found;
  texture->find(5, found.slot());
  EXPECT_EQ(found.get(), image.get());
  texture->find(6, found.slot());
  EXPECT_EQ(found.get(), texture.get());
  com_Ref<m3g_Object3D> copy;
  texture->duplicate(copy.slot());
  EXPECT_EQ(copy.get(), nullptr);
  com_Ref<m3g_Image2D> other(new m3g_Image2D());
  // Reset so that the 1 seen below can only come from setImage, which must also keep the filter
  // and release the old image.
  texture->dirty = 0;
  texture->imageFilter = m3g_Texture2D::FILTER_LINEAR;
  texture->setImage(other.get());
  EXPECT_EQ(texture->dirty, 1);
  EXPECT_EQ(texture->imageFilter, m3g_Texture2D::FILTER_LINEAR);
  EXPECT_EQ(image->getRefCount(), 1);
}

class ImageContainerTest : public GLRecordingTest {};

TEST_F(ImageContainerTest, TileSizesSuitTheTextureRules) {
  struct Case {
    int32_t remaining, tile;
  };
  // The tile is the next power of two, at least 4 and at most 1024: 300 gives 512, while 1025
  // gives 1024 and leaves the rest to another tile.
  for (Case c : {Case{1, 4}, Case{4, 4}, Case{5, 8}, Case{8, 8}, Case{9, 16}, Case{300, 512}, Case{1024, 1024},
                 Case{1025, 1024}, Case{256, 256}})
    EXPECT_EQ(mid_Image::tileSize(c.remaining), c.tile) << c.remaining;
  EXPECT_EQ(mid_Image::tileCount(1280), 2);
  EXPECT_EQ(mid_Image::tileCount(720), 1);
  EXPECT_EQ(mid_Image::tileCount(300), 1);
  // 2049 = 1024 + 1024 + 1, so the single leftover pixel needs a third tile.
  EXPECT_EQ(mid_Image::tileCount(2049), 3);
}

TEST_F(ImageContainerTest, MultiPartContainerHoldsTheTilesInRowOrder) {
  std::vector<uint8_t> bytes;
  // Container header: the marker word, full width, full height and number of parts, followed by
  // the records.
  putWord(bytes, 0xFFFFFFFFu);
  putWord(bytes, 1280);
  putWord(bytes, 720);
  putWord(bytes, 2);
  // 1280 splits into 1024 + 256, and 720 fits one row of height 1024. The different kinds let the
  // checks below tell the second tile from the first.
  for (const auto& r : {imageRecord(0, 1024, 1024, 16), imageRecord(1, 256, 1024, 24)})
    bytes.insert(bytes.end(), r.begin(), r.end());
  auto stream = streamOver(bytes);
  com_Ref<mid_Image> image;
  mid_Image::createImage(stream.get(), image.slot());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getWidth(), 1280);
  EXPECT_EQ(image->getHeight(), 720);
  EXPECT_EQ(image->columns, 2);
  ASSERT_EQ(image->tiles->length(), 2);
  const m3g_Appearance* second = image->getTile(1);
  ASSERT_NE(second, nullptr);
  const m3g_Texture2D* texture = second->textures[0];
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getImage()->getFormat(), 106);
  EXPECT_EQ(texture->getImage()->getWidth(), 256);
  EXPECT_EQ(texture->imageFilter, m3g_Texture2D::FILTER_LINEAR);
  EXPECT_EQ(texture->levelFilter, m3g_Texture2D::FILTER_LINEAR);
  EXPECT_EQ(texture->wrapS, m3g_Texture2D::WRAP_CLAMP);
  EXPECT_EQ(texture->wrapT, m3g_Texture2D::WRAP_CLAMP);
  // The mask isolates the texture unit bits of the word: unit 0 must be the only one in use.
  EXPECT_EQ(second->layerWord & 0xFF00, m3g_Appearance::TextureUnit0Bit);
  // Every tile shares the renderer's one 2D compositing mode.
  ASSERT_NE(second->compositingMode, nullptr);
  EXPECT_EQ(second->compositingMode, image->getTile(0)->compositingMode);
  EXPECT_EQ(second->compositingMode->getBlending(), m3g_CompositingMode::ALPHA);
  EXPECT_FALSE(second->compositingMode->isDepthTestEnabled());
  EXPECT_FALSE(second->compositingMode->isAlphaWriteEnabled());
  EXPECT_EQ(stream->read(), -1);
}

TEST_F(ImageContainerTest, SinglePartContainerIsTheRecordItself) {
  // The first word is 2, not the marker, so it is read as the image kind, and the record's 300 x
  // 200 becomes the size of the whole image.
  auto stream = streamOver(imageRecord(2, 300, 200, 40));
  com_Ref<mid_Image> image;
  mid_Image::createImage(stream.get(), image.slot());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getWidth(), 300);
  EXPECT_EQ(image->getHeight(), 200);
  ASSERT_EQ(image->tiles->length(), 1);
  const m3g_Image2D* picture = image->getTile(0)->textures[0]->getImage();
  EXPECT_EQ(picture->getFormat(), 103);
  EXPECT_EQ(picture->length, 40);
}

TEST_F(ImageContainerTest, ContainersWhoseSizeAndPartsDisagreeAreRefused) {
  struct Case {
    const char* name;
    uint32_t width, height, parts;
  };
  // 1280 x 720 needs 2 x 1 tiles and 64 x 64 needs one, so the part counts must match exactly.
  // 0xFFFFFFF0 is -16 when read as signed.
  for (Case c : {Case{"too few parts", 1280, 720, 1}, Case{"too many parts", 64, 64, 2}, Case{"zero width", 0, 64, 1},
                 Case{"huge part count", 64, 64, 0x7FFFFFFF}, Case{"negative height", 64, 0xFFFFFFF0u, 1}}) {
    // Drops the exception left by the previous case, so that each case has to raise its own.
    com_Exception::clear();
    std::vector<uint8_t> bytes;
    putWord(bytes, 0xFFFFFFFFu);
    putWord(bytes, c.width);
    putWord(bytes, c.height);
    putWord(bytes, c.parts);
    auto stream = streamOver(bytes);
    com_Ref<mid_Image> image;
    mid_Image::createImage(stream.get(), image.slot());
    EXPECT_FALSE(image) << c.name;
    EXPECT_EQ(pendingName(), "java/io/IOException") << c.name;
  }
}

TEST_F(ImageContainerTest, TruncatedRecordsGiveEmptyTiles) {
  std::vector<uint8_t> bytes;
  putWord(bytes, 0xFFFFFFFFu);
  putWord(bytes, 1280);
  // 1280 x 8 needs two tiles, so the header is consistent and accepted although no record follows.
  // Unlike a wrong header, missing records raise nothing: the tiles exist, but their images hold
  // no pixels.
  putWord(bytes, 8);
  putWord(bytes, 2);
  auto stream = streamOver(bytes);
  com_Ref<mid_Image> image;
  mid_Image::createImage(stream.get(), image.slot());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getTile(1)->textures[0]->getImage()->data, nullptr);
  EXPECT_EQ(pendingName(), "");
}

}  // namespace
