// The sound service and its effects player over the recording media layer
// (7 channels), a seeded generator and the test's clock.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "AppTest.h"
#include "ap_SoundEmitter.h"
#include "ap_UtilsAlg.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_StringBuffer.h"
#include "qv_SoundWriter.h"

namespace {

using fake_media::Player;
using fake_media::Source;

// Fixture for the service tests. Time moves only where a test adds to now, and finished sounds
// leave only when the service runs a step or the scheduler, so each test decides both.
class SoundsTest : public AppTest {
 protected:
  // The generator has a fixed seed, so picks from a range repeat from run to run. The frame step
  // of 20 ms is what the speeds are computed from: a move of 1 unit per step is 50 units a second.
  void SetUp() override {
    AppTest::SetUp();
    ap_UtilsAlg::createInstance();
    settings = com_Ref<ap_Settings>(new ap_Settings());
    random = com_Ref<mid_Random>(new mid_Random(1234));
    ap_GameClock::frameDelta = 20;
    sounds = com_Ref<ap_SoundImpl>(new ap_SoundImpl(settings.get(), random.get()));
  }
  // Releases in the reverse order of creation: the service goes first, while the settings, the
  // generator, the utilities and the platform it was built on still exist.
  void TearDown() override {
    sounds.reset();
    random.reset();
    settings.reset();
    ap_UtilsAlg::releaseInstance();
    AppTest::TearDown();
  }
  ap_SoundEffectsPlayer& effects() { return sounds->effects(); }
  // Looks the player up by its file name, so it is null for an effect that has not been loaded
  // yet. Tests that go on to read its fields need the effect loaded first.
  Player* player(int32_t id) { return platform->media.find(ap_SoundEffectsPlayer::fileName(id)); }
  int32_t started() const { return platform->media.startedNow; }
  // Handles of the active channels that sound.
  std::set<int32_t> sounding() {
    std::set<int32_t> out;
    for (int32_t i = 0; i < effects().activeCount(); ++i)
      if (!effects().activeChannel(i)->suspended) out.insert(effects().activeChannel(i)->handle);
    return out;
  }
  // Gives null when the channel of the handle has no 3-D source, as for a plain sound. The cast
  // goes from the interface to the object behind it and then down to the recording class, because
  // the interface pointer need not be the object's own address.
  Source* sourceOf(int32_t handle) {
    com_Ref<mid_AMMSAPISoundSource3D> source;
    sounds->getSoundSource(source.slot(), handle);
    return source ? static_cast<Source*>(static_cast<mid_Object*>(com_referencedOf(source.get()))) : nullptr;
  }
  // Rules that must hold after any sequence of calls: the media layer saw no wrong use, never more
  // than 7 players ran at once, the effects player's count agrees with the players really started,
  // and no channel was lost between the active and the free list.
  void expectClean() {
    EXPECT_EQ(platform->media.misuse(), 0);
    EXPECT_LE(platform->media.mostStarted, 7);
    EXPECT_EQ(effects().playingCount(), started());
    EXPECT_EQ(effects().activeCount() + effects().freeCount(), ap_SoundEffectsPlayer::ChannelCount);
  }

  com_Ref<ap_Settings> settings;
  com_Ref<mid_Random> random;
  com_Ref<ap_SoundImpl> sounds;
};

// Seven effects of priority 3000 that are not loaded at the start.
constexpr int32_t strong[7] = {0, 1, 2, 3, 4, 5, 23};

// Valid ids run from 0 to 242; 243 is one past the end, has no name, and serves in these tests as
// the answer for "no sound". The names must all differ, since player() finds a player by name
// alone. The name loop must stop before 243, because a std::string cannot be made from null.
TEST_F(SoundsTest, TheEffectTableHoldsItsNamesPrioritiesAndLengths) {
  struct Row {
    int32_t id;
    const char* file;
    int32_t priority;
    int32_t length;
  };
  for (const Row& r : {Row{0, "/8_Bear_Pain_01.wav", 3000, 387}, Row{68, "/Click.wav", 2000, 185},
                       Row{15, "/Arrow_Fly_01.wav", 3500, 612}, Row{136, "/horse_run.wav", 500, 10212},
                       Row{165, "/river.wav", 750, 11657}, Row{230, "/Ugi_Bugi_Stun_01.wav", 5000, 1194},
                       Row{202, "/Tree_Death_01.wav", 6000, 5264}, Row{149, "/Impact_MC_01.wav", 4000, 525},
                       Row{242, "/zombie.wav", 500, 1258}}) {
    EXPECT_STREQ(ap_SoundEffectsPlayer::fileName(r.id), r.file) << r.id;
    EXPECT_EQ(ap_SoundEffectsPlayer::basePriority(r.id), r.priority) << r.id;
    EXPECT_EQ(ap_SoundEffectsPlayer::length(r.id), r.length) << r.id;
  }
  EXPECT_EQ(ap_SoundEffectsPlayer::length(190), 7759);
  EXPECT_EQ(ap_SoundEffectsPlayer::fileName(243), nullptr);
  std::set<std::string> names;
  for (int32_t id = 0; id < 243; ++id) names.insert(ap_SoundEffectsPlayer::fileName(id));
  EXPECT_EQ(names.size(), 243u);
}

// Loading at the start is counted like any other load, so each of these effects stands at 1. An
// effect outside the set has neither a count nor a player. The 15 sources match the 15 channels,
// although only 7 may sound at a time.
TEST_F(SoundsTest, PreloadedEffectsHaveOnePlayerEachAtTheirVolume) {
  for (int32_t id : {15, 16, 57, 62, 6, 11, 68, 149, 151, 54, 56, 112, 114, 73, 74}) {
    EXPECT_EQ(effects().loadCount(id), 1) << id;
    ASSERT_NE(player(id), nullptr) << id;
    EXPECT_EQ(player(id)->type, "audio/X-wav");
    EXPECT_EQ(player(id)->prefetches, 1);
    EXPECT_EQ(player(id)->volume->level, id == 15 || id == 16 ? 70 : 100) << id;
    // No reverb yet.
    EXPECT_EQ(player(id)->reverb, 0) << id;
  }
  EXPECT_EQ(effects().loadCount(0), 0);
  EXPECT_EQ(player(0), nullptr);
  EXPECT_EQ(effects().maxPlaying(), 7);
  // Each pooled channel made its source once.
  EXPECT_EQ(platform->amms.sources.size(), 15u);
}

// Seven effects of priority 3000 fill all 7 places. A newcomer needs a higher priority than the
// weakest one playing: 2000 is refused and 3500 gets in.
TEST_F(SoundsTest, AWeakerOneShotIsRefusedAndAStrongerOneReplacesTheWeakest) {
  for (int32_t id : strong) sounds->load(id);
  std::vector<int32_t> handles;
  for (int32_t id : strong) handles.push_back(sounds->play(id, id));
  EXPECT_EQ(handles, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(started(), 7);
  now += 10;
  // Id 9 has priority 2000.
  EXPECT_EQ(sounds->play(9, 9), -1);
  EXPECT_EQ(player(9)->starts, 0);
  EXPECT_EQ(started(), 7);
  // Id 7 has priority 3500: one of the seven gives way.
  const int32_t bow = sounds->play(7, 7);
  // Handles count up from 0 and the refused request used none, so the eighth successful play gets
  // 7.
  EXPECT_EQ(bow, 7);
  EXPECT_TRUE(player(7)->started);
  EXPECT_EQ(started(), 7);
  int32_t gone = 0;
  // The id 243 for a handle means that its channel is gone. The test only counts these, because
  // the seven are equal and which one yields is left open.
  for (int32_t i = 0; i < 7; ++i) gone += sounds->getSoundId(handles[static_cast<std::size_t>(i)]) == 243 ? 1 : 0;
  EXPECT_EQ(gone, 1);
  expectClean();
}

// Priority falls in a straight line with distance and reaches zero at 110 units. At 55 units 3000
// becomes 1500; at 1 unit it is 3000 * (1 - 1/110), cut to 2972. A repeat of the same id must be
// strictly stronger than the one that sounds, so the second far request, also 1500, is refused.
TEST_F(SoundsTest, TheSameOneShotAgainIsRefusedUnlessItIsNearer) {
  sounds->load(0);
  const float far[3] = {55, 0, 0};
  const int32_t first = sounds->playAtPosition(0, 0, far);
  ASSERT_GE(first, 0);
  // Half the maximum distance halves the priority.
  EXPECT_EQ(sourceOf(first)->location->position[0], 55000.0f);
  EXPECT_EQ(sounds->playAtPosition(0, 0, far), -1);
  const float near[3] = {1, 0, 0};
  const int32_t second = sounds->playAtPosition(0, 0, near);
  EXPECT_GE(second, 0);
  EXPECT_EQ(sounds->getSoundId(first), 243);
  EXPECT_EQ(sounds->getSoundId(second), 0);
  EXPECT_EQ(player(0)->starts, 2);
  EXPECT_TRUE(player(0)->started);
  // A plain one-shot (3000) is stronger than the near one (2972).
  EXPECT_EQ(sounds->play(0, 0), 2);
  EXPECT_EQ(sounds->getSoundId(second), 243);
  expectClean();
}

// A loop takes over the player of a one-shot with the same id, whatever their priorities. The two
// starts are the shot and the loop; the refused one-shot at the end adds none. A loop count of -1
// means endless repetition.
TEST_F(SoundsTest, ALoopRemovesTheSameIdsOneShotAndOneShotsDoNotInterruptLoops) {
  const int32_t shot = sounds->play(7, 7);
  ASSERT_GE(shot, 0);
  const int32_t loop = sounds->playSound(7);
  ASSERT_GE(loop, 0);
  EXPECT_EQ(sounds->getSoundId(shot), 243);
  EXPECT_EQ(sounds->getSoundId(loop), 7);
  EXPECT_EQ(effects().activeCount(), 1);
  EXPECT_TRUE(player(7)->started);
  EXPECT_EQ(player(7)->loopCount, -1);
  EXPECT_EQ(sounds->play(7, 7), -1);
  EXPECT_EQ(player(7)->starts, 2);
  expectClean();
}

// An effect has a single player, so two loops of one id cannot sound together. The second still
// gets a channel and a handle, and one of the two waits suspended.
TEST_F(SoundsTest, TwoLoopsOfOneIdBothGetHandlesButOneSounds) {
  const int32_t a = sounds->playSound(68);
  const int32_t b = sounds->playSound(68);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(sounding().size(), 1u);
  EXPECT_EQ(effects().suspendedCount(), 1);
  EXPECT_TRUE(player(68)->started);
  EXPECT_EQ(started(), 1);
  // Which loop sounds is not fixed, so the test looks it up.
  const int32_t playing = *sounding().begin();
  const int32_t waiting = playing == a ? b : a;
  sounds->stop(playing);
  // Stopping the sounding loop does not hand the player over by itself; the waiting loop starts at
  // the next step.
  EXPECT_FALSE(player(68)->started);
  sounds->update();
  EXPECT_EQ(sounding(), std::set<int32_t>{waiting});
  EXPECT_TRUE(player(68)->started);
  expectClean();
}

// Loops outlive a lack of places and a pause, while one-shots do not: a loop that cannot sound
// keeps its channel and handle in the suspended state and starts again when there is room.
TEST_F(SoundsTest, PauseDropsOneShotsAndSuspendsLoopsUntilResume) {
  for (int32_t id : strong) sounds->load(id);
  sounds->load(37);
  // Seven strong loops and a weak one: the weak one waits.
  std::vector<int32_t> loops;
  // These take all 7 places at priority 3000, so the loop of id 37 gets a handle but no start.
  for (int32_t id : strong) loops.push_back(sounds->playSound(id));
  const int32_t weak = sounds->playSound(37);
  ASSERT_GE(weak, 0);
  EXPECT_EQ(started(), 7);
  EXPECT_FALSE(player(37)->started);

  sounds->stop(loops[0]);
  const int32_t shot = sounds->play(68, 68);
  ASSERT_GE(shot, 0);
  // The scheduler gave the freed place to the weak loop, and the one-shot
  // then displaced it.
  EXPECT_TRUE(player(68)->started);
  EXPECT_FALSE(player(37)->started);
  // The single start proves that the weak loop did run for a moment before the click took its
  // place.
  EXPECT_EQ(player(37)->starts, 1);

  sounds->pauseAll();
  EXPECT_EQ(started(), 0);
  EXPECT_EQ(sounds->getSoundId(shot), 243);
  // Six strong loops and the weak one remain; the one-shot was removed, not suspended, so resuming
  // cannot bring it back.
  EXPECT_EQ(effects().activeCount(), 7);
  EXPECT_EQ(effects().suspendedCount(), 7);
  // While paused the step does nothing, however much time passes.
  now += 5000;
  sounds->update();
  EXPECT_EQ(started(), 0);

  sounds->resumeAll();
  EXPECT_EQ(started(), 7);
  EXPECT_EQ(effects().suspendedCount(), 0);
  EXPECT_TRUE(player(37)->started);
  EXPECT_FALSE(player(68)->started);
  expectClean();
}

// A pause holds against update() but not against a new request: play() runs the scheduler, which
// starts suspended loops as well as the new sound. Code that wants silence during a pause must
// therefore make no requests.
TEST_F(SoundsTest, AOneShotWhilePausedRunsTheSchedulerWhichRestartsLoops) {
  const int32_t loop = sounds->playSound(7);
  sounds->pauseAll();
  EXPECT_FALSE(player(7)->started);
  EXPECT_GE(sounds->play(68, 68), 0);
  EXPECT_TRUE(player(7)->started);
  EXPECT_EQ(sounds->getSoundId(loop), 7);
  expectClean();
}

// The flag is cleared after the service was made, so it has to be read at each request. It is
// tested on every way in, including the emitter's, and a refused request must leave all 15
// channels free.
TEST_F(SoundsTest, WithTheSoundFlagOffEveryPlayGivesMinusOne) {
  settings->soundEffects = 0;
  com_Ref<ap_SoundEmitter> emitter(new ap_SoundEmitter(sounds.get()));
  const float at[3] = {1, 2, 3};
  EXPECT_EQ(sounds->play(7, 7), -1);
  EXPECT_EQ(sounds->playSound(7), -1);
  EXPECT_EQ(sounds->playAtPosition(7, 7, at), -1);
  EXPECT_EQ(sounds->playSoundAtPosition(7, at), -1);
  EXPECT_EQ(sounds->playAt(7, 7, emitter.get()), -1);
  EXPECT_EQ(sounds->playSoundAt(7, emitter.get()), -1);
  EXPECT_EQ(emitter->play(6, 8), -1);
  EXPECT_EQ(started(), 0);
  EXPECT_EQ(effects().freeCount(), 15);
}

// An id of 243 stands for "nothing may play"; otherwise it is the effect expected from the range.
struct RangeCase {
  int32_t first;
  int32_t last;
  int32_t id;
};

class Ranges : public SoundsTest, public ::testing::WithParamInterface<RangeCase> {};

// A range is refused whole when it is reversed, starts below 0 or reaches 243, even if it also
// covers valid, loaded ids, as -1 to 7 does. A valid range whose effects are not loaded gives -1
// too. In both cases the channel counts must still add up to 15.
TEST_P(Ranges, PlayPicksAnIdOfTheRangeOrNothing) {
  const RangeCase& c = GetParam();
  const int32_t handle = sounds->play(c.first, c.last);
  if (c.id == 243) {
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(started(), 0);
  } else {
    ASSERT_GE(handle, 0);
    EXPECT_EQ(sounds->getSoundId(handle), c.id);
    EXPECT_TRUE(player(c.id)->started);
  }
  EXPECT_EQ(effects().freeCount() + effects().activeCount(), 15);
}

INSTANTIATE_TEST_SUITE_P(Table, Ranges,
                         ::testing::Values(RangeCase{5, 3, 243}, RangeCase{0, 243, 243}, RangeCase{243, 243, 243},
                                           RangeCase{7, 7, 7}, RangeCase{68, 68, 68}, RangeCase{-1, 7, 243},
                                           // Loaded by nobody.
                                           RangeCase{0, 0, 243}));

// Six requests over six loaded ids must give six different effects, which a purely random pick
// would rarely do: ids that already sound are passed over while others are left.
TEST_F(SoundsTest, ARangePrefersIdsThatAreNotSounding) {
  for (int32_t id = 0; id <= 5; ++id) sounds->load(id);
  std::set<int32_t> ids;
  for (int32_t i = 0; i < 6; ++i) ids.insert(sounds->getSoundId(sounds->play(0, 5)));
  EXPECT_EQ(ids, (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
  // All six sound: the seventh request picks one of them and is refused
  // (same id, same priority).
  EXPECT_EQ(sounds->play(0, 5), -1);
  expectClean();
}

// The end is inclusive: a 185 ms effect is still there after 184 ms and is over at exactly 185.
// Passing time alone removes nothing; update() does. Afterwards the old handle answers with id 243
// and length 0.
TEST_F(SoundsTest, AFinishedOneShotLeavesAtTheNextStep) {
  const int32_t click = sounds->play(68, 68);
  EXPECT_EQ(sounds->getDuration(click), 185);
  now += 184;
  sounds->update();
  EXPECT_EQ(sounds->getSoundId(click), 68);
  now += 1;
  sounds->update();
  EXPECT_EQ(sounds->getSoundId(click), 243);
  EXPECT_EQ(sounds->getDuration(click), 0);
  EXPECT_FALSE(player(68)->started);
  EXPECT_EQ(effects().freeCount(), 15);
  expectClean();
}

// Each load adds one and each unload takes one away, and only the unload that brings the count to
// zero stops the sound. Ranges that are reversed or touch 243 are ignored as a whole, so ids 0 to
// 5 stay at 0 after the first three calls.
TEST_F(SoundsTest, LoadsAreCountedAndTheLastUnloadStopsTheEffect) {
  sounds->loadRange(243, 5);
  sounds->loadRange(5, 243);
  sounds->loadRange(7, 3);
  for (int32_t id = 0; id <= 5; ++id) EXPECT_EQ(effects().loadCount(id), 0);
  sounds->loadRange(0, 2);
  sounds->load(2);
  EXPECT_EQ(effects().loadCount(2), 2);
  // 26 effects loaded at the start, 13 music tracks, and one player each for ids 0 to 2. The
  // second load of id 2 only raises its count.
  EXPECT_EQ(platform->media.players.size(), 26u + 13u + 3u);
  const int32_t h = sounds->playSound(2);
  sounds->unload(2);
  EXPECT_EQ(sounds->getSoundId(h), 2);
  sounds->unload(2);
  EXPECT_EQ(sounds->getSoundId(h), 243);
  EXPECT_FALSE(player(2)->started);
  // The player stays for the next load.
  sounds->load(2);
  EXPECT_EQ(platform->media.players.size(), 26u + 13u + 3u);
  // Past the table and below zero: nothing.
  sounds->load(243);
  sounds->load(-1);
  sounds->unload(-1);
  // An unload of an id nobody loaded goes below zero and plays nothing.
  sounds->unload(10);
  sounds->unload(10);
  EXPECT_EQ(effects().loadCount(10), -1);
  // Handle 0 went to the loop of id 2, so this is the second one; the ignored loads and unloads
  // used none.
  EXPECT_EQ(sounds->play(0, 0), 1);
  expectClean();
}

// Music has its own players, outside the 7 effect places and untouched by the effects' pause. A
// new track stops the one before it, while asking for the current track neither stops nor restarts
// it, so the music does not jump back to its beginning.
TEST_F(SoundsTest, MusicPlaysOneTrackAtATimeAndTheSameTrackIsLeftAlone) {
  std::vector<Player*> tracks;
  // The first three entries stand at their own track numbers, 0 to 2; the last two do not, so
  // tracks[] must not be indexed with a level's number.
  for (const char* name : {"/msm.mp3", "/mb0.mp3", "/mbn.mp3", "/level_01_env.mp3", "/level_12_env.mp3"}) {
    Player* p = platform->media.find(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->type, "audio/midi");
    EXPECT_EQ(p->prefetches, 1);
    tracks.push_back(p);
  }
  sounds->playMusic(2);
  EXPECT_TRUE(tracks[2]->started);
  EXPECT_EQ(tracks[2]->loopCount, -1);
  sounds->playMusic(2);
  EXPECT_EQ(tracks[2]->starts, 1);
  EXPECT_EQ(tracks[2]->stops, 0);
  // Music does not pause with the effects.
  sounds->pauseAll();
  EXPECT_TRUE(tracks[2]->started);
  sounds->playMusic(1);
  EXPECT_FALSE(tracks[2]->started);
  EXPECT_TRUE(tracks[1]->started);
  sounds->playMusic(13);
  EXPECT_FALSE(tracks[1]->started);
  EXPECT_EQ(sounds->playingTrack(), 13);
  sounds->playMusic(12);
  sounds->stopMusic();
  sounds->stopMusic();
  EXPECT_EQ(tracks[4]->stops, 1);
  sounds->playMusic(0);
  // Unlike pauseAll(), this ends the music too.
  sounds->stopEverything();
  EXPECT_FALSE(tracks[0]->started);
  EXPECT_EQ(platform->media.misuse(), 0);
}

// Velocity is the movement since the last position divided by the frame step, in thousandths of a
// unit per second. Each call makes the given position the start of the next movement, so the order
// of the calls matters.
TEST_F(SoundsTest, TheListenerMovesInThousandthsWithAClampedDopplerVelocity) {
  fake_media::Spectator* spectator = platform->amms.spectator;
  // Set once at construction.
  EXPECT_EQ(spectator->orientation->sets, 1);
  EXPECT_EQ(spectator->orientation->front[1], 1000.0f);
  EXPECT_EQ(spectator->orientation->above[2], 1000.0f);

  ap_GameClock::frameDelta = 100;
  const float p[3] = {1, 2, 3};
  sounds->setListenerPosition(p);
  EXPECT_EQ(spectator->location->position[0], 1000.0f);
  EXPECT_EQ(spectator->location->position[2], 3000.0f);
  EXPECT_EQ(spectator->location->position[3], 1.0f);
  // (10000, 20000, 30000) per second: x dropped, y and z scaled to 10000
  // over the whole length.
  const float n = std::sqrt(10000.0f * 10000 + 20000.0f * 20000 + 30000.0f * 30000);
  // The length n is about 37417 and still includes the dropped x part, so y becomes about 5345 and
  // z about 8018.
  EXPECT_EQ(spectator->doppler->velocity[0], 0.0f);
  EXPECT_NEAR(spectator->doppler->velocity[1], 10000.0f * 20000 / n, 0.5);
  EXPECT_NEAR(spectator->doppler->velocity[2], 10000.0f * 30000 / n, 0.5);
  EXPECT_EQ(spectator->doppler->velocity[3], 0.0f);

  sounds->setListenerPosition(p);
  // A call without movement still sends a velocity. If it did not, the Doppler shift of the last
  // move would stay on while the listener stands still.
  EXPECT_EQ(spectator->doppler->sets, 2);
  for (float v : spectator->doppler->velocity) EXPECT_EQ(v, 0.0f);

  // Slow enough to pass unclamped.
  ap_GameClock::frameDelta = 1000;
  // From y = 2 to y = 5 in one second is 3 units, or 3000 thousandths, a second.
  const float q[3] = {1, 5, 3};
  sounds->setListenerPosition(q);
  EXPECT_NEAR(spectator->doppler->velocity[1], 3000.0f, 0.01);

  // Over 70 units in a millisecond: the velocity stays as it was.
  ap_GameClock::frameDelta = 1;
  const float jump[3] = {1, 76, 3};
  sounds->setListenerPosition(jump);
  // The jump is 71 units in 1 ms, a change of place and not a motion. The count of 3 shows that no
  // velocity was sent, yet the position is.
  EXPECT_EQ(spectator->doppler->sets, 3);
  EXPECT_EQ(spectator->location->position[1], 76000.0f);
}

// setVolume() compares with the level it last set, while getVolume() asks the control itself. The
// two can differ once something else moves the volume.
TEST_F(SoundsTest, VolumeChangesOnlyWhenTheLevelDiffers) {
  fake_media::Volume* volume = platform->amms.volume.get();
  EXPECT_EQ(sounds->getVolume(), 100);
  sounds->setVolume(100);
  EXPECT_EQ(volume->sets, 0);
  sounds->setVolume(40);
  EXPECT_EQ(volume->sets, 1);
  // The platform moves the volume: the cached level still skips 40.
  volume->level = 70;
  EXPECT_EQ(sounds->getVolume(), 70);
  sounds->setVolume(40);
  EXPECT_EQ(volume->sets, 1);
  // The service is the manager's listener and forwards to its own.
  EXPECT_EQ(platform->amms.listener, static_cast<mid_Object*>(sounds.get()));
  struct Listener : mid_Object, mid_VolumeChangeListener {
    static com_ClassInfo* getClassInfo() {
      return com_ClassInfo::define<Listener, mid_Object, mid_VolumeChangeListener>("TestVolumeListener");
    }
    com_ClassInfo* getClass() const override { return getClassInfo(); }
    void onVolumeChanged() override { ++calls; }
    int calls = 0;
  };
  // With no listener set, the call must simply do nothing; the same holds after the listener is
  // taken away with null.
  sounds->onVolumeChanged();
  com_Ref<Listener> listener(new Listener());
  sounds->setVolumeListener(listener.get());
  sounds->onVolumeChanged();
  EXPECT_EQ(listener->calls, 1);
  sounds->setVolumeListener(nullptr);
  sounds->onVolumeChanged();
  EXPECT_EQ(listener->calls, 1);
}

// The recording reverb starts without presets, so 20 names are added first, numbered 0 to 19.
// Whether an effect gets reverb depends on the preset as well as on its id: 149 is left out under
// 18 but not under 15, 32 is left out under both, and a change of preset has to reach players made
// before it.
TEST_F(SoundsTest, ReverbPresetsReachThePlayersWithTheirExclusions) {
  fake_media::Reverb* reverb = platform->amms.reverb.get();
  for (int32_t i = 0; i < 20; ++i) reverb->presets.push_back("preset" + std::to_string(i));
  sounds->setReverbPreset(18);
  EXPECT_EQ(reverb->preset, "preset18");
  EXPECT_EQ(reverb->enabled, 1);
  EXPECT_EQ(player(149)->reverb, 0);
  EXPECT_EQ(player(6)->reverb, 1);
  EXPECT_EQ(player(68)->reverb, 0);
  // A player made later gets the preset in force.
  sounds->load(32);
  EXPECT_EQ(player(32)->reverb, 0);
  sounds->load(31);
  EXPECT_EQ(player(31)->reverb, 1);
  sounds->setReverbPreset(15);
  EXPECT_EQ(player(32)->reverb, 0);
  EXPECT_EQ(player(149)->reverb, 1);
  // Past the presets, or with 3-D sound off: reverb off for everyone.
  sounds->setReverbPreset(25);
  EXPECT_EQ(reverb->enabled, 0);
  EXPECT_EQ(player(6)->reverb, 0);
  sounds->setReverbPreset(4);
  EXPECT_EQ(player(6)->reverb, 1);
  // Switching the setting off changes nothing by itself here; the next setReverbPreset() reads it
  // and turns reverb off, although 5 is a valid preset.
  settings->sound3D = 0;
  sounds->setReverbPreset(5);
  EXPECT_EQ(reverb->enabled, 0);
  EXPECT_EQ(player(6)->reverb, 0);
  EXPECT_EQ(player(31)->reverb, 0);
}

// One entry of the exclusion rule: whether the effect gets reverb under the preset.
struct ReverbCase {
  int32_t preset;
  int32_t id;
  bool applies;
};

class ReverbTable : public ::testing::TestWithParam<ReverbCase> {};

// The rule is a static function of preset and id, so no service is needed. The cases pair an
// excluded id with one that is let through under the same preset, such as 68 and 67 under 3 or 241
// and 242 under 18. Id 212 is left out under 4 but not under 18, so the lists differ by preset.
TEST_P(ReverbTable, ExclusionsByPreset) {
  EXPECT_EQ(ap_SoundEffectsPlayer::reverbApplies(GetParam().preset, GetParam().id), GetParam().applies);
}

INSTANTIATE_TEST_SUITE_P(Table, ReverbTable,
                         ::testing::Values(ReverbCase{28, 5, false}, ReverbCase{3, 68, false}, ReverbCase{3, 67, true},
                                           ReverbCase{15, 32, false}, ReverbCase{15, 35, true},
                                           ReverbCase{18, 23, false}, ReverbCase{18, 29, true},
                                           ReverbCase{18, 241, false}, ReverbCase{18, 242, true},
                                           ReverbCase{4, 212, false}, ReverbCase{4, 230, false},
                                           ReverbCase{4, 215, true}, ReverbCase{4, 231, true},
                                           ReverbCase{18, 212, true}));

// A source belongs to a channel and is tied to the player only while a positioned sound runs.
// Stopping must untie it, or a later plain sound on the same player would still come from the old
// place.
TEST_F(SoundsTest, PositionedChannelsUseTheirSourceAndPlainOnesDoNot) {
  const float at[3] = {2, 0, -1};
  const int32_t h = sounds->playSoundAtPosition(7, at);
  Source* source = sourceOf(h);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->location->position[0], 2000.0f);
  EXPECT_EQ(source->location->position[2], -1000.0f);
  EXPECT_TRUE(source->doppler->enabled);
  EXPECT_EQ(platform->amms.sourceOf(player(7)), source);
  const int32_t plain = sounds->play(68, 68);
  EXPECT_EQ(sourceOf(plain), nullptr);
  EXPECT_EQ(platform->amms.sourceOf(player(68)), nullptr);
  sounds->stop(h);
  EXPECT_EQ(platform->amms.sourceOf(player(7)), nullptr);
  // Without 3-D sound a positioned request plays plainly.
  settings->sound3D = 0;
  EXPECT_EQ(sourceOf(sounds->playSoundAtPosition(7, at)), nullptr);
  for (Source* s : platform->amms.sources) EXPECT_EQ(s->misuse, 0);
  expectClean();
}

// Two loops of one effect give one line of each state, and the pattern asks for the sounding loop
// before the suspended one. At distance 0 the priority is the full 2000.
TEST_F(SoundsTest, ChannelsAreDumpedOneLineEach) {
  const int32_t bow = sounds->play(7, 7);
  const float at[3] = {0, 0, 0};
  sounds->playSoundAtPosition(68, at);
  sounds->playSoundAtPosition(68, at);
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer());
  sounds->dumpChannels(buffer.get());
  com_Ref<mid_String> text;
  buffer->toString(text.slot());
  const std::string dump = fake_media::narrow(text.get());
  EXPECT_NE(dump.find("Sound channel 0: Playing, id=7, prior=3500, handle=" + std::to_string(bow) + "\n"),
            std::string::npos)
      << dump;
  // Which of the two loops sounds is the sort's choice.
  const std::regex loops(
      "Sound channel [12]: Playing, id=68, prior=2000, handle=[12], loop, at 0\n"
      "Sound channel [12]: Suspended, id=68, prior=2000, handle=[12], loop, at 0\n");
  EXPECT_TRUE(std::regex_search(dump, loops)) << dump;
  now += 300;
  buffer = com_Ref<mid_StringBuffer>(new mid_StringBuffer());
  sounds->dumpChannels(buffer.get());
  buffer->toString(text.slot());
  // No step has run since the clock moved, so the one-shot is still on the list, now past its
  // length, and is reported as finished. The loops never finish.
  EXPECT_NE(fake_media::narrow(text.get()).find(": Finished\n"), std::string::npos);
}

// Emitters.

class EmitterTest : public SoundsTest {
 protected:
  // The matrix is stored row by row, so elements 3, 7 and 11 are the x, y and z of its
  // translation. The rest stays as the constructor leaves it.
  static m3g_Transform at(float x, float y, float z) {
    m3g_Transform t;
    *t.getForWrite(3) = x;
    *t.getForWrite(7) = y;
    *t.getForWrite(11) = z;
    return t;
  }
};

// An emitter passes its position to each channel that follows it, both when the sound starts and
// on every setTransform(). Unlike the listener's, its velocity is not scaled down to 10000.
TEST_F(EmitterTest, AChannelFollowingAnEmitterGetsItsPlaceAtOnceAndEveryMove) {
  com_Ref<ap_SoundEmitter> emitter(new ap_SoundEmitter(sounds.get()));
  const m3g_Transform start = at(3, 0, 0);
  emitter->setTransform(&start);
  const int32_t h = emitter->playSound(7);
  ASSERT_GE(h, 0);
  EXPECT_EQ(emitter->channelCount(), 1);
  Source* source = sourceOf(h);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->location->position[0], 3000.0f);
  const m3g_Transform next = at(3, 1, 0);
  emitter->setTransform(&next);
  EXPECT_EQ(source->location->position[1], 1000.0f);
  // 1 unit in 20 ms: 50000 thousandths per second, sent whole.
  EXPECT_EQ(source->doppler->velocity[1], 50000.0f);
  emitter->setTransform(&next);
  for (float v : source->doppler->velocity) EXPECT_EQ(v, 0.0f);
  // The distance lowers the priority: 3500 at 3.16 units.
  EXPECT_LT(effects().activeChannel(0)->priority, 3500);
  // By the linear rule over 110 units, 3500 * (1 - 3.16/110) is about 3399, just inside these
  // limits.
  EXPECT_GT(effects().activeChannel(0)->priority, 3390);
  const int32_t shot = emitter->play(68, 68);
  EXPECT_EQ(emitter->channelCount(), 2);
  emitter->stopAll();
  EXPECT_EQ(emitter->channelCount(), 0);
  EXPECT_EQ(sounds->getSoundId(h), 243);
  EXPECT_EQ(sounds->getSoundId(shot), 243);
  // A second call finds no channels left and must do no harm.
  emitter->stopAll();
  expectClean();
}

// A move of 2 units in the 20 ms step counts as a jump, while the 1 unit of the test above was
// still sent as a velocity. The position is updated in both cases.
TEST_F(EmitterTest, AFarFirstJumpLeavesTheDopplerAlone) {
  com_Ref<ap_SoundEmitter> emitter(new ap_SoundEmitter(sounds.get()));
  const int32_t h = emitter->playSound(7);
  Source* source = sourceOf(h);
  ASSERT_NE(source, nullptr);
  const int32_t sets = source->doppler->sets;
  const m3g_Transform far = at(2, 0, 0);
  emitter->setTransform(&far);
  EXPECT_EQ(source->location->position[0], 2000.0f);
  EXPECT_EQ(source->doppler->sets, sets);
}

// The sound itself still plays, but as a plain one: it has no source to move, so the emitter does
// not take the channel on.
TEST_F(EmitterTest, WithoutThreeDSoundTheEmitterRecordsNothing) {
  settings->sound3D = 0;
  com_Ref<ap_SoundEmitter> emitter(new ap_SoundEmitter(sounds.get()));
  const int32_t h = emitter->play(6, 8);
  EXPECT_GE(h, 0);
  EXPECT_EQ(emitter->channelCount(), 0);
  EXPECT_EQ(sourceOf(h), nullptr);
}

// The click lasts 185 ms, so the step after 200 ms ends it. The emitter must no longer count that
// channel, and moving or stopping afterwards must not touch a channel that may by then carry
// another sound.
TEST_F(EmitterTest, AFinishedChannelsHandleIsHarmlessAndStopAllClearsIt) {
  com_Ref<ap_SoundEmitter> emitter(new ap_SoundEmitter(sounds.get()));
  const int32_t h = emitter->play(68, 68);
  ASSERT_EQ(emitter->channelCount(), 1);
  now += 200;
  sounds->update();
  // The player withdrew it when it ended.
  EXPECT_EQ(sounds->getSoundId(h), 243);
  EXPECT_EQ(emitter->channelCount(), 0);
  const m3g_Transform moved = at(0, 0, 1);
  emitter->setTransform(&moved);
  emitter->stopAll();
  EXPECT_EQ(emitter->channelCount(), 0);
}

TEST_F(SoundsTest, TheFirstListenerMoveBeforeAnyTickHasAFiniteVelocity) {
  // Before the canvas's first update the step is 0: staying at the origin
  // must still send a zero velocity (an infinite factor times no movement
  // would be NaN, which passes every limit).
  ap_GameClock::frameDelta = 0;
  const float origin[3] = {0, 0, 0};
  sounds->setListenerPosition(origin);
  EXPECT_EQ(platform->amms.spectator->doppler->sets, 1);
  for (float v : platform->amms.spectator->doppler->velocity) EXPECT_EQ(v, 0.0f);
}

// The step is set to 0 only after the sound has started, so the emitter's own velocity computation
// meets it, not the listener's.
TEST_F(EmitterTest, AnEmitterThatStaysBeforeAnyTickSendsAZeroVelocity) {
  com_Ref<ap_SoundEmitter> emitter(new ap_SoundEmitter(sounds.get()));
  const int32_t h = emitter->playSound(7);
  Source* source = sourceOf(h);
  ASSERT_NE(source, nullptr);
  ap_GameClock::frameDelta = 0;
  const m3g_Transform origin = at(0, 0, 0);
  emitter->setTransform(&origin);
  for (float v : source->doppler->velocity) EXPECT_EQ(v, 0.0f);
}

TEST_F(EmitterTest, AnEmitterHeldOnlyByAChannelGoesWithTheService) {
  // The channel keeps its emitter after the sound; the emitter must not
  // keep the service in return, or neither is ever freed.
  struct Watched : ap_SoundEmitter {
    // Reports its own destruction through a flag that lives in the test.
    Watched(ap_Sounds* sounds, bool* gone) : ap_SoundEmitter(sounds), gone(gone) {}
    ~Watched() override { *gone = true; }
    bool* gone;
  };
  bool gone = false;
  {
    com_Ref<ap_SoundEmitter> emitter(new Watched(sounds.get(), &gone));
    ASSERT_GE(emitter->playSound(7), 0);
  }
  // The test's reference ended with the block, so the channel alone keeps the emitter alive here.
  EXPECT_FALSE(gone);
  // The service must go inside the test: left to TearDown(), the emitter's destructor would write
  // to a flag that no longer exists.
  sounds.reset();
  EXPECT_TRUE(gone);
}

// Vibration.

class VibrationTest : public AppTest {
 protected:
  // The service is destroyed first because its destructor still calls the device, which the
  // platform hands out until the pointer is cleared.
  void TearDown() override {
    vibe.reset();
    platform->vibration = nullptr;
    AppTest::TearDown();
  }
  // The device count and the platform's pointer must be in place before the service is made,
  // because its constructor opens the device and loads the patterns. A test that wants the open to
  // fail sets openStatus before calling this.
  void make(int32_t devices) {
    device.count = devices;
    platform->vibration = &device;
    settings = com_Ref<ap_Settings>(new ap_Settings());
    vibe = com_Ref<ap_VibeTonzImpl>(new ap_VibeTonzImpl(settings.get()));
  }
  // Counts the plays in the device's log of calls. play() returns 0 whether or not the pattern
  // starts, so the log and currentPattern() are the only evidence.
  int32_t plays() const {
    return static_cast<int32_t>(std::count_if(device.calls.begin(), device.calls.end(),
                                              [](const std::string& c) { return c.rfind("play", 0) == 0; }));
  }
  fake_media::Vibration device;
  com_Ref<ap_Settings> settings;
  com_Ref<ap_VibeTonzImpl> vibe;
};

// The loop also takes in 16, one past the last pattern. Even the destructor must stay silent, as a
// device that was never opened must not be closed.
TEST_F(VibrationTest, WithoutADeviceNothingReachesIt) {
  make(0);
  EXPECT_FALSE(vibe->isSupported());
  for (int32_t pattern = 0; pattern < 17; ++pattern) EXPECT_EQ(vibe->play(pattern), 0);
  vibe->stop();
  vibe->reset();
  EXPECT_TRUE(device.calls.empty());
  EXPECT_TRUE(device.loaded.empty());
  vibe.reset();
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(VibrationTest, AStrongerPatternPreemptsAndAWeakerOneWaitsForTheEnd) {
  make(1);
  EXPECT_TRUE(vibe->isSupported());
  ASSERT_EQ(device.loaded.size(), 16u);
  EXPECT_EQ(device.loaded[0], "/clk.ivt");
  EXPECT_EQ(device.loaded[8], "/collapse_stone_01.ivt");
  EXPECT_EQ(device.loaded[15], "/tree_idle.ivt");
  vibe->play(8);
  EXPECT_EQ(vibe->currentPattern(), 8);
  // The recording device numbers loaded patterns in tens from 10, so pattern 8 is 90, pattern 1 is
  // 20 and pattern 15 is 160.
  EXPECT_EQ(device.calls.back(), "play 90");
  now += 100;
  EXPECT_EQ(vibe->play(7), 0);
  // Equal priority does not interrupt either.
  EXPECT_EQ(vibe->play(9), 0);
  EXPECT_EQ(vibe->currentPattern(), 8);
  EXPECT_EQ(plays(), 1);
  vibe->play(1);
  EXPECT_EQ(vibe->currentPattern(), 1);
  EXPECT_EQ(device.calls[device.calls.size() - 2], "stop 1");
  EXPECT_EQ(device.calls.back(), "play 20");
  // Pattern 1 lasts 500 ms; at 500 it still runs, after it anything goes.
  now += 500;
  // The end is exclusive here, unlike a sound's: at exactly 500 ms pattern 1 still blocks a weaker
  // one, and 1 ms later it does not.
  EXPECT_EQ(vibe->play(0), 0);
  EXPECT_EQ(vibe->currentPattern(), 1);
  now += 1;
  vibe->play(0);
  EXPECT_EQ(vibe->currentPattern(), 0);
  EXPECT_EQ(vibe->play(16), 0);
  EXPECT_EQ(vibe->play(-1), 0);
  EXPECT_EQ(vibe->currentPattern(), 0);
  // With the flag off nothing plays and the running pattern goes on.
  settings->vibration = 0;
  now += 1000;
  EXPECT_EQ(vibe->play(8), 0);
  EXPECT_EQ(vibe->currentPattern(), 0);
  vibe->reset();
  EXPECT_EQ(vibe->currentPattern(), -1);
  vibe.reset();
  // Closing must come last, after the plays are stopped and the patterns unloaded.
  EXPECT_EQ(device.calls.back(), "close");
  EXPECT_NE(std::find(device.calls.begin(), device.calls.end(), "stopAll"), device.calls.end());
  EXPECT_NE(std::find(device.calls.begin(), device.calls.end(), "unload 160"), device.calls.end());
}

// A device is present but refuses to open, so the service must act as if there were none and load
// nothing.
TEST_F(VibrationTest, AFailedOpenLeavesNoDevice) {
  device.openStatus = -3;
  make(1);
  EXPECT_FALSE(vibe->isSupported());
  EXPECT_TRUE(device.loaded.empty());
  vibe->play(1);
  EXPECT_EQ(plays(), 0);
}

}  // namespace

namespace {

// The data folder's sound description names a file for every effect and
// every music track.
TEST(SoundData, EveryEffectAndTrackHasASound) {
  std::ifstream in(std::string(MOLVANE_DATA_TEXT) + "/sounds.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<qvtool::SoundDesc> sounds;
  std::string error;
  ASSERT_TRUE(qvtool::parseSounds(text.str(), sounds, error)) << error;
  std::set<std::string> files;
  std::set<uint32_t> pitches;
  for (const qvtool::SoundDesc& s : sounds) {
    files.insert("/" + s.file);
    // The starting frequency of the first layer, cut to a whole number, must differ between all
    // sounds, so that no two have the same pitch. Two frequencies that differ only after the
    // decimal point would count as equal.
    pitches.insert(static_cast<uint32_t>(s.layers.at(0).freqFrom));
  }
  EXPECT_EQ(files.size(), sounds.size());
  EXPECT_EQ(pitches.size(), sounds.size());
  for (int32_t id = 0; id < ap_SoundEffectsPlayer::EffectCount; ++id) {
    std::string name = ap_SoundEffectsPlayer::fileName(id);
    // The effect table names .wav files while the description names .ogg files; both endings have
    // four characters, so the last four are replaced.
    name.replace(name.size() - 4, 4, ".ogg");
    EXPECT_EQ(files.count(name), 1u) << name;
  }
  // These are resource ids of the 13 music tracks, not effect ids, though the numbers overlap.
  // Their names are compared as they are, with no change of ending.
  for (int32_t id = 230; id <= 242; ++id) {
    com_Ref<mid_String> name;
    ap_RES::getResName(name.slot(), id);
    EXPECT_EQ(files.count(fake_media::narrow(name.get())), 1u) << id;
  }
  // Together with the checks above, the exact total rules out entries that belong to no effect or
  // track.
  EXPECT_EQ(sounds.size(), 243u + 13u);
}

}  // namespace
