// The Memory subsystem and the runtime's own allocation layers.
//
// A game gets up to eight fixed-size heaps (0..7), each carved out of a
// guarded operating-system allocation when the subsystem starts for a game
// image: a block heap (the boundary-tag allocator) or a stack heap (top-only
// reclaim), or OS_DIRECT (straight malloc). Each runtime thread has its
// current heap and allocator functions in an AllocatorTable. Beside them:
// guarded allocations with inaccessible pages on both sides and a register
// of named regions (crash reports name the region of a faulting address),
// executable code memory, and the small internal loader heap with its lock.
//
// Game heaps and allocator tables take no lock: callers hold the API lock
// or run on the application thread. The loader heap locks its own mutex.
#pragma once

#include <cstdint>

namespace k7r {

constexpr int32_t kGameHeapCount = 8;
constexpr uint32_t kGuardPageBytes = 4096;
constexpr uint32_t kLoaderHeapBytes = 10240;

enum GameHeapFlag : uint32_t {
  kHeapNoMsgOnFail = 1,
  kHeapUseStackAllocator = 2,
  kHeapInactive = 4,
  kHeapOsDirect = 8,
};

enum MemoryProperty : int32_t {
  kMemoryCurrentHeap = 0,
  kMemoryHeapSize = 1,
  kMemoryFreeBytes = 2,
  kMemoryUsedBytes = 3,
  kMemoryLargestFreeBlock = 4,
  kMemoryHeapFlags = 5,
};

struct AllocatorFunctions {
  void* (*malloc)(int32_t size);
  void* (*realloc)(void* pointer, int32_t size);
  void (*free)(void* pointer);
};

struct GuardedRegion {
  uint8_t* allocation;  // the lower guard page
  uint32_t totalBytes;  // guard pages included
  char* name;           // own copy
  GuardedRegion* next;
};

// Set by every failed operating-system allocation; the run loop reads it to
// print its insufficient-memory report and clears it.
bool isOutOfMemoryFlagSet();
void setOutOfMemoryFlag();
void clearOutOfMemoryFlag();
// Sum of the sizes of the heaps created since the loader heap's start.
int32_t getHeapBytesTotal();

void* k7rMallocOSGuarded(uint32_t size, const char* name, bool report);
void freeOSGuardedMemory(void* block);
// The region whose allocation, widened by one page on each side, holds the
// address; null when none.
const GuardedRegion* findGuardedRegion(const void* address);
const char* findGuardedRegionName(const void* address);
// Guarded memory named "Code", readable, writable and executable. A freed
// block stays mapped as the spare until the next allocation, which takes it
// when it has the same page count and releases it otherwise.
void* allocCodeMemory(uint32_t size);
void freeCodeMemory(void* block);
// Unmaps the spare block, if any (also done by terminateLoaderHeap).
void releaseSpareCodeMemory();
// Protection bits 1 read, 2 write, 4 execute; nonzero on failure. A null
// address or zero length does nothing.
int protectPages(void* address, uint32_t length, int protection);

int initLoaderHeap();
void terminateLoaderHeap();
void* allocLoaderMemory(uint32_t size);  // zeroed
void* reallocLoaderMemory(void* pointer, uint32_t size);
void freeLoaderMemory(void* pointer);

int initMemory();
void terminateMemory();
void createAllocatorTable();
void destroyAllocatorTable();

// The default allocators over the heaps (function-table entries 413, 437,
// 379) and the entries that go through the thread's AllocatorTable.
void* k7rMallocBase(int32_t size);
void* k7rReallocBase(void* pointer, int32_t size);
void k7rFreeBase(void* pointer);
void* allocateMemory(int32_t size);
void* reallocateMemory(void* pointer, int32_t size);
void freeMemory(void* pointer);

int32_t getMemoryProperty(int32_t number);
int setMemoryProperty(int32_t number, int32_t value);
int getAllocatorFunctions(AllocatorFunctions* functions);
int setAllocatorFunctions(const AllocatorFunctions* functions);
void* getHeapAddress(int32_t heap);
int createHeap(int32_t heap);
int destroyHeap(int32_t heap, int32_t refuseIfUsed);

}  // namespace k7r
