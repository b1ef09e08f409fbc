// The stack switch: game code runs on game stacks (fibres made for it) and
// reaches the host through host-call thunks that move to the host stack,
// while host code calls game code through callOnGameStack, which moves back
// below the game frame waiting in its host call. Calls nest both ways.
//
// The register-level halves are in host_thunks_arm.S; on other processors
// the stack switch is not available and the runtime behaves as with
// SysStackSwitch 0 (game code shares the host's stack).
#pragma once

#include <cstddef>
#include <cstdint>

namespace k7r {

struct HostServices;

// One per thread, reached through the thread-local accessor below; the
// thread core attaches one to each runtime thread it starts. The field order
// and sizes are read by the assembly: do not reorder.
struct StackSwitchRecord {
  uintptr_t savedGameStackPointer;  // game stack pointer at the host call in progress
  uint8_t inHostCall;               // 1 while the game waits in a host call on this thread
  uintptr_t savedHostStackPointer;  // host calls made by game code start their frames below it
  uintptr_t gameStackTop;
  uintptr_t gameStackBase;
};

// Process-wide copy of the last changed record's bounds and host stack
// pointer, read by the fast host thunks only (which touch no thread-local
// data). Writers store base, then top, then the host stack pointer.
struct PublishedStackBounds {
  uintptr_t gameStackBase;
  uintptr_t gameStackTop;
  uintptr_t hostStackPointer;
};
extern "C" PublishedStackBounds qvPublishedStackBounds __attribute__((visibility("hidden")));

// True where the register-level stack switch is built (32-bit ARM).
bool isStackSwitchSupported();

// Thread start and end hooks of the thread core. Create allocates and
// attaches a zeroed record to the calling thread (reporting a failure) and,
// with the stack switch on, publishes zero bounds so that no fast path is
// taken before a game stack exists.
void createStackSwitchRecord();
void destroyStackSwitchRecord();
// The calling thread's record, null when none is attached.
StackSwitchRecord* getStackSwitchRecord();
// Copies the record's base, top and host stack pointer to the published words.
extern "C" void qvPublishStackBounds(const StackSwitchRecord* record) __attribute__((visibility("hidden")));

// Reads SysStackSwitch (written back as "1" or "0" in section [k7r]),
// SysFastLockDisable, SysStackSwitchFastDisable and DisableThunks, and sets
// the API lock's mode. Called once by the application thread's start-up
// after the configuration is read.
void configureStackSwitch();
// The effective SysStackSwitch: off where it is not supported.
bool isStackSwitchEnabled();
// Clears the effective stack switch (the Fibre subsystem's end).
void resetStackSwitchSetting();
bool isSpinLockEnabled();
bool isFastPathDisabled();
bool areThunksDisabledByConfig();
// 2 in a direct callback frame, else 1 with the stack switch off, else 0.
int32_t getStackSwitchMode();
// While a non-null marker is set the calling thread is in a direct callback
// frame: its host calls neither switch stacks nor take the API lock.
void setDirectCallbackFrame(void* marker);
bool isInDirectCallbackFrame();

// Entry of a game stack's body.
using GameEntryFunction = int32_t (*)(uintptr_t argument);

// Runs the function on a new game stack of the given size (memory null: one
// is allocated and freed again) and returns its result. The calling thread's
// record is restored afterwards, so host calls made later never land on the
// freed stack. Returns -1 when no fibre can be made (all slots in use or no
// memory). On a game thread other than the application thread the thread
// core ends the thread with the result.
int32_t runOnGameStack(GameEntryFunction function, uintptr_t argument, int32_t stackSize, void* stackMemory);

// Signature in which callOnGameStack calls game code: seven argument words,
// two result words (r0, r1).
using GameFunction7 = uint64_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// Runs a game function below the game frame waiting in the host call in
// progress. With the stack switch off it is a direct call. With no host call
// in progress there is no game frame to return below (the caller is host
// code outside a host call, or a fast-path function): "stack switch error"
// is reported the first time, the function is not called and 0 is returned.
uint64_t callOnGameStack(GameFunction7 function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                         uintptr_t a6, uintptr_t a7);

// Registers the Fibre subsystem's operations.
void registerFibreSubsystem();
// Fills the stack switch's entries of a host-services table: callOnGameStack,
// makeDynamicThunk, the direct callback frame test, and the thread core's
// seams (the effective stack switch, a game thread's body on its own game
// stack and the exit from it, the per-thread fibre table and stack-switch
// record).
void addStackSwitchServices(HostServices& table);

}  // namespace k7r
