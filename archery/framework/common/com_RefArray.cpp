/*
 * Creates counted arrays and swaps slots, adding the new reference first so that re-storing the
 * same object cannot destroy it.
 */
#include "common/com_RefArray.h"

#include "common/com_CountedArray.h"

com_RefArray* com_RefArray::create(int32_t length) { return com_newCountedArray<com_RefArray>(length); }

void com_RefArray::set(int32_t i, com_Referenced* object) {
  if (object != nullptr) object->addRef();
  com_Referenced* old = items[i];
  items[i] = object;
  if (old != nullptr) old->release();
}
