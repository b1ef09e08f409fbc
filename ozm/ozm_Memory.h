// The engine heap: one process-wide heap for every engine object and
// runtime container, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef OZM_HEAP_FROM_MALLOC
#define OZM_HEAP_FROM_MALLOC 0
#endif

// Every block of the heap starts at a multiple of this: two machine words,
// 8 bytes on the 32-bit TV and 16 on the 64-bit desktop (the C library's
// malloc, which the sanitizer builds take blocks from, aligns as much). An
// object placed on the heap may not need more.
constexpr size_t ozm_heapAlignment = 2 * sizeof(size_t);

// Tag of the owner on whose behalf memory is taken (the application context
// uses 11). The debug forms log it when an allocation fails.
typedef int32_t ozm_MemoryUser;

extern "C" {

// All return null on failure and never throw; engine callers turn a null
// result into an ozm::Exception of type 1.
void* ozm_alloc_impl(uint32_t size);
void* ozm_calloc_impl(uint32_t count, uint32_t size);
void* ozm_realloc_impl(void* block, uint32_t size);
void ozm_free_impl(void* block);

void* ozm_debug_alloc_impl(uint32_t size, ozm_MemoryUser user, const char* file, int line);
void* ozm_debug_calloc_impl(uint32_t count, uint32_t size, ozm_MemoryUser user, const char* file, int line);
void* ozm_debug_realloc_impl(void* block, uint32_t size, ozm_MemoryUser user, const char* file, int line);
void ozm_debug_free_impl(void* block, const char* file, int line);

}  // extern "C"

// Diagnostics, each taken under the heap lock.
// Number of live blocks.
int32_t ozm_memory_live_blocks();
// Bytes the heap holds from the platform (0 while no block is live).
size_t ozm_memory_footprint();
// The largest footprint since the last reset (or the start), and the reset
// to the footprint of now: the bound of what an operation took at once.
size_t ozm_memory_peak_footprint();
void ozm_memory_reset_peak();
// True in builds whose every block comes from malloc (OZM_HEAP_FROM_MALLOC,
// the address-sanitizer and fuzz builds); the footprint is then the live
// blocks' usable bytes, and no platform block is taken.
bool ozm_memory_blocks_from_malloc();
// Test hook: after that many more successful allocations (re-allocations
// included) every allocation fails, until called again with -1.
void ozm_memory_failAfter(int32_t allocations);
