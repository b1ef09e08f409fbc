/*
 * Exercises a dlmalloc-style allocator through its mspace calls, checking the returned pointers
 * against three outside views: the platform layer's call counters, the mspace footprint and the
 * mallinfo totals. The fixture snapshots the counters and then creates an mspace, so a platform
 * count of one means the first segment alone. Derived fixtures take resizing, alignment and chunk
 * sizes from tables, while a randomized test compares placement with a small model. Tuning set
 * through mallopt outlives the test that sets it, so those tests put back the values on which
 * sizes elsewhere depend.
 */
#include "ozm_dlmalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pl_MemoryStd.h"

namespace {

// Two granules of 65536 bytes; holds only while the granularity keeps that value.
constexpr size_t kFirstSegment = 131072;
constexpr size_t kWord = sizeof(size_t);
constexpr size_t kMinChunk = 4 * kWord;

// The chunk a request takes in this layout: one size word of overhead,
// two-word alignment, four words at least.
size_t chunkFor(size_t request) {
  // Adding the overhead word and then two words less one makes the mask round up. With 8-byte
  // words, 100 gives 123, masked to 112; 0 gives 23, masked to 16, which the next line raises to
  // 32. A request near SIZE_MAX would wrap here, so this suits ordinary sizes only.
  size_t padded = (request + kWord + 2 * kWord - 1) & ~(2 * kWord - 1);
  return padded < kMinChunk ? kMinChunk : padded;
}

class Mspace : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must precede the creation: the block taken for the first segment then counts as one in
    // platformAllocs.
    before = ozm_pl_getMemoryCounters();
    ms = dravo_ozm_create_mspace(0, 0);
    ASSERT_NE(ms, nullptr);
  }
  void TearDown() override {
    // A test that destroys the mspace itself sets ms to null, which prevents a second destroy
    // here.
    if (ms != nullptr) dravo_ozm_destroy_mspace(ms);
  }
  // The counters are running totals, so the difference from the snapshot is what this test caused.
  uint64_t platformAllocs() const { return ozm_pl_getMemoryCounters().allocCalls - before.allocCalls; }
  uint64_t platformFrees() const { return ozm_pl_getMemoryCounters().freeCalls - before.freeCalls; }

  ozm_pl_MemoryCounters before{};
  dravo_ozm_mspace ms = nullptr;
};

TEST_F(Mspace, CapacityZeroTakesOnePlatformBlockOfTwoGranules) {
  EXPECT_EQ(platformAllocs(), 1u);
  EXPECT_EQ(ozm_pl_getMemoryCounters().lastAllocSize, kFirstSegment);
  EXPECT_EQ(dravo_ozm_mspace_footprint(ms), kFirstSegment);
  EXPECT_EQ(dravo_ozm_mspace_max_footprint(ms), kFirstSegment);
  // Destroy returns the number of bytes it gave back to the platform, here the whole first
  // segment.
  EXPECT_EQ(dravo_ozm_destroy_mspace(ms), kFirstSegment);
  ms = nullptr;
  EXPECT_EQ(platformFrees(), 1u);
}

TEST_F(Mspace, SmallBlocksComeFromTheFirstSegment) {
  std::vector<void*> blocks;
  // Sizes 0 to 199 need chunks of at most 208 bytes with 8-byte words, under 41600 in total, so
  // the 131072-byte segment holds them without another platform call. Size 0 still yields a real
  // block.
  for (int i = 0; i < 200; ++i) blocks.push_back(dravo_ozm_mspace_malloc(ms, size_t(i)));
  EXPECT_EQ(platformAllocs(), 1u);
  for (void* b : blocks) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(uintptr_t(b) % (2 * sizeof(size_t)), 0u);
  }
  for (void* b : blocks) EXPECT_EQ(dravo_ozm_mspace_free(ms, b), 1);
  dravo_ozm_mallinfo info = dravo_ozm_mspace_mallinfo(ms);
  // Everything coalesced back into the top.
  EXPECT_EQ(info.ordblks, 1u);
}

TEST_F(Mspace, RequestAtDirectThresholdGetsItsOwnPlatformBlock) {
  // Exactly the direct threshold, so the comparison is inclusive: this request already bypasses
  // the segments.
  void* big = dravo_ozm_mspace_malloc(ms, 262144);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(platformAllocs(), 2u);
  // hblkhd covers footprint outside the walked segment chunks. A direct block lands there whole,
  // and its overhead pushes the figure above the bare request.
  EXPECT_GT(dravo_ozm_mspace_mallinfo(ms).hblkhd, 262144u);
  std::memset(big, 0x5a, 262144);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, big), 1);
  EXPECT_EQ(platformFrees(), 1u);
  EXPECT_EQ(dravo_ozm_mspace_footprint(ms), kFirstSegment);
}

TEST_F(Mspace, RequestBelowDirectThresholdGetsANewSegment) {
  // Too large for what the first segment has left, yet below the direct threshold of 262144. With
  // 8-byte words the chunk is 200016; one granule more makes over 265552, which rounds down to
  // four granules, 262144.
  void* p = dravo_ozm_mspace_malloc(ms, 200000);
  ASSERT_NE(p, nullptr);
  // Only the fence posts of the older segment lie outside the walked chunks.
  EXPECT_LT(dravo_ozm_mspace_mallinfo(ms).hblkhd, 4 * sizeof(size_t) + 1);
  // (chunk + top foot + 1 + granule) rounded down to granules.
  EXPECT_EQ(dravo_ozm_mspace_footprint(ms), kFirstSegment + 262144);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, p), 1);
}

TEST_F(Mspace, FreeIgnoresNullDoubleFreeAndLowPointers) {
  void* a = dravo_ozm_mspace_malloc(ms, 40);
  void* b = dravo_ozm_mspace_malloc(ms, 40);
  // Free returns 1 when it released a block and 0 when it ignored the pointer.
  EXPECT_EQ(dravo_ozm_mspace_free(ms, nullptr), 0);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, a), 1);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, a), 0);
  // Address 64 lies below anything the mspace obtained, so it has to be refused by its address,
  // without reading a chunk header in front of it.
  EXPECT_EQ(dravo_ozm_mspace_free(ms, reinterpret_cast<void*>(uintptr_t(64))), 0);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, b), 1);
  // b merged backwards into a's chunk: a's stale head must not look in use.
  EXPECT_EQ(dravo_ozm_mspace_free(ms, b), 0);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, a), 0);
}

TEST_F(Mspace, ReallocShrinksInPlaceAndGrowsIntoTop) {
  char* p = static_cast<char*>(dravo_ozm_mspace_malloc(ms, 1000));
  for (int i = 0; i < 1000; ++i) p[i] = char(i);
  EXPECT_EQ(dravo_ozm_mspace_realloc(ms, p, 100), p);
  // Works because nothing was allocated after p: the tail cut off by the shrink went back to the
  // top, and growth takes it from there again.
  EXPECT_EQ(dravo_ozm_mspace_realloc(ms, p, 5000), p);  // p borders the top
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], char(i));
  // Sits between p and the top, so the next growth cannot extend p and has to copy it elsewhere.
  void* blocker = dravo_ozm_mspace_malloc(ms, 16);
  char* q = static_cast<char*>(dravo_ozm_mspace_realloc(ms, p, 20000));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  // Only the first 100 bytes are checked, since the shrink to 100 gave up the contents beyond
  // them.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], char(i));
  EXPECT_EQ(dravo_ozm_mspace_free(ms, q), 1);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, blocker), 1);
}

// What follows the block being resized.
enum class Next { Top, FreeChunk, BlockInUse };

// One row of the resize table. freeChunksAdded follows from merging: shrinking 1000 to 100 before
// a block in use leaves a separate free tail, hence 1, while before the top or a free chunk the
// tail joins its neighbour, hence 0. A moved block leaves its old chunk behind under the same
// rule.
struct ReallocCase {
  const char* name;
  size_t from;
  size_t to;
  Next next;
  bool staysInPlace;
  // Free chunks besides the top after the call, minus before.
  int freeChunksAdded;
};

class MspaceRealloc : public Mspace, public ::testing::WithParamInterface<ReallocCase> {};

TEST_P(MspaceRealloc, ResizesInPlaceOnlyWhereTheChunkOrTheTopHoldsTheNewSize) {
  const ReallocCase& c = GetParam();
  auto* p = static_cast<unsigned char*>(dravo_ozm_mspace_malloc(ms, c.from));
  ASSERT_NE(p, nullptr);
  // The factor 7 is odd, so the pattern repeats only after 256 bytes and a copy shifted by less
  // than that is noticed.
  for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
  void* blocker = nullptr;
  // The follower is freed only once the blocker stands behind it; otherwise it would merge into
  // the top and the case would become Next::Top. For Next::Top nothing is allocated, as p already
  // borders the top.
  if (c.next == Next::FreeChunk) {
    void* follower = dravo_ozm_mspace_malloc(ms, 4000);
    blocker = dravo_ozm_mspace_malloc(ms, 16);
    ASSERT_EQ(dravo_ozm_mspace_free(ms, follower), 1);
  } else if (c.next == Next::BlockInUse) {
    blocker = dravo_ozm_mspace_malloc(ms, 16);
  }
  // This local hides the fixture's counter snapshot of the same name; platformAllocs still reads
  // the member.
  dravo_ozm_mallinfo before = dravo_ozm_mspace_mallinfo(ms);

  auto* q = static_cast<unsigned char*>(dravo_ozm_mspace_realloc(ms, p, c.to));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q == p, c.staysInPlace);
  for (size_t i = 0; i < std::min(c.from, c.to); ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;

  // A chunk shrunk in place keeps a tail too small to be a chunk of its own.
  size_t oldChunk = chunkFor(c.from);
  size_t newChunk = chunkFor(c.to);
  // With 8-byte words, going from a 112-byte chunk to a 96-byte one would leave 16 bytes, under
  // the 32-byte minimum, so usage stays at 112. Going from 1008 to 112 leaves 896, which is split
  // off.
  if (c.staysInPlace && newChunk < oldChunk && oldChunk - newChunk < kMinChunk) newChunk = oldChunk;
  dravo_ozm_mallinfo after = dravo_ozm_mspace_mallinfo(ms);
  // Signed, because a shrink lowers usage: 1000 to 100 gives 112 - 1008 = -896 with 8-byte words.
  // A move has the same difference, as the new chunk is added and the old one freed.
  EXPECT_EQ(int64_t(after.uordblks) - int64_t(before.uordblks), int64_t(newChunk) - int64_t(oldChunk));
  EXPECT_EQ(int64_t(after.ordblks) - int64_t(before.ordblks), c.freeChunksAdded);
  // Used and free bytes must add up to the footprint, so a chunk lost or counted twice by the
  // resize shows here.
  EXPECT_EQ(after.uordblks + after.fordblks, dravo_ozm_mspace_footprint(ms));
  EXPECT_EQ(platformAllocs(), 1u);

  EXPECT_EQ(dravo_ozm_mspace_free(ms, q), 1);
  if (blocker != nullptr) {
    EXPECT_EQ(dravo_ozm_mspace_free(ms, blocker), 1);
  }
  EXPECT_EQ(dravo_ozm_mspace_mallinfo(ms).ordblks, 1u);  // all back in the top
}

// The grown sizes need more than the free chunk after the block, so a moved
// block comes from the top.
INSTANTIATE_TEST_SUITE_P(
    Table, MspaceRealloc,
    ::testing::Values(
        ReallocCase{"ShrinkSplitsOffTheTail", 1000, 100, Next::BlockInUse, true, 1},
        ReallocCase{"ShrinkBeforeTheTopGivesTheTailToTheTop", 1000, 100, Next::Top, true, 0},
        ReallocCase{"ShrinkBeforeAFreeChunkMergesTheTailWithIt", 1000, 100, Next::FreeChunk, true, 0},
        ReallocCase{"ShrinkByLessThanAChunkKeepsTheChunk", 100, 95, Next::BlockInUse, true, 0},
        ReallocCase{"ReallocToZeroKeepsTheSmallestChunk", 1000, 0, Next::BlockInUse, true, 1},
        ReallocCase{"GrowBeforeTheTopTakesFromTheTop", 1000, 20000, Next::Top, true, 0},
        ReallocCase{"GrowBeforeAFreeChunkMovesAndMergesTheOldChunkWithIt", 1000, 20000, Next::FreeChunk, false, 0},
        ReallocCase{"GrowBeforeABlockInUseMovesAndFreesTheOldChunk", 1000, 20000, Next::BlockInUse, false, 1},
        ReallocCase{"SmallGrowBeforeABlockInUseMoves", 40, 200, Next::BlockInUse, false, 1}),
    [](const ::testing::TestParamInfo<ReallocCase>& info) { return std::string(info.param.name); });

struct DirectReallocCase {
  const char* name;
  size_t to;
  bool staysInPlace;
};

class MspaceDirectRealloc : public Mspace, public ::testing::WithParamInterface<DirectReallocCase> {};

// A direct block stays when the new size fits and wastes at most about two granules, 131072 bytes.
// From 300000, a shrink to 290000 wastes about 10000 and stays; one to 100000 would waste about
// 200000 and moves. A request small enough for a small bin moves as well.
TEST_P(MspaceDirectRealloc, KeepsADirectBlockOnlyWhenItIsNotMuchTooLarge) {
  constexpr size_t kFrom = 300000;
  auto* p = static_cast<unsigned char*>(dravo_ozm_mspace_malloc(ms, kFrom));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(platformAllocs(), 2u);  // the first segment and the direct block
  // A step of 997 is shorter than a 4096-byte page, so each page of the block is sampled without
  // writing every byte.
  for (size_t i = 0; i < kFrom; i += 997) p[i] = static_cast<unsigned char>(i);
  size_t footprint = dravo_ozm_mspace_footprint(ms);

  auto* q = static_cast<unsigned char*>(dravo_ozm_mspace_realloc(ms, p, GetParam().to));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q == p, GetParam().staysInPlace);
  for (size_t i = 0; i < std::min(kFrom, GetParam().to); i += 997) ASSERT_EQ(q[i], static_cast<unsigned char>(i));
  if (GetParam().staysInPlace) {
    EXPECT_EQ(platformFrees(), 0u);
    EXPECT_EQ(dravo_ozm_mspace_footprint(ms), footprint);
  } else {
    EXPECT_EQ(platformFrees(), 1u);  // the old direct block went back at once
  }
  dravo_ozm_mallinfo info = dravo_ozm_mspace_mallinfo(ms);
  EXPECT_EQ(info.uordblks + info.fordblks, dravo_ozm_mspace_footprint(ms));
  // Leaves just the first segment in each case: a direct block returns to the platform, and a
  // block carved from the segment merges into the top.
  EXPECT_EQ(dravo_ozm_mspace_free(ms, q), 1);
  EXPECT_EQ(dravo_ozm_mspace_footprint(ms), kFirstSegment);
}

INSTANTIATE_TEST_SUITE_P(Table, MspaceDirectRealloc,
                         ::testing::Values(DirectReallocCase{"SlightlySmallerStays", 290000, true},
                                           DirectReallocCase{"SameSizeStays", 300000, true},
                                           DirectReallocCase{"MuchLargerMoves", 600000, false},
                                           DirectReallocCase{"ShrunkToASmallBlockMoves", 100, false},
                                           DirectReallocCase{"ShrunkByMoreThanTwoGranulesMoves", 100000, false}),
                         [](const ::testing::TestParamInfo<DirectReallocCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Mspace, ReallocThatGetsNoMemoryReturnsNullAndLeavesTheBlock) {
  auto* p = static_cast<unsigned char*>(dravo_ozm_mspace_malloc(ms, 64));
  // Keeps p from bordering the top, so the resize has to go through a new allocation, the step
  // that fails.
  void* blocker = dravo_ozm_mspace_malloc(ms, 16);
  std::memset(p, 0x3c, 64);
  dravo_ozm_mallinfo before = dravo_ozm_mspace_mallinfo(ms);
  // The largest request the allocator takes at all: its platform request
  // wraps, so it fails inside the allocator without a platform call.
  const size_t largest = SIZE_MAX - 16 * kWord;
  EXPECT_EQ(dravo_ozm_mspace_realloc(ms, p, largest), nullptr);
  EXPECT_EQ(platformAllocs(), 1u);
  dravo_ozm_mallinfo after = dravo_ozm_mspace_mallinfo(ms);
  // Equal totals show that the failed call neither freed nor split p, which the caller still owns
  // and frees below.
  EXPECT_EQ(after.uordblks, before.uordblks);
  EXPECT_EQ(after.ordblks, before.ordblks);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0x3c);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, p), 1);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, blocker), 1);
}

// A large request is served from the tree bins by the smallest free chunk
// that holds it, the one freed first among chunks of that size; a remainder
// of a split is a free chunk freed now. Checked against that rule on random
// free chunks kept apart by blocks in use, so that none of them merge.
class MspaceBestFit : public ::testing::TestWithParam<uint32_t> {};

// Each step predicts the chunk from the model, makes the real request and demands the same
// address, then applies the split to the model. One wrong choice therefore fails at the request
// where it happens, not in later totals.
TEST_P(MspaceBestFit, LargeRequestTakesTheSmallestFittingChunkFreedFirst) {
  std::mt19937 rng(GetParam());
  // One segment holds everything: no segment change adds free chunks.
  dravo_ozm_mspace ms = dravo_ozm_create_mspace(size_t(16) << 20, 0);
  ASSERT_NE(ms, nullptr);
  // Few distinct sizes, so that chunks of one size queue up, and a spread of
  // larger ones across the bins.
  auto pick = [&]() -> size_t {
    // Yields 256 to 2136 in steps of 40, and for about one draw in three up to 29999 more. The
    // minimum of 256 makes each chunk larger than 256 bytes, so no request can be served from a
    // small bin. The mean is near 6200 bytes, so the 800 draws take about 5 million of the 16 MiB.
    size_t n = 256 + (rng() % 48) * 40;
    if (rng() % 3 == 0) n += rng() % 30000;
    return n;
  };
  struct FreeChunk {
    char* mem;
    size_t size;
    uint64_t freedAt;
  };
  std::vector<FreeChunk> model;
  uint64_t clock = 0;
  size_t smallRemainders = 0;
  char* highest = nullptr;

  std::vector<FreeChunk> made;
  for (int i = 0; i < 400; ++i) {
    size_t n = pick();
    auto* b = static_cast<char*>(dravo_ozm_mspace_malloc(ms, n));
    // Stays in use to the end, so freed neighbours on either side cannot coalesce and the sizes in
    // the model remain true.
    auto* separator = static_cast<char*>(dravo_ozm_mspace_malloc(ms, 16));
    ASSERT_NE(separator, nullptr);
    made.push_back({b, chunkFor(n), 0});
    // Nothing has been freed yet, so blocks come from the top at rising addresses and the last
    // separator marks where the remaining top begins.
    highest = separator;
  }
  // Shuffling before the cut picks a random half and also frees it in random order, so age and
  // address are unrelated.
  std::shuffle(made.begin(), made.end(), rng);
  made.resize(made.size() / 2);
  for (FreeChunk& f : made) {
    ASSERT_EQ(dravo_ozm_mspace_free(ms, f.mem), 1);
    f.freedAt = clock++;
    model.push_back(f);
  }

  for (int i = 0; i < 400; ++i) {
    size_t n = pick();
    size_t nb = chunkFor(n);
    auto best = model.end();
    for (auto it = model.begin(); it != model.end(); ++it) {
      if (it->size < nb) continue;
      // Size decides first and the earlier freedAt breaks ties: of two 1008-byte chunks freed at 5
      // and 9, the one from 5 wins.
      if (best == model.end() || it->size < best->size || (it->size == best->size && it->freedAt < best->freedAt))
        best = it;
    }
    auto* got = static_cast<char*>(dravo_ozm_mspace_malloc(ms, n));
    ASSERT_NE(got, nullptr);
    if (best == model.end()) {
      ASSERT_GT(got, highest) << "request " << i << ": no free chunk fits, so the top serves it";
      // Later blocks from the top must lie above this one.
      highest = got;
      continue;
    }
    ASSERT_EQ(got, best->mem) << "request " << i << " of " << nb << " bytes";
    // Read before the erase, which invalidates best.
    size_t rest = best->size - nb;
    model.erase(best);
    // A remainder of 256 or more goes back to the tree bins as the newest chunk of its size. One
    // below kMinChunk cannot stand alone and stays part of the block handed out, so it is counted
    // nowhere.
    if (rest >= 256) {
      model.push_back({got + nb, rest, clock++});
    } else if (rest >= kMinChunk) {
      ++smallRemainders;  // in a small bin: no large request takes it
    }
  }
  // The free chunks are the model's, the small remainders and the top.
  EXPECT_EQ(dravo_ozm_mspace_mallinfo(ms).ordblks, model.size() + smallRemainders + 1);
  dravo_ozm_destroy_mspace(ms);
}

// The end of Range is exclusive: seeds 1 to 8.
INSTANTIATE_TEST_SUITE_P(Seeds, MspaceBestFit, ::testing::Range(1u, 9u));

TEST_F(Mspace, ReallocOfNullAllocates) {
  void* p = dravo_ozm_mspace_realloc(ms, nullptr, 24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, p), 1);
}

TEST_F(Mspace, ReallocKeepsDirectBlockWhenSlightlySmaller) {
  void* big = dravo_ozm_mspace_malloc(ms, 300000);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(dravo_ozm_mspace_realloc(ms, big, 290000), big);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, big), 1);
}

TEST_F(Mspace, CallocZeroesAndRejectsOverflow) {
  // Dirties memory and returns it first, so that zeros seen later come from calloc clearing the
  // block and not from fresh platform pages.
  char* p = static_cast<char*>(dravo_ozm_mspace_malloc(ms, 512));
  std::memset(p, 0xff, 512);
  dravo_ozm_mspace_free(ms, p);
  char* z = static_cast<char*>(dravo_ozm_mspace_calloc(ms, 16, 32));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(z[i], 0);
  dravo_ozm_mspace_free(ms, z);
  // The product is SIZE_MAX + 1 and wraps to 0. Without an overflow check the call would return a
  // smallest chunk instead of null.
  EXPECT_EQ(dravo_ozm_mspace_calloc(ms, SIZE_MAX / 2 + 1, 2), nullptr);
}

class MspaceAlignment : public Mspace, public ::testing::WithParamInterface<std::pair<size_t, size_t>> {};

TEST_P(MspaceAlignment, MemalignRoundsToPowerOfTwo) {
  auto [requested, effective] = GetParam();
  void* p = dravo_ozm_mspace_memalign(ms, requested, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(uintptr_t(p) % effective, 0u);
  std::memset(p, 1, 100);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, p), 1);
}

// Alignment 8 is no more than what ordinary blocks already have; 100 is no power of two and goes
// up to 128, not down to 64.
INSTANTIATE_TEST_SUITE_P(Alignments, MspaceAlignment,
                         ::testing::Values(std::pair<size_t, size_t>{8, 8}, std::pair<size_t, size_t>{64, 64},
                                           std::pair<size_t, size_t>{100, 128}, std::pair<size_t, size_t>{4096, 4096}));

TEST_F(Mspace, IndependentCallocCarvesZeroedBlocks) {
  // With null as the last argument the allocator provides the pointer array itself, which is why
  // blocks is freed as well as its five elements.
  void** blocks = dravo_ozm_mspace_independent_calloc(ms, 5, 40, nullptr);
  ASSERT_NE(blocks, nullptr);
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 40; ++k) ASSERT_EQ(static_cast<char*>(blocks[i])[k], 0);
    if (i > 0) {
      // A distance of at least 40 shows that the elements ascend and do not overlap.
      EXPECT_GE(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 40);
    }
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dravo_ozm_mspace_free(ms, blocks[i]), 1);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, blocks), 1);
}

TEST_F(Mspace, IndependentComallocNeverMakesDirectBlocks) {
  const size_t sizes[3] = {10, 100, 300000};
  void* out[3];
  // 300000 is above the direct threshold and would get its own platform block if requested alone.
  // Here the pieces are carved from one segment chunk, so each can be freed separately. The
  // caller's array is filled and returned.
  ASSERT_EQ(dravo_ozm_mspace_independent_comalloc(ms, 3, sizes, out), out);
  EXPECT_LT(dravo_ozm_mspace_mallinfo(ms).hblkhd, 4 * sizeof(size_t) + 1);
  std::memset(out[2], 7, 300000);
  for (void* p : out) EXPECT_EQ(dravo_ozm_mspace_free(ms, p), 1);
}

TEST_F(Mspace, TrimReleasesAFreeOlderSegmentOnly) {
  void* a1 = dravo_ozm_mspace_malloc(ms, 100000);  // first segment
  void* a2 = dravo_ozm_mspace_malloc(ms, 100000);  // second
  // A segment of 131072 bytes holds one 100000-byte block and not two, so three requests make
  // three segments.
  void* a3 = dravo_ozm_mspace_malloc(ms, 100000);  // third, holds the top
  // Both older segments still hold a block in use, so nothing can be released.
  EXPECT_EQ(dravo_ozm_mspace_trim(ms, 0), 0);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, a2), 1);
  EXPECT_EQ(platformFrees(), 0u);  // a free inside an older segment does not trim
  // A pad beyond the largest request is refused, even though the second segment is now free.
  EXPECT_EQ(dravo_ozm_mspace_trim(ms, SIZE_MAX), 0);
  EXPECT_EQ(dravo_ozm_mspace_trim(ms, 0), 1);
  EXPECT_EQ(platformFrees(), 1u);
  EXPECT_EQ(dravo_ozm_mspace_footprint(ms), 2 * kFirstSegment);
  dravo_ozm_mspace_free(ms, a1);
  dravo_ozm_mspace_free(ms, a3);
}

TEST_F(Mspace, MallinfoAccountsUseAndFreeSpace) {
  void* p = dravo_ozm_mspace_malloc(ms, 1000);
  dravo_ozm_mallinfo info = dravo_ozm_mspace_mallinfo(ms);
  EXPECT_EQ(info.arena + info.hblkhd, dravo_ozm_mspace_footprint(ms));
  EXPECT_EQ(info.uordblks + info.fordblks, dravo_ozm_mspace_footprint(ms));
  // At least, because usage also includes chunk overhead and the allocator's own state.
  EXPECT_GE(info.uordblks, 1000u);
  EXPECT_EQ(info.smblks, 0u);
  dravo_ozm_mspace_free(ms, p);
}

TEST(MspaceWithBase, AllocatesInsideCallerMemoryAndFreesNothingOfIt) {
  // The mspace keeps its bookkeeping in this array too, so the array has to outlive it.
  alignas(16) static unsigned char arena[65536];
  ozm_pl_MemoryCounters before = ozm_pl_getMemoryCounters();
  dravo_ozm_mspace ms = dravo_ozm_create_mspace_with_base(arena, sizeof(arena), 0);
  ASSERT_NE(ms, nullptr);
  void* p = dravo_ozm_mspace_malloc(ms, 1000);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(static_cast<unsigned char*>(p), arena);
  EXPECT_LT(static_cast<unsigned char*>(p), arena + sizeof(arena));
  EXPECT_EQ(dravo_ozm_mspace_free(ms, p), 1);
  // Zero bytes released: the segment belongs to the caller, and destroy leaves it alone.
  EXPECT_EQ(dravo_ozm_destroy_mspace(ms), 0u);
  EXPECT_EQ(ozm_pl_getMemoryCounters().allocCalls, before.allocCalls);
}

struct MalloptCase {
  int param;
  int value;
  int result;
};
class Mallopt : public ::testing::TestWithParam<MalloptCase> {};

TEST_P(Mallopt, AcceptsKnownParametersAndPowerOfTwoGranules) {
  EXPECT_EQ(dravo_ozm_mspace_mallopt(GetParam().param, GetParam().value), GetParam().result);
  // Mallopt takes no mspace, so an accepted value affects mspaces used later. These calls restore
  // the 65536-byte granule and the thresholds that other tests compute with.
  dravo_ozm_mspace_mallopt(DRAVO_OZM_M_GRANULARITY, 65536);
  dravo_ozm_mspace_mallopt(DRAVO_OZM_M_TRIM_THRESHOLD, 2097152);
  dravo_ozm_mspace_mallopt(DRAVO_OZM_M_DIRECT_THRESHOLD, 262144);
}

// Result 1 means accepted and 0 refused. The granularity, -2, refuses 3000, and also 2048, so
// being a power of two is not enough.
INSTANTIATE_TEST_SUITE_P(Table, Mallopt,
                         ::testing::Values(MalloptCase{-2, 3000, 0}, MalloptCase{-2, 131072, 1},
                                           MalloptCase{-2, 2048, 0}, MalloptCase{5, 1, 0}, MalloptCase{-1, 1 << 20, 1},
                                           MalloptCase{-3, 1 << 19, 1}));

TEST(MspaceGranularity, NewGranularityShapesTheFirstSegment) {
  // Set before the creation, which sizes the first segment as two granules: 2 * 131072 = 262144.
  ASSERT_EQ(dravo_ozm_mspace_mallopt(DRAVO_OZM_M_GRANULARITY, 131072), 1);
  dravo_ozm_mspace ms = dravo_ozm_create_mspace(0, 0);
  EXPECT_EQ(dravo_ozm_mspace_footprint(ms), 262144u);
  dravo_ozm_destroy_mspace(ms);
  dravo_ozm_mspace_mallopt(DRAVO_OZM_M_GRANULARITY, 65536);
}

// ---- the exact numbers of the 32-bit layout (the TV build) ----------------------
#if UINTPTR_MAX == 0xFFFFFFFFu

struct ChunkCase {
  size_t request;
  size_t chunk;
};
class ThirtyTwoBitChunk : public Mspace, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ThirtyTwoBitChunk, RequestTakesTheChunkSizeOfTheLayout) {
  // Two blocks from a fresh top lie one chunk apart.
  char* a = static_cast<char*>(dravo_ozm_mspace_malloc(ms, GetParam().request));
  // Relies on the fixture's fresh mspace: with no free chunk to reuse, both blocks are cut from
  // the top back to back.
  char* b = static_cast<char*>(dravo_ozm_mspace_malloc(ms, GetParam().request));
  EXPECT_EQ(size_t(b - a), GetParam().chunk);
}

// Rows sit on both sides of each step: 12 + 4 bytes of overhead fill 16 exactly, while 13 + 4 = 17
// rounds up to 24; likewise 244 gives 248 and 245 gives 256.
INSTANTIATE_TEST_SUITE_P(Table, ThirtyTwoBitChunk,
                         ::testing::Values(ChunkCase{0, 16}, ChunkCase{1, 16}, ChunkCase{10, 16}, ChunkCase{11, 16},
                                           ChunkCase{12, 16}, ChunkCase{13, 24}, ChunkCase{20, 24}, ChunkCase{21, 32},
                                           ChunkCase{244, 248}, ChunkCase{245, 256}, ChunkCase{1000, 1008}));

TEST(ThirtyTwoBitLayout, StateAndSegmentFootTake504Bytes) {
  alignas(8) static unsigned char arena[1024];
  // 504 bytes would leave nothing for a top, so creation fails; 512 leaves 8, which keepcost
  // reports.
  EXPECT_EQ(dravo_ozm_create_mspace_with_base(arena, 504, 0), nullptr);
  dravo_ozm_mspace ms = dravo_ozm_create_mspace_with_base(arena, 512, 0);
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(dravo_ozm_mspace_mallinfo(ms).keepcost, 8u);
}

TEST_F(Mspace, ThirtyTwoBitTopOfFreshMspaceIsSegmentLess504) {
  EXPECT_EQ(dravo_ozm_mspace_mallinfo(ms).keepcost, kFirstSegment - 504);
}

TEST_F(Mspace, ThirtyTwoBitRequestsAbove4294967231FailWithoutPlatformCall) {
  // One above the limit: SIZE_MAX less 16 words of 4 bytes is 4294967231.
  void* p = dravo_ozm_mspace_malloc(ms, size_t(4294967232u));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(dravo_ozm_mspace_malloc(ms, size_t(0xFFFFFFFFu)), nullptr);
  EXPECT_EQ(platformAllocs(), 1u);
  void* q = dravo_ozm_mspace_malloc(ms, 64);
  EXPECT_EQ(dravo_ozm_mspace_realloc(ms, q, size_t(4294967232u)), nullptr);
  // The pad of a trim is held to the same limit as a request.
  EXPECT_EQ(dravo_ozm_mspace_trim(ms, size_t(4294967232u)), 0);
  EXPECT_EQ(dravo_ozm_mspace_free(ms, q), 1);
}

#endif  // 32-bit layout

}  // namespace
