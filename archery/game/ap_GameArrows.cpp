/*
 * Keeps the bow and one pool of arrows per kind, and carries each launched arrow to its end.
 * launchArrow takes an arrow from the pool of the shot's kind and starts it; update walks the
 * active arrows and marks each as current while it flies or sits in its target, and a finished
 * arrow asks the game to release the current one. Hits are not searched for here: the shot already
 * holds target and time, and the arrow acts when its own clock gets there. Saving and loading walk
 * the pools in the same order.
 */
#include "ap_GameArrows.h"

#include "ap_GameArrowMesh.h"
#include "ap_GameArrowPhysics.h"
#include "ap_GameBow.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_SoundEmitter.h"
#include "ap_Sounds.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

constexpr int32_t LaunchSounds[2] = {15, 16};
constexpr int32_t BonusShootingLaunchSounds[2] = {6, 8};
// Milliseconds of flight after which an arrow with no hit to wait for counts as a miss.
constexpr int32_t MissAfter = 4000;
constexpr int32_t GoldMissAfter = 8000;
constexpr float MissBelow = -7.0f;
constexpr int32_t StuckFor = 5000;
constexpr int32_t Explosive = 4;
constexpr int32_t Gold = 2;

// The word of an aim record that lets arrows stick; 0 lets them pass
// through (the hit still counts).
bool letsArrowsStick(const ap_AimData& record) { return record.word(36) != 0; }

}  // namespace

// --- One arrow ----------------------------------------------------------------

com_ClassInfo* ap_GameArrow::getClassInfo() {
  return com_ClassInfo::define<ap_GameArrow, jgp_PoolEntity>("ap_GameArrow");
}
com_ClassInfo* ap_GameArrow::getClass() const { return getClassInfo(); }

ap_GameArrow::ap_GameArrow(ap_GameArrowMeshPart* mesh, ap_IGame* game, const ap_GameArrowServices& services)
    : m_game(game), m_services(services.resolved()) {
  com_store(&m_mesh, mesh);
  com_store(&m_physics, new ap_GameArrowPhysics(mesh));
  m_physics->setRandom(m_services.random);
  m_services.parts->makeTrail(&m_trail, game);
  com_store(&m_emitter, new ap_SoundEmitter(m_services.sounds));
}

ap_GameArrow::~ap_GameArrow() {
  com_clear(&m_emitter);
  com_clear(&m_trail);
  com_clear(&m_physics);
  com_clear(&m_mesh);
}

// Gives the arrow a fresh id for each use from the pool; loadState later overwrites it with the
// saved one, which it reads as 0 or more.
void ap_GameArrow::onTake() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  static int32_t ownIds = 0;
  // Without a MIDlet (tools, tests) the arrows count their own ids.
  m_id = midlet != nullptr ? midlet->nextUniqueId() : (ownIds = (ownIds + 1) & 0x7FFFFFFF);
}

void ap_GameArrow::onRelease() {
  if (m_soundHandle != NoSound) {
    if (m_services.sounds != nullptr) m_services.sounds->stop(m_soundHandle);
    m_soundHandle = NoSound;
  }
  m_emitter->stopAll();
  m_game->stopFollowingArrow(this);
  m_id = -1;
  // A true left over from the last flight would make flyUpdate pass over the next shot's target,
  // as launch does not clear this flag.
  m_hitProcessed = false;
  m_stuckTime = 0;
  m_shot.reset();
}

void ap_GameArrow::launch(const ap_ArrowShot& shot) {
  m_physics->start(shot);
  m_shot.copyFrom(shot);
  m_state = Flying;
  m_time = 0;
  m_transform = m_physics->getTransform();
  m_trail->start(shot.kind);
  // The Explosive kind makes no launch sound; update starts its fuse sound while it is flying.
  if (shot.kind != Explosive) {
    const int32_t* range = m_game->getCurLevel() ? BonusShootingLaunchSounds : LaunchSounds;
    m_emitter->play(range[0], range[1]);
  }
}

void ap_GameArrow::update(int32_t dt) {
  bool keep;
  if (m_state == Flying) {
    keep = flyUpdate(dt);
  } else {
    keep = stuckUpdate(dt);
    // The part an arrow sits in may vanish while it is stuck; the arrow then goes at once,
    // whatever time it has left.
    if (keep && m_shot.isTargetPartGone()) {
      m_shot.hitTarget.reset();
      keep = false;
    }
  }
  if (!keep) {
    // ap_GameArrows::releaseCurrentArrow releases the arrow its update walk has marked as current,
    // which is this one during that walk. The return keeps a finished arrow from moving its trail
    // or starting its fuse sound.
    m_game->releaseCurrentArrow();
    return;
  }
  m3g_Transform emitter = m_transform;
  if (m_mesh != nullptr) emitter.postMultiply(m_mesh->getEmitterToTip());
  m_trail->setTransform(emitter);
  m_trail->update(dt);
  m_emitter->setTransform(&emitter);
  if (m_shot.kind == Explosive && m_soundHandle == NoSound && m_state == Flying) {
    const int32_t handle = m_emitter->playSound(FuseSound);
    m_soundHandle = handle >= 0 ? handle : NoSound;
  } else if (m_soundHandle != NoSound && m_state == Stuck) {
    if (m_services.sounds != nullptr) m_services.sounds->stop(m_soundHandle);
    m_soundHandle = NoSound;
  }
}

// Returns false when the arrow is to be released. A shot with a registered hit waits for its time
// and skips the miss test until then: with hitTime 1500 and the clock at 1490, a 33 ms step brings
// 1523 and the hit is processed in that step.
bool ap_GameArrow::flyUpdate(int32_t dt) {
  m_time += dt;
  m_physics->update(dt);
  m_transform = m_physics->getTransform();
  if (m_shot.hitTarget.isValid() && !m_hitProcessed) {
    if (m_time < m_shot.hitTime) return true;
    // Set before the game is called, so that reportsHitWithin no longer announces this hit while
    // it is being processed, and an arrow that passes through does not hit the same target again
    // in the next step.
    m_hitProcessed = true;
    ap_GameObjectAim* aim = m_shot.hitTarget.getAim();
    if (aim != nullptr && aim->getRecord() && !letsArrowsStick(aim->getRecord())) {
      m_game->processArrowHit(this, &m_shot);
      return true;
    }
    if (stick()) {
      m_game->processArrowHit(this, &m_shot);
      // Processing the hit may remove the very part the arrow has just stuck to, so this is asked
      // only afterwards.
      if (!m_shot.isTargetPartGone()) return true;
      m_shot.hitTarget.reset();
      return false;
    }
    m_game->processArrowHit(this, &m_shot);
    return false;
  }
  if (m_shot.hitsLevel) {
    if (m_time < m_shot.hitTime) return true;
    m_trail->stop();
    m_game->processArrowHit(this, &m_shot);
    return false;
  }
  const int32_t limit = m_shot.kind == Gold ? GoldMissAfter : MissAfter;
  if (m_time > limit || *m_transform.get(11) < MissBelow) {
    m_game->resetSuccessiveHits();
    return false;
  }
  return true;
}

void ap_GameArrow::aimTransform(m3g_Transform* out) {
  ap_GameObjectAim* aim = m_shot.hitTarget.getAim();
  const m3g_Transform none;
  if (aim != nullptr) aim->computeTransformFor(m_shot.hitPoint, none, out);
}

bool ap_GameArrow::stick() {
  m_trail->stop();
  ap_GameObjectAim* aim = m_shot.hitTarget.getAim();
  if (aim == nullptr) return false;
  m3g_Transform offset;
  aimTransform(&offset);
  if (!offset.invert()) offset.setIdentity();
  // With A as the aim's transform at the hit point, the offset is inverse(A) * arrow, so A *
  // offset gives the arrow's pose back. An aim turned by 30 degrees and an arrow turned by 50
  // about the same axis leave an offset of 20.
  offset.postMultiply(m_transform);
  // The arrow keeps its turn against the aim and sits at its origin.
  *offset.getForWrite(3) = 0.0f;
  *offset.getForWrite(7) = 0.0f;
  *offset.getForWrite(11) = 0.0f;
  m_stuckOffset = offset;
  if (m_shot.kind == Explosive) {
    // Zero time makes the stuckUpdate call below return false, so the arrow is released in the
    // same step as its hit instead of staying in the target.
    m_stuckTime = 0;
  } else {
    mid_Random* random = m_services.random;
    // nextInt(5000) gives 0 to 4999, so an arrow stays for 5000 to 9999 ms, or for exactly 5000
    // without a generator.
    m_stuckTime = StuckFor + (random != nullptr ? random->nextInt(StuckFor) : 0);
  }
  m_state = Stuck;
  return stuckUpdate(0);
}

bool ap_GameArrow::stuckUpdate(int32_t dt) {
  if (m_shot.hitTarget.isValid() && m_stuckTime > 0) {
    // The time stops at 0 and the arrow still lives through this step: with 20 ms left a 33 ms
    // step returns true, and only the next call lets go of the target and returns false.
    m_stuckTime = m_stuckTime - dt > 0 ? m_stuckTime - dt : 0;
    ap_GameObjectAim* aim = m_shot.hitTarget.getAim();
    aim->computeTransformFor(m_shot.hitPoint, m_stuckOffset, &m_transform);
    return true;
  }
  m_shot.hitTarget.reset();
  return false;
}

void ap_GameArrow::draw(m3g_Graphics3D* g3d, const m3g_Transform& view) {
  m_drawn = false;
  if (m_state == Stuck) {
    ap_GameObjectAim* aim = m_shot.hitTarget.getAim();
    com_Ref<ap_GameObject> object;
    m_shot.hitTarget.getObject(object.slot());
    if (object && aim != nullptr && aim->getRecord()) {
      const int32_t part = object->getPartIndex(aim->getRecord(), 0);
      // An arrow stuck to a part that is switched off is hidden with it. An index of -1 skips the
      // question and the arrow is drawn.
      if (part != -1 && !object->isPartOn(part)) return;
    }
  }
  if (m_mesh == nullptr || !m_mesh->draw(g3d, view, m_transform)) return;
  m_drawn = true;
  com_Ref<ap_GameArrow> followed;
  m_game->getFollowedArrow(followed.slot());
  // While some arrow is followed no trail is drawn here: renderOverlay draws that arrow's and
  // renderTrails the others'.
  if (!followed) drawTrail(g3d, view);
}

void ap_GameArrow::drawTrail(m3g_Graphics3D* g3d, const m3g_Transform& view) {
  float p[4] = {*m_transform.get(3), *m_transform.get(7), *m_transform.get(11), 1.0f};
  view.transform(p);
  // The camera looks along its negative Z axis, so a point at z = -12 in view space lies 12 in
  // front of it.
  m_trail->render(g3d, m_trailTransform, ap_GameArrowMesh::distanceScale(-p[2]));
}

bool ap_GameArrow::isTargeting(ap_GameObject* object) const {
  // The null test matters because an arrow without a target leaves the reference below empty, and
  // that would equal a null object.
  if (m_state != Flying || object == nullptr) return false;
  com_Ref<ap_GameObject> target;
  m_shot.hitTarget.getObject(target.slot());
  return target.get() == object;
}

bool ap_GameArrow::reportsHitWithin(ap_GameObject* object, int32_t dt) const {
  if (m_state != Flying || m_hitProcessed || object == nullptr) return false;
  if (!m_shot.hitTarget.isValid() && !m_shot.hitsLevel) return false;
  // The sum is made in 64 bits so that a large dt cannot overflow it. At 1200 ms a dt of 100
  // reports a hit due at 1300, but not one at 1301.
  if (static_cast<int64_t>(m_time) + dt < m_shot.hitTime) return false;
  com_Ref<ap_GameObject> registered;
  m_shot.hitTarget.getObject(registered.slot());
  if (registered.get() == object) return true;
  for (int32_t i = 0; i < m_shot.getExtraTargetCount(); ++i) {
    m_shot.getExtraTarget(i).getObject(registered.slot());
    if (registered.get() == object) return true;
  }
  return false;
}

void ap_GameArrow::describe(mid_StringBuffer* text) {
  com_Ref<ap_GameObject> target;
  m_shot.hitTarget.getObject(target.slot());
  const char16_t* name = target ? target->getLevelObject().getName() : nullptr;
  text->append("Target ")->append(name != nullptr ? name : u"NONE")->append("; ");
  if (m_state == Stuck)
    text->append("Flying:0; ")->append("Timeout:")->append(m_stuckTime);
  else
    text->append("Flying:1");
  text->append("; ")->append(m_drawn ? "V:1" : "V:0");
}

// loadState must read in exactly this order. The trail and the sound handle are not written:
// loadState starts the trail afresh, and the next update starts the fuse sound of a flying
// Explosive arrow.
void ap_GameArrow::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_id);
  out->writeInt(m_time);
  out->writeInt(m_state);
  m_physics->saveState(out);
  m_shot.saveState(out);
  ap_UtilsRMS::writeTransform(out, &m_transform);
  ap_UtilsRMS::writeTransform(out, &m_stuckOffset);
  out->writeBoolean(m_hitProcessed);
  out->writeInt(m_stuckTime);
}

void ap_GameArrow::loadState(mid_DataInputStream* in) {
  m_id = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  ap_HashContainer* restore = ap_GameObject::getRestoreTable();
  if (restore != nullptr && !restore->put(m_id, this)) {
    in->setError();
    return;
  }
  m_time = ap_UtilsRMS::readInt(in, 0, 16000);
  m_state = ap_UtilsRMS::readInt(in, 0, 1);
  m_physics->loadState(in);
  m_shot.loadState(in);
  ap_UtilsRMS::readTransform(in, &m_transform, 10000.0f);
  ap_UtilsRMS::readTransform(in, &m_stuckOffset, 10000.0f);
  m_hitProcessed = in->readBoolean();
  m_stuckTime = ap_UtilsRMS::readInt(in, 0, 100000);
  m_trail->start(m_shot.kind);
}

bool ap_GameArrow::restorePointers() {
  bool ok = m_shot.restorePointers();
  ok = m_physics->restorePointers() && ok;
  // A stuck arrow takes its pose from its target, so one loaded without a valid target counts as a
  // failed restore.
  if (m_state == Stuck && !m_shot.hitTarget.isValid()) ok = false;
  return ok;
}

// --- The arrows ---------------------------------------------------------------

com_ClassInfo* ap_GameArrows::getClassInfo() {
  return com_ClassInfo::define<ap_GameArrows, ap_GameArrowsPart>("ap_GameArrows");
}
com_ClassInfo* ap_GameArrows::getClass() const { return getClassInfo(); }

ap_GameArrows::ap_GameArrows(ap_IGame* game, const ap_GameArrowServices& services)
    : m_game(game), m_services(services.resolved()) {
  ap_gameInfo().write("Initializing bow...\n");
  com_store(&m_bow, new ap_GameBow(game, m_services));

  ap_gameInfo().write("Initializing arrow meshes...\n");
  // The bow's own arrow node gives the mesh of kind 0, so the bow has to exist before this. The
  // slot number is the arrow kind; 2 and 3 share a scene and differ in the texture.
  m_services.parts->makeMesh(&m_meshes[0], game, m_bow->getArrowNode());
  loadMesh(&m_meshes[1], u"/ari.m3g", u"/ari.ctx");
  loadMesh(&m_meshes[2], u"/arc.m3g", u"/arg.ctx");
  loadMesh(&m_meshes[3], u"/arc.m3g", u"/arf.ctx");
  loadMesh(&m_meshes[4], u"/are.m3g", u"/are.ctx");
  m_bow->setMeshes(m_meshes);

  ap_gameInfo().write("Initializing arrow pools...\n");
  for (int32_t kind = 0; kind < Kinds; ++kind) {
    com_store(&m_pools[kind], new jgp_Pool(m_poolSize, jgp_Pool::RecycleOldest));
    for (int32_t i = 0; i < m_poolSize; ++i) {
      com_Ref<ap_GameArrow> arrow(new ap_GameArrow(m_meshes[kind], game, m_services));
      m_pools[kind]->add(arrow.get());
    }
  }

  ap_gameInfo().write("Initializing bow camera...\n");
  m3g_Node* scene = m_bow->getScene();
  m3g_Camera* camera = nullptr;
  // The class test comes first because the cast itself is unchecked. Without a camera the base
  // stays the plain player transform.
  if (scene != nullptr && scene->getClassBits() == m3g_BITS_WORLD)
    camera = static_cast<m3g_World*>(scene)->getActiveCamera();
  m3g_Transform player;
  game->getPlayerWorldTransform(&player);
  m_bowCameraBase = player;
  if (camera != nullptr) {
    m3g_Transform rootToCamera;
    scene->getTransformTo(camera, &rootToCamera);
    m_bowCameraBase.postMultiply(rootToCamera);
    m3g_Node* arrow = m_bow->getArrowNode();
    if (arrow != nullptr) {
      arrow->getTransformTo(camera, &m_arrowStartTransform);
      if (!m_arrowStartTransform.invert()) m_arrowStartTransform.setIdentity();
    }
  }
  m_bow->setRaisedAtOnce(false);
}

ap_GameArrows::~ap_GameArrows() {
  // The arrows' release hooks call the game, which is going away: empty
  // the pools' active lists without them.
  com_clear(&m_currentArrow);
  for (jgp_Pool*& pool : m_pools) com_clear(&pool);
  for (ap_GameArrowMeshPart*& mesh : m_meshes) com_clear(&mesh);
  com_clear(&m_bow);
}

// When the scene or its node named arrow is not found, out is left alone. Arrows of that kind then
// get no mesh; they still fly and hit, but draw returns early for them.
void ap_GameArrows::loadMesh(ap_GameArrowMeshPart** out, const char16_t* scene, const char16_t* texture) {
  com_Ref<mid_String> file, skin, arrowName;
  mid_String::create(file.slot(), scene);
  mid_String::create(skin.slot(), texture);
  com_Ref<m3g_Node> root;
  m_game->loadM3G(root.slot(), file.get(), skin.get(), nullptr);
  com_Ref<m3g_Node> arrow;
  if (root) {
    mid_String::create(arrowName.slot(), "arrow");
    ap_UtilsM3G::findNode(arrow.slot(), root.get(), arrowName.get());
  }
  if (!arrow) {
    ap_gameError()
        .write("ap_GameArrows::loadMesh(): ")
        .write("arrow node is node found in ")
        .write(scene)
        .write(" mesh\n");
    return;
  }
  m_services.parts->makeMesh(out, m_game, arrow.get());
}

void ap_GameArrows::updateBow(int32_t dt) { m_bow->update(dt); }

void ap_GameArrows::update(int32_t dt) {
  // Saved here and put back at the end, so that an update called from within another one leaves
  // the outer walk's current arrow and pool as they were.
  com_Ref<ap_GameArrow> savedArrow(m_currentArrow);
  const int32_t savedPool = m_currentPool;
  ++m_updateDepth;
  for (int32_t kind = 0; kind < Kinds; ++kind) {
    m_currentPool = kind;
    com_Ref<jgp_PoolEntity> entity;
    m_pools[kind]->getFirstActive(entity.slot());
    while (entity) {
      com_Ref<jgp_PoolEntity> next;
      // Fetched before the update, since an arrow released during it leaves the active list and
      // may no longer lead on to the next.
      entity->getNext(next.slot());
      com_store(&m_currentArrow, static_cast<ap_GameArrow*>(entity.get()));
      m_currentArrow->update(dt);
      entity = next;
      // An arrow released on the way stops the walk of its pool's list
      // only when the next one was released too.
      if (entity && !entity->isActive()) break;
    }
  }
  com_store(&m_currentArrow, savedArrow.get());
  m_currentPool = savedPool;
  --m_updateDepth;
}

void ap_GameArrows::updateTrail(int32_t dt) { m_bow->updateTrail(dt); }
void ap_GameArrows::updatePose(int32_t dt) { m_bow->updatePose(dt); }
void ap_GameArrows::setBowEnabled(bool enabled) { m_bow->setRaised(enabled); }
void ap_GameArrows::resetAim(int32_t /*pointer*/) { m_bow->resetAim(); }
void ap_GameArrows::resetBowMode() { m_bow->resetMode(); }
void ap_GameArrows::pointerPressed(int32_t x, int32_t /*y*/, int32_t /*pointer*/) { m_bow->pointerPressed(x); }
void ap_GameArrows::pointerReleased(int32_t x, int32_t /*y*/, int32_t /*pointer*/) { m_bow->pointerReleased(x); }
void ap_GameArrows::pointerDragged(int32_t x, int32_t /*y*/, int32_t /*pointer*/) { m_bow->pointerDragged(x); }

bool ap_GameArrows::hasNoBonus() { return m_bow->getArrowKind() == 0 && !m_bow->isTriple() && !m_bow->isMarker(); }

int32_t ap_GameArrows::getBonusShots() { return m_bow->getBonusShots(); }

// Bonus numbers are not arrow kinds: 2, 3, 6 and 7 select the kinds 1, 2, 3 and 4, while 4 and 5
// switch on the triple and the marker instead.
void ap_GameArrows::applyArrowBonus(int32_t kind) {
  switch (kind) {
    case 2: m_bow->setArrowKind(1); break;
    case 3: m_bow->setArrowKind(2); break;
    case 4: m_bow->setTriple(); break;
    case 5: m_bow->setMarker(); break;
    case 6: m_bow->setArrowKind(3); break;
    case 7: m_bow->setArrowKind(4); break;
    default:
      // The stand-in interface passes no source object: its name is empty.
      ap_gameError().write("ap_GameArrows::applyArrowBonus(): unknown bonus type = ").write(kind).write("; obj = \n");
      break;
  }
}

// The walk ends at the first arrow whose callback returns true. The callbacks for drawing, saving
// and restoring return false so that the whole list is visited.
bool ap_GameArrows::reportsHitWithin(ap_GameObject* object, int32_t dt) {
  for (jgp_Pool* pool : m_pools)
    if (visitArrows(pool, [object, dt](ap_GameArrow* arrow) { return arrow->reportsHitWithin(object, dt); }))
      return true;
  return false;
}

bool ap_GameArrows::isObjectTargeted(ap_GameObject* object) {
  for (jgp_Pool* pool : m_pools)
    if (visitArrows(pool, [object](ap_GameArrow* arrow) { return arrow->isTargeting(object); })) return true;
  return false;
}

// out stays untouched when the kind has no pool or the pool gives no arrow; launchArrow then
// launches nothing.
void ap_GameArrows::takeArrowFor(ap_GameArrow** out, const ap_ArrowShot& shot) {
  jgp_Pool* pool = getPool(shot.kind);
  if (pool == nullptr) return;
  com_Ref<jgp_PoolEntity> entity;
  pool->take(entity.slot());
  if (!entity) return;
  if (!com_isInstance<ap_GameArrow>(entity.get())) {
    com_Exception::raise("java/lang/ClassCastException");
    return;
  }
  com_store(out, static_cast<ap_GameArrow*>(entity.get()));
}

void ap_GameArrows::launchArrow(ap_GameArrow** out, const ap_ArrowShot& shot) {
  com_Ref<ap_GameArrow> arrow;
  takeArrowFor(arrow.slot(), shot);
  if (!arrow) return;
  arrow->launch(shot);
  com_store(out, arrow.get());
}

void ap_GameArrows::releaseCurrentArrow() {
  if (m_currentArrow == nullptr || m_currentPool < 0) return;
  m_pools[m_currentPool]->release(m_currentArrow);
}

void ap_GameArrows::createPhysics(ap_GameArrowPhysics** out, int32_t kind) {
  com_Ref<ap_GameArrowPhysics> physics(new ap_GameArrowPhysics(getMesh(kind)));
  physics->setRandom(m_services.random);
  com_store(out, physics.get());
}

void ap_GameArrows::getArrowStartTransform(m3g_Transform* out) { *out = m_arrowStartTransform; }

// The player's current transform stands on the right and so acts first, then the fixed base worked
// out in the constructor.
void ap_GameArrows::getBowCameraTransform(m3g_Transform* out) {
  *out = m_bowCameraBase;
  m3g_Transform player;
  m_game->getPlayerTransform(&player);
  out->postMultiply(player);
}

void ap_GameArrows::renderArrows(m3g_Graphics3D* g3d, const m3g_Transform& view, bool withExtra,
                                 const m3g_Transform& extra, bool hideDirection) {
  com_Ref<ap_GameArrow> followed;
  m_game->getFollowedArrow(followed.slot());
  // renderAll leaves the followed arrow out, so it is drawn here and not twice.
  if (followed) followed->draw(g3d, view);
  if (!hideDirection && !m_game->isCameraFollowing()) m_bow->renderMarkerDir(g3d, withExtra);
  m_bow->renderMarkerTarget(g3d, view, withExtra);
  m3g_Transform at;
  getBowCameraTransform(&at);
  // preMultiply puts extra on the left, so it acts after the bow camera's transform.
  if (withExtra) at.preMultiply(extra);
  m_bow->renderArrowsOnBow(g3d, at);
}

void ap_GameArrows::renderOverlay(m3g_Graphics3D* g3d, const m3g_Transform& view, bool withExtra,
                                  const m3g_Transform& extra) {
  m3g_Transform at;
  getBowCameraTransform(&at);
  if (withExtra) at.preMultiply(extra);
  m_bow->renderTrail(g3d, at);
  com_Ref<ap_GameArrow> followed;
  m_game->getFollowedArrow(followed.slot());
  if (followed) followed->drawTrail(g3d, view);
}

void ap_GameArrows::renderTrails(m3g_Graphics3D* g3d, const m3g_Transform& view) {
  com_Ref<ap_GameArrow> followed;
  m_game->getFollowedArrow(followed.slot());
  for (jgp_Pool* pool : m_pools) {
    visitArrows(pool, [&](ap_GameArrow* arrow) {
      if (arrow != followed.get()) arrow->drawTrail(g3d, view);
      return false;
    });
  }
}

void ap_GameArrows::renderAll(m3g_Graphics3D* g3d, const m3g_Transform& view) {
  com_Ref<ap_GameArrow> followed;
  m_game->getFollowedArrow(followed.slot());
  for (jgp_Pool* pool : m_pools) {
    visitArrows(pool, [&](ap_GameArrow* arrow) {
      if (arrow != followed.get()) arrow->draw(g3d, view);
      return false;
    });
  }
}

void ap_GameArrows::saveState(mid_DataOutputStream* out) {
  m_bow->saveState(out);
  for (jgp_Pool* pool : m_pools) {
    out->writeInt(pool->countActive());
    visitArrows(pool, [out](ap_GameArrow* arrow) {
      arrow->saveState(out);
      return false;
    });
  }
}

void ap_GameArrows::loadState(mid_DataInputStream* in) {
  m_bow->loadState(in);
  for (jgp_Pool* pool : m_pools) {
    // Emptied first so that the saved arrows find room; the count read next is bounded by the same
    // pool size.
    pool->releaseAll();
    const int32_t n = ap_UtilsRMS::readInt(in, 0, m_poolSize);
    for (int32_t i = 0; i < n && !in->hasError(); ++i) {
      com_Ref<jgp_PoolEntity> entity;
      pool->take(entity.slot());
      if (!entity) break;
      static_cast<ap_GameArrow*>(entity.get())->loadState(in);
    }
  }
}

bool ap_GameArrows::restorePointers() {
  bool ok = m_bow->restorePointers();
  for (jgp_Pool* pool : m_pools) {
    visitArrows(pool, [&ok](ap_GameArrow* arrow) {
      // The call stands before ok so that the remaining arrows are still restored after one has
      // failed.
      ok = arrow->restorePointers() && ok;
      return false;
    });
  }
  return ok;
}
