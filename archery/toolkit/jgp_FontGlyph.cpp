/*
 * Turns UTF-16 text with digit tags into positioned glyphs and draws them in 2D or through the 3D
 * renderer's tiles. layout fills one run of entries for the whole text, with a negative glyph at
 * each line break, and a list of lines; draw and render3D walk the entries and step to the next
 * line at each break. Entries hold style numbers that are resolved again when drawing, so a shared
 * colour can change later, but a changed shared font needs a new layout because glyph indices
 * belong to the old one. The label keeps a text and a glyph object and lays out again when its
 * text, font, flags, offset or size changes.
 */
#include "jgp_FontGlyph.h"

#include <algorithm>
#include <climits>

#include "common/com_Cast.h"
#include "common/com_CharArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

jgp_FontGlyphCommon* jgp_FontGlyphCommon::inst_s = nullptr;

jgp_FontGlyphCommon* jgp_FontGlyphCommon::getInstance() { return inst_s; }
void jgp_FontGlyphCommon::setInstance(jgp_FontGlyphCommon* common) { inst_s = common; }

void jgp_FontPreset::set(bool f, int32_t c, jgp_RasterFont* typeface) {
  flag = f;
  colour = c;
  com_store(&font, typeface);
}

void jgp_FontPreset::clear() { set(false, -1, nullptr); }

// The presets have no destructor of their own, so their font references are given back here.
jgp_FontGlyphCommon::~jgp_FontGlyphCommon() {
  for (jgp_FontPreset& style : styles) style.clear();
  defaultPreset_.clear();
}

// --- text ------------------------------------------------------------------

namespace {

// The characters of a buffer (not counted: the buffer holds them).
const char16_t* charsOf(const mid_StringBuffer* buffer) {
  if (buffer == nullptr) return nullptr;
  com_CharArray* array = nullptr;
  buffer->getCharArray(&array);
  const char16_t* chars = array != nullptr ? array->data() : nullptr;
  // The array's reference is given back at once, so the characters last only as long as the buffer
  // keeps them. Callers pass them straight to layout, which stores glyph indices and no pointer
  // into the text.
  com_clear(&array);
  return chars;
}

}  // namespace

com_ClassInfo* jgp_FontGlyph::getClassInfo() {
  return com_ClassInfo::define<jgp_FontGlyph, mid_Object>("jgp_FontGlyph");
}
com_ClassInfo* jgp_FontGlyph::getClass() const { return getClassInfo(); }

jgp_FontGlyph::jgp_FontGlyph() {
  const jgp_FontGlyphCommon* common = jgp_FontGlyphCommon::getInstance();
  // Without a default font m_font stays null and layout does nothing for this object; colour and
  // flag are still taken when the shared object exists.
  if (common == nullptr || common->defaultPreset_.font == nullptr) {
    com_LogStream::get(com_LogStream::Error).write("jgp_FontGlyphCommon::inst_s->defaultPreset_ not init\n");
    if (common != nullptr) {
      m_colour = common->defaultPreset_.colour;
      m_inheritColour = common->defaultPreset_.flag;
    }
    return;
  }
  com_store(&m_font, common->defaultPreset_.font);
  m_colour = common->defaultPreset_.colour;
  m_inheritColour = common->defaultPreset_.flag;
}

jgp_FontGlyph::jgp_FontGlyph(jgp_RasterFont* font, bool inheritColour, int32_t colour)
    : m_colour(colour), m_inheritColour(inheritColour) {
  com_store(&m_font, font);
}

jgp_FontGlyph::~jgp_FontGlyph() { com_clear(&m_font); }

jgp_FontGlyph::Style jgp_FontGlyph::resolveStyle(int32_t style) const {
  const jgp_FontGlyphCommon* common = jgp_FontGlyphCommon::getInstance();
  // Numbers outside 0 to 9, such as the -1 of untagged text, fall through to the text's own style.
  // A shared style without a font borrows the text's font and changes just the colour.
  if (style >= 0 && style < jgp_FontGlyphCommon::StyleCount && common != nullptr) {
    const jgp_FontPreset& preset = common->styles[style];
    return {false, preset.colour, preset.font != nullptr ? preset.font : m_font};
  }
  return {m_inheritColour, m_colour, m_font};
}

int32_t jgp_FontGlyph::lineHeightOf(const Style& style) const {
  if (style.font == nullptr) return m_spacing;
  // Cell 12, gap 2 and spacing 1 give a line height of 15.
  return style.font->getCellHeight() + style.font->getLineGap() + m_spacing;
}

// Undoes lineHeightOf from the line's bottom, so fonts of different height on one line meet at the
// bottom. With bottom 20, gap 2 and spacing 1, a cell of 12 starts at 5 and a cell of 8 at 9; both
// end at 17. yOffset then shifts the single glyph.
int32_t jgp_FontGlyph::glyphTop(const jgp_RasterFont& font, const jgp_RasterFont::Glyph& glyph,
                                int32_t lineBottom) const {
  return lineBottom - (font.getCellHeight() + font.getLineGap() + m_spacing) + glyph.yOffset;
}

void jgp_FontGlyph::logUnclosed(int32_t tag, const char16_t* text, int32_t length) const {
  com_LogStream& log = com_LogStream::get(com_LogStream::Error);
  log.write("Tag <").write(tag).write("> not closed in the string => ");
  // The text is bounded by its length, not by a terminator, so each unit is written as a small
  // string of its own; zero units are left out.
  for (int32_t i = 0; i < length; ++i) {
    const char16_t one[2] = {text[i], 0};
    if (text[i] != 0) log.write(one);
  }
  log.write("\n");
}

// Works in two passes: the first walks the characters, filling entries and lines with widths and
// heights, and the second, once the widest line and the total height are known, turns widths into
// offsets and shifts the lines vertically.
void jgp_FontGlyph::layout(const char16_t* text, int32_t length, int32_t top, int32_t width, int32_t height,
                           int32_t flags, int32_t spacing) {
  if (m_font == nullptr) return;
  // The old result goes first, so a null or empty text ends with no lines and zero sizes, even
  // when a box is given.
  m_entries.window(0, m_entries.size(), 0);
  m_lines.window(0, m_lines.size(), 0);
  m_spacing = spacing;
  m_width = 0;
  m_height = 0;
  m_maxLineWidth = 0;
  if (text == nullptr || length <= 0) return;
  int32_t breaks = 0;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] == u'\n') ++breaks;
  // Upper bounds: a character adds at most one entry, tags add none, and a newline opens at most
  // one line.
  m_entries.allocate(length);
  m_lines.allocate(breaks + 1);

  const auto openLine = [this]() {
    const int32_t at = m_lines.size();
    if (!m_lines.window(at, 0, 1)) return false;
    m_lines[at] = Line{m_entries.size(), 0, 0, 0, 0, 0};
    return true;
  };
  if (!openLine()) return;
  int32_t style = -1;
  // Remembered for the log of unclosed tags; tagStart is the index of the '<' being read, or -1
  // outside a tag.
  int32_t openTag = -1;
  int32_t tagStart = -1;
  int32_t lineWidth = 0;
  int32_t lineHeight = 0;
  int32_t y = top;
  int32_t minTop = INT32_MAX;
  int32_t maxBottom = INT32_MIN;
  const auto finishLine = [&]() {
    Line& line = m_lines[m_lines.size() - 1];
    line.x = lineWidth;
    line.top = y;
    line.bottom = y + lineHeight;
    // The extremes start crossed over, so this holds only after a glyph has been added; a line
    // without glyphs keeps the zeros from openLine.
    if (minTop < maxBottom) {
      line.inkTop = y + minTop;
      line.inkBottom = y + maxBottom;
    }
  };
  const auto append = [this](int32_t glyph, int32_t k) {
    const int32_t at = m_entries.size();
    if (!m_entries.window(at, 0, 1)) return false;
    m_entries[at] = Entry{glyph, k};
    return true;
  };

  for (int32_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (tagStart >= 0) {
      if (c == u'>') {
        // Only the first character after '<' counts: "<3>" selects 3, and "<a>" gives 49, which
        // resolveStyle treats as the text's own style. Tags don't nest: in "<1>a<2>b</2>c" the
        // second tag replaces the first, which is logged as unclosed, and c is back in the own
        // style.
        const char16_t d = text[tagStart + 1];
        if (d != u'/' && openTag != -1) logUnclosed(openTag, text, length);
        style = openTag = d == u'/' ? -1 : static_cast<int32_t>(d) - '0';
        tagStart = -1;
        continue;
      }
      // Characters inside a tag are dropped, so a '<' that is never closed hides the text after
      // it. Doubling it escapes it: "<<1>" shows "<1>" as plain text.
      if (c != u'<') continue;
      // A '<' inside a tag is a character of the text; the tag ends there.
      tagStart = -1;
    } else if (c == u'<') {
      tagStart = i;
      continue;
    }
    const Style resolved = resolveStyle(style);
    const int32_t height = lineHeightOf(resolved);
    // The tallest style on the line sets its height. The newline counts too, so an empty line is
    // as high as the style in force.
    lineHeight = std::max(lineHeight, height);
    if (c == u'\n') {
      m_maxLineWidth = std::max(m_maxLineWidth, lineWidth);
      finishLine();
      // The break entry has to come before openLine, which takes the current entry count as the
      // new line's first entry.
      if (!append(-1, style) || !openLine()) return;
      y += lineHeight;
      lineHeight = height;
      lineWidth = 0;
      minTop = INT32_MAX;
      maxBottom = INT32_MIN;
      continue;
    }
    if (resolved.font == nullptr) continue;
    // The index must not be negative, since drawing reads a negative glyph as a line break.
    const int32_t glyph = resolved.font->findGlyph(c);
    if (!append(glyph, style)) return;
    const jgp_RasterFont::Glyph& g = resolved.font->getGlyph(glyph);
    lineWidth += resolved.font->getGlyphAdvance(glyph);
    // Extent relative to the line's top, at least the whole cell: with cell 12, a yOffset of -2
    // gives -2 to 12 and one of 3 gives 0 to 15. Drawing uses it to pass over lines outside the
    // clip.
    minTop = std::min(minTop, std::min(g.yOffset, 0));
    maxBottom = std::max(maxBottom, resolved.font->getCellHeight() + std::max(g.yOffset, 0));
  }
  if (openTag != -1) logUnclosed(openTag, text, length);
  m_maxLineWidth = std::max(m_maxLineWidth, lineWidth);
  finishLine();

  m_width = width != -1 ? width : m_maxLineWidth;
  const Style last = resolveStyle(style);
  const int32_t lastGap = last.font != nullptr ? last.font->getLineGap() : 0;
  // The gap and spacing below the last line don't count: two lines of cell 12, gap 2 and spacing 1
  // end at 30 but measure 27.
  const int32_t textHeight = m_lines[m_lines.size() - 1].bottom - top - spacing - lastGap;
  m_height = height != -1 ? height : textHeight;

  // Right-to-left swaps the sides: right-aligned text goes left, and text without AlignRight or
  // CentreLines goes right. Lines centred one by one stay as they are.
  if (jgp_FontGlyphCommon::getInstance() != nullptr && jgp_FontGlyphCommon::getInstance()->rightToLeft) {
    if ((flags & AlignRight) != 0)
      flags &= ~AlignRight;
    else if ((flags & CentreLines) == 0)
      flags |= AlignRight;
  }
  // Without a width the lines are placed around the drawing position itself: a right-aligned line
  // of width 40 gets offset -40 and ends there, a centred one gets -20.
  const int32_t box = width != -1 ? width : 0;
  int32_t dy = 0;
  // dy is subtracted below, so a negative value moves the text down. A text of 27 in a box of 47
  // gives -20 for the bottom and -10 for the centre; without a height, 27 puts the text above the
  // top and 13 puts its middle there.
  if ((flags & AlignBottom) != 0)
    dy = height == -1 ? textHeight : textHeight - height;
  else if ((flags & CentreVertically) != 0)
    dy = (height == -1 ? textHeight : textHeight - height) >> 1;
  for (int32_t i = 0; i < m_lines.size(); ++i) {
    Line& line = m_lines[i];
    const int32_t w = line.x;
    if ((flags & AlignRight) != 0)
      line.x = box - w;
    else if ((flags & CentreLines) != 0)
      line.x = (box - w) >> 1;
    else if ((flags & CentreBlock) != 0)
      line.x = (box - m_maxLineWidth) >> 1;
    else
      line.x = 0;
    line.top -= dy;
    line.bottom -= dy;
    line.inkTop -= dy;
    line.inkBottom -= dy;
  }
}

// The setters differ only in the top, box, flags and spacing they pass on; a null text goes in as
// null characters and leaves an empty layout.
void jgp_FontGlyph::setText(const mid_String* text) {
  if (text == nullptr) return layout(nullptr, 0, 0, -1, -1, 0, 0);
  layout(text->chars(), text->length(), 0, -1, -1, 0, 0);
}

void jgp_FontGlyph::setTextFromBuffer(const mid_StringBuffer* text) {
  layout(charsOf(text), text != nullptr ? text->length() : 0, 0, -1, -1, 0, 0);
}

void jgp_FontGlyph::setTextChars(const mid_StringBuffer* text, int32_t flags) {
  layout(charsOf(text), text != nullptr ? text->length() : 0, 0, -1, -1, flags, 0);
}

void jgp_FontGlyph::setTextWithTop(const mid_String* text, int32_t top, int32_t flags) {
  layout(text != nullptr ? text->chars() : nullptr, text != nullptr ? text->length() : 0, top, -1, -1, flags, 0);
}

void jgp_FontGlyph::setTextInBox(const mid_String* text, int32_t top, int32_t width, int32_t height, int32_t flags,
                                 int32_t spacing) {
  layout(text != nullptr ? text->chars() : nullptr, text != nullptr ? text->length() : 0, top, width, height, flags,
         spacing);
}

void jgp_FontGlyph::draw(mid_Graphics* graphics, int32_t x, int32_t y) {
  if (graphics == nullptr || m_lines.size() == 0 || m_entries.size() == 0) return;
  const int32_t clipTop = graphics->getClipY();
  const int32_t clipBottom = clipTop + graphics->getClipHeight();
  int32_t lineIndex = 0;
  while (lineIndex < m_lines.size() && y + m_lines[lineIndex].inkBottom < clipTop) ++lineIndex;
  if (lineIndex == m_lines.size()) return;
  // Glyphs change the graphics' colour, so the caller's is kept, both for styles that inherit it
  // and to be put back at the end.
  const int32_t remembered = graphics->getColor();
  int32_t penX = x + m_lines[lineIndex].x;
  for (int32_t i = m_lines[lineIndex].firstEntry; i < m_entries.size(); ++i) {
    const Entry& entry = m_entries[i];
    if (entry.glyph < 0) {
      if (++lineIndex == m_lines.size()) break;
      penX = x + m_lines[lineIndex].x;
      continue;
    }
    const Line& line = m_lines[lineIndex];
    // Lines run downwards, so nothing after the first one below the clip can show.
    if (y + line.inkTop >= clipBottom) break;
    const Style style = resolveStyle(entry.style);
    if (style.font == nullptr || style.font->getImage() == nullptr) continue;
    const jgp_RasterFont& font = *style.font;
    // An inheriting glyph sets the caller's colour again, because a glyph before it may have
    // changed it.
    graphics->setColor(style.flag ? remembered : (style.colour & 0xFFFFFF));
    const jgp_RasterFont::Glyph& g = font.getGlyph(entry.glyph);
    graphics->drawRegion(font.getImage(), font.getSourceX(entry.glyph), font.getSourceY(entry.glyph), g.width,
                         font.getCellHeight(), 0, penX + g.xOffset, glyphTop(font, g, y + line.bottom),
                         mid_Graphics::TOP | mid_Graphics::LEFT, mid_Graphics::BlendAlpha);
    penX += font.getGlyphAdvance(entry.glyph);
  }
  graphics->setColor(remembered);
}

// Follows the same walk as draw, but takes the clip as arguments and cuts each glyph's rectangle
// itself.
void jgp_FontGlyph::render3D(m3g_Graphics3D* renderer, const m3g_Transform& transform, int32_t x, int32_t y,
                             int32_t clipX, int32_t clipY, int32_t clipWidth, int32_t clipHeight) {
  if (renderer == nullptr || m_lines.size() == 0 || m_entries.size() == 0) return;
  int32_t lineIndex = 0;
  int32_t penX = x + m_lines[0].x;
  for (int32_t i = 0; i < m_entries.size(); ++i) {
    const Entry& entry = m_entries[i];
    if (entry.glyph < 0) {
      if (++lineIndex == m_lines.size()) break;
      penX = x + m_lines[lineIndex].x;
      continue;
    }
    const Line& line = m_lines[lineIndex];
    if (clipHeight != -1) {
      if (y + line.inkBottom < clipY) {
        // The whole line is above the clip: on to the next line break.
        while (i + 1 < m_entries.size() && m_entries[i + 1].glyph >= 0) ++i;
        continue;
      }
      if (y + line.inkTop >= clipY + clipHeight) break;
    }
    const Style style = resolveStyle(entry.style);
    if (style.font == nullptr || style.font->getImage() == nullptr) continue;
    const jgp_RasterFont& font = *style.font;
    const jgp_RasterFont::Glyph& g = font.getGlyph(entry.glyph);
    int32_t sx = font.getSourceX(entry.glyph);
    int32_t sy = font.getSourceY(entry.glyph);
    int32_t dx = penX + g.xOffset;
    int32_t dy = glyphTop(font, g, y + line.bottom);
    int32_t w = g.width;
    int32_t h = font.getCellHeight();
    // The pen moves before the clipping, so a glyph that is cut away entirely still takes its
    // room.
    penX += font.getGlyphAdvance(entry.glyph);
    if (clipWidth != -1) {
      // Source and target are trimmed by the same amount, which keeps the glyph unscaled: with
      // clipX 10, a glyph at 7 of width 8 starts 3 further into the image, is 5 wide and is drawn
      // at 10. A clip width of 3 then cuts it to 3.
      if (dx < clipX) {
        sx += clipX - dx;
        w -= clipX - dx;
        dx = clipX;
      }
      w = std::min(w, clipX + clipWidth - dx);
    }
    if (clipHeight != -1) {
      if (dy < clipY) {
        sy += clipY - dy;
        h -= clipY - dy;
        dy = clipY;
      }
      h = std::min(h, clipY + clipHeight - dy);
    }
    if (w <= 0 || h <= 0) continue;
    com_Ref<com_RefArray> tiles;
    font.getTiles(tiles.slot());
    // -1 means no override, so that value can't itself be forced as a colour. The inherit flag
    // plays no part here.
    const int32_t colour = m_colourOverride != -1 ? m_colourOverride : style.colour;
    renderer->drawImageTile(tiles.get(), font.getImage(), static_cast<float>(sx), static_cast<float>(sy),
                            static_cast<float>(w), static_cast<float>(h), static_cast<float>(dx),
                            static_cast<float>(dy), static_cast<float>(w), static_cast<float>(h), true, colour,
                            &transform, m_blend);
  }
}

// --- text label --------------------------------------------------------------

com_ClassInfo* jgp_TextLabel::getClassInfo() {
  return com_ClassInfo::define<jgp_TextLabel, jgp_WindowBase>("jgp_TextLabel");
}
com_ClassInfo* jgp_TextLabel::getClass() const { return getClassInfo(); }

jgp_TextLabel::~jgp_TextLabel() {
  com_clear(&m_text);
  com_clear(&m_glyph);
}

void jgp_TextLabel::relayout() {
  // Text and font may be set in either order; the second of them brings the first layout.
  if (m_text == nullptr || m_glyph == nullptr) return;
  if (m_autoSize) {
    m_glyph->setTextInBox(m_text, m_top, -1, -1, m_flags, 0);
    // Goes to the base class, since the label's own setBounds ignores sizes while auto-sizing and
    // would only move the window.
    if (getWidth() != m_glyph->getWidth() || getHeight() != m_glyph->getHeight())
      jgp_WindowBase::setBounds(getX(), getY(), m_glyph->getWidth(), m_glyph->getHeight());
    return;
  }
  m_glyph->setTextInBox(m_text, m_top, getWidth(), getHeight(), m_flags, 0);
}

void jgp_TextLabel::setText(const mid_String* text) {
  mid_String* copy = nullptr;
  if (text != nullptr) mid_String::create(&copy, text);
  com_store(&m_text, copy);
  com_clear(&copy);
  relayout();
}

void jgp_TextLabel::setFont(jgp_RasterFont* font) {
  // A glyph object keeps its font for life, so a new font needs a new object. Override colour and
  // blend set on the old one through getGlyph start again from their defaults.
  com_Ref<jgp_FontGlyph> glyph(new jgp_FontGlyph(font, false, -1));
  com_store(&m_glyph, glyph.get());
  relayout();
}

void jgp_TextLabel::setFontByName(const mid_String* name) {
  com_Ref<jgp_RasterFont> font;
  jgp_RasterFont::load(font.slot(), name, 0, 0, 0);
  setFont(font.get());
}

void jgp_TextLabel::setFlags(int32_t flags) {
  m_flags = flags;
  relayout();
}

void jgp_TextLabel::setTextOffset(int32_t top) {
  m_top = top;
  relayout();
}

void jgp_TextLabel::setAutoSize(bool on) {
  m_autoSize = on;
  // Switching it off keeps the present size and layout until something else causes a new one.
  if (on) relayout();
}

int32_t jgp_TextLabel::getMaxLineWidth() const { return m_glyph != nullptr ? m_glyph->getMaxLineWidth() : 0; }

void jgp_TextLabel::setPosition(int32_t x, int32_t y) { jgp_WindowBase::setPosition(x, y); }

void jgp_TextLabel::setBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
  // The layout doesn't depend on the position, so a plain move skips it; an auto-sized label drops
  // the given size because its text decides it.
  if (m_autoSize || (width == getWidth() && height == getHeight())) {
    jgp_WindowBase::setPosition(x, y);
    return;
  }
  jgp_WindowBase::setBounds(x, y, width, height);
  relayout();
}

void jgp_TextLabel::paintContent(mid_Graphics* graphics) {
  if (m_glyph == nullptr) return;
  graphics->setColor(m_colour);
  const jgp_RasterFont* font = m_glyph->getFont();
  int32_t lines = 1;
  if (m_text != nullptr)
    for (int32_t i = 0; i < m_text->length(); ++i)
      if (m_text->charAt(i) == u'\n') ++lines;
  // The gap counts only between lines: two lines of cell 12 and gap 2 make 26.
  const int32_t textHeight = font != nullptr ? lines * font->getCellHeight() + (lines - 1) * font->getLineGap() : 0;
  int32_t offset = 0;
  // The layout also receives bit 2, as CentreBlock, so it acts on both axes. In a label 40 high, a
  // text of 26 is drawn at 7 with bit 2 and at 14 with bit 32.
  if ((m_flags & 2) != 0)
    offset = (getHeight() - textHeight) >> 1;
  else if ((m_flags & 32) != 0)
    offset = getHeight() - textHeight;
  m_glyph->draw(graphics, 0, offset);
}

void jgp_TextLabel::copyFrom(mid_Object* source) {
  jgp_WindowBase::copyFrom(source);
  if (!com_isInstance<jgp_TextLabel>(source)) return;
  const auto* from = static_cast<const jgp_TextLabel*>(source);
  com_store(&m_text, from->m_text);
  // The copy shares the font but needs its own glyph object, because a layout depends on one
  // label's size and flags.
  com_Ref<jgp_FontGlyph> glyph(
      new jgp_FontGlyph(from->m_glyph != nullptr ? from->m_glyph->getFont() : nullptr, false, -1));
  com_store(&m_glyph, glyph.get());
  m_flags = from->m_flags;
  m_top = from->m_top;
  m_autoSize = from->m_autoSize;
  relayout();
}
