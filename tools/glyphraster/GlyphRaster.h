// Glyphs rasterised from a TrueType font with FreeType, for the writers of
// the programs' raster fonts (fontwriter's .rf2, r2xwriter's .r2x): each
// glyph a cell of the font's height, white with the coverage as alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glyphraster {

struct Glyph {
  int32_t code = 0;
  int32_t width = 0;
  int32_t offsetY = 0;
  int32_t spacingAfter = 0;
  int32_t offsetX = 0;
  // width x charHeight RGBA pixels, row after row; empty means solid white.
  std::vector<uint8_t> rgba;
};

struct Font {
  int32_t charHeight = 1;
  int32_t lineHeight = 1;
  std::vector<Glyph> glyphs;
};

// Rasterises the codes from a TrueType file at a pixel height; every cell
// charHeight rows high with a common baseline. Codes the font lacks are
// left out. False with a message when FreeType cannot open the file. Only
// in builds with FreeType.
bool rasteriseTrueType(const std::string& path, int32_t pixelHeight, const std::vector<int32_t>& codes, Font& font,
                       std::string& error);

}  // namespace glyphraster
