#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_support {

// An opaque RGBA picture of 16 x 16 blocks whose colours differ from block
// to block, so a tile placed one pixel off, or a sample that takes some of
// its neighbour, shows along every block edge.
inline std::vector<uint8_t> blockPicture(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const uint32_t block = static_cast<uint32_t>((x / 16) * 131 + (y / 16) * 977) * 2654435761u;
      p[0] = static_cast<uint8_t>(block >> 24);
      p[1] = static_cast<uint8_t>(block >> 16);
      p[2] = static_cast<uint8_t>(block >> 8);
      p[3] = 255;
    }
  }
  return rgba;
}

struct PictureDifference {
  // Channels further apart than the tolerance, and the largest distance.
  int wrong = 0;
  int worst = 0;
  // The first few of them, as "pixel (x, y) channel c: got for expected".
  std::vector<std::string> firstWrong;
};

// Compares the red, green and blue channels of two pictures given as
// callables (x, y) -> pointer to the pixel's first channel.
template <class Expected, class Got>
PictureDifference comparePictures(int width, int height, int tolerance, Expected expected, Got got) {
  PictureDifference d;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* e = expected(x, y);
      const uint8_t* g = got(x, y);
      for (int c = 0; c < 3; ++c) {
        const int difference = std::abs(int{g[c]} - int{e[c]});
        d.worst = std::max(d.worst, difference);
        if (difference > tolerance && ++d.wrong <= 5)
          d.firstWrong.push_back("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                 std::to_string(c) + ": " + std::to_string(g[c]) + " for " + std::to_string(e[c]));
      }
    }
  }
  return d;
}

}  // namespace test_support
