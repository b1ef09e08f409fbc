// The options screen's controller on the generated options screen: racks
// stepped up and down, hints and first to break toggled, the direction
// keys' grid, and the lock after "back" or "play".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileContents.h"
#include "pool_OptionsController.h"

namespace pool {
namespace {

// Stands in for a real image and keeps the name it was asked for, so a test can tell which picture
// a control shows without loading any.
class NamedPicture : public UiPicture {
 public:
  explicit NamedPicture(std::string name) : name(std::move(name)) {}
  glm::vec2 size() const override { return {10.0f, 10.0f}; }
  std::string name;
};

// Fills slot 0, the one that nameOf reads back. It serves both as the texture maker for the screen
// and inside the controller's picture hooks.
TextureResource named(const std::string& name) {
  TextureResource resource;
  resource.slots[0] = std::make_shared<NamedPicture>(name);
  return resource;
}

std::string nameOf(const TextureResource& resource) {
  // The cast is unchecked: it holds because the pictures in this fixture are made by named. An
  // empty slot gives an empty name.
  return resource.slots[0] ? static_cast<const NamedPicture&>(*resource.slots[0]).name : "";
}

// Builds the options screen anew for each test and hands the controller the view and the options.
// Tests then change options directly and read the controller's changes back from the same object.
class Options : public testing::Test {
 protected:
  void SetUp() override {
    const std::string screens = test_support::readFile(std::string(POOL_DATA_DIR) + "/screens.yaml");
    const std::string textureList = test_support::readFile(std::string(POOL_DATA_DIR) + "/textures.yaml");
    config = loadYamlText(screens.data(), screens.size(), "screens.yaml");
    textures = loadYamlText(textureList.data(), textureList.size(), "textures.yaml");
    view = makeScreenFromConfig(config["options"]["controls"], textures, named);
    OptionsScreenController::Hooks hooks;
    hooks.numberPicture = [](int32_t n) { return named("ui/numbers/" + std::to_string(n) + ".png"); };
    hooks.playerWord = [](int32_t player) { return named(player == 0 ? "words/player" : "words/tv"); };
    hooks.makeTexture = named;
    // Records each request to leave in order: true for "play", false for "back". The size of the
    // list shows how often the hook ran.
    hooks.leave = [this](bool start) { leaves.push_back(start); };
    // The view and hooks have to be set before entering, since enter puts the focus on one of the
    // view's controls.
    controller.set_view(view, options, hooks);
    controller.enter();
  }

  // Focuses a control by its index in the grid (0 dec ... 6 play).
  void focusIndex(int32_t index) {
    // Visits all the controls so that at most one stays hovered. With index -1 nothing matches and
    // the focus is cleared; the cast to a signed type keeps that comparison meaningful.
    for (size_t i = 0; i < controller.focusable.size(); ++i) {
      Screen::ButtonControlState& state = *controller.focusable[i]->buttonState();
      state.hovered = static_cast<int32_t>(i) == index;
      state.visual = state.hovered ? Screen::Highlighted : Screen::Normal;
    }
  }
  std::string rackPicture() const {
    // The rack count is shown as a picture, not as characters, so its texture name tells the
    // number. The cast relies on rack_value being a text control.
    return nameOf(static_cast<Screen::TextControlData*>(controller.rack_value->data.get())->texture);
  }

  YamlNode config;
  YamlNode textures;
  Screen::Control view;
  MatchOptions options;
  OptionsScreenController controller;
  std::vector<bool> leaves;
};

TEST_F(Options, GridHasTheSevenControlsInFourRows) {
  ASSERT_EQ(controller.focusable.size(), 7u);
  const std::vector<std::string> names = {"dec", "inc", "value", "left", "right", "back", "play"};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(controller.focusable[i]->name, names[i]);
  // Each row holds indices into focusable, so {5, 6} is the row with "back" and "play". The second
  // row has a single entry, which matters when moving up and down.
  EXPECT_EQ(controller.tab_order, (OptionsScreenController::TabOrder{{0, 1}, {2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(controller.focusedIndex(), 6) << "entering focuses play";
}

TEST_F(Options, RacksStepBetweenOneThreeAndFive) {
  // Set after entering, so the first press has to start from the current option: 1 goes to 3, then
  // 5, and stays there. No time is stepped between presses, so a control that still has its
  // pressed look accepts the next one.
  options.rack_number = 1;
  std::vector<int32_t> up;
  focusIndex(1);
  for (int i = 0; i < 4; ++i) {
    controller.pressed();
    up.push_back(options.rack_number);
  }
  EXPECT_EQ(up, (std::vector<int32_t>{3, 5, 5, 5}));
  EXPECT_EQ(rackPicture(), "ui/numbers/5.png");
  std::vector<int32_t> down;
  focusIndex(0);
  for (int i = 0; i < 4; ++i) {
    controller.pressed();
    down.push_back(options.rack_number);
  }
  EXPECT_EQ(down, (std::vector<int32_t>{3, 1, 1, 1}));
  EXPECT_EQ(rackPicture(), "ui/numbers/1.png");
}

// The focus before and after one key, as indices into focusable. The key is the first letter of
// left, right, up or down, and -1 means no focus.
struct MoveCase {
  int32_t from;
  char key;
  int32_t to;
};

class OptionsGrid : public Options, public testing::WithParamInterface<MoveCase> {};

// Left and right run through the indices across rows and wrap: 1 goes right to 2, 6 right to 0. Up
// and down keep the column and wrap: from 1 in column 1, up reaches 6 in the last row. A shorter
// row takes its last entry, so 1 goes down to 2. With no focus, each key leads to 0.
TEST_P(OptionsGrid, MovesAsTheGridSays) {
  focusIndex(GetParam().from);
  switch (GetParam().key) {
    case 'L': controller.left(); break;
    case 'R': controller.right(); break;
    case 'U': controller.up(); break;
    case 'D': controller.down(); break;
  }
  EXPECT_EQ(controller.focusedIndex(), GetParam().to);
  // Checks all the controls and not just the target, so a control that kept its highlight after
  // losing the focus would fail here.
  for (size_t i = 0; i < controller.focusable.size(); ++i)
    EXPECT_EQ(controller.focusable[i]->buttonState()->visual,
              static_cast<int32_t>(i) == GetParam().to ? Screen::Highlighted : Screen::Normal);
}

// 0 dec, 1 inc, 2 hints, 3 left, 4 right, 5 back, 6 play; -1 nothing.
INSTANTIATE_TEST_SUITE_P(Table, OptionsGrid,
                         testing::Values(MoveCase{1, 'R', 2}, MoveCase{0, 'L', 6}, MoveCase{1, 'D', 2},
                                         MoveCase{2, 'D', 3}, MoveCase{0, 'R', 1}, MoveCase{2, 'L', 1},
                                         MoveCase{3, 'L', 2}, MoveCase{4, 'R', 5}, MoveCase{6, 'R', 0},
                                         MoveCase{0, 'U', 5}, MoveCase{1, 'U', 6}, MoveCase{6, 'D', 1},
                                         MoveCase{2, 'U', 0}, MoveCase{6, 'U', 4}, MoveCase{-1, 'L', 0},
                                         MoveCase{-1, 'R', 0}, MoveCase{-1, 'U', 0}, MoveCase{-1, 'D', 0}));

TEST_F(Options, HintsAndFirstToBreakToggleWithTheirPictures) {
  options.hints_enabled = true;
  focusIndex(2);
  controller.pressed();
  EXPECT_FALSE(options.hints_enabled);
  // Texture 0 is the normal look and texture 2 the selected one. Both have to be replaced when the
  // value flips, or the old word would reappear with a change of look.
  EXPECT_EQ(nameOf(controller.hints_value->button()->textures[0]), "ui/no-normal");
  controller.pressed();
  EXPECT_TRUE(options.hints_enabled);
  EXPECT_EQ(nameOf(controller.hints_value->button()->textures[2]), "ui/yes-selected");
  // The word comes from the playerWord hook, which gives "words/player" for 0 and "words/tv" for
  // 1.
  options.first_to_break = 0;
  focusIndex(4);
  controller.pressed();
  EXPECT_EQ(options.first_to_break, 1);
  EXPECT_EQ(nameOf(controller.first_to_break_value->button()->textures[0]), "words/tv");
  focusIndex(3);
  controller.pressed();
  EXPECT_EQ(options.first_to_break, 0);
  EXPECT_EQ(nameOf(controller.first_to_break_value->button()->textures[0]), "words/player");
}

TEST_F(Options, PlayLocksTheScreenUntilItIsEnteredAgain) {
  focusIndex(6);
  controller.pressed();
  EXPECT_TRUE(controller.locked);
  EXPECT_TRUE(controller.start_requested);
  // The hook has already run with the press itself, before any time is stepped; the leaving
  // progress runs afterwards.
  EXPECT_EQ(leaves, std::vector<bool>{true});
  EXPECT_EQ(controller.focusable[6]->buttonState()->visual, Screen::Selected);
  // Remembered because the test does not set the rack count itself.
  const int32_t racks = options.rack_number;
  controller.left();
  controller.up();
  EXPECT_EQ(controller.focusedIndex(), 6) << "locked: the keys move nothing";
  // focusIndex writes the button states directly and so gets round the lock. What is tested is
  // that pressing the focused "inc" changes neither the racks nor the list of leaves.
  focusIndex(1);
  controller.pressed();
  EXPECT_EQ(options.rack_number, racks) << "locked: pressing does nothing";
  EXPECT_EQ(leaves.size(), 1u);
  // Stepping still counts while locked: 0.1 seconds is half of the way, so the whole takes 0.2
  // seconds.
  controller.step(0.1f);
  EXPECT_FLOAT_EQ(controller.leave_progress, 0.5f);
  // Entering again lifts the lock and focuses "play", index 6, so one step left lands on "back",
  // index 5.
  controller.enter();
  EXPECT_FALSE(controller.locked);
  EXPECT_FALSE(controller.start_requested);
  controller.left();
  EXPECT_EQ(controller.focusedIndex(), 5);
  controller.pressed();
  EXPECT_EQ(leaves, (std::vector<bool>{true, false})) << "back leaves without a match";
  EXPECT_TRUE(controller.locked);
}

TEST_F(Options, PressedLookReturnsAfterHalfASecond) {
  focusIndex(1);
  controller.pressed();
  EXPECT_EQ(controller.focusable[1]->buttonState()->visual, Screen::Selected);
  // 0.4 seconds is short of the half second and the next 0.1 reaches it. The look returns to
  // highlighted, not normal, because the control still has the focus.
  controller.step(0.4f);
  EXPECT_EQ(controller.focusable[1]->buttonState()->visual, Screen::Selected);
  controller.step(0.1f);
  EXPECT_EQ(controller.focusable[1]->buttonState()->visual, Screen::Highlighted);
}

}  // namespace
}  // namespace pool
