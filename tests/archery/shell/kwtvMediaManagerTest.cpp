// The media manager, its players and the Ogg Vorbis decoder against the
// stand-in's media in capture mode.
#include "kwtvMediaManager.h"

#include <cstring>
#include <string>
#include <vector>

#include "MediaTest.h"
#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "kwtvDirectories.h"
#include "kwtv_MMAPIPlayer.h"
#include "kwtv_VorbisDecoder.h"
#include "midp/mid_String.h"
#include "support/MemoryFiles.h"

namespace {

using archery_test::MediaTest;

com_Ref<mid_String> text(const char* s) {
  com_Ref<mid_String> out;
  mid_String::create(out.slot(), s);
  return out;
}

// Turns "no exception" into an empty string, so that tests can compare the result directly: ""
// means that nothing is pending.
std::string pending() {
  const char* name = com_Exception::getPending();
  return name != nullptr ? name : "";
}

class Media : public MediaTest {
 protected:
  // Asks the manager for a player as the game does, by locator and content type. When the manager
  // refuses, the returned reference is empty and the reason is left as the pending exception.
  com_Ref<mid_MMAPIPlayer> create(const char* locator, const char* type) {
    com_Ref<mid_MMAPIPlayer> player;
    manager->createPlayer(player.slot(), text(locator).get(), text(type).get());
    return player;
  }
  // Gives the sound player behind the interface reference, or nullptr when it is of another class.
  // The class is checked first because static_cast would accept a music player unnoticed. The
  // result is a plain pointer, to be used only while the caller still holds its reference.
  static kwtv_MMAPIPlayerSound* sound(const com_Ref<mid_MMAPIPlayer>& player) {
    if (!com_isInstance<kwtv_MMAPIPlayerSound>(player.get())) return nullptr;
    return static_cast<kwtv_MMAPIPlayerSound*>(static_cast<mid_Object*>(com_referencedOf(player.get())));
  }
  static kwtv_MMAPIPlayerMusic* music(const com_Ref<mid_MMAPIPlayer>& player) {
    if (!com_isInstance<kwtv_MMAPIPlayerMusic>(player.get())) return nullptr;
    return static_cast<kwtv_MMAPIPlayerMusic*>(static_cast<mid_Object*>(com_referencedOf(player.get())));
  }
};

TEST_F(Media, WavLocatorOpensTheOggOfTheSameName) {
  writeOgg("hit.ogg", archery_test::monoTone(2000, 440));
  writeOgg("noext.ogg", archery_test::monoTone(2000, 440));
  startManager();
  // The leading slash and the ".wav" ending are both optional: "/hit.wav" has to find hit.ogg, and
  // the bare "noext" has to find noext.ogg.
  com_Ref<mid_MMAPIPlayer> hit = create("/hit.wav", "audio/X-wav");
  ASSERT_NE(sound(hit), nullptr);
  EXPECT_TRUE(sound(hit)->hasDecoder());
  com_Ref<mid_MMAPIPlayer> noext = create("noext", "audio/X-wav");
  ASSERT_NE(sound(noext), nullptr);
  EXPECT_TRUE(sound(noext)->hasDecoder());
  // A missing file gives a player that plays nothing.
  com_Ref<mid_MMAPIPlayer> missing = create("/miss.wav", "audio/X-wav");
  ASSERT_NE(sound(missing), nullptr);
  EXPECT_FALSE(sound(missing)->hasDecoder());
  missing->start();
  EXPECT_EQ(sound(missing)->getChannelId(), -1);
  EXPECT_EQ(pending(), "");
}

struct TypeCase {
  const char* type;
  // 's' sound, 'm' music, '-' none with MediaException.
  char kind;
};

class ContentTypes : public Media, public ::testing::WithParamInterface<TypeCase> {};

// The content type is compared exactly, so another letter case or a trailing space is enough for a
// refusal. No sound file is written here, because the type alone decides which player is made, and
// a player can exist without a decoder.
TEST_P(ContentTypes, OnlyTheTwoTypesMakePlayers) {
  startManager();
  com_Ref<mid_MMAPIPlayer> player = create("/hit.wav", GetParam().type);
  switch (GetParam().kind) {
    case 's':
      EXPECT_NE(sound(player), nullptr);
      EXPECT_EQ(pending(), "");
      break;
    case 'm':
      EXPECT_NE(music(player), nullptr);
      EXPECT_EQ(pending(), "");
      break;
    default: EXPECT_FALSE(player); EXPECT_EQ(pending(), com_Exception::MediaException);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ContentTypes,
                         ::testing::Values(TypeCase{"audio/X-wav", 's'}, TypeCase{"audio/midi", 'm'},
                                           TypeCase{"audio/x-wav", '-'}, TypeCase{"audio/mpeg", '-'}, TypeCase{"", '-'},
                                           TypeCase{"audio/X-wav ", '-'}));

TEST_F(Media, MonoOggReachesThePlatformAsLeftRightPairsScaledByTheGains) {
  const auto path = writeOgg("tone.ogg", archery_test::monoTone(6000, 330));
  const std::vector<int16_t> reference = archery_test::decodeReference(path);
  // The comparison below expects silence past the end of the reference, so a decoding that came
  // out nearly empty could pass unnoticed without this lower bound.
  ASSERT_GE(reference.size(), 3000u);
  startManager();
  com_Ref<mid_MMAPIPlayer> player = create("/tone.wav", "audio/X-wav");
  // Different gains for the two sides make a swapped left and right visible. Both are powers of
  // two, so the products are exact before the cast cuts them toward zero: a sample of 1001 gives
  // 500 on the left and 250 on the right.
  sound(player)->setGains(0.5f, 0.25f);
  player->start();
  ASSERT_EQ(sound(player)->getChannelId(), 7);
  // The capture holds the pieces played out; the last one handed over may
  // still wait when the player stops.
  ASSERT_TRUE(archery_test::waitUntil([&] { return pieces(7) >= 5; }));
  player->stop();
  // The manager is stopped before the capture is read, so that it no longer answers requests for
  // data while the samples are compared.
  stopManager();

  const std::vector<int16_t> played = captured(7);
  // Only three of the five or more pieces are compared. Each mono sample goes out as two equal
  // left-right pairs, so n samples take 4 * n values in the capture.
  const std::size_t n = 3 * kwtv_MMAPIPlayerSound::SamplesPerPiece;
  ASSERT_GE(played.size(), 4 * n);
  int mismatches = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float s = i < reference.size() ? reference[i] : 0;
    const auto left = static_cast<int16_t>(s * 0.5f);
    const auto right = static_cast<int16_t>(s * 0.25f);
    const int16_t expected[4] = {left, right, left, right};
    // The comparison stands before the counter, so every mismatch is counted but only the first
    // four are reported one by one.
    if (std::memcmp(&played[4 * i], expected, sizeof expected) != 0 && ++mismatches < 5)
      ADD_FAILURE() << "sample " << i << ": " << played[4 * i] << "," << played[4 * i + 1] << " for " << s;
  }
  EXPECT_EQ(mismatches, 0);
}

// Effects take the highest free channel first, and channel 0 is left to music. With all seven
// taken, the eighth player still counts as started and raises nothing; it just has channel -1 and
// stays silent.
TEST_F(Media, EightEffectsUseChannelsSevenToOneAndTheEighthGetsNone) {
  writeOgg("hit.ogg", archery_test::monoTone(3000, 500));
  startManager();
  std::vector<com_Ref<mid_MMAPIPlayer>> players;
  std::vector<int32_t> channels;
  for (int i = 0; i < 8; ++i) {
    players.push_back(create("/hit.wav", "audio/X-wav"));
    players.back()->start();
    channels.push_back(sound(players.back())->getChannelId());
  }
  EXPECT_EQ(channels, (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, -1}));
  EXPECT_TRUE(sound(players[7])->isStarted());
  EXPECT_EQ(pending(), "");

  // A stopped effect's channel goes to the next start.
  players[3]->stop();
  // The eighth player is already started, though without a channel, and a second start would raise
  // an exception, so it has to be stopped before it can try again. The only free channel is then
  // the one of players[3], which is 7 - 3 = 4.
  players[7]->stop();
  players[7]->start();
  EXPECT_EQ(sound(players[7])->getChannelId(), 4);
  // So does the channel of a player released while it plays.
  players[0].reset();
  // Channel 4 was taken again above, so 7, given back by the released player, is the only one a
  // new player can get.
  com_Ref<mid_MMAPIPlayer> late = create("/hit.wav", "audio/X-wav");
  late->start();
  EXPECT_EQ(sound(late)->getChannelId(), 7);
}

class RefusingPlatform : public Media {
 protected:
  // The first piece handed to the platform is refused.
  std::string force() const override { return "ZELB_MEDIA_PlayBuffer=-6*1"; }
};

// The first start tries channel 7, has it refused and moves on to 6 within the same call. Six
// channels are then left for seven players, so the last one gets -1.
TEST_F(RefusingPlatform, ChannelWhoseFirstPieceFailsIsStoppedAndNeverUsedAgain) {
  writeOgg("hit.ogg", archery_test::monoTone(3000, 500));
  startManager();
  std::vector<com_Ref<mid_MMAPIPlayer>> players;
  std::vector<int32_t> channels;
  for (int i = 0; i < 7; ++i) {
    players.push_back(create("/hit.wav", "audio/X-wav"));
    players.back()->start();
    channels.push_back(sound(players.back())->getChannelId());
  }
  EXPECT_EQ(channels, (std::vector<int32_t>{6, 5, 4, 3, 2, 1, -1}));
  EXPECT_NE(journal().find("ZELB_MEDIA_Stop(7)"), std::string::npos);
  for (auto& player : players) player->stop();
  // All players are stopped by now, so channel 7 would be the first choice if it had only been
  // busy. Getting another one shows that it was taken out of use for good.
  players[0]->start();
  EXPECT_NE(sound(players[0])->getChannelId(), 7);
}

struct LoopCase {
  const char* what;
  bool loop;
};

class ShortEffect : public Media, public ::testing::WithParamInterface<LoopCase> {};

// Both cases must reach four pieces although the file doesn't fill even one: looping goes back to
// the start of the file in the middle of a piece, and a one-shot effect goes on handing over
// silence after its end.
TEST_P(ShortEffect, LoopingRepeatsAFileShorterThanAPieceAndOneShotEndsInSilence) {
  const auto path = writeOgg("short.ogg", archery_test::monoTone(300, 700));
  const std::vector<int16_t> reference = archery_test::decodeReference(path);
  ASSERT_GT(reference.size(), 0u);
  // Under 1024 samples, the file passes its end at least twice within the 2048 samples compared,
  // so more than one loop seam is checked.
  ASSERT_LT(reference.size(), 1024u);
  startManager();
  com_Ref<mid_MMAPIPlayer> player = create("/short.wav", "audio/X-wav");
  // The loop count has to be set before the start, since a started player refuses to change it.
  if (GetParam().loop) player->setLoopCount(-1);
  player->start();
  ASSERT_TRUE(archery_test::waitUntil([&] { return pieces(7) >= 4; }));
  player->stop();
  stopManager();
  const std::vector<int16_t> played = captured(7);
  ASSERT_GE(played.size(), 4u * 2048u);
  int mismatches = 0;
  // With a reference of 300 samples, sample 650 is expected to equal reference[50] when looping
  // and 0 when played once. No gains are set, so the samples are expected unscaled, and the first
  // left and the last right value of each group of four are checked.
  for (std::size_t i = 0; i < 2048; ++i) {
    int16_t expected = 0;
    if (GetParam().loop)
      expected = reference[i % reference.size()];
    else if (i < reference.size())
      expected = reference[i];
    if ((played[4 * i] != expected || played[4 * i + 3] != expected) && ++mismatches < 5)
      ADD_FAILURE() << "sample " << i << ": " << played[4 * i] << " instead of " << expected;
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortEffect, ::testing::Values(LoopCase{"Looping", true}, LoopCase{"OneShot", false}),
                         [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.what; });

// The loop count given to the platform differs from the player's own: endless is -1 for the player
// but 0 for the platform, while a player left at its default passes 1.
struct MusicCase {
  const char* what;
  bool setEndless;
  int32_t platformLoop;
};

class Music : public Media, public ::testing::WithParamInterface<MusicCase> {};

// Music is not decoded here: the player hands the platform the full path of the file and a loop
// count, so the test reads the journal of platform calls instead of captured samples.
TEST_P(Music, PlaysTheFileFromTheDataDirectoryOnChannelZero) {
  startManager();
  com_Ref<mid_MMAPIPlayer> player = create("/music.ogg", "audio/midi");
  ASSERT_NE(music(player), nullptr);
  std::string path;
  // The cast keeps only the low byte of each character, which is enough as long as the data
  // directory is plain ASCII.
  for (const char16_t* c = kwtv_getDataDirectory(); *c != 0; ++c) path.push_back(static_cast<char>(*c));
  path += "/music.ogg";
  EXPECT_EQ(std::string(music(player)->getPath()), path);
  if (GetParam().setEndless) player->setLoopCount(-1);
  player->start();
  player->stop();
  const std::string calls = journal();
  const std::size_t play = calls.find("ZELB_MEDIA_PlayFile(0, ");
  ASSERT_NE(play, std::string::npos);
  // Cuts the one journal line of the call out, so that the path and the loop count can't be
  // matched in some other call.
  const std::string line = calls.substr(play, calls.find('\n', play) - play);
  EXPECT_NE(line.find(path), std::string::npos) << line;
  EXPECT_NE(line.find(", " + std::to_string(GetParam().platformLoop) + ")"), std::string::npos) << line;
  // The earlier music stops first, and stopping stops channel 0.
  const std::size_t before = calls.rfind("ZELB_MEDIA_Stop(0)", play);
  EXPECT_NE(before, std::string::npos);
  EXPECT_NE(calls.find("ZELB_MEDIA_Stop(0)", play), std::string::npos);
  EXPECT_EQ(pending(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, Music, ::testing::Values(MusicCase{"Endless", true, 0}, MusicCase{"Once", false, 1}),
                         [](const ::testing::TestParamInfo<MusicCase>& info) { return info.param.what; });

// One sequence of calls on a fresh player and the exception it must leave pending, with "" for a
// sequence that has to be accepted.
struct StateCase {
  const char* what;
  const char* type;
  std::function<void(mid_MMAPIPlayer&)> act;
  const char* exception;
};

class PlayerStates : public Media, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PlayerStates, WrongStateOrLoopCountIsRefused) {
  writeOgg("hit.ogg", archery_test::monoTone(3000, 500));
  startManager();
  com_Ref<mid_MMAPIPlayer> player = create("/hit.wav", GetParam().type);
  ASSERT_TRUE(player);
  GetParam().act(*player);
  EXPECT_EQ(pending(), GetParam().exception);
}

// The two kinds of player differ in the loop counts they take: a sound accepts 1 and -1 but
// refuses 2, and music refuses even 1. Closing twice, or starting after a close, must pass without
// an exception, unlike stopping a player that was never started.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayerStates,
    ::testing::Values(
        StateCase{"StartTwice", "audio/X-wav", [](mid_MMAPIPlayer& p) { p.start(), p.start(); },
                  com_Exception::IllegalStateException},
        StateCase{"StopUnstarted", "audio/X-wav", [](mid_MMAPIPlayer& p) { p.stop(); },
                  com_Exception::IllegalStateException},
        StateCase{"LoopWhileStarted", "audio/X-wav", [](mid_MMAPIPlayer& p) { p.start(), p.setLoopCount(-1); },
                  com_Exception::IllegalStateException},
        StateCase{"SoundLoopTwo", "audio/X-wav", [](mid_MMAPIPlayer& p) { p.setLoopCount(2); },
                  com_Exception::IllegalArgumentException},
        StateCase{"SoundLoopOnceAndEndless", "audio/X-wav",
                  [](mid_MMAPIPlayer& p) { p.setLoopCount(1), p.setLoopCount(-1); }, ""},
        StateCase{"MusicLoopOne", "audio/midi", [](mid_MMAPIPlayer& p) { p.setLoopCount(1); },
                  com_Exception::IllegalArgumentException},
        StateCase{"StartStopStart", "audio/midi", [](mid_MMAPIPlayer& p) { p.start(), p.stop(), p.start(); }, ""},
        StateCase{"CloseTwiceAfterDeallocate", "audio/X-wav",
                  [](mid_MMAPIPlayer& p) { p.start(), p.deallocate(), p.close(), p.close(), p.start(); }, ""}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.what; });

TEST_F(Media, VolumeControlKeepsItsLevel) {
  startManager();
  com_Ref<mid_MMAPIPlayer> player = create("/hit.wav", "audio/X-wav");
  com_Ref<mid_Object> control;
  player->getControl(control.slot(), text("VolumeControl").get());
  ASSERT_TRUE(com_isInstance<mid_MMAPIVolumeControl>(control.get()));
  auto* volume = static_cast<mid_MMAPIVolumeControl*>(control.get());
  EXPECT_EQ(volume->getLevel(), 100);
  EXPECT_EQ(volume->setLevel(30), 30);
  EXPECT_EQ(volume->getLevel(), 30);
  // An unknown control name empties the slot, which still holds the volume control from before,
  // and so doesn't leave an old result behind.
  player->getControl(control.slot(), text("PitchControl").get());
  EXPECT_FALSE(control);
  // A control the game keeps outlives its player safely.
  player->getControl(control.slot(), text("VolumeControl").get());
  player.reset();
  EXPECT_EQ(static_cast<mid_MMAPIVolumeControl*>(control.get())->setLevel(70), 70);
}

TEST_F(Media, OnlyNeedDataForChannelsOneToSevenIsAnswered) {
  startManager();
  writeOgg("hit.ogg", archery_test::monoTone(3000, 500));
  com_Ref<mid_MMAPIPlayer> player = create("/hit.wav", "audio/X-wav");
  player->start();
  ASSERT_EQ(sound(player)->getChannelId(), 7);
  player->stop();
  stopManager();
  // With the manager gone, nothing answers at all.
  const std::size_t before = journal().size();
  kwtv_onMediaEvent(7, ZELB_MEDIA_MSG_NEED_DATA);
  EXPECT_EQ(journal().size(), before);
}

// The pairs cover another event on a valid channel, the right event on channels 8, 0 and -1 just
// outside the range 1 to 7, and the right event on channel 3, which no player holds.
TEST_F(Media, EventsOtherThanNeedDataOrForOtherChannelsAreIgnored) {
  startManager();
  // No channel is started: nothing would be refilled anyway, so the events
  // must leave the platform untouched.
  for (auto [channel, event] : {std::pair{3, 2}, std::pair{8, 3}, std::pair{0, 3}, std::pair{-1, 3}, std::pair{3, 3}})
    kwtv_onMediaEvent(channel, event);
  for (int channel = 0; channel <= 8; ++channel) EXPECT_EQ(pieces(channel), 0) << channel;
}

// The decoder on bytes in memory.
struct DecoderBytes {
  std::shared_ptr<const std::string> bytes;
  int reads = 0;
  std::unique_ptr<kwtv_VorbisDecoder> open() {
    com_Ref<archery_test::MemoryStream> stream(new archery_test::MemoryStream(bytes, &reads));
    return std::make_unique<kwtv_VorbisDecoder>(stream.get());
  }
};

TEST(VorbisDecoder, DecodesRewindsAndRefusesWhatIsNotOgg) {
  // No fixture resets the exception state for this test, so one left pending by an earlier test is
  // cleared first.
  com_Exception::clear();
  const std::vector<uint8_t> ogg = zelb_test::encodeOggVorbis(archery_test::monoTone(5000, 440), 22050, 1);
  DecoderBytes good{std::make_shared<const std::string>(ogg.begin(), ogg.end())};
  auto decoder = good.open();
  ASSERT_TRUE(decoder->isOpen());
  EXPECT_EQ(decoder->getChannels(), 1);
  EXPECT_EQ(decoder->getRate(), 22050);
  // Both buffers are longer than the 5000 samples and start out zeroed, so their unused tails are
  // equal and the vectors can be compared whole after the rewind.
  std::vector<int16_t> first(6000), again(6000);
  const int32_t n = decoder->decode(first.data(), 6000);
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(decoder->decode(first.data() + n, 10), 0);
  EXPECT_EQ(decoder->decode(first.data(), 0), 0);
  decoder->rewind();
  EXPECT_EQ(decoder->decode(again.data(), 6000), 5000);
  EXPECT_EQ(first, again);

  // The refused inputs are an empty file, the Ogg signature alone, a real file cut off after 40
  // bytes, and 4000 bytes that are no Ogg at all. Decoding and rewinding must still be possible on
  // a decoder that failed to open, and give no samples.
  for (const std::string& bad :
       {std::string(), std::string("OggS"), std::string(ogg.begin(), ogg.begin() + 40), std::string(4000, 'x')}) {
    DecoderBytes refused{std::make_shared<const std::string>(bad)};
    auto none = refused.open();
    EXPECT_FALSE(none->isOpen()) << bad.size();
    int16_t out[16];
    EXPECT_EQ(none->decode(out, 16), 0);
    none->rewind();
  }
}

// Calls the decoder's callbacks directly, with the decoder as their context pointer. A seek
// outside the data still returns 0 for success and stops at the nearest end: 100 past the end
// lands on the length, and the lowest possible offset lands on 0.
TEST(VorbisDecoder, MemoryCallbacksClampSeeksAndShortReads) {
  const std::vector<uint8_t> ogg = zelb_test::encodeOggVorbis(archery_test::monoTone(500, 440), 22050, 1);
  DecoderBytes bytes{std::make_shared<const std::string>(ogg.begin(), ogg.end())};
  auto decoder = bytes.open();
  ASSERT_TRUE(decoder->isOpen());
  const auto length = static_cast<long>(ogg.size());
  void* self = decoder.get();
  EXPECT_EQ(kwtv_VorbisDecoder::seekBytes(self, -100, SEEK_SET), 0);
  EXPECT_EQ(kwtv_VorbisDecoder::tellBytes(self), 0);
  EXPECT_EQ(kwtv_VorbisDecoder::seekBytes(self, 100, SEEK_END), 0);
  EXPECT_EQ(kwtv_VorbisDecoder::tellBytes(self), length);
  EXPECT_EQ(kwtv_VorbisDecoder::seekBytes(self, INT64_MIN, SEEK_CUR), 0);
  EXPECT_EQ(kwtv_VorbisDecoder::tellBytes(self), 0);
  EXPECT_EQ(kwtv_VorbisDecoder::seekBytes(self, -10, SEEK_END), 0);
  char buffer[64];
  // Four items of 4 bytes asked, 10 bytes left: two whole items.
  EXPECT_EQ(kwtv_VorbisDecoder::readBytes(buffer, 4, 4, self), 2u);
  // Multiplied as size_t, SIZE_MAX by SIZE_MAX wraps round to 1, which would look like a request
  // for a single byte. The count must be 0, as no whole item of that size fits.
  EXPECT_EQ(kwtv_VorbisDecoder::readBytes(buffer, SIZE_MAX, SIZE_MAX, self), 0u);
  // An item size of 0 has to be caught before the remaining bytes are divided by it.
  EXPECT_EQ(kwtv_VorbisDecoder::readBytes(buffer, 0, 4, self), 0u);
}

}  // namespace
