/*
 * Reads the text description of a raster font and turns rasterised glyphs into the font file's
 * bytes. pack() places the cells on a page in one pass, paints them in a second and has the
 * container writer encode the page into font.image. encode() only serialises, so it needs a Font
 * that pack() has filled. parseDescription() and pack() return false with a message on failure,
 * and their output may then be half filled.
 */
#include "R2xWriter.h"

#include <algorithm>
#include <sstream>

#include "CtxWriter.h"

namespace r2x {

namespace {

void putInt(std::vector<uint8_t>& out, int32_t v) {
  // Shifting the unsigned value keeps the bit pattern: 258 gives 00 00 01 02 and -2 gives FF FF FF
  // FE.
  const auto u = static_cast<uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(u >> shift));
}

void putShort(std::vector<uint8_t>& out, int32_t v) {
  // Only the low 16 bits are kept, so the value must fit them.
  const auto u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u >> 8));
  out.push_back(static_cast<uint8_t>(u));
}

}  // namespace

std::vector<uint8_t> encode(const Font& font) {
  std::vector<uint8_t> out = {'R', 'X', 'X', 1};
  putInt(out, font.cellHeight);
  putInt(out, font.lineHeight);
  putInt(out, static_cast<int32_t>(font.glyphs.size()));
  for (const Glyph& g : font.glyphs) {
    putInt(out, g.code);
    putInt(out, g.width);
    putInt(out, g.yOffset);
    putInt(out, g.trailing);
    putInt(out, g.xOffset);
  }
  // All x first, then all y, in the order of the records: the index is what ties a position to its
  // glyph.
  for (const Glyph& g : font.glyphs) putShort(out, g.srcX);
  for (const Glyph& g : font.glyphs) putShort(out, g.srcY);
  // No length is written, so the image must come last. It starts at 16 + 24 * N bytes; 95 glyphs
  // put it at 2296.
  out.insert(out.end(), font.image.begin(), font.image.end());
  return out;
}

bool pack(const glyphraster::Font& glyphs, int32_t pageWidth, Font& font, std::string& error) {
  font = Font();
  font.cellHeight = glyphs.charHeight;
  font.lineHeight = glyphs.lineHeight;
  int32_t x = 0;
  int32_t y = 0;
  for (const glyphraster::Glyph& g : glyphs.glyphs) {
    if (g.width > pageWidth) {
      error = "glyph " + std::to_string(g.code) + " is wider than the page";
      return false;
    }
    // On a page 256 wide with x at 250, a width of 6 still fits and 10 starts a new row.
    if (x + g.width > pageWidth) {
      x = 0;
      y += glyphs.charHeight + 1;
    }
    Glyph placed;
    placed.code = g.code;
    placed.width = g.width;
    placed.yOffset = g.offsetY;
    placed.trailing = g.spacingAfter;
    placed.xOffset = g.offsetX;
    placed.srcX = x;
    placed.srcY = y;
    font.glyphs.push_back(placed);
    x += g.width + 1;
  }
  font.pageWidth = pageWidth;
  // y is the top of the last row: three rows of 20 give y = 42 and a height of 62.
  font.pageHeight = std::max(1, y + glyphs.charHeight);
  // Tested before the page is allocated and painted.
  if (ctx::tileSides(font.pageWidth).size() != 1 || ctx::tileSides(font.pageHeight).size() != 1) {
    error = "the glyphs need a page of " + std::to_string(font.pageWidth) + " x " + std::to_string(font.pageHeight) +
            ", more than one tile";
    return false;
  }
  // Zero fill leaves the gaps between cells transparent.
  font.page.assign(static_cast<std::size_t>(font.pageWidth) * static_cast<std::size_t>(font.pageHeight) * 4, 0);
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    const glyphraster::Glyph& g = glyphs.glyphs[i];
    const Glyph& placed = font.glyphs[i];
    for (int32_t row = 0; row < glyphs.charHeight; ++row) {
      for (int32_t column = 0; column < g.width; ++column) {
        uint8_t* to = &font.page[(static_cast<std::size_t>(placed.srcY + row) * static_cast<std::size_t>(pageWidth) +
                                  static_cast<std::size_t>(placed.srcX + column)) *
                                 4];
        // The colour is white throughout; the shape lies in the alpha alone.
        to[0] = to[1] = to[2] = 0xFF;
        // A glyph without pixels stands for a solid cell.
        to[3] = g.rgba.empty() ? 0xFF
                               : g.rgba[(static_cast<std::size_t>(row) * static_cast<std::size_t>(g.width) +
                                         static_cast<std::size_t>(column)) *
                                            4 +
                                        3];
      }
    }
  }
  font.image = ctx::encode(font.pageWidth, font.pageHeight, font.page.data(), ctx::Format::Rgba4444);
  return true;
}

bool parseDescription(const std::string& text, Description& description, std::string& error) {
  description = Description();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so messages give the line's place in the file.
    ++number;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (key == "ttf") {
      if (!(words >> description.ttf)) {
        error = where + "ttf needs a path";
        return false;
      }
    } else if (key == "codes") {
      std::string item;
      while (words >> item) {
        // "65-90" gives 65 to 90; without a dash the whole item is both ends. A leading dash
        // leaves the first part empty, which stoi refuses.
        const std::size_t dash = item.find('-');
        try {
          const int32_t first = std::stoi(item.substr(0, dash));
          const int32_t last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
          // Thrown to share the message below with stoi's own failures.
          if (first < 0 || last > 0xFFFF || last < first) throw std::out_of_range(item);
          for (int32_t c = first; c <= last; ++c) description.codes.push_back(c);
        } catch (const std::exception&) {
          error = where + "bad code or range " + item;
          return false;
        }
      }
    } else if (key == "size" || key == "page" || key == "trailing" || key == "gap") {
      // trailing and gap may be negative; only size and page are checked at the end.
      int32_t value = 0;
      if (!(words >> value)) {
        error = where + key + " needs a number";
        return false;
      }
      if (key == "size") description.size = value;
      if (key == "page") description.page = value;
      if (key == "trailing") description.trailing = value;
      if (key == "gap") description.gap = value;
    } else {
      error = where + "unknown item " + key;
      return false;
    }
  }
  // Checked after the loop because the items may come in any order.
  if (description.ttf.empty() || description.size <= 0 || description.codes.empty() || description.page <= 0) {
    error = "a description needs ttf, a positive size, codes and a positive page width";
    return false;
  }
  return true;
}

}  // namespace r2x
