/*
 * Exercises the runtime's memory layer through its public calls: numbered heaps, replaceable
 * allocator functions, the loader heap, guarded regions and code memory. Tests of the numbered
 * heaps pass configuration text to the fixture's start helper, which reads it before bringing up
 * the memory subsystem, since heap sizes and flags are taken from it. Failures are then observed
 * in two ways, through the error code fetched by takeMemoryError and through report texts that a
 * replaced debug callback appends to a shared list. Loader, guarded and code memory tests skip
 * that helper and use what the fixture sets up.
 */
#include "runtime/kernel/game_memory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

// Sits at namespace scope so the captureless debug callback can append to it. It is emptied before
// each test and again at the end of start, so index 0 is the first report after startup.
std::vector<std::string> reports;

// Registers the memory subsystem but does not initialise it. A test must call start, or run the
// same steps itself, before it uses numbered heaps; leaving that out is how the not-initialised
// errors are tested.
class GameMemory : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    reports.clear();
    // Reports reach the tests through the Debug callback service; answering 0
    // means "handled", so no console prompt.
    services_.set(&HostServices::dispatchDebugEvent, [](const char* text) {
      reports.emplace_back(text);
      return 0;
    });
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    setSubsystemOperations(kSubsystemMemory, {initMemory, terminateMemory});
    ASSERT_EQ(initSubsystems(kSubsystemConfig), 0);
    createThreadState();
    resumeErrorRecording();
    // The loader heap comes up here and not in start, so loader memory can be tested without the
    // memory subsystem.
    ASSERT_EQ(initLoaderHeap(), 0);
  }

  void TearDown() override {
    // The first pass masks out the device subsystem, which is left for the second pass, after the
    // loader heap and the thread state are gone.
    terminateSubsystems(kAllSubsystems & ~kSubsystemDevice);
    terminateLoaderHeap();
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }

  // The text has to be read before the memory subsystem starts, because startup creates the heaps
  // from it. Errors and reports raised on the way are dropped, so a test that checks startup
  // reports cannot use this helper.
  static void start(const std::string& icf) {
    const IcfDevice device{"KWTV_OB40", "LINUX_EMBED", 40};
    ASSERT_EQ(readIcfText(icf.data(), static_cast<uint32_t>(icf.size()), device, "test"), 0);
    ASSERT_EQ(initSubsystems(kSubsystemMemory), 0);
    takeMemoryError();
    reports.clear();
  }

  // Selects the heap and leaves it selected, so later allocations in the same test go to that heap
  // until another one is chosen.
  static int32_t onHeap(int32_t heap, int32_t property) {
    setMemoryProperty(kMemoryCurrentHeap, heap);
    return getMemoryProperty(property);
  }
};

TEST_F(GameMemory, DefaultHeapsAreZeroAndSeven) {
  start("");
  // With no settings, heap 0 gets 0x300000 = 3145728 bytes and heap 7 gets 51200; heaps 1 to 6
  // have no storage until they are configured.
  EXPECT_EQ(onHeap(0, kMemoryHeapSize), 0x300000);
  EXPECT_EQ(onHeap(7, kMemoryHeapSize), 51200);
  EXPECT_NE(getHeapAddress(0), nullptr);
  EXPECT_NE(getHeapAddress(7), nullptr);
  for (int32_t heap = 1; heap <= 6; ++heap) {
    EXPECT_EQ(getHeapAddress(heap), nullptr) << heap;
    EXPECT_EQ(takeMemoryError(), 1002);
  }
  // Selecting a heap that was never created succeeds; the error appears only when something is
  // allocated from it.
  ASSERT_EQ(setMemoryProperty(kMemoryCurrentHeap, 3), 0);
  EXPECT_EQ(k7rMallocBase(100), nullptr);
  EXPECT_EQ(takeMemoryError(), 1002);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "k7rMallocBase [100 bytes] failed because heap 3 is not created");
}

TEST_F(GameMemory, SizesAreReadFromK7rThenCoreAndRoundedUpToFour) {
  // MemSize stands only in [CORE], so heap 0 takes 4096 from there. MemSize2 stands in both
  // sections, so the 10 from [k7r] wins over 2000 and is rounded up to 12, the next multiple of
  // four.
  start("[CORE]\nMemSize=4096\nMemSize2=2000\n[k7r]\nMemSize2=10\n");
  EXPECT_EQ(onHeap(0, kMemoryHeapSize), 4096);
  EXPECT_EQ(onHeap(2, kMemoryHeapSize), 12);
}

TEST_F(GameMemory, FlagsAreReadAsAListOfWords) {
  start(
      "[k7r]\nMemSize2=4096\nMemFlags2=use_stack_allocator|no_msg_on_fail\nMemSize3=4096\nMemFlags3=OS_DIRECT,bogus\n");
  // Words may be lower case and separated by a bar or a comma, and their bits are combined: the
  // two flags here add up to 3. For heap 3 the unknown word contributes nothing, which leaves
  // OS_DIRECT's 8.
  EXPECT_EQ(onHeap(2, kMemoryHeapFlags), 3);
  EXPECT_EQ(onHeap(3, kMemoryHeapFlags), 8);
  ASSERT_EQ(reports.size(), 0u) << "reports during start were cleared";
}

TEST_F(GameMemory, UnknownFlagIsReportedWithItsKey) {
  // Goes through startup by hand because start would clear the very report checked here.
  const std::string icf = "[k7r]\nMemSize2=4096\nMemFlags2=INACTIVE|bogus\n";
  const IcfDevice device{"KWTV_OB40", "LINUX_EMBED", 40};
  ASSERT_EQ(readIcfText(icf.data(), static_cast<uint32_t>(icf.size()), device, "test"), 0);
  ASSERT_EQ(initSubsystems(kSubsystemMemory), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Invalid flag bogus in MemFlags2 setting");
  EXPECT_EQ(getHeapAddress(2), nullptr) << "INACTIVE heaps are not created at start";
  EXPECT_EQ(createHeap(2), 0);
  EXPECT_NE(getHeapAddress(2), nullptr);
}

struct OutOfMemoryCase {
  const char* name;
  const char* icf;
  int32_t heap;
  const char* key;
  // Has to equal the heap size set in the configuration text, since the test uses it both as the
  // request and as the expected current value. A multiple of four keeps rounding from changing it.
  int32_t size;
};

class HeapOutOfMemory : public GameMemory, public ::testing::WithParamInterface<OutOfMemoryCase> {};

TEST_P(HeapOutOfMemory, ReportNamesTheFiguresAndTheKey) {
  const OutOfMemoryCase& c = GetParam();
  start(c.icf);
  ASSERT_EQ(setMemoryProperty(kMemoryCurrentHeap, c.heap), 0);
  // Keeping 100 bytes allocated guarantees the later failure: a 4096-byte heap then has less than
  // 4096 free, so a request for its full size cannot fit.
  void* kept = k7rMallocBase(100);
  ASSERT_NE(kept, nullptr);
  // Both figures are read before the failing request because the expected message quotes them, and
  // the exact values depend on the allocator's bookkeeping.
  const int32_t freeBytes = getMemoryProperty(kMemoryFreeBytes);
  const int32_t largest = getMemoryProperty(kMemoryLargestFreeBlock);
  EXPECT_GT(freeBytes, 0);
  EXPECT_LT(freeBytes, c.size);
  EXPECT_LE(largest, freeBytes);
  EXPECT_EQ(k7rMallocBase(c.size), nullptr);
  EXPECT_EQ(takeMemoryError(), 1001);
  ASSERT_EQ(reports.size(), 1u);
  const std::string expected = "Heap " + std::to_string(c.heap) + " out of memory. Allocating " +
                               std::to_string(c.size) + " bytes but only " + std::to_string(freeBytes) +
                               " available (" + std::to_string(largest) + " LFB). \nIncrease icf setting [k7r] " +
                               c.key + " (current value is " + std::to_string(c.size) + ").";
  EXPECT_EQ(reports[0], expected);
  k7rFreeBase(kept);
}

// Covers both allocator kinds and both key forms: heap 0 uses plain MemSize, while other heaps
// append their number. The case name becomes part of the test name, so it must be unique and free
// of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, HeapOutOfMemory,
    ::testing::Values(OutOfMemoryCase{"BlockHeapZero", "[k7r]\nMemSize=4096\n", 0, "MemSize", 4096},
                      OutOfMemoryCase{"BlockHeapFive", "[k7r]\nMemSize5=8192\n", 5, "MemSize5", 8192},
                      OutOfMemoryCase{"StackHeap", "[k7r]\nMemSize2=4096\nMemFlags2=USE_STACK_ALLOCATOR\n", 2,
                                      "MemSize2", 4096}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameMemory, NoMsgOnFailSilencesTheMessageButNotTheError) {
  start("[k7r]\nMemSize=4096\nMemNoMsgOnFail=1\n");
  // Asks for twice the heap's size, so it must fail; the setting suppresses only the text, and
  // callers still get error 1001.
  EXPECT_EQ(k7rMallocBase(8192), nullptr);
  EXPECT_EQ(takeMemoryError(), 1001);
  EXPECT_TRUE(reports.empty());
}

TEST_F(GameMemory, StackHeapReclaimsOnlyFromTheTop) {
  start("[k7r]\nMemSize1=4096\nMemFlags1=USE_STACK_ALLOCATOR\n");
  ASSERT_EQ(setMemoryProperty(kMemoryCurrentHeap, 1), 0);
  const int32_t empty = getMemoryProperty(kMemoryFreeBytes);
  EXPECT_EQ(empty, 4096);
  void* a = k7rMallocBase(10);
  void* b = k7rMallocBase(20);
  void* c = k7rMallocBase(30);
  const int32_t full = getMemoryProperty(kMemoryFreeBytes);
  // Blocks a and b lie below c, so freeing them only marks them. Their space returns once c, the
  // top block, is freed too.
  k7rFreeBase(a);
  k7rFreeBase(b);
  EXPECT_EQ(getMemoryProperty(kMemoryFreeBytes), full) << "freed in allocation order: nothing comes back yet";
  k7rFreeBase(c);
  EXPECT_EQ(getMemoryProperty(kMemoryFreeBytes), empty) << "the newest one frees all at once";
  // Even in an empty stack heap, the largest block is two pointers smaller than the free bytes:
  // 4096 - 16 = 4080 with 8-byte pointers, 4088 with 4-byte ones.
  EXPECT_EQ(getMemoryProperty(kMemoryLargestFreeBlock), empty - static_cast<int32_t>(2 * sizeof(void*)));
}

TEST_F(GameMemory, StackHeapGrowsTheNewestInPlaceAndMovesOlderOnes) {
  start("[k7r]\nMemSize1=4096\nMemFlags1=USE_STACK_ALLOCATOR\n");
  ASSERT_EQ(setMemoryProperty(kMemoryCurrentHeap, 1), 0);
  auto* older = static_cast<char*>(k7rMallocBase(8));
  // Eight bytes include the terminating zero, so the string comparison after the move also proves
  // that the whole old block was copied.
  std::memcpy(older, "abcdefg", 8);
  auto* newest = static_cast<char*>(k7rMallocBase(8));
  EXPECT_EQ(k7rReallocBase(newest, 64), newest);
  // The older block has the newest one directly above it and cannot grow in place, so it is copied
  // to the top of the stack, at a higher address than newest.
  auto* moved = static_cast<char*>(k7rReallocBase(older, 32));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, older);
  EXPECT_GT(moved, newest);
  EXPECT_STREQ(moved, "abcdefg");
  EXPECT_EQ(k7rReallocBase(moved, 4), moved) << "shrinking keeps the block";
}

TEST_F(GameMemory, DestroyRefusesAUsedHeapOnlyWhenAsked) {
  start("[k7r]\nMemSize4=4096\n");
  ASSERT_EQ(setMemoryProperty(kMemoryCurrentHeap, 4), 0);
  ASSERT_NE(k7rMallocBase(100), nullptr);
  // The heap's own count is used for the expected text, not the 100 bytes requested, because the
  // two need not be equal.
  const int32_t used = getMemoryProperty(kMemoryUsedBytes);
  // A second argument of 1 makes destroyHeap refuse while blocks are in use; with 0 it destroys
  // the heap and the blocks in it.
  EXPECT_EQ(destroyHeap(4, 1), 1);
  EXPECT_EQ(takeMemoryError(), 1002);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Attempt to destroy non-empty heap 4 (" + std::to_string(used) + " bytes used)");
  EXPECT_EQ(destroyHeap(4, 0), 0);
  EXPECT_EQ(getHeapAddress(4), nullptr);
  // Heap 4 is still the current heap after its destruction, and its flags can still be read. They
  // now carry the inactive bit, and createHeap can bring the heap back.
  EXPECT_EQ(getMemoryProperty(kMemoryHeapFlags) & kHeapInactive, static_cast<int32_t>(kHeapInactive));
  EXPECT_EQ(destroyHeap(4, 0), 1);
  EXPECT_EQ(createHeap(4), 0);
  EXPECT_EQ(createHeap(4), 1) << "already created";
  EXPECT_EQ(destroyHeap(4, 1), 0) << "an empty block heap counts as unused";
}

TEST_F(GameMemory, PropertiesAndArgumentsOutOfRange) {
  start("");
  EXPECT_EQ(setMemoryProperty(0, 8), 1);
  EXPECT_EQ(takeMemoryError(), 1);
  EXPECT_EQ(setMemoryProperty(1, 0), 1);
  EXPECT_EQ(takeMemoryError(), 1);
  // Failure is -1 and not 0, since 0 is a real reading, such as the free bytes of an OS_DIRECT
  // heap.
  EXPECT_EQ(getMemoryProperty(6), -1);
  EXPECT_EQ(takeMemoryError(), 1);
  // Heaps are numbered 0 to 7, so 8 is the first number out of range.
  EXPECT_EQ(createHeap(8), 1);
  EXPECT_EQ(destroyHeap(8, 0), 1);
  EXPECT_EQ(getHeapAddress(8), nullptr);
}

TEST_F(GameMemory, FreeFindsTheOwningHeapWhateverTheCurrentOne) {
  start("[k7r]\nMemSize1=4096\n");
  ASSERT_EQ(setMemoryProperty(kMemoryCurrentHeap, 1), 0);
  const int32_t empty = getMemoryProperty(kMemoryFreeBytes);
  void* block = k7rMallocBase(1000);
  ASSERT_NE(block, nullptr);
  EXPECT_LT(getMemoryProperty(kMemoryFreeBytes), empty);
  // Switching to heap 0 before the free shows that the owner is found from the pointer: heap 1
  // must get back exactly its starting free bytes.
  ASSERT_EQ(setMemoryProperty(kMemoryCurrentHeap, 0), 0);
  k7rFreeBase(block);
  EXPECT_EQ(onHeap(1, kMemoryFreeBytes), empty);
  EXPECT_TRUE(reports.empty());
}

TEST_F(GameMemory, ForeignPointersAreReported) {
  start("");
  int local = 0;
  k7rFreeBase(&local);
  ASSERT_EQ(reports.size(), 1u);
  // A search limited to position 0 is a prefix test. The address printed in the message differs
  // between runs, so only the text around it is compared.
  EXPECT_EQ(reports[0].rfind("Invalid pointer ", 0), 0u);
  EXPECT_NE(reports[0].find("passed to k7rFreeBase"), std::string::npos);
  EXPECT_EQ(k7rReallocBase(&local, 8), nullptr);
  EXPECT_EQ(takeMemoryError(), 1000);
}

TEST_F(GameMemory, OsDirectHeapUsesTheSystemAllocator) {
  // No MemSize3 is given: the flag alone makes the heap usable, and requests are not bounded by a
  // configured size. Its free bytes therefore read as 0.
  start("[k7r]\nMemFlags3=OS_DIRECT\n");
  ASSERT_EQ(setMemoryProperty(kMemoryCurrentHeap, 3), 0);
  void* block = k7rMallocBase(100000);
  ASSERT_NE(block, nullptr);
  block = k7rReallocBase(block, 200000);
  ASSERT_NE(block, nullptr);
  k7rFreeBase(block);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(getMemoryProperty(kMemoryFreeBytes), 0);
}

TEST_F(GameMemory, AllocatorFunctionsNeedAllThree) {
  start("");
  AllocatorFunctions defaults{};
  ASSERT_EQ(getAllocatorFunctions(&defaults), 0);
  AllocatorFunctions partial{defaults.malloc, nullptr, defaults.free};
  EXPECT_EQ(setAllocatorFunctions(&partial), 1);
  EXPECT_EQ(takeMemoryError(), 1);
  AllocatorFunctions now{};
  ASSERT_EQ(getAllocatorFunctions(&now), 0);
  // A refused set leaves the installed functions as they were; nothing of the partial table is
  // taken over.
  EXPECT_EQ(now.realloc, defaults.realloc);

  // Static, so that the lambda can count without a capture and still convert to a plain function
  // pointer.
  static int calls = 0;
  AllocatorFunctions counting{[](int32_t size) -> void* {
                                ++calls;
                                return k7rMallocBase(size);
                              },
                              defaults.realloc, defaults.free};
  ASSERT_EQ(setAllocatorFunctions(&counting), 0);
  void* block = allocateMemory(10);
  EXPECT_EQ(calls, 1);
  freeMemory(block);
  // Null restores the default functions when setting, whereas it is an error when getting.
  ASSERT_EQ(setAllocatorFunctions(nullptr), 0);
  ASSERT_EQ(getAllocatorFunctions(&now), 0);
  EXPECT_EQ(now.malloc, defaults.malloc);
  EXPECT_EQ(getAllocatorFunctions(nullptr), 1);
}

TEST_F(GameMemory, EntriesNeedTheSubsystem) {
  // start was not called, so each entry fails with error 5, even the free of a null pointer.
  EXPECT_EQ(allocateMemory(10), nullptr);
  EXPECT_EQ(takeMemoryError(), 5);
  freeMemory(nullptr);
  EXPECT_EQ(takeMemoryError(), 5);
  EXPECT_EQ(reallocateMemory(nullptr, 10), nullptr);
  EXPECT_EQ(takeMemoryError(), 5);
}

TEST_F(GameMemory, LoaderHeapGrowsAndZeroes) {
  std::vector<void*> blocks;
  for (int i = 0; i < 20; ++i) {
    auto* block = static_cast<uint8_t*>(allocLoaderMemory(4000));
    ASSERT_NE(block, nullptr);
    for (int j = 0; j < 4000; ++j) ASSERT_EQ(block[j], 0);
    // The blocks stay allocated until the loop ends, 20 * 4000 = 80000 bytes in all. Filling each
    // one makes any overlap show up as a nonzero byte in a later block.
    std::memset(block, 0xAB, 4000);
    blocks.push_back(block);
  }
  for (void* block : blocks) freeLoaderMemory(block);
  void* grown = reallocLoaderMemory(nullptr, 100);
  ASSERT_NE(grown, nullptr);
  grown = reallocLoaderMemory(grown, 50000);
  ASSERT_NE(grown, nullptr);
  int local = 0;
  EXPECT_EQ(reallocLoaderMemory(&local, 10), nullptr) << "a pointer outside the heap";
  freeLoaderMemory(grown);
}

TEST_F(GameMemory, GuardedRegionsAreNamedAndFound) {
  auto* block = static_cast<uint8_t*>(k7rMallocOSGuarded(4096, "Stack", true));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kGuardPageBytes, 0u);
  EXPECT_STREQ(findGuardedRegionName(block), "Stack");
  EXPECT_STREQ(findGuardedRegionName(block + 4096), "Stack") << "the upper guard page";
  EXPECT_STREQ(findGuardedRegionName(block - 4096), "Stack") << "the lower guard page";
  EXPECT_STREQ(findGuardedRegionName(block - 8192), "Stack") << "one page around it";
  // The data page covers offsets 0 to 4095, the upper guard page 4096 to 8191 and the extra page
  // around it 8192 to 12287, so 12288 is the first offset no longer attributed to the region.
  EXPECT_EQ(findGuardedRegionName(block + 3 * 4096), nullptr);
  block[0] = 1;
  block[4095] = 2;
  freeOSGuardedMemory(block);
  EXPECT_EQ(findGuardedRegionName(block), nullptr);
  EXPECT_EQ(protectPages(nullptr, 4096, 0), 0);
}

TEST_F(GameMemory, CodeMemoryIsWritable) {
  auto* code = static_cast<uint8_t*>(allocCodeMemory(100));
  ASSERT_NE(code, nullptr);
  code[99] = 0x1E;
  EXPECT_STREQ(findGuardedRegionName(code), "Code");
  freeCodeMemory(code);
}

// A freed code block stays mapped for the next block of the same page
// count, writable and executable again even after the last image made part
// of it read-only; a block of another size releases it.
TEST_F(GameMemory, FreedCodeBlockIsReusedForTheSamePageCount) {
  // 3 * 4096 + 100 = 12388 bytes round up to four pages, which is why the later request for
  // exactly four pages can take this block over.
  auto* first = static_cast<uint8_t*>(allocCodeMemory(3 * 4096 + 100));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(protectPages(first, 4096, 5), 0);  // as a split image leaves its stubs
  freeCodeMemory(first);
  EXPECT_STREQ(findGuardedRegionName(first), "Code") << "kept mapped as the spare";

  auto* second = static_cast<uint8_t*>(allocCodeMemory(4 * 4096));
  EXPECT_EQ(second, first) << "same page count: the spare is taken";
  second[0] = 0x1E;  // faults when the read-only page was not made writable again
  second[4 * 4096 - 1] = 0x2F;
  freeCodeMemory(second);

  auto* other = static_cast<uint8_t*>(allocCodeMemory(5 * 4096));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_EQ(findGuardedRegion(first), nullptr) << "a spare of another size is released";
  other[5 * 4096 - 1] = 1;
  freeCodeMemory(other);
  // Freeing other made it the new spare, so it stays mapped until it is released explicitly.
  releaseSpareCodeMemory();
  EXPECT_EQ(findGuardedRegion(other), nullptr);
}

TEST_F(GameMemory, ReusedCodeBlockIsGuardedAgain) {
  auto* code = static_cast<uint8_t*>(allocCodeMemory(4096));
  ASSERT_NE(code, nullptr);
  freeCodeMemory(code);
  auto* again = static_cast<uint8_t*>(allocCodeMemory(4096));
  ASSERT_EQ(again, code);
  // Offsets 4096 and -1 are the first bytes on either side of the single data page. Each death
  // check runs in a child process, so the block stays usable here; volatile keeps the stores from
  // being optimised away.
  EXPECT_DEATH({ static_cast<volatile uint8_t*>(again)[4096] = 1; }, "");
  EXPECT_DEATH({ static_cast<volatile uint8_t*>(again)[-1] = 1; }, "");
  freeCodeMemory(again);
}

TEST_F(GameMemory, LoaderHeapEndReleasesTheSpareCodeBlock) {
  auto* code = static_cast<uint8_t*>(allocCodeMemory(100));
  ASSERT_NE(code, nullptr);
  freeCodeMemory(code);
  ASSERT_NE(findGuardedRegion(code), nullptr);
  terminateLoaderHeap();
  EXPECT_EQ(findGuardedRegion(code), nullptr);
  // Brought up again so that the next allocation can be checked and TearDown has a loader heap to
  // end.
  ASSERT_EQ(initLoaderHeap(), 0);
  auto* again = static_cast<uint8_t*>(allocCodeMemory(100));
  ASSERT_NE(again, nullptr);
  again[0] = 1;
  freeCodeMemory(again);
}

TEST_F(GameMemory, HeapBytesTotalOnlyGrows) {
  start("[k7r]\nMemSize=4096\nMemSize7=4096\n");
  // The total adds up every creation and is not reduced by a destroy: 4096 + 4096 = 8192, then
  // creating heap 7 again adds 4096 and gives 12288.
  EXPECT_EQ(getHeapBytesTotal(), 8192);
  ASSERT_EQ(destroyHeap(7, 0), 0);
  ASSERT_EQ(createHeap(7), 0);
  EXPECT_EQ(getHeapBytesTotal(), 12288);
}

// One byte written past a guarded heap faults, and the crash report names
// the heap's region.
TEST_F(GameMemory, WritePastAGuardedHeapFaultsAndTheReportNamesIt) {
  start("[k7r]\nMemSize1=4096\nMemFlags1=USE_STACK_ALLOCATOR\nSysErrorDontStop=1\n");
  // The fixture does not register the debug subsystem, so this test does; it is initialised only
  // inside the child process below.
  setSubsystemOperations(kSubsystemDebug, {initDebug, terminateDebug});
  // The statement runs in a child process, so its services and crash handlers do not affect later
  // tests. The default debug service is put back there because the fixture's callback would keep
  // the report in the child's own list, while the match is made against its stderr. The store to
  // the last data byte must succeed; the next one hits the guard page.
  EXPECT_EXIT(
      {
        services_.set(&HostServices::dispatchDebugEvent, defaultHostServices().dispatchDebugEvent);
        services_.set(&HostServices::writeCrashLog, [](const char*, const char*) { return 0; });
        initSubsystems(kSubsystemDebug);
        configureStopModes();
        installCrashHandlers();
        auto* storage = static_cast<volatile uint8_t*>(getHeapAddress(1));
        // The storage's data pages are followed by the upper guard page.
        const uint32_t dataBytes = findGuardedRegion(getHeapAddress(1))->totalBytes - 2 * kGuardPageBytes;
        storage[dataBytes - 1] = 1;
        storage[dataBytes] = 1;
      },
      ::testing::ExitedWithCode(1),
      "Memory exception \\(11\\) attempting to access 0x[0-9a-f]+ which in or around "
      "guarded region 'heap1'");
}

}  // namespace
