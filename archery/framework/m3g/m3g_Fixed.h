#pragma once

#include <cstdint>

// A float as 16.16, truncated towards zero, saturated at the ends of the
// int range (and 0 for NaN) where a plain conversion would be undefined: the
// projection and light values come from game data and divisions that may
// blow up.
inline int32_t m3g_toFixedSaturated(float value) {
  const float scaled = value * 65536.0f;
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483647.0f) return INT32_MAX;
  if (scaled <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}
