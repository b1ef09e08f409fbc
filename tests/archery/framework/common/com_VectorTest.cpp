/*
 * Tests com_Vector with plain integers and with counted pointers. Most cases go through
 * window(index, removed, inserted), which replaces a run of items with empty slots, and through
 * insert and append, which copy items in and grow the storage when needed.
 */
#include "common/com_Vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTest.h"

namespace {

int destroyedCount = 0;

class Item : public com_Referenced {
 public:
  ~Item() override { ++destroyedCount; }
};

std::vector<int32_t> contents(const com_Vector<int32_t>& v) {
  return std::vector<int32_t>(v.data(), v.data() + v.size());
}

using Vector = FrameworkTest;

TEST_F(Vector, FullVectorOfFourGrowsToSevenWhenOneIsInserted) {
  com_Vector<int32_t> v;
  ASSERT_TRUE(v.allocate(4));
  const int32_t items[] = {1, 2, 3, 4};
  ASSERT_TRUE(v.append(items, 4));
  ASSERT_EQ(v.getCapacity(), 4);
  const int32_t five = 5;
  ASSERT_TRUE(v.insert(1, &five, 1));
  // Growth goes past the 5 items needed and leaves room for two more.
  EXPECT_EQ(v.getCapacity(), 7);
  EXPECT_EQ(contents(v), (std::vector<int32_t>{1, 5, 2, 3, 4}));
}

TEST_F(Vector, WindowReplacesARunInPlaceAndZeroesNewSlots) {
  com_Vector<int32_t> v;
  const int32_t items[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(v.append(items, 5));
  const int32_t capacity = v.getCapacity();
  // Takes out 2, 3 and 4 and opens one zeroed slot in their place, so 5 moves down.
  ASSERT_TRUE(v.window(1, 3, 1));
  EXPECT_EQ(contents(v), (std::vector<int32_t>{1, 0, 5}));
  EXPECT_EQ(v.getCapacity(), capacity);
  ASSERT_TRUE(v.window(3, 0, 2));
  EXPECT_EQ(contents(v), (std::vector<int32_t>{1, 0, 5, 0, 0}));
}

TEST_F(Vector, WindowOutsideTheItemsChangesNothing) {
  com_Vector<int32_t> v;
  const int32_t items[] = {1, 2};
  ASSERT_TRUE(v.append(items, 2));
  // Index 3 is past the end of two items; an index equal to the count is allowed. Next, a run of 2
  // from index 1 would end at 3.
  EXPECT_FALSE(v.window(3, 0, 1));
  EXPECT_FALSE(v.window(1, 2, 0));
  EXPECT_FALSE(v.window(-1, 0, 1));
  EXPECT_FALSE(v.window(0, 0, -1));
  EXPECT_EQ(contents(v), (std::vector<int32_t>{1, 2}));
}

TEST_F(Vector, TrimToSizeMakesCapacityEqualToCount) {
  com_Vector<int32_t> v;
  ASSERT_TRUE(v.allocate(10));
  const int32_t items[] = {7, 8, 9};
  ASSERT_TRUE(v.append(items, 3));
  ASSERT_TRUE(v.trimToSize());
  EXPECT_EQ(v.getCapacity(), 3);
  EXPECT_EQ(contents(v), (std::vector<int32_t>{7, 8, 9}));
}

TEST_F(Vector, InsertingItsOwnItemsCopiesThemBeforeGrowing) {
  com_Vector<int32_t> v;
  const int32_t items[] = {1, 2, 3};
  ASSERT_TRUE(v.append(items, 3));
  // With no spare capacity the insert must grow while its source lies in the vector's own storage.
  ASSERT_TRUE(v.trimToSize());
  ASSERT_TRUE(v.insert(0, v.data(), 3));
  EXPECT_EQ(contents(v), (std::vector<int32_t>{1, 2, 3, 1, 2, 3}));
}

TEST_F(Vector, ReferenceVectorCountsReleasesRemovedAndKeepsMoved) {
  destroyedCount = 0;
  {
    com_Vector<Item*> v;
    Item* a = new Item();
    Item* b = new Item();
    Item* c = new Item();
    Item* all[] = {a, b, c};
    ASSERT_TRUE(v.append(all, 3));
    EXPECT_EQ(a->getRefCount(), 1);
    ASSERT_TRUE(v.window(1, 1, 0));
    // The vector held the only count on b.
    EXPECT_EQ(destroyedCount, 1);
    EXPECT_EQ(v[1], c);
    EXPECT_EQ(c->getRefCount(), 1);
    // Opens ten null slots in front, so a moves to index 10 with its count unchanged.
    ASSERT_TRUE(v.window(0, 0, 10));
    EXPECT_EQ(v[0], nullptr);
    EXPECT_EQ(v[10], a);
    EXPECT_EQ(a->getRefCount(), 1);
  }
  // b went earlier; a and c go with the vector.
  EXPECT_EQ(destroyedCount, 3);
}

}  // namespace
