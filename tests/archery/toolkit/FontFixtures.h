#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "R2xWriter.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "jgp_RasterFont.h"
#include "midp/mid_String.h"
#include "support/MemoryFiles.h"

namespace font_test {

// A glyph of a made-up font: its cell is solid where `ink` says, by rows.
struct GlyphSpec {
  int32_t code;
  int32_t width;
  int32_t yOffset;
  int32_t trailing;
  int32_t xOffset;
};

// A font of the given glyphs, every cell opaque white, written by the
// writer's library.
inline r2x::Font makeFont(int32_t cellHeight, int32_t lineHeight, const std::vector<GlyphSpec>& specs,
                          int32_t pageWidth = 64) {
  glyphraster::Font glyphs;
  glyphs.charHeight = cellHeight;
  glyphs.lineHeight = lineHeight;
  for (const GlyphSpec& s : specs) {
    glyphraster::Glyph g;
    g.code = s.code;
    g.width = s.width;
    g.offsetY = s.yOffset;
    g.spacingAfter = s.trailing;
    g.offsetX = s.xOffset;
    glyphs.glyphs.push_back(g);
  }
  r2x::Font font;
  std::string error;
  r2x::pack(glyphs, pageWidth, font, error);
  return font;
}

inline std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline com_Ref<mid_String> name(const char* text) { return com_Ref<mid_String>(new mid_String(text)); }

inline com_Ref<jgp_RasterFont> load(const char* resource) {
  com_Ref<jgp_RasterFont> font;
  jgp_RasterFont::load(font.slot(), name(resource).get(), 0, 0, 0);
  return font;
}

// The test font most layout cases use: cell 10, line 12; "A" advances 7
// (5 + 1 + 1), "B" 6, "C" 4 and sits 2 pixels high, space 3, "<" 2,
// "D" hangs 3 pixels low.
inline std::vector<GlyphSpec> basicGlyphs() {
  return {{'A', 5, 0, 1, 1}, {'B', 6, 0, 0, 0}, {'C', 4, -2, 0, 0},
          {' ', 3, 0, 0, 0}, {'<', 2, 0, 0, 0}, {'D', 4, 3, 0, 0}};
}

}  // namespace font_test
