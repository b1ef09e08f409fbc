/*
 * Tests the emitters that play a level's sounds at a placeholder, either once or repeatedly with
 * random pauses. The fixture writes a level with five emitter records; each test builds one of
 * them on a fake game that supplies the position and a sound player that records loads and plays.
 * A repeating emitter counts its timer down by the dt of its updates, plays in the update that
 * finds it run out, and then waits for the sound's length plus a pause.
 */
#include "RecordingSounds.h"
#include "RootTest.h"
#include "ap_GameSoundEmitter.h"

namespace emitter_test {

// A game whose placeholders stand at (5, 6, 7) whatever their time.
class EmitterGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<EmitterGame, mid_Object, ap_IGame>("EmitterGame");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void loadM3G(m3g_Node**, const mid_String*, const mid_String*, const mid_String*) override {}
  void getAuxObject(jgp_RasterFont**) override {}
  bool getCurLevel() override { return false; }
  // Notes each time it is asked for, so a test can see which time the emitter passed and whether
  // it asked at all.
  void getPlaceholderTransform(ap_GamePlaceholder*, int32_t time, m3g_Transform* out) override {
    times.push_back(time);
    out->setIdentity();
    out->postTranslate(5.0f, 6.0f, 7.0f);
  }
  std::vector<int32_t> times;
};

// Emitters of one level: 0 starts sound 20 once, 1 repeats 30..32 with a
// pause of 100..300 ms, 2 repeats 40 with the range {500, 400}, 3 repeats
// 41 without a pause, 4 repeats 43 over a pause range wider than an int. (The level's check refuses other kinds.)
const char* const EmitterFields = " emitters=@once,@loop,@upside,@nopause,@wide";
// LOOP is the kind 0 of the tests below, which plays once, and RANDOM the kind 1, which repeats.
// The span of @wide is 2147483647 + 2147483648 = 4294967295, too large for an int32_t.
const char* const EmitterRecords =
    "emitter @once placeholder=\"p0\" type=LOOP sound=20 sound_last=20\n"
    "emitter @loop placeholder=\"p0\" type=RANDOM sound=30 sound_last=32 pause_min=100 pause_max=300\n"
    "emitter @upside placeholder=\"p0\" type=RANDOM sound=40 sound_last=40 pause_min=500 pause_max=400\n"
    "emitter @nopause placeholder=\"p0\" type=RANDOM sound=41 sound_last=41 pause_min=0 pause_max=0\n"
    "emitter @wide placeholder=\"p0\" type=RANDOM sound=43 sound_last=43 pause_min=-2147483648 "
    "pause_max=2147483647\n";

class SoundEmitterTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    level = write(rootLevelText(std::string(QuietScript) + EmitterRecords, EmitterFields));
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->getNumSoundEmitters(), 5);
    sounds.reset(new RecordingSounds());
    sounds->duration = 800;
    // Must be in place before make(), because an emitter loads its sounds in its constructor.
    session.sound = sounds.get();
    fake.reset(new EmitterGame());
    placeholder.reset(new ap_GamePlaceholder());
  }
  void TearDown() override {
    session.sound = nullptr;
    RootTest::TearDown();
  }
  com_Ref<ap_GameSoundEmitter> make(int32_t i) {
    return com_Ref<ap_GameSoundEmitter>(
        new ap_GameSoundEmitter(level->getSoundEmitter(i), fake.get(), placeholder.get(), &session));
  }

  const ap_LevelData* level = nullptr;
  com_Ref<RecordingSounds> sounds;
  com_Ref<EmitterGame> fake;
  com_Ref<ap_GamePlaceholder> placeholder;
};

}  // namespace emitter_test

using emitter_test::SoundEmitterTest;

TEST_F(SoundEmitterTest, AKindZeroEmitterPlaysOnceUntilReset) {
  {
    com_Ref<ap_GameSoundEmitter> e = make(0);
    EXPECT_EQ(sounds->loads[20], 1);
    e->update(16);
    ASSERT_EQ(sounds->plays.size(), 1u);
    EXPECT_EQ(sounds->plays[0].how, "position");
    EXPECT_EQ(sounds->plays[0].id, 20);
    EXPECT_FLOAT_EQ(sounds->plays[0].position[0], 5.0f);
    EXPECT_FLOAT_EQ(sounds->plays[0].position[2], 7.0f);
    EXPECT_EQ(fake->times, std::vector<int32_t>{0});
    for (int32_t i = 0; i < 100; ++i) e->update(100);
    EXPECT_EQ(sounds->plays.size(), 1u);
    EXPECT_EQ(e->reset(), 0);
    e->update(16);
    EXPECT_EQ(sounds->plays.size(), 2u);
    e->update(16);
    EXPECT_EQ(sounds->plays.size(), 2u);
  }
  // The destructor unloads what the constructor loaded.
  EXPECT_TRUE(sounds->balanced());
}

TEST_F(SoundEmitterTest, AKindOneEmitterWaitsItsStartDelayThenRepeatsAfterEachSoundAndPause) {
  // The twin foretells the emitter's random numbers, so it has to take the same draws in the same
  // order: two for the start delay, then one for the pause. Playing the first sound, 30, takes no
  // draw in between.
  mid_Random twin;
  twin.setSeed(7);
  const int32_t a = twin.nextInt(300);
  const int32_t b = twin.nextInt(300);
  // The division truncates toward zero, so a = 200 and b = 100 give 200 - 20 = 180, and the delay
  // lies between -59 and 299.
  const int32_t delay = a + b / -5;
  {
    com_Ref<ap_GameSoundEmitter> e = make(1);
    EXPECT_EQ(e->getTimer(), delay);
    EXPECT_EQ(sounds->loads[30], 1);
    EXPECT_EQ(sounds->loads[32], 1);
    int32_t elapsed = 0;
    while (sounds->plays.empty() && elapsed < 10000) {
      e->update(10);
      elapsed += 10;
    }
    ASSERT_EQ(sounds->plays.size(), 1u);
    EXPECT_EQ(sounds->plays[0].id, 30);
    // The next wait: the sound's 800 ms and a pause of 100..300.
    const int32_t pause = 100 + twin.nextInt(201);
    // nextInt(201) gives 0 to 200, so the pause takes in both 100 and 300 and the timer is 900 to
    // 1100. Time by which the last update overshot the start delay is not carried over.
    EXPECT_EQ(e->getTimer(), 800 + pause);
    // A reset leaves a kind-1 emitter's wait alone.
    EXPECT_EQ(e->reset(), 1);
    EXPECT_EQ(e->getTimer(), 800 + pause);
  }
  EXPECT_TRUE(sounds->balanced());
}

TEST_F(SoundEmitterTest, APauseRangeWrittenUpsideDownGivesNoDelayAndNoPause) {
  com_Ref<ap_GameSoundEmitter> e = make(2);
  // 400 - 500 + 1 is -99, which leaves no range to draw from, so the start delay and the pause are
  // both zero.
  EXPECT_EQ(e->getTimer(), 0);
  e->update(16);
  ASSERT_EQ(sounds->plays.size(), 1u);
  EXPECT_EQ(e->getTimer(), 800);
}

TEST_F(SoundEmitterTest, WithoutAPauseTheSoundsFollowBackToBack) {
  com_Ref<ap_GameSoundEmitter> e = make(3);
  EXPECT_EQ(e->getTimer(), 0);
  e->update(16);
  EXPECT_EQ(e->getTimer(), 800);
  // Eight updates take the timer from 800 to 0 without a play; the sound starts in the ninth,
  // which finds it already run out.
  for (int32_t i = 0; i < 8; ++i) e->update(100);
  EXPECT_EQ(sounds->plays.size(), 1u);
  e->update(100);
  EXPECT_EQ(sounds->plays.size(), 2u);
}

TEST_F(SoundEmitterTest, WithoutAPlaceholderItSoundsAtTheOrigin) {
  placeholder.reset();
  com_Ref<ap_GameSoundEmitter> e = make(0);
  e->update(16);
  ASSERT_EQ(sounds->plays.size(), 1u);
  EXPECT_FLOAT_EQ(sounds->plays[0].position[0], 0.0f);
  EXPECT_TRUE(fake->times.empty());
}

TEST_F(SoundEmitterTest, APauseRangeWiderThanAnIntGivesNoPauseInsteadOfOverflowing) {
  com_Ref<ap_GameSoundEmitter> e = make(4);
  // Its start delay is a draw below the maximum: wait it out.
  for (int32_t i = 0; i < 3 && sounds->plays.empty(); ++i) e->update(i == 0 ? 16 : INT32_MAX);
  ASSERT_EQ(sounds->plays.size(), 1u);
  EXPECT_EQ(e->getTimer(), 800);
}
