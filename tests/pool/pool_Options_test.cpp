// Start-up options from argument vectors, and frame pacing on a stepped
// clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pool_Options.h"
#include "pool_Pacing.h"
#include "pool_SteppedClock.h"

namespace pool {
namespace {

// Kept at namespace scope because recordHint is a plain function with no object to store into.
// parse empties it before each run.
std::vector<std::pair<std::string, std::string>> hints;
// Copies both texts into strings, so the record does not depend on how long the caller's pointers
// stay valid.
void recordHint(const char* name, const char* value) { hints.emplace_back(name, value); }

// Parses the vector (program name first) and answers what was logged.
std::string parse(std::vector<std::string> args) {
  // The options are globals, so without the reset a flag set by one parse would still be set in
  // the next.
  resetStartOptions();
  hints.clear();
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which is a by-value copy and therefore writable.
  // It must not be changed from here on, or the pointers could dangle.
  for (std::string& arg : args) argv.push_back(arg.data());
  // The vector ends in a null entry, as main's does; the parser must not
  // read it (or past it) as a value.
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  // The count comes from args and so leaves out the null entry, just as argc does.
  parseStartOptions(static_cast<int>(args.size()), argv.data(), &recordHint);
  return testing::internal::GetCapturedStdout();
}

TEST(StartOptions, LogsTheArgumentVectorAfterTheProgramName) {
  std::string log = parse({"durnsey", "a", "--profiler", "b"});
  // Words that are not options, such as "a" and "b", are listed all the same, and the option
  // between them still takes effect.
  EXPECT_EQ(log, "arv:\n    <a>\n    <--profiler>\n    <b>\n");
  EXPECT_TRUE(durnsey_profiler);
  EXPECT_EQ(parse({"durnsey"}), "arv:\n");
}

// One row of the table: the arguments without the program name, then the expected globals. The
// rows are filled by position, so the order of the six flags here must match theirs. The name
// becomes part of the test's name and must therefore consist of letters, digits or underscores.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  bool test, dontQuit, botsPlay, testPause, profiler, loadAsync;
  const char* testcase;
  float timeFactor;
  size_t hintCount;
};

// Lets GoogleTest print a row by its name; without it a failure would show the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.name; }

class StartOptionTable : public testing::TestWithParam<OptionCase> {};

TEST_P(StartOptionTable, SetsTheGlobals) {
  const OptionCase& c = GetParam();
  std::vector<std::string> args{"durnsey"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  parse(args);
  EXPECT_EQ(durnsey_test, c.test);
  EXPECT_EQ(durnsey_test_dont_quit_after_update, c.dontQuit);
  EXPECT_EQ(durnsey_bots_test, c.botsPlay);
  EXPECT_EQ(durnsey_test_pause, c.testPause);
  EXPECT_EQ(durnsey_profiler, c.profiler);
  EXPECT_EQ(durnsey_load_async, c.loadAsync);
  EXPECT_EQ(durnsey_testcase_name, c.testcase);
  EXPECT_FLOAT_EQ(durnsey_time_factor, c.timeFactor);
  EXPECT_TRUE(std::isfinite(durnsey_time_factor));
  // The same for all the rows: none of the options listed changes these two. In particular,
  // "--test-pause" sets durnsey_test_pause and leaves durnsey_pause false.
  EXPECT_TRUE(durnsey_wip_collision_exact);
  EXPECT_FALSE(durnsey_pause);
  EXPECT_EQ(hints.size(), c.hintCount);
}

// Without arguments loadAsync is the one flag that is true, and "--no-async-load" turns it off. A
// text that is no number reads as 0, not as the default of 1. When an option is repeated, the
// later value replaces the earlier: 2, then 3, gives 3.
INSTANTIATE_TEST_SUITE_P(
    Table, StartOptionTable,
    testing::Values(
        OptionCase{"None", {}, false, false, false, false, false, true, "", 1.0f, 0},
        OptionCase{"Flags",
                   {"--test", "--test-dont-quit-after-update", "--bots-play", "--profiler", "--no-async-load"},
                   true,
                   true,
                   true,
                   false,
                   true,
                   false,
                   "",
                   1.0f,
                   0},
        OptionCase{"TestPause", {"--test-pause"}, false, false, false, true, false, true, "", 1.0f, 0},
        OptionCase{"Testcase", {"--testcase", "endgame"}, false, false, false, false, false, true, "endgame", 1.0f, 0},
        OptionCase{"TimeFactor", {"--time-factor", "2.5"}, false, false, false, false, false, true, "", 2.5f, 0},
        OptionCase{"TimeFactorNotANumberReadsZero",
                   {"--time-factor", "fast"},
                   false,
                   false,
                   false,
                   false,
                   false,
                   true,
                   "",
                   0.0f,
                   0},
        // Beyond a float's range a conversion would be undefined: the
        // largest float instead.
        OptionCase{"TimeFactorBeyondAFloatIsTheLargestFloat",
                   {"--time-factor", "1e300"},
                   false,
                   false,
                   false,
                   false,
                   false,
                   true,
                   "",
                   3.40282347e38f,
                   0},
        // The value is examined as an option as well.
        OptionCase{"ValueIsAlsoAnOption",
                   {"--testcase", "--bots-play"},
                   false,
                   false,
                   true,
                   false,
                   false,
                   true,
                   "--bots-play",
                   1.0f,
                   0},
        OptionCase{"AngleUseWarpIsAHint", {"--angle-use-warp"}, false, false, false, false, false, true, "", 1.0f, 1},
        OptionCase{"PrefixesAreNotOptions",
                   {"--test-", "--testing", "-test", "--no-async"},
                   false,
                   false,
                   false,
                   false,
                   false,
                   true,
                   "",
                   1.0f,
                   0},
        OptionCase{"LastOfSeveralValuesWins",
                   {"--time-factor", "2", "--time-factor", "3"},
                   false,
                   false,
                   false,
                   false,
                   false,
                   true,
                   "",
                   3.0f,
                   0}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(StartOptions, AngleUseWarpPassesTheRendererHint) {
  parse({"durnsey", "--angle-use-warp"});
  // An assertion that ends the test, since hints[0] below needs an entry to exist.
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].first, "angle-use-warp");
  EXPECT_EQ(hints[0].second, "true");
}

TEST(StartOptions, ValueOptionAsTheLastArgumentIsIgnoredWithOneLine) {
  // With the option last, the entry after it is the closing null. The argument list is logged
  // first, then the line about the missing value; the defaults stay, and the "--profiler" before
  // it still counts.
  for (const char* option : {"--testcase", "--time-factor"}) {
    std::string log = parse({"durnsey", "--profiler", option});
    EXPECT_EQ(log, std::string("arv:\n    <--profiler>\n    <") + option + ">\noption " + option +
                       " has no value: ignored\n");
    EXPECT_EQ(durnsey_testcase_name, "");
    EXPECT_FLOAT_EQ(durnsey_time_factor, 1.0f);
    EXPECT_TRUE(durnsey_profiler);
  }
}

using pool_test::SteppedClock;

// The units differ: the time since the previous frame is in microseconds, the sleeps are in
// milliseconds and the resulting frame time is in seconds.
struct PacingCase {
  const char* name;
  uint64_t sincePreviousMicros;
  std::vector<uint32_t> sleeps;
  float frameTime;
};

std::ostream& operator<<(std::ostream& out, const PacingCase& c) { return out << c.name; }

class FramePacing : public testing::TestWithParam<PacingCase> {};

TEST_P(FramePacing, SleepsToTwentyMillisecondsAndClampsToOneSecond) {
  const PacingCase& c = GetParam();
  SteppedClock clock{1'000'000};
  FramePacer pacer(clock);
  pacer.restart();
  // Moves the clock on after the restart, as if the frame's work had taken this long.
  clock.now += c.sincePreviousMicros;
  float frameTime = pacer.pace();
  EXPECT_EQ(clock.sleeps, c.sleeps);
  EXPECT_FLOAT_EQ(frameTime, c.frameTime);
  // Holds for the stall too: the frame time is cut to one second, but the next frame starts from
  // the clock's real time, so the other two seconds are not carried over.
  EXPECT_EQ(pacer.last_frame_start, clock.now);
}

INSTANTIATE_TEST_SUITE_P(Table, FramePacing,
                         testing::Values(PacingCase{"FiveMillisecondsSleepsFifteen", 5'000, {15}, 0.020f},
                                         PacingCase{"PartMillisecondsRoundDown", 5'700, {15}, 0.0207f},
                                         PacingCase{"ImmediateUpdateSleepsTwenty", 0, {20}, 0.020f},
                                         PacingCase{"NineteenPointNineSleepsOne", 19'900, {1}, 0.0209f},
                                         PacingCase{"TwentyDoesNotSleep", 20'000, {}, 0.020f},
                                         PacingCase{"LongFrameIsItsOwnLength", 250'000, {}, 0.25f},
                                         PacingCase{"ThreeSecondStallIsOneSecond", 3'000'000, {}, 1.0f}),
                         [](const testing::TestParamInfo<PacingCase>& info) { return std::string(info.param.name); });

TEST(FramePacing, EachFrameStartsWhereThePreviousMeasurementEnded) {
  SteppedClock clock{1'000'000};
  FramePacer pacer(clock);
  pacer.restart();
  clock.now += 30'000;
  EXPECT_FLOAT_EQ(pacer.pace(), 0.030f);
  // Counted from the end of the first measurement, 12 milliseconds have passed, so 8 are slept to
  // make 20. Counted from the restart it would be 42, with no sleep at all. The first frame, at
  // 30, adds nothing to the list of sleeps.
  clock.now += 12'000;
  EXPECT_FLOAT_EQ(pacer.pace(), 0.020f);
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{8});
}

}  // namespace
}  // namespace pool
