// The audio channels on the platform stand-in: what each channel hands to
// the media service (read back from the stand-in's call journal) and what
// it played (the stand-in's capture of each channel as WAV).
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "pool_Audio.h"
#include "zelb.h"

namespace {

using test_support::readBytes;
using test_support::readFile;
using test_support::waitUntil;

CachedSourceBuffer soundOf(size_t bytes, int16_t sample) {
  CachedSourceBuffer source;
  source.data.resize(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) std::memcpy(source.data.data() + i, &sample, 2);
  return source;
}

class AudioOnStandIn : public testing::Test {
 protected:
  void SetUp() override {
    setenv("KWTV_HEADLESS", "1", 1);
    setenv("KWTV_MEDIA_CAPTURE", scratch.path().c_str(), 1);
    setenv("KWTV_JOURNAL", journalPath.c_str(), 1);
    unsetenv("KWTV_FORCE");
    static const ZELB_CALLBACKS_T callbacks{};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
    audio = std::make_unique<Audio>(16384);
  }
  void TearDown() override {
    audio.reset();
    ZELB_SYSTEM_Finalize();
    unsetenv("KWTV_MEDIA_CAPTURE");
    unsetenv("KWTV_JOURNAL");
  }

  // The sizes of the pieces handed to the channel so far: the ones this
  // thread sent (play), then the media thread's in order. The journal
  // writes a line when the call has returned, so a piece this thread sent
  // may stand after a callback's piece that came later.
  std::vector<int> piecesOf(int channel) const {
    std::vector<int> mine, callbacks;
    const std::string text = readFile(journalPath);
    const std::regex line("T([0-9]+) ZELB_MEDIA_PlayBuffer\\(" + std::to_string(channel) + ", 0x[0-9a-f]+, ([0-9]+)");
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
      ((*it)[1] == self ? mine : callbacks).push_back(std::stoi((*it)[2]));
    mine.insert(mine.end(), callbacks.begin(), callbacks.end());
    return mine;
  }
  // The sizes of the pieces this thread sent.
  std::vector<int> ownPiecesOf(int channel) const {
    std::vector<int> mine;
    const std::string text = readFile(journalPath);
    const std::regex line("T([0-9]+) ZELB_MEDIA_PlayBuffer\\(" + std::to_string(channel) + ", 0x[0-9a-f]+, ([0-9]+)");
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
      if ((*it)[1] == self) mine.push_back(std::stoi((*it)[2]));
    return mine;
  }
  bool waitForPieces(int channel, size_t count) const {
    return waitUntil([&] { return piecesOf(channel).size() >= count; });
  }
  // The samples the channel played, from the capture written at the end.
  std::vector<int16_t> captured(int channel) {
    audio.reset();
    ZELB_SYSTEM_Finalize();
    const std::vector<uint8_t> wav = readBytes(scratch.path() / ("channel" + std::to_string(channel) + ".wav"));
    const auto data = std::search(wav.begin(), wav.end(), std::begin("data"), std::end("data") - 1);
    if (data == wav.end()) return {};
    std::vector<int16_t> samples((wav.end() - (data + 8)) / 2);
    std::memcpy(samples.data(), &*(data + 8), samples.size() * 2);
    return samples;
  }

  test_scratch::Folder scratch{"pool_audio"};
  std::string journalPath = (scratch.path() / "journal.txt").string();
  std::unique_ptr<Audio> audio;
};

TEST_F(AudioOnStandIn, AOneShotSoundGoesOutInPiecesThenSilence) {
  CachedSourceBuffer sound = soundOf(10000, 1234);
  audio->play(&sound, false, 1, 1.0f);
  ASSERT_TRUE(waitForPieces(1, 6));
  const std::vector<int> pieces = piecesOf(1);
  EXPECT_EQ(std::vector<int>(pieces.begin(), pieces.begin() + 6),
            (std::vector<int>{4096, 4096, 1808, 4096, 4096, 4096}));
  const std::vector<int16_t> samples = captured(1);
  ASSERT_GE(samples.size(), (10000u + 4096u) / 2);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + 5000, [](int16_t s) { return s == 1234; }));
  EXPECT_TRUE(std::all_of(samples.begin() + 5000, samples.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(AudioOnStandIn, ALoopingSoundStartsAgainAtItsEnd) {
  // A ramp: where the sound starts again shows in what was played.
  CachedSourceBuffer sound;
  for (int16_t i = 0; i < 2500; ++i) {
    sound.data.push_back(static_cast<uint8_t>(i & 0xFF));
    sound.data.push_back(static_cast<uint8_t>(i >> 8));
  }
  audio->play(&sound, true, 3, 1.0f);
  ASSERT_TRUE(waitForPieces(3, 6));
  const std::vector<int> pieces = piecesOf(3);
  EXPECT_EQ(std::vector<int>(pieces.begin(), pieces.begin() + 6), (std::vector<int>{4096, 904, 4096, 904, 4096, 904}));
  const std::vector<int16_t> samples = captured(3);
  ASSERT_GE(samples.size(), 5000u);
  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(samples[i], static_cast<int16_t>(i % 2500)) << i;
}

struct VolumeCase {
  float volume;
  int16_t sample;
  int16_t played;
};

class AudioVolume : public AudioOnStandIn, public testing::WithParamInterface<VolumeCase> {};

TEST_P(AudioVolume, ScalesEachSampleTowardZero) {
  const VolumeCase& c = GetParam();
  CachedSourceBuffer sound = soundOf(4096, c.sample);
  audio->play(&sound, false, 2, c.volume);
  ASSERT_TRUE(waitForPieces(2, 2));
  const std::vector<int16_t> samples = captured(2);
  ASSERT_GE(samples.size(), 2048u);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + 2048, [&](int16_t s) { return s == c.played; }))
      << samples[0];
}

INSTANTIATE_TEST_SUITE_P(Table, AudioVolume,
                         testing::Values(VolumeCase{0.5f, -3, -1}, VolumeCase{0.5f, 3, 1},
                                         VolumeCase{0.5f, -32768, -16384}, VolumeCase{1.0f, -3, -3},
                                         VolumeCase{2.0f, 20000, 20000}, VolumeCase{0.0f, 1000, 0},
                                         VolumeCase{-2.0f, 30000, 0}));

TEST_F(AudioOnStandIn, AStoppedChannelGetsSilenceUntilTheNextPlay) {
  CachedSourceBuffer sound = soundOf(5000, 500);
  audio->play(&sound, true, 4, 1.0f);
  ASSERT_TRUE(waitForPieces(4, 3));
  ZELB_MEDIA_Stop(4);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(audio->impl().mutex);
    return audio->impl().playing[4] == 0;
  }));
  // The platform asks again: silence, not the stopped sound.
  const size_t before = ownPiecesOf(4).size();
  AudioImpl::MediaEventCallback(4, ZELB_MEDIA_MSG_NEED_DATA);
  ASSERT_EQ(ownPiecesOf(4).size(), before + 1);
  EXPECT_EQ(ownPiecesOf(4).back(), 4096);
  {
    std::lock_guard lock(audio->impl().mutex);
    EXPECT_EQ(audio->impl().playing[4], 0);
  }
  audio->play(&sound, false, 4, 1.0f);
  ASSERT_EQ(ownPiecesOf(4).size(), before + 2);
  EXPECT_EQ(ownPiecesOf(4).back(), 4096);
  // The play starts the sound from its beginning; by now the media thread
  // may have asked for the other 904 bytes, and once more for what follows
  // the end.
  std::lock_guard lock(audio->impl().mutex);
  const int playing = audio->impl().playing[4];
  const int position = audio->impl().position[4];
  EXPECT_TRUE((playing == 1 && position == 4096) || position == 5000) << playing << " " << position;
}

TEST_F(AudioOnStandIn, MusicStartsOnceUntilItIsStopped) {
  const std::string music = (scratch.path() / "menu.raw").string();
  test_support::writeFile(music, std::string(8192, '\0'));
  audio->playMusic(music.c_str(), 1.0f);
  audio->playMusic(music.c_str(), 1.0f);
  auto count = [&](const std::string& call) {
    const std::string text = readFile(journalPath);
    size_t n = 0;
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("ZELB_MEDIA_PlayFile(0, \"" + music + "\", 0) -> 0"), 1u);
  audio->stopMusic();
  audio->stopMusic();
  EXPECT_EQ(count("ZELB_MEDIA_Stop(0)"), 1u);
  audio->playMusic(music.c_str(), 1.0f);
  EXPECT_EQ(count("ZELB_MEDIA_PlayFile(0, "), 2u);
}

TEST_F(AudioOnStandIn, ANullSourceIsRefusedAfterStoringItsSettings) {
  try {
    audio->play(nullptr, true, 5, 0.25f);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "play got empty DataProvider");
  }
  std::lock_guard lock(audio->impl().mutex);
  EXPECT_TRUE(audio->impl().loop[5]);
  EXPECT_EQ(audio->impl().volume[5], 0.25f);
  EXPECT_EQ(audio->impl().playing[5], 0);
}

TEST_F(AudioOnStandIn, ASoundLongerThanTheBufferIsCut) {
  CachedSourceBuffer sound = soundOf(20000, 9);
  audio->play(&sound, false, 6, 1.0f);
  ASSERT_TRUE(waitForPieces(6, 6));
  const std::vector<int> pieces = piecesOf(6);
  EXPECT_EQ(std::vector<int>(pieces.begin(), pieces.begin() + 5), (std::vector<int>{4096, 4096, 4096, 4096, 4096}));
  std::lock_guard lock(audio->impl().mutex);
  EXPECT_EQ(audio->impl().length[6], 16384);
}

// The frame thread restarts sounds on a channel while the platform's
// thread asks for the channel's next pieces: no piece may change while the
// platform copies it (run under ThreadSanitizer to see a race), and every
// sample played is one of the sounds' own.
TEST_F(AudioOnStandIn, RestartsWhileTheChannelStreamsKeepEveryPieceWhole) {
  CachedSourceBuffer first = soundOf(6000, 1111);
  CachedSourceBuffer second = soundOf(9000, -2222);
  std::atomic<bool> done{false};
  std::thread platform([&] {
    while (!done.load()) AudioImpl::MediaEventCallback(1, ZELB_MEDIA_MSG_NEED_DATA);
  });
  for (int round = 0; round < 300; ++round) {
    audio->play(round % 2 ? &second : &first, round % 3 == 0, 1, 1.0f);
    audio->update();
  }
  done = true;
  platform.join();
  const std::vector<int16_t> samples = captured(1);
  EXPECT_FALSE(samples.empty());
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 1111 || s == -2222 || s == 0; }));
}

// While one hand-over's staging buffer is being copied by the platform,
// a request for the next piece fills the channel's other one.
TEST_F(AudioOnStandIn, APieceInItsCopyIsNotRefilled) {
  CachedSourceBuffer sound = soundOf(20000, 321);
  AudioImpl& a = audio->impl();
  {
    std::lock_guard lock(a.mutex);
    a.staging[7][0].busy = true;
    a.staging[7][0].bytes.fill(0xAB);
  }
  audio->play(&sound, false, 7, 1.0f);
  AudioImpl::MediaEventCallback(7, ZELB_MEDIA_MSG_NEED_DATA);
  std::lock_guard lock(a.mutex);
  EXPECT_TRUE(
      std::all_of(a.staging[7][0].bytes.begin(), a.staging[7][0].bytes.end(), [](uint8_t b) { return b == 0xAB; }));
  EXPECT_FALSE(a.staging[7][1].busy) << "released once the platform returned";
  EXPECT_GE(a.position[7], 8192) << "both pieces went out through the other buffer";
  a.staging[7][0].busy = false;
}

TEST(Audio, AFailingMediaStartThrows) {
  setenv("KWTV_HEADLESS", "1", 1);
  static const ZELB_CALLBACKS_T callbacks{};
  ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
  {
    Audio running(4096);
    try {
      Audio second(4096);
      FAIL() << "a second start of the media service succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "!!!!!!!!!");
    }
  }
  ZELB_SYSTEM_Finalize();
}

}  // namespace
