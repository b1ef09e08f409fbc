/*
 * Hands out the runtime's memory from four sources: eight-byte-aligned private heaps for the
 * loader, configurable game heaps, page-guarded OS blocks and executable code blocks. Game calls
 * pass through allocateMemory, reallocateMemory and freeMemory to a per-thread function table,
 * whose defaults lead to the k7r...Base functions and the thread's current heap. Allocation
 * follows the current heap, while freeing and resizing look for the heap whose address range holds
 * the pointer. Everything shares memoryState, so initLoaderHeap must run before initMemory, which
 * stores its table under the thread-local key made there, and terminateMemory must run before
 * terminateLoaderHeap.
 */
#include "runtime/kernel/game_memory.h"

#include <sys/mman.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "runtime/kernel/block_allocator.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/format_print.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_primitives.h"

namespace k7r {

namespace {

// A stack-heap block header: the previous block's header, then a word whose
// bit 0 marks the block freed and bits 1..30 hold the requested size. On
// the TV it is 8 bytes; payloads are rounded to the pointer size so headers
// stay aligned on 64-bit builds too.
struct StackBlock {
  StackBlock* link;
  uintptr_t sizeWord;
};
constexpr uintptr_t kStackAlign = sizeof(void*) < 4 ? 4 : sizeof(void*);

// A heap that only grows and shrinks at its end. Blocks lie in address order from start to top,
// and last heads a chain of links back to the oldest one; an empty heap has top equal to start and
// last null.
struct StackHeap {
  uint8_t* start;
  uint32_t size;
  uint8_t* top;
  StackBlock* last;
};

// At most one of blockHeap and stackHeap is set, and it points into storage, where the allocator's
// record comes first and the managed region after it. Both are null for a heap that is not created
// or takes its memory straight from the OS.
struct GameHeap {
  // The configured size in bytes, without the allocator's record. It is kept while the heap is
  // inactive, so that createHeap can build the heap later.
  int32_t size;
  uint8_t* storage;
  uint32_t flags;
  BlockAllocator* blockHeap;
  StackHeap* stackHeap;
};

// Held per thread through allocatorTableKey, so choosing a heap or replacing the functions affects
// the calling thread alone.
struct AllocatorTable {
  int32_t currentHeap;
  AllocatorFunctions functions;
};

struct MemoryState {
  BlockAllocator* loaderHeap;
  CoreMutex* loaderHeapMutex;
  GameHeap heaps[kGameHeapCount];
  uint32_t noMsgOnFail;
  int32_t heapBytesTotal;
  // Stays set after a failed allocation until clearOutOfMemoryFlag is called; a later successful
  // allocation does not reset it.
  uint8_t outOfMemoryFlag;
  uint32_t allocatorTableKey;
  // Head of a linked list in order of creation. The records live outside the blocks they describe,
  // so they can be read whatever the protection of those pages.
  GuardedRegion* guardedRegions;
};

MemoryState memoryState;

// Works only for alignments that are powers of two, since it clears the low bits with a mask: 13
// aligned to 8 gives 20 with its low three bits cleared, which is 16.
uintptr_t alignUp(uintptr_t value, uintptr_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Rounding up can skip as many as 7 bytes, which is why the callers ask for 8 bytes beyond record
// and region.
uint8_t* afterRecord(void* record, uint32_t recordBytes) {
  return reinterpret_cast<uint8_t*>(alignUp(reinterpret_cast<uintptr_t>(record) + recordBytes, 8));
}

// The size the allocator is primed with: the whole region less one minimum
// chunk and one word, so that it becomes a single free chunk.
BlockWord primingBytes(BlockWord regionBytes) { return regionBytes - 5 * sizeof(BlockWord); }

// The allocator's record must be zeroed beforehand, because only three region fields are filled in
// here. The malloc and free pair makes the allocator take in the whole region once, leaving it
// free for later requests.
void primeBlockHeap(BlockAllocator* allocator, uint8_t* region, BlockWord regionBytes, bool mayGrow) {
  allocator->region.base = region;
  allocator->region.size = regionBytes;
  allocator->region.mayGrow = mayGrow ? 1 : 0;
  void* whole = blockMalloc(allocator, primingBytes(regionBytes));
  blockFree(allocator, whole);
}

// A range test only: it tells which heap an address belongs to, not whether it is the start of a
// live block. A fixed heap has just its region; one that may grow also owns the chunks on its
// growth list.
bool blockHeapOwns(const BlockAllocator* allocator, const void* pointer) {
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  if (p >= allocator->region.base && p < allocator->region.base + allocator->region.size) return true;
  if (!allocator->region.mayGrow) return false;
  for (const GrowthChunk* chunk = allocator->region.growthChunks; chunk != nullptr; chunk = chunk->next) {
    if (p >= reinterpret_cast<const uint8_t*>(chunk) && p < chunk->end) return true;
  }
  return false;
}

bool stackHeapOwns(const StackHeap* heap, const void* pointer) {
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  return p >= heap->start && p < heap->start + heap->size;
}

AllocatorTable* currentTable() { return static_cast<AllocatorTable*>(getThreadLocal(memoryState.allocatorTableKey)); }

// A thread without a table falls back to heap 0.
int32_t currentHeapIndex() {
  AllocatorTable* table = currentTable();
  return table != nullptr ? table->currentHeap : 0;
}

void reportAndBreak(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed 512-byte buffer, so long messages are cut. The finished text is passed on
// as an argument of "%s", because a percent sign within it would otherwise be read as a format
// directive.
void reportAndBreak(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  formatIntoBufferBoundedV(message, sizeof message, format, args);
  va_end(args);
  showRuntimeError("%s", message);
  breakIfDebugRequested();
}

// For a block heap this is the region less what the allocator counts as used, so it may be spread
// over many pieces; for a stack heap it is the single run above top. A heap with neither allocator
// reports 0.
int32_t heapFreeBytes(const GameHeap& heap) {
  if (heap.blockHeap != nullptr) {
    BlockHeapStats stats{};
    getBlockHeapStats(&stats, heap.blockHeap);
    return static_cast<int32_t>(heap.blockHeap->region.size - stats.usedBytes);
  }
  if (heap.stackHeap != nullptr) {
    return static_cast<int32_t>(heap.stackHeap->start + heap.stackHeap->size - heap.stackHeap->top);
  }
  return 0;
}

int32_t heapLargestFreeBlock(const GameHeap& heap) {
  if (heap.blockHeap != nullptr) {
    // Merges the small freed chunks first, so that the largest block is measured after neighbours
    // have joined. The query therefore changes the heap's internal lists, even though the
    // parameter is const.
    consolidateFastChunks(heap.blockHeap);
    BlockHeapStats stats{};
    getBlockHeapStats(&stats, heap.blockHeap);
    return static_cast<int32_t>(stats.largestFreeBlock) - static_cast<int32_t>(sizeof(BlockWord));
  }
  // The next block needs a header too, so a full stack heap gives a negative result: minus 16 on a
  // 64-bit build.
  if (heap.stackHeap != nullptr) return heapFreeBytes(heap) - static_cast<int32_t>(sizeof(StackBlock));
  return 0;
}

// Gives the key that the out-of-memory message tells the user to raise: "MemSize" for heap 0,
// "MemSize3" for heap 3.
void memSizeKeyName(int32_t heap, char* name, uint32_t size) {
  if (heap == 0)
    copyStringTruncated(name, "MemSize", size);
  else
    formatIntoBufferBounded(name, size, "MemSize%d", heap);
}

// Places a header at top and the payload behind it. On a 64-bit build a request for 10 bytes has a
// 16-byte payload and a 16-byte header, so top moves by 32 and the caller gets the old top plus
// 16. The header keeps the requested 10, stored as 20 because bit 0 is the freed mark.
void* stackHeapAllocate(StackHeap* heap, int32_t size) {
  if (size < 0) return nullptr;
  const uintptr_t payload = alignUp(static_cast<uintptr_t>(size), kStackAlign);
  const uintptr_t need = reinterpret_cast<uintptr_t>(heap->top) + payload + sizeof(StackBlock);
  // The second test catches an address sum that wrapped round, which would otherwise look as if it
  // fitted.
  if (need > reinterpret_cast<uintptr_t>(heap->start + heap->size) || need < reinterpret_cast<uintptr_t>(heap->top)) {
    return nullptr;
  }
  auto* block = reinterpret_cast<StackBlock*>(heap->top);
  block->link = heap->last;
  block->sizeWord = static_cast<uintptr_t>(size) << 1;
  heap->last = block;
  heap->top = reinterpret_cast<uint8_t*>(need);
  return block + 1;
}

// Drops freed blocks from the end until a live one is met. With A, B and C allocated in that
// order, freeing B only marks it; freeing C then lowers top to C's header, finds B marked and
// lowers it again to B's header, leaving A as last.
void stackHeapReclaim(StackHeap* heap) {
  while (heap->last != nullptr && (heap->last->sizeWord & 1u)) {
    heap->top = reinterpret_cast<uint8_t*>(heap->last);
    heap->last = heap->last->link;
  }
}

// A link must be null or lie inside the heap. Following any other value would make last point at
// foreign memory.
bool stackLinkValid(const StackHeap* heap, const StackBlock* block) {
  return block->link == nullptr || stackHeapOwns(heap, block->link);
}

// The pointer must be exactly the one handed out, since the header is read just below it. A block
// already marked free, or one whose link fails the check, is left as it is.
void stackHeapFree(StackHeap* heap, void* pointer) {
  StackBlock* block = static_cast<StackBlock*>(pointer) - 1;
  if ((block->sizeWord & 1u) || !stackLinkValid(heap, block)) return;
  block->sizeWord |= 1u;
  stackHeapReclaim(heap);
}

void* stackHeapReallocate(StackHeap* heap, void* pointer, int32_t size) {
  if (size < 0) return nullptr;
  StackBlock* block = static_cast<StackBlock*>(pointer) - 1;
  const uintptr_t oldSize = (block->sizeWord >> 1) & 0x3FFFFFFF;
  if (static_cast<uintptr_t>(size) <= oldSize) {
    // Shrinking changes only the recorded size; top stays put, so the bytes cut off are not
    // available to new blocks yet.
    block->sizeWord = (static_cast<uintptr_t>(size) << 1) | (block->sizeWord & 1u);
    return pointer;
  }
  // The newest block has nothing behind it and can grow in place by moving top, without a copy. If
  // the heap's end is in the way, the block is left untouched and null is returned.
  if (block == heap->last) {
    const uintptr_t newTop = reinterpret_cast<uintptr_t>(pointer) + alignUp(static_cast<uintptr_t>(size), kStackAlign);
    if (newTop > reinterpret_cast<uintptr_t>(heap->start + heap->size)) return nullptr;
    heap->top = reinterpret_cast<uint8_t*>(newTop);
    block->sizeWord = static_cast<uintptr_t>(size) << 1;
    return pointer;
  }
  // The new block is taken before the old one is marked, so on failure the old block and its
  // contents remain valid.
  void* moved = stackHeapAllocate(heap, size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, oldSize);
  if (stackLinkValid(heap, block)) {
    block->sizeWord |= 1u;
    // The moved block is now last and live, so this cannot lower top yet; the old space returns
    // once the blocks above it have been freed.
    stackHeapReclaim(heap);
  }
  return moved;
}

// Builds the allocator of one heap from its size and flags, which must be set already. Returns 0
// on success and 1 with a subsystem error otherwise; creating a heap that already has an allocator
// is refused with 1002, which protects the blocks in it.
int createHeapStorage(int32_t n, bool report) {
  GameHeap& heap = memoryState.heaps[n];
  if (heap.blockHeap != nullptr || heap.stackHeap != nullptr) {
    setSubsystemError(kErrorIndexMemory, 1002, 1);
    return 1;
  }
  // An OS-direct heap has no storage of its own, so clearing the inactive flag is all there is to
  // do.
  if (heap.flags & kHeapOsDirect) {
    heap.flags &= ~kHeapInactive;
    return 0;
  }
  memoryState.heapBytesTotal += heap.size;
  const bool stack = (heap.flags & kHeapUseStackAllocator) != 0;
  const uint32_t recordBytes = stack ? sizeof(StackHeap) : sizeof(BlockAllocator);
  // Summed in 64 bits so that the range check below sees the true total. A size of -8, for
  // example, becomes 4294967288, and the additions take it past 32 bits, so the request fails
  // instead of wrapping to a tiny block.
  const uint64_t total = static_cast<uint64_t>(static_cast<uint32_t>(heap.size)) + recordBytes + 8;
  char name[16];
  formatIntoBufferBounded(name, sizeof name, "heap%d", n);
  uint8_t* storage = total <= 0xFFFFFFFFu
                         ? static_cast<uint8_t*>(k7rMallocOSGuarded(static_cast<uint32_t>(total), name, false))
                         : nullptr;
  if (storage == nullptr) {
    if (report) {
      reportAndBreak("Out of system memory creating game heap %d [%d bytes] (%d bytes free)", n, heap.size,
                     hostServices().getDeviceProperty(29));
    }
    setSubsystemError(kErrorIndexMemory, 1001, 2);
    return 1;
  }
  // Clears the record as well as the region; primeBlockHeap relies on the record being zero.
  std::memset(storage, 0, static_cast<size_t>(total));
  heap.storage = storage;
  if (stack) {
    auto* stackHeap = reinterpret_cast<StackHeap*>(storage);
    stackHeap->start = afterRecord(stackHeap, sizeof(StackHeap));
    stackHeap->size = static_cast<uint32_t>(heap.size);
    stackHeap->top = stackHeap->start;
    stackHeap->last = nullptr;
    heap.stackHeap = stackHeap;
  } else {
    auto* allocator = reinterpret_cast<BlockAllocator*>(storage);
    // The region is cut down to a multiple of 8. A size of 51204, which is a multiple of 4 only,
    // gives a region of 51200 bytes.
    primeBlockHeap(allocator, afterRecord(allocator, sizeof(BlockAllocator)),
                   static_cast<BlockWord>(heap.size) & ~BlockWord{7}, false);
    heap.blockHeap = allocator;
  }
  heap.flags &= ~kHeapInactive;
  return 0;
}

// Releases record and region together, so every pointer into the heap is dead afterwards. Size and
// the other flags survive, and the heap can be created again.
void freeHeapStorage(GameHeap& heap) {
  freeOSGuardedMemory(heap.storage);
  heap.storage = nullptr;
  heap.blockHeap = nullptr;
  heap.stackHeap = nullptr;
  heap.flags |= kHeapInactive;
}

// Reads words separated by commas or vertical bars, ignoring case, and combines their bits:
// "INACTIVE,OS_DIRECT" gives kHeapInactive | kHeapOsDirect. An unknown word is reported and
// skipped, and the words after it still count.
uint32_t parseHeapFlags(const char* text, const char* keyName) {
  uint32_t flags = 0;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
    char word[kConfigNameMax + 1];
    uint32_t length = 0;
    while (*p != '\0' && *p != ',' && *p != '|') {
      // Characters beyond the buffer are dropped, but the scan goes on to the separator, so an
      // overlong word cannot spill into the next one.
      if (length < kConfigNameMax) word[length++] = *p;
      ++p;
    }
    word[length] = '\0';
    static const struct {
      const char* name;
      uint32_t flag;
    } kFlags[] = {{"NO_MSG_ON_FAIL", kHeapNoMsgOnFail},
                  {"USE_STACK_ALLOCATOR", kHeapUseStackAllocator},
                  {"INACTIVE", kHeapInactive},
                  {"OS_DIRECT", kHeapOsDirect}};
    bool known = false;
    for (const auto& entry : kFlags) {
      if (compareStringNoCase(word, entry.name) == 0) {
        flags |= entry.flag;
        known = true;
      }
    }
    if (!known) reportAndBreak("Invalid flag %s in %s setting", word, keyName);
    if (*p != ',' && *p != '|') break;
    ++p;
  }
  return flags;
}

void* defaultMalloc(int32_t size) { return k7rMallocBase(size); }
void* defaultRealloc(void* pointer, int32_t size) { return k7rReallocBase(pointer, size); }
void defaultFree(void* pointer) { k7rFreeBase(pointer); }

// Game code would reach these through the stack-switching thunks of the
// fibre layer; until those exist the table holds the host functions.
const AllocatorFunctions kDefaultAllocators{defaultMalloc, defaultRealloc, defaultFree};

}  // namespace

bool isOutOfMemoryFlagSet() { return memoryState.outOfMemoryFlag != 0; }
void setOutOfMemoryFlag() { memoryState.outOfMemoryFlag = 1; }
void clearOutOfMemoryFlag() { memoryState.outOfMemoryFlag = 0; }
int32_t getHeapBytesTotal() { return memoryState.heapBytesTotal; }

// Rounds the size up to whole pages and adds an inaccessible page at each end, so running off
// either end of the block's pages faults at once. One byte more than a page takes two usable pages
// and four in total. The usable block starts one page into the allocation, and freeOSGuardedMemory
// must be used to release it.
void* k7rMallocOSGuarded(uint32_t size, const char* name, bool report) {
  const uint64_t pages = (static_cast<uint64_t>(size) + kGuardPageBytes - 1) / kGuardPageBytes;
  const uint64_t total = (pages + 2) * kGuardPageBytes;
  void* allocation = nullptr;
  GuardedRegion* region = nullptr;
  if (total <= 0xFFFFFFFFu && posix_memalign(&allocation, kGuardPageBytes, static_cast<size_t>(total)) == 0) {
    uint8_t* bytes = static_cast<uint8_t*>(allocation);
    const bool guarded = mprotect(bytes, kGuardPageBytes, PROT_NONE) == 0 &&
                         mprotect(bytes + (pages + 1) * kGuardPageBytes, kGuardPageBytes, PROT_NONE) == 0;
    if (guarded) {
      if (name == nullptr) name = "";
      region = static_cast<GuardedRegion*>(k7rMallocOS(sizeof(GuardedRegion), false));
      char* copy = region != nullptr ? static_cast<char*>(k7rMallocOS(stringLength(name) + 1, false)) : nullptr;
      if (copy != nullptr) {
        copyString(copy, name);
        *region = {bytes, static_cast<uint32_t>(total), copy, nullptr};
        GuardedRegion** tail = &memoryState.guardedRegions;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = region;
        return bytes + kGuardPageBytes;
      }
      // Reached when the name could not be copied; the record is not on the list yet, so it can
      // simply be released.
      freeOSMemory(region);
    }
    // The guard pages must be accessible again before the block goes back to the C library, which
    // may write to it or hand it out again.
    mprotect(bytes, static_cast<size_t>(total), PROT_READ | PROT_WRITE);
    std::free(allocation);
  }
  if (report) reportAndBreak("Out of memory in k7rMallocOSGuarded allocating %d bytes", static_cast<int>(size));
  setOutOfMemoryFlag();
  return nullptr;
}

// Finds the record by the exact allocation address and ignores a pointer that has none. The record
// supplies the length needed to restore access to all pages, including any that were made
// read-only or executable.
void freeOSGuardedMemory(void* block) {
  if (block == nullptr) return;
  uint8_t* allocation = static_cast<uint8_t*>(block) - kGuardPageBytes;
  for (GuardedRegion** link = &memoryState.guardedRegions; *link != nullptr; link = &(*link)->next) {
    GuardedRegion* region = *link;
    if (region->allocation != allocation) continue;
    mprotect(allocation, region->totalBytes, PROT_READ | PROT_WRITE);
    *link = region->next;
    freeOSMemory(region->name);
    freeOSMemory(region);
    std::free(allocation);
    return;
  }
}

// The search range reaches one page beyond the allocation on both sides, so an access that just
// missed the guard page is still matched to a region. The oldest matching region wins.
const GuardedRegion* findGuardedRegion(const void* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  for (const GuardedRegion* region = memoryState.guardedRegions; region != nullptr; region = region->next) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(region->allocation);
    if (a + kGuardPageBytes >= start && a < start + region->totalBytes + kGuardPageBytes) return region;
  }
  return nullptr;
}

const char* findGuardedRegionName(const void* address) {
  const GuardedRegion* region = findGuardedRegion(address);
  return region != nullptr ? region->name : nullptr;
}

namespace {

// The code block of the image unloaded last, kept mapped (guard pages and
// its "Code" region record included) for the next block of the same page
// count: loading the next image then takes no new mapping, no guard-page
// changes and none of the zero-fill faults of fresh pages. Code blocks are
// made and freed by the loader on the application thread only.
struct SpareCodeBlock {
  void* block;
  uint32_t bytes;  // the usable bytes, a multiple of the page size
};
SpareCodeBlock spareCodeBlock;

// Under a leak checker the guard pages of a spare block are readable: it
// is a live heap block until released, and the checker scans live blocks
// (at exit, and between inputs under libFuzzer) without knowing which pages
// it may not read. Taking the spare makes them inaccessible again. Without
// one they stay inaccessible throughout, and keeping or taking the spare
// changes no page protection (each change costs a TLB flush).
#if defined(__SANITIZE_ADDRESS__)
#define QV_LEAK_CHECKER_SCANS_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QV_LEAK_CHECKER_SCANS_HEAP 1
#endif
#endif
#if defined(QV_LEAK_CHECKER_SCANS_HEAP)
constexpr bool kReadableSpareGuards = true;
#else
constexpr bool kReadableSpareGuards = false;
#endif

// Takes the protectPages bits: 0 shuts both guard pages, 3 opens them for reading and writing.
// Returns non-zero on failure, possibly with only the first page changed, and callers then free
// the block.
int setSpareGuards(void* block, uint32_t bytes, int protection) {
  if (!kReadableSpareGuards) return 0;
  uint8_t* first = static_cast<uint8_t*>(block);
  if (protectPages(first - kGuardPageBytes, kGuardPageBytes, protection) != 0) return 1;
  return protectPages(first + bytes, kGuardPageBytes, protection);
}

// The usable bytes, found by taking the two guard pages off the region's total; 0 for an address
// with no region.
uint32_t codeBytesOf(void* block) {
  const GuardedRegion* region = findGuardedRegion(block);
  return region != nullptr ? region->totalBytes - 2 * kGuardPageBytes : 0;
}

}  // namespace

// Returns a readable, writable and executable block, or null. The spare is reused only when its
// page-rounded size is equal, and its contents are then those of the previous image, not zeros.
void* allocCodeMemory(uint32_t size) {
  const uint32_t bytes = static_cast<uint32_t>(alignUp(size, kGuardPageBytes));
  void* block = nullptr;
  if (spareCodeBlock.block != nullptr && spareCodeBlock.bytes == bytes) {
    block = spareCodeBlock.block;
    // Cleared before anything can fail, so that a block freed on the error path is not still
    // recorded as the spare.
    spareCodeBlock = {};
    if (setSpareGuards(block, bytes, 0) != 0) {
      freeOSGuardedMemory(block);
      return nullptr;
    }
  } else {
    // A spare of another size is given up before the new request, so its memory can serve that
    // request.
    releaseSpareCodeMemory();
    block = k7rMallocOSGuarded(size, "Code", false);
    if (block == nullptr) return nullptr;
  }
  // A spare block may carry the read-only pages of a split image; a block
  // whose protection is already this one costs no page-table work here.
  if (protectPages(block, bytes, 7) != 0) {
    freeOSGuardedMemory(block);
    return nullptr;
  }
  return block;
}

// Keeps the block as the spare instead of releasing it, and releases the earlier spare, so at most
// one is held. A pointer without a region record is ignored.
void freeCodeMemory(void* block) {
  if (block == nullptr) return;
  const uint32_t bytes = codeBytesOf(block);
  if (bytes == 0) return;
  releaseSpareCodeMemory();
  if (setSpareGuards(block, bytes, 3) != 0) {
    freeOSGuardedMemory(block);
    return;
  }
  spareCodeBlock = {block, bytes};
}

void releaseSpareCodeMemory() {
  if (spareCodeBlock.block == nullptr) return;
  freeOSGuardedMemory(spareCodeBlock.block);
  spareCodeBlock = {};
}

// Bit 1 allows reading, 2 writing and 4 execution, so 7 allows all three and 0 none. The address
// must be page-aligned, as mprotect demands; a null address or zero length counts as success.
int protectPages(void* address, uint32_t length, int protection) {
  if (address == nullptr || length == 0) return 0;
  int bits = PROT_NONE;
  if (protection & 1) bits |= PROT_READ;
  if (protection & 2) bits |= PROT_WRITE;
  if (protection & 4) bits |= PROT_EXEC;
  return mprotect(address, length, bits) == 0 ? 0 : 1;
}

// A second call finds loaderHeap set and returns 0 without building anything. The pointer is
// stored only after the heap is primed, and the thread-local key made here is needed by
// createAllocatorTable.
int initLoaderHeap() {
  claimStateBlock(kStateBlockMemory, &memoryState, sizeof memoryState);
  if (memoryState.loaderHeap != nullptr) return 0;
  // The 8 spare bytes cover the alignment gap that afterRecord may leave between the record and
  // the region.
  const uint32_t bytes = sizeof(BlockAllocator) + 8 + kLoaderHeapBytes;
  auto* allocator = static_cast<BlockAllocator*>(k7rMallocOS(bytes, true));
  if (allocator == nullptr) {
    setOutOfMemoryFlag();
    return 1;
  }
  std::memset(allocator, 0, bytes);
  primeBlockHeap(allocator, afterRecord(allocator, sizeof(BlockAllocator)), kLoaderHeapBytes, true);
  markNonContiguous(allocator);
  memoryState.loaderHeap = allocator;
  memoryState.allocatorTableKey = createThreadLocalKey();
  memoryState.loaderHeapMutex = createMutexObject();
  return 0;
}

// Growth chunks are separate OS blocks and are freed one by one; the first region shares its block
// with the record, so the list must be walked before that block goes. The spare code block is
// released while its region record still exists.
void terminateLoaderHeap() {
  if (BlockAllocator* allocator = memoryState.loaderHeap) {
    for (GrowthChunk* chunk = allocator->region.growthChunks; chunk != nullptr;) {
      // Read before the chunk is freed, because the link lies inside it.
      GrowthChunk* next = chunk->next;
      freeOSMemory(chunk);
      chunk = next;
    }
    freeOSMemory(allocator);
  }
  if (memoryState.loaderHeapMutex != nullptr) destroyMutexObject(memoryState.loaderHeapMutex);
  if (memoryState.allocatorTableKey != 0) deleteThreadLocalKey(memoryState.allocatorTableKey);
  releaseSpareCodeMemory();
  // Guarded regions still registered (nothing should be) keep their records
  // out of the zeroed block: free them with it.
  while (GuardedRegion* region = memoryState.guardedRegions) freeOSGuardedMemory(region->allocation + kGuardPageBytes);
  releaseStateBlock(kStateBlockMemory, &memoryState, sizeof memoryState);
}

// Returns zeroed memory, or null with a report on failure. The mutex covers the allocation and the
// clearing, and is released on both paths.
void* allocLoaderMemory(uint32_t size) {
  if (memoryState.loaderHeap == nullptr) return nullptr;
  lockMutexObject(memoryState.loaderHeapMutex, -1);
  void* block = blockMalloc(memoryState.loaderHeap, size);
  if (block != nullptr) {
    std::memset(block, 0, size);
  } else {
    showRuntimeError("Internal out of memory in k7r loader heap [alloc size = %d] [total=%d]", static_cast<int>(size),
                     static_cast<int>(kLoaderHeapBytes));
  }
  unlockMutexObject(memoryState.loaderHeapMutex);
  return block;
}

void* reallocLoaderMemory(void* pointer, uint32_t size) {
  if (memoryState.loaderHeap == nullptr) return nullptr;
  if (pointer != nullptr && !blockHeapOwns(memoryState.loaderHeap, pointer)) return nullptr;
  void* block = blockRealloc(memoryState.loaderHeap, pointer, size);
  if (block == nullptr) {
    showRuntimeError("Internal out of memory in k7r loader heap [alloc size = %d]", static_cast<int>(size));
  }
  return block;
}

// A pointer outside the loader heap is ignored, as is null; the ownership test runs under the
// mutex because another thread's allocation may be adding growth chunks.
void freeLoaderMemory(void* pointer) {
  if (pointer == nullptr || memoryState.loaderHeap == nullptr) return;
  lockMutexObject(memoryState.loaderHeapMutex, -1);
  if (blockHeapOwns(memoryState.loaderHeap, pointer)) blockFree(memoryState.loaderHeap, pointer);
  unlockMutexObject(memoryState.loaderHeapMutex);
}

// Reads the size and flags of each heap, creates those that have a size and are not inactive, then
// gives the calling thread its function table. Returns 1 as soon as a heap cannot be created.
int initMemory() {
  for (GameHeap& heap : memoryState.heaps) heap = {};
  memoryState.noMsgOnFail = getConfigBool("MemNoMsgOnFail", 0);
  for (int32_t n = 0; n < kGameHeapCount; ++n) {
    GameHeap& heap = memoryState.heaps[n];
    char key[16];
    formatIntoBufferBounded(key, sizeof key, "MemSize%d", n);
    int32_t size = 0;
    bool found = readConfigIntFirstOf("k7r", "CORE", key, &size) == 0;
    // Heap 0 may be sized by "MemSize0" or plain "MemSize"; the numbered key wins if both exist.
    if (!found && n == 0) found = readConfigIntFirstOf("k7r", "CORE", "MemSize", &size) == 0;
    if (!found) size = 0;
    // Rounds up to a multiple of 4, so 10 becomes 12. The sum is unsigned to avoid signed
    // overflow; a size within 3 of the 32-bit maximum turns negative and is then treated as not
    // set.
    size = static_cast<int32_t>((static_cast<uint32_t>(size) + 3u) & ~3u);
    // Heaps 0 and 7 always get a size: 3145728 and 51200 bytes when the setting is absent or not
    // positive. The other heaps stay uncreated without one.
    if (n == 0 && size < 1) size = 0x300000;
    if (n == 7 && size < 1) size = 51200;
    heap.size = size;

    char flagsKey[16];
    formatIntoBufferBounded(flagsKey, sizeof flagsKey, "MemFlags%d", n);
    char flagsText[256];
    if (readConfigFirstOf("k7r", "CORE", flagsKey, flagsText) == 0) heap.flags = parseHeapFlags(flagsText, flagsKey);
    // The global setting adds the flag to every heap, whatever its own flags say.
    if (memoryState.noMsgOnFail) heap.flags |= kHeapNoMsgOnFail;
    if (heap.size > 0 && !(heap.flags & kHeapInactive)) {
      if (createHeapStorage(n, false) != 0) return 1;
    }
  }
  // Checks that the C library can still supply memory once the heaps are in place; the block
  // itself is not used.
  void* probe = std::malloc(70000);
  if (probe == nullptr) {
    setOutOfMemoryFlag();
    return 1;
  }
  std::free(probe);
  createAllocatorTable();
  return 0;
}

// A heap with no allocator, be it uncreated or OS-direct, is skipped and leaves error 1002 behind.
// The table goes last and only for the calling thread.
void terminateMemory() {
  for (GameHeap& heap : memoryState.heaps) {
    if (heap.blockHeap == nullptr && heap.stackHeap == nullptr) {
      setSubsystemError(kErrorIndexMemory, 1002, 1);
      continue;
    }
    freeHeapStorage(heap);
  }
  destroyAllocatorTable();
}

void createAllocatorTable() {
  auto* table = static_cast<AllocatorTable*>(k7rMallocOS(sizeof(AllocatorTable), false));
  if (table == nullptr) {
    showRuntimeError("Out of memory in k7rMallocOS allocating %d bytes", 16);
    setOutOfMemoryFlag();
    return;
  }
  table->currentHeap = 0;
  table->functions = kDefaultAllocators;
  setThreadLocal(memoryState.allocatorTableKey, table);
}

void destroyAllocatorTable() {
  AllocatorTable* table = currentTable();
  if (table == nullptr) return;
  std::memset(table, 0, sizeof *table);
  freeOSMemory(table);
  setThreadLocal(memoryState.allocatorTableKey, nullptr);
}

// Serves the request from the thread's current heap alone; a full heap does not fall back to
// another. Each allocator has its own branch, and those that fail share the error 1001 below,
// while a heap not created gives 1002.
void* k7rMallocBase(int32_t size) {
  const int32_t h = currentHeapIndex();
  GameHeap& heap = memoryState.heaps[h];
  void* block = nullptr;
  if (heap.flags & kHeapOsDirect) {
    block = size >= 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
    if (block != nullptr) return block;
    if (!(heap.flags & kHeapNoMsgOnFail)) reportAndBreak("Out of memory in k7rMallocOS allocating %d bytes", size);
    setOutOfMemoryFlag();
  } else if (heap.blockHeap != nullptr) {
    // A negative size must be stopped here, since the cast to the unsigned word would turn it into
    // a huge request.
    block = size >= 0 ? blockMalloc(heap.blockHeap, static_cast<BlockWord>(size)) : nullptr;
    if (block != nullptr) return block;
  } else if (heap.stackHeap != nullptr) {
    block = stackHeapAllocate(heap.stackHeap, size);
    if (block != nullptr) return block;
  } else {
    setSubsystemError(kErrorIndexMemory, 1002, 2);
    if (!(heap.flags & kHeapNoMsgOnFail)) {
      reportAndBreak("k7rMallocBase [%d bytes] failed because heap %d is not created", size, h);
    }
    return nullptr;
  }
  setSubsystemError(kErrorIndexMemory, 1001, 2);
  if (!(heap.flags & kHeapNoMsgOnFail)) {
    char key[16];
    memSizeKeyName(h, key, sizeof key);
    reportAndBreak(
        "Heap %d out of memory. Allocating %d bytes but only %d available (%d LFB). \nIncrease icf setting [k7r] %s "
        "(current value is %d).",
        h, size, heapFreeBytes(heap), heapLargestFreeBlock(heap), key, heap.size);
  }
  return nullptr;
}

// Searches all heaps instead of using the current one, so a block allocated while heap 3 was
// current can be freed after a switch to heap 0.
void k7rFreeBase(void* pointer) {
  if (pointer == nullptr) return;
  bool anyOsDirect = false;
  for (GameHeap& heap : memoryState.heaps) {
    if (heap.blockHeap != nullptr && blockHeapOwns(heap.blockHeap, pointer)) {
      blockFree(heap.blockHeap, pointer);
      return;
    }
    if (heap.stackHeap != nullptr && stackHeapOwns(heap.stackHeap, pointer)) {
      stackHeapFree(heap.stackHeap, pointer);
      return;
    }
    if (heap.flags & kHeapOsDirect) anyOsDirect = true;
  }
  // Blocks from the OS have no range to test. Once no heap claims the pointer, it is taken for one
  // of them if at least one heap is OS-direct, and reported as invalid otherwise.
  if (anyOsDirect) {
    std::free(pointer);
    return;
  }
  reportAndBreak("Invalid pointer %p passed to k7rFreeBase", pointer);
}

// Null acts as a plain allocation from the current heap. A block found in a heap is resized within
// that heap, even if another is current, and on failure null is returned without trying elsewhere.
void* k7rReallocBase(void* pointer, int32_t size) {
  if (pointer == nullptr) return k7rMallocBase(size);
  int32_t lastOsDirect = -1;
  for (int32_t n = 0; n < kGameHeapCount; ++n) {
    GameHeap& heap = memoryState.heaps[n];
    void* moved = nullptr;
    bool owner = false;
    if (heap.blockHeap != nullptr && blockHeapOwns(heap.blockHeap, pointer)) {
      owner = true;
      moved = size >= 0 ? blockRealloc(heap.blockHeap, pointer, static_cast<BlockWord>(size)) : nullptr;
    } else if (heap.stackHeap != nullptr && stackHeapOwns(heap.stackHeap, pointer)) {
      owner = true;
      moved = stackHeapReallocate(heap.stackHeap, pointer, size);
    } else if (heap.flags & kHeapOsDirect) {
      lastOsDirect = n;
    }
    if (!owner) continue;
    if (moved != nullptr) return moved;
    setSubsystemError(kErrorIndexMemory, 1001, 2);
    if (!(heap.flags & kHeapNoMsgOnFail)) {
      reportAndBreak("k7r k7rReallocBase failed on heap %d allocating %d bytes (%d free, %d LFB)", n, size,
                     heapFreeBytes(heap), heapLargestFreeBlock(heap));
    }
    return nullptr;
  }
  if (lastOsDirect >= 0 && lastOsDirect == currentHeapIndex()) {
    void* moved = size >= 0 ? std::realloc(pointer, static_cast<size_t>(size)) : nullptr;
    if (moved != nullptr) return moved;
    reportAndBreak("Out of memory in k7rReallocOS allocating %d bytes", size);
    setOutOfMemoryFlag();
    setSubsystemError(kErrorIndexMemory, 1001, 2);
    return nullptr;
  }
  setSubsystemError(kErrorIndexMemory, 1000, 2);
  if (!memoryState.noMsgOnFail) reportAndBreak("Invalid pointer %p passed to k7rReallocBase", pointer);
  return nullptr;
}

// Goes through the thread's table, so functions set with setAllocatorFunctions take effect here.
// Before the memory subsystem is up it records error 5 and returns null; a thread without a table
// gets null with no error.
void* allocateMemory(int32_t size) {
  if (!isSubsystemInitialised(kSubsystemMemory)) {
    setSubsystemError(kErrorIndexMemory, 5, 1);
    return nullptr;
  }
  AllocatorTable* table = currentTable();
  if (table == nullptr || table->functions.malloc == nullptr) return nullptr;
  return table->functions.malloc(size);
}

void* reallocateMemory(void* pointer, int32_t size) {
  if (!isSubsystemInitialised(kSubsystemMemory)) {
    setSubsystemError(kErrorIndexMemory, 5, 1);
    return nullptr;
  }
  AllocatorTable* table = currentTable();
  if (table == nullptr || table->functions.realloc == nullptr) return nullptr;
  return table->functions.realloc(pointer, size);
}

void freeMemory(void* pointer) {
  if (!isSubsystemInitialised(kSubsystemMemory)) {
    setSubsystemError(kErrorIndexMemory, 5, 1);
    return;
  }
  AllocatorTable* table = currentTable();
  if (table != nullptr && table->functions.free != nullptr && pointer != nullptr) table->functions.free(pointer);
}

int32_t getMemoryProperty(int32_t number) {
  const int32_t h = currentHeapIndex();
  const GameHeap& heap = memoryState.heaps[h];
  switch (number) {
    case kMemoryCurrentHeap: return h;
    case kMemoryHeapSize: return heap.size;
    case kMemoryFreeBytes: return heapFreeBytes(heap);
    // Derived from the configured size, so bytes lost when the region was rounded down to a
    // multiple of 8 count as used.
    case kMemoryUsedBytes: return heap.size - heapFreeBytes(heap);
    case kMemoryLargestFreeBlock: return heapLargestFreeBlock(heap);
    case kMemoryHeapFlags: return static_cast<int32_t>(heap.flags);
    default: setSubsystemError(kErrorIndexMemory, 1, 1); return -1;
  }
}

// Only the current heap can be set, and only for the calling thread. The number is checked for
// range, not for whether that heap exists; allocating from one that does not fails later with
// 1002.
int setMemoryProperty(int32_t number, int32_t value) {
  if (number != kMemoryCurrentHeap) {
    setSubsystemError(kErrorIndexMemory, 1, 1);
    return 1;
  }
  AllocatorTable* table = currentTable();
  if (value < 0 || value >= kGameHeapCount || table == nullptr) {
    setSubsystemError(kErrorIndexMemory, 1, 2);
    return 1;
  }
  table->currentHeap = value;
  return 0;
}

int getAllocatorFunctions(AllocatorFunctions* functions) {
  AllocatorTable* table = currentTable();
  if (functions == nullptr || table == nullptr) return 1;
  *functions = table->functions;
  return 0;
}

// Null restores the default functions. A set with a missing function is refused and the table
// keeps its old one, so allocation and release are always replaced together.
int setAllocatorFunctions(const AllocatorFunctions* functions) {
  AllocatorTable* table = currentTable();
  if (table == nullptr) {
    setSubsystemError(kErrorIndexMemory, 1, 2);
    return 1;
  }
  if (functions == nullptr) {
    table->functions = kDefaultAllocators;
    return 0;
  }
  if (functions->malloc == nullptr || functions->realloc == nullptr || functions->free == nullptr) {
    setSubsystemError(kErrorIndexMemory, 1, 2);
    return 1;
  }
  table->functions = *functions;
  return 0;
}

// The address is that of the storage block, where the allocator's record lies, not that of the
// first payload. An OS-direct heap has no storage and gives null with error 1002.
void* getHeapAddress(int32_t heap) {
  if (heap < 0 || heap >= kGameHeapCount) {
    setSubsystemError(kErrorIndexMemory, 1, 2);
    return nullptr;
  }
  if (memoryState.heaps[heap].storage == nullptr) setSubsystemError(kErrorIndexMemory, 1002, 2);
  return memoryState.heaps[heap].storage;
}

int createHeap(int32_t heap) {
  if (heap < 0 || heap >= kGameHeapCount) {
    setSubsystemError(kErrorIndexMemory, 1, 2);
    return 1;
  }
  return createHeapStorage(heap, (memoryState.heaps[heap].flags & kHeapNoMsgOnFail) != 0) != 0 ? 1 : 0;
}

// With refuseIfUsed zero the heap goes even if blocks are still in use, and pointers to them
// become invalid. Otherwise a heap in use is kept and 1002 is recorded.
int destroyHeap(int32_t n, int32_t refuseIfUsed) {
  if (n < 0 || n >= kGameHeapCount) {
    setSubsystemError(kErrorIndexMemory, 1, 2);
    return 1;
  }
  GameHeap& heap = memoryState.heaps[n];
  if (heap.blockHeap == nullptr && heap.stackHeap == nullptr) {
    setSubsystemError(kErrorIndexMemory, 1002, 2);
    return 1;
  }
  bool used = false;
  if (heap.blockHeap != nullptr) {
    BlockHeapStats stats{};
    getBlockHeapStats(&stats, heap.blockHeap);
    // A count of up to one word is still taken as empty.
    used = stats.usedBytes > sizeof(BlockWord);
  } else {
    // A freed block that lies under a live one keeps top raised, but top returns to start once all
    // blocks are freed.
    used = heap.stackHeap->top != heap.stackHeap->start;
  }
  if (used && refuseIfUsed) {
    if (!(heap.flags & kHeapNoMsgOnFail)) {
      reportAndBreak("Attempt to destroy non-empty heap %d (%d bytes used)", n, heap.size - heapFreeBytes(heap));
    }
    setSubsystemError(kErrorIndexMemory, 1002, 2);
    return 1;
  }
  freeHeapStorage(heap);
  return 0;
}

}  // namespace k7r
