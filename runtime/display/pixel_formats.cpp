#include "runtime/display/pixel_formats.h"

namespace k7r {

namespace {

constexpr uint32_t kOrderRgb = 0x400;
constexpr uint32_t kOrderBgr = 0x800;

// Where the three colour fields of a layout lie, highest field first, and
// the bits every packed pixel carries.
struct Layout {
  uint8_t shift[3];
  uint8_t width[3];
  uint32_t setBits;
};

// Layouts 1..7 by the low four bits of the type code.
constexpr Layout kLayouts[8] = {
    {{0, 0, 0}, {0, 0, 0}, 0},              // none
    {{8, 4, 0}, {4, 4, 4}, 0},              // 4:4:4
    {{11, 5, 0}, {5, 6, 5}, 0},             // 5:6:5
    {{10, 5, 0}, {5, 5, 5}, 0x8000},        // 1:5:5:5, the top bit set
    {{12, 6, 0}, {6, 6, 6}, 0xFF000000u},   // 6:6:6 in a word whose top byte is set
    {{16, 8, 0}, {8, 8, 8}, 0xFF000000u},   // 8:8:8, 3 or 4 bytes
    {{11, 6, 1}, {5, 5, 5}, 0},             // 5:5:5:1, the low bit clear
    {{24, 16, 8}, {8, 8, 8}, 0x000000FFu},  // 8:8:8:8, the low byte set
};

// The layout of a code, null when it has no order bit or no layout.
const Layout* layoutOf(uint32_t type) {
  if ((type & (kOrderRgb | kOrderBgr)) == 0) return nullptr;
  const uint32_t layout = type & 0xF;
  if (layout < 1 || layout > 7) return nullptr;
  return &kLayouts[layout];
}

}  // namespace

bool isValidPixelType(uint32_t type) {
  for (uint32_t valid : kPixelTypes) {
    if (valid == type) return true;
  }
  return false;
}

int32_t bytesPerPixel(uint32_t type) {
  const int32_t bytes = static_cast<int32_t>((type >> 4) & 0x7);
  return bytes >= 1 && bytes <= 4 ? bytes : 0;
}

int32_t bitsPerPixel(uint32_t type) { return bytesPerPixel(type) * 8; }

uint32_t packPixel(uint32_t type, int32_t red, int32_t green, int32_t blue) {
  const Layout* layout = layoutOf(type);
  if (layout == nullptr) return 0;
  const bool rgb = (type & kOrderRgb) != 0;
  const uint32_t components[3] = {static_cast<uint32_t>(rgb ? red : blue) & 0xFF, static_cast<uint32_t>(green) & 0xFF,
                                  static_cast<uint32_t>(rgb ? blue : red) & 0xFF};
  uint32_t pixel = layout->setBits;
  for (int field = 0; field < 3; ++field) {
    pixel |= (components[field] >> (8 - layout->width[field])) << layout->shift[field];
  }
  return pixel;
}

void unpackPixel(uint32_t type, uint32_t pixel, int32_t* red, int32_t* green, int32_t* blue) {
  const Layout* layout = layoutOf(type);
  if (layout == nullptr) return;
  int32_t components[3];
  for (int field = 0; field < 3; ++field) {
    const uint32_t mask = (1u << layout->width[field]) - 1;
    components[field] =
        static_cast<int32_t>((((pixel >> layout->shift[field]) & mask) << (8 - layout->width[field])) & 0xFF);
  }
  const bool rgb = (type & kOrderRgb) != 0;
  *red = rgb ? components[0] : components[2];
  *green = components[1];
  *blue = rgb ? components[2] : components[0];
}

}  // namespace k7r
