// Screens from the screen configuration: the control tree built from YAML,
// its layout (fixed and relative groups, alignment), the pointer's hit test
// with its mouse area, the buttons' looks, and the lookups by name. Drawn
// on a canvas that records each picture and where it went.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <glm/common.hpp>

#include "pool_Screen.h"

namespace pool {
namespace {

// Builds control trees from YAML text and draws them on a canvas that notes each picture's name,
// position and alpha, so that layout can be checked as plain numbers. build() parses the text and
// hands pictureOf to makeScreenFromConfig, which thereby gets pictures whose size is spelled in
// their name. drawFromConfig then walks the tree, asks the canvas for language and pointer, and
// updates the buttons' state as it draws. Records pile up over several draws, so tests that draw
// repeatedly look at the last one or count them all.
class SizedPicture : public UiPicture {
 public:
  SizedPicture(std::string name, glm::vec2 size) : name(std::move(name)), m_size(size) {}
  glm::vec2 size() const override { return m_size; }
  std::string name;

 private:
  glm::vec2 m_size;
};

struct Drawn {
  std::string name;
  glm::vec2 position;
  float alpha;
};

// The public fields are the knobs: a test changes language or pointer between two draws, and the
// next draw picks that up. Nothing here clears `drawn`.
class RecordingCanvas : public ScreenCanvas {
 public:
  void draw(const UiPicture& picture, glm::vec2 position, float alpha) override {
    // The cast is unchecked. It holds because the trees drawn here get their pictures from
    // pictureOf, which makes nothing but SizedPicture.
    drawn.push_back({static_cast<const SizedPicture&>(picture).name, position, alpha});
  }
  int32_t language() const override { return languageIndex; }
  bool pointerMode() const override { return pointerOn; }
  glm::vec2 pointer() const override { return pointerAt; }
  glm::vec2 displaySize() const override { return {1920.0f, 1080.0f}; }

  // Gives the first record of that name, or null. The pointer is good only until the next draw,
  // since push_back may move the records.
  const Drawn* find(const std::string& name) const {
    for (const Drawn& d : drawn)
      if (d.name == name) return &d;
    return nullptr;
  }

  std::vector<Drawn> drawn;
  // Index 1 selects slots[1] of a localized texture. Plain textures fill only slots[0] and must
  // still be drawn under this default.
  int32_t languageIndex = 1;
  bool pointerOn = false;
  glm::vec2 pointerAt{0.0f, 0.0f};
};

// Picture sizes by texture name: "w<W>h<H>..." names give their own size.
TextureResource pictureOf(const std::string& name) {
  TextureResource resource;
  float w = 100, h = 40;
  // sscanf stops at the first character that does not fit, so "w40h20b" gives 40 and 20, and a
  // name of another form keeps 100 by 40. A suffix must not begin with "e", which would be read as
  // the start of an exponent.
  std::sscanf(name.c_str(), "w%fh%f", &w, &h);
  resource.localized = name.find("loc") != std::string::npos;
  // The language is added to the name so that a record shows which slot was drawn.
  resource.slots[0] = std::make_shared<SizedPicture>(resource.localized ? name + ":ru" : name, glm::vec2(w, h));
  if (resource.localized) resource.slots[1] = std::make_shared<SizedPicture>(name + ":en", glm::vec2(w, h));
  return resource;
}

class ScreenTree : public testing::Test {
 protected:
  // The parsed trees are kept in the fixture, so they live as long as the test and not just as
  // long as this call.
  Screen::Control build(const std::string& controls, const std::string& textureNames) {
    config = loadYamlText(controls.data(), controls.size(), "screens");
    textures = loadYamlText(textureNames.data(), textureNames.size(), "textures");
    return makeScreenFromConfig(config, textures, pictureOf);
  }
  YamlNode config;
  YamlNode textures;
  RecordingCanvas canvas;
};

// A button names only the common part, such as w200h50btn; its looks are separate entries ending
// in -normal, -highlighted and -selected.
const char kTextures[] =
    "w100h30a: {localized: False}\n"
    "w40h20b: {localized: False}\n"
    "w60h10c: {localized: False}\n"
    "w80h40d: {localized: False}\n"
    "w200h50btn-normal: {localized: False}\n"
    "w200h50btn-highlighted: {localized: False}\n"
    "w200h50btn-selected: {localized: False}\n"
    "w50h50loc: {localized: True}\n";

TEST_F(ScreenTree, RelativeGroupPlacesEachChildAfterThePreviousOne) {
  // The children are an ordered map because a relative group depends on their sequence.
  const Screen::Control root = build(
      "row:\n"
      "  type: group\n"
      "  layout: relative\n"
      "  position: {x: 0, y: 0}\n"
      "  children: !!omap\n"
      "    - A: {type: text, texture: w100h30a, position: {x: 10, y: 7}}\n"
      "    - B: {type: text, texture: w40h20b, position: {x: 5, y: 3}}\n"
      "    - C: {type: text, texture: w60h10c, position: {x: 0, y: 9}}\n",
      kTextures);
  drawFromConfig(root, UIFrame{}, canvas);
  ASSERT_EQ(canvas.drawn.size(), 3u);
  EXPECT_EQ(canvas.drawn[0].position, glm::vec2(10, 7)) << "the first child is never shifted";
  // x is A's 10 plus its width 100 plus B's own 5; y is not carried over from A.
  EXPECT_EQ(canvas.drawn[1].position, glm::vec2(115, 3));
  EXPECT_EQ(canvas.drawn[2].position, glm::vec2(155, 9)) << "115 + B's width, its own y";
}

TEST_F(ScreenTree, NestedGroupBetweenTwoTextsKeepsTheBookkeeping) {
  const Screen::Control root = build(
      "row:\n"
      "  type: group\n"
      "  layout: relative\n"
      "  position: {x: 100, y: 200}\n"
      "  children: !!omap\n"
      "    - A: {type: text, texture: w100h30a, position: {x: 10, y: 0}}\n"
      "    - inner:\n"
      "        type: group\n"
      "        position: {x: 500, y: 50}\n"
      "        children:\n"
      "          D: {type: text, texture: w80h40d, position: {x: 1, y: 2}}\n"
      "    - B: {type: text, texture: w40h20b, position: {x: 5, y: 0}}\n",
      kTextures);
  drawFromConfig(root, UIFrame{}, canvas);
  ASSERT_EQ(canvas.drawn.size(), 3u);
  // The inner group ignores the row's running offset: 100 + 500 + 1 across and 200 + 50 + 2 down.
  EXPECT_EQ(canvas.find("w80h40d")->position, glm::vec2(601, 252)) << "the group at its own offset";
  // 115 is A's 10 + 100 plus B's own 5, so the inner group neither moves B nor becomes the control
  // that B follows.
  EXPECT_EQ(canvas.find("w40h20b")->position, glm::vec2(100 + 115, 200)) << "placed after A, not after the group";
}

TEST_F(ScreenTree, FixedGroupAddsItsPositionAndTheFrameItsAlpha) {
  const Screen::Control root = build(
      "g:\n"
      "  type: group\n"
      "  layout: something\n"
      "  position: {x: 30, y: 40}\n"
      "  children:\n"
      "    A: {type: text, texture: w100h30a, position: {x: 10, y: 7}}\n"
      "    B: {type: text, texture: w40h20b, position: {x: 5, y: 3}}\n",
      kTextures);
  drawFromConfig(root, UIFrame{1, 2, 0.25f}, canvas);
  ASSERT_EQ(canvas.drawn.size(), 2u);
  // Frame, group and child offsets add up: 1 + 30 + 10 across and 2 + 40 + 7 down. B gets 1 + 30 +
  // 5, with nothing added for A's width.
  EXPECT_EQ(canvas.find("w100h30a")->position, glm::vec2(41, 49));
  EXPECT_EQ(canvas.find("w40h20b")->position, glm::vec2(36, 45)) << "an unknown layout counts as fixed";
  EXPECT_FLOAT_EQ(canvas.drawn[0].alpha, 0.25f);
}

struct AlignCase {
  const char* align;
  glm::vec2 expected;
};

class Alignment : public ScreenTree, public testing::WithParamInterface<AlignCase> {};

TEST_P(Alignment, PlacesThePictureByItsAnchor) {
  std::string text = "A: {type: text, texture: w100h30a, position: {x: 500, y: 300}";
  // A case with no align text leaves the key out altogether, which tests the default.
  if (*GetParam().align) text += std::string(", align: ") + GetParam().align;
  text += "}\n";
  const Screen::Control root = build(text, kTextures);
  drawFromConfig(root, UIFrame{}, canvas);
  ASSERT_EQ(canvas.drawn.size(), 1u);
  EXPECT_EQ(canvas.drawn[0].position, GetParam().expected);
}

// The picture is 100 by 30 and placed at (500, 300). Center takes off half of each side, giving
// 450 and 285; right takes off the width only, giving 400. An unknown word such as "middle"
// behaves like left.
INSTANTIATE_TEST_SUITE_P(Table, Alignment,
                         testing::Values(AlignCase{"center", {450, 285}}, AlignCase{"right", {400, 300}},
                                         AlignCase{"left", {500, 300}}, AlignCase{"", {500, 300}},
                                         AlignCase{"middle", {500, 300}}));

const char kButton[] =
    "ok:\n"
    "  type: button\n"
    "  texture: w200h50btn\n"
    "  position: {x: 100, y: 100}\n"
    "  mouse_area_size_adjust: {x: 10, y: 5}\n";

// The pointer in display pixels (the display here is the canvas' size) is
// moved by the adjustment and tested against the picture grown by twice
// it: a 200 x 50 picture reacts over 220 x 60.
TEST_F(ScreenTree, MouseAreaOfAnAdjustedButtonIsItsPictureGrownOnEachSide) {
  const Screen::Control root = build(kButton, kTextures);
  // This is the very state that drawFromConfig updates, so the reference shows the result of each
  // draw without another lookup.
  Screen::ButtonControlState& state = *ControlFinder{"ok"}.find(root).buttonState();
  canvas.pointerOn = true;
  int inside = 0;
  // The bounds start inside out, so the first hit sets both of them.
  glm::vec2 low(1e9f), high(-1e9f);
  for (int y = 80; y < 180; ++y)
    for (int x = 60; x < 360; ++x) {
      // Taking off the adjustment of 10 and 5 cancels the shift made by the hit test, so the
      // tested point is x + 0.5, y + 0.5. Pixel middles never fall on an edge, so the count does
      // not depend on whether edges belong to the area.
      canvas.pointerAt = glm::vec2(float(x) - 10.0f + 0.5f, float(y) - 5.0f + 0.5f);
      drawFromConfig(root, UIFrame{}, canvas);
      if (!state.hovered) continue;
      ++inside;
      low = glm::min(low, glm::vec2(x, y));
      high = glm::max(high, glm::vec2(x, y));
    }
  // The count and the extent work together: 13200 hits within a box of 220 by 60 leave no room for
  // a hole.
  EXPECT_EQ(inside, 220 * 60);
  // low and high are both hits, hence the added 1: columns 100 to 319 make 220.
  EXPECT_EQ(high - low + glm::vec2(1), glm::vec2(220, 60));
}

TEST_F(ScreenTree, PointerHighlightsAndLeavingRestoresButASelectedButtonStaysSelected) {
  const Screen::Control root = build(kButton, kTextures);
  Screen::ButtonControlState& state = *ControlFinder{"ok"}.find(root).buttonState();
  canvas.pointerOn = true;
  canvas.pointerAt = {150, 120};
  // The hit test is part of drawing. One call updates the state and already shows the new look,
  // with no separate update step.
  drawFromConfig(root, UIFrame{}, canvas);
  EXPECT_TRUE(state.hovered);
  EXPECT_EQ(state.visual, Screen::Highlighted);
  EXPECT_EQ(canvas.drawn.back().name, "w200h50btn-highlighted");
  canvas.pointerAt = {900, 900};
  drawFromConfig(root, UIFrame{}, canvas);
  EXPECT_FALSE(state.hovered);
  EXPECT_EQ(state.visual, Screen::Normal);
  EXPECT_EQ(canvas.drawn.back().name, "w200h50btn-normal");
  state.visual = Screen::Selected;
  // Moves the pointer in, out and in again, because entering and leaving are the two changes that
  // would otherwise set the look.
  for (glm::vec2 at : {glm::vec2(150, 120), glm::vec2(900, 900), glm::vec2(150, 120)}) {
    canvas.pointerAt = at;
    drawFromConfig(root, UIFrame{}, canvas);
    EXPECT_EQ(state.visual, Screen::Selected);
    EXPECT_EQ(canvas.drawn.back().name, "w200h50btn-selected");
  }
  canvas.pointerOn = false;
  state.visual = Screen::Highlighted;
  drawFromConfig(root, UIFrame{}, canvas);
  EXPECT_EQ(state.visual, Screen::Highlighted) << "without the pointer the keys' look stays";
}

TEST_F(ScreenTree, LocalizedPictureFollowsTheLanguage) {
  const Screen::Control root = build("t: {type: text, texture: w50h50loc, position: {x: 0, y: 0}}\n", kTextures);
  canvas.languageIndex = 0;
  drawFromConfig(root, UIFrame{}, canvas);
  // The tree is not rebuilt between the draws, so the language must be looked up at draw time.
  canvas.languageIndex = 1;
  drawFromConfig(root, UIFrame{}, canvas);
  ASSERT_EQ(canvas.drawn.size(), 2u);
  EXPECT_EQ(canvas.drawn[0].name, "w50h50loc:ru");
  EXPECT_EQ(canvas.drawn[1].name, "w50h50loc:en");
}

// The answers sit two groups deep and "back" at the top, so lookups have to descend as well as
// search the first level.
const char kDialog[] =
    "dialog:\n"
    "  type: group\n"
    "  position: {x: 0, y: 0}\n"
    "  children:\n"
    "    answers:\n"
    "      type: group\n"
    "      position: {x: 0, y: 0}\n"
    "      children:\n"
    "        yes: {type: button, texture: w200h50btn, position: {x: 0, y: 0}}\n"
    "        not: {type: button, texture: w200h50btn, position: {x: 300, y: 0}}\n"
    "back: {type: button, texture: w200h50btn, position: {x: 0, y: 500}}\n";

TEST_F(ScreenTree, FindersReachNestedControlsAndAMissingNameIsEmpty) {
  const Screen::Control root = build(kDialog, kTextures);
  Screen::Control& yes = ControlFinder{"yes"}.find(root);
  EXPECT_EQ(yes.name, "yes");
  EXPECT_EQ(yes.type, Screen::Button);
  EXPECT_EQ(yes.simple()->x, 0.0f);
  // simple() holds the position as configured, relative to the parent group, and not a place on
  // the screen.
  EXPECT_EQ(ControlFinder{"not"}.find(root).simple()->x, 300.0f);
  Screen::Control& missing = ControlFinder{"maybe"}.find(root);
  EXPECT_TRUE(missing.name.empty());
  EXPECT_EQ(missing.type, Screen::None);
  // A miss returns one shared object and not null, so callers test found() or the empty name.
  // Writing to it would show up in later misses.
  EXPECT_EQ(&missing, &Screen::notFound());
  // The path leaves out "answers": a step searches below the control found before it and not just
  // among its direct children.
  EXPECT_EQ(find_control(root, {"dialog", "yes"})->name, "yes") << "found inside a child group";
  EXPECT_EQ(find_control(root, {"back"})->name, "back");
  EXPECT_FALSE(find_control(root, {"back", "yes"})->found()) << "a button has no children";
  EXPECT_FALSE(find_control(root, {"nothing", "yes"})->found());
}

TEST_F(ScreenTree, ButtonStateIsSharedByCopiesOfTheTree) {
  const Screen::Control root = build(kDialog, kTextures);
  const Screen::Control copy = root;
  // Copying a tree does not copy the button state; both copies refer to the same one, so a look
  // set through either is seen in the other.
  ControlFinder{"yes"}.find(copy).buttonState()->visual = Screen::Selected;
  EXPECT_EQ(ControlFinder{"yes"}.find(root).buttonState()->visual, Screen::Selected);
}

TEST_F(ScreenTree, UnknownTypeIsKeptDrawsNothingAndIsLoggedOnce) {
  const Screen::Control root = build("odd: {type: slider, position: {x: 0, y: 0}}\n", kTextures);
  EXPECT_EQ(ControlFinder{"odd"}.find(root).type, Screen::None);
  // Capture starts after the build, so only what drawing prints is compared. Both streams are
  // joined, so it does not matter which one carries the line.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 5; ++frame) drawFromConfig(root, UIFrame{}, canvas);
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_TRUE(canvas.drawn.empty());
  // The 0 is Screen::None, the type that "slider" was turned into. The text is compared letter by
  // letter, so its spelling in the program and here must stay the same.
  EXPECT_EQ(log, "undxpected control type: 0\n");
}

TEST_F(ScreenTree, ButtonWithoutASelectedPictureShowsItsHighlightedOne) {
  // The texture list has no -selected entry, so the button is built without that picture and the
  // draw has to fall back.
  const Screen::Control root = build("b: {type: button, texture: w50h50one, position: {x: 0, y: 0}}\n",
                                     "w50h50one-normal: {localized: False}\n"
                                     "w50h50one-highlighted: {localized: False}\n");
  ControlFinder{"b"}.find(root).buttonState()->visual = Screen::Selected;
  drawFromConfig(root, UIFrame{}, canvas);
  ASSERT_EQ(canvas.drawn.size(), 1u);
  EXPECT_EQ(canvas.drawn[0].name, "w50h50one-highlighted");
}

TEST(ScreenConfigCheck, NamesTheFirstMissingControlOrKey) {
  const std::string screens =
      "s:\n"
      "  controls:\n"
      "    g:\n"
      "      type: group\n"
      "      position: {x: 0, y: 0}\n"
      "      children:\n"
      "        yes: {type: button, texture: w200h50btn, position: {x: 0}}\n";
  const YamlNode tree = loadYamlText(screens.data(), screens.size(), "screens");
  // sizeof counts the closing zero of the array, hence the 1 taken off. It works only while
  // kTextures is an array and not a pointer.
  const YamlNode textures = loadYamlText(kTextures, sizeof kTextures - 1, "textures");
  // The control is asked for by name alone, and the answer spells out the full path to the missing
  // key, with "children" at the group level.
  EXPECT_EQ(checkScreenConfig(tree, textures, {{"s", {{"yes"}}}}), "s/controls/g/children/yes/position/y");
  // When the screen itself is absent, the path is just its name.
  EXPECT_EQ(checkScreenConfig(tree, textures, {{"t", {}}}), "t");
}

}  // namespace
}  // namespace pool
