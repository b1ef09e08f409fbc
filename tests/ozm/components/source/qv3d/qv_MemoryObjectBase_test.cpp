/*
 * Checks the life of reference-counted objects: the count starts at zero, intrusive_ptr copies
 * raise it, and the last release runs the destructor and frees the block. Tests watch two signals,
 * the int that Counted increments on destruction and the heap's live block count, compared with a
 * value taken beforehand.
 */
#include "qv_MemoryObjectBase.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ozm_Error.h"
#include "ozm_Memory.h"

namespace {

// Counts its destructions so tests can see when the last release happened.
class Counted : public qv::MemoryObject {
 public:
  explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
  ~Counted() override { ++*m_destroyed; }

 private:
  // Not owned: the int must outlive the object, so each test declares it before its pointers.
  int* m_destroyed;
};

class Throwing : public qv::MemoryObject {
 public:
  Throwing() { throw 42; }
};

TEST(MemoryObjectLifetime, NewObjectStartsWithCountZero) {
  int destroyed = 0;
  Counted* raw = qv::factory<Counted>::make(&destroyed);
  EXPECT_EQ(raw->getRefCount(), 0);
  // Takes the first reference; without it nothing would destroy raw when the test ends.
  boost::intrusive_ptr<Counted> held(raw);
  EXPECT_EQ(raw->getRefCount(), 1);
}

TEST(MemoryObjectLifetime, LastReleaseDestroysAndReturnsTheBlockToTheEngineHeap) {
  int32_t before = ozm_memory_live_blocks();
  int destroyed = 0;
  {
    boost::intrusive_ptr<Counted> first = qv::makeObject<Counted>(&destroyed);
    EXPECT_EQ(ozm_memory_live_blocks(), before + 1);
    boost::intrusive_ptr<Counted> second = first;
    EXPECT_EQ(first->getRefCount(), 2);
    // Drops the count from 2 to 1, so the object lives until second leaves the scope.
    first.reset();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

TEST(MemoryObjectLifetime, ReleaseOfNullIsIgnored) {
  qv::intrusive_ptr_add_ref(nullptr);
  qv::intrusive_ptr_release(nullptr);
}

TEST(MemoryObjectLifetime, CopyOfAnObjectStartsItsOwnCountAtZero) {
  int destroyed = 0;
  boost::intrusive_ptr<Counted> original = qv::makeObject<Counted>(&destroyed);
  // Copies while original holds one reference; a copied count would read 2 below.
  boost::intrusive_ptr<Counted> copy = qv::makeObject<Counted>(*original);
  EXPECT_EQ(original->getRefCount(), 1);
  EXPECT_EQ(copy->getRefCount(), 1);
}

TEST(MemoryObjectAllocation, ExhaustedHeapThrowsOutOfMemory) {
  int destroyed = 0;
  ozm_memory_failAfter(0);
  try {
    qv::makeObject<Counted>(&destroyed);
    ADD_FAILURE() << "allocation did not fail";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_OUT_OF_MEMORY);
  }
  // The setting outlasts the try block, so it is undone for later tests.
  ozm_memory_failAfter(-1);
}

TEST(MemoryObjectAllocation, ThrowingConstructorGivesItsBlockBack) {
  int32_t before = ozm_memory_live_blocks();
  // No destructor runs for a half-built object, so no release could free its block.
  EXPECT_THROW(qv::makeObject<Throwing>(), int);
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

TEST(MemoryObjectAllocation, PlainNewAlsoUsesTheEngineHeap) {
  int32_t before = ozm_memory_live_blocks();
  int destroyed = 0;
  boost::intrusive_ptr<Counted> held(new Counted(&destroyed));
  EXPECT_EQ(ozm_memory_live_blocks(), before + 1);
  held.reset();
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

TEST(MemoryObjectConcurrency, ReferencesTakenAndDroppedOnManyThreadsBalance) {
  int destroyed = 0;
  boost::intrusive_ptr<Counted> shared = qv::makeObject<Counted>(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        boost::intrusive_ptr<Counted> local = shared;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // All 4 x 20000 = 80000 temporary references are gone after the joins; a lost update would leave
  // another count or destroy the object early.
  EXPECT_EQ(shared->getRefCount(), 1);
  EXPECT_EQ(destroyed, 0);
  shared.reset();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
