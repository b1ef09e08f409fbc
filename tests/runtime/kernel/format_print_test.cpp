/*
 * Pins the text, return value and stored bytes of a printf-like engine with its own rules. Tables
 * of rows fix exact results, including those that differ from the C library, and other tests call
 * the stream functions directly to check their byte counts. At the end, a generator builds random
 * directives from the subset on which both agree and compares the engine with snprintf, unbounded
 * and cut to a small size. A change in behaviour on purpose therefore needs its own row above and
 * must also be kept out of the generator.
 */
#include "runtime/kernel/format_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

using namespace k7r;

namespace {

// Formats through the unbounded entry point and returns the text up to the
// stored count (a %c of 0 stores a NUL inside the text).
template <typename... Args>
std::string formatted(const char* format, Args... args) {
  // The unbounded entry point knows no limit, so a row's text must fit in 512 bytes with its NUL.
  char buffer[512];
  // Filled with '#' so that the NUL checked below must have been written by the call.
  std::memset(buffer, '#', sizeof buffer);
  int length = formatIntoBuffer(buffer, format, args...);
  EXPECT_EQ(buffer[length], '\0') << format;
  return std::string(buffer, static_cast<size_t>(length));
}

TEST(FormatIntoBufferBounded, KeepsSizeMinusOneCharactersOfALongerText) {
  char buffer[8];
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, "%s", "abcdefghijklmnopqrst"), 7);
  EXPECT_STREQ(buffer, "abcdefg");
}

// The three characters and the NUL take indexes 0 to 3, so index 4 must still hold the filler: a
// short text does not pad the rest of the buffer.
TEST(FormatIntoBufferBounded, ReturnsTheLengthOfAShortText) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, "a%cc", 'b'), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], '#');
}

TEST(FormatIntoBufferBounded, TextOfExactlySizeMinusOneKeepsItsNulInTheLastByte) {
  char buffer[8];
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, "%d", 1234567), 7);
  EXPECT_STREQ(buffer, "1234567");
}

TEST(FormatIntoBufferBounded, SizeOneStoresOnlyTheNul) {
  char buffer[1] = {'#'};
  EXPECT_EQ(formatIntoBufferBounded(buffer, 1, "abc"), 0);
  EXPECT_EQ(buffer[0], '\0');
}

// The pointer is to the second byte, so a write at the given address or just before it would
// change a '#'.
TEST(FormatIntoBufferBounded, SizeZeroWritesNothing) {
  char guard[2] = {'#', '#'};
  EXPECT_EQ(formatIntoBufferBounded(guard + 1, 0, "abc"), 0);
  EXPECT_EQ(guard[0], '#');
  EXPECT_EQ(guard[1], '#');
}

TEST(FormatIntoBufferBounded, AbsurdWidthsSaturateInsteadOfOverflowing) {
  // Formats from strings the compiler cannot check, as a caller's would be.
  const std::string hugeWidth = "%99999999999999d";
  const std::string starWidth = "%*d|";
  char buffer[8];
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, hugeWidth.c_str(), 1), 7);
  EXPECT_STREQ(buffer, "       ");
  // A negative star width means left justification, and negating the smallest int would overflow.
  // The width still has to come out as a huge positive one, giving "1" and then spaces up to the
  // cut.
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, starWidth.c_str(), -2147483647 - 1, 1), 7);
  EXPECT_STREQ(buffer, "1      ");
}

// The string alone fills the three usable bytes, yet `%d` must still take its 5, or `%n` would
// pick up the wrong argument as its pointer. `stored` starts at -1 because `%n` stores 0, not a
// count.
TEST(FormatIntoBufferBounded, ConsumesArgumentsAfterTheBufferIsFull) {
  char buffer[4];
  int stored = -1;
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, "%s%d%n", "abcdef", 5, &stored), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(stored, 0);  // the %n after the cut still found its argument
}

TEST(FormatIntoBufferBounded, CutsLiteralTextWhere0xFFBytesTakeNoRoom) {
  char buffer[5];
  // The literal is split after the escape since a hex escape takes in all hex digits that follow,
  // and "bcdef" consists of them. Four of the bytes a, b, c, d, e, f fit, and the skipped 0xFF is
  // not among those counted.
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer,
                                    "a\xff"
                                    "bcdef%d",
                                    7),
            4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, "ab%dcdefg", 1), 4);
  EXPECT_STREQ(buffer, "ab1c");
}

// A bounded stream cuts the text where it is full counting only the bytes it
// stored: several 0xFF bytes ahead of the cut leave room for as many others.
struct SkippedByteCutCase {
  const char* name;
  const char* format;
  const char* argument;
  const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it, a failure would show
// the parameter as raw bytes instead of the case name.
void PrintTo(const SkippedByteCutCase& c, std::ostream* out) { *out << c.name; }

class FormatSkippedByteCut : public ::testing::TestWithParam<SkippedByteCutCase> {};

// Five bytes leave room for four characters. In the first row `a`, three skipped bytes and `bcd`
// fill them, so nothing of "ef" appears; in the last, four skipped bytes leave "xy", which is
// shorter than the limit.
TEST_P(FormatSkippedByteCut, SkippedBytesTakeNoRoomInABoundedBuffer) {
  char buffer[5];
  const SkippedByteCutCase& c = GetParam();
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, c.format, c.argument),
            static_cast<int>(std::strlen(c.expected)));
  EXPECT_STREQ(buffer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatSkippedByteCut,
    ::testing::Values(SkippedByteCutCase{"InLiteralText",
                                         "a\xff\xff\xff"
                                         "bcd%s",
                                         "ef", "abcd"},
                      SkippedByteCutCase{"InAStringArgument", "%s",
                                         "a\xff\xff\xff"
                                         "bcdef",
                                         "abcd"},
                      SkippedByteCutCase{"AcrossAnArgumentOfSkippedBytesOnly", "x%sy", "\xff\xff\xff\xff", "xy"}),
    [](const ::testing::TestParamInfo<SkippedByteCutCase>& info) { return std::string(info.param.name); });

TEST(FormatIntoBufferBounded, WideUnitsWhoseLowByteIs0xFFTakeNoRoom) {
  char buffer[5];
  // The units 0x1FF and 0x2FF are reduced to their low byte, 0xFF, and are then dropped like a
  // plain 0xFF. What counts towards the four places is a, b, c and d.
  const uint16_t wide[] = {'a', 0x1FF, 0x2FF, 0xFF, 'b', 'c', 'd', 'e', 0};
  EXPECT_EQ(formatIntoBufferBounded(buffer, sizeof buffer, "%ls", wide), 4);
  EXPECT_STREQ(buffer, "abcd");
}

TEST(FormatInteger, OtherBasesPrintSixtyFourBitValues) {
  char buffer[32] = {};
  FormatStream stream{buffer, 0, 0, kFormatStreamUnbounded, -1};
  formatInteger(&stream, UINT64_MAX, 36, -1, -1, 0);
  // formatInteger is tested without a terminator, so the length comes from `stream.count`. The
  // largest 64-bit value needs 13 digits in base 36.
  EXPECT_EQ(std::string(buffer, stream.count), "3w5e11264sgsf");
}

TEST(FormatIntoBuffer, CopiesLiteralTextAndReturnsItsLength) {
  char buffer[32];
  EXPECT_EQ(formatIntoBuffer(buffer, "plain text"), 10);
  EXPECT_STREQ(buffer, "plain text");
}

// In the second check the string has three bytes, so a width of 4 adds one space; the 0xFF is then
// dropped and the printed field is three columns wide.
TEST(FormatIntoBuffer, NeverWritesTheByte0xFF) {
  EXPECT_EQ(formatted("a\xff"
                      "b%sc",
                      "x\xffy"),
            "abxyc");
  // The skipped byte still takes its column of the field.
  EXPECT_EQ(formatted("[%4s]",
                      "\xff"
                      "ab"),
            "[ ab]");
}

// The expected string is built with an explicit length of 3, as its constructor from a plain
// literal would stop at the inner NUL.
TEST(FormatIntoBuffer, CharacterZeroStoresANulAndCountsIt) { EXPECT_EQ(formatted("a%cb", 0), std::string("a\0b", 3)); }

// Cases where the result is pinned exactly, deviations from the C library
// included.
struct IntegerCase {
  const char* format;
  // Wide enough for every row; the test narrows it to int where the format reads an int, because
  // an argument of the wrong size is not what the variadic callee expects.
  long long value;
  const char* expected;
};

// Shared by three sets of rows. The deviations among them include prefixes kept for zero (`%#o` of
// 0 gives "00", where C gives "0"), zero padding that survives a precision (`%08.3d` of 5 gives
// "00000005") and an unknown conversion that is echoed without its flags, width and precision
// (`%-08.2q` gives "%q").
class FormatIntegerTable : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(FormatIntegerTable, PrintsExactly) {
  const IntegerCase& c = GetParam();
  // Every format here takes an int unless it names a 64-bit length.
  std::string text = std::strstr(c.format, "ll") || std::strstr(c.format, "I64") || std::strchr(c.format, 'L')
                         ? formatted(c.format, c.value)
                         : formatted(c.format, static_cast<int>(c.value));
  EXPECT_EQ(text, c.expected) << c.format;
}

// `h` does not narrow, so 70000 stays whole. A second `h` counts as an unknown conversion: "%h" is
// echoed and the `d` follows as literal text. The prefix is part of the width: `%#08x` of 0xbeef
// has two prefix characters, two zeros and four digits.
INSTANTIATE_TEST_SUITE_P(
    Integers, FormatIntegerTable,
    ::testing::Values(IntegerCase{"%05d", -42, "-0042"}, IntegerCase{"%-5d|", -42, "-42  |"},
                      IntegerCase{"%+d", 7, "+7"}, IntegerCase{"%+u", 7, "7"}, IntegerCase{"% d", 7, " 7"},
                      IntegerCase{"%+ d", 7, "+7"}, IntegerCase{"%#o", 8, "010"}, IntegerCase{"%#X", 255, "0XFF"},
                      IntegerCase{"%#x", 255, "0xff"}, IntegerCase{"%.3d", 5, "005"}, IntegerCase{"%b", 10, "1010"},
                      IntegerCase{"%#b", 5, "101"}, IntegerCase{"%hd", 70000, "70000"}, IntegerCase{"%hhd", 5, "%hd"},
                      IntegerCase{"%lld", -1234567890123LL, "-1234567890123"},
                      IntegerCase{"%I64d", 1234567890123LL, "1234567890123"},
                      IntegerCase{"%llx", 0x123456789abLL, "123456789ab"},
                      IntegerCase{"%Lu", 5000000000LL, "5000000000"}, IntegerCase{"%Zd", 12, "12"},
                      IntegerCase{"%Zx", 255, "ff"}, IntegerCase{"%u", -1, "4294967295"},
                      IntegerCase{"%d", -2147483647 - 1, "-2147483648"}, IntegerCase{"%-+6d|", 3, "+3    |"},
                      IntegerCase{"%08x", 0xbeef, "0000beef"}, IntegerCase{"%#08x", 0xbeef, "0x00beef"},
                      IntegerCase{"%-#8x|", 0xbeef, "0xbeef  |"}));

// Values past 32 bits in each base, the digits above and below the 32-bit
// boundary included.
INSTANTIATE_TEST_SUITE_P(SixtyFourBitDigits, FormatIntegerTable,
                         ::testing::Values(IntegerCase{"%llu", -1LL, "18446744073709551615"},
                                           IntegerCase{"%llX", -1LL, "FFFFFFFFFFFFFFFF"},
                                           IntegerCase{"%llo", -1LL, "1777777777777777777777"},
                                           IntegerCase{"%llb", 0x100000001LL, "100000000000000000000000000000001"},
                                           IntegerCase{"%llu", 4294967296LL, "4294967296"},
                                           IntegerCase{"%llx", 4294967296LL, "100000000"},
                                           IntegerCase{"%lld", -9223372036854775807LL - 1, "-9223372036854775808"},
                                           IntegerCase{"%.22llu", 10000000000LL, "0000000000010000000000"}));

// The intended deviations from the C library, each pinned by its own row.
INSTANTIATE_TEST_SUITE_P(DeviationsFromCLibrary, FormatIntegerTable,
                         ::testing::Values(IntegerCase{"%#x", 0, "0x0"}, IntegerCase{"%#o", 0, "00"},
                                           IntegerCase{"%.0d", 0, "0"}, IntegerCase{"%.0x", 0, "0"},
                                           IntegerCase{"%08.3d", 5, "00000005"}, IntegerCase{"%+.0d", 0, "+0"},
                                           IntegerCase{"%#.4o", 8, "00010"}, IntegerCase{"%5%", 0, "%"},
                                           IntegerCase{"%q", 0, "%q"}, IntegerCase{"%5q", 0, "%q"},
                                           IntegerCase{"%-08.2q|", 0, "%q|"}, IntegerCase{"abc%", 0, "abc%"},
                                           IntegerCase{"%-5", 0, "%"}));

// The minus sign of the star argument acts as the `-` flag and its magnitude as the width, so -4
// pads "1" on the right to four columns.
TEST(FormatIntoBuffer, StarWidthTakesAnIntAndANegativeOneJustifiesLeft) {
  EXPECT_EQ(formatted("%*d|", -4, 1), "1   |");
  EXPECT_EQ(formatted("%*d|", 4, 1), "   1|");
}

// The C library treats a negative star precision as absent and would print "abc" in full. Here it
// becomes 0, which cuts the string to nothing, while an integer 0 still prints its digit.
TEST(FormatIntoBuffer, NegativeStarPrecisionCountsAsZero) {
  EXPECT_EQ(formatted("%.*s|", -1, "abc"), "|");
  EXPECT_EQ(formatted("%.*d", -3, 0), "0");
}

// The star takes the 9 before the conversion turns out to be unknown. Since it is not handed back,
// `%d` reads the 5.
TEST(FormatIntoBuffer, UnknownConversionKeepsArgumentsTakenByStar) { EXPECT_EQ(formatted("%*q%d", 9, 5), "%q5"); }

TEST(FormatIntoBuffer, PointerPrintsPrefixAndEightZeroPaddedDigits) {
  EXPECT_EQ(formatted("%p", reinterpret_cast<void*>(4660)), "0x00001234");
  // The width applies to the digits and leaves the prefix outside: "0x" comes first, then 1234
  // right-justified in 12 columns with spaces, 14 characters in all. An explicit width also
  // replaces the default of eight zero-padded digits.
  EXPECT_EQ(formatted("%12p", reinterpret_cast<void*>(4660)), "0x        1234");
}

// These letters read a 32-bit word, not a double, so the arguments are unsigned values. The
// upper-case letters print lower-case digits too.
TEST(FormatIntoBuffer, FloatLettersPrintOneWordLikePointer) {
  EXPECT_EQ(formatted("%e|%g|%E|%G", 0x1234u, 0xabcdu, 1u, 0xffffffffu), "0x00001234|0x0000abcd|0x00000001|0xffffffff");
}

// The C library would store 3 here, the number of characters so far. The starting value 99 shows
// that the store of 0 took place.
TEST(FormatIntoBuffer, PercentNStoresZero) {
  int stored = 99;
  EXPECT_EQ(formatted("abc%n", &stored), "abc");
  EXPECT_EQ(stored, 0);
}

struct TextCase {
  const char* format;
  const char* argument;
  const char* expected;
};

class FormatTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatTextTable, PrintsExactly) {
  EXPECT_EQ(formatted(GetParam().format, GetParam().argument), GetParam().expected) << GetParam().format;
}

// A null string is replaced by the text "<NULL>", which then obeys width and precision like any
// other: `%.2s` leaves "<N" and `%8s` adds two spaces. The `0` flag does not pad strings with
// zeros.
INSTANTIATE_TEST_SUITE_P(Strings, FormatTextTable,
                         ::testing::Values(TextCase{"%s", nullptr, "<NULL>"}, TextCase{"%.2s", nullptr, "<N"},
                                           TextCase{"%8s|", nullptr, "  <NULL>|"}, TextCase{"%5s|", "ab", "   ab|"},
                                           TextCase{"%-5s|", "ab", "ab   |"}, TextCase{"%.1s", "ab", "a"},
                                           TextCase{"%05s|", "ab", "   ab|"}, TextCase{"%hS", "ab", "ab"}));

// The strings are arrays of uint16_t because a wide character is 16 bits to the engine, whatever
// the host's wchar_t is. High bytes are discarded: 0x141 becomes 0x41, which is 'A'.
TEST(FormatIntoBuffer, WideStringsPrintTheLowByteOfEachUnit) {
  const uint16_t wide[] = {'A', 0};
  const uint16_t mixed[] = {0x141, 'b', 0};
  EXPECT_EQ(formatted("%3S", wide), "  A");
  EXPECT_EQ(formatted("%ls", mixed), "Ab");
  EXPECT_EQ(formatted("%ws", wide), "A");
  EXPECT_EQ(formatted("%S", static_cast<const uint16_t*>(nullptr)), "<NULL>");
}

// A precision of 0 would erase a string but leaves a character alone. The argument is an int of
// which the low byte is printed, so 0x141 gives "A".
TEST(FormatIntoBuffer, CharactersTakeWidthButNoPrecision) {
  EXPECT_EQ(formatted("%3c|", 'x'), "  x|");
  EXPECT_EQ(formatted("%-3c|", 'x'), "x  |");
  EXPECT_EQ(formatted("%.0c|", 'x'), "x|");
  EXPECT_EQ(formatted("%c", 0x141), "A");
}

struct FixedCase {
  double value;
  const char* expected;
};

class FormatFixedTable : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixedTable, TruncatesToAtMostFourDigits) {
  EXPECT_EQ(formatted("%f", GetParam().value), GetParam().expected);
}

// The expected texts come from the engine's own arithmetic and cannot be worked out by rounding:
// 0.25 is exact in binary, yet prints as 0.2499. Whole numbers have no point, 2.5 and 0.5 stop
// after one digit, while 1.1 and 1e-9 keep four. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(Fixed, FormatFixedTable,
                         ::testing::Values(FixedCase{-2.5, "-2.5"}, FixedCase{2.0, "2"}, FixedCase{12.34, "12.3399"},
                                           FixedCase{1e-9, "0.0000"}, FixedCase{0.5, "0.5"},
                                           FixedCase{3.14159, "3.1415"}, FixedCase{1.1, "1.1000"},
                                           FixedCase{0.25, "0.2499"}, FixedCase{-0.0, "0"},
                                           FixedCase{-2147483648.0, "-2147483648"}));

TEST(FormatIntoBuffer, FixedIgnoresWidthPrecisionAndFlags) {
  EXPECT_EQ(formatted("%+10.1f|", 2.5), "2.5|");
  EXPECT_EQ(formatted("%lf", 2.5), "2.5");
}

// 1e10 lies beyond 32 bits and prints in full. For -1e300 the magnitude is clamped to the largest
// unsigned 64-bit value and the sign is kept. Infinities and NaN print as words.
TEST(FormatIntoBuffer, FixedOutsideTheIntegerRangeStaysReadable) {
  EXPECT_EQ(formatted("%f", 1e10), "10000000000");
  EXPECT_EQ(formatted("%f", -1e300), "-18446744073709551615");
  EXPECT_EQ(formatted("%f", 1.0 / 0.0), "inf");
  EXPECT_EQ(formatted("%f", -1.0 / 0.0), "-inf");
  EXPECT_EQ(formatted("%f", std::nan("")), "nan");
}

// Bases 1 and 37 lie just outside the range and must leave the count at 0. Base 36 is the highest
// accepted, where the digit 35 is the last letter.
TEST(FormatInteger, WritesNothingForABaseOutside2To36) {
  char buffer[16] = {};
  FormatStream stream{buffer, 0, 0, kFormatStreamUnbounded, -1};
  formatInteger(&stream, 5, 1, -1, -1, 0);
  formatInteger(&stream, 5, 37, -1, -1, 0);
  EXPECT_EQ(stream.count, 0u);
  formatInteger(&stream, 35, 36, -1, -1, kFormatUpperCase);
  EXPECT_EQ(std::string(buffer, stream.count), "Z");
}

// printWithFormat takes a va_list, so the tests need this variadic front. The result is held until
// va_end has run, which must happen before the function returns.
int printInto(FormatStream* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = printWithFormat(stream, format, args);
  va_end(args);
  return result;
}

TEST(PrintWithFormat, ReturnsTheBytesItStoredBeforeItsNul) {
  char buffer[32];
  // A stream that already holds bytes: only this call's bytes count.
  FormatStream stream{buffer + 3, 0, 3, kFormatStreamUnbounded, -1};
  EXPECT_EQ(printInto(&stream, "%s-%d", "ab", 12), 5);
  // The first field of the stream is the next write position, not the buffer's start, hence
  // `buffer + 3` beside a count of 3. The NUL adds one to the stream's count but is left out of
  // the returned 5.
  EXPECT_EQ(stream.count, 3u + 5u + 1u);
  EXPECT_STREQ(buffer + 3, "ab-12");
}

TEST(PrintWithFormat, BoundedStreamThatIsFullAppendsNoNul) {
  char buffer[4] = {'#', '#', '#', '#'};
  // The capacity of 4 is used up by characters, so the text ends without a NUL and is compared by
  // length. The result is 3, one less than the stream's count, although four characters were
  // stored.
  FormatStream stream{buffer, 4, 0, kFormatStreamBounded, -1};
  EXPECT_EQ(printInto(&stream, "abcdef"), 3);
  EXPECT_EQ(stream.count, 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

// ---------------------------------------------------------------------------
// Differential test against the C library on the subset where both agree:
// d i u o x X c s %, flags - + space # 0, width, '*', precision, l and ll.
// Combinations that the engine prints differently on purpose are steered
// away from here; each has its own row above.

struct Directive {
  std::string text;
  char conversion;
  // When set, `width` is passed as an argument and the text holds a `*`. The value may then be
  // negative; a width written as digits is 1 to 20, and 0 means that none is written.
  bool starWidth = false;
  int width = 0;
  bool starPrecision = false;
  int precision = -1;  // -1 none
  // Kept apart from `precision` since a lone '.' is a precision of 0, which differs from having
  // none.
  bool hasPrecision = false;
  std::string flags;
  int length = 0;  // 0 int, 1 l, 2 ll
};

class Generator {
 public:
  // A fixed seed makes a run repeatable, so a failing format turns up again in the next run.
  explicit Generator(uint32_t seed) : random_(seed) {}

  // Gives 0 to n - 1; n must be positive, as 0 would divide by zero.
  int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  // Up to three characters, possibly none. The alphabet has flag characters, digits and bytes
  // above 0x7F to test the parser's borders, but no '%', which would start a directive, and no
  // 0xFF, which the engine drops and the C library prints. The `- 1` keeps the literal's NUL out.
  std::string literal() {
    static const char kAlphabet[] = "abcXYZ 019-+.#\t\x80\xfe";
    std::string text;
    int length = below(4);
    for (int i = 0; i < length; ++i) text += kAlphabet[below(sizeof kAlphabet - 1)];
    return text;
  }

  // Mixes zero, small numbers, arbitrary 32-bit patterns and the limits of int. With length 2
  // (`ll`) the last two cases go past 32 bits instead, down to about -12.9 billion.
  long long value(int length) {
    switch (below(6)) {
      case 0: return 0;
      case 1: return below(10);
      case 2: return -below(1000);
      case 3: return static_cast<int32_t>(random_());
      case 4: return length == 2 ? static_cast<long long>((uint64_t{random_()} << 32) | random_()) : INT32_MIN;
      default: return length == 2 ? -static_cast<long long>(random_()) * 3 : INT32_MAX;
    }
  }

  std::string string() {
    static const char kAlphabet[] = "abcdefghij XYZ";
    std::string text;
    int length = below(12);
    for (int i = 0; i < length; ++i) text += kAlphabet[below(sizeof kAlphabet - 1)];
    return text;
  }

  std::mt19937 random_;
};

// The ASSERT macros return from this function alone, so a caller that loops has to ask GoogleTest
// whether a fatal failure occurred.
template <typename... Args>
void compareWithCLibrary(const std::string& format, uint32_t boundedSize, Args... args) {
  char expected[600];
  char actual[600];
  int expectedLength = std::snprintf(expected, sizeof expected, format.c_str(), args...);
  int actualLength = formatIntoBuffer(actual, format.c_str(), args...);
  ASSERT_EQ(actualLength, expectedLength) << format;
  // The extra byte includes the terminating NUL in the comparison.
  ASSERT_EQ(std::memcmp(actual, expected, static_cast<size_t>(expectedLength) + 1), 0) << format;

  // Bounded: the same text cut to size - 1 with its NUL, and the count of
  // characters stored rather than the would-be length.
  char boundedExpected[600];
  char boundedActual[600];
  std::memset(boundedActual, '#', sizeof boundedActual);
  // The return value is ignored: snprintf reports the length the uncut text would have, while the
  // engine reports what it stored.
  std::snprintf(boundedExpected, boundedSize, format.c_str(), args...);
  int boundedLength = formatIntoBufferBounded(boundedActual, boundedSize, format.c_str(), args...);
  // The smaller of the full length and size - 1. A text of 10 characters gives 7 for size 8 and 10
  // for size 24. The size must be at least 1, since 0 would give a stored length of -1.
  int storedLength =
      expectedLength < static_cast<int>(boundedSize) - 1 ? expectedLength : static_cast<int>(boundedSize) - 1;
  ASSERT_EQ(boundedLength, storedLength) << format << " size " << boundedSize;
  ASSERT_EQ(std::memcmp(boundedActual, boundedExpected, static_cast<size_t>(storedLength) + 1), 0)
      << format << " size " << boundedSize;
  ASSERT_EQ(boundedActual[storedLength], '\0');
}

template <typename Value>
void runDirective(const std::string& format, const Directive& d, uint32_t boundedSize, Value value, int width,
                  int precision) {
  // The star arguments go ahead of the value, width before precision, which is the order in which
  // a format reads them. Passing one that has no `*` in the text would shift the value to the
  // wrong place.
  if (d.starWidth && d.starPrecision)
    compareWithCLibrary(format, boundedSize, width, precision, value);
  else if (d.starWidth)
    compareWithCLibrary(format, boundedSize, width, value);
  else if (d.starPrecision)
    compareWithCLibrary(format, boundedSize, precision, value);
  else
    compareWithCLibrary(format, boundedSize, value);
}

TEST(PrintWithFormatDifferential, AgreesWithSnprintfOnTheCommonSubset) {
  Generator g(20261212);
  const char kConversions[] = "diuoxXcs%";
  int compared = 0;
  for (int round = 0; round < 100000; ++round) {
    Directive d;
    // The 9 is the number of letters in kConversions and has to change with it.
    d.conversion = kConversions[g.below(9)];
    const bool integer = std::strchr("diuoxX", d.conversion) != nullptr;
    const bool isSigned = d.conversion == 'd' || d.conversion == 'i';
    std::string format = g.literal() + "%";

    if (d.conversion != '%') {
      // Flags are drawn only where the C standard defines them: `#` goes with o, x and X, and `0`
      // with integers. For other conversions, the C library's output would be no yardstick.
      if (g.below(2)) d.flags += '-';
      if (isSigned && g.below(3) == 0) d.flags += '+';
      if (isSigned && g.below(3) == 0) d.flags += ' ';
      if (integer && !isSigned && d.conversion != 'u' && g.below(3) == 0) d.flags += '#';
      if (integer && g.below(3) == 0) d.flags += '0';
      switch (g.below(3)) {
        case 0: break;
        case 1: d.width = 1 + g.below(20); break;
        default:
          d.starWidth = true;
          // Gives -20 to 20, so that left justification through a negative star is compared too.
          d.width = g.below(41) - 20;
          break;
      }
      // A precision with `%c` is undefined in C, so none is drawn for it.
      if (d.conversion != 'c') {
        switch (g.below(4)) {
          case 0: break;
          case 1:
            d.hasPrecision = true;
            d.precision = g.below(15);
            break;
          case 2:
            d.hasPrecision = true;
            d.precision = 0;
            break;  // '.' alone or ".0"
          default:
            d.hasPrecision = true;
            d.starPrecision = true;
            d.precision = g.below(15);
            break;
        }
      }
      if (integer) d.length = g.below(3);
      // Deviations on purpose, pinned by the rows above: zero padding stays
      // on together with a precision, and the octal alternate prefix is
      // written in front of precision zeros.
      if (integer && d.hasPrecision) {
        // A flag is added at most once, so erasing one occurrence is enough. This has to happen
        // before the flags are copied into `format`.
        auto zero = d.flags.find('0');
        if (zero != std::string::npos) d.flags.erase(zero, 1);
        if (d.conversion == 'o') {
          auto hash = d.flags.find('#');
          if (hash != std::string::npos) d.flags.erase(hash, 1);
        }
      }
    }
    // The parts are appended in the order the printf grammar requires: flags, width, precision,
    // length, conversion.
    format += d.flags;
    if (d.starWidth)
      format += '*';
    else if (d.width > 0)
      format += std::to_string(d.width);
    if (d.hasPrecision) {
      format += '.';
      if (d.starPrecision)
        format += '*';
      else if (d.precision > 0 || g.below(2))
        format += std::to_string(d.precision);
    }
    if (d.length == 1) format += 'l';
    if (d.length == 2) format += "ll";
    format += d.conversion;
    format += g.literal();

    // 1 to 24 bytes, never 0, which the comparison does not allow. Such small sizes cut many of
    // the texts and leave others whole.
    const uint32_t boundedSize = 1 + static_cast<uint32_t>(g.below(24));
    long long value = g.value(d.length);
    // More deviations: a precision with the value 0 still prints the digit
    // 0, and the alternate prefix is printed for 0.
    if (integer) {
      // For int and `l` the arguments are narrowed to 32 bits later, so the test for zero looks at
      // those bits alone; `ll` is tested in full. A zero that would print differently is replaced
      // by 7.
      const bool narrowZero = d.length == 2 ? value == 0 : static_cast<uint32_t>(value) == 0;
      if (narrowZero && (d.hasPrecision || d.flags.find('#') != std::string::npos)) value = 7;
    }
    ++compared;
    // The casts decide how wide an argument is in the variadic call, so they must match the length
    // written into the format.
    switch (d.conversion) {
      case 'd':
      case 'i':
        if (d.length == 0)
          runDirective(format, d, boundedSize, static_cast<int>(value), d.width, d.precision);
        else if (d.length == 1)
          runDirective(format, d, boundedSize, static_cast<long>(static_cast<int>(value)), d.width, d.precision);
        else
          runDirective(format, d, boundedSize, value, d.width, d.precision);
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (d.length == 0) runDirective(format, d, boundedSize, static_cast<unsigned>(value), d.width, d.precision);
        // 'l' is int-sized on the TV: pass values that fit 32 bits.
        else if (d.length == 1)
          runDirective(format, d, boundedSize, static_cast<unsigned long>(static_cast<uint32_t>(value)), d.width,
                       d.precision);
        else
          runDirective(format, d, boundedSize, static_cast<unsigned long long>(value), d.width, d.precision);
        break;
      // 1 to 126 leaves out 0 and 0xFF, the byte the engine does not write.
      case 'c': runDirective(format, d, boundedSize, 1 + g.below(126), d.width, d.precision); break;
      case 's': {
        // A negative precision from '*' means "none" to the C library and 0
        // here; only non-negative ones are drawn.
        std::string text = g.string();
        // `text` must outlive the call, because its bytes are passed as a bare pointer.
        runDirective(format, d, boundedSize, text.c_str(), d.width, d.precision);
        break;
      }
      // "%%" takes no argument. The 0 is surplus, which printf-style functions ignore.
      case '%': compareWithCLibrary(format, boundedSize, 0); break;
    }
    // Stops at the first mismatch, since a fatal failure in the helpers does not end this loop by
    // itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(compared, 100000);
}

}  // namespace
