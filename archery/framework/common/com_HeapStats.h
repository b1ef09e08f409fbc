#pragma once

#include <cstdint>

// Call statistics of the framework heap (allocations, releases, in use).
struct com_HeapStats {
  // The reset minimum is 0xFFFFFFF (seven hex digits), not INT32_MAX: the
  // debug overlay shows this value for "no allocation yet".
  static constexpr int32_t ResetMinimum = 0xFFFFFFF;

  int32_t count = 0;
  int32_t minimum = ResetMinimum;
  int32_t maximum = -1;
  int32_t total = 0;
  int32_t peak = 0;

  void reset();
  void add(int32_t value);
};
