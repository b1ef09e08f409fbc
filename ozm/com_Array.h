// Fixed-length arrays through which engine calls pass object lists, and the
// plain pair. Storage comes from the engine heap.
#pragma once

#include <cstdint>
#include <new>

#include "ozm_Error.h"
#include "ozm_Log.h"
#include "ozm_Memory.h"

template <class A, class B>
struct com_Pair {
  A first;
  B second;
  // Members are destroyed in reverse order: second, then first.
};

// Elements are object references (boost::intrusive_ptr) or plain values.
// An owning array holds its storage and one reference per element; a
// non-owning array is a view of someone else's elements and never frees or
// releases them. Allocation failures throw ozm::Exception type 1.
template <class T>
class com_Array {
 public:
  com_Array() = default;
  com_Array(T* data, int32_t length, bool owns)
      : m_data(data), m_length(length), m_capacity(length), m_owns(owns ? 1 : 0) {}
  com_Array(const com_Array& other) { assignFrom(other); }
  com_Array& operator=(const com_Array& other) {
    if (this != &other) {
      free();
      assignFrom(other);
    }
    return *this;
  }
  ~com_Array() { free(); }

  // Releases what is held, then count (at least 1) empty slots.
  void allocate(int32_t count) {
    release();
    m_data = newStorage(count);
    m_length = count;
    m_capacity = count;
    m_owns = 1;
  }

  // Keeps the first min(count, length) elements in new storage; 0 empties
  // the array; a negative count changes nothing.
  void reallocate(int32_t count) {
    if (count < 0 || count == m_length) return;
    if (count == 0) {
      release();
      return;
    }
    T* storage = newStorage(count);
    int32_t keep = count < m_length ? count : m_length;
    _mem_copy(storage, m_data, keep);
    release();
    m_data = storage;
    m_length = count;
    m_capacity = count;
    m_owns = 1;
  }

  // Adds one element at the end of an owning array. Storage grows by half
  // again (at least 4 slots) and is reused until full, so n appends cost
  // O(n) copies rather than O(n^2). A view must not call it.
  void append(const T& value) {
    if (m_length == m_capacity) {
      int64_t grown = int64_t(m_capacity) + m_capacity / 2;
      int32_t capacity = grown < 4 ? 4 : grown > INT32_MAX ? INT32_MAX : int32_t(grown);
      T* storage = newStorage(capacity);
      _mem_copy(storage, m_data, m_length);
      int32_t length = m_length;
      release();
      m_data = storage;
      m_length = length;
      m_capacity = capacity;
      m_owns = 1;
    }
    m_data[m_length++] = value;
  }

  // Element-wise assignment: each source reference gains one, each
  // overwritten destination reference loses one.
  static void _mem_copy(T* destination, const T* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
  }

  void free() {
    release();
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
  static T* newStorage(int32_t count) {
    uint64_t bytes = uint64_t(count > 0 ? count : 0) * sizeof(T);
    T* storage = bytes <= UINT32_MAX ? static_cast<T*>(ozm_alloc_impl(uint32_t(bytes))) : nullptr;
    if (storage == nullptr || count <= 0) {
      ozm_free_impl(storage);
      ozm_log_internal(0, "Exception thrown at file: %s, line: %d\n", __FILE__, __LINE__);
      ozm_PushExceptionInternal(KW_OZM_EXCEPTION_OUT_OF_MEMORY, 0);
    }
    for (int32_t i = 0; i < count; ++i) new (storage + i) T();
    return storage;
  }

  // Drops owned elements and storage (the spare slots too); a view only
  // forgets.
  void release() {
    if (m_owns && m_data != nullptr) {
      for (int32_t i = 0; i < m_capacity; ++i) m_data[i].~T();
      ozm_free_impl(m_data);
    }
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
  }

  void assignFrom(const com_Array& other) {
    m_owns = other.m_owns;
    if (other.m_owns && other.m_data != nullptr && other.m_length > 0) {
      m_data = newStorage(other.m_length);
      m_length = other.m_length;
      _mem_copy(m_data, other.m_data, m_length);
    } else {
      m_data = other.m_data;
      m_length = other.m_length;
    }
    m_capacity = m_length;
  }

  T* m_data = nullptr;
  int32_t m_length = 0;
  // Constructed slots of owned storage: the first m_length are the
  // elements, the rest stay empty (default values) for append to fill.
  int32_t m_capacity = 0;
  uint8_t m_owns = 1;
};
