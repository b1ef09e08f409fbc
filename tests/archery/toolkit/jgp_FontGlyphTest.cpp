/*
 * Checks how tagged text is split into glyph entries and lines, where those lines are placed, and
 * what comes out when they are drawn in 2D or queued in 3D. The fixtures build on one another: the
 * first loads two small fonts from memory and installs shared styles, the next adds a screen whose
 * quads can be read back, and the last loads the font of the running texts. A test lays a text out
 * first, then reads its lines and entries or draws it. The style table is a shared instance that
 * texts consult, so it is installed before the first text is made.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BatchQuads.h"
#include "FontFixtures.h"
#include "M3gTest.h"
#include "common/com_RefArray.h"
#include "jgp_FontGlyph.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/mid_Graphics.h"
#include "m3g/mid_Image.h"

namespace {

using namespace font_test;
using LineFields = std::array<int32_t, 6>;

// The text's own font is the basic test font (cell 10, line gap 2); style
// 1 is a font of cell 20 without gap ("A" advances 8, "B" 9); style 2 only
// has a colour.
class FontGlyphTest : public GLRecordingTest {
 protected:
  void SetUp() override {
    GLRecordingTest::SetUp();
    source = archery_test::mountDataFolder();
    source->put("/data/basic.r2x", bytesOf(r2x::encode(makeFont(10, 12, basicGlyphs()))));
    source->put("/data/big.r2x", bytesOf(r2x::encode(makeFont(20, 20, {{'A', 8, 0, 0, 0}, {'B', 9, 0, 0, 0}}))));
    basic = load("/basic.r2x");
    big = load("/big.r2x");
    common = com_Ref<jgp_FontGlyphCommon>(new jgp_FontGlyphCommon());
    // The cast is needed because 0xFF112233 is larger than the greatest int32_t.
    common->styles[1].set(false, static_cast<int32_t>(0xFF112233), big.get());
    common->styles[2].set(true, 0x00445566, nullptr);
    common->defaultPreset_.set(false, 0x00ABCDEF, basic.get());
    jgp_FontGlyphCommon::setInstance(common.get());
    text = com_Ref<jgp_FontGlyph>(new jgp_FontGlyph(basic.get(), false, 0x00FF0000));
  }
  void TearDown() override {
    jgp_FontGlyphCommon::setInstance(nullptr);
    // Texts and fonts are let go before the font cache and the file system are destroyed, so the
    // fixture holds no font past its cache.
    text = com_Ref<jgp_FontGlyph>();
    common = com_Ref<jgp_FontGlyphCommon>();
    basic = com_Ref<jgp_RasterFont>();
    big = com_Ref<jgp_RasterFont>();
    jgp_RasterFont::destroyCache();
    io_FileSystem::destroy();
    GLRecordingTest::TearDown();
  }
  // A width or height of -1 means no box in that direction: the text then reports its own size.
  void lay(const std::u16string& s, int32_t top, int32_t w, int32_t h, int32_t flags, int32_t spacing) {
    text->layout(s.data(), static_cast<int32_t>(s.size()), top, w, h, flags, spacing);
  }
  std::vector<LineFields> lines() const {
    std::vector<LineFields> out;
    for (int32_t i = 0; i < text->getLineCount(); ++i) {
      const jgp_FontGlyph::Line& l = text->getLine(i);
      out.push_back({l.firstEntry, l.x, l.top, l.bottom, l.inkTop, l.inkBottom});
    }
    return out;
  }
  // Pairs glyph index and style index per entry; style -1 is the text's own, and a line break
  // shows as glyph -1.
  std::vector<std::array<int32_t, 2>> entries() const {
    std::vector<std::array<int32_t, 2>> out;
    for (int32_t i = 0; i < text->getEntryCount(); ++i)
      out.push_back({text->getEntry(i).glyph, text->getEntry(i).style});
    return out;
  }
  com_Ref<archery_test::MemorySource> source;
  com_Ref<jgp_RasterFont> basic;
  com_Ref<jgp_RasterFont> big;
  com_Ref<jgp_FontGlyphCommon> common;
  com_Ref<jgp_FontGlyph> text;
};

// One text with its box, flags and expected result. firstEntry counts entries, not characters:
// tags make none but a line break makes one, so in AB, break, A the second line starts at entry 3.
// The horizontal flags are 0x1 for centred lines, 0x2 for a centred block and 0x1000 for right;
// the vertical ones are 0x10 for centred and 0x100000 for bottom.
struct LayoutCase {
  const char* name;
  std::u16string text;
  int32_t top, width, height, flags, spacing;
  bool rightToLeft;
  int32_t laidWidth, laidHeight;
  // firstEntry, x, top, bottom, inkTop, inkBottom per line.
  std::vector<LineFields> lines;
};

class LayoutTest : public FontGlyphTest, public ::testing::WithParamInterface<LayoutCase> {};

// The ink bounds follow the glyphs, not the line: C rises 2 above its line and D reaches 3 below
// the cell. A line without glyphs has ink 0 to 0, and an empty text has no line and size 0 even in
// a box of 200 by 100. Spacing widens the line alone: with top 5 and spacing 3 a line ends at 5 +
// 12 + 3 = 20, its ink at 15.
TEST_P(LayoutTest, PlacesLinesAsTheRulesSay) {
  const LayoutCase& c = GetParam();
  // Layout reads the direction from the shared instance, so it has to be set before lay.
  common->rightToLeft = c.rightToLeft;
  lay(c.text, c.top, c.width, c.height, c.flags, c.spacing);
  EXPECT_EQ(text->getWidth(), c.laidWidth);
  EXPECT_EQ(text->getHeight(), c.laidHeight);
  EXPECT_EQ(lines(), c.lines);
}

// In the basic font A advances 7 and B 6, so the lines are 13 and 7 wide. A line is 12 high, but
// the gap of 2 below the last one is not counted: 12 + 10 = 22.
const std::u16string twoLines = u"AB\nA";

// With twoLines in a width of 200, right alignment gives x = 200 - 13 = 187 and 200 - 7 = 193;
// centring gives 93 and 96, halves rounded down. Without a width the lines centre on zero, and
// half of -13 rounds down to -7, not to -6. A centred block moves both lines by the 93 of the
// widest. Vertically, a height of 50 leaves 28 free: 14 above when centred, 28 above at the
// bottom. Without a height the same rules start the text at -11 or -22.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTest,
    ::testing::Values(LayoutCase{"OneLine", u"AB", 0, -1, -1, 0, 0, false, 13, 10, {{0, 0, 0, 12, 0, 10}}},
                      LayoutCase{"StyleOneRaisesTheLineAndInkRisesForC",
                                 u"A<1>B</1>C",
                                 0,
                                 -1,
                                 -1,
                                 0,
                                 0,
                                 false,
                                 20,
                                 18,
                                 {{0, 0, 0, 20, -2, 20}}},
                      LayoutCase{"CentredLinesWithoutWidthCentreOnZero",
                                 twoLines,
                                 0,
                                 -1,
                                 -1,
                                 0x1,
                                 0,
                                 false,
                                 13,
                                 22,
                                 {{0, -7, 0, 12, 0, 10}, {3, -4, 12, 24, 12, 22}}},
                      LayoutCase{"CentredLinesInAWidth",
                                 twoLines,
                                 0,
                                 200,
                                 -1,
                                 0x1,
                                 0,
                                 false,
                                 200,
                                 22,
                                 {{0, 93, 0, 12, 0, 10}, {3, 96, 12, 24, 12, 22}}},
                      LayoutCase{"RightAligned",
                                 twoLines,
                                 0,
                                 200,
                                 -1,
                                 0x1000,
                                 0,
                                 false,
                                 200,
                                 22,
                                 {{0, 187, 0, 12, 0, 10}, {3, 193, 12, 24, 12, 22}}},
                      LayoutCase{"CentredBlock",
                                 twoLines,
                                 0,
                                 200,
                                 -1,
                                 0x2,
                                 0,
                                 false,
                                 200,
                                 22,
                                 {{0, 93, 0, 12, 0, 10}, {3, 93, 12, 24, 12, 22}}},
                      LayoutCase{"RightToLeftMakesPlainRight",
                                 twoLines,
                                 0,
                                 200,
                                 -1,
                                 0,
                                 0,
                                 true,
                                 200,
                                 22,
                                 {{0, 187, 0, 12, 0, 10}, {3, 193, 12, 24, 12, 22}}},
                      LayoutCase{"RightToLeftMakesRightLeft",
                                 twoLines,
                                 0,
                                 200,
                                 -1,
                                 0x1000,
                                 0,
                                 true,
                                 200,
                                 22,
                                 {{0, 0, 0, 12, 0, 10}, {3, 0, 12, 24, 12, 22}}},
                      LayoutCase{"RightToLeftKeepsCentred",
                                 twoLines,
                                 0,
                                 200,
                                 -1,
                                 0x1,
                                 0,
                                 true,
                                 200,
                                 22,
                                 {{0, 93, 0, 12, 0, 10}, {3, 96, 12, 24, 12, 22}}},
                      LayoutCase{"VerticallyCentredOwnHeight",
                                 twoLines,
                                 0,
                                 -1,
                                 -1,
                                 0x10,
                                 0,
                                 false,
                                 13,
                                 22,
                                 {{0, 0, -11, 1, -11, -1}, {3, 0, 1, 13, 1, 11}}},
                      LayoutCase{"VerticallyCentredInAHeight",
                                 twoLines,
                                 0,
                                 -1,
                                 50,
                                 0x10,
                                 0,
                                 false,
                                 13,
                                 50,
                                 {{0, 0, 14, 26, 14, 24}, {3, 0, 26, 38, 26, 36}}},
                      LayoutCase{"BottomOwnHeight",
                                 twoLines,
                                 0,
                                 -1,
                                 -1,
                                 0x100000,
                                 0,
                                 false,
                                 13,
                                 22,
                                 {{0, 0, -22, -10, -22, -12}, {3, 0, -10, 2, -10, 0}}},
                      LayoutCase{"BottomInAHeight",
                                 twoLines,
                                 0,
                                 -1,
                                 50,
                                 0x100000,
                                 0,
                                 false,
                                 13,
                                 50,
                                 {{0, 0, 28, 40, 28, 38}, {3, 0, 40, 52, 40, 50}}},
                      LayoutCase{"EndingWithABreakLeavesAnEmptyLastLine",
                                 u"A\n",
                                 0,
                                 -1,
                                 -1,
                                 0,
                                 0,
                                 false,
                                 7,
                                 22,
                                 {{0, 0, 0, 12, 0, 10}, {2, 0, 12, 24, 0, 0}}},
                      LayoutCase{"TopAndSpacing", u"A", 5, -1, -1, 0, 3, false, 7, 10, {{0, 0, 5, 20, 5, 15}}},
                      LayoutCase{"LowGlyphWidensTheInk", u"AD", 0, -1, -1, 0, 0, false, 11, 10, {{0, 0, 0, 12, 0, 13}}},
                      LayoutCase{"EmptyTextHasNoLines", u"", 0, 200, 100, 0x1, 0, false, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tags leave no entries of their own. A second opening tag replaces the style without the first
// being closed, a doubled less-than sign stands for the character itself, and a style number past
// the table is still kept in the entry.
TEST_F(FontGlyphTest, TagsSelectStylesAndTheirEntries) {
  lay(u"A<1>B</1>C", 0, -1, -1, 0, 0);
  EXPECT_EQ(entries(), (std::vector<std::array<int32_t, 2>>{{0, -1}, {1, 1}, {2, -1}}));
  lay(u"<1>A<2>B", 0, -1, -1, 0, 0);
  // Style 2 has no font: the text's own measures B.
  EXPECT_EQ(entries(), (std::vector<std::array<int32_t, 2>>{{0, 1}, {1, 2}}));
  EXPECT_EQ(text->getWidth(), 8 + 6);
  lay(u"A<<B", 0, -1, -1, 0, 0);
  EXPECT_EQ(entries(), (std::vector<std::array<int32_t, 2>>{{0, -1}, {4, -1}, {1, -1}}));
  EXPECT_EQ(text->getWidth(), 7 + 2 + 6);
  // The style number is the character less '0': 'x' gives 120 - 48 = 72. It stays in force for the
  // line break too, whose glyph is -1.
  lay(u"A<x>Z\n", 0, -1, -1, 0, 0);
  // 'x' is past '9': the text's own style; Z is missing: glyph 0.
  EXPECT_EQ(entries(), (std::vector<std::array<int32_t, 2>>{{0, -1}, {0, 72}, {-1, 72}}));
}

// The entries hold a style number, not a colour or font, and resolveStyle looks it up in the
// shared table when called, so a change to the table shows in the next result.
TEST_F(FontGlyphTest, AStyleChangeShowsAtTheNextDrawing) {
  const jgp_FontGlyph::Style before = text->resolveStyle(1);
  EXPECT_EQ(before.colour, static_cast<int32_t>(0xFF112233));
  EXPECT_EQ(before.font, big.get());
  common->styles[1].set(false, 0x123, nullptr);
  const jgp_FontGlyph::Style after = text->resolveStyle(1);
  EXPECT_EQ(after.colour, 0x123);
  EXPECT_EQ(after.font, basic.get());
  const jgp_FontGlyph::Style own = text->resolveStyle(-1);
  EXPECT_EQ(own.colour, 0xFF0000);
  EXPECT_FALSE(own.flag);
}

TEST_F(FontGlyphTest, ATextWithoutAFontLaysOutNothing) {
  com_Ref<jgp_FontGlyph> none(new jgp_FontGlyph(nullptr, false, 0));
  none->layout(u"AB", 2, 0, 100, 100, 0, 0);
  EXPECT_EQ(none->getLineCount(), 0);
  EXPECT_EQ(none->getWidth(), 0);
  common->defaultPreset_.clear();
  // A text made without arguments reads the preset as it is made: with the preset cleared its font
  // is null, and setting the preset again serves the texts made later.
  com_Ref<jgp_FontGlyph> defaulted(new jgp_FontGlyph());
  EXPECT_EQ(defaulted->getFont(), nullptr);
  common->defaultPreset_.set(false, 0x00ABCDEF, basic.get());
  com_Ref<jgp_FontGlyph> fromDefault(new jgp_FontGlyph());
  EXPECT_EQ(fromDefault->getFont(), basic.get());
}

// --- drawing -----------------------------------------------------------------

class GlyphDrawTest : public FontGlyphTest, public ScreenGraphics {
 protected:
  void SetUp() override {
    FontGlyphTest::SetUp();
    openScreen();
  }
  void TearDown() override {
    closeScreen();
    FontGlyphTest::TearDown();
  }
};

// The pen starts at 100 and moves by the advances, 7 for A and 4 for C, so C falls at 107 and B at
// 111. A is drawn 1 right of its pen, and the new line starts again at 100.
TEST_F(GlyphDrawTest, GlyphsLandAtThePenPlusTheirOffsets) {
  lay(u"ACB\nA", 0, -1, -1, 0, 0);
  // A colour unlike the text's own, so the last check shows that draw puts back the colour it
  // found.
  graphics->setColor(0x00777777);
  text->draw(graphics.get(), 100, 50);
  const std::vector<Quad> q = quads();
  ASSERT_EQ(q.size(), 4u);
  expectQuad(q[0], 101, 50, 5, 10);  // A: xOffset 1.
  expectQuad(q[1], 107, 48, 4, 10);  // C: 2 pixels high.
  expectQuad(q[2], 111, 50, 6, 10);
  expectQuad(q[3], 101, 62, 5, 10);  // Next line, 12 lower.
  EXPECT_EQ(graphics->getColor(), 0x00777777);
}

TEST_F(GlyphDrawTest, LinesOutsideTheClipAreSkipped) {
  lay(twoLines, 0, -1, -1, 0, 0);
  // The first line's glyphs end at 10 and fall above this clip. The second line's A spans 12 to
  // 22, of which 13 to 22 is left: 9 high.
  graphics->setClip(0, 13, 1280, 700);
  text->draw(graphics.get(), 0, 0);
  std::vector<Quad> q = quads();
  ASSERT_EQ(q.size(), 1u);
  expectQuad(q[0], 1, 13, 5, 9);  // The second line's A, cut at the clip.
  renderer->flush();
  // This clip ends at 12, where the second line starts, so the two glyphs of the first line
  // remain.
  graphics->setClip(0, 0, 1280, 12);
  text->draw(graphics.get(), 0, 0);
  q = quads();
  EXPECT_EQ(q.size(), 2u);
}

TEST_F(GlyphDrawTest, ThreeDDrawingQueuesEveryGlyphWithoutAClip) {
  renderer->bindTarget(&surface);
  lay(twoLines, 0, -1, -1, 0, 0);
  const m3g_Transform m;
  text->render3D(renderer, m, 0, 0, 0, 0, -1, -1);
  EXPECT_EQ(renderer->imageRenderer->lastDrawType_, m3g_ImageRenderer::SceneSprites);
  EXPECT_EQ(renderer->imageRenderer->renderCount, 3);
}

// The clip as x, y, width and height, with -1 for an open direction, and the number of glyphs that
// should still be queued.
struct ClipCase {
  const char* name;
  int32_t cx, cy, cw, ch;
  int32_t sprites;
};

class RenderClipTest : public GlyphDrawTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(RenderClipTest, QueuesWhatTheClipLeaves) {
  renderer->bindTarget(&surface);
  lay(twoLines, 0, -1, -1, 0, 0);
  const ClipCase& c = GetParam();
  text->render3D(renderer, m3g_Transform(), 0, 0, c.cx, c.cy, c.cw, c.ch);
  EXPECT_EQ(renderer->imageRenderer->renderCount, c.sprites);
}

// A covers x 1 to 6 and B 7 to 13. A left edge at 3 cuts both A's but keeps them; a right edge at
// 7 ends where B begins and drops it; a width of 1 ends where A begins, so nothing is left.
// Vertically the glyphs cover 0 to 10 and 12 to 22, so a clip from 11 loses the first line and one
// that ends at 12 loses the second.
INSTANTIATE_TEST_SUITE_P(
    Table, RenderClipTest,
    ::testing::Values(ClipCase{"Everything", 0, 0, 200, 200, 3}, ClipCase{"LeftEdgeCutsButKeeps", 3, 0, 200, 200, 3},
                      ClipCase{"RightEdgeDropsB", 0, 0, 7, 200, 2}, ClipCase{"FirstLineAbove", 0, 11, -1, 100, 1},
                      ClipCase{"SecondLineBelow", 0, 0, -1, 12, 2}, ClipCase{"NothingLeft", 0, 0, 1, 200, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A covers x 1 to 6, so a clip from 3 leaves 3 of its 5 columns. The texture range has to shrink
// with the quad; otherwise the whole glyph would be squeezed into the rest.
TEST_F(GlyphDrawTest, ACutGlyphShowsOnlyItsVisiblePart) {
  renderer->bindTarget(&surface);
  lay(u"A", 0, -1, -1, 0, 0);
  text->render3D(renderer, m3g_Transform(), 0, 0, 3, 0, 200, -1);
  ASSERT_EQ(renderer->imageRenderer->renderCount, 1);
  // Texture coordinates are fixed point with 16 fraction bits, hence the division by 65536; the
  // page is 64 texels wide.
  const int32_t* t = renderer->imageRenderer->texCoords;
  // The cell starts at the page's left edge; two of its five columns are cut.
  EXPECT_NEAR((t[4] - t[2]) / 65536.0, 3.0 / 64, 1e-3);
}

// --- labels ------------------------------------------------------------------

TEST_F(GlyphDrawTest, AnAutoSizedLabelTakesItsTextsSize) {
  com_Ref<jgp_TextLabel> label(new jgp_TextLabel());
  label->setFont(basic.get());
  label->setAutoSize(true);
  label->setText(makeString(u"AB\nA").get());
  label->setBounds(4, 5, 300, 300);  // Only the position moves.
  EXPECT_EQ(label->getX(), 4);
  // The widest line is 7 + 6 = 13 and the two lines take 12 + 10 = 22; the 300 by 300 given to
  // setBounds has no effect on an auto-sized label.
  EXPECT_EQ(label->getWidth(), 13);
  EXPECT_EQ(label->getHeight(), 22);
  EXPECT_EQ(label->getMaxLineWidth(), 13);
}

// The label's flags are numbered apart from the layout's: here 2 centres vertically and 32 puts
// the text at the bottom, whereas 0x2 in a layout centres the block sideways.
TEST_F(GlyphDrawTest, ALabelPlacesItsTextVerticallyByItsFlags) {
  com_Ref<jgp_TextLabel> label(new jgp_TextLabel());
  label->setFont(basic.get());
  label->setText(makeString(u"A").get());
  label->setBounds(0, 0, 100, 50);
  for (int32_t flags : {0, 2, 32}) {
    label->setFlags(flags);
    renderer->flush();
    graphics->reset();
    label->paint(graphics.get());
    const std::vector<Quad> q = quads();
    ASSERT_EQ(q.size(), 1u) << flags;
    // Text height 10: centred at 20, at the bottom at 40.
    EXPECT_NEAR(q[0].y, flags == 2 ? 20 : (flags == 32 ? 40 : 0), 0.05f) << flags;
  }
}

TEST_F(GlyphDrawTest, ACopiedLabelLaysItsTextOutAgain) {
  com_Ref<jgp_TextLabel> label(new jgp_TextLabel());
  label->setFont(basic.get());
  label->setAutoSize(true);
  label->setText(makeString(u"AB").get());
  mid_Object* copyObject = nullptr;
  jgp_Duplicateable::duplicate(&copyObject, label.get());
  ASSERT_TRUE(com_isInstance<jgp_TextLabel>(copyObject));
  // The com_Ref takes its own reference before com_clear drops the raw one; in the other order the
  // copy could be gone before the handle had it.
  com_Ref<jgp_TextLabel> copy(static_cast<jgp_TextLabel*>(copyObject));
  com_clear(&copyObject);
  // The copy has a separate text object with the same font; the width of 13 shows that this text
  // has been laid out already.
  EXPECT_NE(copy->getGlyph(), label->getGlyph());
  EXPECT_EQ(copy->getGlyph()->getFont(), basic.get());
  EXPECT_EQ(copy->getWidth(), 13);
  EXPECT_TRUE(copy->getAutoSize());
}

// --- the program's running-text font -----------------------------------------

#ifdef MOLVANE_DATA_DIR
// The font the story bubbles and the other running texts use, as the build
// wrote it, laid out and drawn in 2D so that every glyph's quad can be read
// back.
class RunningTextTest : public GlyphDrawTest, public ::testing::WithParamInterface<const char16_t*> {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the body may rely on a loaded font and
  // on page being set.
  void SetUp() override {
    GlyphDrawTest::SetUp();
    std::ifstream in(MOLVANE_DATA_DIR "/txt_eu", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream bytes;
    bytes << in.rdbuf();
    source->put("/data/txt_eu", bytes.str());
    running = load("/txt_eu");
    ASSERT_TRUE(running);
    ASSERT_NE(running->getImage(), nullptr);
    // The writer puts a font on one tile: a cell never crosses a border.
    ASSERT_EQ(running->getImage()->tiles->length(), 1);
    // Tile 0 is enough because of the check above. The pointer is borrowed from the font, which
    // running keeps alive.
    page = running->getImage()->getTile(0)->textures[0]->getImage();
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    // Released first, because the base tear-down destroys the font cache.
    running = com_Ref<jgp_RasterFont>();
    GlyphDrawTest::TearDown();
  }
  // Texels of the glyph's cell with any coverage, in the picture the
  // program uploads (RGBA 4-4-4-4 words, alpha in the low nibble).
  int32_t inkOf(int32_t glyph) const {
    const jgp_RasterFont::Glyph& g = running->getGlyph(glyph);
    int32_t ink = 0;
    for (int32_t row = 0; row < running->getCellHeight(); ++row) {
      for (int32_t column = 0; column < g.width; ++column) {
        const int32_t x = running->getSourceX(glyph) + column;
        const int32_t y = running->getSourceY(glyph) + row;
        // A texel takes two bytes, so its first byte is at (y * width + x) * 2: in a page 64 wide,
        // x 3 and y 1 give 134. That byte is the low half of the word and carries alpha in its low
        // four bits.
        if ((page->data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(page->getWidth()) +
                         static_cast<std::size_t>(x)) *
                        2] &
             0x0F) != 0)
          ++ink;
      }
    }
    return ink;
  }
  com_Ref<jgp_RasterFont> running;
  const m3g_Image2D* page = nullptr;
};

// Walks the text a second time with the font's own metrics and compares them with what was laid
// out and drawn. pen repeats the advances from 0; next counts the quads, which spaces do not
// produce; previous is the last glyph drawn in the same word, or -1 at its start.
TEST_P(RunningTextTest, EveryCharacterDrawsItsOwnGlyphWhereTheFontsMetricsPutIt) {
  const std::u16string s = GetParam();
  const int32_t space = running->findGlyph(' ');
  // findGlyph gives glyph 0 for a missing character, so the code is compared before the space's
  // advance serves as a measure.
  ASSERT_EQ(running->getGlyph(space).code, ' ');
  const int32_t spaceAdvance = running->getGlyphAdvance(space);
  com_Ref<jgp_FontGlyph> laid(new jgp_FontGlyph(running.get(), false, -1));
  laid->layout(s.data(), static_cast<int32_t>(s.size()), 0, -1, -1, 0, 0);
  ASSERT_EQ(laid->getEntryCount(), static_cast<int32_t>(s.size()));
  // Away from the screen's left edge, which would cut a glyph that starts
  // left of the pen.
  laid->draw(graphics.get(), 100, 100);
  const std::vector<Quad> q = quads();
  std::size_t next = 0;
  int32_t pen = 0;
  int32_t previous = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    SCOPED_TRACE(std::string("character ") + std::to_string(i) + " (" + std::to_string(c) + ")");
    const int32_t g = running->findGlyph(c);
    const jgp_RasterFont::Glyph& m = running->getGlyph(g);
    // Its own glyph, not glyph 0 standing in for a missing one.
    EXPECT_EQ(m.code, c);
    EXPECT_EQ(laid->getEntry(static_cast<int32_t>(i)).glyph, g);
    // The pen moves by the file's own sum, no more, no less.
    const int32_t advance = running->getGlyphAdvance(g);
    EXPECT_EQ(advance, m.width + m.xOffset + m.trailing);
    if (c != ' ') {
      EXPECT_GT(m.width, 0);
      EXPECT_GT(advance, 0);
      EXPECT_GT(inkOf(g), 0) << "a blank cell";
      // Between two letters no blank as wide as a space: neither before an
      // apostrophe nor anywhere else.
      if (previous >= 0) {
        // The blank between two letters is what the left one leaves behind it plus the offset of
        // the right one, which can be negative.
        EXPECT_LT(running->getGlyph(previous).trailing + m.xOffset, spaceAdvance);
      }
      // Fatal, since q[next] below would otherwise read past the end.
      ASSERT_LT(next, q.size());
      expectQuad(q[next], static_cast<float>(100 + pen + m.xOffset), static_cast<float>(100 + m.yOffset),
                 static_cast<float>(m.width), static_cast<float>(running->getCellHeight()));
      // u and v are fractions of the page; multiplied by its size they give back the texel where
      // the glyph's cell starts.
      EXPECT_NEAR(q[next].u * static_cast<float>(page->getWidth()), static_cast<float>(running->getSourceX(g)), 0.01f);
      EXPECT_NEAR(q[next].v * static_cast<float>(page->getHeight()), static_cast<float>(running->getSourceY(g)), 0.01f);
      ++next;
      previous = g;
    } else {
      // A space ends the word, so the first letter after it isn't held to the narrow gap.
      previous = -1;
    }
    pen += advance;
  }
  EXPECT_EQ(next, q.size());
  EXPECT_EQ(laid->getWidth(), pen);
}

// The closing words of the first level's story, and the forms they were
// reported in.
INSTANTIATE_TEST_SUITE_P(Lines, RunningTextTest,
                         ::testing::Values(u"A clean shot.", u"The meadow's yours.", u"A clean shot!",
                                           u"The meadow is yours.", u"lil'l !i"));
#endif

}  // namespace
