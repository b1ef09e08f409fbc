// Helpers shared by the stand-in's tests: a scratch directory, environment
// set-up that makes every test run headless with no hooks unless it asks,
// and small polling waits.
#pragma once

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform.h"
#include "zelb.h"

namespace zelb_test {

inline std::string makeScratchDirectory() {
  char pattern[] = "/tmp/zelb-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `done` until it holds or `limit` passes; the limit only keeps a
// broken build from hanging, it is not what the test checks.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Every platform test starts from a stopped, headless platform with no
// script, journal or forced results, and stops it again afterwards.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = makeScratchDirectory();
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
    std::string command = "rm -rf '" + scratch + "'";
    if (scratch.rfind("/tmp/zelb-test-", 0) == 0) {
      EXPECT_EQ(0, std::system(command.c_str()));
    }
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

  std::string scratch;
};

}  // namespace zelb_test
