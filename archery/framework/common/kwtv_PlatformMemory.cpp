/*
 * Passes requests to malloc and free, and reports a failed request with its size and origin before
 * returning null.
 */
#include "common/kwtv_PlatformMemory.h"

#include <cstdlib>

#include "common/com_LogStream.h"

void* kwtv_platformMalloc(std::size_t size, const char* sourceFile, int32_t line) {
  void* block = std::malloc(size);
  if (block == nullptr) {
    // No allocation may happen here: the caller may hold the heap lock.
    com_LogStream& log = com_LogStream::get(com_LogStream::Error);
    // The log gathers into static and stack buffers, but an installed sink runs inside these
    // calls, so it must not allocate either.
    log.write("Not enough memory, allocating ").write(static_cast<int32_t>(size)).write(" bytes failed\n");
    log.write("Platform memory allocation = ").write(static_cast<int32_t>(size)).write("\n");
    log.write("Platform memory allocation from = ").write(sourceFile != nullptr ? sourceFile : "").write("\n");
    log.write("Platform memory allocation line = ").write(line).write("\n");
  }
  return block;
}

void kwtv_platformFree(void* block) { std::free(block); }
