/*
 * Checks the kernel hook wrappers in both states: with an empty hook table they return fallbacks,
 * and with a hook installed they pass the call on to it. The hooks live in one shared table, which
 * the fixture empties around each of its tests. The name hash uses no hooks, so it is tested
 * without the fixture.
 */
#include "runtime/kernel/kernel_hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class KernelHookFallbacks : public ::testing::Test {
 protected:
  // Cleared on both sides, so hooks left by earlier code can't affect a test and its own lambdas
  // don't outlast it.
  void SetUp() override { kernelHooks() = KernelHooks{}; }
  void TearDown() override { kernelHooks() = KernelHooks{}; }
};

TEST_F(KernelHookFallbacks, ConfigKeysHaveTheirDefaultsWithoutAReader) {
  EXPECT_TRUE(readKernelConfigBool("DisableSound", true));
  EXPECT_FALSE(readKernelConfigBool("DisableSound", false));
  EXPECT_EQ(readKernelConfigInt("SysOverrideArch", -1), -1);
}

TEST_F(KernelHookFallbacks, InstalledReadersAnswer) {
  kernelHooks().readConfigBool = [](const char*, bool) { return true; };
  // Answering with the key's length proves that the key arrives: "abc" gives 3, not the default 0.
  kernelHooks().readConfigInt = [](const char* key, int32_t) { return static_cast<int32_t>(std::string(key).size()); };
  EXPECT_TRUE(readKernelConfigBool("DisableSound", false));
  EXPECT_EQ(readKernelConfigInt("abc", 0), 3);
}

TEST_F(KernelHookFallbacks, ClockFallsBackToAMonotonicOne) {
  uint64_t first = kernelElapsedMs();
  EXPECT_GE(kernelElapsedMs(), first);
  kernelHooks().getElapsedMs = [] { return uint64_t{12345}; };
  EXPECT_EQ(kernelElapsedMs(), 12345u);
}

TEST_F(KernelHookFallbacks, ReportsGoToTheInstalledReporter) {
  // Static so that the lambda can reach it without a capture; it therefore outlives the test and
  // is cleared first.
  static std::string reported;
  reported.clear();
  kernelHooks().reportRuntimeError = [](const char* message) { reported = message; };
  reportKernelError("Out of memory");
  EXPECT_EQ(reported, "Out of memory");
}

TEST(HashNameNoCase, IsDjb2OverSignedBytesWithLettersFolded) {
  EXPECT_EQ(hashNameNoCase(""), 5381u);
  EXPECT_EQ(hashNameNoCase("ab"), (5381u * 33 + 'a') * 33 + 'b');
  EXPECT_EQ(hashNameNoCase("K7RThread"), hashNameNoCase("k7rthread"));
  // A byte 0xE9 counts as -23 whatever the signedness of char.
  EXPECT_EQ(hashNameNoCase("\xe9"), 5381u * 33 - 23);
}

}  // namespace
