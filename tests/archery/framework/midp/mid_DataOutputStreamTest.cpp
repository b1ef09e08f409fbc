/*
 * Checks a data writer by looking at the bytes it passes to an in-memory stream beneath it.
 * Numbers go out high byte first, and texts go out as a two-byte count, the encoded characters and
 * a zero byte that the count includes. Refused texts raise and must leave no partial output.
 */
#include "midp/mid_DataOutputStream.h"

#include <gtest/gtest.h>

#include <string>

#include "FrameworkTest.h"
#include "StreamTestUtil.h"
#include "common/com_Cast.h"
#include "midp/mid_ByteArrayOutputStream.h"

namespace {

class DataOutput : public FrameworkTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, and the byte stream before the writer that wraps it.
    FrameworkTest::SetUp();
    bytes.reset(new mid_ByteArrayOutputStream());
    out.reset(new mid_DataOutputStream(bytes.get()));
  }

  // Takes a fresh copy on each call and leaves the stream as it is, so a test may look at the
  // output more than once.
  std::vector<uint8_t> written() {
    com_Ref<com_ByteArray> copy;
    bytes->toByteArray(copy.slot());
    return bytesOf(copy.get());
  }

  com_Ref<mid_ByteArrayOutputStream> bytes;
  com_Ref<mid_DataOutputStream> out;
};

struct UtfCase {
  std::u16string text;
  std::vector<uint8_t> encoded;
};

class DataOutputUtf : public DataOutput, public ::testing::WithParamInterface<UtfCase> {};

TEST_P(DataOutputUtf, WritesCountCharactersAndTerminator) {
  com_Ref<mid_String> text;
  // The length is passed explicitly because one case is a text holding U+0000, which would look
  // empty if it were measured up to its terminator.
  mid_String::create(text.slot(), GetParam().text.c_str(), 0, static_cast<int32_t>(GetParam().text.size()));
  out->writeUTF(text.get());
  EXPECT_EQ(written(), GetParam().encoded);
}

// U+07FF is the last character with two bytes and U+0800 the first with three, so their count is 2
// + 3 + 1 = 6. U+0000 is written as a single zero byte, giving a count of 2 with the terminator.
INSTANTIATE_TEST_SUITE_P(Table, DataOutputUtf,
                         ::testing::Values(UtfCase{u"ab", {0x00, 0x03, 0x61, 0x62, 0x00}},
                                           UtfCase{u"", {0x00, 0x01, 0x00}},
                                           UtfCase{u"\u20AC", {0x00, 0x04, 0xE2, 0x82, 0xAC, 0x00}},
                                           UtfCase{u"\u00E9", {0x00, 0x03, 0xC3, 0xA9, 0x00}},
                                           UtfCase{std::u16string(1, u'\0'), {0x00, 0x02, 0x00, 0x00}},
                                           UtfCase{u"\u07FF\u0800", {0x00, 0x06, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0x00}}));

TEST_F(DataOutput, TypedValuesAreBigEndian) {
  out->writeBoolean(true);
  out->writeBoolean(false);
  // Just the low byte of 0x1F0 is written, so F0 appears in the output.
  out->writeByte(0x1F0);
  out->writeShort(-2);
  out->writeChar(0x20AC);
  out->writeInt(0x01020304);
  out->writeLong(int64_t{0x0102030405060708});
  out->writeFloat(1.0f);
  out->writeDouble(-2.0);
  EXPECT_EQ(written(), (std::vector<uint8_t>{1, 0, 0xF0, 0xFF, 0xFE, 0x20, 0xAC, 1,    2, 3, 4, 1, 2, 3, 4, 5,
                                             6, 7, 8,    0x3F, 0x80, 0,    0,    0xC0, 0, 0, 0, 0, 0, 0, 0}));
}

// Two units make exactly four bytes, so a reader has to know the length from elsewhere.
TEST_F(DataOutput, WriteCharsWritesEveryUnitWithoutCount) {
  out->writeChars(makeString(u"a\u20AC").get());
  EXPECT_EQ(written(), (std::vector<uint8_t>{0x00, 0x61, 0x20, 0xAC}));
}

TEST_F(DataOutput, NullStringsRaiseNullPointerException) {
  out->writeUTF(nullptr);
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
  EXPECT_TRUE(written().empty());
}

TEST_F(DataOutput, TextTooLongForTheCountIsRefusedWhole) {
  // 21845 three-byte characters plus the terminator need 65536 bytes.
  std::u16string longText(21845, u'\u20AC');
  com_Ref<mid_String> text;
  mid_String::create(text.slot(), longText.c_str(), 0, static_cast<int32_t>(longText.size()));
  out->writeUTF(text.get());
  EXPECT_EQ(pendingName(), "java/io/IOException");
  EXPECT_TRUE(written().empty());

  // Without this, the IOException from the refused text would still be pending at the check below.
  com_Exception::clear();
  // One character fewer gives 21844 * 3 + 1 = 65533, or 0xFFFD, which fits the two-byte count. The
  // two count bytes come on top of that.
  longText.pop_back();
  mid_String::create(text.slot(), longText.c_str(), 0, static_cast<int32_t>(longText.size()));
  out->writeUTF(text.get());
  EXPECT_EQ(com_Exception::getPending(), nullptr);
  const std::vector<uint8_t> bytes = written();
  ASSERT_EQ(bytes.size(), 65533u + 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFD);
}

TEST_F(DataOutput, InterfaceWritesReachTheSameStream) {
  com_Ref<mid_DataOutput> asInterface;
  com_guardedCast(asInterface.slot(), out.get());
  ASSERT_TRUE(asInterface);
  asInterface->writeShort(0x1234);
  asInterface->write(makeBytes({9}).get());
  EXPECT_EQ(written(), (std::vector<uint8_t>{0x12, 0x34, 9}));
}

// The four bytes written are gone from the inner stream too, so a caller must copy them before
// closing.
TEST_F(DataOutput, CloseClosesTheUnderlyingStream) {
  out->writeInt(5);
  out->close();
  EXPECT_EQ(bytes->size(), 0);
}

}  // namespace
