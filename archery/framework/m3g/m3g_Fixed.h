#pragma once

#include <cmath>
#include <cstdint>

// A float as 16.16, truncated towards zero, saturated at the ends of the
// int range (and 0 for NaN) where a plain conversion would be undefined: the
// projection and light values come from game data and divisions that may
// blow up.
inline int32_t m3g_toFixedSaturated(float value) {
  const float scaled = value * 65536.0f;
  // Nearly every value is well inside the range: one test lets it through
  // (NaN fails it, as it fails every comparison). Below 2^31 in magnitude
  // the plain conversion is defined; -2^31 itself takes the slow path,
  // which gives the same INT32_MIN.
  if (std::fabs(scaled) < 2147483648.0f) return static_cast<int32_t>(scaled);
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483647.0f) return INT32_MAX;
  if (scaled <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

// The 16.16 product: bits 16 to 47 of the exact 64-bit product, so rounded
// towards minus infinity, and wrapped as the 32-bit arithmetic of the
// hardware wraps where it leaves the range (a loaded state may hold any
// values).
inline int32_t mulFixed(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16); }

inline float m3g_clamp(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

inline float m3g_clamp01(float v) { return m3g_clamp(v, 0.0f, 1.0f); }

// A 16.16 colour channel as a byte: clamped to [0, 1.0], rounded.
inline int32_t m3g_channelByte(int32_t value) {
  const int32_t v = value < 0 ? 0 : (value > 0x10000 ? 0x10000 : value);
  return (v * 255 + 0x8000) >> 16;
}

// Four 16.16 channels (red, green, blue, alpha) as ARGB bytes, and back
// (each byte b as b x 257, so 255 gives 65535).
inline int32_t m3g_colorToArgb(const int32_t rgba[4]) {
  const uint32_t argb = (static_cast<uint32_t>(m3g_channelByte(rgba[3])) << 24) |
                        (static_cast<uint32_t>(m3g_channelByte(rgba[0])) << 16) |
                        (static_cast<uint32_t>(m3g_channelByte(rgba[1])) << 8) |
                        static_cast<uint32_t>(m3g_channelByte(rgba[2]));
  return static_cast<int32_t>(argb);
}

inline void m3g_argbToColor(int32_t argb, int32_t rgba[4]) {
  const uint32_t bits = static_cast<uint32_t>(argb);
  rgba[0] = static_cast<int32_t>((bits >> 16) & 0xFF) * 257;
  rgba[1] = static_cast<int32_t>((bits >> 8) & 0xFF) * 257;
  rgba[2] = static_cast<int32_t>(bits & 0xFF) * 257;
  rgba[3] = static_cast<int32_t>((bits >> 24) & 0xFF) * 257;
}

// Red, green, blue (as many as given, at most three) from animated values,
// each clamped to [0, 1].
inline void m3g_setRgb(int32_t rgba[4], const float* values, int32_t count) {
  for (int32_t i = 0; i < count && i < 3; ++i) rgba[i] = m3g_toFixedSaturated(m3g_clamp01(values[i]));
}
