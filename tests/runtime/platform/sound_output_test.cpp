// The sound output thread: its rates and pacing figures, and what it hands
// the stand-in's direct audio, captured to a WAV file.
#include "runtime/platform/sound_output.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../kernel/service_test_support.h"
#include "FileContents.h"
#include "ScratchFolder.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/platform/tv_platform.h"
#include "zelb.h"

namespace {

TEST(SoundOutputRate, BandsOfTheConfiguredFrequency) {
  // The pairs 10000/10001 and 46000/46001 straddle band edges: the edge value still belongs to the
  // lower band, so 46000 gives 44100 and 46001 gives 48000. A frequency of 0 falls into the lowest
  // band instead of being refused.
  const std::pair<int32_t, SoundOutputRate> cases[] = {
      {10000, {8000, 8}},   {10001, {12000, 12}}, {14000, {12000, 12}}, {20000, {16000, 16}},
      {28000, {24000, 24}}, {38000, {32000, 32}}, {44100, {44100, 44}}, {46000, {44100, 44}},
      {46001, {48000, 48}}, {96000, {48000, 48}}, {0, {8000, 8}},
  };
  for (const auto& [frequency, expected] : cases) {
    const SoundOutputRate rate = soundOutputRateFor(frequency);
    EXPECT_EQ(rate.rate, expected.rate) << frequency;
    EXPECT_EQ(rate.code, expected.code) << frequency;
  }
}

TEST(SoundOutputPacing, AFrameAddsTheProcessIntervalOrItsPlayingTime) {
  // The interval is in microseconds and wins over the frame's length: 10000 gives 10 ms.
  EXPECT_DOUBLE_EQ(soundFrameTimeMs(2048, 10000, 44100), 10.0);
  // With no interval the playing time counts: 2048 bytes are 1024 mono 16-bit samples, and 1024 /
  // 32000 s is 32 ms.
  EXPECT_DOUBLE_EQ(soundFrameTimeMs(2048, 0, 32000), 32.0);
  // A rate of 0 gives 0 instead of dividing by it.
  EXPECT_DOUBLE_EQ(soundFrameTimeMs(2048, 0, 0), 0.0);
}

// The render function: a counter written into every sample, so the
// captured stream shows each frame once and in order.
struct Renderer {
  // Guards the fields below while the output thread renders and the test waits.
  std::mutex mutex;
  std::condition_variable rendered;
  int32_t frames = 0;
  int32_t calls = 0;
  // Runs on across calls and wraps at 16 bits, so a repeated, dropped or swapped frame breaks the
  // sequence.
  int16_t next = 0;
};

void renderCounter(void* userData, int16_t* destination, int32_t frames) {
  auto* renderer = static_cast<Renderer*>(userData);
  std::lock_guard<std::mutex> guard(renderer->mutex);
  for (int32_t i = 0; i < frames; ++i) destination[i] = renderer->next++;
  renderer->frames = frames;
  ++renderer->calls;
  renderer->rendered.notify_all();
}

// The thread is stopped before the subsystems and the platform go, since it may still be using
// both. Stopping must also be harmless when the thread was not started or has already ended,
// because some tests stop it themselves.
class SoundOutput : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;
  const test_scratch::Folder folder_{"k7rsound"};
  // Built from folder_, so it has to stay declared after it.
  const std::string scratch_ = folder_.path().string();

  void SetUp() override {
    setenv("KWTV_HEADLESS", "1", 1);
    setenv("KWTV_MEDIA_CAPTURE", scratch_.c_str(), 1);
    ASSERT_EQ(initPlatform(0, nullptr), 1);
    registerKernelSubsystems();
    ASSERT_EQ(initSubsystems(0), 0);
    ASSERT_EQ(initSubsystems(kSubsystemConfig), 0);
  }
  void TearDown() override {
    stopPlatformSoundOutput();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
    finalizePlatform();
    unsetenv("KWTV_MEDIA_CAPTURE");
  }
};

TEST_F(SoundOutput, ConfigurationReadsTheOutputFrequency) {
  setConfigValue("k7r", "SoundOuputFreq", "22050", 1);
  // A null user data pointer works here because the thread is not started, so renderCounter does
  // not run.
  EXPECT_EQ(configureSoundOutput(renderCounter, nullptr, true), 1);
  EXPECT_EQ(getSoundOutputRate(), 24000);
  // Configuring again reads the value afresh: 22050 lay in the band up to 28000, giving 24000, and
  // 44100 now replaces it.
  setConfigValue("k7r", "SoundOuputFreq", "44100", 1);
  configureSoundOutput(renderCounter, nullptr, true);
  EXPECT_EQ(getSoundOutputRate(), 44100);
}

TEST_F(SoundOutput, TheThreadPlaysTheRenderedFramesThroughDirectAudio) {
  // A large time-left figure makes the thread feed at once instead of after
  // its first second's estimate.
  setConfigValue("k7r", "KWOB40SoundTimeLeftInBuffer", "100000", 1);
  setConfigValue("k7r", "KWOB40SoundFrameSize", "512", 1);
  setConfigValue("k7r", "KWOB40SoundSleepInterval", "100", 1);
  setConfigValue("k7r", "SoundOuputFreq", "16000", 1);
  Renderer renderer;
  ASSERT_EQ(configureSoundOutput(renderCounter, &renderer, false), 1);
  ASSERT_EQ(startPlatformSoundOutput(), 0);
  {
    std::unique_lock<std::mutex> lock(renderer.mutex);
    // The predicate is tested before waiting and after each wake, so renders that happened before
    // this point are counted. The 60 seconds only bound a failing run.
    ASSERT_TRUE(renderer.rendered.wait_for(lock, std::chrono::seconds(60), [&] { return renderer.calls >= 8; }));
  }
  // The stop comes before the checks: after it renderer.frames can be read without the mutex, and
  // the capture holds its closing entry.
  stopPlatformSoundOutput();
  EXPECT_FALSE(isPlatformSoundOutputRunning());
  EXPECT_EQ(renderer.frames, 256) << "half the frame size, in frames";
  const std::string wav = test_support::readFile(scratch_ + "/directaudio.wav");
  // 44 bytes of WAV header, then at least eight frames of 256 two-byte samples.
  ASSERT_GE(wav.size(), 44u + 8u * 512u);
  EXPECT_EQ(static_cast<uint8_t>(wav[22]), 1) << "mono";
  // The low two bytes of the little-endian rate field are enough for 16000.
  const uint32_t rate = static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8;
  EXPECT_EQ(rate, 16000u);
  const size_t samples = (wav.size() - 44) / 2;
  EXPECT_EQ(samples % 256, 0u) << "whole frames only";
  for (size_t i = 0; i < samples; ++i) {
    int16_t sample;
    std::memcpy(&sample, wav.data() + 44 + 2 * i, 2);
    // The cast wraps the index as the counter wraps, so sample 32768 is expected to be -32768.
    ASSERT_EQ(sample, static_cast<int16_t>(i)) << "sample " << i;
  }
  const std::string log = test_support::readFile(scratch_ + "/directaudio.txt");
  EXPECT_EQ(log.rfind("open ", 0), 0u) << log;
  EXPECT_NE(log.find(" 16000 1 16\n"), std::string::npos) << log;
  EXPECT_NE(log.find("close "), std::string::npos) << log;
}

TEST_F(SoundOutput, AnOutputThatDoesNotOpenEndsTheThreadQuietly) {
  // The platform is started again so that the forced open result is in place from its start.
  finalizePlatform();
  setenv("KWTV_FORCE", "ZELB_DIRECTAUDIO_Open=-6", 1);
  ASSERT_EQ(initPlatform(0, nullptr), 1);
  Renderer renderer;
  configureSoundOutput(renderCounter, &renderer, true);
  // The start still returns 0: the failed open shows only in that no frame is rendered.
  ASSERT_EQ(startPlatformSoundOutput(), 0);
  stopPlatformSoundOutput();
  EXPECT_EQ(renderer.calls, 0);
  unsetenv("KWTV_FORCE");
}

}  // namespace
