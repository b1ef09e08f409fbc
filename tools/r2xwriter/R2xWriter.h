#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GlyphRaster.h"

// Raster fonts (".r2x") of the archery program, big-endian: "RXX", version
// 1, cell height, line height, the glyph count N, N records of five int32
// (code, width, yOffset, trailing, xOffset), N int16 x and N int16 y of the
// glyphs' cells in the font image, then the image as an image container
// (ctxwriter's format).
namespace r2x {

struct Glyph {
  int32_t code = 0;
  int32_t width = 0;
  int32_t yOffset = 0;
  int32_t trailing = 0;
  int32_t xOffset = 0;
  int32_t srcX = 0;
  int32_t srcY = 0;
};

struct Font {
  int32_t cellHeight = 0;
  int32_t lineHeight = 0;
  std::vector<Glyph> glyphs;
  // The image container's bytes.
  std::vector<uint8_t> image;
  // The picture inside it, RGBA, top row first (not written).
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  std::vector<uint8_t> page;
};

std::vector<uint8_t> encode(const Font& font);

// Lays the glyph cells out on one page `pageWidth` wide (left to right, a
// row a cell high, one pixel between cells and rows) and writes the page as
// an RGBA 4-4-4-4 container. False with a message when a cell is wider than
// the page or the page would need more than one tile (a cell must never
// cross a tile border: the font draws a cell from one tile).
bool pack(const glyphraster::Font& glyphs, int32_t pageWidth, Font& font, std::string& error);

// A description, one item a line, '#' starting a comment:
//   ttf PATH          the TrueType font (required)
//   size N            pixel height (required)
//   codes A-B C ...   the characters, as decimal codes or ranges (required)
//   page N            page width (default 256)
//   trailing N        pixels added after every glyph (default 0)
//   gap N             pixels added to the line height (default 0)
struct Description {
  std::string ttf;
  int32_t size = 0;
  std::vector<int32_t> codes;
  int32_t page = 256;
  int32_t trailing = 0;
  int32_t gap = 0;
};

bool parseDescription(const std::string& text, Description& description, std::string& error);

}  // namespace r2x
