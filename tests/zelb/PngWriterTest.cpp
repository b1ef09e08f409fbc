#include "PngWriter.h"

#include <png.h>
#include <cstdio>

#include "TestSupport.h"

namespace {

// Reads an 8-bit RGB PNG back with libpng.
bool readPng(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  width = image.width;
  height = image.height;
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST(PngWriter, WritesPixelsThatReadBackUnchanged) {
  std::string dir = zelb_test::makeScratchDirectory();
  std::string path = dir + "/picture.png";
  const uint32_t w = 3, h = 2;
  std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 250, 251, 252, 128, 64, 32};
  std::string error;
  ASSERT_TRUE(zelb::writePng(path, w, h, rgb, error)) << error;
  uint32_t rw = 0, rh = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(readPng(path, rw, rh, back));
  EXPECT_EQ(w, rw);
  EXPECT_EQ(h, rh);
  EXPECT_EQ(rgb, back);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(PngWriter, RefusesPixelsThatDoNotMatchTheSize) {
  std::string error;
  EXPECT_FALSE(zelb::writePng("/tmp/never.png", 2, 2, std::vector<uint8_t>(11), error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(zelb::writePng("/tmp/never.png", 0, 2, {}, error));
}

TEST(PngWriter, ReportsAPathThatCannotBeCreated) {
  std::string error;
  EXPECT_FALSE(zelb::writePng("/nonexistent-dir/x.png", 1, 1, {1, 2, 3}, error));
  EXPECT_NE(std::string::npos, error.find("/nonexistent-dir/x.png"));
}

}  // namespace
