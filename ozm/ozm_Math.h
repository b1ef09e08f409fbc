// Float math wrappers and length-unit conversion.
#pragma once

#include <cstdint>

float ozm_sin(float x);
float ozm_cos(float x);
float ozm_tan(float x);
float ozm_log(float x);
float ozm_asin(float x);
float ozm_acos(float x);
float ozm_ceil(float x);
float ozm_floor(float x);
float ozm_sqrt(float x);
// Computed in double precision.
float ozm_exp(float x);
float ozm_atan2(float y, float x);
// 1 for 0 (and -0), otherwise -1 or 1.
float ozm_sign(float x);
// Nearest integer, halves away from zero; saturates at the int32 limits.
int32_t ozm_round(double x);

struct ozm_Units {
  // Length units: 0-2 inch-like, 3 cm, 4 mm, 5 pt, 6 pc, 7 px, 8 percent.
  // Whole pixels, truncated (negative results give 0).
  static uint32_t getPixelLength(float value, float base, uint8_t unit, float resolution);
};
