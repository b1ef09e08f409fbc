/*
 * Gives a level object the behaviour its type asks for: a life bar, a grave with a glowing rune, a
 * memory plate, one of the bosses or the plain base. Constructors look up nodes once,
 * setLevelObject() takes what the placed object adds, update() works out the frame's state and
 * render() draws from it. The memory plate closes a loop with its object: acceptRoute() filters
 * routes by state, onRouteStarted() reports which face is up, and setPlateState() plans two plates
 * together. Records are read back in the order they were written, so a save and its load must
 * change as a pair.
 */
#include "ap_GameBehaviours.h"

#include "ap_GOStates.h"
#include "ap_GameBehaviourBosses.h"
#include "ap_GameBehaviourNodes.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameObjectStates.h"
#include "ap_IGameObject.h"
#include "ap_RMS.h"
#include "ap_UtilsGame.h"
#include "ap_UtilsM3G.h"
#include "ap_VisEffBase.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

// The base.

com_ClassInfo* ap_GameBehaviourBase::getClassInfo() {
  return com_ClassInfo::define<ap_GameBehaviourBase, mid_Object>("ap_GameBehaviourBase");
}
com_ClassInfo* ap_GameBehaviourBase::getClass() const { return getClassInfo(); }

bool ap_GameBehaviourBase::isBehaviourWalked() {
  // Walked only when the type has at least one attacking animation.
  return m_object != nullptr && m_object->getTypeData().getNumAnims(ap_StepAttacking) > 0;
}

void ap_GameBehaviourBase::create(ap_GameBehaviourBase** out, ap_IGameObject* object) {
  // Cleared first, so a null object leaves the caller with null and not with an earlier behaviour.
  com_clear(out);
  if (object == nullptr) return;
  switch (object->getTypeData().getBehaviourType()) {
    case Octopus: com_store(out, new ap_GameBehaviourOctopus(object)); return;
    case Tree: com_store(out, new ap_GameBehaviourTree(object)); return;
    case Marker: com_store(out, new ap_GameBehaviourMarker(object)); return;
    case Dragon: com_store(out, new ap_GameBehaviourDragon(object)); return;
    case DragonGrave: com_store(out, new ap_GameBehaviourDragonGrave(object)); return;
    case MemPlate: com_store(out, new ap_GameBehaviourMemPlate(object)); return;
    // Type 0, and the house's ruling for a type outside 0..6: the plain
    // behaviour, so that such an object still updates its visual effect
    // and is walked like a plain one, as an unknown effect kind gives the
    // plain effect.
    default: com_store(out, new ap_GameBehaviourBase(object)); return;
  }
}

// The marker.

com_ClassInfo* ap_GameBehaviourMarker::getClassInfo() {
  return com_ClassInfo::define<ap_GameBehaviourMarker, ap_GameBehaviourBase>("ap_GameBehaviourMarker");
}
com_ClassInfo* ap_GameBehaviourMarker::getClass() const { return getClassInfo(); }

ap_GameBehaviourMarker::ap_GameBehaviourMarker(ap_IGameObject* object) : ap_GameBehaviourBase(object) {
  // Either node may be missing: show() stops without a root, and ap_animateNode() ignores a null
  // fill.
  object->getAnimNode(&m_root, 0);
  object->findNode(&m_fill, 0, ap_behaviourName("tri_fill").get());
}

ap_GameBehaviourMarker::~ap_GameBehaviourMarker() {
  com_clear(&m_root);
  com_clear(&m_fill);
}

void ap_GameBehaviourMarker::setLevelObject(const ap_LevelObjectData& object) {
  m_watched = object.getBehaviour().getLevelObject();
}

void ap_GameBehaviourMarker::reset(float /*scale*/, int32_t /*index*/) { m_watched = ap_LevelObjectData(); }

void ap_GameBehaviourMarker::update(int32_t /*dt*/) {
  com_Ref<ap_GameObject> watched;
  if (m_watched) m_object->findObject(watched.slot(), m_watched);
  // The value is worked out afresh on each update, so a watched object that is not found, is off
  // its route or is in its terminal step hides the bar through this -1.
  m_percentage = -1;
  if (watched && watched->isOnRoute()) {
    const ap_AnimData anim = watched->getCurrentAnim();
    const int32_t full = m_watched.getType().getHitPoints();
    // Integer division rounds down: 45 of 60 hit points give 4500 / 60 = 75, and 1 of 200 gives 0,
    // an empty bar that still shows. The test on full keeps a type without hit points from
    // dividing by zero.
    if (anim && anim.getType() != ap_StepTerminal && full > 0) m_percentage = watched->getHealth() * 100 / full;
  }
  show();
}

void ap_GameBehaviourMarker::show() {
  if (m_root == nullptr) return;
  if (m_percentage == -1) {
    m_root->setRenderingEnable(false);
    return;
  }
  // A bar hidden earlier stays off until it is switched on again. A percentage of 75 then poses
  // the fill at 8000 - 1500 = 6500 ms.
  m_root->setRenderingEnable(true);
  // The fill's clip runs from full at 6000 ms to empty at 8000 ms.
  ap_animateNode(m_fill, 8000 - 20 * m_percentage);
}

void ap_GameBehaviourMarker::saveState(mid_DataOutputStream* out) { out->writeInt(m_percentage); }

// The range takes in -1, the hidden bar. The nodes are left alone here; restorePointers() puts the
// value on them.
void ap_GameBehaviourMarker::loadState(mid_DataInputStream* in) { m_percentage = ap_UtilsRMS::readInt(in, -1, 100); }

bool ap_GameBehaviourMarker::restorePointers() {
  show();
  return true;
}

// The dragon grave.

com_ClassInfo* ap_GameBehaviourDragonGrave::getClassInfo() {
  return com_ClassInfo::define<ap_GameBehaviourDragonGrave, ap_GameBehaviourBase>("ap_GameBehaviourDragonGrave");
}
com_ClassInfo* ap_GameBehaviourDragonGrave::getClass() const { return getClassInfo(); }

ap_GameBehaviourDragonGrave::ap_GameBehaviourDragonGrave(ap_IGameObject* object) : ap_GameBehaviourBase(object) {
  const ap_ObjectTypeData type = object->getTypeData();
  const int32_t n = type.getNumMeshes();
  // The last mesh is the broken grave, which has no rune.
  const int32_t k = n == 1 ? 1 : n - 1;
  const com_Ref<mid_String> name = ap_behaviourName("rune");
  // Three meshes give k = 2. No meshes give -1: the loop is skipped, and the allocation still asks
  // for one place.
  m_runes.allocate(k > 0 ? k : 1);
  for (int32_t i = 0; i < k; ++i) {
    com_Ref<m3g_Node> root, rune;
    object->getAnimNode(root.slot(), i);
    ap_UtilsM3G::findNode(rune.slot(), root.get(), name.get());
    // Stops at the first mesh without the node. Runes found before it stay, so m_runes[i] still
    // belongs to mesh i, and getRuneTransform() turns away the indices beyond them.
    if (!rune) {
      ap_gameError().write("ap_GameBehaviourDragonGrave::initSign(): ").write("node sign is not found in ");
      com_LogStream::printf("0x%08x", static_cast<unsigned>(type.getMesh(i).offset()));
      ap_gameError().write("\n");
      return;
    }
    m_runes.append(rune.get());
    // The vector holds bare pointers and the local reference ends with this pass, so the vector's
    // own count is taken here and given back in the destructor.
    com_addRef(rune.get());
  }
}

ap_GameBehaviourDragonGrave::~ap_GameBehaviourDragonGrave() {
  for (int32_t i = 0; i < m_runes.size(); ++i) com_release(m_runes[i]);
  m_runes.clear();
  com_clear(&m_model);
  com_clear(&m_effect);
}

void ap_GameBehaviourDragonGrave::setLevelObject(const ap_LevelObjectData& object) {
  m_runeTime = 0;
  // Dropped before the name is read, so an object that names no model ends up without one and
  // draws no rune.
  com_clear(&m_model);
  const char16_t* model = object.getBehaviour().getModelName();
  if (model != nullptr) {
    com_Ref<mid_String> file, texture;
    mid_String::create(file.slot(), model);
    texture = ap_behaviourName("/bgw.ctx");
    m_object->loadM3G(&m_model, file.get(), texture.get(), nullptr);
  }
  // Made even when there is no model, so that update() and saveState() have an effect to work on.
  com_store(&m_effect, new ap_VisEffBlinking());
  m_effect->attach(m_model);
}

void ap_GameBehaviourDragonGrave::update(int32_t dt) {
  // Keeps the time in 0..1999: 1990 + 33 gives 23. A C++ remainder takes the sign of the dividend,
  // so a negative step could leave -5, which the next line lifts to 1995.
  m_runeTime = (m_runeTime + dt) % RuneLoop;
  if (m_runeTime < 0) m_runeTime += RuneLoop;
  if (m_effect != nullptr) m_effect->update(dt, true);
  show();
}

void ap_GameBehaviourDragonGrave::show() {
  ap_animateNode(m_model, m_runeTime);
  if (m_effect != nullptr) m_effect->apply();
}

bool ap_GameBehaviourDragonGrave::getRuneTransform(m3g_Transform* out) {
  const int32_t entry = m_object->getActiveMesh();
  if (m_model == nullptr || entry == m_object->getTypeData().getNumMeshes() - 1) return false;
  // The constructor may have stopped early, leaving fewer runes than meshes, so the index is
  // checked against the vector itself.
  if (entry < 0 || entry >= m_runes.size()) return false;
  m_object->getNodeTransform(m_runes[entry], out);
  return true;
}

void ap_GameBehaviourDragonGrave::render(m3g_Graphics3D* g3d) {
  m3g_Transform where;
  // The transform is filled only when getRuneTransform() returns true, which also means that
  // m_model is not null.
  if (g3d != nullptr && getRuneTransform(&where)) g3d->render(m_model, &where);
}

void ap_GameBehaviourDragonGrave::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_runeTime);
  if (m_effect != nullptr) {
    m_effect->saveState(out);
  } else {
    // The record keeps its shape without a model: a fresh effect's.
    com_Ref<ap_VisEffBlinking> fresh(new ap_VisEffBlinking());
    fresh->saveState(out);
  }
}

void ap_GameBehaviourDragonGrave::loadState(mid_DataInputStream* in) {
  m_runeTime = ap_UtilsRMS::readInt(in, 0, RuneLoop);
  // Without an effect of its own the grave lets a passing one read the bytes, so the stream stays
  // in step with what saveState() wrote.
  com_Ref<ap_VisEffBlinking> effect(m_effect != nullptr ? m_effect : new ap_VisEffBlinking());
  effect->loadState(in);
  show();
}

// The runes stay, as only the constructor fills them. Nothing is drawn until setLevelObject()
// loads a model again.
void ap_GameBehaviourDragonGrave::reset(float /*scale*/, int32_t /*index*/) {
  com_clear(&m_model);
  com_clear(&m_effect);
}

// The memory plate.

com_ClassInfo* ap_GameBehaviourMemPlate::getClassInfo() {
  return com_ClassInfo::define<ap_GameBehaviourMemPlate, ap_GameBehaviourBase>("ap_GameBehaviourMemPlate");
}
com_ClassInfo* ap_GameBehaviourMemPlate::getClass() const { return getClassInfo(); }

ap_GameBehaviourMemPlate::ap_GameBehaviourMemPlate(ap_IGameObject* object) : ap_GameBehaviourBase(object) {
  object->getAnimNode(&m_root, 0);
  object->findNode(&m_picture, 0, ap_behaviourName("pic").get());
  m_aimMain = object->findAim(ap_behaviourName("aim_main").get());
  m_aimBack = object->findAim(ap_behaviourName("aim_bck").get());
}

ap_GameBehaviourMemPlate::~ap_GameBehaviourMemPlate() {
  com_clear(&m_root);
  com_clear(&m_picture);
}

void ap_GameBehaviourMemPlate::setLevelObject(const ap_LevelObjectData& object) {
  m_bonusSlot = m_object->nextBonusSlot();
  // The first five names are looked up among the normal routes and the last two among the injured
  // ones, which is why UNFOLDED stands twice. The order must follow enum Route.
  static const char16_t* const Names[RouteCount] = {u"UNFOLDED", u"UNFOLDED_PRIZE", u"UNFOLDED_PAIR", u"FOLDING",
                                                    u"FOLDED",   u"UNFOLDING",      u"UNFOLDED"};
  for (int32_t i = 0; i < RouteCount; ++i)
    m_routes[i] =
        ap_UtilsGame::findRoute(object, i < RouteInjuredUnfolding ? ap_RouteNormal : ap_RouteInjured, Names[i]);
  m_state = Folded;
}

void ap_GameBehaviourMemPlate::reset(float /*scale*/, int32_t /*index*/) {
  // With its routes emptied, acceptRoute() recognises none and lets any route pass until
  // setLevelObject() looks them up again.
  for (ap_RouteData& route : m_routes) route = ap_RouteData();
  m_state = Folded;
}

int32_t ap_GameBehaviourMemPlate::getPartIndex(const ap_AimData& aim, int32_t /*damage*/) {
  // The aim is tested first, so that an empty one cannot match a plate aim that was not found. The
  // indices are those onEntryCreated() uses for partValues.
  if (aim && aim == m_aimMain) return 0;
  if (aim && aim == m_aimBack) return 1;
  return -1;
}

void ap_GameBehaviourMemPlate::onEntryCreated(const ap_GOSEntry* /*previous*/, ap_GOSEntry* entry) {
  // The front aim can be hit while the plate lies folded, the back one
  // otherwise.
  const bool folded = m_routes[RouteFolded] && entry->route == m_routes[RouteFolded];
  entry->partValues[0] = folded ? 1 : 0;
  entry->partValues[1] = folded ? 0 : 1;
}

bool ap_GameBehaviourMemPlate::acceptRoute(const ap_RouteData& route) {
  // A route the level object lacks is empty and must match nothing, hence the test before the
  // comparison.
  const auto is = [&route, this](Route r) { return m_routes[r] && route == m_routes[r]; };
  if (is(RouteUnfolded)) return m_state == Unfolded;
  if (is(RouteUnfoldedPrize)) return m_state == UnfoldedPrize;
  if (is(RouteUnfoldedPair)) return m_state == UnfoldedPair;
  if (is(RouteFolding)) return m_state == Folding;
  // Folded is the state from which the injured route may turn the plate up, and the only one that
  // bars the injured UNFOLDED.
  if (is(RouteFolded) || is(RouteInjuredUnfolding)) return m_state == Folded;
  if (is(RouteInjuredUnfolded)) return m_state != Folded;
  // Routes other than the seven kept ones do not depend on the state.
  return true;
}

void ap_GameBehaviourMemPlate::onRouteStarted(const ap_RouteData& route) {
  const auto is = [&route, this](Route r) { return m_routes[r] && route == m_routes[r]; };
  // A matched pair is finished: its later routes report nothing, so they cannot undo the match.
  if (m_state == UnfoldedPair) return;
  // The prize route gets one start: the state moves on here, and acceptRoute() then refuses it and
  // admits the pair route.
  if (m_state == UnfoldedPrize && is(RouteUnfoldedPrize)) {
    m_state = UnfoldedPair;
    return;
  }
  // The plate counts as face up from the start of the injured turn, before it lies open. Other
  // routes, folding included, report 0.
  const bool faceUp = is(RouteUnfolded) || is(RouteInjuredUnfolding) || is(RouteInjuredUnfolded);
  m_object->setBonusValue(m_bonusSlot, faceUp ? 1 : 0);
}

void ap_GameBehaviourMemPlate::update(int32_t /*dt*/) {
  // Kept in a member because render() places the picture with it and the record carries it.
  if (m_picture != nullptr) m_object->getNodeTransform(m_picture, &m_pictureTransform);
}

void ap_GameBehaviourMemPlate::render(m3g_Graphics3D* /*g3d*/) {
  // The game draws the bonus picture with its own graphics.
  if (m_bonusSlot != -1) m_object->renderBonus(nullptr, m_bonusSlot, &m_pictureTransform);
}

void ap_GameBehaviourMemPlate::setPlateState(ap_GameBehaviourMemPlate* other, int32_t state) {
  const int32_t mine = m_object->getScheduleEnd();
  const int32_t theirs = other->m_object->getScheduleEnd();
  // Both plans are extended to one common end, so that neither plate's stay runs out before the
  // other's. Plans ending at 1200 and 1500 give a horizon of 1500, then an end of 1600 for
  // UnfoldedPrize or 2000 for another state.
  const int32_t horizon = mine > theirs ? mine : theirs;
  const int32_t end = horizon + (state == UnfoldedPrize ? 100 : 500);
  other->m_object->addScheduleEntry(other->m_routes[RouteUnfolded], 0, end);
  m_object->addScheduleEntry(m_routes[RouteUnfolded], 0, end);
  // Both plates change state here, so one call on either of the two is enough.
  other->m_state = state;
  m_state = state;
}

void ap_GameBehaviourMemPlate::saveState(mid_DataOutputStream* out) {
  ap_UtilsRMS::writeTransform(out, &m_pictureTransform);
  out->writeInt(m_bonusSlot);
  out->writeInt(m_state);
}

void ap_GameBehaviourMemPlate::loadState(mid_DataInputStream* in) {
  // With the transform restored, the picture has its place even before the next update().
  ap_UtilsRMS::readTransform(in, &m_pictureTransform, 10000.0f);
  m_bonusSlot = ap_UtilsRMS::readInt(in, -1, 7);
  m_state = ap_UtilsRMS::readInt(in, Folded, Folding);
}
