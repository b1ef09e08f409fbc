#include "runtime/storage/storage_hooks.h"

StorageHooks& storageHooks() {
  static StorageHooks hooks{};
  return hooks;
}

const char* readStorageConfigString(const char* key) {
  auto* read = storageHooks().readConfigString;
  return read != nullptr ? read(key) : nullptr;
}
