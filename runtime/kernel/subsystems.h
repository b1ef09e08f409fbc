// Subsystem start and stop, the device subsystem's state block and the
// per-thread record ThreadState.
//
// The runtime is built of subsystems that start and stop as a unit per game
// image, in a fixed order, each switched off by its Disable key. Every
// subsystem registers its init and terminate operations here before the
// first start; a requested subsystem with no operations counts as failed.
#pragma once

#include <cstdint>

namespace k7r {

struct CoreSemaphore;

// Subsystem bits (a bit is set while its subsystem runs).
enum SubsystemBit : uint32_t {
  kSubsystemVideo = 0x1,
  kSubsystemSound = 0x2,
  kSubsystemAudio = 0x4,
  kSubsystemThreadCore = 0x8,
  kSubsystemPointer = 0x10,
  kSubsystemKeyboard = 0x20,
  kSubsystemSurface = 0x40,
  kSubsystemVibra = 0x80,
  kSubsystemTimer = 0x100,
  kSubsystemSecureStorage = 0x200,
  kSubsystemDebug = 0x2000,
  kSubsystemFile = 0x4000,
  kSubsystemConfig = 0x10000,
  kSubsystemMemory = 0x20000,
  kSubsystemSocket = 0x40000,
  kSubsystemGL = 0x80000,
  kSubsystemError = 0x100000,
  kSubsystemCompression = 0x200000,
  kSubsystemCallbacks = 0x1000000,
  kSubsystemFibre = 0x2000000,
  kSubsystemCrypto = 0x4000000,
  kSubsystemExt = 0x8000000,
  kSubsystemDevice = 0x10000000,
  kSubsystemAccelerometer = 0x20000000,
  kAllSubsystems = 0x3F3F63FF,
};

struct ErrorSlot {
  int32_t code;
  int32_t severity;
};

constexpr uint32_t kErrorSlotCount = 26;

// One per thread that the thread core manages, in the device state's
// thread-local slot. Touched only by its own thread, except the wake event and
// the yield-interrupt flag, which other threads set to end a wait.
struct ThreadState {
  uint32_t currentApiFunction;    // entry last entered (apiEnter); crash logs print it
  int32_t errorRecordingCounter;  // errors are recorded only while above 0
  uint8_t internalUseDepth;       // above 0 while the runtime uses its own API
  ErrorSlot errorSlots[kErrorSlotCount];
  uint8_t yieldInterrupt;
  uint8_t wokenWaitDepth;
  uint8_t inMediaCall;
  uint8_t reserved[2];
  uint8_t inYieldPump;  // the callback queue reads it when it queues for this thread
  CoreSemaphore* wakeEvent;
};

// The device subsystem's state block (index 4). Further fields of the block
// belong to the platform layer, which keeps them in its own record.
struct DeviceState {
  uint64_t lastShortYieldMs;
  uint8_t exitCode;
  uint8_t previousExitCode;
  uint8_t crashed;
  uint8_t previousCrashed;
  uint32_t entryAddress;
  uint64_t lastYieldMs;    // also set by every initSubsystems call
  int32_t orphanError[3];  // index, code, severity from a thread without ThreadState
  uint32_t threadStateKey;
  uint32_t initialisedSet;
  uint8_t quitRequested;
  uint8_t handleCpuExceptions;
  int32_t deviceState;            // 5 running, 4 stopping
  uint8_t gameRunning;            // through isGameRunning/setGameRunning only
  int32_t architectureOverride;   // -1: none
  int32_t floatingPointOverride;  // -1: none
  uint8_t imageMajor;
  uint8_t imageMinor;
  int32_t imageArchitecture;
  uint8_t imageNeedsFloatingPoint;
  int32_t keyPropertyOverrides[2];  // -1: none
};

enum DeviceRunState : int32_t {
  kDeviceStopping = 4,
  kDeviceRunning = 5,
};

struct SubsystemOperations {
  int (*init)();  // 0 success
  void (*terminate)();
};

// Registers the operations of the subsystem with this bit (one bit). The
// Error subsystem's are registered from the start.
void setSubsystemOperations(uint32_t bit, SubsystemOperations operations);
// Registers the operations of the Timer, Callbacks and Ext subsystems.
void registerExecSubsystems();
// Registers the operations of every subsystem of the kernel: Config, Debug,
// Memory, ThreadCore, Fibre, and those of registerExecSubsystems.
void registerKernelSubsystems();

// Starts the requested subsystems that do not run, in the fixed order.
// Returns 1 when one whose failure is fatal failed (those already started
// keep running); an optional one that fails stays off.
int initSubsystems(uint32_t requested);
// Stops the requested subsystems that run, in the fixed order; the Device bit
// also ends the device part and releases the device state.
void terminateSubsystems(uint32_t requested);
// True when any of the bits runs.
bool isSubsystemInitialised(uint32_t bits);
// The game thread sets the flag around the game's entry while platform
// callback threads read it, so both sides go through these.
bool isGameRunning();
void setGameRunning(bool running);
void applyCpuSettings();

DeviceState* getDeviceState();

// Called by the thread core when a thread it manages starts and ends. When
// the record cannot be allocated the thread goes on without one and its
// errors go to the orphan error.
void createThreadState();
void destroyThreadState();
// The calling thread's record, null when it has none.
ThreadState* getThreadState();

}  // namespace k7r
