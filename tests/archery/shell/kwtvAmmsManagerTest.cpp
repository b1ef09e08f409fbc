// 3-D audio: distance gains and pans written into sound-effect players.
#include "kwtvAmmsManager.h"

#include <cmath>
#include <string>

#include "MediaTest.h"
#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "kwtv_MMAPIPlayer.h"
#include "midp/mid_String.h"

namespace {

// Builds the string through create's out slot. Callers pass ammsText(...).get() straight into a
// call: the temporary reference lives until the end of that full expression, so the raw pointer
// must not be stored for later.
com_Ref<mid_String> ammsText(const char* s) {
  com_Ref<mid_String> out;
  mid_String::create(out.slot(), s);
  return out;
}

// Checks the type before casting, so a control of another type gives nullptr instead of a bad
// cast. The result is a raw pointer that owns nothing: it stays usable only while something else
// holds a reference to the control.
template <class T>
T* controlOf(const com_Ref<mid_Object>& control) {
  return com_isInstance<T>(control.get()) ? static_cast<T*>(control.get()) : nullptr;
}

class Amms : public archery_test::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    startManager();
  }
  void TearDown() override {
    // The order matters: the source goes while the manager that counts it still exists, and the
    // players go before the base class finalises the platform.
    source.reset();
    player.reset();
    amms.reset();
    MediaTest::TearDown();
  }
  // A source with one sound-effect player attached.
  void makeSource(const float position[4]) {
    // The position is set before the player is attached, so the gains that addPlayer computes
    // already belong to the test's position.
    amms = std::make_unique<kwtvAmmsManager>();
    amms->createSoundSource3D(source.slot());
    ASSERT_TRUE(source);
    manager->createPlayer(player.slot(), ammsText("/hit.wav").get(), ammsText("audio/X-wav").get());
    ASSERT_TRUE(player);
    location(source.get())->setPosition(position);
    source->addPlayer(player.get());
  }
  // A template because sources and the spectator both answer getControl, and the tests move either
  // one.
  template <class Holder>
  static mid_AMMSAPILocationControl* location(Holder* holder) {
    com_Ref<mid_Object> control;
    holder->getControl(control.slot(), ammsText("LocationControl").get());
    // The holder keeps its own reference.
    return controlOf<mid_AMMSAPILocationControl>(control);
  }
  // Reaches the implementation object behind the interface reference. The cast is unchecked, so it
  // holds only while player is the sound effect that makeSource created.
  kwtv_MMAPIPlayerSound* sound() const {
    return static_cast<kwtv_MMAPIPlayerSound*>(static_cast<mid_Object*>(com_referencedOf(player.get())));
  }
  kwtv_AMMSAPISoundSource3D* sourceObject() const {
    return static_cast<kwtv_AMMSAPISoundSource3D*>(static_cast<mid_Object*>(com_referencedOf(source.get())));
  }

  std::unique_ptr<kwtvAmmsManager> amms;
  com_Ref<mid_AMMSAPISoundSource3D> source;
  com_Ref<mid_MMAPIPlayer> player;
};

// One row of the gain table: a source position as x, y, z, w, and what the player and the source
// must then report.
struct GainCase {
  // Becomes the suffix of the generated test name, so it must be unique and made of letters,
  // digits or underscores.
  const char* what;
  float position[4];
  bool mute;
  float left;
  float right;
  // The gain as a percentage with the fraction dropped: 0.952 gives 95 and 0.118 gives 11.
  int32_t volume;
  // From -100 (fully left) to 100 (fully right), fraction dropped.
  int32_t pan;
};

class Gains : public Amms, public ::testing::WithParamInterface<GainCase> {};

// The expected gain is 1000 / (1000 + 0.05 * (d - 1000)), with the distance d held between 1000
// and 150000: 5000 gives 1000 / 1200 = 0.833. Pan lowers only the far side. For DirectionWithW the
// difference (1, 0, 0, -1) has length 1.414, so the pan is 0.707 and the left gain 1 - 0.707 =
// 0.293.
TEST_P(Gains, DistanceGivesTheGainAndTheSideThePan) {
  const GainCase& c = GetParam();
  makeSource(c.position);
  if (c.mute) {
    // makeSource has already computed the gains without muting, so they are computed again with
    // the flag set.
    sourceObject()->setMuteBeyondMaximum(true);
    sourceObject()->updateGains();
  }
  EXPECT_NEAR(sound()->getLeftGain(), c.left, 0.001);
  EXPECT_NEAR(sound()->getRightGain(), c.right, 0.001);
  EXPECT_EQ(sourceObject()->getLastVolume(), c.volume);
  EXPECT_EQ(sourceObject()->getLastPan(), c.pan);
}

// The default spectator stands at (0, 0, 0, 1), faces -z with +y above: the
// right is +x.
INSTANTIATE_TEST_SUITE_P(Table, Gains,
                         ::testing::Values(GainCase{"Near", {0, 0, -500, 1}, false, 1, 1, 100, 0},
                                           GainCase{"At2000", {0, 0, -2000, 1}, false, 0.952f, 0.952f, 95, 0},
                                           GainCase{"BeyondMaximum", {0, 0, -200000, 1}, false, 0.118f, 0.118f, 11, 0},
                                           GainCase{"BeyondMaximumMuted", {0, 0, -200000, 1}, true, 0, 0, 0, 0},
                                           GainCase{"FarRight", {5000, 0, 0, 1}, false, 0, 0.833f, 83, 100},
                                           GainCase{"FarLeft", {-5000, 0, 0, 1}, false, 0.833f, 0, 83, -100},
                                           // w differs from the listener's: the distance is 1 but
                                           // the direction is normalised over four components.
                                           GainCase{"DirectionWithW", {1, 0, 0, 0}, false, 0.293f, 1, 100, 70},
                                           GainCase{"StraightAhead", {0, 0, -5000, 1}, false, 0.833f, 0.833f, 83, 0},
                                           GainCase{"AtTheListener", {0, 0, 0, 1}, false, 1, 1, 100, 0}),
                         [](const ::testing::TestParamInfo<GainCase>& info) { return info.param.what; });

TEST_F(Amms, AddingAPlayerSetsItsGainsAtOnceAndMovesFollow) {
  const float right[4] = {5000, 0, 0, 1};
  makeSource(right);
  // No update ran: addPlayer computed the gains.
  EXPECT_NEAR(sound()->getLeftGain(), 0.0, 1e-6);
  const float left[4] = {-1500, 0, 0, 1};
  // Moving a source recomputes its gains without a manager update. At distance 1500 the part
  // beyond 1000 is 500, giving 1000 / 1025 = 0.976.
  location(source.get())->setPosition(left);
  EXPECT_NEAR(sound()->getRightGain(), 0.0, 1e-6);
  EXPECT_NEAR(sound()->getLeftGain(), 1000.0 / (500 * 0.05 + 1000), 1e-4);
}

TEST_F(Amms, SpectatorChangesTakeEffectAtTheNextUpdate) {
  const float ahead[4] = {0, 0, -5000, 1};
  makeSource(ahead);
  const float equal = sound()->getLeftGain();
  EXPECT_FLOAT_EQ(sound()->getRightGain(), equal);
  com_Ref<mid_Object> control;
  amms->getSpectator()->getControl(control.slot(), ammsText("OrientationControl").get());
  auto* orientation = controlOf<mid_AMMSAPIOrientationControl>(control);
  ASSERT_NE(orientation, nullptr);
  // Facing +x: the source at -z is now on the left.
  const float front[4] = {1, 0, 0, 0};
  const float above[4] = {0, 1, 0, 0};
  orientation->setOrientation(front, above);
  // Still the old gain: unlike a source's move, a spectator's change waits for update().
  EXPECT_FLOAT_EQ(sound()->getRightGain(), equal);
  amms->update();
  EXPECT_NEAR(sound()->getRightGain(), 0.0, 1e-6);
  EXPECT_NEAR(sound()->getLeftGain(), equal, 1e-6);

  const float far[4] = {0, 0, 200000, 1};
  location(amms->getSpectator())->setPosition(far);
  amms->update();
  // The distance is 205000, held to 150000: 1000 / (1000 + 7450) = 1000 / 8450. The sum is
  // compared because the pan puts the whole gain on one side.
  EXPECT_NEAR(sound()->getLeftGain() + sound()->getRightGain(), 1000.0 / 8450, 1e-3);
}

TEST_F(Amms, RemovedPlayersAndDestroyedSourcesAreNoLongerUpdated) {
  const float near[4] = {0, 0, -500, 1};
  makeSource(near);
  EXPECT_EQ(amms->sourceCount(), 1);
  source->removePlayer(player.get());
  // Not attached: ignored.
  source->removePlayer(player.get());
  source->addPlayer(nullptr);
  // Marker gains that no position here would produce. Were the player still attached, the move to
  // the right would set the left gain to 0.
  sound()->setGains(0.5f, 0.5f);
  const float right[4] = {5000, 0, 0, 1};
  location(source.get())->setPosition(right);
  EXPECT_FLOAT_EQ(sound()->getLeftGain(), 0.5f);
  // This drops the last reference, and the source's end takes it off the manager's list, so the
  // update below has nothing left to visit.
  source.reset();
  EXPECT_EQ(amms->sourceCount(), 0);
  amms->update();
}

TEST_F(Amms, AttachedPlayersAreNotKeptAlive) {
  const float near[4] = {0, 0, -500, 1};
  makeSource(near);
  kwtv_MMAPIPlayer* object = sound();
  // The fixture's reference is the only one. A source does not own its players, so a player is
  // removed from it before its last reference goes.
  EXPECT_EQ(object->getRefCount(), 1);
  source->removePlayer(player.get());
  player.reset();
}

TEST_F(Amms, TheMasterVolumeSetsTheTvsMainOutput) {
  amms = std::make_unique<kwtvAmmsManager>();
  com_Ref<mid_Object> control;
  amms->getControl(control.slot(), ammsText("VolumeControl").get());
  auto* volume = controlOf<mid_MMAPIVolumeControl>(control);
  ASSERT_NE(volume, nullptr);
  // setLevel returns the level actually applied, which the clamped cases below rely on.
  EXPECT_EQ(volume->setLevel(70), 70);
  EXPECT_EQ(volume->getLevel(), 70);
  int8_t percent = 0;
  ASSERT_EQ(ZELB_SYSTEM_GetVolume(2, &percent), ZELB_OK);
  EXPECT_EQ(percent, 70);
  EXPECT_NE(journal().find("ZELB_SYSTEM_SetVolume(0, 2, 0, 70"), std::string::npos) << journal();
  // Out of range levels are held to the TV's percent range.
  EXPECT_EQ(volume->setLevel(130), 100);
  ASSERT_EQ(ZELB_SYSTEM_GetVolume(2, &percent), ZELB_OK);
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(volume->setLevel(-5), 0);
}

TEST_F(Amms, ControlsAnswerTheirNamesOnly) {
  amms = std::make_unique<kwtvAmmsManager>();
  com_Ref<mid_Object> control;
  amms->getControl(control.slot(), ammsText("VolumeControl").get());
  auto* volume = controlOf<mid_MMAPIVolumeControl>(control);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->getLevel(), 50);
  amms->getControl(control.slot(), ammsText("ReverbControl").get());
  EXPECT_NE(controlOf<mid_AMMSAPIReverbControl>(control), nullptr);
  // The slot still holds the reverb control, so an unknown name has to clear it, not just leave it
  // alone.
  amms->getControl(control.slot(), ammsText("Other").get());
  EXPECT_FALSE(control);

  amms->createSoundSource3D(source.slot());
  for (const char* name : {"LocationControl", "DopplerControl"}) {
    source->getControl(control.slot(), ammsText(name).get());
    EXPECT_TRUE(control) << name;
  }
  source->getControl(control.slot(), ammsText("OrientationControl").get());
  EXPECT_FALSE(control);
  for (const char* name : {"LocationControl", "OrientationControl", "DopplerControl"}) {
    amms->getSpectator()->getControl(control.slot(), ammsText(name).get());
    EXPECT_TRUE(control) << name;
  }
  amms->getSpectator()->getControl(control.slot(), ammsText("ReverbControl").get());
  EXPECT_FALSE(control);

  com_Ref<mid_String> debug;
  mid_String::create(debug.slot(), "src");
  // No player is attached and no position was set, yet the source reports full volume and a
  // centred pan.
  sourceObject()->appendDebugText(debug.slot());
  EXPECT_EQ(std::u16string(debug->chars(), static_cast<std::size_t>(debug->length())), u"src, vol = 100, pan = 0");
}

}  // namespace
