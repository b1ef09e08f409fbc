// The TrueType front end of the font writers, through FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "GlyphRaster.h"

namespace glyphraster {

// A failure returns before the font is first written, so the caller's font then keeps its old
// contents.
bool rasteriseTrueType(const std::string& path, int32_t pixelHeight, const std::vector<int32_t>& codes, Font& font,
                       std::string& error) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    error = "FreeType does not start";
    return false;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight)) != 0) {
    error = "cannot open " + path + " at " + std::to_string(pixelHeight) + " pixels";
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return false;
  }
  // Every cell spans the font's whole ascent and descent, so one baseline
  // row serves all glyphs and offsetY stays 0.
  const int32_t ascent = int32_t((face->size->metrics.ascender + 63) >> 6);
  // FreeType's metrics are in 64ths of a pixel, with the descender negative below the baseline.
  // Both parts round up so that no row is lost: a descender of -210 gives (210 + 63) >> 6 = 4
  // rows.
  const int32_t descent = int32_t((-face->size->metrics.descender + 63) >> 6);
  font.charHeight = std::max(1, ascent + descent);
  font.lineHeight = std::max(font.charHeight, int32_t((face->size->metrics.height + 63) >> 6));
  font.glyphs.clear();
  for (int32_t code : codes) {
    // Index 0 is the font's missing-glyph box, which must not be stored under a real code.
    if (FT_Get_Char_Index(face, FT_ULong(code)) == 0) continue;
    if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph g;
    g.code = code;
    g.width = int32_t(bitmap.width);
    g.offsetX = slot->bitmap_left;
    // Offset, width and spacing add up to the advance: 10 pixels with offset 1 and width 7 leave
    // 2. The result may be negative when glyphs overlap.
    g.spacingAfter = int32_t(slot->advance.x >> 6) - g.offsetX - g.width;
    g.rgba.assign(size_t(g.width) * size_t(font.charHeight) * 4, 0);
    const int32_t top = ascent - slot->bitmap_top;
    for (int32_t row = 0; row < int32_t(bitmap.rows); ++row) {
      const int32_t y = top + row;
      // Rows outside the cell are clipped, since `rgba` holds only charHeight rows.
      if (y < 0 || y >= font.charHeight) continue;
      // Rows are pitch bytes apart, which may be more than the width.
      const uint8_t* from = bitmap.buffer + row * bitmap.pitch;
      for (int32_t x = 0; x < g.width; ++x) {
        uint8_t* to = &g.rgba[(size_t(y) * size_t(g.width) + size_t(x)) * 4];
        to[0] = to[1] = to[2] = 0xFF;
        to[3] = from[x];
      }
    }
    font.glyphs.push_back(std::move(g));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

}  // namespace glyphraster
