#include "pooldata_Words.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "LangWriter.h"

#if POOLDATA_WITH_WORDS
#include "GlyphRaster.h"
#endif

namespace pooldata {

const char* const kWordsTrueType = POOLDATA_WORDS_TRUETYPE;

bool codesOf(const std::string& text, std::vector<int32_t>& codes) {
  std::u16string units;
  if (!langwriter::decodeUtf8(text, &units)) return false;
  codes.assign(units.begin(), units.end());
  return true;
}

#if POOLDATA_WITH_WORDS

bool wordsAvailable() { return true; }

namespace {

// The text's coverage at one pixel height: the lines set one under the
// other at the font's line spacing, each centred on its own ink, cropped to
// the ink of the whole block.
struct Setting {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> coverage;  // width x height, row after row
};

struct Line {
  std::vector<const glyphraster::Glyph*> glyphs;
  // The ink's columns (pen positions from 0) and rows of its cells.
  int32_t inkLeft = 0, inkRight = -1, inkTop = 0, inkBottom = -1;
};

uint8_t coverageOf(const glyphraster::Glyph& g, int32_t x, int32_t y) {
  // No pixels means the cell is solid.
  return g.rgba.empty() ? 0xFF : g.rgba[(size_t(y) * size_t(g.width) + size_t(x)) * 4 + 3];
}

// Calls `visit(x, y, coverage)` for every inked pixel of the line, x from
// the line's pen start, y from the top of its cells.
template <class Visit>
void eachInked(const Line& line, int32_t charHeight, Visit visit) {
  int32_t pen = 0;
  for (const glyphraster::Glyph* g : line.glyphs) {
    for (int32_t y = 0; y < charHeight; ++y)
      for (int32_t x = 0; x < g->width; ++x)
        if (const uint8_t c = coverageOf(*g, x, y)) visit(pen + g->offsetX + x, y, c);
    pen += g->offsetX + g->width + g->spacingAfter;
  }
}

bool setText(const std::vector<std::vector<int32_t>>& lines, const std::vector<int32_t>& letters, int32_t size,
             Setting& setting, std::string& error) {
  glyphraster::Font font;
  if (!glyphraster::rasteriseTrueType(kWordsTrueType, size, letters, font, error)) return false;
  std::map<int32_t, const glyphraster::Glyph*> byCode;
  for (const glyphraster::Glyph& g : font.glyphs) byCode[g.code] = &g;
  for (int32_t code : letters) {
    if (byCode.count(code) != 0) continue;
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(code));
    error = std::string(kWordsTrueType) + " has no glyph for " + name;
    return false;
  }
  std::vector<Line> set(lines.size());
  int32_t blockTop = 0, blockBottom = -1, blockWidth = 0;
  bool inked = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& line = set[i];
    for (int32_t code : lines[i]) line.glyphs.push_back(byCode.at(code));
    bool any = false;
    eachInked(line, font.charHeight, [&](int32_t x, int32_t y, uint8_t) {
      line.inkLeft = any ? std::min(line.inkLeft, x) : x;
      line.inkRight = any ? std::max(line.inkRight, x) : x;
      line.inkTop = any ? std::min(line.inkTop, y) : y;
      line.inkBottom = any ? std::max(line.inkBottom, y) : y;
      any = true;
    });
    // An empty line still takes its place in the spacing.
    if (!any) continue;
    const int32_t top = int32_t(i) * font.lineHeight + line.inkTop;
    const int32_t bottom = int32_t(i) * font.lineHeight + line.inkBottom;
    blockTop = inked ? std::min(blockTop, top) : top;
    blockBottom = inked ? std::max(blockBottom, bottom) : bottom;
    blockWidth = std::max(blockWidth, line.inkRight - line.inkLeft + 1);
    inked = true;
  }
  if (!inked) {
    error = "the text has no ink";
    return false;
  }
  setting.width = uint32_t(blockWidth);
  setting.height = uint32_t(blockBottom - blockTop + 1);
  setting.coverage.assign(size_t(setting.width) * setting.height, 0);
  for (size_t i = 0; i < set.size(); ++i) {
    const Line& line = set[i];
    if (line.inkRight < line.inkLeft) continue;
    const int32_t shiftX = (blockWidth - (line.inkRight - line.inkLeft + 1)) / 2 - line.inkLeft;
    const int32_t shiftY = int32_t(i) * font.lineHeight - blockTop;
    // Where glyphs overlap the stronger coverage wins, so no pixel is
    // inked twice.
    eachInked(line, font.charHeight, [&](int32_t x, int32_t y, uint8_t c) {
      uint8_t& to = setting.coverage[size_t(y + shiftY) * setting.width + size_t(x + shiftX)];
      to = std::max(to, c);
    });
  }
  return true;
}

bool fits(const Setting& setting, const WordBox& box) {
  return setting.width <= box.right - box.left && setting.height <= box.bottom - box.top;
}

}  // namespace

bool drawWords(Picture& picture, const WordBox& box, const std::string& text, const Rgb& ink, std::string& error) {
  std::vector<int32_t> codes;
  if (!codesOf(text, codes)) {
    error = "the words are not UTF-8: " + text;
    return false;
  }
  std::vector<std::vector<int32_t>> lines(1);
  std::vector<int32_t> letters;
  for (int32_t code : codes) {
    if (code == '\n') {
      lines.emplace_back();
      continue;
    }
    lines.back().push_back(code);
    if (std::find(letters.begin(), letters.end(), code) == letters.end()) letters.push_back(code);
  }
  if (box.right <= box.left || box.bottom <= box.top || box.right > picture.width || box.bottom > picture.height) {
    error = "no room for the words \"" + text + "\" in " + picture.path;
    return false;
  }
  // The ink grows with the pixel height nearly in proportion, but hinting
  // moves it by a pixel here and there: a guess from one setting, then
  // steps to the largest height that fits.
  const int32_t kProbe = 100;
  Setting setting;
  if (!setText(lines, letters, kProbe, setting, error)) return false;
  const double scale =
      std::min(double(box.right - box.left) / setting.width, double(box.bottom - box.top) / setting.height);
  int32_t size = std::max(1, int32_t(kProbe * scale));
  if (!setText(lines, letters, size, setting, error)) return false;
  if (fits(setting, box)) {
    for (;;) {
      Setting larger;
      if (!setText(lines, letters, size + 1, larger, error)) return false;
      if (!fits(larger, box)) break;
      ++size;
      setting = std::move(larger);
    }
  } else {
    while (!fits(setting, box)) {
      if (--size < 1) {
        error = "the words \"" + text + "\" do not fit " + picture.path;
        return false;
      }
      if (!setText(lines, letters, size, setting, error)) return false;
    }
  }
  const uint32_t left = box.left + (box.right - box.left - setting.width) / 2;
  const uint32_t top = box.top + (box.bottom - box.top - setting.height) / 2;
  const uint8_t inkChannels[3] = {ink.r, ink.g, ink.b};
  for (uint32_t y = 0; y < setting.height; ++y)
    for (uint32_t x = 0; x < setting.width; ++x) {
      const uint32_t c = setting.coverage[size_t(y) * setting.width + x];
      if (c == 0) continue;
      uint8_t* out = &picture.pixels[(size_t(top + y) * picture.width + (left + x)) * size_t(picture.channels)];
      // Integer blending with rounding: the same bytes on every machine.
      for (int k = 0; k < 3; ++k) out[k] = uint8_t((out[k] * (255 - c) + inkChannels[k] * c + 127) / 255);
    }
  return true;
}

#else

bool wordsAvailable() { return false; }

bool drawWords(Picture& picture, const WordBox&, const std::string&, const Rgb&, std::string& error) {
  error = "pooldata was built without FreeType: no words on " + picture.path;
  return false;
}

#endif

}  // namespace pooldata
