// The sound list, cue settings, the cue player and the effects table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "pool_Match.h"
#include "pool_Sounds.h"
#include "pool_Yaml.h"
#include "zelb.h"

namespace pool {
namespace {

// Parses text from memory into a map and returns it. The map is taken by value, so a caller's own
// copy is untouched, and by default reading starts from an empty one.
SoundQues readText(const std::string& text, SoundQues ques = {}) {
  DataSource source(text.data(), static_cast<uint32_t>(text.size()));
  readSoundQues(source, ques);
  return ques;
}

TEST(SoundsDesc, AnEntryListedTwiceKeepsItsLastSettings) {
  const SoundQues ques = readText(
      "hit:\n  volume: 0.3\n"
      "other:\n  volume: 0.9\n"
      "hit:\n  volume: 0.6\n");
  // The repeated name gives one entry, not two, and its second volume, 0.6, replaces the 0.3.
  ASSERT_EQ(ques.size(), 2u);
  EXPECT_FLOAT_EQ(ques.at("hit").volume, 0.6f);
  EXPECT_FLOAT_EQ(ques.at("other").volume, 0.9f);
}

TEST(SoundsDesc, ASecondOccurrenceWithoutAVolumeIsBackToOne) {
  // The second entry starts from the defaults instead of adding to the first: the 0.3 is dropped,
  // and with no volume key of its own the cue ends at 1.
  const SoundQues ques = readText("hit:\n  volume: 0.3\nhit:\n  loop: True\n");
  EXPECT_FLOAT_EQ(ques.at("hit").volume, 1.0f);
}

struct DescCase {
  const char* name;
  const char* text;
  const char* cue;
  float volume;
};

class SoundsDescTable : public testing::TestWithParam<DescCase> {};

// Besides the volume, checks that the remaining fields keep their defaults, since none of the
// texts in the table sets files, loop or channel.
TEST_P(SoundsDescTable, GivesTheCueItsVolume) {
  const DescCase& c = GetParam();
  const SoundQues ques = readText(c.text);
  // Asserted first because at() throws when the name is missing, which would hide the text that
  // failed.
  ASSERT_TRUE(ques.count(c.cue)) << c.text;
  const SoundLib::Que& que = ques.at(c.cue);
  EXPECT_FLOAT_EQ(que.volume, c.volume);
  EXPECT_TRUE(que.files.empty());
  EXPECT_FALSE(que.loop);
  EXPECT_EQ(que.channel, 0);
}

// A missing volume key gives 1, while a volume that is not a number gives 0. Only a key directly
// under the cue counts: the 0.1 one level deeper, the word volume used as a value and the one
// inside a sequence all leave the result alone.
INSTANTIATE_TEST_SUITE_P(
    Table, SoundsDescTable,
    testing::Values(DescCase{"TheExample", "ball_to_cushion_hard:\n  volume: 0.7\n", "ball_to_cushion_hard", 0.7f},
                    DescCase{"NoVolumeKey", "a:\n  pitch: 2\n", "a", 1.0f}, DescCase{"EmptyValue", "a:\n", "a", 1.0f},
                    DescCase{"FlowStyle", "{a: {volume: 0.25, b: 3}}", "a", 0.25f},
                    DescCase{"OtherKeysAround", "a:\n  x: volume\n  volume: 0.4\n  y: 1\n", "a", 0.4f},
                    DescCase{"DeeperLevelsIgnored", "a:\n  deeper:\n    volume: 0.1\n  volume: 0.8\n", "a", 0.8f},
                    DescCase{"SequenceValueIgnored", "a:\n  list: [volume, 0.1]\n  volume: 0.5\n", "a", 0.5f},
                    DescCase{"NotANumber", "a:\n  volume: loud\n", "a", 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoundsDesc, MalformedTextKeepsWhatWasReadBefore) {
  // The text breaks off inside an open sequence. Cue a was complete by then and must survive;
  // nothing is claimed about b.
  const SoundQues ques = readText("a:\n  volume: 0.5\nb: [\n");
  ASSERT_TRUE(ques.count("a"));
  EXPECT_FLOAT_EQ(ques.at("a").volume, 0.5f);
}

TEST(SoundsDesc, AnEmptyFileNamesNoCue) { EXPECT_TRUE(readText("").empty()); }

TEST(SoundsDesc, ScalarsAtTheTopOrAsValuesNameNoCue) {
  // The key a still creates a cue with default settings; its scalar value, though it spells
  // volume, sets nothing. A lone scalar at the top has no key and so creates no cue.
  const SoundQues ques = readText("a: volume\n");
  ASSERT_EQ(ques.size(), 1u);
  EXPECT_FLOAT_EQ(ques.at("a").volume, 1.0f);
  EXPECT_TRUE(readText("just text\n").empty());
}

struct CueHitCase {
  float power;
  const char* file;
};

class CueHit : public testing::TestWithParam<CueHitCase> {};

// Compares the text of the paths, not the pointers.
TEST_P(CueHit, PicksTheFileByShotPower) { EXPECT_STREQ(cueHitFile(GetParam().power), GetParam().file); }

// The limits belong to the stronger sound: 0.199 is still easy and 0.2 is normal, 0.799 is still
// normal and 0.8 is hard.
INSTANTIATE_TEST_SUITE_P(Table, CueHit,
                         testing::Values(CueHitCase{0.0f, "sounds/cue_to_ball_easy.raw"},
                                         CueHitCase{0.199f, "sounds/cue_to_ball_easy.raw"},
                                         CueHitCase{0.2f, "sounds/cue_to_ball_normal.raw"},
                                         CueHitCase{0.799f, "sounds/cue_to_ball_normal.raw"},
                                         CueHitCase{0.8f, "sounds/cue_to_ball_hard.raw"},
                                         CueHitCase{1.0f, "sounds/cue_to_ball_hard.raw"}));

TEST(CollisionStrength, BoundariesTwentyAndEightyStartTheStrongerSound) {
  EXPECT_EQ(collisionStrength(19.999f), 0);
  EXPECT_EQ(collisionStrength(20.0f), 1);
  EXPECT_EQ(collisionStrength(79.999f), 1);
  EXPECT_EQ(collisionStrength(80.0f), 2);
}

#ifdef POOL_DATA_DIR

// The slash is joined to the macro's string at compile time. It has to be there because file names
// are appended directly, as with sounds.desc below.
constexpr const char* kData = POOL_DATA_DIR "/";

TEST(Sounds, TheGeneratedListLoadsEverySoundWhole) {
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  Sounds sounds(*storage, kData);
  ASSERT_EQ(sounds.names.size(), 15u);
  EXPECT_EQ(sounds.names.front(), "sounds/button_hover.raw");
  int largest = 0;
  for (size_t i = 0; i < sounds.names.size(); ++i) {
    EXPECT_GT(sounds.sources[i]->size(), 0) << sounds.names[i];
    // A frame takes 4 bytes, so a remainder would mean the sound ends in the middle of one.
    EXPECT_EQ(sounds.sources[i]->size() % 4, 0) << sounds.names[i] << ": whole stereo frames";
    largest = std::max(largest, sounds.sources[i]->size());
  }
  // The fixture below passes this size to Audio, so it has to cover the longest sound in the list.
  EXPECT_EQ(sounds.largestSize(), largest);
  EXPECT_NE(sounds.find("sounds/ball_pocketing.raw"), nullptr);
  EXPECT_EQ(sounds.find("sounds/none.raw"), nullptr);
}

TEST(Sounds, AListedFileThatDoesNotOpenFailsTheLoad) {
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  EXPECT_ANY_THROW(Sounds(*storage, kData, "missing-folder"));
}

// Runs the cue player against a silent audio system. Storage is declared before the sounds because
// their initialiser uses it, and lib only borrows raw pointers to audio and sounds.
class CuePlayer : public testing::Test {
 protected:
  void SetUp() override {
    // Both variables are set before the system is initialised, so that start-up can already see
    // them.
    setenv("KWTV_HEADLESS", "1", 1);
    setenv("KWTV_MEDIA_OUTPUT", "silent", 1);
    // Static, so the address handed to the system stays valid after SetUp returns.
    static const ZELB_CALLBACKS_T callbacks{};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
    audio = std::make_unique<Audio>(sounds.largestSize());
    lib.audio = audio.get();
    lib.sounds = &sounds;
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the audio object goes first, while the system it was created under
    // is still running.
    audio.reset();
    ZELB_SYSTEM_Finalize();
  }
  // The sound now in the channel's buffer, by its bytes.
  std::string playingOn(int channel) {
    AudioImpl& a = audio->impl();
    std::lock_guard lock(a.mutex);
    if (!a.playing[static_cast<size_t>(channel)]) return "";
    for (size_t i = 0; i < sounds.names.size(); ++i) {
      const auto& data = static_cast<CachedSourceBuffer&>(*sounds.sources[i]).data;
      const int length = a.length[static_cast<size_t>(channel)];
      // Lengths are compared first, so a sound that is merely the beginning of a longer one does
      // not match.
      if (static_cast<int>(data.size()) == length &&
          std::equal(data.begin(), data.end(), a.buffers[static_cast<size_t>(channel)].begin()))
        return sounds.names[i];
    }
    return "?";
  }

  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  Sounds sounds{*storage, kData};
  std::unique_ptr<Audio> audio;
  SoundLib lib;
};

TEST_F(CuePlayer, PlaysTheCuesFileOnItsChannelAtItsVolume) {
  SoundLib::Que que;
  que.files = {"sounds/game_start.raw"};
  que.channel = 3;
  que.volume = 0.5f;
  que.loop = true;
  lib.playQue(que);
  EXPECT_EQ(playingOn(3), "sounds/game_start.raw");
  // Taken only after playingOn has returned, because that method locks the same mutex.
  std::lock_guard lock(audio->impl().mutex);
  EXPECT_EQ(audio->impl().volume[3], 0.5f);
  EXPECT_TRUE(audio->impl().loop[3]);
}

TEST_F(CuePlayer, AFileNotInTheListOrNoFilePlaysNothing) {
  SoundLib::Que que;
  que.channel = 2;
  lib.playQue(que);
  que.files = {"sounds/not_listed.raw"};
  lib.playQue(que);
  // One check covers both calls: neither the empty file list nor the unlisted name may start the
  // channel.
  EXPECT_EQ(playingOn(2), "");
}

TEST_F(CuePlayer, SeveralFilesAreChosenUniformly) {
  SoundLib::Que que;
  que.files = {"sounds/button_hover.raw", "sounds/button_press.raw", "sounds/game_start.raw"};
  que.channel = 5;
  std::map<std::string, int> chosen;
  // A fixed seed makes the sequence from rand the same on each run.
  std::srand(7);
  for (int i = 0; i < 600; ++i) {
    lib.playQue(que);
    // An idle or unrecognised channel would add a key of its own, "" or "?", and break the count
    // of three below.
    ++chosen[playingOn(5)];
  }
  ASSERT_EQ(chosen.size(), 3u);
  for (const auto& [name, count] : chosen) {
    // 600 plays over three files average 200 each with a standard deviation of about 11.5, so the
    // limits of 150 and 250 lie more than four deviations away.
    EXPECT_GT(count, 150) << name;
    EXPECT_LT(count, 250) << name;
  }
}

TEST(SoundsData, TheGeneratedCueSettingsNameTheThreeCushionCues) {
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  boost::intrusive_ptr<qv::IDataProvider> source =
      storage->openDataSource((std::string(kData) + "sounds.desc").c_str());
  SoundQues ques;
  readSoundQues(*source, ques);
  for (const char* name : {"ball_to_cushion_easy", "ball_to_cushion_normal", "ball_to_cushion_hard"})
    EXPECT_TRUE(ques.count(name)) << name;
}

#endif

}  // namespace
}  // namespace pool
