#include "runtime/kernel/os_memory.h"

#include <cstdlib>

#include "runtime/kernel/format_print.h"
#include "runtime/kernel/kernel_hooks.h"

void* k7rMallocOS(uint32_t size, bool report) {
  void* block = std::malloc(size);
  if (block == nullptr && report) {
    char message[80];
    formatIntoBufferBounded(message, sizeof message, "Out of memory in k7rMallocOS allocating %d bytes",
                            static_cast<int>(size));
    reportKernelError(message);
  }
  return block;
}

void freeOSMemory(void* block) { std::free(block); }
