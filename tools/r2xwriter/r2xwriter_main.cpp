// r2xwriter DESCRIPTION.txt OUT.r2x: a raster font of the archery program
// from a TrueType font, as the description says.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "GlyphRaster.h"
#include "R2xWriter.h"

// Exits with 2 for wrong usage and 1 for any failure it reports.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: r2xwriter DESCRIPTION.txt OUT.r2x\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "r2xwriter: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  r2x::Description description;
  std::string error;
  if (!r2x::parseDescription(text.str(), description, error)) {
    std::fprintf(stderr, "r2xwriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  glyphraster::Font glyphs;
  if (!glyphraster::rasteriseTrueType(description.ttf, description.size, description.codes, glyphs, error)) {
    std::fprintf(stderr, "r2xwriter: %s\n", error.c_str());
    return 1;
  }
  // Both extras must be added before pack(), which copies these metrics into the font. They change
  // only the spacing the file records, not the cells' places on the page: a line height of 30 with
  // gap 2 is stored as 32.
  glyphs.lineHeight += description.gap;
  for (glyphraster::Glyph& g : glyphs.glyphs) g.spacingAfter += description.trailing;
  r2x::Font font;
  if (!r2x::pack(glyphs, description.page, font, error)) {
    std::fprintf(stderr, "r2xwriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = r2x::encode(font);
  // Opened only after every earlier step succeeded, so a bad description leaves an existing output
  // file as it was.
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open as well, since writing to an unopened stream leaves it in a failed
  // state.
  if (!out) {
    std::fprintf(stderr, "r2xwriter: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
