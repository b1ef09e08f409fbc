#include "ap_SceneMenu.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* ap_SceneMenu::getClassInfo() { return com_ClassInfo::define<ap_SceneMenu, ap_MenuBase>("ap_SceneMenu"); }
com_ClassInfo* ap_SceneMenu::getClass() const { return getClassInfo(); }

ap_SceneMenu::ap_SceneMenu(jgp_WindowBase* root, int32_t titleTextId) : ap_MenuBase(root, titleTextId) {}

bool ap_SceneMenu::handleKey(int32_t key) {
  if (key == BackKey) {
    pressItemIfAllowed(0);
    return true;
  }
  return ap_MenuBase::handleKey(key);
}

bool ap_SceneMenu::onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) {
  ap_MenuBase::onFrameEvent(type, source, argument);
  if (type == jgp_FrameListener::FocusGained) {
    loadScene();
    setState(m_entryState);
  } else if (type == jgp_FrameListener::FocusLost) {
    releaseScene();
  }
  return false;
}
