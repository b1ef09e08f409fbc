#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/com_Heap.h"
#include "common/com_Referenced.h"

// The framework's growable array of plain items (bytes, characters, ints,
// fixed-size records) or of counted references. Storage comes from com_Heap.
// Items are moved bytewise, so T must be trivially copyable. A vector of
// pointers to framework objects counts its references: removed items are
// released, moved ones keep their reference and new slots start null.
template <class T>
class com_Vector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr bool Counted = std::is_pointer_v<T> && std::is_base_of_v<com_Referenced, std::remove_pointer_t<T>>;

  com_Vector() = default;
  com_Vector(const com_Vector&) = delete;
  com_Vector& operator=(const com_Vector&) = delete;
  ~com_Vector() {
    window(0, count, 0);
    com_Heap::free(items, "", 0);
  }

  int32_t size() const { return count; }
  int32_t getCapacity() const { return capacity; }
  T* data() { return items; }
  const T* data() const { return items; }
  T& operator[](int32_t i) { return items[i]; }
  const T& operator[](int32_t i) const { return items[i]; }

  // Grows the capacity to exactly `minimum` when it is smaller.
  bool allocate(int32_t minimum) {
    if (minimum <= capacity) return true;
    return reallocate(minimum);
  }

  // Replaces `removed` items at `index` by `inserted` new zeroed slots.
  // When the needed count exceeds the capacity, the capacity becomes
  // needed + needed / 2. False (nothing changed) for a range outside the
  // items or when memory runs out.
  bool window(int32_t index, int32_t removed, int32_t inserted) {
    if (index < 0 || removed < 0 || inserted < 0 || index > count || removed > count - index) return false;
    const int64_t needed = int64_t{count} - removed + inserted;
    if (needed > INT32_MAX / 2) return false;
    T* fresh = nullptr;
    int32_t freshCapacity = 0;
    if (needed > capacity) {
      const int32_t n = static_cast<int32_t>(needed);
      freshCapacity = n + n / 2;
      fresh = static_cast<T*>(com_Heap::alloc(sizeof(T) * static_cast<std::size_t>(freshCapacity), "", 0));
      if (fresh == nullptr) return false;
    }
    if constexpr (Counted) {
      for (int32_t i = index; i < index + removed; ++i) {
        T old = items[i];
        items[i] = nullptr;
        if (old != nullptr) old->release();
      }
    }
    if (fresh != nullptr) {
      adopt(fresh, freshCapacity, index, removed, inserted, static_cast<int32_t>(needed));
      return true;
    }
    const int32_t tail = count - index - removed;
    if (tail > 0 && removed != inserted)
      std::memmove(items + index + inserted, items + index + removed, sizeof(T) * tail);
    if (inserted > 0) std::memset(static_cast<void*>(items + index), 0, sizeof(T) * inserted);
    count = static_cast<int32_t>(needed);
    return true;
  }

  bool insert(int32_t index, const T* source, int32_t n) { return replace(index, 0, source, n); }

  bool append(const T* source, int32_t n) { return insert(count, source, n); }

  bool append(T item) { return insert(count, &item, 1); }

  // Replaces `removed` items at `index` by n items from `source`.
  bool replace(int32_t index, int32_t removed, const T* source, int32_t n) {
    // A source inside this vector moves or dies with the window: copy it
    // out first.
    if (n > 0 && source != nullptr && items != nullptr && source + n > items && source < items + capacity) {
      T* copy = static_cast<T*>(com_Heap::alloc(sizeof(T) * static_cast<std::size_t>(n), "", 0));
      if (copy == nullptr) return false;
      std::memcpy(static_cast<void*>(copy), source, sizeof(T) * n);
      const bool done = replace(index, removed, copy, n);
      com_Heap::free(copy, "", 0);
      return done;
    }
    if (!window(index, removed, n)) return false;
    copyIn(index, source, n);
    return true;
  }

  // Moves n items from `from` to `to` inside the vector (overlap allowed).
  void move(int32_t to, int32_t from, int32_t n) {
    if (n > 0) std::memmove(items + to, items + from, sizeof(T) * n);
  }

  bool resize(int32_t n) {
    if (n < 0) return false;
    return n > count ? window(count, 0, n - count) : window(n, count - n, 0);
  }

  void clear() { window(0, count, 0); }

  bool trimToSize() {
    if (capacity == count) return true;
    return reallocate(count);
  }

 private:
  void copyIn(int32_t index, const T* source, int32_t n) {
    if (n <= 0) return;
    if (source != nullptr) std::memmove(items + index, source, sizeof(T) * n);
    if constexpr (Counted) {
      for (int32_t i = index; i < index + n; ++i)
        if (items[i] != nullptr) items[i]->addRef();
    }
  }

  // Storage of exactly `newCapacity` items holding the current ones.
  bool reallocate(int32_t newCapacity) {
    if (newCapacity == 0) {
      com_Heap::free(items, "", 0);
      items = nullptr;
      capacity = 0;
      return true;
    }
    T* fresh = static_cast<T*>(com_Heap::alloc(sizeof(T) * static_cast<std::size_t>(newCapacity), "", 0));
    if (fresh == nullptr) return false;
    adopt(fresh, newCapacity, count, 0, 0, count);
    return true;
  }

  // Moves to `fresh` the items before `index` and those after the removed
  // run, with `inserted` zeroed slots between, and frees the old storage.
  void adopt(T* fresh, int32_t freshCapacity, int32_t index, int32_t removed, int32_t inserted, int32_t newCount) {
    if (index > 0) std::memcpy(static_cast<void*>(fresh), items, sizeof(T) * index);
    const int32_t tail = count - index - removed;
    if (tail > 0) std::memcpy(static_cast<void*>(fresh + index + inserted), items + index + removed, sizeof(T) * tail);
    if (inserted > 0) std::memset(static_cast<void*>(fresh + index), 0, sizeof(T) * inserted);
    com_Heap::free(items, "", 0);
    items = fresh;
    capacity = freshCapacity;
    count = newCount;
  }

  int32_t count = 0;
  int32_t capacity = 0;
  T* items = nullptr;
};
