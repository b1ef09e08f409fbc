/*
 * Runs the game's entry menu from one table: each row of MainItems supplies an item's node names,
 * its text and the menu it leads to. Gaining focus loads the intro and the scene, empties the back
 * stack and enters at m_entryState; losing focus releases both. A click just starts the closing
 * transition and records the target, and goToTargetMenu later prepares the menu being entered.
 */
#include "ap_MenuMain.h"

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "ap_MenuHelp.h"
#include "ap_MenuIntro.h"
#include "ap_MenuOptions.h"
#include "ap_MenuQuestion.h"
#include "ap_MenuResources.h"
#include "ap_MenuScene.h"
#include "ap_RES.h"
#include "ap_TextLabel.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_EventDescriptor.h"
#include "jgp_FrameWindow.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_String.h"

namespace {

ap_Menu* mainMenus() {
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  return canvas != nullptr ? canvas->getMenu() : nullptr;
}

// The row of touch_exit in MainItems. The soft key presses the item by this index, so the two must
// move together.
constexpr int32_t MainQuitItem = 4;
constexpr int32_t MainQuitHandler = 6;
constexpr int32_t MainQuitText = 17;
constexpr int32_t MainQuitReturn = 7;
// The options and help menus come back here with it.
constexpr int32_t MainReturnEntry = 2;

struct MainItem {
  const char16_t* touch;
  const char16_t* anim;
  const char16_t* label;
  int32_t text;
  int32_t target;
};
// A row's place is its item index, as onItemClicked looks the target up by it: item 1 leads to
// menu 8.
constexpr MainItem MainItems[ap_MenuMain::ItemCount] = {
    {u"touch_play", u"anim_play", u"text_play", 1, 10},
    {u"touch_scores", u"anim_scores", u"text_scores", 3, 8},
    {u"touch_options", u"anim_options", u"text_options", 2, 7},
    {u"touch_help", u"anim_help", u"text_help", 4, 9},
    {u"touch_exit", u"anim_exit", u"text_exit", 5, ap_Menu::Question},
};

}  // namespace

com_ClassInfo* ap_MenuMain::getClassInfo() { return com_ClassInfo::define<ap_MenuMain, ap_MenuBase>("ap_MenuMain"); }
com_ClassInfo* ap_MenuMain::getClass() const { return getClassInfo(); }

ap_MenuMain::ap_MenuMain(jgp_WindowBase* root) : ap_MenuBase(root, 0) {
  m_inputLead = 4000;
  m_itemsShowRange[0] = 0;
  m_itemsShowRange[1] = 7000;
  m_itemsHideRange[0] = 1800;
  m_itemsHideRange[1] = 7000;
  com_store(&m_items, new ap_MenuItemContainer(this, ItemCount));
  for (int32_t i = 0; i < ItemCount; ++i) {
    const MainItem& item = MainItems[i];
    m_items->initItem(i, item.touch, item.anim, ap_MenuItem::Click, false, false, static_cast<int32_t>(0xFFC8C8C8u));
    m_items->setItemStateAnim(i, 0, 7000, 8200);
    com_Ref<mid_String> text;
    ap_RES::getText(text.slot(), item.text);
    com_Ref<ap_TextLabel> label(
        new ap_TextLabel(item.label, text.get(), ap_TextLabel::CentreV | ap_TextLabel::CentreH, false, nullptr, false));
    m_items->setItemLabel(i, label.get());
  }
}

ap_MenuMain::~ap_MenuMain() {
  if (m_scene != nullptr) releaseScene();
}

// The soft key counts as handled even when the item may not be pressed.
bool ap_MenuMain::handleKey(int32_t key) {
  if (key == jgp_KeySoft2) {
    pressItemIfAllowed(MainQuitItem);
    return true;
  }
  return jgp_FrameWindow::handleKey(key);
}

// The base takes the event first. On focus the scene is loaded before setState, so the entry
// transition starts with the scene in place. The intro flag is raised for entry state 0 alone;
// coming back from options or help with entry 2 leaves it down.
bool ap_MenuMain::onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) {
  com_LogStream& log = com_LogStream::get(com_LogStream::Information);
  log.write("MenuMain.onFrameEvent... ").write(type).write("\n");
  ap_MenuBase::onFrameEvent(type, source, argument);
  if (type == jgp_FrameListener::FocusGained) {
    loadScene();
    if (mainMenus() != nullptr) mainMenus()->clearBackStack();
    m_introRunning = m_entryState == 0;
    setState(m_entryState);
  } else if (type == jgp_FrameListener::FocusLost) {
    releaseScene();
  }
  log.write("MenuMain.onFrameEvent... ").write(type).write(" done\n");
  return false;
}

// The intro flag falls on the first tick that finds a transition state other than 0, no intro, or
// an intro that has stopped playing. It is tested before the base call, so the base sees the new
// value in the same tick.
void ap_MenuMain::handleEvent(jgp_EventDescriptor* event, mid_Object* argument) {
  if (isTimeTick(event) && m_introRunning && (m_transition.state != 0 || m_intro == nullptr || !m_intro->isPlaying()))
    m_introRunning = false;
  ap_MenuBase::handleEvent(event, argument);
}

void ap_MenuMain::loadScene() {
  loadIntro();
  ap_MenuScene::load(m_resources, &m_scene, SceneResource, m_items);
}

void ap_MenuMain::releaseScene() {
  releaseIntro();
  ap_MenuScene::release(m_resources, &m_scene, m_items);
}

void ap_MenuMain::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  m_items->saveState(out, false);
}

// Reads in the order saveState writes: base, then items. The scene is loaded in between, so the
// item state is read into items already bound to it.
void ap_MenuMain::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  if (isVisible()) loadScene();
  m_items->loadState(in);
}

void ap_MenuMain::onItemClicked(int32_t index) {
  if (index < 0 || index >= ItemCount) return;
  // setState resets the target, so it comes second.
  setState(3);
  m_transition.targetMenu = MainItems[index].target;
}

void ap_MenuMain::paintExtra(m3g_Graphics3D* g3d) { ap_MenuScene::paint(g3d, m_scene, m_items); }

// The target is read after the base call. Quit hands the question its handler, text and return
// entry; options and help are told the entry to come back with; play and scores need nothing more
// here.
void ap_MenuMain::goToTargetMenu() {
  ap_MenuBase::goToTargetMenu();
  const int32_t target = m_transition.targetMenu;
  if (target == ap_Menu::Question)
    ap_MenuQuestion::ask(mainMenus(), MainQuitHandler, MainQuitText, MainQuitReturn);
  else if (target == ap_MenuOptions::Id || target == ap_MenuHelp::Id)
    ap_SceneMenu::setReturnEntryOf(mainMenus(), target, MainReturnEntry);
}
