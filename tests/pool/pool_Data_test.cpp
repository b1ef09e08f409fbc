// The pool program's data as pooldata writes it: the same bytes on every
// run, and every picture the picture loads, in the format it expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "FileContents.h"
#include "PngPixels.h"
#include "ScratchFolder.h"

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

}  // namespace
