/*
 * Writes RGB bytes with zelb::writePng into a scratch folder and compares them with what the test
 * reader gets back, then checks that a wrong size or an uncreatable path returns false with an
 * error text.
 */
#include "PngWriter.h"

#include <string>
#include <vector>

#include "PngPixels.h"
#include "ScratchFolder.h"

namespace {

TEST(PngWriter, WritesPixelsThatReadBackUnchanged) {
  const test_scratch::Folder dir("zelb_png");
  const std::string path = dir.file("picture.png");
  const uint32_t w = 3, h = 2;
  // 3 x 2 pixels at three bytes each make 18 values.
  std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 250, 251, 252, 128, 64, 32};
  std::string error;
  ASSERT_TRUE(zelb::writePng(path, w, h, rgb, error)) << error;
  const test_support::PngImage back = test_support::readPng(path);
  ASSERT_FALSE(back.pixels.empty());
  EXPECT_EQ(w, back.width);
  EXPECT_EQ(h, back.height);
  EXPECT_EQ(rgb, back.pixels);
}

TEST(PngWriter, RefusesPixelsThatDoNotMatchTheSize) {
  const test_scratch::Folder dir("zelb_png");
  const std::string path = dir.file("never.png");
  std::string error;
  // 2 x 2 pixels need 12 bytes, so 11 is one short.
  EXPECT_FALSE(zelb::writePng(path, 2, 2, std::vector<uint8_t>(11), error));
  EXPECT_FALSE(error.empty());
  // An empty vector does match 0 x 2 pixels, so the zero width itself has to be refused.
  EXPECT_FALSE(zelb::writePng(path, 0, 2, {}, error));
}

TEST(PngWriter, ReportsAPathThatCannotBeCreated) {
  std::string error;
  EXPECT_FALSE(zelb::writePng("/nonexistent-dir/x.png", 1, 1, {1, 2, 3}, error));
  EXPECT_NE(std::string::npos, error.find("/nonexistent-dir/x.png"));
}

}  // namespace
