/*
 * Keeps the last error of each subsystem per thread. setSubsystemError writes a slot in the
 * calling thread's state, and the take functions read and clear it. Indexes above kLastErrorIndex
 * go to extension slots found through the host services and shared by the process. Recording
 * depends on a per-thread counter, which runtime code lowers with enterInternalUse or
 * suspendErrorRecording and must raise again on the same thread.
 */
#include "runtime/kernel/error_state.h"

#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

// The slot that a query reads: the calling thread's, or the extension's
// process-wide one.
ErrorSlot* querySlot(uint32_t index) {
  if (index > kLastErrorIndex) return hostServices().findExtensionErrorSlot(index);
  ThreadState* state = getThreadState();
  return state != nullptr ? &state->errorSlots[index] : nullptr;
}

}  // namespace

void setSubsystemError(uint32_t index, int32_t code, int32_t severity) {
  ThreadState* state = getThreadState();
  // A thread without a ThreadState leaves its error in the device state. There is one such place,
  // so a newer error replaces the older, and the recording counter does not apply.
  if (state == nullptr) {
    DeviceState* device = getDeviceState();
    device->orphanError[0] = static_cast<int32_t>(index);
    device->orphanError[1] = code;
    device->orphanError[2] = severity;
    return;
  }
  // From 1, two nested enterInternalUse calls bring the counter to -1, and recording resumes only
  // after both have been left. Errors raised meanwhile are dropped, and the slot keeps its earlier
  // code.
  if (state->errorRecordingCounter <= 0) return;
  ErrorSlot* slot = index <= kLastErrorIndex ? &state->errorSlots[index] : hostServices().findExtensionErrorSlot(index);
  if (slot == nullptr) return;  // no extension has that hash: dropped
  slot->code = code;
  slot->severity = severity;
}

int32_t takeSubsystemError(uint32_t index) {
  ErrorSlot* slot = querySlot(index);
  if (slot == nullptr) return 0;
  int32_t code = slot->code;
  // Reading clears the code, so a second call returns 0 until a new error is recorded. The
  // severity stays.
  slot->code = 0;
  return code;
}

// Leaves the code in place for a later take. The text is set to an empty string even when no slot
// is found.
int32_t peekSubsystemError(uint32_t index, const char** text) {
  if (text != nullptr) *text = "";
  ErrorSlot* slot = querySlot(index);
  return slot != nullptr ? slot->code : 0;
}

#define DEFINE_ERROR_QUERIES(Name, index)                           \
  int32_t take##Name##Error() { return takeSubsystemError(index); } \
  const char* get##Name##ErrorText() { return ""; }

DEFINE_ERROR_QUERIES(Device, kErrorIndexDevice)
DEFINE_ERROR_QUERIES(File, kErrorIndexFile)
DEFINE_ERROR_QUERIES(Surface, kErrorIndexSurface)
DEFINE_ERROR_QUERIES(Audio, kErrorIndexAudio)
DEFINE_ERROR_QUERIES(Pointer, kErrorIndexPointer)
DEFINE_ERROR_QUERIES(Debug, kErrorIndexDebug)
DEFINE_ERROR_QUERIES(Video, kErrorIndexVideo)
DEFINE_ERROR_QUERIES(Memory, kErrorIndexMemory)
DEFINE_ERROR_QUERIES(Sound, kErrorIndexSound)
DEFINE_ERROR_QUERIES(Socket, kErrorIndexSocket)
DEFINE_ERROR_QUERIES(Keyboard, kErrorIndexKeyboard)
DEFINE_ERROR_QUERIES(Timer, kErrorIndexTimer)
DEFINE_ERROR_QUERIES(SecureStorage, kErrorIndexSecureStorage)
DEFINE_ERROR_QUERIES(Vibra, kErrorIndexVibra)
DEFINE_ERROR_QUERIES(Config, kErrorIndexConfig)
DEFINE_ERROR_QUERIES(GL, kErrorIndexGL)
DEFINE_ERROR_QUERIES(Compression, kErrorIndexCompression)
DEFINE_ERROR_QUERIES(Crypto, kErrorIndexCrypto)
DEFINE_ERROR_QUERIES(Ext, kErrorIndexExt)
DEFINE_ERROR_QUERIES(Accelerometer, kErrorIndexAccelerometer)

#undef DEFINE_ERROR_QUERIES

void enterInternalUse() {
  // Moves both counters in opposite directions; leaveInternalUse must undo it on the same thread.
  // resumeErrorRecording and suspendErrorRecording move the recording counter alone.
  if (ThreadState* state = getThreadState()) {
    --state->errorRecordingCounter;
    ++state->internalUseDepth;
  }
}

void leaveInternalUse() {
  if (ThreadState* state = getThreadState()) {
    ++state->errorRecordingCounter;
    --state->internalUseDepth;
  }
}

void resumeErrorRecording() {
  if (ThreadState* state = getThreadState()) ++state->errorRecordingCounter;
}

void suspendErrorRecording() {
  if (ThreadState* state = getThreadState()) --state->errorRecordingCounter;
}

int initErrorSubsystem() {
  // The device state holds block 4 already; the claim only makes sure.
  claimStateBlock(kStateBlockDevice, getDeviceState(), sizeof(DeviceState));
  return 0;
}

void terminateErrorSubsystem() {}

}  // namespace k7r
