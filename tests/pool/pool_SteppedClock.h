// A frame-pacing clock stepped by the test: sleeping advances it by exactly
// the time asked, and the test moves it on by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "pool_Pacing.h"

namespace pool_test {

class SteppedClock : public pool::PacingClock {
 public:
  explicit SteppedClock(uint64_t startMicros) : now(startMicros) {}
  uint64_t nowMicros() override { return now; }
  void sleepMillis(uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    now += uint64_t{milliseconds} * 1000;
  }
  uint64_t now;
  // Every sleep asked for, in order.
  std::vector<uint32_t> sleeps;
};

}  // namespace pool_test
