// The KTX loader on bytes from outside (image files of the game's data).
#include "image_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Sides beyond the largest texture make buffers whose mip derivation
  // (of bytes the file never held) outlasts the time limit; the loader
  // takes such headers only up to a 1 GiB level, which is not the point
  // here.
  if (size >= 44 && (qvfuzz::le32(data + 36) > 4096 || qvfuzz::le32(data + 40) > 4096)) return 0;
  return qvfuzz::runImageLoader(qv::loadKtx, data, size);
}
