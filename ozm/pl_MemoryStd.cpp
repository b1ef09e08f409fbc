/*
 * Forwards to the C library heap and counts successful allocations and non-null frees in atomics,
 * so concurrent calls lose no increments. Reallocations are not counted. The loads are relaxed and
 * separate, so a snapshot taken while other threads allocate may mix values from different
 * moments.
 */
#include "pl_MemoryStd.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<uint64_t> g_allocCalls{0};
std::atomic<uint64_t> g_freeCalls{0};
std::atomic<uint64_t> g_lastAllocSize{0};
}  // namespace

extern "C" {

void* ozm_pl_alloc(size_t size) {
  void* p = std::malloc(size);
  if (p != nullptr) {
    g_allocCalls.fetch_add(1, std::memory_order_relaxed);
    g_lastAllocSize.store(size, std::memory_order_relaxed);
  }
  return p;
}

void* ozm_pl_realloc(void* block, size_t size) { return std::realloc(block, size); }

void ozm_pl_free(void* block) {
  // The test guards only the count, since std::free accepts null.
  if (block != nullptr) g_freeCalls.fetch_add(1, std::memory_order_relaxed);
  std::free(block);
}

void* ozm_dbg_alloc(size_t size) { return ozm_pl_alloc(size); }
void* ozm_dbg_realloc(void* block, size_t size) { return ozm_pl_realloc(block, size); }
void ozm_dbg_free(void* block) { ozm_pl_free(block); }

}  // extern "C"

ozm_pl_MemoryCounters ozm_pl_getMemoryCounters() {
  return {g_allocCalls.load(std::memory_order_relaxed), g_freeCalls.load(std::memory_order_relaxed),
          g_lastAllocSize.load(std::memory_order_relaxed)};
}
