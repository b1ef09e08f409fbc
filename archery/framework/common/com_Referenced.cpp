/*
 * Gives framework objects their class record, bulk release and storage from com_Heap.
 */
#include "common/com_Referenced.h"

#include "common/com_ClassInfo.h"
#include "common/com_Heap.h"

com_ClassInfo* com_Referenced::getClassInfo() { return com_ClassInfo::define<com_Referenced>("com_Referenced"); }

com_ClassInfo* com_Referenced::getClass() const { return getClassInfo(); }

com_Referenced::~com_Referenced() = default;

void com_Referenced::releaseArray(com_Referenced** refs, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    com_Referenced* ref = refs[i];
    // The slot is cleared before the release, so code run by the destructor finds null here rather
    // than a dying object.
    refs[i] = nullptr;
    if (ref != nullptr) ref->release();
  }
}

void* com_Referenced::operator new(std::size_t size) noexcept { return com_Heap::alloc(size, "", 0); }

void com_Referenced::operator delete(void* block) noexcept { com_Heap::free(block, "", 0); }
