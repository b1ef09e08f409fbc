// The TV's direct PCM output: its state rules, and what it plays as the
// capture folder records it (the samples and a timed log of the calls).
#include <cstring>
#include <sstream>
#include <vector>

#include "TestSupport.h"

namespace {

const ZELB_CALLBACKS_T kNoCallbacks{};

// Reads from the highest byte down, shifting the earlier ones up: 44 AC 00 00 gives 0xAC44, which
// is 44100. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the
// upper bits.
uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}
uint32_t le16(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

// Opens streams through one helper that varies only the rate code, channel count and sample size.
// The capture variable is process-wide, so TearDown removes it even when a test stopped early at a
// failed ASSERT.
class DirectAudio : public zelb_test::PlatformTest {
 protected:
  void TearDown() override {
    unsetenv("KWTV_MEDIA_CAPTURE");
    PlatformTest::TearDown();
  }
  static int open(int32_t rateCode, int32_t channels, int32_t bits = 16) {
    const ZELB_DIRECTAUDIO_CONFIG_T config{{1, 1, rateCode, channels, bits}};
    return ZELB_DIRECTAUDIO_Open(&config);
  }
};

TEST_F(DirectAudio, OpensOnlyAfterTheSystemStartAndOnce) {
  // The same arguments succeed further down, so this failure comes from the system not being
  // started.
  EXPECT_EQ(open(44, 2), ZELB_ERR_FAILED);
  ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks), ZELB_OK);
  EXPECT_EQ(ZELB_DIRECTAUDIO_Open(nullptr), ZELB_ERR_INVALID_ARG);
  EXPECT_EQ(open(11, 2), ZELB_ERR_INVALID_ARG) << "no such rate code";
  EXPECT_EQ(open(44, 3), ZELB_ERR_INVALID_ARG);
  EXPECT_EQ(open(44, 2, 8), ZELB_ERR_INVALID_ARG);
  EXPECT_EQ(open(44, 2), ZELB_OK);
  EXPECT_EQ(open(44, 2), ZELB_ERR_FAILED) << "already open";
  EXPECT_EQ(ZELB_DIRECTAUDIO_Close(), ZELB_OK);
  // A second close fails, because there is no open stream left to close.
  EXPECT_EQ(ZELB_DIRECTAUDIO_Close(), ZELB_ERR_FAILED);
}

TEST_F(DirectAudio, PlaysWholeFramesOfAnOpenStream) {
  ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks), ZELB_OK);
  const int16_t samples[4] = {1, -1, 2, -2};
  EXPECT_EQ(ZELB_DIRECTAUDIO_Play(samples, sizeof samples), ZELB_ERR_FAILED);
  ASSERT_EQ(open(48, 2), ZELB_OK);
  EXPECT_EQ(ZELB_DIRECTAUDIO_Play(samples, sizeof samples), ZELB_OK);
  EXPECT_EQ(ZELB_DIRECTAUDIO_Play(samples, 6), ZELB_ERR_INVALID_ARG) << "one and a half stereo frames";
  // Four bytes would be one whole stereo frame, so only the null pointer can be the reason for the
  // refusal.
  EXPECT_EQ(ZELB_DIRECTAUDIO_Play(nullptr, 4), ZELB_ERR_INVALID_ARG);
  EXPECT_EQ(ZELB_DIRECTAUDIO_Play(samples, 0), ZELB_ERR_INVALID_ARG);
  // The system's end closes the stream.
  ASSERT_EQ(ZELB_SYSTEM_Finalize(), ZELB_OK);
  ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks), ZELB_OK);
  EXPECT_EQ(ZELB_DIRECTAUDIO_Play(samples, sizeof samples), ZELB_ERR_FAILED);
  // Opening would fail if the old stream were still open, so this success confirms that the
  // system's end closed it.
  EXPECT_EQ(open(48, 2), ZELB_OK);
  EXPECT_EQ(ZELB_DIRECTAUDIO_Close(), ZELB_OK);
}

TEST_F(DirectAudio, CaptureRecordsTheSamplesAndATimedLogOfTheCalls) {
  setenv("KWTV_MEDIA_CAPTURE", scratch.c_str(), 1);
  ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks), ZELB_OK);
  ASSERT_EQ(open(44, 1), ZELB_OK);
  // One block rises and the other falls, so blocks that were swapped or written twice would show
  // in the comparison.
  std::vector<int16_t> first(256), second(128);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<int16_t>(i * 100);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<int16_t>(-static_cast<int>(i));
  ASSERT_EQ(ZELB_DIRECTAUDIO_Play(first.data(), 512), ZELB_OK);
  ASSERT_EQ(ZELB_DIRECTAUDIO_Play(second.data(), 256), ZELB_OK);
  ASSERT_EQ(ZELB_DIRECTAUDIO_Close(), ZELB_OK);
  const std::string wav = zelb_test::readFile(scratch + "/directaudio.wav");
  // 256 samples of two bytes make 512 bytes and 128 make 256, so 768 bytes of samples follow the
  // 44-byte header.
  ASSERT_EQ(wav.size(), 44u + 768u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // In a WAV header of this layout the channel count is at byte 22, the sample rate at 24 and the
  // bits per sample at 34.
  EXPECT_EQ(le16(wav, 22), 1u) << "mono";
  EXPECT_EQ(le32(wav, 24), 44100u);
  EXPECT_EQ(le16(wav, 34), 16u);
  EXPECT_EQ(std::memcmp(wav.data() + 44, first.data(), 512), 0);
  EXPECT_EQ(std::memcmp(wav.data() + 44 + 512, second.data(), 256), 0);
  std::istringstream log(zelb_test::readFile(scratch + "/directaudio.txt"));
  std::string word;
  double ms = 0, previous = -1;
  std::vector<std::string> calls;
  // Each line holds the call, its time and then any arguments. The time is checked and left out,
  // and getline keeps the space before the rest, so "play", a time and "512" become "play 512".
  // Starting previous at -1 lets a first time of 0 pass.
  while (log >> word >> ms) {
    EXPECT_GE(ms, previous) << "times never go back";
    previous = ms;
    std::string rest;
    std::getline(log, rest);
    calls.push_back(word + rest);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"open 44100 1 16", "play 512", "play 256", "close"}));
}

}  // namespace
