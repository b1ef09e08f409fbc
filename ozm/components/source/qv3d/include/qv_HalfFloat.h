// Conversions between 32-bit floats and IEEE 754 half-precision bit
// patterns, used by HALF vertex arrays and the vertex buffers' caches.
#pragma once

#include <cstdint>

namespace zunHalfFloat {

// The exact value of a half pattern, read from a 65536-entry table (built
// once, on first use, thread-safe). Infinities and NaNs map to float
// infinities and NaNs (the payload kept in the top mantissa bits).
float half2float(uint16_t half);

// Rounds to the nearest half value, ties to even. Zeros keep their sign;
// values too large become infinity; NaN stays NaN; values below the
// smallest subnormal become a signed zero.
uint16_t float2half(float value);

}  // namespace zunHalfFloat
