// Runs the stand-in's demo program on a script under the X server and
// checks that the screenshot shows the colour of the last remote key.

#include <png.h>
#include <sys/wait.h>
#include <cstdio>

#include "TestSupport.h"

namespace {

struct DemoCase {
  const char* name;
  const char* lastInput;  // script event after the green key
  uint8_t r, g, b;
};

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
  std::string command = "env -u KWTV_HEADLESS KWTV_SCREENSHOT_DIR='" + scratch + "' KWTV_JOURNAL='" + scratch +
                        "/journal.txt' '" ZELB_DEMO_PATH "' --script '" + script + "' 2>'" + scratch + "/stderr.txt'";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status)) << zelb_test::readFile(scratch + "/stderr.txt");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::string shot = scratch + "/last.png";
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << zelb_test::readFile(scratch + "/stderr.txt");
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(1280u, image.width);
  ASSERT_EQ(720u, image.height);
  size_t centre = (360u * 1280u + 640u) * 3u;
  EXPECT_EQ(GetParam().r, rgb[centre]);
  EXPECT_EQ(GetParam().g, rgb[centre + 1]);
  EXPECT_EQ(GetParam().b, rgb[centre + 2]);

  // The demo logs each callback through the platform log.
  std::string log = zelb_test::readFile(scratch + "/stderr.txt");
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
  std::string command = "KWTV_HEADLESS=1 '" ZELB_DEMO_PATH "' --script '" + script + "' 2>'" + scratch + "/stderr.txt'";
  int status = std::system(command.c_str());
  std::string log = zelb_test::readFile(scratch + "/stderr.txt");
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(0, WEXITSTATUS(status)) << log;
  EXPECT_NE(std::string::npos, log.find("[zelb:dbg] key 28 condition 0")) << log;
}

}  // namespace
