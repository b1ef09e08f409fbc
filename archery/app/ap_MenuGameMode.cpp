/*
 * Shows the game-mode menu and turns a click into a mode on the canvas and a menu to go to. The
 * items are built once from a table, while the scene they appear in is loaded and released
 * separately through ap_MenuScene. Whether the two lockable modes can be chosen is asked of the
 * statistics each time, not stored here. A click sets the canvas first and then starts the leaving
 * transition.
 */
#include "ap_MenuGameMode.h"

#include "ap_APGameCanvas.h"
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

ap_APGameCanvas* modeCanvas() { return ap_APGameCanvas::getInstance(); }

constexpr int32_t ModeScenario = 0;
constexpr int32_t ModeShootingRange = 1;
constexpr int32_t ModeTimeAttack = 2;
constexpr int32_t ModeBack = 3;
// From here on the values are menu ids, while the four above are item indexes, so 2 and 3 each
// appear in both roles.
constexpr int32_t ModeLevelMap = 3;
constexpr int32_t ModeInGame = 2;

// press is the animation range for item state 0, toggle the one for states 1 and 2. Equal ends,
// such as 7000 and 7000, hold a single pose.
struct ModeItem {
  const char16_t* touch;
  const char16_t* anim;
  int32_t press[2];
  int32_t toggle[2];
  bool locked;
  const char16_t* label;
  int32_t text;
};
// The row index is the item index, so the order must match the item constants above.
constexpr ModeItem ModeItems[ap_MenuGameMode::ItemCount] = {
    {u"touch_scenario", u"anim_scenario", {7000, 8200}, {0, 0}, false, u"text_scenario", 271},
    {u"touch_shooting_range", u"anim_shooting_range", {7000, 8200}, {7000, 7000}, true, u"text_shooting_range", 272},
    {u"touch_time_attack", u"anim_time_attack", {7000, 8200}, {7000, 7000}, true, u"text_time_attack", 273},
    {u"touch_back", u"anim_back", {7100, 8000}, {0, 0}, false, nullptr, -1},
};

}  // namespace

com_ClassInfo* ap_MenuGameMode::getClassInfo() {
  return com_ClassInfo::define<ap_MenuGameMode, ap_SceneMenu>("ap_MenuGameMode");
}
com_ClassInfo* ap_MenuGameMode::getClass() const { return getClassInfo(); }

ap_MenuGameMode::ap_MenuGameMode(jgp_WindowBase* root) : ap_SceneMenu(root, 270, ModeBack, "MenuGameMode", true) {
  m_inputLead = 4000;
  m_itemsHideRange[0] = 2700;
  m_itemsHideRange[1] = 7000;
  m_itemsChangeRange[0] = 9000;
  m_itemsChangeRange[1] = 10000;
  com_store(&m_items, new ap_MenuItemContainer(this, ItemCount));
  for (int32_t i = 0; i < ItemCount; ++i) {
    const ModeItem& item = ModeItems[i];
    m_items->initItem(i, item.touch, item.anim, ap_MenuItem::Click, false, false, static_cast<int32_t>(0xFFC8C8C8u));
    m_items->setItemStateAnim(i, 0, item.press[0], item.press[1]);
    m_items->setItemStateAnim(i, 1, item.toggle[0], item.toggle[1]);
    m_items->setItemStateAnim(i, 2, item.toggle[0], item.toggle[1]);
    // Locked rows start disabled with their "lck" node; isItemEnabled gives the answer from the
    // records.
    if (item.locked) m_items->setItemDisabled(i, true, u"lck");
    // The back item has no label, and leaving here also keeps its text id of -1 from being looked
    // up.
    if (item.label == nullptr) continue;
    com_Ref<mid_String> text;
    ap_RES::getText(text.slot(), item.text);
    com_Ref<ap_TextLabel> label(
        new ap_TextLabel(item.label, text.get(), ap_TextLabel::CentreV | ap_TextLabel::CentreH, false, nullptr, false));
    m_items->setItemLabel(i, label.get());
  }
}

ap_MenuGameMode::~ap_MenuGameMode() {
  // In a destructor this call resolves to this class's own releaseScene, and the inherited items
  // and resources it needs are still alive.
  if (m_scene != nullptr) releaseScene();
}

void ap_MenuGameMode::loadScene() {
  // The intro and the scene are taken together here and given back together in releaseScene.
  loadIntro();
  ap_MenuScene::load(m_resources, &m_scene, SceneResource, m_items);
}

void ap_MenuGameMode::releaseScene() {
  releaseIntro();
  ap_MenuScene::release(m_resources, &m_scene, m_items);
}

void ap_MenuGameMode::saveState(mid_DataOutputStream* out) {
  // Both this and loadState call ap_MenuBase directly, past ap_SceneMenu. They must stay alike, or
  // the item states would be read from the wrong place in the record.
  ap_MenuBase::saveState(out);
  m_items->saveState(out, false);
}

void ap_MenuGameMode::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // Loading the scene also works on the items, so it comes before their saved states are read and
  // cannot disturb them afterwards.
  if (isVisible()) loadScene();
  m_items->loadState(in);
}

bool ap_MenuGameMode::isItemEnabled(int32_t index) {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  const ap_Statistics* records = midlet != nullptr ? midlet->getStatistics() : nullptr;
  // Without a midlet or statistics both lockable modes count as locked; the other items stay
  // enabled.
  if (index == ModeShootingRange) return records != nullptr && records->isShootingRangeUnlocked();
  if (index == ModeTimeAttack) return records != nullptr && records->isTimeAttackUnlocked();
  return true;
}

void ap_MenuGameMode::onItemClicked(int32_t index) {
  int32_t target = -1;
  switch (index) {
    case ModeScenario:
      // The level map serves both this mode and time attack, so the mode set on the canvas is what
      // tells the two apart.
      if (modeCanvas() != nullptr) modeCanvas()->setGameMode(0);
      target = ModeLevelMap;
      break;
    case ModeShootingRange:
      // Level 13 is the shooting range itself: no level map to pass.
      if (modeCanvas() != nullptr) {
        modeCanvas()->setCurLevel(ShootingRangeLevel);
        modeCanvas()->setGameMode(1);
      }
      target = ModeInGame;
      break;
    case ModeTimeAttack:
      if (modeCanvas() != nullptr) modeCanvas()->setGameMode(2);
      target = ModeLevelMap;
      break;
    case ModeBack: target = 0; break;
    // An unknown index returns before any transition starts, so the menu stays open.
    default: return;
  }
  // The target follows setState, which may reset the transition.
  setState(3);
  m_transition.targetMenu = target;
}

void ap_MenuGameMode::paintExtra(m3g_Graphics3D* g3d) { ap_MenuScene::paint(g3d, m_scene, m_items); }
