/*
 * Holds the process-wide hook table, whose hooks stay null until a layer installs them.
 */
#include "runtime/storage/storage_hooks.h"

StorageHooks& storageHooks() {
  static StorageHooks hooks{};
  return hooks;
}
