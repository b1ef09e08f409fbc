/*
 * Runs what menus share: frame events show and hide the menu, time ticks move its transition, and
 * pointer calls reach the items once the input gate lets them through. setState loads an interval
 * of the shared scene's timeline into m_transition, ticks add frame time to it, and
 * applyTransition turns the elapsed time into a scene time for the manager. When the interval is
 * used up, onTransitionEnd opens the target menu or settles in idle state 1. setState replaces the
 * whole transition record, so a target menu must be written after that call.
 */
#include "ap_MenuBase.h"

#include <algorithm>
#include <cstdlib>

#include "ap_APGameCanvas.h"
#include "ap_DebugHooks.h"
#include "ap_Menu.h"
#include "ap_MenuIntro.h"
#include "ap_MenuResources.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Settings.h"
#include "ap_Sounds.h"
#include "ap_TextLabel.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_Window.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"
#include "standin/ap_StandIns.h"

namespace {

constexpr int32_t IntroScene = 262;
constexpr int32_t TitleFlags = ap_TextLabel::CentreV | ap_TextLabel::CentreH;

ap_APGameCanvas* menuCanvas() { return ap_APGameCanvas::getInstance(); }

ap_Menu* menuManager() { return menuCanvas() != nullptr ? menuCanvas()->getMenu() : nullptr; }

// End minus start, so {5000, 5500} gives 500. setState uses it as the shortest duration that still
// lets the item animation finish.
int32_t rangeLength(const int32_t range[2]) { return range[1] - range[0]; }

}  // namespace

com_ClassInfo* ap_MenuBase::getClassInfo() {
  return com_ClassInfo::define<ap_MenuBase, jgp_FrameWindow, jgp_FrameListener, jgp_EventHandler, jgp_SelectionPolicy,
                               ap_MenuItemListener>("ap_MenuBase");
}
com_ClassInfo* ap_MenuBase::getClass() const { return getClassInfo(); }

ap_MenuBase::ap_MenuBase(jgp_WindowBase* root, int32_t titleTextId) {
  // Without a manager the resources and camera stay null. The menu can still be built, and
  // paintContent then returns before drawing.
  if (ap_Menu* menus = menuManager()) {
    com_store(&m_resources, menus->getResources());
    m3g_Camera* camera = nullptr;
    menus->getCamera(&camera);
    com_store(&m_camera, camera);
    // The local slot is emptied once the member has taken the camera, so that no second hold
    // remains from the getCamera call.
    com_clear(&camera);
  }
  setParent(root);
  setAnchor(16);
  setVisible(false);
  setFrameListener(this);
  setSelectionPolicy(this);
  const int32_t usedWidth = ap_RES::getUsedWidth();
  const int32_t usedHeight = ap_RES::getUsedHeight();
  // Centres the used area: a screen width of 800 with 720 used gives a left edge of (800 - 720) /
  // 2 = 40.
  setBounds((ap_RES::getScreenWidth() - usedWidth) / 2, (ap_RES::getScreenHeight() - usedHeight) / 2, usedWidth,
            usedHeight);
  setTitle(titleTextId, 0);
}

ap_MenuBase::~ap_MenuBase() {
  // Must come before m_resources is cleared below, because releaseIntro unloads the scene through
  // it.
  if (m_introScene != nullptr) releaseIntro();
  com_clear(&m_intro);
  if (m_items != nullptr) m_items->clear();
  com_clear(&m_items);
  com_clear(&m_titleLabel);
  com_clear(&m_camera);
  com_clear(&m_resources);
}

void ap_MenuBase::paintContent(mid_Graphics* graphics) {
  m3g_Graphics3D* g3d = m3g_Graphics3D::getInstance(true);
  ap_Menu* menus = menuManager();
  if (g3d == nullptr || menus == nullptr || m_camera == nullptr) return;
  ap_RES::setViewport3D(graphics);
  if (m_resources != nullptr) g3d->clear(m_resources->background);
  m3g_Transform cameraTransform;
  menus->getCameraTransform(&cameraTransform);
  ap_DebugHooks* tools = menuCanvas() != nullptr ? menuCanvas()->debugTools : nullptr;
  // Changes the local copy of the transform, so the manager's own camera transform is not touched.
  // It has to run before setCamera to take effect in this frame.
  if (tools != nullptr) tools->applyFreeCamera(&cameraTransform);
  ap_RES::applyEyeOffset(graphics, &cameraTransform);
  g3d->setCamera(m_camera, &cameraTransform);
  // Lights added to the Graphics3D stay there until reset; without this call each painted frame
  // would add one more.
  g3d->resetLights();
  m3g_Transform identity;
  if (m_resources != nullptr) g3d->addLight(m_resources->light, &identity);
  // The camera comes from the manager and is not this menu's own, so its scope is kept here and
  // put back after the passes.
  const int32_t scope = m_camera->scope;
  // M3G draws a node when its scope shares a bit with the camera's. Passes 1 and 2 are two
  // different bits, so a node with scope 3 would be drawn in both.
  for (int32_t pass = 1; pass <= 2; ++pass) {
    m_camera->scope = pass;
    m3g_Transform model;
    // Outside state 0 a loaded intro is not drawn, even if it was never released.
    if (m_transition.state == 0 && m_intro != nullptr) m_intro->paint(g3d, &model);
    menus->renderWorld(g3d, &model);
    paintExtra(g3d);
    if (m_titleLabel != nullptr) m_titleLabel->paint(g3d, nullptr, 0, nullptr);
  }
  m_camera->scope = scope;
  // The touch rectangles below are screen pixels, so the full viewport has to be back before they
  // are filled.
  ap_RES::setViewportFull();
  if (tools != nullptr && tools->showsTouchAreas() && m_items != nullptr && m_items->getCount() > 0) {
    graphics->setColor(0, 255, 255);
    graphics->setAlpha(128);
    for (int32_t i = 0; i < m_items->getCount(); ++i) {
      int32_t pixels[4];
      ap_RES::toPixelRect(m_items->getItem(i)->rect, pixels);
      graphics->fillRect(pixels[0], pixels[1], pixels[2], pixels[3], mid_Graphics::BlendAlpha);
    }
    graphics->setColor(-1);
    graphics->setAlpha(255);
  }
}

bool ap_MenuBase::onFrameEvent(int32_t type, jgp_WindowBase* /*source*/, mid_Object* /*argument*/) {
  if (type == jgp_FrameListener::FocusGained)
    onShow();
  else if (type == jgp_FrameListener::FocusLost)
    onHide();
  return false;
}

// Called on focus and also by loadState for a menu saved while visible. The tick subscription made
// here is what moves the transition; onHide ends it, so a hidden menu stands still.
void ap_MenuBase::onShow() {
  if (menuCanvas() != nullptr) menuCanvas()->subscribeTimeTick(this, 1);
  if (m_titleLabel != nullptr && menuManager() != nullptr) menuManager()->bindLabel(m_titleLabel);
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet == nullptr || midlet->getSound() == nullptr) return;
  // Missing settings count as music off, so the music is stopped in that case as well.
  if (midlet->getSettings() != nullptr && midlet->getSettings()->music != 0)
    midlet->getSound()->playMusic(0);
  else
    midlet->getSound()->stopMusic();
}

void ap_MenuBase::onHide() {
  if (menuCanvas() != nullptr) menuCanvas()->subscribeTimeTick(this, 0);
  if (m_titleLabel != nullptr) m_titleLabel->unbind();
}

jgp_Selectable* ap_MenuBase::next(jgp_FrameSelectablesEnumerator* /*enumerator*/, jgp_Selectable* /*current*/,
                                  int32_t /*key*/) {
  return nullptr;
}

bool ap_MenuBase::isTimeTick(const jgp_EventDescriptor* event) {
  com_Ref<jgp_EventDescriptor> timeTick;
  jgp_EventDescriptor::getTimeTickEvent(timeTick.slot());
  // Compares identity, not content: the time tick is one shared descriptor, so the same pointer
  // means the same event.
  return event == timeTick.get();
}

void ap_MenuBase::handleEvent(jgp_EventDescriptor* event, mid_Object* /*argument*/) {
  if (!isTimeTick(event)) return;
  // Runs before the transition is looked at, so the items keep ticking while the menu is idle or
  // an intro plays.
  if (m_items != nullptr) m_items->tick();
  // Idle state 1 has duration 0, so this block is skipped at rest and poseItems below does the
  // remaining work.
  if (m_transition.elapsed < m_transition.duration) {
    int32_t dt = ap_GameClock::frameDelta;
    if (m_introRunning) {
      // While the intro plays, the frame time goes to it and elapsed stays put. The early return
      // also leaves the items unposed until the show transition really starts.
      if (m_transition.state == 0 && m_intro != nullptr && m_intro->isPlaying()) {
        // The transition waits for the intro.
        m_intro->update(dt);
        ap_requestMenuRepaint();
        return;
      }
      // An intro that ended or was skipped clears the flag here, and the same tick goes on to move
      // the transition.
      if (m_intro != nullptr && !m_intro->isPlaying()) m_introRunning = false;
    }
    // Menu transitions run at 1.5 times real time, the game view's at 1.
    if (m_transition.state != 4 && m_transition.state != 5) dt = (3 * dt) / 2;
    m_transition.elapsed += dt;
    if (m_transition.elapsed < m_transition.duration) {
      applyTransition();
    } else {
      // The last frame rarely lands on the end: without this the scene
      // and the items would rest where the frame before left them, up to
      // one frame short of their place (the idle state poses no item).
      m_transition.elapsed = m_transition.duration;
      applyTransition();
      poseItems();
      // Comes last because it may replace m_transition or show another menu. After a return to
      // idle, the poseItems call below already sees state 1 and updates the enabled states.
      onTransitionEnd();
    }
  }
  poseItems();
}

void ap_MenuBase::poseItems() {
  if (m_items == nullptr) return;
  // The pairing of states and ranges has to match setState, which stretches the duration by the
  // same range. If the two differ, an item animation can be cut off before its end.
  switch (m_transition.state) {
    case 0: m_items->update(m_itemsShowRange, m_transition.elapsed, false); break;
    case 1: m_items->updateEnabledStates(); break;
    case 2:
    case 7:
    case 10: m_items->update(m_itemsHideRange, m_transition.elapsed, false); break;
    case 3:
    case 6:
    case 8:
    case 9: m_items->update(m_itemsChangeRange, m_transition.elapsed, true); break;
    default: break;
  }
}

ap_MenuTransition ap_MenuBase::getStateTransition(int32_t state) {
  // Game mode 1 has its own stretch of timeline for states 4 and 5: 13000 to 15000 instead of 8000
  // to 9000, so they last 2000 instead of 1000.
  const bool range = menuCanvas() != nullptr && menuCanvas()->getGameMode() == 1;
  int32_t from = 0, to = 0;
  switch (state) {
    case 0: from = 0, to = 2800; break;
    case 1: from = 2800, to = 2800; break;
    case 2:
    case 7: from = 5800, to = 7600; break;
    case 3:
    case 6:
    case 8: from = 4200, to = 5400; break;
    case 4: from = range ? 13000 : 8000, to = range ? 15000 : 9000; break;
    // Runs from the higher time to the lower one, which plays the stretch of state 4 backwards.
    case 5: from = range ? 15000 : 9000, to = range ? 13000 : 8000; break;
    case 9: from = 10000, to = 11000; break;
    case 10: from = 11000, to = 12800; break;
    // States without a row get 0 to 0 and so duration 0. handleEvent skips such a transition, so
    // its end is never reported through onTransitionEnd.
    default: break;
  }
  ap_MenuTransition t;
  t.state = state;
  t.elapsed = 0;
  // The absolute value keeps the duration positive for the backward state 5: from 9000 to 8000
  // gives 1000.
  t.duration = std::abs(to - from);
  t.from = from;
  t.to = to;
  t.targetMenu = -1;
  t.targetEntry = 2;
  return t;
}

void ap_MenuBase::setState(int32_t state) {
  // Overwrites the target as well: targetMenu is -1 and targetEntry 2 after this line.
  m_transition = getStateTransition(state);
  int32_t least = 0;
  if (state == 0)
    least = rangeLength(m_itemsShowRange);
  else if (state == 2 || state == 7 || state == 10)
    least = rangeLength(m_itemsHideRange);
  else if (state == 3 || state == 6 || state == 8 || state == 9)
    least = rangeLength(m_itemsChangeRange);
  // The longer of scene and items wins. State 2 covers 1800 of the timeline; with a hide range of
  // {0, 2000} it lasts 2000, and the scene waits at 7600 for the last 200.
  m_transition.duration = std::max(m_transition.duration, least);
  // The timeline belongs to the manager and other menus share it, so a hidden menu must not move
  // it.
  if (isVisible()) {
    if (menuManager() != nullptr) menuManager()->setAnimTime(m_transition.from, m_titlePose != 0);
    ap_requestMenuRepaint();
  }
}

void ap_MenuBase::applyTransition() {
  if (!isVisible() || menuManager() == nullptr) return;
  const ap_MenuTransition& t = m_transition;
  // A standing state has one scene time, so it is set without asking for another repaint.
  if (t.from == t.to) {
    menuManager()->setAnimTime(t.from, m_titlePose != 0);
    return;
  }
  // Clamped at the far end because the duration may exceed the interval: in state 2, 5800 + 1900 =
  // 7700 becomes 7600. Backwards, 9000 - 300 gives 8700 in state 5.
  const int32_t time = t.from < t.to ? std::min(t.from + t.elapsed, t.to) : std::max(t.from - t.elapsed, t.to);
  menuManager()->setAnimTime(time, m_titlePose != 0);
  ap_requestMenuRepaint();
}

void ap_MenuBase::onTransitionEnd() {
  // These two states lead to another menu; the others fall back to idle in this one. The target
  // must have been set by now.
  if (m_transition.state == 3 || m_transition.state == 9) {
    goToTargetMenu();
  } else {
    setState(1);
    com_LogStream::get(com_LogStream::Information).write("Menu - idle\n");
  }
}

void ap_MenuBase::goToTargetMenu() {
  if (menuManager() == nullptr) return;
  ap_MenuBase* shown = nullptr;
  menuManager()->showMenu(&shown, m_transition.targetMenu, m_transition.targetEntry);
  // The shown menu is not needed here, so the pointer filled in by showMenu is dropped at once.
  com_clear(&shown);
}

bool ap_MenuBase::isAtRest() const {
  return isVisible() && m_transition.state == 1 && m_transition.elapsed >= m_transition.duration && !m_introRunning;
}

bool ap_MenuBase::areItemsStill() const { return m_items == nullptr || m_items->isStill(); }

bool ap_MenuBase::isInputBlocked() const {
  switch (m_transition.state) {
    case 1: return false;
    case 0:
    case 2:
    // Input opens m_inputLead before the end. With a lead of 2000, state 0 of length 2800 accepts
    // input from elapsed 800. A lead as long as the duration means no blocking at all.
    case 7: return m_transition.elapsed < m_transition.duration - m_inputLead;
    // The remaining states from 3 up block for as long as they are set, whatever the elapsed time.
    default: return m_transition.state >= 3;
  }
}

// Writes the point only when it returns true, so callers must return on false before they read it.
bool ap_MenuBase::gate(int32_t x, int32_t y, float point[2]) const {
  if (isInputBlocked()) return false;
  point[0] = static_cast<float>(x);
  point[1] = static_cast<float>(y);
  ap_RES::toNormalizedPoint(point);
  return true;
}

int32_t ap_MenuBase::pointerPressed(int32_t x, int32_t y) {
  // Stands before the gate so that a press can end the intro while input is still blocked. The
  // same press then has to pass the gate like any other.
  if (m_transition.state == 0 && m_intro != nullptr) m_intro->skip();
  float point[2];
  if (!gate(x, y, point)) return 1;
  onPointerPressed(point);
  return 0;
}

int32_t ap_MenuBase::pointerReleased(int32_t x, int32_t y) {
  float point[2];
  if (!gate(x, y, point)) return 1;
  onPointerReleased(point);
  return 0;
}

int32_t ap_MenuBase::pointerDragged(int32_t x, int32_t y) {
  float point[2];
  if (!gate(x, y, point)) return 1;
  onPointerDragged(point);
  return 0;
}

int32_t ap_MenuBase::pointerMoved(int32_t x, int32_t y) {
  float point[2];
  if (!gate(x, y, point)) return 1;
  onPointerMoved(point);
  return 0;
}

int32_t ap_MenuBase::pointerPressedRaw(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) { return 1; }
void ap_MenuBase::pointerReleasedRaw(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
void ap_MenuBase::pointerDraggedRaw(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
int32_t ap_MenuBase::getPanelTextureA() { return 15; }
int32_t ap_MenuBase::getPanelTextureB() { return 16; }
bool ap_MenuBase::isReady() { return true; }
bool ap_MenuBase::isItemEnabled(int32_t /*index*/) { return true; }
void ap_MenuBase::onItemPressed(int32_t /*index*/) {}
void ap_MenuBase::onItemClicked(int32_t /*index*/) {}
bool ap_MenuBase::itemQuery(int32_t /*index*/, m3g_Node* /*touchNode*/, m3g_Transform* /*a*/, m3g_Transform* /*b*/) {
  return false;
}
void ap_MenuBase::paintExtra(m3g_Graphics3D* /*g3d*/) {}

void ap_MenuBase::onPointerPressed(const float point[2]) {
  if (m_items != nullptr) m_items->pointerPressed(point);
}
void ap_MenuBase::onPointerReleased(const float point[2]) {
  if (m_items != nullptr) m_items->pointerReleased(point);
}
void ap_MenuBase::onPointerDragged(const float point[2]) {
  if (m_items != nullptr) m_items->pointerDragged(point);
}
void ap_MenuBase::onPointerMoved(const float point[2]) {
  if (m_items != nullptr) m_items->pointerMoved(point);
}

void ap_MenuBase::setEntryState(int32_t state) {
  // An out-of-range state is logged and dropped, and the previous entry state stays in force.
  if (state < -1 || state > LastState) {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_MenuBase::setEntryState state should be more then")
        .write(" -1 end less then ")
        .write(LastState)
        .write("\n");
    return;
  }
  m_entryState = state;
}

void ap_MenuBase::setTitle(int32_t textId, int32_t titlePose) {
  m_titleTextId = textId;
  m_titlePose = titlePose;
  if (textId == -1) {
    // An id of -1 blanks an existing label but keeps the object, so a later title can reuse it.
    if (m_titleLabel != nullptr) {
      com_Ref<mid_String> empty;
      mid_String::create(empty.slot());
      m_titleLabel->setText(empty.get());
    }
    return;
  }
  com_Ref<mid_String> text;
  ap_RES::getText(text.slot(), textId);
  // The label is created for the first real text and afterwards only gets new text, so a binding
  // made in onShow stays with the same object.
  if (m_titleLabel == nullptr) {
    com_store(&m_titleLabel, new ap_TextLabel(u"text_title", text.get(), TitleFlags, false, nullptr, false));
    m_titleLabel->setScale(0.75f);
  } else {
    m_titleLabel->setText(text.get());
  }
}

void ap_MenuBase::pressItemIfAllowed(int32_t index) {
  if (!isInputBlocked() && m_items != nullptr) m_items->pressItem(index);
}

void ap_MenuBase::loadIntro() {
  if (m_resources == nullptr) return;
  // Unloads the earlier intro first, because loadM3G below writes into the same member.
  if (m_introScene != nullptr) releaseIntro();
  m_resources->loadM3G(&m_introScene, IntroScene);
  com_clear(&m_intro);
  if (m_introScene != nullptr) com_store(&m_intro, new ap_MenuIntro(m_introScene));
  if (m_intro != nullptr) com_LogStream::get(com_LogStream::Information).write("Intro - loaded\n");
}

void ap_MenuBase::releaseIntro() {
  // The intro was built on the scene, so it is dropped before that scene is unloaded.
  com_clear(&m_intro);
  if (m_introScene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_introScene);
  com_clear(&m_introScene);
}

void ap_MenuBase::initItems(ap_MenuItemContainer* items, m3g_World* scene) {
  if (items != nullptr) items->bindItems(scene);
}

void ap_MenuBase::saveState(mid_DataOutputStream* out) {
  // The order of fields is the record format: loadState reads them back one by one, and a subclass
  // appends its own fields after these.
  out->writeBoolean(isVisible());
  out->writeInt(m_transition.state);
  out->writeInt(m_transition.elapsed);
  out->writeInt(m_transition.duration);
  out->writeInt(m_transition.from);
  out->writeInt(m_transition.to);
  out->writeInt(m_transition.targetMenu);
  out->writeBoolean(m_introRunning);
  out->writeBoolean(m_titlePose != 0);
  out->writeInt(m_titleTextId);
}

void ap_MenuBase::loadState(mid_DataInputStream* in) {
  setVisible(in->readBoolean());
  m_transition.state = ap_UtilsRMS::readInt(in, 0, 11);
  m_transition.elapsed = ap_UtilsRMS::readNonNegativeInt(in);
  m_transition.duration = ap_UtilsRMS::readNonNegativeInt(in);
  m_transition.from = ap_UtilsRMS::readNonNegativeInt(in);
  m_transition.to = ap_UtilsRMS::readNonNegativeInt(in);
  m_transition.targetMenu = ap_UtilsRMS::readInt(in, -2, 10);
  // Loading any saved menu means the intro was seen before.
  ap_Midlet* midlet = ap_Midlet::getInstance();
  ap_Statistics* records = midlet != nullptr ? midlet->getStatistics() : nullptr;
  // Saved at once and only when the mark was still set, so later loads cause no further write.
  if (records != nullptr && records->firstRunMark) {
    records->firstRunMark = false;
    records->saveState();
  }
  m_introRunning = in->readBoolean();
  const bool pose = in->readBoolean();
  const int32_t textId = ap_UtilsRMS::readInt(in, -1, LastTextId);
  // The record holds the pose before the text id, so both are read into locals before the call,
  // which takes them the other way round.
  setTitle(textId, pose ? 1 : 0);
  // Comes after setTitle, so that a label created there exists when onShow binds it.
  if (isVisible()) onShow();
}
