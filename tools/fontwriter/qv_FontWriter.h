// Writer of .rf2 raster-font files: the header, the glyph records and one
// PNG strip holding every glyph side by side. Glyphs come from a glyph list
// (tests, hand-made fonts) or from a TrueType font rasterised with FreeType
// (the games' fonts). Shares only the format's numbers with the engine's
// reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

typedef std::vector<uint8_t> Bytes;

struct FontGlyph {
  int32_t code = 0;
  int32_t width = 0;
  int32_t offsetY = 0;
  int32_t spacingAfter = 0;
  int32_t offsetX = 0;
  // width x charHeight RGBA pixels, row after row; empty means solid white.
  std::vector<uint8_t> rgba;
};

struct FontDesc {
  int32_t charHeight = 1;
  int32_t lineHeight = 1;
  std::vector<FontGlyph> glyphs;
};

// The strip image alone, as a PNG (RGBA, 8 bits): at least one pixel wide
// even for a font whose glyphs have no columns.
Bytes writeGlyphStrip(const FontDesc& font);

// The whole file. Empty when a glyph's pixels do not match its size or the
// PNG cannot be written.
Bytes writeRasterFont(const FontDesc& font);

// Reads a glyph list: a first line "charHeight lineHeight", then per glyph
// a line "code width offsetY spacingAfter offsetX" (the code as a number,
// or 'c' for the character c) followed by charHeight rows of `width`
// characters, '#' opaque white and '.' transparent. Lines starting with
// ';' are comments. False with a message on a malformed list.
bool parseGlyphList(const std::string& text, FontDesc& font, std::string& error);

// Rasterises the codes from a TrueType file at a pixel height, white with
// the coverage as alpha; every cell charHeight rows high with a common
// baseline. Codes the font lacks are left out. False with a message when
// FreeType cannot open the file. Only in builds with FreeType.
bool rasteriseTrueType(const std::string& path, int32_t pixelHeight, const std::vector<int32_t>& codes, FontDesc& font,
                       std::string& error);

bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace qvtool
