/*
 * Drives an in-memory byte sink and checks what its copying, sharing and text accessors give back.
 * Failures do not throw in C++: they leave a pending exception, which the tests read by name after
 * the call.
 */
#include "midp/mid_ByteArrayOutputStream.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"
#include "StreamTestUtil.h"

namespace {

using ByteArrayOutput = FrameworkTest;

// 0x1FF is cut to its low byte 0xFF. Offset 1 with length 2 adds 2 and 3, and length -1 takes
// everything from the offset on, so the size is 1 + 2 + 4 = 7.
TEST_F(ByteArrayOutput, CollectsLowBytesAndRanges) {
  com_Ref<mid_ByteArrayOutputStream> out(new mid_ByteArrayOutputStream());
  out->write(0x1FF);
  com_Ref<com_ByteArray> data = makeBytes({1, 2, 3, 4});
  out->write(data.get(), 1, 2);
  out->write(data.get(), 0, -1);
  EXPECT_EQ(out->size(), 7);
  com_Ref<com_ByteArray> copy;
  out->toByteArray(copy.slot());
  EXPECT_EQ(bytesOf(copy.get()), (std::vector<uint8_t>{0xFF, 2, 3, 1, 2, 3, 4}));
}

// The copy is taken at size 1 and stays there, while the shared array follows the second write to
// length 2.
TEST_F(ByteArrayOutput, ToByteArrayCopiesAndGetBufferShares) {
  com_Ref<mid_ByteArrayOutputStream> out(new mid_ByteArrayOutputStream(4));
  out->write(7);
  com_Ref<com_ByteArray> copy;
  out->toByteArray(copy.slot());
  com_Ref<com_ByteArray> own;
  out->getBuffer(own.slot());
  out->write(8);
  EXPECT_EQ(copy->length(), 1);
  EXPECT_EQ(own->length(), 2);
}

TEST_F(ByteArrayOutput, ResetKeepsTheCapacity) {
  com_Ref<mid_ByteArrayOutputStream> out(new mid_ByteArrayOutputStream(64));
  out->write(1);
  com_Ref<com_ByteArray> own;
  out->getBuffer(own.slot());
  out->reset();
  EXPECT_EQ(out->size(), 0);
  EXPECT_EQ(own->items.getCapacity(), 64);
}

// 0xE9 is -23 as a signed byte, and sign extension to 16 bits makes it 0xFFE9 rather than 0x00E9.
TEST_F(ByteArrayOutput, ToStringTakesBytesAsSigned) {
  com_Ref<mid_ByteArrayOutputStream> out(new mid_ByteArrayOutputStream());
  out->write('h');
  out->write(0xE9);
  com_Ref<mid_String> text;
  out->toString(text.slot());
  EXPECT_EQ(toU16(text.get()), (std::u16string{u'h', char16_t(0xFFE9)}));
}

TEST_F(ByteArrayOutput, BadArgumentsRaiseAndWriteNothing) {
  com_Ref<mid_ByteArrayOutputStream> out(new mid_ByteArrayOutputStream());
  out->write(static_cast<com_ByteArray*>(nullptr));
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
  com_Exception::clear();
  com_Ref<com_ByteArray> data = makeBytes({1, 2});
  // Offset 1 plus length 2 ends at 3, past the array's 2 bytes, so not even the byte that exists
  // is written.
  out->write(data.get(), 1, 2);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  EXPECT_EQ(out->size(), 0);
}

// Source and destination are the same array, already at its capacity of 2, so the append must cope
// with its source growing under it.
TEST_F(ByteArrayOutput, WritingItsOwnBufferAppendsACopy) {
  com_Ref<mid_ByteArrayOutputStream> out(new mid_ByteArrayOutputStream(2));
  out->write(1);
  out->write(2);
  com_Ref<com_ByteArray> own;
  out->getBuffer(own.slot());
  out->write(own.get());
  com_Ref<com_ByteArray> copy;
  out->toByteArray(copy.slot());
  EXPECT_EQ(bytesOf(copy.get()), (std::vector<uint8_t>{1, 2, 1, 2}));
}

TEST_F(ByteArrayOutput, CloseReleasesTheBytes) {
  com_Ref<mid_ByteArrayOutputStream> out(new mid_ByteArrayOutputStream());
  out->write(1);
  out->close();
  EXPECT_EQ(out->size(), 0);
  out->write(2);
  EXPECT_EQ(out->size(), 0);
}

}  // namespace
