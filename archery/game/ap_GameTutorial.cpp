/*
 * Runs a scripted demonstration by moving a scene node along its animation and sending the game
 * pointer events at the node's projected position. Each update() advances the clock, poses the
 * nodes and only then sends input, so the events match the pose just set. The clock first covers
 * the demonstration; finish() then sets it to the closing part, at whose end the game goes to
 * state 0. The label has a second interval for its own animation, and a flag in the records tells
 * whether the demonstration has been seen.
 */
#include "ap_GameTutorial.h"

#include "ap_GameLog.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_RES.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_String.h"

namespace {

// Accepts null because the scene, its nodes and the label's text node can each be absent.
void animateTutorialNode(m3g_Node* node, int32_t time) {
  if (node == nullptr) return;
  // Started at 1: a group's walk stops at the first child without tracks
  // when the flag is left clear.
  uint8_t handled = 1;
  node->animate(time, &handled);
}

}  // namespace

com_ClassInfo* ap_GameTutorial::getClassInfo() {
  return com_ClassInfo::define<ap_GameTutorial, mid_Object>("ap_GameTutorial");
}
com_ClassInfo* ap_GameTutorial::getClass() const { return getClassInfo(); }

// The scene may fail to load. The clock runs all the same, so the tutorial still ends and hands
// the game on to state 0.
ap_GameTutorial::ap_GameTutorial(ap_IGame* game, ap_GameSession* session)
    : m_game(game), m_session(session != nullptr ? session : ap_GameSession::program()) {
  {
    com_Ref<mid_String> file(new mid_String("/tut.m3g"));
    com_Ref<mid_String> texture(new mid_String("/palets.ctx"));
    com_Ref<m3g_Node> loaded;
    if (m_game != nullptr) m_game->loadM3G(loaded.slot(), file.get(), texture.get(), nullptr);
    // Only a file whose loaded root is a world is kept; otherwise m_scene stays null and the node
    // lookups below are skipped.
    if (loaded && com_isInstance<m3g_World>(loaded.get())) com_guardedCast(&m_scene, loaded.get());
  }
  if (m_scene != nullptr) {
    // The pointer is laid over whatever is drawn: it leaves the frame's
    // alpha as it was.
    com_Ref<m3g_Appearance> first;
    ap_UtilsM3G::findAppearance(first.slot(), m_scene, -1);
    if (first && first->compositingMode != nullptr) first->compositingMode->setAlphaWriteEnable(false);
    // Fitted as the HUD fits the camera the pointer is drawn through, so
    // the events land where the pointer shows on any screen.
    if (m_scene->getActiveCamera() != nullptr) ap_RES::fitCamera(m_scene->getActiveCamera(), false, false);
    // The mover must be found before the aim, which is searched for beneath it. Without a mover
    // the aim stays null too.
    findNode(&m_mover, m_scene, u"palets_mover");
    findNode(&m_aim, m_mover, u"palets_aim");
    findNode(&m_skipNode, m_scene, u"skip");
  }
  m_clock.set(0, DemoEnd);
  {
    com_Ref<mid_String> text;
    ap_RES::getText(text.slot(), PlayText);
    com_store(&m_playLabel, new ap_TextLabel(u"text_play", text.get(), 17, false, nullptr, false));
    m_playLabel->setScale(5.0f);
    if (m_scene != nullptr) m_playLabel->bindNodes(m_scene);
  }
  m_hintVisible = true;
  // A player who has seen the demonstration gets the label at once,
  // blinking; on a first play it waits for the demonstration's end.
  if (!firstPlay()) {
    m_showHint = true;
    m_hint.set(0, 1000);
  } else {
    m_showHint = false;
    m_hint.set(0, 0);
  }
  if (m_game != nullptr) m_game->setGameState(7);
}

ap_GameTutorial::~ap_GameTutorial() {
  com_clear(&m_playLabel);
  com_clear(&m_aim);
  com_clear(&m_mover);
  com_clear(&m_skipNode);
  com_clear(&m_scene);
}

// Objects are found by the hash of their name. The old reference is dropped first, so a failed
// search, or a find that is not a node, leaves null.
void ap_GameTutorial::findNode(m3g_Node** out, m3g_Object3D* root, const char16_t* name) {
  com_clear(out);
  if (root == nullptr) return;
  com_Ref<m3g_Object3D> found;
  root->find(ap_UtilsAlg::hash(name), found.slot());
  if (found && com_isInstance<m3g_Node>(found.get())) com_guardedCast(out, found.get());
}

// The flag is true until a demonstration has run to its end. Without records the player counts as
// having seen it.
bool ap_GameTutorial::firstPlay() const {
  const ap_Statistics* records = m_session != nullptr ? m_session->getStatistics() : nullptr;
  return records != nullptr && records->tutorialFlag;
}

void ap_GameTutorial::clearFirstPlay() {
  ap_Statistics* records = m_session != nullptr ? m_session->getStatistics() : nullptr;
  if (records != nullptr) records->tutorialFlag = false;
}

void ap_GameTutorial::finish() {
  if (m_ending) return;
  // The time must be read before the clock is set to the closing part. If skipped at 3200, the
  // pointer stays in its pose of 3200 while the clock runs from 12500 to 15000.
  m_moverHoldTime = m_clock.current;
  m_clock.set(DemoEnd, ClosingEnd);
  m_ending = true;
}

void ap_GameTutorial::animate(int32_t dt) {
  m_clock.advance(dt);
  if (!m_ending) {
    animateTutorialNode(m_mover, m_clock.current);
  } else {
    animateTutorialNode(m_skipNode, m_clock.current);
    // Posed again on each step at the held time, which keeps the pointer still while the skip node
    // follows the clock.
    animateTutorialNode(m_mover, m_moverHoldTime);
  }
  m_hint.advance(dt);
  com_Ref<m3g_Node> text;
  if (m_playLabel != nullptr) m_playLabel->getTextNode(text.slot());
  animateTutorialNode(text.get(), m_hint.current);
}

void ap_GameTutorial::update(int32_t dt) {
  if (isOver()) return;
  animate(dt);
  // Blinking waits until the label's current interval has reached its end. With a dt of 50 the
  // label switches on every fourth step, when the sum reaches 200.
  if (m_showHint && m_hint.current == m_hint.to) {
    m_blinkTime += dt;
    if (m_blinkTime > BlinkPeriod - 1) {
      m_hintVisible = !m_hintVisible;
      m_blinkTime = 0;
    }
  }
  if (m_clock.finished) {
    if (!m_ending) {
      // Only a demonstration that ran to its end counts as seen.
      if (firstPlay()) m_hint.set(0, 1000);
      clearFirstPlay();
      finish();
    } else {
      // From here isOver() holds and update() returns at its top, so the state is sent once.
      if (m_game != nullptr) m_game->setGameState(0);
    }
  }
  if (!m_ending) {
    simulateInput();
  } else if (crossed(ClosingEnd - LabelLeaveLead)) {
    m_hint.set(2000, 2500);
  }
}

// A moment counts as crossed when it lies after the previous clock time and not after the current
// one. A step from 1490 to 1506 crosses 1500 and the next step does not, so one event is sent
// however uneven the steps are.
void ap_GameTutorial::simulateInput() {
  if (crossed(PressTime1) || crossed(PressTime2)) {
    sendPointerMessage(Press);
    m_pressing = true;
    // The press is followed by a drag at the same point, and each later step sends another until
    // the release.
    sendPointerMessage(Drag);
  } else if (crossed(ReleaseTime1) || crossed(ReleaseTime2)) {
    sendPointerMessage(Release);
    m_pressing = false;
  } else if (m_pressing) {
    sendPointerMessage(Drag);
  }
}

// Takes the aim node's origin into camera space, then through the projection. The outputs are
// written only on success, so the caller's values survive a false return.
bool ap_GameTutorial::getTipPoint(int32_t* x, int32_t* y) {
  m3g_Camera* camera = m_scene != nullptr ? m_scene->getActiveCamera() : nullptr;
  if (camera == nullptr || m_aim == nullptr) return false;
  m3g_Transform toCamera;
  if (!m_aim->getTransformTo(camera, &toCamera)) return false;
  m3g_Transform projection;
  camera->getProjection(&projection);
  float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  toCamera.transform(v);
  projection.transform(v);
  // Guards the division by w below.
  if (v[3] == 0.0f) return false;
  // After the division the visible range is -1 to 1 on both axes, with y pointing up, while pixels
  // count down from the top. On an area 800 by 480, nx = 0.5 gives x = 600 and ny = 0.5 gives y =
  // 120.
  const float nx = v[0] / v[3];
  const float ny = v[1] / v[3];
  *x = static_cast<int32_t>((nx * 0.5f + 0.5f) * static_cast<float>(ap_RES::getUsedWidth()));
  *y = static_cast<int32_t>((0.5f - ny * 0.5f) * static_cast<float>(ap_RES::getUsedHeight()));
  return true;
}

void ap_GameTutorial::sendPointerMessage(int32_t type) {
  if (type != Press && type != Release && type != Drag) {
    ap_gameError().write("ap_GameTutorial::sendPointerMessage : ").write("unsupported message type\n");
    return;
  }
  int32_t x = 0;
  int32_t y = 0;
  // x and y start at 0 because getTipPoint() leaves them alone when it fails.
  getTipPoint(&x, &y);
  if (m_game == nullptr) return;
  if (type == Press)
    m_game->pointerPressed(x, y, 0);
  else if (type == Release)
    m_game->pointerReleased(x, y, 0);
  else
    m_game->pointerDragged(x, y, 0);
}

void ap_GameTutorial::render(m3g_Graphics3D* g3d, const m3g_Transform* transform, m3g_Camera* camera) {
  if (isOver() || g3d == nullptr || camera == nullptr) return;
  // The scope belongs to the caller's camera, so it is saved here and put back after both draws.
  const int32_t scope = camera->scope;
  camera->scope = 1;
  if (m_scene != nullptr) {
    m3g_Transform at;
    if (transform != nullptr) at = *transform;
    g3d->render(m_scene, &at);
  }
  // The visible flag matters only for a label that blinks; on a first play m_showHint is false and
  // the label is painted every time, its look left to its own animation.
  if (!m_showHint || m_hintVisible) {
    camera->scope = 2;
    const ap_Rect whole = {0, 0, -1, -1};
    if (m_playLabel != nullptr) m_playLabel->paint(g3d, transform, 0, &whole);
  }
  camera->scope = scope;
}
