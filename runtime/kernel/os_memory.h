// The runtime's own allocation from the operating system, for the kernel's
// records (thread states, thread-core objects, growth chunks of the loader
// heap).
#pragma once

#include <cstdint>

// Null on failure; with report set the failure is reported as
// "Out of memory in k7rMallocOS allocating %d bytes".
void* k7rMallocOS(uint32_t size, bool report);
void freeOSMemory(void* block);
