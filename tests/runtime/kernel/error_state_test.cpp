/*
 * Checks how errors are recorded and read back. A subsystem error goes to a slot of the calling
 * thread, an extension error to one slot shared by the process, and an error on a thread without a
 * ThreadState to the device state. Recording on a game thread depends on a counter that must be
 * above zero, and the fixture leaves it at zero, so tests call resumeErrorRecording before they
 * expect a code. Reading needs no such step, and taking a code clears it.
 */
#include "runtime/kernel/error_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

constexpr uint32_t kKnownExtensionHash = 0x1234ABCD;
// Stands for the slot an extension would own. It outlives each test, so SetUp clears it.
ErrorSlot knownExtensionSlot;

// The calling thread gets a ThreadState as the thread core would give it.
class ErrorState : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    services_.set(&HostServices::findExtensionErrorSlot, [](uint32_t hash) -> ErrorSlot* {
      return hash == kKnownExtensionHash ? &knownExtensionSlot : nullptr;
    });
    knownExtensionSlot = {};
    ASSERT_EQ(initSubsystems(0), 0);
    createThreadState();
    ASSERT_NE(getThreadState(), nullptr);
  }
  // Undoes SetUp in reverse: the thread state goes while the subsystems are still up, and the
  // state blocks are reset last.
  void TearDown() override {
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }
};

TEST_F(ErrorState, NothingIsRecordedWhileTheCounterIsZero) {
  setSubsystemError(kErrorIndexFile, 3, 1);
  EXPECT_EQ(takeFileError(), 0);
}

// A slot holds one code, not a queue: 4 replaces 3, and 3 can no longer be read.
TEST_F(ErrorState, TakeReturnsTheLatestCodeOnceThenZero) {
  resumeErrorRecording();
  setSubsystemError(kErrorIndexFile, 3, 1);
  setSubsystemError(kErrorIndexFile, 4, 2);
  EXPECT_EQ(takeFileError(), 4);
  EXPECT_EQ(takeFileError(), 0);
}

TEST_F(ErrorState, TakeClearsTheCodeButNotTheSeverity) {
  resumeErrorRecording();
  setSubsystemError(kErrorIndexTimer, 1000, 2);
  EXPECT_EQ(takeSubsystemError(kErrorIndexTimer), 1000);
  EXPECT_EQ(getThreadState()->errorSlots[kErrorIndexTimer].severity, 2);
}

// Peeking leaves the code for a later take, and the text pointer is optional. When given, it is
// set to an empty string, so callers can print it without a null check.
TEST_F(ErrorState, PeekKeepsTheCodeAndGivesAnEmptyText) {
  resumeErrorRecording();
  setSubsystemError(kErrorIndexSocket, 2, 1);
  const char* text = nullptr;
  EXPECT_EQ(peekSubsystemError(kErrorIndexSocket, &text), 2);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(peekSubsystemError(kErrorIndexSocket, nullptr), 2);
  EXPECT_EQ(takeSocketError(), 2);
}

// Codes set between enterInternalUse and leaveInternalUse are dropped, so the game still finds its
// own earlier 7 and not the 8 of the runtime's internal work. Recording works again once the depth
// is back at 0.
TEST_F(ErrorState, NothingIsRecordedDuringInternalUse) {
  resumeErrorRecording();
  setSubsystemError(kErrorIndexFile, 7, 1);
  enterInternalUse();
  EXPECT_EQ(getThreadState()->internalUseDepth, 1);
  setSubsystemError(kErrorIndexFile, 8, 1);  // a failing internal file operation
  leaveInternalUse();
  EXPECT_EQ(getThreadState()->internalUseDepth, 0);
  EXPECT_EQ(takeFileError(), 7);
  setSubsystemError(kErrorIndexFile, 9, 1);
  EXPECT_EQ(takeFileError(), 9);
}

// The counter goes 1, 0, -1 and back to 0, and only a value above zero records. Suspends and
// resumes must therefore be paired, as an extra suspend cancels a later resume.
TEST_F(ErrorState, SuspendStopsRecordingAgain) {
  resumeErrorRecording();
  suspendErrorRecording();
  setSubsystemError(kErrorIndexConfig, 5, 1);
  EXPECT_EQ(takeConfigError(), 0);
  suspendErrorRecording();  // -1: one resume is not enough now
  resumeErrorRecording();
  setSubsystemError(kErrorIndexConfig, 5, 1);
  EXPECT_EQ(takeConfigError(), 0);
}

// The new thread has to resume recording for itself, since the counter belongs to its own thread
// state. Its code 8 never reaches the slot of the main thread.
TEST_F(ErrorState, ErrorsAreKeptPerThread) {
  resumeErrorRecording();
  std::thread other([] {
    createThreadState();
    resumeErrorRecording();
    setSubsystemError(kErrorIndexMemory, 8, 2);
    EXPECT_EQ(takeMemoryError(), 8);
    destroyThreadState();
  });
  other.join();
  EXPECT_EQ(takeMemoryError(), 0);
}

// The error outlives the thread that set it, because the slot is found by hash and not through the
// thread state. The main thread never resumed recording, yet it can take the code.
TEST_F(ErrorState, ExtensionErrorIsOneSlotForTheWholeProcess) {
  std::thread other([] {
    createThreadState();
    resumeErrorRecording();
    setSubsystemError(kKnownExtensionHash, 1001, 1);
    destroyThreadState();
  });
  other.join();
  EXPECT_EQ(takeSubsystemError(kKnownExtensionHash), 1001);
  EXPECT_EQ(takeSubsystemError(kKnownExtensionHash), 0);
}

// The lookup returns null for this hash, so there is nowhere to store the code; the slot of the
// known extension must stay untouched.
TEST_F(ErrorState, ErrorForAnUnknownExtensionIsDropped) {
  resumeErrorRecording();
  setSubsystemError(0x55555555, 3, 1);
  EXPECT_EQ(takeSubsystemError(0x55555555), 0);
  EXPECT_EQ(knownExtensionSlot.code, 0);
}

// The orphan error is a single record of index, code and severity in which the last error wins. It
// is written without any resume, and a take on such a thread returns 0 instead of reading it.
TEST_F(ErrorState, ThreadWithoutThreadStateRecordsTheOrphanError) {
  std::thread platformThread([] {
    setSubsystemError(kErrorIndexSound, 1005, 2);
    setSubsystemError(kErrorIndexAudio, 1006, 1);  // overwrites the first
    resumeErrorRecording();                        // no record: no effect
    EXPECT_EQ(takeAudioError(), 0);
  });
  platformThread.join();
  const DeviceState* device = getDeviceState();
  EXPECT_EQ(device->orphanError[0], static_cast<int32_t>(kErrorIndexAudio));
  EXPECT_EQ(device->orphanError[1], 1006);
  EXPECT_EQ(device->orphanError[2], 1);
}

struct QueryCase {
  uint32_t index;
  int32_t (*take)();
  const char* (*text)();
};

class ErrorQueryTable : public ErrorState, public ::testing::WithParamInterface<QueryCase> {};

// Every index gets its own code, 100 plus the index, so a query wired to a wrong slot returns a
// wrong number: takeSoundError has to give 111 and nothing else.
TEST_P(ErrorQueryTable, TakeReadsItsOwnIndexAndTextIsEmpty) {
  resumeErrorRecording();
  for (uint32_t index = 0; index <= kLastErrorIndex; ++index) {
    setSubsystemError(index, static_cast<int32_t>(100 + index), 1);
  }
  EXPECT_EQ(GetParam().take(), static_cast<int32_t>(100 + GetParam().index));
  EXPECT_EQ(GetParam().take(), 0);
  EXPECT_STREQ(GetParam().text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Subsystems, ErrorQueryTable,
    ::testing::Values(
        QueryCase{0, takeDeviceError, getDeviceErrorText}, QueryCase{1, takeFileError, getFileErrorText},
        QueryCase{2, takeSurfaceError, getSurfaceErrorText}, QueryCase{3, takeAudioError, getAudioErrorText},
        QueryCase{6, takePointerError, getPointerErrorText}, QueryCase{7, takeDebugError, getDebugErrorText},
        QueryCase{8, takeVideoError, getVideoErrorText}, QueryCase{9, takeMemoryError, getMemoryErrorText},
        QueryCase{11, takeSoundError, getSoundErrorText}, QueryCase{12, takeSocketError, getSocketErrorText},
        QueryCase{13, takeKeyboardError, getKeyboardErrorText}, QueryCase{14, takeTimerError, getTimerErrorText},
        QueryCase{16, takeSecureStorageError, getSecureStorageErrorText},
        QueryCase{17, takeVibraError, getVibraErrorText}, QueryCase{18, takeConfigError, getConfigErrorText},
        QueryCase{20, takeGLError, getGLErrorText}, QueryCase{21, takeCompressionError, getCompressionErrorText},
        QueryCase{22, takeCryptoError, getCryptoErrorText}, QueryCase{24, takeExtError, getExtErrorText},
        QueryCase{25, takeAccelerometerError, getAccelerometerErrorText}));

// SetUp has already brought the state up, so this is a start on a device state in use. It must
// keep the contents, here the exit code 9, rather than clear them.
TEST_F(ErrorState, ErrorSubsystemStartsOverTheClaimedDeviceState) {
  getDeviceState()->exitCode = 9;
  EXPECT_EQ(initErrorSubsystem(), 0);
  EXPECT_EQ(getDeviceState()->exitCode, 9);
}

}  // namespace
