/*
 * Wraps the C library's float functions and converts lengths to whole pixels, clamping results to
 * the integer range.
 */
#include "ozm_Math.h"

#include <cmath>

#include "ozm_Cast.h"

float ozm_sin(float x) { return std::sin(x); }
float ozm_cos(float x) { return std::cos(x); }
float ozm_tan(float x) { return std::tan(x); }
float ozm_log(float x) { return std::log(x); }
float ozm_asin(float x) { return std::asin(x); }
float ozm_acos(float x) { return std::acos(x); }
float ozm_ceil(float x) { return std::ceil(x); }
float ozm_floor(float x) { return std::floor(x); }
float ozm_sqrt(float x) { return std::sqrt(x); }
float ozm_exp(float x) { return float(std::exp(double(x))); }
float ozm_atan2(float y, float x) { return float(std::atan2(double(y), double(x))); }

// Zero is handled first because 0 / 0 would give NaN.
float ozm_sign(float x) {
  if (x == 0.0f) return 1.0f;
  return x / std::fabs(x);
}

int32_t ozm_round(double x) { return ozm_saturatingCast<int32_t>(std::round(x)); }

uint32_t ozm_Units::getPixelLength(float value, float base, uint8_t unit, float resolution) {
  // Inches per unit, indexed by unit; resolution is pixels per inch. 12 pt at 96 gives 12 * 96 *
  // 0.013889 = 16.0001, cut to 16. Pixels and percent do not use resolution.
  static const float kFactors[7] = {1.0f, 1.0f, 1.0f, 0.393701f, 0.03937f, 0.013889f, 0.166667f};
  float pixels;
  if (unit == 7)
    pixels = value;
  else if (unit == 8)
    pixels = value * base / 100.0f;
  else if (unit < 7)
    pixels = value * resolution * kFactors[unit];
  else
    pixels = 0.0f;  // no such unit
  return ozm_saturatingCast<uint32_t>(pixels);
}
