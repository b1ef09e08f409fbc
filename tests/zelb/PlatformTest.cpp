// Start, stop and event delivery of the platform: scripted events reach the
// program's callbacks on the stand-in's thread, in order and at their
// times; Finalize stops them; the journal and forced results work end to
// end.

#include <atomic>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Delivery {
  char kind;  // 'k' key, 'm' mouse, 'g' message
  uint32_t code;
  int condition;
  int x, y;
  ZELB_ADDITIONAL_INPUT_INFO_T info;
  Clock::time_point time;
  std::thread::id thread;
};

// Callbacks are plain functions: they record into this log.
struct CallbackLog {
  std::mutex mutex;
  std::vector<Delivery> deliveries;
  void add(Delivery d) {
    d.time = Clock::now();
    d.thread = std::this_thread::get_id();
    std::lock_guard lock(mutex);
    deliveries.push_back(d);
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return deliveries.size();
  }
  std::vector<Delivery> snapshot() {
    std::lock_guard lock(mutex);
    return deliveries;
  }
};
CallbackLog callbackLog;

int onMessage(ZELB_MSG_TYPE_T message, uint32_t param, const uint8_t*, uint16_t) {
  callbackLog.add({'g', static_cast<uint32_t>(message), static_cast<int>(param), 0, 0, {}, {}, {}});
  return 0;
}
int onKey(uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info) {
  callbackLog.add({'k', key, condition, 0, 0, info ? *info : ZELB_ADDITIONAL_INPUT_INFO_T{}, {}, {}});
  return 1;
}
int onMouse(int x, int y, uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info) {
  callbackLog.add({'m', key, condition, x, y, info ? *info : ZELB_ADDITIONAL_INPUT_INFO_T{}, {}, {}});
  return 1;
}
const ZELB_CALLBACKS_T kCallbacks{onMessage, onKey, onMouse, nullptr};

class PlatformEvents : public zelb_test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    std::lock_guard lock(callbackLog.mutex);
    callbackLog.deliveries.clear();
  }
};

TEST_F(PlatformEvents, ScriptedEventsArriveOnAnotherThreadInOrderAndAtTheirTimes) {
  auto start = Clock::now();
  ASSERT_EQ(ZELB_OK, startWithScript("40 key press 28\n"
                                     "80 key release 28\n"
                                     "120 mouse press 272 10 20\n"
                                     "160 message 7 9\n",
                                     kCallbacks));
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 4; }));
  auto got = callbackLog.snapshot();
  const int dueMs[] = {40, 80, 120, 160};
  const char kinds[] = {'k', 'k', 'm', 'g'};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(kinds[i], got[i].kind) << i;
    EXPECT_NE(std::this_thread::get_id(), got[i].thread) << i;
    auto due = start + std::chrono::milliseconds(dueMs[i]);
    EXPECT_GE(got[i].time, due) << "event " << i << " came early";
    // Generous: only catches events that wait for something else.
    EXPECT_LT(got[i].time, due + 2s) << "event " << i << " came late";
  }
  EXPECT_EQ(ZELB_KEY_COND_PRESSED, got[0].condition);
  EXPECT_EQ(ZELB_KEY_COND_RELEASED, got[1].condition);
  EXPECT_EQ(272u, got[2].code);
  EXPECT_EQ(10, got[2].x);
  EXPECT_EQ(20, got[2].y);
  EXPECT_EQ(7u, got[3].code);
  EXPECT_EQ(9, got[3].condition);  // the message parameter
}

TEST_F(PlatformEvents, KeyInfoCarriesTheRawKeyEvent) {
  ASSERT_EQ(ZELB_OK, startWithScript("0 key repeat 103\n", kCallbacks));
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 1; }));
  auto d = callbackLog.snapshot()[0];
  EXPECT_EQ(ZELB_KEY_COND_REPEATED, d.condition);
  EXPECT_EQ(ZELB_INPUT_TYPE_KEY, d.info.type);
  EXPECT_EQ(103, d.info.code);
  EXPECT_EQ(2, d.info.value);
}

TEST_F(PlatformEvents, WheelComesAsRelativeMouseEventWithWordsTheProgramsTest) {
  ASSERT_EQ(ZELB_OK, startWithScript("0 wheel -1 5 6\n", kCallbacks));
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 1; }));
  auto d = callbackLog.snapshot()[0];
  EXPECT_EQ('m', d.kind);
  EXPECT_EQ(ZELB_KEY_COND_RELATIVE, d.condition);
  EXPECT_EQ(0u, d.code);
  uint32_t words[4];
  std::memcpy(words, &d.info, sizeof words);
  EXPECT_EQ(0x80002u, words[2]);
  EXPECT_EQ(static_cast<uint32_t>(-1), words[3]);
}

TEST_F(PlatformEvents, PointerMoveIsAMouseEventWithoutKeyAndNeverAPress) {
  ASSERT_EQ(ZELB_OK, startWithScript("0 move 100 200\n", kCallbacks));
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 1; }));
  auto d = callbackLog.snapshot()[0];
  EXPECT_EQ('m', d.kind);
  EXPECT_EQ(0u, d.code);
  EXPECT_EQ(ZELB_KEY_COND_MOVED, d.condition);
  EXPECT_EQ(100, d.x);
  EXPECT_EQ(200, d.y);
}

TEST_F(PlatformEvents, NullCallbacksAreSkipped) {
  ZELB_CALLBACKS_T onlyMessages{onMessage, nullptr, nullptr, nullptr};
  ASSERT_EQ(ZELB_OK, startWithScript("0 key press 28\n0 move 1 1\n10 message 3\n", onlyMessages));
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 1; }));
  EXPECT_EQ('g', callbackLog.snapshot()[0].kind);
}

TEST_F(PlatformEvents, VirtualClockDeliversExactlyWhatEachStepMakesDue) {
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("0 key press 28\n"
                                           "40 key release 28\n"
                                           "40 mouse press 272 10 20\n"
                                           "resolution+5 message 7 9\n",
                                           kCallbacks));
  EXPECT_EQ(0u, callbackLog.count()) << "scripted time stands still until stepped";
  ASSERT_TRUE(step(0ms));
  EXPECT_EQ(1u, callbackLog.count());
  ASSERT_TRUE(step(39ms));
  EXPECT_EQ(1u, callbackLog.count());
  ASSERT_TRUE(step(1ms));
  EXPECT_EQ(3u, callbackLog.count());
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_SetResolution(1280, 720));  // the milestone at virtual 40
  ASSERT_TRUE(step(4ms));
  EXPECT_EQ(3u, callbackLog.count());
  ASSERT_TRUE(step(1ms));
  auto got = callbackLog.snapshot();
  ASSERT_EQ(4u, got.size());
  const char kinds[] = {'k', 'k', 'm', 'g'};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(kinds[i], got[i].kind) << i;
    EXPECT_NE(std::this_thread::get_id(), got[i].thread) << i;
  }
  EXPECT_EQ(ZELB_KEY_COND_RELEASED, got[1].condition);
  EXPECT_EQ(9, got[3].condition);
}

// A callback that holds the callback thread the way a slow screenshot or
// frame does: on the virtual clock, it moves the clock on from inside.
// Key codes 900 and up hold it for (code - 900) * 10 ms; code 800 logs
// "ready" and code 801 logs "go" (milestones for the script).
struct SpacedDelivery {
  uint32_t code;
  int64_t atMs;  // the virtual clock when the callback was entered
  bool operator==(const SpacedDelivery& o) const { return code == o.code && atMs == o.atMs; }
};
std::mutex spacedMutex;
std::vector<SpacedDelivery> spaced;
int onSlowKey(uint32_t key, ZELB_KEY_COND_T, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
  {
    std::lock_guard lock(spacedMutex);
    spaced.push_back({key, zelb::platform().scriptClockMs()});
  }
  if (key == 800) ZELB_LOG_DBGPrint("ready\n");
  if (key == 801) ZELB_LOG_DBGPrint("go\n");
  if (key >= 900) zelb::platform().advanceScriptClock(std::chrono::milliseconds((key - 900) * 10));
  return 1;
}

struct SpacingCase {
  const char* name;
  const char* script;
  std::vector<SpacedDelivery> expected;
};

void PrintTo(const SpacingCase& c, std::ostream* os) { *os << c.name; }

class ScriptSpacing : public PlatformEvents, public ::testing::WithParamInterface<SpacingCase> {};

// The test steps the clock in 10 ms frames, as a program's loop would see
// it; a held thread makes the events due meanwhile late, and from then on
// the gaps the script wrote count from the moment each late one was
// handed over.
TEST_P(ScriptSpacing, GapsBetweenLinesOfAMilestoneSurviveAHeldCallbackThread) {
  {
    std::lock_guard lock(spacedMutex);
    spaced.clear();
  }
  ZELB_CALLBACKS_T callbacks{nullptr, onSlowKey, nullptr, nullptr};
  ASSERT_EQ(ZELB_OK, startWithVirtualClock(GetParam().script, callbacks));
  ASSERT_TRUE(step(0ms));
  while (zelb::platform().scriptClockMs() < 2000) ASSERT_TRUE(step(10ms));
  std::lock_guard lock(spacedMutex);
  ASSERT_EQ(GetParam().expected.size(), spaced.size());
  for (size_t i = 0; i < spaced.size(); ++i) {
    EXPECT_EQ(GetParam().expected[i].code, spaced[i].code) << i;
    EXPECT_EQ(GetParam().expected[i].atMs, spaced[i].atMs) << "key " << spaced[i].code;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSpacing,
    ::testing::Values(
        SpacingCase{"OnTime", "0 key press 1\n100 key press 2\n300 key press 3\n", {{1, 0}, {2, 100}, {3, 300}}},
        // 2 is handed over 150 ms late: 3 and 4 keep their 100 and 200 ms.
        SpacingCase{"OneLateEvent",
                    "0 key press 925\n100 key press 2\n200 key press 3\n400 key press 4\n",
                    {{925, 0}, {2, 250}, {3, 350}, {4, 550}}},
        // A press, its release and the next move all fall due while the
        // thread is held: they come apart as written, not in one frame.
        SpacingCase{"Burst",
                    "0 key press 950\n100 key press 1\n250 key release 1\n300 key press 2\n",
                    {{950, 0}, {1, 500}, {1, 650}, {2, 700}}},
        // The milestone's lines count from it and keep their gap; the start's
        // line after them was not late and stays where it was written.
        SpacingCase{"MilestoneLinesKeepTheirGap",
                    "0 key press 800\n10 key press 930\nlog=ready+50 key press 1\nlog=ready+150 key press 2\n"
                    "500 key press 3\n",
                    {{800, 0}, {930, 10}, {1, 310}, {2, 410}, {3, 500}}},
        // Lateness of the start's lines does not stretch a milestone reached
        // afterwards: its offsets count from the moment it was reached.
        SpacingCase{"MilestoneReachedAfterALateLineCountsFromItself",
                    "0 key press 930\n100 key press 801\nlog=go+100 key press 1\n",
                    {{930, 0}, {801, 300}, {1, 400}}},
        SpacingCase{"EqualTimesInFileOrder",
                    "0 key press 920\n100 key press 1\n100 key press 2\n100 key press 3\n150 key press 4\n",
                    {{920, 0}, {1, 200}, {2, 200}, {3, 200}, {4, 250}}}),
    [](const ::testing::TestParamInfo<SpacingCase>& info) { return std::string(info.param.name); });

TEST_F(PlatformEvents, MilestoneEventsWaitForTheProgramOnTheSteadyClock) {
  ASSERT_EQ(ZELB_OK, startWithScript("display+0 key press 2\n"
                                     "log=ready+0 key press 3\n",
                                     kCallbacks));
  int id = 0;
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetDisplayId(&id));
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 1; }));
  ZELB_LOG_DBGPrint("program ready\n");
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 2; }));
  auto got = callbackLog.snapshot();
  EXPECT_EQ(2u, got[0].code);
  EXPECT_EQ(3u, got[1].code);
}

TEST_F(PlatformEvents, FinalizeStopsCallbacks) {
  std::string script;
  for (int t = 0; t < 2000; t += 5) script += std::to_string(t) + " key press 2\n";
  ASSERT_EQ(ZELB_OK, startWithVirtualClock(script, kCallbacks));
  ASSERT_TRUE(step(10ms));
  EXPECT_EQ(3u, callbackLog.count());
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Finalize());
  EXPECT_FALSE(step(100ms)) << "the script ends with the platform";
  EXPECT_EQ(3u, callbackLog.count());
}

std::atomic<int> finalizeFromCallbackResult{1};
int finalizingKey(uint32_t, ZELB_KEY_COND_T, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
  finalizeFromCallbackResult = ZELB_SYSTEM_Finalize();
  callbackLog.add({'k', 0, 0, 0, 0, {}, {}, {}});
  return 1;
}

TEST_F(PlatformEvents, FinalizeFromInsideACallbackReturnsAndStopsTheRest) {
  ZELB_CALLBACKS_T callbacks{nullptr, finalizingKey, nullptr, nullptr};
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("0 key press 2\n0 key press 3\n30 key press 4\n", callbacks));
  ASSERT_TRUE(step(0ms));
  // The handler records after its Finalize returned, which may be after
  // the step saw the dispatcher stop.
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 1; }));
  EXPECT_FALSE(step(30ms));
  EXPECT_EQ(1u, callbackLog.count());
  EXPECT_EQ(ZELB_OK, finalizeFromCallbackResult.load());
}

TEST_F(PlatformEvents, LoggingFromInsideACallbackDoesNotBlock) {
  ZELB_CALLBACKS_T callbacks{nullptr,
                             [](uint32_t key, ZELB_KEY_COND_T, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
                               ZELB_LOG_DBGPrint("key %u\n", key);
                               int id = 0;
                               ZELB_SYSTEM_GetDisplayId(&id);
                               callbackLog.add({'k', key, 0, 0, 0, {}, {}, {}});
                               return 1;
                             },
                             nullptr, nullptr};
  ASSERT_EQ(ZELB_OK, startWithScript("0 key press 5\n", callbacks));
  EXPECT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 1; }));
}

TEST_F(PlatformEvents, InitializeTwiceFailsAndFinalizeWithoutStartFails) {
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_SYSTEM_Finalize());
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kCallbacks));
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_SYSTEM_Initialize(0, nullptr, &kCallbacks));
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_Finalize());
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_Initialize(0, nullptr, nullptr));
}

TEST_F(PlatformEvents, ForcedResultIsReturnedWithoutStarting) {
  setenv("KWTV_FORCE", "ZELB_SYSTEM_Initialize=7*1", 1);
  EXPECT_EQ(7, ZELB_SYSTEM_Initialize(0, nullptr, &kCallbacks));
  int id = 0;
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_SYSTEM_GetDisplayId(&id));            // not started
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kCallbacks));  // the count ran out
}

TEST_F(PlatformEvents, JournalListsCallsWithArgumentsAndDeliveries) {
  std::string journal = scratch + "/journal.txt";
  setenv("KWTV_JOURNAL", journal.c_str(), 1);
  ASSERT_EQ(ZELB_OK, startWithScript("0 key press 28\n", kCallbacks));
  ASSERT_TRUE(zelb_test::waitUntil([] { return callbackLog.count() == 1; }));
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_SetResolution(1280, 720));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_S3D_SetAllMode(9, 0));
  ZELB_LOG_DBGPrint("value %d", 42);
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Finalize());
  std::string text = zelb_test::readFile(journal);
  for (const char* expected :
       {"ZELB_SYSTEM_Initialize(0, null, 0x", "=> key(28, 0)", "ZELB_SYSTEM_SetResolution(1280, 720) -> 0",
        "ZELB_S3D_SetAllMode(9, 0) -> -3", "ZELB_LOG_DBGPrint(\"value 42\")", "ZELB_SYSTEM_Finalize() -> 0"})
    EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
  // The delivery ran on the stand-in's thread, the calls on ours.
  auto threadOf = [&](const std::string& what) {
    size_t at = text.find(what);
    size_t lineStart = text.rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    size_t t = text.find(" T", lineStart);
    return text.substr(t + 2, text.find(' ', t + 2) - t - 2);
  };
  EXPECT_NE(threadOf("=> key(28, 0)"), threadOf("ZELB_SYSTEM_SetResolution"));
}

TEST_F(PlatformEvents, UnreadableScriptStillStarts) {
  setenv("KWTV_SCRIPT", (scratch + "/missing.script").c_str(), 1);
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kCallbacks));
}

}  // namespace
