#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

// The MIDP profile's linear congruential generator, bit for bit, so seeded
// sequences are reproducible: a 48-bit seed, multiplier 0x5DEECE66D,
// increment 0xB.
class mid_Random : public mid_Object {
 public:
  // Seeded from the clock.
  mid_Random();
  explicit mid_Random(int64_t seed);

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void setSeed(int64_t seed);
  // The top `bits` bits of the next seed, as a signed 32-bit value.
  int32_t next(int32_t bits);
  int32_t nextInt();
  // 0 to n - 1; n below 1 raises IllegalArgumentException and gives -1.
  int32_t nextInt(int32_t n);
  int64_t nextLong();
  float nextFloat();
  double nextDouble();

 private:
  uint32_t m_seedLow = 0;
  // High 16 bits of the seed.
  uint32_t m_seedHigh = 0;
};
