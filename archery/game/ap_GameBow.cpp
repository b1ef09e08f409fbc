/*
 * Turns pointer input into arrow launches and animates the bow, its trail and two aiming markers.
 * The pointer calls change the state and note the input, while update() does the work that takes
 * time: it raises the tension during a draw, runs the release out afterwards and then returns to
 * idle. The tension doubles as the scene's animation time, so a draw covers 0..300 and a release
 * ends at 1000. A shot happens inside the change to Releasing, which takes the speed from the
 * tension before reusing that value as release time. The bow writes its aim target, and the target
 * marker reads it through a pointer into the bow.
 */
#include "ap_GameBow.h"

#include "ap_GameArrows.h"

#include <cmath>

#include "ap_GameArrowMesh.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_IGame.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Settings.h"
#include "ap_Sounds.h"
#include "ap_UtilsGame.h"
#include "ap_UtilsM3G.h"
#include "ap_VibeTonz.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

constexpr int32_t BonusShootingLevelSounds[2] = {9, 11};
constexpr int32_t DrawSounds[2] = {60, 62};
constexpr int32_t ReleaseSounds[2] = {57, 59};
constexpr int32_t ReleaseVibration = 7;
// The pointer's normalised x turns the bow by up to 0.4 rad either way.
constexpr float AimPerPointer = -0.4f * 57.29578f;
// From rest, 50 ms of holding reaches MinTension (75) and 200 ms reaches FullTension (300).
constexpr float TensionPerMs = 1.5f;
constexpr float ReleaseEnd = 1000.0f;
constexpr float ReleaseSlowUntil = 600.0f;
constexpr int32_t MarkerSearchPause = 250;
constexpr float MarkerCone = 5.0f;
// Raising the bow plays 1300..2100 and so lasts 800 ms; lowering plays 2200..2700 and lasts 500
// ms.
constexpr int32_t RaisedFrom = 1300, RaisedAt = 2100, LoweredFrom = 2200, LoweredAt = 2700;

// The aim choice's view of a game object: its state is the model it
// wears now, that state's entries are the model's aims, and an aim's node
// is its part, valid while the part is shown.
class MarkedObjectAims final : public ap_ObjectAimStates {
 public:
  explicit MarkedObjectAims(ap_GameObject* object) : m_object(object) {}
  com_ClassInfo* getClass() const override { return ap_ObjectAimStates::getClassInfo(); }
  // The active mesh index stands in for the state. It is -1 when the object has no current state
  // or that mesh has no aims, and aimsOf turns -1 into null, so the aim count is then 0.
  int32_t getCurrentStateIndex() override {
    ap_GameObjectStates* states = m_object->getStates();
    if (states == nullptr || !states->hasCurrent()) return -1;
    return aimsOf(m_object->getActiveMesh()) != nullptr ? m_object->getActiveMesh() : -1;
  }
  int32_t getStateAimCount(int32_t state) override {
    ap_GameObjectAims* aims = aimsOf(state);
    return aims != nullptr ? aims->getCount() : 0;
  }
  // The state must have aims and the entry must lie below getStateAimCount, because neither is
  // checked here.
  ap_AimData getStateAim(int32_t state, int32_t entry) override { return aimsOf(state)->getAim(entry)->getRecord(); }
  int32_t getAimNode(int32_t state, int32_t entry) override {
    return m_object->getPartIndex(getStateAim(state, entry), 0);
  }
  bool isAimNodeValid(int32_t node) override { return m_object->isPartOn(node); }

  ap_GameObjectAims* aimsOf(int32_t state) const {
    if (state < 0 || state >= m_object->getAnimEntryCount()) return nullptr;
    return m_object->getAnimEntry(state).aims;
  }

 private:
  // Not counted: the caller holds it.
  ap_GameObject* m_object;
};

// Where the target marker sits: the object's active aim, the referenced
// aim when the object has none.
ap_GameObjectAim* markedAim(const ap_GameObjectAimRef& target) {
  // Keeps the object alive for the whole function, since the view holds just a bare pointer to it.
  com_Ref<ap_GameObject> object;
  target.getObject(object.slot());
  if (!object) return nullptr;
  MarkedObjectAims view(object.get());
  const int32_t entry = ap_UtilsGame::findActiveAim(&view);
  if (entry < 0) return target.getAim();
  return view.aimsOf(view.getCurrentStateIndex())->getAim(entry);
}

// Either texture may be null and then reaches loadM3G as a null string. The two are separate
// arguments, so a texture in the first place is not the same request as one in the second.
void loadScene(ap_IGame* game, m3g_Node** out, const char* file, const char* texture1, const char* texture2) {
  com_Ref<mid_String> name, first, second;
  mid_String::create(name.slot(), file);
  if (texture1 != nullptr) mid_String::create(first.slot(), texture1);
  if (texture2 != nullptr) mid_String::create(second.slot(), texture2);
  game->loadM3G(out, name.get(), first.get(), second.get());
}

// A missing scene is skipped here, so the callers need no null check of their own.
void animate(m3g_Node* node, int32_t time) {
  if (node == nullptr) return;
  // Cleared by a property the scene cannot take, which ends the walk.
  uint8_t handled = 1;
  node->animate(time, &handled);
}

// With the depth test off the marker is drawn over whatever is already there, and with depth
// writes off it does not hide what is drawn after it.
void quietCompositing(m3g_Node* scene, int32_t scope) {
  if (scene == nullptr) return;
  com_Ref<m3g_CompositingMode> mode;
  ap_UtilsM3G::findCompositingMode(mode.slot(), scene, scope);
  if (!mode) return;
  mode->setDepthTestEnable(false);
  mode->setDepthWriteEnable(false);
  mode->setAlphaWriteEnable(false);
}

// Without a scene the output is left as it was, so a member keeps its null default.
void lookUp(m3g_Node** out, m3g_Node* scene, const char* name) {
  if (scene == nullptr) return;
  com_Ref<mid_String> text;
  mid_String::create(text.slot(), name);
  ap_UtilsM3G::findNode(out, scene, text.get());
}

// Draws from a copy because render takes a pointer to a transform that is not const.
void drawAt(m3g_Graphics3D* g3d, m3g_Node* node, const m3g_Transform& where) {
  if (g3d == nullptr || node == nullptr) return;
  m3g_Transform t = where;
  g3d->render(node, &t);
}

}  // namespace

// --- Direction marker ---------------------------------------------------------

com_ClassInfo* ap_GameMarkerDir::getClassInfo() {
  return com_ClassInfo::define<ap_GameMarkerDir, mid_Object>("ap_GameMarkerDir");
}
com_ClassInfo* ap_GameMarkerDir::getClass() const { return getClassInfo(); }

// Without a game there is no scene, and update and render then have nothing to animate or draw.
ap_GameMarkerDir::ap_GameMarkerDir(ap_IGame* game) {
  if (game == nullptr) return;
  loadScene(game, &m_scene, "/btm.m3g", nullptr, game->getCurLevel() ? "/btmg.ctx" : "/btm.ctx");
  quietCompositing(m_scene, 2);
}

ap_GameMarkerDir::~ap_GameMarkerDir() { com_clear(&m_scene); }

void ap_GameMarkerDir::update(int32_t dt) {
  // Wraps within the loop: 1190 plus a step of 20 gives 10.
  m_time = (m_time + dt) % Loop;
  animate(m_scene, m_time);
}

// Carries a point in front of the arrow through the transform and keeps its position alone, so the
// marker never turns with the bow. Its z is fixed at 2, or with extra capped at 2: a z of 5
// becomes 2 either way, while -3 stays -3 with extra.
void ap_GameMarkerDir::render(m3g_Graphics3D* g3d, const m3g_Transform& transform, bool extra) {
  float p[4] = {0.0f, 11.0f, -1.0f, 1.0f};
  transform.transform(p);
  p[2] = extra ? std::fmin(p[2], 2.0f) : 2.0f;
  m3g_Transform at;
  at.postTranslate(p[0], p[1], p[2]);
  at.postScale(0.8f, 0.8f, 0.8f);
  drawAt(g3d, m_scene, at);
}

// --- Target marker ------------------------------------------------------------

com_ClassInfo* ap_GameMarkerTarget::getClassInfo() {
  return com_ClassInfo::define<ap_GameMarkerTarget, mid_Object>("ap_GameMarkerTarget");
}
com_ClassInfo* ap_GameMarkerTarget::getClass() const { return getClassInfo(); }

ap_GameMarkerTarget::ap_GameMarkerTarget(ap_IGame* game, const ap_BowAim* bowAim) : m_bowAim(bowAim) {
  if (game == nullptr) return;
  loadScene(game, &m_scene, "/ara.m3g", "/ara.ctx", nullptr);
  quietCompositing(m_scene, -1);
  lookUp(&m_arrowMarker, m_scene, "aim_arrow");
  // Looked up only after aim_arrow was found. If that node is missing both markers stay null, and
  // drawAt then draws neither.
  if (m_arrowMarker != nullptr) lookUp(&m_targetMarker, m_scene, "aim_target");
}

ap_GameMarkerTarget::~ap_GameMarkerTarget() {
  com_clear(&m_targetMarker);
  com_clear(&m_arrowMarker);
  com_clear(&m_scene);
}

// Runs the marker along one time line: appearing is 0..200, hiding 200..400 and looping
// 1200..2399. A change of subject always passes through hiding, and the bow's target is copied
// only at its end, so the old subject stays on show until it is gone.
void ap_GameMarkerTarget::update(int32_t dt, bool show) {
  const ap_GameObjectAimRef& bowTarget = m_bowAim->target;
  if (m_phase == Hiding) {
    m_time += dt;
    if (m_time < 200 || m_time > 400) {
      m_visible = show;
      m_hasTarget = bowTarget.isValid();
      m_target = bowTarget;
      if (show) {
        m_phase = Appearing;
        m_time = dt;
      } else {
        // With nothing to show the phase stays Hiding and the time is parked at 400, so the next
        // update with a positive step passes the limit and looks again.
        m_time = 400;
      }
    }
  } else if (m_phase == Looping) {
    // Stays inside the loop: at 2390 a step of 30 gives 1220, not 1200, so no time is lost at the
    // wrap.
    m_time = 1200 + ((m_time + dt - 1200) % 1200);
    bool changed = show != m_visible;
    if (!changed && m_visible) changed = m_hasTarget != bowTarget.isValid();
    // Compares objects, not aims. Another aim on the same object does not restart the marker,
    // because markedAim follows the object's active aim.
    if (!changed && m_hasTarget) {
      com_Ref<ap_GameObject> mine, theirs;
      m_target.getObject(mine.slot());
      bowTarget.getObject(theirs.slot());
      changed = m_target.isValid() != bowTarget.isValid() || mine.get() != theirs.get();
    }
    if (changed) {
      m_phase = Hiding;
      m_time = 200;
    }
  } else {
    m_time += dt;
    if (m_time < 0 || m_time > 200) {
      m_time = 1200;
      m_phase = Looping;
    }
  }
  // Refreshed on each update so the marker follows a moving target. Once the target is no longer
  // valid the last position stays, and the marker hides where it was.
  if (m_hasTarget && m_target.isValid()) {
    ap_GameObjectAim* aim = markedAim(m_target);
    // An aim is a box in its node's space: the marker sits on its centre,
    // which is the node's origin only when the box is centred there.
    if (aim != nullptr) {
      aim->getWorldPosition(m_targetPosition);
      m_targetPosition[3] = 1.0f;
    }
  }
  animate(m_scene, m_time);
}

void ap_GameMarkerTarget::render(m3g_Graphics3D* g3d, const m3g_Transform& transform, const m3g_Transform& view) {
  if (!m_visible) return;
  m3g_Transform at;
  float scale;
  m3g_Node* node;
  if (m_hasTarget) {
    at.postTranslate(m_targetPosition[0], m_targetPosition[1], m_targetPosition[2]);
    // The view takes the position into camera space, where the camera looks along negative z, so
    // -p[2] is the distance that sets the size.
    float p[4] = {m_targetPosition[0], m_targetPosition[1], m_targetPosition[2], 1.0f};
    view.transform(p);
    scale = ap_GameArrowMesh::distanceScale(-p[2]) * 0.5f;
    node = m_targetMarker;
  } else {
    at = transform;
    // Moved before the rotation is cleared below, so the 0.2 runs along the arrow's own y axis and
    // not the world's.
    at.postTranslate(0.0f, 0.2f, 0.0f);
    float m[16];
    at.getArray(m, 16);
    // Keeps the translation (elements 3, 7 and 11) and replaces rotation and scale with identity,
    // so the small arrow does not turn or tilt with the bow.
    const float clear[16] = {1, 0, 0, m[3], 0, 1, 0, m[7], 0, 0, 1, m[11], m[12], m[13], m[14], m[15]};
    at.set(clear);
    scale = 0.1f;
    node = m_arrowMarker;
  }
  at.postScale(scale, scale, scale);
  drawAt(g3d, node, at);
}

void ap_GameMarkerTarget::saveState(mid_DataOutputStream* out) {
  out->writeBoolean(m_visible);
  out->writeInt(m_phase);
  out->writeInt(m_time);
  // loadState reads the flag twice, so dropping one copy would shift every field after it.
  out->writeBoolean(m_visible);
  out->writeBoolean(m_hasTarget);
  m_target.saveState(out);
  ap_UtilsRMS::writeVector(out, m_targetPosition);
}

void ap_GameMarkerTarget::loadState(mid_DataInputStream* in) {
  m_visible = in->readBoolean();
  m_phase = ap_UtilsRMS::readInt(in, 0, 2);
  m_time = ap_UtilsRMS::readInt(in, 0, 100000);
  // The second copy is the one kept.
  m_visible = in->readBoolean();
  m_hasTarget = in->readBoolean();
  m_target.loadState(in);
  ap_UtilsRMS::readVector(in, m_targetPosition, 100000.0f);
  m_targetPosition[3] = 1.0f;
  animate(m_scene, m_time);
}

// --- Bow ----------------------------------------------------------------------

com_ClassInfo* ap_GameBow::getClassInfo() { return com_ClassInfo::define<ap_GameBow, mid_Object>("ap_GameBow"); }
com_ClassInfo* ap_GameBow::getClass() const { return getClassInfo(); }

ap_GameBow::ap_GameBow(ap_IGame* game, const ap_GameArrowServices& services)
    : m_game(game), m_services(services.resolved()) {
  if (m_game->getCurLevel())
    loadScene(m_game, &m_scene, "/bwg.m3g", nullptr, "/bwg.ctx");
  else
    loadScene(m_game, &m_scene, "/bow.m3g", "/bow.ctx", nullptr);
  findNode(&m_bowDummy, u"bow_Dummy");
  findNode(&m_arrowDummy, u"arrow_Dummy");
  findNode(&m_slotNodes[0], u"arrow");
  findNode(&m_slotNodes[1], u"arrow_L");
  findNode(&m_slotNodes[2], u"arrow_R");
  com_Ref<m3g_Node> tip, box;
  findNode(tip.slot(), u"arrow_tip");
  findNode(box.slot(), u"bbox");
  // Leads from the tip's space into the string arrow's; getArrowTransform uses it to start a shot
  // at the tip instead of the node's origin.
  if (tip && m_slotNodes[0] != nullptr) tip->getTransformTo(m_slotNodes[0], &m_tipOffset);
  if (box) box->setRenderingEnable(false);
  // The rest pose, taken before anything turns the node; setAngle builds every angle from it.
  if (m_bowDummy != nullptr) m_bowDummy->getTransform(&m_baseTransform);

  com_store(&m_markerDir, new ap_GameMarkerDir(m_game));
  com_store(&m_markerTarget, new ap_GameMarkerTarget(m_game, &m_aim));

  // The cast is valid only for a world, and only a world has an active camera to fit.
  if (m_scene != nullptr && m_scene->getClassBits() == m3g_BITS_WORLD) {
    m3g_Camera* camera = static_cast<m3g_World*>(m_scene)->getActiveCamera();
    if (camera != nullptr) {
      ap_RES::fitCamera(camera, false, true);
      if (m_arrowDummy != nullptr) ap_RES::compensateCameraShift(camera, m_arrowDummy);
    }
  }
  m_tension = 0.0f;
  animateTo(0.0f);
  setAngle(0.0f);

  m_ready = true;
  // Later calls use the trail without a null check, so one must exist from here on.
  m_services.parts->makeTrail(&m_trail, m_game);
  m_trail->start(m_aim.kind);
  animatePose();
  updateLoopSound();
}

ap_GameBow::~ap_GameBow() {
  // Stopped by its handle, as the loop would otherwise play on without an owner; -1 means none is
  // playing.
  if (m_loopSoundHandle != -1 && m_services.sounds != nullptr) m_services.sounds->stop(m_loopSoundHandle);
  com_clear(&m_trail);
  com_clear(&m_markerTarget);
  com_clear(&m_markerDir);
  for (m3g_Node*& slot : m_slotNodes) com_clear(&slot);
  com_clear(&m_arrowDummy);
  com_clear(&m_bowDummy);
  for (ap_GameArrowMeshPart*& mesh : m_meshes) com_clear(&mesh);
  com_clear(&m_scene);
}

// A missing node is logged but not fatal: the member stays null and its users check for that.
void ap_GameBow::findNode(m3g_Node** out, const char16_t* name) {
  if (m_scene != nullptr) {
    com_Ref<mid_String> text;
    mid_String::create(text.slot(), name);
    ap_UtilsM3G::findNode(out, m_scene, text.get());
  }
  if (*out == nullptr)
    ap_gameError().write("ap_GameBow::findNode(): ").write("Node ").write(name).write(" is not found\n");
}

// The index is the arrow kind. Drawing looks meshes up by m_aim.kind, so a kind must stay within
// 0..4.
void ap_GameBow::setMeshes(ap_GameArrowMeshPart* const meshes[5]) {
  for (int32_t i = 0; i < 5; ++i) com_store(&m_meshes[i], meshes[i]);
}

// Maps a tension of 75..300 linearly to a speed of 1.0..3.5; 187.5 gives 2.25. pointerReleased
// turns weaker draws away, so a shot is never slower than 1 here.
float ap_GameBow::shotSpeed() const { return (m_tension - MinTension) * 2.5f / (FullTension - MinTension) + 1.0f; }

bool ap_GameBow::directionMarkerOn() const {
  return m_services.settings != nullptr && m_services.settings->aimingMarker != 0;
}

void ap_GameBow::animateTo(float tension) {
  m_animTime = static_cast<int32_t>(tension);
  animate(m_scene, m_animTime);
}

void ap_GameBow::animatePose() { animate(m_bowDummy, m_poseTime); }

void ap_GameBow::setAngle(float degrees) {
  m_aimAngle = degrees;
  if (m_bowDummy == nullptr) return;
  // Starts from the rest pose and not the current one, so repeated calls do not add up.
  m3g_Transform t = m_baseTransform;
  t.postRotate(degrees, 0.0f, 0.0f, 1.0f);
  m_bowDummy->setTransform(t);
}

void ap_GameBow::restartTrail() { m_trail->start(m_aim.kind); }

// --- Input --------------------------------------------------------------------

void ap_GameBow::pointerPressed(int32_t /*x*/) {
  if (m_state == Idle)
    setState(Aiming);
  else if (m_state != Aiming)
    return;
  m_pointer[1] = 1.0f;
  // drawStep subtracts this from clock(), so both must share one time base. Tension therefore
  // counts from the press itself and not from the next frame.
  m_lastInputTime = m_services.eventTime();
  if (!m_game->getUpdateFlag() && m_services.sounds != nullptr) {
    const int32_t* range = m_game->getCurLevel() ? BonusShootingLevelSounds : DrawSounds;
    m_services.sounds->play(range[0], range[1]);
  }
}

void ap_GameBow::pointerDragged(int32_t x) {
  // A drag without a press also starts aiming, but it only turns the bow: tension grows only while
  // m_pointer[1] is set, which a press does.
  if (m_state == Idle) setState(Aiming);
  m_pointer[0] = static_cast<float>(x);
}

void ap_GameBow::pointerReleased(int32_t /*x*/) {
  if (m_state != Aiming) return;
  m_pointer[1] = 0.0f;
  // A hold of less than about 50 ms does not shoot. The small tension left over is wound down by
  // update() in the idle state.
  if (m_tension < MinTension) {
    setState(Idle);
    return;
  }
  setState(Releasing);
  if (m_game->getUpdateFlag()) return;
  if (!m_game->getCurLevel() && m_services.sounds != nullptr)
    m_services.sounds->play(ReleaseSounds[0], ReleaseSounds[1]);
  if (m_services.vibration != nullptr) m_services.vibration->play(ReleaseVibration);
}

void ap_GameBow::resetAim() {
  if (m_state == Aiming) setState(Idle);
}

// --- States -------------------------------------------------------------------

void ap_GameBow::setState(int32_t state) {
  if (state == Aiming) {
    m_tension = 0.0f;
    animateTo(0.0f);
    m_drawStartTension = m_tension;
    m_targetAngle = m_aimAngle;
    m_reserved = 0;
  } else if (state == Releasing) {
    if (m_state == Aiming) {
      // Must come before the tension is reused as release time, since the shot speed is computed
      // from it. Afterwards a full draw gives 600 - 300 = 300 and the weakest one 600 - 75 = 525.
      fire();
      // A full draw releases from 300, a weak one from nearer 600.
      m_tension = ReleaseSlowUntil - m_tension;
    } else {
      m_tension = 0.0f;
    }
    animateTo(m_tension);
  } else if (state == Idle) {
    m_ready = true;
    // Above 300 the value is release time and is dropped at once. At or below 300 it is a
    // cancelled draw, which is left for update() to ease back to 0.
    if (m_tension > FullTension) {
      m_tension = 0.0f;
      animateTo(0.0f);
    }
    updateLoopSound();
  }
  // Assigned last because the Releasing branch needs the old state to tell whether to fire.
  m_state = state;
}

void ap_GameBow::fire() {
  m_aim.speed = shotSpeed();
  m_trail->stop();
  // Takes the arrow off the string: it is no longer drawn there, and the loop sound ends at the
  // updateLoopSound call below.
  m_ready = false;
  const int32_t slots = m_triple ? 3 : 1;
  for (int32_t slot = 0; slot < slots; ++slot) {
    m3g_Transform start;
    getArrowTransform(slot, &start);
    // The prediction fills the rest; a game without a grid launches the
    // unaimed shot as it stands.
    m_shot.initFromBow(m_aim, start);
    m_game->predictCollision(&start, &m_aim, &m_shot);
    com_Ref<ap_GameArrow> arrow;
    m_game->launchArrow(arrow.slot(), &m_shot);
    // Read back before the reset. The next slot starts from this speed through m_aim, and update()
    // uses it to pace the release animation.
    m_aim.speed = m_shot.speed;
    m_shot.reset();
  }
  // Said once the arrows are in flight: a scripted run that must catch
  // them flying counts from here, not from the release, which a slow frame
  // may take a while to turn into a shot.
  ap_gameInfo().write("Bow - loosed\n");
  // Counts releases, not arrows, so a triple shot uses up one of the five. After the last one the
  // bow falls back to plain arrows.
  if (m_bonusShots > 0 && --m_bonusShots == 0) {
    m_aim.kind = 0;
    m_triple = false;
    m_marker = false;
    m_trail->stop();
  }
  updateLoopSound();
}

void ap_GameBow::drawStep() {
  const int64_t now = m_services.clock();
  const int64_t delta = now - m_lastInputTime;
  // Leaves m_lastInputTime alone, so time too short to count is carried into the next step.
  if (delta < 1) return;
  m_lastInputTime = now;
  float point[2] = {m_pointer[0], 0.0f};
  ap_RES::toNormalizedPoint(point);
  // Before the screen area is known the bow points straight ahead.
  const float n = std::isfinite(point[0]) ? point[0] : 0.0f;
  // The factor is about -22.9 degrees, so a normalised x of 0.5 aims at about -11.5.
  m_targetAngle = n * AimPerPointer;
  const float ds = static_cast<float>(delta) * 0.001f;
  // Closes a share of the remaining angle that depends on the elapsed time: half after 20 ms, 0.9
  // after 180 ms. The share stays below 1, so the bow does not overshoot.
  setAngle(m_aimAngle + (m_targetAngle - m_aimAngle) * (ds / (ds + 0.02f)));
  if (std::fabs(m_pointer[1]) >= 0.001f) {
    const bool wasFull = m_tension >= FullTension;
    m_tension = std::fmin(m_tension + static_cast<float>(delta) * TensionPerMs, FullTension);
    animateTo(m_tension);
    // Said once per draw, at the frame that finds it full: a scripted run
    // releases from here, so that its shot does not depend on how many
    // frames a loaded machine gave the game while the pointer was down.
    if (!wasFull && m_tension >= FullTension) ap_gameInfo().write("Bow - drawn\n");
  }
}

void ap_GameBow::update(int32_t dt) {
  if (directionMarkerOn()) m_markerDir->update(dt);
  updateMarkerBonus(dt);
  if (m_state == Aiming) {
    drawStep();
  } else if (m_state == Releasing) {
    // The first part runs faster for a stronger shot. At a speed of 3.5 the way from 300 to 600
    // takes about 86 ms; the rest up to 1000 takes 400 ms at any speed.
    m_tension += m_tension < ReleaseSlowUntil ? static_cast<float>(dt) * m_aim.speed : static_cast<float>(dt);
    if (m_tension < ReleaseEnd) {
      animateTo(m_tension);
    } else {
      setState(Idle);
      // Restarted only now, because fire() may have used the last bonus shot and put the kind back
      // to 0.
      restartTrail();
    }
  } else if (m_tension > 0.0f) {
    m_tension = std::fmax(m_tension - static_cast<float>(dt), 0.0f);
    animateTo(m_tension);
  }
  m_trail->update(dt);
}

// --- Bonuses and sounds -------------------------------------------------------

void ap_GameBow::setArrowKind(int32_t kind) {
  // Bonus modes replace each other and do not add up: the new one clears the others and starts
  // again at five shots, while kind 0 ends the bonus.
  m_aim.kind = kind;
  m_triple = false;
  m_marker = false;
  if (kind > 0) {
    m_bonusShots = BonusShots;
    restartTrail();
  } else {
    m_bonusShots = 0;
  }
  updateLoopSound();
}

void ap_GameBow::setTriple() {
  m_aim.kind = 0;
  m_marker = false;
  m_triple = true;
  m_bonusShots = BonusShots;
}

void ap_GameBow::setMarker() {
  m_aim.kind = 0;
  m_triple = false;
  m_marker = true;
  m_bonusShots = BonusShots;
}

void ap_GameBow::updateLoopSound() {
  const int32_t wanted = m_ready && m_aim.kind == 4 ? LoopSound : NoSound;
  // Makes repeated calls harmless: a loop that already plays is not restarted.
  if (wanted == m_loopSoundId) return;
  ap_Sounds* sounds = m_services.sounds;
  if (m_loopSoundHandle != -1 && sounds != nullptr) sounds->stop(m_loopSoundHandle);
  m_loopSoundHandle = -1;
  m_loopSoundId = NoSound;
  if (wanted != LoopSound || sounds == nullptr) return;
  m_loopSoundHandle = sounds->playSound(LoopSound);
  // The id is read back from the player. If it is not LoopSound, the next call gets past the early
  // return and tries again.
  m_loopSoundId = sounds->getSoundId(m_loopSoundHandle);
}

void ap_GameBow::updateMarkerBonus(int32_t dt) {
  if (m_marker) {
    m_markerTimer = m_markerTimer - dt > 0 ? m_markerTimer - dt : 0;
    // Searches at most once every 250 ms and not during a release, so the target holds until the
    // bow is idle again.
    if (m_markerTimer == 0 && (m_state == Idle || m_state == Aiming)) {
      m3g_Transform view;
      getArrowTransform(0, &view);
      com_Ref<ap_GameObject> object;
      ap_GameObjectAim* aim = nullptr;
      m_game->findAimedObject(object.slot(), view, MarkerCone, &aim);
      m_aim.target.set(object.get(), aim);
      m_markerTimer = MarkerSearchPause;
    }
  } else {
    m_aim.target.reset();
    // A cleared timer lets the next marker bonus search on its first update.
    m_markerTimer = 0;
  }
  // Comes after the target is set, so the marker sees a new choice in the same frame.
  m_markerTarget->update(dt, m_marker && !m_game->isCameraFollowing());
}

// --- Pose and transforms ------------------------------------------------------

void ap_GameBow::getArrowTransform(int32_t slot, m3g_Transform* out) {
  m_game->getBowCameraTransform(out);
  // A slot out of range, or one whose node is missing, falls back to the bow camera's transform
  // with the tip offset.
  m3g_Node* node = slot >= 0 && slot < 3 ? m_slotNodes[slot] : nullptr;
  if (node != nullptr && m_scene != nullptr) {
    m3g_Transform toRoot;
    node->getTransformTo(m_scene, &toRoot);
    out->postMultiply(toRoot);
  }
  out->postMultiply(m_tipOffset);
  // Applied last, so the tilt of 5 degrees pivots about the arrow's tip and does not move the
  // starting point.
  out->postRotate(-5.0f, 1.0f, 0.0f, 0.0f);
}

void ap_GameBow::setRaised(bool raised) {
  // Repeating the current pose must not restart its animation.
  if (raised == m_raised) return;
  m_raised = raised;
  m_poseTime = raised ? RaisedFrom : LoweredFrom;
}

void ap_GameBow::updatePose(int32_t dt) {
  if (m_raised && m_poseTime >= RaisedFrom && m_poseTime < RaisedAt) {
    // Stops exactly at the end of the range, which the condition excludes, so the pose then rests
    // there.
    m_poseTime = m_poseTime + dt < RaisedAt ? m_poseTime + dt : RaisedAt;
  } else if (!m_raised && m_poseTime >= LoweredFrom && m_poseTime < LoweredAt) {
    m_poseTime = m_poseTime + dt < LoweredAt ? m_poseTime + dt : LoweredAt;
  }
  animatePose();
  // update() advances the trail as well, so calling both with the same step moves it twice.
  m_trail->update(dt);
}

void ap_GameBow::setRaisedAtOnce(bool raised) {
  if (raised == m_raised) return;
  m_raised = raised;
  m_poseTime = raised ? RaisedAt : LoweredAt;
  animatePose();
}

void ap_GameBow::updateTrail(int32_t dt) { m_trail->update(dt); }

// --- Drawing ------------------------------------------------------------------

void ap_GameBow::renderArrowsOnBow(m3g_Graphics3D* g3d, const m3g_Transform& transform) {
  m3g_Node* arrow = m_slotNodes[0];
  // The scene's own arrow stands for kind 0 alone; for other kinds it is hidden and the kind's
  // mesh is drawn in its place below.
  if (arrow != nullptr) arrow->setRenderingEnable(m_ready && m_aim.kind == 0);
  drawAt(g3d, m_scene, transform);
  if (!m_ready || m_aim.kind <= 0) return;
  ap_GameArrowMeshPart* mesh = m_meshes[m_aim.kind];
  if (mesh == nullptr || mesh->getNode() == nullptr) return;
  const int32_t slots = m_triple ? 3 : 1;
  for (int32_t slot = 0; slot < slots; ++slot) {
    if (m_slotNodes[slot] == nullptr) continue;
    m3g_Transform at = transform;
    m3g_Transform toRoot;
    m_slotNodes[slot]->getTransformTo(m_scene, &toRoot);
    at.postMultiply(toRoot);
    drawAt(g3d, mesh->getNode(), at);
  }
}

void ap_GameBow::renderTrail(m3g_Graphics3D* g3d, const m3g_Transform& transform) {
  m3g_Transform at = transform;
  if (m_slotNodes[0] != nullptr && m_scene != nullptr) {
    m3g_Transform toRoot;
    m_slotNodes[0]->getTransformTo(m_scene, &toRoot);
    at.postMultiply(toRoot);
  }
  // A kind without a mesh has no emitter offset: the trail leaves the
  // string's arrow itself.
  ap_GameArrowMeshPart* mesh = m_meshes[m_aim.kind];
  if (mesh != nullptr) at.postMultiply(mesh->getEmitterToTip());
  m_trail->render(g3d, at, 1.0f);
}

void ap_GameBow::renderMarkerDir(m3g_Graphics3D* g3d, bool extra) {
  if (!directionMarkerOn()) return;
  m3g_Transform at;
  getArrowTransform(0, &at);
  m_markerDir->render(g3d, at, extra);
}

void ap_GameBow::renderMarkerTarget(m3g_Graphics3D* g3d, const m3g_Transform& view, bool extra) {
  // Follows the same chain as getArrowTransform for slot 0, but without the final tilt.
  m3g_Transform at;
  m_game->getBowCameraTransform(&at);
  if (m_slotNodes[0] != nullptr && m_scene != nullptr) {
    m3g_Transform toRoot;
    m_slotNodes[0]->getTransformTo(m_scene, &toRoot);
    at.postMultiply(toRoot);
  }
  at.postMultiply(m_tipOffset);
  // Without a target the small arrow appears only while an arrow is on the string, and not in the
  // extra pass.
  if (m_aim.target.isValid() || (m_ready && !extra)) m_markerTarget->render(g3d, at, view);
}

// --- Save and load ------------------------------------------------------------

void ap_GameBow::saveState(mid_DataOutputStream* out) {
  // The stream holds bare values, so loadState must read them in exactly this order.
  out->writeFloat(m_drawStartTension);
  out->writeFloat(m_targetAngle);
  out->writeInt(m_reserved);
  out->writeFloat(m_aimAngle);
  out->writeFloat(m_tension);
  out->writeInt(m_state);
  out->writeBoolean(m_ready);
  out->writeInt(m_bonusShots);
  out->writeBoolean(m_triple);
  out->writeBoolean(m_marker);
  m_aim.target.saveState(out);
  out->writeFloat(m_aim.speed);
  out->writeInt(m_aim.kind);
  m_markerTarget->saveState(out);
  out->writeInt(m_poseTime);
  out->writeBoolean(m_raised);
}

void ap_GameBow::loadState(mid_DataInputStream* in) {
  m_drawStartTension = ap_UtilsRMS::readFloat(in, 0.0f, 2000.0f);
  m_targetAngle = ap_UtilsRMS::readFloat(in, -360.0f, 360.0f);
  m_reserved = ap_UtilsRMS::readInt(in, 0, 1000);
  const float angle = ap_UtilsRMS::readFloat(in, -360.0f, 360.0f);
  m_tension = ap_UtilsRMS::readFloat(in, 0.0f, 2000.0f);
  m_state = ap_UtilsRMS::readInt(in, 0, 2);
  m_ready = in->readBoolean();
  m_bonusShots = ap_UtilsRMS::readInt(in, 0, BonusShots);
  m_triple = in->readBoolean();
  m_marker = in->readBoolean();
  m_aim.target.loadState(in);
  m_aim.speed = ap_UtilsRMS::readFloat(in, 0.0f, 10000.0f);
  // The upper bound is the last index of m_meshes.
  m_aim.kind = ap_UtilsRMS::readInt(in, 0, 4);
  m_markerTarget->loadState(in);
  m_poseTime = ap_UtilsRMS::readInt(in, 0, LoweredAt);
  m_raised = in->readBoolean();
  // A draw in progress is not restored: the bow loads at rest.
  if (m_state == Aiming) {
    m_state = Idle;
    m_tension = 0.0f;
  }
  // A value that is not finite would spread through every later smoothing step in drawStep.
  setAngle(std::isfinite(angle) ? angle : 0.0f);
  if (!std::isfinite(m_tension)) m_tension = 0.0f;
  animateTo(m_tension);
  animatePose();
  restartTrail();
  // Needs the loaded ready flag and kind, so it comes after both.
  updateLoopSound();
}

bool ap_GameBow::restorePointers() {
  // Called outside the && expression, with the marker's call first in it, so both references are
  // restored even when one fails.
  const bool aim = m_aim.target.restorePointers();
  return m_markerTarget->restorePointers() && aim;
}
