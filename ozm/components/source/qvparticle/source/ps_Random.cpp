#include "ps_Random.h"

#include <cmath>
#include <cstdlib>

namespace {

// rand() * 2^-31 in float would round the largest draws up to exactly 1.0:
// keep the 24 high bits of the 31, which a float holds exactly, so u < 1.
float uniformUnit() {
  uint32_t bits = uint32_t(std::rand()) & 0x7fffffffu;
  return float(bits >> 7) * (1.0f / 16777216.0f);
}

}  // namespace

int32_t Random_Int(int32_t a, int32_t b) {
  if (a >= b) return a;
  // The span is taken in 64 bits: b - a overflows int32 for wide ranges.
  int64_t span = int64_t(b) - int64_t(a);
  return int32_t(int64_t(a) + int64_t(std::rand()) % span);
}

float Random_Float() { return uniformUnit(); }

float Random_Float(float a, float b) {
  if (!(a < b)) return a;
  float value = a + (b - a) * uniformUnit();
  if (value >= b) value = std::nextafter(b, a);
  if (value < a) value = a;
  return value;
}

float Random_GaussianApproximation(float a, float b) {
  float s1 = 2.0f * uniformUnit() - 1.0f;
  float s2 = 2.0f * uniformUnit() - 1.0f;
  float s3 = 2.0f * uniformUnit() - 1.0f;
  float value = (a + b) * 0.5f + (s1 + s2 + s3) * (b - a) / 6.0f;
  // Rounding of the sum may step past a bound by an ulp.
  float low = a < b ? a : b;
  float high = a < b ? b : a;
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

float Random_GaussianMuller(float mean, float sigma) {
  float x = 0.0f;
  float s = 0.0f;
  do {
    x = 2.0f * uniformUnit() - 1.0f;
    float y = 2.0f * uniformUnit() - 1.0f;
    s = x * x + y * y;
  } while (!(s > 0.0f && s < 1.0f));
  return mean + sigma * x * std::sqrt(-2.0f * std::log(s) / s);
}

float Random_Gaussian(float a, float b, float sigma) {
  if (!(a < b)) return a;
  for (;;) {
    float value = Random_GaussianMuller((a + b) * 0.5f, sigma);
    if (value >= a && value <= b) return value;
  }
}
