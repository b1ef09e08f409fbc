/*
 * Drives mid_StringBuffer through construction, appending, cutting, deletion and indexed access,
 * comparing content by way of toString. Errors are not thrown: a failing call leaves a pending
 * exception, which pendingName reads back by its Java name. Where a call is refused, the tests
 * also look at the text or length afterwards, because a refused edit must leave the buffer as it
 * was.
 */
#include "midp/mid_StringBuffer.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"
#include "common/com_CharArray.h"
#include "midp/mid_Random.h"

namespace {

using StringBuffer = FrameworkTest;

// Returns the content as a std::u16string by value, so the result stays valid after the temporary
// mid_String in s is released.
std::u16string text(const mid_StringBuffer& buffer) {
  com_Ref<mid_String> s;
  buffer.toString(s.slot());
  return toU16(s.get());
}

// Byte 0xE9 becomes unit 0x00E9 in the constructor and in both appends. mid_String::create widens
// the same byte to 0xFFE9, so the two conversions must not be merged.
TEST_F(StringBuffer, HighBytesOfEightBitTextAreTakenUnsigned) {
  com_Ref<mid_StringBuffer> built(new mid_StringBuffer("a\xE9"));
  EXPECT_EQ(text(*built), (std::u16string{u'a', char16_t(0x00E9)}));
  com_Ref<mid_StringBuffer> appended(new mid_StringBuffer());
  appended->append("\xE9");
  appended->append("x\xE9y", 1, 1);
  EXPECT_EQ(text(*appended), (std::u16string{char16_t(0x00E9), char16_t(0x00E9)}));
}

TEST_F(StringBuffer, AppendsChainAndConvertNumbersAndObjects) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"score "));
  com_Ref<mid_String> colon = makeString(u": ");
  // Each append returns the buffer itself, which is what lets the calls chain. The last one takes
  // one unit from offset 1 of "ok", giving "k".
  mid_StringBuffer* same = buffer->append(int32_t{-42})->append(colon.get())->append(u'!')->append(u"ok", 1, 1);
  EXPECT_EQ(same, buffer.get());
  EXPECT_EQ(text(*buffer), u"score -42: !k");

  com_Ref<mid_Random> random(new mid_Random(int64_t{3}));
  com_Ref<mid_String> objectText;
  random->toString(objectText.slot());
  com_Ref<mid_StringBuffer> withObject(new mid_StringBuffer());
  withObject->append(static_cast<const mid_Object*>(random.get()));
  EXPECT_EQ(text(*withObject), toU16(objectText.get()));
}

TEST_F(StringBuffer, NullTextRaisesNullPointerException) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"x"));
  // The cast picks the mid_String overload, since a bare nullptr would fit several pointer types.
  buffer->append(static_cast<const mid_String*>(nullptr));
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
  EXPECT_EQ(text(*buffer), u"x");
}

TEST_F(StringBuffer, SetLengthCutsThenExtendsWithZeros) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"abcd"));
  buffer->setLength(2);
  EXPECT_EQ(text(*buffer), u"ab");
  // Growing back to 4 must show zeros, not the "cd" that was cut off before.
  buffer->setLength(4);
  EXPECT_EQ(text(*buffer), (std::u16string{u'a', u'b', 0, 0}));
  buffer->setLength(-1);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  EXPECT_EQ(buffer->length(), 4);
}

TEST_F(StringBuffer, DeleteRemovesTheRange) {
  // The end is exclusive: units 0 to 4, "cross", go and "bow" stays.
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"crossbow"));
  buffer->deleteChars(0, 5);
  EXPECT_EQ(text(*buffer), u"bow");
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

struct DeleteCase {
  int32_t start;
  int32_t end;
};

class StringBufferBadDelete : public FrameworkTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(StringBufferBadDelete, RaisesStringIndexOutOfBoundsAndKeepsTheText) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"arrow"));
  buffer->deleteChars(GetParam().start, GetParam().end);
  EXPECT_EQ(pendingName(), "java/lang/StringIndexOutOfBoundsException");
  EXPECT_EQ(text(*buffer), u"arrow");
}

// A start after the end, a negative start, and an end one past the length of 5. Java's own
// StringBuffer would clamp that last end; here it is an error.
INSTANTIATE_TEST_SUITE_P(Ranges, StringBufferBadDelete,
                         ::testing::Values(DeleteCase{3, 2}, DeleteCase{-1, 2}, DeleteCase{0, 6}));

TEST_F(StringBuffer, CharacterAccessIsBoundsChecked) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"bow"));
  buffer->setCharAt(0, u'c');
  EXPECT_EQ(buffer->charAt(0), u'c');
  EXPECT_EQ(buffer->charAt(3), 0);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  // Without this, the exception left by charAt(3) would satisfy the check after setCharAt.
  com_Exception::clear();
  buffer->setCharAt(-1, u'x');
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  EXPECT_EQ(text(*buffer), u"cow");
}

TEST_F(StringBuffer, CapacityGrowsByHalfAgainAndEnsureCapacityIsExact) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer());
  buffer->ensureCapacity(10);
  EXPECT_EQ(buffer->capacity(), 10);
  buffer->ensureCapacity(5);
  EXPECT_EQ(buffer->capacity(), 10);
  buffer->append(u"0123456789");
  // The ten digits fill the capacity exactly, so this eleventh unit forces growth, to 16 rather
  // than to the bare 11 needed.
  buffer->append(u'x');
  EXPECT_EQ(buffer->capacity(), 16);
}

TEST_F(StringBuffer, CharArrayIsTheBuffersOwnAndToStringCopies) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"ab"));
  com_Ref<com_CharArray> chars;
  buffer->getCharArray(chars.slot());
  com_Ref<mid_String> before;
  // Taken before the write through chars, so that "ab" surviving in it proves toString made a
  // copy.
  buffer->toString(before.slot());
  (*chars)[0] = u'z';
  EXPECT_EQ(text(*buffer), u"zb");
  EXPECT_EQ(toU16(before.get()), u"ab");
}

}  // namespace
