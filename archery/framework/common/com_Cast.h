#pragma once

#include <type_traits>

#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Referenced.h"

// Reference counting, slots and guarded casts for any framework type: classes
// on com_Referenced directly, interfaces through their object's class record.

// The com_Referenced part of the object that `p` points into.
template <class T>
com_Referenced* com_referencedOf(T* p) {
  if (p == nullptr) return nullptr;
  if constexpr (std::is_base_of_v<com_Referenced, T>) {
    return static_cast<com_Referenced*>(p);
  } else {
    com_ClassInfo* record = p->getClass();
    int32_t fromStatic = 0;
    int32_t toReferenced = 0;
    if (!com_ClassInfo::findBase(record, T::getClassInfo(), &fromStatic) ||
        !com_ClassInfo::findBase(record, com_Referenced::getClassInfo(), &toReferenced))
      return nullptr;
    char* whole = reinterpret_cast<char*>(p) - fromStatic;
    return reinterpret_cast<com_Referenced*>(whole + toReferenced);
  }
}

template <class T>
void com_addRef(T* p) {
  if (com_Referenced* r = com_referencedOf(p)) r->addRef();
}

template <class T>
void com_release(T* p) {
  if (com_Referenced* r = com_referencedOf(p)) r->release();
}

// Stores `object` into the caller's slot. The new reference is taken before
// the old one is released, so storing a slot's own object keeps it alive.
template <class T, class U>
void com_store(T** slot, U* object) {
  T* value = object;
  com_addRef(value);
  T* old = *slot;
  *slot = value;
  com_release(old);
}

template <class T>
void com_clear(T** slot) {
  T* old = *slot;
  *slot = nullptr;
  com_release(old);
}

// Instance test of x against T; false for null.
template <class T, class S>
bool com_isInstance(S* x) {
  if (x == nullptr) return false;
  int32_t offset = 0;
  return com_ClassInfo::findBase(x->getClass(), T::getClassInfo(), &offset);
}

// Guarded cast: null for a null source (nothing raised); the adjusted pointer
// with a counted reference when the object is a T; else null and a pending
// ClassCastException. The adjustment is P + offset(R, T) - offset(R, S) with
// R the object's dynamic class record.
template <class T, class S>
void com_guardedCast(T** slot, S* source) {
  if (source == nullptr) {
    com_clear(slot);
    return;
  }
  com_ClassInfo* record = source->getClass();
  int32_t toTarget = 0;
  int32_t toSource = 0;
  if (!com_ClassInfo::findBase(record, T::getClassInfo(), &toTarget) ||
      !com_ClassInfo::findBase(record, S::getClassInfo(), &toSource)) {
    com_Exception::raise(com_Exception::ClassCastException);
    com_clear(slot);
    return;
  }
  char* adjusted = reinterpret_cast<char*>(source) + toTarget - toSource;
  com_store(slot, reinterpret_cast<T*>(adjusted));
}
