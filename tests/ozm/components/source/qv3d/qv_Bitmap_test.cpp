#include "qv_Bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "qv_SceneTestSupport.h"

namespace {

using qv::BitmapImpl;
using qv::IImageBase;
using qvtest::make;

// ---- levels and sizes ----------------------------------------------------------------------

struct LevelCase {
  int32_t format, width, height;
  int32_t levels, bytes;
};

class Levels : public testing::TestWithParam<LevelCase> {};

TEST_P(Levels, CountAndBufferSizeFollowTheLevelRule) {
  const LevelCase& c = GetParam();
  auto bitmap = make<BitmapImpl>(c.format, c.width, c.height);
  EXPECT_EQ(bitmap->getMipLevelCount(), c.levels);
  EXPECT_EQ(bitmap->getBufferSize(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Levels,
    testing::Values(LevelCase{IImageBase::RGB, 1, 1, 1, 3}, LevelCase{IImageBase::LUMINANCE, 1, 256, 9, 511},
                    LevelCase{IImageBase::RGBA, 256, 256, 9, 349524}, LevelCase{IImageBase::RGB, 64, 16, 7, 4101},
                    LevelCase{IImageBase::RGB_ETC, 8, 8, 4, 56}, LevelCase{IImageBase::RGB565, 4, 2, 3, 22},
                    LevelCase{IImageBase::RGBA, 100, 64, 1, 25600},
                    LevelCase{IImageBase::RGBA | IImageBase::NO_MIPMAPS, 64, 64, 1, 16384},
                    LevelCase{IImageBase::RGB_ETC, 3, 5, 1, 16}));

TEST(Construction, DataShorterThanTheBaseLevelIsRefused) {
  std::vector<uint8_t> data(15);
  EXPECT_QV_THROW(make<BitmapImpl>(IImageBase::RGB_ETC, 3, 5, data.data(), 15), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "dataSize < expectedImageSize");
  EXPECT_QV_THROW(make<BitmapImpl>(IImageBase::RGB, 2, 2, nullptr, 12), KW_OZM_EXCEPTION_NULL_POINTER, "!imageData");
}

TEST(Construction, DataFillsTheBaseLevel) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto bitmap = make<BitmapImpl>(IImageBase::RGB, 2, 2, data.data(), 12);
  ASSERT_NE(bitmap->getPixels(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(bitmap->getPixels(), bitmap->getPixels() + 12), data);
  EXPECT_EQ(bitmap->getChangeCount(), 1);
}

struct FormatCase {
  int32_t format;
  const char* message;  // null: accepted
};

class FormatWord : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatWord, IdAndFlagsAreChecked) {
  const FormatCase& c = GetParam();
  if (c.message == nullptr) {
    auto bitmap = make<BitmapImpl>(c.format, 4, 4);
    EXPECT_EQ(bitmap->getFormat(), c.format);
  } else {
    EXPECT_QV_THROW(make<BitmapImpl>(c.format, 4, 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, FormatWord,
    testing::Values(FormatCase{0x8064, nullptr}, FormatCase{0x9064, "Unknown image flag is set"},
                    FormatCase{0x10064, "Unknown image flag is set"}, FormatCase{95, "Unknown image format"},
                    FormatCase{108, "Unknown image format"},
                    FormatCase{106, "24-bit depth textures are supported only under OpenGL ES 3.0"}));

TEST(Construction, FlaggedFormatIsItsIdWithoutMipmaps) {
  auto bitmap = make<BitmapImpl>(0x8064, 4, 4);
  EXPECT_EQ(bitmap->getImageFormat(), IImageBase::RGBA);
  EXPECT_TRUE(bitmap->hasNoMipmapsFlag());
  EXPECT_EQ(bitmap->getMipLevelCount(), 1);
  EXPECT_QV_THROW(make<BitmapImpl>(IImageBase::RGB, 0, 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "width <= 0 || height <= 0");
}

// ---- change tracking and locks -----------------------------------------------------------------

TEST(ChangeTracking, WriteLocksReportAChangeAndReadLocksDoNot) {
  auto bitmap = make<BitmapImpl>(IImageBase::RGB, 2, 2);
  EXPECT_TRUE(bitmap->checkImageUpdates());
  EXPECT_FALSE(bitmap->checkImageUpdates());
  bitmap->touch();  // a fresh buffer counts as a change
  EXPECT_TRUE(bitmap->checkImageUpdates());
  bitmap->lock(BitmapImpl::WRITE);
  bitmap->unlock();
  EXPECT_TRUE(bitmap->checkImageUpdates());
  bitmap->lock(BitmapImpl::READ);
  bitmap->unlock();
  EXPECT_FALSE(bitmap->checkImageUpdates());
}

class CounterProbe : public BitmapImpl {
 public:
  CounterProbe() : BitmapImpl(IImageBase::RGB, 1, 1) {}
  void setCount(int32_t count) { m_changeCount = count; }
};

TEST(ChangeTracking, CounterRunsThroughNegativeValuesAndSkipsZero) {
  auto bitmap = make<CounterProbe>();
  bitmap->touch();
  bitmap->setCount(0x7FFFFFFF);
  bitmap->lock(BitmapImpl::WRITE);
  bitmap->unlock();
  EXPECT_EQ(uint32_t(bitmap->getChangeCount()), 0x80000000u);
  bitmap->setCount(-1);
  bitmap->lock(BitmapImpl::WRITE);
  bitmap->unlock();
  EXPECT_EQ(bitmap->getChangeCount(), 1);
}

TEST(Locking, SecondLockIsRefusedAndTheFirstStays) {
  auto bitmap = make<BitmapImpl>(IImageBase::RGB, 2, 2);
  uint8_t* pixels = bitmap->lock(BitmapImpl::WRITE);
  EXPECT_NE(pixels, nullptr);
  EXPECT_QV_THROW(bitmap->lock(BitmapImpl::READ), KW_OZM_EXCEPTION_ILLEGAL_STATE, "m_isLocked");
  EXPECT_TRUE(bitmap->isLocked());
  EXPECT_EQ(bitmap->getLockMode(), BitmapImpl::WRITE);
  bitmap->unlock();
  bitmap->unlock();
  EXPECT_FALSE(bitmap->isLocked());
}

TEST(Locking, SetWritesTheBaseLevelThroughALock) {
  auto bitmap = make<BitmapImpl>(IImageBase::LUMINANCE, 2, 1);
  uint8_t data[2] = {7, 9};
  EXPECT_QV_THROW(bitmap->set(data, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "size < imageSize");
  EXPECT_QV_THROW(bitmap->set(nullptr, 2), KW_OZM_EXCEPTION_NULL_POINTER, "!data");
  bitmap->checkImageUpdates();
  bitmap->set(data, 2);
  EXPECT_FALSE(bitmap->isLocked());
  EXPECT_EQ(bitmap->getPixels()[1], 9);
  EXPECT_TRUE(bitmap->checkImageUpdates());
}

TEST(Buffer, DisposedBufferIsAllocatedAgainOnLock) {
  auto bitmap = make<BitmapImpl>(IImageBase::RGB, 2, 2);
  bitmap->touch();
  bitmap->disposeBuffer();
  EXPECT_EQ(bitmap->getPixels(), nullptr);
  EXPECT_NE(bitmap->lock(BitmapImpl::WRITE), nullptr);
  bitmap->unlock();
}

TEST(Duplicate, CopyHasItsOwnPixelsAndNoGLTexture) {
  uint8_t data[4] = {1, 2, 3, 4};
  auto bitmap = make<BitmapImpl>(IImageBase::LUMINANCE, 4, 1, data, 4);
  bitmap->setNameGL(5, 1);
  auto copy = boost::static_pointer_cast<BitmapImpl>(bitmap->duplicate());
  ASSERT_TRUE(copy);
  ASSERT_NE(copy->getPixels(), nullptr);
  EXPECT_NE(copy->getPixels(), bitmap->getPixels());
  EXPECT_EQ(copy->getPixels()[3], 4);
  EXPECT_EQ(copy->getNameGL(), 0u);
  EXPECT_TRUE(copy->checkImageUpdates());
}

TEST(Duplicate, CopyOfADisposedBitmapHasNoBuffer) {
  auto bitmap = make<BitmapImpl>(IImageBase::RGB, 2, 2);
  auto copy = boost::static_pointer_cast<BitmapImpl>(bitmap->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getPixels(), nullptr);
  EXPECT_EQ(copy->getBufferSize(), bitmap->getBufferSize());
}

}  // namespace
