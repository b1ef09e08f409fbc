// ctxwriter [--rgb565 | --rgba4444] IN.png OUT.ctx: writes the PNG picture
// as an image container (RGB 5-6-5 unless asked otherwise).
#include <png.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "CtxWriter.h"

int main(int argc, char** argv) {
  ctx::Format format = ctx::Format::Rgb565;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--rgba4444") == 0) {
    format = ctx::Format::Rgba4444;
    ++arg;
  } else if (arg < argc && std::strcmp(argv[arg], "--rgb565") == 0) {
    ++arg;
  }
  // Exactly the input and the output must be left once the optional format switch is taken; arg
  // then stands at the input.
  if (argc - arg != 2) {
    std::cerr << "usage: ctxwriter [--rgb565 | --rgba4444] IN.png OUT.ctx\n";
    return 2;
  }
  png_image image;
  // libpng's simplified reader wants the structure zeroed and its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[arg])) {
    std::cerr << "ctxwriter: cannot read " << argv[arg] << "\n";
    return 2;
  }
  // Makes libpng convert whatever the PNG holds to the four bytes a pixel that encode() reads. It
  // has to precede PNG_IMAGE_SIZE, which depends on the format; the row stride of 0 below means
  // rows without padding.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || image.width > 65535 ||
      image.height > 65535) {
    std::cerr << "ctxwriter: cannot decode " << argv[arg] << "\n";
    return 2;
  }
  const std::vector<uint8_t> bytes =
      ctx::encode(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), pixels.data(), format);
  std::ofstream out(argv[arg + 1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 2;
}
