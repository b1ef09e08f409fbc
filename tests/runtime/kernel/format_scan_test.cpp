/*
 * Exercises the scanf-like scanString and a family of number parsers through fixed cases,
 * parameterised tables and a random comparison. The fixed cases pin the item count, the stored
 * values and, through %n or an end pointer, how much input was consumed. Several destinations
 * start with a sentinel, so that an untouched one can be told from a stored zero. The last part
 * builds random inputs and formats, runs sscanf and scanString on identically filled slots, and
 * compares item counts and slot bytes after mapping a negative sscanf result to 0.
 */
#include "runtime/kernel/format_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace k7r;

namespace {

TEST(ScanString, IntegerWithPrefixChosenBase) {
  struct Case {
    const char* input;
    int expected;
  };
  // The prefix picks the base: 0x or 0X gives hex, a leading 0 octal, so "017" is 15. In "08" the
  // 8 is no octal digit, so the value ends after the 0 and still counts as one stored item.
  for (Case c : {Case{"0x1A", 26}, Case{"0X1a", 26}, Case{"017", 15}, Case{"-12", -12}, Case{"+7", 7}, Case{"08", 0}}) {
    int value = -999;
    EXPECT_EQ(scanString(c.input, "%i", &value), 1) << c.input;
    EXPECT_EQ(value, c.expected) << c.input;
  }
}

TEST(ScanString, LoneSignStoresNothing) {
  int value = -999;
  EXPECT_EQ(scanString("+", "%i", &value), 0);
  EXPECT_EQ(value, -999);
}

TEST(ScanString, HexWithPrefixButNoDigitsStoresZeroAndConsumesThePrefix) {
  unsigned value = 99;
  int consumed = -1;
  // The prefix alone is enough for an item: the value is 0 and the scan stands on the G, at offset
  // 2. %n adds nothing to the returned count.
  EXPECT_EQ(scanString("0xG", "%x%n", &value, &consumed), 1);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(consumed, 2);
}

TEST(ScanString, WidthLimitsTheDigits) {
  int first = 0;
  int second = 0;
  EXPECT_EQ(scanString("12345", "%3d%d", &first, &second), 2);
  EXPECT_EQ(first, 123);
  EXPECT_EQ(second, 45);
}

// sscanf would return EOF for both inputs. Here the blank in the second format eats the three
// spaces, and %d then meets the end of the input, which gives 0 as well.
TEST(ScanString, EmptyInputReturnsZeroNotMinusOne) {
  int value = 0;
  EXPECT_EQ(scanString("", "%d", &value), 0);
  EXPECT_EQ(scanString("   ", " %d", &value), 0);
}

TEST(ScanString, VersionLineOfTheConfigurationReader) {
  // One byte more than the width in %32s, because the terminating NUL is not counted in the width.
  char name[33];
  int major = 0;
  int minor = 0;
  EXPECT_EQ(scanString("ver == 1.2", "%32s == %d.%d", name, &major, &minor), 3);
  EXPECT_STREQ(name, "ver");
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 2);
}

TEST(ScanString, KeyValueLineStopsBeforeTheClosingQuote) {
  char key[130];
  char value[130];
  int consumed = -1;
  // The key's set leaves out both the blank and '=', so the key ends at the first blank. Seven
  // characters up to and including the opening quote plus the five of the value make 12, which
  // leaves the closing quote unread.
  EXPECT_EQ(scanString("key = \"value\"", " %129[^= ] = \"%129[^\"]%n", key, value, &consumed), 2);
  EXPECT_STREQ(key, "key");
  EXPECT_STREQ(value, "value");
  EXPECT_EQ(consumed, 12);
}

TEST(ScanString, ConditionLineOfTheConfigurationReader) {
  char section[128];
  char name[128];
  char op[3];
  char operand[130];
  // In %127[^]] the first ']' is a member because it follows the '^' directly, and the second one
  // closes the set. The third is literal text that matches the bracket after k7r. The operand's
  // set leaves out '}', so 42 ends before it.
  EXPECT_EQ(
      scanString("  [k7r] MemSize >= 42}", " [%127[^]]] %127[^ \t=] %2[=<>!] %129[^ \t}]", section, name, op, operand),
      4);
  EXPECT_STREQ(section, "k7r");
  EXPECT_STREQ(name, "MemSize");
  EXPECT_STREQ(op, ">=");
  EXPECT_STREQ(operand, "42");
}

struct SetCase {
  const char* format;
  const char* input;
  const char* expected;  // null: no match
};

class ScanSetTable : public ::testing::TestWithParam<SetCase> {};

TEST_P(ScanSetTable, AcceptsExactlyTheMembers) {
  // The sentinel shows that a set which matches no character writes nothing, not even a
  // terminating NUL.
  char text[64] = "untouched";
  const SetCase& c = GetParam();
  int items = scanString(c.input, c.format, text);
  if (c.expected == nullptr) {
    EXPECT_EQ(items, 0);
    EXPECT_STREQ(text, "untouched");
  } else {
    EXPECT_EQ(items, 1);
    EXPECT_STREQ(text, c.expected);
  }
}

// A ']' placed first, or right after '^', is a member and does not close the set. A '-' at either
// end stands for itself, and in the reversed range c-a all three characters are plain members:
// "c-ab" gives "c-a" and stops at b.
INSTANTIATE_TEST_SUITE_P(Sets, ScanSetTable,
                         ::testing::Values(SetCase{"%[^]]", "ab]cd", "ab"}, SetCase{"%[]a]", "]a]ab", "]a]a"},
                                           SetCase{"%[a-c]", "abcd", "abc"}, SetCase{"%[c-a]", "c-ab", "c-a"},
                                           SetCase{"%[-a]", "-a-b", "-a-"}, SetCase{"%[a-]", "a-a-b", "a-a-"},
                                           SetCase{"%[^a-c]", "xyzb", "xyz"}, SetCase{"%2[a-z]", "abc", "ab"},
                                           SetCase{"%[a-z]", "123", nullptr}, SetCase{"%[a-z]", "", nullptr},
                                           SetCase{"%[[-]", "[-x", "[-"}));

TEST(ScanString, FormatEndingInsideASetEndsTheCall) {
  char text[8];
  EXPECT_EQ(scanString("abc", "%[abc", text), 0);
}

// %c skips no white space, so the blank in " y" is an item of its own. A %2c that finds only one
// character stores that one and still counts.
TEST(ScanString, CharactersTakeWhiteSpaceAndKeepAShortRun) {
  char text[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(scanString("x", "%2c", text), 1);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(text[1], '#');  // no NUL is stored
  char pair[2];
  EXPECT_EQ(scanString(" y", "%c%c", &pair[0], &pair[1]), 2);
  EXPECT_EQ(pair[0], ' ');
  EXPECT_EQ(pair[1], 'y');
}

TEST(ScanString, PercentNCountsLiteralTextAndIsNoItem) {
  int consumed = -1;
  EXPECT_EQ(scanString("abc", "abc%n", &consumed), 0);
  EXPECT_EQ(consumed, 3);
  short shortCount = -1;
  EXPECT_EQ(scanString("abcd", "ab%hn", &shortCount), 0);
  EXPECT_EQ(shortCount, 2);
}

TEST(ScanString, SuppressedConversionTakesNoArgument) {
  int value = 0;
  EXPECT_EQ(scanString("12 34", "%*d %d", &value), 1);
  EXPECT_EQ(value, 34);
}

// A doubled h, or h followed by l, stops the scan at that conversion. Items stored before it still
// count, hence 1 for the second call.
TEST(ScanString, DoubleLengthLetterEndsTheCall) {
  int value = 0;
  EXPECT_EQ(scanString("12", "%hhd", &value), 0);
  EXPECT_EQ(scanString("12 34", "%d %hld", &value, &value), 1);
}

// The comma is collected with the digits, so all five characters are consumed, but the conversion
// of the collected text stops at it and gives 1, not 1234.
TEST(ScanString, GroupingFlagAcceptsCommasThatEndTheValue) {
  int value = 0;
  int consumed = -1;
  EXPECT_EQ(scanString("1,234", "%'d%n", &value, &consumed), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(consumed, 5);
}

// POSIX would store the 5 through the second argument, as %2$ asks. Here the position is read over
// and the 5 goes to the first.
TEST(ScanString, PositionsAreSkippedAndArgumentsTakenInOrder) {
  int first = 0;
  int second = 0;
  EXPECT_EQ(scanString("5 6", "%2$d %1$d", &first, &second), 2);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
}

TEST(ScanString, ShortAndSixtyFourBitLengths) {
  uint16_t small = 0;
  long long wide = 0;
  EXPECT_EQ(scanString("70000 -5", "%hu %lld", &small, &wide), 2);
  // Only the low 16 bits are stored: 70000 - 65536 = 4464.
  EXPECT_EQ(small, static_cast<uint16_t>(70000));
  EXPECT_EQ(wide, -5);
}

TEST(ScanString, FloatingConversions) {
  float single = 0;
  double twice = 0;
  EXPECT_EQ(scanString("-1.5e2 2.25", "%f %lf", &single, &twice), 2);
  EXPECT_EQ(single, -150.0f);
  EXPECT_EQ(twice, 2.25);
  EXPECT_EQ(scanString("e5", "%f", &single), 0);
  // The width cuts the text to "3.", which is a complete number, so the result is 3 and the final
  // 5 stays unread.
  EXPECT_EQ(scanString("3.5", "%2f", &single), 1);
  EXPECT_EQ(single, 3.0f);
}

TEST(ScanString, LiteralMismatchGivesTheCharacterBack) {
  int value = 0;
  int consumed = -1;
  EXPECT_EQ(scanString("a=5", "a:%d", &value), 0);
  EXPECT_EQ(scanString("a 5", "a%n", &consumed), 0);
  EXPECT_EQ(consumed, 1);
}

TEST(ScanString, HighFormatBytesMatchWithoutSkippingWhiteSpace) {
  int value = 0;
  // The literal is split because a hex escape takes as many hex digits as follow: "\xe95" would be
  // read as one escape. In the format the '%' ends the escape by itself.
  EXPECT_EQ(scanString("\xe9"
                       "5",
                       " \xe9%d", &value),
            1);
  EXPECT_EQ(value, 5);
  // The input now has a blank that the format does not mention. A byte above 0x7F in the format
  // must match at once and may not skip the blank, so nothing is converted.
  EXPECT_EQ(scanString(" \xe9"
                       "5",
                       "\xe9%d", &value),
            0);
}

TEST(ScanString, NullDestinationEndsTheCall) {
  int value = 0;
  EXPECT_EQ(scanString("1 2", "%d %d", &value, static_cast<int*>(nullptr)), 1);
}

TEST(ScanString, WideFormsDecodeUtf8) {
  uint32_t text[8] = {};
  EXPECT_EQ(scanString("a\xc3\xa9\xe2\x82\xac b", "%ls", text), 1);
  EXPECT_EQ(text[0], 'a');
  EXPECT_EQ(text[1], 0xE9u);
  EXPECT_EQ(text[2], 0x20ACu);
  EXPECT_EQ(text[3], 0u);

  uint32_t set[8] = {};
  int consumed = -1;
  // U+00E9 is accepted, but U+20AC ends the run although the set names only x. %n must then report
  // 2, the length of the first character, and not a place inside the three bytes of the second.
  EXPECT_EQ(scanString("\xc3\xa9\xe2\x82\xac", "%l[^x]%n", set, &consumed), 1);
  EXPECT_EQ(set[0], 0xE9u);
  EXPECT_EQ(set[1], 0u);
  EXPECT_EQ(consumed, 2);  // the euro sign is given back whole

  uint32_t character = 0;
  EXPECT_EQ(scanString("\xe2\x82\xac", "%C", &character), 1);
  EXPECT_EQ(character, 0x20ACu);
  // 0x82 is a continuation byte and cannot begin a UTF-8 character.
  EXPECT_EQ(scanString("\x82", "%C", &character), 0);
}

// The letter a before s makes the scan allocate the text and store its address. The caller owns
// the block and releases it with free.
TEST(ScanString, AllocatingFormsGrowTheirBuffer) {
  std::string long_text(250, 'q');
  char* text = nullptr;
  EXPECT_EQ(scanString(long_text.c_str(), "%as", &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), long_text);
  std::free(text);
}

TEST(ScanString, WorkAreaIsPerCallSoThreadsScanAtOnce) {
  // With one process-wide work area the numbers of one thread would be
  // collected into another's text.
  auto scanMany = [](int base, bool* ok) {
    char input[64];
    for (int i = 0; i < 4000; ++i) {
      int expected = base + i;
      std::snprintf(input, sizeof input, "%d %d.%d", expected, expected, expected % 100);
      int a = 0;
      float b = 0;
      // Each thread's numbers start at its own million and span 4000, so a value taken from
      // another thread cannot equal the expected one. The float is checked only through the item
      // count, since it cannot hold seven digits and two decimals exactly.
      if (scanString(input, "%d %f", &a, &b) != 2 || a != expected) *ok = false;
    }
  };
  bool ok[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  // Each thread writes only its own element of ok, and the array is read after all joins, so no
  // lock is needed.
  for (int t = 0; t < 4; ++t) threads.emplace_back(scanMany, 1000000 * (t + 1), &ok[t]);
  for (auto& thread : threads) thread.join();
  for (bool each : ok) EXPECT_TRUE(each);
}

// --- number parsers ---------------------------------------------------------

struct DoubleCase {
  const char* text;
  double expected;
  // Counted from the start of the text, with leading white space and sign included.
  int consumed;
};

class ParseDoubleTable : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(ParseDoubleTable, ParsesValueAndEnd) {
  const char* end = nullptr;
  double value = parseDouble(GetParam().text, &end);
  EXPECT_EQ(value, GetParam().expected) << GetParam().text;
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs a check of its own: "-0" and
  // "-1e-400" must both give a positive zero.
  EXPECT_FALSE(std::signbit(value) && GetParam().expected == 0) << GetParam().text;
  EXPECT_EQ(end - GetParam().text, GetParam().consumed) << GetParam().text;
}

// White space, a sign or a lone point stay consumed even when no digits follow, while an exponent
// without digits is given back: "2e+x" ends after the 2. An exponent of 1000 gives the largest
// double even for a zero mantissa, whereas 1e400 gives infinity and 0e500 gives 0.
INSTANTIATE_TEST_SUITE_P(Numbers, ParseDoubleTable,
                         ::testing::Values(DoubleCase{"1.5e3", 1500, 5},
                                           DoubleCase{"0e1000", 1.7976931348623157e308, 6}, DoubleCase{"1e-1000", 0, 7},
                                           DoubleCase{"-0", 0, 2}, DoubleCase{"abc", 0, 0}, DoubleCase{"  -abc", 0, 3},
                                           DoubleCase{".x", 0, 1}, DoubleCase{"2e", 2, 1}, DoubleCase{"2e+x", 2, 1},
                                           DoubleCase{" +12.25", 12.25, 7}, DoubleCase{"1e2junk", 100, 3},
                                           DoubleCase{"5E-1", 0.5, 4}, DoubleCase{"0e500", 0, 5},
                                           DoubleCase{"1e400", INFINITY, 5}, DoubleCase{"-1e-400", 0, 7},
                                           DoubleCase{"1e12345678901", 1.7976931348623157e308, 13}));

struct LongMantissaCase {
  int zeros;  // after a leading 1
  const char* exponent;
  double expected;
};

class ParseDoubleLongMantissa : public ::testing::TestWithParam<LongMantissaCase> {};

// Integer parts past the double range (309 digits and more) are scaled back
// by a negative exponent to the value they stand for, never NaN.
TEST_P(ParseDoubleLongMantissa, ScalesDigitsPastTheRangeByTheExponent) {
  // With 400 zeros and "e-390" the text stands for 10^400 * 10^-390 = 1e10. The ".5" is far below
  // the tolerance and only puts a fraction between the long integer part and the exponent.
  std::string text = "1" + std::string(static_cast<size_t>(GetParam().zeros), '0') + ".5" + GetParam().exponent;
  for (bool negative : {false, true}) {
    std::string signedText = (negative ? "-" : "") + text;
    const char* end = nullptr;
    double value = parseDouble(signedText.c_str(), &end);
    double expected = negative ? -GetParam().expected : GetParam().expected;
    EXPECT_EQ(end, signedText.c_str() + signedText.size()) << signedText;
    ASSERT_FALSE(std::isnan(value)) << signedText;
    // The ratio below would be NaN for 0/0 or infinity/infinity, so these results are compared
    // directly.
    if (std::isinf(expected) || expected == 0) {
      EXPECT_EQ(value, expected) << signedText;
    } else {
      EXPECT_NEAR(value / expected, 1.0, 1e-12) << signedText;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Numbers, ParseDoubleLongMantissa,
                         ::testing::Values(LongMantissaCase{309, "e-5", 1e304}, LongMantissaCase{400, "e-400", 1.0},
                                           LongMantissaCase{400, "e-390", 1e10}, LongMantissaCase{400, "e-999", 0.0},
                                           LongMantissaCase{320, "e-5", INFINITY}, LongMantissaCase{309, "", INFINITY},
                                           LongMantissaCase{309, "e5", INFINITY},
                                           LongMantissaCase{2000, "e-999", INFINITY},
                                           LongMantissaCase{307, "e-307", 1.0}));

TEST(ParseInteger, UnsignedBasesAndPrefixes) {
  const char* end = nullptr;
  EXPECT_EQ(parseUnsignedInteger("0x1f", &end, 0), 31u);
  EXPECT_EQ(parseUnsignedInteger("017", &end, 0), 15u);
  EXPECT_EQ(parseUnsignedInteger("0X1f", &end, 0), 0u);  // upper-case 0X is no prefix
  EXPECT_STREQ(end, "X1f");
  EXPECT_EQ(parseUnsignedInteger("  -1", &end, 10), 0xFFFFFFFFu);
  EXPECT_EQ(parseUnsignedInteger("4294967297", &end, 10), 1u);  // wraps
  EXPECT_EQ(parseUnsignedInteger("0x10", &end, 16), 0u);        // no prefix with a given base
  EXPECT_STREQ(end, "x10");
  // The unsigned parser knows no digit above f, whatever the base. The signed one below accepts z
  // as 35, so "zz" in base 36 is 35 * 36 + 35 = 1295.
  EXPECT_EQ(parseUnsignedInteger("zz", &end, 36), 0u);  // only a-f are digits
}

TEST(ParseInteger, SignedBasesAndPrefixes) {
  const char* end = nullptr;
  // Unlike the unsigned parser, the signed one skips a 0x prefix even when base 16 is given.
  EXPECT_EQ(parseSignedInteger("-0x10", &end, 16), -16);
  EXPECT_EQ(parseSignedInteger("-+5", &end, 10), -5);
  EXPECT_EQ(parseSignedInteger("zz", &end, 36), 36 * 35 + 35);
  EXPECT_EQ(parseSignedInteger("012", &end, 0), 10);
  EXPECT_EQ(parseSignedInteger("x", &end, 10), 0);
}

// A minus may be followed by a plus but not the other way round, so "+-1" gives 0. Values wrap at
// 32 bits: 4294967298 is 2^32 + 2 and gives 2.
TEST(ParseDecimal, SignsDigitsAndWrap) {
  EXPECT_EQ(parseDecimal("  -+42x"), -42);
  EXPECT_EQ(parseDecimal("+-1"), 0);
  EXPECT_EQ(parseDecimal("abc"), 0);
  EXPECT_EQ(parseDecimalForward("4294967298"), 2);
}

// --- differential against sscanf --------------------------------------------
// On %d %i %x %s %[..] %n %*d with widths. Overflow is left out: the engine
// wraps, while the C library saturates where long has 32 bits. So every
// token stays inside 32 bits however it is read (decimal text read as hex
// included): at most 8 decimal digits, hex up to 0x7FFFFFFF, octal 7 digits.

std::string randomToken(std::mt19937& random) {
  auto below = [&](uint32_t n) { return random() % n; };
  std::string token;
  switch (below(7)) {
    case 0:
      // The remainder keeps the sign and at most eight digits; the random divisor then varies the
      // length.
      token = std::to_string(static_cast<int32_t>(random()) % 100000000 / static_cast<int32_t>(1 + below(1000)));
      break;
    case 1: {
      char text[16];
      // The shift of 1 to 31 bits keeps the value at or below 0x7FFFFFFF and spreads the lengths.
      std::snprintf(text, sizeof text, below(2) ? "0x%x" : "%x", static_cast<unsigned>(random() >> (1 + below(31))));
      token = text;
      break;
    }
    case 2: {
      char text[16];
      // A shift of at least 11 leaves at most 21 bits, which are seven octal digits.
      std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(random() >> (11 + below(21))));
      token = text;
      break;
    }
    case 3: token = std::to_string(below(1000)); break;
    case 4: {
      static const char kLetters[] = "abcxyzQRS_-";
      for (uint32_t i = 0, n = 1 + below(8); i < n; ++i) token += kLetters[below(sizeof kLetters - 1)];
      break;
    }
    case 5: token = (below(2) ? "+" : "-") + std::to_string(below(100000)); break;
    default: token = "=key"; break;
  }
  return token;
}

TEST(ScanWithFormatDifferential, AgreesWithSscanfOnTheCommonSubset) {
  std::mt19937 random(91);
  auto below = [&](uint32_t n) { return random() % n; };
  static const char* const kConversions[] = {"d", "i", "x", "s", "[a-z0-9]", "[^ =]", "n", "*d"};
  int compared = 0;
  int multipleItems = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    for (uint32_t i = 0, n = 1 + below(4); i < n; ++i) {
      if (i > 0 || below(3) == 0) input += below(4) == 0 ? "\t " : " ";
      input += randomToken(random);
    }
    std::string format;
    const int directives = 1 + static_cast<int>(below(4));
    std::vector<char> kinds;
    for (int i = 0; i < directives; ++i) {
      if (below(2)) format += ' ';
      const char* conversion = kConversions[below(8)];
      format += '%';
      // For a suppressed conversion the star is written here and the pointer moves on to the d, so
      // conversion no longer shows the suppression.
      if (conversion[0] == '*') {
        format += '*';
        conversion += 1;
      } else if (conversion[0] != 'n' && below(2)) {
        format += std::to_string(1 + below(12));
      } else if (conversion[0] != 'n' && (conversion[0] == 's' || conversion[0] == '[')) {
        format += "20";  // keep strings inside their buffers
      }
      format += conversion;
      kinds.push_back(format[format.size() - std::strlen(conversion)] == '*' ? '*' : conversion[0]);
      // Looks at the character just before the conversion: in "%*d" it is the star, so the kind d
      // becomes '*' and takes no argument.
      if (format[format.size() - std::strlen(conversion) - 1] == '*') kinds.back() = '*';
    }

    // Four slots of each kind are enough for up to four directives; sscanf
    // and the engine get the same argument list.
    struct Slots {
      int integers[4];
      unsigned hexes[4];
      char texts[4][32];
    };
    auto run = [&](auto scan, Slots& slots) {
      // Both runs start from the same pattern, so bytes a scanner leaves alone compare equal and a
      // stray write by only one of them shows up in the memcmp.
      std::memset(&slots, 0x5A, sizeof slots);
      // Slots are handed out in order by one index shared by the three arrays. Arguments beyond
      // those in use stay null; the format has no conversion that would fetch them.
      void* arguments[4] = {};
      int used = 0;
      for (size_t i = 0; i < kinds.size(); ++i) {
        switch (kinds[i]) {
          case 'd':
          case 'i':
          case 'n':
            arguments[used] = &slots.integers[used];
            ++used;
            break;
          case 'x':
            arguments[used] = &slots.hexes[used];
            ++used;
            break;
          case 's':
          case '[':
            arguments[used] = slots.texts[used];
            ++used;
            break;
          default: break;  // '*': no argument
        }
      }
      return scan(input.c_str(), format.c_str(), arguments[0], arguments[1], arguments[2], arguments[3]);
    };
    Slots expected;
    Slots actual;
    int expectedItems = run([](const char* in, const char* f, void* a, void* b, void* c,
                               void* d) { return std::sscanf(in, f, a, b, c, d); },
                            expected);
    int actualItems = run(
        [](const char* in, const char* f, void* a, void* b, void* c, void* d) { return scanString(in, f, a, b, c, d); },
        actual);
    // The engine never returns -1: an input that ends early gives 0.
    if (expectedItems < 0) expectedItems = 0;
    // Stops at the first difference and prints the input and format, which are enough to repeat
    // the case alone.
    ASSERT_EQ(actualItems, expectedItems) << "input \"" << input << "\" format \"" << format << "\"";
    ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
        << "input \"" << input << "\" format \"" << format << "\"";
    ++compared;
    if (expectedItems >= 2) ++multipleItems;
  }
  EXPECT_EQ(compared, 20000);
  // Guards the generator: many rounds must get past several conversions.
  EXPECT_GT(multipleItems, 2000);
}

}  // namespace
