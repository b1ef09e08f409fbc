#include "runtime/kernel/extensions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "exec_test_support.h"
#include "runtime/kernel/string_helpers.h"

using namespace k7r;

namespace {

int initCalls = 0;
int terminateCalls = 0;
// What countingInit reports: 0 for success, anything else for a failed init.
int initResult = 0;

int countingInit() {
  ++initCalls;
  return initResult;
}

void countingTerminate() { ++terminateCalls; }

// The three functions return different values so that they stay distinct even if a linker merges
// identical code; the tests compare their addresses.
int slotOne() { return 1; }
int slotTwo() { return 2; }
int slotThree() { return 3; }

void* const kTable[] = {reinterpret_cast<void*>(slotOne), reinterpret_cast<void*>(slotTwo),
                        reinterpret_cast<void*>(slotThree)};
// One slot for each combination under test: no flags, fast, and fast without the lock.
const uint32_t kFlags[] = {0, kExtensionSlotFast, kExtensionSlotFast | kExtensionSlotNoLock};

struct ThunkRequest {
  void* function;
  int32_t resultSize;
  bool fast;
  bool lockFree;
};
std::vector<ThunkRequest> thunkRequests;
int thunkTag = 0;

void* recordingThunk(void* function, int32_t resultSize, bool fast, bool lockFree) {
  thunkRequests.push_back({function, resultSize, fast, lockFree});
  // The size is read after the push, so the first thunk is &thunkTag + 1. The tests only compare
  // these addresses and do not call them.
  return &thunkTag + thunkRequests.size();  // a distinct address per thunk
}

void registerTestExtensions() {
  // Tables on the stack: the registry copies them.
  void* table[3] = {kTable[0], kTable[1], kTable[2]};
  uint32_t flags[3] = {kFlags[0], kFlags[1], kFlags[2]};
  // The one extension with flags, init and terminate functions and a state block, of 32 bytes. The
  // other two pass null and 0 for all of these.
  registerExtension("k7rThread", table, sizeof table, flags, countingInit, countingTerminate, 32);
  registerExtension("k7rLibrary", table, sizeof table, nullptr, nullptr, nullptr, 0);
  registerExtension("k7rExtLoadLibaray", table, sizeof table, nullptr, nullptr, nullptr, 0);
}

// The registration service has to be set before the base SetUp, because starting the Ext subsystem
// there is what calls it. gameRunning is cleared afterwards, since the base SetUp sets it to 1.
class Extensions : public exec_test::ExecServices {
 protected:
  void SetUp() override {
    initCalls = terminateCalls = initResult = 0;
    thunkRequests.clear();
    services_.set(&HostServices::registerBuiltInExtensions, registerTestExtensions);
    ExecServices::SetUp();
    getDeviceState()->gameRunning = 0;  // lookups by the runtime: no thunks yet
  }
  void TearDown() override { ExecServices::TearDown(); }
};

// Names are hashed without regard to case, so both spellings reach the same record, and the second
// lookup finds it initialised and does not run init again.
TEST_F(Extensions, ANameInCapitalsFindsAndInitialisesTheExtension) {
  EXPECT_EQ(getExtension("K7RTHREAD", nullptr, 0), 0);
  EXPECT_EQ(initCalls, 1);
  EXPECT_EQ(isExtensionInitialised(hashNameNoCase("k7rThread")), 1);
  EXPECT_EQ(getExtension("k7rthread", nullptr, 0), 0);
  EXPECT_EQ(initCalls, 1);
}

TEST_F(Extensions, AnUnknownNameFailsWithError4) {
  EXPECT_EQ(getExtension("k7rNoSuchThing", nullptr, 0), 1);
  EXPECT_EQ(takeExtError(), 4);
  EXPECT_EQ(getExtensionByHash(12345, nullptr, 0), 1);
  EXPECT_EQ(takeExtError(), 4);
}

// A null name, a table pointer with size 0, and a request larger than the registered table are all
// refused. A request is not shortened to fit.
TEST_F(Extensions, BadRequestsFailWithError1) {
  void* out[4] = {};
  EXPECT_EQ(getExtension(nullptr, out, sizeof out), 1);
  EXPECT_EQ(takeExtError(), 1);
  EXPECT_EQ(getExtension("k7rThread", out, 0), 1);
  EXPECT_EQ(takeExtError(), 1);
  EXPECT_EQ(getExtension("k7rThread", out, sizeof out), 1);  // larger than the 3-slot table
  EXPECT_EQ(takeExtError(), 1);
}

TEST_F(Extensions, ASmallerRequestCopiesOnlyTheFirstSlots) {
  // The last entry holds a marker that must survive, showing that nothing is written past the two
  // requested slots.
  void* out[3] = {nullptr, nullptr, &thunkTag};
  EXPECT_EQ(getExtension("k7rThread", out, 2 * sizeof(void*)), 0);
  EXPECT_EQ(out[0], kTable[0]);
  EXPECT_EQ(out[1], kTable[1]);
  EXPECT_EQ(out[2], &thunkTag);
}

// A failure is remembered: although init would succeed the second time, it is not called again.
// The caller sees result 1 without an Ext error, and no state block exists.
TEST_F(Extensions, AFailingInitStaysFailedWithoutANewError) {
  initResult = 1;
  EXPECT_EQ(getExtension("k7rThread", nullptr, 0), 1);
  EXPECT_EQ(takeExtError(), 0);
  initResult = 0;
  EXPECT_EQ(getExtension("k7rThread", nullptr, 0), 1);
  EXPECT_EQ(initCalls, 1);
  EXPECT_EQ(takeExtError(), 0);
  EXPECT_EQ(extGetStateBlock(hashNameNoCase("k7rThread")), nullptr);
}

TEST_F(Extensions, SecondNamesAreSeparateRecords) {
  EXPECT_EQ(getExtension("k7rLibrary", nullptr, 0), 0);
  EXPECT_EQ(isExtensionInitialised(hashNameNoCase("k7rLibrary")), 1);
  EXPECT_EQ(isExtensionInitialised(hashNameNoCase("k7rExtLoadLibaray")), 0);
}

TEST_F(Extensions, TheStateBlockIsMadeZeroedAtInitAndTheTerminateRunsForInitialisedOnes) {
  const uint32_t hash = hashNameNoCase("k7rThread");
  EXPECT_EQ(extGetStateBlock(hash), nullptr);
  ASSERT_EQ(getExtension("k7rThread", nullptr, 0), 0);
  const auto* block = static_cast<const uint8_t*>(extGetStateBlock(hash));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0);
  // Stopping the subsystem calls terminate and removes the records; starting it again registers
  // the extensions anew, so the hash is known but not initialised.
  terminateSubsystems(kSubsystemExt);
  EXPECT_EQ(terminateCalls, 1);
  EXPECT_EQ(findExtensionRecord(hash), nullptr);
  ASSERT_EQ(initSubsystems(kSubsystemExt), 0);
  EXPECT_EQ(isExtensionInitialised(hash), 0);  // each image meets fresh records
}

// Thunks are made apart from initialisation: the first lookup initialises the extension yet
// returns plain functions. They come with the first lookup by a running game outside internal use,
// one for each slot, and later lookups reuse them, so the count stays at 3.
TEST_F(Extensions, TheFirstLookupByARunningGameThunksTheTableOnceByItsFlags) {
  services_.set(&HostServices::makeDynamicThunk, recordingThunk);
  void* out[3] = {};
  ASSERT_EQ(getExtension("k7rThread", out, sizeof out), 0);
  EXPECT_TRUE(thunkRequests.empty());
  EXPECT_EQ(out[0], kTable[0]);

  getDeviceState()->gameRunning = 1;
  enterInternalUse();
  ASSERT_EQ(getExtension("k7rThread", out, sizeof out), 0);
  leaveInternalUse();
  EXPECT_TRUE(thunkRequests.empty());  // the runtime's own use does not thunk

  ASSERT_EQ(getExtension("k7rThread", out, sizeof out), 0);
  ASSERT_EQ(thunkRequests.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(thunkRequests[i].function, kTable[i]);
    EXPECT_EQ(thunkRequests[i].resultSize, 8);
    EXPECT_EQ(out[i], &thunkTag + i + 1);
  }
  EXPECT_FALSE(thunkRequests[0].fast);
  EXPECT_TRUE(thunkRequests[1].fast);
  EXPECT_FALSE(thunkRequests[1].lockFree);
  EXPECT_TRUE(thunkRequests[2].lockFree);
  ASSERT_EQ(getExtension("k7rThread", out, sizeof out), 0);
  EXPECT_EQ(thunkRequests.size(), 3u);
}

// The registry holds 64 records. Three are taken at start-up, so ext0 to ext60 fill the other 61,
// and ext61 is dropped without stopping the caller; it only shows later as an unknown name.
TEST_F(Extensions, RegistrationsBeyondSixtyFourAreDropped) {
  static char names[70][8];
  for (int i = 0; i < 70; ++i) {
    snprintf(names[i], sizeof names[i], "ext%d", i);
    registerExtension(names[i], kTable, sizeof kTable, nullptr, nullptr, nullptr, 0);
  }
  EXPECT_EQ(getExtension("ext60", nullptr, 0), 0);  // 3 built in + 61 more
  EXPECT_EQ(getExtension("ext61", nullptr, 0), 1);
  EXPECT_EQ(takeExtError(), 4);
}

TEST_F(Extensions, ExtensionErrorSlotsArePerExtensionAndProcessWide) {
  const uint32_t hash = hashNameNoCase("k7rThread");
  extSetError(hash, 1000, 0);
  // Starts at -1 so that a take that found nothing, which gives 0, differs from one that never
  // ran.
  int32_t seenElsewhere = -1;
  std::thread other([&] {
    exec_test::GameThreadScope scope;
    seenElsewhere = extTakeError(hash);
  });
  other.join();
  EXPECT_EQ(seenElsewhere, 1000);
  // The take on the other thread emptied the shared slot, so this thread no longer finds the code
  // it set itself.
  EXPECT_EQ(extTakeError(hash), 0);
  EXPECT_EQ(extTakeError(hashNameNoCase("k7rLibrary")), 0);
}

}  // namespace
