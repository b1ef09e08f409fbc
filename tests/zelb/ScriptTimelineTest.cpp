// When scripted events fall due: offsets from the start or from milestones,
// on the steady clock or on the virtual clock a test steps.
#include "ScriptTimeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zelb::Event;
using zelb::ScriptTimeline;
using Clock = ScriptTimeline::Clock;
using namespace std::chrono_literals;

namespace {

Event keyAt(const std::string& milestone, int64_t offsetMs, uint32_t code) {
  Event ev;
  ev.milestone = milestone;
  ev.timeMs = offsetMs;
  ev.code = code;
  return ev;
}

struct Posted {
  Clock::time_point due;
  uint32_t code;
};

class Timeline : public ::testing::Test {
 protected:
  ScriptTimeline::Post recorder() {
    return [this](Clock::time_point due, Event ev) { posted.push_back({due, ev.code}); };
  }
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> out;
    for (const auto& p : posted) out.push_back(p.code);
    return out;
  }
  ScriptTimeline timeline;
  std::vector<Posted> posted;
};

TEST_F(Timeline, SteadyClockPostsStartEventsAtOnceCountedFromTheStart) {
  auto start = Clock::now() - 1s;
  timeline.begin({keyAt("start", 10, 1), keyAt("start", 20, 2), keyAt("sensors", 0, 3)}, start, false, recorder());
  ASSERT_EQ((std::vector<uint32_t>{1, 2}), codes());
  EXPECT_EQ(start + 10ms, posted[0].due);
  EXPECT_EQ(start + 20ms, posted[1].due);
}

TEST_F(Timeline, SteadyClockPostsMilestoneEventsWhenReachedCountedFromThen) {
  timeline.begin({keyAt("sensors", 0, 1), keyAt("sensors", 40, 2), keyAt("display", 0, 3)}, Clock::now(), false,
                 recorder());
  EXPECT_TRUE(posted.empty());
  auto before = Clock::now();
  timeline.reach("sensors");
  auto after = Clock::now();
  ASSERT_EQ((std::vector<uint32_t>{1, 2}), codes());
  EXPECT_GE(posted[1].due, before + 40ms);
  EXPECT_LE(posted[1].due, after + 40ms);
  timeline.reach("sensors");  // only the first time counts
  EXPECT_EQ(2u, posted.size());
}

TEST_F(Timeline, LogLinesReachEveryLogMilestoneTheyContain) {
  timeline.begin({keyAt("log=first-swap", 0, 1), keyAt("log=drew=ff0000", 0, 2), keyAt("log=swap", 5, 3)}, Clock::now(),
                 false, recorder());
  timeline.logged("probe: drew=00ff00\n");
  EXPECT_TRUE(posted.empty());
  timeline.logged("probe: first-swap\n");
  EXPECT_EQ((std::vector<uint32_t>{1, 3}), codes());
}

TEST_F(Timeline, VirtualClockDeliversOnlyWhatAdvanceMakesDueInTimeOrder) {
  timeline.begin({keyAt("start", 0, 1), keyAt("start", 30, 3), keyAt("start", 10, 2), keyAt("sensors", 5, 9)},
                 Clock::now(), true, recorder());
  EXPECT_TRUE(posted.empty()) << "nothing moves before the first step";
  ASSERT_TRUE(timeline.advance(0ms));
  EXPECT_EQ((std::vector<uint32_t>{1}), codes());
  ASSERT_TRUE(timeline.advance(29ms));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), codes());
  timeline.reach("sensors");  // at virtual 29: its event falls due at 34
  EXPECT_EQ(2u, posted.size());
  ASSERT_TRUE(timeline.advance(5ms));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 9}), codes());
  EXPECT_EQ(34, timeline.virtualNowMs());
}

TEST_F(Timeline, VirtualClockKeepsFileOrderForEqualTimes) {
  timeline.begin({keyAt("start", 5, 1), keyAt("start", 5, 2), keyAt("start", 5, 3)}, Clock::now(), true, recorder());
  ASSERT_TRUE(timeline.advance(100ms));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), codes());
}

TEST_F(Timeline, SteadyClockCannotBeAdvancedAndEndDropsWhatIsPending) {
  timeline.begin({keyAt("sensors", 0, 1)}, Clock::now(), false, recorder());
  EXPECT_FALSE(timeline.advance(10ms));
  timeline.end();
  timeline.reach("sensors");
  EXPECT_TRUE(posted.empty());
}

TEST_F(Timeline, EndStopsTheVirtualClock) {
  timeline.begin({keyAt("start", 10, 1)}, Clock::now(), true, recorder());
  timeline.end();
  EXPECT_FALSE(timeline.advance(10ms));
  EXPECT_TRUE(posted.empty());
}

}  // namespace
