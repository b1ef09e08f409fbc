/*
 * Checks mid_String from creation through searching, ordering and conversion. Results mostly
 * arrive through an out slot that a com_Ref supplies, and failures show as a pending exception
 * along with a neutral result such as null or zero. The four fixture aliases all name
 * FrameworkTest and only sort the tests into suites. Several expectations differ from
 * java.lang.String, notably the ordering by length and the equality with other objects, so Java
 * habits are no guide when changing the class.
 */
#include "midp/mid_String.h"

#include <gtest/gtest.h>

#include <climits>

#include "FrameworkTest.h"
#include "common/com_ByteArray.h"
#include "midp/mid_Random.h"

namespace {

using StringConstruction = FrameworkTest;
using StringSearch = FrameworkTest;
using StringOrder = FrameworkTest;
using StringConversion = FrameworkTest;

// As a signed char, 0xE9 is -23, and widening that to 16 bits gives 0xFFE9. mid_StringBuffer
// yields 0x00E9 for the same byte.
TEST_F(StringConstruction, HighBytesOfEightBitTextAreTakenSigned) {
  com_Ref<mid_String> s;
  mid_String::create(s.slot(), "a\xE9");
  ASSERT_TRUE(s);
  EXPECT_EQ(toU16(s.get()), (std::u16string{u'a', char16_t(0xFFE9)}));
}

// The two numbers are offset and count, not begin and end: (2, 3) of "archery" is "che", and (4,
// 3) is "ery", reaching exactly to the end.
TEST_F(StringConstruction, RangeConstructorsCopyCountUnitsFromOffset) {
  com_Ref<mid_String> s;
  mid_String::create(s.slot(), u"archery", 2, 3);
  EXPECT_EQ(toU16(s.get()), u"che");
  mid_String::create(s.slot(), "archery", 4, 3, "UTF-8");
  EXPECT_EQ(toU16(s.get()), u"ery");
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

// One way of creating a string from null. The lambdas capture nothing, so they convert to the
// plain function pointer, and what labels a failure.
struct NullCase {
  const char* what;
  void (*make)(mid_String**);
};

class StringNullArgument : public FrameworkTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(StringNullArgument, RaisesNullPointerException) {
  com_Ref<mid_String> s;
  GetParam().make(s.slot());
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException") << GetParam().what;
  // Both outcomes are accepted after the exception: no string at all, or an empty one.
  if (s) {
    EXPECT_EQ(s->length(), 0);
  }
}

// The casts select the overload under test, as a bare nullptr would not say which pointer type is
// meant.
INSTANTIATE_TEST_SUITE_P(
    Constructors, StringNullArgument,
    ::testing::Values(
        NullCase{"utf16 range",
                 [](mid_String** o) { mid_String::create(o, static_cast<const char16_t*>(nullptr), 0, 1); }},
        NullCase{"utf16 text", [](mid_String** o) { mid_String::create(o, static_cast<const char16_t*>(nullptr)); }},
        NullCase{"8-bit text", [](mid_String** o) { mid_String::create(o, static_cast<const char*>(nullptr)); }},
        NullCase{"null encoding",
                 [](mid_String** o) { mid_String::create(o, "abc", static_cast<const char*>(nullptr)); }},
        NullCase{"other string",
                 [](mid_String** o) { mid_String::create(o, static_cast<const mid_String*>(nullptr)); }}));

// A start past the end is pulled back to the length, so 5 gives 3; within the text an empty string
// is found right at the start position.
TEST_F(StringSearch, IndexOfEmptyStringFromBeyondTheEndGivesTheLength) {
  com_Ref<mid_String> abc = makeString(u"abc");
  com_Ref<mid_String> empty = makeString(u"");
  EXPECT_EQ(abc->indexOf(empty.get(), 5), 3);
  EXPECT_EQ(abc->indexOf(empty.get(), 1), 1);
}

TEST_F(StringSearch, NegativeStartCountsAsZero) {
  com_Ref<mid_String> abc = makeString(u"abc");
  EXPECT_EQ(abc->indexOf(u'c', -4), 2);
  com_Ref<mid_String> c = makeString(u"c");
  EXPECT_EQ(abc->indexOf(c.get(), -4), 2);
}

// In "banana" the n is at 2 and 4, and "ana" at 1 and 3. Searching for "ana" from 4 fails because
// only two units remain, and a start equal to the length, 6, finds nothing.
TEST_F(StringSearch, CharacterSearches) {
  com_Ref<mid_String> s = makeString(u"banana");
  EXPECT_EQ(s->indexOf(u'n'), 2);
  EXPECT_EQ(s->indexOf(u'n', 3), 4);
  EXPECT_EQ(s->indexOf(u'n', 6), -1);
  EXPECT_EQ(s->lastIndexOf(u'a'), 5);
  EXPECT_EQ(s->indexOf(u'z'), -1);
  com_Ref<mid_String> ana = makeString(u"ana");
  EXPECT_EQ(s->indexOf(ana.get(), 2), 3);
  EXPECT_EQ(s->indexOf(ana.get(), 4), -1);
}

TEST_F(StringSearch, StartsWithRefusesNegativeOffsetsAndOverruns) {
  com_Ref<mid_String> s = makeString(u"archer");
  com_Ref<mid_String> arch = makeString(u"arch");
  com_Ref<mid_String> her = makeString(u"her");
  EXPECT_TRUE(s->startsWith(arch.get()));
  EXPECT_TRUE(s->startsWith(her.get(), 3));
  // From offset 4 only "er" is left, too short for "her", so the answer is false without an
  // exception being expected.
  EXPECT_FALSE(s->startsWith(her.get(), 4));
  EXPECT_FALSE(s->startsWith(arch.get(), -1));
}

// Length decides before content: "abc" comes after "zz", though dictionary order would put it
// first.
TEST_F(StringOrder, LongerStringOrdersAfterAnyShorterOne) {
  com_Ref<mid_String> abc = makeString(u"abc");
  com_Ref<mid_String> zz = makeString(u"zz");
  EXPECT_GT(abc->compareTo(zz.get()), 0);
  EXPECT_LT(zz->compareTo(abc.get()), 0);
}

TEST_F(StringOrder, EqualLengthsOrderByFirstDifferenceUnsigned) {
  com_Ref<mid_String> abc = makeString(u"abc");
  com_Ref<mid_String> abd = makeString(u"abd");
  EXPECT_LT(abc->compareTo(abd.get()), 0);
  EXPECT_EQ(abc->compareTo(abc.get()), 0);
  // Read as a signed 16-bit value, 0xFFE9 would be negative and sort before 'b'; the order must
  // treat units as unsigned.
  const char16_t high[] = {u'a', char16_t(0xFFE9), 0};
  com_Ref<mid_String> h = makeString(high);
  com_Ref<mid_String> ab = makeString(u"ab");
  EXPECT_GT(h->compareTo(ab.get()), 0);
}

TEST_F(StringOrder, EqualityComparesEveryUnit) {
  com_Ref<mid_String> a = makeString(u"bow");
  com_Ref<mid_String> b = makeString(u"bow");
  com_Ref<mid_String> c = makeString(u"bo");
  EXPECT_TRUE(a->equals(b.get()));
  EXPECT_FALSE(a->equals(c.get()));
  EXPECT_FALSE(a->equals(static_cast<const mid_String*>(nullptr)));
  EXPECT_TRUE(a->equals(u"bow"));
  EXPECT_FALSE(a->equals(u"bows"));
  EXPECT_FALSE(a->equals(static_cast<const char16_t*>(nullptr)));
}

// An object equals a string when its toString text does, even though it is no string itself.
TEST_F(StringOrder, EqualsAnObjectComparesWithItsText) {
  com_Ref<mid_Random> random(new mid_Random(int64_t{1}));
  com_Ref<mid_String> text;
  random->toString(text.slot());
  EXPECT_TRUE(text->equals(static_cast<const mid_Object*>(random.get())));
  com_Ref<mid_String> other = makeString(u"mid_Random@0");
  EXPECT_FALSE(other->equals(static_cast<const mid_Object*>(random.get())));
}

// The expected value is built straight from the definition, so it can catch a faster loop that
// goes wrong. For two units "Ar" it would be 65 * 31 + 114 = 2129. Eight units make 31 to the 7th
// exceed 32 bits, so the sum relies on unsigned wrap-around, and 0xFFE9 must enter as a positive
// number.
TEST_F(StringConversion, HashCodeIsTheSumOfUnitsTimesPowersOf31) {
  const char16_t text[] = {u'A', u'r', char16_t(0xFFE9), u'o', u'w', u'!', u'x', u'y', 0};
  com_Ref<mid_String> s = makeString(text);
  uint32_t expected = 0;
  const int n = s->length();
  for (int k = 0; k < n; ++k) {
    uint32_t power = 1;
    for (int i = 0; i < n - 1 - k; ++i) power *= 31;
    expected += text[k] * power;
  }
  EXPECT_EQ(s->hashCode(), static_cast<int32_t>(expected));
  EXPECT_EQ(makeString(u"")->hashCode(), 0);
}

// INT_MIN has no positive counterpart in 32 bits, so a conversion that simply negates first would
// overflow. The eleven characters are the sign and ten digits.
TEST_F(StringConversion, ValueOfIntMinGivesElevenCharacters) {
  com_Ref<mid_String> s;
  mid_String::valueOf(s.slot(), int32_t{INT_MIN});
  EXPECT_EQ(toU16(s.get()), u"-2147483648");
  EXPECT_EQ(s->length(), 11);
}

TEST_F(StringConversion, ValueOfCharacterAndTruthValue) {
  com_Ref<mid_String> s;
  mid_String::valueOf(s.slot(), u'Q');
  EXPECT_EQ(toU16(s.get()), u"Q");
  mid_String::valueOf(s.slot(), true);
  EXPECT_EQ(toU16(s.get()), u"true");
  mid_String::valueOf(s.slot(), false);
  EXPECT_EQ(toU16(s.get()), u"false");
}

// The high byte is dropped: 0x20AC becomes 0xAC. A unit 0xFFE9, as made from byte 0xE9 by create,
// thus turns back into 0xE9.
TEST_F(StringConversion, GetBytesKeepsTheLowByte) {
  const char16_t text[] = {u'a', char16_t(0x20AC), char16_t(0xFFE9), 0};
  com_Ref<com_ByteArray> bytes;
  makeString(text)->getBytes(bytes.slot());
  ASSERT_EQ(bytes->length(), 3);
  EXPECT_EQ((*bytes)[0], 'a');
  EXPECT_EQ((*bytes)[1], 0xAC);
  EXPECT_EQ((*bytes)[2], 0xE9);
}

TEST_F(StringConversion, SubstringCopiesTheRange) {
  com_Ref<mid_String> s = makeString(u"longbow");
  com_Ref<mid_String> part;
  s->substring(part.slot(), 4, 7);
  EXPECT_EQ(toU16(part.get()), u"bow");
  s->substring(part.slot(), 4);
  EXPECT_EQ(toU16(part.get()), u"bow");
  // Equal begin and end are a valid range and give an empty string, not an error.
  s->substring(part.slot(), 2, 2);
  EXPECT_EQ(part->length(), 0);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

struct RangeCase {
  int32_t begin;
  int32_t end;
};

class SubstringBadRange : public FrameworkTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(SubstringBadRange, RaisesIndexOutOfBoundsAndDeliversNull) {
  com_Ref<mid_String> s = makeString(u"arrow");
  // The slot starts out filled, so the null check proves that the failing call clears it.
  com_Ref<mid_String> part = makeString(u"old");
  s->substring(part.slot(), GetParam().begin, GetParam().end);
  EXPECT_FALSE(part);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
}

// Begin after end, a negative begin, and an end one past the length of 5.
INSTANTIATE_TEST_SUITE_P(Ranges, SubstringBadRange,
                         ::testing::Values(RangeCase{3, 2}, RangeCase{-1, 2}, RangeCase{0, 6}));

TEST_F(StringConversion, ConcatOfEmptyGivesTheSameString) {
  com_Ref<mid_String> s = makeString(u"bow");
  com_Ref<mid_String> empty = makeString(u"");
  com_Ref<mid_String> result;
  s->concat(result.slot(), empty.get());
  // Compares pointers: adding nothing hands back the very same object instead of a copy.
  EXPECT_EQ(result.get(), s.get());
  com_Ref<mid_String> string = makeString(u"string");
  s->concat(result.slot(), string.get());
  EXPECT_EQ(toU16(result.get()), u"bowstring");
  s->concat(result.slot(), nullptr);
  EXPECT_FALSE(result);
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
}

TEST_F(StringConversion, CharAtOutsideRaisesAndGivesZero) {
  com_Ref<mid_String> s = makeString(u"ab");
  EXPECT_EQ(s->charAt(1), u'b');
  EXPECT_EQ(s->charAt(2), 0);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
}

// The arguments are begin, exclusive end, target and target offset. Units 1 to 3, "uiv", land at
// out[1], and the dashes on both sides reveal any stray write.
TEST_F(StringConversion, GetCharsCopiesTheRangeOnly) {
  com_Ref<mid_String> s = makeString(u"quiver");
  char16_t out[6] = {u'-', u'-', u'-', u'-', u'-', 0};
  s->getChars(1, 4, out, 1);
  EXPECT_EQ(std::u16string(out), u"-uiv-");
  // The end 7 exceeds the length 6, so nothing may be copied, not even the valid "er".
  s->getChars(4, 7, out, 0);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  EXPECT_EQ(std::u16string(out), u"-uiv-");
}

// An object made by the record's factory must report that same record as its class.
TEST_F(StringConversion, ClassRecordIsOnTheRootAndHasAFactory) {
  com_ClassInfo* record = mid_String::getClassInfo();
  EXPECT_STREQ(record->name, "mid_String");
  ASSERT_NE(record->factory, nullptr);
  com_Ref<com_Referenced> made(record->factory());
  EXPECT_EQ(made->getClass(), record);
}

}  // namespace
