#pragma once

#include <utility>

#include "common/com_Cast.h"

// Owner of one counted reference, for C++ callers of the slot convention:
// pass slot() where an operation delivers an object.
template <class T>
class com_Ref {
 public:
  com_Ref() = default;
  // Takes a new reference to `object`.
  explicit com_Ref(T* object) { com_store(&m_object, object); }
  com_Ref(const com_Ref& other) { com_store(&m_object, other.m_object); }
  com_Ref(com_Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  com_Ref& operator=(const com_Ref& other) {
    com_store(&m_object, other.m_object);
    return *this;
  }
  com_Ref& operator=(com_Ref&& other) noexcept {
    if (this != &other) {
      com_clear(&m_object);
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  ~com_Ref() { com_clear(&m_object); }

  T** slot() { return &m_object; }
  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  void reset(T* object = nullptr) { com_store(&m_object, object); }

 private:
  T* m_object = nullptr;
};
