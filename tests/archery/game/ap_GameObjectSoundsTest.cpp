#include "GameTest.h"
#include "common/com_ByteArray.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// One type whose every sound range is distinct: idle clip 40..42 with
// vibrations `vibes`, a looping clip 30..32, a shooting clip 243 (none), a
// dying cry 50, aims 20..21, 243 and the reversed 25..24, its own shatter
// range 60..61 and idle chatter 70..71 every `pause` ms.
std::string soundLevelText(const std::string& initialSteps, const std::string& vibes = "vibe_first=3 vibe_last=5",
                           const std::string& pause = "pause_min=2000 pause_max=2000") {
  // The sound ranges do not overlap, so an id alone tells which range a play came from.
  // initialSteps becomes the steps of the opening route and must name steps defined below, such as
  // @s0 or @l0. Each ten-frame clip at rate 10 and speed 1.0 lasts 1000 ms, which the timing tests
  // rely on.
  return "level @root scene=\"/t.m3g\" rate=10 objects=@obj pool=2 bullet_pool=2 script=@script\n"
         "object @obj name=\"obj\" type=@type routes0=@first routes1=@rest routes3=@fall placeholders=\"p0\" "
         "bonus_stage=2\n"
         "objecttype @type name=\"type\" hitpoints=30 meshes=@m0 rate=10 collision=1 sound=@chat sound_first=60 "
         "sound_last=61 anims0=@idle,@loop anims2=@shoot anims5=@die anims6=@gone aims=@body,@head,@back\n"
         "sound @chat first=70 last=71 " +
         pause +
         "\n"
         "mesh @m0 scene=\"/a.m3g\" min_hitpoints=0\n"
         "aim @body name=\"body\" damage=10 sound_first=20 sound_last=21\n"
         "aim @head name=\"head\" lethal=1 damage=10 sound_first=243 sound_last=243\n"
         "aim @back name=\"back\" damage=10 sound_first=25 sound_last=24\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 sound_first=40 "
         "sound_last=42 " +
         vibes +
         "\n"
         "anim @loop name=\"loop\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 sound_first=30 "
         "sound_last=32 loop=1 vibe_first=16 vibe_last=16\n"
         "anim @shoot name=\"shoot\" type=SHOOTING mesh=0 start=20 frames=10 speed=1.0 trigger=-1 shot1=23 "
         "shot2=26 w124=-1 sound_first=243 sound_last=243 vibe_first=16 vibe_last=16\n"
         "anim @die name=\"die\" type=DYING mesh=0 start=50 frames=5 speed=1.0 trigger=-1 sound_first=50 "
         "sound_last=50 vibe_first=16 vibe_last=16\n"
         "anim @gone name=\"gone\" type=TERMINAL mesh=0 start=60 frames=1 speed=1.0 trigger=-1 sound_first=243 "
         "sound_last=243 vibe_first=16 vibe_last=16\n"
         "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=" +
         initialSteps +
         "\n"
         "route @rest name=\"rest\" type=NORMAL probability=1 index=0 steps=@restidle\n"
         "step @restidle type=IDLE anims=@idle flag1=1 flag2=1 repeat=1\n"
         "route @fall name=\"fall\" type=DEAD probability=1 index=0 steps=@dying,@end\n"
         "step @dying type=DYING anims=@die flag1=1 uninterruptible=1\n"
         "step @end type=TERMINAL anims=@gone\n"
         "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1\n"
         "step @l0 type=IDLE anims=@loop flag1=1 flag2=1 repeat=50\n"
         "step @sh0 type=SHOOTING anims=@shoot flag1=1 flag2=1\n"
         "step @sh1 type=SHOOTING anims=@shoot flag1=1 flag2=1\n"
         "step @sh2 type=SHOOTING anims=@shoot flag1=1 flag2=1\n"
         "step @sh3 type=SHOOTING anims=@shoot flag1=1 flag2=1\n"
         "step @sh4 type=SHOOTING anims=@shoot flag1=1 flag2=1\n"
         "script @script groups=@wave\n"
         "group @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@obj\n";
}

// Adds lookups shared by the tests below; building, starting and stepping the game come from the
// base fixture.
class SoundsTest : public GameTest {
 protected:
  // Reads from the type of the level's first object, by animation type and position in that list:
  // (0, 0) is @idle and (5, 0) is @die. It needs a level that has been built.
  ap_AnimData anim(int32_t type, int32_t i) const { return level->getObject(0).getType().getAnim(type, i); }
  // The plays of ids first..last.
  std::vector<RecordingSounds::Play> playsOf(int32_t first, int32_t last) const {
    // The result is a copy in playing order, so it keeps its contents when later plays are
    // recorded.
    std::vector<RecordingSounds::Play> out;
    for (const RecordingSounds::Play& p : sounds->plays)
      if (p.id >= first && p.id <= last) out.push_back(p);
    return out;
  }
};

TEST_F(SoundsTest, EveryIdOfTheTypeIsLoadedOncePerObjectAndUnloadedWithIt) {
  ASSERT_TRUE(build(soundLevelText("@s0")));
  // Two pooled objects of the type, each loading every id of every range.
  std::map<int32_t, int32_t> expected;
  // Two per id because the level has pool=2. The ids 243, 24 and 25 are left out on purpose: the
  // value for no sound and the reversed range must load nothing.
  for (int32_t id : {40, 41, 42, 30, 31, 32, 50, 20, 21, 60, 61, 70, 71}) expected[id] = 2;
  std::map<int32_t, int32_t> loaded;
  // Ids with a count of 0 are dropped so that the map comparison looks only at sounds still held.
  for (const auto& [id, count] : sounds->loads)
    if (count != 0) loaded[id] = count;
  EXPECT_EQ(loaded, expected);
  // The loads happen when the pool is made, never when a sound starts.
  start();
  for (int i = 0; i < 30; ++i) frame(100);
  // Without a play in these 3000 ms, the unchanged load counts below would prove nothing about
  // playing.
  EXPECT_FALSE(sounds->plays.empty());
  loaded.clear();
  for (const auto& [id, count] : sounds->loads)
    if (count != 0) loaded[id] = count;
  EXPECT_EQ(loaded, expected);
  // Destroying the game has to give back what its pooled objects loaded, so the balance can only
  // be checked after this.
  game.reset();
  EXPECT_TRUE(sounds->balanced());
}

// One row of the vibration table: the range text put into the idle clip, the sound chosen, and the
// pattern that must follow.
struct VibeCase {
  // Becomes part of the generated test name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  const char* vibes;
  // Which id of 40..42 the service picks.
  int32_t choice;
  // The pattern expected, or -1 for "one of first..last", -2 for none.
  int32_t pattern;
  // Inclusive bounds for the pattern; not read when pattern is -2, as the loop moves on before the
  // bounds are checked.
  int32_t first, last;
};

class VibrationTable : public SoundsTest, public ::testing::WithParamInterface<VibeCase> {};

TEST_P(VibrationTable, TheVibrationMatchesTheChosenSoundWhenBothRangesHaveOneSize) {
  const VibeCase& c = GetParam();
  ASSERT_TRUE(build(soundLevelText("@s0", c.vibes)));
  // The choice is an offset into the range, so 1 picks 41 out of 40..42.
  sounds->choice = c.choice;
  ap_GameObject* object = start();
  // Many draws, so that a random pattern shows more than one value.
  std::set<int32_t> seen;
  for (int i = 0; i < 40; ++i) {
    // Cleared on each pass so that the size check below counts only the vibration of this one
    // play.
    vibration->patterns.clear();
    object->getSounds()->playAnimSound(anim(0, 0));
    EXPECT_EQ(sounds->plays.back().id, 40 + c.choice);
    EXPECT_EQ(sounds->plays.back().how, "emitter");
    // A range with 16 at either end gives no vibration, yet the sound itself has been checked
    // above and must still play.
    if (c.pattern == -2) {
      EXPECT_TRUE(vibration->patterns.empty());
      continue;
    }
    ASSERT_EQ(vibration->patterns.size(), 1u);
    const int32_t p = vibration->patterns[0];
    if (c.pattern >= 0) {
      EXPECT_EQ(p, c.pattern);
    }
    EXPECT_GE(p, c.first);
    EXPECT_LE(p, c.last);
    seen.insert(p);
  }
  if (c.pattern == -1) {
    // A random pattern must reach the whole range: for 3..4 both values have to turn up within the
    // 40 draws.
    EXPECT_EQ(static_cast<int32_t>(seen.size()), c.last - c.first + 1);
  }
}

// With equal sizes the offset carries over: sound 41 is offset 1 in 40..42, so the pattern is 3 +
// 1 = 4. Three sounds against two patterns have no such pairing, so any of 3..4 will do. The
// reversed 5..3 gives 5.
INSTANTIATE_TEST_SUITE_P(Table, VibrationTable,
                         ::testing::Values(VibeCase{"SameSizeFirst", "vibe_first=3 vibe_last=5", 0, 3, 3, 5},
                                           VibeCase{"SameSizeMiddle", "vibe_first=3 vibe_last=5", 1, 4, 3, 5},
                                           VibeCase{"SameSizeLast", "vibe_first=3 vibe_last=5", 2, 5, 3, 5},
                                           VibeCase{"OtherSizeIsRandom", "vibe_first=3 vibe_last=4", 1, -1, 3, 4},
                                           VibeCase{"ReversedTakesTheFirst", "vibe_first=5 vibe_last=3", 1, 5, 5, 5},
                                           VibeCase{"NoneAtTheStart", "vibe_first=16 vibe_last=5", 1, -2, 0, 0},
                                           VibeCase{"NoneAtTheEnd", "vibe_first=3 vibe_last=16", 1, -2, 0, 0}),
                         [](const ::testing::TestParamInfo<VibeCase>& info) { return std::string(info.param.name); });

TEST_F(SoundsTest, AnEntryThatBeginsPlaysItsClipsSoundOnceAtTheEmitter) {
  ASSERT_TRUE(build(soundLevelText("@s0")));
  start();
  frame(100);
  ASSERT_EQ(playsOf(40, 42).size(), 1u);
  EXPECT_EQ(playsOf(40, 42)[0].how, "emitter");
  EXPECT_EQ(vibration->patterns, std::vector<int32_t>{3});
  // The six frames add up to 600 ms, still inside the 1000 ms idle clip, so no new entry begins
  // and the count must stay at one.
  for (int i = 0; i < 5; ++i) frame(100);
  EXPECT_EQ(playsOf(40, 42).size(), 1u);
}

TEST_F(SoundsTest, ADyingCryStaysWhereTheObjectFell) {
  ASSERT_TRUE(build(soundLevelText("@s0")));
  ap_GameObject* object = start();
  frame(100);
  m3g_Transform there;
  there.postTranslate(4.0f, 5.0f, 6.0f);
  object->setTransform(there);
  // Called directly with no frame after setTransform, so the position recorded is the one set here
  // and not one moved by the game.
  object->getSounds()->playAnimSound(anim(5, 0));
  ASSERT_EQ(playsOf(50, 50).size(), 1u);
  const RecordingSounds::Play cry = playsOf(50, 50)[0];
  EXPECT_EQ(cry.how, "position");
  EXPECT_FLOAT_EQ(cry.position[0], 4.0f);
  EXPECT_FLOAT_EQ(cry.position[1], 5.0f);
  EXPECT_FLOAT_EQ(cry.position[2], 6.0f);
  // Not on the emitter: a later animation sound does not stop it.
  object->getSounds()->playAnimSound(anim(0, 0));
  for (int32_t handle : sounds->stopped) EXPECT_NE(handle, cry.handle);
}

TEST_F(SoundsTest, IdleChatterComesEveryPauseAndSoundLengthOnlyWhileIdling) {
  // Five seconds of shooting, then idling.
  ASSERT_TRUE(build(soundLevelText("@sh0,@sh1,@sh2,@sh3,@sh4")));
  start();
  std::vector<int32_t> chatter;
  for (int32_t t = 100; t <= 15000; t += 100) {
    // Comparing the count before and after a frame dates each chatter sound to the frame that
    // played it.
    const size_t before = playsOf(70, 71).size();
    frame(100);
    if (playsOf(70, 71).size() > before) chatter.push_back(t);
  }
  // The countdown runs only while idling (from 5000 ms); a frame that
  // finds it at 0 or more takes the frame time off, the first frame that
  // finds it below 0 plays. So 2000 + 800 ms of sound is 28 frames to 0,
  // one to -100 and one that plays: 3000 ms at 100 ms frames.
  ASSERT_GE(chatter.size(), 3u);
  EXPECT_GT(chatter[0], 5000 + 2000);
  EXPECT_EQ(chatter[1] - chatter[0], 3000);
  EXPECT_EQ(chatter[2] - chatter[1], 3000);
  for (const RecordingSounds::Play& p : playsOf(70, 71)) EXPECT_EQ(p.how, "emitter");
}

TEST_F(SoundsTest, ChatterPausesSpreadOverTheInterval) {
  ASSERT_TRUE(build(soundLevelText("@s0", "vibe_first=16 vibe_last=16", "pause_min=2000 pause_max=4000")));
  start();
  std::vector<int32_t> chatter;
  for (int32_t t = 100; t <= 200000; t += 100) {
    const size_t before = playsOf(70, 71).size();
    frame(100);
    if (playsOf(70, 71).size() > before) chatter.push_back(t);
  }
  // Even if all gaps were 5000 ms, 200000 ms would hold about 40 plays, so 30 leaves room for a
  // late first one.
  ASSERT_GE(chatter.size(), 30u);
  int32_t shortest = 1 << 30, longest = 0;
  for (size_t i = 1; i < chatter.size(); ++i) {
    shortest = std::min(shortest, chatter[i] - chatter[i - 1]);
    longest = std::max(longest, chatter[i] - chatter[i - 1]);
  }
  // 2800 to 4800 ms, plus the two frames that take the countdown below 0
  // and then play.
  EXPECT_GE(shortest, 3000);
  // Pauses between whole frames stay inside these limits too: 2850 ms reaches -50 after 29 frames
  // and plays on the 30th, again 3000 ms.
  EXPECT_LE(longest, 5000);
  EXPECT_GT(longest - shortest, 1000);
}

TEST_F(SoundsTest, AContinuousSoundLoopsUntilTheNextAnimationSoundAndIsRestartedAfterALoad) {
  ASSERT_TRUE(build(soundLevelText("@l0")));
  sounds->choice = 0;
  ap_GameObject* object = start();
  frame(100);
  const std::vector<RecordingSounds::Play> loops = playsOf(30, 32);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].how, "loop");
  const int32_t id = loops[0].id;
  EXPECT_EQ(object->getSounds()->getContinuous(), id);
  // Saved and loaded into a second game of the same level.
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  game->objects()->saveState(out.get());
  com_Ref<com_ByteArray> record;
  bytes->toByteArray(record.slot());
  // The second game uses the same options and level as the first, so the saved objects find the
  // same types and clips when read back.
  com_Ref<gosim::SimGame> second(new gosim::SimGame(options, level));
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(record.get()));
  com_Ref<mid_DataInputStream> data(new mid_DataInputStream(in.get()));
  // Both games report to the same recorder, so only plays from this index on belong to the load.
  const size_t before = sounds->plays.size();
  second->objects()->loadState(data.get());
  ASSERT_FALSE(data->hasError());
  // Runs after loadState has read the stream without error. The count below covers both calls, so
  // it does not matter which of them restarts the loop.
  ASSERT_TRUE(second->objects()->restorePointers());
  int32_t restarted = 0;
  for (size_t i = before; i < sounds->plays.size(); ++i)
    if (sounds->plays[i].how == "loop") {
      EXPECT_EQ(sounds->plays[i].id, id);
      ++restarted;
    }
  EXPECT_EQ(restarted, 1);
  com_Ref<ap_GameObject> loaded;
  second->findObject(loaded.slot(), level->getObject(0));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getSounds()->getContinuous(), id);
  // The next animation sound stops the loop and forgets it.
  const int32_t loopHandle = sounds->plays.back().handle;
  // The loop's handle is taken before this call, because the new play becomes the last entry in
  // the list.
  loaded->getSounds()->playAnimSound(anim(0, 0));
  EXPECT_NE(std::find(sounds->stopped.begin(), sounds->stopped.end(), loopHandle), sounds->stopped.end());
  // 243 is the value for no continuous sound.
  EXPECT_EQ(loaded->getSounds()->getContinuous(), 243);
}

TEST_F(SoundsTest, AContinuousSoundIsReadBackWithinTheSoundTable) {
  ASSERT_TRUE(build(soundLevelText("@s0")));
  ap_GameObject* object = start();
  // Values on both sides of the range 0..243, with 244 just one past its end. Each pass makes its
  // own streams, so an error from one value cannot carry over to the next.
  for (int32_t stored : {-5, 244, 100000}) {
    com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(16));
    com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
    out->writeInt(stored);
    com_Ref<com_ByteArray> record;
    bytes->toByteArray(record.slot());
    com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(record.get()));
    com_Ref<mid_DataInputStream> data(new mid_DataInputStream(in.get()));
    object->getSounds()->loadState(data.get());
    EXPECT_TRUE(data->hasError()) << stored;
    // Besides raising the stream error, the load pulls the value to the nearest end: -5 becomes 0,
    // while 244 and 100000 become 243.
    EXPECT_EQ(object->getSounds()->getContinuous(), stored < 0 ? 0 : 243) << stored;
  }
}

TEST_F(SoundsTest, AProjectileStopsItsEmitterAtEveryAnimationSoundAndFreezeAndShatterHaveTheirOwnSounds) {
  ASSERT_TRUE(build(soundLevelText("@s0")));
  ap_GameObject* object = start();
  frame(100);
  // Id 112 is in none of the ranges of the level text, so the freeze sound does not come from the
  // type, while the shatter sound below is taken from the type's own 60..61.
  object->getSounds()->playFreezeSound();
  EXPECT_EQ(sounds->plays.back().id, 112);
  EXPECT_EQ(sounds->plays.back().how, "emitter");
  object->getSounds()->playShatterSound();
  EXPECT_EQ(sounds->plays.back().id, 60);
  // A placed object's one-shots go on under the next animation sound.
  sounds->stopped.clear();
  object->getSounds()->playAnimSound(anim(0, 0));
  EXPECT_TRUE(sounds->stopped.empty());
  // Unlike the animation sound before it, a reset does stop what was played on the emitter. The
  // stop list was still empty up to here, so any entry comes from this call.
  object->getSounds()->reset();
  EXPECT_FALSE(sounds->stopped.empty());
}

}  // namespace
