// The menu root (which screen is shown, the shared pointer context, the
// per-frame order) and the splash screen's clock, on the generated scenes
// without a window.
#include "menu_Menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attr_Text.h"
#include "menu_SceneNodes.h"
#include "menu_Splash.h"
#include "menu_TestScreens.h"
#include "qv_AnimationTrack.h"
#include "qv_Scene.h"

namespace {

using menu_test::kControlsScene;

// A screen that writes what happens to it into a shared journal.
class JournalScreen : public menu::Screen {
 public:
  // The journal is held by reference and shared between screens, so its entries show the order of
  // calls across all of them. It must outlive the screen.
  JournalScreen(menu::TimeController& clock, TextDrawer& drawer, std::string name, std::vector<std::string>& journal)
      : Screen(clock, drawer), m_name(std::move(name)), m_journal(journal) {}
  // Writes its line before the base class runs, with the delta read from the shared clock, so the
  // entry proves that the clock had already ticked for this frame.
  void update() override {
    m_journal.push_back(m_name + " update " + std::to_string(timeController.frameDeltaMs()));
    Screen::update();
  }
  // Replaces the base handler without calling it: the test wants to know who was called, not what
  // a screen does with the pointer.
  void onPointerMove(const dk_PointerEvent* event) override {
    m_journal.push_back(m_name + " pointer " + std::to_string(event->x));
  }

 private:
  std::string m_name;
  std::vector<std::string>& m_journal;
};

class MenuRoot : public testing::Test {
 protected:
  void SetUp() override { menu_test::enterDataFolder(); }
  // Built at the first call, after SetUp has entered the data folder, and then shared by the
  // test's screens. As a fixture member it outlives the roots and screens that are local to a test
  // body.
  TextDrawer& drawer() {
    if (!m_drawer) m_drawer = std::make_unique<TextDrawer>(menu_test::kDefaultFont);
    return *m_drawer;
  }
  // The y is fixed at 10, so tests tell events apart by x.
  dk_PointerEvent pointerAt(int x) {
    dk_PointerEvent event{};
    event.x = x;
    event.y = 10;
    return event;
  }

  uint64_t nowMs = 50000;
  std::vector<std::string> journal;

 private:
  std::unique_ptr<TextDrawer> m_drawer;
};

TEST_F(MenuRoot, ShowingBHidesAAndGivesBTheMenusContext) {
  menu::Menu root([this] { return nowMs; });
  JournalScreen a(root.timeController, drawer(), "a", journal);
  JournalScreen b(root.timeController, drawer(), "b", journal);
  root.addScreen(&a);
  root.addScreen(&b);
  root.show(a);
  EXPECT_TRUE(a.isShown());
  EXPECT_FALSE(b.isShown());
  root.show(b);
  EXPECT_FALSE(a.isShown());
  EXPECT_TRUE(b.isShown());
  // Compares addresses: the screen must share the root's context object, not have an equal one of
  // its own.
  EXPECT_EQ(b.context.get(), root.context.get());
  // An unregistered screen is still shown, and hides every registered one.
  JournalScreen loose(root.timeController, drawer(), "loose", journal);
  root.show(loose);
  EXPECT_TRUE(loose.isShown());
  EXPECT_FALSE(b.isShown());
}

TEST_F(MenuRoot, PointerMoveReachesTheContextAndOnlyTheShownScreens) {
  menu::Menu root([this] { return nowMs; });
  JournalScreen a(root.timeController, drawer(), "a", journal);
  JournalScreen b(root.timeController, drawer(), "b", journal);
  root.addScreen(&a);
  root.addScreen(&b);
  dk_PointerEvent first = pointerAt(7);
  root.onPointerMove(&first);  // nothing shown: only the context
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(root.context->isPointerActive());
  EXPECT_EQ(root.context->getPointerPosition(), glm::ivec2(7, 10));
  // Clock time moves without an update here, so the context measures the age of the last move when
  // asked. At 499 ms the pointer is active, at 500 ms it no longer is.
  nowMs += 499;
  EXPECT_TRUE(root.context->isPointerActive());
  nowMs += 1;
  EXPECT_FALSE(root.context->isPointerActive());
  root.show(b);
  dk_PointerEvent second = pointerAt(9);
  root.onPointerMove(&second);
  // One entry: a is registered but hidden and gets nothing, and the first move, made before any
  // show, left no trace.
  EXPECT_EQ(journal, std::vector<std::string>{"b pointer 9"});
}

TEST_F(MenuRoot, EveryFrameTicksTheClockThenUpdatesAllScreensInOrder) {
  menu::Menu root([this] { return nowMs; });
  JournalScreen a(root.timeController, drawer(), "a", journal);
  JournalScreen b(root.timeController, drawer(), "b", journal);
  root.addScreen(&a);
  root.addScreen(&b);
  // Only b is shown, yet a is updated too and comes first: updates follow the order of
  // registration, not visibility.
  root.show(b);
  nowMs += 40;
  root.update();
  // A long pause is one large delta.
  nowMs += 5000;
  root.update();
  EXPECT_EQ(journal, (std::vector<std::string>{"a update 40", "b update 40", "a update 5000", "b update 5000"}));
}

TEST_F(MenuRoot, TablesLiveAsLongAsTheMenu) {
  {
    menu::Menu root([this] { return nowMs; });
    EXPECT_TRUE(_l10n.hasTables());
    EXPECT_TRUE(_l10n.isEnglish());
  }
  // The root was destroyed at the end of the block and took the tables with it.
  EXPECT_FALSE(_l10n.hasTables());
}

// A presenter configuration dressed with the chosen language's texts: the
// button's label follows the generated language files through a switch.
TEST_F(MenuRoot, ConfiguredLabelFollowsTheLanguageSwitch) {
  menu::Menu root([this] { return nowMs; });
  menu_test::SceneScreen screen(root.timeController, drawer(), kControlsScene);
  screen.load();
  screen.onLoaded();
  menu::ButtonXXX2* button = screen.addButton("button");
  menu::config::Menu config;
  auto* entry = config.add_button();
  entry->mutable_label()->set_text("MainMenu.buttons.arcade");
  entry->mutable_label()->mutable_text_size()->set_x(0.04f);
  // The name "button" leads to reference 0, and that reference, by type and id, to button entry 0.
  // All three parts are needed to tie the label text to the screen's button.
  auto* reference = config.add_control_reference();
  reference->set_type(menu::config::BUTTON);
  reference->set_id(0);
  auto* name = config.add_name2controlref();
  name->set_name("button");
  name->set_ref_id(0);
  // Chosen before the configuration is applied, so the first label is known to be English.
  _l10n.setEnglish();
  menu::applyPresenterConfig(screen, config);
  ASSERT_NE(button->label, nullptr);
  EXPECT_EQ(button->label->text.value, encode_utf16("ARCADE"));
  // Six characters from twelve bytes of UTF-16: the raster text counts characters, not bytes.
  EXPECT_EQ(button->label->rasterText->getChars().size(), 6);
  // The configuration is not applied again: the label is tied to its text key and changes with the
  // language.
  _l10n.setRussian();
  // "АРКАДА".
  EXPECT_EQ(button->label->text.value, std::string("\x10\x04\x20\x04\x1a\x04\x10\x04\x14\x04\x10\x04", 12));
  EXPECT_EQ(button->label->rasterText->getChars().size(), 6);
  // A key neither file has shows itself.
  EXPECT_EQ(_l10n("MainMenu.no_such_text").getValue(), encode_utf16("MainMenu.no_such_text"));
}

// The splash on its generated scene, with the menu root's stepped clock.
class SplashClock : public MenuRoot {
 protected:
  // Overriding SetUp replaces the base version, so it is called by hand; without it the data
  // folder would not be entered before the splash is made.
  void SetUp() override {
    MenuRoot::SetUp();
    root = std::make_unique<menu::Menu>([this] { return nowMs; });
    splash = std::make_unique<menu::Splash>(root->timeController, drawer());
    splash->newGame();
    root->addScreen(splash.get());
    root->show(*splash);
  }
  // The splash goes first, since it was built on the root's time controller.
  void TearDown() override {
    splash.reset();
    root.reset();
  }
  void frame(uint64_t ms) {
    nowMs += ms;
    root->update();
  }
  // getScale writes three floats, hence the buffer of 3; the x factor stands for the logo's
  // growth.
  float logoScale() {
    auto logo = menu::findSceneNode(*splash->getScene(), "logo");
    m3g_MemBuffer<float> scale(3);
    logo->getScale(scale);
    return scale[0];
  }

  std::unique_ptr<menu::Menu> root;
  std::unique_ptr<menu::Splash> splash;
};

TEST_F(SplashClock, FirstTwoUpdatesLeaveTimeZeroThenFramesAdvanceIt) {
  // The first update sets started and the second sets running, each leaving the time at 0 however
  // long the frame was. The third frame's 20 ms are the first that count.
  frame(100);
  EXPECT_EQ(splash->getWorldAnimationTime(), 0);
  EXPECT_TRUE(splash->started);
  EXPECT_FALSE(splash->running);
  frame(100);
  EXPECT_EQ(splash->getWorldAnimationTime(), 0);
  EXPECT_TRUE(splash->running);
  EXPECT_NEAR(logoScale(), 0.01f, 1e-5f);
  frame(20);
  EXPECT_EQ(splash->getWorldAnimationTime(), 20);
}

TEST_F(SplashClock, LongFrameAdvancesByAtMost33) {
  frame(16);
  frame(16);
  // 200 is cut to 33; the next frame's 33 passes whole, giving 66; 34 is cut by one, giving 99.
  frame(200);
  EXPECT_EQ(splash->getWorldAnimationTime(), 33);
  frame(33);
  EXPECT_EQ(splash->getWorldAnimationTime(), 66);
  frame(34);
  EXPECT_EQ(splash->getWorldAnimationTime(), 99);
  // Thirty capped frames reach the end of the one-second growth.
  for (int i = 0; i < 30; ++i) frame(1000);
  // 99 + 30 * 33 = 1089, past the 1000 ms of growth, so the logo must hold its full size below.
  EXPECT_EQ(splash->getWorldAnimationTime(), 1089);
  frame(16);
  EXPECT_NEAR(logoScale(), 1.0f, 1e-5f);
}

TEST_F(SplashClock, HiddenSplashDoesNotStart) {
  JournalScreen other(root->timeController, drawer(), "other", journal);
  root->addScreen(&other);
  // SetUp has already shown the splash, so it is hidden here before the first frame. The root
  // still updates it, and three updates would be enough to start a shown one.
  root->show(other);
  frame(16);
  frame(16);
  frame(16);
  EXPECT_FALSE(splash->started);
  EXPECT_EQ(splash->getWorldAnimationTime(), 0);
}

TEST_F(SplashClock, ClearColourOfTheSceneIsMadeOpaque) {
  // Read before any frame has run: the colour is already adjusted when SetUp is done.
  const float* color = splash->getScene()->getBackground()->getColor();
  EXPECT_FLOAT_EQ(color[0], 0.0f);
  EXPECT_FLOAT_EQ(color[1], 96.0f / 255.0f);
  EXPECT_FLOAT_EQ(color[2], 32.0f / 255.0f);
  EXPECT_FLOAT_EQ(color[3], 1.0f);  // stored as 200
}

struct QuantiseCase {
  float in;
  float out;
};

TEST(SplashQuantise, ChannelsGoToTheNearestByteAndAlphaIsOpaque) {
  // A channel is clamped, scaled by 255 and rounded: 0.5 gives 127.5 and goes up to 128, 0.998
  // gives 254.49 and goes down to 254, and -0.25 becomes 0.
  const QuantiseCase cases[] = {{0.5f, 128.0f / 255.0f}, {-0.25f, 0.0f},           {0.0f, 0.0f}, {1.0f, 1.0f},
                                {0.1f, 26.0f / 255.0f},  {0.998f, 254.0f / 255.0f}};
  for (const QuantiseCase& c : cases) {
    // A new object for each case, so no colour carries over from the one before.
    qv::ViewportCleanerImpl cleaner;
    // The animation property writes the colour unrounded; alpha 0.25.
    const float rgb[3] = {c.in, c.in, c.in};
    const float alpha = 0.25f;
    cleaner.updateProperty(qv::IAnimationTrack::COLOR, rgb, 3);
    cleaner.updateProperty(qv::IAnimationTrack::ALPHA, &alpha, 1);
    menu::Splash::quantiseClearColour(cleaner);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(cleaner.getColor()[i], c.out) << c.in;
    EXPECT_FLOAT_EQ(cleaner.getColor()[3], 1.0f);
  }
}

}  // namespace
