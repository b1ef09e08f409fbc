// The gzip member header that compressed streams skip before the deflate
// data.
#pragma once

#include <cstdint>

namespace k7r {

// Length of a complete header (fixed part, extra field, name, comment,
// header CRC) at the start of the bytes; 0 when they do not begin with one
// or it does not end within them.
uint32_t gzipHeaderLength(const uint8_t* bytes, uint32_t count);

}  // namespace k7r
