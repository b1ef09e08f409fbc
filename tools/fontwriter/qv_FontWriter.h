// Writer of .rf2 raster-font files: the header, the glyph records and one
// PNG strip holding every glyph side by side. Glyphs come from a glyph list
// (tests, hand-made fonts) or from a TrueType font rasterised with FreeType
// (the games' fonts). Shares only the format's numbers with the engine's
// reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GlyphRaster.h"

namespace qvtool {

typedef std::vector<uint8_t> Bytes;

// The glyph records are the rasteriser's.
using FontGlyph = glyphraster::Glyph;
using FontDesc = glyphraster::Font;
using glyphraster::rasteriseTrueType;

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

bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace qvtool
