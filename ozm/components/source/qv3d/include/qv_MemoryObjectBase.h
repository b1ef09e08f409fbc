// The reference-counted root of every engine object.
//
// The runtime layer's qv_MemoryObject.h already holds qv::factory (the heap
// placement of engine objects), so the class itself lives in this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <boost/intrusive_ptr.hpp>

#include "ozm_Memory.h"
#include "qv_MemoryObject.h"

namespace qv {

class MemoryObject;
void intrusive_ptr_add_ref(MemoryObject* object);
void intrusive_ptr_release(MemoryObject* object);

// Objects start with a count of 0 and live from the moment the first
// boost::intrusive_ptr takes them; the release that brings the count to 0
// destroys them through the virtual destructor. Only the count is
// thread-safe: references may be taken and dropped on any thread (loader
// threads hand finished scenes to the main thread), everything else of an
// engine object is used by one thread at a time.
class MemoryObject {
 public:
  MemoryObject() = default;
  // A copy is a new object: its count starts at 0 whatever the source's.
  MemoryObject(const MemoryObject&) {}
  MemoryObject& operator=(const MemoryObject&) { return *this; }
  virtual ~MemoryObject() = default;

  int32_t getRefCount() const { return m_refCount.load(std::memory_order_acquire); }

  // Engine objects live on the engine heap. qv::factory places them there;
  // the deleting destructor hands the block back to the same heap.
  static void* operator new(size_t size);
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* block) noexcept { ozm_free_impl(block); }
  static void operator delete(void*, void*) noexcept {}

 private:
  friend void intrusive_ptr_add_ref(MemoryObject* object);
  friend void intrusive_ptr_release(MemoryObject* object);

  std::atomic<int32_t> m_refCount{0};
};

// Makes an engine object on the engine heap and takes the first reference.
// Throws type 1 ("!ptr") when the heap is exhausted.
template <class T, class... Args>
boost::intrusive_ptr<T> makeObject(Args&&... args) {
  return boost::intrusive_ptr<T>(factory<T>::make(std::forward<Args>(args)...));
}

}  // namespace qv
