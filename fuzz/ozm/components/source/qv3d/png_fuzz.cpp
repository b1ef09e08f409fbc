// The PNG loader on bytes from outside (image files of the game's data).
#include "image_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qvfuzz::runImageLoader(qv::loadPNG, data, size);
}
