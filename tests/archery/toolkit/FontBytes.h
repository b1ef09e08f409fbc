#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Big-endian fields of a font file, read here independently of the reader
// under test.
namespace font_bytes {

inline int32_t be32(const std::string& b, std::size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 |
                              static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])));
}

inline int32_t be16(const std::string& b, std::size_t at) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1])));
}

}  // namespace font_bytes
