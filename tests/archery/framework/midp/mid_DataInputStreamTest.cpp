/*
 * Feeds hand-written byte sequences to a data reader and checks the decoded values, the bytes
 * consumed and the error flag. Running out of data or meeting a bad boolean sets that flag instead
 * of raising, and typed reads after that give zero without touching the underlying stream. Tests
 * therefore look at both hasError and the position left behind.
 */
#include "midp/mid_DataInputStream.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FrameworkTest.h"
#include "StreamTestUtil.h"
#include "common/com_Cast.h"
#include "midp/mid_ByteArrayInputStream.h"

namespace {

class DataInput : public FrameworkTest {
 protected:
  // The local references to the array and the byte stream end with this call, so the returned
  // reader has to keep its source alive by itself.
  com_Ref<mid_DataInputStream> reader(const std::vector<uint8_t>& bytes) {
    com_Ref<com_ByteArray> data = makeBytes(bytes);
    com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(data.get()));
    return com_Ref<mid_DataInputStream>(new mid_DataInputStream(in.get()));
  }

  std::u16string readUtf(mid_DataInputStream& in) {
    com_Ref<mid_String> text;
    in.readUTF(text.slot());
    return toU16(text.get());
  }
};

// The 32 bytes are used up in order by widths 1, 1, 2, 2, 2, 4, 8, 4 and 8. The same pair FF FE
// gives -2 as a short but 0xFFFE as an unsigned short or char. 3F 80 00 00 is 1.0 as a float, and
// C0 followed by seven zeros is -2.0 as a double.
TEST_F(DataInput, TypedValuesAreBigEndianWithTheirSigns) {
  auto in = reader({0x80, 0x80, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 1,    2, 3, 4, 0x80, 0, 0, 0,
                    0,    0,    0,    1,    0x3F, 0x80, 0,    0,    0xC0, 0, 0, 0, 0,    0, 0, 0});
  EXPECT_EQ(in->readByte(), -128);
  EXPECT_EQ(in->readUnsignedByte(), 0x80);
  EXPECT_EQ(in->readShort(), -2);
  EXPECT_EQ(in->readUnsignedShort(), 0xFFFE);
  EXPECT_EQ(in->readChar(), char16_t(0xFFFE));
  EXPECT_EQ(in->readInt(), 0x01020304);
  EXPECT_EQ(in->readLong(), static_cast<int64_t>(0x8000000000000001ULL));
  EXPECT_EQ(in->readFloat(), 1.0f);
  EXPECT_EQ(in->readDouble(), -2.0);
  EXPECT_FALSE(in->hasError());
}

// The first count, 3, covers two letters and the terminator. The second, 9, covers 3 + 2 + 1 text
// bytes, the terminator and two bytes behind it, so the stream is at its end afterwards.
TEST_F(DataInput, ReadUtfDecodesWhatWriteUtfWrote) {
  auto in = reader({0x00, 0x03, 0x61, 0x62, 0x00, 0x00, 0x09, 0xE2, 0x82, 0xAC, 0xC3, 0xA9, 0x41, 0x00, 0x42, 0x00});
  EXPECT_EQ(readUtf(*in), u"ab");
  // A byte 0 ends the text; the rest of the count is consumed.
  EXPECT_EQ(readUtf(*in), u"\u20AC\u00E9A");
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(in->read(), -1);
}

// The low six bits of a continuation byte are taken as the character: 0x85 & 0x3F is 5.
TEST_F(DataInput, StrayContinuationByteGivesACharacterBelow0x40) {
  auto in = reader({0x00, 0x02, 0x85, 0x00});
  EXPECT_EQ(readUtf(*in), u"\u0005");
}

// The count of 3 takes in 61, E2 and 82, but the sequence begun by E2 needs AC as well. That byte
// lies beyond the count, so it must stay unread for the next caller.
TEST_F(DataInput, MultiByteSequenceCutByTheCountEndsTheText) {
  auto in = reader({0x00, 0x03, 0x61, 0xE2, 0x82, 0xAC});
  EXPECT_EQ(readUtf(*in), u"a");
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(in->read(), 0xAC);
}

// The count promises 5 bytes and 2 are there. The letters already read are dropped rather than
// returned as a partial text.
TEST_F(DataInput, TruncatedUtfSetsTheErrorAndGivesEmptyText) {
  auto in = reader({0x00, 0x05, 0x61, 0x62});
  EXPECT_EQ(readUtf(*in), u"");
  EXPECT_TRUE(in->hasError());
}

// The three bytes that did arrive stay in the target, so after an error its contents are a mix of
// new and old.
TEST_F(DataInput, ShortReadFullySetsTheError) {
  auto in = reader({1, 2, 3});
  com_Ref<com_ByteArray> target = makeBytes({0, 0, 0, 0});
  in->readFully(target.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(bytesOf(target.get()), (std::vector<uint8_t>{1, 2, 3, 0}));
}

TEST_F(DataInput, CompleteReadFullyKeepsTheStreamGood) {
  auto in = reader({1, 2, 3});
  com_Ref<com_ByteArray> target = makeBytes({0, 0, 0, 0});
  in->readFully(target.get(), 1, 3);
  // The stream is exhausted by now, yet a request for zero bytes is complete at once and must not
  // count as a short read.
  in->readFully(target.get(), 0, 0);
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(bytesOf(target.get()), (std::vector<uint8_t>{0, 1, 2, 3}));
}

// A boolean accepts 0 and 1. The 2 is consumed and sets the error, which leaves the four 0x7F
// bytes that the later reads may not touch.
TEST_F(DataInput, ReadBooleanOfTwoSetsErrorAndLaterReadsGiveZero) {
  auto in = reader({1, 0, 2, 0x7F, 0x7F, 0x7F, 0x7F});
  EXPECT_TRUE(in->readBoolean());
  EXPECT_FALSE(in->readBoolean());
  EXPECT_FALSE(in->hasError());
  EXPECT_FALSE(in->readBoolean());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(in->readInt(), 0);
  EXPECT_EQ(in->readByte(), 0);
  EXPECT_EQ(readUtf(*in), u"");
  // The failed reads left the stream where it was.
  EXPECT_EQ(in->available(), 4);
}

// The read that runs into the end does use up what was there, unlike the reads that follow an
// error.
TEST_F(DataInput, ReadIntOnThreeBytesSetsErrorAndConsumesThem) {
  auto in = reader({1, 2, 3});
  EXPECT_EQ(in->readInt(), 0);
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(in->available(), 0);
}

using ReadFunction = double (*)(mid_DataInputStream&);

// One typed read widened to double, so that a single comparison with 0.0 serves the different
// return types.
struct FailedReadCase {
  const char* name;
  ReadFunction read;
};

class DataInputAfterFailure : public DataInput, public ::testing::WithParamInterface<FailedReadCase> {};

// Eight nonzero bytes are enough for the widest read, so a zero result can come from the error
// flag alone and not from missing data.
TEST_P(DataInputAfterFailure, EveryTypedReadGivesZeroOnceTheErrorIsSet) {
  auto in = reader({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  in->setError();
  EXPECT_EQ(GetParam().read(*in), 0.0) << GetParam().name;
  EXPECT_EQ(in->available(), 8);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, DataInputAfterFailure,
    ::testing::Values(
        FailedReadCase{"boolean", [](mid_DataInputStream& s) { return double(s.readBoolean()); }},
        FailedReadCase{"byte", [](mid_DataInputStream& s) { return double(s.readByte()); }},
        FailedReadCase{"char", [](mid_DataInputStream& s) { return double(s.readChar()); }},
        FailedReadCase{"double", [](mid_DataInputStream& s) { return s.readDouble(); }},
        FailedReadCase{"float", [](mid_DataInputStream& s) { return double(s.readFloat()); }},
        FailedReadCase{"int", [](mid_DataInputStream& s) { return double(s.readInt()); }},
        FailedReadCase{"long", [](mid_DataInputStream& s) { return double(s.readLong()); }},
        FailedReadCase{"short", [](mid_DataInputStream& s) { return double(s.readShort()); }},
        FailedReadCase{"unsigned byte", [](mid_DataInputStream& s) { return double(s.readUnsignedByte()); }},
        FailedReadCase{"unsigned short", [](mid_DataInputStream& s) { return double(s.readUnsignedShort()); }}));

TEST_F(DataInput, SkipBytesPassesToTheUnderlyingStream) {
  auto in = reader({1, 2, 3, 4});
  EXPECT_EQ(in->skipBytes(3), 3);
  // A negative count moves nothing, which the next read proves by returning the fourth byte.
  EXPECT_EQ(in->skipBytes(-5), 0);
  EXPECT_EQ(in->readUnsignedByte(), 4);
}

// The cast stores a counted reference to the same object, hence a count of 2. Bytes 00 00 01 00
// read as 256.
TEST_F(DataInput, InterfaceReadsReachTheSameStream) {
  auto in = reader({0, 0, 1, 0});
  com_Ref<mid_DataInput> asInterface;
  com_guardedCast(asInterface.slot(), in.get());
  ASSERT_TRUE(asInterface);
  EXPECT_EQ(asInterface->readInt(), 256);
  EXPECT_EQ(in->getRefCount(), 2);
}

TEST_F(DataInput, CloseClosesTheUnderlyingStream) {
  com_Ref<com_ByteArray> data = makeBytes({1, 2});
  com_Ref<mid_ByteArrayInputStream> bytes(new mid_ByteArrayInputStream(data.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(bytes.get()));
  in->close();
  // Both bytes were still unread, so the -1 comes from the close and not from the end of the data.
  EXPECT_EQ(bytes->read(), -1);
}

}  // namespace
