// The screenshot a presented surface gives, pixel by pixel: the surface's
// pixel in its own type, turned onto the display by its rotation, narrowed
// to the display buffer's RGB 5:6:5 by the runtime's rules, and widened to
// the window's 8 bits as Mesa widens a 5- or 6-bit unsigned normalised
// texel: by repeating its high bits below it (31 is 255, 28 is 231). That
// is GL's c x 255 / max to within one step; exact rounding would give 230
// for 28.
#pragma once

#include <cstdint>

#include "picture_pattern.h"
#include "runtime/display/pixel_formats.h"

namespace expected_picture {

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb& other) const { return red == other.red && green == other.green && blue == other.blue; }
};

// A field of `bits` bits (5 or 6) widened to 8.
inline uint8_t widen(uint32_t value, int bits) {
  return static_cast<uint8_t>(value << (8 - bits) | value >> (2 * bits - 8));
}

// The screen pixel (x, y) of a 1280 x 720 display showing picture frame
// `frame` of picture_pattern.h.
inline Rgb screenPixel(int32_t frame, int32_t x, int32_t y) {
  const uint32_t type = static_cast<uint32_t>(kPictureFrames[frame][0]);
  const int32_t rotation = kPictureFrames[frame][1] == 4 ? 0 : kPictureFrames[frame][1];
  const int32_t width = rotation & 1 ? 720 : 1280;
  const int32_t height = rotation & 1 ? 1280 : 720;
  // The surface pixel that lands on (x, y): rotation 1 puts the surface's
  // top row in the display's right-hand column.
  int32_t sx = x, sy = y;
  switch (rotation) {
    case 1: sx = y, sy = height - 1 - x; break;
    case 2: sx = width - 1 - x, sy = height - 1 - y; break;
    case 3: sx = width - 1 - y, sy = x; break;
    default: break;
  }
  uint8_t rgb[3];
  picturePatternColour(sx, sy, frame, rgb);
  int32_t red = 0, green = 0, blue = 0;
  k7r::unpackPixel(type, k7r::packPixel(type, rgb[0], rgb[1], rgb[2]), &red, &green, &blue);
  return {widen(static_cast<uint32_t>(red) >> 3, 5), widen(static_cast<uint32_t>(green) >> 2, 6),
          widen(static_cast<uint32_t>(blue) >> 3, 5)};
}

}  // namespace expected_picture
