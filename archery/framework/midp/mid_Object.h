#pragma once

#include <cstdint>

#include "common/com_Referenced.h"

class mid_Class;
class mid_String;

// Base of nearly every framework class (mid_String and the arrays stand on
// com_Referenced alone). Operations that produce an object deliver it through
// a caller's slot, which then holds one counted reference.
class mid_Object : public com_Referenced {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Identity.
  virtual bool equals(const mid_Object* other) const;
  virtual void getClassObject(mid_Class** out) const;
  // The object's address as a 32-bit value.
  virtual int32_t hashCode() const;
  // Class name, '@' and the decimal hash code.
  virtual void toString(mid_String** out) const;
};
