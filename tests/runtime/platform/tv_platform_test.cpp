// The TV platform layer on the stand-in: the mouse callback's reports as
// the input subsystems get them, the volume kept in step with the TV's,
// the cursor, the quit message, and the hooks around the host's entry.
#include "runtime/platform/tv_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../kernel/service_test_support.h"
#include "FileContents.h"
#include "ScratchFolder.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "zelb.h"

namespace {

// What the input and sound subsystems were handed, in order.
std::vector<std::string> reports;
// Read by the isVolumeKeyForGame hook at each call, so a test can switch it between two key
// events.
bool volumeKeysForGame = false;

// Writing each call as a line of text lets a test compare kind, arguments and order in a single
// vector comparison.
void noteKey(int32_t key, int32_t pressed) {
  reports.push_back("key " + std::to_string(key) + (pressed ? " down" : " up"));
}
void noteButton(int32_t button, int32_t pressed, int32_t x, int32_t y) {
  reports.push_back("button " + std::to_string(button) + (pressed ? " down " : " up ") + std::to_string(x) + "," +
                    std::to_string(y));
}
void noteMotion(int32_t x, int32_t y, int32_t onlyIfMoved) {
  reports.push_back("motion " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(onlyIfMoved));
}
void noteVolume(int32_t player, int32_t volume) {
  reports.push_back("volume " + std::to_string(player) + " " + std::to_string(volume));
}

// Starts the platform with the input and volume services replaced by the note functions, so what
// the platform passes on ends up in `reports`. Calls to the TV's own functions are read from the
// journal file instead.
class TvPlatform : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;
  const test_scratch::Folder folder_{"k7rtv"};
  const std::string scratch_ = folder_.path().string();

  void SetUp() override {
    // `reports` and the flag are globals and outlive a test, so they are reset before the platform
    // can report anything.
    reports.clear();
    volumeKeysForGame = false;
    services_.set(&HostServices::handleKeyEvent, noteKey);
    services_.set(&HostServices::handlePointerButton, noteButton);
    services_.set(&HostServices::handlePointerMotion, noteMotion);
    services_.set(&HostServices::setMasterVolume, noteVolume);
    services_.set(&HostServices::isVolumeKeyForGame, [] { return volumeKeysForGame; });
    setenv("KWTV_HEADLESS", "1", 1);
    setenv("KWTV_JOURNAL", (scratch_ + "/journal.txt").c_str(), 1);
    ASSERT_EQ(initPlatform(0, nullptr), 1);
  }
  void TearDown() override {
    finalizePlatform();
    unsetenv("KWTV_JOURNAL");
    // Some tests force results. Clearing the variable here, even after a failed assertion, keeps a
    // forced failure out of the next test's start.
    unsetenv("KWTV_FORCE");
  }
  // Reads the file anew at each call, so it shows the calls made so far, each as name, arguments
  // and result.
  std::string journal() const { return test_support::readFile(scratch_ + "/journal.txt"); }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Searching resumes one character past the last match, not past its end, so overlapping
    // matches would count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  static void mouse(uint32_t key, int32_t condition, int x = 100, int y = 200) {
    // The callback is expected to return 1 for whatever it is sent, including events that produce
    // no report.
    EXPECT_EQ(platformMouseCallback(x, y, key, condition, nullptr), 1);
  }
  static void wheel(int32_t delta) {
    // The step travels in the additional info, not in the key. The position 300,400 is passed so
    // that a test can tell it is not reported: wheel buttons carry -1,-1.
    ZELB_ADDITIONAL_INPUT_INFO_T info{};
    info.type = ZELB_INPUT_TYPE_RELATIVE;
    info.code = ZELB_INPUT_CODE_WHEEL;
    info.value = delta;
    EXPECT_EQ(platformMouseCallback(300, 400, 0, ZELB_KEY_COND_RELATIVE, &info), 1);
  }
};

TEST_F(TvPlatform, StartsTheSystemAtTheTvsResolutionAndTheMediaService) {
  EXPECT_TRUE(isMediaReady());
  const std::string log = journal();
  // The journal line includes the result, so this checks the size asked for and that the TV
  // accepted it.
  EXPECT_NE(log.find("ZELB_SYSTEM_SetResolution(1280, 720) -> 0"), std::string::npos) << log;
  EXPECT_NE(log.find("ZELB_MEDIA_Initialize("), std::string::npos) << log;
}

TEST_F(TvPlatform, AFailedMediaStartOnlyLeavesMediaOff) {
  finalizePlatform();
  setenv("KWTV_FORCE", "ZELB_MEDIA_Initialize=-1", 1);
  // A media failure leaves the start successful, while a failed resolution below makes
  // initPlatform return 0. Each forced result needs a finalize and a new start to be met.
  ASSERT_EQ(initPlatform(0, nullptr), 1);
  EXPECT_FALSE(isMediaReady());
  finalizePlatform();
  setenv("KWTV_FORCE", "ZELB_SYSTEM_SetResolution=-1", 1);
  EXPECT_EQ(initPlatform(0, nullptr), 0);
}

// A key and condition as the TV sends them, with the one report expected.
struct MouseCase {
  uint32_t key;
  int32_t condition;
  const char* report;
};

TEST_F(TvPlatform, MouseKeysBecomeRuntimeKeysPressedOnConditionsZeroAndTwo) {
  // Conditions 0 and 2 give a press and 1 a release. Key 0 with condition 4 is plain motion, and
  // so is key 59, which has no runtime key, even though its condition is a press. Motion passes -1
  // as its last argument.
  const MouseCase cases[] = {
      {103, 0, "key 10 down"},  {105, 2, "key 9 down"},   {106, 1, "key 11 up"},       {108, 0, "key 12 down"},
      {402, 0, "key 120 down"}, {403, 0, "key 121 down"}, {412, 1, "key 126 up"},      {773, 0, "key 88 down"},
      {821, 0, "key 129 down"}, {987, 0, "key 130 down"}, {0, 4, "motion 100,200 -1"}, {59, 0, "motion 100,200 -1"},
  };
  for (const MouseCase& c : cases) {
    reports.clear();
    mouse(c.key, c.condition);
    // Comparing with a vector of one entry also fails when an event produces a second report.
    EXPECT_EQ(reports, std::vector<std::string>{c.report}) << c.key << " " << c.condition;
  }
}

TEST_F(TvPlatform, TheOkButtonIsPointerButtonZeroInPointerModeAndKeyOkOtherwise) {
  mouse(272, 0);
  mouse(272, 1);
  // Four events give three reports: 0 is a press, 1 a release, and of conditions 3 and 4 just one
  // counts as a further press.
  mouse(272, 3);
  mouse(272, 4);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"button 0 down 100,200", "button 0 up 100,200", "button 0 down 100,200"}));
  reports.clear();
  // Key 1199 leaves pointer mode and 1198 returns to it. Both are also reported as key 0, down or
  // up by their own condition, which is why "key 0 up" comes from 1198 and not from 1199.
  mouse(1199, 0);
  EXPECT_FALSE(isPointerMode());
  // Outside pointer mode the same button 272 arrives as key 78, without a position.
  mouse(272, 0);
  mouse(272, 1);
  mouse(1198, 1);
  EXPECT_TRUE(isPointerMode());
  mouse(272, 0);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"key 0 down", "key 78 down", "key 78 up", "key 0 up", "button 0 down 100,200"}));
}

TEST_F(TvPlatform, WheelStepsAreButtonsThreeAndFourWithoutAPosition) {
  wheel(1);
  wheel(-1);
  // A step of 2 is neither 1 nor -1 and yields nothing, so the list below holds the two earlier
  // steps only. Each of those is a press followed at once by its release.
  wheel(2);
  EXPECT_EQ(reports, (std::vector<std::string>{"button 3 down -1,-1", "button 3 up -1,-1", "button 4 down -1,-1",
                                               "button 4 up -1,-1"}));
}

// The same pair serves both directions, but not every pair converts back to itself: 1 percent
// becomes 3, and volume 1 becomes 0 percent.
struct VolumeCase {
  int32_t percent;
  int32_t volume;
};

TEST_F(TvPlatform, VolumesConvertBetweenPercentAndTheRuntimesScale) {
  // The scale runs to 256 for 100 percent. One percent is 2.56 and must give 3, so the conversion
  // does not simply cut off the fraction.
  for (auto [percent, volume] : {VolumeCase{100, 256}, VolumeCase{0, 0}, VolumeCase{50, 128}, VolumeCase{1, 3}}) {
    EXPECT_EQ(soundVolumeFromPercent(percent), volume) << percent;
  }
  // Volume 1 is 0.39 percent and gives 0.
  for (auto [percent, volume] : {VolumeCase{100, 256}, VolumeCase{0, 0}, VolumeCase{50, 128}, VolumeCase{0, 1}}) {
    EXPECT_EQ(percentFromSoundVolume(volume), percent) << volume;
  }
}

TEST_F(TvPlatform, VolumeKeysCopyTheTvsVolumeOrGoToTheGame) {
  uint8_t result = 0;
  ASSERT_EQ(ZELB_SYSTEM_SetVolume(0, 2, 0, 25, &result), 0);
  ASSERT_EQ(ZELB_SYSTEM_SetMute(0, 1), 0);
  // The TV stands at 25 percent, and 25 * 256 / 100 is 64, the volume reported for player 0. No
  // key event is expected for this press.
  mouse(ZELB_KEY_VOLUME_UP, 0);
  // Starts at 1 so that a query that wrote nothing would fail the check.
  uint8_t muted = 1;
  ASSERT_EQ(ZELB_SYSTEM_GetMute(&muted), 0);
  EXPECT_EQ(muted, 0) << "a volume key unmutes the TV";
  // From here the volume keys belong to the game: they arrive as key 81 down and up, and no
  // further volume report is made.
  volumeKeysForGame = true;
  mouse(ZELB_KEY_VOLUME_DOWN, 0);
  mouse(ZELB_KEY_VOLUME_DOWN, 1);
  EXPECT_EQ(reports, (std::vector<std::string>{"volume 0 64", "key 81 down", "key 81 up"}));
}

TEST_F(TvPlatform, MuteKeepsTheVolumeAsideAndUnmuteGivesItBack) {
  uint8_t result = 0;
  ASSERT_EQ(ZELB_SYSTEM_SetVolume(0, 2, 0, 40, &result), 0);
  // The test sets the TV's mute state itself before sending the key, because the callback acts on
  // the state it finds.
  ASSERT_EQ(ZELB_SYSTEM_SetMute(0, 1), 0);
  mouse(ZELB_KEY_MUTE, 0);
  // 40 percent is 102.4 on the runtime's scale, kept as 102.
  EXPECT_EQ(getMutedVolume(), 102);
  EXPECT_TRUE(reports.empty()) << "no key event";
  // While muted, a new sound volume is only kept.
  setPlatformSoundVolume(128);
  EXPECT_EQ(getMutedVolume(), 128);
  ASSERT_EQ(ZELB_SYSTEM_SetMute(0, 0), 0);
  mouse(ZELB_KEY_MUTE, 0);
  int8_t percent = 0;
  ASSERT_EQ(ZELB_SYSTEM_GetVolume(2, &percent), 0);
  // 50 percent is the 128 set while muted, not the 40 the TV had before: unmuting writes the kept
  // volume back.
  EXPECT_EQ(percent, 50);
  // Unmuted, the same call reaches the TV at once.
  setPlatformSoundVolume(256);
  ASSERT_EQ(ZELB_SYSTEM_GetVolume(2, &percent), 0);
  EXPECT_EQ(percent, 100);
}

TEST_F(TvPlatform, TheSoundStartSetsTheDefaultVolumeWithoutTouchingTheTv) {
  initPlatformSound();
  // Player 0 gets 256, the top of the scale.
  EXPECT_EQ(reports, std::vector<std::string>{"volume 0 256"});
  EXPECT_EQ(getDefaultSoundVolume(), 256);
}

TEST_F(TvPlatform, HidingTheCursorTwiceCallsThePlatformOnce) {
  ASSERT_EQ(initPlatformCursor(), 0);
  // Property 1 is 1 while the cursor is hidden and 0 while it is shown.
  EXPECT_EQ(getPlatformPointerProperty(1), 0);
  EXPECT_EQ(setSystemCursorHidden(1, 1), 0);
  EXPECT_EQ(setSystemCursorHidden(1, 1), 0);
  EXPECT_EQ(getPlatformPointerProperty(1), 1);
  EXPECT_EQ(setSystemCursorHidden(1, 0), 0);
  const std::string log = journal();
  // Three successful calls, hide, hide and show, leave one custom cursor call, one change to shape
  // 9 and one back to shape 0. The repeated hide is answered from the kept state.
  EXPECT_EQ(count(log, "ZELB_SYSTEM_SetCustomCursor("), 1u) << log;
  EXPECT_EQ(count(log, "ZELB_SYSTEM_SetCursorShape(9, 0, 0) -> 0"), 1u) << log;
  EXPECT_EQ(count(log, "ZELB_SYSTEM_SetCursorShape(0, 1, 0) -> 0"), 1u) << log;
  EXPECT_EQ(getPlatformPointerProperty(0), 1);
  EXPECT_EQ(getPlatformPointerProperty(4), 0);
}

TEST_F(TvPlatform, ACursorTheTvRefusesKeepsTheShownOne) {
  finalizePlatform();
  // The forced failure covers the first shape call only; the next one, which puts the default
  // shape back, succeeds with 0 as checked at the end.
  setenv("KWTV_FORCE", "ZELB_SYSTEM_SetCursorShape=-1*1", 1);
  ASSERT_EQ(initPlatform(0, nullptr), 1);
  ASSERT_EQ(initPlatformCursor(), 0);
  EXPECT_EQ(setSystemCursorHidden(1, 1), 1);
  // The kept state must still say shown after the refusal, or a later hide would be taken as
  // already done.
  EXPECT_EQ(getPlatformPointerProperty(1), 0);
  EXPECT_NE(journal().find("ZELB_SYSTEM_SetCursorShape(0, 1, 0) -> 0"), std::string::npos)
      << "the default shape is put back";
}

// Adds what a running game has: loader heap, kernel subsystems, thread state and error recording.
// Tests that expect recorded errors or delivered callbacks need it.
class TvPlatformWithGame : public TvPlatform {
 protected:
  // The loader heap and the subsystems come first, then the thread state, then callbacks. The game
  // is marked as running and errors are recorded once all of that stands.
  void SetUp() override {
    TvPlatform::SetUp();
    registerKernelSubsystems();
    ASSERT_EQ(initLoaderHeap(), 0);
    ASSERT_EQ(initSubsystems(0), 0);
    createThreadState();
    ASSERT_EQ(initSubsystems(kSubsystemCallbacks), 0);
    getDeviceState()->gameRunning = 1;
    resumeErrorRecording();
  }
  // Clears the running mark and stops error recording before the thread state goes, then takes the
  // layers down towards the platform, which the base class ends last.
  void TearDown() override {
    getDeviceState()->gameRunning = 0;
    suspendErrorRecording();
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    terminateLoaderHeap();
    resetStateBlocks();
    TvPlatform::TearDown();
  }
};

TEST_F(TvPlatformWithGame, CursorCallsForOtherIdsAndPropertiesRecordPointerErrors) {
  EXPECT_EQ(setSystemCursorHidden(2, 1), 1);
  EXPECT_EQ(takePointerError(), 1);
  // An unknown property answers -1, since 0 and 1 are ordinary answers for the known ones.
  EXPECT_EQ(getPlatformPointerProperty(5), -1);
  EXPECT_EQ(takePointerError(), 1);
}

// A counter rather than a flag, so that a second delivery of the same quit would fail the test.
int quitEvents = 0;
uint64_t onQuit(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  ++quitEvents;
  return 0;
}

TEST_F(TvPlatformWithGame, TheTerminateMessagePostsAQuitRequest) {
  quitEvents = 0;
  ASSERT_EQ(addCallback(kErrorIndexDevice, 32, kDeviceEventQuit, reinterpret_cast<void*>(&onQuit), nullptr, false), 0);
  // Another message also returns 0, so the return value does not tell whether a quit was
  // requested; isQuitRequested does.
  EXPECT_EQ(platformMessageCallback(7, 0, nullptr, 0), 0);
  EXPECT_EQ(isQuitRequested(), 0);
  EXPECT_EQ(platformMessageCallback(ZELB_MSG_TERMINATE, 0, nullptr, 0), 0);
  // The request is visible at once, but the callback waits in the queue until deliverQueuedEvents
  // runs it.
  EXPECT_EQ(isQuitRequested(), 1);
  deliverQueuedEvents();
  EXPECT_EQ(quitEvents, 1) << "the game's quit callback runs at its next yield";
}

TEST_F(TvPlatformWithGame, EntryFourEightyThreeTakesOnlyANullArgument) {
  EXPECT_EQ(apiStub483(nullptr), 0);
  const int32_t word = 5;
  EXPECT_EQ(apiStub483(&word), 1);
  EXPECT_EQ(takeSurfaceError(), 1);
}

TEST_F(TvPlatform, TheSurfaceHooksAnswerForTheTv) {
  // Zeroed first, so the non-zero figures below must have been written by initPlatformSurface.
  PlatformDisplay display{};
  ASSERT_EQ(initPlatformSurface(&display), 0);
  EXPECT_EQ(display.width, 1280);
  EXPECT_EQ(display.height, 720);
  // 1280 pixels at two bytes each.
  EXPECT_EQ(display.pitch, 2560);
  EXPECT_EQ(display.pixelType, 0x422u);
  EXPECT_TRUE(display.presentationReady);
  EXPECT_EQ(platformSurfaceRotation(2), 1);
  int32_t id = 0;
  EXPECT_EQ(platformDisplayId(&id), 0);
  EXPECT_EQ(id, ZELB_HEADLESS_DISPLAY_ID);
  EXPECT_EQ(platformStartupHook(), 0);
  // The shutdown, start-failure and app-thread hooks hand back the number they are given, so the
  // caller's result passes through unchanged.
  EXPECT_EQ(platformOnShutdown(3), 3);
  EXPECT_EQ(platformOnStartFailure(4), 4);
  EXPECT_EQ(platformBeforeAppThread(), 0);
  EXPECT_EQ(platformOnAppThreadStarted(5), 5);
}

}  // namespace
