// The demo's colour for each remote key.
#pragma once

#include <cstdint>

namespace zelb_demo {

struct Colour {
  uint8_t r, g, b;
};

// Colour keys show their colour, OK white, back black, arrows and digits
// shades of their own; any other key a mid grey. Before the first key the
// demo shows the start colour.
Colour colourForKey(uint32_t key);
constexpr Colour kStartColour{32, 32, 96};

}  // namespace zelb_demo
