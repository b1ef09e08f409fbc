#include "standin/ap_MenuStandIns.h"

#include <algorithm>
#include <string>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

int32_t ap_Menu::usedHeight = 0;

// --- menus ---------------------------------------------------------------------

com_ClassInfo* ap_MenuBase::getClassInfo() { return com_ClassInfo::define<ap_MenuBase, mid_Object>("ap_MenuBase"); }
com_ClassInfo* ap_MenuBase::getClass() const { return getClassInfo(); }

namespace {
std::string point(const char* what, int32_t x, int32_t y) {
  return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y);
}
}  // namespace

void ap_MenuBase::pointerPressed(int32_t x, int32_t y) { calls.push_back(point("pressed", x, y)); }
void ap_MenuBase::pointerReleased(int32_t x, int32_t y) { calls.push_back(point("released", x, y)); }
void ap_MenuBase::pointerDragged(int32_t x, int32_t y) { calls.push_back(point("dragged", x, y)); }
void ap_MenuBase::pointerMoved(int32_t x, int32_t y) { calls.push_back(point("moved", x, y)); }
void ap_MenuBase::pointerPressed(int32_t x, int32_t y, int32_t extra) {
  calls.push_back(point("pressed", x, y) + " " + std::to_string(extra));
}
void ap_MenuBase::pointerReleased(int32_t x, int32_t y, int32_t extra) {
  calls.push_back(point("released", x, y) + " " + std::to_string(extra));
}
void ap_MenuBase::pointerDragged(int32_t x, int32_t y, int32_t extra) {
  calls.push_back(point("dragged", x, y) + " " + std::to_string(extra));
}

com_ClassInfo* ap_Menu::getClassInfo() { return com_ClassInfo::define<ap_Menu, mid_Object>("ap_Menu"); }
com_ClassInfo* ap_Menu::getClass() const { return getClassInfo(); }

ap_Menu::ap_Menu(int32_t width, int32_t height) {
  const float ratio = 1.6666666f;
  usedHeight = static_cast<float>(width) / static_cast<float>(height) >= ratio
                   ? height
                   : static_cast<int32_t>(static_cast<float>(width) / ratio) - 1;
  com_store(&m_current, new ap_MenuBase());
}

ap_Menu::~ap_Menu() { com_clear(&m_current); }

void ap_Menu::saveState(mid_DataOutputStream* out) { out->writeInt(currentMenuId); }

void ap_Menu::loadState(mid_DataInputStream* in) { currentMenuId = in->readInt(); }

int32_t ap_Menu::showCurrentMenu() { return menusReady; }

void ap_Menu::reset() {
  ++resets;
  currentMenuId = 0;
}

ap_MenuBase* ap_Menu::getCurrentMenu() { return m_current; }
