// The raster text node: markup, line breaking, runs, alignment and
// measuring (one table of layouts), then the renderables built from a
// layout: quads, page changes, colours, cropping, appearances, and the
// batches the render list makes of them. Fonts are made by the font
// writer tool's library.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qv_CompositingMode.h"
#include "qv_CropMesh.h"
#include "qv_FontWriter.h"
#include "qv_Mesh.h"
#include "qv_RasterFontFormat.h"
#include "qv_RasterText.h"
#include "qv_Scene.h"
#include "qv_Set.h"
#include "qv_TestSupport.h"
#include "qv_VertexArray.h"
#include "renderer/qv_SceneCache.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;
using qv::RasterTextImpl;
using qvtest::cropMesh;
using qvtool::FontDesc;
using qvtool::FontGlyph;

// The pen moves on by offsetX + width + spacingAfter, while the cell itself covers just width
// pixels from offsetX. A glyph with offsetX 1, width 8 and spacingAfter 1 therefore advances 10
// but shows pixels 1 to 9.
FontGlyph glyph(int32_t code, int32_t width, int32_t offsetX = 0, int32_t spacingAfter = 0) {
  FontGlyph g;
  g.code = code;
  g.width = width;
  g.offsetX = offsetX;
  g.spacingAfter = spacingAfter;
  return g;
}

// Takes the font through the file format and back, so the tests see what the loader makes of the
// writer's bytes. The byte buffer dies on return, and the tests go on using the font after that.
intrusive_ptr<qv::RasterFontImpl> fontOf(const FontDesc& desc) {
  const qvtool::Bytes file = qvtool::writeRasterFont(desc);
  return qv::loadRasterFont(file.data(), uint32_t(file.size()));
}

// Char height 20, line spacing 6; every glyph 10 wide except 'i' (1
// wide); no glyph for 'X' or the newline.
intrusive_ptr<qv::RasterFontImpl> tenWideFont() {
  FontDesc desc;
  desc.charHeight = 20;
  desc.lineHeight = 26;
  // Angle brackets and the blank need glyphs of their own, since several table rows expect them as
  // literal characters with a width.
  for (char c : std::string("abcdxyABCDEF<> ")) desc.glyphs.push_back(glyph(c, 10));
  desc.glyphs.push_back(glyph('i', 1));
  return fontOf(desc);
}

// offsetX 1, width 8, spacingAfter 1.
intrusive_ptr<qv::RasterFontImpl> narrowFont() {
  FontDesc desc;
  desc.charHeight = 20;
  desc.lineHeight = 26;
  // The advance is again 1 + 8 + 1 = 10, so pen positions match the ten-wide font and just the
  // drawn edges differ. The missing 'c' matters to the test that puts a 'c' in this font's slot.
  for (char c : std::string("ab")) desc.glyphs.push_back(glyph(c, 8, 1, 1));
  return fontOf(desc);
}

// Widens byte by byte without decoding, so it is right for ASCII only; a byte above 127 could turn
// negative where char is signed.
std::vector<int16_t> utf16(const std::string& ascii) { return std::vector<int16_t>(ascii.begin(), ascii.end()); }

// The length is passed separately and no terminator is added. An empty string gives length 0 with
// a pointer that may be null.
void setText(RasterTextImpl& text, const std::string& ascii) {
  const std::vector<int16_t> chars = utf16(ascii);
  text.setText(chars.data(), int32_t(chars.size()));
}

// ---- the layout table -----------------------------------------------------------------------------

struct RunRow {
  // A run as the table writes it: first indexes the visible characters, and count is the number of
  // glyphs, so "aXb" with no glyph for X is one run of 2. penX starts from the line's left edge
  // before alignment. A run that never received a glyph keeps first and penX at -1 and count at 0.
  int32_t first, count, penX, line, slot;
  bool operator==(const RunRow& o) const {
    return first == o.first && count == o.count && penX == o.penX && line == o.line && slot == o.slot;
  }
};
// left is the shift that alignment gives the line; run positions do not include it. The baseline
// lies at the bottom of the character height, so an unshifted first line of height 20 has baseline
// 20.
struct LineRow {
  int32_t left, baseline, height;
  bool operator==(const LineRow& o) const { return left == o.left && baseline == o.baseline && height == o.height; }
};
// Lets gtest print a failed comparison as rows of numbers instead of raw bytes. It has to be in
// the namespace of the row type to be found.
std::ostream& operator<<(std::ostream& os, const RunRow& r) {
  return os << "{" << r.first << "," << r.count << "," << r.penX << "," << r.line << "," << r.slot << "}";
}
std::ostream& operator<<(std::ostream& os, const LineRow& l) {
  return os << "{" << l.left << "," << l.baseline << "," << l.height << "}";
}

// One table row: the text and settings fed to the node, then the layout expected from them. The
// defaults stand for a text without wrapping, extra spacing or special alignment, so a row names
// just what it changes.
struct LayoutCase {
  const char* name;
  std::string text;
  // With 0 no line is broken for its width; the 121 pixel rows stay on one line.
  int32_t wrapWidth = 0;
  int32_t lineSpacing = 0;
  // Bit flags. The rows show 1 as left, 2 as right, 4 as horizontal centre, 16 as bottom and 32 as
  // vertical centre. 9 is also the value a new node starts with.
  int32_t alignment = 9;
  // Fonts: slot 0 the ten-wide font (or the narrow one), slot 1 another
  // ten-wide font; slot 3 stays empty.
  bool narrow = false;
  // The visible characters and their slots.
  std::string chars;
  // One digit per visible character, so it must be as long as chars; newlines and characters
  // without a glyph count too.
  std::string slots;
  std::vector<RunRow> runs;
  std::vector<LineRow> lines;
  // Measured between the outer glyph edges, not from the pen's advances: two cells at 1..9 and
  // 11..19 give 18, not 20.
  int32_t width = 0;
  // Reaches from the top of the first line to the last baseline, so two lines with a 26 pixel step
  // give 20 + 26 = 46. Alignment moves the lines but leaves this value as it is.
  int32_t height = 0;
};

class Layout : public testing::TestWithParam<LayoutCase> {};

// Fonts and settings go in before the text, so the layout compared is the one made by the last
// call. The checks go from characters to runs, lines and size, so the first failure points to the
// earliest stage that went wrong.
TEST_P(Layout, MatchesTheTable) {
  const LayoutCase& c = GetParam();
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, c.narrow ? narrowFont() : tenWideFont(), -1);
  text->setFont(1, tenWideFont(), -1);
  text->setWrapWidth(c.wrapWidth);
  text->setLineSpacing(c.lineSpacing);
  text->setAlignment(c.alignment);
  setText(*text, c.text);

  std::string chars, slots;
  for (int32_t i = 0; i < text->getChars().size(); ++i) {
    chars += char(text->getChars()[i].ch);
    // One digit is enough because the slots in the table are single digits; a slot of 10 or more
    // would break the comparison with the expected string.
    slots += char('0' + text->getChars()[i].slot);
  }
  EXPECT_EQ(chars, c.chars);
  EXPECT_EQ(slots, c.slots);
  std::vector<RunRow> runs;
  for (int32_t i = 0; i < text->getRuns().size(); ++i) {
    const RasterTextImpl::GlyphInfo& g = text->getRuns()[i];
    runs.push_back({g.first, g.count, g.penX, g.line, g.slot});
  }
  EXPECT_EQ(runs, c.runs);
  std::vector<LineRow> lines;
  for (int32_t i = 0; i < text->getLines().size(); ++i) {
    const RasterTextImpl::LineInfo& l = text->getLines()[i];
    lines.push_back({l.left, l.baseline, l.height});
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(text->getWidth(), c.width);
  EXPECT_EQ(text->getHeight(), c.height);
}

// Fills the text and the expected results but leaves the settings at their defaults. Those are
// changed by wrapping the result in the helpers below.
LayoutCase layout(const char* name, std::string text, std::string chars, std::string slots, std::vector<RunRow> runs,
                  std::vector<LineRow> lines, int32_t width, int32_t height) {
  LayoutCase c;
  c.name = name;
  c.text = std::move(text);
  c.chars = std::move(chars);
  c.slots = std::move(slots);
  c.runs = std::move(runs);
  c.lines = std::move(lines);
  c.width = width;
  c.height = height;
  return c;
}

// This helper and the next three take the row by value and return the changed copy, so they nest:
// aligned(spaced(layout(...), 4), 32) sets two settings on one row.
LayoutCase wrapped(LayoutCase c, int32_t wrap) {
  c.wrapWidth = wrap;
  return c;
}
// The value is added to the font's own line step: with 4 the step grows from 26 to 30, and the
// second baseline moves from 46 to 50.
LayoutCase spaced(LayoutCase c, int32_t spacing) {
  c.lineSpacing = spacing;
  return c;
}
// Replaces the whole flag set instead of adding to it, so a row that wants two flags must pass
// both, as in 16 | 1.
LayoutCase aligned(LayoutCase c, int32_t flags) {
  c.alignment = flags;
  return c;
}
LayoutCase narrowed(LayoutCase c) {
  c.narrow = true;
  return c;
}

// The odd width makes the rounding of centred text visible: half of 121 is 60.5, and the expected
// left edge is -60, not -61.
const std::string k121 = "aaaaaaaaaaaai";  // 12 x 10 + 1 pixels

// Vertical alignment shifts the baselines together. With height 50 and baselines 20 and 50, bottom
// takes off 50 and gives -30 and 0, while centre takes off 25 and gives -5 and 25. The row names
// become test names, so they must be unique and use just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Layout,
    testing::Values(
        // The blank stays on line 0; b's 4th... the 3rd b overflows 60.
        wrapped(layout("WrapAtTheLastBlank", "aaaa bbbb", "aaaa bbbb", "000000000", {{0, 5, 0, 0, 0}, {5, 4, 0, 1, 0}},
                       {{0, 20, 20}, {0, 46, 20}}, 50, 46),
                60),
        // No blank: the sixth character overflows 50 and stays.
        wrapped(layout("OverflowingCharacterStays", "aaaaaaaa", "aaaaaaaa", "00000000",
                       {{0, 6, 0, 0, 0}, {6, 2, 0, 1, 0}}, {{0, 20, 20}, {0, 46, 20}}, 60, 46),
                50),
        layout("LeadingBlanksAreSkipped", "  ab", "  ab", "0000", {{2, 2, 0, 0, 0}}, {{0, 20, 20}}, 20, 20),
        layout("NewlineBelongsToItsLine", "ab\ncd", "ab\ncd", "00000", {{0, 2, 0, 0, 0}, {3, 2, 0, 1, 0}},
               {{0, 20, 20}, {0, 46, 20}}, 20, 46),
        layout("TrailingNewlineMakesNoLine", "ab\n", "ab\n", "000", {{0, 2, 0, 0, 0}}, {{0, 20, 20}}, 20, 20),
        spaced(layout("ExtraLineSpacing", "ab\ncd", "ab\ncd", "00000", {{0, 2, 0, 0, 0}, {3, 2, 0, 1, 0}},
                      {{0, 20, 20}, {0, 50, 20}}, 20, 50),
               4),
        aligned(spaced(layout("AlignBottom", "ab\ncd", "ab\ncd", "00000", {{0, 2, 0, 0, 0}, {3, 2, 0, 1, 0}},
                              {{0, -30, 20}, {0, 0, 20}}, 20, 50),
                       4),
                16 | 1),
        aligned(spaced(layout("AlignVerticalCentre", "ab\ncd", "ab\ncd", "00000", {{0, 2, 0, 0, 0}, {3, 2, 0, 1, 0}},
                              {{0, -5, 20}, {0, 25, 20}}, 20, 50),
                       4),
                32),
        aligned(spaced(layout("BottomWinsOverCentre", "ab\ncd", "ab\ncd", "00000", {{0, 2, 0, 0, 0}, {3, 2, 0, 1, 0}},
                              {{0, -30, 20}, {0, 0, 20}}, 20, 50),
                       4),
                48),
        aligned(layout("AlignRight", k121, k121, "0000000000000", {{0, 13, 0, 0, 0}}, {{-121, 20, 20}}, 121, 20), 2),
        aligned(layout("AlignHorizontalCentre", k121, k121, "0000000000000", {{0, 13, 0, 0, 0}}, {{-60, 20, 20}}, 121,
                       20),
                4),
        aligned(layout("RightWinsOverCentre", k121, k121, "0000000000000", {{0, 13, 0, 0, 0}}, {{-121, 20, 20}}, 121,
                       20),
                6),
        aligned(layout("AlignLeft", k121, k121, "0000000000000", {{0, 13, 0, 0, 0}}, {{0, 20, 20}}, 121, 20), 1),
        // Edges 1..9 and 11..19.
        narrowed(layout("WidthFromGlyphEdges", "ab", "ab", "00", {{0, 2, 0, 0, 0}}, {{0, 20, 20}}, 18, 20)),
        layout("SlotTagsMakeRuns", "AB<1>CD</>EF", "ABCDEF", "001100",
               {{0, 2, 0, 0, 0}, {2, 2, 20, 0, 1}, {4, 2, 40, 0, 0}}, {{0, 20, 20}}, 60, 20),
        layout("DoubledOpenerIsALiteral", "a<<b", "a<b", "000", {{0, 3, 0, 0, 0}}, {{0, 20, 20}}, 30, 20),
        layout("UnclosedTagDropsTheRest", "a<1", "a", "0", {{0, 1, 0, 0, 0}}, {{0, 20, 20}}, 10, 20),
        layout("CloserOutsideATagIsACharacter", "x > y", "x > y", "00000", {{0, 5, 0, 0, 0}}, {{0, 20, 20}}, 50, 20),
        layout("EmptySlotShowsNothing", "<3>xy", "", "", {}, {}, 0, 0),
        layout("MissingGlyphTakesNoSpace", "aXb", "aXb", "000", {{0, 2, 0, 0, 0}}, {{0, 20, 20}}, 20, 20),
        layout("TagKeepingTheSlotKeepsTheRun", "ab<0>cd", "abcd", "0000", {{0, 4, 0, 0, 0}}, {{0, 20, 20}}, 40, 20),
        layout("OnlyMissingGlyphs", "XX\nXX", "XX\nXX", "00000", {{-1, 0, -1, 0, 0}, {-1, 0, -1, 0, 0}},
               {{0, 20, 20}, {0, 46, 20}}, 0, 46),
        // The fresh run of the line stays empty when its first glyph is
        // in another slot.
        layout("FirstGlyphInAnotherSlot", "<1>ab", "ab", "11", {{-1, 0, -1, 0, 0}, {0, 2, 0, 0, 1}}, {{0, 20, 20}}, 20,
               20),
        // A tag naming no slot (empty, or a letter) goes back to slot 0.
        layout("TagWithoutASlotSelectsSlot0", "<1>a<>b<1>c<q>d", "abcd", "1010",
               {{-1, 0, -1, 0, 0}, {0, 1, 0, 0, 1}, {1, 1, 10, 0, 0}, {2, 1, 20, 0, 1}, {3, 1, 30, 0, 0}},
               {{0, 20, 20}}, 40, 20),
        layout("EmptyText", "", "", "", {}, {}, 0, 0)),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ---- settings -------------------------------------------------------------------------------------

TEST(RasterText, StartsWithItsDefaults) {
  auto text = makeObject<RasterTextImpl>();
  EXPECT_EQ(text->getO3DType(), int32_t(qv::O3D_RasterText));
  EXPECT_EQ(text->getAlignment(), 9);
  // -1 is 0xFFFFFFFF, opaque white.
  EXPECT_EQ(text->getPreset(0).argb, -1);
  EXPECT_FALSE(text->getPreset(9).font);
  // The untouched crop rectangle spans the whole range of float, so it clips nothing. Index 0
  // holds the lowest x and index 2 the highest.
  EXPECT_EQ(text->getCropRect()[0], -3.4028235e38f);
  EXPECT_EQ(text->getCropRect()[3], 3.4028235e38f);
  EXPECT_EQ(text->getRenderableCount(), 0);
}

// A rebuild shows up as a change of the global scene version, so an unchanged version proves that
// a setter returned early.
TEST(RasterText, UnchangedSettingsDoNotRebuild) {
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, tenWideFont(), -1);
  setText(*text, "ab");
  text->setAlignment(2);
  // Read after the first setAlignment(2), which does change the default of 9. The calls that
  // follow repeat values already in place, 0 being the initial wrap width and spacing.
  const int32_t version = qv::SceneImpl::g_globalVer.load();
  text->setAlignment(2);
  text->setWrapWidth(0);
  text->setLineSpacing(0);
  setText(*text, "ab");
  EXPECT_EQ(qv::SceneImpl::g_globalVer.load(), version);
  // An empty text and a font are always laid out again.
  text->setText(nullptr, 0);
  EXPECT_NE(qv::SceneImpl::g_globalVer.load(), version);
  // The text is already empty here, yet setting it empty again must still move the version, unlike
  // the repeated "ab" above.
  const int32_t emptied = qv::SceneImpl::g_globalVer.load();
  text->setText(nullptr, 0);
  EXPECT_NE(qv::SceneImpl::g_globalVer.load(), emptied);
}

// Extreme extra line spacing and long runs of the widest glyphs: the
// layout's sums stay in range (lines keep their order, sizes stay
// positive) instead of wrapping around.
TEST(RasterText, ExtremeLineSpacingKeepsTheLinesInOrder) {
  // Each case takes the plain 32-bit sum out of range. At 1000000 the line step is 1000026, and
  // 2999 steps come to about 3.0e9, past 2147483647. With INT32_MAX a single step already
  // overflows once the font's 26 is added.
  struct Case {
    int32_t spacing;
    int32_t lines;
  } cases[] = {{INT32_MAX, 3}, {1000000, 3000}, {INT32_MIN, 3}, {-1000000, 40000}};
  for (const Case& c : cases) {
    auto text = makeObject<RasterTextImpl>();
    text->setFont(0, tenWideFont(), -1);
    text->setLineSpacing(c.spacing);
    // One glyph, then lines of a character the font lacks: they take no
    // quads (a renderable holds at most 16383) but each is a line.
    std::string chars = "a\n";
    // Starts at 1 because "a\n" is already the first line. The newline at the very end opens no
    // further line, so the count comes out as exactly c.lines.
    for (int32_t i = 1; i < c.lines; ++i) chars += "X\n";
    setText(*text, chars);
    const auto& lines = text->getLines();
    ASSERT_EQ(lines.size(), c.lines) << c.spacing;
    // Equal neighbours are accepted, so baselines held at the end of the range pass. A sum that
    // wrapped around would jump to the other side and break the order.
    for (int32_t i = 1; i < lines.size(); ++i) {
      if (c.spacing > 0) {
        ASSERT_GE(lines[i].baseline, lines[i - 1].baseline) << c.spacing << " line " << i;
      } else {
        ASSERT_LE(lines[i].baseline, lines[i - 1].baseline) << c.spacing << " line " << i;
      }
    }
    // Lines pulled up past each other give a negative height, but never
    // one that wrapped around.
    if (c.spacing > 0) {
      EXPECT_GE(text->getHeight(), 0) << c.spacing;
    }
    if (c.spacing < 0) {
      // The first line alone is 20 high, and lines pulled upwards cannot add to that. A larger
      // value would mean that the sum had wrapped.
      EXPECT_LE(text->getHeight(), 20) << c.spacing;
    }
    // The single 'a' is 10 wide; the lines of missing glyphs add nothing.
    EXPECT_GE(text->getWidth(), 10) << c.spacing;
  }
}

TEST(RasterText, LongLineOfTheWidestGlyphsKeepsAPositiveWidth) {
  FontDesc desc;
  desc.charHeight = 2;
  desc.lineHeight = 2;
  // The advance is 65535 + 512 + 65535 = 131582, with the largest offset on both sides of the
  // cell. 16383 of them come to 2155707906, just past 2147483647, and 16383 glyphs are also the
  // most that one renderable takes.
  desc.glyphs.push_back(glyph('w', 512, qv::rf2format::kMaxGlyphOffset, qv::rf2format::kMaxGlyphOffset));
  auto font = fontOf(desc);
  ASSERT_TRUE(font);
  for (int32_t alignment : {9, 2, 4}) {
    auto text = makeObject<RasterTextImpl>();
    text->setFont(0, font, -1);
    text->setAlignment(alignment);
    // 16383 advances of 131582 pixels pass 2^31.
    setText(*text, std::string(16383, 'w'));
    EXPECT_GT(text->getWidth(), 0) << alignment;
    ASSERT_EQ(text->getLines().size(), 1);
    const int32_t left = text->getLines()[0].left;
    // Left alignment does not use the width. Right and centre move the line left by the width or
    // half of it, so a width that wrapped to a negative number would give a positive left edge
    // here.
    if (alignment == 9) {
      EXPECT_EQ(left, 0);
    } else {
      EXPECT_LT(left, 0) << alignment;
    }
  }
}

TEST(RasterText, SlotsOutsideTheTableAreIgnored) {
  auto text = makeObject<RasterTextImpl>();
  auto font = tenWideFont();
  // 10 and -1 lie just outside the slots on either side. The calls must do nothing, neither fail
  // nor land in another slot.
  text->setFont(10, font, 0x12345678);
  text->setFont(-1, font, 0x12345678);
  setText(*text, "ab");
  // Characters in a slot without a font are dropped from the visible ones, so an empty list shows
  // that slot 0 got no font either.
  EXPECT_EQ(text->getChars().size(), 0);
  for (int32_t slot = 0; slot < RasterTextImpl::SLOT_COUNT; ++slot) EXPECT_FALSE(text->getPreset(slot).font);
}

TEST(RasterText, DuplicateCopiesTheTextAndSharesTheFonts) {
  auto text = makeObject<RasterTextImpl>();
  auto font = tenWideFont();
  text->setFont(2, font, 0x7F00FF00);
  // Forces a second line: the third ten-wide character passes 25 and stays, as there is no blank
  // to break at, which gives "abc" and "d".
  text->setWrapWidth(25);
  text->setAlignment(4);
  // The tag is needed because the font sits in slot 2. Without it the characters would belong to
  // the empty slot 0 and nothing would be laid out.
  setText(*text, "<2>abcd");
  intrusive_ptr<qv::QVBaseImpl> copy = text->duplicate();
  ASSERT_TRUE(copy);
  // The static_cast below is valid only for this type, so a mismatch has to end the test here.
  ASSERT_EQ(copy->getO3DType(), int32_t(qv::O3D_RasterText));
  auto* copied = static_cast<RasterTextImpl*>(copy.get());
  EXPECT_EQ(copied->getPreset(2).font, font);
  EXPECT_EQ(copied->getPreset(2).argb, 0x7F00FF00);
  EXPECT_EQ(copied->getWrapWidth(), 25);
  ASSERT_EQ(text->getLines().size(), 2);
  EXPECT_EQ(copied->getLines().size(), 2);
  EXPECT_EQ(copied->getLines()[1].left, text->getLines()[1].left);
  EXPECT_EQ(copied->getWidth(), text->getWidth());
  EXPECT_EQ(copied->getRenderableCount(), 1);
  // Fonts are shared but geometry is not, so laying out one text again leaves the buffers of the
  // other alone.
  EXPECT_NE(copied->getVertexBuffer(0), text->getVertexBuffer(0));
}

// ---- renderables ----------------------------------------------------------------------------------

// Floats of one vertex array of a renderable.
std::vector<float> arrayValues(const intrusive_ptr<qv::VertexArrayImpl>& array) {
  // The values come out flat, vertex after vertex, so the buffer needs vertices times components.
  m3g_MemBuffer<float> values(array->getVertexCount() * array->getComponentCount());
  array->get(0, array->getVertexCount(), values);
  return std::vector<float>(values.data(), values.data() + values.length());
}

// Three floats a vertex and four vertices a quad: quad q starts at index 12 * q.
std::vector<float> positionsOf(const RasterTextImpl& text, int32_t index) {
  return arrayValues(text.getVertexBuffer(index)->getPositions(nullptr));
}
// Two floats a vertex, so quad q starts at index 8 * q. The values are fractions of the 512 pixel
// page; times 512 they give atlas pixels.
std::vector<float> texCoordsOf(const RasterTextImpl& text, int32_t index) {
  return arrayValues(text.getVertexBuffer(index)->getTexCoords(0, nullptr));
}

// 'a' and 'b' (200 wide) and 'd' (100) share page 0; 'c' (200) opens
// page 1: cells of height 300 leave no room for a second row.
intrusive_ptr<qv::RasterFontImpl> twoPageFont() {
  FontDesc desc;
  desc.charHeight = 300;
  desc.lineHeight = 300;
  // The order decides the packing. With one free column between cells, a takes 0..200, b 201..401
  // and d 402..502, which leaves too little of the 512 pixels for c. A second row would need 600
  // pixels of height.
  desc.glyphs = {glyph('a', 200), glyph('b', 200), glyph('d', 100), glyph('c', 200)};
  return fontOf(desc);
}

// The pages along "abcd" are 0, 0, 1, 0. The d is not merged back into the first renderable
// although it shares its page, because renderables follow the text order.
TEST(RasterText, PageChangesCutRenderables) {
  auto font = twoPageFont();
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, font, -1);
  setText(*text, "abcd");
  ASSERT_EQ(text->getRenderableCount(), 3);
  const int32_t quads[3] = {2, 1, 1};
  const int32_t pages[3] = {0, 1, 0};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(text->getVertexBuffer(i)->getVertexCount(), 4 * quads[i]);
    EXPECT_EQ(text->getIndexBuffer(i)->getPrimitiveCount(), 2 * quads[i]);
    EXPECT_EQ(text->getIndexBuffer(i)->getPrimitiveType(), int32_t(qv::IndexBufferImpl::TRIANGLES));
    EXPECT_EQ(text->getExterior(i)->getTexture(0), font->getPageTexture(pages[i]));
  }
  // Lines and slots do not cut: one page, one renderable.
  auto other = makeObject<RasterTextImpl>();
  // One font object in both slots, so the slots share their page. Their colours differ, but colour
  // is stored per vertex and needs no cut.
  auto shared = tenWideFont();
  other->setFont(0, shared, -1);
  other->setFont(1, shared, int32_t(0xFF00FF00u));
  setText(*other, "ab\n<1>cd</>\nxy");
  EXPECT_EQ(other->getRenderableCount(), 1);
}

// The version has to move although no new renderable is made, since the old one has gone.
TEST(RasterText, EmptyTextHasNoRenderablesButBumpsTheSceneVersion) {
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, tenWideFont(), -1);
  setText(*text, "ab");
  ASSERT_EQ(text->getRenderableCount(), 1);
  const int32_t version = qv::SceneImpl::g_globalVer.load();
  text->setText(nullptr, 0);
  EXPECT_EQ(text->getRenderableCount(), 0);
  EXPECT_EQ(text->getWidth(), 0);
  EXPECT_EQ(text->getHeight(), 0);
  EXPECT_GT(qv::SceneImpl::g_globalVer.load(), version);
}

TEST(RasterText, QuadVerticesIndicesAndColours) {
  FontDesc desc;
  desc.charHeight = 20;
  desc.lineHeight = 20;
  // 'p' is never drawn; it pushes the atlas cell of 'a' away from 0 to 30 + 1 = 31, so that a lost
  // s offset would show.
  desc.glyphs = {glyph('p', 30), glyph('a', 10, 2, 3)};
  // Lowers the cell within the line: 4 to 24 instead of 0 to 20.
  desc.glyphs[1].offsetY = 4;
  auto font = fontOf(desc);
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, font, int32_t(0x80FF0000u));
  setText(*text, "a");
  ASSERT_EQ(text->getRenderableCount(), 1);
  // The cell: x 2..12, y 4..24; the atlas cell at s 31..41, t 0..20.
  const std::vector<float> expectPositions = {2, 4, -1, 2, 24, -1, 12, 4, -1, 12, 24, -1};
  // The vertices run top left, bottom left, top right, bottom right, and z is -1 for the whole
  // quad.
  EXPECT_EQ(positionsOf(*text, 0), expectPositions);
  const std::vector<float> expectTex = {31.0f / 512, 0, 31.0f / 512, 20.0f / 512,
                                        41.0f / 512, 0, 41.0f / 512, 20.0f / 512};
  // Comparing floats exactly is fine here because dividing small integers by 512, a power of two,
  // loses nothing.
  EXPECT_EQ(texCoordsOf(*text, 0), expectTex);
  const std::vector<float> normals = arrayValues(text->getVertexBuffer(0)->getNormals());
  for (int32_t v = 0; v < 4; ++v)
    EXPECT_EQ(std::vector<float>(normals.begin() + 3 * v, normals.begin() + 3 * v + 3), (std::vector<float>{0, 0, 1}));
  const std::vector<float> colours = arrayValues(text->getVertexBuffer(0)->getColors());
  // Four vertices with four components each; alpha is stored as well, so the slot's 0x80 arrives
  // as 128 / 255 = 0.50196.
  ASSERT_EQ(colours.size(), 16u);
  for (int32_t v = 0; v < 4; ++v) {
    EXPECT_FLOAT_EQ(colours[size_t(4 * v)], 1.0f);
    EXPECT_FLOAT_EQ(colours[size_t(4 * v + 1)], 0.0f);
    EXPECT_FLOAT_EQ(colours[size_t(4 * v + 2)], 0.0f);
    EXPECT_NEAR(colours[size_t(4 * v + 3)], 0.50196f, 1e-5f);
  }
  m3g_MemBuffer<int32_t> indices(6);
  text->getIndexBuffer(0)->getIndices(indices);
  ASSERT_EQ(indices.length(), 6);
  // The two triangles share the edge between vertices 1 and 2 and wind the same way, so culling
  // treats both halves of the quad alike.
  const int32_t expectIndices[6] = {0, 1, 2, 1, 3, 2};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(indices[i], expectIndices[i]);
}

TEST(RasterText, CharacterOfAnotherSlotIsNeverTakenForARunsGlyph) {
  // 'c' is in slot 1, whose font lacks it; the run of a and b in slot 0
  // must not take it for its second glyph although slot 0's font has one.
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, tenWideFont(), -1);
  text->setFont(1, narrowFont(), -1);
  setText(*text, "a<1>c</>b");
  ASSERT_EQ(text->getRenderableCount(), 1);
  const std::vector<float> p = positionsOf(*text, 0);
  const std::vector<float> t = texCoordsOf(*text, 0);
  // Two quads of 12 floats: a and b are drawn and c is not.
  ASSERT_EQ(p.size(), 24u);
  EXPECT_EQ(p[12], 10.0f);          // b right after a
  EXPECT_EQ(t[8] * 512.0f, 11.0f);  // b's cell (a 0..9, b 11..20)
  // The c takes no width either, so the two cells of 10 stand side by side.
  EXPECT_EQ(text->getWidth(), 20);
}

TEST(RasterText, DefaultAppearanceBlendsWithoutWritingDepthOrAlpha) {
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, tenWideFont(), -1);
  setText(*text, "ab");
  auto app = text->getExterior(0);
  ASSERT_TRUE(app->getCompositingMode());
  // Serves as the reference for the blend code, so the test does not depend on the code's actual
  // value.
  auto alphaBlend = makeObject<qv::CompositingModeImpl>();
  alphaBlend->setBlending(qv::CompositingModeImpl::ALPHA);
  EXPECT_EQ(app->getCompositingMode()->getBlendCode(), alphaBlend->getBlendCode());
  EXPECT_TRUE(app->getCompositingMode()->isDepthTestEnabled());
  // Blended cells that wrote depth would hide whatever is drawn behind them later, even where the
  // glyph is transparent.
  EXPECT_FALSE(app->getCompositingMode()->isDepthWriteEnabled());
  EXPECT_FALSE(app->getCompositingMode()->isAlphaWriteEnabled());
  EXPECT_TRUE(app->getCompositingMode()->isColorWriteEnabled());
  EXPECT_TRUE(app->isDepthSortEnabled());
}

// The appearance passed in is a pattern: each renderable gets its own copy because each needs its
// own page texture. The compositing mode is not copied but shared by pointer.
TEST(RasterText, TemplateAppearanceIsCopiedPerRenderable) {
  auto font = twoPageFont();
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, font, -1);
  setText(*text, "abc");
  auto look = makeObject<qv::ExteriorImpl>();
  auto mode = makeObject<qv::CompositingModeImpl>();
  look->setCompositingMode(mode);
  look->setDepthSortEnable(false);
  const int32_t version = qv::SceneImpl::g_globalVer.load();
  text->setExterior(look);
  EXPECT_GT(qv::SceneImpl::g_globalVer.load(), version);
  ASSERT_EQ(text->getRenderableCount(), 2);
  EXPECT_NE(text->getExterior(0), look);
  EXPECT_NE(text->getExterior(0), text->getExterior(1));
  EXPECT_EQ(text->getExterior(0)->getCompositingMode(), mode);
  EXPECT_EQ(text->getExterior(1)->getCompositingMode(), mode);
  EXPECT_FALSE(text->getExterior(1)->isDepthSortEnabled());
  EXPECT_EQ(text->getExterior(1)->getTexture(0), font->getPageTexture(1));
  // The page textures go into the copies; the pattern itself stays without one and can be used
  // again.
  EXPECT_FALSE(look->getTexture(0));
  // Back to the default at once.
  text->setExterior(nullptr);
  // Null drops the pattern and brings back the text's own blending and depth sorting without a new
  // setText.
  EXPECT_NE(text->getExterior(0)->getCompositingMode(), mode);
  EXPECT_TRUE(text->getExterior(0)->isDepthSortEnabled());
}

TEST(RasterText, RenderListTakesTheRenderablesInReverseOrder) {
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, twoPageFont(), -1);
  setText(*text, "abcd");
  auto group = makeObject<qv::SetImpl>();
  group->addChild(text);
  qv::SceneCache cache(group.get());
  cache.update(group.get());
  std::vector<const qv::Batch*> batches;
  // Collected as pointers so the batches can be read by index. They refer to what the cache holds,
  // so the cache must outlive them and not be updated in between.
  for (const qv::Batch& b : cache.batches()) batches.push_back(&b);
  ASSERT_EQ(batches.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    // The last renderable comes first in the list, so renderable i is batch 2 - i.
    const qv::Batch* b = batches[size_t(2 - i)];
    EXPECT_EQ(b->node.get(), text.get());
    EXPECT_EQ(b->appearance, text->getExterior(i));
    EXPECT_EQ(b->vbuffer, text->getVertexBuffer(i));
    EXPECT_EQ(b->ibuffer, text->getIndexBuffer(i));
  }
}

// ---- cropping ---------------------------------------------------------------------------------------

// 'p' (199 wide) puts 'g' (20 wide) at atlas x 200; 'n' (90 wide) puts
// the pen at 90, so "ng" draws g from x 90 to 110; a blank moves the pen
// on by 5 without a cell.
struct CropCase {
  const char* name;
  const char* text;
  float minX, maxX;
  // The g quad's x0, x1 and s0, s1 in pixels; no quad when x0 > x1.
  float x0, x1, s0, s1;
  // Counts the quads left in the whole text, not just those of g, which is expected to be the last
  // one.
  int32_t quads;
};

class Cropping : public testing::TestWithParam<CropCase> {};

TEST_P(Cropping, ClipsTheGlyphAndItsTextureAlike) {
  const CropCase& c = GetParam();
  FontDesc desc;
  desc.charHeight = 20;
  desc.lineHeight = 20;
  // The cell of p covers atlas columns 0 to 199 and one column stays free, which puts g at 200.
  // The blank has width 0, so it moves the pen through spacingAfter alone.
  desc.glyphs = {glyph('p', 199), glyph('g', 20), glyph('n', 90), glyph(' ', 0, 0, 5)};
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, fontOf(desc), -1);
  setText(*text, c.text);
  auto group = makeObject<qv::SetImpl>();
  // The x range comes first and the y range second, unlike in the crop rectangle read below. The y
  // range is far larger than the text, so just the columns are clipped.
  auto mesh = cropMesh(c.minX, c.maxX, -1000.0f, 1000.0f);
  group->addChild(text);
  group->addChild(mesh);
  // Text and mesh are in one group and neither is moved, so the mesh's coordinates are text pixels
  // as they stand.
  text->crop(mesh);
  EXPECT_EQ(text->getCropRect()[0], c.minX);
  EXPECT_EQ(text->getCropRect()[2], c.maxX);
  ASSERT_EQ(text->getRenderableCount(), 1);
  const std::vector<float> p = positionsOf(*text, 0);
  const std::vector<float> t = texCoordsOf(*text, 0);
  ASSERT_EQ(p.size(), size_t(12 * c.quads));
  const size_t g = size_t(c.quads - 1);  // g is the last quad
  // Offsets 0 and 6 are the x of the first and third vertex, the left and right edge. Offsets 0
  // and 4 of the texture coordinates belong to the same two vertices.
  EXPECT_EQ(p[12 * g + 0], c.x0);
  EXPECT_EQ(p[12 * g + 6], c.x1);
  EXPECT_EQ(t[8 * g + 0] * 512.0f, c.s0);
  EXPECT_EQ(t[8 * g + 4] * 512.0f, c.s1);
  // Rows were not clipped.
  EXPECT_EQ(p[12 * g + 1], 0.0f);
  EXPECT_EQ(p[12 * g + 4], 20.0f);
}

// Clipping moves s by as many pixels as x. In Middle g lies at 90 to 110 and is cut to 95 to 105,
// five pixels off either side, so s goes from 200..220 to 205..215. In the last row the pen
// reaches 90 + 5 = 95 before g, which lies fully inside.
INSTANTIATE_TEST_SUITE_P(Rectangles, Cropping,
                         testing::Values(CropCase{"RightEdge", "ng", -1000, 100, 90, 100, 200, 210, 2},
                                         CropCase{"BothEdgesFromTheLeft", "ng", 95, 100, 95, 100, 205, 210, 1},
                                         CropCase{"Middle", "ng", 95, 105, 95, 105, 205, 215, 1},
                                         // n and the blank lie left of the rectangle: no quads,
                                         // and g keeps its place after them.
                                         CropCase{"GlyphsLeftOfTheRectangle", "n g", 92, 1000, 95, 115, 200, 220, 1}),
                         [](const testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

TEST(RasterText, LineAboveTheCropIsSkippedWhole) {
  FontDesc desc;
  desc.charHeight = 20;
  desc.lineHeight = 20;
  desc.glyphs = {glyph('a', 10), glyph('b', 10)};
  // The cell of a lies at y 30 to 50, inside the crop, but its line spans 0 to 20 and ends above
  // 25. The line's own extent decides, so a is not drawn.
  desc.glyphs[0].offsetY = 30;  // would reach into the second line
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, fontOf(desc), -1);
  setText(*text, "a\nb");
  auto group = makeObject<qv::SetImpl>();
  auto mesh = cropMesh(-1000.0f, 1000.0f, 25.0f, 1000.0f);
  group->addChild(text);
  group->addChild(mesh);
  text->crop(mesh);
  ASSERT_EQ(text->getRenderableCount(), 1);
  // Four vertices are one quad, that of b.
  EXPECT_EQ(text->getVertexBuffer(0)->getVertexCount(), 4);
  EXPECT_EQ(positionsOf(*text, 0)[1], 25.0f);  // b's top (20) clipped to 25
}

TEST(RasterText, CropWithoutACommonTreeOrMeshCropsNothing) {
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, tenWideFont(), -1);
  setText(*text, "abcd");
  auto group = makeObject<qv::SetImpl>();
  // Covers x 5 to 15, which touches a (0 to 10) and b (10 to 20) but not c and d, so two quads
  // with 8 vertices remain.
  auto inside = cropMesh(5.0f, 15.0f, 0.0f, 20.0f);
  group->addChild(text);
  group->addChild(inside);
  text->crop(inside);
  EXPECT_EQ(text->getVertexBuffer(0)->getVertexCount(), 8);
  // A mesh that cannot be related to the text does not keep the earlier crop: it resets the
  // rectangle, and the four quads return.
  text->crop(cropMesh(5.0f, 15.0f, 0.0f, 20.0f));  // in no tree with the text
  EXPECT_EQ(text->getCropRect()[0], -3.4028235e38f);
  EXPECT_EQ(text->getVertexBuffer(0)->getVertexCount(), 16);
  // Crops once more so that the null call after it has something to undo.
  text->crop(inside);
  text->crop(nullptr);
  EXPECT_EQ(text->getCropRect()[2], 3.4028235e38f);
  EXPECT_EQ(text->getVertexBuffer(0)->getVertexCount(), 16);
}

TEST(RasterText, CropSurvivesALayout) {
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, tenWideFont(), -1);
  auto group = makeObject<qv::SetImpl>();
  auto mesh = cropMesh(0.0f, 15.0f, 0.0f, 20.0f);
  group->addChild(text);
  group->addChild(mesh);
  // The crop is set while the text is still empty. The rectangle is kept in the node and applied
  // when setText builds the quads, so c and d from x 20 onwards are left out.
  text->crop(mesh);
  setText(*text, "abcd");
  ASSERT_EQ(text->getRenderableCount(), 1);
  EXPECT_EQ(text->getVertexBuffer(0)->getVertexCount(), 8);
}

TEST(RasterText, OnePageHoldsAtMost16383GlyphsPerRenderable) {
  // Four vertices a glyph: 16384 glyphs on one page need 65536 vertices,
  // more than a vertex array holds.
  auto text = makeObject<RasterTextImpl>();
  text->setFont(0, tenWideFont(), -1);
  // Built directly as 16-bit characters and without blanks or tags, so each one is a glyph on the
  // same page.
  const std::vector<int16_t> most(16383, int16_t('a'));
  text->setText(most.data(), int32_t(most.size()));
  ASSERT_EQ(text->getRenderableCount(), 1);
  EXPECT_EQ(text->getVertexBuffer(0)->getVertexCount(), 65532);
  const std::vector<int16_t> tooMany(16384, int16_t('a'));
  EXPECT_QV_THROW(text->setText(tooMany.data(), int32_t(tooMany.size())), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // The failed call does not fall back to the earlier text: the renderable of the 16383 glyphs is
  // gone as well.
  EXPECT_EQ(text->getRenderableCount(), 0);
}

}  // namespace
