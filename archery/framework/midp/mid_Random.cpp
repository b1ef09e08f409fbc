/*
 * Steps one 48-bit state, held as two 32-bit halves, and cuts numbers from its top bits. The
 * number methods all draw through next, so each draw shifts what every later call returns. setSeed
 * replaces the whole state and restarts the sequence.
 */
#include "midp/mid_Random.h"

#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "midp/mid_System.h"

namespace {
constexpr uint64_t Multiplier = 0x5DEECE66DULL;
constexpr uint64_t Increment = 0xB;
constexpr uint64_t SeedMask = (uint64_t{1} << 48) - 1;
}  // namespace

mid_Random::mid_Random() { setSeed(mid_System::currentTimeMillis()); }

mid_Random::mid_Random(int64_t seed) { setSeed(seed); }

com_ClassInfo* mid_Random::getClassInfo() { return com_ClassInfo::define<mid_Random, mid_Object>("mid_Random"); }

com_ClassInfo* mid_Random::getClass() const { return getClassInfo(); }

void mid_Random::setSeed(int64_t seed) {
  // The seed is mixed with the multiplier before it becomes the state: seed 0 starts from
  // 0x5DEECE66D, halves 0xDEECE66D and 0x5.
  const uint64_t s = (static_cast<uint64_t>(seed) ^ Multiplier) & SeedMask;
  m_seedLow = static_cast<uint32_t>(s);
  m_seedHigh = static_cast<uint32_t>(s >> 32);
}

int32_t mid_Random::next(int32_t bits) {
  uint64_t s = uint64_t{m_seedHigh} << 32 | m_seedLow;
  // The product may wrap at 64 bits without harm, because only its low 48 bits are kept.
  s = (s * Multiplier + Increment) & SeedMask;
  m_seedLow = static_cast<uint32_t>(s);
  m_seedHigh = static_cast<uint32_t>(s >> 32);
  // With 32 bits the result can be negative; with 31 or fewer it cannot, which nextInt(n) relies
  // on.
  return static_cast<int32_t>(static_cast<uint32_t>(s >> (48 - bits)));
}

int32_t mid_Random::nextInt() { return next(32); }

int32_t mid_Random::nextInt(int32_t n) {
  if (n < 1) {
    com_Exception::raiseWithMessage(com_Exception::IllegalArgumentException, "n must be positive");
    return -1;
  }
  // A power of two takes the top bits of the draw: n = 8 keeps the upper 3 of 31.
  if ((n & -n) == n) return static_cast<int32_t>((int64_t{n} * next(31)) >> 31);
  int32_t bits = 0;
  int32_t value = 0;
  do {
    bits = next(31);
    value = bits % n;
    // Retry while bits - value + (n - 1) overflows: the top partial range
    // would favour small values.
  } while (static_cast<int32_t>(static_cast<uint32_t>(bits) - static_cast<uint32_t>(value) +
                                static_cast<uint32_t>(n - 1)) < 0);
  return value;
}

int64_t mid_Random::nextLong() {
  const int64_t high = next(32);
  const int64_t low = next(32);
  // The low half is signed and may borrow from the high one: high 1 and low -1 give 0xFFFFFFFF.
  return static_cast<int64_t>(static_cast<uint64_t>(high) << 32) + low;
}

float mid_Random::nextFloat() { return static_cast<float>(next(24)) / static_cast<float>(1 << 24); }

double mid_Random::nextDouble() {
  // The 26-bit draw must come first; together 53 bits fit a double exactly, so the result stays
  // below 1.
  const int64_t high = next(26);
  const int64_t low = next(27);
  return static_cast<double>((high << 27) + low) / static_cast<double>(int64_t{1} << 53);
}
