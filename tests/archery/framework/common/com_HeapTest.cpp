/*
 * Drives com_Heap through its static functions: the counted direct path of alloc and free, the raw
 * and aligned variants, and the small, medium and large block paths with their pages. Most tests
 * run on a fixture that calls init before and finalize after the body, so expected statistics and
 * page counts start from a fresh heap with one page in use. The medium split tests lay a Page over
 * a static buffer instead, which lets them check exact offsets. Where a page's state matters, the
 * text from report is searched for the phrase that names it.
 */
#include "common/com_Heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh heap object and leaves none behind.
class Heap : public ::testing::Test {
 protected:
  void SetUp() override { com_Heap::init(); }
  void TearDown() override { com_Heap::finalize(); }
};

TEST_F(Heap, AllocOfZeroBytesReturnsAUsableBlock) {
  char* block = static_cast<char*>(com_Heap::alloc(0, "", 0));
  ASSERT_NE(block, nullptr);
  // Writing one byte shows that a request for zero bytes still yields storage, unlike allocRaw(0),
  // which answers null.
  block[0] = 'x';
  com_Heap::free(block, "", 0);
}

TEST_F(Heap, AllocRawOfZeroReturnsNull) { EXPECT_EQ(com_Heap::allocRaw(0), nullptr); }

// The counter moves on alloc only: the zero-byte request counts like the other, and the two
// releases do not take it back down.
TEST_F(Heap, AllocCountsEveryCall) {
  const int32_t before = com_Heap::getAllocCallCount();
  void* a = com_Heap::alloc(16, "", 0);
  void* b = com_Heap::alloc(0, "", 0);
  EXPECT_EQ(com_Heap::getAllocCallCount(), before + 2);
  com_Heap::free(a, "", 0);
  com_Heap::free(b, "", 0);
  EXPECT_EQ(com_Heap::getAllocCallCount(), before + 2);
}

TEST_F(Heap, ThreeAllocationsAndOneReleaseLeaveTwoInUseWithTotalZero) {
  com_HeapStats before;
  com_Heap::getUsageStatistics(&before);
  void* a = com_Heap::alloc(8, "", 0);
  void* b = com_Heap::alloc(100, "", 0);
  void* c = com_Heap::alloc(1000, "", 0);
  com_Heap::free(b, "", 0);
  com_HeapStats after;
  com_Heap::getUsageStatistics(&after);
  // Three taken and one released leave 3 - 1 = 2. The counts are compared as a difference, while
  // total and peak stay 0 although 1008 bytes are still held, because this path does not record
  // sizes.
  EXPECT_EQ(after.count - before.count, 2);
  EXPECT_EQ(after.total, 0);
  EXPECT_EQ(after.peak, 0);
  com_Heap::free(a, "", 0);
  com_Heap::free(c, "", 0);
}

TEST_F(Heap, DirectPathCountsBlocksWithTheValueZero) {
  void* a = com_Heap::alloc(24, "", 0);
  void* b = com_Heap::alloc(48, "", 0);
  com_Heap::free(a, "", 0);
  com_HeapStats allocations;
  com_HeapStats releases;
  com_Heap::getStatistics(&allocations, &releases);
  // Absolute values work here because the fixture has just made the heap. Releases go into a
  // record of their own, so allocations stays at 2 after one free, while the direct block count
  // drops to 2 - 1 = 1.
  EXPECT_EQ(allocations.count, 2);
  EXPECT_EQ(allocations.minimum, 0);
  EXPECT_EQ(allocations.maximum, 0);
  EXPECT_EQ(allocations.total, 0);
  EXPECT_EQ(releases.count, 1);
  EXPECT_EQ(com_Heap::getDirectBlockCount(), 1);
  com_Heap::free(b, "", 0);
  EXPECT_EQ(com_Heap::getDirectBlockCount(), 0);
}

// Block a stays held across the reset. The allocation and release records go back to their start
// values, but the in-use count must survive, since a is still to be released.
TEST_F(Heap, ResetStatisticsLeavesTheInUseRecord) {
  void* a = com_Heap::alloc(8, "", 0);
  com_HeapStats inUseBefore;
  com_Heap::getUsageStatistics(&inUseBefore);
  com_Heap::resetStatistics();
  com_HeapStats allocations;
  com_HeapStats releases;
  com_HeapStats inUseAfter;
  com_Heap::getStatistics(&allocations, &releases);
  com_Heap::getUsageStatistics(&inUseAfter);
  EXPECT_EQ(allocations.count, 0);
  EXPECT_EQ(allocations.minimum, com_HeapStats::ResetMinimum);
  EXPECT_EQ(releases.count, 0);
  EXPECT_EQ(inUseAfter.count, inUseBefore.count);
  com_Heap::free(a, "", 0);
}

TEST_F(Heap, AllocZeroedClearsAndStrdupCopies) {
  unsigned char* zeroed = static_cast<unsigned char*>(com_Heap::allocZeroed(64));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
  char* copy = com_Heap::strdup("archery");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "archery");
  // Blocks from allocZeroed and strdup are paired with freeRaw, not with the counted free.
  com_Heap::freeRaw(zeroed);
  com_Heap::freeRaw(copy);
}

TEST_F(Heap, AllocAlignedGivesMultipleOf16WithAtLeastFourBytesInFront) {
  std::vector<void*> blocks;
  for (std::size_t size : {1u, 3u, 16u, 17u, 100u, 333u, 4096u}) {
    unsigned char* block = static_cast<unsigned char*>(com_Heap::allocAligned(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    void* raw = nullptr;
    // The pointer-sized word just in front of the aligned address holds the start of the
    // underlying block. Copying it with memcpy avoids reading it through a pointer of another
    // type.
    std::memcpy(&raw, block - sizeof(void*), sizeof(void*));
    EXPECT_GE(block - static_cast<unsigned char*>(raw), 4);
    // Filling the full requested size while all earlier blocks are still held would damage a
    // neighbour if a block were too short, and freeAligned would then meet it in the last loop.
    std::memset(block, 0xA5, size);
    blocks.push_back(block);
  }
  for (void* block : blocks) com_Heap::freeAligned(block);
}

TEST_F(Heap, BlocksBeforeInitAndAfterFinalizeComeFromThePlatform) {
  // The fixture has already called init, so the heap is taken down here to reach the state without
  // one. The init further down leaves a heap for TearDown to finalize.
  com_Heap::finalize();
  EXPECT_FALSE(com_Heap::exists());
  void* early = com_Heap::alloc(32, "", 0);
  ASSERT_NE(early, nullptr);
  com_Heap::init();
  EXPECT_TRUE(com_Heap::exists());
  // A block taken before init is released to the platform like any other.
  com_Heap::free(early, "", 0);
}

// All three release functions accept null, and the direct block count must not move, or later
// counts would be off by one.
TEST_F(Heap, ReleasingNullDoesNothing) {
  const int32_t blocks = com_Heap::getDirectBlockCount();
  com_Heap::free(nullptr, "", 0);
  com_Heap::freeRaw(nullptr);
  com_Heap::freeAligned(nullptr);
  EXPECT_EQ(com_Heap::getDirectBlockCount(), blocks);
}

// One row: a request in bytes, the class it falls into and the bytes a block of that class holds.
// A request of 15 is one over the 14 bytes of class 1, so it gets class 2 with 22.
struct SmallClassCase {
  std::size_t size;
  int32_t sizeClass;
  uint32_t payload;
};

// Heap already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SmallSizeClass : public Heap, public ::testing::WithParamInterface<SmallClassCase> {};

TEST_P(SmallSizeClass, MapsSizeToClassAndPayload) {
  const SmallClassCase c = GetParam();
  EXPECT_EQ(com_Heap::smallSizeClass(c.size), c.sizeClass);
  EXPECT_EQ(com_Heap::smallPayloadLength(c.size), c.payload);
  // Ties the two table columns together: class 12 holds 8 * 12 + 6 = 102 bytes. With the two bytes
  // in front of the payload that makes 104, a multiple of 8.
  EXPECT_EQ(c.payload, 8u * static_cast<uint32_t>(c.sizeClass) + 6u);

  unsigned char* block = static_cast<unsigned char*>(com_Heap::allocSmall(c.size));
  ASSERT_NE(block, nullptr);
  // The byte two before the payload holds the class and the byte right before it the state mark.
  EXPECT_EQ(block[-2], c.sizeClass);
  EXPECT_EQ(block[-1], com_Heap::SmallUsedMark);
  // Fills the whole class payload, not just the requested size; a request of 1 must allow 6 bytes.
  std::memset(block, 0x5A, c.payload);
  com_Heap::freeSmall(block);
  EXPECT_EQ(block[-1], com_Heap::FreedMark);
}

// The sizes sit on both sides of the class limits, 6 and 7, then 14 and 15, and end with 262, the
// most that class 32 holds (8 * 32 + 6).
INSTANTIATE_TEST_SUITE_P(Table, SmallSizeClass,
                         ::testing::Values(SmallClassCase{1, 0, 6}, SmallClassCase{3, 0, 6}, SmallClassCase{4, 0, 6},
                                           SmallClassCase{6, 0, 6}, SmallClassCase{7, 1, 14}, SmallClassCase{14, 1, 14},
                                           SmallClassCase{15, 2, 22}, SmallClassCase{100, 12, 102},
                                           SmallClassCase{262, 32, 262}));

TEST_F(Heap, SmallBlockTooLargeForTheClassesIsRefused) {
  // The class function still answers for 263, with 33, one past the last class served. The refusal
  // comes from allocSmall.
  EXPECT_EQ(com_Heap::smallSizeClass(263), 33);
  EXPECT_EQ(com_Heap::allocSmall(263), nullptr);
}

TEST_F(Heap, FreedSmallBlockIsReusedForItsClass) {
  void* first = com_Heap::allocSmall(10);
  void* other = com_Heap::allocSmall(100);
  com_Heap::freeSmall(first);
  // Requests of 9 and 10 bytes both belong to class 1, which covers 7 to 14, so the block just
  // released is handed out again. The 100-byte block is of class 12 and plays no part.
  EXPECT_EQ(com_Heap::allocSmall(9), first);
  void* fresh = com_Heap::allocSmall(10);
  EXPECT_NE(fresh, first);
  com_Heap::freeSmall(fresh);
  com_Heap::freeSmall(other);
  // The request for 9 bytes handed this block out a second time, so it needs a second release.
  com_Heap::freeSmall(first);
}

TEST_F(Heap, SmallPagesFillThenANewPageBecomesActive) {
  EXPECT_EQ(com_Heap::getPagesInUse(), 1);
  // 262-byte payloads take 264 bytes each; 248 of them fill a page.
  for (int i = 0; i < 249; ++i) ASSERT_NE(com_Heap::allocSmall(262), nullptr);
  // 248 * 264 = 65472 of the page's 65512 bytes are taken. The 40 left cannot hold another
  // 264-byte block, so request 249 opens the second page.
  EXPECT_EQ(com_Heap::getPagesInUse(), 2);
  char text[512];
  com_Heap::report(text, sizeof text);
  EXPECT_NE(std::string(text).find("  (in use by small heap)\n"), std::string::npos);
}

// One row: the length of the page's single free block, the payload asked for, the block length
// computed from it, the length really handed out and the largest free length afterwards. handedOut
// exceeds blockLength when the rest is too short to stay a block of its own.
struct SplitCase {
  uint32_t freeLength;
  std::size_t request;
  uint32_t blockLength;
  uint32_t handedOut;
  uint32_t leftFree;
};

class MediumSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MediumSplit, CutsFromTheEndOrHandsOutTheWholeBlock) {
  const SplitCase c = GetParam();
  // Static and shared by all rows; formatting the page at the start of each row sets it up anew.
  alignas(8) static unsigned char area[1024];
  com_Heap::Page page{};
  page.start = area;
  page.length = c.freeLength;
  // start and length must be set first, since formatting turns that range into one free block, as
  // the next check shows.
  com_Heap::formatMediumPage(&page);
  ASSERT_EQ(page.largestFree, c.freeLength);

  const uint32_t blockLength = com_Heap::mediumBlockLength(c.request);
  EXPECT_EQ(blockLength, c.blockLength);
  unsigned char* payload = static_cast<unsigned char*>(com_Heap::splitMediumBlock(&page, blockLength));
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(com_Heap::mediumBlockLengthOf(payload), c.handedOut);
  EXPECT_EQ(payload[-1], com_Heap::MediumGuard);
  EXPECT_EQ(page.largestFree, c.leftFree);
  // The block must end where the free block ended. For the first row it covers offsets 440 to 600,
  // and the 440 bytes in front stay free.
  EXPECT_EQ(payload + c.handedOut - com_Heap::MediumHeaderSize, area + c.freeLength);
}

// A request is rounded up to 8 and gets 32 more: 1 becomes 8 + 32 = 40. The middle rows close in
// on the split limit: 600 - 312 leaves 288 and is split, while 600 - 320 leaves 280 and the whole
// 600 is handed out.
INSTANTIATE_TEST_SUITE_P(Table, MediumSplit,
                         ::testing::Values(SplitCase{600, 128, 160, 160, 440}, SplitCase{600, 320, 352, 600, 0},
                                           SplitCase{600, 280, 312, 312, 288}, SplitCase{600, 288, 320, 600, 0},
                                           SplitCase{600, 1, 40, 40, 560}));

TEST_F(Heap, SplitSkipsAFreeBlockThatIsTooShort) {
  alignas(8) static unsigned char area[2048];
  com_Heap::Page page{};
  page.start = area;
  page.length = 2048;
  com_Heap::formatMediumPage(&page);
  // Blocks are cut from the end: A [1048, 2048), B [728, 1048), C [408, 728),
  // leaving [0, 408) free. Freeing B puts a 320-byte block at the head of
  // the free list, in front of the 408-byte one.
  void* a = com_Heap::splitMediumBlock(&page, 1000);
  void* b = com_Heap::splitMediumBlock(&page, 320);
  void* c = com_Heap::splitMediumBlock(&page, 320);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  // Both neighbours, A and C, are in use, so B cannot merge and stays a 320-byte block.
  com_Heap::freeMedium(b);
  ASSERT_EQ(page.largestFree, 408u);

  // 360 does not fit B's 320 bytes, so the search must go on to the 408-byte block. The 48 left
  // over are too few to split off, so the whole block is handed out, from the start of the area.
  unsigned char* d = static_cast<unsigned char*>(com_Heap::splitMediumBlock(&page, 360));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, area + com_Heap::MediumHeaderSize);
  EXPECT_EQ(com_Heap::mediumBlockLengthOf(d), 408u);
  EXPECT_EQ(page.largestFree, 320u);
}

TEST_F(Heap, FreedMediumBlocksMergeSoTheWholePageServesAgain) {
  const int32_t pages = com_Heap::getPagesInUse();
  void* a = com_Heap::allocMedium(30000);
  void* b = com_Heap::allocMedium(30000);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Each block takes 30000 + 32 bytes, so both fit into one new page of 65512.
  EXPECT_EQ(com_Heap::getPagesInUse(), pages + 1);
  com_Heap::freeMedium(a);
  com_Heap::freeMedium(b);
  // Needs 65032 bytes in one piece, which the page can give only if both released blocks have
  // merged with the free space beside them.
  void* whole = com_Heap::allocMedium(65000);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(com_Heap::getPagesInUse(), pages + 1);
  std::memset(whole, 1, 65000);
  com_Heap::freeMedium(whole);
}

TEST_F(Heap, AlmostFullMediumPageMovesToTheCompletelyUsedList) {
  // 65304 + 32 bytes leave 176, too few to split off.
  void* big = com_Heap::allocMedium(65300);
  ASSERT_NE(big, nullptr);
  char text[1024];
  com_Heap::report(text, sizeof text);
  EXPECT_NE(std::string(text).find(" (completely used by medium heap)\n"), std::string::npos);
  com_Heap::freeMedium(big);
  com_Heap::report(text, sizeof text);
  EXPECT_NE(std::string(text).find(" (partially used by medium heap)\n"), std::string::npos);
}

// A page asks the platform for its length, its header and 7 bytes of
// alignment slack: 31 bytes over the length on the 32-bit TV.
TEST(HeapPage, HeaderAndSlackAreThirtyOneBytesOn32Bit) {
  // The header is 24 bytes with 4-byte pointers and 40 with 8-byte ones, so the sums are 24 + 7 =
  // 31 and 40 + 7 = 47.
  const std::size_t overhead = sizeof(com_Heap::Page) + 7;
  EXPECT_EQ(overhead, sizeof(void*) == 4 ? 31u : 47u);
}

TEST_F(Heap, LargeBlockHasItsOwnPage) {
  const int32_t pages = com_Heap::getPagesInUse();
  unsigned char* block = static_cast<unsigned char*>(com_Heap::allocLarge(200000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(com_Heap::getPagesInUse(), pages + 1);
  std::memset(block, 7, 200000);
  char text[1024];
  com_Heap::report(text, sizeof text);
  // Matches only the leading digits, since the reported length also covers the block's header.
  EXPECT_NE(std::string(text).find("  bytes 2000"), std::string::npos);
  EXPECT_NE(std::string(text).find(" (fully used by large heap)\n"), std::string::npos);
  com_Heap::freeLarge(block);
  EXPECT_EQ(com_Heap::getPagesInUse(), pages);
}

TEST_F(Heap, EmergencyReserveHoldsOneBlockUntilFinalize) {
  EXPECT_FALSE(com_Heap::hasEmergencyBlock());
  EXPECT_TRUE(com_Heap::reserveEmergencyBlock());
  EXPECT_TRUE(com_Heap::hasEmergencyBlock());
  // A second call while a block is already held also answers true.
  EXPECT_TRUE(com_Heap::reserveEmergencyBlock());
}

TEST_F(Heap, FreedPageOfTheStandardLengthIsKeptAsTheSparePage) {
  // Together with its header the request comes to exactly the standard page length, the only
  // length this test expects to be kept.
  const std::size_t fillsAPage = com_Heap::StandardPageLength - com_Heap::LargeHeaderSize;
  void* first = com_Heap::allocLarge(fillsAPage);
  ASSERT_NE(first, nullptr);
  com_Heap::freeLarge(first);
  // Only the small heap's active page is counted; the kept page is not in use.
  EXPECT_EQ(com_Heap::getPagesInUse(), 1);
  // The cached page comes back for the next request of its length.
  void* second = com_Heap::allocLarge(fillsAPage);
  EXPECT_EQ(second, first);
  com_Heap::freeLarge(second);
  com_Heap::releaseSparePage();
  void* third = com_Heap::allocLarge(fillsAPage + 8);
  ASSERT_NE(third, nullptr);
  com_Heap::freeLarge(third);
}

TEST_F(Heap, ReportListsTheActivePageAndThePageCount) {
  char text[512];
  const std::size_t length = com_Heap::report(text, sizeof text);
  const std::string report(text, length);
  // rfind with position 0 can match only at the very start, so this checks that the report begins
  // with an address.
  EXPECT_EQ(report.rfind("0x", 0), 0u);
  EXPECT_NE(report.find("  bytes 65512 (small heap active page)\n"), std::string::npos);
  EXPECT_NE(report.find("  pages allocated : 1\n"), std::string::npos);
}

TEST_F(Heap, ResetReturnsThePagesAndStartsOneActivePage) {
  ASSERT_NE(com_Heap::allocLarge(100000), nullptr);
  ASSERT_NE(com_Heap::allocMedium(1000), nullptr);
  // One active small page, one page for the large block and one for the medium block. Both blocks
  // are given up by the reset, so nothing may free them afterwards.
  EXPECT_EQ(com_Heap::getPagesInUse(), 3);
  com_Heap::reset();
  EXPECT_EQ(com_Heap::getPagesInUse(), 1);
  com_Heap::releaseAll();
  EXPECT_EQ(com_Heap::getPagesInUse(), 0);
  // After releaseAll there is no active page, and the next small request has to start one by
  // itself.
  EXPECT_NE(com_Heap::allocSmall(8), nullptr);
  EXPECT_EQ(com_Heap::getPagesInUse(), 1);
}

TEST_F(Heap, ReportIsCutToTheBuffer) {
  char text[8];
  EXPECT_LE(com_Heap::report(text, sizeof text), 7u);
  // The returned length is what was written after the cut, not the length the full report would
  // need.
  EXPECT_EQ(std::strlen(text), com_Heap::report(text, sizeof text));
}

}  // namespace
