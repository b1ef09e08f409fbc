/*
 * Drives the options menu through a canvas and checks what it does to settings, sound, scene and
 * menu stack. The base fixture gets a small scene built as text, and showOptions shows the menu
 * and lets it settle before a test clicks, presses or ticks. Results are then read from the
 * settings, the recorders, the scene nodes or the current menu. Items are addressed by their index
 * in the scene's table, as a number or through a constant of ap_MenuOptions. Timing tests advance
 * in ticks of a chosen length, so their limits can be counted in frames. The still-line tests
 * share file-level variables with plain callbacks, which their fixture resets and unhooks around
 * each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "OwnMenusTest.h"
#include "ap_MenuNodes.h"
#include "ap_MenuOptions.h"
#include "ap_MenuQuestion.h"
#include "ap_Settings.h"
#include "ap_TextLabel.h"
#include "common/com_Cast.h"
#include "common/com_LogSink.h"
#include "jgp_Window.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"
#include "m3g/mid_Graphics.h"

namespace {

// The options scene: the twelve items in rows of four, the drum
// "rotate_me" with the anchors "place_01".."place_03", the widgets, the
// blob under a group of its own, the reset label's anchor and the volume
// slider "volume" (the bar's animation node, not animated).
std::string optionsScene() {
  struct Item {
    const char* touch;
    const char* anim;
  };
  // The position in this table is the item index the tests use: 1 is the music switch, 10 the swap
  // switch. A row put in the middle would shift the numbers behind it, including those in the
  // switch table below.
  static const Item Items[12] = {{"touch_back", "anim_back"},
                                 {"touch_music", "switch-on-off-1"},
                                 {"touch_sound", "switch-on-off-2"},
                                 {"touch_vibration", "switch-on-off-03"},
                                 {"touch_marker", "switch-on-off-05"},
                                 {"touch_reset", "gear"},
                                 {"touch_volume_minus", "button_minus"},
                                 {"touch_volume_plus", "button_plus"},
                                 {"touch_volume", "volume"},
                                 {"touch_3d", "switch-on-off-04"},
                                 {"touch_swap", "switch-on-off-06"},
                                 {"touch_3dsound", "switch-on-off-07"}};
  std::string text = sceneBasics();
  std::string children = "@cam";
  for (int i = 0; i < 12; ++i) {
    const std::string id = std::to_string(i);
    // Column i % 4 and row i / 4 place the item: touch_3d, index 9, lands at x = -3 + 2 * 1 = -1
    // and y = 2 - 2 * 2 = -2. The last argument is false for index 8 alone, the volume slider.
    text += touchAndAnim(id, Items[i].touch, Items[i].anim, -3.0f + 2.0f * static_cast<float>(i % 4),
                         2.0f - 2.0f * static_cast<float>(i / 4), i != 8);
    children += childrenOf(id, true);
  }
  text += "vertexbuffer @vbs positions=@quad scale=0.004\n";
  text += "mesh @reset name=text_reset buffer=@vbs submeshes=@ib:@ap\n";
  text += "mesh @blob name=scroller_blob buffer=@vbs submeshes=@ib:@ap tracks=@trk\n";
  text += "group @blobg name=blob_bar children=@blob\n";
  text += "group @p1 name=place_01 translation=0,3,0\n";
  text += "group @p2 name=place_02 translation=0,2,0\n";
  text += "group @p3 name=place_03 translation=0,1,0\n";
  // The anchors are children of the drum, so turning the drum turns them too, while the three
  // widgets hang directly under the world.
  text += "group @drum name=rotate_me children=@p1,@p2,@p3\n";
  text += "mesh @wm name=place_music buffer=@vbs submeshes=@ib:@ap\n";
  text += "mesh @ws name=place_sound buffer=@vbs submeshes=@ib:@ap\n";
  text += "mesh @wv name=place_vibration buffer=@vbs submeshes=@ib:@ap\n";
  children += ",@reset,@blobg,@drum,@wm,@ws,@wv";
  // Comes last because the child list is complete only here; a node left out of it would not be
  // part of the world.
  text += "world @world children=" + children + " camera=@cam\n";
  return text;
}

class MenuOptionsTest : public OwnMenuFixture {
 protected:
  void SetUp() override {
    OwnMenuFixture::SetUp();
    // The base SetUp has to run first, and the scene must be in place before a test shows the
    // menu.
    source->put("/data/mop.m3g", m3gBytes(optionsScene()));
    startWithRecorders();
  }
  ap_MenuOptions* showOptions(int32_t entry = 2) {
    ap_MenuOptions* options = show<ap_MenuOptions>(ap_MenuOptions::Id, entry);
    settle(options);
    return options;
  }
  ap_Settings* settings() { return midlet->getSettings(); }
  // The local reference ends with the call, so the caller gets a bare pointer and depends on the
  // root window being held elsewhere.
  static jgp_RootWindow* root() {
    com_Ref<jgp_RootWindow> r;
    jgp_RootWindow::get(r.slot());
    return r.get();
  }
  // Sends the origin through the slider's own transform, which leaves its translation; v[0] is
  // then how far the bar stands along x.
  float sliderX(ap_MenuOptions* options) {
    m3g_Transform t;
    options->getSlider()->getTransform(&t);
    float v[4] = {0, 0, 0, 1};
    t.transform(v);
    return v[0];
  }
};

TEST_F(MenuOptionsTest, ShowingBindsTheSceneAndShowsTheSettings) {
  // Set before the menu is shown, because the test checks that showing reads the settings. Music
  // off and marker on must come out as item 1 unchecked and item 4 checked; item 2, sound, is left
  // as the fixture has it.
  settings()->music = 0;
  settings()->aimingMarker = 1;
  ap_MenuOptions* options = showOptions();
  ASSERT_NE(options->getScene(), nullptr);
  EXPECT_FALSE(options->getItems()->getItem(1)->checked);
  EXPECT_TRUE(options->getItems()->getItem(4)->checked);
  EXPECT_TRUE(options->getItems()->getItem(2)->checked);
  // No vibration device on the TV: two entries on the drum.
  EXPECT_EQ(options->getBinderCount(), 2);
  EXPECT_EQ(options->getScroller()->getMax(), 24.0f);
  // The volume the sound service has is shown: 0.012 scene units a point.
  EXPECT_EQ(options->getCurrentVolume(), sound->getVolume());
  // At volume 50, for example, the bar stands at 0.012 * 50 = 0.6.
  EXPECT_NEAR(sliderX(options), 0.012f * static_cast<float>(sound->getVolume()), 1e-4f);
}

struct SwitchCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores, as gtest demands.
  const char* name;
  int32_t item;
  // A pointer to member lets one test body read and compare a different setting for each row.
  uint8_t ap_Settings::*field;
  std::vector<std::string> soundCalls;
};

class SwitchTest : public MenuOptionsTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, EachSwitchWritesItsSettingAndTogglesBack) {
  const SwitchCase& c = GetParam();
  ap_MenuOptions* options = showOptions();
  const uint8_t before = settings()->*c.field;
  // Drops what was recorded before the click, so the comparison below covers this one click.
  sound->calls.clear();
  click(options, c.item);
  EXPECT_EQ(settings()->*c.field, before != 0 ? 0 : 1);
  std::vector<std::string> effects = soundCalls("play");
  std::vector<std::string> music = soundCalls("music");
  std::vector<std::string> stops = soundCalls("stop music");
  // Calls are joined by kind: plays, then music, then stops. The comparison therefore checks which
  // calls came and how many, but not the order between kinds.
  std::vector<std::string> seen = effects;
  seen.insert(seen.end(), music.begin(), music.end());
  seen.insert(seen.end(), stops.begin(), stops.end());
  EXPECT_EQ(seen, c.soundCalls);
  click(options, c.item);
  EXPECT_EQ(settings()->*c.field, before);
}

// Turning music off must also stop it, hence the second call in that row, which relies on music
// being on at the start. The vibration switch still works as an item although the drum has no
// entry for it. Stereo is missing because it is set through a mode and has its own test.
INSTANTIATE_TEST_SUITE_P(Table, SwitchTest,
                         ::testing::Values(SwitchCase{"Music", 1, &ap_Settings::music, {"play 68 68", "stop music"}},
                                           SwitchCase{"Sound", 2, &ap_Settings::soundEffects, {"play 68 68"}},
                                           SwitchCase{"Vibration", 3, &ap_Settings::vibration, {"play 68 68"}},
                                           SwitchCase{"Marker", 4, &ap_Settings::aimingMarker, {"play 68 68"}},
                                           SwitchCase{"Swap", 10, &ap_Settings::channelSwap, {"play 68 68"}},
                                           SwitchCase{"Sound3D", 11, &ap_Settings::sound3D, {"play 68 68"}}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(MenuOptionsTest, TheSwapSwitchReachesTheMediaChannels) {
  ap_MenuOptions* options = showOptions();
  click(options, ap_MenuOptions::Swap);
  EXPECT_EQ(settings()->channelSwap, 1);
  // Calling back() on an empty vector is undefined, so the test ends here if no swap was recorded.
  ASSERT_FALSE(platform->media.swaps.empty());
  EXPECT_TRUE(platform->media.swaps.back());
  click(options, ap_MenuOptions::Swap);
  EXPECT_FALSE(platform->media.swaps.back());
}

TEST_F(MenuOptionsTest, TheStereoSwitchSetsTheDisplayAndFollowsOutsideChanges) {
  ap_MenuOptions* options = showOptions();
  click(options, ap_MenuOptions::Stereo);
  EXPECT_EQ(settings()->getStereoMode(), 1);
  EXPECT_EQ(kwtvGL::isStereoOn(), 1);
  EXPECT_TRUE(options->getItems()->getItem(ap_MenuOptions::Stereo)->checked);
  // The star key (or anything else) switches stereo off while shown: the
  // switch follows on the next tick.
  settings()->setStereoMode(0);
  tick(20);
  EXPECT_FALSE(options->getItems()->getItem(ap_MenuOptions::Stereo)->checked);
  // The click must start from the state the outside change left: mode 0 becomes 1. A switch still
  // holding its old value would turn stereo off instead.
  click(options, ap_MenuOptions::Stereo);
  EXPECT_EQ(settings()->getStereoMode(), 1);
}

// Scripted runs save the options once the switches they toggled stand
// still; the line that says so waits for the toggle's last frame to be on
// the screen, and comes once for each count of inputs.
std::vector<std::string> stillLines;
void keepStillLine(const char* line) {
  if (std::string(line).find("-still-after-") != std::string::npos) stillLines.emplace_back(line);
}
// Stands for the count the canvas asks for. Press and release do not raise it; the tests set it by
// hand before the input, so that the next frame already sees the new count.
int32_t inputsTaken = 0;
int32_t takenInputs() { return inputsTaken; }

class MenuOptionsStillTest : public MenuOptionsTest {
 protected:
  void SetUp() override {
    MenuOptionsTest::SetUp();
    stillLines.clear();
    inputsTaken = 0;
    com_setLogLineSink(&keepStillLine);
    ap_APGameCanvas::setInputCount(&takenInputs);
  }
  // Unhooks the callbacks before the base fixture goes, so that nothing logged during its teardown
  // or by a later test lands in stillLines.
  void TearDown() override {
    ap_APGameCanvas::setInputCount(nullptr);
    com_setLogLineSink(nullptr);
    MenuOptionsTest::TearDown();
  }
  // One frame as the shell drives the canvas: it repaints every frame.
  void frame(int32_t ms) {
    canvas()->requestRepaint();
    tick(ms);
  }
  static std::string line(int32_t inputs) {
    return "Menu - menu-7-still-after-" + std::to_string(inputs) + "-inputs-shown";
  }
};

TEST_F(MenuOptionsStillTest, AToggledSwitchIsLoggedStillOnceTheFrameAfterItsToggleEndedIsPresented) {
  ap_MenuOptions* options = showOptions();
  frame(50);
  frame(50);
  frame(50);
  EXPECT_EQ(stillLines, std::vector<std::string>{line(0)});
  // A switch's press moves nothing.
  inputsTaken = 1;
  press(options, ap_MenuOptions::Stereo);
  frame(20);
  EXPECT_EQ(stillLines.size(), 1u);
  frame(20);
  EXPECT_EQ(stillLines.size(), 1u) << "the still frame is presented, but maybe not yet on the screen";
  frame(20);
  EXPECT_EQ(stillLines, (std::vector<std::string>{line(0), line(1)}));
  // Its release toggles it over 400 ms: eight frames of 50 ms, the eighth
  // painted at the end, presented after it, and on the screen once the
  // ninth is presented too.
  inputsTaken = 2;
  release(options, ap_MenuOptions::Stereo);
  const ap_MenuItem* toggle = options->getItems()->getItem(ap_MenuOptions::Stereo);
  // Seven frames make 350 ms, short of the 400 ms toggle; the eighth reaches exactly 400 and
  // finishes it. The line is due two frames later, with the tenth.
  for (int i = 1; i <= 7; ++i) {
    frame(50);
    EXPECT_FALSE(toggle->anim.finished) << "frame " << i;
  }
  frame(50);
  EXPECT_TRUE(toggle->anim.finished);
  EXPECT_EQ(stillLines.size(), 2u) << "the last toggle frame is not on the screen yet";
  frame(50);
  EXPECT_EQ(stillLines.size(), 2u) << "the last toggle frame is presented, but maybe not yet on the screen";
  frame(50);
  EXPECT_EQ(stillLines, (std::vector<std::string>{line(0), line(1), line(2)}));
  for (int i = 0; i < 5; ++i) frame(50);
  EXPECT_EQ(stillLines.size(), 3u) << "once for each count of inputs";
}

TEST_F(MenuOptionsStillTest, InputTakenWhileASwitchMovesIsLoggedWhenItStops) {
  ap_MenuOptions* options = showOptions();
  frame(50);
  frame(50);
  // Press and release in one step, as the shell hands over two queued
  // inputs: the sound switch toggles over 500 ms.
  inputsTaken = 2;
  press(options, ap_MenuOptions::Sound);
  release(options, ap_MenuOptions::Sound);
  frame(50);
  // A third input that moves nothing, taken while the toggle runs.
  inputsTaken = 3;
  // With the frame before, 300 of the 500 ms have passed, so the switch is still moving and no new
  // line may come.
  for (int i = 0; i < 5; ++i) frame(50);
  EXPECT_EQ(stillLines, std::vector<std::string>{line(0)});
  // The toggle ends with the tenth frame since the release, and the line follows two frames later,
  // with the twelfth, which is the last one here. It carries 3, the count at the time of rest; no
  // line for 2 appears.
  for (int i = 0; i < 6; ++i) frame(50);
  EXPECT_EQ(stillLines, (std::vector<std::string>{line(0), line(3)}));
  // Leaving: the options are not at rest, whatever their items do.
  inputsTaken = 4;
  options->setState(3);
  frame(50);
  frame(50);
  EXPECT_EQ(stillLines.size(), 2u);
}

// One tap is one step of ten points, so the bar moves 10 * 0.012 = 0.12. The recorders are cleared
// after showing, so that only the tap's own effects are checked.
TEST_F(MenuOptionsTest, AShortTapOnPlusRaisesTheVolumeByTenWithoutSound) {
  sound->setVolume(50);
  ap_MenuOptions* options = showOptions();
  const float x0 = sliderX(options);
  sound->calls.clear();
  vibration->patterns.clear();
  click(options, ap_MenuOptions::VolumePlus);
  EXPECT_EQ(sound->getVolume(), 60);
  EXPECT_EQ(options->getCurrentVolume(), 60);
  EXPECT_NEAR(sliderX(options) - x0, 0.12f, 1e-4f);
  EXPECT_TRUE(soundCalls("play").empty());
  EXPECT_TRUE(vibration->patterns.empty());
  click(options, ap_MenuOptions::VolumeMinus);
  EXPECT_EQ(sound->getVolume(), 50);
}

// With 20 ms ticks both limits fall exactly on a tick, which pins them as strict: nothing happens
// at 500 ms but a step comes at 520, and nothing 300 ms after that but a step at 320. The first
// step, on the tick after the press, is silent; each repeat plays one sound.
TEST_F(MenuOptionsTest, HoldingPlusRepeatsAfterHalfASecondThenEveryThreeHundredMs) {
  sound->setVolume(20);
  ap_MenuOptions* options = showOptions();
  sound->calls.clear();
  press(options, ap_MenuOptions::VolumePlus);
  tick(20);
  EXPECT_EQ(sound->getVolume(), 30);
  // 500 ms after the press nothing more; just past it the first repeat.
  for (int i = 0; i < 24; ++i) tick(20);  // 500 ms after the press
  EXPECT_EQ(sound->getVolume(), 30);
  tick(20);
  EXPECT_EQ(sound->getVolume(), 40);
  EXPECT_EQ(soundCalls("play"), std::vector<std::string>({"play 68 68"}));
  // The next one only more than 300 ms after that.
  for (int i = 0; i < 15; ++i) tick(20);
  EXPECT_EQ(sound->getVolume(), 40);
  tick(20);
  EXPECT_EQ(sound->getVolume(), 50);
  EXPECT_EQ(soundCalls("play").size(), 2u);
  release(options, ap_MenuOptions::VolumePlus);
  // A full second without a step shows that the release ended the repeating.
  for (int i = 0; i < 50; ++i) tick(20);
  EXPECT_EQ(sound->getVolume(), 50);
}

TEST_F(MenuOptionsTest, TheVolumeStopsAtAHundredAndFurtherStepsAreSilent) {
  sound->setVolume(95);
  ap_MenuOptions* options = showOptions();
  const float x0 = sliderX(options);
  sound->calls.clear();
  press(options, ap_MenuOptions::VolumePlus);
  // Holds for 1200 ms, long enough for several repeats. The first step is cut from 105 to 100, so
  // the bar moves 5 * 0.012 = 0.06, and the repeats change nothing and play nothing.
  for (int i = 0; i < 60; ++i) tick(20);
  release(options, ap_MenuOptions::VolumePlus);
  tick(20);
  EXPECT_EQ(sound->getVolume(), 100);
  EXPECT_NEAR(sliderX(options) - x0, 0.06f, 1e-4f);
  EXPECT_TRUE(soundCalls("play").empty());
}

// No tick runs between the notice and the check, so the menu must take over the new volume within
// the call itself.
TEST_F(MenuOptionsTest, AVolumeChangedElsewhereMovesTheBar) {
  sound->setVolume(40);
  ap_MenuOptions* options = showOptions();
  sound->setVolume(70);
  // The platform tells the service, which tells the menu.
  sound->onVolumeChanged();
  EXPECT_EQ(options->getCurrentVolume(), 70);
}

TEST_F(MenuOptionsTest, BackReturnsWithTheOpenersEntryState) {
  // The second round shows the options again after leaving them has dropped their scene.
  for (int32_t returnState : {2, 7}) {
    ap_MenuOptions* options = showOptions();
    options->setReturnState(returnState);
    menus()->getCurrentMenu();
    click(options, ap_MenuOptions::Back);
    settle(menus()->getCurrentMenu());
    EXPECT_EQ(menus()->getCurrentId(), 0);
    EXPECT_EQ(options->getScene(), nullptr);
  }
  // The pause menu's 11 enters as 2.
  com_Ref<ap_MenuBase> options;
  menus()->getMenu(options.slot(), ap_MenuOptions::Id);
  options->setEntryState(11);
  EXPECT_EQ(options->getEntryState(), 2);
  options->setEntryState(13);
  EXPECT_EQ(options->getEntryState(), 2);
}

// The hook is a plain function pointer, so the arguments are kept in statics. The -1 values differ
// from those expected, so a hook that was not called shows up as a failure.
struct AskedQuestion {
  static inline ap_MenuBase* menu = nullptr;
  static inline int32_t handler = -1, text = -1, entry = -1;
  static void record(ap_MenuBase* question, int32_t h, int32_t t, int32_t e) {
    menu = question;
    handler = h;
    text = t;
    entry = e;
  }
};

TEST_F(MenuOptionsTest, ResetAsksTheResetQuestion) {
  ap_MenuOptions::setQuestionSetup(&AskedQuestion::record);
  ap_MenuOptions* options = showOptions();
  click(options, ap_MenuOptions::Reset);
  // Leaving the options takes time, so this ticks until menu 4 is current, for at most 100 * 50
  // ms; a question that fails to come gives a failed check instead of an endless loop.
  for (int i = 0; i < 100 && menus()->getCurrentId() != 4; ++i) tick(50);
  ap_MenuOptions::setQuestionSetup(nullptr);
  EXPECT_EQ(menus()->getCurrentId(), 4);
  EXPECT_EQ(AskedQuestion::menu, menus()->getCurrentMenu());
  EXPECT_EQ(AskedQuestion::handler, 4);
  EXPECT_EQ(AskedQuestion::text, 10);
  EXPECT_EQ(AskedQuestion::entry, 2);
  // A question returns without growing the stack: back gives the options.
  menus()->goBack(2);
  EXPECT_EQ(menus()->getCurrentId(), ap_MenuOptions::Id);
}

// Runs without the hook of the previous test, so the question menu itself must end up with the
// same values: message 10, return state 2 and handler 4.
TEST_F(MenuOptionsTest, ResetHandsTheQuestionMenuItsResetQuestion) {
  ap_MenuOptions* options = showOptions();
  click(options, ap_MenuOptions::Reset);
  for (int i = 0; i < 100 && menus()->getCurrentId() != 4; ++i) tick(50);
  ASSERT_EQ(menus()->getCurrentId(), 4);
  auto* question = static_cast<ap_MenuQuestion*>(menus()->getCurrentMenu());
  // The pointer is used only past this check, since a failed ASSERT leaves the test.
  ASSERT_TRUE(com_isInstance<ap_MenuQuestion>(menus()->getCurrentMenu()));
  EXPECT_EQ(question->getMessageId(), 10);
  EXPECT_EQ(question->getReturnState(), 2);
  ASSERT_NE(question->getHandler(), nullptr);
  EXPECT_EQ(question->getHandler()->getId(), 4);
}

TEST_F(MenuOptionsTest, TheDrumTurnsWithTheScrollerAndCarriesItsWidgets) {
  ap_MenuOptions* options = showOptions();
  NodeBinder* music = options->getBinder(0);
  ASSERT_NE(music, nullptr);
  EXPECT_TRUE(music->isComplete());
  EXPECT_EQ(options->getBinder(2), nullptr);
  options->getScroller()->setPosition(12.0f);
  // The new position is set on the scroller; painting the canvas is what carries it over to the
  // drum.
  canvas()->paint(platform->graphics);
  m3g_Node* drum = nullptr;
  ap_findMenuNode(&drum, options->getScene(), u"rotate_me");
  ASSERT_NE(drum, nullptr);
  m3g_Transform t;
  drum->getTransform(&t);
  // A point straight up on the y axis: turned by 12 degrees it moves to x = -sin(12 degrees),
  // about -0.208, so the sign checks the direction too.
  float v[4] = {0, 1, 0, 1};
  t.transform(v);
  // 12 degrees about z.
  EXPECT_NEAR(v[0], -std::sin(12.0f * 3.14159265f / 180.0f), 1e-4f);
  // The lookup hands back a counted reference, which must be given up here.
  com_clear(&drum);
}

class BlobTest : public MenuOptionsTest, public ::testing::WithParamInterface<float> {};

// The blob's clip moves its x by one unit a second: the clip time it is
// animated to is read back from where it stands. The clip runs 2100 ms over
// ten scroll units per drum entry.
TEST_P(BlobTest, TheBlobPlaysItsClipAlongTheScroller) {
  ap_MenuOptions* options = showOptions();
  int32_t entries = 0;
  while (entries < 9 && options->getBinder(entries) != nullptr) ++entries;
  // Also keeps the divisor below from being zero.
  ASSERT_GT(entries, 0);
  options->getScroller()->setPosition(GetParam());
  canvas()->paint(platform->graphics);
  m3g_Node* blob = nullptr;
  ap_findMenuNode(&blob, options->getScene(), u"scroller_blob");
  ASSERT_NE(blob, nullptr);
  float at[3];
  blob->getTranslation(at);
  // Read back from the scroller instead of using the parameter, so the expectation follows the
  // position it really holds.
  const float position = options->getScroller()->position;
  // With two entries a scroll unit is 2100 / 20 = 105 ms, so position 12 gives 1260 ms and x =
  // 1.26. The cast cuts to whole milliseconds.
  const int32_t time = static_cast<int32_t>(2100.0f / (10.0f * static_cast<float>(entries)) * position);
  EXPECT_NEAR(at[0], static_cast<float>(time) / 1000.0f, 1e-4f) << "position " << position;
  com_clear(&blob);
}

INSTANTIATE_TEST_SUITE_P(Positions, BlobTest, ::testing::Values(0.0f, 7.0f, 12.0f, 24.0f));

// Saves a shown menu, loads the bytes into a fresh one and saves that again; equal bytes mean that
// nothing written was lost or changed on the way.
TEST_F(MenuOptionsTest, ASavedOptionsMenuComesBackWithItsItemsAndReturnState) {
  settings()->aimingMarker = 1;
  ap_MenuOptions* options = showOptions();
  options->setReturnState(7);
  Bytes saved;
  options->saveState(saved.out.get());
  const std::vector<uint8_t> bytes = saved.data();
  com_Ref<ap_MenuOptions> copy(new ap_MenuOptions(root()));
  copy->loadState(reader(bytes).get());
  EXPECT_EQ(copy->getReturnState(), 7);
  ASSERT_NE(copy->getScene(), nullptr);
  EXPECT_EQ(copy->getItems()->getItem(ap_MenuOptions::Marker)->checked,
            options->getItems()->getItem(ap_MenuOptions::Marker)->checked);
  Bytes again;
  copy->saveState(again.out.get());
  const std::vector<uint8_t> copied = again.data();
  // Must hold before the loop, which indexes both buffers by the first one's size.
  ASSERT_EQ(copied.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(copied[i], bytes[i]) << "at " << i;
  // Detaches the extra menu from its parent window while the reference still holds it.
  copy->setParent(nullptr);
  // A return state out of range is clamped and marks the stream.
  std::vector<uint8_t> damaged = bytes;
  // The return state is the last int of the stream, so it starts four bytes before the end. A
  // field saved after it would move this offset. The value 12 is one above the highest allowed,
  // 11.
  putInt(&damaged, damaged.size() - 4, 12);
  com_Ref<ap_MenuOptions> third(new ap_MenuOptions(root()));
  // Kept in a variable, unlike the reader above, because its error flag is asked for after
  // loading.
  com_Ref<mid_DataInputStream> in = reader(damaged);
  third->loadState(in.get());
  EXPECT_EQ(third->getReturnState(), 11);
  EXPECT_TRUE(in->hasError());
  third->setParent(nullptr);
}

}  // namespace
