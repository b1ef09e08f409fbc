/*
 * Tests object creation on the engine heap, the release of reference arrays, and the m3g_MemBuffer
 * element buffer. The leak checks compare ozm_memory_live_blocks before and after, so blocks that
 * were live earlier do not matter. Allocation failures are forced with ozm_memory_failAfter(0) and
 * ended with -1, which has to follow before other code needs the heap again.
 */
#include "qv_MemoryObject.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct Counted {
  int refs = 1;
};
// Only counts down and frees nothing, so the delete-array case can use objects that live on the
// stack.
void intrusive_ptr_release(Counted* c) { --c->refs; }

struct Widget {
  explicit Widget(int v) : value(v) {
    if (v < 0) throw std::runtime_error("negative");
  }
  int value;
};

TEST(Factory, MakesObjectsOnTheEngineHeap) {
  int32_t live = ozm_memory_live_blocks();
  Widget* w = qv::factory<Widget>::make(7);
  EXPECT_EQ(w->value, 7);
  EXPECT_EQ(ozm_memory_live_blocks(), live + 1);
  // The destructor call leaves the storage alone, so the block has to be returned separately, and
  // after it.
  w->~Widget();
  ozm_free_impl(w);
}

TEST(Factory, ThrowingConstructorGivesItsBlockBack) {
  int32_t live = ozm_memory_live_blocks();
  EXPECT_THROW(qv::factory<Widget>::make(-1), std::runtime_error);
  EXPECT_EQ(ozm_memory_live_blocks(), live);
}

TEST(Factory, AllocationFailureThrowsType1WithAssertionText) {
  ozm_memory_failAfter(0);
  ::testing::internal::CaptureStderr();
  try {
    qv::factory<Widget>::make(1);
    // Both paths end the forced failure, so later cases can allocate whether or not make throws.
    ozm_memory_failAfter(-1);
    FAIL() << "no exception";
  } catch (const ozm::Exception& e) {
    ozm_memory_failAfter(-1);
    EXPECT_EQ(e.type(), 1);
  }
  // Searching with rfind from position 0 matches only at the very start, so the output must begin
  // with this text but may go on after it.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr().rfind("Throwing. QV operation failed due to: !ptr' see: \n     ", 0),
      0u);
}

TEST(DeleteArray, ReleasesNonNullReferencesAndFreesStorage) {
  Counted a, b;
  int32_t live = ozm_memory_live_blocks();
  auto** array = static_cast<Counted**>(ozm_alloc_impl(3 * sizeof(Counted*)));
  array[0] = &a;
  array[1] = nullptr;
  array[2] = &b;
  QV_DELETE_ARRAY(array, 3);
  EXPECT_EQ(a.refs, 0);
  EXPECT_EQ(b.refs, 0);
  EXPECT_EQ(ozm_memory_live_blocks(), live);
  // A null array is accepted whatever its count, so the 3 must not lead to an element being read.
  QV_DELETE_ARRAY(static_cast<Counted**>(nullptr), 3);
}

TEST(MemBuffer, OwningCopyCopiesTheElements) {
  m3g_MemBuffer<short> a(4);
  ASSERT_EQ(a.length(), 4);
  for (int i = 0; i < 4; ++i) a[i] = short(i * 10);
  m3g_MemBuffer<short> b(a);
  EXPECT_NE(b.data(), a.data());
  EXPECT_TRUE(b.owns());
  b[0] = 99;
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(b[3], 30);
  m3g_MemBuffer<short> c;
  c = a;
  EXPECT_NE(c.data(), a.data());
  EXPECT_EQ(c[2], 20);
}

TEST(MemBuffer, CopyOfAViewIsAnotherView) {
  float storage[3] = {1, 2, 3};
  int32_t live = ozm_memory_live_blocks();
  {
    m3g_MemBuffer<float> view(storage, 3, false);
    m3g_MemBuffer<float> copy(view);
    EXPECT_EQ(copy.data(), storage);
    EXPECT_FALSE(copy.owns());
    // This buffer owns two elements before it becomes a view; the live-block check after the scope
    // shows that they were released.
    m3g_MemBuffer<float> assigned(2);
    assigned = view;
    EXPECT_EQ(assigned.data(), storage);
  }
  EXPECT_EQ(ozm_memory_live_blocks(), live);
  EXPECT_EQ(storage[2], 3);
}

TEST(MemBuffer, ReallocateKeepsPrefixOrFailsUnchanged) {
  m3g_MemBuffer<int> a(2);
  a[0] = 5;
  a[1] = 6;
  ASSERT_EQ(a.reallocate(4), 1);
  EXPECT_EQ(a[1], 6);
  EXPECT_EQ(a[3], 0);
  int* before = a.data();
  // A refused growth from 4 to 8 must keep the old pointer and length, so the caller can go on
  // using its elements.
  ozm_memory_failAfter(0);
  EXPECT_EQ(a.reallocate(8), 0);
  ozm_memory_failAfter(-1);
  EXPECT_EQ(a.data(), before);
  EXPECT_EQ(a.length(), 4);
  a.free();
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.length(), 0);
}

TEST(MemBuffer, FailedConstructionGivesAnEmptyOwningBuffer) {
  ozm_memory_failAfter(0);
  m3g_MemBuffer<unsigned char> a(16);
  ozm_memory_failAfter(-1);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.length(), 0);
  EXPECT_TRUE(a.owns());
}

}  // namespace
