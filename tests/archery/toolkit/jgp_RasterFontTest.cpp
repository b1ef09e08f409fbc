/*
 * Checks that raster fonts load from a memory-backed data folder with the metrics their files
 * hold, and that damaged files give an empty font. The tests write bytes under /data/, load them
 * by the same name without that folder, and look at the glyphs, widths, image or tiles of the
 * result. Expected metrics come from a second, direct reading of the bytes, used both on a font
 * made here and on those the build wrote. Loaded fonts stay in a static cache keyed by name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FontBytes.h"
#include "FontFixtures.h"
#include "M3gTest.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/mid_Image.h"

namespace {

using font_bytes::be16;
using font_bytes::be32;

using namespace font_test;

class RasterFontTest : public GLRecordingTest {
 protected:
  void SetUp() override {
    GLRecordingTest::SetUp();
    source = archery_test::mountDataFolder();
  }
  // The cache outlives a test, so a font left in it could answer a later load of the same name,
  // such as the /bad.r2x that the damage cases share. The base fixture goes last, the reverse of
  // SetUp.
  void TearDown() override {
    jgp_RasterFont::destroyCache();
    io_FileSystem::destroy();
    GLRecordingTest::TearDown();
  }
  com_Ref<archery_test::MemorySource> source;
};

// What the file says, read independently of the font reader.
void expectFontHoldsTheFile(const jgp_RasterFont& font, const std::string& file) {
  // The header holds big-endian ints, with the glyph count at 12. Records of five ints start at
  // 16, followed by a short of srcX for each glyph and then a short of srcY for each. With 6
  // glyphs the records end at 16 + 6 * 20 = 136, so srcX of glyph 0 is at 136 and its srcY at 148.
  const int32_t cell = be32(file, 4);
  const int32_t line = be32(file, 8);
  const int32_t n = be32(file, 12);
  // A wrong count returns from this helper at once, which keeps the loop from asking the font for
  // glyphs it does not have; the calling test still goes on.
  ASSERT_EQ(font.getGlyphCount(), n);
  EXPECT_EQ(font.getCellHeight(), cell);
  EXPECT_EQ(font.getLineGap(), line - cell);
  for (int32_t i = 0; i < n; ++i) {
    const std::size_t r = 16 + static_cast<std::size_t>(i) * 20;
    const jgp_RasterFont::Glyph& g = font.getGlyph(i);
    SCOPED_TRACE("glyph " + std::to_string(i));
    EXPECT_EQ(g.code, be32(file, r));
    EXPECT_EQ(g.width, be32(file, r + 4));
    EXPECT_EQ(g.yOffset, be32(file, r + 8));
    EXPECT_EQ(g.trailing, be32(file, r + 12));
    EXPECT_EQ(g.xOffset, be32(file, r + 16));
    const int32_t advance = be32(file, r + 4) + be32(file, r + 12) + be32(file, r + 16);
    EXPECT_EQ(font.getGlyphAdvance(i), advance < 0 ? 0 : advance);
    const std::size_t tables = 16 + static_cast<std::size_t>(n) * 20;
    EXPECT_EQ(font.getSourceX(i), be16(file, tables + static_cast<std::size_t>(i) * 2));
    EXPECT_EQ(font.getSourceY(i), be16(file, tables + static_cast<std::size_t>(n + i) * 2));
  }
}

TEST_F(RasterFontTest, AFontFromTheWriterHoldsTheWritersMetrics) {
  const r2x::Font written = makeFont(10, 12, basicGlyphs());
  const std::string file = bytesOf(r2x::encode(written));
  source->put("/data/basic.r2x", file);
  com_Ref<jgp_RasterFont> font = load("/basic.r2x");
  ASSERT_TRUE(font);
  EXPECT_EQ(pendingName(), "");
  expectFontHoldsTheFile(*font, file);
  // And what the writer put in, directly.
  for (std::size_t i = 0; i < written.glyphs.size(); ++i) {
    EXPECT_EQ(font->getSourceX(static_cast<int32_t>(i)), written.glyphs[i].srcX);
    EXPECT_EQ(font->getSourceY(static_cast<int32_t>(i)), written.glyphs[i].srcY);
  }
  EXPECT_EQ(font->getCharWidth('A'), 7);
  EXPECT_EQ(font->getCharWidth('B'), 6);
  ASSERT_NE(font->getImage(), nullptr);
  EXPECT_EQ(font->getImage()->getWidth(), written.pageWidth);
  EXPECT_EQ(font->getImage()->getHeight(), written.pageHeight);
}

// The fonts of the program, as the build wrote them.
class ProgramFontTest : public RasterFontTest, public ::testing::WithParamInterface<const char*> {};

// A lookup of a code the font lacks gives glyph 0, so the loop over Latin and Cyrillic codes
// compares the code of the glyph it finds.
TEST_P(ProgramFontTest, LoadsWithTheMetricsOfItsFile) {
#ifndef MOLVANE_DATA_DIR
  GTEST_SKIP() << "this build writes no fonts (no FreeType)";
#else
  std::ifstream in(std::string(MOLVANE_DATA_DIR) + "/" + GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string file = bytes.str();
  source->put(std::string("/data/") + GetParam(), file);
  com_Ref<jgp_RasterFont> font = load((std::string("/") + GetParam()).c_str());
  EXPECT_EQ(pendingName(), "");
  expectFontHoldsTheFile(*font, file);
  // Latin and Cyrillic both have their own glyphs.
  for (int32_t code : {int32_t{'A'}, int32_t{'z'}, int32_t{'0'}, 0x0416, 0x044F, 0x0401})
    EXPECT_EQ(font->getGlyph(font->findGlyph(code)).code, code) << code;
  EXPECT_GT(font->getCharWidth('W'), 0);
  EXPECT_GE(font->getCharWidth('W'), font->getCharWidth('.'));
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, ProgramFontTest,
                         ::testing::Values("dbg.r2x", "ttl_eu", "menu_eu", "txt_eu", "special.r2x", "menu_upko",
                                           "ttl_ru", "menu_ru", "txt_ru"));

TEST_F(RasterFontTest, TheTilesBlendThroughOneSharedMode) {
  source->put("/data/f.r2x", bytesOf(r2x::encode(makeFont(10, 12, basicGlyphs()))));
  com_Ref<jgp_RasterFont> font = load("/f.r2x");
  com_Ref<com_RefArray> tiles;
  font->getTiles(tiles.slot());
  ASSERT_TRUE(tiles);
  ASSERT_EQ(tiles->length(), font->getImage()->tiles->length());
  auto* tile = static_cast<m3g_Appearance*>(tiles->get(0));
  // The font's tile is an appearance of its own over the image's texture, so its alpha blending is
  // set apart from the appearance the image holds.
  EXPECT_NE(tile, font->getImage()->getTile(0));
  ASSERT_NE(tile->compositingMode, nullptr);
  EXPECT_EQ(tile->compositingMode->getBlending(), m3g_CompositingMode::ALPHA);
  EXPECT_EQ(tile->textures[0], font->getImage()->getTile(0)->textures[0]);
}

TEST_F(RasterFontTest, SignatureAndVersionAreChecked) {
  std::string file = bytesOf(r2x::encode(makeFont(10, 12, basicGlyphs())));
  // Byte 3 is the version, and 1 is the accepted one. It is put back before byte 0 is changed, so
  // the second load fails on the signature alone.
  file[3] = 2;
  source->put("/data/v2.r2x", file);
  com_Ref<jgp_RasterFont> v2 = load("/v2.r2x");
  EXPECT_EQ(pendingName(), "java/lang/Exception");
  EXPECT_EQ(v2->getGlyphCount(), 0);
  com_Exception::clear();
  file[3] = 1;
  file[0] = 'Q';
  source->put("/data/sig.r2x", file);
  com_Ref<jgp_RasterFont> sig = load("/sig.r2x");
  EXPECT_EQ(pendingName(), "java/lang/Exception");
  EXPECT_EQ(sig->getGlyphCount(), 0);
  com_Exception::clear();
  // A file that is not there raises nothing, unlike a bad header, but also gives an empty font
  // rather than null. With no glyph 0 to fall back on, its widths are 0.
  com_Ref<jgp_RasterFont> missing = load("/missing.r2x");
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(missing->getGlyphCount(), 0);
  EXPECT_EQ(missing->getCharWidth('A'), 0);
}

TEST_F(RasterFontTest, GlyphLookupTakesTheFirstAndFallsBackToGlyphZero) {
  source->put("/data/dup.r2x",
              bytesOf(r2x::encode(makeFont(8, 8, {{'x', 2, 0, 0, 0}, {'A', 3, 0, 0, 0}, {'A', 4, 0, 0, 0}}))));
  com_Ref<jgp_RasterFont> font = load("/dup.r2x");
  EXPECT_EQ(font->findGlyph('A'), 1);
  EXPECT_EQ(font->findGlyph('Z'), 0);
  EXPECT_EQ(font->getCharWidth('Z'), 2);
}

TEST_F(RasterFontTest, SpacingGoesToTheSpaceGlyphOrElseToEveryOther) {
  source->put("/data/s.r2x", bytesOf(r2x::encode(makeFont(8, 8, {{'A', 5, 0, 1, 1}, {' ', 3, 0, 0, 0}}))));
  source->put("/data/n.r2x", bytesOf(r2x::encode(makeFont(8, 8, {{'A', 5, 0, 1, 1}, {'B', 3, 0, 0, 0}}))));
  com_Ref<jgp_RasterFont> spaced;
  // The last two arguments are the spacing for ordinary glyphs and for the space glyph. A advances
  // 5 + 1 + 1 = 7, plus 2; the space advances 3, plus 10.
  jgp_RasterFont::load(spaced.slot(), name("/s.r2x").get(), 0, 2, 10);
  EXPECT_EQ(spaced->getCharWidth('A'), 7 + 2);
  EXPECT_EQ(spaced->getCharWidth(' '), 3 + 10);
  // Without a space glyph the space spacing lands on glyph 0.
  com_Ref<jgp_RasterFont> plain;
  jgp_RasterFont::load(plain.slot(), name("/n.r2x").get(), 0, 2, 10);
  EXPECT_EQ(plain->getCharWidth('A'), 7 + 10);
  EXPECT_EQ(plain->getCharWidth('B'), 3 + 2);
  // A second load of the name keeps the first spacing.
  com_Ref<jgp_RasterFont> again;
  jgp_RasterFont::load(again.slot(), name("/s.r2x").get(), 0, 0, 0);
  EXPECT_EQ(again.get(), spaced.get());
  EXPECT_EQ(again->getCharWidth('A'), 9);
}

TEST_F(RasterFontTest, ANegativeAdvanceCountsAsZero) {
  source->put("/data/neg.r2x", bytesOf(r2x::encode(makeFont(8, 8, {{'A', 2, 0, 0, -9}}))));
  EXPECT_EQ(load("/neg.r2x")->getCharWidth('A'), 0);
}

TEST_F(RasterFontTest, TheCacheCountsUses) {
  source->put("/data/c.r2x", bytesOf(r2x::encode(makeFont(8, 8, basicGlyphs()))));
  com_Ref<jgp_RasterFont> first = load("/c.r2x");
  com_Ref<jgp_RasterFont> second = load("/c.r2x");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->getUseCount(), 2);
  jgp_RasterFont::unload(first.get());
  // The use count was 2, fell to 1 with the unload and is 2 again after this load, so two more
  // unloads are needed to drop the font. References held by com_Ref do not count as uses.
  EXPECT_EQ(load("/c.r2x").get(), first.get());  // Still cached (and used once more).
  jgp_RasterFont::unload(first.get());
  jgp_RasterFont::unload(first.get());
  com_Ref<jgp_RasterFont> fresh = load("/c.r2x");
  // The old font is still held by first, so its address cannot be reused and a newly loaded font
  // must differ.
  EXPECT_NE(fresh.get(), first.get());
  EXPECT_EQ(fresh->getUseCount(), 1);
}

// Damaged files: each is refused (no glyphs, no image) and nothing past the
// data is read.
struct Damage {
  const char* name;
  std::size_t at;  // Byte offset of an int32 to overwrite.
  int32_t value;
};

class DamagedFontTest : public RasterFontTest, public ::testing::WithParamInterface<Damage> {};

void putBigEndian(std::string& b, std::size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (24 - 8 * i));
}

TEST_P(DamagedFontTest, IsRefused) {
  std::string file = bytesOf(r2x::encode(makeFont(10, 12, basicGlyphs())));
  const std::size_t tables = 16 + 6 * 20;
  const Damage& d = GetParam();
  // This offset is written as a short, since four bytes would also overwrite srcX of glyph 1. The
  // value 4000 becomes 0F A0.
  if (d.at == tables) {
    // srcX of glyph 0: a short.
    file[d.at] = static_cast<char>(d.value >> 8);
    file[d.at + 1] = static_cast<char>(d.value);
  } else {
    putBigEndian(file, d.at, d.value);
  }
  source->put("/data/bad.r2x", file);
  com_Ref<jgp_RasterFont> font = load("/bad.r2x");
  EXPECT_EQ(font->getGlyphCount(), 0);
  EXPECT_EQ(font->getImage(), nullptr);
  com_Ref<com_RefArray> tiles;
  font->getTiles(tiles.slot());
  EXPECT_FALSE(tiles);
  EXPECT_EQ(font->getCharWidth('A'), 0);
}

// Offsets follow the layout for six glyphs: 16 + 4 is the width of glyph 0, 16 + 20 + 4 that of
// glyph 1, and 16 + 6 * 24 = 160 the start of the image, after 20 bytes of record and 4 of
// coordinates per glyph. A line of 210 leaves a gap of 200, more than a signed byte holds, and
// INT32_MIN less the cell height of 10 does not fit an int32.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFontTest,
    ::testing::Values(Damage{"CellHeightZero", 4, 0}, Damage{"CellHeightNegative", 4, -5},
                      Damage{"LineGapBeyondAByte", 8, 10 + 200}, Damage{"LineHeightSmallestInt", 8, INT32_MIN},
                      Damage{"GlyphCountZero", 12, 0}, Damage{"GlyphCountNegative", 12, -1},
                      Damage{"GlyphCountPastTheFile", 12, 100000}, Damage{"GlyphCountHuge", 12, 0x7FFFFFFF},
                      Damage{"WidthNegative", 16 + 4, -1}, Damage{"WidthPastThePage", 16 + 4, 5000},
                      Damage{"WidthLargestInt", 16 + 20 + 4, 0x7FFFFFFF}, Damage{"YOffsetHuge", 16 + 8, 0x40000000},
                      Damage{"CodeOutOfRange", 16, 0x10000}, Damage{"CellOutsideTheImage", 16 + 6 * 20, 4000},
                      Damage{"ImageDamaged", 16 + 6 * 24 + 4, -7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RasterFontTest, EveryTruncationIsRefusedCleanly) {
  const std::string file = bytesOf(r2x::encode(makeFont(10, 12, basicGlyphs())));
  // Lengths up to 200 are tried one by one, which covers the header, the records, the coordinate
  // tables (they end at 160) and the start of the image. Steps of 97 follow, and the full length
  // is left out because it would load.
  for (std::size_t n = 0; n < file.size(); n += (n < 200 ? 1 : 97)) {
    source->put("/data/t.r2x", file.substr(0, n));
    // Each round reuses the name, so a font cached from a shorter file could be returned without
    // reading the new bytes.
    jgp_RasterFont::destroyCache();
    com_Ref<jgp_RasterFont> font = load("/t.r2x");
    EXPECT_EQ(font->getGlyphCount(), 0) << n;
    com_Exception::clear();
  }
}

}  // namespace
