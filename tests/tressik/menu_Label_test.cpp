// Labels, text fields and tables on the generated menu scenes: raster texts
// at placeholder nodes showing UTF-16 texts, the pulse and the wheel scroll
// of text fields, and rows of cells laid out in columns and stacked.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "attr_Text.h"
#include "menu_SceneNodes.h"
#include "menu_Table.h"
#include "menu_TestScreens.h"
#include "qv_MemoryObjectBase.h"
#include "qv_Scene.h"

namespace {

using menu_test::kTextScene;

// Fixture for the label and field tests, and the base of the scroll and table tests further down.
// Each test gets a freshly loaded screen, so a test may replace nodes or move them without
// affecting another.
class Labels : public menu_test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    screen = makeLoaded(kTextScene);
    scene = screen->getScene();
  }
  // Builds a label on the placeholder called name, searched for from parent, or from the whole
  // scene when parent is null. Building it already changes the scene, because the placeholder is
  // replaced in the constructor; the caller owns the label.
  std::unique_ptr<menu::Label> labelAt(const char* name, const boost::intrusive_ptr<qv::SetImpl>& parent = nullptr) {
    return std::make_unique<menu::Label>(parent ? parent : boost::intrusive_ptr<qv::SetImpl>(scene), drawer(), name, 36,
                                         halfTurnAboutX(), "", 0xFFFFFFFFu);
  }

  std::unique_ptr<menu_test::SceneScreen> screen;
  boost::intrusive_ptr<qv::SceneImpl> scene;
};

// Reads the label's text back from its raster text as plain integers. The cast to uint16_t keeps a
// unit within 0 to 0xFFFF, so a high unit can't show up as a negative number in a comparison.
std::vector<int> unitsOf(const menu::Label& label) {
  std::vector<int> units;
  const auto& chars = label.rasterText->getChars();
  for (int32_t i = 0; i < chars.size(); ++i) units.push_back(uint16_t(chars[i].ch));
  return units;
}

std::array<float, 3> translationOf(const qv::SceneNodeImpl& node) {
  std::array<float, 3> t{};
  node.getTranslation(&t[0], &t[1], &t[2]);
  return t;
}

// Copies the three factors out of the buffer so that a test can compare the whole scale with one
// EXPECT_EQ.
std::array<float, 3> scaleOf(const qv::SceneNodeImpl& node) {
  m3g_MemBuffer<float> s(3);
  node.getScale(s);
  return {s[0], s[1], s[2]};
}

TEST_F(Labels, EightBitTextBecomesOneUnitAByte) {
  auto label = labelAt("help_text");
  label->setLabelText("12");
  EXPECT_EQ(unitsOf(*label), (std::vector<int>{0x31, 0x32}));
  // 0xE9 is above 0x7F, so it is negative where char is signed. It has to widen to 0x00E9; sign
  // extension would give 0xFFE9.
  label->setLabelText("\xE9!");
  EXPECT_EQ(unitsOf(*label), (std::vector<int>{0xE9, 0x21}));
}

TEST_F(Labels, AttributeTextIsReadAsLittleEndianUnitsAndAnOddByteIsLeftOut) {
  auto label = labelAt("help_text");
  // The length 5 is passed because the second byte is zero and a plain C string would end there.
  // Bytes 31 00 give 0x0031, 1A 04 give 0x041A, and 7F has no partner, so it yields no unit.
  attr::Attr<std::string> source(std::string("\x31\x00\x1A\x04\x7F", 5));
  label->setLabelText(source);
  EXPECT_EQ(unitsOf(*label), (std::vector<int>{0x31, 0x041A}));
}

TEST_F(Labels, EverySetOfTheSourceRendersAndCallsTheListenersOnce) {
  auto label = labelAt("help_text");
  attr::Attr<std::string> source(encode_utf16("a"));
  label->setLabelText(source);
  int layouts = 0;
  // The listener is added after the source is bound, so the layout for "a" is not counted and the
  // three later sets give exactly 3.
  label->layoutListeners.push_back([&] { ++layouts; });
  source.setValue(encode_utf16("bb"));
  source.setValue(encode_utf16("ccc"));
  source.setValue(encode_utf16("dddd"));
  EXPECT_EQ(layouts, 3);
  // Four units are the last text alone: a new value replaces the old one. Appending would have
  // left 1 + 2 + 3 + 4 = 10.
  EXPECT_EQ(unitsOf(*label).size(), 4u);
}

TEST_F(Labels, PlaceholderMeshGivesWayToAGroupWithItsTransform) {
  auto label = labelAt("help_text");
  auto popup = menu::findGroup(*scene, "help_popup");
  ASSERT_TRUE(popup);
  EXPECT_EQ(label->root->getParent(), popup.get());
  // Looking up the placeholder's name now finds the label's root, so the replacement answers to
  // the same id as the mesh did.
  EXPECT_EQ(menu::findSceneNode(*scene, "help_text"), label->root);
  EXPECT_EQ(translationOf(*label->root), (std::array<float, 3>{1, 2, 0}));
  EXPECT_EQ(scaleOf(*label->root), (std::array<float, 3>{2, 2, 2}));
  EXPECT_EQ(label->textGroup->getParent(), label->root.get());
  EXPECT_EQ(label->rasterText->getParent(), label->textGroup.get());
  EXPECT_EQ(label->rasterText->getUserID(), qv::makeIdByString("raster_text"));
  EXPECT_EQ(label->font, drawer().getFont(""));
}

TEST_F(Labels, PlaceholderDeeperThanTheParentIsReplacedInItsOwnGroup) {
  auto label = labelAt("score_digits");
  auto holder = menu::findGroup(*scene, "Dummy_score_digits");
  ASSERT_TRUE(holder);
  EXPECT_EQ(label->root->getParent(), holder.get());
  // One child means the mesh was taken out and not left beside the new root. The search started at
  // the scene, yet the swap happens in the placeholder's direct parent.
  EXPECT_EQ(holder->getChildCount(), 1);
  EXPECT_EQ(translationOf(*label->root), (std::array<float, 3>{0, 0, 0.1f}));
}

TEST_F(Labels, MissingPlaceholderIsLoggedAndTheLabelStaysOutOfTheScene) {
  testing::internal::CaptureStderr();
  auto label = labelAt("nowhere");
  // Fetching the text also ends the capture, so it covers just the label's constructor.
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("[Menu] No node named 'nowhere'"), std::string::npos) << logged;
  EXPECT_EQ(label->root->getParent(), nullptr);
  label->setLabelText("still works");
  EXPECT_EQ(unitsOf(*label).size(), 11u);
}

// The node holder already contains a raster text two levels down. The label moves that object
// under its own textGroup instead of making a new one, which empties inner, and leaves its font
// member null because preset 0 brings a font along.
TEST_F(Labels, RasterTextOfTheSceneIsReusedWithItsOwnFont) {
  auto holder = qv::makeObject<qv::SetImpl>();
  holder->setUserIDFromName("holder");
  auto inner = qv::makeObject<qv::SetImpl>();
  auto existing = qv::makeObject<qv::RasterTextImpl>();
  existing->setUserIDFromName("raster_text");
  const auto numbers = drawer().getFont("./data/fonts/numbers.rf2");
  existing->setFont(0, numbers, int32_t(0xFF00FF00u));
  inner->addChild(existing);
  holder->addChild(inner);
  scene->addChild(holder);
  auto label = labelAt("holder");
  EXPECT_EQ(label->rasterText, existing);
  EXPECT_FALSE(label->font);
  EXPECT_EQ(label->rasterText->getPreset(0).font, numbers);
  EXPECT_EQ(inner->getChildCount(), 0);
  EXPECT_EQ(existing->getParent(), label->textGroup.get());
}

// With a label name, the first node is the field's group and the second the placeholder. With null
// in its place, the first node is itself the placeholder and the group is its parent, here
// help_popup.
TEST_F(Labels, TextFieldWithALabelNameUsesTheNodeAsItsGroup) {
  menu::TextField* score = screen->addTextField("score", "Dummy_score_digits", "score_digits", 36, "");
  EXPECT_EQ(score->group, menu::findGroup(*scene, "Dummy_score_digits"));
  EXPECT_EQ(score->label->root->getParent(), score->group.get());
  EXPECT_EQ(scaleOf(*score->label->rasterText), (std::array<float, 3>{0.04f, 0.04f, 0.04f}));
  menu::TextField* help = screen->addTextField("help_popup.text", "help_text", nullptr, 0, "");
  EXPECT_EQ(help->group, menu::findGroup(*scene, "help_popup"));
  EXPECT_EQ(help->label->root->getParent(), help->group.get());
}

TEST_F(Labels, PulseSwellsToOneAndAHalfInTheMiddleAndStopsAtTheEnd) {
  menu::TextField* score = screen->addTextField("score", "Dummy_score_digits", "score_digits", 36, "");
  score->label->setLabelText("100500");
  AnimationClipParams pulse;
  pulse.length = 300;
  score->startPulse(pulse);
  // 150 of 300 is the middle of the pulse, where the scale peaks at 1.5; the second 150 brings it
  // back to 1.
  score->update(150);
  EXPECT_FLOAT_EQ(scaleOf(*score->label->textGroup)[0], 1.5f);
  // Half the text's width in scaled units, negated. A width of 100 would give -(50) * 0.04 = -2:
  // the group moves to -2 and the raster text inside it to +2. The two cancel at scale 1, so the
  // shift shows only while the group is swollen.
  const float dx = -(float(score->label->rasterText->getWidth()) * 0.5f) * 0.04f;
  EXPECT_FLOAT_EQ(translationOf(*score->label->rasterText)[0], -dx);
  EXPECT_FLOAT_EQ(translationOf(*score->label->textGroup)[0], dx);
  EXPECT_TRUE(score->pulsing);
  score->update(150);
  EXPECT_FLOAT_EQ(scaleOf(*score->label->textGroup)[0], 1.0f);
  EXPECT_FALSE(score->pulsing);
  // An update after the end must leave the scale alone; a pulse that kept counting would drift
  // away from 1.
  score->update(100);
  EXPECT_FLOAT_EQ(scaleOf(*score->label->textGroup)[0], 1.0f);
}

TEST_F(Labels, PulseOverAnEmptyClipKeepsTheSize) {
  menu::TextField* score = screen->addTextField("score", "Dummy_score_digits", "score_digits", 36, "");
  // The clip keeps its default length, and a single update has to finish the pulse at scale 1.
  score->startPulse(AnimationClipParams());
  score->update(16);
  EXPECT_EQ(scaleOf(*score->label->textGroup), (std::array<float, 3>{1, 1, 1}));
  EXPECT_FALSE(score->pulsing);
}

// A wheel step of 10 units at several frame lengths: the field is at the
// target one second after the step, and not before the last frame.
class Scroll : public Labels, public testing::WithParamInterface<int> {};

TEST_P(Scroll, TenUnitsTakeOneSecondWhateverTheFrameLength) {
  menu::TextField* help = screen->addTextField("help_popup.text", "help_text", nullptr, 0, "");
  help->scrollable = true;
  // Taken before the wheel step, as the root's z is later compared with this base less the offset.
  const float baseZ = help->rootBase[2];
  dk_WheelEvent wheel{};
  wheel.delta = 10;
  screen->onWheel(&wheel);
  const int frame = GetParam();
  int elapsed = 0;
  // Runs the frames that end before 1000. With 33 that is 30 frames, up to 990, where the offset
  // is about 9.9; with 250 it is 3 frames, up to 750, at 7.5.
  while (elapsed + frame < 1000) {
    help->update(frame);
    elapsed += frame;
    EXPECT_LT(help->currentOffset, 10.0f) << elapsed;
  }
  // The first update reaches or passes 1000. The second gives room for rounding in the summed
  // offset when the frames land exactly on 1000, and also shows that the field does not run past
  // its target.
  help->update(frame);
  help->update(frame);
  EXPECT_FLOAT_EQ(help->currentOffset, 10.0f);
  EXPECT_FALSE(help->scrolling);
  EXPECT_FLOAT_EQ(translationOf(*help->label->root)[2], baseZ - 10.0f);
}

// 10 and 250 divide 1000 evenly, while 16 and 33 overshoot it in their last frame.
INSTANTIATE_TEST_SUITE_P(FrameLengths, Scroll, testing::Values(10, 16, 33, 250));

TEST_F(Labels, SecondWheelStepAddsToTheTargetFromWhereTheFieldIs) {
  menu::TextField* help = screen->addTextField("help_popup.text", "help_text", nullptr, 0, "");
  help->scrollable = true;
  dk_WheelEvent wheel{};
  wheel.delta = 10;
  screen->onWheel(&wheel);
  help->update(500);
  EXPECT_FLOAT_EQ(help->currentOffset, 5.0f);
  wheel.delta = -2;
  screen->onWheel(&wheel);
  // The step is added to the old target, 10 - 2 = 8, and not to the position, which would give 3.
  // The remaining 8 - 5 = 3 units are again spread over one second, hence the speed of 3.
  EXPECT_EQ(help->targetOffset, 8);
  EXPECT_FLOAT_EQ(help->scrollSpeed, 3.0f);
}

// The field's scrollable flag is left at its default, so the same wheel step sets no target.
TEST_F(Labels, WheelLeavesFieldsThatDoNotScroll) {
  menu::TextField* help = screen->addTextField("help_popup.text", "help_text", nullptr, 0, "");
  dk_WheelEvent wheel{};
  wheel.delta = 10;
  screen->onWheel(&wheel);
  help->update(1000);
  EXPECT_EQ(help->targetOffset, 0);
  EXPECT_FALSE(help->scrolling);
}

// ---- tables ---------------------------------------------------------------------------------

// Counts the table's layouts.
class CountingTable : public menu::Table {
 public:
  using Table::Table;
  // Counts first, then lets the base do the real layout, so positions stay testable. Calls made
  // while the Table constructor runs are not counted, since virtual calls there do not reach this
  // override.
  void needChangeLayout() override {
    ++layouts;
    Table::needChangeLayout();
  }
  int layouts = 0;
};

// Describes a row with one cell for each alignment. The vertical text scale sets the row's height,
// which comes out as scaleY times the font's character height.
std::shared_ptr<menu::MenuResources::TableRowResourceInstance> rowOf(const std::vector<int32_t>& alignments,
                                                                     float scaleY) {
  auto row = std::make_shared<menu::MenuResources::TableRowResourceInstance>();
  for (int32_t alignment : alignments) {
    auto cell = std::make_shared<menu::MenuResources::TextResourceInstance>();
    cell->alignment = alignment;
    cell->textScale[1] = scaleY;
    row->cells.push_back(cell);
  }
  return row;
}

class Tables : public Labels {
 protected:
  // Swaps the scene's template node for a new group and returns that group's resource. The
  // template leaves the scene, so a test that needs it must look it up before calling this.
  menu::MenuResources::Resource place() {
    auto templateNode = std::make_shared<menu::MenuResources::ResourceInstance>();
    templateNode->node = menu::findSceneNode(*scene, "best_results_text");
    return menu::MenuResources::createFrom(templateNode);
  }
  float charHeight() { return float(drawer().getFont("")->getCharHeight()); }
};

TEST_F(Tables, CreateFromPutsANewGroupInTheTemplatesPlace) {
  auto templateNode = menu::findSceneNode(*scene, "best_results_text");
  ASSERT_TRUE(templateNode);
  menu::MenuResources::Resource made = place();
  auto back = menu::findGroup(*scene, "best_results_back");
  EXPECT_EQ(made->node->getParent(), back.get());
  EXPECT_EQ(templateNode->getParent(), nullptr);
  EXPECT_EQ(translationOf(*made->node), (std::array<float, 3>{0, -4, 0}));
  const qv::Quat4& q = made->node->getOrientationQuat();
  // A quarter turn about X: both x and w are the sine and cosine of 45 degrees, about 0.7071.
  EXPECT_NEAR(q.x, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
}

// Column i covers 9 * i to 9 * (i + 1). Left-aligned cells sit at its start, so 0 and 9; the third
// cell is right-aligned and sits at its end, 27 instead of 18, which is also the row's width.
TEST_F(Tables, RowPlacesCellsInNineUnitColumnsAndRightAlignedAtTheEdge) {
  menu::TableRow row(*screen, rowOf({0, 0, 2}, 0.04f));
  ASSERT_EQ(row.cells.size(), 3u);
  row.cells[0]->field->label->setLabelText("a");
  EXPECT_FLOAT_EQ(translationOf(*row.cells[0]->node)[0], 0.0f);
  EXPECT_FLOAT_EQ(translationOf(*row.cells[1]->node)[0], 9.0f);
  EXPECT_FLOAT_EQ(translationOf(*row.cells[2]->node)[0], 27.0f);
  EXPECT_FLOAT_EQ(row.width, 27.0f);
  EXPECT_EQ(row.cells[2]->field->label->rasterText->getAlignment(), 2);
  EXPECT_NEAR(row.height, 0.04f * charHeight(), 1e-5f);
}

TEST_F(Tables, RowsOfHeightsTwoAndThreeStackFromTheTop) {
  const menu::MenuResources::Resource at = place();
  CountingTable table(*screen, at);
  // Dividing by the character height makes the rows exactly 2 and 3 units high, whatever the font
  // measures.
  auto* first = new menu::TableRow(*screen, rowOf({0}, 2.0f / charHeight()));
  auto* second = new menu::TableRow(*screen, rowOf({0, 2}, 3.0f / charHeight()));
  table.addRow(first);
  table.addRow(second);
  EXPECT_EQ(first->table, &table);
  first->cells[0]->field->label->setLabelText("Today");
  second->cells[1]->field->label->setLabelText("40000");
  EXPECT_NEAR(first->height, 2.0f, 1e-5f);
  EXPECT_NEAR(second->height, 3.0f, 1e-5f);
  const auto z1 = translationOf(*first->group), z2 = translationOf(*second->group);
  // The stack is centred on the table: 2 + 3 = 5 units, so the first row starts at 2.5 and the
  // second at 2.5 - 2 = 0.5. Rows are centred across as well, one column of 9 at -4.5 and two at
  // -9.
  EXPECT_NEAR(z1[2], 2.5f, 1e-5f);
  EXPECT_NEAR(z2[2], 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(z1[0], -4.5f);
  EXPECT_FLOAT_EQ(z2[0], -9.0f);
  EXPECT_EQ(first->group->getParent(), table.instance->node.get());
  EXPECT_EQ(table.instance->node->getParent(), at->node.get());
}

TEST_F(Tables, EachCellTextChangeLaysOutItsRowAndTheTableOnce) {
  CountingTable table(*screen, place());
  auto* row = new menu::TableRow(*screen, rowOf({1, 2}, 0.04f));
  table.addRow(row);
  AttrToString<int> score;
  row->cells[1]->field->setLabelText(score.text);
  // Read after the field is bound, because adding the row and binding the text may lay out the
  // table too.
  const int before = table.layouts;
  score.setValue(16384);
  EXPECT_EQ(table.layouts, before + 1);
  score.setValue(3142);
  EXPECT_EQ(table.layouts, before + 2);
}

TEST_F(Tables, TableAtAPlaceThatIsNoGroupStaysOutOfTheScene) {
  auto marker = std::make_shared<menu::MenuResources::ResourceInstance>();
  // This place is the placeholder mesh itself, not a group made by createFrom, so the table has
  // nothing to hang its node under and the node keeps a null parent.
  marker->node = menu::findSceneNode(*scene, "score_digits");
  menu::Table table(*screen, marker);
  EXPECT_EQ(table.instance->node->getParent(), nullptr);
}

}  // namespace
