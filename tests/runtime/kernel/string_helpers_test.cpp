/*
 * Fixes the exact results of the kernel's string, memory and hash helpers, above all where they
 * differ from the C library. Bytes count as signed values, so 0xE9 is -23 and sorts below ASCII,
 * and case folding leaves bytes outside ASCII alone. The bounded copies and appends differ in
 * whether they terminate and in what they return. Comparison cases are rows of CompareCase run
 * through parameterized fixtures; the rest are plain tests.
 */
#include "runtime/kernel/string_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace k7r;

namespace {

TEST(FindChar, NeverFindsTheNulCharacter) {
  EXPECT_EQ(findChar("abc", 0), nullptr);
  EXPECT_EQ(findLastChar("abc", 0), nullptr);
}

TEST(FindChar, ComparesBytesAsSignedValues) {
  // The literal is split because a hex escape swallows the hex digits after it, and 'b' is one.
  // The 0xE9 bytes are at offsets 1 and 3.
  const char text[] =
      "a\xe9"
      "b\xe9";
  // The wanted value is not narrowed: 0xE9 is 233, which no signed byte equals, while 233 - 256 =
  // -23 matches.
  EXPECT_EQ(findChar(text, 0xE9), nullptr);
  EXPECT_EQ(findChar(text, -23), text + 1);
  EXPECT_EQ(findLastChar(text, -23), text + 3);
  EXPECT_EQ(findChar(text, 'b'), text + 2);
  EXPECT_EQ(findChar(text, 'z'), nullptr);
}

TEST(FindSubstring, EmptyTextFindsNothingEvenForAnEmptyPattern) {
  // An empty text gives null before the pattern is looked at, unlike strstr; with a non-empty
  // text, an empty pattern matches at the start.
  EXPECT_EQ(findSubstring("", ""), nullptr);
  EXPECT_EQ(findSubstring("", "a"), nullptr);
  const char text[] = "abc";
  EXPECT_EQ(findSubstring(text, ""), text);
  EXPECT_EQ(findSubstring(text, "bc"), text + 1);
  EXPECT_EQ(findSubstring(text, "cd"), nullptr);
}

struct CompareCase {
  const char* a;
  const char* b;
  uint32_t n;  // for the bounded forms
  int sign;
};

// The tables fix just the sign of a result: 5 gives 1 - 0 = 1, -5 gives 0 - 1 = -1.
int signOf(int value) { return (value > 0) - (value < 0); }

class CompareStringTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareStringTable, OrdersAsSignedBytes) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(signOf(compareString(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
  // 100 is more than the length of any string in the table, so the bounded form has to stop at the
  // terminator.
  EXPECT_EQ(signOf(compareStringBounded(c.a, c.b, 100)), c.sign);
}

INSTANTIATE_TEST_SUITE_P(Strings, CompareStringTable,
                         ::testing::Values(CompareCase{"ad", "acd", 0, 1}, CompareCase{"ab", "abc", 0, -1},
                                           CompareCase{"abc", "abc", 0, 0}, CompareCase{"\xe9", "a", 0, -1},
                                           CompareCase{"", "", 0, 0}, CompareCase{"a", "", 0, 1}));

class CompareNoCaseTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareNoCaseTable, FoldsOnlyAsciiLetters) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(signOf(compareStringNoCaseBounded(c.a, c.b, c.n)), c.sign) << c.a << " vs " << c.b;
}

// The last row shows that letters fold to upper case: '[' is 91, above 'A' (65) but below 'a'
// (97).
INSTANTIATE_TEST_SUITE_P(Strings, CompareNoCaseTable,
                         ::testing::Values(CompareCase{"TRUE", "true", 4, 0}, CompareCase{"on", "of", 2, 1},
                                           CompareCase{"abcX", "ABCy", 3, 0}, CompareCase{"x", "y", 0, 0},
                                           CompareCase{"\xc9", "\xe9", 1, -1},  // no folding outside ASCII
                                           CompareCase{"[", "a", 1, 1}));       // '[' above 'A'

TEST(CompareStringNoCase, ComparesWholeStrings) {
  EXPECT_EQ(compareStringNoCase("Hello", "hELLO"), 0);
  EXPECT_LT(compareStringNoCase("abc", "ABD"), 0);
  EXPECT_GT(compareStringNoCase("abcd", "ABC"), 0);
}

TEST(CompareBytes, DifferenceOfSignedBytes) {
  EXPECT_EQ(compareBytes("ab", "ab", 2), 0);
  // The difference itself is the result, -129 here; unsigned bytes would give 128 - 1 = 127.
  EXPECT_EQ(compareBytes("a\x80", "a\x01", 2), -128 - 1);
  EXPECT_EQ(compareBytes("x", "y", 0), 0);
}

TEST(CopyStringTruncated, ReturnsSourceLengthAndTerminates) {
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(copyStringTruncated(buffer, "abcdef", 4), 6u);
  EXPECT_STREQ(buffer, "abc");
  char untouched = '#';
  EXPECT_EQ(copyStringTruncated(&untouched, "abc", 0), 3u);
  EXPECT_EQ(untouched, '#');
}

TEST(AppendStringTruncated, AppendsWhatFitsAndReturnsTheFullLength) {
  char buffer[5] = "ab";
  // The full length is 2 + 4 = 6; size 5 leaves room for 5 - 2 - 1 = 2 characters.
  EXPECT_EQ(appendStringTruncated(buffer, "cdef", 5), 6u);
  EXPECT_STREQ(buffer, "abcd");
  char full[4] = "abc";
  EXPECT_EQ(appendStringTruncated(full, "xy", 3), 5u);  // no room: unchanged
  EXPECT_STREQ(full, "abc");
  // Size 0 must not wrap into a huge room.
  EXPECT_EQ(appendStringTruncated(full, "xy", 0), 5u);
  EXPECT_STREQ(full, "abc");
}

TEST(CopyStringPadded, FillsWithNulsButAddsNoneToALongSource) {
  char buffer[6];
  std::memset(buffer, '#', sizeof buffer);
  copyStringPadded(buffer, "ab", 5);
  EXPECT_EQ(std::string(buffer, 6), std::string("ab\0\0\0#", 6));
  std::memset(buffer, '#', sizeof buffer);
  copyStringPadded(buffer, "abcdefg", 3);
  // Compared by length, since the buffer now holds no terminator at all.
  EXPECT_EQ(std::string(buffer, 4), "abc#");
}

TEST(AppendString, BoundedFormAlwaysTerminates) {
  char buffer[16] = "ab";
  EXPECT_EQ(appendString(buffer, "cd"), buffer);
  EXPECT_STREQ(buffer, "abcd");
  // The 2 limits the characters taken from the source, not the buffer size; the terminator comes
  // on top.
  appendStringBounded(buffer, "efgh", 2);
  EXPECT_STREQ(buffer, "abcdef");
  appendStringBounded(buffer, "xyz", 0);
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_STREQ(copyString(buffer, "new"), "new");
}

TEST(Spans, CountLeadingRunsInAndOutOfTheSet) {
  EXPECT_EQ(spanNotInSet("abc", "x"), 3u);
  EXPECT_EQ(spanNotInSet("abc=d", "=;"), 3u);
  EXPECT_EQ(spanInSet("  \tx", " \t"), 3u);
  EXPECT_EQ(spanInSet("abc", ""), 0u);
  EXPECT_EQ(spanInSet("\xe9\xe9x", "\xe9"), 2u);
}

TEST(Lengths, CountBytesAndUnits) {
  EXPECT_EQ(stringLength(""), 0u);
  EXPECT_EQ(stringLength("abc"), 3u);
  EXPECT_EQ(boundedStringLength("abcdef", 4), 4u);
  EXPECT_EQ(boundedStringLength("ab", 4), 2u);
  const uint16_t wide[] = {'a', 0x100, 'c', 0};
  // The unit 0x100 has a zero low byte, so the end test must look at whole 16-bit units.
  EXPECT_EQ(wideStringLength(wide), 3u);
}

TEST(CaseMapping, OnlyAsciiLettersChange) {
  EXPECT_EQ(toUpperAscii('a'), 'A');
  EXPECT_EQ(toUpperAscii('z'), 'Z');
  EXPECT_EQ(toUpperAscii('{'), '{');
  EXPECT_EQ(toUpperAscii(0xE9), 0xE9);
  EXPECT_EQ(toLowerAscii('Q'), 'q');
  EXPECT_EQ(toLowerAscii('@'), '@');
  EXPECT_EQ(toLowerAscii(-1), -1);
}

TEST(MemoryBlocks, MoveHandlesOverlapBothWays) {
  char buffer[] = "0123456789";
  // The target lies above the source, so the copy must run from the end; upwards it would give
  // "0101010789".
  moveBytes(buffer + 2, buffer, 5);
  EXPECT_STREQ(buffer, "0101234789");
  char other[] = "0123456789";
  moveBytes(other, other + 3, 5);
  EXPECT_STREQ(other, "3456756789");
}

TEST(MemoryBlocks, CopyFillAndClearWorkAtAnyAlignment) {
  alignas(8) unsigned char source[64];
  for (int i = 0; i < 64; ++i) source[i] = static_cast<unsigned char>(i * 7);
  // Source and destination offsets are 3 and 0, 2 and 1, 1 and 2, 0 and 3, so the two are never
  // equally aligned.
  for (uint32_t offset = 0; offset < 4; ++offset) {
    for (uint32_t length : {0u, 3u, 16u, 33u, 48u}) {
      alignas(8) unsigned char destination[64] = {};
      copyMemoryBlock(destination + offset, source + (3 - offset), length);
      EXPECT_EQ(std::memcmp(destination + offset, source + (3 - offset), length), 0);
    }
  }
  unsigned char block[9];
  // The fill value is cut to its low byte, as memset does.
  EXPECT_EQ(fillBytes(block, 0x1AB, 9), block);
  for (unsigned char byte : block) EXPECT_EQ(byte, 0xAB);
  clearBytes(block + 1, 7);
  EXPECT_EQ(block[0], 0xAB);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(block[7], 0);
  EXPECT_EQ(block[8], 0xAB);
}

TEST(NoOperation, ReturnsOne) { EXPECT_EQ(noOperation(), 1); }

TEST(HashNameNoCase, IsDjb2OverSignedBytesWithLettersFolded) {
  EXPECT_EQ(hashNameNoCase(""), 5381u);
  EXPECT_EQ(hashNameNoCase("ab"), (5381u * 33 + 'a') * 33 + 'b');
  EXPECT_EQ(hashNameNoCase("K7RThread"), hashNameNoCase("k7rthread"));
  // A byte 0xE9 counts as -23 whatever the signedness of char.
  EXPECT_EQ(hashNameNoCase("\xe9"), 5381u * 33 - 23);
}

}  // namespace
