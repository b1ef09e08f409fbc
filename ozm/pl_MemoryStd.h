// Platform memory shim: the C library allocator under the engine heap.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

void* ozm_pl_alloc(size_t size);
void* ozm_pl_realloc(void* block, size_t size);
void ozm_pl_free(void* block);

// The same three under the names the debug heap build links against.
void* ozm_dbg_alloc(size_t size);
void* ozm_dbg_realloc(void* block, size_t size);
void ozm_dbg_free(void* block);

}  // extern "C"

// Running totals of platform calls (successful allocations and non-null
// frees), for diagnostics and tests of the heap's platform traffic.
struct ozm_pl_MemoryCounters {
  uint64_t allocCalls;
  uint64_t freeCalls;
  uint64_t lastAllocSize;
};
ozm_pl_MemoryCounters ozm_pl_getMemoryCounters();
