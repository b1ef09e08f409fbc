/*
 * Checks the host-service table in three ways: what the default entries answer, that replaced
 * entries take effect, and that a table with an empty entry is refused. Tests that call through
 * the table hold a ScopedServices, which installs the defaults and puts the previous table back
 * when it goes out of scope. The refusal test runs once for each name in the service list, so a
 * new entry there is covered without a new test.
 */
#include "runtime/kernel/service_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

using service_test::ScopedServices;

TEST(HostServiceDefaults, AnswerAsTheKernelAlone) {
  ScopedServices services;
  const HostServices& table = hostServices();
  EXPECT_TRUE(table.readConfigBool("DisableSound", true));
  EXPECT_FALSE(table.readConfigBool("DisableSound", false));
  EXPECT_EQ(table.readConfigInt("SysOverrideArch", -1), -1);
  int32_t width = 0;
  int32_t height = 0;
  table.getDisplaySize(&width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  EXPECT_EQ(table.getDeviceProperty(13), -1);
  EXPECT_STREQ(table.getDeviceStringProperty(0), "");
  EXPECT_EQ(table.liveGameThreadCount(), 1);
  EXPECT_EQ(table.queueGameImage("next", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(table.platformStub322(77), 77);
  // Without a thunk maker the default hands back the very pointer it was given, so any function
  // will do here.
  void* function = reinterpret_cast<void*>(&nothingToDo);
  EXPECT_EQ(table.makeDynamicThunk(function, 8, true, false), function);
}

TEST(HostServiceDefaults, ClockIsMonotonic) {
  ScopedServices services;
  const uint64_t first = hostServices().getElapsedMs();
  EXPECT_GE(hostServices().getElapsedMs(), first);
}

TEST(HostServiceDefaults, GameCallsRunOnTheCallersStack) {
  ScopedServices services;
  // A sum shows that all six arguments arrive: 1 + 2 + 3 + 4 + 5 + 6 = 21.
  const GameFunction sum = [](uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                              uintptr_t f) -> uint64_t { return a + b + c + d + e + f; };
  EXPECT_EQ(hostServices().callOnGameStack(sum, 1, 2, 3, 4, 5, 6), 21u);
  // The result stays 40, so the 4096 is not passed on to the function as an argument.
  EXPECT_EQ(hostServices().runOnGameStack(sum, 40, 4096, nullptr), 40);
}

TEST(HostServiceDefaults, WithoutAThreadCoreTheThreadStateIsTheGameThread) {
  ScopedServices services;
  // Subsystems come up before the thread state is created, and the end of the test takes things
  // down in the opposite order.
  ASSERT_EQ(initSubsystems(0), 0);
  createThreadState();
  ThreadState* state = getThreadState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(reinterpret_cast<ThreadState*>(currentGameThread()), state);
  EXPECT_EQ(threadStateOf(currentGameThread()), state);
  destroyThreadState();
  terminateSubsystems(kAllSubsystems);
  resetStateBlocks();
}

TEST(HostServiceInstall, InstalledEntriesAnswer) {
  ScopedServices services;
  services.set(&HostServices::readConfigInt,
               [](const char* key, int32_t) { return static_cast<int32_t>(std::string(key).size()); });
  // The second set() keeps the first, since both change the same table held by services.
  services.set(&HostServices::getElapsedMs, [] { return uint64_t{12345}; });
  EXPECT_EQ(hostServices().readConfigInt("abc", 0), 3);
  EXPECT_EQ(hostServices().getElapsedMs(), 12345u);
}

TEST(HostServiceInstall, TheDefaultTableIsComplete) { EXPECT_EQ(missingHostService(defaultHostServices()), nullptr); }

class EmptyEntry : public ::testing::TestWithParam<std::string> {};

TEST_P(EmptyEntry, IsRefusedByNameAndTheInstalledTableStays) {
  ScopedServices services;
  // 777 marks the installed table. The table offered below is a fresh copy of the defaults without
  // this clock, so reading 777 at the end shows that the refused table replaced nothing.
  services.set(&HostServices::getElapsedMs, [] { return uint64_t{777}; });
  HostServices table = defaultHostServices();
  // Stops the test if the name matches no entry, as the table would then still be complete.
  ASSERT_TRUE(service_test::clearEntry(table, GetParam()));
  const char* missing = installHostServices(table);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(std::string(missing), GetParam());
  EXPECT_EQ(hostServices().getElapsedMs(), 777u);
}

// The entry's name becomes the test's suffix, so a failure shows which service was accepted while
// empty.
INSTANTIATE_TEST_SUITE_P(EveryEntry, EmptyEntry, ::testing::ValuesIn(service_test::entryNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
