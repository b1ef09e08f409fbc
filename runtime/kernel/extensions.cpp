#include "runtime/kernel/extensions.h"

#include <cstdarg>
#include <cstring>

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/thread_core.h"

namespace k7r {

namespace {

struct ExtensionRegistry {
  void* debugHeap;  // guarded block of the debug-heap extension, null until made
  int32_t count;
  ExtensionRecord records[kMaxExtensions];
};

ExtensionRegistry registry;

void recordExtError(int32_t code) { setSubsystemError(kErrorIndexExt, code, 1); }

bool insideInternalUse() {
  ThreadState* state = getThreadState();
  return state != nullptr && state->internalUseDepth > 0;
}

void thunkTable(ExtensionRecord& record) {
  const uint32_t slots = record.tableSize / sizeof(void*);
  for (uint32_t i = 0; i < slots; ++i) {
    const uint32_t flags = record.flags != nullptr ? record.flags[i] : 0;
    // Result size 8: every extension function may return two words.
    record.functions[i] = hostServices().makeDynamicThunk(record.functions[i], 8, (flags & kExtensionSlotFast) != 0,
                                                          (flags & kExtensionSlotNoLock) != 0);
  }
  record.thunked = 1;
}

// Frees what a record owns: its state block and its table copies.
void releaseRecord(ExtensionRecord& record) {
  freeOSMemory(record.stateBlock);
  freeLoaderMemory(record.functions);
  freeLoaderMemory(record.flags);
  record = ExtensionRecord{};
}

}  // namespace

int initExtensions() {
  initLoaderHeap();
  claimStateBlock(kStateBlockExtensions, &registry, sizeof registry);
  if (registry.count > 0) return 0;
  hostServices().registerBuiltInExtensions();
  return 0;
}

void terminateExtensions() {
  for (int32_t i = 0; i < registry.count; ++i) {
    ExtensionRecord& record = registry.records[i];
    if (record.initialised && record.terminate != nullptr) record.terminate();
    // Every record's state block and table copies go, not only those of
    // records with a terminate callback: otherwise each game image would
    // leave them behind in the loader heap and the OS memory.
    releaseRecord(record);
  }
  registry.count = 0;
  if (registry.debugHeap != nullptr) freeOSGuardedMemory(registry.debugHeap);
  registry.debugHeap = nullptr;
  releaseStateBlock(kStateBlockExtensions, &registry, sizeof registry);
}

void registerExtension(const char* name, void* const* functions, uint32_t tableSize, const uint32_t* flags,
                       int (*init)(), void (*terminate)(), uint32_t stateBlockSize) {
  if (name == nullptr || registry.count >= kMaxExtensions) return;
  ExtensionRecord record{};
  record.nameHash = hashNameNoCase(name);
  record.name = name;
  record.init = init;
  record.terminate = terminate;
  record.stateBlockSize = stateBlockSize;
  record.tableSize = tableSize;
  // One 32-bit flags word per slot: the same byte size as the table on the
  // TV, half of it where pointers are 64 bits wide.
  const uint32_t flagsSize = tableSize / sizeof(void*) * sizeof(uint32_t);
  if (tableSize != 0) {
    record.functions = static_cast<void**>(allocLoaderMemory(tableSize));
    if (flags != nullptr) record.flags = static_cast<uint32_t*>(allocLoaderMemory(flagsSize));
    // The loader heap reported the failure; an extension with a missing
    // table must not be found with a table size that reads past nothing.
    if (record.functions == nullptr || (flags != nullptr && record.flags == nullptr)) {
      freeLoaderMemory(record.functions);
      freeLoaderMemory(record.flags);
      return;
    }
    std::memcpy(record.functions, functions, tableSize);
    if (flags != nullptr) std::memcpy(record.flags, flags, flagsSize);
  }
  registry.records[registry.count++] = record;
}

int lookupExtension(const char* name, uint32_t nameHash, void* out, uint32_t count) {
  (void)name;
  if (out != nullptr && count == 0) {
    recordExtError(1);
    return 1;
  }
  ExtensionRecord* record = findExtensionRecord(nameHash);
  if (record == nullptr) {
    recordExtError(4);
    return 1;
  }
  if (record->initFailed) return 1;
  if (!record->initialised) {
    if (record->stateBlockSize != 0) {
      record->stateBlock = k7rMallocOS(record->stateBlockSize, true);
      if (record->stateBlock == nullptr) {
        record->initFailed = 1;
        return 1;
      }
      std::memset(record->stateBlock, 0, record->stateBlockSize);
    }
    if (record->init != nullptr && record->init() == 1) {
      freeOSMemory(record->stateBlock);
      record->stateBlock = nullptr;
      record->initFailed = 1;
      return 1;
    }
    record->initialised = 1;
  }
  if (!record->thunked && isGameRunning() && !insideInternalUse()) thunkTable(*record);
  if (count > record->tableSize) {
    recordExtError(1);
    return 1;
  }
  if (out != nullptr) std::memcpy(out, record->functions, count);
  return 0;
}

int getExtension(const char* name, void* out, uint32_t count) {
  if (name == nullptr) {
    recordExtError(1);
    return 1;
  }
  return lookupExtension(name, hashNameNoCase(name), out, count);
}

int getExtensionByHash(uint32_t nameHash, void* out, uint32_t count) {
  return lookupExtension(nullptr, nameHash, out, count);
}

int isExtensionInitialised(uint32_t nameHash) {
  ExtensionRecord* record = findExtensionRecord(nameHash);
  return record != nullptr ? record->initialised : 0;
}

ExtensionRecord* findExtensionRecord(uint32_t nameHash) {
  for (int32_t i = 0; i < registry.count; ++i) {
    if (registry.records[i].nameHash == nameHash) return &registry.records[i];
  }
  return nullptr;
}

ErrorSlot* extensionErrorSlot(uint32_t nameHash) {
  ExtensionRecord* record = findExtensionRecord(nameHash);
  return record != nullptr ? &record->error : nullptr;
}

// Seams for a port that starts extensions with the runtime: this host has
// none, so both hand back their argument.
int32_t extStartupHook(int32_t value) { return value; }
int32_t extSettingsHook(int32_t value) { return value; }

void** extensionDebugHeapSlot() { return &registry.debugHeap; }

void extSetError(uint32_t nameHash, int32_t code, int32_t severity) { setSubsystemError(nameHash, code, severity); }

int32_t extTakeError(uint32_t nameHash) { return takeSubsystemError(nameHash); }

void* extGetStateBlock(uint32_t nameHash) {
  ExtensionRecord* record = findExtensionRecord(nameHash);
  return record != nullptr ? record->stateBlock : nullptr;
}

int extPostEvent(uint32_t subsystem, int32_t id, const void* data, uint32_t dataSize, uint32_t instance, bool oneShot,
                 GameFunction completion, void* completionUserData) {
  return postCallbackEvent(subsystem, id, data, dataSize, instance, oneShot, completion, completionUserData);
}

int extAddCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive) {
  // From the platform's thread (no game thread of its own), the callback
  // belongs to the game thread whose platform call is in progress.
  GameThread* owner = currentGameThread();
  if (owner == nullptr) owner = hostServices().platformCallOwner();
  return addCallbackForThread(subsystem, idCount, id, function, userData, exclusive, owner);
}

int extAddDirectCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData,
                         bool exclusive) {
  return addDirectCallback(subsystem, idCount, id, function, userData, exclusive);
}

int extRemoveCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, uint32_t instance) {
  return removeCallback(subsystem, idCount, id, function, instance);
}

uint64_t extCallPlatformFunction(void* function, int32_t count, ...) {
  uintptr_t words[kMaxPlatformCallWords] = {};
  if (count < 0) count = 0;
  if (count > kMaxPlatformCallWords) count = kMaxPlatformCallWords;
  va_list list;
  va_start(list, count);
  for (int32_t i = 0; i < count; ++i) words[i] = va_arg(list, uintptr_t);
  va_end(list);
  return callPlatformFunction(reinterpret_cast<PlatformFunction>(function), false, count, words);
}

}  // namespace k7r
