// The runtime's own allocation from the operating system, for the kernel's
// records (thread states, thread-core objects, the configuration store,
// growth chunks of the loader heap).
#pragma once

#include <cstdint>

namespace k7r {

// Null on failure; with report set the failure is reported as
// "Out of memory in k7rMallocOS allocating %d bytes".
void* k7rMallocOS(uint32_t size, bool report);
// Null on failure (the old block stays valid); with report set the failure
// is reported as "Out of memory in k7rReallocOS allocating %d bytes".
void* k7rReallocOS(void* block, uint32_t size, bool report);
void freeOSMemory(void* block);

}  // namespace k7r
