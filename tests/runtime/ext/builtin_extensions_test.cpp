// The built-in extensions a game asks for by name: library loading,
// stereo modes, the debug heap, document opening, push registration and
// the test extension, through their function tables.
#include "runtime/ext/builtin_extensions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ScratchFolder.h"
#include "ext_test_support.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/timers.h"

namespace {

// An extension's function table as raw pointers. The slots carry no types, so at() takes the
// signature from the caller, and it has to match the function in that slot.
template <size_t Slots>
struct Table {
  void* slots[Slots];
  template <typename Function>
  Function* at(size_t slot) const {
    return reinterpret_cast<Function*>(slots[slot]);
  }
};

// Fetches the table by name, passing its size in bytes and not in slots. The check is an EXPECT
// because a gtest ASSERT cannot be used in a function that returns a value.
template <size_t Slots>
Table<Slots> lookUp(const char* name) {
  Table<Slots> table{};
  EXPECT_EQ(getExtension(name, table.slots, sizeof table.slots), 0) << name;
  return table;
}

class BuiltInExtensions : public ext_test::PlatformRuntime {
 public:
  // The platform started again with these calls' results forced.
  void force(const char* results) {
    // Set before the restart, so that the platform starts with the results already forced.
    setenv("KWTV_FORCE", results, 1);
    restartPlatform();
  }
};

TEST_F(BuiltInExtensions, TheLibraryExtensionOpensAPathWhoseLetterCaseDiffers) {
  const test_scratch::Folder folder{"k7rlib"};
  const std::filesystem::path stored = folder.path() / "LibAnswer.so";
  std::filesystem::copy_file(EXT_TEST_LIBRARY, stored);
  // Differs from the stored name only in letter case, so on a case-sensitive file system opening
  // it needs a search for the real name.
  const std::string asked = (folder.path() / "libanswer.SO").string();
  for (const char* name : {"k7rLibrary", "k7rExtLoadLibaray"}) {
    const auto table = lookUp<8>(name);
    // Slots 4 to 7 repeat slots 0 to 3: open, close, last error and find symbol. Both halves are
    // run through the same steps.
    for (size_t base : {size_t{0}, size_t{4}}) {
      void* library = table.at<void*(const char*)>(base + 0)(asked.c_str());
      ASSERT_NE(library, nullptr) << table.at<const char*()>(base + 2)();
      void* symbol = table.at<void*(void*, const char*)>(base + 3)(library, "extTestAnswer");
      ASSERT_NE(symbol, nullptr);
      EXPECT_EQ(reinterpret_cast<int (*)()>(symbol)(), 42);
      // No error after a success. In the second pass this also shows that the failure provoked in
      // the first one has been cleared.
      EXPECT_EQ(table.at<const char*()>(base + 2)(), nullptr);
      EXPECT_EQ(table.at<void*(void*, const char*)>(base + 3)(library, "noSuchSymbol"), nullptr);
      const char* failure = table.at<const char*()>(base + 2)();
      ASSERT_NE(failure, nullptr);
      // Reading the message does not take it away, unlike the numeric errors of the other
      // extensions.
      EXPECT_EQ(table.at<const char*()>(base + 2)(), failure);  // remembered
      // Closing answers 1 for success, where most slots here use 0.
      EXPECT_EQ(table.at<int(void*)>(base + 1)(library), 1);
    }
  }
  const auto table = lookUp<8>("k7rLibrary");
  EXPECT_EQ(table.at<void*(const char*)>(0)((folder.path() / "missing.so").string().c_str()), nullptr);
}

TEST_F(BuiltInExtensions, DocumentOpeningRefusesAnEmptyPathWithoutRunningAnything) {
  const auto table = lookUp<1>("k7rOSExec");
  // 1 is the refusal; an empty string and a null pointer are treated alike.
  EXPECT_EQ(table.at<int(const char*, int32_t)>(0)("", 0), 1);
  EXPECT_EQ(table.at<int(const char*, int32_t)>(0)(nullptr, 0), 1);
  // Both names lead to the same function.
  EXPECT_EQ(lookUp<1>("k7rExtOSExec").slots[0], table.slots[0]);
}

// A forced platform result and the extension error it has to turn into.
struct StereoCase {
  const char* forced;
  int32_t error;
};

// The calling thread is a game thread of the thread core, as a game's
// threads are in the host: its gated calls go to the platform's thread.
class BuiltInExtensionsOnAGameThread : public BuiltInExtensions {
 protected:
  void SetUp() override {
    // Stops here if the base set-up failed, since the steps below rely on it.
    ASSERT_NO_FATAL_FAILURE(BuiltInExtensions::SetUp());
    // The thread core gives the thread a ThreadState of its own.
    suspendErrorRecording();
    // The base fixture's state for this thread has to go before the thread core starts. Error
    // recording is suspended from before this point until the thread has its new state.
    destroyThreadState();
    services_.reset(service_test::withThreadCore(services_.table()));
    start(kSubsystemThreadCore);
    // A context shows that the calling thread now counts as a game thread, which the tests of this
    // fixture depend on.
    ASSERT_NE(getCurrentThreadContext(), nullptr);
    resumeErrorRecording();
  }
  // Undoes SetUp in reverse: the thread core ends first, then the thread gets a plain state again,
  // and only then does the base fixture take down the rest.
  void TearDown() override {
    suspendErrorRecording();
    terminateSubsystems(kSubsystemThreadCore);
    createThreadState();
    BuiltInExtensions::TearDown();
  }
};

// Takes the base fixture by reference so that the same cases run both on a plain thread and on a
// game thread, where the calls cross to the platform's thread.
void expectStereoResultsToMapToErrors(BuiltInExtensions& test) {
  // -3 becomes 1 and -6 becomes 5, while -1 and -9 both become 6.
  const StereoCase cases[] = {{"ZELB_S3D_SetAllMode=-3", 1},
                              {"ZELB_S3D_SetAllMode=-6", 5},
                              {"ZELB_S3D_SetAllMode=-1", 6},
                              {"ZELB_S3D_SetAllMode=-9", 6}};
  for (const StereoCase& c : cases) {
    test.force(c.forced);
    // Looked up again for each case, because force() has restarted the platform.
    const auto table = lookUp<9>("k7r3DDisplays");
    EXPECT_EQ(table.at<int(int32_t)>(2)(1), 1) << c.forced;
    // Slot 1 hands out the error and clears it, so the second read gives 0.
    EXPECT_EQ(table.at<int32_t()>(1)(), c.error) << c.forced;
    EXPECT_EQ(table.at<int32_t()>(1)(), 0) << c.forced;  // taken
  }
}

TEST_F(BuiltInExtensions, StereoPlatformResultsMapToErrors) { expectStereoResultsToMapToErrors(*this); }

// Recorded on the platform's thread, the errors reach the calling thread
// through the gate.
TEST_F(BuiltInExtensionsOnAGameThread, StereoPlatformResultsMapToErrors) {
  expectStereoResultsToMapToErrors(*this);
  const auto table = lookUp<9>("k7r3DDisplays");
  EXPECT_EQ(table.at<int(int32_t)>(4)(0), 1);  // never on this TV
  EXPECT_EQ(table.at<int32_t()>(1)(), 5);
  // The error was delivered to the calling thread, so none was left in the device-wide place for
  // errors without a thread.
  EXPECT_EQ(getDeviceState()->orphanError[0], 0);
}

TEST_F(BuiltInExtensions, StereoSlotsOnTheStandIn) {
  const auto table = lookUp<9>("k7r3DDisplays");
  EXPECT_EQ(table.at<const char*()>(0)(), nullptr);
  EXPECT_EQ(table.at<int(int32_t)>(2)(1), 0);
  int32_t mode = -1;
  int32_t parameter = -1;
  // Asks the platform directly, so the check does not rest on the extension's own idea of the
  // mode.
  ASSERT_EQ(ZELB_S3D_GetGraphicMode(&mode, &parameter), 0);
  EXPECT_EQ(mode, 1);
  // Slot 3 answers 0 for 2 but leaves the mode at 1; with 0 it switches the mode to 0, and with 1
  // it fails with error 6.
  EXPECT_EQ(table.at<int(int32_t)>(3)(2), 0);  // changes nothing
  ASSERT_EQ(ZELB_S3D_GetGraphicMode(&mode, &parameter), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(table.at<int(int32_t)>(3)(0), 0);
  ASSERT_EQ(ZELB_S3D_GetGraphicMode(&mode, &parameter), 0);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(table.at<int(int32_t)>(3)(1), 1);
  EXPECT_EQ(table.at<int32_t()>(1)(), 6);
  EXPECT_EQ(table.at<int(int32_t)>(4)(0), 1);
  EXPECT_EQ(table.at<int32_t()>(1)(), 5);
  EXPECT_EQ(table.at<int()>(5)(), 0);
  EXPECT_EQ(table.at<int()>(6)(), 1);
  const struct {
    int32_t type;
    int32_t expected;
  } videoCases[] = {{1, 1}, {2, 2}, {0, 0}};
  // Slot 7 sets the video type and slot 8 reads it back. Starting out at -1 shows that slot 8
  // really wrote the value, also for type 0.
  for (const auto& c : videoCases) {
    EXPECT_EQ(table.at<int(int32_t)>(7)(c.type), 0);
    int32_t out = -1;
    EXPECT_EQ(table.at<int(int32_t*)>(8)(&out), 0);
    EXPECT_EQ(out, c.expected) << c.type;
  }
  // Type 3 cannot be set and gives error 1, yet slot 8 reports 3 below when the platform call
  // fails.
  EXPECT_EQ(table.at<int(int32_t)>(7)(3), 1);
  EXPECT_EQ(table.at<int32_t()>(1)(), 1);
  // The restart makes the earlier table stale, so the calls below look it up anew. The failing
  // read returns 1 but still fills in its output, and -6 becomes error 5 as it does when setting a
  // mode.
  force("ZELB_S3D_GetVideoMode=-6");
  int32_t out = -1;
  EXPECT_EQ(lookUp<9>("k7r3DDisplays").at<int(int32_t*)>(8)(&out), 1);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(lookUp<9>("k7r3DDisplays").at<int32_t()>(1)(), 5);
}

TEST_F(BuiltInExtensions, TheDebugHeapIsMadeOnceWithTheConfiguredSize) {
  set("MemSizeDebugDevice", "8192");
  const auto table = lookUp<2>("k7rDebugHeap");
  // Slot 1 tells the size and slot 0 gives the memory. The size is set before either is called,
  // since the heap is made only once.
  EXPECT_EQ(table.at<int32_t()>(1)(), 8192);
  void* heap = table.at<void*()>(0)();
  ASSERT_NE(heap, nullptr);
  // Writes the full 8192 bytes, so the heap must really have the size that slot 1 told.
  std::memset(heap, 0x5A, 8192);
  EXPECT_EQ(table.at<void*()>(0)(), heap);
  // The second name shares the one heap instead of making another.
  EXPECT_EQ(lookUp<2>("k7rExtDebugHeap").at<void*()>(0)(), heap);
}

TEST_F(BuiltInExtensions, PushCallsGiveZeroOrOne) {
  const auto table = lookUp<2>("k7rKWPushNotifications");
  char token[64] = {};
  // No token can be had before a registration, and the failed one with an empty name does not
  // change that.
  EXPECT_EQ(table.at<int(char*, uint32_t)>(1)(token, sizeof token), 1);
  EXPECT_EQ(table.at<int(const char*)>(0)(""), 1);
  EXPECT_EQ(table.at<int(const char*)>(0)("game7"), 0);
  EXPECT_EQ(table.at<int(char*, uint32_t)>(1)(token, sizeof token), 0);
  // The token carries the registered name, so it belongs to this registration.
  EXPECT_STREQ(token, "zelb-push-game7");
}

// Gives each argument its own decimal digit, so the sum shows which value arrived in which place:
// 1, 2, 3, 4 and 0 give 4321.
uint64_t sumOfFour(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t) {
  return a + b * 10 + c * 100 + d * 1000 + e * 10000;
}

// A difference, unlike a sum, would show swapped arguments: 50 - 8 = 42.
uint64_t platformDifference(uintptr_t a, uintptr_t b, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                            uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return a - b;
}

TEST_F(BuiltInExtensions, TheTestExtensionsSlotsReturnTheirValues) {
  const auto table = lookUp<32>("k7rTest");
  for (size_t slot : {15, 16, 17, 19, 26, 27}) EXPECT_EQ(table.at<int()>(slot)(), 0) << slot;
  for (size_t slot : {28, 29, 30, 31}) EXPECT_EQ(table.at<int()>(slot)(), 1) << slot;
  // These slots hand their argument back unchanged.
  for (size_t slot : {20, 24, 25}) EXPECT_EQ(table.at<uintptr_t(uintptr_t)>(slot)(0x7654321), 0x7654321u) << slot;
  EXPECT_EQ(table.at<int()>(22)(), 0);
  EXPECT_EQ(table.at<int()>(23)(), 1);
  EXPECT_EQ(table.at<const char*()>(2)(), nullptr);
  using GameCall = int32_t(void*, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
  void* function = reinterpret_cast<void*>(sumOfFour);
  // The numbers run on from 5 to 11 as slot 13 wants them, so the missing function is the only
  // thing wrong and gives -2.
  EXPECT_EQ(table.at<GameCall>(13)(nullptr, 5, 6, 7, 8, 9, 10, 11), -2);
  // The last number is 12 where the run needs 11, which gives -3 without calling the function.
  EXPECT_EQ(table.at<GameCall>(13)(function, 5, 6, 7, 8, 9, 10, 12), -3);
  EXPECT_EQ(table.at<GameCall>(13)(function, 1, 2, 3, 4, 5, 6, 7), 4321);  // w..w+3 and 0
  using PlatformCall = uint64_t(void*, int32_t, uintptr_t, uintptr_t);
  // With 0 as second argument slot 18 waits and returns the function's own result.
  EXPECT_EQ(table.at<PlatformCall>(18)(reinterpret_cast<void*>(platformDifference), 0, 50, 8), 42u);
  EXPECT_EQ(table.at<int(void*, uint32_t, int)>(7)(nullptr, 4096, 0), 1);
}

TEST_F(BuiltInExtensionsOnAGameThread, TheDirectCallbackRoundTripSucceedsOnGameThreadsAndOthers) {
  const auto table = lookUp<32>("k7rTest");
  // From a game thread the platform's thread registers and dispatches the
  // direct callback; from a thread that is no game thread the caller does
  // it itself.
  EXPECT_EQ(table.at<int()>(21)(), 1);
  EXPECT_EQ(table.at<int()>(21)(), 1);  // the first removed its callback
  int result = -1;
  // A plain std::thread has no game thread context. The join comes before result is read, so the
  // two threads do not race for it.
  std::thread otherThread([&] { result = table.at<int()>(21)(); });
  otherThread.join();
  EXPECT_EQ(result, 1);
}

std::vector<uintptr_t> platformCalls;
// Notes its first argument, so the list shows the order in which the calls ran.
uint64_t notePlatformCall(uintptr_t a, uintptr_t b, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  platformCalls.push_back(a);
  return a + b;
}

TEST_F(BuiltInExtensionsOnAGameThread, APostedPlatformCallRunsBeforeTheNextWaitingOne) {
  platformCalls.clear();
  const auto table = lookUp<32>("k7rTest");
  using PlatformCall = uint64_t(void*, int32_t, uintptr_t, uintptr_t);
  void* function = reinterpret_cast<void*>(notePlatformCall);
  // With 1 the call is only posted: 0 comes back at once, not the function's 7 + 1 = 8.
  EXPECT_EQ(table.at<PlatformCall>(18)(function, 1, 7, 1), 0u);
  // Waits for its result, 9 + 1 = 10. As calls run in order, the posted one is finished by then
  // too, and the list can be read without a lock.
  EXPECT_EQ(table.at<PlatformCall>(18)(function, 0, 9, 1), 10u);
  EXPECT_EQ(platformCalls, (std::vector<uintptr_t>{7, 9}));
}

// The clock of the round trip's time limit: each reading 10 ms later.
uint64_t steppedMs = 0;
// Time passes only by being read, so a loop that polls the clock reaches its limit after a fixed
// number of readings, however fast the machine is.
bool readSteppedClock(uint64_t* ms) {
  *ms = steppedMs += 10;
  return true;
}

TEST_F(BuiltInExtensionsOnAGameThread, TheDirectCallbackRoundTripFailsWhereTheGameThreadRunsPlatformCalls) {
  // A platform without a thread of its own for gated calls: the game thread
  // runs them, where a direct callback is not dispatched, and the round
  // trip ends at its time limit.
  stopPlatformCallThread();
  steppedMs = 0;
  // Installed just around the one call and removed before the check, so that nothing else runs on
  // the stepped clock.
  setMonotonicClockSource(readSteppedClock);
  const auto table = lookUp<32>("k7rTest");
  const int result = table.at<int()>(21)();
  setMonotonicClockSource(nullptr);
  EXPECT_EQ(result, 0);
}

TEST_F(BuiltInExtensions, TheTestExtensionsRegistryAndConfigurationSlotsAreTheRuntimesOwn) {
  const auto table = lookUp<32>("k7rTest");
  // The slots must hold the runtime's very functions, not wrappers around them, so the addresses
  // are compared.
  EXPECT_EQ(table.slots[4], reinterpret_cast<void*>(setConfigValue));
  EXPECT_EQ(table.slots[5], reinterpret_cast<void*>(queueCallbackEvent));
  EXPECT_EQ(table.slots[6], reinterpret_cast<void*>(dispatchCallbackEvent));
  EXPECT_EQ(table.slots[8], reinterpret_cast<void*>(readIcfStream));
  EXPECT_EQ(table.slots[9], reinterpret_cast<void*>(deliverQueuedEvents));
  EXPECT_EQ(table.slots[10], reinterpret_cast<void*>(addCallback));
  EXPECT_EQ(table.slots[11], reinterpret_cast<void*>(removeCallback));
  EXPECT_EQ(table.slots[12], reinterpret_cast<void*>(addInstanceCallback));
  // Slot 3 takes the error recorded under the extension's name.
  extSetError(hashNameNoCase("k7rTest"), 1234, 1);
  // The first read takes the error, so the second finds 0.
  EXPECT_EQ(table.at<int32_t()>(3)(), 1234);
  EXPECT_EQ(table.at<int32_t()>(3)(), 0);
}

TEST_F(BuiltInExtensions, TheTestExtensionPostsItsEvent) {
  const auto table = lookUp<32>("k7rTest");
  // Slot 0 registers a callback for event 0, the only id it accepts, and slot 14 posts that event.
  // The tag 7 comes back in the recorded event, which ties it to this registration.
  ASSERT_EQ(table.at<int(int32_t, void*, void*)>(0)(0, ext_test::recorder(), ext_test::tag(7, 0)), 0);
  EXPECT_EQ(table.at<int(int32_t, void*, void*)>(0)(1, ext_test::recorder(), nullptr), 1);  // one event id
  EXPECT_EQ(table.at<int()>(14)(), 0);
  EXPECT_EQ(takeEvents(), (std::vector<ext_test::Event>{{7, {}}}));
  EXPECT_EQ(table.at<int(int32_t, void*)>(1)(0, ext_test::recorder()), 0);
  EXPECT_EQ(table.at<int()>(14)(), 0);
  // After slot 1 has removed the callback, posting still succeeds but reaches nobody.
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(BuiltInExtensions, ExtensionsAreRegisteredInTheirOrder) {
  // The registry keeps its records in one table in registration order:
  // these follow each other there (the thread and socket-option extensions
  // come between the gamepads and the test extension).
  const ExtensionRecord* previous = nullptr;
  for (const char* name : {"k7rLibrary", "k7rExtLoadLibaray", "k7rVFS", "k7rSoundRecord", "k7r3DDisplays",
                           "k7rDebugHeap", "k7rExtDebugHeap", "k7rOSExec", "k7rExtOSExec", "k7rKWMRCU",
                           "k7rKWPushNotifications", "k7rController", "k7rTest"}) {
    const ExtensionRecord* record = findExtensionRecord(hashNameNoCase(name));
    ASSERT_NE(record, nullptr) << name;
    // Records in one table can be compared by address: a later registration has a higher one.
    if (previous != nullptr) EXPECT_GT(record, previous) << name;
    // Neighbours in the list must be neighbours in the table too, except before k7rTest, where
    // other records lie in between.
    if (previous != nullptr && std::string(name) != "k7rTest") EXPECT_EQ(record, previous + 1) << name;
    previous = record;
  }
}

}  // namespace
