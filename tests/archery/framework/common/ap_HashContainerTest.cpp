/*
 * Tests ap_HashContainer, a probing table from int32_t keys to reference-counted objects, and
 * ap_HashSet, which holds keys alone. Tables get tiny capacities so that collisions, wrap-around
 * and a full table come up after two or three puts. Values are compared by identity, and key
 * listings are copied into a std::vector so that EXPECT_EQ can compare them whole. The set tests
 * also pass keys through a data stream, as a count followed by the keys.
 */
#include "common/ap_HashContainer.h"

#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTest.h"
#include "common/com_ByteArray.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

class HashTables : public FrameworkTest {};

// Any concrete mid_Object serves as a value; what matters is that two calls give two distinct
// objects.
com_Ref<mid_Object> object() { return com_Ref<mid_Object>(new mid_ByteArrayInputStream()); }

std::vector<int32_t> keysOf(const ap_HashContainer& c) {
  com_Vector<int32_t> keys;
  c.getKeys(&keys);
  return std::vector<int32_t>(keys.data(), keys.data() + keys.size());
}

// A non-negative key starts at its remainder by the capacity. With 7 slots, 3 and 10 both start at
// 3, so 10 moves on to 4. Key 17 starts there too and must pass three foreign keys before it is
// reported absent.
TEST_F(HashTables, CollidingKeysProbeToTheNextSlot) {
  com_Ref<ap_HashContainer> c(new ap_HashContainer(7));
  com_Ref<mid_Object> a = object();
  com_Ref<mid_Object> b = object();
  EXPECT_TRUE(c->put(3, a.get()));
  EXPECT_TRUE(c->put(10, b.get()));
  EXPECT_EQ(c->slotOf(3), 3);
  EXPECT_EQ(c->slotOf(10), 4);
  // -3 starts at the same slot as 3 and wraps on past 10.
  EXPECT_TRUE(c->put(-3, a.get()));
  EXPECT_EQ(c->slotOf(-3), 5);
  com_Ref<mid_Object> got;
  c->get(10, got.slot());
  EXPECT_EQ(got.get(), b.get());
  c->get(17, got.slot());
  EXPECT_FALSE(got);
  EXPECT_EQ(keysOf(*c), (std::vector<int32_t>{3, 10, -3}));
}

// 7 % 4 is 3, which key 3 holds, so the probe goes on at slot 0. INT32_MIN is a multiple of 4 and
// starts at 0, finds 7 there and lands in 1. Its magnitude does not fit in int32_t, which makes it
// the edge case for negative keys.
TEST_F(HashTables, ProbesWrapAroundTheEnd) {
  com_Ref<ap_HashContainer> c(new ap_HashContainer(4));
  com_Ref<mid_Object> a = object();
  EXPECT_TRUE(c->put(3, a.get()));
  EXPECT_TRUE(c->put(7, a.get()));
  EXPECT_EQ(c->slotOf(7), 0);
  EXPECT_TRUE(c->put(INT32_MIN, a.get()));
  EXPECT_EQ(c->slotOf(INT32_MIN), 1);
}

TEST_F(HashTables, PutOfAPresentKeyKeepsTheFirstValue) {
  com_Ref<ap_HashContainer> c(new ap_HashContainer(3));
  com_Ref<mid_Object> first = object();
  com_Ref<mid_Object> second = object();
  EXPECT_TRUE(c->put(5, first.get()));
  EXPECT_FALSE(c->put(5, second.get()));
  com_Ref<mid_Object> got;
  c->get(5, got.slot());
  EXPECT_EQ(got.get(), first.get());
  EXPECT_EQ(c->used(), 1);
  // Key 6 is absent and two slots are free, so it is the null value that gets refused.
  EXPECT_FALSE(c->put(6, nullptr));
}

TEST_F(HashTables, AFullTableRefusesNewKeysAndClearEmptiesIt) {
  com_Ref<ap_HashContainer> c(new ap_HashContainer(2));
  com_Ref<mid_Object> a = object();
  EXPECT_TRUE(c->put(1, a.get()));
  EXPECT_TRUE(c->put(2, a.get()));
  EXPECT_FALSE(c->put(3, a.get()));
  // The table holds one reference per entry, so an object stored under two keys is counted twice
  // and clear() must give both back.
  const int32_t held = a->getRefCount();
  c->clear();
  EXPECT_EQ(a->getRefCount(), held - 2);
  EXPECT_EQ(c->used(), 0);
  com_Ref<mid_Object> got;
  c->get(1, got.slot());
  EXPECT_FALSE(got);
  EXPECT_TRUE(keysOf(*c).empty());
}

// Neither the capacity (5 against 9) nor the order of the puts affects equality. z has the same
// keys as x but a different object under 2.
TEST_F(HashTables, EqualsComparesKeysAndObjectsBothWays) {
  com_Ref<mid_Object> a = object();
  com_Ref<mid_Object> b = object();
  com_Ref<ap_HashContainer> x(new ap_HashContainer(5));
  com_Ref<ap_HashContainer> y(new ap_HashContainer(9));
  x->put(1, a.get());
  x->put(2, b.get());
  y->put(2, b.get());
  y->put(1, a.get());
  EXPECT_TRUE(x->equals(y.get()));
  com_Ref<ap_HashContainer> z(new ap_HashContainer(5));
  z->put(1, a.get());
  z->put(2, a.get());
  EXPECT_FALSE(x->equals(z.get()));
  EXPECT_FALSE(x->equals(a.get()));
  EXPECT_FALSE(x->equals(nullptr));
}

TEST_F(HashTables, CastToAContainerChecksTheClass) {
  com_Ref<ap_HashContainer> c(new ap_HashContainer(1));
  com_Ref<ap_HashContainer> out;
  castObjectToHashContainer(c.get(), out.slot());
  EXPECT_EQ(out.get(), c.get());
  // out still holds c at this point, so the failed cast has to empty it as well as raise.
  castObjectToHashContainer(object().get(), out.slot());
  EXPECT_FALSE(out);
  EXPECT_EQ(pendingName(), "java/lang/ClassCastException");
}

TEST_F(HashTables, SetsAddOnceAndSaveTheirKeys) {
  com_Ref<ap_HashSet> s(new ap_HashSet(3));
  EXPECT_TRUE(s->add(4));
  EXPECT_FALSE(s->add(4));
  EXPECT_TRUE(s->add(1));
  EXPECT_TRUE(s->add(7));
  EXPECT_FALSE(s->add(9));
  EXPECT_TRUE(s->contains(7));
  EXPECT_FALSE(s->contains(9));

  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream());
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  s->saveState(out.get());
  com_Ref<com_ByteArray> saved;
  bytes->toByteArray(saved.slot());
  // Four bytes of count plus three keys of four bytes each make 16.
  ASSERT_EQ(saved->length(), 16);
  EXPECT_EQ((*saved)[3], 3);  // the count, big-endian

  com_Ref<ap_HashSet> back(new ap_HashSet(3));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(new mid_ByteArrayInputStream(saved.get())));
  back->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_TRUE(back->contains(4) && back->contains(1) && back->contains(7));
  s->clear();
  EXPECT_EQ(s->used(), 0);
  EXPECT_FALSE(s->contains(4));
}

// The count of 9 exceeds the capacity of 2, so only keys 1 and 2 are taken, and they replace the
// 99 added before. The bytes of key 3 are still unread then, so the error reports the count and
// not the end of the data.
TEST_F(HashTables, ACountAboveTheCapacityReadsCapacityKeysAndFailsTheStream) {
  const uint8_t data[] = {0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, sizeof data));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(new mid_ByteArrayInputStream(array.get())));
  com_Ref<ap_HashSet> s(new ap_HashSet(2));
  s->add(99);
  s->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(s->used(), 2);
  EXPECT_TRUE(s->contains(1) && s->contains(2));
  EXPECT_FALSE(s->contains(99));
}

}  // namespace
