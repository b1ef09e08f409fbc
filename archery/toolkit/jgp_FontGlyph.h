#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "jgp_RasterFont.h"
#include "jgp_Window.h"
#include "midp/mid_Object.h"

class m3g_Graphics3D;
class m3g_Transform;
class mid_Graphics;
class mid_String;
class mid_StringBuffer;

// A text style: the font and colour of a part of a text. With the flag set,
// 2D drawing keeps the graphics' own colour.
struct jgp_FontPreset {
  bool flag = false;
  // 0xAARRGGBB; 2D drawing takes the low 24 bits.
  int32_t colour = -1;
  // Counted (through set).
  jgp_RasterFont* font = nullptr;
  void set(bool flag, int32_t colour, jgp_RasterFont* font);
  void clear();
};

// The ten shared text styles that "<d>" tags select, the default style of
// new texts and the right-to-left switch.
class jgp_FontGlyphCommon : public mid_Object {
 public:
  static constexpr int32_t StyleCount = 10;
  ~jgp_FontGlyphCommon() override;
  // The one instance (null before its creator sets it); not counted: its
  // creator keeps it and clears it before letting it go. Through functions:
  // a mutable global may not cross layers.
  static jgp_FontGlyphCommon* getInstance();
  static void setInstance(jgp_FontGlyphCommon* common);

  jgp_FontPreset styles[StyleCount];
  jgp_FontPreset defaultPreset_;
  bool rightToLeft = false;

 private:
  static jgp_FontGlyphCommon* inst_s;
};

// A UTF-16 text laid out in lines of glyphs of one or more raster fonts,
// drawn into the 2D graphics or through the renderer's 2D batch. Markup:
// "<d>" (d a digit) selects shared style d, "</d>" the text's own style.
class jgp_FontGlyph : public mid_Object {
 public:
  enum : int32_t {
    CentreLines = 0x1,
    CentreBlock = 0x2,
    CentreVertically = 0x10,
    AlignRight = 0x1000,
    AlignBottom = 0x100000,
  };
  struct Entry {
    // -1 marks a line break.
    int32_t glyph;
    int32_t style;
  };
  struct Line {
    int32_t firstEntry;
    // The line's width during layout, its horizontal offset after.
    int32_t x;
    int32_t top;
    int32_t bottom;
    // Vertical extent of the line's glyphs (0 and 0 without glyphs).
    int32_t inkTop;
    int32_t inkBottom;
  };
  struct Style {
    bool flag;
    int32_t colour;
    // Not counted.
    jgp_RasterFont* font;
  };

  // Font and colour from the shared default style.
  jgp_FontGlyph();
  jgp_FontGlyph(jgp_RasterFont* font, bool inheritColour, int32_t colour);
  ~jgp_FontGlyph() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // width or height -1: none given.
  void layout(const char16_t* text, int32_t length, int32_t top, int32_t width, int32_t height, int32_t flags,
              int32_t spacing);
  void setText(const mid_String* text);
  void setTextFromBuffer(const mid_StringBuffer* text);
  void setTextChars(const mid_StringBuffer* text, int32_t flags);
  void setTextWithTop(const mid_String* text, int32_t top, int32_t flags);
  void setTextInBox(const mid_String* text, int32_t top, int32_t width, int32_t height, int32_t flags, int32_t spacing);
  void draw(mid_Graphics* graphics, int32_t x, int32_t y);
  // clipWidth or clipHeight -1: no clipping on that axis.
  void render3D(m3g_Graphics3D* renderer, const m3g_Transform& transform, int32_t x, int32_t y, int32_t clipX,
                int32_t clipY, int32_t clipWidth, int32_t clipHeight);

  int32_t getWidth() const { return m_width; }
  int32_t getHeight() const { return m_height; }
  int32_t getMaxLineWidth() const { return m_maxLineWidth; }
  // Not counted.
  jgp_RasterFont* getFont() const { return m_font; }
  void setColor(int32_t colour) { m_colour = colour; }
  void setColorOverride(int32_t colour) { m_colourOverride = colour; }
  void setBlend(bool blend) { m_blend = blend; }

  int32_t getLineCount() const { return m_lines.size(); }
  const Line& getLine(int32_t i) const { return m_lines[i]; }
  int32_t getEntryCount() const { return m_entries.size(); }
  const Entry& getEntry(int32_t i) const { return m_entries[i]; }
  Style resolveStyle(int32_t style) const;

 private:
  int32_t lineHeightOf(const Style& style) const;
  // The top of a glyph's cell on a line whose bottom is lineBottom.
  int32_t glyphTop(const jgp_RasterFont& font, const jgp_RasterFont::Glyph& glyph, int32_t lineBottom) const;
  void logUnclosed(int32_t tag, const char16_t* text, int32_t length) const;

  com_Vector<Entry> m_entries;
  com_Vector<Line> m_lines;
  // Counted.
  jgp_RasterFont* m_font = nullptr;
  int32_t m_colour = -1;
  bool m_inheritColour = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_maxLineWidth = 0;
  int32_t m_spacing = 0;
  bool m_blend = true;
  int32_t m_colourOverride = -1;
};

// A window that shows one text; bits 2 and 32 of its flags also place the
// text vertically inside the label.
class jgp_TextLabel : public jgp_WindowBase {
 public:
  jgp_TextLabel() = default;
  ~jgp_TextLabel() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void paintContent(mid_Graphics* graphics) override;
  void setPosition(int32_t x, int32_t y) override;
  void setBounds(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void copyFrom(mid_Object* source) override;

  void setText(const mid_String* text);
  void setFont(jgp_RasterFont* font);
  void setFontByName(const mid_String* name);
  void setFlags(int32_t flags);
  void setTextOffset(int32_t top);
  void setAutoSize(bool on);
  void setColor(int32_t colour) { m_colour = colour; }
  // Not counted.
  const mid_String* getText() const { return m_text; }
  int32_t getFlags() const { return m_flags; }
  int32_t getTextOffset() const { return m_top; }
  bool getAutoSize() const { return m_autoSize; }
  int32_t getMaxLineWidth() const;
  // Not counted.
  jgp_FontGlyph* getGlyph() const { return m_glyph; }

 private:
  void relayout();

  // Counted.
  mid_String* m_text = nullptr;
  jgp_FontGlyph* m_glyph = nullptr;
  int32_t m_flags = 0;
  int32_t m_top = 0;
  bool m_autoSize = false;
  int32_t m_colour = -1;
};
