/*
 * Checks how a bitmap lays out, fills, tracks and converts its pixels. A format word and a size
 * fix the number of mip levels and the byte count; pixels then arrive through a constructor, set,
 * a lock or one of the two factories, and lower levels are derived from the base level where the
 * format allows it. Writes advance a change counter that checkImageUpdates reads and clears as a
 * pending change, so several tests drain it before the step they measure. Refusals are matched by
 * error code and by the text of the failed condition. Parameterized tables hold the cases whose
 * numbers matter.
 */
#include "qv_Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qv_SceneTestSupport.h"

namespace {

using qv::BitmapImpl;
using qv::IImageBase;
using qvtest::make;

// ---- levels and sizes ----------------------------------------------------------------------

struct LevelCase {
  // The format is the whole word, so it may carry the NO_MIPMAPS flag beside the id. The bytes are
  // the sum over the levels, not the size of the base level alone.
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

// RGB 64 x 16 has 1024 + 256 + 64 + 16 + 4 + 2 + 1 = 1367 pixels, times 3 bytes = 4101. ETC is
// stored in 4 x 4 blocks of 8 bytes, and a smaller level still takes one block: 8 x 8 gives 32 + 8
// + 8 + 8 = 56, and 3 x 5 rounds up to 1 x 2 blocks = 16. A side that is not a power of two, such
// as 100, leaves just the base level.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Levels,
    testing::Values(LevelCase{IImageBase::RGB, 1, 1, 1, 3}, LevelCase{IImageBase::LUMINANCE, 1, 256, 9, 511},
                    LevelCase{IImageBase::RGBA, 256, 256, 9, 349524}, LevelCase{IImageBase::RGB, 64, 16, 7, 4101},
                    LevelCase{IImageBase::RGB_ETC, 8, 8, 4, 56}, LevelCase{IImageBase::RGB565, 4, 2, 3, 22},
                    LevelCase{IImageBase::RGBA, 100, 64, 1, 25600},
                    LevelCase{IImageBase::RGBA | IImageBase::NO_MIPMAPS, 64, 64, 1, 16384},
                    LevelCase{IImageBase::RGB_ETC, 3, 5, 1, 16}));

TEST(Construction, DataShorterThanTheBaseLevelIsRefused) {
  // One byte less than the 16 that a 3 x 5 ETC image needs once its sides are rounded up to whole
  // blocks.
  std::vector<uint8_t> data(15);
  EXPECT_QV_THROW(make<BitmapImpl>(IImageBase::RGB_ETC, 3, 5, data.data(), 15), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "dataSize < expectedImageSize");
  EXPECT_QV_THROW(make<BitmapImpl>(IImageBase::RGB, 2, 2, nullptr, 12), KW_OZM_EXCEPTION_NULL_POINTER, "!imageData");
}

TEST(Construction, DataFillsTheBaseLevel) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The 12 bytes cover the 2 x 2 base level of 3-byte pixels; the 1 x 1 level below it is not part
  // of the input. Filling the pixels counts as one change, hence the counter of 1.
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

// An accepted word comes back from getFormat unchanged, flags included; a refused one throws from
// the constructor, so no bitmap exists afterwards.
TEST_P(FormatWord, IdAndFlagsAreChecked) {
  const FormatCase& c = GetParam();
  if (c.message == nullptr) {
    auto bitmap = make<BitmapImpl>(c.format, 4, 4);
    EXPECT_EQ(bitmap->getFormat(), c.format);
  } else {
    EXPECT_QV_THROW(make<BitmapImpl>(c.format, 4, 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, c.message);
  }
}

// 0x8064 is id 0x64 (100) with the no-mipmaps bit 0x8000. 0x9064 and 0x10064 each add a bit
// outside the known flags, so they fail on the flag and not on the id. 95 and 108 are unknown ids,
// while 106 is recognised but refused with a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Words, FormatWord,
    testing::Values(FormatCase{0x8064, nullptr}, FormatCase{0x9064, "Unknown image flag is set"},
                    FormatCase{0x10064, "Unknown image flag is set"}, FormatCase{95, "Unknown image format"},
                    FormatCase{108, "Unknown image format"},
                    FormatCase{106, "24-bit depth textures are supported only under OpenGL ES 3.0"}));

// getImageFormat strips the flag that getFormat keeps, so code that chooses by pixel layout must
// compare the former. A 4 x 4 image would have three levels without the flag.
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
  // A new bitmap starts with a change pending, and asking clears it: the second call finds nothing
  // new.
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

// Gives the test access to the protected change counter, so that its wrap-around can be reached
// without two billion locks.
class CounterProbe : public BitmapImpl {
 public:
  CounterProbe() : BitmapImpl(IImageBase::RGB, 1, 1) {}
  void setCount(int32_t count) { m_changeCount = count; }
};

TEST(ChangeTracking, CounterRunsThroughNegativeValuesAndSkipsZero) {
  auto bitmap = make<CounterProbe>();
  // The buffer is allocated before the counter is set, so that the locks below add just the step
  // of the write and no step for a fresh buffer.
  bitmap->touch();
  bitmap->setCount(0x7FFFFFFF);
  bitmap->lock(BitmapImpl::WRITE);
  bitmap->unlock();
  // One step past 0x7FFFFFFF is 0x80000000, a negative value as int32_t, which is why the
  // comparison is made unsigned. From -1 the next value would be 0, and the counter goes on to 1
  // instead.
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
  // The refused call must leave the first lock's state alone: the mode is still WRITE afterwards,
  // not READ.
  EXPECT_QV_THROW(bitmap->lock(BitmapImpl::READ), KW_OZM_EXCEPTION_ILLEGAL_STATE, "m_isLocked");
  EXPECT_TRUE(bitmap->isLocked());
  EXPECT_EQ(bitmap->getLockMode(), BitmapImpl::WRITE);
  bitmap->unlock();
  // Unlocking a bitmap that is not locked does nothing and does not throw.
  bitmap->unlock();
  EXPECT_FALSE(bitmap->isLocked());
}

TEST(Locking, SetWritesTheBaseLevelThroughALock) {
  auto bitmap = make<BitmapImpl>(IImageBase::LUMINANCE, 2, 1);
  uint8_t data[2] = {7, 9};
  // Two LUMINANCE pixels need 2 bytes, so a size of 1 is refused before anything is copied.
  EXPECT_QV_THROW(bitmap->set(data, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "size < imageSize");
  EXPECT_QV_THROW(bitmap->set(nullptr, 2), KW_OZM_EXCEPTION_NULL_POINTER, "!data");
  // Drains the change pending since construction, so that the result at the end can come only from
  // set.
  bitmap->checkImageUpdates();
  bitmap->set(data, 2);
  EXPECT_FALSE(bitmap->isLocked());
  EXPECT_EQ(bitmap->getPixels()[1], 9);
  EXPECT_TRUE(bitmap->checkImageUpdates());
}

// Disposing drops the pixels but not the bitmap: format and size stay known, so the next lock can
// allocate a buffer again. A pointer taken from getPixels before disposeBuffer must not be used
// after it.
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
  // Gives the source a texture name, so that a copy which took it over would show. Two bitmaps
  // sharing one name would both claim the same GL texture.
  bitmap->setNameGL(5, 1);
  auto copy = boost::static_pointer_cast<BitmapImpl>(bitmap->duplicate());
  ASSERT_TRUE(copy);
  ASSERT_NE(copy->getPixels(), nullptr);
  EXPECT_NE(copy->getPixels(), bitmap->getPixels());
  EXPECT_EQ(copy->getPixels()[3], 4);
  EXPECT_EQ(copy->getNameGL(), 0u);
  // The copy has its own change pending, whatever the source has already reported.
  EXPECT_TRUE(copy->checkImageUpdates());
}

TEST(Duplicate, CopyOfADisposedBitmapHasNoBuffer) {
  // Built from a size alone and never touched, locked or given data, so there is no pixel buffer
  // to copy. getBufferSize still answers, because it follows from format and size and not from an
  // allocation.
  auto bitmap = make<BitmapImpl>(IImageBase::RGB, 2, 2);
  auto copy = boost::static_pointer_cast<BitmapImpl>(bitmap->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getPixels(), nullptr);
  EXPECT_EQ(copy->getBufferSize(), bitmap->getBufferSize());
}

// ---- derived mip levels ---------------------------------------------------------------------

struct MipCase {
  const char* name;
  int32_t format, width, height;
  std::vector<uint8_t> base;
  // The bytes of level 1.
  std::vector<uint8_t> next;
};

// Runs one small image per pixel layout through the constructor, which derives the lower levels
// from the data it is given.
class DerivedLevel : public testing::TestWithParam<MipCase> {};

TEST_P(DerivedLevel, IsTheTruncatedAverageOfTheLevelAbove) {
  const MipCase& c = GetParam();
  auto bitmap = make<BitmapImpl>(c.format, c.width, c.height, c.base.data(), int32_t(c.base.size()));
  // An assertion and not an expectation, because levelOffset(1) below has a meaning only when
  // there is a second level.
  ASSERT_GE(bitmap->getMipLevelCount(), 2);
  const uint8_t* level1 = bitmap->getPixels() + bitmap->levelOffset(1);
  EXPECT_EQ(std::vector<uint8_t>(level1, level1 + c.next.size()), c.next);
}

// 16-bit pixels are little-endian words.
std::vector<uint8_t> words(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes;
  // The low byte goes first: 0x1E2D becomes 2D 1E.
  for (uint16_t v : values) {
    bytes.push_back(uint8_t(v & 0xFF));
    bytes.push_back(uint8_t(v >> 8));
  }
  return bytes;
}

// Red takes the top five bits, then green and blue with five each, and alpha the lowest bit, so
// rgba5551(31, 0, 0, 1) is 0xF801. Nothing is masked: a colour above 31 or an alpha above 1 would
// spill into the next field.
uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return uint16_t((r << 11) | (g << 6) | (b << 1) | a);
}

// Channels are averaged separately and the fraction is dropped: red 0 + 255 + 255 + 254 = 764
// gives 191. An image one pixel wide or high averages pairs, as 1 and 2 give 1. Packed formats are
// averaged per field, not per word: in Rgba4444 the second digits F + E + C + A = 51 give C. A
// one-bit alpha survives only if every source pixel has it, since 3 / 4 truncates to 0.
INSTANTIATE_TEST_SUITE_P(
    Filters, DerivedLevel,
    testing::Values(
        // Four colours of a 2 x 2 image average to one pixel.
        MipCase{"Rgba4Colours",
                IImageBase::RGBA,
                2,
                2,
                {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255},
                {127, 127, 127, 255}},
        MipCase{"RgbaRedTruncates",
                IImageBase::RGBA,
                2,
                2,
                {0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 254, 0, 0, 0},
                {191, 0, 0, 0}},
        MipCase{"LuminanceRowPair", IImageBase::LUMINANCE, 2, 1, {1, 2}, {1}},
        MipCase{"LuminanceColumnPairs", IImageBase::LUMINANCE, 1, 4, {0, 10, 20, 30}, {5, 25}},
        MipCase{"AlphaBlocks", IImageBase::ALPHA, 4, 2, {0, 4, 8, 12, 4, 8, 12, 16}, {4, 12}},
        MipCase{"LuminanceAlpha", IImageBase::LUMINANCE_ALPHA, 2, 2, {10, 1, 20, 2, 30, 3, 40, 5}, {25, 2}},
        MipCase{"Rgb", IImageBase::RGB, 2, 2, {3, 0, 9, 5, 0, 9, 7, 0, 9, 9, 1, 9}, {6, 0, 9}},
        MipCase{"Rgb565Green", IImageBase::RGB565, 2, 2,
                words({uint16_t(63 << 5), uint16_t(63 << 5), uint16_t(63 << 5), uint16_t(62 << 5)}),
                words({uint16_t(62 << 5)})},
        MipCase{"Rgb565Channels", IImageBase::RGB565, 2, 1,
                words({uint16_t((31 << 11) | (10 << 5) | 4), uint16_t((20 << 11) | (13 << 5) | 7)}),
                words({uint16_t((25 << 11) | (11 << 5) | 5)})},
        MipCase{"Rgba5551AlphaNeedsAllFour", IImageBase::RGBA5551, 2, 2,
                words({rgba5551(31, 0, 0, 1), rgba5551(31, 0, 0, 1), rgba5551(31, 0, 0, 1), rgba5551(31, 0, 0, 0)}),
                words({rgba5551(31, 0, 0, 0)})},
        MipCase{"Rgba5551RowKeepsRed", IImageBase::RGBA5551, 2, 1,
                words({rgba5551(31, 2, 3, 1), rgba5551(31, 4, 5, 1)}), words({rgba5551(31, 3, 4, 1)})},
        MipCase{"Rgba5551RedOne", IImageBase::RGBA5551, 2, 1, words({rgba5551(1, 0, 0, 0), rgba5551(1, 0, 0, 0)}),
                words({rgba5551(1, 0, 0, 0)})},
        MipCase{"Rgba4444", IImageBase::RGBA4444, 2, 2, words({0x0F0F, 0x1E2D, 0x3C4B, 0x5A69}), words({0x2C3C})}),
    [](const testing::TestParamInfo<MipCase>& info) { return std::string(info.param.name); });

TEST(DerivedLevels, EachLevelComesFromTheOneAboveDownToOnePixel) {
  // 64 x 16 RGB: six derived levels, the last two from single rows.
  std::vector<uint8_t> base(64 * 16 * 3);
  // Neighbouring pixels differ under this pattern, so a filter that picks the wrong pixel or row
  // gives other bytes; a flat colour would hide that.
  for (size_t i = 0; i < base.size(); ++i) base[i] = uint8_t((i * 7) & 0xFF);
  auto bitmap = make<BitmapImpl>(IImageBase::RGB, 64, 16, base.data(), int32_t(base.size()));
  ASSERT_EQ(bitmap->getMipLevelCount(), 7);
  // Recompute the chain with the filter itself, level by level.
  std::vector<uint8_t> level = base;
  int32_t w = 64, h = 16;
  for (int32_t i = 1; i < 7; ++i) {
    // A side stops at 1 while the other goes on halving: 64 x 16, 32 x 8, 16 x 4, 8 x 2, 4 x 1, 2
    // x 1, 1 x 1.
    const int32_t nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    std::vector<uint8_t> next(size_t(nw * nh * 3));
    BitmapImpl::generateMipLevelRGB(level.data(), w, h, next.data());
    const uint8_t* stored = bitmap->getPixels() + bitmap->levelOffset(i);
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + next.size()), next) << "level " << i;
    // The next round starts from the recomputed level, not from the bitmap's bytes, so the
    // expected chain stays independent of what the bitmap stored.
    level = next;
    w = nw;
    h = nh;
  }
  // The filter itself on a 4 x 1 row: pairs of horizontal neighbours.
  const uint8_t row[12] = {0, 0, 0, 10, 20, 30, 100, 100, 100, 50, 60, 71};
  uint8_t halved[6] = {};
  BitmapImpl::generateMipLevelRGB(row, 4, 1, halved);
  // The last channel is (100 + 71) / 2 = 85.5, stored as 85.
  EXPECT_EQ(std::vector<uint8_t>(halved, halved + 6), (std::vector<uint8_t>{5, 10, 15, 75, 80, 85}));
}

TEST(DerivedLevels, WriteBaseLevelDerivesOnUnlockAndWriteDoesNot) {
  auto bitmap = make<BitmapImpl>(IImageBase::LUMINANCE, 2, 2);
  uint8_t* pixels = bitmap->lock(BitmapImpl::WRITE);
  // The four base pixels fill bytes 0 to 3, so byte 4 is the single pixel of level 1.
  pixels[0] = 10, pixels[1] = 20, pixels[2] = 30, pixels[3] = 40, pixels[4] = 99;
  bitmap->unlock();
  EXPECT_EQ(bitmap->getPixels()[4], 99);  // the caller's own lower level stays
  // The mode alone asks for the derivation; no pixel is written under this lock. Unlocking
  // replaces the 99 with (10 + 20 + 30 + 40) / 4 = 25.
  pixels = bitmap->lock(BitmapImpl::WRITE_BASE_LEVEL);
  bitmap->unlock();
  EXPECT_EQ(bitmap->getPixels()[4], 25);
}

TEST(DerivedLevels, NothingIsDerivedWithoutMipmapsOrForCompressedPixels) {
  uint8_t data[8] = {10, 20, 30, 40, 0, 0, 0, 0};
  auto flagged = make<BitmapImpl>(IImageBase::LUMINANCE | IImageBase::NO_MIPMAPS, 2, 2, data, 4);
  EXPECT_EQ(flagged->getMipLevelCount(), 1);
  EXPECT_EQ(flagged->getBufferSize(), 4);
  // ETC levels hold what was written into them.
  auto etc = make<BitmapImpl>(IImageBase::RGB_ETC, 8, 8);
  uint8_t* pixels = etc->lock(BitmapImpl::WRITE);
  std::fill(pixels, pixels + etc->getBufferSize(), uint8_t(0x5A));
  etc->unlock();
  pixels = etc->lock(BitmapImpl::WRITE_BASE_LEVEL);
  // Clears just the base level, which is 32 of the 56 bytes. Bytes 32 and 55, the first and last
  // below it, must keep the earlier fill.
  std::fill(pixels, pixels + 32, uint8_t(0));
  etc->unlock();
  EXPECT_EQ(etc->getPixels()[32], 0x5A);
  EXPECT_EQ(etc->getPixels()[55], 0x5A);
}

// ---- factories -------------------------------------------------------------------------------

TEST(IntArray, PackedColoursBecomeRgbaBytes) {
  // Each word is 0xAARRGGBB and is stored as the bytes R, G, B, A: 0x11223344 becomes 22 33 44 11.
  // The size argument counts pixels, not bytes.
  const uint32_t pixels[4] = {0x80FF0000u, 0xFF00FF00u, 0x000000FFu, 0x11223344u};
  auto bitmap = BitmapImpl::createFromIntArray(2, 2, pixels, 4, false);
  EXPECT_EQ(bitmap->getFormat(), IImageBase::RGBA);
  EXPECT_EQ(bitmap->getMipLevelCount(), 2);
  EXPECT_FALSE(bitmap->isLocked());
  const uint8_t* p = bitmap->getPixels();
  EXPECT_EQ(std::vector<uint8_t>(p, p + 16),
            (std::vector<uint8_t>{255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 0x22, 0x33, 0x44, 0x11}));
  // The derived level of the four.
  EXPECT_EQ(std::vector<uint8_t>(p + 16, p + 20),
            (std::vector<uint8_t>{(255 + 0x22) / 4, (255 + 0x33) / 4, (255 + 0x44) / 4, (128 + 255 + 0x11) / 4}));
}

TEST(IntArray, FlagGivesOneLevelAndBadArgumentsAreRefused) {
  const uint32_t pixels[4] = {0x80FF0000u, 0, 0, 0};
  auto bitmap = BitmapImpl::createFromIntArray(2, 2, pixels, 4, true);
  // The flag argument ends up in the format word, as RGBA with the no-mipmaps bit.
  EXPECT_EQ(bitmap->getFormat(), 0x8064);
  EXPECT_EQ(bitmap->getMipLevelCount(), 1);
  EXPECT_QV_THROW(BitmapImpl::createFromIntArray(2, 2, nullptr, 4, false), KW_OZM_EXCEPTION_NULL_POINTER, "!data");
  EXPECT_QV_THROW(BitmapImpl::createFromIntArray(2, 2, pixels, 3, false), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "dataSize < width * height");
}

struct PaletteCase {
  int32_t paletteBytes;
  bool accepted;
};

class PaletteLength : public testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteLength, ShortPalettesMustHoldWholeEntries) {
  const PaletteCase& c = GetParam();
  std::vector<uint8_t> palette(size_t(c.paletteBytes));
  // Entry 0 is 1, 2, 3 and entry 1 is 4, 5, 6, so the indices 1, 0 must give the two entries in
  // swapped order.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i + 1);
  const uint8_t indices[2] = {1, 0};
  if (c.accepted) {
    auto bitmap = BitmapImpl::createFromPaletted(IImageBase::RGB, 2, 1, indices, 2, palette.data(), c.paletteBytes);
    const uint8_t* p = bitmap->getPixels();
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
  } else {
    EXPECT_QV_THROW(BitmapImpl::createFromPaletted(IImageBase::RGB, 2, 1, indices, 2, palette.data(), c.paletteBytes),
                    KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "(paletteDataSize < 256 * bytesPerPixel) && (paletteDataSize % bytesPerPixel != 0)");
  }
}

// A palette of fewer than 256 * 3 = 768 bytes must divide by 3: 6 holds two entries, 7 is refused.
// From 768 bytes on the remainder no longer matters, so 770 passes although two bytes are left
// over.
INSTANTIATE_TEST_SUITE_P(Lengths, PaletteLength,
                         testing::Values(PaletteCase{6, true}, PaletteCase{770, true}, PaletteCase{7, false},
                                         PaletteCase{768, true}));

TEST(Paletted, IndexBeyondAShortPaletteIsRefused) {
  const uint8_t palette[6] = {1, 2, 3, 4, 5, 6};
  // Six bytes hold two RGB entries, so the valid indices are 0 and 1, and the 2 in third place is
  // refused.
  const uint8_t indices[4] = {0, 1, 2, 1};
  EXPECT_QV_THROW(BitmapImpl::createFromPaletted(IImageBase::RGB, 2, 2, indices, 4, palette, 6),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "paletteDataSize / bytesPerPixel");
  // A full palette takes every byte value.
  std::vector<uint8_t> full(256 * 2);
  // Both bytes of entry n are n, so a pixel shows directly which entry it was taken from.
  for (size_t i = 0; i < full.size(); ++i) full[i] = uint8_t(i / 2);
  const uint8_t high[2] = {255, 7};
  auto bitmap = BitmapImpl::createFromPaletted(IImageBase::RGB565, 2, 1, high, 2, full.data(), int32_t(full.size()));
  EXPECT_EQ(bitmap->getPixels()[0], 255);
  EXPECT_EQ(bitmap->getPixels()[2], 7);
}

TEST(Paletted, BadArgumentsAreRefused) {
  const uint8_t palette[8] = {};
  const uint8_t indices[4] = {};
  EXPECT_QV_THROW(BitmapImpl::createFromPaletted(IImageBase::RGB, 2, 2, nullptr, 4, palette, 6),
                  KW_OZM_EXCEPTION_NULL_POINTER, "!imageData || !paletteData");
  EXPECT_QV_THROW(BitmapImpl::createFromPaletted(IImageBase::RGB, 2, 2, indices, 4, nullptr, 6),
                  KW_OZM_EXCEPTION_NULL_POINTER, "!imageData || !paletteData");
  EXPECT_QV_THROW(BitmapImpl::createFromPaletted(IImageBase::RGB, 2, 2, indices, 3, palette, 6),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "imageDataSize < width * height");
  // Sixteen indices are enough for 4 x 4 pixels, so it is the format that is refused: compressed
  // blocks cannot be filled pixel by pixel from a palette.
  EXPECT_QV_THROW(BitmapImpl::createFromPaletted(IImageBase::RGB_ETC, 4, 4, indices, 16, palette, 8),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "image->getImageFormat() == IImageBase::RGB_ETC");
  EXPECT_QV_THROW(BitmapImpl::createFromPaletted(95, 2, 2, indices, 4, palette, 6), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "Unknown image format");
}

}  // namespace
