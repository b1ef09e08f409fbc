// Raster fonts: the .rf2 reader, the atlas packing, glyph lookups and the
// refusal of files whose header or strip cannot be trusted. Fonts are made
// by the font writer tool's library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ozm_Memory.h"
#include "qv_FontWriter.h"
#include "qv_ImageBase.h"
#include "qv_RasterFont.h"
#include "qv_RasterFontFormat.h"
#include "qv_Scene.h"
#include "qv_Serializer.h"
#include "qv_Storage.h"
#include "qv_TestSupport.h"
#include "qv_Texture.h"

namespace {

using boost::intrusive_ptr;
using qvtool::FontDesc;
using qvtool::FontGlyph;

// Sets the code and width alone. The other fields keep whatever FontGlyph starts with, so a test
// that cares about offsets, spacing or pixels has to fill them in itself.
FontGlyph glyph(int32_t code, int32_t width) {
  FontGlyph g;
  g.code = code;
  g.width = width;
  return g;
}

// count glyphs of one width, codes from 1 on.
FontDesc uniformFont(int32_t charHeight, int32_t lineHeight, int32_t count, int32_t width) {
  // Codes start at 1 while indices start at 0, so glyph i carries code i + 1. A count of 0 gives a
  // font with just its two heights, which several tests use as a base for their own glyph lists.
  FontDesc font;
  font.charHeight = charHeight;
  font.lineHeight = lineHeight;
  for (int32_t i = 0; i < count; ++i) font.glyphs.push_back(glyph(i + 1, width));
  return font;
}

// Takes raw bytes, so a test can damage a written file before it reaches the reader.
intrusive_ptr<qv::RasterFontImpl> load(const qvtool::Bytes& file) {
  return qv::loadRasterFont(file.data(), uint32_t(file.size()));
}

intrusive_ptr<qv::RasterFontImpl> load(const FontDesc& font) {
  const qvtool::Bytes file = qvtool::writeRasterFont(font);
  // An empty result from the writer is reported here but does not stop the call: the load below
  // still runs, and may add a failure of its own.
  EXPECT_FALSE(file.empty());
  return load(file);
}

// Overwrites four bytes in place, lowest byte first: 513 becomes 01 02 00 00. The cast to unsigned
// makes the shifts well defined for negative values, so -1 is written as four FF bytes. The file
// must already reach at least at + 4 bytes, since nothing is grown or checked.
void putInt32(qvtool::Bytes& file, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

// The cell of glyph i: page and place in it.
struct Cell {
  int32_t page, x, y;
};

// The font reports a glyph's texture rather than its page number, so the page is found by
// comparing that texture with the one of each page. A page of -1 means that no page matched, which
// makes the callers' page checks fail.
Cell cellOf(const qv::RasterFontImpl& font, int32_t index) {
  Cell c{-1, 0, 0};
  font.getCharOffsets(index, &c.x, &c.y);
  for (int32_t p = 0; p < font.getPageCount(); ++p)
    if (font.getCharTexture(index) == font.getPageTexture(p)) c.page = p;
  return c;
}

// ---- header and metrics -----------------------------------------------------------------------

TEST(RasterFont, HeaderGivesCharHeightAndLineSpacing) {
  // The file stores the full line height, but the font reports just the space between lines: 26 -
  // 20 = 6.
  auto font = load(uniformFont(20, 26, 1, 4));
  EXPECT_EQ(font->getCharHeight(), 20);
  EXPECT_EQ(font->getLineSpacing(), 6);
  EXPECT_EQ(font->getTextureSize(), 512);
  EXPECT_EQ(font->getO3DType(), int32_t(qv::O3D_RasterFont));
}

TEST(RasterFont, RecordsKeepTheirFieldsInFileOrder) {
  FontDesc desc = uniformFont(8, 10, 0, 0);
  // Each field gets a different value, so two fields swapped by the writer or the reader would
  // show up.
  FontGlyph g = glyph('q', 5);
  g.offsetY = 3;
  g.spacingAfter = -2;
  g.offsetX = 7;
  desc.glyphs.push_back(g);
  auto font = load(desc);
  int32_t w = 0, oy = 0, ox = 0, sa = 0;
  // The out parameters come as width, offsetY, offsetX, spacingAfter, while the record stores
  // spacingAfter before offsetX. Mixing up the two orders would exchange 7 and -2 here.
  font->getCharDimensions(font->getCharIndex('q'), &w, &oy, &ox, &sa);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(oy, 3);
  EXPECT_EQ(ox, 7);
  EXPECT_EQ(sa, -2);
}

// ---- atlas packing --------------------------------------------------------------------------------

TEST(RasterFont, HundredPixelGlyphsFillRowsAndPages) {
  // 24 rows of 5 per page (the last row at y = 483), then page 1.
  auto font = load(uniformFont(20, 26, 121, 100));
  // The pen moves by the width plus a one-pixel gap, so cells start 101 apart. After the fifth the
  // pen stands at 505, and 505 + 100 is past 512, so the sixth glyph opens a new row.
  const int32_t xs[5] = {0, 101, 202, 303, 404};
  for (int32_t i = 0; i < 5; ++i) {
    const Cell c = cellOf(*font, i);
    EXPECT_EQ(c.page, 0);
    EXPECT_EQ(c.x, xs[i]);
    EXPECT_EQ(c.y, 0);
  }
  const Cell sixth = cellOf(*font, 5);
  EXPECT_EQ(sixth.x, 0);
  // Rows are also one pixel apart: height 20 plus the gap gives 21.
  EXPECT_EQ(sixth.y, 21);
  // Index 119 is row 23, column 4: y = 23 x 21 = 483 and x = 4 x 101 = 404. Another row would
  // start at 504 and end at 524, so glyph 120 has to go to page 1.
  const Cell lastOfPage = cellOf(*font, 119);
  EXPECT_EQ(lastOfPage.page, 0);
  EXPECT_EQ(lastOfPage.x, 404);
  EXPECT_EQ(lastOfPage.y, 483);
  const Cell next = cellOf(*font, 120);
  EXPECT_EQ(next.page, 1);
  EXPECT_EQ(next.x, 0);
  EXPECT_EQ(next.y, 0);
  EXPECT_EQ(font->getPageCount(), 2);
}

// A row is opened only when all of it fits the page: with heights 1 and
// 256 the rule "y + 2 x height <= 512" alone would open a row whose last
// line is row 512, past the page.
struct RowCase {
  const char* name;
  int32_t charHeight;
  int32_t widths;
  int32_t count;
  // The last glyph on page 0 and its y; the glyph after it opens page 1.
  int32_t lastOnPage0;
  // The expected y is a multiple of charHeight + 1, because of the gap between rows.
  int32_t lastY;
};

// Holds no state of its own; it lets the single test body below run once for each height.
class RowRule : public testing::TestWithParam<RowCase> {};

// The cases use glyphs 512 wide, so each glyph takes a whole row and its index is also its row
// number, counted across pages.
TEST_P(RowRule, EveryRowFitsInsideThePage) {
  const RowCase& c = GetParam();
  auto font = load(uniformFont(c.charHeight, c.charHeight, c.count, c.widths));
  const Cell last = cellOf(*font, c.lastOnPage0);
  EXPECT_EQ(last.page, 0);
  EXPECT_EQ(last.y, c.lastY);
  EXPECT_LE(last.y + c.charHeight, 512);
  const Cell next = cellOf(*font, c.lastOnPage0 + 1);
  EXPECT_EQ(next.page, 1);
  EXPECT_EQ(next.y, 0);
}

// Height 1 puts rows at 0, 2, ... 510, so glyph 255 is the last on the page. Height 256 fits once,
// since a second row at 257 would end at 513. Height 255 fits twice, at 0 and 256, ending at 511.
// Each count leaves one glyph over to open page 1.
INSTANTIATE_TEST_SUITE_P(Heights, RowRule,
                         testing::Values(RowCase{"Height1", 1, 512, 257, 255, 510},
                                         RowCase{"Height256", 256, 512, 2, 0, 0},
                                         RowCase{"Height255", 255, 512, 3, 1, 256},
                                         RowCase{"Height20", 20, 512, 25, 23, 483}),
                         [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(RasterFont, GlyphsFillARowToItsLastColumn) {
  FontDesc desc = uniformFont(4, 4, 0, 0);
  // The first glyph fills row 0 by itself. The second starts the row at y 5 and leaves the pen at
  // 511, where a one-pixel glyph still fits exactly. The fourth finds no column left and goes to y
  // 10.
  desc.glyphs = {glyph(1, 512), glyph(2, 510), glyph(3, 1), glyph(4, 1)};
  auto font = load(desc);
  const Cell whole = cellOf(*font, 0);
  EXPECT_EQ(whole.x, 0);
  EXPECT_EQ(whole.y, 0);
  EXPECT_EQ(cellOf(*font, 1).y, 5);
  const Cell lastColumn = cellOf(*font, 2);
  EXPECT_EQ(lastColumn.x, 511);
  EXPECT_EQ(lastColumn.y, 5);
  EXPECT_EQ(cellOf(*font, 3).y, 10);
}

TEST(RasterFont, EmptyGlyphNeverStartsPastTheRow) {
  // After a cell ending at column 510 the pen stands at 512: an empty
  // glyph there would be recorded on the next page.
  FontDesc desc = uniformFont(4, 4, 0, 0);
  desc.glyphs = {glyph(1, 511), glyph(' ', 0)};
  auto font = load(desc);
  const Cell blank = cellOf(*font, 1);
  // The blank wraps like any other glyph: it goes to the start of the next row, at y = 4 + 1, and
  // stays on the same page.
  EXPECT_EQ(blank.page, 0);
  EXPECT_EQ(blank.x, 0);
  EXPECT_EQ(blank.y, 5);
}

TEST(RasterFont, PagesHoldTheStripsPixelsAndLinearClampedTextures) {
  FontDesc desc = uniformFont(3, 3, 0, 0);
  FontGlyph a = glyph('a', 2);
  FontGlyph b = glyph('b', 1);
  // Pixels are listed row by row, and p is stored in the colour channels so that each pixel can be
  // told from the others. Glyph a is 2 x 3, so it needs 6 pixels; b is 1 x 3 and needs 3.
  for (int32_t p = 0; p < 6; ++p) a.rgba.insert(a.rgba.end(), {uint8_t(10 * p), uint8_t(p), 7, 255});
  for (int32_t p = 0; p < 3; ++p) b.rgba.insert(b.rgba.end(), {200, uint8_t(p), 9, 128});
  desc.glyphs = {a, b};
  auto font = load(desc);
  auto texture = font->getPageTexture(0);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->getLevelFilter(), int32_t(qv::ITexture::FILTER_LINEAR));
  EXPECT_EQ(texture->getImageFilter(), int32_t(qv::ITexture::FILTER_LINEAR));
  // Wrap modes are kept as their GL enumerants: clamp to edge.
  EXPECT_EQ(texture->getWrappingS(), 0x812F);
  EXPECT_EQ(texture->getWrappingT(), 0x812F);
  // The cast is unchecked, so the test relies on page images being BitmapImpl objects. The pointer
  // keeps a reference to the image while it is locked.
  intrusive_ptr<qv::BitmapImpl> page(static_cast<qv::BitmapImpl*>(texture->getImage().get()));
  // The width and the format are fatal checks because the texel lookup below assumes rows of 512
  // pixels with four bytes each.
  ASSERT_EQ(page->getWidth(), 512);
  ASSERT_EQ(page->getFormat() & 0x0FFF, int32_t(qv::IImageBase::RGBA));
  // The lock must stay in scope as long as texel is called, since the lambda reads through its
  // pixel pointer.
  qv::BitmapImpl::LockGuard lock(page, qv::BitmapImpl::READ);
  auto texel = [&](int32_t x, int32_t y) {
    const uint8_t* p = lock.pixels() + (size_t(y) * 512 + size_t(x)) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // a at (0, 0), b at (3, 0) after the one-pixel gap.
  EXPECT_EQ(texel(1, 2), (std::vector<int>{50, 5, 7, 255}));
  EXPECT_EQ(texel(3, 1), (std::vector<int>{200, 1, 9, 128}));
  EXPECT_EQ(texel(2, 0), (std::vector<int>{0, 0, 0, 0}));  // the gap
  EXPECT_EQ(texel(0, 3), (std::vector<int>{0, 0, 0, 0}));  // below the row
}

// ---- lookups ---------------------------------------------------------------------------------------

TEST(RasterFont, LookupsFindRecordsByCode) {
  FontDesc desc = uniformFont(4, 4, 0, 0);
  // Unsorted, one code twice, and a code from the upper half of 16 bits
  // stored as its negative value.
  desc.glyphs = {glyph('z', 1), glyph('b', 2), glyph('m', 3), glyph('b', 4), glyph(0x8123 - 65536, 5)};
  auto font = load(desc);
  // The results are positions in the file, not in a sorted order: 'z' has the highest of the plain
  // codes but stays at 0.
  EXPECT_EQ(font->getCharIndex('z'), 0);
  EXPECT_EQ(font->getCharIndex('m'), 2);
  EXPECT_EQ(font->getCharIndex('b'), 3);  // the later record wins
  EXPECT_EQ(font->getCharIndex('a'), -1);
  // Lookups take a signed 16-bit code, so 0x8123 arrives as -32477, the same number that 0x8123 -
  // 65536 put in the record.
  EXPECT_EQ(font->getCharIndex(int16_t(0x8123)), 4);
  // A font that was never loaded has no records, and the lookup must answer -1 here too.
  EXPECT_EQ(qv::makeObject<qv::RasterFontImpl>()->getCharIndex('a'), -1);
}

TEST(RasterFont, GlyphOnASecondPageReportsThatPage) {
  // 120 glyphs of width 100 fill page 0; 25 more fill five rows of page
  // 1, and a 3-wide glyph still fits the fifth row at x 505, y 84.
  FontDesc desc = uniformFont(20, 20, 120, 100);
  // Codes from 1000 on keep clear of 1 to 120, and 2000 is used once, so the lookup below can find
  // just one record.
  for (int32_t i = 0; i < 25; ++i) desc.glyphs.push_back(glyph(1000 + i, 100));
  desc.glyphs.push_back(glyph(2000, 3));
  auto font = load(desc);
  const int32_t index = font->getCharIndex(2000);
  int32_t x = 0, y = 0;
  font->getCharOffsets(index, &x, &y);
  // Five cells of 101 bring the pen to 505, and 505 + 3 = 508 still fits. The fifth row starts at
  // 4 x 21 = 84.
  EXPECT_EQ(x, 505);
  EXPECT_EQ(y, 84);
  EXPECT_EQ(font->getCharTexture(index), font->getPageTexture(1));
  // Without this check, the comparison above would also pass if both pages shared one texture.
  EXPECT_NE(font->getPageTexture(1), font->getPageTexture(0));
}

TEST(RasterFont, DuplicateIsAnEmptyFont) {
  auto font = load(uniformFont(20, 26, 3, 4));
  // The copy has the right object type but none of the glyphs, pages or lookups of its source, so
  // code that needs the same glyphs must load the font again.
  intrusive_ptr<qv::QVBaseImpl> copy = font->duplicate();
  ASSERT_TRUE(copy);
  auto* copied = static_cast<qv::RasterFontImpl*>(copy.get());
  EXPECT_EQ(copied->getO3DType(), int32_t(qv::O3D_RasterFont));
  EXPECT_EQ(copied->getGlyphCount(), 0);
  EXPECT_EQ(copied->getPageCount(), 0);
  EXPECT_EQ(copied->getCharIndex(1), -1);
}

// ---- the reader's split -----------------------------------------------------------------------------

TEST(RasterFont, LoadBufferSplitsHeaderRecordsAndImage) {
  const qvtool::Bytes file = qvtool::writeRasterFont(uniformFont(9, 12, 2, 3));
  int32_t charHeight = 0, lineSpacing = 0, count = 0, imageLength = 0;
  uint8_t* glyphs = nullptr;
  uint8_t* image = nullptr;
  EXPECT_EQ(qv::rf2LoadBuffer(uint32_t(file.size()), file.data(), &charHeight, &lineSpacing, &count, &glyphs, &image,
                              &imageLength),
            1);
  EXPECT_EQ(charHeight, 9);
  EXPECT_EQ(lineSpacing, 3);
  EXPECT_EQ(count, 2);
  // The image is everything after the 16-byte header and two records of 20 bytes each, so it
  // starts at byte 56.
  EXPECT_EQ(imageLength, int32_t(file.size()) - 16 - 40);
  // The records come back as the raw bytes of the file; decoding them is a later step, done with
  // readInt32.
  EXPECT_EQ(std::memcmp(glyphs, file.data() + 16, 40), 0);
  EXPECT_EQ(std::memcmp(image, file.data() + 56, size_t(imageLength)), 0);
  // Skips the code of the first record to stand on its width. Reading a value also moves the
  // cursor on by four bytes, which is how consecutive fields are read.
  const uint8_t* cursor = glyphs + 4;
  EXPECT_EQ(qv::readInt32(&cursor), 3);
  EXPECT_EQ(cursor, glyphs + 8);
  // Both buffers belong to the caller after a successful call and are released with the matching
  // ozm function.
  ozm_free_impl(glyphs);
  ozm_free_impl(image);
}

// ---- refused files -----------------------------------------------------------------------------------

struct BadFile {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*spoil)(qvtool::Bytes& file);
};

class RefusedFont : public testing::TestWithParam<BadFile> {};

// Two glyphs of width 3 and height 4; the records start at 16.
TEST_P(RefusedFont, IsTheIOException) {
  // The file is valid until spoil changes it, so each case differs from a loadable font by one
  // change. The strip is 6 x 4 pixels, two widths of 3 side by side.
  qvtool::Bytes file = qvtool::writeRasterFont(uniformFont(4, 6, 2, 3));
  GetParam().spoil(file);
  EXPECT_QV_THROW(load(file), KW_OZM_EXCEPTION_IO, nullptr);
}

// Header fields sit at 4 (char height), 8 (line height) and 12 (glyph count). In a record, the
// width is at 4, spacingAfter at 12 and offsetX at 16; adding 20 reaches the second record. Thus
// 16 + 24 is the second width, and setting it to 4 makes the widths add up to 7 against 6 columns.
// A line height of 4 + 65536 gives a spacing of 65536, just outside the accepted range.
INSTANTIATE_TEST_SUITE_P(
    Headers, RefusedFont,
    testing::Values(BadFile{"ShorterThanTheHeader", [](qvtool::Bytes& f) { f.resize(15); }},
                    BadFile{"NoSignature", [](qvtool::Bytes& f) { f[2] = 'Y'; }},
                    BadFile{"ShorterThanTheRecords", [](qvtool::Bytes& f) { f.resize(16 + 30); }},
                    BadFile{"NegativeGlyphCount", [](qvtool::Bytes& f) { putInt32(f, 12, -1); }},
                    BadFile{"HugeGlyphCount", [](qvtool::Bytes& f) { putInt32(f, 12, 0x7FFFFFFF); }},
                    BadFile{"CharHeightZero", [](qvtool::Bytes& f) { putInt32(f, 4, 0); }},
                    BadFile{"CharHeightAbove512", [](qvtool::Bytes& f) { putInt32(f, 4, 513); }},
                    BadFile{"NegativeWidth", [](qvtool::Bytes& f) { putInt32(f, 16 + 4, -1); }},
                    BadFile{"WidthAbove512", [](qvtool::Bytes& f) { putInt32(f, 16 + 4, 513); }},
                    BadFile{"HugeOffsetX", [](qvtool::Bytes& f) { putInt32(f, 16 + 16, 0x40000000); }},
                    BadFile{"HugeSpacing", [](qvtool::Bytes& f) { putInt32(f, 16 + 12, -0x40000000); }},
                    // Line spacing (line height minus char height) is held to
                    // the glyph offsets' range, and a line has no negative
                    // height.
                    BadFile{"HugeLineHeight", [](qvtool::Bytes& f) { putInt32(f, 8, 0x7FFFFFF0); }},
                    BadFile{"LineHeightPastTheSpacingLimit", [](qvtool::Bytes& f) { putInt32(f, 8, 4 + 65536); }},
                    BadFile{"NegativeLineHeight", [](qvtool::Bytes& f) { putInt32(f, 8, -1); }},
                    // Widths grown past the strip's 6 columns.
                    BadFile{"StripNarrowerThanTheWidths", [](qvtool::Bytes& f) { putInt32(f, 16 + 24, 4); }},
                    // The cells' height grown past the strip's 4 rows.
                    BadFile{"StripLowerThanTheCells", [](qvtool::Bytes& f) { putInt32(f, 4, 5); }},
                    BadFile{"TruncatedStrip", [](qvtool::Bytes& f) { f.resize(f.size() - 20); }},
                    BadFile{"NoStrip", [](qvtool::Bytes& f) { f.resize(16 + 40); }}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(RasterFont, MoreThan64PagesAreRefused) {
  // 65 glyphs of 512 x 512 need 65 pages; the header alone tells.
  qvtool::Bytes file = qvtool::writeRasterFont(uniformFont(512, 512, 1, 1));
  // Raises just the count at first; the matching 65 records are put in below, so the file is not
  // refused for being too short for its records.
  putInt32(file, 12, 65);
  std::vector<uint8_t> records;
  // Builds 65 x 20 = 1300 bytes in file layout: code, width 512, then zeros for the offsets and
  // the spacing, lowest byte first as in putInt32.
  for (int32_t i = 0; i < 65; ++i)
    for (int32_t v : {i, 512, 0, 0, 0})
      for (int b = 0; b < 4; ++b) records.push_back(uint8_t(uint32_t(v) >> (8 * b)));
  // Bytes 16 to 35 are the single record that was written. It is replaced by the new ones, and the
  // strip moves back behind them.
  file.erase(file.begin() + 16, file.begin() + 36);
  file.insert(file.begin() + 16, records.begin(), records.end());
  EXPECT_QV_THROW(load(file), KW_OZM_EXCEPTION_IO, nullptr);
}

TEST(RasterFont, UndecodableStripNamesTheFontModule) {
  qvtool::Bytes file = qvtool::writeRasterFont(uniformFont(4, 6, 2, 3));
  // Header and records stay whole, so the reader gets as far as decoding the strip before it
  // fails.
  file.resize(file.size() - 20);
  // Capturing has to start before the load, because the message is written while the exception is
  // being raised.
  testing::internal::CaptureStderr();
  EXPECT_QV_THROW(load(file), KW_OZM_EXCEPTION_IO, nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  // The text is matched as it stands, including the number and the line end, so a change to either
  // in the logged message fails this test.
  EXPECT_NE(log.find("Exception thrown at file: qv3d/source/qv_RasterFont, line: 239\n"), std::string::npos) << log;
}

// ---- the writer's glyph lists ------------------------------------------------------------------------

TEST(RasterFont, GlyphListFontCarriesItsPixels) {
  FontDesc desc;
  std::string error;
  // The list gives char height 2 and line height 5, then for each glyph a line with code, width,
  // offsetY, spacingAfter and offsetX, followed by one line per pixel row. A code may be a quoted
  // character or a number: 65 is 'A'.
  ASSERT_TRUE(qvtool::parseGlyphList("; a comment\n2 5\n'k' 2 1 0 0\n#.\n.#\n65 1 0 2 1\n#\n#\n", desc, error))
      << error;
  auto font = load(desc);
  EXPECT_EQ(font->getCharHeight(), 2);
  EXPECT_EQ(font->getLineSpacing(), 3);
  ASSERT_EQ(font->getCharIndex('k'), 0);
  ASSERT_EQ(font->getCharIndex('A'), 1);
  int32_t w = 0, oy = 0, ox = 0, sa = 0;
  font->getCharDimensions(1, &w, &oy, &ox, &sa);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(sa, 2);
  EXPECT_EQ(ox, 1);
  intrusive_ptr<qv::BitmapImpl> page(static_cast<qv::BitmapImpl*>(font->getPageTexture(0)->getImage().get()));
  qv::BitmapImpl::LockGuard lock(page, qv::BitmapImpl::READ);
  auto alpha = [&](int32_t x, int32_t y) { return int(lock.pixels()[(size_t(y) * 512 + size_t(x)) * 4 + 3]); };
  // '#' becomes a fully opaque pixel and '.' a transparent one. 'k' is two wide, so with the gap
  // 'A' starts at x 3.
  EXPECT_EQ(alpha(0, 0), 255);
  EXPECT_EQ(alpha(1, 0), 0);
  EXPECT_EQ(alpha(1, 1), 255);
  EXPECT_EQ(alpha(3, 1), 255);  // 'A' after the gap

  // In order: an empty list, a first line without the line height, a glyph whose last row is too
  // short, an unknown pixel character, and a code that is neither quoted nor a number.
  for (const char* bad : {"", "2\n", "2 2\n'k' 2 0 0 0\n#.\n", "2 2\n'k' 2 0 0 0\n#.\n#\n",
                          "2 2\n'k' 2 0 0 0\n#.\n#x\n", "2 2\nzz 1 0 0 0\n#\n#\n"}) {
    FontDesc ignored;
    EXPECT_FALSE(qvtool::parseGlyphList(bad, ignored, error)) << bad;
  }
}

// ---- the games' fonts ---------------------------------------------------------------------------------

#ifdef QV_KOLVIRT_FONT_DIR
// Whether the glyph of code has a pixel with some coverage.
bool glyphHasInk(const qv::RasterFontImpl& font, int16_t code) {
  const int32_t index = font.getCharIndex(code);
  // A missing glyph counts as having no ink, so a caller's check fails both for an absent code and
  // for a blank cell.
  if (index < 0) return false;
  int32_t x = 0, y = 0, w = 0, oy = 0, ox = 0, sa = 0;
  font.getCharOffsets(index, &x, &y);
  font.getCharDimensions(index, &w, &oy, &ox, &sa);
  intrusive_ptr<qv::BitmapImpl> page(static_cast<qv::BitmapImpl*>(font.getCharTexture(index)->getImage().get()));
  qv::BitmapImpl::LockGuard lock(page, qv::BitmapImpl::READ);
  // Looks at the alpha byte within the glyph's own cell alone, so ink from a neighbour cannot
  // count. A glyph of width 0 has no columns to look at and gives false.
  for (int32_t row = y; row < y + font.getCharHeight(); ++row)
    for (int32_t col = x; col < x + w; ++col)
      if (lock.pixels()[(size_t(row) * 512 + size_t(col)) * 4 + 3] != 0) return true;
  return false;
}

TEST(RasterFont, GamesFontsLoadThroughTheReader) {
  struct Expect {
    const char* file;
    std::vector<int16_t> codes;
  };
  const std::vector<Expect> fonts = {
      {"rus_eng.rf2", {'A', 'z', '!', '?', ',', int16_t(0x416), int16_t(0x44F), int16_t(0x401)}},
      {"numbers.rf2", {'0', '1', '5', '9', ':'}}};
  for (const Expect& e : fonts) {
    // Adds the font's file name to any failure below, since both fonts run through the same
    // checks.
    SCOPED_TRACE(e.file);
    // Through the resource loader, with the engine's own file loaders.
    const std::string path = std::string(QV_KOLVIRT_FONT_DIR) + "/" + e.file;
    intrusive_ptr<qv::RasterFontImpl> loaded = qv::StorageImpl::instance()->getRasterFont(path.c_str());
    ASSERT_TRUE(loaded);
    // The same path must load as a font and as nothing else: asking for an image or a scene has to
    // give an empty result.
    EXPECT_FALSE(qv::StorageImpl::instance()->getImage(path.c_str(), false));
    EXPECT_FALSE(qv::StorageImpl::instance()->getScene(path.c_str()));
    const auto& font = static_cast<const qv::RasterFontImpl&>(*loaded);
    EXPECT_GT(font.getCharHeight(), 10);
    EXPECT_GE(font.getLineSpacing(), 0);
    for (int16_t code : e.codes) EXPECT_TRUE(glyphHasInk(font, code)) << code;
    // A blank has no ink but advances.
    const int32_t blank = font.getCharIndex(' ');
    // A font without a space is accepted; numbers.rf2 is not required to have one.
    if (blank >= 0) {
      int32_t w = 0, oy = 0, ox = 0, sa = 0;
      font.getCharDimensions(blank, &w, &oy, &ox, &sa);
      // The advance is the sum of offsetX, width and spacingAfter, so a blank of width 0 can still
      // move the pen through the other two.
      EXPECT_GT(ox + w + sa, 0);
    }
  }
}
#endif

}  // namespace
