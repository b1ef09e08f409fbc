// The runtime's pixel types, the record that describes every buffer of
// pixels (the game's surface, the display buffer, a GL tile), and the
// conversion of colours to and from pixel values.
#pragma once

#include <cstdint>

namespace k7r {

// A pixel type code: bit 0x400 RGB order (red in the highest field) or bit
// 0x800 BGR order, bits 4 to 6 the bytes per pixel (0x10..0x40), bits 0 to
// 3 the bit layout 1..7.
enum PixelType : uint32_t {
  kPixelRgb444 = 0x421,
  kPixelRgb565 = 0x422,
  kPixelArgb1555 = 0x423,
  kPixelRgba5551 = 0x426,
  kPixelRgb888 = 0x435,
  kPixelRgb666 = 0x444,
  kPixelArgb8888 = 0x445,
  kPixelRgba8888 = 0x447,
  kPixelBgr444 = 0x821,
  kPixelBgr565 = 0x822,
  kPixelAbgr1555 = 0x823,
  kPixelBgra5551 = 0x826,
  kPixelBgr888 = 0x835,
  kPixelBgr666 = 0x844,
  kPixelAbgr8888 = 0x845,
  kPixelBgra8888 = 0x847,
};

inline constexpr uint32_t kPixelTypes[] = {
    kPixelRgb444,   kPixelRgb565,   kPixelArgb1555, kPixelRgba5551, kPixelRgb888,   kPixelRgb666,
    kPixelArgb8888, kPixelRgba8888, kPixelBgr444,   kPixelBgr565,   kPixelAbgr1555, kPixelBgra5551,
    kPixelBgr888,   kPixelBgr666,   kPixelAbgr8888, kPixelBgra8888,
};

// A block of pixels: the surface, the display buffer, or a part of one
// handed to a blitter. Pixels are little-endian words of 2 or 4 bytes, or
// three bytes (least significant first). The record does not own the
// pixels.
struct SurfaceInfo {
  int32_t width;
  int32_t height;
  int32_t pitch;  // bytes from one row's start to the next
  uint32_t pixelType;
  void* pixels;  // first pixel of the top row
};

// One of the 16 types above.
bool isValidPixelType(uint32_t type);
// The bytes-per-pixel field, 1..4; 0 for anything else.
int32_t bytesPerPixel(uint32_t type);
// 8, 16, 24 or 32 by the bytes-per-pixel field, else 0.
int32_t bitsPerPixel(uint32_t type);

// The colour (components 0..255, narrowed by keeping their high bits) as a
// pixel of the type; fixed bits are written set or clear as the layout
// says, and a 3-byte value carries 0xFF in bits 24-31 that is not stored.
// 0 for a code without an order bit or with a layout outside 1..7 (the
// bytes-per-pixel field is not looked at).
uint32_t packPixel(uint32_t type, int32_t red, int32_t green, int32_t blue);
// The components of a pixel, each field shifted into the high bits with
// the low bits zero (5-bit 31 is 248). Nothing is written for a code
// without an order bit or with a layout outside 1..7.
void unpackPixel(uint32_t type, uint32_t pixel, int32_t* red, int32_t* green, int32_t* blue);

}  // namespace k7r
