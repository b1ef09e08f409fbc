/*
 * Exercises the base input stream's default methods through a small subclass that supplies just
 * the one-byte read. Block reads and skips are built on that read, so the values it hands out show
 * how many bytes a default method consumed.
 */
#include "midp/mid_InputStream.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"
#include "StreamTestUtil.h"

namespace {

// A stream with only the one-byte read, so the defaults are what run.
class CountingStream : public mid_InputStream {
 public:
  explicit CountingStream(int32_t left) : m_left(left) {}
  // The count drops before it is added, so a stream with 2 left gives 0x41, then 0x40, then -1.
  int32_t read() override { return m_left-- > 0 ? 0x40 + m_left : -1; }
  using mid_InputStream::read;

 private:
  int32_t m_left;
};

using DefaultInputStream = FrameworkTest;

// Five bytes are wanted and two arrive, at indexes 3 and 4. A further block read reports 0 at the
// end, not the -1 of the one-byte read.
TEST_F(DefaultInputStream, BlockReadWithTwoBytesLeftStoresTwoFromTheOffset) {
  com_Ref<CountingStream> in(new CountingStream(2));
  com_Ref<com_ByteArray> array = makeBytes({9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(in->read(array.get(), 3, 5), 2);
  EXPECT_EQ(bytesOf(array.get()), (std::vector<uint8_t>{9, 9, 9, 0x41, 0x40, 9, 9, 9}));
  EXPECT_EQ(in->read(array.get(), 0, 4), 0);
}

TEST_F(DefaultInputStream, NullArrayRaisesNullPointerException) {
  com_Ref<CountingStream> in(new CountingStream(2));
  EXPECT_EQ(in->read(nullptr, 0, 1), 0);
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
}

struct BadRange {
  int32_t offset;
  int32_t length;
};

class DefaultInputStreamRange : public FrameworkTest, public ::testing::WithParamInterface<BadRange> {};

TEST_P(DefaultInputStreamRange, RangeOutsideTheArrayRaisesAndReadsNothing) {
  com_Ref<CountingStream> in(new CountingStream(10));
  com_Ref<com_ByteArray> array = makeBytes({0, 0, 0, 0});
  EXPECT_EQ(in->read(array.get(), GetParam().offset, GetParam().length), 0);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  EXPECT_EQ(bytesOf(array.get()), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(in->available(), 0);
  // With 10 left the first value is 0x40 + 9 = 0x49, which shows that the refused call took
  // nothing from the stream.
  EXPECT_EQ(in->read(), 0x49);
}

// 2 + 3 passes the 4-byte array by one. In the last range the 32-bit sum of offset and length
// would overflow, so a check on the plain sum could let it through.
INSTANTIATE_TEST_SUITE_P(Ranges, DefaultInputStreamRange,
                         ::testing::Values(BadRange{-1, 1}, BadRange{0, -1}, BadRange{2, 3}, BadRange{2147483647, 2}));

TEST_F(DefaultInputStream, SkipOfNegativeCountIsZero) {
  com_Ref<CountingStream> in(new CountingStream(4));
  EXPECT_EQ(in->skip(-5), 0);
  EXPECT_EQ(in->skip(3), 3);
  // One byte is left after the first skip, and the result counts what was really skipped.
  EXPECT_EQ(in->skip(3), 1);
}

TEST_F(DefaultInputStream, ResetRaisesIOExceptionAndMarksAreUnsupported) {
  com_Ref<CountingStream> in(new CountingStream(1));
  EXPECT_FALSE(in->markSupported());
  // Setting a mark does not make the reset that follows legal.
  in->mark(10);
  in->reset();
  EXPECT_EQ(pendingName(), "java/io/IOException");
}

}  // namespace
