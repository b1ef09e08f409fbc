// Creation of engine objects on the engine heap, release of reference
// arrays, and the typed numeric buffer of engine calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "ozm_Error.h"
#include "ozm_Memory.h"

namespace qv {

template <class T>
struct factory {
  // Throws type 1 ("!ptr") when the heap is exhausted; a throwing
  // constructor gets its block back before the exception passes on.
  template <class... Args>
  static T* make(Args&&... args) {
    static_assert(alignof(T) <= ozm_heapAlignment, "the heap places blocks only on its own alignment");
    void* ptr = ozm_alloc_impl(uint32_t(sizeof(T)));
    OZM_REQUIRE(ptr, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!ptr");
    try {
      return new (ptr) T(std::forward<Args>(args)...);
    } catch (...) {
      ozm_free_impl(ptr);
      throw;
    }
  }
};

}  // namespace qv

// Releases one reference of each non-null element (the element type's
// intrusive_ptr_release, found by argument lookup), then frees the array.
template <class T>
void QV_DELETE_ARRAY(T** array, int32_t count) {
  if (array == nullptr) return;
  for (int32_t i = 0; i < count; ++i)
    if (array[i] != nullptr) intrusive_ptr_release(array[i]);
  ozm_free_impl(array);
}

// Typed buffer of plain numbers: data, element count, owns flag. An owning
// buffer frees its data; a non-owning one is a view. Copying an owning
// buffer copies the elements; copying a view gives another view of the same
// elements. Allocation failures leave an empty buffer; nothing throws.
template <class T>
class m3g_MemBuffer {
 public:
  explicit m3g_MemBuffer(int32_t count = 0) {
    if (count > 0) {
      m_data = allocate(count);
      if (m_data != nullptr) m_length = count;
    }
  }
  m3g_MemBuffer(T* data, int32_t length, bool owns) : m_data(data), m_length(length), m_owns(owns ? 1 : 0) {}
  m3g_MemBuffer(const m3g_MemBuffer& other) { assignFrom(other); }
  m3g_MemBuffer& operator=(const m3g_MemBuffer& other) {
    if (this != &other) {
      free();
      assignFrom(other);
    }
    return *this;
  }
  ~m3g_MemBuffer() { free(); }

  // 1 on success; on failure 0 with the buffer as it was.
  int reallocate(int32_t count) {
    if (count < 0 || count == m_length) return 1;
    if (count == 0) {
      free();
      return 1;
    }
    T* storage = allocate(count);
    if (storage == nullptr) return 0;
    std::memset(static_cast<void*>(storage), 0, sizeof(T) * size_t(count));
    int32_t keep = count < m_length ? count : m_length;
    if (keep > 0) std::memcpy(static_cast<void*>(storage), m_data, sizeof(T) * size_t(keep));
    free();
    m_data = storage;
    m_length = count;
    m_owns = 1;
    return 1;
  }

  void free() {
    if (m_owns && m_length != 0) ozm_free_impl(m_data);
    m_data = nullptr;
    m_length = 0;
  }

  T* data() { return m_data; }
  const T* data() const { return m_data; }
  int32_t length() const { return m_length; }
  bool owns() const { return m_owns != 0; }
  T& operator[](int32_t i) { return m_data[i]; }
  const T& operator[](int32_t i) const { return m_data[i]; }

 private:
  static T* allocate(int32_t count) {
    uint64_t bytes = uint64_t(count) * sizeof(T);
    if (bytes > UINT32_MAX) return nullptr;
    return static_cast<T*>(ozm_alloc_impl(uint32_t(bytes)));
  }

  void assignFrom(const m3g_MemBuffer& other) {
    m_owns = other.m_owns;
    if (other.m_owns && other.m_length > 0) {
      m_data = allocate(other.m_length);
      if (m_data != nullptr) {
        std::memcpy(static_cast<void*>(m_data), other.m_data, sizeof(T) * size_t(other.m_length));
        m_length = other.m_length;
      }
    } else {
      m_data = other.m_data;
      m_length = other.m_length;
    }
  }

  T* m_data = nullptr;
  int32_t m_length = 0;
  uint8_t m_owns = 1;
};
