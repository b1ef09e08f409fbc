/*
 * Maps a key code to a fixed colour: a switch settles single keys, a range test then computes the
 * digits, and the rest falls through to grey.
 */
#include "DemoColours.h"

#include "zelb.h"

namespace zelb_demo {

Colour colourForKey(uint32_t key) {
  switch (key) {
    case ZELB_KEY_RED: return {255, 0, 0};
    case ZELB_KEY_GREEN: return {0, 255, 0};
    case ZELB_KEY_YELLOW: return {255, 255, 0};
    case ZELB_KEY_BLUE: return {0, 0, 255};
    case ZELB_KEY_OK:
    case ZELB_KEY_POINTER_OK: return {255, 255, 255};
    case ZELB_KEY_BACK: return {0, 0, 0};
    case ZELB_KEY_UP: return {255, 128, 0};
    case ZELB_KEY_DOWN: return {0, 128, 255};
    case ZELB_KEY_LEFT: return {128, 0, 255};
    case ZELB_KEY_RIGHT: return {0, 255, 128};
    case ZELB_KEY_3D: return {255, 0, 255};
    default: break;
  }
  // Needs consecutive digit codes: key 1 (code 2) gives step 25, key 0 (code 11) gives 250, which
  // still fits a byte.
  if (key >= ZELB_KEY_1 && key <= ZELB_KEY_0) {
    // Digits 1..9, 0: ten steps of cyan.
    uint8_t step = static_cast<uint8_t>((key - ZELB_KEY_1 + 1) * 25);
    return {0, step, step};
  }
  return {128, 128, 128};
}

}  // namespace zelb_demo
