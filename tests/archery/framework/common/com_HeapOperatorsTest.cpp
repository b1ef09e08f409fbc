// Runs with the Molvane program's global operators linked in, so every
// allocation of this binary (gtest's and the standard library's included)
// goes through the framework heap.

#include "common/com_Heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Built during static initialisation, before any heap object exists: the
// operators must serve it from the platform instead of failing.
const std::vector<std::string>* const staticTexts =
    new std::vector<std::string>{std::string(100, 'a'), std::string(200, 'b'), std::string(300, 'c')};

class HeapOperators : public ::testing::Test {
 protected:
  void SetUp() override { com_Heap::init(); }
  void TearDown() override { com_Heap::finalize(); }
};

TEST_F(HeapOperators, AllocationsDuringStaticInitialisationSucceed) {
  ASSERT_NE(staticTexts, nullptr);
  ASSERT_EQ(staticTexts->size(), 3u);
  EXPECT_EQ((*staticTexts)[2], std::string(300, 'c'));
}

// Hands a pointer to code the optimiser cannot see. The compiler may drop
// or merge an allocation nobody looks at (clang does); what the program
// relies on is that every block it does keep comes from the framework heap
// and goes back to it.
void escape(const void* pointer) { asm volatile("" : : "r"(pointer) : "memory"); }

TEST_F(HeapOperators, StorageTheProgramKeepsComesFromTheHeapAndGoesBack) {
  const int32_t blocks = com_Heap::getDirectBlockCount();
  com_HeapStats before;
  com_Heap::getUsageStatistics(&before);
  {
    std::vector<int> numbers(1000, 1);
    std::string text(500, 'x');
    escape(numbers.data());
    escape(text.data());
    EXPECT_EQ(com_Heap::getDirectBlockCount() - blocks, 2);
    com_HeapStats during;
    com_Heap::getUsageStatistics(&during);
    EXPECT_EQ(during.count - before.count, 2);
    EXPECT_EQ(numbers[999] + text.size(), 501u);
  }
  EXPECT_EQ(com_Heap::getDirectBlockCount(), blocks);
  com_HeapStats after;
  com_Heap::getUsageStatistics(&after);
  EXPECT_EQ(after.count, before.count);
}

TEST_F(HeapOperators, OperatorNewThrowsBadAllocInsteadOfReturningNull) {
  // The size is computed at run time so the compiler cannot see it.
  volatile std::size_t huge = SIZE_MAX - 64;
  EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
}

TEST_F(HeapOperators, OverAlignedAllocationsAreAlignedAndCounted) {
  struct alignas(64) Wide {
    unsigned char bytes[64];
  };
  const int32_t blocks = com_Heap::getDirectBlockCount();
  auto wide = std::make_unique<Wide[]>(3);
  escape(wide.get());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 64, 0u);
  EXPECT_EQ(com_Heap::getDirectBlockCount() - blocks, 1);
  wide.reset();
  EXPECT_EQ(com_Heap::getDirectBlockCount(), blocks);
}

// Two threads allocate and free through the global operators at once. The
// heap serialises them; ThreadSanitizer builds check that nothing races. The
// iteration count keeps the run short under qemu; ARCHERY_HEAP_STRESS_ROUNDS
// lengthens it for a sanitizer run.
TEST_F(HeapOperators, TwoThreadsAllocatingAndFreeingKeepTheCountersConsistent) {
  int rounds = 20000;
  if (const char* env = std::getenv("ARCHERY_HEAP_STRESS_ROUNDS")) rounds = std::atoi(env);
  com_HeapStats before;
  com_Heap::getUsageStatistics(&before);
  const int32_t blocks = com_Heap::getDirectBlockCount();

  auto work = [rounds](int seed) {
    std::map<int, std::string> live;
    for (int i = 0; i < rounds; ++i) {
      const int key = (i * 7919 + seed) % 64;
      auto found = live.find(key);
      if (found != live.end())
        live.erase(found);
      else
        live.emplace(key, std::string(static_cast<std::size_t>(16 + key * 3), static_cast<char>('a' + seed)));
    }
    for (auto& entry : live)
      if (entry.second.front() != static_cast<char>('a' + seed)) return false;
    return true;
  };
  bool firstOk = false;
  bool secondOk = false;
  std::thread first([&] { firstOk = work(1); });
  std::thread second([&] { secondOk = work(2); });
  first.join();
  second.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);

  com_HeapStats after;
  com_Heap::getUsageStatistics(&after);
  EXPECT_EQ(after.count, before.count);
  EXPECT_EQ(com_Heap::getDirectBlockCount(), blocks);
}

}  // namespace
