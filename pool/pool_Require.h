// The pool layer's one precondition helper. Game code reports a broken
// precondition as std::invalid_argument (the layer's errors are standard
// exceptions); the text names the condition that had to hold.
#pragma once

#include <stdexcept>

namespace pool {

inline void require(bool condition, const char* whatMustHold) {
  if (!condition) throw std::invalid_argument(whatMustHold);
}

}  // namespace pool
