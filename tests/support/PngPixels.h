// Pictures that programs wrote (screenshots, rendered frames), read back
// with libpng's simplified API, top row first. A test that includes this
// links PNG::PNG.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

struct PngImage {
  unsigned width = 0;
  unsigned height = 0;
  // Bytes a pixel: 3 for PNG_FORMAT_RGB, 4 for PNG_FORMAT_RGBA.
  unsigned channels = 0;
  // Rows top down; empty when the file was not read.
  std::vector<uint8_t> pixels;

  // The pixel's first channel (red).
  const uint8_t* at(unsigned x, unsigned y) const { return &pixels[(std::size_t(y) * width + x) * channels]; }
};

// The picture in `path` in one of libpng's 8-bit formats; 0 x 0 and no
// pixels when it cannot be read.
inline PngImage readPng(const std::filesystem::path& path, png_uint_32 format = PNG_FORMAT_RGB) {
  PngImage out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = format;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return PngImage{};
  out.width = image.width;
  out.height = image.height;
  out.channels = PNG_IMAGE_PIXEL_CHANNELS(format);
  return out;
}

}  // namespace test_support
