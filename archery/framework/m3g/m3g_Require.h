#pragma once

#include "common/com_Exception.h"

// The scene graph's one precondition check: written with the condition that
// must hold. When it does not, `exception` is raised (it stays pending only
// if nothing else is) and the caller returns its neutral value.
inline bool m3g_require(bool condition, const char* exception) {
  if (!condition) com_Exception::raise(exception);
  return condition;
}
