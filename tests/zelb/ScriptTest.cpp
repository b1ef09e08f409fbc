/*
 * Feeds script text to parseScript and checks the events and errors that come out. A line holds a
 * time, an event word and its arguments; a good line becomes one Event, a bad one becomes an error
 * string, and the lines around it are still read. Environment values reach the parser through a
 * lookup function, so the tests pass their own maps and leave the process environment alone.
 * Single good lines go through onlyEvent(), while the tests for ordering, screenshots and rejected
 * lines call the parser directly.
 */
#include "Script.h"

#include <map>

#include <gtest/gtest.h>

using zelb::Event;
using zelb::parseScript;

namespace {

// The lambda holds its own copy of the map, so the lookup stays usable after this function's
// parameter is gone.
zelb::EnvLookup envOf(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    // A std::map with the default ordering cannot be searched by string_view, hence the temporary
    // string.
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

const zelb::EnvLookup noEnv = envOf({});

// Uses EXPECT because ASSERT needs a function that returns void. If nothing was parsed, a default
// Event is returned, so the caller never reads past the end of the list.
Event onlyEvent(const std::string& line) {
  auto parsed = parseScript(line, noEnv);
  EXPECT_TRUE(parsed.errors.empty()) << (parsed.errors.empty() ? "" : parsed.errors[0]);
  EXPECT_EQ(1u, parsed.events.size());
  return parsed.events.empty() ? Event{} : parsed.events[0];
}

TEST(ScriptEvents, ReadsKeyWithConditionAndLinuxCode) {
  Event ev = onlyEvent("120 key press 28");
  EXPECT_EQ(Event::Kind::Key, ev.kind);
  EXPECT_EQ(120, ev.timeMs);
  EXPECT_EQ(28u, ev.code);
  EXPECT_EQ(ZELB_KEY_COND_PRESSED, ev.condition);

  EXPECT_EQ(ZELB_KEY_COND_RELEASED, onlyEvent("0 key release 412").condition);
  EXPECT_EQ(ZELB_KEY_COND_REPEATED, onlyEvent("0 key repeat 103").condition);
}

TEST(ScriptEvents, ReadsMouseButtonAtPosition) {
  Event ev = onlyEvent("5 mouse press 272 640 -3");
  EXPECT_EQ(Event::Kind::Mouse, ev.kind);
  EXPECT_EQ(272u, ev.code);
  EXPECT_EQ(640, ev.x);
  // Coordinates may be negative, unlike key codes, where -1 is rejected.
  EXPECT_EQ(-3, ev.y);
}

TEST(ScriptEvents, MoveAndWheelCarryTheirConditions) {
  Event move = onlyEvent("5 move 10 20");
  EXPECT_EQ(Event::Kind::Move, move.kind);
  EXPECT_EQ(ZELB_KEY_COND_MOVED, move.condition);
  EXPECT_EQ(10, move.x);
  EXPECT_EQ(20, move.y);

  // The wheel step comes before the position: -1 is the delta and 3 is x.
  Event wheel = onlyEvent("5 wheel -1 3 4");
  EXPECT_EQ(Event::Kind::Wheel, wheel.kind);
  EXPECT_EQ(ZELB_KEY_COND_RELATIVE, wheel.condition);
  EXPECT_EQ(-1, wheel.delta);
  EXPECT_EQ(3, wheel.x);
}

TEST(ScriptEvents, ReadsSensorValuesInOrder) {
  // Sensor kind 4 takes three values and kind 8 takes four; the rejected lines further down give
  // each of them one too few.
  Event accel = onlyEvent("7 sensor 4 0.5 -9.81 1e-3");
  EXPECT_EQ(Event::Kind::Sensor, accel.kind);
  EXPECT_EQ(4, accel.sensorKind);
  EXPECT_FLOAT_EQ(0.5f, accel.values[0]);
  EXPECT_FLOAT_EQ(-9.81f, accel.values[1]);
  EXPECT_FLOAT_EQ(0.001f, accel.values[2]);

  Event orientation = onlyEvent("7 sensor 8 1 0.25 0.5 0.75");
  EXPECT_FLOAT_EQ(1.0f, orientation.values[0]);  // w first
  EXPECT_FLOAT_EQ(0.75f, orientation.values[3]);
}

TEST(ScriptEvents, ReadsMessageWithOptionalParameter) {
  Event plain = onlyEvent("3000 message 3");
  EXPECT_EQ(Event::Kind::Message, plain.kind);
  EXPECT_EQ(3, plain.message);
  EXPECT_EQ(0u, plain.param);
  EXPECT_EQ(9u, onlyEvent("1 message 4 9").param);
}

TEST(ScriptEvents, PauseAndResumeAreTheTvsBackgroundMessages) {
  Event pause = onlyEvent("log=first+500 pause");
  EXPECT_EQ(Event::Kind::Message, pause.kind);
  EXPECT_EQ(ZELB_MSG_PAUSE, pause.message);
  EXPECT_EQ("log=first", pause.milestone);
  Event resume = onlyEvent("700 resume");
  EXPECT_EQ(Event::Kind::Message, resume.kind);
  EXPECT_EQ(ZELB_MSG_RESUME, resume.message);
  // pause takes no argument, so the extra 1 makes the line an error.
  EXPECT_FALSE(parseScript("10 pause 1", noEnv).errors.empty());
}

TEST(ScriptEvents, SkipsCommentsAndBlankLines) {
  // Only the key line gives an event. The comment line, the empty line and the line of spaces are
  // skipped, and the trailing comment with its carriage return does not disturb the key code.
  auto parsed = parseScript("# a comment\n\n  \n10 key press 2 # trailing\r\n", noEnv);
  EXPECT_TRUE(parsed.errors.empty());
  ASSERT_EQ(1u, parsed.events.size());
  EXPECT_EQ(2u, parsed.events[0].code);
}

TEST(ScriptEvents, OrdersByTimeKeepingFileOrderForEqualTimes) {
  // The line at 30 moves from first to last, while the two lines at 10 keep 2 before 3. An
  // unstable sort could swap those two.
  auto parsed = parseScript("30 key press 4\n10 key press 2\n10 key press 3\n", noEnv);
  ASSERT_EQ(3u, parsed.events.size());
  EXPECT_EQ(2u, parsed.events[0].code);
  EXPECT_EQ(3u, parsed.events[1].code);
  EXPECT_EQ(4u, parsed.events[2].code);
}

TEST(ScriptScreenshots, ResolvesRelativePathInScreenshotDirectory) {
  auto parsed = parseScript("2500 screenshot shot.png", envOf({{"KWTV_SCREENSHOT_DIR", "/out"}}));
  ASSERT_EQ(1u, parsed.events.size());
  EXPECT_EQ("/out/shot.png", parsed.events[0].path);
}

TEST(ScriptScreenshots, ExpandsVariablesAndKeepsAbsolutePaths) {
  auto parsed =
      parseScript("1 screenshot ${SHOTS}/a.png", envOf({{"SHOTS", "/tmp/x"}, {"KWTV_SCREENSHOT_DIR", "/ignored"}}));
  ASSERT_EQ(1u, parsed.events.size());
  // The expanded path begins with a slash, so the screenshot directory is not put in front. That
  // works only if variables are expanded before the path is tested for being absolute.
  EXPECT_EQ("/tmp/x/a.png", parsed.events[0].path);
}

TEST(ScriptScreenshots, NamesAnUnnamedScreenshotAfterItsTime) {
  auto parsed = parseScript("1500 screenshot", noEnv);
  ASSERT_EQ(1u, parsed.events.size());
  EXPECT_EQ("screenshot-1500.png", parsed.events[0].path);
}

struct TimeCase {
  const char* word;
  // What the offset counts from; a bare number such as 120 counts from "start".
  const char* milestone;
  int64_t offsetMs;
};

class ScriptTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ScriptTimes, ReadAnOffsetFromTheStartOrFromAMilestone) {
  Event ev = onlyEvent(std::string(GetParam().word) + " key press 28");
  EXPECT_EQ(GetParam().milestone, ev.milestone);
  EXPECT_EQ(GetParam().offsetMs, ev.timeMs);
}

// The offset follows the last plus sign, so log=a+b+7 splits into log=a+b and 7. Offsets may be
// hexadecimal: 0x10 is 16.
INSTANTIATE_TEST_SUITE_P(Words, ScriptTimes,
                         ::testing::Values(TimeCase{"120", "start", 120}, TimeCase{"start+5", "start", 5},
                                           TimeCase{"sensors+0", "sensors", 0}, TimeCase{"display+250", "display", 250},
                                           TimeCase{"resolution+0x10", "resolution", 16},
                                           TimeCase{"log=first-swap+50", "log=first-swap", 50},
                                           TimeCase{"log=a+b+7", "log=a+b", 7}));

struct BadLine {
  const char* line;
};

class ScriptRejects : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScriptRejects, BadLineWithItsLineNumberAndKeepsTheRest) {
  std::string text = std::string("1 key press 28\n") + GetParam().line + "\n2 key release 28\n";
  auto parsed = parseScript(text, noEnv);
  ASSERT_EQ(1u, parsed.errors.size()) << GetParam().line;
  // rfind with position 0 can match only at the very start, which makes this a test for the
  // prefix.
  EXPECT_EQ(0u, parsed.errors[0].rfind("line 2:", 0)) << parsed.errors[0];
  EXPECT_EQ(2u, parsed.events.size());
}

// The long numbers probe the limits: -9223372036854775808 still fits int64_t but is negative, the
// value below it does not fit, and -2147483649 is one below the int32_t range. The last lines have
// broken time words: a name that is no milestone, a signed or empty offset, or an empty name.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptRejects,
    ::testing::Values(BadLine{"-5 key press 28"}, BadLine{"abc key press 28"}, BadLine{"10"}, BadLine{"10 key hold 28"},
                      BadLine{"10 key press"}, BadLine{"10 key press 28 29"}, BadLine{"10 key press 99999999999"},
                      BadLine{"10 key press -1"}, BadLine{"10 mouse press 272 1"}, BadLine{"10 wheel 0"},
                      BadLine{"10 sensor 3 1 2 3"}, BadLine{"10 sensor 4 1 2"}, BadLine{"10 sensor 8 1 2 3"},
                      BadLine{"10 sensor 4 1 x 3"}, BadLine{"10 sensor 4 1 nan 3"}, BadLine{"10 message"},
                      BadLine{"10 media 0"}, BadLine{"10 media x 1"}, BadLine{"10 screenshot a b"},
                      BadLine{"10 screenshot ${OPEN"}, BadLine{"10 teleport 1 2"},
                      BadLine{"-9223372036854775808 key press 28"}, BadLine{"-9223372036854775809 key press 28"},
                      BadLine{"10 move -2147483649 0"}, BadLine{"swap+10 key press 28"},
                      BadLine{"sensors+-1 key press 28"}, BadLine{"log=+10 key press 28"},
                      BadLine{"sensors+ key press 28"}, BadLine{"+10 key press 28"}));

TEST(ScriptNumbers, TakesTheMostNegativeValueOfEachField) {
  // 0x80000000 is one more than INT32_MAX, so it fits the field only when taken together with its
  // minus sign.
  auto parsed = parseScript("10 move -2147483648 -0x80000000\n", noEnv);
  // The message is built only when the assertion fails, so errors[0] is not read from an empty
  // list.
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
  ASSERT_EQ(1u, parsed.events.size());
  EXPECT_EQ(INT32_MIN, parsed.events[0].x);
  EXPECT_EQ(INT32_MIN, parsed.events[0].y);
}

}  // namespace
