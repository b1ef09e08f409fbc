// Helpers of the objects that extend find, findAll and getReferences over
// the objects they hold.
#pragma once

#include "qv_QVBase.h"

namespace qv {

// Appends one reference when the array owns its storage (a view is left
// as it is).
inline void appendReferenceTo(QVBaseArray& array, QVBaseImpl* object) {
  if (array.owns()) array.append(object);
}

// Appends unless the array already holds that very object (searched from
// its end, where the latest appends are) or is a view. Returns whether it
// appended.
inline bool appendUnique(QVBaseArray& array, QVBaseImpl* object) {
  if (!array.owns()) return false;
  for (int32_t i = array.length() - 1; i >= 0; --i)
    if (array[i].get() == object) return false;
  array.append(object);
  return true;
}

// getReferences' step: a null array only counts.
inline void appendReferenceTo(QVBaseArray* array, QVBaseImpl* object) {
  if (array != nullptr) appendReferenceTo(*array, object);
}

// findAll's step for one held object: appended (once) when its class
// matches, then searched itself. Returns how many were appended.
inline int32_t findAllIn(QVBaseImpl* object, int32_t typeMask, QVBaseArray& found) {
  if (object == nullptr) return 0;
  int32_t added = 0;
  if (isOfClass(object->getO3DType(), typeMask) && appendUnique(found, object)) ++added;
  return added + object->findAll(typeMask, found);
}

}  // namespace qv
