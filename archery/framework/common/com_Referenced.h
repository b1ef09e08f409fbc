#pragma once

#include <cstddef>
#include <cstdint>

class com_ClassInfo;

// Root of every framework object. The reference count lives in the object and
// is not atomic: framework objects belong to the main thread. A new object
// starts at 0 and whoever keeps it takes a reference; a release that brings
// the count to 0 or below destroys it.
class com_Referenced {
 public:
  com_Referenced() = default;
  com_Referenced(const com_Referenced&) = delete;
  com_Referenced& operator=(const com_Referenced&) = delete;

  virtual com_ClassInfo* getClass() const;
  virtual ~com_Referenced();

  static com_ClassInfo* getClassInfo();

  void addRef() { ++m_refCount; }
  void release() {
    if (--m_refCount <= 0) delete this;
  }
  int32_t getRefCount() const { return m_refCount; }

  // Releases n counted references and clears each slot.
  static void releaseArray(com_Referenced** refs, int32_t n);

  // Framework objects live on the framework heap whichever global operators
  // a program has. Failure gives null rather than throwing, so `new` of a
  // framework class yields null and callers test it.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

 private:
  int32_t m_refCount = 0;
};
