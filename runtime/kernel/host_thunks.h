// Host-call thunks: every call from game code into the host goes through
// one of 24 thunks, chosen by the stack switch, the fast-path and no-lock
// bits of the function's flags byte, the lock form and the result size. A
// thunk finds its target in the scratch register (ip on ARM), moves to the
// host stack when needed, brackets the call with the API lock and clears the
// result registers the result size does not use.
//
// Dynamic thunks wrap host functions handed to the game as plain pointers
// (default allocators, extension tables): 512 entries in a space the image
// loader reserves after its stubs. On ARM an entry is code (load ip with the
// target, jump to the thunk); elsewhere a pool of 512 built-in trampolines
// reads target and thunk from the entry.
#pragma once

#include <cstdint>

namespace k7r {

enum class ThunkResult : uint8_t { kNone, kOneWord, kTwoWords };

// The eight behaviours; each exists for the three result kinds.
enum class ThunkBehaviour : uint8_t {
  kSlowNoLock,    // host stack through the slow path, apiEnter(0)
  kSlowLocked,    // the same with apiEnter(1)
  kFastNoLock,    // host stack without copying stack arguments
  kFastSpinLock,  // ... taking the fast lock word inline
  kFastMutex,     // ... with apiEnter(1)
  kDirectNoLock,  // current stack (stack switch off)
  kDirectSpinLock,
  kDirectMutex,
};

constexpr int32_t kDynamicThunkCount = 512;
constexpr uint32_t kDynamicThunkEntryBytes = 16;
constexpr uint32_t kDynamicThunkSpaceBytes = kDynamicThunkCount * kDynamicThunkEntryBytes;
// First two words of an ARM entry: ldr ip, [pc, #0]; ldr pc, [pc, #0].
constexpr uint32_t kThunkLoadTargetInstruction = 0xE59FC000;
constexpr uint32_t kThunkJumpInstruction = 0xE59FF000;

// Result kind of a flags-byte result size: 0 none, 1..4 one word, above two.
ThunkResult thunkResultOfSize(int32_t resultSize);
// The behaviour selectHostThunk picks under the current configuration.
ThunkBehaviour selectThunkBehaviour(bool stackSwitch, bool fastAllowed, bool lockFree);
// Address of one of the 24 thunks.
void* hostThunkAddress(ThunkBehaviour behaviour, ThunkResult result);
// The thunk for a function-table entry or a dynamic thunk.
void* selectHostThunk(bool stackSwitch, int32_t resultSize, bool fastAllowed, bool lockFree);

// Records the space (kDynamicThunkSpaceBytes, executable on ARM) and writes
// every entry free.
void initDynamicThunkSpace(void* area);
void* getDynamicThunkSpace();
// An address the game can call in place of the host function; the same
// function always gets the same entry (the kind it was first made with
// stays). Null with "Out of dynamic callback space!" reported when all 512
// entries hold other functions or no space was set up.
void* makeDynamicThunk(void* function, int32_t resultSize, bool fastAllowed, bool lockFree);
// False when DisableThunks is set, else true when threads are available or
// the stack switch is on.
bool areThunksEnabled();

// Makes code written into [start, start + length) visible to instruction
// fetch: the ARM Linux cache-flush system call; nothing elsewhere.
void flushInstructionCache(void* start, uint32_t length);

}  // namespace k7r
