/*
 * Chooses the thunk through which game code calls a host function and hands out callable addresses
 * for host functions passed as plain pointers. selectHostThunk turns the call's flags and the
 * current lock configuration into an index into kHostThunks; makeDynamicThunk stores that thunk
 * beside its target in the first free entry of the dynamic space. A later call runs from the entry
 * to the thunk to the target. On ARM the entry is itself the code being called, while elsewhere a
 * fixed trampoline reads it as data. initDynamicThunkSpace must have recorded a space before
 * entries can be made.
 */
#include "runtime/kernel/host_thunks.h"

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/fibres.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"

namespace k7r {

namespace {

// These counts size kHostThunks, which is indexed by the numeric values of ThunkResult and
// ThunkBehaviour, so a new enumerator in either needs a matching change here and in the table
// rows.
constexpr int kBehaviourCount = 8;
constexpr int kResultCount = 3;

}  // namespace

#if defined(__arm__)

// Entry points for host_thunks_arm.S: the API brackets, each free to
// clobber r0 to r3 and ip (the assembly keeps them). The fast lock's slow
// halves are called there directly.
extern "C" void qvFlushInstructionCache(uintptr_t start, uintptr_t end) __attribute__((visibility("hidden")));

// C linkage gives the assembly an unmangled symbol to branch to. The cast loses nothing here
// because addresses are 32 bits wide on this target.
extern "C" __attribute__((visibility("hidden"))) void qvThunkApiEnter(int32_t lock, uintptr_t target) {
  apiEnter(lock, static_cast<uint32_t>(target));
}
extern "C" __attribute__((visibility("hidden"))) void qvThunkApiLeave(int32_t lock) { apiLeave(lock); }

// The empty parameter lists are only there to give each symbol an address. A thunk expects its
// target in ip, so calling one from C++ through these declarations would not work.
#define QV_DECLARE_THUNKS(result)                  \
  extern "C" void qvThunkSlowNoLock##result();     \
  extern "C" void qvThunkSlowLocked##result();     \
  extern "C" void qvThunkFastNoLock##result();     \
  extern "C" void qvThunkFastSpinLock##result();   \
  extern "C" void qvThunkFastMutex##result();      \
  extern "C" void qvThunkDirectNoLock##result();   \
  extern "C" void qvThunkDirectSpinLock##result(); \
  extern "C" void qvThunkDirectMutex##result();
QV_DECLARE_THUNKS(0)
QV_DECLARE_THUNKS(1)
QV_DECLARE_THUNKS(2)
#undef QV_DECLARE_THUNKS

namespace {

// The order inside a row must follow the ThunkBehaviour enumerators, because hostThunkAddress uses
// the enumerator as the column index. Swapping two names would silently select the wrong lock or
// stack handling.
#define QV_THUNK_ROW(result)                                                                                        \
  {                                                                                                                 \
    reinterpret_cast<void*>(qvThunkSlowNoLock##result), reinterpret_cast<void*>(qvThunkSlowLocked##result),         \
        reinterpret_cast<void*>(qvThunkFastNoLock##result), reinterpret_cast<void*>(qvThunkFastSpinLock##result),   \
        reinterpret_cast<void*>(qvThunkFastMutex##result), reinterpret_cast<void*>(qvThunkDirectNoLock##result),    \
        reinterpret_cast<void*>(qvThunkDirectSpinLock##result), reinterpret_cast<void*>(qvThunkDirectMutex##result) \
  }
void* const kHostThunks[kResultCount][kBehaviourCount] = {QV_THUNK_ROW(0), QV_THUNK_ROW(1), QV_THUNK_ROW(2)};
#undef QV_THUNK_ROW

// An entry is code: it loads ip from its third word and jumps to the thunk
// in its fourth.
uint8_t* entryAt(void* space, int32_t index) { return static_cast<uint8_t*>(space) + index * kDynamicThunkEntryBytes; }

// Copying through memcpy avoids any alignment or aliasing assumption about the byte pointer.
uint32_t readWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void writeWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

// In ARM state pc reads as the instruction's own address plus 8. The load at offset 0 therefore
// fetches the word at 8, the target, and the jump at offset 4 fetches the word at 12, the thunk.
// Moving either instruction or data word breaks that pairing.
void writeFreeEntry(uint8_t* entry) {
  writeWord(entry, kThunkLoadTargetInstruction);
  writeWord(entry + 4, kThunkJumpInstruction);
  writeWord(entry + 8, 0);
  writeWord(entry + 12, 0);
}

// Zero means the entry is free, which is unambiguous because makeDynamicThunk returns early for a
// null function.
uintptr_t entryTarget(void* space, int32_t index) { return readWord(entryAt(space, index) + 8); }

// Writes the two data words only. The instructions before them come from writeFreeEntry, so the
// entry must have been initialised first.
void* fillEntry(void* space, int32_t index, void* function, void* thunk) {
  uint8_t* entry = entryAt(space, index);
  writeWord(entry + 8, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)));
  writeWord(entry + 12, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thunk)));
  return entry;
}

void* entryAddress(void* space, int32_t index) { return entryAt(space, index); }

}  // namespace

#else  // not ARM: thunks are C++ wrappers, entries are read by trampolines

namespace {

// A host-call thunk off ARM: the target and the game's argument words.
using NativeHostThunk = uint64_t (*)(void* target, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// Entries hold the target and the thunk as pointers (two of them fill the
// sixteen bytes of an entry on 64-bit hosts).
struct NativeThunkEntry {
  void* target;
  void* thunk;
};
// The stride between entries is kDynamicThunkEntryBytes whatever the pointer size, so a larger
// struct would overlap its neighbour.
static_assert(sizeof(NativeThunkEntry) <= kDynamicThunkEntryBytes, "entry larger than its space");

// Mimics the clearing of unused result registers: with kOneWord a value of 0x100000005 comes back
// as 5.
uint64_t maskResult(uint64_t value, ThunkResult result) {
  switch (result) {
    case ThunkResult::kNone: return 0;
    case ThunkResult::kOneWord: return value & 0xFFFFFFFFu;
    case ThunkResult::kTwoWords: break;
  }
  return value;
}

// Off ARM there is no game stack, so the fast thunks always find the stack
// pointer outside it and take the slow path of their lock kind, as on ARM,
// and the slow path never switches stacks.
template <ThunkBehaviour Behaviour, ThunkResult Result>
uint64_t nativeThunk(void* target, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6) {
  auto* function = reinterpret_cast<GameFunction>(target);
  // On 64-bit hosts the id keeps just the low 32 bits of the address; the call itself uses the
  // full pointer.
  const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target));
  uint64_t value;
  switch (Behaviour) {
    case ThunkBehaviour::kSlowNoLock:
    case ThunkBehaviour::kFastNoLock:
      apiEnter(0, id);
      value = function(a1, a2, a3, a4, a5, a6);
      apiLeave(0);
      break;
    case ThunkBehaviour::kSlowLocked:
    case ThunkBehaviour::kFastSpinLock:
    case ThunkBehaviour::kFastMutex:
    case ThunkBehaviour::kDirectMutex:
      apiEnter(1, id);
      value = function(a1, a2, a3, a4, a5, a6);
      apiLeave(1);
      break;
    // This case takes the lock through fastLock rather than apiEnter, so it must be released by
    // fastUnlock; the two pairs are not mixed within a case.
    case ThunkBehaviour::kDirectSpinLock:
      fastLock();
      value = function(a1, a2, a3, a4, a5, a6);
      fastUnlock();
      break;
    case ThunkBehaviour::kDirectNoLock:
    default: value = function(a1, a2, a3, a4, a5, a6); break;
  }
  return maskResult(value, Result);
}

// Expands the sequence 0 to 7 into one instantiation per behaviour, so the columns follow the
// enumerator values by construction.
template <ThunkResult Result, size_t... Behaviours>
constexpr std::array<void*, kBehaviourCount> thunkRow(std::index_sequence<Behaviours...>) {
  return {reinterpret_cast<void*>(&nativeThunk<static_cast<ThunkBehaviour>(Behaviours), Result>)...};
}

const std::array<void*, kBehaviourCount> kHostThunks[kResultCount] = {
    thunkRow<ThunkResult::kNone>(std::make_index_sequence<kBehaviourCount>()),
    thunkRow<ThunkResult::kOneWord>(std::make_index_sequence<kBehaviourCount>()),
    thunkRow<ThunkResult::kTwoWords>(std::make_index_sequence<kBehaviourCount>()),
};

NativeThunkEntry* entryAt(void* space, int32_t index) {
  return reinterpret_cast<NativeThunkEntry*>(static_cast<uint8_t*>(space) + index * kDynamicThunkEntryBytes);
}

// Clears the whole stride, which also covers bytes beyond the struct where pointers are smaller
// than eight bytes.
void writeFreeEntry(NativeThunkEntry* entry) { std::memset(entry, 0, kDynamicThunkEntryBytes); }

uintptr_t entryTarget(void* space, int32_t index) { return reinterpret_cast<uintptr_t>(entryAt(space, index)->target); }

// Trampoline n calls through entry n of the current space.
template <int32_t Index>
uint64_t trampoline(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6) {
  // The space is looked up on every call, so recording another one changes what trampoline
  // addresses already handed out will reach.
  const NativeThunkEntry* entry = entryAt(fibreSubsystemState().dynamicThunkSpace, Index);
  return reinterpret_cast<NativeHostThunk>(entry->thunk)(entry->target, a1, a2, a3, a4, a5, a6);
}

template <size_t... Indices>
constexpr std::array<GameFunction, sizeof...(Indices)> makeTrampolines(std::index_sequence<Indices...>) {
  return {&trampoline<static_cast<int32_t>(Indices)>...};
}

const std::array<GameFunction, kDynamicThunkCount> kTrampolines =
    makeTrampolines(std::make_index_sequence<kDynamicThunkCount>());

void* fillEntry(void* space, int32_t index, void* function, void* thunk) {
  NativeThunkEntry* entry = entryAt(space, index);
  entry->target = function;
  entry->thunk = thunk;
  return reinterpret_cast<void*>(kTrampolines[static_cast<size_t>(index)]);
}

void* entryAddress(void*, int32_t index) { return reinterpret_cast<void*>(kTrampolines[static_cast<size_t>(index)]); }

}  // namespace

#endif

ThunkResult thunkResultOfSize(int32_t resultSize) {
  if (resultSize <= 0) return ThunkResult::kNone;
  if (resultSize <= 4) return ThunkResult::kOneWord;
  return ThunkResult::kTwoWords;
}

// Both slow kinds ignore stackSwitch. For example, with the fast path enabled, the stack switch
// on, fastAllowed true, lockFree false and the spin lock enabled, the result is kFastSpinLock;
// with fastAllowed false it becomes kSlowLocked.
ThunkBehaviour selectThunkBehaviour(bool stackSwitch, bool fastAllowed, bool lockFree) {
  if (isFastPathDisabled() || !fastAllowed) return lockFree ? ThunkBehaviour::kSlowNoLock : ThunkBehaviour::kSlowLocked;
  if (stackSwitch) {
    if (lockFree) return ThunkBehaviour::kFastNoLock;
    return isSpinLockEnabled() ? ThunkBehaviour::kFastSpinLock : ThunkBehaviour::kFastMutex;
  }
  if (lockFree) return ThunkBehaviour::kDirectNoLock;
  return isSpinLockEnabled() ? ThunkBehaviour::kDirectSpinLock : ThunkBehaviour::kDirectMutex;
}

void* hostThunkAddress(ThunkBehaviour behaviour, ThunkResult result) {
  return kHostThunks[static_cast<int>(result)][static_cast<int>(behaviour)];
}

void* selectHostThunk(bool stackSwitch, int32_t resultSize, bool fastAllowed, bool lockFree) {
  return hostThunkAddress(selectThunkBehaviour(stackSwitch, fastAllowed, lockFree), thunkResultOfSize(resultSize));
}

// A null area is still recorded, which leaves makeDynamicThunk with no entries to use. A non-null
// area is wiped, so entries made in it earlier lose their targets.
void initDynamicThunkSpace(void* area) {
  fibreSubsystemState().dynamicThunkSpace = area;
  if (area == nullptr) return;
  for (int32_t index = 0; index < kDynamicThunkCount; ++index) writeFreeEntry(entryAt(area, index));
  flushInstructionCache(area, kDynamicThunkSpaceBytes);
}

void* getDynamicThunkSpace() { return fibreSubsystemState().dynamicThunkSpace; }

bool areThunksEnabled() {
  if (areThunksDisabledByConfig()) return false;
  return hostServices().areThreadsAvailable() || isStackSwitchEnabled();
}

// When thunks are off the host function itself is returned, so the caller gets a directly callable
// pointer and no entry is used up.
void* makeDynamicThunk(void* function, int32_t resultSize, bool fastAllowed, bool lockFree) {
  if (function == nullptr || areThunksDisabledByConfig()) return function;
  if (!hostServices().areThreadsAvailable() && !isStackSwitchEnabled()) return function;
  void* space = fibreSubsystemState().dynamicThunkSpace;
  const auto wanted = reinterpret_cast<uintptr_t>(function);
  for (int32_t index = 0; space != nullptr && index < kDynamicThunkCount; ++index) {
    const uintptr_t target = entryTarget(space, index);
    if (target == wanted) return entryAddress(space, index);
    // Entries are filled from the front and not released singly, so the first free one ends the
    // search: no later entry can already hold this function. The thunk is chosen just once, here,
    // from the configuration of that moment.
    if (target != 0) continue;
    void* thunk = selectHostThunk(isStackSwitchEnabled(), resultSize, fastAllowed, lockFree);
    void* entry = fillEntry(space, index, function, thunk);
    const uintptr_t written = reinterpret_cast<uintptr_t>(entryAt(space, index));
    // Rounds down to the start of the 4096-byte page. With a space at 0x10000, entry 300 lies at
    // 0x112C0 and the flush starts at 0x11000. One page covers the entry as long as the space is
    // aligned to 16 bytes.
    flushInstructionCache(reinterpret_cast<void*>(written & ~static_cast<uintptr_t>(4095)), 4096);
    return entry;
  }
  showRuntimeError("Out of dynamic callback space!");
  breakIfDebugRequested();
  return nullptr;
}

void flushInstructionCache(void* start, uint32_t length) {
#if defined(__arm__)
  const auto begin = reinterpret_cast<uintptr_t>(start);
  qvFlushInstructionCache(begin, begin + length);
#else
  (void)start;
  (void)length;
#endif
}

}  // namespace k7r
