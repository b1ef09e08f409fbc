// Heap front: serialises every operation with one mutex and keeps the
// mspace alive exactly while at least one block is live, so an engine that
// frees everything hands every byte back to the platform.
//
// Built with OZM_HEAP_FROM_MALLOC (the address-sanitizer and fuzz builds)
// every block comes from the C library's malloc instead: one mspace is one
// block to the sanitizer, which then cannot see an overrun from one engine
// block into the next.
#include "ozm_Memory.h"

#include <cstdlib>
#include <cstring>
#if OZM_HEAP_FROM_MALLOC
#include <malloc.h>
#endif

#include "ozm_Log.h"
#include "ozm_dlmalloc.h"
#include "pl_Threads.h"

namespace {

ozm_mutex g_memoryMutex;
// Live blocks, not bytes. Changes only when the mspace really allocated or
// freed a chunk.
int32_t g_memoryAllocCount = 0;
#if !OZM_HEAP_FROM_MALLOC
constexpr int32_t kFreesPerTrim = 50;
// Valid only while g_memoryAllocCount > 0.
dravo_ozm_mspace g_Mspace = nullptr;
// Frees left before the next trim; any allocation restarts it.
int32_t g_trim_countdown = kFreesPerTrim;
#endif
// Fault injection for tests: allocations left before every allocation and
// re-allocation fails; negative: never.
int32_t g_failAfter = -1;
// The largest footprint since the last reset, for tests that bound what an
// operation takes from the heap.
size_t g_peakFootprint = 0;
#if OZM_HEAP_FROM_MALLOC
// Bytes of the live blocks, as malloc_usable_size reports them.
size_t g_liveBytes = 0;
#endif

// Caller holds the lock. True when this request must fail.
bool injectedFailure() {
  if (g_failAfter < 0) return false;
  if (g_failAfter == 0) return true;
  --g_failAfter;
  return false;
}

class HeapLock {
 public:
  HeapLock() { g_memoryMutex.lock(); }
  ~HeapLock() { g_memoryMutex.unlock(); }
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;
};

// Caller holds the lock.
size_t footprintLocked() {
#if OZM_HEAP_FROM_MALLOC
  return g_liveBytes;
#else
  return g_memoryAllocCount > 0 ? dravo_ozm_mspace_footprint(g_Mspace) : 0;
#endif
}

// Caller holds the lock.
void notePeak() {
  const size_t now = footprintLocked();
  if (now > g_peakFootprint) g_peakFootprint = now;
}

#if OZM_HEAP_FROM_MALLOC

void* allocLocked(uint32_t size) {
  if (injectedFailure()) return nullptr;
  // malloc(0) may answer null; the engine heap gives a block.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block != nullptr) {
    ++g_memoryAllocCount;
    g_liveBytes += malloc_usable_size(block);
    notePeak();
  }
  return block;
}

void* reallocLocked(void* block, uint32_t size) {
  if (injectedFailure()) return nullptr;
  const size_t old = malloc_usable_size(block);
  void* moved = std::realloc(block, size != 0 ? size : 1);
  if (moved != nullptr) {
    g_liveBytes = g_liveBytes - old + malloc_usable_size(moved);
    notePeak();
  }
  return moved;
}

void freeLocked(void* block) {
  g_liveBytes -= malloc_usable_size(block);
  --g_memoryAllocCount;
  std::free(block);
}

#else

void* allocLocked(uint32_t size) {
  if (injectedFailure()) return nullptr;
  if (g_memoryAllocCount == 0) {
    g_Mspace = dravo_ozm_create_mspace(0, 0);
    if (g_Mspace == nullptr) return nullptr;
  }
  g_trim_countdown = kFreesPerTrim;
  void* block = dravo_ozm_mspace_malloc(g_Mspace, size);
  if (block != nullptr) {
    ++g_memoryAllocCount;
    notePeak();
  } else if (g_memoryAllocCount == 0) {
    dravo_ozm_destroy_mspace(g_Mspace);
    g_Mspace = nullptr;
  }
  return block;
}

void* reallocLocked(void* block, uint32_t size) {
  if (injectedFailure()) return nullptr;
  void* moved = dravo_ozm_mspace_realloc(g_Mspace, block, size);
  if (moved != nullptr) notePeak();
  return moved;
}

void freeLocked(void* block) {
  // A pointer the mspace does not take (a double free, a foreign block)
  // must not be counted, or the mspace would be destroyed under live blocks.
  if (!dravo_ozm_mspace_free(g_Mspace, block)) return;
  if (--g_memoryAllocCount == 0) {
    dravo_ozm_destroy_mspace(g_Mspace);
    g_Mspace = nullptr;
    return;
  }
  if (--g_trim_countdown == 0) {
    dravo_ozm_mspace_trim(g_Mspace, 0);
    g_trim_countdown = kFreesPerTrim;
  }
}

#endif

}  // namespace

extern "C" {

void* ozm_alloc_impl(uint32_t size) {
  HeapLock lock;
  return allocLocked(size);
}

void* ozm_calloc_impl(uint32_t count, uint32_t size) {
  uint64_t total = uint64_t(count) * size;
  if (total > UINT32_MAX) return nullptr;
  void* block;
  {
    HeapLock lock;
    block = allocLocked(uint32_t(total));
  }
  if (block != nullptr) std::memset(block, 0, size_t(total));
  return block;
}

void* ozm_realloc_impl(void* block, uint32_t size) {
  HeapLock lock;
  if (block == nullptr) return allocLocked(size);
  if (g_memoryAllocCount == 0) return nullptr;  // no heap: the block cannot be ours
  return reallocLocked(block, size);
}

void ozm_free_impl(void* block) {
  HeapLock lock;
  if (block == nullptr || g_memoryAllocCount == 0) return;
  freeLocked(block);
}

void* ozm_debug_alloc_impl(uint32_t size, ozm_MemoryUser user, const char* file, int line) {
  void* block = ozm_alloc_impl(size);
  if (block == nullptr)
    ozm_log_internal(2, "FAILED TO ALLOCATE MEMORY: size = %u, user = %d, %s(%d)\n", size, user, file, line);
  return block;
}

void* ozm_debug_calloc_impl(uint32_t count, uint32_t size, ozm_MemoryUser user, const char* file, int line) {
  void* block = ozm_calloc_impl(count, size);
  if (block == nullptr)
    ozm_log_internal(2, "FAILED TO ALLOCATE MEMORY: size = %u, user = %d, %s(%d)\n", count * size, user, file, line);
  return block;
}

void* ozm_debug_realloc_impl(void* block, uint32_t size, ozm_MemoryUser user, const char* file, int line) {
  void* result = ozm_realloc_impl(block, size);
  if (result == nullptr)
    // The message's %x takes a 32-bit value: on 64-bit builds only the low
    // half of the old pointer is shown.
    ozm_log_internal(2, "FAILED TO REALLOCATE MEMORY: size = %d, old ptr = %x user = %d, %s(%d)\n", int(size),
                     unsigned(uintptr_t(block)), user, file, line);
  return result;
}

void ozm_debug_free_impl(void* block, const char*, int) { ozm_free_impl(block); }

}  // extern "C"

int32_t ozm_memory_live_blocks() {
  HeapLock lock;
  return g_memoryAllocCount;
}

size_t ozm_memory_footprint() {
  HeapLock lock;
  return footprintLocked();
}

size_t ozm_memory_peak_footprint() {
  HeapLock lock;
  return g_peakFootprint;
}

void ozm_memory_reset_peak() {
  HeapLock lock;
  g_peakFootprint = footprintLocked();
}

bool ozm_memory_blocks_from_malloc() { return OZM_HEAP_FROM_MALLOC != 0; }

void ozm_memory_failAfter(int32_t allocations) {
  HeapLock lock;
  g_failAfter = allocations;
}
