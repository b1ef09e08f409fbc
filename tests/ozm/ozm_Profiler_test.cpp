/*
 * Checks the profiler at two levels: local ozm_Profiler objects with hand-fed times, and the
 * process-wide instance reached through scopes, the macro and the free functions. Points are
 * created first, then entered and left in pairs; entering raises the depth and nesting, leaving
 * adds time and hits. Tests on the shared instance depend on its state, so they reset the counters
 * or compare against a starting value, and they detach the profiler before ending so that later
 * tests find it detached.
 */
#include "ozm_Profiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ozm_Debug.h"
#include "ozm_ProfilerImpl.h"

namespace {

TEST(Profiler, NestedPointsTakeTheDepthAtTheirFirstEntry) {
  ozm_Profiler p;
  int32_t outer = p.createPoint("update", "", 0);
  int32_t inner = p.createPoint("render", "", 0);
  p.enterPoint(outer);
  p.enterPoint(inner);
  // Re-entering the same point raises its nesting to 2 but keeps the depth of 1 it got under
  // outer.
  p.enterPoint(inner);
  EXPECT_EQ(p.point(inner).depth, 1);
  EXPECT_EQ(p.point(inner).nesting, 2);
  // Each leave adds its own time and one hit, also for a nested entry: 10 + 20 gives 30 over two
  // hits.
  p.leavePoint(inner, 10);
  p.leavePoint(inner, 20);
  p.leavePoint(outer, 100);
  EXPECT_EQ(p.point(inner).frameHits, 2);
  EXPECT_EQ(p.point(inner).totalTime, 30u);
  EXPECT_EQ(p.point(outer).depth, 0);
  EXPECT_EQ(p.currentDepth(), 0);
}

TEST(Profiler, BeginFrameClearsFrameCountersAndResetClearsAll) {
  ozm_Profiler p;
  int32_t id = p.createPoint("a", "", 0);
  p.enterPoint(id);
  p.leavePoint(id, 5);
  // A new frame clears frameHits and frameTime only, so the totals survive until reset. The point
  // itself outlives both calls, and its id stays usable.
  p.beginFrame();
  EXPECT_EQ(p.frameNumber(), 1);
  EXPECT_EQ(p.point(id).frameHits, 0);
  EXPECT_EQ(p.point(id).frameTime, 0u);
  EXPECT_EQ(p.point(id).totalHits, 1);
  p.reset();
  EXPECT_EQ(p.frameNumber(), 0);
  EXPECT_EQ(p.point(id).totalHits, 0);
  EXPECT_EQ(p.point(id).totalTime, 0u);
}

TEST(Profiler, FullTableRefusesNewPointsAndNeverWritesPastIt) {
  ozm_Profiler p;
  // Ids are handed out from 0 upward. The same name is used for each point, so this also shows
  // that createPoint does not merge equal names.
  for (int i = 0; i < ozm_Profiler::kMaxPoints; ++i) ASSERT_EQ(p.createPoint("p", "", i), i);
  EXPECT_EQ(p.createPoint("one too many", "", 0), -1);
  EXPECT_EQ(p.pointCount(), 50);
  // With 50 points the valid ids are 0 to 49. Ids just outside that range must change neither the
  // depth nor the last point, whose value stays the 49 it was created with.
  p.enterPoint(-1);
  p.enterPoint(50);
  p.leavePoint(50, 1);
  EXPECT_EQ(p.currentDepth(), 0);
  EXPECT_EQ(p.point(49).value, 49);
}

TEST(Profiler, DumpListsPointsByDepthWithMinusOneAverageForNoHits) {
  ozm_Profiler p;
  int32_t outer = p.createPoint("frame", "", 0);
  int32_t idle = p.createPoint("idle", "", 0);
  p.enterPoint(outer);
  p.leavePoint(outer, 3000);
  // Starting a frame moves the dump to frame 1 and zeroes the frame columns, while 3000 stays in
  // the totals: one hit, so an average of 3000.
  p.beginFrame();
  ::testing::internal::CaptureStdout();
  p.dump();
  std::string out = ::testing::internal::GetCapturedStdout();
  (void)idle;
  std::string expected =
      std::string("Profiler stats for frame #    1:\n") +
      "Depth                    Prof.Point name                FrameT FrHits    TotalT TotHit   AvgT\n" +
      " 0 frame                                                     0     0       3000     1    3000\n" +
      " 0 idle                                                      0     0          0     0      -1\n";
  EXPECT_EQ(out, expected);
}

// One call of the text hook. The text is copied into a string, so it can be compared after the
// hook has returned.
struct Drawn {
  int x;
  int y;
  std::string text;
};
// The hook is a plain function that ignores its context pointer, so it records into a global,
// which the test clears before drawing.
std::vector<Drawn> g_drawn;
void recordText(void*, int x, int y, const char* text) { g_drawn.push_back({x, y, text}); }

TEST(Profiler, DrawStatsPlacesTitlesAndRows) {
  ozm_Profiler p;
  int32_t id = p.createPoint("scene", "", 0);
  p.createPoint("never", "", 0);
  p.enterPoint(id);
  p.leavePoint(id, 4000);
  g_drawn.clear();
  ozm_DbgSetDrawTextFunc(recordText, nullptr);
  p.drawStats(10, 100);
  // Unhooked before the assertions, since a failing ASSERT returns at once and would leave the
  // recorder installed for later tests.
  ozm_DbgSetDrawTextFunc(nullptr, nullptr);
  // Six texts per line: 0 to 5 are the titles, 6 to 11 the scene row, 12 to 17 the never row. The
  // size is asserted first because index 17 is read below.
  ASSERT_GE(g_drawn.size(), 18u);
  EXPECT_EQ(g_drawn[0].text, "Stats #0");
  EXPECT_EQ(g_drawn[1].x, 100);
  EXPECT_EQ(g_drawn[1].text, "T");
  EXPECT_EQ(g_drawn[4].x, 250);
  EXPECT_EQ(g_drawn[4].text, "TH");
  EXPECT_EQ(g_drawn[6].text, "0 scene");
  EXPECT_EQ(g_drawn[6].y, 120);
  // The 4000 passed to leavePoint is shown divided by 1000.
  EXPECT_EQ(g_drawn[7].text, "4");   // frame time in milliseconds
  EXPECT_EQ(g_drawn[9].text, "4");   // total time
  EXPECT_EQ(g_drawn[10].text, "1");  // total hits
  EXPECT_EQ(g_drawn[11].x, 300);
  EXPECT_EQ(g_drawn[11].text, "4");  // average
  EXPECT_EQ(g_drawn[12].text, "0 never");
  // Rows are 15 apart: the first is at 120, 20 below the y of 100 given to drawStats, and the
  // second at 135.
  EXPECT_EQ(g_drawn[12].y, 135);
  // A point without hits shows a dash as its average, where dump prints -1.
  EXPECT_EQ(g_drawn[17].text, "-");
}

// Attaches the process-wide profiler for one test and detaches it after,
// as the program's profiler switch does.
class AttachedProfiler {
 public:
  AttachedProfiler() { ozm_ProfilerAttach(1); }
  ~AttachedProfiler() { ozm_ProfilerAttach(0); }
  // Not copyable, because the destructor of a copy would detach the profiler while the first
  // object still needs it.
  AttachedProfiler(const AttachedProfiler&) = delete;
  AttachedProfiler& operator=(const AttachedProfiler&) = delete;
};

TEST(ProfilerEntryPoints, ScopeEntersAndLeavesTheProcessWidePoint) {
  AttachedProfiler attached;
  // Declared outside the block because the macro's variable ends with the block, while the id is
  // needed after the scope has closed.
  int32_t id;
  {
    OZM_PROFILE_POINT("scoped");
    id = ozmProfiler_PointID;
    EXPECT_EQ(ozm_Profiler::instance().point(id).nesting, 1);
  }
  EXPECT_EQ(ozm_Profiler::instance().point(id).nesting, 0);
  EXPECT_EQ(ozm_Profiler::instance().point(id).totalHits, 1);
  ozm_ProfilerBeginFrame();
  EXPECT_EQ(ozm_Profiler::instance().point(id).frameHits, 0);
  ozm_ProfilerReset();
  EXPECT_EQ(ozm_Profiler::instance().point(id).totalHits, 0);
}

TEST(ProfilerEntryPoints, DetachedScopeCountsNothingAndLeavesTheDepthAlone) {
  ozm_ProfilerReset();
  // A precondition: had an earlier test left the profiler attached, the scope below would count.
  ASSERT_EQ(ozm_profilerAttached, 0) << "the profiler starts detached";
  int32_t id;
  {
    OZM_PROFILE_POINT("detached");
    id = ozmProfiler_PointID;
    EXPECT_EQ(ozm_Profiler::instance().point(id).nesting, 0);
    EXPECT_EQ(ozm_Profiler::instance().currentDepth(), 0);
  }
  EXPECT_EQ(ozm_Profiler::instance().point(id).totalHits, 0);
  EXPECT_EQ(ozm_Profiler::instance().point(id).totalTime, 0u);
  // The point exists all the same, so a later dump names it.
  EXPECT_STREQ(ozm_Profiler::instance().point(id).name, "detached");
}

// A scope whose profiler is attached or detached while it is open: what it
// entered it leaves, what it did not enter it does not leave.
struct AttachSwitch {
  const char* name;
  int32_t attachedAtEntry;
  int32_t attachedAtExit;
  int32_t expectedHits;
};

class ProfilerAttachSwitch : public testing::TestWithParam<AttachSwitch> {};

TEST_P(ProfilerAttachSwitch, ScopeStaysBalanced) {
  const AttachSwitch& c = GetParam();
  ozm_ProfilerReset();
  const int32_t id = ozm_ProfilerCreatePoint(c.name, "", 0);
  ozm_ProfilerAttach(c.attachedAtEntry);
  {
    ozm_ProfilePointScope scope(id);
    // Switches while the scope is open. For on_off the destructor must still leave, or nesting
    // would stay at 1; for off_on it must not, or it would leave a point it never entered.
    ozm_ProfilerAttach(c.attachedAtExit);
  }
  ozm_ProfilerAttach(0);
  EXPECT_EQ(ozm_Profiler::instance().point(id).nesting, 0);
  EXPECT_EQ(ozm_Profiler::instance().currentDepth(), 0);
  EXPECT_EQ(ozm_Profiler::instance().point(id).totalHits, c.expectedHits);
}

INSTANTIATE_TEST_SUITE_P(Switches, ProfilerAttachSwitch,
                         testing::Values(AttachSwitch{"off_off", 0, 0, 0}, AttachSwitch{"on_on", 1, 1, 1},
                                         AttachSwitch{"on_off", 1, 0, 1}, AttachSwitch{"off_on", 0, 1, 0}),
                         [](const testing::TestParamInfo<AttachSwitch>& info) { return info.param.name; });

// A named point passed twice, attached or detached at each pass: the first
// pass makes it whatever the switch, and only attached passes count.
struct NamedPointPasses {
  const char* name;
  int32_t attachedAtFirst;
  int32_t attachedAtSecond;
  int32_t expectedHits;
};

class ProfilerNamedPoint : public testing::TestWithParam<NamedPointPasses> {};

TEST_P(ProfilerNamedPoint, IsMadeOnceAtTheFirstPassAndCountsTheAttachedPasses) {
  const NamedPointPasses& c = GetParam();
  ozm_ProfilerReset();
  // The scope's constructor gets the address of this variable and stores the new id in it, so the
  // second pass finds the point already made.
  int32_t point = OZM_PROFILE_POINT_UNMADE;
  const int32_t passes[] = {c.attachedAtFirst, c.attachedAtSecond};
  int32_t madeAs = OZM_PROFILE_POINT_UNMADE;
  for (int32_t attached : passes) {
    ozm_ProfilerAttach(attached);
    {
      ozm_ProfilePointScope scope(&point, c.name);
      // The switch value doubles as the expected depth: 1 inside an entered scope, 0 when
      // detached.
      EXPECT_EQ(ozm_Profiler::instance().currentDepth(), attached);
    }
    ASSERT_GE(point, 0) << "a pass makes the point";
    // Keeps the id from the first pass, to be compared with the one after the second.
    if (madeAs == OZM_PROFILE_POINT_UNMADE) madeAs = point;
    EXPECT_EQ(point, madeAs) << "a later pass makes no second point";
  }
  ozm_ProfilerAttach(0);
  EXPECT_STREQ(ozm_Profiler::instance().point(point).name, c.name);
  EXPECT_EQ(ozm_Profiler::instance().point(point).totalHits, c.expectedHits);
  EXPECT_EQ(ozm_Profiler::instance().point(point).nesting, 0);
  EXPECT_EQ(ozm_Profiler::instance().currentDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Passes, ProfilerNamedPoint,
                         testing::Values(NamedPointPasses{"named_off_off", 0, 0, 0},
                                         NamedPointPasses{"named_off_on", 0, 1, 1},
                                         NamedPointPasses{"named_on_off", 1, 0, 1},
                                         NamedPointPasses{"named_on_on", 1, 1, 2}),
                         [](const testing::TestParamInfo<NamedPointPasses>& info) { return info.param.name; });

// The macro's point, reached first while detached, counts from the first
// pass made while attached.
TEST(ProfilerEntryPoints, PointFirstReachedDetachedCountsOnceAttached) {
  ozm_ProfilerReset();
  int32_t id = OZM_PROFILE_POINT_UNMADE;
  // The same macro line runs three times, so it refers to one point. Each scope closes at the end
  // of its iteration, before the next call changes the switch; passes two and three give the two
  // hits.
  for (int32_t attached : {0, 1, 1}) {
    ozm_ProfilerAttach(attached);
    OZM_PROFILE_POINT("reached_detached");
    id = ozmProfiler_PointID;
  }
  ozm_ProfilerAttach(0);
  ASSERT_GE(id, 0);
  EXPECT_EQ(ozm_Profiler::instance().point(id).totalHits, 2);
  EXPECT_EQ(ozm_Profiler::instance().currentDepth(), 0);
}

// A named point the full table refused keeps -1: attached or not, its scope
// enters nothing and makes no point.
TEST(ProfilerEntryPoints, NamedScopeOnARefusedPointEntersNothing) {
  for (int32_t attached : {0, 1}) {
    ozm_ProfilerAttach(attached);
    // This has to differ from OZM_PROFILE_POINT_UNMADE; otherwise the scope would take the point
    // for a new one and create it.
    int32_t point = -1;
    {
      ozm_ProfilePointScope scope(&point, "refused");
      EXPECT_EQ(ozm_Profiler::instance().currentDepth(), 0) << "attached " << attached;
    }
    EXPECT_EQ(point, -1);
  }
  ozm_ProfilerAttach(0);
}

TEST(ProfilerEntryPoints, ScopeOnARefusedPointIsIgnoredWhenAttached) {
  AttachedProfiler attached;
  // Compared with the depth at the start, so the test shows that the scope changes nothing
  // whatever that depth is.
  const int32_t depth = ozm_Profiler::instance().currentDepth();
  {
    ozm_ProfilePointScope scope(-1);
    EXPECT_EQ(ozm_Profiler::instance().currentDepth(), depth);
  }
  EXPECT_EQ(ozm_Profiler::instance().currentDepth(), depth);
}

}  // namespace
