// The runtime a display test runs in: the kernel's and the display's
// subsystems registered, the calling thread a game thread with error
// recording on, Config and Callbacks running; a test starts the Surface (and
// GL) itself after it has set what their start reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../kernel/service_test_support.h"
#include "runtime/display/display_subsystems.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

using namespace k7r;

namespace display_test {

class DisplayRuntime : public ::testing::Test {
 protected:
  static constexpr uint32_t kBase = kSubsystemConfig | kSubsystemCallbacks;

  service_test::ScopedServices services_;

  void SetUp() override {
    registerKernelSubsystems();
    registerDisplaySubsystems();
    ASSERT_EQ(initLoaderHeap(), 0);
    ASSERT_EQ(initSubsystems(0), 0);
    createThreadState();
    ASSERT_NE(getThreadState(), nullptr);
    ASSERT_EQ(initSubsystems(kBase), 0);
    getDeviceState()->gameRunning = 1;
    resumeErrorRecording();
  }

  void TearDown() override {
    getDeviceState()->gameRunning = 0;
    suspendErrorRecording();
    destroyThreadState();
    terminateSubsystems(kAllSubsystems | kSubsystemDevice);
    terminateLoaderHeap();
    resetStateBlocks();
    unsetenv("K7R_HEADLESS");
  }

  static void set(const char* key, const std::string& value) { setConfigValue("k7r", key, value.c_str(), 1); }
  static void setIn(const char* section, const char* key, const std::string& value) {
    setConfigValue(section, key, value.c_str(), 1);
  }
};

}  // namespace display_test
