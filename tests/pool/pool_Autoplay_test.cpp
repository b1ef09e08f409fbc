// The demo match: its idle clock on its own, then as the match runs it.
#include "pool_Autoplay.h"

#include <gtest/gtest.h>

#include "pool_FakeMatchHost.h"
#include "pool_Match.h"

namespace pool {
namespace {

// One update: the clock and running flag before it, the change it must return, and both values
// after it.
struct IdleCase {
  const char* name;
  bool enabled;
  float idleTime;
  bool running;
  bool inMainMenu;
  Autoplay::Change change;
  float idleTimeAfter;
  bool runningAfter;
};

class AutoplayUpdate : public ::testing::TestWithParam<IdleCase> {};

TEST_P(AutoplayUpdate, CountsIdleTimeAndStartsOrStopsTheDemo) {
  const IdleCase& c = GetParam();
  Autoplay autoplay;
  autoplay.configure(c.enabled, 60.0f);
  // Set after configure(), which zeroes the clock and clears the running flag.
  autoplay.autoplay_idle_time = c.idleTime;
  autoplay.autoplay_running = c.running;
  EXPECT_EQ(autoplay.update(0.5f, c.inMainMenu), c.change);
  EXPECT_FLOAT_EQ(autoplay.autoplay_idle_time, c.idleTimeAfter);
  EXPECT_EQ(autoplay.autoplay_running, c.runningAfter);
}

using C = Autoplay::Change;
// The update compares the clock with the limit before adding the step. At 10 it becomes 10.5; at
// 60 the demo starts and the clock stays at 60. A running demo stops once the clock is below the
// limit, so from 0 the result is Stop and 0.5. When disabled, even 70 is left untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoplayUpdate,
    ::testing::Values(IdleCase{"off", false, 70.0f, false, true, C::None, 70.0f, false},
                      IdleCase{"counting", true, 10.0f, false, true, C::None, 10.5f, false},
                      IdleCase{"startsAtTheLimitInTheMenu", true, 60.0f, false, true, C::Start, 60.0f, true},
                      IdleCase{"notOutsideTheMenu", true, 60.0f, false, false, C::None, 60.0f, false},
                      IdleCase{"keepsRunningWhileIdle", true, 61.0f, true, false, C::None, 61.0f, true},
                      IdleCase{"inputStopsIt", true, 0.0f, true, false, C::Stop, 0.5f, false}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

// The clock and flag get non-default values first, so the reset is visible.
TEST(Autoplay, ConfigureStartsTheIdleClockAgain) {
  Autoplay autoplay;
  autoplay.autoplay_idle_time = 30.0f;
  autoplay.autoplay_running = true;
  autoplay.configure(true, 45.0f);
  EXPECT_TRUE(autoplay.autoplay_enabled);
  EXPECT_EQ(autoplay.autoplay_idle_limit, 45.0f);
  EXPECT_EQ(autoplay.autoplay_idle_time, 0.0f);
  EXPECT_FALSE(autoplay.autoplay_running);
}

class DemoMatch : public ::testing::Test {
 protected:
  DemoMatch() : match(services, screens) {
    match.autoplay.configure(true, 1.0f);
    match.setGameState(GameState::MainMenu);
  }

  // Declared before the match, so both fakes exist when its constructor receives them.
  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
};

TEST_F(DemoMatch, StartsAfterTheIdleTimeInTheMenuAndAKeyEndsItAtTheNextUpdate) {
  // Four quarter steps bring the clock to exactly 1.0, but the fourth update still compared 0.75.
  // The fifth sees the limit reached and starts the demo.
  for (int i = 0; i < 4; ++i) match.updateAutoplay(0.25f);
  EXPECT_EQ(match.state, GameState::MainMenu) << "the idle second is counted, not yet seen";
  match.updateAutoplay(0.25f);
  EXPECT_EQ(match.state, GameState::BallInHandEnter);
  EXPECT_TRUE(match.autoplay.autoplay_running);
  EXPECT_EQ(services.computerResets, 1);

  // The computer plays both sides while the demo runs.
  services.computerSteps.clear();
  match.step(0.01f);
  EXPECT_EQ(services.computerSteps.size(), 1u);

  // The single step has moved the match on from BallInHandEnter; the key check needs this state.
  ASSERT_EQ(match.state, GameState::BallInHand);
  // The key only brings the idle clock below its limit. The next updateAutoplay() finds the demo
  // running with a low clock, returns to the menu and resets the computer a second time.
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::BallInHand) << "the key does nothing else";
  match.updateAutoplay(0.02f);
  EXPECT_EQ(match.state, GameState::MenuEnter);
  EXPECT_FALSE(match.autoplay.autoplay_running);
  EXPECT_EQ(services.computerResets, 2);
}

TEST_F(DemoMatch, APointerMoveRestartsTheIdleTime) {
  for (int i = 0; i < 3; ++i) match.updateAutoplay(0.25f);
  match.onPointerMove(100.0f, 100.0f);
  // The move discards the 0.75 counted so far, so these four steps end at 1.0, not yet compared.
  // Without the restart the second of them would start the demo.
  for (int i = 0; i < 4; ++i) match.updateAutoplay(0.25f);
  EXPECT_EQ(match.state, GameState::MainMenu);
  EXPECT_FALSE(match.autoplay.autoplay_running);
}

}  // namespace
}  // namespace pool
