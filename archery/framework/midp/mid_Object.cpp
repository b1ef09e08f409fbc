/*
 * Gives framework objects their default identity, hash and text form. toString combines the
 * virtual getClass and hashCode, so a subclass overriding either changes the text too.
 */
#include "midp/mid_Object.h"

#include <cstdio>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_Class.h"
#include "midp/mid_String.h"

com_ClassInfo* mid_Object::getClassInfo() { return com_ClassInfo::define<mid_Object, com_Referenced>("mid_Object"); }

com_ClassInfo* mid_Object::getClass() const { return getClassInfo(); }

bool mid_Object::equals(const mid_Object* other) const { return other == this; }

// Makes a new mid_Class on each call, so two calls deliver separate objects.
void mid_Object::getClassObject(mid_Class** out) const { com_store(out, new mid_Class(getClass())); }

// With 64-bit pointers the upper half is dropped, so distinct objects can share a hash; low bits
// FFFFFFF0 give -16.
int32_t mid_Object::hashCode() const {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(this)));
}

void mid_Object::toString(mid_String** out) const {
  const com_ClassInfo* record = getClass();
  char text[160];
  // snprintf cuts an overlong name to fit, keeping at most 159 characters and the terminator.
  std::snprintf(text, sizeof text, "%s@%d", record->name, static_cast<int>(hashCode()));
  mid_String::create(out, text);
}
