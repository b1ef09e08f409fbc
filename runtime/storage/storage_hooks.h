// Services the storage layer needs from layers above it (the configuration
// reader, the game heaps, calls into game code). Those layers install their
// functions during start-up on the application thread; a hook left null
// falls back to the behaviour noted beside it.
#pragma once

#include <cstdint>

struct StorageHooks {
  // A string key of section [k7r]; null (and a null hook): the key is absent.
  const char* (*readConfigString)(const char* key);
  // The game heap while a game runs; null hooks: OS memory.
  void* (*allocateGameMemory)(uint32_t size);
  void* (*reallocateGameMemory)(void* block, uint32_t size);
  void (*freeGameMemory)(void* block);
  // Calls a game function with two word arguments on the game's terms (API
  // lock released); null: a direct call.
  int32_t (*callGameFunction)(void* function, uintptr_t first, uintptr_t second);
};

StorageHooks& storageHooks();

const char* readStorageConfigString(const char* key);
