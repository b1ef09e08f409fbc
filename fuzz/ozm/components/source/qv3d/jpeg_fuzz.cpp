// The JPEG loader on bytes from outside (image files of the game's data).
#include "image_file_fuzz.h"

namespace {

// Whether a frame header (SOF0..SOF15 but DHT, JPG and DAC) announces more
// than a million pixels. libjpeg decodes a damaged scan in full, with the
// missing data as zeros: a big frame is slow under the sanitizers (about a
// second for 18 x 63503 pixels, 0.07 s without them) without being a fault.
bool announcesBigFrame(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 9 <= size; ++i) {
    const uint8_t m = data[i + 1];
    if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const uint32_t height = (uint32_t(data[i + 5]) << 8) | data[i + 6];
    const uint32_t width = (uint32_t(data[i + 7]) << 8) | data[i + 8];
    if (uint64_t(width) * height > (1u << 20)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (announcesBigFrame(data, size)) return 0;
  return qvfuzz::runImageLoader(qv::loadJPEG, data, size);
}
