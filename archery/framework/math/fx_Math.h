#pragma once

#include <cstdint>

// 16.16 fixed-point scalar math: a signed 32-bit value whose low 16 bits are
// the fraction (0x10000 is 1.0). Angles are radians from 0 up to 2 pi; larger
// angles wrap in the unsigned products and must be reduced by the caller.

constexpr int32_t fx_One = 0x10000;

// Truncates towards zero.
constexpr int32_t fx_fromFloat(float value) { return static_cast<int32_t>(value * 65536.0f); }

constexpr float fx_toFloat(int32_t value) { return static_cast<float>(value) * (1.0f / 65536.0f); }

// The 64-bit product shifted right by 16 (rounds towards minus infinity),
// truncated to 32 bits.
constexpr int32_t fx_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((int64_t{a} * b) >> 16)));
}

// 0x40000000 / (d >> 2), the reciprocal used by the matrix inverse; values
// whose quarter is 0 give 0x7FFFFFFF instead of a division by zero.
int32_t fx_reciprocal(int32_t d);

int32_t fx_sin(int32_t angle);
int32_t fx_cos(int32_t angle);
void fx_sincos(int32_t angle, int32_t* sine, int32_t* cosine);
// 0x7FFFFFFF at 89 and 269 whole degrees; results beyond 32 bits (and a
// cosine of 0 between table steps) saturate.
int32_t fx_tan(int32_t angle);

// 0 for a <= 0; Newton steps until they converge.
int32_t fx_sqrt(int32_t a);
// Two Newton steps only: close near 1.0, rough elsewhere.
int32_t fx_sqrtFast(int32_t a);
// 0x40000000 / (fx_sqrt(a) >> 2); 0x7FFFFFFF when the divisor is 0.
int32_t fx_invSqrt(int32_t a);
int32_t fx_invSqrtFast(int32_t a);

// The floating-point library's functions of a / 65536, times 65536,
// truncated. Arguments of acos and asin are clamped to [-1, 1].
int32_t fx_acos(int32_t a);
int32_t fx_asin(int32_t a);
int32_t fx_atan(int32_t a);

// 2^62 / (sqrt(a / 2^32) * 2^30) for a 32.32 value a: the reciprocal square
// root in 32.32. 0 for a <= 0.
int64_t fx64_invSqrtExact(int64_t a);

// Nearest-degree table sine and cosine (no interpolation): the whole degrees
// of the angle index the table, whose 1.10 entry is shifted into 16.16.
int32_t fx_sinNearest(int32_t angle);
int32_t fx_cosNearest(int32_t angle);
