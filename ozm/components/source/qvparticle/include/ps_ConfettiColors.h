// The confetti colour file: one RRGGBB hexadecimal colour a line.
#pragma once

#include <cstdint>

#include "ozm_Vector.h"

namespace qv {

struct ParticleColor {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
};

// One opaque colour per line of `text` (length bytes, not terminated).
// Lines end at a line feed, one trailing carriage return is dropped and
// blanks around the digits are ignored; bits above the 24 of RRGGBB are
// dropped. A line that is not a hexadecimal number is skipped, and a text
// without any colour line gives one white colour, so the strategy that
// draws from the list always has a unit to draw.
ozm_Vector<ParticleColor> readConfettiColors(const char* text, int32_t length);

}  // namespace qv
