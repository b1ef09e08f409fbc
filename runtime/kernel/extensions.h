// Extension registry (Ext subsystem, bit 0x8000000, error index 24).
//
// Optional groups of functions that a game asks for by name at run time.
// All are built into the host and registered when the subsystem starts; a
// game's first successful lookup initialises one, and a table copy is made
// of dynamic thunks the first time game code looks it up while it runs.
#pragma once

#include <cstdint>

#include "runtime/kernel/service_table.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

constexpr int32_t kMaxExtensions = 64;

// Flags words of an extension's slots.
constexpr uint32_t kExtensionSlotFast = 0x10;    // may use the fast host-call path
constexpr uint32_t kExtensionSlotNoLock = 0x40;  // runs without the API lock

struct ExtensionRecord {
  uint32_t nameHash;  // hashNameNoCase of the name
  uint8_t initialised;
  uint8_t initFailed;  // final until the registry is emptied
  const char* name;    // the registrant's string, not copied
  int (*init)();       // 0 success, 1 failure
  void (*terminate)();
  void** functions;    // copy in the loader heap
  uint32_t* flags;     // copy, one 32-bit word per slot, or null
  uint32_t tableSize;  // bytes
  uint8_t thunked;
  ErrorSlot error;  // process-wide
  void* stateBlock;
  uint32_t stateBlockSize;  // 0: none
};

int initExtensions();
void terminateExtensions();

// Appends a record (nothing with 64 present). The tables are copied, so
// they may live on the registrant's stack.
void registerExtension(const char* name, void* const* functions, uint32_t tableSize, const uint32_t* flags,
                       int (*init)(), void (*terminate)(), uint32_t stateBlockSize);
int lookupExtension(const char* name, uint32_t nameHash, void* out, uint32_t count);
int getExtension(const char* name, void* out, uint32_t count);
int getExtensionByHash(uint32_t nameHash, void* out, uint32_t count);
int isExtensionInitialised(uint32_t nameHash);
ExtensionRecord* findExtensionRecord(uint32_t nameHash);
// The error slot of the registered extension with this name hash; null when
// none is (always while Ext does not run).
ErrorSlot* extensionErrorSlot(uint32_t nameHash);
// Called by the runtime start with the configuration discovery's result
// and after the surface settings are applied; each returns its argument.
int32_t extStartupHook(int32_t value);
int32_t extSettingsHook(int32_t value);

// The debug-heap extension's block, kept by the registry so that it lives
// until the Ext subsystem ends (null until made).
void** extensionDebugHeapSlot();

// Operations offered to the built-in extensions.
void extSetError(uint32_t nameHash, int32_t code, int32_t severity);
int32_t extTakeError(uint32_t nameHash);
void* extGetStateBlock(uint32_t nameHash);
int extPostEvent(uint32_t subsystem, int32_t id, const void* data, uint32_t dataSize, uint32_t instance, bool oneShot,
                 GameFunction completion, void* completionUserData);
int extAddCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData, bool exclusive);
int extAddDirectCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, void* userData,
                         bool exclusive);
int extRemoveCallback(uint32_t subsystem, int32_t idCount, int32_t id, void* function, uint32_t instance);
// Runs a platform function with up to twelve argument words: from a game
// thread through the platform-call gate, from any other thread directly.
// The result is the function's.
uint64_t extCallPlatformFunction(void* function, int32_t count, ...);

}  // namespace k7r
