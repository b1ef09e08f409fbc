/*
 * Computes fixed-point trigonometry, roots and reciprocals. fx_sin, fx_cos and fx_tan turn the
 * angle into a degree index and a fraction through position and blend two neighbouring table
 * entries, while fx_sinNearest and fx_cosNearest read a single entry. Square roots are integer
 * Newton steps whose results the inverse roots divide into a constant. The arc functions and
 * fx64_invSqrtExact go through double instead.
 */
#include "math/fx_Math.h"

#include <cmath>
#include <limits>

#include "math/fx_SineTable.h"

namespace {

// 65536 / 2 pi, truncated.
constexpr uint32_t TurnsPerRadian = 10430;

struct TablePosition {
  int32_t index;
  int32_t next;
  uint32_t fraction;
};

// The angle in whole degrees (index) and the 16-bit fraction of a degree.
TablePosition position(int32_t angle) {
  // The product is a fraction of a turn in 32 bits and just fits: 2 pi is 411774, and angles above
  // 411789 wrap. Pi / 2 (102943) gives 16383 turns units, hence index 89 and fraction 65176.
  const uint32_t turns = (static_cast<uint32_t>(angle) * TurnsPerRadian) >> 16;
  const uint32_t degrees = turns * 360;
  // Angles within 0 to 2 pi give 0 to 359; the modulo keeps wrapped
  // angles inside the table.
  const int32_t index = static_cast<int32_t>((degrees >> 16) % 360);
  // Entry 359 blends into entry 0 of its own half of the table, so cosine lookups do not run past
  // the end either.
  return TablePosition{index, index == 359 ? 0 : index + 1, degrees & 0xFFFF};
}

// Adding 1024 keeps the sum non-negative for the unsigned shift, and 65536 takes it off again in
// 16.16. For t0 = 0, t1 = 18 and f = 0x8000 the result is 576, about 0.0088.
int32_t interpolate(int32_t t0, int32_t t1, uint32_t f) {
  const uint32_t sum =
      (static_cast<uint32_t>(t0 + 1024) << 16) + static_cast<uint32_t>((t1 - t0) * static_cast<int32_t>(f));
  return static_cast<int32_t>(sum >> 10) - 65536;
}

int32_t saturate(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t fromDouble(double value) { return static_cast<int32_t>(value * 65536.0); }

// A value rounded just past 1.0, such as 0x10001, would otherwise make acos and asin return NaN.
double clampUnit(int32_t a) {
  const double x = a / 65536.0;
  return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
}

}  // namespace

// The dividend 2^32 does not fit in 32 bits, so both sides are quartered: 2.0 gives 0x40000000 /
// 0x8000 = 0x8000, which is 0.5. The two lowest bits of d are lost.
int32_t fx_reciprocal(int32_t d) {
  const int32_t quarter = d >> 2;
  if (quarter == 0) return std::numeric_limits<int32_t>::max();
  return 0x40000000 / quarter;
}

int32_t fx_sin(int32_t angle) {
  const TablePosition p = position(angle);
  return interpolate(fx_sineTable[p.index], fx_sineTable[p.next], p.fraction);
}

int32_t fx_cos(int32_t angle) {
  const TablePosition p = position(angle);
  return interpolate(fx_sineTable[fx_CosineTableStart + p.index], fx_sineTable[fx_CosineTableStart + p.next],
                     p.fraction);
}

void fx_sincos(int32_t angle, int32_t* sine, int32_t* cosine) {
  if (sine != nullptr) *sine = fx_sin(angle);
  if (cosine != nullptr) *cosine = fx_cos(angle);
}

int32_t fx_tan(int32_t angle) {
  const TablePosition p = position(angle);
  // These two steps end where the cosine reaches 0. Pi / 2 itself has index 89 and lands here.
  if (p.index == 89 || p.index == 269) return 0x7FFFFFFF;
  const int64_t f = p.fraction;
  const int64_t s0 = fx_sineTable[p.index];
  const int64_t s1 = fx_sineTable[p.next];
  const int64_t c0 = fx_sineTable[fx_CosineTableStart + p.index];
  const int64_t c1 = fx_sineTable[fx_CosineTableStart + p.next];
  const int64_t sine = s0 * 65536 + (s1 - s0) * f;
  const int64_t cosine = c0 * 65536 + (c1 - c0) * f;
  if (cosine == 0) return sine < 0 ? std::numeric_limits<int32_t>::min() : 0x7FFFFFFF;
  return saturate(sine * 65536 / cosine);
}

// The root of a * 65536 is the 16.16 root of a. The start value is at least 32768, so no step
// divides by zero, and the result is rounded down.
int32_t fx_sqrt(int32_t a) {
  if (a <= 0) return 0;
  // Newton steps from r = a. Six steps only converge for values near 1.0
  // (a length of 1000.0 came out 3.5% long, 0.0001 came out 0.13), so the
  // steps go on until they stop decreasing: after the first step they
  // approach the root from above. Where six steps had converged the result
  // is the same.
  const int64_t scaled = int64_t{a} << 16;
  int64_t r = (a + scaled / a) >> 1;
  for (;;) {
    const int64_t next = (r + scaled / r) >> 1;
    if (next >= r) break;
    r = next;
  }
  return static_cast<int32_t>(r);
}

// For 4.0 the two steps give 163840 and 134348, about 2.05.
int32_t fx_sqrtFast(int32_t a) {
  if (a <= 0) return 0;
  const int64_t scaled = int64_t{a} << 16;
  const int64_t r1 = (a + scaled / a) >> 1;
  const int64_t r2 = (r1 + scaled / r1) >> 1;
  return static_cast<int32_t>(r2);
}

// Zero and negative input reach the 0x7FFFFFFF case, because fx_sqrt returns 0 for them.
int32_t fx_invSqrt(int32_t a) {
  const int32_t quarter = fx_sqrt(a) >> 2;
  return quarter == 0 ? 0x7FFFFFFF : 0x40000000 / quarter;
}

int32_t fx_invSqrtFast(int32_t a) {
  const int32_t quarter = fx_sqrtFast(a) >> 2;
  return quarter == 0 ? 0x7FFFFFFF : 0x40000000 / quarter;
}

int32_t fx_acos(int32_t a) { return fromDouble(std::acos(clampUnit(a))); }

int32_t fx_asin(int32_t a) { return fromDouble(std::asin(clampUnit(a))); }

int32_t fx_atan(int32_t a) { return fromDouble(std::atan(a / 65536.0)); }

// The root is held with 30 fraction bits, so 2^62 / root has 32: for 1.0 (2^32) the root is 2^30
// and the result 2^32.
int64_t fx64_invSqrtExact(int64_t a) {
  if (a <= 0) return 0;
  const int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(a) / 4294967296.0) * 1073741824.0);
  if (root == 0) return std::numeric_limits<int64_t>::max();
  return (int64_t{1} << 62) / root;
}

namespace {

// The fraction of a degree is dropped, not rounded: pi / 2 gives 89.
int32_t nearestDegree(int32_t angle) {
  const uint32_t turns = (static_cast<uint32_t>(angle) * TurnsPerRadian) >> 16;
  return static_cast<int32_t>(((turns * 360) >> 16) % 360);
}

}  // namespace

int32_t fx_sinNearest(int32_t angle) { return fx_sineTable[nearestDegree(angle)] << 6; }

int32_t fx_cosNearest(int32_t angle) { return fx_sineTable[fx_CosineTableStart + nearestDegree(angle)] << 6; }
