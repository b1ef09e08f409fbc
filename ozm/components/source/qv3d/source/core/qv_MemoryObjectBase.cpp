#include "qv_MemoryObjectBase.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"

namespace qv {

void* MemoryObject::operator new(size_t size) {
  void* ptr = size <= UINT32_MAX ? ozm_alloc_impl(uint32_t(size)) : nullptr;
  QV_REQUIRE(ptr, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  return ptr;
}

// Both hooks are sequentially consistent read-modify-writes, i.e. full
// barriers on either side, so a loader thread's writes to an object are
// visible to the thread that takes the object over by reference.
void intrusive_ptr_add_ref(MemoryObject* object) {
  if (object != nullptr) object->m_refCount.fetch_add(1, std::memory_order_seq_cst);
}

void intrusive_ptr_release(MemoryObject* object) {
  if (object != nullptr && object->m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1) delete object;
}

}  // namespace qv
