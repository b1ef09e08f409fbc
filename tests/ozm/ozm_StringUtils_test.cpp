/*
 * Tables and single cases pin down the text helpers: number parsing and formatting, tokens,
 * character entities, and conversion between UTF-8, UTF-16 and code points. The expected values
 * record details callers may depend on, such as which characters a returned count includes, what
 * is left in the output after a refusal, and how cut or oversized input ends. Where a function
 * gets a buffer size, the tests also look at the bytes around the end of the text. Changing an
 * expectation here therefore means changing behaviour, not just wording.
 */
#include "ozm_StringUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes the length explicitly, so a wrong returned length shows up in the comparison even when the
// buffer is terminated correctly.
std::string str(const char* p, int n) { return std::string(p, size_t(n)); }

TEST(FromString, IntSkipsBlanksAndCountsTheEndingCharacter) {
  int32_t v = 0;
  // Two blanks, the sign, two digits and the x that ends the number make 6. At the end of the text
  // the terminator is counted instead, so "+7" gives 3.
  EXPECT_EQ(ozm_FromString(v, "  -12x", nullptr), 6);
  EXPECT_EQ(v, -12);
  EXPECT_EQ(ozm_FromString(v, "+7", nullptr), 3);
  EXPECT_EQ(v, 7);
  // The byte 0xA0 is skipped as a blank, just like the tab.
  EXPECT_EQ(ozm_FromString(v, "\xA0\t9", nullptr), 4);
  EXPECT_EQ(v, 9);
  // With no digits the value is set to 0, not left at 9, and the ending character still counts.
  EXPECT_EQ(ozm_FromString(v, "x", nullptr), 1);
  EXPECT_EQ(v, 0);
}

TEST(FromString, UnsignedStopsAtMinus) {
  uint32_t v = 5;
  // The minus is the ending character here, so one character is counted and the 5 in v is replaced
  // by 0.
  EXPECT_EQ(ozm_FromString(v, "-3", nullptr), 1);
  EXPECT_EQ(v, 0u);
  // Ten digits and the terminator make 11; the value is above the signed 32-bit maximum.
  EXPECT_EQ(ozm_FromString(v, "4000000000", nullptr), 11);
  EXPECT_EQ(v, 4000000000u);
}

struct FloatCase {
  const char* text;
  float value;
};
class FromStringFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FromStringFloat, ReadsFractionAndExponent) {
  // Starts at a value that is in no table row, so a call that leaves v untouched fails even where
  // 0 is expected.
  float v = -1;
  ozm_FromString(v, GetParam().text, nullptr);
  EXPECT_FLOAT_EQ(v, GetParam().value);
}

// Malformed numbers have fixed results too: an exponent without digits counts as 0, and a second
// decimal point is passed over, so "1.2.5" reads as 1.25.
INSTANTIATE_TEST_SUITE_P(Table, FromStringFloat,
                         ::testing::Values(FloatCase{"+2.5e2", 250.0f}, FloatCase{"1e", 1.0f},
                                           FloatCase{"-0.125", -0.125f}, FloatCase{"1.5e3", 1500.0f},
                                           FloatCase{"2.5e-1", 0.25f}, FloatCase{"1.2.5", 1.25f},
                                           FloatCase{"abc", 0.0f}));

// Exponents far past the float range end at 0 or infinity at once instead
// of applying every unit, with the value the unit-by-unit loop gave.
INSTANTIATE_TEST_SUITE_P(HugeExponents, FromStringFloat,
                         ::testing::Values(FloatCase{"1e2147483647", INFINITY}, FloatCase{"-1e2147483647", -INFINITY},
                                           FloatCase{"1e-2147483648", 0.0f}, FloatCase{"0e2147483647", 0.0f},
                                           FloatCase{"1e39", INFINITY}, FloatCase{"1e-50", 0.0f},
                                           FloatCase{"3e38", 3e38f}, FloatCase{"1e-40", 1e-40f}));

// The stop must not change any result the loop reaches within range: compare
// with the plain unit-by-unit product for every exponent that matters.
TEST(FromString, FloatExponentStopKeepsEveryInRangeResult) {
  // Whole mantissas, so the reference starts from the same double.
  for (const char* mantissa : {"1", "7", "3", "123456789"}) {
    // The range runs past the limits of double on both sides, so overflow to infinity and
    // underflow to 0 are compared as well.
    for (int exponent = -400; exponent <= 400; ++exponent) {
      // The reference multiplies in double and narrows to float only at the end. Repeated factors
      // of 0.1 round differently from a single division by a power of ten, so the order of
      // operations matters for the last bit.
      double expected = std::strtod(mantissa, nullptr);
      for (int e = exponent; e > 0; --e) expected *= 10.0;
      for (int e = exponent; e < 0; ++e) expected *= 0.1;
      std::string text = std::string(mantissa) + "e" + std::to_string(exponent);
      float v = -1;
      ozm_FromString(v, text.c_str(), nullptr);
      // Comparing bit patterns demands the exact result and also tells 0 from -0, which a float
      // comparison would not.
      EXPECT_EQ(std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(float(expected))) << text;
    }
  }
}

TEST(FromString, FloatCountsCharactersBeforeTheEnd) {
  float v;
  // The blank and "1.5" make 4. Unlike the integer forms, the float form leaves out the ending x.
  EXPECT_EQ(ozm_FromString(v, " 1.5x", nullptr), 4);
}

struct IntText {
  int64_t value;
  int radix;
  const char* text;
};
class ToStringInt : public ::testing::TestWithParam<IntText> {};

TEST_P(ToStringInt, WritesSignAndDigitsInTheRadix) {
  char buffer[64];
  // Values that fit in 32 bits go through the int32_t overload and the rest through the int64_t
  // one, so a single table covers both.
  int n = GetParam().value >= INT32_MIN && GetParam().value <= INT32_MAX
              ? ozm_ToString(buffer, 64, int32_t(GetParam().value), GetParam().radix)
              : ozm_ToString(buffer, 64, int64_t(GetParam().value), GetParam().radix);
  EXPECT_EQ(str(buffer, n), GetParam().text);
  EXPECT_EQ(buffer[n], '\0');
}

// The two minimum values matter because their magnitude does not fit the signed type, so plain
// negation would overflow. Radix 36 is the last that digits and letters can express, with z as 35.
INSTANTIATE_TEST_SUITE_P(Table, ToStringInt,
                         ::testing::Values(IntText{255, 16, "ff"}, IntText{-10, 10, "-10"}, IntText{0, 10, "0"},
                                           IntText{-5000000000LL, 10, "-5000000000"},
                                           IntText{INT64_MIN, 10, "-9223372036854775808"},
                                           IntText{INT32_MIN, 10, "-2147483648"}, IntText{35, 36, "z"}));

TEST(ToString, UnsignedAndPointerForms) {
  char buffer[64];
  EXPECT_EQ(str(buffer, ozm_ToString(buffer, 64, uint32_t(4294967295u), 10)), "4294967295");
  EXPECT_EQ(str(buffer, ozm_ToString(buffer, 64, uint64_t(18446744073709551615ull), 16)), "ffffffffffffffff");
  // The returned length includes the 0x prefix.
  EXPECT_EQ(ozm_ToString(buffer, 64, ozm_PointerToString{255}), 4);
  EXPECT_STREQ(buffer, "0xff");
}

struct FitCase {
  const char* name;
  int size;
  const char* text;  // what the buffer holds afterwards
};
class ToStringRoom : public ::testing::TestWithParam<FitCase> {};

// The longest texts (64 binary digits and a sign) need 66 bytes; a buffer
// too small gets an empty text, and nothing is written past its size.
TEST_P(ToStringRoom, WritesOnlyWhatFitsInTheGivenSize) {
  char buffer[80];
  // The fill makes a write beyond c.size visible: the loop below expects each byte from there to
  // the end of the array to be unchanged.
  std::memset(buffer, '#', sizeof buffer);
  const FitCase& c = GetParam();
  int n = ozm_ToString(buffer, c.size, INT64_MIN, 2);
  EXPECT_STREQ(buffer, c.text);
  EXPECT_EQ(n, int(std::strlen(c.text)));
  for (int i = c.size; i < int(sizeof buffer); ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
}

// INT64_MIN in binary is a sign, a 1 and 63 zeros: 65 characters, or 66 bytes with the terminator.
// One byte less gives an empty text rather than a cut number.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ToStringRoom,
    ::testing::Values(FitCase{"Exact", 66, "-1000000000000000000000000000000000000000000000000000000000000000"},
                      FitCase{"OneShort", 65, ""}, FitCase{"Documented64", 64, ""}, FitCase{"One", 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToString, UnsignedMaximumInBinaryFillsSixtyFiveBytes) {
  char buffer[65];
  // Without a sign 64 digits and the terminator fill the buffer exactly.
  EXPECT_EQ(ozm_ToString(buffer, 65, uint64_t(UINT64_MAX), 2), 64);
  EXPECT_EQ(std::string(buffer), std::string(64, '1'));
  char small[8];
  // Nine digits and a terminator need 10 bytes, so nothing but the terminator is written and the
  // length is 0.
  EXPECT_EQ(ozm_ToString(small, 8, uint32_t(123456789), 10), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(ozm_ToString(small, 8, ozm_PointerToString{0xabc}), 5);
  EXPECT_STREQ(small, "0xabc");
}

struct FloatText {
  float value;
  const char* text;
};
class ToStringFloat : public ::testing::TestWithParam<FloatText> {};

// Digits are cut, not rounded, and the exponent scaling is not exact: small
// values show it in the eighth digit.
TEST_P(ToStringFloat, WritesEightDigitsWithoutTrailingZeros) {
  char buffer[64];
  int n = ozm_ToString(buffer, 64, GetParam().value);
  EXPECT_STREQ(buffer, GetParam().text);
  EXPECT_EQ(n, int(std::string(GetParam().text).size()));
}

// Whole numbers keep one zero after the point, negative zero loses its sign, and small values
// switch to an exponent.
INSTANTIATE_TEST_SUITE_P(Table, ToStringFloat,
                         ::testing::Values(FloatText{0.5f, "0.5"}, FloatText{3.0f, "3.0"}, FloatText{0.0f, "0.0"},
                                           FloatText{-0.0f, "0.0"}, FloatText{-1.25f, "-1.25"},
                                           FloatText{100.0f, "100.0"}, FloatText{0.00002f, "2.00000001e-5"}));

// Values the digit loop cannot write get a fixed text.
INSTANTIATE_TEST_SUITE_P(NotFinite, ToStringFloat,
                         ::testing::Values(FloatText{INFINITY, "inf"}, FloatText{-INFINITY, "-inf"},
                                           FloatText{NAN, "nan"}, FloatText{-NAN, "nan"}));

TEST(NextToken, QuotedTokenIgnoresDelimiters) {
  char token[16];
  const char* text = "  \"a b\" c";
  // The size passed leaves out the terminator, hence 15 for 16 bytes. The closing quote is at
  // index 6 and the delimiter at 7; both are consumed, so the rest starts at the c at index 8.
  const char* rest = ozm_NextToken(token, 15, text, " ");
  EXPECT_STREQ(token, "a b");
  EXPECT_EQ(rest, text + 8);
}

TEST(NextToken, LongTokenIsCutAndTheRestConsumed) {
  char token[4];
  const char* text = "abcdef,x";
  // Only three characters are stored, but the whole token and its comma at index 6 are consumed.
  // The next call would start at x and not at the cut-off "def".
  const char* rest = ozm_NextToken(token, 3, text, ",");
  EXPECT_STREQ(token, "abc");
  EXPECT_EQ(rest, text + 7);
}

TEST(Strpbrk, FindsTheFirstCharacterOfTheSet) {
  const char* text = "name=value;";
  // The order in the text decides, not the order in the set: the = at index 4 comes before the ;
  // at 10.
  EXPECT_EQ(ozm_strpbrk(text, ";="), text + 4);
  EXPECT_EQ(ozm_strpbrk(text, "#"), nullptr);
}

TEST(WordSeparator, ClassifiesPunctuationAndBlanks) {
  for (char c : std::string(" \t\n!\"'()+,-./:;?[\\]^{}|")) EXPECT_EQ(svg_isWordSeparator(c), 1) << c;
  // Checked on its own, because a string built from a literal ends before the terminator and the
  // loop cannot reach it.
  EXPECT_EQ(svg_isWordSeparator(0), 1);
  for (char c : std::string("aZ0_#&*<=>@`~")) EXPECT_EQ(svg_isWordSeparator(c), 0) << c;
  EXPECT_EQ(svg_isWordSeparator(200), 0);
}

struct EntityCase {
  const char* name;
  int recognised;
  uint16_t value;
};
class ConvertEntity : public ::testing::TestWithParam<EntityCase> {};

TEST_P(ConvertEntity, RecognisesNamedAndNumericReferences) {
  uint16_t v = 0;
  EXPECT_EQ(ozm_convertEntity(GetParam().name, &v), GetParam().recognised);
  // The output is compared only after success; for a refused name the test makes no demand on it.
  if (GetParam().recognised) {
    EXPECT_EQ(v, GetParam().value);
  }
}

// Names match in either case. Numbers are cut to 16 bits: 70000 is accepted and becomes 70000 -
// 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(Table, ConvertEntity,
                         ::testing::Values(EntityCase{"AMP", 1, 38}, EntityCase{"gt", 1, 62},
                                           EntityCase{"Tilde", 1, 126}, EntityCase{"#65", 1, 65},
                                           EntityCase{"#x4A", 1, 74}, EntityCase{"#x20ac", 1, 0x20AC},
                                           EntityCase{"#70000", 1, uint16_t(70000)}, EntityCase{"nbsp", 0, 0},
                                           EntityCase{nullptr, 0, 0}));

TEST(Utf, Char32ToUtf8RejectsSurrogatesAndNonCharacters) {
  ozm_BasicString<char> s;
  ASSERT_EQ(svg_Char32_To_UTF8(s, 0x20AC), 1);
  EXPECT_EQ(str(s.data(), s.length()), "\xE2\x82\xAC");
  EXPECT_EQ(svg_Char32_To_UTF8(s, 0xD800), 0);
  // A refused code point clears the string; the euro sign from the call before is gone.
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(svg_Char32_To_UTF8(s, 0xFFFE), 0);
  // One past 0x10FFFF, the last Unicode code point.
  EXPECT_EQ(svg_Char32_To_UTF8(s, 0x110000), 0);
  ASSERT_EQ(svg_Char32_To_UTF8(s, 0x1F600), 1);
  EXPECT_EQ(str(s.data(), s.length()), "\xF0\x9F\x98\x80");
}

TEST(Utf, Utf8ToChar32DecodesOneSequence) {
  uint32_t cp = 0;
  const char* text = "\xF0\x9F\x98\x80z";
  EXPECT_EQ(ozm_UTF8_To_Char32(&cp, text), text + 4);
  EXPECT_EQ(cp, 0x1F600u);
  const char* cut = "\xE2\x82";
  // Decoding stops at the terminator instead of stepping over it. The lead byte gives 0x2 and the
  // one continuation byte 0x02, which combine to 0x82.
  EXPECT_EQ(ozm_UTF8_To_Char32(&cp, cut), cut + 2);
  EXPECT_EQ(cp, uint32_t((0x2 << 6) | 0x02));  // the partial value stays
}

TEST(Utf, Utf8ToChar16ReadsTheUnitAtAnIndex) {
  EXPECT_EQ(svg_UTF8_To_Char16("a\xD0\x96", 1), 0x416);
  EXPECT_EQ(svg_UTF8_To_Char16("\xE2\x82\xAC", 0), 0x20AC);
  EXPECT_EQ(svg_UTF8_To_Char16("A", 0), 0x41);
  EXPECT_EQ(svg_UTF8_To_Char16(nullptr, 0), 0);
}

struct Utf16To8 {
  std::vector<uint16_t> units;
  std::string utf8;
};
class Utf16ToUtf8 : public ::testing::TestWithParam<Utf16To8> {};

TEST_P(Utf16ToUtf8, EncodesAllPlanes) {
  // The old content shows that the conversion replaces the string instead of appending, also for
  // the empty row.
  ozm_BasicString<char> out("junk", -1);
  ozm_UTF16_To_UTF8(out, GetParam().units.data(), int32_t(GetParam().units.size()));
  EXPECT_EQ(str(out.data(), out.length()), GetParam().utf8);
}

TEST_P(Utf16ToUtf8, EncodeMeasuresWithoutBufferThenWritesTheSameBytes) {
  const auto& units = GetParam().units;
  const size_t needed = ozm_EncodeUTF16AsUTF8(units.data(), int32_t(units.size()), nullptr);
  EXPECT_EQ(needed, GetParam().utf8.size());
  // The spare byte must still be # after writing, so the call neither overruns the measured size
  // nor adds a terminator.
  std::string written(needed + 1, '#');
  EXPECT_EQ(ozm_EncodeUTF16AsUTF8(units.data(), int32_t(units.size()), written.data()), needed);
  EXPECT_EQ(written, GetParam().utf8 + "#");
}

// A high surrogate in the last unit is written as it stands: the pair check
// must not look past the count.
INSTANTIATE_TEST_SUITE_P(Table, Utf16ToUtf8,
                         ::testing::Values(Utf16To8{{0x41, 0xE9, 0x416}, "A\xC3\xA9\xD0\x96"},
                                           Utf16To8{{0x20AC}, "\xE2\x82\xAC"},
                                           Utf16To8{{0xD83D, 0xDE00, 0x21}, "\xF0\x9F\x98\x80!"},
                                           Utf16To8{{0x41, 0xD83D}, "A\xED\xA0\xBD"}, Utf16To8{{}, ""}));

struct Utf8To16 {
  std::string utf8;
  std::vector<uint16_t> units;
};
class Utf8ToUtf16 : public ::testing::TestWithParam<Utf8To16> {};

TEST_P(Utf8ToUtf16, DecodesOneUnitPerSequenceAndPairsAbovePlaneZero) {
  ozm_BasicString<uint16_t> out;
  ozm_UTF8_To_UTF16(out, GetParam().utf8.c_str(), -1);
  EXPECT_EQ(std::vector<uint16_t>(out.data(), out.data() + out.length()), GetParam().units);
}

// For 0x1F600, subtracting 0x10000 leaves 0xF600, which splits into 0xD83D and 0xDE00. A lone 0xE2
// still yields a unit: its low four bits shifted by 12, 0x2000.
INSTANTIATE_TEST_SUITE_P(Table, Utf8ToUtf16,
                         ::testing::Values(Utf8To16{"\xD0\x96\x41", {0x416, 0x41}}, Utf8To16{"\xE2\x82\xAC", {0x20AC}},
                                           Utf8To16{"\xF0\x9F\x98\x80x", {0xD83D, 0xDE00, 0x78}},
                                           Utf8To16{"\xE2", {0x2000}}));

TEST(Utf, RoundTripThroughStringForms) {
  // Contains sequences of one, two, three and four bytes, so the way back has to rejoin a
  // surrogate pair as well.
  ozm_BasicString<char> utf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", -1);
  ozm_BasicString<uint16_t> utf16;
  ozm_UTF8_To_UTF16(utf16, utf8);
  ozm_BasicString<char> back;
  ozm_UTF16_To_UTF8(back, utf16);
  EXPECT_EQ(str(back.data(), back.length()), str(utf8.data(), utf8.length()));
}

}  // namespace
