// Identities of render-state objects for the renderer's GL state cache.
// An address names a freed object's successor too, so the cache keys
// state by a number that no later object gets.
#pragma once

#include <cstdint>

namespace qv {

// The next serial, from 1 up, on any thread. 0 is never handed out, so it
// can stand for "no object". Wraps only after 2^32 state objects.
uint32_t nextStateSerial();

}  // namespace qv
