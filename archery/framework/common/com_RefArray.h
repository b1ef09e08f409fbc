#pragma once

#include <cstdint>

#include "common/com_Referenced.h"
#include "common/com_Vector.h"

// Counted array of counted references; its slots start null and it releases
// what it holds.
class com_RefArray : public com_Referenced {
 public:
  // A new array of `length` null slots, or null.
  static com_RefArray* create(int32_t length);

  int32_t length() const { return items.size(); }
  com_Referenced* get(int32_t i) const { return items[i]; }
  // Stores with a counted reference; the previous item is released.
  void set(int32_t i, com_Referenced* object);

  com_Vector<com_Referenced*> items;
};
