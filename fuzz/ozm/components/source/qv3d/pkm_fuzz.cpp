// The PKM loader on bytes from outside (image files of the game's data).
#include "image_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Sides beyond the largest texture only make big untouched buffers.
  if (size >= 16 && (((data[12] << 8) | data[13]) > 4096 || ((data[14] << 8) | data[15]) > 4096)) return 0;
  return qvfuzz::runImageLoader(qv::loadPKM, data, size);
}
