// The engine's mspace allocator: independent heaps carved from platform
// blocks (ozm_pl_alloc / ozm_pl_free), binned by size with coalescing.
//
// The allocator takes no lock of its own: every call must be serialised by
// the caller (the engine heap front holds g_memoryMutex around each call).
// Sizes are machine words: the 32-bit TV build has 4-byte size words and
// 8-byte alignment, the 64-bit desktop build 8-byte words and 16-byte
// alignment.
#pragma once

#include <cstddef>

extern "C" {

typedef void* dravo_ozm_mspace;

// Ten-word summary of an mspace, in the classic mallinfo order.
struct dravo_ozm_mallinfo {
  size_t arena;     // bytes in segments
  size_t ordblks;   // free chunks, the top counted
  size_t smblks;    // always 0
  size_t hblks;     // always 0
  size_t hblkhd;    // bytes in direct blocks
  size_t usmblks;   // maximum footprint
  size_t fsmblks;   // always 0
  size_t uordblks;  // bytes in use
  size_t fordblks;  // free bytes
  size_t keepcost;  // top size
};

// mallopt parameters.
enum {
  DRAVO_OZM_M_TRIM_THRESHOLD = -1,
  DRAVO_OZM_M_GRANULARITY = -2,
  DRAVO_OZM_M_DIRECT_THRESHOLD = -3,
};

dravo_ozm_mspace dravo_ozm_create_mspace(size_t capacity, int locked);
dravo_ozm_mspace dravo_ozm_create_mspace_with_base(void* base, size_t capacity, int locked);
size_t dravo_ozm_destroy_mspace(dravo_ozm_mspace msp);

void* dravo_ozm_mspace_malloc(dravo_ozm_mspace msp, size_t bytes);
// Returns 1 when a chunk was freed, 0 when the pointer was null or was not
// recognised as an in-use chunk of this mspace (nothing is changed then).
// The heap front relies on this to keep its live-block count honest.
int dravo_ozm_mspace_free(dravo_ozm_mspace msp, void* mem);
void* dravo_ozm_mspace_calloc(dravo_ozm_mspace msp, size_t count, size_t size);
void* dravo_ozm_mspace_realloc(dravo_ozm_mspace msp, void* mem, size_t bytes);
void* dravo_ozm_mspace_memalign(dravo_ozm_mspace msp, size_t alignment, size_t bytes);
void** dravo_ozm_mspace_independent_calloc(dravo_ozm_mspace msp, size_t count, size_t size, void** chunks);
void** dravo_ozm_mspace_independent_comalloc(dravo_ozm_mspace msp, size_t count, const size_t* sizes, void** chunks);
int dravo_ozm_mspace_trim(dravo_ozm_mspace msp, size_t pad);
void dravo_ozm_mspace_malloc_stats(dravo_ozm_mspace msp);
size_t dravo_ozm_mspace_footprint(dravo_ozm_mspace msp);
size_t dravo_ozm_mspace_max_footprint(dravo_ozm_mspace msp);
dravo_ozm_mallinfo dravo_ozm_mspace_mallinfo(dravo_ozm_mspace msp);
int dravo_ozm_mspace_mallopt(int param, int value);

}  // extern "C"
