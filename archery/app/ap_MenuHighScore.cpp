/*
 * Shows the records table as rows of three text labels, for name, rank and score, on top of a
 * loaded scene. The labels are created once, in the constructor, and survive hiding; loadScene
 * fills them from the statistics and binds them to the scene's nodes, and releaseScene unbinds
 * them. Label 3 * r + k belongs to row r and column k, an order shared by the constructor,
 * loadScene and the two column tables. Back is the one item that reacts to a click.
 */
#include "ap_MenuHighScore.h"

#include <string>

#include "ap_Menu.h"
#include "ap_MenuResources.h"
#include "ap_MenuScene.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_FrameWindow.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_String.h"

namespace {

constexpr int32_t ScoresBack = 0;
constexpr int32_t ScoresMover = 1;
constexpr int32_t ScoresFont = 3;
// Indexed by column like ScoresPrefixes: names are centred vertically only, ranks in both
// directions, and scores are set to the right. The two tables must keep the same order.
constexpr int32_t ScoresFlags[3] = {ap_TextLabel::CentreV, ap_TextLabel::CentreV | ap_TextLabel::CentreH,
                                    ap_TextLabel::CentreV | ap_TextLabel::Right};
constexpr const char16_t* ScoresPrefixes[3] = {u"tbox_name_0", u"tbox_num_0", u"tbox_score_0"};

}  // namespace

com_ClassInfo* ap_MenuHighScore::getClassInfo() {
  return com_ClassInfo::define<ap_MenuHighScore, ap_SceneMenu>("ap_MenuHighScore");
}
com_ClassInfo* ap_MenuHighScore::getClass() const { return getClassInfo(); }

ap_MenuHighScore::ap_MenuHighScore(jgp_WindowBase* root) : ap_SceneMenu(root, 52, ScoresBack, "MenuHighScore", false) {
  m_inputLead = 2000;
  m_itemsHideRange[0] = 0;
  m_itemsHideRange[1] = 2000;
  m_itemsChangeRange[0] = 5000;
  m_itemsChangeRange[1] = 6000;
  com_store(&m_items, new ap_MenuItemContainer(this, 2));
  const int32_t highlight = static_cast<int32_t>(0xFFC8C8C8u);
  m_items->initItem(ScoresBack, u"touch_back", u"anim_back", ap_MenuItem::Click, false, false, highlight);
  m_items->initItem(ScoresMover, nullptr, u"ppr_mover", ap_MenuItem::Click, false, false, highlight);
  m_items->setItemStateAnim(ScoresBack, 0, 3000, 4000);
  m_items->setItemStateAnim(ScoresMover, 0, 3000, 4000);
  // Placeholder text, because the records are not read until loadScene.
  com_Ref<mid_String> empty;
  mid_String::create(empty.slot());
  for (int32_t r = 0; r < Rows; ++r)
    for (int32_t k = 0; k < 3; ++k) {
      // Row 1 uses "tbox_name_01": the prefix, then the decimal row number.
      std::u16string name(ScoresPrefixes[k]);
      // The prefix already ends in 0, so these names keep two digits up to row 9; Rows is 5.
      for (char c : std::to_string(r + 1)) name += static_cast<char16_t>(c);
      ap_TextLabel* label = new ap_TextLabel(name.c_str(), empty.get(), ap_RES::getFont(ScoresFont), ScoresFlags[k],
                                             true, name.c_str(), false);
      label->setScale(1.25f);
      // The score of the second row has r = 1 and k = 2 and goes to slot 5.
      com_store(&m_labels[3 * r + k], label);
    }
}

// The scene is released first, as releaseScene calls unbind on the labels without testing for
// null.
ap_MenuHighScore::~ap_MenuHighScore() {
  if (m_scene != nullptr) releaseScene();
  for (ap_TextLabel*& label : m_labels) com_clear(&label);
}

// Reads the records again on each call, so a changed table appears the next time the menu is
// shown. Without resources it returns early, before any label is touched.
void ap_MenuHighScore::loadScene() {
  if (m_resources == nullptr) return;
  ap_MenuScene::load(m_resources, &m_scene, SceneResource, m_items);
  ap_Midlet* midlet = ap_Midlet::getInstance();
  const ap_Statistics* records = midlet != nullptr ? midlet->getStatistics() : nullptr;
  for (int32_t r = 0; r < Rows; ++r) {
    com_Ref<mid_String> name;
    // A row without a holder gets an empty name but still shows its stored score; with no
    // statistics at all the score is 0.
    if (records != nullptr && records->getRow(r).holder != nullptr)
      mid_String::create(name.slot(), records->getRow(r).holder);
    else
      mid_String::create(name.slot());
    com_Ref<mid_String> rank;
    // The rank is simply the row's position plus one, so the rows are shown in the order the
    // statistics deliver them.
    mid_String::valueOf(rank.slot(), r + 1);
    com_Ref<mid_String> score;
    mid_String::valueOf(score.slot(), records != nullptr ? records->getRow(r).score : 0);
    m_labels[3 * r]->setText(name.get());
    m_labels[3 * r + 1]->setText(rank.get());
    m_labels[3 * r + 2]->setText(score.get());
    for (int32_t k = 0; k < 3; ++k)
      if (m_scene != nullptr) m_labels[3 * r + k]->bindNodes(m_scene);
  }
}

void ap_MenuHighScore::releaseScene() {
  ap_MenuScene::release(m_resources, &m_scene, m_items);
  for (ap_TextLabel* label : m_labels) label->unbind();
}

void ap_MenuHighScore::saveState(mid_DataOutputStream* out) {
  // The table itself is not stored, since loadScene builds it from the statistics.
  ap_MenuBase::saveState(out);
  m_items->saveState(out, false);
}

void ap_MenuHighScore::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // The scene is built before the item state is read, so loading it cannot overwrite what was
  // restored.
  if (isVisible()) loadScene();
  m_items->loadState(in);
}

void ap_MenuHighScore::onItemClicked(int32_t index) {
  // The mover is an item too, but clicking it has no effect.
  if (index != ScoresBack) return;
  setState(3);
  m_transition.targetMenu = ap_Menu::Back;
}

void ap_MenuHighScore::paintExtra(m3g_Graphics3D* g3d) {
  if (m_scene == nullptr) return;
  // The scene is drawn first so that the labels land on top of it. They are painted without a clip
  // rectangle, as this table does not scroll.
  ap_MenuScene::paint(g3d, m_scene, nullptr);
  m3g_Transform identity;
  for (ap_TextLabel* label : m_labels) label->paint(g3d, &identity, 0, nullptr);
}
