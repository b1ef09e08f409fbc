// Helpers shared by the stand-in's tests: environment set-up that makes
// every test run headless with no hooks unless it asks, in a scratch folder
// of its own.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "FileContents.h"
#include "Platform.h"
#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "zelb.h"

namespace zelb_test {

using test_support::readFile;
using test_support::waitUntil;
using test_support::writeFile;

// Every platform test starts from a stopped, headless platform with no
// script, journal or forced results, and stops it again afterwards.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KWTV_HEADLESS", "1", 1);
    for (const char* name : {"KWTV_SCRIPT", "KWTV_JOURNAL", "KWTV_FORCE", "KWTV_SAVE_DIR", "KWTV_LANGUAGE",
                             "KWTV_SCREENSHOT_DIR", "KWTV_DEVICE_ID"})
      unsetenv(name);
    zelb::platform().reloadHooks();
    zelb::platform().useVirtualScriptClock(false);
  }
  void TearDown() override {
    ZELB_SYSTEM_Finalize();
    zelb::platform().useVirtualScriptClock(false);
    unsetenv("KWTV_FORCE");
    unsetenv("KWTV_JOURNAL");
    zelb::platform().reloadHooks();
  }

  // Starts the platform with `script` as its scripted event file, its
  // times on the virtual clock: nothing is delivered until step() moves it.
  int startWithVirtualClock(const std::string& script, const ZELB_CALLBACKS_T& callbacks) {
    zelb::platform().useVirtualScriptClock(true);
    return startWithScript(script, callbacks);
  }
  // Moves the virtual clock on; returns once what fell due was delivered.
  static bool step(std::chrono::milliseconds by) { return zelb::platform().advanceScriptClock(by); }

  // Starts the platform with `script` as its scripted event file.
  int startWithScript(const std::string& script, const ZELB_CALLBACKS_T& callbacks) {
    std::string path = scratch + "/events.script";
    writeFile(path, script);
    setenv("KWTV_SCRIPT", path.c_str(), 1);
    return ZELB_SYSTEM_Initialize(0, nullptr, &callbacks);
  }

  const test_scratch::Folder folder{"zelb"};
  const std::string scratch = folder.path().string();
};

}  // namespace zelb_test
