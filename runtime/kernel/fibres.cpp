#include "runtime/kernel/fibres.h"

#include <cstdlib>
#include <cstring>

#include "runtime/kernel/fibre_sanitizer.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/state_blocks.h"

namespace k7r {

extern "C" void qvFibreSwap(uintptr_t* saveStackPointer, uintptr_t resumeStackPointer)
    __attribute__((visibility("hidden")));
extern "C" void qvFibreEntry() __attribute__((visibility("hidden"), noreturn));

namespace {

FibreSubsystemState fibreState;

// The thread core attaches the table through createFibreTable; threads it
// does not manage get one on their first fibre operation.
__attribute__((tls_model("initial-exec"))) thread_local FibreTable* threadFibres = nullptr;

// The frame qvFibreSwap pops on its first switch to a new fibre.
#if defined(__arm__)
using FrameWord = uint32_t;
constexpr int kFirstFrameWords = 10;  // r4 to r12, lr
#elif defined(__x86_64__)
using FrameWord = uint64_t;
constexpr int kFirstFrameWords = 7;  // r15, r14, r13, r12, rbx, rbp, return address
#else
#error "No fibre switch for this processor"
#endif

FibreTable* tableOrCreate() {
  if (threadFibres == nullptr) createFibreTable();
  return threadFibres;
}

// Slots tried from the rotation counter on; the counter moves past the slot
// taken, so slots are reused round-robin.
Fibre* takeSlot(FibreTable* table) {
  const uint32_t start = table->rotation;
  for (uint32_t tried = start; tried < start + kFibreSlotCount; ++tried) {
    const uint32_t slot = tried % kFibreSlotCount;
    if (table->inUse[slot] != 0) continue;
    table->inUse[slot] = 1;
    table->rotation = tried + 1;
    return &table->slots[slot];
  }
  return nullptr;
}

int32_t slotIndex(const FibreTable* table, const Fibre* fibre) {
  const auto address = reinterpret_cast<uintptr_t>(fibre);
  const auto first = reinterpret_cast<uintptr_t>(&table->slots[0]);
  if (address < first || address >= first + sizeof table->slots) return -1;
  if ((address - first) % sizeof(Fibre) != 0) return -1;
  return static_cast<int32_t>((address - first) / sizeof(Fibre));
}

void releaseFibreSlot(FibreTable* table, Fibre* fibre) {
  const int32_t index = slotIndex(table, fibre);
  if (index < 0) return;
  table->inUse[index] = 0;
  fibreSanitizerRelease(fibre);
  std::memset(fibre, 0, sizeof *fibre);
}

void registerMainFibre(FibreTable* table) {
  if (table->mainFibre != nullptr) return;
  Fibre* fibre = takeSlot(table);
  if (fibre == nullptr) return;
  fibre->stackMemory = nullptr;
  fibre->stackSize = -1;
  table->current = fibre;
  table->mainFibre = fibre;
}

bool validIn(const FibreTable* table, const Fibre* fibre) {
  if (table == nullptr || fibre == nullptr) return false;
  const int32_t index = slotIndex(table, fibre);
  return index >= 0 && table->inUse[index] == 1;
}

void freeFibreStack(Fibre* fibre) {
  if (fibre->ownsStack == 0 || fibre->stackMemory == nullptr) return;
  if (fibre->guarded != 0)
    freeOSGuardedMemory(fibre->stackMemory);
  else
    freeOSMemory(fibre->stackMemory);
  fibre->stackMemory = nullptr;
  fibre->ownsStack = 0;
}

// Frees the stacks the thread's fibres own, except the running one's (the
// caller is on it) and the main fibre's (the thread's own).
void clearTable(FibreTable* table) {
  for (int32_t slot = 0; slot < kFibreSlotCount; ++slot) {
    Fibre* fibre = &table->slots[slot];
    if (table->inUse[slot] != 0 && fibre != table->current && fibre != table->mainFibre) freeFibreStack(fibre);
  }
  std::memset(table, 0, sizeof *table);
}

// Suspends the current fibre and resumes the target, which becomes current.
void swapTo(FibreTable* table, Fibre* target) {
  Fibre* from = table->current;
  table->current = target;
  fibreSanitizerBeforeSwitch(from, target);
  qvFibreSwap(&from->savedStackPointer, target->savedStackPointer);
  fibreSanitizerAfterSwitch(from);
}

}  // namespace

FibreSubsystemState& fibreSubsystemState() { return fibreState; }

extern "C" void qvFibreEntry() {
  fibreSanitizerOnFirstRun();
  FibreTable* table = threadFibres;
  Fibre* self = table->current;
  const int32_t result = self->entry(self->argument);
  table = threadFibres;
  self = table->current;
  Fibre* target = self->parent != nullptr ? self->parent : table->mainFibre;
  if (validIn(table, target) && target->finished == 0 && target != self && self != table->mainFibre) {
    self->finished = 1;
    self->exitValue = result;
    fibreSanitizerBeforeExit(self, target);
    table->current = target;
    qvFibreSwap(&self->savedStackPointer, target->savedStackPointer);
  }
  // Nothing to resume: the fibre's creator is gone. There is no frame to
  // return to on this stack.
  std::abort();
}

Fibre* createFibre(int32_t (*entry)(void* argument), int32_t stackSize, void* argument, void* stackMemory,
                   bool guarded) {
  FibreTable* table = tableOrCreate();
  if (table == nullptr || entry == nullptr || stackSize < static_cast<int32_t>(kFibreFirstFrameOffset + 8))
    return nullptr;
  registerMainFibre(table);
  Fibre* fibre = takeSlot(table);
  if (fibre == nullptr) return nullptr;

  auto* memory = static_cast<uint8_t*>(stackMemory);
  if (memory == nullptr) {
    if (guarded) {
      memory = static_cast<uint8_t*>(k7rMallocOSGuarded(static_cast<uint32_t>(stackSize), "Stack", false));
      fibre->guarded = 1;
    } else {
      memory = static_cast<uint8_t*>(k7rMallocOS(static_cast<uint32_t>(stackSize), false));
    }
    if (memory == nullptr) {
      releaseFibreSlot(table, fibre);
      return nullptr;
    }
    fibre->ownsStack = 1;
  }
  fibre->stackMemory = memory;
  fibre->stackSize = stackSize;
  fibre->parent = table->current;
  std::memset(memory, 0, static_cast<size_t>(stackSize));

  const uintptr_t top = reinterpret_cast<uintptr_t>(memory) + static_cast<uint32_t>(stackSize);
  const uintptr_t frame = (top - kFibreFirstFrameOffset) & ~static_cast<uintptr_t>(7);
  auto* words = reinterpret_cast<FrameWord*>(frame);
  words[kFirstFrameWords - 1] = static_cast<FrameWord>(reinterpret_cast<uintptr_t>(&qvFibreStart));
  fibre->savedStackPointer = frame;
  fibre->entry = entry;
  fibre->argument = argument;
  return fibre;
}

void switchToFibre(Fibre* fibre) {
  FibreTable* table = tableOrCreate();
  if (table == nullptr) return;
  registerMainFibre(table);
  if (!validIn(table, fibre) || fibre == table->current || fibre->finished != 0) return;
  swapTo(table, fibre);
}

int32_t joinFibre(Fibre* fibre) {
  FibreTable* table = tableOrCreate();
  if (table == nullptr) return 0;
  registerMainFibre(table);
  // The current and the main fibre never finish while they are joined:
  // switching to them would return at once and the wait would never end.
  if (!validIn(table, fibre) || fibre == table->current || fibre == table->mainFibre) return 0;
  while (fibre->finished == 0) swapTo(table, fibre);
  const int32_t value = fibre->exitValue;
  freeFibreStack(fibre);
  releaseFibreSlot(table, fibre);
  return value;
}

void exitFibre(Fibre* target, int32_t exitValue) {
  FibreTable* table = tableOrCreate();
  if (table == nullptr) return;
  registerMainFibre(table);
  Fibre* self = table->current;
  if (target == nullptr) target = self->parent != nullptr ? self->parent : table->mainFibre;
  if (!validIn(table, target) || target->finished != 0 || target == self || self == table->mainFibre) return;
  self->finished = 1;
  self->exitValue = exitValue;
  fibreSanitizerBeforeExit(self, target);
  table->current = target;
  qvFibreSwap(&self->savedStackPointer, target->savedStackPointer);
}

Fibre* getCurrentFibre() {
  FibreTable* table = tableOrCreate();
  if (table == nullptr) return nullptr;
  registerMainFibre(table);
  return table->current;
}

bool isValidFibre(const Fibre* fibre) { return validIn(threadFibres, fibre); }

void createFibreTable() {
  if (threadFibres != nullptr) return;
  auto* table = static_cast<FibreTable*>(k7rMallocOS(sizeof(FibreTable), true));
  if (table == nullptr) return;
  std::memset(table, 0, sizeof *table);
  threadFibres = table;
  registerMainFibre(table);
}

void destroyFibreTable() {
  FibreTable* table = threadFibres;
  if (table == nullptr) return;
  clearTable(table);
  freeOSMemory(table);
  threadFibres = nullptr;
}

FibreTable* getFibreTable() { return threadFibres; }

int initFibres() {
  claimStateBlock(kStateBlockFibres, &fibreState, sizeof fibreState);
  return 0;
}

void terminateFibres() {
  resetStackSwitchSetting();
  if (FibreTable* table = threadFibres) {
    clearTable(table);
    // The thread still runs on its main fibre: register it again so that a
    // later fibre operation finds a consistent table.
    registerMainFibre(table);
  }
  releaseStateBlock(kStateBlockFibres, &fibreState, sizeof fibreState);
}

}  // namespace k7r
