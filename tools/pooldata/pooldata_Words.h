// Words on the interface pictures: text set in the system's DejaVu Sans Bold
// by the font writers' FreeType rasteriser (tools/glyphraster) and blended
// onto a picture by the glyphs' coverage. FreeType is only on the build
// machine; a build without it draws no words and its panels stay plain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pooldata_Pictures.h"

namespace pooldata {

// The TrueType file the words are set in.
extern const char* const kWordsTrueType;

// Whether this build can draw words (it has FreeType).
bool wordsAvailable();

// The code points of UTF-8 text, through the text-table writer's decoder
// (the words are all of the 16-bit range); false on anything it refuses.
bool codesOf(const std::string& text, std::vector<int32_t>& codes);

// A rectangle of picture pixels; right and bottom are past its last column
// and row.
struct WordBox {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Sets the UTF-8 text ('\n' breaks lines, each line centred on its own) at
// the largest pixel height whose ink fits the box, centres the ink in it
// and blends `ink` over the picture by the glyphs' coverage; the picture's
// alpha is kept. False with a message, and the picture untouched, when the
// font cannot be opened, the text is not UTF-8, the font lacks one of its
// letters (a letter is never silently left out) or not even one pixel's
// height fits.
bool drawWords(Picture& picture, const WordBox& box, const std::string& text, const Rgb& ink, std::string& error);

}  // namespace pooldata
