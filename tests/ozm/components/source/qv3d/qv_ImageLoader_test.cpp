// The image file loaders on files made by the fixture writers (libpng's
// and libjpeg's own writers, PKM and KTX laid out by the tool), and the
// PNG loader against libpng's simplified API over the PNG suite.
#include "qv_ImageLoader.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "ozm_Memory.h"
#include "qv_ImageFixtures.h"
#include "qv_Storage.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qvtool::Bytes;
using qvtool::KtxDesc;
using qvtool::PngChunk;
using qvtool::PngDesc;

// Copies the bytes of level 0. The bitmap must have pixels, since the pointer is used without a
// check.
std::vector<uint8_t> baseLevel(const qv::BitmapImpl& bitmap) {
  const uint8_t* p = bitmap.getPixels();
  int32_t size = qv::ImageBaseImpl::levelSize(bitmap.getImageFormat(), bitmap.getWidth(), bitmap.getHeight());
  return std::vector<uint8_t>(p, p + size);
}

// Copies the bytes of mipmap level i. The sides halve per level and stop at 1: a 4 x 1 image at
// level 2 gives 4 >> 2 = 1 and 1 >> 2 = 0, raised to 1.
std::vector<uint8_t> level(const qv::BitmapImpl& bitmap, int32_t i) {
  int32_t w = bitmap.getWidth() >> i, h = bitmap.getHeight() >> i;
  int32_t size = qv::ImageBaseImpl::levelSize(bitmap.getImageFormat(), w > 0 ? w : 1, h > 0 ? h : 1);
  const uint8_t* p = bitmap.getPixels() + bitmap.levelOffset(i);
  return std::vector<uint8_t>(p, p + size);
}

// ---- PNG ----------------------------------------------------------------------------------

struct PngCase {
  // Also the suffix of the test's name, so it must be unique in the table and use only characters
  // that gtest accepts there.
  const char* name;
  // A function and not a finished description, because many cases need several statements to fill
  // one in.
  std::function<PngDesc()> desc;
  int32_t format;
  // The expected bytes of the base level, row by row with the channels interleaved.
  std::vector<uint8_t> pixels;
};

// gtest finds this by its name and uses it in failure messages, in place of a dump of the struct's
// bytes.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// Samples are given one per element whatever the bit depth, interleaved by channel. Palette,
// transparency and interlacing keep their defaults, and the cases below set them afterwards.
PngDesc png(uint32_t w, uint32_t h, int colorType, int depth, std::vector<uint16_t> samples) {
  PngDesc s;
  s.width = w;
  s.height = h;
  s.colorType = colorType;
  s.bitDepth = depth;
  s.samples = std::move(samples);
  return s;
}

class PngTable : public testing::TestWithParam<PngCase> {};

TEST_P(PngTable, DecodesToTheEngineFormat) {
  Bytes file = qvtool::writePng(GetParam().desc());
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadPNG(int32_t(file.size()), file.data(), 0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getFormat(), GetParam().format);
  // The loader has to unlock the bitmap it filled before handing it over.
  EXPECT_FALSE(bitmap->isLocked());
  EXPECT_EQ(baseLevel(*bitmap), GetParam().pixels);
}

// The third argument of png() is the colour type of the PNG standard: 0 grey, 2 RGB, 3 palette, 4
// grey with alpha, 6 RGBA. The fourth is the bit depth.
INSTANTIATE_TEST_SUITE_P(
    Table, PngTable,
    testing::Values(PngCase{"OneBitGreySpansTheByte",
                            [] {
                              // Three one-bit samples fill only part of a byte, so the loader must
                              // stop at the width and ignore the padding bits. A set bit becomes
                              // 255.
                              return png(3, 1, 0, 1, {0, 1, 0});
                            },
                            qv::IImageBase::LUMINANCE,
                            {0, 255, 0}},
                    PngCase{"OneBitGreyKeyedOnWhite",
                            [] {
                              PngDesc s = png(2, 1, 0, 1, {1, 0});
                              s.hasTransparentColor = true;
                              // The key is given in the file's own units, 1 and not 255. The pixel
                              // equal to it gets alpha 0 and the other stays opaque, which adds an
                              // alpha channel to the format.
                              s.transparentColor[0] = 1;
                              return s;
                            },
                            qv::IImageBase::LUMINANCE_ALPHA,
                            {255, 0, 0, 255}},
                    PngCase{"TwoBitGreyTimes85",
                            [] {
                              // Two bits hold 0 to 3, and 255 / 3 = 85 spreads them over the whole
                              // byte.
                              return png(4, 1, 0, 2, {0, 1, 2, 3});
                            },
                            qv::IImageBase::LUMINANCE,
                            {0, 85, 170, 255}},
                    PngCase{"FourBitGreyKeyIsScaledToo",
                            [] {
                              // Four-bit values are multiplied by 17: 15 becomes 255 and 14
                              // becomes 238. The key 15 must match the first pixel alone, whether
                              // it is compared before or after the scaling.
                              PngDesc s = png(2, 1, 0, 4, {15, 14});
                              s.hasTransparentColor = true;
                              s.transparentColor[0] = 15;
                              return s;
                            },
                            qv::IImageBase::LUMINANCE_ALPHA,
                            {255, 0, 238, 255}},
                    PngCase{"EightBitGrey",
                            [] {
                              return png(2, 1, 0, 8, {7, 200});
                            },
                            qv::IImageBase::LUMINANCE,
                            {7, 200}},
                    PngCase{"SixteenBitGreyKeepsTheHighByteAndDropsTheKey",
                            [] {
                              // The first pixel equals the key, yet the result has no alpha
                              // channel: 0x1234 just becomes 0x12.
                              PngDesc s = png(2, 1, 0, 16, {0x1234, 0xFF00});
                              s.hasTransparentColor = true;
                              s.transparentColor[0] = 0x1234;
                              return s;
                            },
                            qv::IImageBase::LUMINANCE,
                            {0x12, 0xFF}},
                    PngCase{"RgbKeyIsExact",
                            [] {
                              // The second and third pixels differ from the key by one in a single
                              // channel and must stay opaque.
                              PngDesc s = png(3, 1, 2, 8, {10, 20, 30, 10, 20, 31, 9, 20, 30});
                              s.hasTransparentColor = true;
                              s.transparentColor[0] = 10;
                              s.transparentColor[1] = 20;
                              s.transparentColor[2] = 30;
                              return s;
                            },
                            qv::IImageBase::RGBA,
                            {10, 20, 30, 0, 10, 20, 31, 255, 9, 20, 30, 255}},
                    PngCase{"SixteenBitRgbWithKeyStaysRgb",
                            [] {
                              // The pixel equals the key in all three channels, and still the
                              // 16-bit key is ignored and the format stays RGB.
                              PngDesc s = png(1, 1, 2, 16, {0x0102, 0x0304, 0x0506});
                              s.hasTransparentColor = true;
                              s.transparentColor[0] = 0x0102;
                              s.transparentColor[1] = 0x0304;
                              s.transparentColor[2] = 0x0506;
                              return s;
                            },
                            qv::IImageBase::RGB,
                            {1, 3, 5}},
                    PngCase{"PaletteOfTenWithThreeAlphas",
                            [] {
                              PngDesc s = png(10, 1, 3, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
                              for (int i = 0; i < 10; ++i)
                                s.palette.insert(s.palette.end(), {uint8_t(i), uint8_t(10 * i), 7});
                              // There are fewer alphas than palette entries. Entries 3 to 9 have
                              // none of their own and count as opaque, 255.
                              s.paletteAlphas = {0, 100, 200};
                              return s;
                            },
                            qv::IImageBase::RGBA,
                            {0, 0,  7, 0,   1, 10, 7, 100, 2, 20, 7, 200, 3, 30, 7, 255, 4, 40, 7, 255,
                             5, 50, 7, 255, 6, 60, 7, 255, 7, 70, 7, 255, 8, 80, 7, 255, 9, 90, 7, 255}},
                    PngCase{"FourBitPaletteWithoutAlphasIsRgb",
                            [] {
                              // The indices 2, 0, 1 pick the palette's triples in that order, so
                              // 7, 8, 9 comes first. At four bits each they take a byte and a
                              // half.
                              PngDesc s = png(3, 1, 3, 4, {2, 0, 1});
                              s.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
                              return s;
                            },
                            qv::IImageBase::RGB,
                            {7, 8, 9, 1, 2, 3, 4, 5, 6}},
                    PngCase{"GreyAlpha",
                            [] {
                              return png(1, 1, 4, 8, {50, 60});
                            },
                            qv::IImageBase::LUMINANCE_ALPHA,
                            {50, 60}},
                    PngCase{"RgbaSixteenBit",
                            [] {
                              // The high byte of each 16-bit sample is kept, so 0xDDFF gives 0xDD.
                              return png(1, 1, 6, 16, {0xAA00, 0xBB00, 0xCC00, 0xDDFF});
                            },
                            qv::IImageBase::RGBA,
                            {0xAA, 0xBB, 0xCC, 0xDD}},
                    PngCase{"InterlacedRowsComeOutWhole",
                            [] {
                              std::vector<uint16_t> samples;
                              // 9 * 9 * 3 = 243 samples stay below 251, so each has a value of its
                              // own and a pixel put in the wrong place by the interlacing passes
                              // shows up.
                              for (uint16_t i = 0; i < 9 * 9 * 3; ++i) samples.push_back(uint16_t(i % 251));
                              PngDesc s = png(9, 9, 2, 8, samples);
                              s.interlaced = true;
                              return s;
                            },
                            qv::IImageBase::RGB,
                            [] {
                              std::vector<uint8_t> p;
                              for (int i = 0; i < 9 * 9 * 3; ++i) p.push_back(uint8_t(i % 251));
                              return p;
                            }()}),
    [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

TEST(Png, PowerOfTwoImageDerivesItsLevelsUnlessNoMipmaps) {
  Bytes file = qvtool::writePng(png(2, 2, 0, 8, {0, 10, 20, 30}));
  intrusive_ptr<qv::BitmapImpl> mipmapped = qv::loadPNG(int32_t(file.size()), file.data(), 0);
  ASSERT_TRUE(mipmapped);
  ASSERT_EQ(mipmapped->getMipLevelCount(), 2);
  // Level 1 is the average of the four pixels: (0 + 10 + 20 + 30) / 4 = 15.
  EXPECT_EQ(level(*mipmapped, 1), std::vector<uint8_t>{15});
  intrusive_ptr<qv::BitmapImpl> single = qv::loadPNG(int32_t(file.size()), file.data(), qv::IImageBase::NO_MIPMAPS);
  ASSERT_TRUE(single);
  // The flag passed to the loader becomes part of the bitmap's format, and the second level is
  // left out.
  EXPECT_EQ(single->getFormat(), qv::IImageBase::LUMINANCE | qv::IImageBase::NO_MIPMAPS);
  EXPECT_EQ(single->getMipLevelCount(), 1);
}

TEST(Png, NotAPngIsNull) {
  Bytes file = qvtool::writePng(png(1, 1, 0, 8, {1}));
  EXPECT_FALSE(qv::loadPNG(int32_t(file.size()), nullptr, 0));
  // Seven bytes are less than the eight-byte PNG signature. As with the null data above and the
  // damaged signature below, the answer is null and not an exception.
  EXPECT_FALSE(qv::loadPNG(7, file.data(), 0));
  file[1] = 'Q';
  EXPECT_FALSE(qv::loadPNG(int32_t(file.size()), file.data(), 0));
}

// Cuts a PNG at every length from the signature to the end: each gives
// null, and nothing the loader took from the heap is left behind.
TEST(Png, TruncatedFileIsNullAndLeaksNothing) {
  std::vector<uint16_t> samples;
  // The samples run through the values 0 to 255, so the palette variant below needs 256 entries
  // for its indices to be valid.
  for (int i = 0; i < 16 * 16 * 4; ++i) samples.push_back(uint16_t((i * 37) % 256));
  for (int colorType : {3, 6}) {
    PngDesc desc = png(16, 16, colorType, 8, samples);
    if (colorType == 3) {
      for (int i = 0; i < 256; ++i) desc.palette.insert(desc.palette.end(), {uint8_t(i), 0, 0});
      // A palette image has one sample per pixel, where RGBA has four.
      desc.samples.resize(16 * 16);
    }
    Bytes file = qvtool::writePng(desc);
    // The whole file has to load, or the failures below would say nothing about the cuts. The
    // bitmap is a temporary, released before the blocks are counted.
    ASSERT_TRUE(qv::loadPNG(int32_t(file.size()), file.data(), 0));
    const int32_t before = ozm_memory_live_blocks();
    // Up to the end of IDAT: the 12-byte IEND chunk is the last thing read.
    for (size_t cut = 8; cut < file.size() - 12; ++cut) {
      Bytes part(file.begin(), file.begin() + cut);
      EXPECT_FALSE(qv::loadPNG(int32_t(part.size()), part.data(), 0)) << "cut at " << cut;
    }
    EXPECT_EQ(ozm_memory_live_blocks(), before);
  }
}

// A header announcing 40000 x 40000 RGBA (6.4 GB) is refused before any
// buffer is made for it.
TEST(Png, HeaderBeyondTheLargestLevelIsNull) {
  Bytes file = qvtool::writePng(png(1, 1, 6, 8, {1, 2, 3, 4}));
  // IHDR: length at 8, type at 12, width at 16, height at 20, CRC at 29.
  for (int at : {16, 20}) {
    // Writes 0x00009C40, which is 40000, in big-endian order over the width and then the height.
    file[at] = 0;
    file[at + 1] = 0;
    file[at + 2] = 0x9C;
    file[at + 3] = 0x40;
  }
  // The CRC covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12. With the old CRC
  // left in place the file could be refused for a bad checksum, and the size limit would not be
  // tested.
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), file.data() + 12, 17));
  for (int i = 0; i < 4; ++i) file[29 + i] = uint8_t(crc >> (24 - 8 * i));
  const int32_t before = ozm_memory_live_blocks();
  EXPECT_FALSE(qv::loadPNG(int32_t(file.size()), file.data(), 0));
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

// Indices past a short palette (the "badpal" kind of file): such pixels
// read as opaque black, from the loader and from the resource loader alike,
// instead of the palette factory's illegal-argument refusal.
Bytes shortPalettePng(bool withAlphas) {
  // The palette has two entries, but the row below holds the indices 0, 1, 5 and 255, so two
  // pixels point past its end.
  std::vector<PngChunk> chunks = {{"IHDR", qvtool::pngHeader(4, 1, 8, 3)}, {"PLTE", {10, 20, 30, 40, 50, 60}}};
  // A single alpha belongs to entry 0. Entry 1 has none and must come out opaque, which tells it
  // apart from the first in the expected pixels.
  if (withAlphas) chunks.push_back({"tRNS", {7}});
  chunks.push_back({"IDAT", qvtool::pngImageData({{0, 1, 5, 255}})});
  chunks.push_back({"IEND", {}});
  return qvtool::assemblePng(chunks);
}

TEST(Png, IndicesPastAShortPaletteReadAsOpaqueBlack) {
  struct Case {
    bool alphas;
    int32_t format;
    std::vector<uint8_t> pixels;
  } cases[] = {{false, qv::IImageBase::RGB, {10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0}},
               {true, qv::IImageBase::RGBA, {10, 20, 30, 7, 40, 50, 60, 255, 0, 0, 0, 255, 0, 0, 0, 255}}};
  for (const Case& c : cases) {
    Bytes file = shortPalettePng(c.alphas);
    intrusive_ptr<qv::BitmapImpl> bitmap;
    EXPECT_NO_THROW(bitmap = qv::loadPNG(int32_t(file.size()), file.data(), 0)) << "alphas " << c.alphas;
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->getFormat(), c.format);
    EXPECT_EQ(baseLevel(*bitmap), c.pixels);
  }
}

TEST(Png, IndicesPastAShortPaletteLoadThroughTheResourceLoader) {
  const test_scratch::Folder folder("badpal");
  const std::string path = folder.path().string() + "/badpal.png";
  const Bytes file = shortPalettePng(false);
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the loader opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  intrusive_ptr<qv::ImageBaseImpl> image;
  EXPECT_NO_THROW(image = qv::StorageImpl::instance()->getImage(path.c_str(), false));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getWidth(), 4);
}

// A chunk that declares more bytes than any file here holds.
constexpr int64_t kHugeChunk = 0x7FFFFF00;

// A type of its own around the chunk name, so that the PrintTo below applies to the parameter.
struct HugeChunk {
  const char* type;
};

void PrintTo(const HugeChunk& c, std::ostream* os) { *os << c.type; }

class HugeAncillaryChunk : public testing::TestWithParam<HugeChunk> {};

// A file of a few dozen bytes (signature, header, the start of a chunk that
// declares about 2 GB) is refused, and the loader takes no more than a
// small bound from the heap at any moment on the way.
TEST_P(HugeAncillaryChunk, IsRefusedWithinASmallBound) {
  // The chunk really holds 12 bytes, starting with a keyword ended by a zero, while its length
  // field says 0x7FFFFF00. A loader that trusted the length would ask for about 2 GB before it
  // noticed the end of the file.
  PngChunk huge{GetParam().type, {'k', 'e', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0}, kHugeChunk};
  Bytes file = qvtool::assemblePng({{"IHDR", qvtool::pngHeader(1, 1, 8, 0)}, huge});
  const int32_t before = ozm_memory_live_blocks();
  // The peak has to be reset before start is read. From there on the peak can only grow, so the
  // difference below is the most that the load added at one moment.
  ozm_memory_reset_peak();
  const size_t start = ozm_memory_peak_footprint();
  EXPECT_FALSE(qv::loadPNG(int32_t(file.size()), file.data(), 0));
  // Refusal alone is not enough: a loader that allocates the declared size and then fails would
  // also give null, but would go far over these 256 KB.
  EXPECT_LE(ozm_memory_peak_footprint() - start, size_t(256 * 1024)) << file.size() << "-byte file";
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

// A lower-case first letter marks a PNG chunk as ancillary, which lets a decoder skip it.
INSTANTIATE_TEST_SUITE_P(Table, HugeAncillaryChunk,
                         testing::Values(HugeChunk{"tEXt"}, HugeChunk{"zTXt"}, HugeChunk{"iTXt"}, HugeChunk{"pCAL"},
                                         HugeChunk{"sCAL"}, HugeChunk{"sPLT"}, HugeChunk{"iCCP"}, HugeChunk{"eXIf"},
                                         HugeChunk{"prVt"}),
                         [](const testing::TestParamInfo<HugeChunk>& info) { return std::string(info.param.type); });

// Ancillary chunks the engine does not use are skipped, whatever they hold.
TEST(Png, UnusedAncillaryChunksAreSkipped) {
  // A keyword and its zero, followed by text up to 100000 bytes. The iCCP chunk below carries
  // bytes that are no valid profile, and zzZz is an unknown type placed after the image data;
  // neither may stop the load.
  Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  text.resize(100000, 'x');
  Bytes file = qvtool::assemblePng({{"IHDR", qvtool::pngHeader(2, 1, 8, 0)},
                                    {"tEXt", text},
                                    {"iCCP", {'p', 0, 0, 1, 2, 3}},
                                    {"IDAT", qvtool::pngImageData({{7, 200}})},
                                    {"zzZz", Bytes(5000, 1)},
                                    {"IEND", {}}});
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadPNG(int32_t(file.size()), file.data(), 0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(baseLevel(*bitmap), (std::vector<uint8_t>{7, 200}));
}

// ---- PNG suite against libpng's simplified API ----------------------------------------------

using test_support::readBytes;

// Reads a big-endian number, as PNG stores its lengths. The first byte is widened before the
// shift, because as an int a value of 0x80 or more would run into the sign bit.
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The file without its colour-space chunks, so that the simplified API
// leaves the samples as stored (8-bit ones as sRGB, 16-bit ones as linear)
// instead of correcting their gamma; the engine keeps samples as stored.
Bytes withoutColorSpace(const Bytes& file) {
  // The eight signature bytes are not a chunk and are copied as they stand, so the file must have
  // at least that many.
  Bytes out(file.begin(), file.begin() + 8);
  // The condition leaves room for the 12 bytes that even an empty chunk takes, so the length and
  // the type can be read without passing the end.
  for (size_t at = 8; at + 12 <= file.size();) {
    // The whole chunk on file: 4 bytes of length, 4 of type, the data and 4 of CRC. An IHDR with
    // 13 bytes of data takes 25.
    size_t chunk = 12 + be32(&file[at]);
    // A chunk that claims to run past the end is dropped together with what follows it.
    if (at + chunk > file.size()) break;
    std::string type(file.begin() + at + 4, file.begin() + at + 8);
    // Chunks are kept or dropped whole, so the CRCs of those that remain are still right.
    if (type != "gAMA" && type != "sRGB" && type != "iCCP" && type != "cHRM")
      out.insert(out.end(), file.begin() + at, file.begin() + at + chunk);
    at += chunk;
  }
  return out;
}

struct Reference {
  int channels = 0;  // with alpha last when hasAlpha
  bool hasAlpha = false;
  bool sixteen = false;
  // Holds 0 to 255 for 8-bit files and 0 to 65535 when sixteen is set, so a reader has to look at
  // sixteen before comparing.
  std::vector<uint16_t> samples;
};

// Decodes with the simplified API into the engine's channel layout plus an
// alpha channel whenever the file carries transparency, 16-bit files at 16
// bits (linear, so the samples are not converted).
bool referenceDecode(const Bytes& file, int engineChannels, Reference* ref) {
  png_image image;
  // libpng wants the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  // Both flags describe the file and have to be read here, since format is overwritten below with
  // the layout wanted from the decoder.
  ref->hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  ref->sixteen = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
  const bool colour = engineChannels >= 3;
  // Colour follows the engine's result, so that grey is compared with grey, but alpha follows the
  // file. When the engine drops a 16-bit key the reference therefore has one channel more than the
  // engine.
  image.format = (colour ? PNG_FORMAT_FLAG_COLOR : 0) | (ref->hasAlpha ? PNG_FORMAT_FLAG_ALPHA : 0) |
                 (ref->sixteen ? PNG_FORMAT_FLAG_LINEAR : 0);
  ref->channels = int(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
  const size_t count = size_t(image.width) * image.height * ref->channels;
  if (ref->sixteen) {
    ref->samples.resize(count);
    // A row stride of 0 means tightly packed rows. No background is needed, because alpha is kept
    // in the format whenever the file has it.
    if (!png_image_finish_read(&image, nullptr, ref->samples.data(), 0, nullptr)) return false;
  } else {
    std::vector<uint8_t> bytes(count);
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
    ref->samples.assign(bytes.begin(), bytes.end());
  }
  return true;
}

TEST(PngSuite, EveryFileDecodesAndAgreesWithTheSimplifiedApi) {
  const std::string dir = QV_PNGSUITE_DIR;
  DIR* listing = opendir(dir.c_str());
  // Without the suite's folder the test is skipped and not failed.
  if (listing == nullptr) GTEST_SKIP() << "no PNG suite at " << dir;
  std::vector<std::string> names;
  // readdir64: a 32-bit process (the ARM build under qemu) gets no entries
  // from plain readdir when the host's inode numbers do not fit 32 bits.
  while (dirent64* entry = readdir64(listing)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
  }
  closedir(listing);
  // A folder without PNG files would otherwise pass with nothing compared.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Bytes file = readBytes(dir + "/" + name);
    intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadPNG(int32_t(file.size()), file.data(), 0);
    ASSERT_TRUE(bitmap);
    const int32_t channels = qv::ImageBaseImpl::bitsPerPixel(bitmap->getImageFormat()) / 8;
    const bool engineAlpha =
        bitmap->getImageFormat() == qv::IImageBase::RGBA || bitmap->getImageFormat() == qv::IImageBase::LUMINANCE_ALPHA;
    Reference ref;
    ASSERT_TRUE(referenceDecode(withoutColorSpace(file), channels, &ref));
    const std::vector<uint8_t> pixels = baseLevel(*bitmap);
    const int colourChannels = engineAlpha ? channels - 1 : channels;
    const size_t pixelCount = size_t(bitmap->getWidth()) * bitmap->getHeight();
    int mismatches = 0;
    // The count is looked at once per pixel, so a badly decoded file ends soon after five
    // mismatches.
    for (size_t i = 0; i < pixelCount && mismatches < 5; ++i) {
      // The two sides have their own strides: for a 16-bit RGB file with a key the reference has 4
      // channels and the engine 3.
      const uint16_t* r = &ref.samples[i * ref.channels];
      const uint8_t* e = &pixels[i * channels];
      const uint32_t fullAlpha = ref.sixteen ? 65535 : 255;
      // A file without transparency counts as opaque, so an alpha channel in the engine's result
      // would have to be 255 throughout.
      const uint32_t alpha = ref.hasAlpha ? r[ref.channels - 1] : fullAlpha;
      // 16-bit references with alpha are premultiplied: their colour is the
      // stored one only where the pixel is opaque. An engine without alpha
      // (a dropped 16-bit key) keeps the colour the reference hides.
      const bool colourComparable = !ref.sixteen || alpha == fullAlpha;
      for (int c = 0; c < colourChannels && colourComparable; ++c) {
        // The engine keeps the high byte of a 16-bit sample, so the reference is cut down the same
        // way.
        uint32_t expected = ref.sixteen ? r[c] >> 8 : r[c];
        if (e[c] != expected) ++mismatches;
      }
      if (engineAlpha) {
        uint32_t expected = ref.sixteen ? alpha >> 8 : alpha;
        if (e[channels - 1] != expected) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// ---- JPEG ---------------------------------------------------------------------------------

std::vector<uint8_t> gradient(uint32_t w, uint32_t h, int components) {
  // A smooth ramp, which JPEG keeps well. The largest value these tests produce is 40 + 62 + 62 +
  // 60 = 224, for 32 x 32 with three components, so no byte wraps around into a hard edge.
  std::vector<uint8_t> p;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) p.push_back(uint8_t(40 + x * 2 + y * 2 + c * 30));
  return p;
}

TEST(Jpeg, GreyIsLuminanceAndColourIsRgbCloseToTheSource) {
  struct Case {
    int components;
    int32_t format;
  } cases[] = {{1, qv::IImageBase::LUMINANCE}, {3, qv::IImageBase::RGB}};
  for (const Case& c : cases) {
    std::vector<uint8_t> source = gradient(16, 8, c.components);
    Bytes file = qvtool::writeJpeg(16, 8, c.components, source, 100);
    intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadJPEG(int32_t(file.size()), file.data(), 0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->getFormat(), c.format);
    EXPECT_EQ(bitmap->getWidth(), 16);
    EXPECT_EQ(bitmap->getHeight(), 8);
    std::vector<uint8_t> decoded = baseLevel(*bitmap);
    ASSERT_EQ(decoded.size(), source.size());
    int worst = 0;
    // JPEG is lossy even at quality 100, so the largest difference of any one sample is held to a
    // limit in place of an exact match.
    for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::abs(int(decoded[i]) - int(source[i])));
    EXPECT_LE(worst, 12) << c.components << " components";
  }
}

TEST(Jpeg, CmykIsRefusedWithTheIoException) {
  Bytes file = qvtool::writeJpeg(8, 8, 4, gradient(8, 8, 4));
  // Counted around the refusal to show that the path through the exception also gives back what
  // the decoder took.
  const int32_t before = ozm_memory_live_blocks();
  EXPECT_QV_THROW(qv::loadJPEG(int32_t(file.size()), file.data(), 0), KW_OZM_EXCEPTION_IO, nullptr);
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

// Cut anywhere, a JPEG is refused with the I/O exception, never waited on
// (the source has no more data to give, so a suspended read is the end).
TEST(Jpeg, TruncatedFileEndsWithoutWaitingForMoreData) {
  Bytes file = qvtool::writeJpeg(32, 32, 3, gradient(32, 32, 3));
  const int32_t before = ozm_memory_live_blocks();
  // The cuts run from a single byte up to the file without its last one, which splits the end
  // marker.
  for (size_t cut = 1; cut < file.size(); ++cut) {
    Bytes part(file.begin(), file.begin() + cut);
    EXPECT_QV_THROW(qv::loadJPEG(int32_t(part.size()), part.data(), 0), KW_OZM_EXCEPTION_IO, nullptr);
  }
  // The uncut file loads, so the exceptions above come from the cuts. Its bitmap is a temporary
  // and is gone before the blocks are compared.
  EXPECT_TRUE(qv::loadJPEG(int32_t(file.size()), file.data(), 0));
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

TEST(Jpeg, GarbageAfterTheMarkerIsRefused) {
  // 0xFF 0xD8 opens a JPEG, but 0xFF 0x00 after it is not a marker that can start a segment.
  Bytes file = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_QV_THROW(qv::loadJPEG(int32_t(file.size()), file.data(), 0), KW_OZM_EXCEPTION_IO, nullptr);
}

// ---- PKM ----------------------------------------------------------------------------------

TEST(Pkm, PaddedFiveByThreeIsOneSixteenByteEtcLevel) {
  // ETC1 stores each 4 x 4 block in 8 bytes. 5 x 3 pixels are padded to 8 x 4, which is two blocks
  // or 16 bytes.
  std::vector<uint8_t> data;
  for (int i = 0; i < 16; ++i) data.push_back(uint8_t(i * 3));
  Bytes file = qvtool::writePkm(8, 4, 5, 3, data);
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadPKM(int32_t(file.size()), file.data(), 0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getFormat(), qv::IImageBase::RGB_ETC | qv::IImageBase::NO_MIPMAPS);
  EXPECT_EQ(bitmap->getMipLevelCount(), 1);
  EXPECT_EQ(bitmap->getBufferSize(), 16);
  EXPECT_EQ(baseLevel(*bitmap), data);
}

TEST(Pkm, ForeignOrShortFilesAreNull) {
  std::vector<uint8_t> data(16, 1);
  // Differs from the good file below in the last argument alone, so that is what gets it refused.
  Bytes typed = qvtool::writePkm(8, 4, 5, 3, data, 1);
  EXPECT_FALSE(qv::loadPKM(int32_t(typed.size()), typed.data(), 0));
  Bytes good = qvtool::writePkm(8, 4, 5, 3, data);
  // One byte less than the header and the data need together.
  EXPECT_FALSE(qv::loadPKM(int32_t(good.size()) - 1, good.data(), 0));
  // One byte less than the 16-byte PKM header.
  EXPECT_FALSE(qv::loadPKM(15, good.data(), 0));
  Bytes wrong = good;
  wrong[5] = '1';
  EXPECT_FALSE(qv::loadPKM(int32_t(wrong.size()), wrong.data(), 0));
  // A padded size of 65535 x 65535 is over 2 GB of data: not in the file.
  Bytes huge = qvtool::writePkm(65535, 65535, 4, 4, data);
  EXPECT_FALSE(qv::loadPKM(int32_t(huge.size()), huge.data(), 0));
}

// A padded size larger than the bitmap's level is cut to the level.
TEST(Pkm, OversizedPaddingStaysInsideTheBitmap) {
  // At half a byte per pixel the padded 64 x 64 needs 2048 bytes, and the file does hold them. The
  // 4 x 4 bitmap has room for 8, so copying by the padded size would run far past its buffer.
  std::vector<uint8_t> data(64 * 64 / 2, 0xAB);
  Bytes file = qvtool::writePkm(64, 64, 4, 4, data);
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadPKM(int32_t(file.size()), file.data(), 0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getBufferSize(), 8);
  EXPECT_EQ(baseLevel(*bitmap), std::vector<uint8_t>(8, 0xAB));
}

// ---- KTX ----------------------------------------------------------------------------------

Bytes rgbaLevel(int32_t w, int32_t h, uint8_t seed) {
  // The bytes count up from the seed and wrap at 256, so a test can build the same level again to
  // compare with.
  Bytes b;
  for (int32_t i = 0; i < w * h * 4; ++i) b.push_back(uint8_t(seed + i));
  return b;
}

// Fills in the parts that the tests vary. Faces, byte order, declared levels and key data keep
// their defaults unless a test sets them.
KtxDesc ktx(uint32_t format, uint32_t w, uint32_t h, std::vector<Bytes> levels) {
  KtxDesc s;
  s.glInternalFormat = format;
  s.width = w;
  s.height = h;
  s.levels = std::move(levels);
  return s;
}

struct KtxRefusal {
  const char* name;
  std::function<Bytes()> file;
  // The text expected in the exception. It tells apart the reasons for refusal, which share one
  // exception code.
  const char* message;
};

void PrintTo(const KtxRefusal& c, std::ostream* os) { *os << c.name; }

class KtxRefused : public testing::TestWithParam<KtxRefusal> {};

TEST_P(KtxRefused, WithItsMessage) {
  Bytes file = GetParam().file();
  // Counted after the file is built and again after the throw, so a buffer left behind by a
  // refusal shows.
  const int32_t before = ozm_memory_live_blocks();
  EXPECT_QV_THROW(qv::loadKtx(int32_t(file.size()), file.data(), 0), KW_OZM_EXCEPTION_IO, GetParam().message);
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KtxRefused,
    testing::Values(KtxRefusal{"WrongSignature",
                               [] {
                                 Bytes f = qvtool::writeKtx(ktx(0x1908, 1, 1, {rgbaLevel(1, 1, 0)}));
                                 f[1] = 'X';
                                 return f;
                               },
                               "KTX Loader: wrong file signature"},
                    KtxRefusal{"BigEndian",
                               [] {
                                 KtxDesc s = ktx(0x1908, 1, 1, {rgbaLevel(1, 1, 0)});
                                 s.bigEndian = true;
                                 return qvtool::writeKtx(s);
                               },
                               "KTX Loader: endianness mismatch"},
                    KtxRefusal{"NoImageData",
                               [] {
                                 KtxDesc s = ktx(0x1908, 1, 1, {});
                                 // Makes the file longer than its header, so it is not turned away
                                 // as too short. There is still no level to read.
                                 s.keyValueData = Bytes(8, 0);
                                 return qvtool::writeKtx(s);
                               },
                               "KTX Loader: no image data"},
                    KtxRefusal{"LuminanceAlphaIsNotAccepted",
                               [] { return qvtool::writeKtx(ktx(0x190A, 1, 1, {Bytes(2, 0)})); },
                               "KTX Loader: unsupported image format"},
                    KtxRefusal{"LevelPastTheEnd",
                               [] {
                                 Bytes f = qvtool::writeKtx(ktx(0x1908, 2, 2, {rgbaLevel(2, 2, 0)}));
                                 // Takes the last byte of the only level, so its size field is
                                 // right but reaches one byte past the end.
                                 f.pop_back();
                                 return f;
                               },
                               "KTX Loader: corrupted file"},
                    KtxRefusal{"SecondLevelSizeFieldPastTheEnd",
                               [] {
                                 KtxDesc s = ktx(0x1908, 2, 2, {rgbaLevel(2, 2, 0)});
                                 // The header promises two levels while one is written, so the
                                 // size field of the second would lie beyond the end.
                                 s.declaredLevels = 2;
                                 return qvtool::writeKtx(s);
                               },
                               "KTX Loader: corrupted file"},
                    KtxRefusal{"SidesBeyondAnyTexture",
                               [] { return qvtool::writeKtx(ktx(0x1908, 0x8000, 0x8000, {rgbaLevel(1, 1, 0)})); },
                               "KTX Loader: corrupted file"},
                    KtxRefusal{"NoFaces",
                               [] {
                                 KtxDesc s = ktx(0x1908, 2, 2, {rgbaLevel(2, 2, 0), rgbaLevel(1, 1, 9)});
                                 // Both levels are complete; the face count of zero is what makes
                                 // the file corrupt.
                                 s.faces = 0;
                                 return qvtool::writeKtx(s);
                               },
                               "KTX Loader: corrupted file"}),
    [](const testing::TestParamInfo<KtxRefusal>& info) { return std::string(info.param.name); });

TEST(Ktx, UnderSixtyFourBytesIsNull) {
  Bytes file = qvtool::writeKtx(ktx(0x1908, 1, 1, {rgbaLevel(1, 1, 0)}));
  // One byte less than the 64-byte KTX header gives null. From 64 bytes on, as the table above
  // shows, a bad file throws.
  EXPECT_FALSE(qv::loadKtx(63, file.data(), 0));
}

TEST(Ktx, SingleLevelRgbaDerivesItsLowerLevels) {
  Bytes file = qvtool::writeKtx(ktx(0x1908, 256, 256, {rgbaLevel(256, 256, 0)}));
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadKtx(int32_t(file.size()), file.data(), 0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getFormat(), qv::IImageBase::RGBA);
  // The sides halve from 256 down to 1: 256, 128, 64 and so on, nine levels.
  ASSERT_EQ(bitmap->getMipLevelCount(), 9);
  EXPECT_EQ(baseLevel(*bitmap), rgbaLevel(256, 256, 0));
  // Level 1's first pixel averages base pixels (0,0), (1,0), (0,1), (1,1).
  const uint8_t* base = bitmap->getPixels();
  const uint8_t* next = base + bitmap->levelOffset(1);
  for (int c = 0; c < 4; ++c) {
    // A base row is 256 * 4 = 1024 bytes, so the pixel below is found at that offset. For c = 0
    // the bytes are 0, 4, 0 and 4, and 8 >> 2 = 2.
    int sum = base[c] + base[4 + c] + base[256 * 4 + c] + base[256 * 4 + 4 + c];
    EXPECT_EQ(next[c], sum >> 2);
  }
}

TEST(Ktx, SingleLevelEtcGetsNoMipmaps) {
  // 8 x 8 pixels are four ETC blocks of 8 bytes, hence 32. The caller passes no flags, so
  // NO_MIPMAPS in the resulting format comes from the loader.
  Bytes file = qvtool::writeKtx(ktx(0x8D64, 8, 8, {Bytes(32, 0x5A)}));
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadKtx(int32_t(file.size()), file.data(), 0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getFormat(), qv::IImageBase::RGB_ETC | qv::IImageBase::NO_MIPMAPS);
  EXPECT_EQ(bitmap->getMipLevelCount(), 1);
  EXPECT_EQ(baseLevel(*bitmap), Bytes(32, 0x5A));
}

TEST(Ktx, CubeMapGivesItsFirstFaceWithEveryLevel) {
  // Averaging the first level would give 5, 6, 7 for the second. Storing 40, 50, 60 lets the check
  // below tell a level read from the file from a derived one.
  KtxDesc s = ktx(0x1907, 2, 2, {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, Bytes{40, 50, 60}});
  s.faces = 6;
  Bytes file = qvtool::writeKtx(s);
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadKtx(int32_t(file.size()), file.data(), 0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getFormat(), qv::IImageBase::RGB);
  ASSERT_EQ(bitmap->getMipLevelCount(), 2);
  EXPECT_EQ(level(*bitmap, 0), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Written as is (a several-level file is locked WRITE), not derived.
  EXPECT_EQ(level(*bitmap, 1), (Bytes{40, 50, 60}));
}

TEST(Ktx, NoMipmapsReadsOnlyTheFirstLevel) {
  // The file holds two levels, so one level in the bitmap shows that the flag also holds back
  // levels that are present.
  Bytes file = qvtool::writeKtx(ktx(0x1909, 2, 2, {Bytes{1, 2, 3, 4}, Bytes{9}}));
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadKtx(int32_t(file.size()), file.data(), qv::IImageBase::NO_MIPMAPS);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getFormat(), qv::IImageBase::LUMINANCE | qv::IImageBase::NO_MIPMAPS);
  EXPECT_EQ(bitmap->getMipLevelCount(), 1);
  EXPECT_EQ(baseLevel(*bitmap), (Bytes{1, 2, 3, 4}));
}

TEST(Ktx, PackedFormatsComeFromTheirPixelTypes) {
  struct Case {
    uint32_t gl;
    int32_t format;
  } cases[] = {{0x1906, qv::IImageBase::ALPHA},
               {0x8033, qv::IImageBase::RGBA4444},
               {0x8034, qv::IImageBase::RGBA5551},
               {0x8363, qv::IImageBase::RGB565}};
  for (const Case& c : cases) {
    // The level size follows from the expected format: three pixels take 3 bytes in ALPHA and 6 in
    // the 16-bit formats. A loader that picked a format of another size would refuse the file.
    const int32_t bytes = qv::ImageBaseImpl::levelSize(c.format, 3, 1);
    Bytes file = qvtool::writeKtx(ktx(c.gl, 3, 1, {Bytes(size_t(bytes), 7)}));
    intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadKtx(int32_t(file.size()), file.data(), 0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->getFormat(), c.format);
  }
}

// ---- image sizes ----------------------------------------------------------------------------

TEST(ImageSize, LevelSizeSaturatesInsteadOfOverflowing) {
  EXPECT_EQ(qv::ImageBaseImpl::levelSize(qv::IImageBase::RGBA, 1 << 30, 1 << 30), INT32_MAX);
  // (2^31 - 1)^2 * 3 is about 1.38e19, more than a signed 64-bit integer holds, so widening the
  // product alone does not save it.
  EXPECT_EQ(qv::ImageBaseImpl::levelSize(qv::IImageBase::RGB, INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(qv::ImageBaseImpl::levelSize(qv::IImageBase::RGB_ETC, INT32_MAX, INT32_MAX), INT32_MAX);
  // 67108864 bytes fit, so the exact size is returned and not the limit.
  EXPECT_EQ(qv::ImageBaseImpl::levelSize(qv::IImageBase::RGBA, 4096, 4096), 4096 * 4096 * 4);
}

// Headers that declare 16384 x 16384 pixels (or 2^30 x 2^30) in files of a
// few dozen or hundred bytes: refused before a pixel buffer is made, so
// the heap never holds more than a small bound for them.
struct OversizedFile {
  const char* name;
  std::function<Bytes()> file;
  // Loads the file and checks the refusal in the loader's own way: the KTX and JPEG loaders throw,
  // the PNG and PKM loaders give null.
  std::function<void(const Bytes&)> refusal;
};

void PrintTo(const OversizedFile& c, std::ostream* os) { *os << c.name; }

class Oversized : public testing::TestWithParam<OversizedFile> {};

TEST_P(Oversized, IsRefusedBeforeAnyPixelBuffer) {
  Bytes file = GetParam().file();
  const int32_t before = ozm_memory_live_blocks();
  ozm_memory_reset_peak();
  // Read after the file is built and the peak reset, so the file's own bytes do not count towards
  // the limit.
  const size_t start = ozm_memory_peak_footprint();
  GetParam().refusal(file);
  // The limit of 4 MB is far below what the headers ask for: 16384 x 16384 in grey alone would
  // take 256 MB.
  EXPECT_LE(ozm_memory_peak_footprint() - start, size_t(4 << 20)) << file.size() << "-byte file";
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

// Whatever size the header gives, the file carries one level of 4 bytes.
Bytes ktxDeclaring(uint32_t width, uint32_t height) {
  KtxDesc s = ktx(0x1909, width, height, {Bytes(4, 9)});
  return qvtool::writeKtx(s);
}

// An 8 x 8 grey JPEG whose frame header says width x height.
Bytes jpegDeclaring(uint16_t width, uint16_t height) {
  Bytes file = qvtool::writeJpeg(8, 8, 1, std::vector<uint8_t>(64, 128), 50);
  // Starts after the two-byte opening marker; the bound keeps at + 8, the last byte written,
  // inside the file.
  for (size_t at = 2; at + 9 < file.size(); ++at) {
    // 0xFF 0xC0 starts the baseline frame header. Two bytes of marker, two of length and one of
    // precision put the height at offset 5 and the width at 7, high byte first. JPEG has no
    // checksum here that would need updating.
    if (file[at] == 0xFF && file[at + 1] == 0xC0) {
      file[at + 5] = uint8_t(height >> 8);
      file[at + 6] = uint8_t(height);
      file[at + 7] = uint8_t(width >> 8);
      file[at + 8] = uint8_t(width);
      return file;
    }
  }
  // Reached when the marker was not found. The test is marked as failed, since a file with its
  // real size would not test the limit.
  ADD_FAILURE() << "no baseline frame header";
  return file;
}

// The image data is one row of three bytes, far less than the declared size needs. pngHeader
// builds the header with the new size, so no bytes are patched afterwards.
Bytes pngDeclaring(uint32_t width, uint32_t height) {
  return qvtool::assemblePng(
      {{"IHDR", qvtool::pngHeader(width, height, 8, 0)}, {"IDAT", qvtool::pngImageData({{1, 2, 3}})}, {"IEND", {}}});
}

void refusedAsCorruptKtx(const Bytes& file) {
  EXPECT_QV_THROW(qv::loadKtx(int32_t(file.size()), file.data(), 0), KW_OZM_EXCEPTION_IO, "KTX Loader: corrupted file");
}

// 4097 x 4096 is one column more than the largest picture that must load, tested at the end. The
// PKM case declares a level of 4096 x 4096 / 2 bytes, 8 MB, and brings 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, Oversized,
    testing::Values(
        OversizedFile{"Ktx16384", [] { return ktxDeclaring(16384, 16384); }, refusedAsCorruptKtx},
        OversizedFile{"Ktx2Pow30", [] { return ktxDeclaring(1u << 30, 1u << 30); }, refusedAsCorruptKtx},
        OversizedFile{"Ktx4097By4096", [] { return ktxDeclaring(4097, 4096); }, refusedAsCorruptKtx},
        OversizedFile{"Jpeg16384", [] { return jpegDeclaring(16384, 16384); },
                      [](const Bytes& file) {
                        EXPECT_QV_THROW(qv::loadJPEG(int32_t(file.size()), file.data(), 0), KW_OZM_EXCEPTION_IO,
                                        nullptr);
                      }},
        OversizedFile{"Png16384", [] { return pngDeclaring(16384, 16384); },
                      [](const Bytes& file) { EXPECT_FALSE(qv::loadPNG(int32_t(file.size()), file.data(), 0)); }},
        OversizedFile{"PkmLevelLargerThanItsData",
                      [] { return qvtool::writePkm(4, 4, 4096, 4096, std::vector<uint8_t>(8, 1)); },
                      [](const Bytes& file) { EXPECT_FALSE(qv::loadPKM(int32_t(file.size()), file.data(), 0)); }}),
    [](const testing::TestParamInfo<OversizedFile>& info) { return std::string(info.param.name); });

// A short file declaring a picture the bound allows is refused before its
// bitmap is made: the refusal costs no buffer of the declared size.
TEST(Ktx, ShortFileDeclaringALargePictureMakesNoBitmap) {
  // 148 x 71936 is 10646528 pixels, fewer than the 16777216 of 4096 x 4096, although one side is
  // much longer. Each of the three needs more than the 4 bytes in the file.
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{4096, 4096}, {148, 71936}, {1, 4096}}) {
    Bytes file = ktxDeclaring(width, height);
    const int32_t before = ozm_memory_live_blocks();
    ozm_memory_reset_peak();
    const size_t start = ozm_memory_peak_footprint();
    refusedAsCorruptKtx(file);
    // A grey bitmap of 4096 x 4096 would take 16 MB, so making it first and refusing afterwards
    // would break this limit.
    EXPECT_LE(ozm_memory_peak_footprint() - start, size_t(256 * 1024)) << width << " x " << height;
    EXPECT_EQ(ozm_memory_live_blocks(), before);
  }
}

// A level that holds fewer bytes than its size says is a corrupt file, not
// a bitmap with pixels the file never gave.
TEST(Ktx, LevelShorterThanItsSizeIsCorrupt) {
  // The file gives 2 x 2 x 4 = 16 bytes, where a 4 x 4 RGBA level needs 64.
  refusedAsCorruptKtx(qvtool::writeKtx(ktx(0x1908, 4, 4, {rgbaLevel(2, 2, 0)})));
}

// The largest image the renderer can use, 4096 x 4096, still loads.
TEST(ImageSize, FourThousandNinetySixSquareLoads) {
  // One byte per pixel makes this a 16 MB level, and NO_MIPMAPS keeps the bitmap to that single
  // level.
  Bytes file = qvtool::writeKtx(ktx(0x1906, 4096, 4096, {Bytes(4096 * 4096, 3)}));
  intrusive_ptr<qv::BitmapImpl> bitmap = qv::loadKtx(int32_t(file.size()), file.data(), qv::IImageBase::NO_MIPMAPS);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getWidth(), 4096);
  EXPECT_EQ(bitmap->getHeight(), 4096);
}

}  // namespace
