// The function table as the host fills it: which entries still answer with
// the placeholder (returns 0, logs its name once). The list shrinks as the
// subsystems behind them are built; an entry that gets its function, or
// loses it, shows up here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/host/api_functions.h"
#include "runtime/kernel/api_table.h"

using namespace k7r;

namespace {

// Fills the function table with installApiFunctions and checks what each inspected index holds: a
// placeholder, the shared unavailableApiEntry, or a function of its own. The first test walks the
// whole table and compares the placeholders' names with a fixed list; the second checks chosen
// indices for the other two states. Both install the table themselves, so neither depends on the
// other having run.
TEST(ApiFunctions, PlaceholdersStillInTheTable) {
  installApiFunctions();
  std::vector<std::string> placeholders;
  for (int32_t i = 0; i < kApiEntryCount; ++i) {
    // The name table and the installed functions share one index, so names are gathered in table
    // order.
    if (isApiEntryPlaceholder(getInstalledApiFunction(i))) placeholders.emplace_back(kApiEntryNames[i]);
  }
  const std::vector<std::string> expected = {
      "getAccelerometerProperty",
      "getAccelerometerX",
      "getAccelerometerY",
      "getAccelerometerZ",
      "startAccelerometer",
      "stopAccelerometer",
      "getAudioProperty",
      "isAudioFormatSupported",
      "isAudioPlaying",
      "pauseAudio",
      "playAudioFile",
      "playAudioFromBuffer",
      "unpauseAudio",
      "setAudioProperty",
      "stopAudio",
      "apiStub307",
      "printDebugText",
      "apiStub317",
      "apiStub318",
      "apiStub319",
      "apiStub320",
      "getFirstPressedKey",
      "clearKeyboardState",
      "takeKeyChar",
      "getKeyName",
      "getKeyboardProperty",
      "getKeyState",
      "setKeyboardProperty",
      "updateKeyboardState",
      "getPointerProperty",
      "getPointerButtonState",
      "getTouchState",
      "getTouchX",
      "getTouchY",
      "getPointerX",
      "getPointerY",
      "addPointerCallback",
      "setPointerProperty",
      "removePointerCallback",
      "updatePointerState",
      "getSoundChannelProperty",
      "pauseSoundChannel",
      "playSound",
      "setSoundChannelCallback",
      "resumeSoundChannel",
      "setSoundChannelProperty",
      "stopSoundChannel",
      "clearSoundChannelCallbacks",
      "getFreeSoundChannel",
      "getSoundProperty",
      "pauseAllSounds",
      "resumeAllSounds",
      "setSoundProperty",
      "stopAllSounds",
      "getVibraProperty",
      "setVibraProperty",
      "stopVibration",
      "vibrate",
      "getVideoProperty",
      "isVideoCodecSupported",
      "isVideoPlaying",
      "pauseVideo",
      "playVideoFile",
      "playVideoFromMemory",
      "unpauseVideo",
      "setVideoProperty",
      "stopVideo",
  };
  // The vectors are compared whole: a missing, extra or moved name fails. The expected list must
  // therefore stay in table order, not alphabetical order.
  EXPECT_EQ(placeholders, expected);
}

TEST(ApiFunctions, InstalledEntriesAreTheRuntimeFunctions) {
  installApiFunctions();
  // Cast to the table's common pointer type so that it can be compared with the installed entries;
  // it is never called through that type.
  const auto unavailable = reinterpret_cast<ApiFunction>(&unavailableApiEntry);
  for (int32_t entry : {73, 174, 265, 386, 408, 409, 410, 411}) {
    EXPECT_EQ(getInstalledApiFunction(entry), unavailable) << kApiEntryNames[entry];
  }
  // The entries every test game uses.
  for (int32_t entry : {313, 325, 326, 329, 340, 412, 378}) {
    // Both checks are needed, because an entry answered by unavailableApiEntry is not a
    // placeholder and could pass the first one.
    EXPECT_FALSE(isApiEntryPlaceholder(getInstalledApiFunction(entry))) << kApiEntryNames[entry];
    EXPECT_NE(getInstalledApiFunction(entry), unavailable) << kApiEntryNames[entry];
  }
}

}  // namespace
