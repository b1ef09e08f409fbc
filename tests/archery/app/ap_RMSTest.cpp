/*
 * Checks how numbered save slots map onto records in a persistent store, and how typed values are
 * written to a byte stream and read back within limits. The slot tests save, clear and load
 * through one object, then re-read the store through the platform to compare the records
 * themselves. The stream tests write into a growing byte buffer, open a reader over those bytes,
 * and check both the returned values and the reader's error mark. Values must be read in the order
 * they were written.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include "AppTest.h"
#include "ap_RMS.h"
#include "m3g/m3g_Transform.h"

#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

com_Ref<com_ByteArray> bytesOf(const std::vector<uint8_t>& values) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(static_cast<int32_t>(values.size())));
  // The cast keeps the bit pattern, so 200 is held as -56 and reads back as 200 through
  // readUnsignedByte.
  for (std::size_t i = 0; i < values.size(); ++i) array->data()[i] = static_cast<int8_t>(values[i]);
  return array;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own ap_RMS.
class SaveSlotTest : public AppTest {
 protected:
  rms::StoreImage store() {
    rms::StoreImage image;
    // EXPECT is needed here because the fatal ASSERT macros only work in functions that return
    // void. After a failure the caller still gets an image, so tests check the record count before
    // indexing.
    EXPECT_TRUE(platform->readStore(&image)) << "the store must stay readable";
    return image;
  }
  com_Ref<mid_DataInputStream> load(int32_t n) {
    com_Ref<mid_DataInputStream> in;
    // The reference stays null when the slot has no data, and the tests read that null as "nothing
    // saved".
    slots->loadSlot(n, in.slot());
    return in;
  }
  com_Ref<ap_RMS> slots{new ap_RMS()};
};

TEST_F(SaveSlotTest, SavingSlotThreeIntoAFreshFolderPadsSlotsOneAndTwo) {
  EXPECT_TRUE(slots->saveSlot(3, bytesOf({7, 8, 9}).get()));
  const rms::StoreImage image = store();
  ASSERT_EQ(image.records.size(), 3u);
  EXPECT_EQ(image.records[0].id, 1);
  EXPECT_TRUE(image.records[0].data.empty());
  EXPECT_EQ(image.records[1].id, 2);
  EXPECT_TRUE(image.records[1].data.empty());
  EXPECT_EQ(image.records[2].id, 3);
  EXPECT_EQ(image.records[2].data, (std::vector<uint8_t>{7, 8, 9}));

  EXPECT_FALSE(load(1)) << "an empty record is no saved data";
  EXPECT_FALSE(load(4));
  com_Ref<mid_DataInputStream> in = load(3);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->readUnsignedByte(), 7);
  EXPECT_EQ(in->readUnsignedByte(), 8);
  EXPECT_EQ(in->readUnsignedByte(), 9);
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(store().records.size(), 3u) << "loading leaves the store as it was";
}

TEST_F(SaveSlotTest, ClearingMakesASlotEmptyAndIgnoresSlotsPastTheEnd) {
  slots->saveSlot(2, bytesOf({1, 2}).get());
  // Unlike a save, clearing does not pad: with two records present, slot 3 is ignored and the
  // count stays at 2.
  slots->clearSlot(3);
  EXPECT_EQ(store().records.size(), 2u);
  slots->clearSlot(2);
  EXPECT_FALSE(load(2));
  EXPECT_EQ(store().records.size(), 2u);
}

TEST_F(SaveSlotTest, ASaveTooLargeForARecordClearsTheSlotAndKeepsTheStoreReadable) {
  slots->saveSlot(1, bytesOf({5}).get());
  slots->saveSlot(3, bytesOf({1, 2, 3, 4}).get());
  // 65001 is one byte past the 65000 limit that is saved successfully below.
  for (int32_t length : {65001, 70000}) {
    SCOPED_TRACE(length);
    com_Ref<com_ByteArray> big(com_ByteArray::create(length));
    EXPECT_FALSE(slots->saveSlot(3, big.get()));
    const rms::StoreImage image = store();
    ASSERT_EQ(image.records.size(), 3u);
    EXPECT_TRUE(image.records[2].data.empty()) << "the older game must not come back";
    EXPECT_EQ(image.records[0].data, (std::vector<uint8_t>{5})) << "other slots stay";
    EXPECT_FALSE(load(3));
    com_Exception::clear();
  }
  // Exactly the record limit is stored and reads back whole.
  com_Ref<com_ByteArray> limit(com_ByteArray::create(65000));
  // Marks the last byte, index 64999. Skipping 64999 bytes leaves just this one, so reading 42
  // shows the tail was not cut off.
  limit->data()[64999] = 42;
  EXPECT_TRUE(slots->saveSlot(3, limit.get()));
  com_Ref<mid_DataInputStream> in = load(3);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->skipBytes(64999), 64999);
  EXPECT_EQ(in->readUnsignedByte(), 42);
}

TEST_F(SaveSlotTest, AStoreWhoseIdsSkipTheSlotReportsTheSaveAsNotStored) {
  // Three records exist but id 3 is missing, so the third record has id 4. A save to slot 3 must
  // fail rather than overwrite that record, while slot 2, whose id exists, can still be saved.
  platform->writeStore("store last=4\nrecord 1 hex=01\nrecord 2 empty\nrecord 4 hex=04\n");
  EXPECT_FALSE(slots->saveSlot(3, bytesOf({9}).get()));
  com_Exception::clear();
  EXPECT_FALSE(load(3));
  const rms::StoreImage image = store();
  ASSERT_EQ(image.records.size(), 3u);
  EXPECT_EQ(image.records[2].id, 4);
  EXPECT_EQ(image.records[2].data, (std::vector<uint8_t>{4}));
  EXPECT_TRUE(slots->saveSlot(2, bytesOf({2}).get()));
}

TEST_F(SaveSlotTest, ATooLargeSaveIntoAFreshFolderLeavesNoStoreThatFailsToLoad) {
  com_Ref<com_ByteArray> big(com_ByteArray::create(65001));
  EXPECT_FALSE(slots->saveSlot(3, big.get()));
  EXPECT_FALSE(load(3));
  rms::StoreImage image;
  // Two outcomes are accepted: a readable store holding only empty records, or no store file at
  // all.
  if (platform->readStore(&image)) {
    for (const rms::Record& record : image.records) EXPECT_TRUE(record.data.empty());
  } else {
    EXPECT_FALSE(std::ifstream(platform->folder.file("resources.Settings")).good()) << "no store or a readable one";
  }
}

// Streams over what a data output stream wrote.
struct Written {
  // Must be declared before out, whose initializer uses it. The 64 is a starting size, not a cap:
  // the transform test writes 66 bytes.
  com_Ref<mid_ByteArrayOutputStream> bytes{new mid_ByteArrayOutputStream(64)};
  com_Ref<mid_DataOutputStream> out{new mid_DataOutputStream(bytes.get())};
  com_Ref<mid_DataInputStream> reader() {
    com_Ref<com_ByteArray> array;
    bytes->toByteArray(array.slot());
    com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
    return com_Ref<mid_DataInputStream>(new mid_DataInputStream(source.get()));
  }
  int32_t size() { return bytes->size(); }
};

TEST(UtilsRMS, ReadIntClampsAndMarksTheStream) {
  for (const auto& [stored, expected] : {std::pair{11, 10}, std::pair{-1, 0}, std::pair{INT32_MIN, 0}}) {
    // Each value gets its own stream, so the error mark checked below can only come from that
    // value.
    Written w;
    w.out->writeInt(stored);
    com_Ref<mid_DataInputStream> in = w.reader();
    EXPECT_EQ(ap_UtilsRMS::readInt(in.get(), 0, 10), expected) << stored;
    EXPECT_TRUE(in->hasError()) << stored;
  }
}

TEST(UtilsRMS, ReadIntInRangeLeavesTheStreamGood) {
  Written w;
  // 0 and 10 are the bounds themselves, showing that both ends of the range are inclusive.
  for (int32_t v : {0, 10, 7}) w.out->writeInt(v);
  com_Ref<mid_DataInputStream> in = w.reader();
  EXPECT_EQ(ap_UtilsRMS::readInt(in.get(), 0, 10), 0);
  EXPECT_EQ(ap_UtilsRMS::readInt(in.get(), 0, 10), 10);
  EXPECT_EQ(ap_UtilsRMS::readNonNegativeInt(in.get()), 7);
  EXPECT_FALSE(in->hasError());
}

TEST(UtilsRMS, FloatsClampButNaNPassesUnmarked) {
  Written w;
  // NaN compares false against both bounds, so clamping leaves it alone. It is written first
  // because the out-of-range 2.5 marks the stream, and the check for no error has to come before
  // that.
  w.out->writeFloat(std::numeric_limits<float>::quiet_NaN());
  w.out->writeFloat(2.5f);
  com_Ref<mid_DataInputStream> in = w.reader();
  EXPECT_TRUE(std::isnan(ap_UtilsRMS::readFloat(in.get(), -1.0f, 1.0f)));
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(ap_UtilsRMS::readFloat(in.get(), -1.0f, 1.0f), 1.0f);
  EXPECT_TRUE(in->hasError());
}

TEST(UtilsRMS, AnIdentityTransformIsOneBooleanAndOthersComeBackInRange) {
  Written w;
  m3g_Transform identity;
  ap_UtilsRMS::writeTransform(w.out.get(), &identity);
  EXPECT_EQ(w.size(), 1);
  m3g_Transform moved;
  moved.postTranslate(3.0f, -200.0f, 0.5f);
  ap_UtilsRMS::writeTransform(w.out.get(), &moved);
  // One byte for the identity written earlier, one for this transform's flag, then 16 floats of 4
  // bytes: 66 in total.
  EXPECT_EQ(w.size(), 1 + 1 + 64);
  const float xyz[3] = {1.0f, 2.0f, 300.0f};

  com_Ref<mid_DataInputStream> in = w.reader();
  m3g_Transform a;
  // Starts away from identity, so the read has to reset the matrix and not merely leave it
  // untouched.
  a.postScale(2.0f, 2.0f, 2.0f);
  ap_UtilsRMS::readTransform(in.get(), &a, 100.0f);
  EXPECT_TRUE(a.isIdentity());
  m3g_Transform b;
  ap_UtilsRMS::readTransform(in.get(), &b, 100.0f);
  EXPECT_EQ(b.m[3], 3.0f);
  // The translation sits in elements 3, 7 and 11, so the -200 written for y is element 7 and is
  // clamped to -100.
  EXPECT_EQ(b.m[7], -100.0f) << "clamped to the limit";
  EXPECT_TRUE(in->hasError());

  Written v;
  ap_UtilsRMS::writeVector(v.out.get(), xyz);
  // A vector is three 4-byte floats with no leading flag.
  EXPECT_EQ(v.size(), 12);
  com_Ref<mid_DataInputStream> vin = v.reader();
  float back[3];
  ap_UtilsRMS::readVector(vin.get(), back, 1000.0f);
  EXPECT_EQ(back[0], 1.0f);
  EXPECT_EQ(back[1], 2.0f);
  EXPECT_EQ(back[2], 300.0f);
  EXPECT_FALSE(vin->hasError());
}

TEST(UtilsRMS, AFullTransformComesBackElementByElement) {
  Written w;
  m3g_Transform moved;
  // The rotation gives elements 1 and 4 opposite signs, so a transposed read would fail the
  // comparison below.
  moved.postRotate(30.0f, 0.0f, 0.0f, 1.0f);
  moved.postTranslate(3.0f, -2.0f, 0.5f);
  ap_UtilsRMS::writeTransform(w.out.get(), &moved);
  com_Ref<mid_DataInputStream> in = w.reader();
  m3g_Transform back;
  ap_UtilsRMS::readTransform(in.get(), &back, 100.0f);
  // Exact equality is right here, since the floats travel as their raw bits and none exceeds the
  // limit of 100.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back.m[i], moved.m[i]) << i;
  EXPECT_FALSE(in->hasError());
}

}  // namespace
