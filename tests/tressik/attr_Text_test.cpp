// Screen texts: 8-bit text and numbers as UTF-16 code units, and templates
// whose named placeholders take the current values of text attributes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "attr_Attr.h"
#include "attr_Text.h"

namespace {

std::string u(const char* text) { return encode_utf16(text); }

TEST(EncodeUtf16, EveryByteBecomesOneUnitOfTheSameValue) {
  // The length is given because the units contain zero bytes; built from a plain literal, the
  // string would stop after the first character.
  EXPECT_EQ(encode_utf16("Ab"), std::string("A\0b\0", 4));
  // A byte above 127 becomes the low half of one unit with a zero high half. It is not decoded as
  // UTF-8.
  EXPECT_EQ(encode_utf16("\xE9"), std::string("\xE9\0", 2));
  EXPECT_EQ(encode_utf16(""), "");
  // The cast selects the pointer overload, for which null means empty text.
  EXPECT_EQ(encode_utf16(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(encode_utf16('%'), std::string("%\0", 2));
}

TEST(ToString, MinusSevenIsFourBytes) {
  const std::string text = toString(-7);
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(uint8_t(text[0]), uint8_t('-'));
  EXPECT_EQ(uint8_t(text[1]), 0);
  EXPECT_EQ(uint8_t(text[2]), uint8_t('7'));
  EXPECT_EQ(uint8_t(text[3]), 0);
}

// Against snprintf over random values and the ends of the range: every
// unit is the digit snprintf wrote.
TEST(ToString, AgreesWithSnprintf) {
  // The fixed seed gives the same values on each run, so a failure can be repeated. The first
  // three rounds are replaced by the two ends of the range and zero.
  std::mt19937 random(55);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 20000; ++i) {
    const int32_t v = i == 0 ? INT32_MIN : i == 1 ? INT32_MAX : i == 2 ? 0 : any(random);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d", int(v));
    const std::string got = toString(v);
    // The size is asserted before the loop, which indexes got up to twice the expected length.
    ASSERT_EQ(got.size(), 2 * std::string(expected).size()) << v;
    for (size_t k = 0; expected[k] != '\0'; ++k) {
      ASSERT_EQ(got[2 * k], expected[k]) << v;
      ASSERT_EQ(got[2 * k + 1], '\0') << v;
    }
  }
}

struct FormatCase {
  const char* name;
  const char* pattern;
  // Encoded argument names and their plain values.
  std::vector<std::pair<const char*, const char*>> args;
  const char* expected;
};

class FormatTable : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, FillsThePlaceholders) {
  const FormatCase& c = GetParam();
  Format<UTF16Encoder> format;
  format.pattern = u(c.pattern);
  // Indexing args creates the entry. Names are encoded like the pattern, since the lookup compares
  // encoded text.
  for (const auto& [name, value] : c.args) format.args[u(name)].value = u(value);
  EXPECT_EQ(format.format(), u(c.expected));
}

// With a as 1 and b as 22, "%(a)s%(b)s-%(a)s" becomes 1, 22, a dash and 1 again, so "122-1". Names
// without an argument and placeholders without a closing part are copied as they stand.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTable,
    testing::Values(
        FormatCase{"PrefixPlaceholderSuffix", "Best: %(score_best)s points", {{"score_best", "42"}}, "Best: 42 points"},
        FormatCase{"UnknownNameStaysVerbatim", "a %(missing)s b %(x)s", {{"x", "1"}}, "a %(missing)s b 1"},
        FormatCase{"AdjacentAndRepeatedPlaceholders", "%(a)s%(b)s-%(a)s", {{"a", "1"}, {"b", "22"}}, "122-1"},
        FormatCase{"EmptyPatternGivesEmptyText", "", {{"a", "1"}}, ""},
        FormatCase{"UnclosedPlaceholderIsLiteral", "x %(a", {{"a", "1"}}, "x %(a"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(Format, ReadsTheArgumentsCurrentValueFromItsSource) {
  AttrToString<int> score;
  Format<UTF16Encoder> format;
  format.pattern = u("score %(s)s");
  // The argument follows the score's text, so format() shows whatever that text holds when it is
  // called.
  attr::connect(score.text, format.args[u("s")]);
  score.value = 5;  // set behind the text's back: the text still says 0
  EXPECT_EQ(format.format(), u("score 0"));
  score.setValue(17);
  EXPECT_EQ(format.format(), u("score 17"));
}

}  // namespace
