// The kick tuning files: the parameter lines, the defaults, which file a
// kick position reads, and the attribute through which the swing pulls it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "GestureMapping.h"
#include "SwingTestSupport.h"

namespace {

// Feeds the text to the stream loader directly, so the line rules can be tested without a folder;
// the loader tests further down go through real files.
GestureMapping parse(const std::string& text) {
  std::istringstream stream(text);
  return loadMapping(stream);
}

TEST(GestureMapping, ANewMappingHasTheDefaultsAndNoSpin) {
  const GestureMapping m = parse("");
  EXPECT_EQ(m.timing_range, glm::vec2(0, 0));
  EXPECT_EQ(m.inclination_range, glm::vec2(0, 0));
  EXPECT_EQ(m.gyro_min, glm::vec3(0));
  EXPECT_EQ(m.gyro_max, glm::vec3(0));
  EXPECT_EQ(m.gyro_scale, glm::vec3(0));
  EXPECT_EQ(m.central_impulse_accel_forward, glm::vec3(0));
  EXPECT_EQ(m.central_impulse_gyro_forward, glm::vec3(1, 0, 0));
  EXPECT_EQ(m.central_impulse_gyro_up, glm::vec3(1, 0, 0));
  EXPECT_EQ(m.central_impulse_gyro_side, glm::vec3(0, 0, 1));
  EXPECT_EQ(m.central_impulse_scale, glm::vec3(0));
  // The limits default to the largest finite float and its negative, so a file that leaves them
  // out gets the widest finite range instead of a range of zero width.
  EXPECT_EQ(m.central_impulse_max, glm::vec3(3.4028235e38f));
  EXPECT_EQ(m.central_impulse_min, glm::vec3(-3.4028235e38f));
  // Missing from a file, the spin factor is 0, not whatever memory held.
  EXPECT_EQ(m.torque_impulse_scale, 0.0f);
}

// One expected value for each number type: a triple, a pair and a single number. A case that
// doesn't set one of them expects its default of 0, which is how a line that spills into another
// parameter would show.
struct LineCase {
  const char* name;
  const char* text;
  glm::vec3 gyroScale;
  glm::vec2 timing;
  float torque;
};

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, SetWhatTheyNameAndNothingElse) {
  const LineCase& c = GetParam();
  const GestureMapping m = parse(c.text);
  EXPECT_EQ(m.gyro_scale, c.gyroScale);
  EXPECT_EQ(m.timing_range, c.timing);
  EXPECT_EQ(m.torque_impulse_scale, c.torque);
  // None of the cases names this parameter, so its non-zero default must survive whatever the text
  // holds.
  EXPECT_EQ(m.central_impulse_gyro_up, glm::vec3(1, 0, 0));
}

// A parameter counts when it is the first word of its line, after blanks. Numbers fill the
// components from the left until one can't be read, and the rest become 0: "1 x 3" gives 1, 0, 0,
// not 1, 0, 3. The case names become part of the test names, so they must be unique and hold no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    ::testing::Values(
        LineCase{"ThreeNumbers", "gyro_scale 2 2 4\n", {2, 2, 4}, {0, 0}, 0},
        LineCase{"PairWithOneNumber", "timing_range 0.1\n", {0, 0, 0}, {0.1f, 0}, 0},
        LineCase{"NotFirstWord", "speed gyro_scale 1 2 3\ntorque torque_impulse_scale 3\n", {0, 0, 0}, {0, 0}, 0},
        LineCase{"LeadingBlanks", "   \tgyro_scale 1 2 3\n", {1, 2, 3}, {0, 0}, 0},
        LineCase{"ExtraNumbersIgnored", "gyro_scale 1 2 3 4 5\ntorque_impulse_scale 7 8\n", {1, 2, 3}, {0, 0}, 7},
        LineCase{"LaterLineWins", "gyro_scale 1 1 1\ngyro_scale 5 6 7\n", {5, 6, 7}, {0, 0}, 0},
        LineCase{"UnreadableNumberAndTheRestAreZero", "gyro_scale 1 x 3\n", {1, 0, 0}, {0, 0}, 0},
        LineCase{"ExponentsAndIntegers", "gyro_scale 1e2 -2.5E-1 3\n", {100, -0.25f, 3}, {0, 0}, 0},
        LineCase{
            "LastLineWithoutLineFeed", "timing_range 0.2 0.4\ntorque_impulse_scale 180", {0, 0, 0}, {0.2f, 0.4f}, 180},
        LineCase{"CarriageReturns", "gyro_scale 1 2 3\r\ntiming_range 1 2\r\n", {1, 2, 3}, {1, 2}, 0},
        LineCase{"EmptyLinesAndComments", "\n# gyro_scale 9 9 9\n\ngyro_scale 4 4 4\n", {4, 4, 4}, {0, 0}, 0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(GestureMapping, EveryNameHasItsNumberType) {
  // The order of the checks matters: type starts as Float and is Vec3 before the last lookup, so
  // each expected type differs from the one already there and must have been written by typeOf.
  TextConfig::DataType type = TextConfig::Float;
  ASSERT_TRUE(GestureMapping::typeOf("timing_range", type));
  EXPECT_EQ(type, TextConfig::Vec2);
  ASSERT_TRUE(GestureMapping::typeOf("central_impulse_min", type));
  EXPECT_EQ(type, TextConfig::Vec3);
  ASSERT_TRUE(GestureMapping::typeOf("torque_impulse_scale", type));
  EXPECT_EQ(type, TextConfig::Float);
  // A mere prefix of gyro_min, gyro_max and gyro_scale is not a name.
  EXPECT_FALSE(GestureMapping::typeOf("gyro", type));
}

TEST(GestureMappingLoader, PositionsCountTheirFilesFromOne) {
  EXPECT_EQ(GestureMappingLoaderAttr::pathOf(0), "data/gesture_config/01.txt");
  EXPECT_EQ(GestureMappingLoaderAttr::pathOf(1), "data/gesture_config/02.txt");
  EXPECT_EQ(GestureMappingLoaderAttr::pathOf(11), "data/gesture_config/12.txt");
}

TEST(GestureMappingLoader, APositionReadsItsOwnFileElseTheDefaultAtEveryCall) {
  swing_test::GestureFolder folder;
  folder.write("default.txt", "torque_impulse_scale 1\n");
  folder.write("02.txt", "torque_impulse_scale 2\n");
  GestureMappingLoaderAttr loader;
  // Position 1 has its own 02.txt. Position 0 would read 01.txt, which was not written, so it
  // falls back to default.txt.
  loader.kickPosition = 1;
  EXPECT_EQ(loader.getValue().torque_impulse_scale, 2.0f);
  loader.kickPosition = 0;
  EXPECT_EQ(loader.getValue().torque_impulse_scale, 1.0f);
  // Tuned while the game runs: the next kick sees the change.
  folder.write("default.txt", "torque_impulse_scale 3\n");
  EXPECT_EQ(loader.getValue().torque_impulse_scale, 3.0f);
  loader.kickPosition = 1;
  // The fallback is decided anew at each read: with 02.txt gone, position 1 gets the default
  // file's current 3, not the 2 it read before.
  folder.remove("02.txt");
  EXPECT_EQ(loader.getValue().torque_impulse_scale, 3.0f);
  // The loader's own value is never changed by loading.
  EXPECT_EQ(loader.value.torque_impulse_scale, 0.0f);
}

TEST(GestureMappingLoader, WithoutAnyFileTheBuiltInValuesApplyWithAWarning) {
  swing_test::GestureFolder folder;
  GestureMappingLoaderAttr loader;
  loader.kickPosition = 4;
  ::testing::internal::CaptureStderr();
  // Declared outside the macro so that the loaded value can still be checked after the captured
  // output is taken.
  GestureMapping m;
  EXPECT_NO_THROW(m = loader.getValue());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The warning names both files that were tried; position 4 counts as file 05.
  EXPECT_NE(err.find("data/gesture_config/05.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("data/gesture_config/default.txt"), std::string::npos) << err;
  EXPECT_EQ(m.central_impulse_gyro_up, glm::vec3(1, 0, 0));
  EXPECT_EQ(m.torque_impulse_scale, 0.0f);
}

TEST(GestureMappingLoader, AFollowerPullsTheKickPositionsFileAtEachRead) {
  swing_test::GestureFolder folder;
  folder.write("default.txt", "gyro_scale 1 1 1\n");
  folder.write("03.txt", "gyro_scale 3 3 3\n");
  GestureMappingLoaderAttr loader;
  attr::Attr<GestureMapping> follower;
  // The loader is the source and the follower pulls from it. Changing kickPosition notifies nobody
  // in this test; the next getValue() alone brings the new file's numbers.
  attr::connect<GestureMapping>(loader, follower);
  EXPECT_EQ(follower.getValue().gyro_scale, glm::vec3(1));
  loader.kickPosition = 2;
  EXPECT_EQ(follower.getValue().gyro_scale, glm::vec3(3));
  // The follower keeps what it pulled last.
  EXPECT_EQ(follower.value.gyro_scale, glm::vec3(3));
}

}  // namespace
