/*
 * Wraps malloc, realloc and free so that a failed request sets the out-of-memory flag even when
 * the caller asked for no report. A report goes through the installed host services, so where it
 * ends up depends on the active table.
 */
#include "runtime/kernel/os_memory.h"

#include <cstdlib>

#include "runtime/kernel/format_print.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"

namespace k7r {

namespace {

// Formats into a stack buffer, so the message text needs no block from the allocator that has just
// failed.
void reportOutOfMemory(const char* format, uint32_t size) {
  char message[80];
  formatIntoBufferBounded(message, sizeof message, format, static_cast<int>(size));
  hostServices().reportRuntimeError(message);
}

}  // namespace

void* k7rMallocOS(uint32_t size, bool report) {
  void* block = std::malloc(size);
  if (block == nullptr) {
    if (report) reportOutOfMemory("Out of memory in k7rMallocOS allocating %d bytes", size);
    setOutOfMemoryFlag();
  }
  return block;
}

void* k7rReallocOS(void* block, uint32_t size, bool report) {
  void* moved = std::realloc(block, size);
  if (moved == nullptr) {
    if (report) reportOutOfMemory("Out of memory in k7rReallocOS allocating %d bytes", size);
    setOutOfMemoryFlag();
  }
  return moved;
}

void freeOSMemory(void* block) { std::free(block); }

}  // namespace k7r
