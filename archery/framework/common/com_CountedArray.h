#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/com_Exception.h"
#include "common/com_Referenced.h"
#include "common/com_Vector.h"

// A new counted array of `length` value-initialised items, or null when
// memory runs out or the length is negative. The caller takes the first
// reference. `Array` keeps its items in a com_Vector member `items`.
template <class Array>
Array* com_newCountedArray(int32_t length) {
  if (length < 0) return nullptr;
  Array* array = new Array();
  if (array == nullptr) return nullptr;
  if (!array->items.allocate(length) || !array->items.resize(length)) {
    delete array;
    return nullptr;
  }
  return array;
}

// Counted array of plain values (bytes, UTF-16 code units). Its class is
// com_Referenced's (it has no record of its own).
template <class Self, class T>
class com_CountedArray : public com_Referenced {
 public:
  static Self* create(int32_t length) { return com_newCountedArray<Self>(length); }
  // A new array holding a copy of `length` items.
  static Self* create(const T* source, int32_t length) {
    Self* array = create(length);
    if (array != nullptr && length > 0 && source != nullptr)
      std::memcpy(array->data(), source, sizeof(T) * static_cast<std::size_t>(length));
    return array;
  }

  int32_t length() const { return items.size(); }
  T* data() { return items.data(); }
  const T* data() const { return items.data(); }
  T& operator[](int32_t i) { return items[i]; }
  T operator[](int32_t i) const { return items[i]; }

  com_Vector<T> items;
};

// Checks a (offset, length) range of an array argument the way the stream
// and string calls do: a null array raises NullPointerException, a range
// outside it IndexOutOfBoundsException; false in both cases.
template <class Array>
bool com_checkArrayRange(const Array* array, int32_t offset, int32_t length) {
  if (array == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return false;
  }
  if (offset < 0 || length < 0 || int64_t{offset} + length > array->length()) {
    com_Exception::raise(com_Exception::IndexOutOfBoundsException);
    return false;
  }
  return true;
}
