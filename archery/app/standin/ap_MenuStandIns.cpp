/*
 * Creates the menu object for a menu id and supplies a general menu for ids without a class of
 * their own. That general menu enters its state when it gains focus, keeps a flag for a running
 * intro while events arrive, and releases the intro when focus is lost.
 */
#include "standin/ap_MenuStandIns.h"

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "ap_MenuBriefing.h"
#include "ap_MenuGame.h"
#include "ap_MenuGameMode.h"
#include "ap_MenuHelp.h"
#include "ap_MenuHighScore.h"
#include "ap_MenuIntro.h"
#include "ap_MenuKeyboard.h"
#include "ap_MenuLevel.h"
#include "ap_MenuMain.h"
#include "ap_MenuOptions.h"
#include "ap_MenuQuestion.h"
#include "ap_MenuResult.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "jgp_Window.h"

com_ClassInfo* ap_MenuStandIn::getClassInfo() {
  return com_ClassInfo::define<ap_MenuStandIn, ap_MenuBase>("ap_MenuStandIn");
}
com_ClassInfo* ap_MenuStandIn::getClass() const { return getClassInfo(); }

// Menu 0 shows the game's title (text 0), as the main menu does.
ap_MenuStandIn::ap_MenuStandIn(jgp_WindowBase* root, int32_t id) : ap_MenuBase(root, id == 0 ? 0 : -1), m_id(id) {}

// The base class handles the event first, and its answer is not passed on: the result is false for
// every event.
bool ap_MenuStandIn::onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) {
  ap_MenuBase::onFrameEvent(type, source, argument);
  if (type == jgp_FrameListener::FocusGained) {
    if (m_id == 0) loadIntro();
    if (m_id == 0 && ap_APGameCanvas::getInstance() != nullptr && ap_APGameCanvas::getInstance()->getMenu())
      ap_APGameCanvas::getInstance()->getMenu()->clearBackStack();
    // Only entry state 0 starts with the intro flag raised.
    m_introRunning = m_entryState == 0;
    setState(m_entryState);
  } else if (type == jgp_FrameListener::FocusLost) {
    releaseIntro();
  }
  return false;
}

void ap_MenuStandIn::handleEvent(jgp_EventDescriptor* event, mid_Object* argument) {
  // The flag falls once a transition has begun, there is no intro, or the intro has finished
  // playing. It is settled before the base class handles the event, and only a new focus gain can
  // raise it again.
  if (m_introRunning && (m_transition.state != 0 || m_intro == nullptr || !m_intro->isPlaying()))
    m_introRunning = false;
  ap_MenuBase::handleEvent(event, argument);
}

void ap_makeStandInMenu(ap_MenuBase** out, int32_t id, jgp_RootWindow* root) {
  com_clear(out);
  // An id outside the range leaves `out` null, so callers must check it.
  if (id < 0 || id >= ap_Menu::MenuCount) return;
  switch (id) {
    case 0: com_store(out, new ap_MenuMain(root)); return;
    case 1: com_store(out, new ap_MenuBriefing(root)); return;
    case 2: com_store(out, new ap_MenuGame(root)); return;
    case 3: com_store(out, new ap_MenuLevel(root)); return;
    case 4: com_store(out, new ap_MenuQuestion(root)); return;
    case 5: com_store(out, new ap_MenuResult(root)); return;
    case 6: com_store(out, new ap_MenuKeyboard(root)); return;
    case 7: com_store(out, new ap_MenuOptions(root)); return;
    case 8: com_store(out, new ap_MenuHighScore(root)); return;
    case 9: com_store(out, new ap_MenuHelp(root)); return;
    case 10: com_store(out, new ap_MenuGameMode(root)); return;
    default: break;
  }
  // Reached by ids from 11 up to MenuCount - 1.
  com_store(out, new ap_MenuStandIn(root, id));
}
