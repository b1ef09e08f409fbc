// When scripted events fall due: offsets from the start or from milestones,
// on the steady clock or on the virtual clock a test steps.
#include "ScriptTimeline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using zelb::Event;
using zelb::ScriptTimeline;
using Clock = ScriptTimeline::Clock;
using namespace std::chrono_literals;

namespace {

// The code serves as a label: tests number their events and compare the order in which the numbers
// are posted.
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
  // A dispatcher that hands every event over exactly when it falls due
  // (the timeline schedules a milestone's next line only then).
  ScriptTimeline::Post recorder() {
    // handedOver() is called from inside the post, so the timeline has to allow re-entry: with
    // lines at 10 and 20 ms, begin() posts the first, is told of its hand-over and posts the
    // second before it returns.
    return [this](Clock::time_point due, Event ev) {
      // Recorded before the hand-over, because that call may post the next line from within
      // itself; the other order would turn the list around.
      posted.push_back({due, ev.code});
      timeline.handedOver(ev.scriptTicket, due);
    };
  }
  // A dispatcher that only records: the test hands events over itself.
  ScriptTimeline::Post holder() {
    return [this](Clock::time_point due, Event ev) {
      posted.push_back({due, ev.code});
      // Filled together with posted, so tickets[i] belongs to posted[i].
      tickets.push_back(ev.scriptTicket);
    };
  }
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> out;
    for (const auto& p : posted) out.push_back(p.code);
    return out;
  }
  ScriptTimeline timeline;
  std::vector<Posted> posted;
  std::vector<uint64_t> tickets;
};

TEST_F(Timeline, SteadyClockPostsStartEventsAtOnceCountedFromTheStart) {
  // A start one second in the past shows that due times count from the given start and not from
  // the moment of the call.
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
  // reach() is given no time, so the due time can only be bracketed: it lies 40 ms after some
  // moment between these two clock readings.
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
  // The text after log= may stand anywhere in the logged line. "probe: first-swap" contains both
  // first-swap and swap, so events 1 and 3 are posted, while drew=00ff00 does not contain
  // drew=ff0000.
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
  // A step of zero moves no time but still delivers what is due at 0.
  ASSERT_TRUE(timeline.advance(0ms));
  EXPECT_EQ((std::vector<uint32_t>{1}), codes());
  // Virtual time is now 29, one short of the event at 30.
  ASSERT_TRUE(timeline.advance(29ms));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), codes());
  timeline.reach("sensors");  // at virtual 29: its event falls due at 34
  EXPECT_EQ(2u, posted.size());
  ASSERT_TRUE(timeline.advance(5ms));
  // The step from 29 to 34 covers the event at 30 and, with its end included, the one at 34.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 9}), codes());
  EXPECT_EQ(34, timeline.virtualNowMs());
}

TEST_F(Timeline, VirtualClockKeepsFileOrderForEqualTimes) {
  timeline.begin({keyAt("start", 5, 1), keyAt("start", 5, 2), keyAt("start", 5, 3)}, Clock::now(), true, recorder());
  ASSERT_TRUE(timeline.advance(100ms));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), codes());
}

// One script on the start milestone; the three lists run in parallel, with one entry for each
// line.
struct HandOverCase {
  const char* name;
  // Offsets of the start's lines; each is handed over `lateMs[i]` after
  // it fell due.
  std::vector<int64_t> offsetsMs;
  std::vector<int64_t> lateMs;
  // When each line falls due, counted from the start.
  std::vector<int64_t> dueMs;
};

// Without this, GoogleTest would show a failing parameter as raw bytes.
void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class SteadyHandOver : public Timeline, public ::testing::WithParamInterface<HandOverCase> {};

// Hands each posted event over at a chosen moment and checks when the next
// line of the milestone is posted to fall due: never sooner after the
// actual hand-over than the script's gap.
TEST_P(SteadyHandOver, NextLineCountsItsGapFromTheLateHandOver) {
  const auto& c = GetParam();
  // Ten seconds back keeps the chosen hand-over moments in the past; the latest one is 550 ms
  // after the start.
  const auto start = Clock::now() - 10s;
  std::vector<Event> events;
  for (size_t i = 0; i < c.offsetsMs.size(); ++i) events.push_back(keyAt("start", c.offsetsMs[i], uint32_t(i + 1)));
  timeline.begin(std::move(events), start, false, holder());
  for (size_t i = 0; i < c.dueMs.size(); ++i) {
    // This has to hold before indexing: posted[i] and tickets[i] exist only if the previous
    // hand-over posted a line.
    ASSERT_EQ(i + 1, posted.size()) << "only the next line of a milestone is posted";
    EXPECT_EQ(start + std::chrono::milliseconds(c.dueMs[i]), posted[i].due) << "line " << i + 1;
    EXPECT_EQ(i + 1, posted[i].code);
    // This call posts the next line, which the next round of the loop checks.
    timeline.handedOver(tickets[i], posted[i].due + std::chrono::milliseconds(c.lateMs[i]));
  }
  EXPECT_EQ(c.dueMs.size(), posted.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SteadyHandOver,
    ::testing::Values(HandOverCase{"OnTime", {0, 100, 300}, {0, 0, 0}, {0, 100, 300}},
                      HandOverCase{"OneLate", {0, 100, 200, 400}, {0, 150, 0, 0}, {0, 100, 350, 550}},
                      HandOverCase{"LatenessAddsUp", {0, 100, 200}, {40, 60, 0}, {0, 140, 300}},
                      HandOverCase{"EqualTimesStayTogether", {100, 100, 100}, {30, 0, 0}, {100, 130, 130}}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.name); });

TEST_F(Timeline, HandOverOfAnUnknownOrRepeatedTicketChangesNothing) {
  const auto start = Clock::now();
  timeline.begin({keyAt("start", 0, 1), keyAt("start", 100, 2), keyAt("start", 200, 3)}, start, false, holder());
  ASSERT_EQ(1u, posted.size());
  // Neither 0 nor a number far beyond the first ticket is outstanding, so the second line must
  // stay unposted.
  timeline.handedOver(0, start + 1s);
  timeline.handedOver(tickets[0] + 100, start + 1s);
  EXPECT_EQ(1u, posted.size());
  timeline.handedOver(tickets[0], start);
  ASSERT_EQ(2u, posted.size());
  // The third line is still waiting, so a repeat that counted would post it.
  timeline.handedOver(tickets[0], start + 5s);  // again: not outstanding any more
  ASSERT_EQ(2u, posted.size());
  EXPECT_EQ(start + 100ms, posted[1].due);
}

TEST_F(Timeline, MilestonesKeepTheirOwnLateness) {
  const auto start = Clock::now() - 10s;
  timeline.begin({keyAt("start", 0, 1), keyAt("start", 100, 2), keyAt("sensors", 0, 3), keyAt("sensors", 50, 4)}, start,
                 false, holder());
  ASSERT_EQ(1u, posted.size());
  timeline.handedOver(tickets[0], start + 500ms);  // start's clock is 500 ms behind
  ASSERT_EQ(2u, posted.size());
  // The hand-over at 500 plus the script's gap of 100.
  EXPECT_EQ(start + 600ms, posted[1].due);
  auto before = Clock::now();
  timeline.reach("sensors");
  ASSERT_EQ(3u, posted.size());
  EXPECT_GE(posted[2].due, before) << "a milestone counts from when it was reached, whatever the start's lateness";
  EXPECT_LE(posted[2].due, Clock::now());
  timeline.handedOver(tickets[2], posted[2].due);
  ASSERT_EQ(4u, posted.size());
  // The gap of 50 counts from this milestone's own punctual hand-over; the 500 ms lost on the
  // start lines do not appear.
  EXPECT_EQ(posted[2].due + 50ms, posted[3].due);
}

TEST_F(Timeline, SteadyClockCannotBeAdvancedAndEndDropsWhatIsPending) {
  timeline.begin({keyAt("sensors", 0, 1)}, Clock::now(), false, recorder());
  EXPECT_FALSE(timeline.advance(10ms));
  timeline.end();
  // Without end() this would post the event at once, because its offset is 0.
  timeline.reach("sensors");
  EXPECT_TRUE(posted.empty());
}

TEST_F(Timeline, EndStopsTheVirtualClock) {
  timeline.begin({keyAt("start", 10, 1)}, Clock::now(), true, recorder());
  // Ends before the first step, so the event at 10 is still pending when advance() would have made
  // it due.
  timeline.end();
  EXPECT_FALSE(timeline.advance(10ms));
  EXPECT_TRUE(posted.empty());
}

}  // namespace
