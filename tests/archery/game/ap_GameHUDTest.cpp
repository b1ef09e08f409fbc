/*
 * Drives the HUD through a fake game and session and checks its counters, digits, depth slider,
 * side scrolling, enemy arrows and saved record. Tests set the game and session fields first, call
 * makeHUD, then advance time with frames(count, milliseconds) and read the result through getters.
 * The order matters for values the HUD takes over while it is built, such as the stereo depth and
 * the starting gauge. Scene-backed results are read from the nodes themselves, and save tests
 * write one HUD's state to a byte array and load it into another built on the same game and
 * session.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "HudTest.h"
#include "RecordingSounds.h"
#include "ap_MenuItems.h"
#include "ap_TextLabel.h"
#include "ap_UtilsM3G.h"
#include "common/com_ByteArray.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

// The text of an item's label, or an empty string when the item has no label or the label has no
// text yet. Each character is cut to one byte, which is enough for the digits and the colon
// compared here.
std::string labelText(ap_GameHUD* hud, int32_t item) {
  ap_TextLabel* label = hud->getItems()->getItem(item)->label;
  if (label == nullptr || label->getText() == nullptr) return "";
  std::string out;
  for (int32_t i = 0; i < label->getText()->length(); ++i) out += static_cast<char>(label->getText()->charAt(i));
  return out;
}

// Saves the HUD into memory and returns the bytes. The 64 is only the stream's starting size; the
// array has the length actually written, so lengths of two records can be compared.
com_Ref<com_ByteArray> hudRecord(ap_GameHUD* hud) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  hud->saveState(out.get(), true);
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return array;
}

// True when the record loaded without marking the stream.
bool loadHudRecord(ap_GameHUD* hud, com_ByteArray* array) {
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  hud->loadState(in.get());
  return !in->hasError();
}

}  // namespace

// --- Scene --------------------------------------------------------------------

TEST_F(HudTest, TheGeneratedSceneHoldsEveryNodeTheHudBinds) {
  makeHUD();
  EXPECT_EQ(game->loads, 1);
  // Binding again returns how many items found their node, so equality with ItemCount means that
  // none is absent from the scene.
  EXPECT_EQ(hud->getItems()->bindItems(hud->getWorld()), ap_GameHUD::ItemCount);
  for (const char16_t* name :
       {u"top_aligner",  u"Hearts",          u"anim_wave",    u"wave_gauge",        u"anim_3d",      u"anim_3d_slider",
        u"Arrow_L",      u"Arrow_R",         u"Arrow_E_L",    u"Arrow_E_R",         u"touch_menu",   u"anim_menu",
        u"touch_3d",     u"touch_3d_slider", u"anim_bonus",   u"anim_bonus_number", u"bonus_number", u"text_digit01",
        u"text_digit05", u"text_bntime01",   u"text_bntime05"}) {
    com_Ref<m3g_Node> node;
    hud->findNode(node.slot(), name);
    EXPECT_TRUE(node) << std::string(name, name + std::char_traits<char16_t>::length(name)).size();
  }
  ASSERT_NE(hud->getKnob(), nullptr);
  EXPECT_EQ(hud->getKnob()->scope, 2);
  for (int32_t i = 0; i < 6; ++i) EXPECT_NE(hud->getBonusIcon(i), nullptr) << i;
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_NE(hud->getIndicator(i).material, nullptr) << i;
    // Indicators 0 and 1, the scrolling hints, are in scope 1; indicators 2 and 3, the enemy
    // arrows, are in scope 2 like the knob.
    EXPECT_EQ(hud->getIndicator(i).node->scope, i < 2 ? 1 : 2);
  }
  // Each indicator fades its own material.
  EXPECT_NE(hud->getIndicator(0).material, hud->getIndicator(1).material);
}

TEST_F(HudTest, AMissingNodeIsLoggedAndGivesNull) {
  makeHUD();
  com_Ref<m3g_Node> node;
  hud->findNode(node.slot(), u"no_such_node");
  EXPECT_FALSE(node);
  com_Ref<m3g_Mesh> mesh;
  hud->createBonus(mesh.slot(), u"anim_bonus", nullptr);
  EXPECT_FALSE(mesh);
}

TEST_F(HudTest, WithoutASceneTheHudStillRunsItsCounters) {
  // Clearing the world before makeHUD leaves the HUD no scene to load, so the calls below must
  // cope without nodes, and render is even called with a null renderer.
  com_clear(&game->world);
  makeHUD();
  hud->setHearts(3);
  frames(10, 100);
  // Three hearts put the target at 3500 ms, 500 for each of the seven lost, so after ten frames of
  // 100 ms the time is still on its way at 1000.
  EXPECT_EQ(hud->getHeartsTime(), 1000);
  hud->render(nullptr);
}

// --- Digits -------------------------------------------------------------------

struct DigitCase {
  const char* name;
  // Modes 0 and 1 show the score followed by the clock; mode 2 shows the clock in both halves. The
  // time is in milliseconds.
  int32_t mode;
  int32_t time;
  int32_t score;
  // Items 5..14.
  const char* shown;
};

class DigitTable : public HudTest, public ::testing::WithParamInterface<DigitCase> {};

// The expected string has one character for each of items 5 to 14, so item i is compared with
// character i - 5. Items 5 to 9 show the score and 10 to 14 the clock: 123456 keeps its last five
// digits, 23456, and 61000 ms reads 01:01. In mode 2, 754000 ms is 12 * 60 + 34 seconds, giving
// 12:34 twice.
TEST_P(DigitTable, ShowTheScoreAndTheClock) {
  const DigitCase& c = GetParam();
  session.gameMode = c.mode;
  session.missionScore = c.score;
  game->time = c.time;
  makeHUD();
  EXPECT_EQ(shown(), c.shown);
  for (int32_t i = 5; i <= 14; ++i) EXPECT_EQ(labelText(hud.get(), i), std::string(1, c.shown[i - 5])) << "item " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, DigitTable,
                         ::testing::Values(DigitCase{"LastSecondOfTheHour", 0, 3599000, 0, "0000059:59"},
                                           DigitCase{"Zero", 1, 0, 0, "0000000:00"},
                                           DigitCase{"FiveLowestDigitsOfTheScore", 0, 61000, 123456, "2345601:01"},
                                           DigitCase{"TimeAttackShowsTheTimeTwice", 2, 754000, 999, "12:3412:34"}),
                         [](const ::testing::TestParamInfo<DigitCase>& info) { return info.param.name; });

// A changed digit is swapped in two stages: the item is hidden with its old text, and only when
// its animation has ended is the new text written and the item shown again. Writing the text at
// once would make the digit jump while it is still visible.
TEST_F(HudTest, ADigitThatChangesHidesItsItemAndShowsTheNewTextOnceIdle) {
  makeHUD();
  frames(3, 100);
  // 1023 is ten set bits, one for each of items 5 to 14, with bit item - 5. Item 9 is therefore
  // bit 4 below.
  ASSERT_EQ(hud->getDigitVisibility(), 1023);
  session.missionScore = 7;
  frames(1, 100);
  // Item 9 (the units) starts hiding with its old text.
  EXPECT_EQ(hud->getDigitVisibility() & (1 << 4), 0);
  EXPECT_EQ(labelText(hud.get(), 9), "0");
  EXPECT_TRUE(hud->getItems()->isItemActive(9));
  frames(2, 100);
  EXPECT_EQ(labelText(hud.get(), 9), "0");
  // Idle after its 300 ms: the new text is written and the item shows.
  frames(2, 100);
  EXPECT_EQ(labelText(hud.get(), 9), "7");
  EXPECT_NE(hud->getDigitVisibility() & (1 << 4), 0);
  // The tens digit is 0 in both scores.
  EXPECT_EQ(labelText(hud.get(), 8), "0");
}

// --- Hearts and gauge ---------------------------------------------------------

TEST_F(HudTest, HeartsTargetsAndTheirAnimationLandExactly) {
  // The hearts are kept as a time in their animation, 500 ms for each lost heart: ten hearts are
  // 0, eight 1000, six 2000 and none 5000. setHearts only moves the target and lets the frames run
  // towards it, while showHearts places the time at once.
  makeHUD();
  hud->setHearts(10);
  EXPECT_EQ(hud->getHeartsTarget(), 0);
  hud->setHearts(0);
  EXPECT_EQ(hud->getHeartsTarget(), 5000);
  hud->showHearts(8);
  EXPECT_EQ(hud->getHeartsTime(), 1000);
  EXPECT_FALSE(hud->isHeartsAnimating());
  hud->setHearts(6);
  // Two hearts: 1000 ms at 1 ms a millisecond, in 70 ms frames.
  int32_t frameCount = 0;
  // The bound of 100 frames ends the loop even if the animation never lands.
  while (hud->isHeartsAnimating() && frameCount < 100) {
    frames(1, 70);
    ++frameCount;
  }
  // Fourteen frames of 70 ms cover 980 of the 1000 ms. The fifteenth would reach 1050, so the time
  // has to be held at the target to end on exactly 2000.
  EXPECT_EQ(frameCount, 15);
  EXPECT_EQ(hud->getHeartsTime(), 2000);
  hud->setHearts(10);
  // Regaining hearts runs the time backwards: the target is 0 again, and 30 ms take it from 2000
  // to 1970.
  frames(1, 30);
  EXPECT_EQ(hud->getHeartsTime(), 1970);
  EXPECT_TRUE(hud->isHeartsAnimating());
}

TEST_F(HudTest, TheHeartsNodeShowsOneHeartFewerEvery500Milliseconds) {
  makeHUD();
  com_Ref<m3g_Node> hearts;
  hud->findNode(hearts.slot(), u"Hearts");
  ASSERT_TRUE(hearts);
  // Counts the children of the Hearts node with rendering enabled, so the check is on what the
  // scene would draw and not on the HUD's own counter.
  auto visible = [&]() {
    int32_t count = 0;
    for (int32_t i = 0; i < ap_UtilsM3G::getChildCount(static_cast<m3g_Group*>(hearts.get())); ++i) {
      com_Ref<m3g_Node> child;
      ap_UtilsM3G::getChild(child.slot(), static_cast<m3g_Group*>(hearts.get()), i);
      if (child->isRenderingEnabled()) ++count;
    }
    return count;
  };
  hud->showHearts(10);
  EXPECT_EQ(visible(), 10);
  hud->showHearts(3);
  EXPECT_EQ(visible(), 3);
  hud->showHearts(0);
  EXPECT_EQ(visible(), 0);
}

// A full gauge is 10000. With three waves, whole steps of 10000 / 3 = 3333 add up to 9999, while 3
// * 10000 / 3 is 10000. The test pins both results: progress during play stops at 9999, and a HUD
// loaded from that state stands at 10000.
TEST_F(HudTest, AGaugeOfThreeWavesTargets9999WhileALoadPlacesIt10000) {
  game->progressMax = 3;
  makeHUD();
  EXPECT_EQ(hud->getWave().current, 0);
  game->progress = 3;
  hud->updateProgress();
  EXPECT_EQ(hud->getWave().to, 9999);
  frames(200, 100);
  EXPECT_EQ(hud->getWave().current, 9999);
  com_Ref<com_ByteArray> saved = hudRecord(hud.get());
  com_Ref<ap_GameHUD> loaded(new ap_GameHUD(game.get(), &session));
  loaded->initAfterListener();
  EXPECT_TRUE(loadHudRecord(loaded.get(), saved.get()));
  EXPECT_EQ(loaded->getWave().current, 10000);
  EXPECT_EQ(loaded->getWave().to, 10000);
  loaded->release();
}

TEST_F(HudTest, ProgressPastTheMaximumChangesNothingAndNoMaximumFillsTheGauge) {
  game->progressMax = 4;
  game->progress = 1;
  makeHUD();
  // One wave of four is 2500, and it is in place without a frame having run, because the gauge
  // starts at the game's progress.
  EXPECT_EQ(hud->getWave().current, 2500);
  game->progress = 5;
  hud->updateProgress();
  EXPECT_EQ(hud->getWave().to, 2500);
  game->progressMax = 0;
  hud->updateProgress();
  // With a maximum of 0 there is no share to compute. The gauge is full at once, without
  // animating.
  EXPECT_EQ(hud->getWave().current, 10000);
}

// Icon i belongs to kind i + 2, so kinds 2 to 7 light icons 0 to 5 one at a time, and kinds 0, 1
// and 8 leave all six dark.
TEST_F(HudTest, ABonusKindShowsExactlyItsIcon) {
  makeHUD();
  for (int32_t kind = 0; kind <= 8; ++kind) {
    hud->showBonusKind(kind);
    for (int32_t i = 0; i < 6; ++i)
      EXPECT_EQ(hud->getBonusIcon(i)->isRenderingEnabled(), kind == i + 2) << kind << " " << i;
  }
}

// --- Depth slider -------------------------------------------------------------

struct SliderCase {
  const char* name;
  float value;
  int32_t depth;
};

class SliderTable : public HudTest, public ::testing::WithParamInterface<SliderCase> {};

// The slider's values from 0.2429 to 0.71905 map linearly to depths 0 to 300, rounded to the
// nearest and held to that range. For 0.4810 this is 0.2381 / 0.47615 * 300, about 150.02, so 150.
// Each case must give a depth other than DefaultDepth: a value that maps to the current depth
// writes nothing, and the single repaint expected here would not come.
TEST_P(SliderTable, MapsTheValueToADepthAndWritesTheSetting) {
  const SliderCase& c = GetParam();
  makeHUD();
  ASSERT_EQ(hud->getDepth(), ap_Settings::DefaultDepth);
  hud->getItems()->getItem(2)->value = c.value;
  const int32_t repaints = session.repaints;
  hud->applySlider();
  EXPECT_EQ(hud->getDepth(), c.depth);
  EXPECT_EQ(settings.stereoDepth, c.depth);
  EXPECT_EQ(ap_RES::getStereoDepth(), c.depth);
  EXPECT_EQ(session.repaints, repaints + 1);
  // The knob hangs 9.63 units below its loaded place at depth 0.
  m3g_Transform knob;
  hud->getKnob()->getTransform(&knob);
  // Element 7 of the row-major matrix is the y translation. At depth 150 the knob is at -4.815, at
  // depth 300 at 0.
  EXPECT_NEAR(knob.m[7], (c.depth - 300) * 9.63f / 300.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SliderTable,
    ::testing::Values(SliderCase{"TopOfTheRange", 0.71905f, 300},
                      // 299.97: the nearest depth, not the cut 299.
                      SliderCase{"MarkedTop", 0.7190f, 300}, SliderCase{"BottomOfTheRange", 0.2429f, 0},
                      SliderCase{"Middle", 0.4810f, 150},
                      // 149.4 and 149.59.
                      SliderCase{"BelowAHalfGoesDown", 0.4800f, 149}, SliderCase{"AboveAHalfGoesUp", 0.4803f, 150},
                      SliderCase{"BeyondTheTopIsHeld", 3.0f, 300}, SliderCase{"BelowTheBottomIsHeld", -1.0f, 0},
                      SliderCase{"NotANumberIsTheBottom", std::nanf(""), 0}),
    [](const ::testing::TestParamInfo<SliderCase>& info) { return info.param.name; });

TEST_F(HudTest, ASliderValueMappingToTheCurrentDepthWritesNothing) {
  // Set before makeHUD, so the HUD starts at 300. The 77 and 55 written afterwards are markers
  // that differ from each other and from 300: any write by applySlider would replace them.
  settings.stereoDepth = 300;
  makeHUD();
  ASSERT_EQ(hud->getDepth(), 300);
  settings.stereoDepth = 77;
  ap_RES::setStereoDepth(55);
  hud->getItems()->getItem(2)->value = 0.71905f;
  const int32_t repaints = session.repaints;
  hud->applySlider();
  EXPECT_EQ(settings.stereoDepth, 77);
  EXPECT_EQ(ap_RES::getStereoDepth(), 55);
  EXPECT_EQ(session.repaints, repaints);
  EXPECT_FALSE(hud->setDepth(300));
  // setDepth holds its argument to the range before comparing: 900 becomes 300, which is no
  // change, while -4 becomes 0 and is one.
  EXPECT_FALSE(hud->setDepth(900));
  EXPECT_TRUE(hud->setDepth(-4));
  EXPECT_EQ(hud->getDepth(), 0);
}

// Item 1 toggles the slider. Opening it sends the game state 6 and closing it state 0, whether by
// a click or because stereo went off; item 0 sends state 5.
TEST_F(HudTest, TheThreeDButtonOpensAndClosesTheSliderAndFreezesTheGame) {
  RecordingSounds sounds;
  RecordingVibration vibration;
  session.sound = &sounds;
  session.vibration = &vibration;
  session.stereo = true;
  makeHUD();
  hud->setHearts(4);
  hud->onItemClicked(1);
  EXPECT_TRUE(hud->isSliderOpen());
  EXPECT_EQ(game->states, std::vector<int32_t>{6});
  ASSERT_EQ(sounds.plays.size(), 1u);
  EXPECT_EQ(sounds.plays[0].id, 68);
  EXPECT_EQ(vibration.patterns, std::vector<int32_t>{0});
  EXPECT_TRUE(hud->isItemEnabled(2));
  // While open the hearts, gauge and digits stand still.
  frames(10, 100);
  // The target is 3000 ms, yet a second of frames leaves the hearts at 0. Once the slider is
  // closed, the same second moves them to 1000.
  EXPECT_EQ(hud->getHeartsTime(), 0);
  hud->onItemClicked(1);
  EXPECT_FALSE(hud->isSliderOpen());
  EXPECT_EQ(game->states, (std::vector<int32_t>{6, 0}));
  frames(10, 100);
  EXPECT_EQ(hud->getHeartsTime(), 1000);
  // Stereo switched off while it is open closes it at the next frame.
  hud->onItemClicked(1);
  session.stereo = false;
  frames(1, 100);
  EXPECT_FALSE(hud->isSliderOpen());
  EXPECT_EQ(game->states.back(), 0);
  hud->onItemClicked(0);
  EXPECT_EQ(game->states.back(), 5);
  // Four sounds: three clicks on item 1 and one on item 0. The closing caused by stereo going off
  // adds none, and neither does the click on item 7.
  EXPECT_EQ(sounds.plays.size(), 4u);
  hud->onItemClicked(7);
  EXPECT_EQ(sounds.plays.size(), 4u);
  // The recorders are locals of this test while the session belongs to the fixture, so the
  // pointers are cleared before they would dangle.
  session.sound = nullptr;
  session.vibration = nullptr;
}

// --- Side scrolling and indicators --------------------------------------------

struct EdgeCase {
  const char* name;
  int32_t x;
  float velocity;
};

class EdgeTable : public HudTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeTable, ThePointerAtAnEdgeScrollsThePlayer) {
  makeHUD();
  // A velocity that no case expects, so the cases ending at 0 prove that pointerMoved resets it.
  hud->setSideVelocity(1.0f);
  hud->pointerMoved(GetParam().x, 360);
  EXPECT_FLOAT_EQ(hud->getSideVelocity(), GetParam().velocity);
}

INSTANTIATE_TEST_SUITE_P(Table, EdgeTable,
                         ::testing::Values(EdgeCase{"LeftEdge", 0, 3.5f}, EdgeCase{"JustInsideLeft", 31, 3.5f},
                                           EdgeCase{"ExactlyMinus095", 32, 0.0f}, EdgeCase{"Centre", 640, 0.0f},
                                           EdgeCase{"JustInsideRight", 1247, 0.0f}, EdgeCase{"RightEdge", 1279, -3.5f}),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

TEST_F(HudTest, TheMemoryLevelDoesNotScroll) {
  session.curLevel = 15;
  makeHUD();
  hud->pointerMoved(0, 360);
  EXPECT_FLOAT_EQ(hud->getSideVelocity(), 0.0f);
  frames(5, 100);
  EXPECT_FLOAT_EQ(hud->getSidePosition(), 0.0f);
}

TEST_F(HudTest, AtTheSideMaximumTheLeftHintFadesWhileTheRightStaysAsLongAsItMoves) {
  makeHUD();
  hud->pointerMoved(0, 360);
  EXPECT_EQ(hud->getIndicator(0).target, 127);
  EXPECT_EQ(hud->getIndicator(1).target, 127);
  frames(3, 100);
  // 3.5 a second over 300 ms would be 1.05. The position is held to 1, which is also what the
  // expected expression yields.
  EXPECT_NEAR(hud->getSidePosition(), 1.05f - 0.0f > 1.0f ? 1.0f : 1.05f, 1e-5f);
  EXPECT_NEAR(game->offset, hud->getSidePosition(), 1e-6f);
  // Clamped: it stopped; pushed again it keeps moving against the end.
  hud->pointerMoved(0, 360);
  EXPECT_FLOAT_EQ(hud->getSidePosition(), 1.0f);
  EXPECT_EQ(hud->getIndicator(0).target, 0);
  EXPECT_EQ(hud->getIndicator(1).target, 127);
  hud->pointerMoved(640, 360);
  EXPECT_EQ(hud->getIndicator(0).target, 0);
  EXPECT_EQ(hud->getIndicator(1).target, 0);
}

// Plays the part of the game's objects: the walk reports an enemy for the left-hand walker only.
// Indicator 2 must then fade in and pulse while indicator 3 stays at 0.
TEST_F(HudTest, AnEnemyOffTheViewPulsesItsIndicatorBetween63And175) {
  bool left = true;
  game->walk = [&](ap_GameObjectsWalker*) {
    WalkEnemyArrowVisible* w = hud->getWalker();
    w->found = (w->side == WalkEnemyArrowVisible::Left) == left;
  };
  makeHUD();
  int32_t low = 1000, high = -1;
  bool reached = false;
  for (int32_t i = 0; i < 400; ++i) {
    frames(1, 20);
    const int32_t a = hud->getIndicator(2).alpha;
    // Takes the state before this frame. The frame in which alpha first reaches 63 was still moved
    // at the fast speed, so the slow one is expected only from the next frame on.
    const bool pulsing = reached;
    if (a >= 63) reached = true;
    if (pulsing) {
      low = std::min(low, a);
      high = std::max(high, a);
      // Fading in below 63 is fast, the pulse slow.
      EXPECT_FLOAT_EQ(hud->getIndicator(2).speed, 0.15f) << i << " alpha " << a;
    } else {
      EXPECT_FLOAT_EQ(hud->getIndicator(2).speed, 0.7f) << i;
    }
    EXPECT_EQ(hud->getIndicator(3).alpha, 0);
  }
  // At 0.15 a millisecond, a 20 ms frame moves alpha by 3, and the 112 between the ends takes
  // about 750 ms. The 400 frames last 8 seconds, enough for several pulses, so both ends are met
  // exactly.
  EXPECT_EQ(low, 63);
  EXPECT_EQ(high, 175);
  // A cinematic hides it without asking the objects.
  game->cinematic = true;
  const int32_t walks = game->walks;
  frames(1, 20);
  EXPECT_EQ(game->walks, walks);
  EXPECT_EQ(hud->getIndicator(2).target, 0);
  EXPECT_FLOAT_EQ(hud->getIndicator(2).speed, 0.7f);
  // Two seconds are far more than the 250 ms that even an alpha of 175 needs to fade at 0.7 a
  // millisecond.
  frames(100, 20);
  EXPECT_EQ(hud->getIndicator(2).alpha, 0);
  EXPECT_FLOAT_EQ(hud->getIndicator(2).speed, 0.7f);
  // The indicator's colour is white with its alpha (grey on level 14).
  EXPECT_EQ(hud->getIndicator(2).material->getColor(m3g_Material::DIFFUSE) & 0xFFFFFF, 0xFFFFFF);
}

TEST_F(HudTest, TheUpdateFlagAndAFollowingCameraHideTheEnemyIndicators) {
  game->walk = [&](ap_GameObjectsWalker*) { hud->getWalker()->found = true; };
  game->updateFlag = true;
  makeHUD();
  frames(5, 20);
  EXPECT_EQ(game->walks, 0);
  game->updateFlag = false;
  game->following = true;
  frames(5, 20);
  EXPECT_EQ(game->walks, 0);
  game->following = false;
  frames(1, 20);
  // One frame asks the objects twice, once for each side.
  EXPECT_EQ(game->walks, 2);
}

TEST_F(HudTest, ListenerAnswersForEveryItem) {
  makeHUD();
  // Numbers outside items 0 to 14 are answered with true.
  EXPECT_TRUE(hud->isItemEnabled(-1));
  EXPECT_TRUE(hud->isItemEnabled(15));
  EXPECT_TRUE(hud->isItemEnabled(0));
  EXPECT_FALSE(hud->isItemEnabled(1));
  EXPECT_FALSE(hud->isItemEnabled(2));
  EXPECT_TRUE(hud->isItemEnabled(5));
  // The countdown shows only in the bonus game.
  EXPECT_FALSE(hud->isItemEnabled(10));
  session.gameMode = 3;
  EXPECT_TRUE(hud->isItemEnabled(10));
}

// Seven hearts come back as 1500 ms, and the side position is restored without its velocity, so a
// loaded game does not go on scrolling. The bonus count of 3 comes from the game's bow value.
TEST_F(HudTest, ASavedHudLoadsBackItsHeartsSideAndBonus) {
  game->bow = 3;
  makeHUD();
  hud->showHearts(7);
  hud->showBonusKind(5);
  hud->pointerMoved(1279, 360);
  frames(2, 100);
  com_Ref<com_ByteArray> saved = hudRecord(hud.get());
  com_Ref<ap_GameHUD> loaded(new ap_GameHUD(game.get(), &session));
  loaded->initAfterListener();
  EXPECT_TRUE(loadHudRecord(loaded.get(), saved.get()));
  EXPECT_EQ(loaded->getHeartsTime(), 1500);
  EXPECT_FLOAT_EQ(loaded->getSidePosition(), hud->getSidePosition());
  EXPECT_FLOAT_EQ(loaded->getSideVelocity(), 0.0f);
  EXPECT_EQ(loaded->getBonusKind(), 5);
  EXPECT_EQ(loaded->getBonusCount(), 3);
  EXPECT_EQ(loaded->getShownBonusCount(), 3);
  // Kind 5 is icon 3, as the icons start at kind 2.
  EXPECT_TRUE(loaded->getBonusIcon(3)->isRenderingEnabled());
  EXPECT_EQ(labelText(loaded.get(), 4), "3");
  // A load places the bonus panel and counter at their ends, so the record
  // settles after one load: loaded and saved again, it stays the same.
  com_Ref<com_ByteArray> again = hudRecord(loaded.get());
  // Only the lengths of the first two records are compared, because the first load may change
  // bytes. The byte by byte check is between the second and third records.
  ASSERT_EQ(again->length(), saved->length());
  com_Ref<ap_GameHUD> third(new ap_GameHUD(game.get(), &session));
  third->initAfterListener();
  EXPECT_TRUE(loadHudRecord(third.get(), again.get()));
  com_Ref<com_ByteArray> settled = hudRecord(third.get());
  ASSERT_EQ(settled->length(), again->length());
  for (int32_t i = 0; i < again->length(); ++i) EXPECT_EQ(settled->data()[i], again->data()[i]) << "byte " << i;
  third->release();
  loaded->release();
}

// The record begins with the side position, the hearts time and the hearts target. Here they are
// not a number, too large and negative, and are held to 0, 10000 and 0. The data ends after these
// three values, so reading the rest runs past the end and marks the stream, which makes the load
// report failure although the held values stay in the HUD.
TEST_F(HudTest, ADamagedRecordIsHeldToItsRangesAndMarksTheStream) {
  makeHUD();
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  out->writeFloat(std::nanf(""));
  out->writeInt(20000);
  out->writeInt(-5);
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  EXPECT_FALSE(loadHudRecord(hud.get(), array.get()));
  EXPECT_FLOAT_EQ(hud->getSidePosition(), 0.0f);
  EXPECT_EQ(hud->getHeartsTime(), 10000);
  EXPECT_EQ(hud->getHeartsTarget(), 0);
}
