// Sound cues: the cue table, and playing cues through Audio against the
// platform stand-in in capture mode, with "sounds_list" in the working
// directory as the game keeps it.

#include "tressik_Sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>

#include "tressik_TestMedia.h"

namespace {

using tressik::Audio;
using tressik_test::waitUntil;

// One expected row of the cue table. A name that the table lacks is expected to give no files, no
// loop and channel 0.
struct CueCase {
  const char* name;
  std::vector<std::string> files;
  bool loop;
  int channel;
};

class CueTable : public ::testing::TestWithParam<CueCase> {};

TEST_P(CueTable, GivesTheCuesFilesLoopAndChannel) {
  const CueCase& expected = GetParam();
  const SoundLib::Que que = SoundLib::getQue(expected.name);
  // The asked name comes back even for an unknown cue: "applause" keeps its name while its file
  // list is empty. Matching is exact, so "Button" and "button " count as unknown too.
  EXPECT_EQ(expected.name, que.name);
  EXPECT_EQ(expected.files, que.files);
  EXPECT_EQ(expected.loop, que.loop);
  EXPECT_EQ(expected.channel, que.channel);
}

INSTANTIATE_TEST_SUITE_P(
    Cues, CueTable,
    ::testing::Values(CueCase{"ball_kick", {"ball_1.wav", "ball_2.wav", "ball_3.wav"}, false, 1},
                      CueCase{"stadium_goal", {"maj_1.wav", "maj_2.wav", "maj_3.wav"}, false, 2},
                      CueCase{"stadium_miss", {"min_1.wav", "min_2.wav", "min_3.wav"}, false, 2},
                      CueCase{"stadium_ambient", {"stadium.wav"}, true, 4},
                      CueCase{"ball_hit_frame", {"beam_1.wav", "beam_2.wav", "beam_3.wav"}, false, 3},
                      CueCase{"ball_hit_keeper", {"keeper_1.wav", "keeper_2.wav", "keeper_3.wav"}, false, 1},
                      CueCase{"ball_hit_aim", {"keeper_1.wav", "keeper_2.wav", "keeper_3.wav"}, false, 1},
                      CueCase{"game_over", {"game_end.wav"}, false, 2},
                      CueCase{"game_start", {"game_start.wav"}, false, 2}, CueCase{"button", {"button.wav"}, false, 1},
                      CueCase{"menu_music", {"KW_KolVirt_main_menu_theme.wav"}, true, 4},
                      CueCase{"short_looped", {"button.wav"}, true, 4}, CueCase{"Button", {}, false, 0},
                      CueCase{"button ", {}, false, 0}, CueCase{"applause", {}, false, 0}, CueCase{"", {}, false, 0}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so other characters become '_'.
      // The index keeps names apart that would otherwise look alike: "button" gives n9_button and
      // "button " gives n13_button_. The cast matters because isalnum is undefined for negative
      // char values.
      std::string name;
      for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return "n" + std::to_string(info.index) + "_" + name;
    });

// Runs each test inside the scratch folder, because the sound list and the sound directory are
// found by relative paths. The working directory belongs to the whole process, so TearDown puts
// the previous one back for the tests that follow.
class SoundCues : public tressik_test::MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    previousDirectory = here;
    ASSERT_EQ(0, chdir(scratch.c_str()));
    // The path is relative, so the change into the scratch folder has to come first.
    ASSERT_EQ(0, std::system("mkdir -p sounds"));
  }
  void TearDown() override {
    ASSERT_EQ(0, chdir(previousDirectory.c_str()));
    MediaFixture::TearDown();
  }
  void writeList(const std::string& text) { tressik_test::writeFile(scratch + "/sounds_list", text); }

  std::string previousDirectory;
};

TEST_F(SoundCues, TheAmbientCuePlaysItsOneFileLoopingOnChannelFour) {
  std::string pcm;
  tressik_test::writeFile(scratch + "/sounds/stadium.wav", tressik_test::wavFile(3000, 1, &pcm));
  writeList("button.wav\r\nstadium.wav\r\n");
  auto audio = std::make_unique<Audio>();
  Sounds sounds("sounds");
  SoundLib lib(audio.get(), &sounds);
  lib.playQue(SoundLib::getQue("stadium_ambient"));
  // The 3000-byte file has a 44-byte header and 2956 bytes of samples, so the wait ends once 5912
  // bytes, two full passes, have been captured. A sound that played only once would never get
  // there.
  ASSERT_TRUE(waitUntil([&] { return captured(4).size() >= 2 * pcm.size(); }));
  EXPECT_TRUE(audio->isBusy(4)) << "a looping sound keeps its channel";
  audio.reset();
  // The loop may have run past the second pass before the audio was destroyed, so only the first
  // two passes are compared.
  EXPECT_EQ(pcm + pcm, captured(4).substr(0, 2 * pcm.size()));
  for (int channel : {0, 1, 2, 3, 5, 6, 7}) EXPECT_TRUE(pieces(channel).empty()) << channel;
}

// Both the list entry and a playable file are present, so the silence can only come from the
// unknown cue, whose file list is empty.
TEST_F(SoundCues, ACueOutsideTheTablePlaysNothing) {
  writeList("button.wav\n");
  tressik_test::writeFile(scratch + "/sounds/button.wav", tressik_test::wavFile(1000, 2));
  Audio audio;
  Sounds sounds("sounds");
  SoundLib lib(&audio, &sounds);
  lib.playQue(SoundLib::getQue("applause"));
  for (int channel = 0; channel < Audio::kChannelCount; ++channel) {
    EXPECT_FALSE(audio.isBusy(channel));
    EXPECT_TRUE(pieces(channel).empty());
  }
}

TEST_F(SoundCues, AListedFileThatIsMissingIsDroppedWithTheOpenFailureLog) {
  writeList("button.wav\n");  // listed, not in the sound directory
  Audio audio;
  Sounds sounds("sounds");
  SoundLib lib(&audio, &sounds);
  ::testing::internal::CaptureStderr();
  // The failure has to stay inside playQue: it is logged on standard error, nothing is thrown, and
  // channel 1 is left free.
  EXPECT_NO_THROW(lib.playQue(SoundLib::getQue("button")));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("failed to open file 'sounds/button.wav'")) << err;
  EXPECT_FALSE(audio.isBusy(1));
}

// The reverse of the missing file: the sound is on disk but not in the list, so being on disk is
// not enough for a cue to play.
TEST_F(SoundCues, AFileNotInTheListPlaysNothing) {
  writeList("ball_1.wav\n");
  tressik_test::writeFile(scratch + "/sounds/button.wav", tressik_test::wavFile(1000, 3));
  Audio audio;
  Sounds sounds("sounds");
  SoundLib lib(&audio, &sounds);
  lib.playQue(SoundLib::getQue("button"));
  EXPECT_FALSE(audio.isBusy(1));
  EXPECT_TRUE(pieces(1).empty());
}

// Predicts the random choices by drawing from the same generator with the same seed. This holds
// only while playQue draws exactly one number for each call with three files and takes it modulo
// 3; an extra draw anywhere in between would shift the sequence.
TEST_F(SoundCues, TheVariantsFollowTheSeededGenerator) {
  writeList("ball_1.wav\nball_2.wav\nball_3.wav\n");
  for (int i = 1; i <= 3; ++i)
    tressik_test::writeFile(scratch + "/sounds/ball_" + std::to_string(i) + ".wav", tressik_test::wavFile(1000, i));
  Audio audio;
  Sounds sounds("sounds");
  SoundLib lib(&audio, &sounds);
  constexpr int kPlays = 12;
  std::srand(42);
  std::vector<int> reference;
  for (int i = 0; i < kPlays; ++i) reference.push_back(std::rand() % 3);
  // Seeding again rewinds the generator, so the first playQue gets the same number as
  // reference[0]. Without it the plays would continue after the twelve draws above.
  std::srand(42);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < kPlays; ++i) lib.playQue(SoundLib::getQue("ball_kick"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::vector<int> chosen;
  static const std::regex line(R"(index: (\d), \*begin: ball_(\d)\.wav)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    chosen.push_back(std::stoi((*it)[1]));
    // The index counts from 0 and the file names from 1, so index 2 must go with ball_3.wav.
    EXPECT_EQ(std::stoi((*it)[1]) + 1, std::stoi((*it)[2]));
  }
  // Comparing whole vectors also checks the count: a play that printed no matching line would
  // leave chosen shorter than twelve.
  EXPECT_EQ(reference, chosen) << out;
}

TEST_F(SoundCues, TwoCuesOnOneChannelPlayOneAfterTheOther) {
  std::string kick, keeper;
  // The two seeds give different sample bytes, which is how the capture shows which sound was
  // heard.
  tressik_test::writeFile(scratch + "/sounds/ball_1.wav", tressik_test::wavFile(3000, 4, &kick));
  tressik_test::writeFile(scratch + "/sounds/keeper_1.wav", tressik_test::wavFile(3000, 5, &keeper));
  writeList("ball_1.wav\nkeeper_1.wav\n");
  auto audio = std::make_unique<Audio>();
  Sounds sounds("sounds");
  SoundLib lib(audio.get(), &sounds);
  // One variant each, so the random choice does not matter.
  SoundLib::Que kickCue = SoundLib::getQue("ball_kick");
  kickCue.files = {"ball_1.wav"};
  SoundLib::Que keeperCue = SoundLib::getQue("ball_hit_keeper");
  keeperCue.files = {"keeper_1.wav"};
  // Channel 1 is held while both cues are requested, so the kick cannot finish before the keeper
  // sound is asked for.
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Pause(1));
  lib.playQue(kickCue);
  lib.playQue(keeperCue);
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Resume(1));
  ASSERT_TRUE(waitUntil([&] { return !audio->isBusy(1); }));
  // update() runs between two waits, so a sound that it starts is waited for as well.
  audio->update();
  ASSERT_TRUE(waitUntil([&] { return !audio->isBusy(1); }));
  audio.reset();
  const std::string played = captured(1);
  ASSERT_GE(played.size(), keeper.size());
  // Only the end of the capture and its first 1000 bytes are compared. That proves the order
  // without fixing what happens where the two sounds meet.
  EXPECT_EQ(keeper, played.substr(played.size() - keeper.size())) << "the keeper sound came after the kick";
  EXPECT_EQ(kick.substr(0, 1000), played.substr(0, 1000)) << "the kick started first";
}

}  // namespace
