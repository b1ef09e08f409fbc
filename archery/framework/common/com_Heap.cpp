#include "common/com_Heap.h"

#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "common/com_LogStream.h"
#include "common/kwtv_PlatformMemory.h"

namespace {

// Every platform request names its site with this text and a line number, so
// a failure report tells which request it was.
constexpr const char* HeapSource = "../source/common/com_Heap.cpp";
constexpr int32_t LineEmergency = 241;
constexpr int32_t LineDirect = 261;
constexpr int32_t LineAligned = 316;
constexpr int32_t LineAlignedRetry = 322;
constexpr int32_t LinePage = 471;
constexpr int32_t LinePageRetry = 476;
constexpr int32_t LineBeforeInit = 1074;
constexpr int32_t LineAlignedBeforeInit = 1160;
constexpr int32_t LineHeapObject = 1228;

using Page = com_Heap::Page;

// malloc serves the platform allocation and aligns for every type, at least 8
// on the supported targets, so page headers need no alignment step of their
// own and keep no pointer back to their raw block.
static_assert(alignof(std::max_align_t) >= 8);

// Medium block header; it occupies MediumHeaderSize bytes and its last byte is
// the guard. Neighbour and free-list links are offsets into the page's usable
// area so the header is 32 bytes on 32- and 64-bit builds alike.
struct MediumHeader {
  Page* page;
  uint32_t size;
  uint32_t prevBlock;
  uint32_t nextBlock;
  uint32_t prevFree;
  uint32_t nextFree;
  uint8_t isFree;
  uint8_t reserved[com_Heap::MediumHeaderSize - sizeof(Page*) - 5 * sizeof(uint32_t) - 2];
  uint8_t guard;
};
static_assert(sizeof(MediumHeader) == com_Heap::MediumHeaderSize);

// A free small block links to the next free block of its class from its
// payload. Class 0 payloads are 6 bytes, so on 64-bit builds only the low 48
// bits of the link are kept; user-space addresses on the supported 64-bit
// hosts fit in them.
constexpr std::size_t SmallLinkBytes = sizeof(void*) < 6 ? sizeof(void*) : 6;
static_assert(std::endian::native == std::endian::little, "small free-list links are little-endian");

struct HeapObject {
  uint8_t* smallFree[com_Heap::SmallClassCount];
  Page* smallActive;
  uint32_t bump;
  Page* smallFull;
  Page* mediumHead;
  Page* mediumTail;
  Page* mediumFull;
  Page* large;
  Page* spare;
  int32_t pagesInUse;
  uint32_t pageSize;
  int32_t pageRequests;
  int32_t platformPages;
  int32_t directBlocks;
  void* emergency;
};

// Constant-initialised, so they work during static initialisation.
std::mutex heapMutex;
HeapObject* heap = nullptr;
com_HeapStats allocationStats;
com_HeapStats releaseStats;
com_HeapStats inUseStats;
int32_t allocCalls = 0;

void countAlloc(int32_t value) {
  allocationStats.add(value);
  inUseStats.add(value);
}

void countFree(int32_t value) {
  releaseStats.add(value);
  inUseStats.count -= 1;
  inUseStats.total -= value;
}

void storeLink(uint8_t* payload, uint8_t* next) {
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(next);
  std::memcpy(payload, &value, SmallLinkBytes);
}

uint8_t* loadLink(const uint8_t* payload) {
  std::uintptr_t value = 0;
  std::memcpy(&value, payload, SmallLinkBytes);
  return reinterpret_cast<uint8_t*>(value);
}

// --- pages (callers hold the heap mutex) ---

bool reserveEmergencyLocked(HeapObject& h) {
  if (h.emergency != nullptr) return true;
  for (std::size_t request = com_Heap::EmergencyRequest; request > 0; request /= 2) {
    h.emergency = kwtv_platformMalloc(request, HeapSource, LineEmergency);
    if (h.emergency != nullptr) return true;
  }
  return false;
}

Page* allocPageLocked(HeapObject& h, uint32_t length) {
  ++h.pageRequests;
  Page* page = nullptr;
  if (h.spare != nullptr && h.spare->length == length) {
    page = h.spare;
    h.spare = nullptr;
  } else {
    const std::size_t request = sizeof(Page) + 7 + std::size_t{length};
    void* raw = kwtv_platformMalloc(request, HeapSource, LinePage);
    if (raw == nullptr && h.emergency != nullptr) {
      kwtv_platformFree(h.emergency);
      h.emergency = nullptr;
      raw = kwtv_platformMalloc(request, HeapSource, LinePageRetry);
      reserveEmergencyLocked(h);
    }
    if (raw == nullptr) return nullptr;
    // The header must start the block: it is how the block is found again
    // when the page goes back. malloc never breaks this (see above); a
    // platform that did would get its block back and the request fails.
    if ((reinterpret_cast<std::uintptr_t>(raw) & 7) != 0) {
      kwtv_platformFree(raw);
      return nullptr;
    }
    ++h.platformPages;
    page = static_cast<Page*>(raw);
    page->start = reinterpret_cast<uint8_t*>(page) + sizeof(Page);
    page->length = length;
  }
  page->next = nullptr;
  page->prev = nullptr;
  page->largestFree = 0;
  page->freeHead = com_Heap::NoBlock;
  ++h.pagesInUse;
  return page;
}

void freePageLocked(HeapObject& h, Page* page) {
  if (page->length == h.pageSize && h.spare == nullptr)
    h.spare = page;
  else
    kwtv_platformFree(page);
  --h.pagesInUse;
}

void releaseList(Page* page) {
  while (page != nullptr) {
    Page* next = page->next;
    kwtv_platformFree(page);
    page = next;
  }
}

// --- medium blocks ---

MediumHeader* mediumAt(Page* page, uint32_t offset) { return reinterpret_cast<MediumHeader*>(page->start + offset); }

uint32_t offsetOf(Page* page, const MediumHeader* block) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(block) - page->start);
}

void setGuard(MediumHeader* block, uint8_t value) { block->guard = value; }

uint8_t guardOf(const MediumHeader* block) { return block->guard; }

void unlinkFree(Page* page, MediumHeader* block) {
  if (block->prevFree != com_Heap::NoBlock)
    mediumAt(page, block->prevFree)->nextFree = block->nextFree;
  else
    page->freeHead = block->nextFree;
  if (block->nextFree != com_Heap::NoBlock) mediumAt(page, block->nextFree)->prevFree = block->prevFree;
  block->prevFree = com_Heap::NoBlock;
  block->nextFree = com_Heap::NoBlock;
}

void pushFree(Page* page, MediumHeader* block) {
  const uint32_t offset = offsetOf(page, block);
  block->prevFree = com_Heap::NoBlock;
  block->nextFree = page->freeHead;
  if (page->freeHead != com_Heap::NoBlock) mediumAt(page, page->freeHead)->prevFree = offset;
  page->freeHead = offset;
  block->isFree = 1;
}

// Joins `lower`'s following neighbour into `lower`; the neighbour's header
// becomes part of `lower`'s payload. The caller has already taken the free one
// of the two off the free list.
void absorbNextBlock(Page* page, MediumHeader* lower) {
  const MediumHeader* upper = mediumAt(page, lower->nextBlock);
  lower->size += upper->size;
  lower->nextBlock = upper->nextBlock;
  if (upper->nextBlock != com_Heap::NoBlock) mediumAt(page, upper->nextBlock)->prevBlock = offsetOf(page, lower);
}

void recomputeLargest(Page* page) {
  uint32_t largest = 0;
  for (uint32_t at = page->freeHead; at != com_Heap::NoBlock; at = mediumAt(page, at)->nextFree)
    largest = mediumAt(page, at)->size > largest ? mediumAt(page, at)->size : largest;
  page->largestFree = largest;
}

void unlinkPage(Page*& head, Page*& tail, Page* page) {
  if (page->prev != nullptr)
    page->prev->next = page->next;
  else
    head = page->next;
  if (page->next != nullptr)
    page->next->prev = page->prev;
  else
    tail = page->prev;
  page->next = nullptr;
  page->prev = nullptr;
}

void pushPageFront(Page*& head, Page*& tail, Page* page) {
  page->prev = nullptr;
  page->next = head;
  if (head != nullptr) head->prev = page;
  head = page;
  if (tail == nullptr) tail = page;
}

// Lists without a tail share the helpers through a scratch tail.
void unlinkPage(Page*& head, Page* page) {
  Page* tail = nullptr;
  unlinkPage(head, tail, page);
}

void pushPageFront(Page*& head, Page* page) {
  Page* tail = page;
  pushPageFront(head, tail, page);
}

bool inList(Page* head, const Page* page) {
  for (Page* p = head; p != nullptr; p = p->next)
    if (p == page) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle

namespace {
void resetLocked(HeapObject& h);
void releaseAllLocked(HeapObject& h);
}  // namespace

void com_Heap::init() {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap != nullptr) return;
  void* raw = kwtv_platformMalloc(sizeof(HeapObject), HeapSource, LineHeapObject);
  if (raw == nullptr) return;
  heap = new (raw) HeapObject{};
  resetLocked(*heap);
  allocationStats.reset();
  releaseStats.reset();
}

void com_Heap::reset() {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap != nullptr) {
    // Pages of the previous state would otherwise be lost.
    releaseAllLocked(*heap);
    resetLocked(*heap);
  }
}

namespace {
// Empties every list and forgets the spare page and the emergency block
// without returning anything: callers have released them or never had any.
void forgetPagesLocked(HeapObject& h) {
  for (uint8_t*& head : h.smallFree) head = nullptr;
  h.smallActive = nullptr;
  h.smallFull = nullptr;
  h.mediumHead = nullptr;
  h.mediumTail = nullptr;
  h.mediumFull = nullptr;
  h.large = nullptr;
  h.spare = nullptr;
  h.emergency = nullptr;
  h.pagesInUse = 0;
}

void resetLocked(HeapObject& h) {
  forgetPagesLocked(h);
  h.pageSize = com_Heap::StandardPageLength;
  h.pageRequests = 0;
  h.platformPages = 0;
  h.directBlocks = 0;
  h.smallActive = allocPageLocked(h, h.pageSize);
  h.bump = com_Heap::SmallBumpStart;
}
}  // namespace

namespace {
// Returns every page, the spare page and the emergency block to the platform
// and empties the lists. Direct blocks are their owners' to release.
void releaseAllLocked(HeapObject& h) {
  if (h.smallActive != nullptr) kwtv_platformFree(h.smallActive);
  releaseList(h.smallFull);
  releaseList(h.large);
  releaseList(h.mediumHead);
  releaseList(h.mediumFull);
  if (h.spare != nullptr) kwtv_platformFree(h.spare);
  if (h.emergency != nullptr) kwtv_platformFree(h.emergency);
  forgetPagesLocked(h);
}
}  // namespace

void com_Heap::releaseAll() {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap != nullptr) releaseAllLocked(*heap);
}

void com_Heap::finalize() {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap == nullptr) return;
  releaseAllLocked(*heap);
  heap->~HeapObject();
  kwtv_platformFree(heap);
  heap = nullptr;
}

bool com_Heap::exists() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heap != nullptr;
}

// ---------------------------------------------------------------------------
// Direct blocks and statistics

namespace {

void* allocRawLocked(std::size_t size) {
  if (size == 0) return nullptr;
  if (heap == nullptr) return kwtv_platformMalloc(size, HeapSource, LineBeforeInit);
  void* block = kwtv_platformMalloc(size, HeapSource, LineDirect);
  if (block != nullptr) ++heap->directBlocks;
  // The direct path counts every block with the value 0: counts move,
  // totals and peaks stay 0.
  countAlloc(0);
  return block;
}

void freeRawLocked(void* block) {
  if (block == nullptr) return;
  if (heap != nullptr) {
    countFree(0);
    --heap->directBlocks;
  }
  // Blocks taken before init are plain platform blocks too, so both paths
  // release the same way.
  kwtv_platformFree(block);
}

}  // namespace

void* com_Heap::alloc(std::size_t size, const char* /*sourceFile*/, int32_t /*line*/) {
  std::lock_guard<std::mutex> lock(heapMutex);
  void* block = allocRawLocked(size == 0 ? 1 : size);
  ++allocCalls;
  return block;
}

void com_Heap::free(void* block, const char* /*sourceFile*/, int32_t /*line*/) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> lock(heapMutex);
  freeRawLocked(block);
}

void* com_Heap::allocRaw(std::size_t size) {
  std::lock_guard<std::mutex> lock(heapMutex);
  return allocRawLocked(size);
}

void com_Heap::freeRaw(void* block) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> lock(heapMutex);
  freeRawLocked(block);
}

void* com_Heap::allocZeroed(std::size_t size) {
  void* block = allocRaw(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

char* com_Heap::strdup(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(allocRaw(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

void* com_Heap::allocAligned(std::size_t size) {
  std::lock_guard<std::mutex> lock(heapMutex);
  // 15 bytes of rounding, 16 more when the pointer in front would not fit.
  const std::size_t request = size + 16 + sizeof(void*);
  void* raw = nullptr;
  if (heap == nullptr) {
    raw = kwtv_platformMalloc(request, HeapSource, LineAlignedBeforeInit);
  } else {
    raw = kwtv_platformMalloc(request, HeapSource, LineAligned);
    if (raw == nullptr && heap->emergency != nullptr) {
      kwtv_platformFree(heap->emergency);
      heap->emergency = nullptr;
      raw = kwtv_platformMalloc(request, HeapSource, LineAlignedRetry);
      reserveEmergencyLocked(*heap);
    }
  }
  if (raw == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t result = (start + 15) & ~std::uintptr_t{15};
  // The raw start is kept in the word in front of the result.
  if (result - start < sizeof(void*)) result += 16;
  std::memcpy(reinterpret_cast<void*>(result - sizeof(void*)), &raw, sizeof(void*));
  return reinterpret_cast<void*>(result);
}

void com_Heap::freeAligned(void* block) {
  if (block == nullptr) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof(void*));
  std::lock_guard<std::mutex> lock(heapMutex);
  kwtv_platformFree(raw);
}

void com_Heap::getStatistics(com_HeapStats* allocations, com_HeapStats* releases) {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (allocations != nullptr) *allocations = allocationStats;
  if (releases != nullptr) *releases = releaseStats;
}

void com_Heap::getUsageStatistics(com_HeapStats* inUse) {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (inUse != nullptr) *inUse = inUseStats;
}

void com_Heap::resetStatistics() {
  std::lock_guard<std::mutex> lock(heapMutex);
  allocationStats.reset();
  releaseStats.reset();
}

int32_t com_Heap::getAllocCallCount() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return allocCalls;
}

int32_t com_Heap::getDirectBlockCount() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heap != nullptr ? heap->directBlocks : 0;
}

int32_t com_Heap::getPagesInUse() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heap != nullptr ? heap->pagesInUse : 0;
}

// ---------------------------------------------------------------------------
// Small blocks

int32_t com_Heap::smallSizeClass(std::size_t size) {
  if (size < 4) return 0;
  return static_cast<int32_t>((((size + 9) & ~std::size_t{7}) - 2) / 8);
}

uint32_t com_Heap::smallPayloadLength(std::size_t size) {
  if (size < 4) return 6;
  return static_cast<uint32_t>(((size + 9) & ~std::size_t{7}) - 2);
}

void* com_Heap::allocSmall(std::size_t size) {
  const int32_t sizeClass = smallSizeClass(size);
  if (sizeClass >= SmallClassCount) return nullptr;
  const uint32_t payload = smallPayloadLength(size);
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap == nullptr) return nullptr;
  HeapObject& h = *heap;
  uint8_t* header = h.smallFree[sizeClass];
  if (header != nullptr) {
    h.smallFree[sizeClass] = loadLink(header + 2);
    header[1] = SmallUsedMark;
    return header + 2;
  }
  // The header and payload must end inside the page.
  if (h.smallActive == nullptr || h.bump + 2 + payload > h.smallActive->length) {
    Page* fresh = allocPageLocked(h, h.pageSize);
    if (fresh == nullptr) return nullptr;
    if (h.smallActive != nullptr) pushPageFront(h.smallFull, h.smallActive);
    h.smallActive = fresh;
    h.bump = SmallBumpStart;
  }
  header = h.smallActive->start + h.bump;
  h.bump += payload + 2;
  header[0] = static_cast<uint8_t>(sizeClass);
  header[1] = SmallUsedMark;
  return header + 2;
}

void com_Heap::freeSmall(void* payload) {
  if (payload == nullptr) return;
  uint8_t* header = static_cast<uint8_t*>(payload) - 2;
  std::lock_guard<std::mutex> lock(heapMutex);
  // A block that is not marked in use (freed twice, or not a small block)
  // is left alone rather than linked into a list a second time.
  if (heap == nullptr || header[1] != SmallUsedMark || header[0] >= SmallClassCount) return;
  header[1] = FreedMark;
  storeLink(header + 2, heap->smallFree[header[0]]);
  heap->smallFree[header[0]] = header;
}

// ---------------------------------------------------------------------------
// Medium blocks

uint32_t com_Heap::mediumBlockLength(std::size_t size) {
  return static_cast<uint32_t>(((size + 7) & ~std::size_t{7}) + MediumHeaderSize);
}

void com_Heap::formatMediumPage(Page* page) {
  page->freeHead = NoBlock;
  MediumHeader* block = mediumAt(page, 0);
  *block = MediumHeader{page, page->length & ~uint32_t{7}, NoBlock, NoBlock, NoBlock, NoBlock, 0, {}, 0};
  setGuard(block, MediumGuard);
  pushFree(page, block);
  page->largestFree = block->size;
}

void* com_Heap::splitMediumBlock(Page* page, uint32_t blockLength) {
  // First free block long enough: the list head may be shorter than the
  // request even when the page's largest block is not.
  MediumHeader* block = nullptr;
  for (uint32_t at = page->freeHead; at != NoBlock; at = mediumAt(page, at)->nextFree) {
    if (mediumAt(page, at)->size >= blockLength) {
      block = mediumAt(page, at);
      break;
    }
  }
  if (block == nullptr) return nullptr;
  MediumHeader* used = block;
  if (block->size - blockLength < MediumMinimumRemainder) {
    unlinkFree(page, block);
  } else {
    block->size -= blockLength;
    used = mediumAt(page, offsetOf(page, block) + block->size);
    *used = MediumHeader{page, blockLength, offsetOf(page, block), block->nextBlock, NoBlock, NoBlock, 0, {}, 0};
    if (block->nextBlock != NoBlock) mediumAt(page, block->nextBlock)->prevBlock = offsetOf(page, used);
    block->nextBlock = offsetOf(page, used);
  }
  used->isFree = 0;
  setGuard(used, MediumGuard);
  recomputeLargest(page);
  return reinterpret_cast<uint8_t*>(used) + MediumHeaderSize;
}

uint32_t com_Heap::mediumBlockLengthOf(const void* payload) {
  return reinterpret_cast<const MediumHeader*>(static_cast<const uint8_t*>(payload) - MediumHeaderSize)->size;
}

void* com_Heap::allocMedium(std::size_t size) {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap == nullptr) return nullptr;
  HeapObject& h = *heap;
  if (size > h.pageSize) return nullptr;
  const uint32_t blockLength = mediumBlockLength(size);
  if (blockLength > (h.pageSize & ~uint32_t{7})) return nullptr;
  Page* page = h.mediumHead;
  while (page != nullptr && page->largestFree < blockLength) page = page->next;
  if (page == nullptr) {
    page = allocPageLocked(h, h.pageSize);
    if (page == nullptr) return nullptr;
    formatMediumPage(page);
    pushPageFront(h.mediumHead, h.mediumTail, page);
  }
  void* payload = splitMediumBlock(page, blockLength);
  unlinkPage(h.mediumHead, h.mediumTail, page);
  if (page->largestFree >= MediumMinimumRemainder)
    pushPageFront(h.mediumHead, h.mediumTail, page);
  else
    pushPageFront(h.mediumFull, page);
  return payload;
}

void com_Heap::freeMedium(void* payload) {
  if (payload == nullptr) return;
  MediumHeader* block = reinterpret_cast<MediumHeader*>(static_cast<uint8_t*>(payload) - MediumHeaderSize);
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap == nullptr || guardOf(block) != MediumGuard || block->isFree) return;
  HeapObject& h = *heap;
  Page* page = block->page;
  setGuard(block, FreedMark);
  if (block->nextBlock != NoBlock) {
    MediumHeader* next = mediumAt(page, block->nextBlock);
    if (next->isFree) {
      unlinkFree(page, next);
      absorbNextBlock(page, block);
    }
  }
  if (block->prevBlock != NoBlock) {
    MediumHeader* prev = mediumAt(page, block->prevBlock);
    if (prev->isFree) {
      unlinkFree(page, prev);
      absorbNextBlock(page, prev);
      block = prev;
    }
  }
  pushFree(page, block);
  const uint32_t before = page->largestFree;
  recomputeLargest(page);
  if (page->largestFree > before && page->largestFree >= MediumMinimumRemainder && inList(h.mediumFull, page)) {
    unlinkPage(h.mediumFull, page);
    pushPageFront(h.mediumHead, h.mediumTail, page);
  }
}

// ---------------------------------------------------------------------------
// Large blocks

void* com_Heap::allocLarge(std::size_t size) {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap == nullptr || size > 0xFFFFFFFFu - LargeHeaderSize) return nullptr;
  Page* page = allocPageLocked(*heap, static_cast<uint32_t>(size + LargeHeaderSize));
  if (page == nullptr) return nullptr;
  std::memcpy(page->start, &page, sizeof(Page*));
  page->start[LargeHeaderSize - 1] = LargeMark;
  pushPageFront(heap->large, page);
  return page->start + LargeHeaderSize;
}

void com_Heap::freeLarge(void* payload) {
  if (payload == nullptr) return;
  uint8_t* header = static_cast<uint8_t*>(payload) - LargeHeaderSize;
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap == nullptr || header[LargeHeaderSize - 1] != LargeMark) return;
  header[LargeHeaderSize - 1] = FreedMark;
  Page* page = nullptr;
  std::memcpy(&page, header, sizeof(Page*));
  unlinkPage(heap->large, page);
  freePageLocked(*heap, page);
}

void com_Heap::releaseSparePage() {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap != nullptr && heap->spare != nullptr) {
    kwtv_platformFree(heap->spare);
    heap->spare = nullptr;
  }
}

bool com_Heap::reserveEmergencyBlock() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heap != nullptr && reserveEmergencyLocked(*heap);
}

bool com_Heap::hasEmergencyBlock() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heap != nullptr && heap->emergency != nullptr;
}

// ---------------------------------------------------------------------------
// Report

namespace {

struct ReportWriter {
  char* buffer;
  std::size_t capacity;
  std::size_t length;

  void line(const Page* page, const char* label) {
    append("0x%08" PRIxPTR "  bytes %u%s", reinterpret_cast<std::uintptr_t>(page->start),
           static_cast<unsigned>(page->length), label);
  }

  template <class... Args>
  void append(const char* format, Args... args) {
    if (length + 1 >= capacity) return;
    const int written = std::snprintf(buffer + length, capacity - length, format, args...);
    if (written > 0)
      length += static_cast<std::size_t>(written) < capacity - length ? static_cast<std::size_t>(written)
                                                                      : capacity - length - 1;
  }
};

}  // namespace

std::size_t com_Heap::report(char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = '\0';
  ReportWriter out{buffer, capacity, 0};
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap == nullptr) return 0;
  const HeapObject& h = *heap;
  for (const Page* p = h.smallFull; p != nullptr; p = p->next) out.line(p, "  (in use by small heap)\n");
  if (h.smallActive != nullptr) out.line(h.smallActive, " (small heap active page)\n");
  for (const Page* p = h.mediumFull; p != nullptr; p = p->next) out.line(p, " (completely used by medium heap)\n");
  for (const Page* p = h.mediumHead; p != nullptr; p = p->next) out.line(p, " (partially used by medium heap)\n");
  for (const Page* p = h.large; p != nullptr; p = p->next) out.line(p, " (fully used by large heap)\n");
  out.append("  pages allocated : %d\n", static_cast<int>(h.pagesInUse));
  return out.length;
}

void com_Heap::printReport() {
  // Static: the report must not allocate while the heap is being examined.
  static char text[4096];
  report(text, sizeof text);
  com_LogStream::get(com_LogStream::Information).write(static_cast<const char*>(text));
}
