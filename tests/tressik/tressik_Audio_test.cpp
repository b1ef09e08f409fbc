// The soccer game's sound output against the platform stand-in in capture
// mode: the pieces it hands over, the events it answers, what the channels
// played, and the channel hand-over between a playing and a queued sound.

#include "tressik_Audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "qv_Storage.h"
#include "tressik_TestMedia.h"

namespace {

using tressik::Audio;
using tressik_test::waitUntil;

class AudioTest : public tressik_test::MediaFixture {
 protected:
  boost::intrusive_ptr<qv::IDataProvider> open(const std::string& path) {
    return qv::StorageImpl::instance()->openDataSource(path.c_str());
  }
  void play(Audio& audio, const std::string& path, bool loop, int channel) {
    std::lock_guard lock(audio.mutex());
    audio._play(open(path), loop, channel);
  }
  // Waits for the channel to report done, then lets update start what
  // waits on it (as the frame does every frame).
  void updateWhenIdle(Audio& audio, int channel) {
    ASSERT_TRUE(waitUntil([&] { return !audio.isBusy(channel); }));
    audio.update();
  }
};

TEST_F(AudioTest, AOneShotSoundGoesOutInPiecesThenTheChannelIsFree) {
  std::string pcm;
  const std::string path = writeSound("ball_1.wav", tressik_test::wavFile(5000, 1, &pcm));
  auto audio = std::make_unique<Audio>();
  // Held until the first piece is journaled, so the journal shows the
  // pieces in the order they were handed over.
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Pause(1));
  play(*audio, path, false, 1);
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Resume(1));
  ASSERT_TRUE(waitUntil([&] { return !audio->isBusy(1); }));
  audio.reset();
  EXPECT_EQ((std::vector<int>{2048, 2048, 904}), pieces(1));
  // Each piece taken asks for more; the third ask finds the sound done.
  EXPECT_EQ((std::vector<int>{3, 3, 3, 1}), events(1));
  EXPECT_EQ(pcm, captured(1)) << "the stand-in played the file's samples";
}

TEST_F(AudioTest, ALoopingSoundStartsAgainRightAfterItsLastPiece) {
  std::string pcm;
  const std::string path = writeSound("stadium.wav", tressik_test::wavFile(3000, 2, &pcm));
  auto audio = std::make_unique<Audio>();
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Pause(4));
  play(*audio, path, true, 4);
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Resume(4));
  ASSERT_TRUE(waitUntil([&] { return pieces(4).size() >= 5; }));
  audio.reset();
  std::vector<int> sent = pieces(4);
  sent.resize(5);
  EXPECT_EQ((std::vector<int>{2048, 952, 2048, 952, 2048}), sent);
  const std::string played = captured(4);
  ASSERT_GE(played.size(), 2 * pcm.size());
  EXPECT_EQ(pcm + pcm, played.substr(0, 2 * pcm.size())) << "each pass is read as the file again";
}

TEST_F(AudioTest, OnlyTheLastSoundQueuedOnABusyChannelPlaysAfterItIsDone) {
  std::string pcmA, pcmB, pcmC;
  const std::string a = writeSound("a.wav", tressik_test::wavFile(3000, 3, &pcmA));
  const std::string b = writeSound("b.wav", tressik_test::wavFile(3000, 4, &pcmB));
  const std::string c = writeSound("c.wav", tressik_test::wavFile(3000, 5, &pcmC));
  auto audio = std::make_unique<Audio>();
  play(*audio, a, true, 2);
  // Hold the channel so it is still busy with A when B and C come.
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Pause(2));
  play(*audio, b, false, 2);
  play(*audio, c, false, 2);
  EXPECT_TRUE(audio->isBusy(2));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Resume(2));
  updateWhenIdle(*audio, 2);
  EXPECT_TRUE(audio->isBusy(2)) << "update started the queued sound";
  updateWhenIdle(*audio, 2);
  audio.reset();
  const std::string played = captured(2);
  EXPECT_NE(std::string::npos, played.find(pcmC)) << "C played whole";
  EXPECT_EQ(std::string::npos, played.find(pcmB.substr(0, 64))) << "B was replaced by C";
  EXPECT_EQ(pcmC, played.substr(played.size() - pcmC.size())) << "C played last";
  EXPECT_EQ(1, events(2).back());
}

TEST_F(AudioTest, AForcedStartFailureIsLoggedAndThrown) {
  setenv("KWTV_FORCE", "ZELB_MEDIA_Initialize=-1", 1);
  // The forced result is read when the system starts.
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Finalize());
  const ZELB_CALLBACKS_T callbacks{};
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &callbacks));
  ::testing::internal::CaptureStdout();
  try {
    Audio audio;
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("!!!!!!!!!", error.what());
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("[ERROR] NDK SYSTEM Initialization FAILED! [-1]")) << out;
  EXPECT_EQ(nullptr, Audio::instance.load()) << "no Audio was made";
}

TEST_F(AudioTest, AnEmptyProviderIsRefused) {
  Audio audio;
  std::lock_guard lock(audio.mutex());
  try {
    audio._play(nullptr, false, 1);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("play got empty DataProvider", error.what());
  }
}

class EmptySound : public AudioTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EmptySound, LeavesTheChannelFreeAtOnce) {
  const std::string path = writeSound("empty.wav", "");
  auto audio = std::make_unique<Audio>();
  play(*audio, path, GetParam(), 3);
  EXPECT_FALSE(audio->isBusy(3));
  // The channel takes the next sound at once.
  const std::string next = writeSound("next.wav", tressik_test::wavFile(1000, 6));
  play(*audio, next, false, 3);
  ASSERT_TRUE(waitUntil([&] { return !audio->isBusy(3); }));
  audio.reset();
  EXPECT_EQ((std::vector<int>{1000}), pieces(3));
}

INSTANTIATE_TEST_SUITE_P(Loop, EmptySound, ::testing::Bool());

struct StrayEvent {
  ZELB_CHANNEL channel;
  ZELB_CB_MSG message;
};

class StrayEvents : public AudioTest, public ::testing::WithParamInterface<StrayEvent> {};

TEST_P(StrayEvents, AreIgnored) {
  const std::string path = writeSound("stadium.wav", tressik_test::wavFile(3000, 7));
  auto audio = std::make_unique<Audio>();
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Pause(1));
  play(*audio, path, false, 1);
  const size_t before = pieces(1).size();
  Audio::MediaEventCallback(GetParam().channel, GetParam().message);
  EXPECT_EQ(before, pieces(1).size());
  EXPECT_TRUE(audio->isBusy(1));
}

INSTANTIATE_TEST_SUITE_P(Messages, StrayEvents,
                         ::testing::Values(StrayEvent{8, 3}, StrayEvent{-1, 3}, StrayEvent{8, 1}, StrayEvent{1000, 1},
                                           StrayEvent{1, 2}, StrayEvent{1, 0xF000}));

TEST_F(AudioTest, MoreDataForAChannelThatIsNotPlayingSendsNothing) {
  Audio audio;
  Audio::MediaEventCallback(5, ZELB_MEDIA_MSG_NEED_DATA);
  EXPECT_TRUE(pieces(5).empty());
  EXPECT_FALSE(audio.isBusy(5));
}

}  // namespace
