// Fibres: co-operative contexts with their own stacks, at most three per
// thread (the thread's own stack, its main fibre, among them). A fibre only
// runs on the thread that created it and switching never takes a lock.
//
// The register-level switch lives in the architecture files
// (fibre_switch_arm.S, fibre_switch_x86_64.S): it saves the callee-saved
// registers and the return address on the current stack and resumes the
// target from its saved stack pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace k7r {

// First code of a new fibre; its address is the return address of the first
// frame.
extern "C" void qvFibreStart();

struct Fibre {
  uintptr_t savedStackPointer;  // where the switch left this fibre's stack
  uint8_t* stackMemory;         // lowest address; null for a main fibre
  int32_t stackSize;            // -1 marks the main fibre (the thread's own stack)
  uint8_t guarded;              // stack from k7rMallocOSGuarded
  uint8_t ownsStack;            // freed when the fibre is joined
  int32_t (*entry)(void* argument);
  void* argument;
  int32_t exitValue;
  uint8_t finished;
  Fibre* parent;  // resumed when this fibre ends
  // Sanitizer builds only: AddressSanitizer's fake stack of a suspended
  // fibre or ThreadSanitizer's fibre, and a main fibre's stack bounds as
  // AddressSanitizer reported them when it was first left.
  void* sanitizerContext;
  const void* sanitizerStackBottom;
  size_t sanitizerStackSize;
};

constexpr int32_t kFibreSlotCount = 3;
// Bytes between a new stack's top and its first frame (before rounding down
// to 8): room for the ten saved words and what the entry routine needs.
constexpr uint32_t kFibreFirstFrameOffset = 72;

struct FibreTable {
  Fibre* current;
  Fibre* mainFibre;
  uint8_t inUse[kFibreSlotCount];
  Fibre slots[kFibreSlotCount];
  uint32_t rotation;
};

// All act on the calling thread's table, made on first use when the thread
// core has not made it.
Fibre* createFibre(int32_t (*entry)(void* argument), int32_t stackSize, void* argument, void* stackMemory,
                   bool guarded);
void switchToFibre(Fibre* fibre);
// Exit value after the fibre has finished; releases it. Joining the current
// or the main fibre returns 0 at once: neither can finish while it is joined.
int32_t joinFibre(Fibre* fibre);
// Ends the current fibre and resumes the target (null: its parent, then the
// main fibre); returns only when no switch is made.
void exitFibre(Fibre* target, int32_t exitValue);
Fibre* getCurrentFibre();
// True when the pointer is a slot of the calling thread's table in use.
bool isValidFibre(const Fibre* fibre);

// Thread start and end hooks of the thread core, for every runtime thread.
void createFibreTable();
void destroyFibreTable();
// The calling thread's table, null before createFibreTable.
FibreTable* getFibreTable();

// Fibre subsystem (bit 0x2000000); init returns 0. Terminate frees the owned
// stacks of the calling thread's fibres other than the current and the main
// one and clears its table.
// State block 23, claimed by initFibres.
struct FibreSubsystemState {
  void* dynamicThunkSpace;
  uint8_t stackSwitchErrorReported;  // "stack switch error" is reported once per run
};
FibreSubsystemState& fibreSubsystemState();

int initFibres();
void terminateFibres();

}  // namespace k7r
