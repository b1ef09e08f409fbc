/*
 * Reads the finished window pass back from GL into memory and writes it out behind an eight-byte
 * size header, all inside the one call that finds a request pending.
 */
#include "pool_Screenshot.h"

#include <cstdio>
#include <vector>

#include "qv_GL.h"

namespace pool {

namespace {

// Shifts the bytes out one by one, so the file is the same on a host of either byte order: 640
// (0x280) is written as 80 02 00 00.
void putLittleEndian(std::FILE* file, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                  static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  std::fwrite(bytes, 1, 4, file);
}

}  // namespace

void ScreenshotMaker::checkScreenshotAndMakeIfNeeded() {
  if (!requested) return;
  std::puts("Screenshot!");
  // A width or height of zero or less counts as empty: the read from GL is skipped and the file
  // holds the header alone.
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  std::vector<uint8_t> pixels((w * h + 2) * 4, 0);
  char name[64];
  std::snprintf(name, sizeof name, "screenshot_%d.raw", counter);
  ++counter;
  fileName = directory.empty() ? std::string(name) : directory + "/" + name;
  if (w > 0 && h > 0) qv::gl::functions().glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) return;
  putLittleEndian(file, width);
  putLittleEndian(file, height);
  std::fwrite(pixels.data(), 1, w * h * 4, file);
  std::fclose(file);
  requested = false;
}

}  // namespace pool
