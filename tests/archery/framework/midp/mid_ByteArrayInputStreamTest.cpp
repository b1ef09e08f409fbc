/*
 * Checks an input stream that reads from a byte array. Each test wraps a few known bytes and
 * follows the position through single reads, block reads, skips, marks and close. The recurring
 * rule is that ranges are cut to the array and that the end is reported as -1, not as an
 * exception.
 */
#include "midp/mid_ByteArrayInputStream.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"
#include "StreamTestUtil.h"

namespace {

using ByteArrayInput = FrameworkTest;

// 0xFF must come back as 255; read as a signed byte it would be -1 and look like the end.
TEST_F(ByteArrayInput, ReadsBytesAsUnsignedThenMinusOne) {
  com_Ref<com_ByteArray> data = makeBytes({0x01, 0xFF});
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(data.get()));
  EXPECT_EQ(in->available(), 2);
  EXPECT_EQ(in->read(), 0x01);
  EXPECT_EQ(in->read(), 0xFF);
  EXPECT_EQ(in->read(), -1);
}

// Offset 2 applies to the target array, not the source. With one byte left, a request for 3
// returns 1, and the next returns -1.
TEST_F(ByteArrayInput, BlockReadStoresFromTheOffset) {
  com_Ref<com_ByteArray> data = makeBytes({1, 2, 3, 4});
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(data.get()));
  com_Ref<com_ByteArray> out = makeBytes({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(in->read(out.get(), 2, 3), 3);
  EXPECT_EQ(bytesOf(out.get()), (std::vector<uint8_t>{0, 0, 1, 2, 3, 0}));
  EXPECT_EQ(in->read(out.get(), 0, 3), 1);
  EXPECT_EQ(in->read(out.get(), 0, 3), -1);
}

// Offset 3 with length 10 leaves 5 - 3 = 2 bytes, starting at the value 4. An offset past the end
// gives an empty stream.
TEST_F(ByteArrayInput, RangeConstructorCutsBothEndsToTheArray) {
  com_Ref<com_ByteArray> data = makeBytes({1, 2, 3, 4, 5});
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(data.get(), 3, 10));
  EXPECT_EQ(in->available(), 2);
  EXPECT_EQ(in->read(), 4);
  com_Ref<mid_ByteArrayInputStream> past(new mid_ByteArrayInputStream(data.get(), 9, 2));
  EXPECT_EQ(past->read(), -1);
}

// The end is worked out before the offset is raised to 0: -2 + 3 = 1, so one byte is readable. A
// negative length gives none.
TEST_F(ByteArrayInput, NegativeOffsetOrLengthStaysInsideTheArray) {
  com_Ref<com_ByteArray> data = makeBytes({1, 2, 3});
  com_Ref<mid_ByteArrayInputStream> negative(new mid_ByteArrayInputStream(data.get(), -2, 3));
  EXPECT_EQ(negative->available(), 1);
  EXPECT_EQ(negative->read(), 1);
  EXPECT_EQ(negative->read(), -1);
  com_Ref<mid_ByteArrayInputStream> negativeLength(new mid_ByteArrayInputStream(data.get(), 1, -5));
  EXPECT_EQ(negativeLength->available(), 0);
  EXPECT_EQ(negativeLength->read(), -1);
}

// The limit of 0 passed to mark does not expire it: one byte is read afterwards and reset still
// returns to the value 2.
TEST_F(ByteArrayInput, MarkAndResetReturnToTheMark) {
  com_Ref<com_ByteArray> data = makeBytes({1, 2, 3});
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(data.get()));
  EXPECT_TRUE(in->markSupported());
  in->read();
  in->mark(0);
  in->read();
  in->reset();
  EXPECT_EQ(in->read(), 2);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

TEST_F(ByteArrayInput, SkipIsCutToWhatIsLeftAndNeverGoesBack) {
  com_Ref<com_ByteArray> data = makeBytes({1, 2, 3, 4});
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(data.get()));
  EXPECT_EQ(in->skip(-5), 0);
  EXPECT_EQ(in->skip(3), 3);
  EXPECT_EQ(in->skip(3), 1);
  EXPECT_EQ(in->read(), -1);
}

// A count of 1 after close means the stream gave up its reference and the test holds the last one.
TEST_F(ByteArrayInput, WithoutAnArrayOrAfterCloseEverythingIsEmpty) {
  com_Ref<mid_ByteArrayInputStream> empty(new mid_ByteArrayInputStream());
  EXPECT_EQ(empty->read(), -1);
  EXPECT_EQ(empty->skip(4), 0);
  com_Ref<com_ByteArray> data = makeBytes({1, 2});
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(data.get()));
  in->close();
  EXPECT_EQ(in->read(), -1);
  EXPECT_EQ(in->available(), 0);
  EXPECT_EQ(data->getRefCount(), 1);
}

}  // namespace
