// Vibration on a TV without a vibrating device: the subsystem does not
// start and every entry answers as for no device.
#include "runtime/input/vibration.h"

#include <gtest/gtest.h>

#include "input_test_support.h"

namespace {

class Vibration : public input_test::InputRuntime {};

TEST_F(Vibration, NeverRunsAndAnswersAsWithoutADevice) {
  start(kSubsystemVibra);
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemVibra));
  EXPECT_EQ(vibrate(100, 500), 1);
  EXPECT_EQ(takeVibraError(), 5);
  EXPECT_EQ(getVibraProperty(0), 0);
  EXPECT_EQ(takeVibraError(), 0);
  EXPECT_EQ(getVibraProperty(3), -1);
  EXPECT_EQ(takeVibraError(), 1);
  EXPECT_EQ(setVibraProperty(7, 1), 1);
  EXPECT_EQ(takeVibraError(), 1);
  EXPECT_EQ(setVibraProperty(1, 1), 1);
  EXPECT_EQ(takeVibraError(), 5);
  stopVibration();
  EXPECT_EQ(takeVibraError(), 5);
}

}  // namespace
