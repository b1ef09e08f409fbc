// Runs with the stand-in's recording device preloaded (zelb_dsp), which
// reads KWTV_DSP_SOURCE as the microphone.
#include "runtime/media/sound_record.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "media_test_support.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/string_helpers.h"

using namespace k7r;

namespace {

// The recorder's thread fills this while the test's thread waits on it, so both sides take the
// mutex until stopSoundRecording has returned. After that the tests read blocks without the lock.
struct Heard {
  std::mutex mutex;
  std::condition_variable more;
  std::vector<std::vector<int16_t>> blocks;
};
Heard heard;

// Copies the samples into a vector of its own, so the tests don't depend on the recorder's buffer
// once the callback has returned. count is in samples, not bytes, because the pointer it is added
// to is an int16_t pointer.
uint64_t onBlock(uintptr_t record, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  const auto* block = reinterpret_cast<const RecordedBlock*>(record);
  const auto* samples = reinterpret_cast<const int16_t*>(block->samples);
  std::lock_guard lock(heard.mutex);
  heard.blocks.emplace_back(samples, samples + block->count);
  heard.more.notify_all();
  return 0;
}

void* callback() { return reinterpret_cast<void*>(onBlock); }

class SoundRecord : public media_test::MediaRuntime {
 protected:
  std::filesystem::path source_;
  // A ramp in steps of 21 whose 3000 values all differ, so a lost, doubled or swapped sample shows
  // up in the comparison.
  std::vector<int16_t> spoken_;

  void SetUp() override {
    // The process id keeps test processes running side by side from overwriting each other's
    // source file.
    source_ = std::filesystem::temp_directory_path() / ("qv-dsp-" + std::to_string(getpid()) + ".raw");
    // 3000 samples, then the device starts them again.
    for (int32_t at = 0; at < 3000; ++at) spoken_.push_back(static_cast<int16_t>(at * 21 - 30000));
    std::ofstream out(source_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(spoken_.data()), static_cast<std::streamsize>(spoken_.size() * 2));
    // Closed here, not at the end of the scope, so that all bytes are in the file before a
    // recording can read it.
    out.close();
    setenv("KWTV_DSP_SOURCE", source_.c_str(), 1);
    // heard outlives each test. Blocks left from the one before would satisfy waitForBlocks at
    // once and spoil the comparison.
    heard.blocks.clear();
    media_test::MediaRuntime::SetUp();
    ASSERT_EQ(getExtension("k7rSoundRecord", slots_, sizeof slots_), 0);
  }

  void TearDown() override {
    // An ASSERT that fails in mid-recording leaves the test early, so the recorder is stopped here
    // before the runtime and the source file go.
    if (isSoundRecording()) stopSoundRecording();
    media_test::MediaRuntime::TearDown();
    unsetenv("KWTV_DSP_SOURCE");
    unsetenv("KWTV_DSP_FAIL");
    std::filesystem::remove(source_);
  }

  static int32_t takeError() { return extTakeError(hashNameNoCase("k7rSoundRecord")); }

  // Blocks heard once at least count came, false after 20 s.
  static bool waitForBlocks(size_t count) {
    std::unique_lock lock(heard.mutex);
    // The predicate is checked under the lock before the first wait, so blocks that came earlier
    // count and a spurious wakeup does no harm.
    return heard.more.wait_for(lock, std::chrono::seconds(20), [&] { return heard.blocks.size() >= count; });
  }

  // What the device gave from its start, for count samples.
  std::vector<int16_t> spokenFor(size_t count) const {
    std::vector<int16_t> out;
    // The index wraps as the device does: sample 3000 is spoken_[0] again and sample 4095 is
    // spoken_[1095].
    for (size_t at = 0; at < count; ++at) out.push_back(spoken_[at % spoken_.size()]);
    return out;
  }

  void* slots_[6] = {};
};

TEST_F(SoundRecord, FullVolumeDeliversTheBlocksExactlyAsRead) {
  ASSERT_EQ(startSoundRecording(callback(), nullptr), 0);
  // Four blocks of 1024 are 4096 samples, which takes the comparison past the device's restart at
  // 3000. More may arrive before the stop, so the expected length comes from what was heard.
  ASSERT_TRUE(waitForBlocks(4));
  ASSERT_EQ(stopSoundRecording(), 0);
  std::vector<int16_t> all;
  for (const auto& block : heard.blocks) {
    EXPECT_EQ(block.size(), 1024u);
    all.insert(all.end(), block.begin(), block.end());
  }
  EXPECT_EQ(all, spokenFor(all.size()));
  // Stop joined the reader: nothing more comes.
  const size_t after = heard.blocks.size();
  usleep(100000);
  EXPECT_EQ(heard.blocks.size(), after);
}

TEST_F(SoundRecord, VolumeOneTwentyEightHalvesEverySample) {
  // Must come before the start, since settings are refused while recording.
  ASSERT_EQ(setSoundRecordProperty(1, 128), 0);
  ASSERT_EQ(startSoundRecording(callback(), nullptr), 0);
  ASSERT_TRUE(waitForBlocks(3));
  ASSERT_EQ(stopSoundRecording(), 0);
  std::vector<int16_t> all;
  for (const auto& block : heard.blocks) all.insert(all.end(), block.begin(), block.end());
  std::vector<int16_t> halved = spokenFor(all.size());
  // The shift rounds down, unlike a division: -29979 * 128 >> 8 gives -14990, where / 256 would
  // give -14989.
  for (int16_t& sample : halved) sample = static_cast<int16_t>((sample * 128) >> 8);
  EXPECT_EQ(all, halved);
}

TEST_F(SoundRecord, ASecondStartAndSettingsWhileRecordingAreError14) {
  EXPECT_EQ(stopSoundRecording(), 1);
  EXPECT_EQ(takeError(), 14);
  EXPECT_EQ(startSoundRecording(nullptr, nullptr), 1);
  EXPECT_EQ(takeError(), 1);
  ASSERT_EQ(setSoundRecordProperty(3, 44000), 0);
  ASSERT_EQ(startSoundRecording(callback(), nullptr), 0);
  EXPECT_EQ(getSoundRecordProperty(0), 1);
  // The device's own rate was written back.
  EXPECT_EQ(getSoundRecordProperty(3), 44100);
  EXPECT_EQ(startSoundRecording(callback(), nullptr), 1);
  EXPECT_EQ(takeError(), 14);
  EXPECT_EQ(setSoundRecordProperty(3, 8000), 1);
  EXPECT_EQ(takeError(), 14);
  EXPECT_EQ(stopSoundRecording(), 0);
  EXPECT_EQ(getSoundRecordProperty(0), 0);
  EXPECT_EQ(getSoundRecordProperty(4), 1);
  EXPECT_EQ(getSoundRecordProperty(5), -1);
  EXPECT_EQ(takeError(), 1);
}

class RefusingDevice : public SoundRecord, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusingDevice, AStepTheDeviceRefusesFailsTheStartWithoutAnError) {
  setenv("KWTV_DSP_FAIL", GetParam(), 1);
  EXPECT_EQ(startSoundRecording(callback(), nullptr), 1);
  // The result alone tells of the refusal; no error code goes with it.
  EXPECT_EQ(takeError(), 0);
  EXPECT_EQ(getSoundRecordProperty(0), 0);
  unsetenv("KWTV_DSP_FAIL");
  // Nothing was left open: the next start gets the device.
  EXPECT_EQ(startSoundRecording(callback(), nullptr), 0);
  EXPECT_EQ(stopSoundRecording(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusingDevice,
                         ::testing::Values("open", "reset", "stereo", "speed", "setfmt", "getblksize"));

TEST_F(SoundRecord, TheExtensionsSlotsReachTheRecording) {
  EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(slots_[2])(4), 1);
  EXPECT_EQ(reinterpret_cast<int (*)(int32_t, int32_t)>(slots_[3])(1, 77), 0);
  // Set through the slot and read directly: both ways reach the same setting.
  EXPECT_EQ(getSoundRecordProperty(1), 77);
  ASSERT_EQ(reinterpret_cast<int (*)(void*, void*)>(slots_[4])(callback(), nullptr), 0);
  EXPECT_EQ(getSoundRecordProperty(0), 1);
  EXPECT_EQ(reinterpret_cast<int (*)()>(slots_[5])(), 0);
  EXPECT_EQ(getSoundRecordProperty(0), 0);
}

}  // namespace
