#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class com_RefArray;
class mid_Image;
class mid_InputStream;
class mid_String;

// A bitmap font read from an ".r2x" file: glyph metrics, each glyph's cell
// in the font image, and one blending appearance per tile of the image for
// drawing through the renderer. Fonts are shared through a process-wide
// cache keyed by name, with a use count per font.
class jgp_RasterFont : public mid_Object {
 public:
  struct Glyph {
    int32_t code;
    int32_t width;
    int32_t yOffset;
    int32_t xOffset;
    int32_t trailing;
  };
  // Bounds a font must keep to be taken: the image side of the image
  // containers, and offsets that keep every advance and position far from
  // overflowing.
  static constexpr int32_t MaxGlyphs = 65536;
  static constexpr int32_t MaxOffset = 32767;

  // Reads the named resource; the first argument after the name is not
  // used.
  jgp_RasterFont(const mid_String* name, int32_t ignored, int32_t letterSpacing, int32_t spaceSpacing);
  ~jgp_RasterFont() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The cached font of that name with its use count raised, else a new
  // font read from the resource and cached.
  static void load(jgp_RasterFont** out, const mid_String* name, int32_t ignored, int32_t letterSpacing,
                   int32_t spaceSpacing);
  // Lowers the use count; the last unload takes the font out of the cache.
  static void unload(jgp_RasterFont* font);
  static void destroyCache();
  void acquire() { ++m_useCount; }
  int32_t getUseCount() const { return m_useCount; }

  // Index of the first glyph with that code, 0 when there is none.
  int32_t findGlyph(int32_t code) const;
  // width + xOffset + trailing + the spacing, at least 0.
  int32_t getGlyphAdvance(int32_t glyph) const;
  int32_t getCharWidth(int32_t code) const { return getGlyphAdvance(findGlyph(code)); }
  int32_t getCellHeight() const { return m_cellHeight; }
  void setLineGap(int32_t gap) { m_lineGap = gap; }
  // As a signed 8-bit value.
  int32_t getLineGap() const { return static_cast<int8_t>(m_lineGap); }
  void getTiles(com_RefArray** out) const;
  // Not counted.
  mid_Image* getImage() const { return m_image; }
  const mid_String* getName() const { return m_name; }

  int32_t getGlyphCount() const { return m_glyphs.size(); }
  // A glyph index outside the table gives glyph 0 (a font without glyphs:
  // an empty cell).
  const Glyph& getGlyph(int32_t glyph) const;
  int32_t getSourceX(int32_t glyph) const;
  int32_t getSourceY(int32_t glyph) const;

 private:
  void read(mid_InputStream* stream);
  // Logs why the font is refused and leaves it empty.
  void refuse(const char* why);
  void makeTiles();

  int32_t m_letterSpacing;
  int32_t m_spaceSpacing;
  // Counted.
  mid_String* m_name = nullptr;
  int32_t m_useCount = 1;
  mid_Image* m_image = nullptr;
  com_RefArray* m_tiles = nullptr;
  int32_t m_cellHeight = 0;
  int32_t m_lineGap = 0;
  com_Vector<Glyph> m_glyphs;
  int32_t m_spaceIndex = 0;
  com_Vector<int16_t> m_srcX;
  com_Vector<int16_t> m_srcY;
};
