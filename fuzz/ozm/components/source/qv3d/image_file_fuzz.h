// Shared body of the image loader fuzz targets: any bytes decode into a
// bitmap, give null, or are refused with the engine's own exception, never
// crash, hang or leak. A decoded bitmap's buffer is read whole, so a
// buffer smaller than its recorded size would show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ozm_Error.h"
#include "qv_ImageLoader.h"

namespace qvfuzz {

typedef boost::intrusive_ptr<qv::BitmapImpl> (*ImageLoader)(int32_t, const uint8_t*, uint32_t);

inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint32_t checksum(const qv::BitmapImpl& bitmap) {
  uint32_t sum = 0;
  const uint8_t* p = bitmap.getPixels();
  if (p == nullptr) return 0;
  for (int32_t i = 0; i < bitmap.getBufferSize(); ++i) sum = sum * 31u + p[i];
  return sum;
}

inline int runImageLoader(ImageLoader loader, const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // The last byte picks the no-mipmaps flag, so both lock paths are explored.
  const uint32_t flags = size > 0 && (data[size - 1] & 1) != 0 ? 0x8000u : 0u;
  try {
    boost::intrusive_ptr<qv::BitmapImpl> bitmap = loader(int32_t(size), data, flags);
    if (bitmap) {
      volatile uint32_t sum = checksum(*bitmap);
      (void)sum;
    }
  } catch (const ozm::Exception&) {
  }
  return 0;
}

}  // namespace qvfuzz
