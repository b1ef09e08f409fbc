// The program end to end under the stand-in's X window: Molvane with the
// test module, driven by a scripted event file, checked from the platform
// call journal, its save directory and a screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BlockPicture.h"
#include "CtxWriter.h"
#include "FileContents.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace fs = std::filesystem;

namespace {

using test_support::readFile;

struct MolvaneRun {
  int status = -1;
  // The run's folder, kept when a test of the suite failed.
  std::unique_ptr<test_scratch::Folder> folder;
  fs::path dir;
  std::string journal;
  std::vector<std::string> calls;

  // Index of the first call line containing `text` at or after `from`.
  int find(const std::string& text, int from = 0) const {
    for (std::size_t i = static_cast<std::size_t>(from); i < calls.size(); ++i)
      if (calls[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
};

MolvaneRun runMolvane(const std::string& name, const std::string& script,
                      const std::map<std::string, std::string>& env = {}) {
  MolvaneRun run;
  run.folder = std::make_unique<test_scratch::Folder>("molvane_run_" + name);
  run.dir = run.folder->path();
  fs::create_directories(run.dir / "save");
  standin::ChildOptions options;
  options.dir = run.dir;
  options.command = {MOLVANE_PATH};
  options.script = script;
  options.timeoutSeconds = 120;
  options.env = {{"KWTV_SCREENSHOT_DIR", run.dir.string()}};
  for (const auto& [key, value] : env) options.env[key] = value;
#if defined(__SANITIZE_ADDRESS__)
  // Mesa's EGL/GLES1 stack on the X window keeps two 56-byte blocks past
  // exit (allocated inside the driver, no frame of ours). The shell's own
  // leaks are checked by its headless tests, which run the same start-up
  // and shutdown with the leak checker on.
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
  options.unset = {"KWTV_HEADLESS"};
  const standin::ProgramRun finished = standin::run(options);
  run.status = finished.status;
  run.journal = finished.journal;
  std::istringstream lines(run.journal);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t thread = line.find(" T");
    const std::size_t call = thread == std::string::npos ? std::string::npos : line.find(' ', thread + 1);
    if (call != std::string::npos) run.calls.push_back(line.substr(call + 1));
  }
  return run;
}

// Everything counts from the canvas's "test canvas frame shown" line: the
// canvas runs and its first frame is on the window, however long the
// start-up took. The remote's keys and the wheel, then the screenshot (of
// the colour every frame clears to), then the terminate, all through the
// shell's one event queue in order: the offsets only order the lines.
const char* const Script =
    "log=shown+0 key press 103\n"
    "log=shown+20 key release 103\n"
    "log=shown+40 key press 105\n"
    "log=shown+60 key press 106\n"
    "log=shown+80 wheel 1 100 200\n"
    "log=shown+100 key press 821\n"
    "log=shown+100 screenshot shot.png\n"
    "log=shown+100 message 3\n";

#if defined(__SANITIZE_THREAD__)
constexpr bool UnderThreadSanitizer = true;
#else
constexpr bool UnderThreadSanitizer = false;
#endif

class Molvane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!UnderThreadSanitizer) run = new MolvaneRun(runMolvane("shot", Script));
  }
  static void TearDownTestSuite() {
    delete run;
    run = nullptr;
  }
  void SetUp() override {
    // Mesa is not instrumented: its reports need the library
    // suppressions, and TSan ends the process when eglTerminate unloads a
    // suppressed driver, before the shutdown this suite checks.
    if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  }
  static MolvaneRun* run;
};

MolvaneRun* Molvane::run = nullptr;

TEST_F(Molvane, ExitsWithStatusZero) { EXPECT_EQ(run->status, 0) << readFile(run->dir / "err.txt"); }

TEST_F(Molvane, StartsThePlatformTheScreenAndTheCursors) {
  const std::string data = fs::path(MOLVANE_PATH).parent_path().string() + "/data";
  ASSERT_FALSE(run->calls.empty());
  EXPECT_EQ(run->calls[0].rfind("ZELB_SYSTEM_Initialize(", 0), 0u);
  const int id = run->find("ZELB_SYSTEM_GetDisplayId(");
  const int resolution = run->find("ZELB_SYSTEM_SetResolution(1280, 720) -> 0");
  const int cursors = run->find("ZELB_SYSTEM_SetCustomCursor(\"9:" + data + "/cursor_a.cur@19,19 10:" + data +
                                "/cursor_b.cur@19,19\", 2) -> 0");
  const int shape = run->find("ZELB_SYSTEM_SetCursorShape(9, 0, 0) -> 0");
  EXPECT_EQ(id, 1);
  EXPECT_EQ(resolution, 2);
  EXPECT_GT(cursors, resolution);
  EXPECT_EQ(shape, cursors + 1);
}

TEST_F(Molvane, ScreenshotShowsTheCanvasClearColourOnA1280x720Window) {
  const int shown = run->find("ZELB_LOG_DBGPrint(\"test canvas frame shown");
  ASSERT_GE(shown, 0) << run->journal;
  EXPECT_GT(run->find("=> screenshot("), shown);
  const test_support::PngImage shot = test_support::readPng(run->dir / "shot.png");
  ASSERT_EQ(shot.width, 1280u);
  ASSERT_EQ(shot.height, 720u);
  for (const auto& [x, y] : std::vector<std::pair<unsigned, unsigned>>{{640, 360}, {10, 10}, {1270, 710}}) {
    const uint8_t* p = shot.at(x, y);
    // 0x3333, 0x9999 and 0x6666 of 0x10000: 51, 153, 102.
    EXPECT_NEAR(p[0], 51, 1) << x << "," << y;
    EXPECT_NEAR(p[1], 153, 1) << x << "," << y;
    EXPECT_NEAR(p[2], 102, 1) << x << "," << y;
  }
}

TEST_F(Molvane, RemoteInputReachesTheCanvasAsMidpKeys) {
  // Up pressed and released; left pressed, then right without a release
  // of left; the wheel turn is an up key after that.
  int at = 0;
  for (const char* line :
       {"canvas keyPressed -509", "canvas keyReleased -509", "canvas keyPressed -511", "canvas keyReleased -511",
        "canvas keyPressed -512", "canvas keyReleased -512", "canvas keyPressed -509"}) {
    at = run->find(std::string("ZELB_LOG_DBGPrint(\"") + line + "\\n\")", at);
    ASSERT_GE(at, 0) << line << "\n" << run->journal;
    ++at;
  }
  const int set = run->find("ZELB_S3D_SetAllMode(1, 0) -> 0");
  ASSERT_GE(set, 0);
  EXPECT_EQ(run->find("ZELB_S3D_GetGraphicMode("), set + 1);
}

TEST_F(Molvane, TerminateSavesTheMidletAndShutsDownInOrder) {
  const int message = run->find("=> message(3");
  const int saved = run->find("test MIDlet state saved", message);
  const int joined = run->find("analytics joined", saved);
  const int media = run->find("ZELB_MEDIA_Finalize()", joined);
  const int egl = run->find("EGL terminated", media);
  const int finalize = run->find("ZELB_SYSTEM_Finalize() -> 0", egl);
  ASSERT_GE(message, 0);
  EXPECT_GT(saved, message);
  EXPECT_GT(joined, saved);
  EXPECT_GT(media, joined);
  EXPECT_GT(egl, media);
  EXPECT_GT(finalize, egl);
  EXPECT_EQ(finalize, static_cast<int>(run->calls.size()) - 1);
  const std::string state = readFile(run->dir / "save" / "testmidlet.state");
  EXPECT_EQ(state.rfind("ticks ", 0), 0u) << state;
}

// A 1280 x 720 picture of blocks, written as a two-part container, drawn
// by the test canvas at (0, 0) and taken by the stand-in's screenshot:
// every pixel must be the picture's pixel as RGB 5-6-5 keeps it, exactly.
TEST(MolvanePicture, AContainerDrawnAtTheOriginIsItsPictureInRgb565InTheScreenshot) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  constexpr int Width = 1280, Height = 720;
  const std::vector<uint8_t> rgba = test_support::blockPicture(Width, Height);
  const std::vector<uint8_t> container = ctx::encode(Width, Height, rgba.data(), ctx::Format::Rgb565);
  // Two parts: 1024 and 256 wide, 1024 high.
  ASSERT_EQ(container.size(), 16u + 2 * 16 + (1024u * 1024 + 256u * 1024) * 2);
  test_scratch::Folder pictureFolder("molvane_picture_source");
  const fs::path picture = pictureFolder.path() / "picture.ctx";
  {
    std::ofstream out(picture, std::ios::binary);
    out.write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
  }
  const MolvaneRun run = runMolvane("picture",
                                    "log=shown+0 screenshot picture.png\n"
                                    "log=shown+0 message 3\n",
                                    {{"KWTV_TEST_PICTURE", picture.string()}});
  ASSERT_EQ(run.status, 0) << readFile(run.dir / "err.txt");
  ASSERT_GE(run.find("test canvas picture read"), 0) << run.journal;
  const test_support::PngImage shot = test_support::readPng(run.dir / "picture.png");
  ASSERT_EQ(shot.width, static_cast<unsigned>(Width));
  ASSERT_EQ(shot.height, static_cast<unsigned>(Height));
  std::vector<uint8_t> expected(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) ctx::quantize(&rgba[i], ctx::Format::Rgb565, &expected[i]);
  const test_support::PictureDifference d = test_support::comparePictures(
      Width, Height, 0, [&](int x, int y) { return &expected[(static_cast<std::size_t>(y) * Width + x) * 4]; },
      [&](int x, int y) { return shot.at(static_cast<unsigned>(x), static_cast<unsigned>(y)); });
  for (const std::string& line : d.firstWrong) ADD_FAILURE() << line;
  EXPECT_EQ(d.wrong, 0) << "largest difference " << d.worst;
}

}  // namespace
