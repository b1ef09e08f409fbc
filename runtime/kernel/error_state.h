// Per-thread error state of the runtime. A runtime call returns only 0/1 (or
// a null handle) and records a (code, severity) pair for its subsystem in the
// calling thread's ThreadState; the game reads and clears it with the
// subsystem's error query. Recording is on only while the thread's counter is
// above 0 (while game code runs), so start-up and the runtime's internal use
// of its own API leave no codes behind.
#pragma once

#include <cstdint>

namespace k7r {

// Error indices, the subsystems' slots in ThreadState. An index above
// kLastErrorIndex is the name hash of an extension.
enum ErrorIndex : uint32_t {
  kErrorIndexDevice = 0,
  kErrorIndexFile = 1,
  kErrorIndexSurface = 2,
  kErrorIndexAudio = 3,
  kErrorIndexPointer = 6,
  kErrorIndexDebug = 7,
  kErrorIndexVideo = 8,
  kErrorIndexMemory = 9,
  kErrorIndexSound = 11,
  kErrorIndexSocket = 12,
  kErrorIndexKeyboard = 13,
  kErrorIndexTimer = 14,
  kErrorIndexSecureStorage = 16,
  kErrorIndexVibra = 17,
  kErrorIndexConfig = 18,
  kErrorIndexGL = 20,
  kErrorIndexCompression = 21,
  kErrorIndexCrypto = 22,
  kErrorIndexExt = 24,
  kErrorIndexAccelerometer = 25,
  kLastErrorIndex = 25,
};

// Records the pair for the calling thread (indices 0..25) or for the
// extension with that name hash. A thread without a ThreadState stores it in
// the device state's orphan error instead; the thread core hands it on.
void setSubsystemError(uint32_t index, int32_t code, int32_t severity);
// Returns the code and clears it (the severity stays). 0 for a thread without
// a ThreadState or an extension hash that no extension has.
int32_t takeSubsystemError(uint32_t index);
// Returns the code without clearing it; text, when given, receives "".
int32_t peekSubsystemError(uint32_t index, const char** text);

// The take queries of the function table: return and clear the calling
// thread's code of their index. The text queries answer "" for every code.
int32_t takeDeviceError();
int32_t takeFileError();
int32_t takeSurfaceError();
int32_t takeAudioError();
int32_t takePointerError();
int32_t takeDebugError();
int32_t takeVideoError();
int32_t takeMemoryError();
int32_t takeSoundError();
int32_t takeSocketError();
int32_t takeKeyboardError();
int32_t takeTimerError();
int32_t takeSecureStorageError();
int32_t takeVibraError();
int32_t takeConfigError();
int32_t takeGLError();
int32_t takeCompressionError();
int32_t takeCryptoError();
int32_t takeExtError();
int32_t takeAccelerometerError();
const char* getDeviceErrorText();
const char* getFileErrorText();
const char* getSurfaceErrorText();
const char* getAudioErrorText();
const char* getPointerErrorText();
const char* getDebugErrorText();
const char* getVideoErrorText();
const char* getMemoryErrorText();
const char* getSoundErrorText();
const char* getSocketErrorText();
const char* getKeyboardErrorText();
const char* getTimerErrorText();
const char* getSecureStorageErrorText();
const char* getVibraErrorText();
const char* getConfigErrorText();
const char* getGLErrorText();
const char* getCompressionErrorText();
const char* getCryptoErrorText();
const char* getExtErrorText();
const char* getAccelerometerErrorText();

// Bracket the runtime's use of its own API: nothing is recorded inside, and
// the file and compression layers read the depth to pick their internal
// records. No effect on a thread without a ThreadState.
void enterInternalUse();
void leaveInternalUse();
// The run loop resumes recording on the application thread while the game's
// entry runs; game threads resume it when they start.
void resumeErrorRecording();
void suspendErrorRecording();

// Init and terminate of the Error subsystem (bit 0x100000). The queries work
// whether or not it runs.
int initErrorSubsystem();
void terminateErrorSubsystem();

}  // namespace k7r
