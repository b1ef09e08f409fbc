// Byte strings built by hand for the media tests: RIFF files store their
// numbers least significant byte first.
#pragma once

#include <cstdint>
#include <vector>

namespace zelb_test {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace zelb_test
