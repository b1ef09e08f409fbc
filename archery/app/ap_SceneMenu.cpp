/*
 * Ties a menu's own scene to the focus events of its frame. The subclass supplies loadScene and
 * releaseScene; onFrameEvent calls them as focus comes and goes, after the base class has handled
 * the event. Keys other than the back key go on to the base class.
 */
#include "ap_SceneMenu.h"

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"

com_ClassInfo* ap_SceneMenu::getClassInfo() { return com_ClassInfo::define<ap_SceneMenu, ap_MenuBase>("ap_SceneMenu"); }
com_ClassInfo* ap_SceneMenu::getClass() const { return getClassInfo(); }

ap_SceneMenu::ap_SceneMenu(jgp_WindowBase* root, int32_t titleTextId, int32_t backItem, const char* logName,
                           bool clearsBackStack)
    : ap_MenuBase(root, titleTextId), m_backItem(backItem), m_logName(logName), m_clearsBackStack(clearsBackStack) {}

// Looks the menu up by id and hands the state on when it is an ap_SceneMenu; menus of other types
// are left alone.
void ap_SceneMenu::setReturnEntryOf(ap_Menu* menus, int32_t id, int32_t state) {
  if (menus == nullptr) return;
  com_Ref<ap_MenuBase> menu;
  menus->getMenu(menu.slot(), id);
  if (com_isInstance<ap_SceneMenu>(menu.get())) static_cast<ap_SceneMenu*>(menu.get())->setReturnEntry(state);
}

bool ap_SceneMenu::handleKey(int32_t key) {
  if (key == BackKey) {
    // The key counts as handled even when the press is not allowed, so the base class does not see
    // it.
    pressItemIfAllowed(m_backItem);
    return true;
  }
  return ap_MenuBase::handleKey(key);
}

void ap_SceneMenu::onTransitionEnd() {
  ap_MenuBase::onTransitionEnd();
  // The base's "Menu - idle" does not say which menu: a script that waits
  // for this one's screen to stand still needs its name.
  if (m_logName != nullptr && m_transition.state == 1)
    com_LogStream::get(com_LogStream::Information).write(m_logName).write(".onTransitionEnd... idle\n");
}

bool ap_SceneMenu::onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) {
  if (m_logName != nullptr)
    com_LogStream::get(com_LogStream::Information).write(m_logName).write(".onFrameEvent... ").write(type).write("\n");
  ap_MenuBase::onFrameEvent(type, source, argument);
  if (type == jgp_FrameListener::FocusGained) {
    loadScene();
    if (m_clearsBackStack) {
      ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
      if (canvas != nullptr && canvas->getMenu() != nullptr) canvas->getMenu()->clearBackStack();
    }
    // Set after loadScene, so the entry state starts with the scene already loaded.
    setState(m_entryState);
  } else if (type == jgp_FrameListener::FocusLost) {
    releaseScene();
  }
  return false;
}
