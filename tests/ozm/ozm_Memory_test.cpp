/*
 * Checks the engine heap through its allocation calls, its count of live blocks and the platform's
 * counters of calls. The heap is shared by the whole process: it takes segments from the platform
 * on demand and returns them when the last block is freed. For that reason the fixture requires a
 * count of zero before and after each test, and tests that need the heap to stay up hold one small
 * block. Tests of segments and trims are skipped where blocks come from malloc. The last tests run
 * several threads on the one heap.
 */
#include "ozm_Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pl_MemoryStd.h"

namespace {

// Size of the first segment, and also of the further ones that requests of 100000 bytes bring in.
constexpr size_t kFirstSegment = 131072;

// Every test starts and ends with no live block, so each one sees the heap
// create its mspace afresh.
class Heap : public ::testing::Test {
 protected:
  // A block left over from an earlier test would keep the old heap up and spoil the counts, so the
  // test stops here in that case.
  void SetUp() override {
    ASSERT_EQ(ozm_memory_live_blocks(), 0);
    before = ozm_pl_getMemoryCounters();
  }
  void TearDown() override { EXPECT_EQ(ozm_memory_live_blocks(), 0); }
  // The platform counters run on across tests, so only the difference from the snapshot has a
  // meaning.
  uint64_t platformAllocs() const { return ozm_pl_getMemoryCounters().allocCalls - before.allocCalls; }
  // Platform blocks, segments and trims are the mspace's; a build whose
  // blocks come from malloc has none of them.
  bool blocksFromMalloc() const { return ozm_memory_blocks_from_malloc(); }
  uint64_t platformFrees() const { return ozm_pl_getMemoryCounters().freeCalls - before.freeCalls; }

  // Snapshot of the platform counters. Tests take it again midway to count only the calls that
  // follow.
  ozm_pl_MemoryCounters before{};
};

TEST_F(Heap, FirstAllocationTakesOnePlatformBlockOf131072Bytes) {
  if (blocksFromMalloc()) GTEST_SKIP() << "the mspace's own behaviour";
  void* p = ozm_alloc_impl(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(platformAllocs(), 1u);
  EXPECT_EQ(ozm_pl_getMemoryCounters().lastAllocSize, kFirstSegment);
  // The footprint counts whole segments, not the 16 bytes asked for.
  EXPECT_EQ(ozm_memory_footprint(), kFirstSegment);
  EXPECT_EQ(ozm_memory_live_blocks(), 1);
  ozm_free_impl(p);
}

TEST_F(Heap, FreeingTheLastBlockReturnsEverySegmentAndTheNextAllocationStartsAfresh) {
  if (blocksFromMalloc()) GTEST_SKIP() << "the mspace's own behaviour";
  std::vector<void*> blocks;
  // Two blocks of 100000 do not fit in 131072 bytes, so the five need several segments.
  for (int i = 0; i < 5; ++i) blocks.push_back(ozm_alloc_impl(100000));
  EXPECT_GT(ozm_memory_footprint(), kFirstSegment);
  for (void* b : blocks) ozm_free_impl(b);
  EXPECT_EQ(ozm_memory_footprint(), 0u);
  // Equal counts show that each platform block taken since the start was given back.
  EXPECT_EQ(platformFrees(), platformAllocs());

  before = ozm_pl_getMemoryCounters();
  void* again = ozm_alloc_impl(8);
  EXPECT_EQ(platformAllocs(), 1u);
  EXPECT_EQ(ozm_memory_footprint(), kFirstSegment);
  ozm_free_impl(again);
}

TEST_F(Heap, RequestOf262144BytesGetsItsOwnPlatformBlockReturnedAtFree) {
  if (blocksFromMalloc()) GTEST_SKIP() << "the mspace's own behaviour";
  // This block keeps the heap up, so the platform free seen below comes from the big block itself
  // and not from the return of the whole heap.
  void* keep = ozm_alloc_impl(32);
  before = ozm_pl_getMemoryCounters();
  void* big = ozm_alloc_impl(262144);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(platformAllocs(), 1u);
  // The platform is asked for more than the request, as the heap needs some room for its own data.
  EXPECT_GT(ozm_pl_getMemoryCounters().lastAllocSize, 262144u);
  ozm_free_impl(big);
  EXPECT_EQ(platformFrees(), 1u);
  EXPECT_EQ(ozm_memory_footprint(), kFirstSegment);
  ozm_free_impl(keep);
}

// Frees before an allocation that restarts the countdown (0: none).
class TrimCadence : public Heap, public ::testing::WithParamInterface<int> {};

// The free of a2 is the first of the row. With the parameter 0, 48 small frees bring it to 49 and
// the next one trims. With 30, a2 and 29 small frees are followed by an allocation that starts the
// count again, so 50 more frees are needed.
TEST_P(TrimCadence, TrimRunsOnTheFiftiethFreeWithoutAllocationBetween) {
  if (blocksFromMalloc()) GTEST_SKIP() << "the mspace's own behaviour";
  const int freesBeforeAllocation = GetParam();
  std::vector<void*> small;
  // The small blocks share the first segment with a1, which stays live, so freeing them cannot
  // release a segment.
  for (int i = 0; i < 100; ++i) small.push_back(ozm_alloc_impl(24));
  void* a1 = ozm_alloc_impl(100000);  // fills the first segment
  void* a2 = ozm_alloc_impl(100000);  // a second segment
  void* a3 = ozm_alloc_impl(100000);  // a third, holding the top
  ASSERT_EQ(ozm_memory_footprint(), 3 * kFirstSegment);
  before = ozm_pl_getMemoryCounters();

  // The second segment becomes one free chunk; only a trim gives it back.
  ozm_free_impl(a2);
  // The free of a2 already counts.
  int frees = 1;
  size_t next = 0;
  if (freesBeforeAllocation > 0) {
    while (frees < freesBeforeAllocation) {
      ozm_free_impl(small[next++]);
      ++frees;
    }
    // One allocation is enough to restart the countdown; the block joins the list so that it is
    // freed at the end.
    small.push_back(ozm_alloc_impl(24));
    frees = 0;
  }
  while (frees < 49) {
    ozm_free_impl(small[next++]);
    ++frees;
  }
  EXPECT_EQ(platformFrees(), 0u) << "49 frees in a row must not trim";
  ozm_free_impl(small[next++]);
  EXPECT_EQ(platformFrees(), 1u) << "the 50th free trims";
  // Only the segment of a2 goes; a1 and a3 still hold the other two.
  EXPECT_EQ(ozm_memory_footprint(), 2 * kFirstSegment);

  while (next < small.size()) ozm_free_impl(small[next++]);
  ozm_free_impl(a1);
  ozm_free_impl(a3);
}

INSTANTIATE_TEST_SUITE_P(Countdown, TrimCadence, ::testing::Values(0, 30));

TEST_F(Heap, PeakFootprintIsTheLargestSinceTheReset) {
  void* keep = ozm_alloc_impl(64);
  // The reset sets the peak to the current footprint, not to zero, because the kept block still
  // occupies its share.
  ozm_memory_reset_peak();
  const size_t start = ozm_memory_peak_footprint();
  EXPECT_EQ(start, ozm_memory_footprint());
  void* big = ozm_alloc_impl(300000);
  ASSERT_NE(big, nullptr);
  void* grown = ozm_realloc_impl(big, 600000);
  ASSERT_NE(grown, nullptr);
  const size_t during = ozm_memory_footprint();
  EXPECT_GE(during, start + 600000);
  ozm_free_impl(grown);
  EXPECT_LT(ozm_memory_footprint(), during);
  // The peak may exceed the final footprint: while a block grows, its old and new places can exist
  // together.
  EXPECT_GE(ozm_memory_peak_footprint(), during);
  ozm_memory_reset_peak();
  EXPECT_EQ(ozm_memory_peak_footprint(), ozm_memory_footprint());
  ozm_free_impl(keep);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro of its own.
#define QV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The query needs an #if of its own, since a preprocessor
// without that macro could not parse the call.
#define QV_TEST_ASAN 1
#endif
#endif

#ifdef QV_TEST_ASAN
// Under AddressSanitizer each engine block has bounds of its own: a write
// one byte past a block is reported, not lost in the next block.
TEST_F(Heap, OverrunIntoTheNextBlockIsReportedUnderAddressSanitizer) {
  // The sanitizer knows the bounds of malloc's blocks, so the overrun can be reported only if
  // engine blocks come from there.
  ASSERT_TRUE(blocksFromMalloc());
  // The statement runs in a child process, so its blocks never enter this process's count. The
  // pointer is volatile to keep the compiler from dropping the write, and index 24 is the first
  // byte behind the block.
  EXPECT_DEATH(
      {
        auto* first = static_cast<volatile uint8_t*>(ozm_alloc_impl(24));
        void* second = ozm_alloc_impl(24);
        first[24] = 1;
        ozm_free_impl(second);
        ozm_free_impl(const_cast<uint8_t*>(first));
      },
      "heap-buffer-overflow");
}
#endif

// Engine objects lay their vector columns out on the heap's alignment (the
// object factory refuses a type that needs more), so every block must start
// on it: small and large requests, odd sizes, blocks that follow each other,
// a calloc and a grown block.
TEST_F(Heap, EveryBlockStartsOnTheHeapAlignment) {
  std::vector<void*> blocks;
  // Three blocks of each size follow one another, so an odd size such as 17 shows whether the next
  // block is still aligned.
  for (uint32_t size : {1u, 3u, 8u, 17u, 24u, 100u, 248u, 256u, 4095u, 70000u, 300000u}) {
    for (int copy = 0; copy < 3; ++copy) blocks.push_back(ozm_alloc_impl(size));
  }
  blocks.push_back(ozm_calloc_impl(7, 5));
  blocks.push_back(ozm_realloc_impl(ozm_alloc_impl(20), 5000));
  for (void* block : blocks) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % ozm_heapAlignment, 0u) << block;
  }
  for (void* block : blocks) ozm_free_impl(block);
}

TEST_F(Heap, ReallocOfNullWithNoLiveBlockAllocatesAndCounts) {
  // A null block makes this a plain allocation, which here must also set up the heap, as no block
  // is live.
  void* p = ozm_realloc_impl(nullptr, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ozm_memory_live_blocks(), 1);
  ozm_free_impl(p);
}

TEST_F(Heap, ReallocKeepsContentAndCount) {
  auto* p = static_cast<unsigned char*>(ozm_alloc_impl(64));
  // Allocated after p to stand in the way of growing in place; the content must be kept whether or
  // not the block moves.
  void* blocker = ozm_alloc_impl(16);
  for (int i = 0; i < 64; ++i) p[i] = uint8_t(i * 3);
  auto* q = static_cast<unsigned char*>(ozm_realloc_impl(p, 5000));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(q[i], uint8_t(i * 3));
  // A resize neither adds to the count nor takes from it: the grown block and the blocker make 2.
  EXPECT_EQ(ozm_memory_live_blocks(), 2);
  ozm_free_impl(q);
  ozm_free_impl(blocker);
}

TEST_F(Heap, CallocOfOverflowingProductFails) {
  // 65536 * 65536 is 2 to the power 32, which is 0 in 32 bits. Without an overflow check the
  // caller would get a tiny block for a huge request.
  EXPECT_EQ(ozm_calloc_impl(65536, 65536), nullptr);
  EXPECT_EQ(ozm_memory_live_blocks(), 0);
  // The refused request must not leave a segment behind either.
  EXPECT_EQ(ozm_memory_footprint(), 0u);
}

TEST_F(Heap, CallocZeroFillsReusedMemory) {
  void* dirty = ozm_alloc_impl(256);
  // Keeps the heap up after the next free, so the memory filled with 0xAB stays in it and can be
  // handed out again for the 16 * 16 = 256 bytes asked for below.
  void* keep = ozm_alloc_impl(16);
  std::memset(dirty, 0xAB, 256);
  ozm_free_impl(dirty);
  auto* z = static_cast<unsigned char*>(ozm_calloc_impl(16, 16));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(z[i], 0);
  ozm_free_impl(z);
  ozm_free_impl(keep);
}

TEST_F(Heap, FreeOfNullChangesNothing) {
  void* p = ozm_alloc_impl(8);
  ozm_free_impl(nullptr);
  EXPECT_EQ(ozm_memory_live_blocks(), 1);
  ozm_free_impl(p);
  // With no live block, a free of null must not take the count below zero.
  ozm_free_impl(nullptr);
  EXPECT_EQ(ozm_memory_live_blocks(), 0);
}

TEST_F(Heap, DoubleFreeDoesNotDestroyTheHeapUnderLiveBlocks) {
  if (blocksFromMalloc()) GTEST_SKIP() << "the mspace's own behaviour";
  void* a = ozm_alloc_impl(48);
  auto* b = static_cast<unsigned char*>(ozm_alloc_impl(48));
  std::memset(b, 0x77, 48);
  ozm_free_impl(a);
  // The second free must not be counted. If it were, the count would fall from 1 to 0 and the heap
  // would return its segments while b is still in use.
  ozm_free_impl(a);
  EXPECT_EQ(ozm_memory_live_blocks(), 1);
  EXPECT_EQ(ozm_memory_footprint(), kFirstSegment);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(b[i], 0x77);
  ozm_free_impl(b);
  EXPECT_EQ(ozm_memory_footprint(), 0u);
}

TEST_F(Heap, DebugFormsLogFailuresWithUserAndPlace) {
  ::testing::internal::CaptureStdout();
  // The full product is 4295032832, which is 65536 in 32 bits. The expected message prints 65536,
  // then the user number and the place of the call.
  EXPECT_EQ(ozm_debug_calloc_impl(65536, 65537, 7, "scene.cpp", 12), nullptr);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "FAILED TO ALLOCATE MEMORY: size = 65536, user = 7, scene.cpp(12)\n");

  // Blocks from the debug forms enter the same count, so TearDown also checks this pair.
  void* p = ozm_debug_alloc_impl(10, 3, "a.cpp", 1);
  ASSERT_NE(p, nullptr);
  ozm_debug_free_impl(p, "a.cpp", 2);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
TEST_F(Heap, ThirtyTwoBitHugeRequestsFailAndLeaveTheBlock) {
  if (blocksFromMalloc()) GTEST_SKIP() << "the mspace's own behaviour";
  auto* p = static_cast<unsigned char*>(ozm_alloc_impl(32));
  p[0] = 9;
  before = ozm_pl_getMemoryCounters();
  // The size is 64 bytes short of 2 to the power 32, so adding overhead or rounding up can wrap.
  // It must be refused before the platform is asked.
  EXPECT_EQ(ozm_alloc_impl(4294967232u), nullptr);
  // A failed resize leaves the old block live with its content, and the caller still has to free
  // it.
  EXPECT_EQ(ozm_realloc_impl(p, 4294967232u), nullptr);
  EXPECT_EQ(platformAllocs(), 0u);
  EXPECT_EQ(p[0], 9);
  EXPECT_EQ(ozm_memory_live_blocks(), 1);
  ozm_free_impl(p);
}
#endif

// Blocks made while the process had one thread are resized and freed by a
// second thread while the first goes on with its own: from the moment the
// second thread exists every call of both must be serialised.
TEST_F(Heap, BlocksMadeBeforeASecondThreadStayIntactWhileBothUseTheHeap) {
  // Must be even, as the two threads take one half each.
  constexpr int kBlocks = 256;
  constexpr int kRounds = 20000;
  struct Block {
    unsigned char* p = nullptr;
    uint32_t size = 0;
  };
  std::vector<Block> blocks(kBlocks);
  // The factor 37 is odd, so the 256 indices give 256 different bytes and data from a neighbouring
  // block cannot pass as a block's own. With more blocks the tags would repeat.
  auto tagOf = [](int i) { return static_cast<unsigned char>(i * 37 + 11); };
  auto intact = [](const Block& b, unsigned char tag) {
    for (uint32_t k = 0; k < b.size; ++k)
      if (b.p[k] != tag) return false;
    return true;
  };
  for (int i = 0; i < kBlocks; ++i) {
    blocks[i].size = 16 + uint32_t(i) * 13;
    blocks[i].p = static_cast<unsigned char*>(ozm_alloc_impl(blocks[i].size));
    ASSERT_NE(blocks[i].p, nullptr);
    std::memset(blocks[i].p, tagOf(i), blocks[i].size);
  }
  std::atomic<int> corrupted{0};
  // Each thread works on every other block, growing and shrinking it and
  // making and freeing temporaries between.
  auto work = [&](int first, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < kRounds; ++round) {
      // With first 0 this gives even indices and with first 1 odd ones, so the threads share the
      // heap but never a Block entry.
      int i = first + 2 * int(rng() % (kBlocks / 2));
      Block& b = blocks[i];
      if (!intact(b, tagOf(i))) corrupted.fetch_add(1);
      uint32_t size = 8 + rng() % 3000;
      auto* q = static_cast<unsigned char*>(ozm_realloc_impl(b.p, size));
      // After a failed resize the old pointer and size still hold, so the entry is left as it is.
      // The failure is added to the same counter as damaged content.
      if (q == nullptr) {
        corrupted.fetch_add(1);
        continue;
      }
      b.p = q;
      b.size = size;
      std::memset(b.p, tagOf(i), b.size);
      void* temporary = ozm_alloc_impl(8 + rng() % 500);
      ozm_free_impl(temporary);
    }
  };
  // From here the heap has two users, though its blocks were made by one thread.
  std::thread second(work, 1, 2u);
  work(0, 1u);
  // The blocks are read and freed below, so the second thread must have finished.
  second.join();
  EXPECT_EQ(corrupted.load(), 0);
  // Each temporary was freed in its own round, so exactly the original blocks remain. A lost
  // update of the counter would show here.
  EXPECT_EQ(ozm_memory_live_blocks(), kBlocks);
  for (int i = 0; i < kBlocks; ++i) {
    EXPECT_TRUE(intact(blocks[i], tagOf(i))) << i;
    ozm_free_impl(blocks[i].p);
  }
  EXPECT_EQ(ozm_memory_footprint(), 0u);
}

// A million mixed operations from three threads, every block carrying a
// byte pattern of its own that is checked before it is resized or freed.
TEST_F(Heap, StressFromThreeThreadsKeepsContentAndEndsWithFootprintZero) {
  constexpr int kThreads = 3;
  constexpr int kOperations = 1000000;
  constexpr int kSlots = 128;
  // The threads only add to these counters; the expectations run after the join.
  std::atomic<int> corrupted{0};
  std::atomic<int> failed{0};

  auto worker = [&](int seed) {
    // Each thread gets a fixed seed of its own, so its sequence of choices repeats from run to
    // run, though the interleaving does not.
    std::mt19937 rng(uint32_t(seed) * 7919u + 1u);
    // A null p marks an empty slot; size and tag have a meaning only while it is set.
    struct Slot {
      unsigned char* p = nullptr;
      uint32_t size = 0;
      unsigned char tag = 0;
    };
    std::vector<Slot> slots(kSlots);
    auto pickSize = [&]() -> uint32_t {
      // Of 10000 draws, 9000 give up to 256 bytes, 900 up to 8256, 95 up to 68256, and the last 5
      // sizes from 262144 on.
      uint32_t r = rng() % 10000;
      if (r < 9000) return 1 + rng() % 256;
      if (r < 9900) return 257 + rng() % 8000;
      if (r < 9995) return 8257 + rng() % 60000;
      return 262144 + rng() % 40000;  // direct blocks
    };
    auto fill = [](Slot& s) { std::memset(s.p, s.tag, s.size); };
    // Looks at the first n bytes only, so it also serves after a resize. It stops at the first
    // wrong byte, so one damaged block counts once.
    auto check = [&](const Slot& s, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i)
        if (s.p[i] != s.tag) {
          corrupted.fetch_add(1);
          return;
        }
    };
    // Each thread does 333333 operations, 999999 together.
    for (int op = 0; op < kOperations / kThreads; ++op) {
      Slot& s = slots[rng() % kSlots];
      // In an empty slot 0 means calloc and the rest a plain allocation. In a used slot 0 means
      // resize and the rest free.
      uint32_t action = rng() % 4;
      if (s.p == nullptr) {
        s.size = pickSize();
        s.tag = static_cast<unsigned char>(rng());
        if (action == 0) {
          s.p = static_cast<unsigned char*>(ozm_calloc_impl(1, s.size));
          // Checked against tag 0 before the block is filled, as this is where the zeroing can be
          // seen.
          if (s.p != nullptr) check(Slot{s.p, s.size, 0}, s.size);
        } else {
          s.p = static_cast<unsigned char*>(ozm_alloc_impl(s.size));
        }
        if (s.p == nullptr) {
          failed.fetch_add(1);
          continue;
        }
        fill(s);
      } else if (action == 0) {
        check(s, s.size);
        uint32_t size = pickSize();
        auto* q = static_cast<unsigned char*>(ozm_realloc_impl(s.p, size));
        // The slot keeps its old block and size, which stay valid and are freed later.
        if (q == nullptr) {
          failed.fetch_add(1);
          continue;
        }
        s.p = q;
        // A resize keeps only the smaller of the two sizes: from 300 to 100 bytes, 100 are
        // compared. s.size must still be the old size here, so it is updated afterwards.
        check(s, size < s.size ? size : s.size);
        s.size = size;
        fill(s);
      } else {
        check(s, s.size);
        ozm_free_impl(s.p);
        s.p = nullptr;
      }
    }
    // Blocks still held are checked and freed by their own thread, so that the live count can
    // reach zero.
    for (Slot& s : slots) {
      if (s.p == nullptr) continue;
      check(s, s.size);
      ozm_free_impl(s.p);
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  // The counters and the heap's totals are final only once the threads have ended.
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(corrupted.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(ozm_memory_live_blocks(), 0);
  // Zero shows that the last free, whichever thread made it, returned the segments.
  EXPECT_EQ(ozm_memory_footprint(), 0u);
}

}  // namespace
