// The engine's growable array, string and sorted map, all on the engine
// heap. Operations that allocate report failure by their result (0, or -1
// for a map insert) and leave the container unchanged; nothing throws.
// Indexes are not checked.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "ozm_Memory.h"

template <class T>
class ozm_Vector {
 public:
  ozm_Vector() = default;
  explicit ozm_Vector(int32_t count) {
    if (count > 0 && grow(count)) {
      for (int32_t i = 0; i < count; ++i) new (m_data + i) T();
      m_size = count;
    }
  }
  ozm_Vector(const ozm_Vector& other) { replace(0, 0, other.m_data, other.m_size); }
  ozm_Vector& operator=(const ozm_Vector& other) {
    if (this != &other) replace(0, m_size, other.m_data, other.m_size);
    return *this;
  }
  ~ozm_Vector() { clear(); }

  int32_t size() const { return m_size; }
  int32_t capacity() const { return m_capacity; }
  T* data() { return m_data; }
  const T* data() const { return m_data; }
  T& operator[](int32_t i) { return m_data[i]; }
  const T& operator[](int32_t i) const { return m_data[i]; }

  // Turns [position, position + oldLength) into a raw gap of newLength
  // elements for the caller to construct. Capacity grows to the larger of
  // 1.5 times its value and the need, and never shrinks here.
  int window(int32_t position, int32_t oldLength, int32_t newLength) {
    int32_t n = m_size + newLength - oldLength;
    int32_t tail = m_size - (position + oldLength);
    if (n > m_capacity) {
      int64_t newCapacity = int64_t(m_capacity) + m_capacity / 2;
      if (newCapacity < n) newCapacity = n;
      if (newCapacity <= 0 || newCapacity > INT32_MAX || uint64_t(newCapacity) * sizeof(T) > UINT32_MAX) return 0;
      T* storage = static_cast<T*>(ozm_alloc_impl(uint32_t(uint64_t(newCapacity) * sizeof(T))));
      if (storage == nullptr) return 0;
      move(storage, m_data, position);
      destroy(m_data + position, oldLength);
      move(storage + position + newLength, m_data + position + oldLength, tail);
      ozm_free_impl(m_data);
      m_data = storage;
      m_capacity = int32_t(newCapacity);
    } else {
      destroy(m_data + position, oldLength);
      move(m_data + position + newLength, m_data + position + oldLength, tail);
    }
    m_size = n;
    return 1;
  }

  // The source must not lie inside this vector.
  int replace(int32_t position, int32_t oldLength, const T* source, int32_t count) {
    if (!window(position, oldLength, count)) return 0;
    copy(m_data + position, source, count);
    return 1;
  }
  int replace(int32_t position, int32_t oldLength, const T& value, int32_t count) {
    T keep(value);  // value may be an element of this vector
    if (!window(position, oldLength, count)) return 0;
    for (int32_t i = 0; i < count; ++i) new (m_data + position + i) T(keep);
    return 1;
  }
  int insert(int32_t position, const T& value) { return replace(position, 0, value, 1); }
  int append(const T& value) { return replace(m_size, 0, value, 1); }
  int erase(int32_t position, int32_t count) { return window(position, count, 0); }

  int resize(int32_t count, const T& fill = T()) {
    if (count < m_size) return window(count, m_size - count, 0);
    return replace(m_size, 0, fill, count - m_size);
  }

  int clear() {
    destroy(m_data, m_size);
    ozm_free_impl(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    return 1;
  }

  // Moves count elements between places (overlap-safe: backwards when the
  // source lies below an overlapping destination). References are
  // copy-constructed at the destination, then released at the source.
  static void move(T* destination, T* source, int32_t count) {
    if (count <= 0 || destination == source) return;
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memmove(static_cast<void*>(destination), static_cast<const void*>(source), sizeof(T) * size_t(count));
    } else if (source < destination && destination < source + count) {
      for (int32_t i = count - 1; i >= 0; --i) {
        new (destination + i) T(source[i]);
        source[i].~T();
      }
    } else {
      for (int32_t i = 0; i < count; ++i) {
        new (destination + i) T(source[i]);
        source[i].~T();
      }
    }
  }
  // Copy-constructs count elements into raw destination slots.
  static void copy(T* destination, const T* source, int32_t count) {
    if (count <= 0) return;
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memmove(static_cast<void*>(destination), static_cast<const void*>(source), sizeof(T) * size_t(count));
    } else {
      for (int32_t i = 0; i < count; ++i) new (destination + i) T(source[i]);
    }
  }

 private:
  bool grow(int32_t capacity) {
    if (uint64_t(capacity) * sizeof(T) > UINT32_MAX) return false;
    m_data = static_cast<T*>(ozm_alloc_impl(uint32_t(uint64_t(capacity) * sizeof(T))));
    if (m_data == nullptr) return false;
    m_capacity = capacity;
    return true;
  }
  static void destroy(T* first, int32_t count) {
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (int32_t i = 0; i < count; ++i) first[i].~T();
  }

  int32_t m_size = 0;
  int32_t m_capacity = 0;
  T* m_data = nullptr;
};

// Length-counted string over an ozm_Vector; no terminator is kept except the
// one c_str writes into spare capacity.
template <class T>
class ozm_BasicString {
 public:
  ozm_BasicString() = default;
  // length -1 measures the terminated text.
  ozm_BasicString(const T* text, int32_t length) { append(text, length); }
  ozm_BasicString(const ozm_BasicString& other) = default;

  ozm_BasicString& operator=(const T* text) {
    int32_t len = measure(text, -1);
    if (m_vector.window(0, m_vector.size(), len)) ozm_Vector<T>::copy(m_vector.data(), text, len);
    return *this;
  }
  ozm_BasicString& operator=(const ozm_BasicString& other) {
    if (this != &other && m_vector.window(0, m_vector.size(), other.length()))
      ozm_Vector<T>::copy(m_vector.data(), other.data(), other.length());
    return *this;
  }

  // The source must not be this string: growth frees the old characters.
  int append(const T* text, int32_t length) {
    if (text == nullptr) return 1;
    return m_vector.replace(m_vector.size(), 0, text, measure(text, length));
  }
  int append(const ozm_BasicString& other, int32_t position, int32_t length) {
    return m_vector.replace(m_vector.size(), 0, other.data() + position, length);
  }
  int append(T c) { return m_vector.append(c); }
  int reserve(int32_t count) {
    if (count <= m_vector.capacity()) return 1;
    int32_t size = m_vector.size();
    if (!m_vector.window(size, 0, count - size)) return 0;
    return m_vector.window(size, count - size, 0);
  }
  void clear() { m_vector.window(0, m_vector.size(), 0); }

  const T* c_str() {
    static const T kEmpty[1] = {T(0)};
    int32_t size = m_vector.size();
    if (size == 0) return kEmpty;
    if (size >= m_vector.capacity()) {
      // Full: make room for the terminator with the usual growth, then
      // give the slot back so the length stays.
      if (!m_vector.window(size, 0, 1)) return kEmpty;
      m_vector.window(size, 1, 0);
    }
    m_vector.data()[size] = T(0);
    return m_vector.data();
  }

  int32_t length() const { return m_vector.size(); }
  int32_t capacity() const { return m_vector.capacity(); }
  const T* data() const { return m_vector.data(); }
  T& operator[](int32_t i) { return m_vector[i]; }
  const T& operator[](int32_t i) const { return m_vector[i]; }

 private:
  static int32_t measure(const T* text, int32_t length) {
    if (length >= 0) return length;
    int32_t n = 0;
    while (text[n] != T(0)) ++n;
    return n;
  }

  ozm_Vector<T> m_vector;
};

// A map kept as a vector of (key, value) sorted by ascending unique key.
template <class K, class V>
class ozm_VectorMap {
 public:
  struct Element {
    K key;
    V value;
  };

  // Index of the element that now holds value (an equal key is
  // overwritten), or -1 when the storage could not grow.
  int32_t insert(const K& key, const V& value) {
    int32_t i = lowerBound(key);
    if (i < m_elements.size() && m_elements[i].key == key) {
      m_elements[i].value = value;
      return i;
    }
    if (!m_elements.insert(i, Element{key, value})) return -1;
    return i;
  }
  Element* find(const K& key) {
    int32_t i = lowerBound(key);
    return (i < m_elements.size() && m_elements[i].key == key) ? &m_elements[i] : nullptr;
  }
  int32_t size() const { return m_elements.size(); }
  Element& at(int32_t i) { return m_elements[i]; }

 private:
  int32_t lowerBound(const K& key) const {
    int32_t lo = 0;
    int32_t hi = m_elements.size();
    while (lo < hi) {
      int32_t mid = lo + (hi - lo) / 2;
      if (m_elements[mid].key < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  ozm_Vector<Element> m_elements;
};
