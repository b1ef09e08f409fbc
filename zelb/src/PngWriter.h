// Writes 8-bit RGB pictures as PNG files (the screenshot hook).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelb {

// `rgb` holds height rows of width pixels, 3 bytes each, top row first.
bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
              std::string& error);

}  // namespace zelb
