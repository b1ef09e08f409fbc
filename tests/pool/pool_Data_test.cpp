// The pool program's data as pooldata writes it: the same bytes on every
// run, and every picture the picture loads, in the format it expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileContents.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "pooldata_Pictures.h"
#include "pooldata_Words.h"

#if POOL_DATA_WITH_WORDS
#include "GlyphRaster.h"
#endif

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> filesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = test_support::readFile(entry.path());
  return files;
}

TEST(PoolData, TwoRunsWriteTheSameBytes) {
  test_scratch::Folder first("pooldata"), second("pooldata");
  for (const auto* folder : {&first, &second}) {
    const std::string command = std::string(POOLDATA_PATH) + " " + folder->path().string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::map<std::string, std::string> a = filesUnder(first.path());
  const std::map<std::string, std::string> b = filesUnder(second.path());
  // The interface: 7 plain buttons and 8 language buttons of three looks
  // (the language button has no selected one; language pictures twice),
  // 13 language pictures, 15 plain ones, 10 digits, the power bar's fill and
  // mask, the placing arrow, the brackets and the splash.
  const size_t interfacePictures = 7 * 3 + (8 * 3 - 1) * 2 + 13 * 2 + 15 + 10 + 5;
  // 15 sound effects, their list and cue settings, the menu music raw and
  // (with LAME) as MP3.
  const size_t soundFiles = 15 + 2 + 1 + (a.count("music/menu-mp3.mp3") ? 1 : 0);
  EXPECT_EQ(a.size(), 5u + 8u + 96u + interfacePictures + soundFiles)
      << "five YAML files, eight table pictures, sixteen balls of six faces, the interface, the sounds";
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_TRUE(bytes == b.at(name)) << name << " differs between runs";
  }
}

struct PictureFormat {
  const char* path;
  unsigned width;
  unsigned height;
};
class PoolPictures : public ::testing::TestWithParam<PictureFormat> {};

TEST_P(PoolPictures, HaveTheSizeTheLayersDrawThemAt) {
  const PictureFormat& p = GetParam();
  const test_support::PngImage image = test_support::readPng(fs::path(POOL_DATA_DIR) / p.path);
  EXPECT_EQ(image.width, p.width) << p.path;
  EXPECT_EQ(image.height, p.height) << p.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PoolPictures,
    ::testing::Values(PictureFormat{"table/layer0.png", 1920, 1080}, PictureFormat{"table/layer1.png", 1920, 1080},
                      PictureFormat{"cue/stick.png", 512, 14}, PictureFormat{"ui/dots/0.png", 24, 12},
                      PictureFormat{"ui/dots/3.png", 26, 12}, PictureFormat{"test/chalk_ball.png", 64, 64},
                      PictureFormat{"balls/ball00/face0.png", 128, 128},
                      PictureFormat{"balls/ball15/face5.png", 128, 128}, PictureFormat{"splash.png", 1920, 1080},
                      PictureFormat{"ui/pvt-normal-lang-ru.png", 440, 120},
                      PictureFormat{"ui/pvt-selected-lang-en.png", 440, 120},
                      PictureFormat{"ui/back-normal.png", 150, 150}, PictureFormat{"ui/numbers/7.png", 60, 80},
                      PictureFormat{"words/tv-lang-en.png", 120, 70}, PictureFormat{"powerbar/mask.png", 120, 500}));

// A language picture exists per language, the two told apart by the marker
// band over their upper part: red for Russian, blue for English; the lower
// part's fill is the same (looked at beside the words, which differ).
TEST(PoolPictures, LanguageVariantsHaveVisiblyDifferentMarkers) {
  for (const char* base : {"ui/pvp-normal", "ui/lang-highlighted", "words/player1", "ui/leave-question"}) {
    const auto ru = test_support::readPng(fs::path(POOL_DATA_DIR) / (std::string(base) + "-lang-ru.png"));
    const auto en = test_support::readPng(fs::path(POOL_DATA_DIR) / (std::string(base) + "-lang-en.png"));
    ASSERT_EQ(ru.width, en.width) << base;
    ASSERT_GT(ru.width, 0u) << base;
    const unsigned x = ru.width / 2, top = ru.height / 5, beside = ru.width * 7 / 100, bottom = ru.height * 7 / 10;
    EXPECT_GT(ru.at(x, top)[0], 200) << base;
    EXPECT_LT(ru.at(x, top)[2], 60) << base;
    EXPECT_GT(en.at(x, top)[2], 200) << base;
    EXPECT_LT(en.at(x, top)[0], 60) << base;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ru.at(beside, bottom)[k], en.at(beside, bottom)[k]) << base;
  }
}

TEST(PoolPictures, BallsHaveDistinctFacesAndTheirNumbers) {
  // The colours at the six face centres tell the balls apart: the solids by
  // their body, the stripes by their band and white ends, the cue ball by
  // its red dots.
  std::map<std::string, int> seen;
  for (int number = 0; number < 16; ++number) {
    std::string signature;
    for (int face = 0; face < 6; ++face) {
      char path[64];
      std::snprintf(path, sizeof path, "balls/ball%02d/face%d.png", number, face);
      const test_support::PngImage picture = test_support::readPng(fs::path(POOL_DATA_DIR) / path);
      ASSERT_EQ(picture.width, 128u) << path;
      const uint8_t* c = picture.at(64, 64);
      signature += std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ";";
      if (face != 2) continue;
      int ink = 0;
      for (unsigned y = 44; y < 84; ++y)
        for (unsigned x = 44; x < 84; ++x) ink += picture.at(x, y)[0] < 60 && picture.at(x, y)[1] < 60 ? 1 : 0;
      EXPECT_EQ(ink > 0, number != 0) << "ball " << number << ": the number's ink in its disc";
    }
    EXPECT_EQ(seen.count(signature), 0u) << "ball " << number << " looks like ball " << seen[signature];
    seen[signature] = number;
  }
}

// ---- the words on the interface pictures ---------------------------------------------------
const char kWithoutWords[] = "pooldata is built without FreeType: its panels carry no words";

int distance(const uint8_t* a, const uint8_t* b) {
  int worst = 0;
  for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
  return worst;
}

// A panel's parts as the picture shows them: the border's colour and width
// (along the row half way down, whose ends the words leave clear), the
// fill's colour and the fill's rows under the marker band.
struct PanelParts {
  const uint8_t* borderColour = nullptr;
  const uint8_t* fill = nullptr;
  const uint8_t* marker = nullptr;
  unsigned border = 0;
  unsigned fillTop = 0;
};

PanelParts partsOf(const test_support::PngImage& image, bool markerBand) {
  PanelParts parts;
  parts.borderColour = image.at(0, 0);
  while (parts.border < image.width / 2 && distance(image.at(parts.border, image.height / 2), parts.borderColour) == 0)
    ++parts.border;
  parts.fill = image.at(parts.border, image.height - parts.border - 1);
  parts.fillTop = parts.border;
  if (markerBand) {
    parts.marker = image.at(parts.border, parts.border);
    while (parts.fillTop < image.height && distance(image.at(parts.border, parts.fillTop), parts.marker) == 0)
      ++parts.fillTop;
  }
  return parts;
}

// Words are in the border's light colour or in a dark one, and stand out
// from the fill.
bool wordColoured(const uint8_t* pixel, const PanelParts& parts) {
  const bool dark = pixel[0] < 56 && pixel[1] < 56 && pixel[2] < 56;
  return distance(pixel, parts.fill) > 48 && (dark || distance(pixel, parts.borderColour) <= 24);
}

size_t wordPixels(const test_support::PngImage& image, const PanelParts& parts) {
  size_t count = 0;
  for (unsigned y = parts.fillTop; y < image.height - parts.border; ++y)
    for (unsigned x = parts.border; x < image.width - parts.border; ++x)
      count += wordColoured(image.at(x, y), parts) ? 1 : 0;
  return count;
}

// Every language button and picture carries words in the fill under its
// marker band, in either language, and the two languages' words differ;
// the band stays whole.
TEST(PoolWords, EveryLanguagePictureCarriesItsOwnWordsUnderTheBand) {
  if (!pooldata::wordsAvailable()) GTEST_SKIP() << kWithoutWords;
  const fs::path root(POOL_DATA_DIR);
  const std::string english = "-lang-en.png";
  size_t pairs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (name.size() <= english.size() || name.compare(name.size() - english.size(), english.size(), english) != 0)
      continue;
    const std::string base = name.substr(0, name.size() - english.size());
    const test_support::PngImage en = test_support::readPng(root / name);
    const test_support::PngImage ru = test_support::readPng(root / (base + "-lang-ru.png"));
    ASSERT_GT(en.width, 0u) << base;
    ASSERT_EQ(en.width, ru.width) << base;
    ASSERT_EQ(en.height, ru.height) << base;
    const PanelParts e = partsOf(en, true), r = partsOf(ru, true);
    ASSERT_EQ(e.border, r.border) << base;
    ASSERT_EQ(e.fillTop, r.fillTop) << base;
    ASSERT_EQ(distance(e.fill, r.fill), 0) << base;
    ASSERT_LT(e.fillTop, en.height * 6 / 10) << base << ": a band over the upper part only";
    size_t bandOff = 0, differing = 0;
    for (unsigned y = e.border; y < e.fillTop; ++y)
      for (unsigned x = e.border; x < en.width - e.border; ++x)
        bandOff += distance(en.at(x, y), e.marker) != 0 || distance(ru.at(x, y), r.marker) != 0 ? 1 : 0;
    for (unsigned y = e.fillTop; y < en.height - e.border; ++y)
      for (unsigned x = e.border; x < en.width - e.border; ++x)
        differing += distance(en.at(x, y), ru.at(x, y)) > 48 ? 1 : 0;
    const size_t fillArea = size_t(en.width - 2 * e.border) * (en.height - e.border - e.fillTop);
    EXPECT_EQ(bandOff, 0u) << base << ": the words stay off the marker band";
    EXPECT_GT(wordPixels(en, e), fillArea / 100) << base << " in English";
    EXPECT_GT(wordPixels(ru, r), fillArea / 100) << base << " in Russian";
    EXPECT_GT(differing, fillArea / 100) << base << ": the same words in both languages";
    ++pairs;
  }
  // 8 language buttons of three looks (the language button has no selected
  // one) and 13 language pictures.
  EXPECT_EQ(pairs, 8u * 3 - 1 + 13);
}

// The pictures without a language carry their signs in the middle of the
// fill.
TEST(PoolWords, PicturesWithoutALanguageCarryTheirSigns) {
  if (!pooldata::wordsAvailable()) GTEST_SKIP() << kWithoutWords;
  size_t pictures = 0;
  for (const pooldata::PanelWords& words : pooldata::panelWords()) {
    if (std::string(words.english) != words.russian) continue;
    const std::string base = words.base;
    std::vector<std::string> files;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0)
      files = {base};
    else
      for (const char* look : {"-normal.png", "-highlighted.png", "-selected.png"}) files.push_back(base + look);
    for (const std::string& file : files) {
      const test_support::PngImage image = test_support::readPng(fs::path(POOL_DATA_DIR) / file);
      ASSERT_GT(image.width, 0u) << file;
      const PanelParts parts = partsOf(image, false);
      const size_t fillArea = size_t(image.width - 2 * parts.border) * (image.height - 2 * parts.border);
      EXPECT_GT(wordPixels(image, parts), fillArea / 100) << file << " carries no " << words.english;
      ++pictures;
    }
  }
  // 7 buttons of three looks, the logo and the winner's picture.
  EXPECT_EQ(pictures, 7u * 3 + 2);
}

// The words' letters are all in the font, so none is left out of a
// picture.
TEST(PoolWords, EveryLetterOfTheWordsHasAGlyphInTheFont) {
#if POOL_DATA_WITH_WORDS
  std::set<int32_t> letters;
  for (const pooldata::PanelWords& words : pooldata::panelWords())
    for (const char* text : {words.english, words.russian}) {
      std::vector<int32_t> codes;
      ASSERT_TRUE(pooldata::codesOf(text, codes)) << words.base;
      for (int32_t code : codes)
        if (code != '\n') letters.insert(code);
    }
  ASSERT_FALSE(letters.empty());
  glyphraster::Font font;
  std::string error;
  ASSERT_TRUE(glyphraster::rasteriseTrueType(pooldata::kWordsTrueType, 24,
                                             std::vector<int32_t>(letters.begin(), letters.end()), font, error))
      << error;
  std::set<int32_t> drawn;
  for (const glyphraster::Glyph& glyph : font.glyphs) drawn.insert(glyph.code);
  for (int32_t code : letters) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(code));
    EXPECT_EQ(drawn.count(code), 1u) << pooldata::kWordsTrueType << " has no glyph for " << name;
  }
#else
  GTEST_SKIP() << kWithoutWords;
#endif
}

// A letter the font lacks fails the drawing, which leaves the picture as it
// was, rather than leaving the letter out.
TEST(PoolWords, ALetterTheFontLacksIsRefusedNotLeftOut) {
  if (!pooldata::wordsAvailable()) GTEST_SKIP() << kWithoutWords;
  pooldata::Picture picture;
  picture.path = "probe.png";
  picture.width = 200;
  picture.height = 60;
  picture.channels = 4;
  picture.pixels.assign(size_t(picture.width) * picture.height * 4, 0x40);
  const std::vector<uint8_t> before = picture.pixels;
  pooldata::WordBox box;
  box.left = 10, box.top = 10, box.right = 190, box.bottom = 50;
  std::string error;
  // U+0378 is not assigned in Unicode: no font has a glyph for it.
  EXPECT_FALSE(pooldata::drawWords(picture, box, "A\xCD\xB8", {240, 240, 240}, error));
  EXPECT_NE(error.find("U+0378"), std::string::npos) << error;
  EXPECT_TRUE(picture.pixels == before) << "nothing drawn";
  // Without it the same words are drawn.
  error.clear();
  EXPECT_TRUE(pooldata::drawWords(picture, box, "A", {240, 240, 240}, error)) << error;
  EXPECT_FALSE(picture.pixels == before);
}

}  // namespace
