// fontwriter: writes .rf2 raster fonts.
//   fontwriter --glyphs LIST OUT.rf2           a font from a glyph list
//   fontwriter --ttf FONT.ttf --size N --set rus_eng|numbers OUT.rf2
//   fontwriter --games DIR [--ttf FONT.ttf]     the games' rus_eng.rf2 and
//                                               numbers.rf2 into DIR
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qv_FontWriter.h"

namespace {

// Used whenever --ttf is not given, with --games as well as with --set.
const char* const kDefaultTrueType = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Latin and Cyrillic letters with the punctuation the menus and labels use.
std::vector<int32_t> latinAndCyrillic() {
  std::vector<int32_t> codes;
  for (int32_t c = 0x20; c <= 0x7E; ++c) codes.push_back(c);
  for (int32_t c : {0xA0, 0xAB, 0xBB, 0xB0, 0xA9}) codes.push_back(c);
  // This letter and 0x451 are added singly because Unicode keeps them outside the run 0x410 to
  // 0x44F that holds the other Russian letters.
  codes.push_back(0x401);  // Ё
  for (int32_t c = 0x410; c <= 0x44F; ++c) codes.push_back(c);
  codes.push_back(0x451);  // ё
  for (int32_t c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2026, 0x2116}) codes.push_back(c);
  return codes;
}

// The HUD's digits and the signs between them.
std::vector<int32_t> digits() {
  std::vector<int32_t> codes;
  for (int32_t c = '0'; c <= '9'; ++c) codes.push_back(c);
  for (int32_t c : {' ', ':', '.', ',', '-', '+', '/', '%', 'x'}) codes.push_back(c);
  return codes;
}

// Rasterises, encodes and writes, stopping with a message at the first step that fails.
// writeRasterFont() signals failure with an empty result, which is caught before the output file
// is opened.
bool writeTrueTypeFont(const std::string& ttf, int32_t size, const std::vector<int32_t>& codes,
                       const std::string& out) {
  qvtool::FontDesc font;
  std::string error;
  if (!qvtool::rasteriseTrueType(ttf, size, codes, font, error)) {
    std::fprintf(stderr, "fontwriter: %s\n", error.c_str());
    return false;
  }
  const qvtool::Bytes bytes = qvtool::writeRasterFont(font);
  if (bytes.empty() || !qvtool::writeFile(out, bytes)) {
    std::fprintf(stderr, "fontwriter: cannot write %s\n", out.c_str());
    return false;
  }
  return true;
}

// Returns the exit status for a wrong command line, so that main can end with it directly; a job
// that fails gives 1 instead.
int usage() {
  std::fprintf(stderr,
               "usage: fontwriter --glyphs LIST OUT.rf2\n"
               "       fontwriter --ttf FONT.ttf --size N --set rus_eng|numbers OUT.rf2\n"
               "       fontwriter --games DIR [--ttf FONT.ttf]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string glyphs, ttf = kDefaultTrueType, set, games, out;
  int32_t size = 0;
  // An option takes its value by moving i on one more. An option in last place has no value,
  // matches no branch because of its leading '-', and ends in usage(), as does a second bare
  // argument after the output path.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--glyphs" && hasValue) {
      glyphs = args[++i];
    } else if (a == "--ttf" && hasValue) {
      ttf = args[++i];
    } else if (a == "--size" && hasValue) {
      // Text that is not a number gives 0, which the check at the end of main refuses.
      size = std::atoi(args[++i].c_str());
    } else if (a == "--set" && hasValue) {
      set = args[++i];
    } else if (a == "--games" && hasValue) {
      games = args[++i];
    } else if (out.empty() && !a.empty() && a[0] != '-') {
      out = a;
    } else {
      return usage();
    }
  }

  // This mode comes first and ignores the glyph list, size, set and output path. If the first font
  // fails, the second is not attempted.
  if (!games.empty()) {
    // Sizes as the game draws them: menu text and the HUD's larger digits.
    const bool ok = writeTrueTypeFont(ttf, 24, latinAndCyrillic(), games + "/rus_eng.rf2") &&
                    writeTrueTypeFont(ttf, 40, digits(), games + "/numbers.rf2");
    return ok ? 0 : 1;
  }
  if (out.empty()) return usage();
  // A glyph list takes precedence when TrueType options are given too.
  if (!glyphs.empty()) {
    std::ifstream in(glyphs, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fontwriter: cannot read %s\n", glyphs.c_str());
      return 1;
    }
    std::stringstream text;
    // An empty file leaves the text empty, and parseGlyphList() then refuses it for want of a
    // header.
    text << in.rdbuf();
    qvtool::FontDesc font;
    std::string error;
    if (!qvtool::parseGlyphList(text.str(), font, error)) {
      std::fprintf(stderr, "fontwriter: %s: %s\n", glyphs.c_str(), error.c_str());
      return 1;
    }
    const qvtool::Bytes bytes = qvtool::writeRasterFont(font);
    if (bytes.empty() || !qvtool::writeFile(out, bytes)) {
      std::fprintf(stderr, "fontwriter: cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  }
  // Size and set have no usable defaults (0 and empty), so both must be given here; the glyph list
  // above needs neither.
  if (size <= 0 || (set != "rus_eng" && set != "numbers")) return usage();
  return writeTrueTypeFont(ttf, size, set == "rus_eng" ? latinAndCyrillic() : digits(), out) ? 0 : 1;
}
