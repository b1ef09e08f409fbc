/*
 * Keeps key and pointer input in a fixed ring, then hands each event on, oldest first, when the
 * ring is drained. Keys go to the toolkit's key state and root window, and pointers go to the
 * debug tools and then the current menu. The push methods only stamp the wall-clock time and
 * append, so no handler runs until processEvents is called. The canvas is looked up afresh for
 * each event and may be null; pointer events are then dropped, while keys still reach the toolkit.
 */
#include "ap_EventProcessor.h"

#include "ap_APGameCanvas.h"
#include "ap_DebugHooks.h"
#include "ap_Menu.h"
#include "ap_MenuBase.h"
#include "ap_Midlet.h"
#include "ap_Settings.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "jgp_FrameWindow.h"
#include "jgp_Window.h"
#include "m3g/mid_Graphics.h"
#include "standin/ap_StandIns.h"

namespace {
ap_EventProcessor* instance = nullptr;
}

// The vector's size serves as the wrap point in push and processEvents, so it has to stay fixed
// while events are queued.
ap_EventProcessor::ap_EventProcessor() { m_events.resize(Capacity); }

ap_EventProcessor::~ap_EventProcessor() = default;

com_ClassInfo* ap_EventProcessor::getClassInfo() {
  return com_ClassInfo::define<ap_EventProcessor, mid_Object>("ap_EventProcessor");
}

com_ClassInfo* ap_EventProcessor::getClass() const { return getClassInfo(); }

ap_EventProcessor* ap_EventProcessor::getInstance() {
  if (instance == nullptr) com_store(&instance, new ap_EventProcessor());
  return instance;
}

void ap_EventProcessor::releaseInstance() { com_clear(&instance); }

void ap_EventProcessor::pushKeyEvent(int32_t type, int32_t keyCode) {
  push({type, keyCode, 0, 0, 0, ap_APGameCanvas::wallClock()});
}

void ap_EventProcessor::pushPointerEvent(int32_t type, int32_t x, int32_t y, int32_t extra) {
  push({type, -1, x, y, extra, ap_APGameCanvas::wallClock()});
}

void ap_EventProcessor::push(const ap_InputEvent& event) {
  // Fullness is judged by the count and not by comparing positions, so all 32 slots can be in use
  // at once.
  if (m_count == m_events.size()) {
    jgp_logLevel1("jgp_TCircleBuffer: buffer overrun!");
    return;
  }
  // Both terms are below the size here, so one subtraction is enough to wrap: head 30 with 5
  // queued gives 35, which is slot 3.
  int32_t at = m_head + m_count;
  if (at >= m_events.size()) at -= m_events.size();
  m_events[at] = event;
  ++m_count;
}

void ap_EventProcessor::processEvents() {
  while (m_count != 0) {
    // The event is copied out and its slot freed before dispatch, so a handler may push new input
    // without disturbing it. The loop rereads the count, so such input is handled in this same
    // call.
    const ap_InputEvent event = m_events[m_head];
    if (++m_head == m_events.size()) m_head = 0;
    m_lastTime = event.time;
    --m_count;
    process(event);
  }
}

void ap_EventProcessor::process(const ap_InputEvent& event) {
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  switch (event.type) {
    case KeyPressed: {
      const int32_t index = jgp_FrameWindow::translateKey(event.keyCode);
      jgp_FrameWindow::pushKey(index);
      com_Ref<jgp_RootWindow> root;
      jgp_RootWindow::get(root.slot());
      if (root && root->dispatchKey(index) && canvas != nullptr) canvas->requestRepaint();
      return;
    }
    case KeyReleased: {
      const int32_t index = jgp_FrameWindow::translateKey(event.keyCode);
      mid_Graphics* graphics = canvas != nullptr ? canvas->getScreenGraphics() : nullptr;
      ap_Midlet* midlet = ap_Midlet::getInstance();
      // Stereo switches on release, not on press: mode 0 becomes 1 and any other mode becomes 0.
      // The release is still passed to the toolkit below.
      if (index == StarKey && graphics != nullptr && graphics->isStereoSupported() != 0 && midlet != nullptr &&
          midlet->getSettings() != nullptr) {
        ap_Settings* settings = midlet->getSettings();
        settings->setStereoMode(settings->getStereoMode() != 0 ? 0 : 1);
        canvas->requestRepaint();
      }
      jgp_FrameWindow::releaseKey(index);
      return;
    }
    case Repaint:
      if (canvas != nullptr) canvas->requestRepaint();
      return;
    case PointerPressed:
    case PointerReleased:
    case PointerDragged: {
      if (canvas == nullptr) return;
      // The tools get the screen y before letterboxing, and a nonzero answer keeps the event from
      // the menu. Events with a nonzero extra bypass them.
      if (event.extra == 0 && canvas->debugTools != nullptr) {
        ap_DebugHooks* tools = canvas->debugTools;
        const int32_t taken = event.type == PointerPressed    ? tools->pointerPressed(event.x, event.y)
                              : event.type == PointerReleased ? tools->pointerReleased(event.x, event.y)
                                                              : tools->pointerDragged(event.x, event.y);
        if (taken != 0) return;
      }
      const int32_t y = canvas->letterboxY(event.y);
      ap_MenuBase* menu = canvas->getMenu() != nullptr ? canvas->getMenu()->getCurrentMenu() : nullptr;
      if (menu == nullptr) return;
      // With extra 0 the menu is called twice, first through the plain method and then through the
      // raw one; other values reach the raw one only.
      if (event.extra == 0) {
        if (event.type == PointerPressed)
          menu->pointerPressed(event.x, y);
        else if (event.type == PointerReleased)
          menu->pointerReleased(event.x, y);
        else
          menu->pointerDragged(event.x, y);
      }
      if (event.type == PointerPressed)
        menu->pointerPressedRaw(event.x, y, event.extra);
      else if (event.type == PointerReleased)
        menu->pointerReleasedRaw(event.x, y, event.extra);
      else
        menu->pointerDraggedRaw(event.x, y, event.extra);
      return;
    }
    case PointerMoved: {
      if (canvas == nullptr) return;
      ap_MenuBase* menu = canvas->getMenu() != nullptr ? canvas->getMenu()->getCurrentMenu() : nullptr;
      if (menu != nullptr) menu->pointerMoved(event.x, canvas->letterboxY(event.y));
      return;
    }
    default: return;
  }
}
