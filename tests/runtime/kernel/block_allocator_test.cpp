#include "runtime/kernel/block_allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace k7r;

namespace {

constexpr BlockWord kWord = sizeof(BlockWord);
constexpr BlockWord kMinChunk = 4 * kWord;
constexpr bool kTvWords = kWord == 4;

// An allocator over a region of its own, set up the way the game heaps and
// the loader heap set theirs up.
class TestHeap {
 public:
  TestHeap(BlockWord regionBytes, bool mayGrow) : storage_(static_cast<uint8_t*>(std::aligned_alloc(16, regionBytes))) {
    std::memset(&allocator_, 0, sizeof allocator_);
    allocator_.region.base = storage_;
    allocator_.region.size = regionBytes;
    allocator_.region.mayGrow = mayGrow ? 1 : 0;
  }
  ~TestHeap() {
    // The owner frees the growth chunks; the allocator never does.
    for (GrowthChunk* chunk = allocator_.region.growthChunks; chunk != nullptr;) {
      GrowthChunk* next = chunk->next;
      std::free(chunk);
      chunk = next;
    }
    std::free(storage_);
  }

  // Takes the whole region as one free chunk, as a game heap is primed.
  void prime() {
    void* whole = blockMalloc(&allocator_, allocator_.region.size - kMinChunk - kWord);
    ASSERT_NE(whole, nullptr);
    blockFree(&allocator_, whole);
  }

  BlockHeapStats stats() {
    BlockHeapStats s;
    getBlockHeapStats(&s, &allocator_);
    return s;
  }

  BlockAllocator* operator->() { return &allocator_; }
  BlockAllocator* get() { return &allocator_; }
  uint8_t* base() const { return storage_; }

 private:
  uint8_t* storage_;
  BlockAllocator allocator_;
};

struct ChunkSizeCase {
  BlockWord request;
  BlockWord tvChunk;      // 32-bit words (the TV)
  BlockWord nativeChunk;  // 64-bit words
};

class BlockChunkSizeTable : public ::testing::TestWithParam<ChunkSizeCase> {};

TEST_P(BlockChunkSizeTable, RequestGetsTheChunkSizeOfItsWordWidth) {
  TestHeap heap(4096, false);
  void* p = blockMalloc(heap.get(), GetParam().request);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(blockChunkSize(p), kTvWords ? GetParam().tvChunk : GetParam().nativeChunk) << GetParam().request;
}

INSTANTIATE_TEST_SUITE_P(Requests, BlockChunkSizeTable,
                         ::testing::Values(ChunkSizeCase{0, 16, 32}, ChunkSizeCase{5, 16, 32},
                                           ChunkSizeCase{12, 16, 32}, ChunkSizeCase{13, 24, 32},
                                           ChunkSizeCase{20, 24, 32}, ChunkSizeCase{24, 32, 32},
                                           ChunkSizeCase{25, 32, 48}, ChunkSizeCase{100, 104, 112}));

TEST(BlockAllocator, RejectsRequestsThatWouldWrapTheSize) {
  TestHeap heap(4096, false);
  const BlockWord limit = BlockWord{0} - 2 * kMinChunk;  // 0xFFFFFFE0 on the TV
  EXPECT_EQ(blockMalloc(heap.get(), limit), nullptr);
  EXPECT_EQ(blockMalloc(heap.get(), BlockWord{0} - 1), nullptr);
  void* p = blockMalloc(heap.get(), 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(blockRealloc(heap.get(), p, limit), nullptr);
  if (kTvWords) {
    EXPECT_EQ(limit, BlockWord{0xFFFFFFE0u});
  }
}

TEST(BlockAllocator, FastBinReusesTheLastFreedChunkFirst) {
  TestHeap heap(4096, false);
  heap.prime();
  void* a = blockMalloc(heap.get(), 20);
  void* b = blockMalloc(heap.get(), 20);
  void* guard = blockMalloc(heap.get(), 20);
  blockFree(heap.get(), a);
  EXPECT_EQ(blockMalloc(heap.get(), 20), a);
  blockFree(heap.get(), a);
  blockFree(heap.get(), b);
  EXPECT_EQ(blockMalloc(heap.get(), 20), b);
  EXPECT_EQ(blockMalloc(heap.get(), 17), a);
  (void)guard;
}

TEST(BlockAllocator, PrimedHeapIsAllFree) {
  constexpr BlockWord kRegion = 65536;
  TestHeap heap(kRegion, false);
  heap.prime();
  BlockHeapStats s = heap.stats();
  EXPECT_EQ(s.systemBytes, kRegion);
  EXPECT_EQ(s.usedBytes, 0u);
  EXPECT_EQ(s.freeBytes, kRegion);
  EXPECT_EQ(s.topSize, kRegion);
  EXPECT_EQ(s.freeChunks, 1u);
  // The top chunk - 16 - 4 on the TV: region - 20.
  EXPECT_EQ(s.largestFreeBlock, kRegion - kMinChunk - kWord);
  EXPECT_EQ(s.topSpare, kRegion - kMinChunk - kWord);
}

TEST(BlockAllocator, WholeRegionIsHandedToTheFirstAllocation) {
  TestHeap heap(8192, false);
  heap.prime();
  EXPECT_EQ(heap->region.handedOut, 8192u);
  // A game heap never grows: more than the region fails.
  EXPECT_EQ(blockMalloc(heap.get(), 9000), nullptr);
  EXPECT_NE(blockMalloc(heap.get(), 8192 - kMinChunk - kWord), nullptr);
  EXPECT_EQ(blockMalloc(heap.get(), 1), nullptr);
}

TEST(BlockAllocator, AdjacentFreedBlocksMergeIntoOneChunk) {
  TestHeap heap(65536, false);
  heap.prime();
  void* first = blockMalloc(heap.get(), 300);
  void* second = blockMalloc(heap.get(), 300);
  void* third = blockMalloc(heap.get(), 300);
  blockFree(heap.get(), first);
  blockFree(heap.get(), second);
  BlockHeapStats s = heap.stats();
  EXPECT_EQ(s.freeChunks, 2u);  // the merged chunk and the top
  EXPECT_EQ(s.freeBytes - s.topSize, 2 * blockChunkSize(third));
  // The merged chunk serves a request of both sizes together.
  void* both = blockMalloc(heap.get(), 2 * blockChunkSize(third) - kWord);
  EXPECT_EQ(both, first);
}

TEST(BlockAllocator, GrowsTheLastBlockInPlaceWhileTheTopHasRoom) {
  TestHeap heap(65536, false);
  heap.prime();
  blockMalloc(heap.get(), 40);
  uint8_t* last = static_cast<uint8_t*>(blockMalloc(heap.get(), 100));
  std::memset(last, 0x3C, 100);
  EXPECT_EQ(blockRealloc(heap.get(), last, 5000), last);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(last[i], 0x3C);
  EXPECT_GE(blockChunkSize(last), 5000u);
}

TEST(BlockAllocator, ReallocShrinksInPlaceAndFreesTheRest) {
  TestHeap heap(65536, false);
  heap.prime();
  void* p = blockMalloc(heap.get(), 1000);
  void* guard = blockMalloc(heap.get(), 10);
  EXPECT_EQ(blockRealloc(heap.get(), p, 100), p);
  EXPECT_LT(blockChunkSize(p), 100 + kMinChunk + kWord);
  // The freed rest serves the next request of its size.
  void* rest = blockMalloc(heap.get(), 800);
  EXPECT_GT(rest, p);
  EXPECT_LT(rest, guard);
}

// Realloc in place: the block keeps its address, and the chunk after what
// it now covers must still know that the chunk before it is in use, or a
// later free of that chunk would merge it into the live block.
struct InPlaceReallocCase {
  const char* name;
  int halves;            // the request is about this many half chunks of the block,
  BlockWord wordsLess;   // less this many words
  bool freeNeighbour;    // the block after the reallocated one is freed first
  BlockWord freeChunks;  // in the bins, plus the top, once the last block is freed
};

void PrintTo(const InPlaceReallocCase& c, std::ostream* out) { *out << c.name; }

class BlockReallocInPlace : public ::testing::TestWithParam<InPlaceReallocCase> {};

TEST_P(BlockReallocInPlace, KeepsTheAddressAndTheNextChunksInUseBit) {
  const InPlaceReallocCase& c = GetParam();
  TestHeap heap(65536, false);
  heap.prime();
  // Above the fast-bin sizes on both word widths.
  void* block = blockMalloc(heap.get(), 300);
  void* neighbour = blockMalloc(heap.get(), 300);
  void* last = blockMalloc(heap.get(), 300);
  void* guard = blockMalloc(heap.get(), 300);
  const BlockWord chunk = blockChunkSize(block);
  if (c.freeNeighbour) blockFree(heap.get(), neighbour);

  const BlockWord request = static_cast<BlockWord>(c.halves) * chunk / 2 - c.wordsLess * kWord;
  ASSERT_EQ(blockRealloc(heap.get(), block, request), block);
  const BlockWord kept = blockChunkSize(block);
  EXPECT_GE(kept, request + kWord);
  EXPECT_LT(kept, request + kWord + kMinChunk);
  // Freeing the last block merges it only with free memory: the live bytes
  // stay the block, the guard and the neighbour when it was not freed.
  blockFree(heap.get(), last);
  BlockHeapStats s = heap.stats();
  EXPECT_EQ(s.usedBytes, kept + blockChunkSize(guard) + (c.freeNeighbour ? 0 : chunk));
  EXPECT_EQ(s.usedBytes + s.freeBytes, s.systemBytes);
  EXPECT_EQ(s.freeChunks, c.freeChunks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockReallocInPlace,
    ::testing::Values(InPlaceReallocCase{"ShrinkByLessThanAChunkKeepsItWhole", 2, 3, false, 2},
                      InPlaceReallocCase{"ShrinkSplitsOffTheRest", 1, 1, false, 3},
                      InPlaceReallocCase{"GrowWhollyIntoTheFreeNeighbour", 4, 1, true, 2},
                      InPlaceReallocCase{"GrowPartlyIntoTheFreeNeighbour", 3, 1, true, 2},
                      // The rest of two minimum chunks goes to a fast bin,
                      // where it still counts as in use for its neighbours.
                      InPlaceReallocCase{"GrowIntoTheFreeNeighbourLeavingAFastRest", 4, 9, true, 2}),
    [](const ::testing::TestParamInfo<InPlaceReallocCase>& info) { return std::string(info.param.name); });

TEST(BlockAllocator, FailedReallocKeepsTheOldBlock) {
  TestHeap heap(4096, false);
  heap.prime();
  uint8_t* p = static_cast<uint8_t*>(blockMalloc(heap.get(), 64));
  blockMalloc(heap.get(), 64);  // keeps p away from the top
  std::memset(p, 0x77, 64);
  EXPECT_EQ(blockRealloc(heap.get(), p, 8000), nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0x77);
  blockFree(heap.get(), p);
}

TEST(BlockAllocator, GrowableHeapAddsAChunkOfTheRequestPlusOverhead) {
  TestHeap heap(10240, true);
  heap.prime();
  markNonContiguous(heap.get());
  const BlockWord big = 50000;
  void* p = blockMalloc(heap.get(), big);
  ASSERT_NE(p, nullptr);
  GrowthChunk* chunk = heap->region.growthChunks;
  ASSERT_NE(chunk, nullptr);
  const BlockWord chunkBytes = static_cast<BlockWord>(chunk->end - reinterpret_cast<uint8_t*>(chunk));
  // Chunk size + 32 on the TV.
  EXPECT_EQ(chunkBytes, blockChunkSize(p) + kMinChunk + sizeof(GrowthChunk) + 2 * kWord);
  if (kTvWords) {
    EXPECT_EQ(chunkBytes, blockChunkSize(p) + 32);
  }
  // In use: the block and the fence words that close the old top.
  BlockHeapStats s = heap.stats();
  EXPECT_EQ(s.usedBytes, blockChunkSize(p) + kMinChunk);
  EXPECT_EQ(s.usedBytes + s.freeBytes, s.systemBytes);
}

TEST(BlockAllocator, GrowableHeapAddsA32KChunkForASmallRequest) {
  TestHeap heap(10240, true);
  heap.prime();
  markNonContiguous(heap.get());
  void* filler = blockMalloc(heap.get(), 10240 - 100);
  ASSERT_NE(filler, nullptr);
  EXPECT_EQ(heap->region.growthChunks, nullptr);
  void* p = blockMalloc(heap.get(), 100);
  ASSERT_NE(p, nullptr);
  GrowthChunk* chunk = heap->region.growthChunks;
  ASSERT_NE(chunk, nullptr);
  const BlockWord chunkBytes = static_cast<BlockWord>(chunk->end - reinterpret_cast<uint8_t*>(chunk));
  EXPECT_EQ(chunkBytes, 0x8000 + sizeof(GrowthChunk) + 2 * kWord);
  if (kTvWords) {
    EXPECT_EQ(chunkBytes, 32784u);
  }
  EXPECT_GT(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(chunk));
  EXPECT_LT(reinterpret_cast<uint8_t*>(p), chunk->end);
  // The rest of the growth chunk serves later requests, and the statistics
  // stay consistent across the two pieces of memory.
  void* next = blockMalloc(heap.get(), 1000);
  EXPECT_GT(reinterpret_cast<uint8_t*>(next), reinterpret_cast<uint8_t*>(chunk));
  EXPECT_LT(reinterpret_cast<uint8_t*>(next), chunk->end);
  BlockHeapStats s = heap.stats();
  EXPECT_EQ(s.usedBytes + s.freeBytes, s.systemBytes);
  EXPECT_EQ(s.usedBytes, blockChunkSize(filler) + blockChunkSize(p) + blockChunkSize(next) + kMinChunk);
}

TEST(BlockAllocator, ConsolidationMergesFastChunksForTheLargestFreeBlock) {
  TestHeap heap(65536, false);
  heap.prime();
  std::vector<void*> small;
  for (int i = 0; i < 20; ++i) small.push_back(blockMalloc(heap.get(), 40));
  void* guard = blockMalloc(heap.get(), 40);
  for (void* p : small) blockFree(heap.get(), p);
  BlockHeapStats before = heap.stats();
  EXPECT_EQ(before.fastChunks, 20u);
  consolidateFastChunks(heap.get());
  BlockHeapStats after = heap.stats();
  EXPECT_EQ(after.fastChunks, 0u);
  EXPECT_EQ(after.freeChunks, 2u);
  EXPECT_EQ(after.freeBytes, before.freeBytes);
  EXPECT_EQ(blockMalloc(heap.get(), 20 * blockChunkSize(guard) - kWord), small.front());
}

TEST(BlockAllocator, NullFreeAndNullReallocBehaveLikeMalloc) {
  TestHeap heap(4096, false);
  blockFree(heap.get(), nullptr);
  void* p = blockRealloc(heap.get(), nullptr, 13);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(blockChunkSize(p), kTvWords ? 24u : 32u);
}

// A large request takes the smallest chunk of its bin that holds it, and
// goes on to the top when even the bin's largest is too small. Three freed
// chunks (kept apart by guards) share the first large bin.
struct LargeFitCase {
  const char* name;
  BlockWord neededAligns;  // chunk size asked for, in alignment units above the smallest large size
  int expectedBlock;       // index of the freed block handed back, -1: cut from the top
};

class BlockLargeBinFit : public ::testing::TestWithParam<LargeFitCase> {};

TEST_P(BlockLargeBinFit, RequestGetsTheBestFittingFreedChunkOrTheTop) {
  constexpr BlockWord kAlign = 2 * kWord;
  constexpr BlockWord kLargeMin = 32 * kAlign;
  const BlockWord sizes[3] = {kLargeMin + 2 * kAlign, kLargeMin + 6 * kAlign, kLargeMin + 4 * kAlign};
  TestHeap heap(65536, false);
  void* blocks[3];
  for (int i = 0; i < 3; ++i) {
    blocks[i] = blockMalloc(heap.get(), sizes[i] - kWord);
    ASSERT_EQ(blockChunkSize(blocks[i]), sizes[i]);
    ASSERT_NE(blockMalloc(heap.get(), 100), nullptr);  // guard
  }
  void* lastGuard = blockMalloc(heap.get(), 100);
  for (void* block : blocks) blockFree(heap.get(), block);

  const LargeFitCase& c = GetParam();
  const BlockWord needed = kLargeMin + c.neededAligns * kAlign;
  void* got = blockMalloc(heap.get(), needed - kWord);
  ASSERT_NE(got, nullptr);
  if (c.expectedBlock >= 0) {
    EXPECT_EQ(got, blocks[c.expectedBlock]);
  } else {
    EXPECT_EQ(got, static_cast<uint8_t*>(lastGuard) + blockChunkSize(lastGuard));
  }
  EXPECT_GE(blockChunkSize(got), needed);
  EXPECT_LT(blockChunkSize(got), needed + kMinChunk);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockLargeBinFit,
                         ::testing::Values(LargeFitCase{"SmallestSizeTakesTheSmallestChunk", 0, 0},
                                           LargeFitCase{"BetweenTakesTheNextLarger", 3, 2},
                                           LargeFitCase{"ExactSizeTakesItsChunk", 6, 1},
                                           LargeFitCase{"JustBelowTheLargestTakesIt", 5, 1},
                                           LargeFitCase{"AboveTheLargestGoesToTheTop", 7, -1}),
                         [](const ::testing::TestParamInfo<LargeFitCase>& info) {
                           return std::string(info.param.name);
                         });

// Where blocks land is part of the allocator's contract: game images and
// saved states find their blocks at the offsets earlier runs gave them. Each
// replay hashes every offset handed out (and every failure) together with
// the statistics, against the values the allocator gave when the case was
// written; a change to the bin search, the merging or the splitting that moves
// one block changes the hash.
enum class SizeMix : uint8_t {
  GameMixed,   // 80% up to 512 bytes, 15% up to 8 KiB, 5% up to 64 KiB
  SmallOnly,   // up to 256 bytes: fast bins, small bins and the last remainder
  LoaderLike,  // up to 1500 bytes, now and then 40000
};

struct ReplayCase {
  const char* name;
  uint32_t seed;
  BlockWord regionBytes;
  bool growable;
  uint32_t slots;
  uint32_t steps;
  SizeMix mix;
  uint32_t largestFreeQueryEvery;  // 0: never; else consolidate and hash the statistics
  uint64_t tvHash;                 // 32-bit words (the TV)
  uint64_t nativeHash;             // 64-bit words
};

void PrintTo(const ReplayCase& c, std::ostream* out) { *out << c.name; }

class BlockPlacementReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(BlockPlacementReplay, TraceLandsEveryBlockWhereItAlwaysHas) {
  const ReplayCase& c = GetParam();
  TestHeap heap(c.regionBytes, c.growable);
  void* whole = blockMalloc(heap.get(), c.regionBytes - 5 * kWord);
  ASSERT_NE(whole, nullptr);
  blockFree(heap.get(), whole);
  if (c.growable) markNonContiguous(heap.get());

  uint64_t hash = 0xCBF29CE484222325u;
  auto mix = [&hash](uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (value >> (8 * i)) & 0xFF;
      hash *= 0x100000001B3u;
    }
  };
  // Offsets in the region, or (growth chunk number, offset in that chunk):
  // the growth chunks' own addresses come from the operating system.
  auto place = [&](const void* p) -> uint64_t {
    if (p == nullptr) return ~uint64_t{0};
    const uint8_t* at = static_cast<const uint8_t*>(p);
    if (at >= heap.base() && at < heap.base() + c.regionBytes) return static_cast<uint64_t>(at - heap.base());
    uint64_t number = 1;
    for (GrowthChunk* chunk = heap->region.growthChunks; chunk != nullptr; chunk = chunk->next, ++number) {
      const uint8_t* start = reinterpret_cast<const uint8_t*>(chunk);
      if (at > start && at < chunk->end) return number << 40 | static_cast<uint64_t>(at - start);
    }
    ADD_FAILURE() << "block outside the heap's memory";
    return 0;
  };
  auto mixStats = [&]() {
    BlockHeapStats s = heap.stats();
    for (BlockWord word : {s.systemBytes, s.freeChunks, s.fastChunks, s.maxTotalBytes, s.fastBytes, s.usedBytes,
                           s.freeBytes, s.topSize, s.largestFreeBlock, s.topSpare}) {
      mix(word);
    }
  };

  std::mt19937 random(c.seed);
  auto drawSize = [&]() -> BlockWord {
    switch (c.mix) {
      case SizeMix::GameMixed: {
        uint32_t kind = random() % 100;
        if (kind < 80) return random() % 513;
        if (kind < 95) return 512 + random() % 7681;
        return 8192 + random() % (65536 - 8192 + 1);
      }
      case SizeMix::SmallOnly: return random() % 257;
      case SizeMix::LoaderLike: return random() % 50 == 0 ? 40000 : random() % 1501;
    }
    return 0;
  };
  std::vector<void*> slots(c.slots, nullptr);
  for (uint32_t step = 0; step < c.steps; ++step) {
    void*& slot = slots[random() % c.slots];
    if (slot == nullptr) {
      // Now and then through realloc of null, which is a malloc.
      const bool viaRealloc = random() % 10 == 0;
      const BlockWord bytes = drawSize();
      slot = viaRealloc ? blockRealloc(heap.get(), nullptr, bytes) : blockMalloc(heap.get(), bytes);
      mix(place(slot));
    } else if (random() % 100 < 70) {
      blockFree(heap.get(), slot);
      slot = nullptr;
    } else {
      void* moved = blockRealloc(heap.get(), slot, drawSize());
      mix(place(moved));
      if (moved != nullptr) slot = moved;  // a failed realloc keeps the old block
    }
    if (c.largestFreeQueryEvery != 0 && step % c.largestFreeQueryEvery == 0) {
      consolidateFastChunks(heap.get());
      mixStats();
    }
  }
  mixStats();
  for (void* p : slots) blockFree(heap.get(), p);
  mixStats();
  EXPECT_EQ(hash, kTvWords ? c.tvHash : c.nativeHash) << std::hex << "0x" << hash;
}

INSTANTIATE_TEST_SUITE_P(Traces, BlockPlacementReplay,
                         ::testing::Values(ReplayCase{"MixedSizesOnAGameHeap", 11, 16u << 20, false, 1500, 150000,
                                                      SizeMix::GameMixed, 0, 0xe5b7a43f411bbec0, 0xb4791ed31f37bfa8},
                                           ReplayCase{"MixedSizesWithLargestFreeBlockQueries", 12, 16u << 20, false,
                                                      1500, 100000, SizeMix::GameMixed, 777, 0x36c5fed08ce5f72c,
                                                      0x48a02be20496a04e},
                                           ReplayCase{"SmallSizesOnly", 13, 4u << 20, false, 3000, 200000,
                                                      SizeMix::SmallOnly, 0, 0xefa2b1878bee8137, 0x86e38cd307236801},
                                           ReplayCase{"TightGameHeapRunsOutOfMemory", 14, 1u << 20, false, 600, 100000,
                                                      SizeMix::GameMixed, 0, 0xe8c3af6e045988bb, 0x39c8f088effd00c0},
                                           ReplayCase{"GrowableLoaderHeap", 15, 10240, true, 300, 30000,
                                                      SizeMix::LoaderLike, 0, 0x7cac07a2b5b8fc4b, 0x83d90cf429c9adf5}),
                         [](const ::testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.name); });

// A million random malloc/realloc/free calls (sizes 0..64 KiB) on a fixed
// region, against a shadow model of the live blocks.
TEST(BlockAllocatorTrace, RandomTraceKeepsBlocksApartContentsIntactAndStatisticsExact) {
  constexpr BlockWord kRegion = 48u << 20;
  TestHeap heap(kRegion, false);
  heap.prime();

  struct Live {
    uint8_t* pointer;
    BlockWord bytes;
    uint8_t seed;
  };
  std::vector<Live> live;
  std::map<uintptr_t, uintptr_t> spans;  // chunk start -> chunk end
  BlockWord shadowUsed = 0;
  std::mt19937 random(7);

  auto drawSize = [&]() -> BlockWord {
    uint32_t kind = random() % 100;
    if (kind < 80) return random() % 513;
    if (kind < 95) return 512 + random() % 7681;
    return 8192 + random() % (65536 - 8192 + 1);
  };
  // Marks a few bytes at both ends and in the middle; checking them catches
  // overlapping blocks and lost contents without touching every byte.
  auto positions = [](BlockWord bytes, BlockWord* out) {
    int n = 0;
    for (BlockWord i = 0; i < 4 && i < bytes; ++i) out[n++] = i;
    for (BlockWord i = bytes > 4 ? bytes - 4 : bytes; i < bytes; ++i) out[n++] = i;
    if (bytes > 8) out[n++] = bytes / 2;
    return n;
  };
  auto mark = [&](const Live& block) {
    BlockWord at[9];
    for (int i = 0, n = positions(block.bytes, at); i < n; ++i)
      block.pointer[at[i]] = static_cast<uint8_t>(block.seed + at[i]);
  };
  auto intact = [&](const Live& block, BlockWord bytes) {
    BlockWord at[9];
    for (int i = 0, n = positions(bytes, at); i < n; ++i) {
      if (block.pointer[at[i]] != static_cast<uint8_t>(block.seed + at[i]) && at[i] < block.bytes) {
        // Only positions marked with the old size are comparable.
        BlockWord old[9];
        for (int j = 0, m = positions(block.bytes, old); j < m; ++j) {
          if (old[j] == at[i]) return false;
        }
      }
    }
    return true;
  };
  auto addSpan = [&](uint8_t* p) {
    uintptr_t start = reinterpret_cast<uintptr_t>(p) - 2 * kWord;
    uintptr_t end = start + blockChunkSize(p);
    ASSERT_GE(start, reinterpret_cast<uintptr_t>(heap.base()));
    ASSERT_LE(end, reinterpret_cast<uintptr_t>(heap.base()) + kRegion);
    auto next = spans.lower_bound(start);
    if (next != spans.end()) {
      ASSERT_LE(end, next->first) << "block overlaps the next one";
    }
    if (next != spans.begin()) {
      ASSERT_LE(std::prev(next)->second, start) << "block overlaps the previous one";
    }
    spans.emplace(start, end);
    shadowUsed += blockChunkSize(p);
  };
  auto removeSpan = [&](uint8_t* p) {
    spans.erase(reinterpret_cast<uintptr_t>(p) - 2 * kWord);
    shadowUsed -= blockChunkSize(p);
  };
  auto checkChunkFits = [&](uint8_t* p, BlockWord bytes) {
    BlockWord needed = (bytes + kWord + 2 * kWord - 1) & ~(2 * kWord - 1);
    if (needed < kMinChunk) needed = kMinChunk;
    ASSERT_GE(blockChunkSize(p), needed);
    ASSERT_LT(blockChunkSize(p), needed + kMinChunk);
  };

  for (int op = 0; op < 1000000; ++op) {
    uint32_t kind = random() % 100;
    if (live.empty() || (live.size() < 2000 && kind < 45)) {
      BlockWord bytes = drawSize();
      uint8_t* p = static_cast<uint8_t*>(blockMalloc(heap.get(), bytes));
      ASSERT_NE(p, nullptr) << "op " << op;
      checkChunkFits(p, bytes);
      addSpan(p);
      live.push_back({p, bytes, static_cast<uint8_t>(random())});
      mark(live.back());
    } else if (kind < 80 || live.size() >= 2000) {
      size_t index = random() % live.size();
      Live block = live[index];
      ASSERT_TRUE(intact(block, block.bytes)) << "op " << op;
      removeSpan(block.pointer);
      blockFree(heap.get(), block.pointer);
      live[index] = live.back();
      live.pop_back();
    } else {
      size_t index = random() % live.size();
      Live& block = live[index];
      BlockWord bytes = drawSize();
      removeSpan(block.pointer);
      uint8_t* p = static_cast<uint8_t*>(blockRealloc(heap.get(), block.pointer, bytes));
      ASSERT_NE(p, nullptr) << "op " << op;
      Live moved{p, block.bytes, block.seed};
      // The common prefix keeps its contents.
      ASSERT_TRUE(intact(moved, bytes < block.bytes ? bytes : block.bytes)) << "op " << op;
      checkChunkFits(p, bytes);
      addSpan(p);
      block = {p, bytes, static_cast<uint8_t>(random())};
      mark(block);
    }
    if (op % 4096 == 0) {
      BlockHeapStats s = heap.stats();
      ASSERT_EQ(s.systemBytes, kRegion);
      ASSERT_EQ(s.usedBytes, shadowUsed) << "op " << op;
      ASSERT_EQ(s.freeBytes, kRegion - shadowUsed);
    }
  }
  for (const Live& block : live) {
    ASSERT_TRUE(intact(block, block.bytes));
    blockFree(heap.get(), block.pointer);
  }
  consolidateFastChunks(heap.get());
  BlockHeapStats s = heap.stats();
  EXPECT_EQ(s.usedBytes, 0u);
  EXPECT_EQ(s.freeChunks, 1u);  // everything merged back into the top
  EXPECT_EQ(s.largestFreeBlock, kRegion - kMinChunk - kWord);
}

}  // namespace
