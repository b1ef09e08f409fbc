// Services the storage layer needs from layers above it. Those layers
// install their functions during start-up on the application thread; a hook
// left null falls back to the behaviour noted beside it.
#pragma once

#include <cstdint>

struct StorageHooks {
  // Calls a game function with two word arguments on the game's terms (API
  // lock released, game stack); null: a direct call.
  int32_t (*callGameFunction)(void* function, uintptr_t first, uintptr_t second);
};

StorageHooks& storageHooks();
