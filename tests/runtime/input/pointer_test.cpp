// The pointer subsystem: the motion remote's reports through the platform
// layer's mouse callback, the states and position a game polls, its
// button and motion events, turned with the display.
#include "runtime/input/pointer.h"

#include <gtest/gtest.h>

#include <vector>

#include "input_test_support.h"
#include "runtime/input/keyboard.h"
#include "zelb.h"

using input_test::Event;

namespace {

class Pointer : public input_test::InputRuntime {
 protected:
  void startPointer() {
    // The surface is started too, because turning and capping positions need the display's size,
    // 1280 by 720 in these tests.
    start(kSubsystemSurface | kSubsystemPointer);
    ASSERT_EQ(addPointerCallback(0, input_test::recorder(), input_test::tag(0, 16)), 0);
    ASSERT_EQ(addPointerCallback(1, input_test::recorder(), input_test::tag(1, 8)), 0);
  }
  static void move(int x, int y) { EXPECT_EQ(platformMouseCallback(x, y, 0, ZELB_KEY_COND_MOVED, nullptr), 1); }
  // A button report carries a position of its own, so it can also cause a motion event.
  static void ok(int x, int y, int32_t condition) {
    EXPECT_EQ(platformMouseCallback(x, y, ZELB_KEY_POINTER_OK, condition, nullptr), 1);
  }
  // The report's position, 900,900, is deliberately one that no test moves to, so that any use of
  // it would show up in the events.
  static void wheel(int32_t delta) {
    ZELB_ADDITIONAL_INPUT_INFO_T info{};
    info.type = ZELB_INPUT_TYPE_RELATIVE;
    info.code = ZELB_INPUT_CODE_WHEEL;
    info.value = delta;
    EXPECT_EQ(platformMouseCallback(900, 900, 0, ZELB_KEY_COND_RELATIVE, &info), 1);
  }
  static Event motion(int32_t x, int32_t y) { return {1, {x, y}}; }
  static Event button(int32_t b, int32_t pressed, int32_t x, int32_t y) { return {0, {b, pressed, x, y}}; }
};

TEST_F(Pointer, AMotionToTheCurrentPositionSendsNothing) {
  startPointer();
  move(10, 20);
  move(10, 20);
  move(11, 20);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{motion(10, 20), motion(11, 20)}));
}

// Until the first updatePointerState() the polled position is live. From then on it is a snapshot:
// the move to 30,40 stays invisible until the next update.
TEST_F(Pointer, BeforeTheFirstUpdateThePositionFollowsEveryMotionAfterwardsOnlyUpdates) {
  startPointer();
  move(10, 20);
  EXPECT_EQ(getPointerX(), 10);
  EXPECT_EQ(getPointerY(), 20);
  ASSERT_EQ(updatePointerState(), 0);
  move(30, 40);
  EXPECT_EQ(getPointerX(), 10);
  ASSERT_EQ(updatePointerState(), 0);
  EXPECT_EQ(getPointerX(), 30);
  EXPECT_EQ(getPointerY(), 40);
  // Touch point 0 mirrors the pointer, while point 1 has no position and reads 0.
  EXPECT_EQ(getTouchX(0), 30);
  EXPECT_EQ(getTouchY(1), 0);
}

// A positive delta is button 3 and a negative one button 4. Each wheel step sends down and up at
// 100,200, where the pointer was last moved, so neither button stays held.
TEST_F(Pointer, TheWheelGivesButtonThreeAndFourDownAndUpAtTheLivePosition) {
  startPointer();
  move(100, 200);
  // Drops the motion event, leaving only the wheel's events to compare.
  takeEvents();
  wheel(1);
  wheel(-1);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{button(3, 1, 100, 200), button(3, 0, 100, 200), button(4, 1, 100, 200),
                                              button(4, 0, 100, 200)}));
  ASSERT_EQ(updatePointerState(), 0);
  EXPECT_EQ(getPointerButtonState(3), kKeyStateWentDown | kKeyStateWentUp);
  EXPECT_EQ(getPointerButtonState(4), kKeyStateWentDown | kKeyStateWentUp);
  EXPECT_EQ(getPointerX(), 100);
}

TEST_F(Pointer, TheOkButtonIsButtonZeroWhoseRepeatSendsNothing) {
  startPointer();
  ok(5, 6, ZELB_KEY_COND_PRESSED);
  ok(5, 6, ZELB_KEY_COND_PRESSED);
  ok(7, 6, ZELB_KEY_COND_RELEASED);
  // A new position is sent as motion before the button event. The second press changes neither
  // position nor button and sends nothing.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{motion(5, 6), button(0, 1, 5, 6), motion(7, 6), button(0, 0, 7, 6)}));
  ASSERT_EQ(updatePointerState(), 0);
  EXPECT_EQ(getPointerButtonState(0), kKeyStateWentDown | kKeyStateWentUp);
  EXPECT_EQ(getTouchState(0), kKeyStateWentDown | kKeyStateWentUp);
  // Touch point 2 does not exist for a single pointer; its answer 5 is a value of its own, not a
  // set of state bits to test.
  EXPECT_EQ(getTouchState(2), 5);
}

struct RotationCase {
  int32_t rotation;
  int x;
  int y;
  int32_t expectedX;
  int32_t expectedY;
};

// Rotation 2 gives 1279 - x, 719 - y. Rotation 1 gives y, 1279 - x, so 100,50 becomes 50,1179.
// Rotation 3 gives 719 - y, x, so the origin lands at 719,0.
TEST_F(Pointer, PositionsTurnWithTheDisplay) {
  startPointer();
  const RotationCase cases[] = {{2, 0, 0, 1279, 719}, {2, 1279, 719, 0, 0}, {1, 0, 0, 0, 1279},
                                {3, 0, 0, 719, 0},    {0, 17, 23, 17, 23},  {1, 100, 50, 50, 1179}};
  for (const RotationCase& c : cases) {
    input_test::displayRotation = c.rotation;
    handlePointerMotion(c.x, c.y, 0);
    // Needed in each round, because after the first update the polled position changes only here.
    ASSERT_EQ(updatePointerState(), 0);
    EXPECT_EQ(getPointerX(), c.expectedX) << c.rotation << " " << c.x << "," << c.y;
    EXPECT_EQ(getPointerY(), c.expectedY) << c.rotation << " " << c.x << "," << c.y;
  }
}

// Buttons are numbered 0 to 4. For any other number the state query answers 5, and a report is
// dropped before it can send an event.
TEST_F(Pointer, ButtonsOutsideTheFiveAreFiveAndReportsForThemAreDropped) {
  startPointer();
  EXPECT_EQ(getPointerButtonState(7), 5);
  EXPECT_EQ(getPointerButtonState(-1), 5);
  handlePointerButton(5, 1, -1, -1);
  handlePointerButton(-2, 1, -1, -1);
  EXPECT_TRUE(takeEvents().empty());
}

// The cap ends at the last pixel, not at the size: 5000,9000 becomes 1279,719. Below zero, -5,-9
// becomes 0,0.
TEST_F(Pointer, TheCapKeepsReportsInsideTheDisplayAndNegativeCoordinatesBecomeZero) {
  set("PointCapTouchArea", "1");
  startPointer();
  move(5000, 9000);
  move(-5, -9);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{motion(1279, 719), motion(0, 0)}));
}

TEST_F(Pointer, PropertiesAndTheCursor) {
  // Before the start, property 0 reads 0 without starting anything, and a position reads 0 with
  // error 5 recorded.
  EXPECT_EQ(getPointerProperty(0), 0);
  EXPECT_EQ(getPointerX(), 0);
  EXPECT_EQ(takePointerError(), 5);
  EXPECT_EQ(updatePointerState(), 1);
  startPointer();
  EXPECT_EQ(getPointerProperty(0), 1);
  EXPECT_EQ(getPointerProperty(1), 0);
  EXPECT_EQ(setPointerProperty(1, 1), 0);
  EXPECT_EQ(getPointerProperty(1), 1);
  // Property 1 can be switched, but property 2 cannot be set and records error 1.
  EXPECT_EQ(setPointerProperty(2, 1), 1);
  EXPECT_EQ(takePointerError(), 1);
  EXPECT_EQ(getPointerProperty(5), -1);
  EXPECT_EQ(takePointerError(), 1);
}

}  // namespace
