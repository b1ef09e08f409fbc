/*
 * Turns a font description into the bytes of a raster font, and reads such a description from
 * text. parseGlyphList() fills in the metrics and RGBA pixels; writeRasterFont() has
 * writeGlyphStrip() lay the glyphs side by side in one PNG and puts the metrics and glyph table
 * before it. Table and strip share the glyph order, so a glyph's column is the sum of the widths
 * before it. The writers report failure as empty bytes, the parser as false with a message.
 */
#include "qv_FontWriter.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "qv_ImageFixtures.h"
#include "qv_RasterFontFormat.h"

namespace qvtool {

namespace {

void putInt32(Bytes& out, int32_t value) {
  const uint32_t v = uint32_t(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

}  // namespace

Bytes writeGlyphStrip(const FontDesc& font) {
  size_t width = 0;
  for (const FontGlyph& g : font.glyphs) {
    if (g.width < 0) return {};
    // The copy below relies on this exact size. Having no pixels at all is allowed and gives a
    // solid white block.
    if (!g.rgba.empty() && g.rgba.size() != size_t(g.width) * size_t(font.charHeight) * 4) return {};
    width += size_t(g.width);
  }
  // A PNG cannot have a side of 0, so a font without any glyph width still gets one transparent
  // column.
  const size_t stripWidth = width > 0 ? width : 1;
  const size_t height = font.charHeight > 0 ? size_t(font.charHeight) : 1;
  std::vector<uint8_t> pixels(stripWidth * height * 4, 0);
  size_t column = 0;
  for (const FontGlyph& g : font.glyphs) {
    for (size_t y = 0; y < height && font.charHeight > 0; ++y) {
      uint8_t* to = pixels.data() + (y * stripWidth + column) * 4;
      if (g.rgba.empty()) {
        std::memset(to, 0xFF, size_t(g.width) * 4);
      } else {
        std::memcpy(to, g.rgba.data() + y * size_t(g.width) * 4, size_t(g.width) * 4);
      }
    }
    column += size_t(g.width);
  }
  PngDesc png;
  png.width = uint32_t(stripWidth);
  png.height = uint32_t(height);
  png.colorType = 6;  // RGBA, 8 bits a channel
  png.samples.assign(pixels.begin(), pixels.end());
  try {
    return writePng(png);
  } catch (const std::runtime_error&) {
    return {};
  }
}

Bytes writeRasterFont(const FontDesc& font) {
  Bytes strip = writeGlyphStrip(font);
  if (strip.empty()) return {};
  Bytes out(qv::rf2format::kSignature, qv::rf2format::kSignature + sizeof qv::rf2format::kSignature);
  putInt32(out, font.charHeight);
  putInt32(out, font.lineHeight);
  putInt32(out, int32_t(font.glyphs.size()));
  for (const FontGlyph& g : font.glyphs) {
    putInt32(out, g.code);
    putInt32(out, g.width);
    putInt32(out, g.offsetY);
    putInt32(out, g.spacingAfter);
    putInt32(out, g.offsetX);
  }
  // The strip starts right after the table, whose length follows from the glyph count at five
  // numbers, 20 bytes, a glyph.
  out.insert(out.end(), strip.begin(), strip.end());
  return out;
}

bool parseGlyphList(const std::string& text, FontDesc& font, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int32_t lineNo = 0;
  // Skips comments and blank lines but counts them, so that error messages name the right line.
  // Glyph rows are read without it, as an empty row is valid there for a glyph of width 0.
  auto nextLine = [&](std::string& into) {
    while (std::getline(in, into)) {
      ++lineNo;
      if (!into.empty() && into[0] == ';') continue;
      if (into.find_first_not_of(" \t\r") == std::string::npos) continue;
      return true;
    }
    return false;
  };
  auto failAt = [&](const std::string& what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  if (!nextLine(line)) return failAt("no header");
  {
    std::istringstream header(line);
    if (!(header >> font.charHeight >> font.lineHeight)) return failAt("expected \"charHeight lineHeight\"");
    if (font.charHeight < 1) return failAt("char height below 1");
  }
  font.glyphs.clear();
  while (nextLine(line)) {
    std::istringstream fields(line);
    std::string code;
    FontGlyph g;
    if (!(fields >> code >> g.width >> g.offsetY >> g.spacingAfter >> g.offsetX))
      return failAt("expected \"code width offsetY spacingAfter offsetX\"");
    // 'A' in quotes gives 65. A space has to be given as a number, since the fields are split at
    // blanks.
    if (code.size() == 3 && code.front() == '\'' && code.back() == '\'') {
      g.code = uint8_t(code[1]);
    } else {
      char* end = nullptr;
      // Base 0 accepts 65 and 0x41 alike, but reads a leading 0 as octal: 065 is 53.
      g.code = int32_t(std::strtol(code.c_str(), &end, 0));
      if (end == code.c_str() || *end != '\0') return failAt("bad code " + code);
    }
    if (g.width < 0) return failAt("negative width");
    // Starts out transparent, so that only the '#' cells need writing.
    g.rgba.assign(size_t(g.width) * size_t(font.charHeight) * 4, 0);
    for (int32_t y = 0; y < font.charHeight; ++y) {
      std::string row;
      if (!std::getline(in, row)) return failAt("missing glyph rows");
      ++lineNo;
      while (!row.empty() && row.back() == '\r') row.pop_back();
      if (int32_t(row.size()) != g.width) return failAt("glyph row of the wrong width");
      for (int32_t x = 0; x < g.width; ++x) {
        if (row[size_t(x)] != '#' && row[size_t(x)] != '.') return failAt("glyph rows hold only '#' and '.'");
        if (row[size_t(x)] == '#') std::memset(&g.rgba[(size_t(y) * size_t(g.width) + size_t(x)) * 4], 0xFF, 4);
      }
    }
    font.glyphs.push_back(std::move(g));
  }
  return true;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first so that it happens even after a short write. Its result counts too,
  // because buffered bytes may fail to reach the file only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace qvtool
