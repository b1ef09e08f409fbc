// The start-up end to end under the stand-in: each case runs the probe
// program with a scripted event file and checks what it printed, the
// platform call journal and the screenshot. Script times count from the
// probe's milestones (its first swap, a colour drawn), never from the start,
// so a slow EGL start or a loaded machine cannot make an event miss the
// frame it is meant for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace fs = std::filesystem;

namespace {

using standin::count;

// A run and the folder it ran in, which goes with it unless the test failed.
struct ProbeRun : standin::ProgramRun {
  test_scratch::Folder folder;
};

ProbeRun runProbe(const std::string& name, const std::string& script,
                  const std::map<std::string, std::string>& env = {}) {
  test_scratch::Folder folder("platform_startup_" + name);
  const fs::path dir = folder.path();
  standin::ChildOptions options;
  options.dir = dir;
  options.command = {PROBE_PATH};
  options.script = script;
  options.timeoutSeconds = 60;
  options.env = {{"KWTV_SCREENSHOT_DIR", dir.string()}};
  for (const auto& [key, value] : env) options.env[key] = value;
  return ProbeRun{standin::finish(standin::start(options), dir), std::move(folder)};
}

// RGB of the pixel at (x, y) of a PNG, or -1 when it cannot be read.
long pixelAt(const fs::path& path, unsigned x, unsigned y) {
  const test_support::PngImage image = test_support::readPng(path);
  if (x >= image.width || y >= image.height) return -1;
  const uint8_t* p = image.at(x, y);
  return (long{p[0]} << 16) | (p[1] << 8) | p[2];
}

TEST(Startup, PlatformStartFailureExitsWithItsCode) {
  ProbeRun run = runProbe("initfail", "5000 message 3\n", {{"KWTV_FORCE", "ZELB_SYSTEM_Initialize=7"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "ozm: dk main\n[ERROR] NDK SYSTEM Initialization FAILED! [7]\n");
}

// The probe logs "drew=" once it has cleared the frame, which may be just
// before the frame is swapped and reaches the X server: one screenshot at
// that moment can still show the previous colour. The script reads the window
// back at growing delays instead, and the test waits for the first one that
// shows the new colour.
constexpr int kShotDelaysMs[] = {0, 50, 100, 200, 400, 800, 1600, 3200};

std::string yellowShots() {
  std::string lines;
  for (int ms : kShotDelaysMs)
    lines += "log=drew=ffff00+" + std::to_string(ms) + " screenshot shot-" + std::to_string(ms) + ".png\n";
  lines += "log=drew=ffff00+" + std::to_string(kShotDelaysMs[std::size(kShotDelaysMs) - 1] + 100) + " message 3\n";
  return lines;
}

TEST(Startup, OpensWindowDispatchesInputAndStopsInOrder) {
  ProbeRun run = runProbe("normal",
                          "log=first-swap+0 key press 28\n"
                          "log=first-swap+50 key release 28\n"
                          "log=first-swap+150 mouse press 272 100 200\n"
                          "log=first-swap+200 mouse release 272 100 200\n"
                          "log=first-swap+300 key press 821\n"
                          "log=first-swap+350 key release 821\n"
                          "log=first-swap+450 wheel 3 300 400\n"
                          "log=first-swap+550 sensor 4 0.5 -9.75 0.25\n"
                          "log=first-swap+600 sensor 8 1 0 0.5 0\n"
                          "log=first-swap+650 sensor 1 7 8\n"
                          "log=first-swap+800 key press 103\n"
                          "log=first-swap+850 key release 103\n" +
                              yellowShots());
  ASSERT_EQ(run.status, 0) << run.err;

  // Window, EGL set-up and the first frame events.
  for (const char* text : {"creating egl context...", "selectin segl config...", "Configs:", "    numConfigs - ",
                           "    EGL_SAMPLE_BUFFERS: ", "no sample buffers found, getting first config in list"})
    EXPECT_NE(run.find(text), std::string::npos) << text;
  size_t resize = run.find("probe: event 3 resize 1280x720");
  size_t create = run.find("probe: event 1 create");
  size_t update = run.find("probe: event 4 update 1280x720");
  ASSERT_NE(resize, std::string::npos);
  EXPECT_LT(resize, create);
  EXPECT_LT(create, update);
  EXPECT_NE(run.journal.find("ZELB_SYSTEM_SetResolution(1280, 720)"), std::string::npos);
  EXPECT_NE(run.journal.find("ZELB_MRCU_RegisterSensorCallback("), std::string::npos);

  // Remote OK, pointer OK (key event then a move at the same point), 3D key.
  size_t ok = run.find("probe: event 5 key-down source 0 keyCode 62 platform 28 at 0,0");
  EXPECT_NE(ok, std::string::npos);
  EXPECT_NE(run.find("probe: event 6 key-up source 0 keyCode 62 platform 28", ok), std::string::npos);
  size_t button = run.find(
      "probe: event 5 key-down source 1 keyCode 65 platform 272 at 100,200\n"
      "probe: event 7 pointer 100,200\n");
  EXPECT_NE(button, std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Button MRCU WHEEL OK"), std::string::npos);
  EXPECT_NE(run.find("probe: event 5 key-down source 0 keyCode 0 platform 821"), std::string::npos);
  EXPECT_NE(run.err.find("Key 3D"), std::string::npos);

  // The wheel turn is one wheel event and no pointer move.
  size_t wheel = run.find("probe: event 8 wheel 3\n");
  ASSERT_NE(wheel, std::string::npos);
  EXPECT_EQ(run.out.find("pointer 300,400"), std::string::npos);
  EXPECT_EQ(count(run.out, "event 8 wheel"), 1u);

  EXPECT_NE(run.find("probe: event 9 accelerometer 0.5 -9.75 0.25"), std::string::npos);
  EXPECT_NE(run.find("probe: event 11 orientation 1 0 0.5 0"), std::string::npos);
  EXPECT_EQ(run.find("7 8"), std::string::npos);
  EXPECT_EQ(count(run.out, "probe: event 9 "), 1u);
  EXPECT_EQ(count(run.out, "probe: event 10 "), 0u);
  EXPECT_EQ(count(run.out, "probe: event 11 "), 1u);

  // The last key was "up": its colour fills the window once the frame is
  // there, and stays until the end.
  std::vector<long> shots;
  for (int ms : kShotDelaysMs) shots.push_back(pixelAt(run.dir / ("shot-" + std::to_string(ms) + ".png"), 640, 360));
  auto firstYellow = std::find(shots.begin(), shots.end(), 0xFFFF00);
  ASSERT_NE(firstYellow, shots.end()) << "the window never showed the last key's colour";
  for (auto shot = shots.begin(); shot != shots.end(); ++shot)
    EXPECT_NE(*shot, -1) << "screenshot after " << kShotDelaysMs[shot - shots.begin()] << " ms unreadable";
  for (auto shot = firstYellow; shot != shots.end(); ++shot)
    EXPECT_EQ(*shot, 0xFFFF00) << "after " << kShotDelaysMs[shot - shots.begin()] << " ms";

  // Termination: message, unregister, destroy once, finalize, and one swap
  // for every update that drew.
  EXPECT_NE(run.err.find("[*] This application will be terminated soon."), std::string::npos);
  size_t unregister = run.journal.find("ZELB_MRCU_UnregisterSensorCallback(");
  size_t destroyed = run.journal.find("ZELB_LOG_DBGPrint(\"probe: destroyed\\n\")");
  size_t finalize = run.journal.find("ZELB_SYSTEM_Finalize(");
  ASSERT_NE(unregister, std::string::npos);
  ASSERT_NE(destroyed, std::string::npos) << run.journal;
  ASSERT_NE(finalize, std::string::npos);
  EXPECT_LT(unregister, destroyed);
  EXPECT_LT(destroyed, finalize);
  EXPECT_EQ(count(run.journal, "probe: destroyed"), 1u);
  EXPECT_EQ(count(run.out, "probe: event 2 destroy"), 1u);
  int updates = 0, drawn = 0;
  unsigned long long swaps = 0;
  size_t destroy = run.find("probe: event 2 destroy");
  ASSERT_EQ(std::sscanf(run.out.c_str() + destroy, "probe: event 2 destroy updates %d drawn %d swaps %llu", &updates,
                        &drawn, &swaps),
            3);
  EXPECT_GT(drawn, 10);
  EXPECT_EQ(static_cast<unsigned long long>(drawn), swaps);
}

// The TV's background and foreground messages reach the frame as its
// pause and resume events, on the stand-in's callback thread; other
// messages still reach nothing.
TEST(Startup, PauseAndResumeMessagesBecomeFrameEvents) {
  ProbeRun run = runProbe("pause",
                          "log=first-swap+0 pause\n"
                          "log=first-swap+100 message 7\n"
                          "log=first-swap+200 resume\n"
                          "log=first-swap+400 message 3\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t pause = run.find("probe: event 12 pause\n");
  ASSERT_NE(pause, std::string::npos) << run.out;
  EXPECT_NE(run.find("probe: event 13 resume\n", pause), std::string::npos) << run.out;
  EXPECT_EQ(count(run.out, "probe: event 12 "), 1u);
  EXPECT_EQ(count(run.out, "probe: event 13 "), 1u);
}

TEST(Startup, StereoSwitchClearsBothBuffersThenSetsTheMode) {
  // Digit 3 (platform code 4) makes the probe switch stereo on; the TV
  // refuses the mode twice.
  ProbeRun run = runProbe("stereo",
                          "log=first-swap+0 key press 4\nlog=first-swap+50 key release 4\n"
                          "log=stereo-settled+0 message 3\n",
                          {{"KWTV_FORCE", "ZELB_S3D_SetAllMode=-6*2"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count(run.err, "ZELB_S3D_Set Fail"), 2u);
  EXPECT_EQ(count(run.journal, "ZELB_S3D_SetAllMode(1, 0)"), 3u);
  int updates = 0, drawn = 0;
  unsigned long long swaps = 0;
  size_t destroy = run.find("probe: event 2 destroy");
  ASSERT_NE(destroy, std::string::npos);
  ASSERT_EQ(std::sscanf(run.out.c_str() + destroy, "probe: event 2 destroy updates %d drawn %d swaps %llu", &updates,
                        &drawn, &swaps),
            3);
  // Two cleared swaps before each of the three mode calls.
  EXPECT_EQ(swaps, static_cast<unsigned long long>(drawn) + 6);
}

TEST(Startup, LongEngineLogLineReachesRawLogInPieces) {
  // Digit 9 (platform code 10): the probe writes 3000 characters and a line
  // feed to the engine log stream.
  ProbeRun run = runProbe("longlog",
                          "log=first-swap+0 key press 10\nlog=first-swap+50 key release 10\n"
                          "log=xxxxxxxxxx+100 message 3\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string first = "ZELB_LOG_RAWPrint(\"[kw_qv]\")";
  std::string piece = "ZELB_LOG_RAWPrint(\"" + std::string(2047, 'x') + "\")";
  std::string rest = "ZELB_LOG_RAWPrint(\"" + std::string(3000 - 2047, 'x') + "\\n\")";
  size_t a = run.journal.find(piece);
  ASSERT_NE(a, std::string::npos);
  size_t b = run.journal.find(rest, a);
  ASSERT_NE(b, std::string::npos);
  EXPECT_NE(run.journal.rfind(first, a), std::string::npos);
  EXPECT_NE(run.journal.find(first, a), std::string::npos);
  EXPECT_LT(run.journal.find(first, a), b);
}

TEST(Startup, FrameClearingItsFlagEndsTheRun) {
  // Digit 0 (platform code 11) clears the probe's keep-running flag.
  // The message only ends a run whose frame did not end it.
  ProbeRun run = runProbe("frameexit", "log=first-swap+0 key press 11\nlog=first-swap+30000 message 3\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("terminated soon"), std::string::npos);
  EXPECT_EQ(count(run.out, "probe: event 2 destroy"), 1u);
  EXPECT_NE(run.journal.find("ZELB_SYSTEM_Finalize("), std::string::npos);
}

TEST(Startup, SensorRegistrationFailureStillShutsDown) {
  ProbeRun run = runProbe("sensorfail", "2000 message 3\n", {{"KWTV_FORCE", "ZELB_MRCU_RegisterSensorCallback=-1"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("[ERROR] ZELB_MRCU_RegisterSensorCallback FAILED!"), std::string::npos);
  EXPECT_EQ(count(run.out, "probe: event 2 destroy"), 1u);
  EXPECT_EQ(run.out.find("probe: event 1 create"), std::string::npos);
  EXPECT_NE(run.journal.find("ZELB_SYSTEM_Finalize("), std::string::npos);
}

}  // namespace

namespace {

TEST(Startup, InputAfterTerminationNeverReachesTheFrame) {
  std::string script = "log=first-swap+10 message 3\n";
  for (int t = 0; t < 1000; t += 5) script += "log=first-swap+" + std::to_string(t) + " key press 28\n";
  ProbeRun run = runProbe("lateinput", script);
  ASSERT_EQ(run.status, 0) << run.err;
  size_t destroy = run.find("probe: event 2 destroy");
  ASSERT_NE(destroy, std::string::npos);
  EXPECT_EQ(run.find("probe: event", destroy + 1), std::string::npos) << run.out.substr(destroy);
}

TEST(Startup, MissingNativeWindowMakesBindsFailInsteadOfDrawing) {
  // Ends once the first bind has failed.
  ProbeRun run = runProbe("nowindow", "log=pTargetInfo->pSurface+100 message 3\n",
                          {{"KWTV_FORCE", "ZELB_SYSTEM_GetDisplayId=-1"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("ZELB_SYSTEM_GetDisplayId Fail"), std::string::npos);
  EXPECT_EQ(run.journal.find("ZELB_SYSTEM_SetResolution("), std::string::npos);
  EXPECT_NE(run.err.find("pTargetInfo->pSurface is FALSE"), std::string::npos) << run.err;
  EXPECT_NE(run.find("drawn 0 swaps 0"), std::string::npos) << run.out;
}

}  // namespace
