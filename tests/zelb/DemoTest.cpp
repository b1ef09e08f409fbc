// Runs the stand-in's demo program on a script under the X server and
// checks that the screenshot shows the colour of the last remote key.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "PngPixels.h"
#include "StandInProcess.h"
#include "TestSupport.h"

namespace {

struct DemoCase {
  const char* name;
  const char* lastInput;  // script event after the green key
  uint8_t r, g, b;
};

// Runs the demo on `script`; its output and errors go to `dir`.
standin::ProgramRun runDemo(const std::string& dir, const std::string& script,
                            const std::map<std::string, std::string>& env, const std::vector<std::string>& unset = {}) {
  standin::ChildOptions options;
  options.dir = dir;
  options.command = {ZELB_DEMO_PATH, "--script", script};
  options.standInFiles = false;
  options.timeoutSeconds = 120;
  options.env = env;
  options.unset = unset;
  return standin::run(options);
}

class DemoRun : public zelb_test::PlatformTest, public ::testing::WithParamInterface<DemoCase> {};

TEST_P(DemoRun, ScreenshotShowsTheColourOfTheLastKey) {
  std::string script = scratch + "/demo.script";
  // Everything counts from the demo's log lines: the window is ready, then
  // the last colour has been drawn. The colour then stays, so the
  // screenshot has no window to miss however slowly EGL starts.
  char drawn[32];
  std::snprintf(drawn, sizeof drawn, "log=drew=%02x%02x%02x", GetParam().r, GetParam().g, GetParam().b);
  zelb_test::writeFile(script, std::string("log=ready+0 key press 399\n"
                                           "log=ready+100 key release 399\n") +
                                   "log=ready+200 " + GetParam().lastInput + "\n" + drawn +
                                   "+50 screenshot last.png\n" + drawn + "+100 message 3\n");
  const standin::ProgramRun run =
      runDemo(scratch, script, {{"KWTV_SCREENSHOT_DIR", scratch}, {"KWTV_JOURNAL", scratch + "/journal.txt"}},
              {"KWTV_HEADLESS"});
  ASSERT_EQ(0, run.status) << run.err;

  const test_support::PngImage image = test_support::readPng(scratch + "/last.png");
  ASSERT_FALSE(image.pixels.empty()) << run.err;
  ASSERT_EQ(1280u, image.width);
  ASSERT_EQ(720u, image.height);
  size_t centre = (360u * 1280u + 640u) * 3u;
  EXPECT_EQ(GetParam().r, image.pixels[centre]);
  EXPECT_EQ(GetParam().g, image.pixels[centre + 1]);
  EXPECT_EQ(GetParam().b, image.pixels[centre + 2]);

  // The demo logs each callback through the platform log.
  const std::string& log = run.err;
  EXPECT_NE(std::string::npos, log.find("[zelb:dbg] key 399 condition 0")) << log;
  EXPECT_NE(std::string::npos, log.find("[zelb:dbg] message 3")) << log;
}

INSTANTIATE_TEST_SUITE_P(Keys, DemoRun,
                         ::testing::Values(DemoCase{"BlueKey", "key press 401", 0, 0, 255},
                                           DemoCase{"PointerOk", "mouse press 272 640 360", 255, 255, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

class DemoHeadless : public zelb_test::PlatformTest {};

TEST_F(DemoHeadless, LogsCallbacksWithoutTouchingEglAndEndsOnMessage3) {
  std::string script = scratch + "/demo.script";
  zelb_test::writeFile(script, "50 key press 28\n100 message 3\n");
  const standin::ProgramRun run = runDemo(scratch, script, {{"KWTV_HEADLESS", "1"}});
  const std::string& log = run.err;
  ASSERT_LT(run.status, 128) << log;
  EXPECT_EQ(0, run.status) << log;
  EXPECT_NE(std::string::npos, log.find("[zelb:dbg] key 28 condition 0")) << log;
}

}  // namespace
