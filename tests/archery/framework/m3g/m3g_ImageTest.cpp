#include "M3gTest.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "common/com_ByteArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_ByteArrayInputStream.h"

namespace {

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
  const int64_t n = present < 0 ? count : present;
  for (int64_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i));
  return out;
}

com_Ref<mid_ByteArrayInputStream> streamOver(const std::vector<uint8_t>& bytes) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
  return com_Ref<mid_ByteArrayInputStream>(new mid_ByteArrayInputStream(array.get()));
}

class ImageTest : public FrameworkTest {};

TEST_F(ImageTest, RecordKindsSelectTheirFormats) {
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
  EXPECT_EQ(image->length, 4096);
  EXPECT_EQ(image->changed, 1);
  EXPECT_EQ(image->palette, 0);
  ASSERT_NE(image->data, nullptr);
  EXPECT_EQ(image->data[0], 0);
  EXPECT_EQ(image->data[4095], 255);
  EXPECT_EQ(image->data[300], 300 % 256);
  EXPECT_TRUE(image->hasPixelsForSize());
  EXPECT_EQ(stream->read(), -1);
}

TEST_F(ImageTest, OnlyTheLow16BitsOfTheSizeAreKept) {
  auto stream = streamOver(imageRecord(0, 65600, 0x10020, 16));
  com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
  EXPECT_EQ(image->getWidth(), 64);
  EXPECT_EQ(image->getHeight(), 32);
}

TEST_F(ImageTest, UnknownKindLeavesAnEmptyImageAndReadsNoMore) {
  for (uint32_t kind : {7u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> bytes = imageRecord(kind, 4, 4, 8);
    auto stream = streamOver(bytes);
    com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
    EXPECT_EQ(image->data, nullptr) << kind;
    EXPECT_EQ(image->changed, 0);
    EXPECT_EQ(stream->available(), static_cast<int32_t>(bytes.size()) - 4);
  }
  EXPECT_EQ(pendingName(), "");
}

TEST_F(ImageTest, PixelsPastTheEndOfTheStreamRead0xFF) {
  auto stream = streamOver(imageRecord(0, 2, 2, 8, 3));
  com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
  ASSERT_NE(image->data, nullptr);
  EXPECT_EQ((std::vector<uint8_t>(image->data, image->data + 8)),
            (std::vector<uint8_t>{0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ImageTest, AbsurdByteCountsLeaveTheImageWithoutPixels) {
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
  image->changed = 0;
  for (int32_t format : {109, 99, 102, 111}) {
    image->setRawData(format, 8, 8, bytes.get(), 16);
    EXPECT_EQ(image->getFormat(), 105) << format;
    EXPECT_EQ(image->getWidth(), 4);
    EXPECT_EQ(image->length, 32);
    EXPECT_EQ(image->changed, 0);
  }
  EXPECT_EQ(pendingName(), "");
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
  EXPECT_EQ(image->getRefCount(), 2);
  const int32_t live = m3g_Texture2D::liveCount;
  textured.reset();
  EXPECT_EQ(m3g_Texture2D::liveCount, live - 1);
  EXPECT_EQ(image->getRefCount(), 1);
}

TEST_F(ImageTest, AnimatedBlendColourIsClampedPerChannel) {
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D());
  texture->blendColor[3] = 1234;
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 1000, {{0, 1.5f, 0.5f, -0.2f}});
  auto track = makeTrack(s.get(), m3g_COLOR);
  EXPECT_TRUE(texture->isCompatible(track.get()));
  texture->addAnimationTrack(track.get());
  uint8_t handled = 1;
  texture->animate(0, &handled);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ((std::vector<int32_t>(texture->blendColor, texture->blendColor + 4)),
            (std::vector<int32_t>{65536, 32768, 0, 1234}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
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
  texture->dirty = 0;
  texture->imageFilter = m3g_Texture2D::FILTER_LINEAR;
  texture->setImage(other.get());
  EXPECT_EQ(texture->dirty, 1);
  EXPECT_EQ(texture->imageFilter, m3g_Texture2D::FILTER_LINEAR);
  EXPECT_EQ(image->getRefCount(), 1);
}

}  // namespace
