// Lines of the confetti colour file: RRGGBB values, line-end variants,
// lines that hold no colour, and the white fallback of an empty list.
#include "ps_ConfettiColors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::ParticleColor;
using qv::readConfettiColors;

struct ColorFileCase {
  const char* name;
  std::string text;
  std::vector<ParticleColor> expected;
};

// gtest finds this by argument lookup and prints the case's name in messages instead of its raw
// bytes.
void PrintTo(const ColorFileCase& c, std::ostream* os) { *os << c.name; }

class ConfettiColorFile : public ::testing::TestWithParam<ColorFileCase> {};

TEST_P(ConfettiColorFile, GivesOneOpaqueUnitPerColourLine) {
  const ColorFileCase& c = GetParam();
  ozm_Vector<ParticleColor> colors = readConfettiColors(c.text.data(), int32_t(c.text.size()));
  // Stops the test on a wrong count, since the loop indexes expected by the size of the result.
  ASSERT_EQ(colors.size(), int32_t(c.expected.size()));
  for (int32_t i = 0; i < colors.size(); ++i) {
    SCOPED_TRACE(i);
    // One step of a colour byte is 1/255, about 0.0039, so the tolerance allows rounding but not a
    // neighbouring value.
    EXPECT_NEAR(colors[i].r, c.expected[size_t(i)].r, 0.0005f);
    EXPECT_NEAR(colors[i].g, c.expected[size_t(i)].g, 0.0005f);
    EXPECT_NEAR(colors[i].b, c.expected[size_t(i)].b, 0.0005f);
    EXPECT_EQ(colors[i].a, 1.0f);
  }
}

const ParticleColor kRed{1, 0, 0, 1};
const ParticleColor kGreen{0, 1, 0, 1};
const ParticleColor kBlue{0, 0, 1, 1};
const ParticleColor kWhite{1, 1, 1, 1};

// Only the low 24 bits count: "12ff8800" becomes ff8800, or 1, 136/255, 0, and "ff" is 0000ff,
// blue. One non-hex character drops the whole line, so "12g456" gives nothing and "0x00ff00" fails
// on its x. A list left empty gets a single white.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfettiColorFile,
    ::testing::Values(
        ColorFileCase{"ThreePrimaries", "ff0000\n00ff00\n0000ff\n", {kRed, kGreen, kBlue}},
        ColorFileCase{"CarriageReturns", "ff0000\r\n00ff00\r\n0000ff\r\n", {kRed, kGreen, kBlue}},
        ColorFileCase{"LastLineWithoutLineFeed", "ff0000\n0000ff", {kRed, kBlue}},
        ColorFileCase{"BitsAbove24Dropped", "12ff8800\n", {{1.0f, 136.0f / 255.0f, 0.0f, 1.0f}}},
        ColorFileCase{"VeryLongNumberKeepsLow24Bits",
                      "ffffffffffff123456\n",
                      {{0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 1.0f}}},
        ColorFileCase{"UpperAndLowerCaseDigits", "AbCdEf\n", {{0xab / 255.0f, 0xcd / 255.0f, 0xef / 255.0f, 1.0f}}},
        ColorFileCase{"ShortNumberIsBlue", "ff\n", {kBlue}},
        ColorFileCase{"BlanksAroundDigits", "  ff0000\t\n", {kRed}},
        ColorFileCase{"NonHexLinesSkipped", "ff0000\nnot a colour\n12g456\n\n0x00ff00\n0000ff\n", {kRed, kBlue}},
        ColorFileCase{"EmptyFileGivesWhite", "", {kWhite}},
        ColorFileCase{"OnlyBlankLinesGiveWhite", "\n\r\n  \n", {kWhite}},
        ColorFileCase{"OnlyNonHexLinesGiveWhite", "red\ngreen\n", {kWhite}}),
    [](const ::testing::TestParamInfo<ColorFileCase>& info) { return std::string(info.param.name); });

// The length of 10 must be ignored when there is no text to read.
TEST(ConfettiColorFile, NullTextGivesWhite) {
  ozm_Vector<ParticleColor> colors = readConfettiColors(nullptr, 10);
  ASSERT_EQ(colors.size(), 1);
  EXPECT_EQ(colors[0].r, 1.0f);
  EXPECT_EQ(colors[0].g, 1.0f);
  EXPECT_EQ(colors[0].b, 1.0f);
}

// The reader stops at the given length: bytes after it are not a line.
TEST(ConfettiColorFile, ReadsOnlyTheGivenLength) {
  const char text[] = "ff0000\n00ff00\n";
  // 7 bytes are "ff0000" and its line feed, so the green line lies just past the end.
  ozm_Vector<ParticleColor> colors = readConfettiColors(text, 7);
  ASSERT_EQ(colors.size(), 1);
  EXPECT_EQ(colors[0].r, 1.0f);
}

}  // namespace
