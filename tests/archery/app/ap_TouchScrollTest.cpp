/*
 * Tests the motion of ap_TouchScroll: dragging, the elastic pull past the ends, gliding, snapping
 * to stops, single steps and the saved record. The fixture joins a scroller whose event clock the
 * test sets to a listener that counts the notices. Input goes in through beginDrag(), dragTo() and
 * endDrag(), which take their time from that clock, while update() is handed the length of each
 * frame. Most expected values are worked out from the scroller's rules, with table tests for the
 * cases that share one formula.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "MenuTest.h"
#include "ap_TouchScroll.h"
#include "common/com_ByteArray.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// Counts what the scroller tells its owner.
class ScrollCounter : public mid_Object, public ap_TouchScrollListener {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<ScrollCounter, mid_Object, ap_TouchScrollListener>("ScrollCounter");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void onScrollChanged() override { ++changes; }
  void onScrollStart() override { ++starts; }
  void onScrollEnd() override { ++ends; }
  int32_t changes = 0, starts = 0, ends = 0;
};

// A scroller whose input events happen at the time the test says.
class ClockedScroll : public ap_TouchScroll {
 public:
  explicit ClockedScroll(ap_TouchScrollListener* listener) : ap_TouchScroll(listener) {}
  // Has to be moved on by hand between drag calls; the speed of a drag is measured from it.
  int64_t now = 5000;

 protected:
  int64_t eventTime() const override { return now; }
};

class TouchScrollTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    counter.reset(new ScrollCounter());
    scroll.reset(new ClockedScroll(counter.get()));
  }
  // The scroller goes first because it was given a plain pointer to the counter, and both go
  // before the framework is taken down.
  void TearDown() override {
    scroll.reset();
    counter.reset();
    FrameworkTest::TearDown();
  }
  // Drags from `from` to `to` pixels in `samples` moves `ms` apart.
  void drag(int32_t from, int32_t to, int32_t samples, int32_t ms, bool release = true) {
    scroll->beginDrag(from);
    for (int32_t i = 1; i <= samples; ++i) {
      scroll->now += ms;
      // Multiplying before dividing makes the last sample land exactly on `to`, whatever the
      // number of samples.
      const int32_t at = from + (to - from) * i / samples;
      // The last sample is the release itself. Without release the drag is left open, as the tests
      // of a held or cancelled drag need.
      if (release && i == samples)
        scroll->endDrag(at);
      else
        scroll->dragTo(at);
    }
  }
  void run(int32_t frames, int32_t ms) {
    for (int32_t i = 0; i < frames; ++i) scroll->update(ms);
  }
  com_Ref<ScrollCounter> counter;
  com_Ref<ClockedScroll> scroll;
};

TEST_F(TouchScrollTest, ANewScrollerHasTheDefaults) {
  EXPECT_EQ(scroll->snapGain, 5.0f);
  EXPECT_EQ(scroll->snapMinSpeed, 0.2f);
  EXPECT_EQ(scroll->unitsPerPixel, 0.01f);
  EXPECT_EQ(scroll->friction, 3.0f);
  EXPECT_EQ(scroll->maxSpeed, 3.0f);
  EXPECT_EQ(scroll->lastStopIndex, 2);
  EXPECT_EQ(scroll->getMin(), -1.0f);
  EXPECT_EQ(scroll->getMax(), 1.0f);
  EXPECT_EQ(scroll->margin, 0.3f);
  // A negative step means that there are no stops to snap to.
  EXPECT_EQ(scroll->getStep(), -1.0f);
  EXPECT_TRUE(scroll->stepForward);
}

// The finger's target and the smoothed position of one drag sample.
struct DragCase {
  const char* name;
  float start;
  int32_t pixels;  // finger movement
  int32_t ms;      // sample interval
  float target;    // expected dragTarget
  float position;  // expected position after the sample
};

class DragTable : public TouchScrollTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTable, FollowsTheFingerWithLagAndTheRubberBand) {
  const DragCase& c = GetParam();
  // The arguments are min, max, margin and step.
  scroll->setRange(0.0f, 10.0f, 0.5f, -1.0f);
  scroll->setPosition(c.start);
  scroll->beginDrag(100);
  scroll->now += c.ms;
  scroll->dragTo(100 + c.pixels);
  // The target is start + pixels × unitsPerPixel: 5 + 100 × 0.01 = 6. The position covers only the
  // share k of the way, so after 50 ms it is at 5.5.
  EXPECT_NEAR(scroll->dragTarget, c.target, 1e-5f);
  EXPECT_NEAR(scroll->position, c.position, 1e-5f);
  // A sample of less than a millisecond changes nothing, as there is no time to measure a speed
  // over.
  if (c.ms >= 1) {
    // velocity += (measured - velocity) × k, from 0.
    const float seconds = c.ms * 0.001f;
    // For the 50 ms case the measured speed is 0.5 / 0.05 = 10 and k is one half, which gives 5.
    // That is above maxSpeed: the limit applies to the glide, not to the drag.
    EXPECT_NEAR(scroll->velocity, (c.position - c.start) / seconds * seconds / (seconds + 0.05f), 1e-3f);
  }
}

// k = dt / (dt + 0.05): 50 ms gives one half, 150 ms three quarters.
const float kPullBeyond = static_cast<float>(10.0 + (1.0 - std::exp(-2.0 / 0.5)) * 0.5);
const float kPullBelow = static_cast<float>(0.0 - (1.0 - std::exp(-1.0 / 0.5)) * 0.5);
INSTANTIATE_TEST_SUITE_P(
    Table, DragTable,
    ::testing::Values(DragCase{"HalfWayIn50ms", 5.0f, 100, 50, 6.0f, 5.5f},
                      DragCase{"ThreeQuartersIn150ms", 5.0f, -200, 150, 3.0f, 3.5f},
                      DragCase{"SubMillisecondIgnored", 5.0f, 100, 0, 5.0f, 5.0f},
                      DragCase{"PulledFarBeyondMax", 9.0f, 300, 50, kPullBeyond, 9.0f + (kPullBeyond - 9.0f) * 0.5f},
                      DragCase{"PulledBelowMin", 1.0f, -200, 50, kPullBelow, 1.0f + (kPullBelow - 1.0f) * 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TouchScrollTest, TheRubberBandNeverLetsThePositionPastTheMargin) {
  scroll->setRange(0.0f, 10.0f, 0.5f, -1.0f);
  scroll->setPosition(10.0f);
  // The finger asks for 1000 units. Forty samples are enough for the lag to close, so the position
  // ends up right at the margin.
  drag(0, 100000, 40, 20, false);
  EXPECT_GT(scroll->position, 10.45f);
  // Equality is allowed: for so long a pull the exponential vanishes in a float and the target is
  // 10.5 itself.
  EXPECT_LE(scroll->position, 10.5f);
  EXPECT_EQ(counter->starts, 1);
  EXPECT_EQ(counter->ends, 0);
}

TEST_F(TouchScrollTest, AfterAPullItReturnsByTheElasticRuleAndStopsExactlyAtMax) {
  scroll->setRange(0.0f, 10.0f, 0.5f, -1.0f);
  scroll->setPosition(10.0f);
  drag(0, 100000, 40, 20);
  EXPECT_EQ(counter->ends, 1);
  const float pulled = scroll->position;
  scroll->update(10);
  // distance × 5 + 0.2 per second, for 10 ms.
  EXPECT_NEAR(scroll->position, pulled - ((pulled - 10.0f) * 5.0f + 0.2f) * 0.01f, 1e-5f);
  // Past an end the speed left from the drag is dropped, and only the elastic return moves the
  // scroller.
  EXPECT_EQ(scroll->velocity, 0.0f);
  run(400, 10);
  // The constant 0.2 in the rule is what allows an exact stop. With the proportional part alone
  // the position would only creep closer to 10.
  EXPECT_EQ(scroll->position, 10.0f);
}

TEST_F(TouchScrollTest, AGlideSlowsByFrictionAndStops) {
  scroll->setRange(-100.0f, 100.0f, 0.5f, -1.0f);
  scroll->setPosition(0.0f);
  scroll->velocity = 2.0f;
  scroll->update(100);
  // The frame moves with the speed it began with, 2.0 × 0.1, and only then takes off the friction,
  // 3 × 0.1. The last 0.2 is less than that, so the speed ends at zero and does not turn round.
  EXPECT_NEAR(scroll->position, 0.2f, 1e-6f);
  EXPECT_NEAR(scroll->velocity, 1.7f, 1e-6f);
  run(100, 100);
  EXPECT_EQ(scroll->velocity, 0.0f);
  // The sum of the glide: 0.1 × (2.0 + 1.7 + ... + 0.2).
  EXPECT_NEAR(scroll->position, 0.1f * (2.0f + 1.7f + 1.4f + 1.1f + 0.8f + 0.5f + 0.2f), 1e-4f);
}

TEST_F(TouchScrollTest, AGlideIsLimitedToMaxSpeed) {
  scroll->setRange(-100.0f, 100.0f, 0.5f, -1.0f);
  scroll->setPosition(0.0f);
  scroll->velocity = -50.0f;
  scroll->update(100);
  // The limit works before the move and for both directions: -50 becomes -3, which gives -0.3 in
  // 100 ms, and friction then leaves -2.7.
  EXPECT_NEAR(scroll->position, -0.3f, 1e-6f);
  EXPECT_NEAR(scroll->velocity, -2.7f, 1e-6f);
}

// Snapping of a glide onto the steps of 1.0.
struct SnapCase {
  const char* name;
  float position;
  float velocity;
  float expected;
  float expectedVelocity;
};

class SnapTable : public TouchScrollTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(SnapTable, SlowGlidesSnapAndFastOnesBlend) {
  const SnapCase& c = GetParam();
  scroll->setRange(0.0f, 5.0f, 0.3f, 1.0f);
  scroll->setPosition(c.position);
  scroll->velocity = c.velocity;
  scroll->update(100);
  EXPECT_NEAR(scroll->position, c.expected, 1e-5f);
  EXPECT_NEAR(scroll->velocity, c.expectedVelocity, 1e-5f);
}

// 2.3 at rest: target 2, c = 2.3 - (0.3 × 5 + 0.2) × 0.1 = 2.13.
// 2.3 at 1 unit/s: h = 2.4, g < 0.5: the same return, velocity 0.
// 2.3 at 3 units/s: h = 2.6 → target 3, c = 2.3 + (0.7 × 5 + 0.2) × 0.1
// clamped to 3 → 2.67; g = (2.7 - 1e-5) / 3 = 0.9: 0.9 h + 0.1 c.
const float kG = (2.7f - 0.00001f) / 3.0f;
// The blended case comes to about 0.9 × 2.6 + 0.1 × 2.67 = 2.607. In the last one the position is
// 0.0005 from its stop, which counts as being there, so it is not pulled any closer.
INSTANTIATE_TEST_SUITE_P(Table, SnapTable,
                         ::testing::Values(SnapCase{"AtRest", 2.3f, 0.0f, 2.13f, 0.0f},
                                           SnapCase{"SlowGlide", 2.3f, 1.0f, 2.13f, 0.0f},
                                           SnapCase{"FastGlideBlends", 2.3f, 3.0f, kG * 2.6f + (1 - kG) * 2.67f, 2.7f},
                                           SnapCase{"OnAStopNothingMoves", 2.0f, 0.0f, 2.0f, 0.0f},
                                           SnapCase{"AlmostOnAStop", 2.0005f, 0.0f, 2.0005f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TouchScrollTest, AReleasedDragSettlesOnTheNearestStop) {
  scroll->setRange(0.0f, 5.0f, 0.3f, 1.0f);
  scroll->setPosition(2.0f);
  scroll->unitsPerPixel = 0.01f;
  // 140 pixels put the target at 2 + 1.4 = 3.4, and the release leaves some speed on top, so the
  // scroller must not fall back to 2.
  drag(0, 140, 7, 20);
  run(300, 16);
  // A scroller may rest a little off its stop, within the snap tolerance, so the comparison cannot
  // be exact.
  EXPECT_NEAR(scroll->position, std::round(scroll->position), 0.0011f);
  EXPECT_GE(scroll->position, 3.0f - 0.0011f);
  EXPECT_EQ(scroll->stopIndex, static_cast<int32_t>(std::round(scroll->position)));
}

TEST_F(TouchScrollTest, AFullWidthDragOnTheLevelMapMovesTwoSteps) {
  // The level map: unitsPerPixel = 2 × step / screen width.
  scroll->setRange(0.0f, 12.0f, 0.5f, 2.0f);
  scroll->setPosition(4.0f);
  // 4 / 1280 units per pixel, so 1280 pixels make 4 units, or two steps of 2: from 4 up to 8, and
  // on the way back from 4 down to 0.
  scroll->unitsPerPixel = 2.0f * 2.0f / 1280.0f;
  drag(0, 1280, 64, 16);
  run(400, 16);
  EXPECT_NEAR(scroll->position, 8.0f, 0.0011f);
  scroll->setPosition(4.0f);
  drag(1280, 0, 64, 16);
  run(400, 16);
  EXPECT_NEAR(scroll->position, 0.0f, 0.0011f);
}

TEST_F(TouchScrollTest, StepsAdvanceStopByStopAndEndOnTheirTarget) {
  scroll->setRange(0.0f, 4.0f, 0.3f, 1.0f);
  // (4 - 0) / 1: the stops are numbered from 0 at min.
  EXPECT_EQ(scroll->lastStopIndex, 4);
  scroll->setPosition(1.0f);
  EXPECT_EQ(scroll->step(true, 2.0f), 2.0f);
  // A second step taken before the first has arrived counts from the pending target, 2, and not
  // from the position, which is still 1.
  EXPECT_EQ(scroll->step(true, 2.0f), 3.0f);
  EXPECT_EQ(scroll->velocity, 2.0f);
  scroll->update(100);
  EXPECT_NEAR(scroll->position, 1.2f, 1e-6f);
  EXPECT_TRUE(scroll->stepping);
  // A step moves at constant speed without friction: ten frames of 2.0 × 0.1 cover the 2 units
  // from 1 to 3. The arrival sets the position to the target, hence the exact comparison.
  run(9, 100);
  EXPECT_EQ(scroll->position, 3.0f);
  EXPECT_FALSE(scroll->stepping);
  EXPECT_EQ(scroll->velocity, 0.0f);
  EXPECT_EQ(scroll->stopIndex, 3);
  // Clamped at the last stop.
  EXPECT_EQ(scroll->step(true, 1.0f), 4.0f);
  EXPECT_EQ(scroll->step(true, 1.0f), 4.0f);
}

// Settled means a frame leaves the position where it is. Each case sets
// the scroller moving in its own way (or not) on the steps of 1.0 over
// [0, 4]; frames of 16 ms then run until it settles.
struct SettleCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and get the
  // scroller as an argument.
  void (*start)(ClockedScroll* scroll);
  bool settledAtOnce;
};

class SettleTable : public TouchScrollTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(SettleTable, ASettledScrollerStaysWhereItIsAndAMovingOneSettles) {
  scroll->setRange(0.0f, 4.0f, 0.3f, 1.0f);
  scroll->setPosition(2.0f);
  // Makes sure that any motion seen later comes from the case's start function.
  ASSERT_TRUE(scroll->isSettled());
  GetParam().start(scroll.get());
  EXPECT_EQ(scroll->isSettled(), GetParam().settledAtOnce);
  int32_t moving = 0;
  // The limit of 2000 frames turns a scroller that never rests into a failed test rather than an
  // endless loop.
  for (int32_t frame = 0; frame < 2000 && !scroll->isSettled(); ++frame) {
    scroll->update(16);
    ++moving;
  }
  ASSERT_TRUE(scroll->isSettled()) << "never settled";
  EXPECT_EQ(moving == 0, GetParam().settledAtOnce) << moving;
  const float at = scroll->position;
  for (int32_t frame = 0; frame < 100; ++frame) {
    scroll->update(16);
    ASSERT_TRUE(scroll->isSettled());
    // Compared exactly: once settled, not even a tiny correction may follow.
    ASSERT_EQ(scroll->position, at) << "frame " << frame;
  }
  EXPECT_GE(at, 0.0f);
  EXPECT_LE(at, 4.0f);
}

// The cases write the fields directly, which puts the scroller into states that setPosition() need
// not lead to. 4.2 is past the end but still within the margin of 0.3.
INSTANTIATE_TEST_SUITE_P(
    Table, SettleTable,
    ::testing::Values(SettleCase{"OnAStop", [](ClockedScroll*) {}, true},
                      SettleCase{"WithinTheSnapToleranceOfAStop", [](ClockedScroll* s) { s->position = 2.0005f; },
                                 true},
                      SettleCase{"OffTheStops", [](ClockedScroll* s) { s->position = 2.3f; }, false},
                      SettleCase{"Gliding", [](ClockedScroll* s) { s->velocity = 1.0f; }, false},
                      SettleCase{"Stepping", [](ClockedScroll* s) { s->step(true, 2.0f); }, false},
                      SettleCase{"PastTheEnd", [](ClockedScroll* s) { s->position = 4.2f; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TouchScrollTest, AHeldScrollerIsNotSettledThoughItStandsStill) {
  scroll->setRange(0.0f, 4.0f, 0.3f, 1.0f);
  scroll->setPosition(2.0f);
  scroll->beginDrag(100);
  for (int32_t frame = 0; frame < 50; ++frame) {
    scroll->now += 16;
    scroll->update(16);
    // The finger may move at any time.
    ASSERT_FALSE(scroll->isSettled());
  }
  EXPECT_EQ(scroll->position, 2.0f);
  // Released where it was pressed, so there is no speed left, and the position is already a stop.
  scroll->endDrag(100);
  scroll->update(16);
  EXPECT_TRUE(scroll->isSettled());
}

TEST_F(TouchScrollTest, ABackwardStepDuringAForwardOneCountsFromTheNearestStop) {
  scroll->setRange(0.0f, 4.0f, 0.3f, 1.0f);
  scroll->setPosition(1.0f);
  scroll->step(true, 1.0f);
  scroll->step(true, 1.0f);  // towards 3
  // 8 × 0.1 on from 1.
  run(8, 100);               // at 1.8
  EXPECT_NEAR(scroll->position, 1.8f, 1e-5f);
  // Counted from the pending target 3, the result would have been 2.
  EXPECT_EQ(scroll->step(false, 1.0f), 1.0f);  // nearest 2, minus one
  run(20, 100);
  EXPECT_EQ(scroll->position, 1.0f);
}

TEST_F(TouchScrollTest, AFrameOfNoTimeChangesNothing) {
  scroll->setRange(0.0f, 10.0f, 0.5f, 1.0f);
  // Past the end and moving, so both the elastic return and the glide would show if the frame did
  // any work. A speed measured over 0 ms would also mean a division by zero.
  scroll->setPosition(10.4f);
  scroll->velocity = 2.0f;
  const int32_t changes = counter->changes;
  scroll->update(0);
  EXPECT_EQ(scroll->position, 10.4f);
  EXPECT_EQ(scroll->acceleration, 0.0f);
  EXPECT_TRUE(std::isfinite(scroll->speed));
  EXPECT_EQ(counter->changes, changes);
}

TEST_F(TouchScrollTest, ATinyStepOverAWideRangeKeepsItsStopIndexesInTheIntRange) {
  // The range would hold 1.8 million / 1e-6 = 1.8e12 stops, far more than an int32_t can count.
  // Converting such a float to an int is undefined in C++, so the index has to be limited
  // beforehand.
  scroll->setRange(-900000.0f, 900000.0f, 0.5f, 1e-6f);
  EXPECT_EQ(scroll->lastStopIndex, INT32_MAX);
  scroll->setPosition(900000.0f);
  EXPECT_EQ(scroll->stopIndex, INT32_MAX);
  // The highest index reaches only about 2147.5 units above min, so the target lies near -897852,
  // although the scroller stands at the upper end.
  EXPECT_EQ(scroll->step(true, 1.0f), -900000.0f + static_cast<float>(INT32_MAX) * 1e-6f);
  EXPECT_EQ(scroll->stopIndex, INT32_MAX);
  scroll->setPosition(-900000.0f);
  EXPECT_EQ(scroll->stopIndex, 0);
}

TEST_F(TouchScrollTest, AStepTooSmallToCountGlidesWithoutSnapping) {
  // 1000 / 5e-39 is too large for a float and would become infinite, so such a step has to be
  // treated as none.
  scroll->setRange(0.0f, 1536.0f, 0.5f, 5e-39f);
  scroll->setPosition(1000.0f);
  scroll->velocity = 2.0f;
  for (int i = 0; i < 50; ++i) scroll->update(16);
  EXPECT_TRUE(std::isfinite(scroll->position));
  EXPECT_GT(scroll->position, 1000.0f);
  // From a speed of 2, friction of 3 allows a glide of about 2² / (2 × 3) = 0.67 units.
  EXPECT_LT(scroll->position, 1002.0f);
}

TEST_F(TouchScrollTest, NoStepsMeansStepDoesNothing) {
  scroll->setPosition(0.5f);
  // With the default step of -1 there is no stop to go to, and the current position is returned.
  EXPECT_EQ(scroll->step(true, 1.0f), 0.5f);
  EXPECT_FALSE(scroll->stepping);
  EXPECT_EQ(scroll->velocity, 0.0f);
}

TEST_F(TouchScrollTest, CancellingADragJumpsBackToItsStart) {
  scroll->setRange(0.0f, 10.0f, 0.5f, -1.0f);
  scroll->setPosition(4.0f);
  // Left unreleased, so there is still a drag to cancel. 200 pixels ask for 2 units.
  drag(0, 200, 4, 20, false);
  EXPECT_GT(scroll->position, 4.5f);
  scroll->cancelDrag();
  EXPECT_FALSE(scroll->isDragging());
  EXPECT_EQ(scroll->position, 4.0f);
  EXPECT_EQ(scroll->velocity, 0.0f);
}

TEST_F(TouchScrollTest, ASteadyMotionBuildsUpAMeasuredAcceleration) {
  scroll->setRange(-100.0f, 100.0f, 0.5f, -1.0f);
  scroll->setPosition(0.0f);
  scroll->velocity = 3.0f;
  const int32_t before = counter->changes;
  scroll->update(20);
  // The acceleration is derived from the change of the measured speed, which was zero before this
  // first frame.
  EXPECT_GT(scroll->acceleration, 0.0f);
  // prevPos has caught up by the end of the frame, ready for the next measurement.
  EXPECT_EQ(scroll->prevPos, scroll->position);
  EXPECT_EQ(counter->changes, before + 1);
}

class TouchScrollRecordTest : public TouchScrollTest {
 protected:
  std::vector<uint8_t> save(ap_TouchScroll* s) {
    Bytes record;
    s->saveState(record.out.get());
    return record.data();
  }
  // Overwrites four bytes of a saved record. memcpy takes the float's bit pattern unchanged, so
  // NaN and infinity can be planted as well.
  static void putFloat(std::vector<uint8_t>* data, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putInt(data, at, static_cast<int32_t>(bits));
  }
};

TEST_F(TouchScrollRecordTest, ASavedScrollerComesBackAsItWas) {
  scroll->setRange(0.0f, 6.0f, 0.4f, 1.5f);
  scroll->setPosition(3.0f);
  // Saved in the middle of a step and with an altered speed, so that the record holds more than
  // resting values.
  scroll->step(true, 2.0f);
  scroll->update(40);
  scroll->velocity = 1.25f;
  const std::vector<uint8_t> bytes = save(scroll.get());
  // 13 floats, an int, 2 floats, 2 booleans.
  ASSERT_EQ(bytes.size(), 13u * 4 + 4 + 2 * 4 + 2);
  com_Ref<ClockedScroll> copy(new ClockedScroll(counter.get()));
  com_Ref<mid_DataInputStream> in = reader(bytes);
  copy->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  // Saving the copy again compares every field in the record at once.
  EXPECT_EQ(save(copy.get()), bytes);
  EXPECT_EQ(copy->lastStopIndex, scroll->lastStopIndex);
  EXPECT_FALSE(copy->isDragging());
  // Both go on alike.
  scroll->update(30);
  copy->update(30);
  EXPECT_EQ(copy->position, scroll->position);
}

struct DamageCase {
  const char* name;
  // Counted in bytes, with 4 for each value: 4 is max, 16 the position, 36 the acceleration and 44
  // the speed. The int at 52 follows the 13 floats, which puts the step target at 56.
  size_t offset;
  float value;
  float expectedPosition;
};

class DamagedRecordTest : public TouchScrollRecordTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedRecordTest, IsClampedAndMarksTheStream) {
  scroll->setRange(0.0f, 6.0f, 0.5f, 1.0f);
  scroll->setPosition(3.0f);
  std::vector<uint8_t> bytes = save(scroll.get());
  putFloat(&bytes, GetParam().offset, GetParam().value);
  com_Ref<ClockedScroll> copy(new ClockedScroll(counter.get()));
  com_Ref<mid_DataInputStream> in = reader(bytes);
  copy->loadState(in.get());
  // A bad value is both replaced and reported: the scroller stays usable, and the caller can see
  // from the stream that the record was damaged.
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(copy->position, GetParam().expectedPosition);
  // The position may lie up to twice the margin outside the range: with 0 to 6 and 0.5 that is -1
  // to 7, the values expected for the two far positions.
  EXPECT_GE(copy->position, copy->getMin() - 2 * copy->margin);
  EXPECT_LE(copy->position, copy->getMax() + 2 * copy->margin);
  EXPECT_TRUE(std::isfinite(copy->acceleration));
  EXPECT_TRUE(std::isfinite(copy->speed));
  EXPECT_LE(copy->stepTarget, copy->getMax() + 2 * copy->margin);
}

// NaN compares false with everything, so an ordinary range check could let it through. As a
// position it has to end at the lower limit, -1; as a speed it must leave the position at 3.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedRecordTest,
    ::testing::Values(DamageCase{"PositionFarAbove", 16, 50.0f, 7.0f},
                      DamageCase{"PositionFarBelow", 16, -50.0f, -1.0f}, DamageCase{"PositionNaN", 16, NAN, -1.0f},
                      DamageCase{"MaxBelowMin", 4, -3.0f, 0.0f}, DamageCase{"AccelerationInfinite", 36, INFINITY, 3.0f},
                      DamageCase{"SpeedNaN", 44, NAN, 3.0f}, DamageCase{"StepTargetFarAway", 56, 1e30f, 3.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TouchScrollRecordTest, AShortRecordMarksTheStream) {
  std::vector<uint8_t> bytes = save(scroll.get());
  // Five floats of the 66 bytes: the data ends right after the position.
  bytes.resize(20);
  com_Ref<mid_DataInputStream> in = reader(bytes);
  scroll->loadState(in.get());
  EXPECT_TRUE(in->hasError());
}

}  // namespace
