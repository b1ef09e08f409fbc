// Conversions whose result must not depend on the CPU.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// Float to integer, truncating toward zero and saturating at the target's
// limits; NaN gives 0. A plain cast of an out-of-range value is undefined
// and differs in practice (x86 gives the lowest value, ARM saturates), so
// values such as a validity of 2147483648.0 go through here.
template <class Int, class Float>
constexpr Int ozm_saturatingCast(Float value) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (value != value) return 0;
  // Both limits as exact powers of two (or zero) in Float.
  constexpr Float kUpper = Float(2) * Float(std::numeric_limits<Int>::max() / 2 + 1);
  constexpr Float kLower = Float(std::numeric_limits<Int>::min());
  if (value >= kUpper) return std::numeric_limits<Int>::max();
  if (value <= kLower) return std::numeric_limits<Int>::min();
  return Int(value);
}

inline int32_t ozm_floatToInt(float value) { return ozm_saturatingCast<int32_t>(value); }
inline int32_t ozm_doubleToInt(double value) { return ozm_saturatingCast<int32_t>(value); }
