/*
 * Writes a buffer of RGB pixels to disk through libpng, checking its size before the file is
 * created and reporting failures as an error text with a false return.
 */
#include "PngWriter.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>

namespace zelb {

bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
              std::string& error) {
  // Multiplied as size_t because a 32-bit product could wrap for a large picture; 1280 x 720 needs
  // exactly 2764800 bytes.
  if (width == 0 || height == 0 || rgb.size() != static_cast<size_t>(width) * height * 3) {
    error = "picture size does not match its pixels";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // Works with either pointer null: libpng ignores a null write struct and skips a null info
    // struct.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "libpng could not start";
    return false;
  }
  // libpng reports errors by longjmp; nothing with a destructor lives
  // between here and the end of the write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "libpng failed writing " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at this point, so a full disk can first show up as a
  // failed close.
  if (std::fclose(file) != 0) {
    error = "cannot finish " + path;
    return false;
  }
  return true;
}

}  // namespace zelb
