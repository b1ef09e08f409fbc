/*
 * Exercises the array and pair templates with plain numbers and with Ref, whose effect on the refs
 * count of a Counted object makes every copy and release visible. The reference tests put
 * addresses of stack objects into an array, resize, copy or free it, and then read refs to see how
 * many slots still hold them. Two tests also limit allocation through ozm_memory_failAfter and
 * lift the limit again with -1.
 */
#include "com_Array.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include "ozm_CountedRef.h"
#include "ozm_Memory.h"

namespace {

using ozm_test::Counted;
using ozm_test::Ref;

TEST(ComArray, AllocateGivesEmptySlots) {
  com_Array<int> a;
  a.allocate(4);
  ASSERT_EQ(a.length(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], 0);
  com_Array<Ref> r;
  r.allocate(2);
  EXPECT_EQ(r[0].get(), nullptr);
}

TEST(ComArray, ReallocateKeepsLeadingReferences) {
  Counted x, y;
  com_Array<Ref> a;
  a.allocate(2);
  a[0] = &x;
  a[1] = &y;
  a.reallocate(5);
  EXPECT_EQ(a.length(), 5);
  EXPECT_EQ(a[1].get(), &y);
  EXPECT_EQ(x.refs, 1);
  // Shrinking to one slot must release y in slot 1 and leave x in slot 0 with its single
  // reference.
  a.reallocate(1);
  EXPECT_EQ(y.refs, 0);
  EXPECT_EQ(x.refs, 1);
  // A negative length changes nothing, whereas zero gives up both the elements and the storage.
  a.reallocate(-3);
  EXPECT_EQ(a.length(), 1);
  a.reallocate(0);
  EXPECT_EQ(a.length(), 0);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(x.refs, 0);
}

TEST(ComArray, OwningCopyAddsAReferencePerElement) {
  Counted x;
  com_Array<Ref> a;
  a.allocate(3);
  for (int i = 0; i < 3; ++i) a[i] = &x;
  {
    com_Array<Ref> b(a);
    EXPECT_NE(b.data(), a.data());
    // Three references belong to a and three to b, so leaving the block must take the count back
    // to 3.
    EXPECT_EQ(x.refs, 6);
  }
  EXPECT_EQ(x.refs, 3);
  a.free();
  EXPECT_EQ(x.refs, 0);
}

TEST(ComArray, AssigningAViewSharesElementsAndReleasesNothing) {
  Counted x;
  Ref storage[2] = {Ref(&x), Ref(&x)};
  // The false makes the view a non-owner: the two references stay with storage, so the count is
  // still 2 after both free calls.
  com_Array<Ref> view(storage, 2, false);
  com_Array<Ref> target;
  target.allocate(1);
  target = view;
  EXPECT_FALSE(target.owns());
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.length(), 2);
  target.free();
  view.free();
  EXPECT_EQ(x.refs, 2);
}

TEST(ComArray, MemCopyAssignsReferences) {
  Counted x, y;
  Ref destination[1] = {Ref(&x)};
  Ref source[1] = {Ref(&y)};
  com_Array<Ref>::_mem_copy(destination, source, 1);
  // The overwritten reference to x is released, and y is now held by source and destination.
  EXPECT_EQ(x.refs, 0);
  EXPECT_EQ(y.refs, 2);
}

TEST(ComArray, AllocationFailureThrowsType1) {
  com_Array<int> a;
  ozm_memory_failAfter(0);
  ::testing::internal::CaptureStderr();
  try {
    a.allocate(8);
    ozm_memory_failAfter(-1);
    FAIL() << "no exception";
  } catch (const ozm::Exception& e) {
    // Lifted on the throwing path as well, or later tests would inherit the failing allocator.
    ozm_memory_failAfter(-1);
    EXPECT_EQ(e.type(), 1);
    EXPECT_EQ(e.message(), nullptr);
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Exception thrown at file: "), std::string::npos);
}

TEST(ComArray, AppendKeepsOrderAndOneReferencePerElement) {
  Counted x, y;
  {
    com_Array<Ref> a;
    for (int i = 0; i < 100; ++i) a.append(Ref(i % 2 == 0 ? &x : &y));
    ASSERT_EQ(a.length(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i].get(), i % 2 == 0 ? &x : &y) << i;
    EXPECT_EQ(x.refs, 50);
    EXPECT_EQ(y.refs, 50);
    com_Array<Ref> copy(a);
    EXPECT_EQ(copy.length(), 100);
    EXPECT_EQ(x.refs, 100);
  }
  EXPECT_EQ(x.refs, 0);
  EXPECT_EQ(y.refs, 0);
}

TEST(ComArray, AppendAfterReallocateContinuesBehindTheKeptElements) {
  Counted x;
  com_Array<Ref> a;
  a.allocate(2);
  a[0] = &x;
  a.append(Ref(&x));
  // Cuts three elements to one, so the next append must land at index 1 and not at the old end,
  // index 3.
  a.reallocate(1);
  a.append(Ref(&x));
  ASSERT_EQ(a.length(), 2);
  EXPECT_EQ(a[1].get(), &x);
  EXPECT_EQ(x.refs, 2);
  a.free();
  EXPECT_EQ(x.refs, 0);
}

// Appending one element at a time must not reallocate per element: lists
// built by a scene search grow to thousands of entries.
TEST(ComArray, AppendGrowsStorageGeometrically) {
  int32_t before = ozm_memory_live_blocks();
  {
    com_Array<int> a;
    // Storage that doubles from one element reaches 16384 slots after 14 doublings, well within 32
    // allocations; growing by one slot per append would run out early.
    ozm_memory_failAfter(32);
    for (int i = 0; i < 10000; ++i) a.append(i);
    ozm_memory_failAfter(-1);
    ASSERT_EQ(a.length(), 10000);
    EXPECT_EQ(a[9999], 9999);
  }
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

TEST(ComPair, HoldsFirstAndSecond) {
  com_Pair<int, float> p{3, 0.5f};
  EXPECT_EQ(p.first, 3);
  EXPECT_EQ(p.second, 0.5f);
}

}  // namespace
