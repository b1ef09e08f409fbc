/*
 * Runs one animated object of the mission by tying its meshes, schedule, behaviour, aims and
 * sounds together and passing requests on to the game. The constructor loads the meshes, then
 * initAfterListener builds the parts that depend on them; setLevelObject binds the object to a
 * level record and reset readies it for another use without loading again. In update the schedule
 * yields the transform, the active mesh and the events, and the events then become shots, sounds
 * and bonuses; render draws the active mesh with the result. An attached object skips all this and
 * follows its parent. After loadState, restart restores pointers and rebuilds the pose.
 */
#include "ap_GameObject.h"

#include <algorithm>

#include "ap_GOStates.h"
#include "ap_GameBehaviourBase.h"
#include "ap_GameLog.h"
#include "ap_GameObjectAims.h"
#include "ap_GameObjectDestroyer.h"
#include "ap_GameObjectSounds.h"
#include "ap_GameObjectToParent.h"
#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "ap_VisEffBase.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_RayIntersection.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

// A null name gives an empty reference, which the callers test to mean that the record names no
// such resource.
com_Ref<mid_String> text(const char16_t* chars) {
  com_Ref<mid_String> s;
  if (chars != nullptr) mid_String::create(s.slot(), chars);
  return s;
}

}  // namespace

com_ClassInfo* ap_GamePlaceholder::getClassInfo() {
  return com_ClassInfo::define<ap_GamePlaceholder, mid_Object>("ap_GamePlaceholder");
}
com_ClassInfo* ap_GamePlaceholder::getClass() const { return getClassInfo(); }
ap_GamePlaceholder::ap_GamePlaceholder() = default;
// The node is a plain counted pointer, so the reference has to be dropped by hand.
ap_GamePlaceholder::~ap_GamePlaceholder() { com_clear(&node); }

com_ClassInfo* ap_IGameObject::getClassInfo() { return com_ClassInfo::define<ap_IGameObject>("ap_IGameObject"); }

com_ClassInfo* ap_GameObject::getClassInfo() {
  return com_ClassInfo::define<ap_GameObject, jgp_PoolEntity, ap_IGameObject>("ap_GameObject");
}
com_ClassInfo* ap_GameObject::getClass() const { return getClassInfo(); }

// Only the meshes and the parent link are made here. Behaviour, states, destroyer, guns and sounds
// wait for initAfterListener, so most methods test those members for null.
ap_GameObject::ap_GameObject(ap_IGame* game, const ap_ObjectTypeData& type, int32_t poolKind)
    : m_poolKind(poolKind), m_type(type), m_game(game) {
  ap_gameInfo().write("ap_GameObject::ap_GameObject() starts\n").write("Initializing ap_GameObjectToParent...\n");
  com_store(&m_toParent, new ap_GameObjectToParent(this));
  m_animCandidates.allocate(10);
  m_placeholders.allocate(20);
  // Room for at least one entry, because an object without meshes can still get one in
  // initAfterListener for its level node.
  m_animEntries.allocate(type.getNumMeshes() > 0 ? type.getNumMeshes() : 1);
  for (int32_t i = 0; i < type.getNumMeshes(); ++i) loadDynamicMesh(type.getMesh(i));
  ap_gameInfo().write("ap_GameObject::ap_GameObject() ends\n");
}

// The members released here are plain counted pointers, so a new counted member also needs its own
// com_clear in this destructor.
ap_GameObject::~ap_GameObject() {
  clearEntries();
  m_placeholders.window(0, m_placeholders.size(), 0);
  com_clear(&m_behaviour);
  com_clear(&m_guns);
  com_clear(&m_states);
  com_clear(&m_visualEffect);
  com_clear(&m_toParent);
  com_clear(&m_destroyer);
  com_clear(&m_altTexture);
  com_clear(&m_sounds);
}

// An entry's four references are released by hand before the entries themselves are removed from
// the vector.
void ap_GameObject::clearEntries() {
  for (int32_t i = 0; i < m_animEntries.size(); ++i) {
    AnimEntry& e = m_animEntries[i];
    com_clear(&e.texture);
    com_clear(&e.appearance);
    com_clear(&e.node);
    com_clear(&e.aims);
  }
  m_animEntries.window(0, m_animEntries.size(), 0);
}

// The entry is added before anything is loaded, so a mesh that fails to load still keeps its place
// with a null node, and entry i goes on matching mesh i of the type.
void ap_GameObject::loadDynamicMesh(const ap_MeshData& mesh) {
  const int32_t at = m_animEntries.size();
  if (!m_animEntries.window(at, 0, 1)) return;
  AnimEntry& e = m_animEntries[at];
  e.aimOffset = m3g_Transform();
  e.meshData = mesh;
  if (m_game == nullptr) return;
  const com_Ref<mid_String> texture = text(mesh.getTexture());
  if (texture) m_game->loadTex(&e.texture, texture.get());
  // The second texture belongs to the type and not to the mesh, so every mesh asks for the same
  // one and the reference from the previous call is released first.
  const com_Ref<mid_String> second = text(m_type.getSecondTexture());
  if (second) {
    com_clear(&m_altTexture);
    m_game->loadTex(&m_altTexture, second.get());
  }
  const com_Ref<mid_String> file = text(mesh.getScene());
  const com_Ref<mid_String> extra = text(mesh.getExtra());
  m_game->loadM3G(&e.node, file.get(), texture.get(), extra.get());
  if (e.node == nullptr) return;
  com_Ref<m3g_Node> aim;
  const com_Ref<mid_String> aimName = text(u"aim");
  ap_UtilsM3G::findNode(aim.slot(), e.node, aimName.get());
  if (aim) {
    // The offset maps the mesh's root coordinates into those of its "aim" node. Multiplied after
    // the object's transform, it makes the aim node, and not the root, land on the object's
    // position.
    e.node->getTransformTo(aim.get(), &e.aimOffset);
  } else {
    // A missing aim node is only logged: the offset stays the identity and the mesh is placed by
    // its root.
    ap_gameError()
        .write("ap_GameObject::loadDynamicMesh(): ")
        .write("Node aim is not found in ")
        .write(mesh.getScene());
    ap_gameError().write("\n");
  }
}

// Finishes construction in an order the parts depend on: guns and aims need the entries, the
// destroyer is handed the states, and the starting transform reaches only aims that already exist.
void ap_GameObject::initAfterListener() {
  const char16_t* levelNode = m_type.getLevelNodeName();
  // A type without meshes borrows a node of the level scene instead, and that node becomes entry
  // 0.
  if (m_type.getNumMeshes() == 0 && levelNode != nullptr) {
    if (!m_animEntries.window(m_animEntries.size(), 0, 1)) return;
    AnimEntry& e = m_animEntries[m_animEntries.size() - 1];
    e.aimOffset = m3g_Transform();
    com_Ref<m3g_Node> root;
    if (m_game != nullptr) m_game->getLevelRoot(root.slot());
    com_Ref<m3g_Object3D> found;
    // Level nodes are found by user id, which holds the hash of the node's name.
    if (root) root->find(ap_UtilsAlg::hash(levelNode), found.slot());
    com_Ref<m3g_Node> node;
    if (found) castObject3DToNode(node.slot(), found.get());
    if (!node) {
      ap_gameError().write("ap_GameObject::initAfterListener(): ").write("Node ").write(levelNode);
      ap_gameError().write(" is not found ").write("in level\n");
      // Leaving here keeps an entry without a node and makes no behaviour, states, destroyer or
      // sounds; update then stops at its null test.
      return;
    }
    com_store(&e.node, node.get());
    // The next object of the type finds the next node of that name.
    node->userId = 0;
  }
  ap_gameInfo().write("Initializing guns...\n");
  fillGuns();
  ap_gameInfo().write("Initializing visual effect...\n");
  // The result may be null, so each use of the visual effect below and elsewhere is guarded.
  ap_VisEffBase::create(&m_visualEffect, m_type.getVisualEffect());
  if (m_visualEffect != nullptr) m_visualEffect->setRandom(m_random);
  ap_gameInfo().write("Initializing mesh data...\n");
  for (int32_t i = 0; i < m_animEntries.size(); ++i) {
    // Each aim set is given its entry index, which encodeAimKey later reads back through
    // getEntryIndex.
    com_store(&m_animEntries[i].aims, new ap_GameObjectAims(this, i));
    if (m_visualEffect != nullptr) m_visualEffect->attach(m_animEntries[i].node);
  }
  ap_gameInfo().write("Initializing behaviour...\n");
  ap_GameBehaviourBase::create(&m_behaviour, this);
  ap_gameInfo().write("Initalizing object states...\n");
  com_store(&m_states, new ap_GameObjectStates(this));
  ap_gameInfo().write("Initalizing object destroyer...\n");
  com_store(&m_destroyer, new ap_GameObjectDestroyer(m_game, this, m_states));
  // An object made from a level node starts where that node stands in the level. This must follow
  // the creation of the aims, since setTransform skips entries that have none.
  if (levelNode != nullptr && m_animEntries.size() > 0 && m_animEntries[0].node != nullptr) {
    com_Ref<m3g_Node> root;
    if (m_game != nullptr) m_game->getLevelRoot(root.slot());
    m3g_Transform t;
    if (root) m_animEntries[0].node->getTransformTo(root.get(), &t);
    setTransform(t);
  }
  com_store(&m_sounds, new ap_GameObjectSounds(this, m_soundServices, m_random));
  ap_gameInfo().write("ap_GameObject::initAfterListener() ends\n");
}

void ap_GameObject::setBehaviour(ap_GameBehaviourBase* behaviour) { com_store(&m_behaviour, behaviour); }

// Files the gun nodes of the shooting animations under the hash of their names, the key getGun
// expects. Only entry 0 is searched, so guns must be nodes of the first mesh.
void ap_GameObject::fillGuns() {
  const int32_t n = m_type.getNumAnims(ap_StepShooting);
  // The size passed leaves about a third to spare and is never zero: 6 shooting animations give 9,
  // none gives 1.
  com_store(&m_guns, new ap_HashContainer(n * 4 / 3 + 1));
  for (int32_t i = 0; i < n; ++i) {
    const char16_t* gun = m_type.getAnim(ap_StepShooting, i).getGunName();
    const int32_t key = ap_UtilsAlg::hash(gun);
    com_Ref<m3g_Object3D> found;
    if (m_animEntries.size() > 0 && m_animEntries[0].node != nullptr) m_animEntries[0].node->find(key, found.slot());
    if (!found) {
      ap_gameError().write("ap_GameObject::fillGuns(): ").write("node ").write(gun).write(" is not found in ");
      ap_gameError().write(m_type.getNumMeshes() > 0 ? m_type.getMesh(0).getScene() : u"").write("\n");
      return;
    }
    m_guns->put(key, found.get());
  }
}

// The running program hands out the ids when there is one; otherwise the counter set on the object
// does. With neither, the id keeps its value, which is -1 after reset.
void ap_GameObject::assignNewId() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet != nullptr) {
    m_id = midlet->nextUniqueId();
  } else if (m_idCounter != nullptr) {
    *m_idCounter = (*m_idCounter + 1) & 0x7FFFFFFF;
    m_id = *m_idCounter;
  }
}

// A generator set on the object wins over the program's. The result is null when there is neither,
// which genAnimIdx allows for.
mid_Random* ap_GameObject::getRandom() const {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (m_random == nullptr && midlet != nullptr) return midlet->getRandom();
  return m_random;
}

// Returns the object to its state before use. Loaded meshes, guns and aims are kept, so it can
// serve again without loading, and clearing m_firstUpdateDone makes the next update announce it to
// the game anew.
void ap_GameObject::reset() {
  if (m_destroyer != nullptr) m_destroyer->reset();
  if (m_sounds != nullptr) m_sounds->reset();
  if (m_states != nullptr) m_states->reset();
  if (m_toParent != nullptr) m_toParent->detach();
  m_levelObject = ap_LevelObjectData();
  m_spawnEntity = ap_ScriptEntityData();
  m_renderScale = 1.0f;
  m_activeMesh = 0;
  m_firstUpdateDone = false;
  m_id = -1;
  if (m_behaviour != nullptr) m_behaviour->reset(1.0f, -1);
}

// Replaces the placeholder list with one slot per name in the record, in the record's order, so a
// placeholder index means the same in both. The behaviour is told last, when the placeholders can
// already be queried.
void ap_GameObject::setLevelObject(const ap_LevelObjectData& object, const ap_ScriptEntityData& entity) {
  m_levelObject = object;
  m_spawnEntity = entity;
  m_placeholders.window(0, m_placeholders.size(), 0);
  const int32_t n = object.getNumPlaceholders();
  if (n > 0 && m_placeholders.window(0, 0, n) && m_game != nullptr)
    for (int32_t i = 0; i < n; ++i)
      m_game->findGroupPlaceholder(&m_placeholders[i], ap_UtilsAlg::hash(object.getPlaceholderName(i)), entity);
  if (m_behaviour != nullptr) m_behaviour->setLevelObject(object);
}

// Moves the object and its aims together. Each entry has its own aim offset, so its product starts
// from a fresh copy of t. Assigning m_transform directly would leave the aims behind.
void ap_GameObject::setTransform(const m3g_Transform& t) {
  m_transform = t;
  for (int32_t i = 0; i < m_animEntries.size(); ++i) {
    AnimEntry& e = m_animEntries[i];
    if (e.aims == nullptr) continue;
    m3g_Transform aims = t;
    aims.postMultiply(e.aimOffset);
    e.aims->setTransform(aims);
  }
}

// The value is a step and not an absolute time: update passes its dt, and restart passes 0 to take
// the current frame again. An attached object is left alone, because its parent decides where it
// is.
void ap_GameObject::setScheduleTime(int32_t t) {
  if (m_toParent != nullptr && m_toParent->isAttached()) return;
  if (m_states == nullptr) return;
  m_states->setTime(t);
  setTransform(m_states->getFrame().transform);
}

// Takes the mesh and its animation time from the current frame. Without a current step the last
// mesh stays active and keeps its pose.
void ap_GameObject::applyStateAnimation() {
  if (m_states == nullptr || !m_states->hasCurrent()) return;
  m_activeMesh = m_states->getFrame().activeMesh_;
  if (m_activeMesh >= 0 && m_activeMesh < m_animEntries.size() && m_animEntries[m_activeMesh].node != nullptr) {
    uint8_t handled = 0;
    m_animEntries[m_activeMesh].node->animate(m_states->getFrame().animTime_, &handled);
  }
}

void ap_GameObject::update(int32_t dt) {
  // The extra reference keeps the object alive to the end of the call, even if the game drops its
  // own while handling destroyObject or one of the events.
  com_Ref<ap_GameObject> hold(this);
  // The stored frame time is at least 1 even when dt is 0, while the steps below still receive dt
  // itself.
  m_frameTime = dt > 0 ? dt : 1;
  if (m_toParent != nullptr && m_toParent->isAttached()) {
    // Following the parent is the whole update of an attached object: its own schedule, events and
    // sounds stand still. When follow fails, the game is asked to destroy it.
    if (!m_toParent->follow(dt) && m_game != nullptr) m_game->destroyObject();
    return;
  }
  if (m_destroyer == nullptr || m_states == nullptr) return;
  // Until the countdown lets the frame through, the schedule does not advance and no events arise.
  if (!m_destroyer->countdownStep(dt)) return;
  setScheduleTime(dt);
  applyStateAnimation();
  // Both the schedule's first marker and the destroyer's blink must be on, so either of them can
  // hide the object.
  m_visible = m_states->isFirstMarkerOn() && m_destroyer->isBlinkOn();
  // Events are gathered here but acted on only in dispatchEvents, after the behaviour and the
  // visual effect have been brought up to this frame.
  m_states->processEvents();
  if (m_behaviour != nullptr) {
    m_behaviour->update(dt);
    if (m_visualEffect != nullptr) {
      m_visualEffect->update(dt, m_behaviour->isEffectEnabled());
      m_visualEffect->apply();
    }
  }
  if (!m_firstUpdateDone) {
    // Set before the call, so that a nested update could not announce the object twice. The flag
    // is also saved, so a loaded object is not announced again.
    m_firstUpdateDone = true;
    if (m_game != nullptr) m_game->objectStarted(this);
  }
  dispatchEvents();
  // Sounds advance after the events, so one started in this frame is already included, and only
  // when the destroyer's step allows it.
  if (m_destroyer->stateStep(dt) && m_sounds != nullptr) m_sounds->update(dt);
}

// Turns the gathered events into calls on the game, the destroyer and the sounds. It uses m_states
// unchecked and relies on update having tested it.
void ap_GameObject::dispatchEvents() {
  for (int32_t i = 0; i < m_states->getEventCount(); ++i) {
    // A copy, so the event stays intact while its handler calls out to other objects.
    const ap_GameObjectStates::Event event = m_states->getEvent(i);
    switch (event.bit) {
      case ap_EventFirstShot:
        if (m_game != nullptr) m_game->createBullet(this, event.anim);
        break;
      case ap_EventSecondShot:
        if (m_game != nullptr) m_game->spawnEntityObject(this, event.anim);
        break;
      case ap_EventAttackLanded: m_destroyer->attackTest(event.anim); break;
      case ap_EventEntryBegan:
        // The game's update flag silences only the sound; the bonus of the entry is applied either
        // way.
        if (m_game != nullptr && !m_game->getUpdateFlag() && m_sounds != nullptr) m_sounds->playAnimSound(event.anim);
        if (m_game != nullptr) m_game->applyBonus(this, event.anim);
        break;
      case ap_EventTrigger:
        if (m_game != nullptr) m_game->setPlayerDelay();
        break;
      case ap_EventFrozenBegan:
        if (m_sounds != nullptr) m_sounds->playFreezeSound();
        break;
      case ap_EventShatterBegan:
        if (m_sounds != nullptr) m_sounds->playShatterSound();
        break;
      default: break;
    }
  }
}

void ap_GameObject::render(m3g_Graphics3D* g3d) {
  m_drawnThisFrame = false;
  // An object made from a level node is part of the level's scene, so it is not drawn a second
  // time here.
  if (!isVisible() || m_type.getLevelNodeName() != nullptr) return;
  if (m_activeMesh < 0 || m_activeMesh >= m_animEntries.size()) return;
  AnimEntry& e = m_animEntries[m_activeMesh];
  m3g_Transform t = m_transform;
  t.postMultiply(e.aimOffset);
  // The scale comes last in the product, so it acts in the mesh's own space and does not shift the
  // object's position by scaling it.
  t.postScale(m_renderScale, m_renderScale, m_renderScale);
  // Without aims the extent is a bare point: elements 3 and 7 of the row-major matrix are the x
  // and y translation, with zero width and height.
  float extent[4] = {*t.get(3), *t.get(7), 0.0f, 0.0f};
  if (e.aims != nullptr) e.aims->getExtent2D(t, extent);
  if (m_game != nullptr && m_game->isOutsideView(extent)) return;
  // Read after t is built, so a changed scale shows from the next drawn frame on. A frame culled
  // above does not take it over.
  if (m_states != nullptr) m_renderScale = m_states->getFrame().renderScale_;
  if (m_altTexture != nullptr && e.appearance != nullptr) {
    // The texture is chosen again on each draw, so the normal one returns by itself once the
    // object is no longer frozen or on a route.
    m3g_Texture2D* wanted = isFrozen() && isOnRoute() ? m_altTexture : e.texture;
    com_store(&e.appearance->textures[0], wanted);
  }
  if (e.node != nullptr && g3d != nullptr) g3d->render(e.node, &t);
  if (m_behaviour != nullptr) m_behaviour->render(g3d);
  // Reached only past the visibility and culling tests; describe reports it as V.
  m_drawnThisFrame = true;
}

void ap_GameObject::getAnimNode(m3g_Node** out, int32_t index) {
  com_store(out, index >= 0 && index < m_animEntries.size() ? m_animEntries[index].node : nullptr);
}

// This loader and the two after it pass straight to the game. Without a game, out keeps whatever
// it held.
void ap_GameObject::loadImg(mid_Object** out, const mid_String* name) {
  if (m_game != nullptr) m_game->loadImg(out, name);
}

void ap_GameObject::loadTex(m3g_Texture2D** out, const mid_String* name) {
  if (m_game != nullptr) m_game->loadTex(out, name);
}

void ap_GameObject::loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture,
                            const mid_String* extra) {
  if (m_game != nullptr) m_game->loadM3G(out, file, texture, extra);
}

void ap_GameObject::findNode(m3g_Node** out, int32_t index, const mid_String* name) {
  // Cleared first, so the null test below catches a bad index and a missing name alike.
  com_clear(out);
  if (index >= 0 && index < m_animEntries.size() && m_animEntries[index].node != nullptr)
    ap_UtilsM3G::findNode(out, m_animEntries[index].node, name);
  if (*out == nullptr) {
    ap_gameError().write("ap_GameObject::findNode(): ").write("Node ");
    if (name != nullptr) ap_gameError().write(name->chars());
    ap_gameError().write(" is not found in ");
    // The index is tested against the type's meshes and not the entries, since a level-node object
    // has an entry but no mesh record to name.
    if (index >= 0 && index < m_type.getNumMeshes()) ap_gameError().write(m_type.getMesh(index).getScene());
    ap_gameError().write("\n");
  }
}

void ap_GameObject::createEffect(mid_Object** out, const m3g_Transform* position, int32_t kind) {
  if (m_game != nullptr) m_game->createEffect(out, kind, position);
}

// The first name that matches without regard to ASCII case wins. A miss is logged and gives an
// empty record rather than an error, so the caller has to test the result.
ap_AnimData ap_GameObject::findAnim(int32_t list, const mid_String* name) {
  for (int32_t i = 0; i < m_type.getNumAnims(list); ++i) {
    const ap_AnimData anim = m_type.getAnim(list, i);
    if (ap_sameNameIgnoringCase(anim.getName(), name)) return anim;
  }
  ap_gameError().write("ap_GameObject::findAnim: anim ");
  if (name != nullptr) ap_gameError().write(name->chars());
  ap_gameError().write(" is not found\n");
  return ap_AnimData();
}

ap_AimData ap_GameObject::findAim(const mid_String* name) {
  for (int32_t i = 0; i < m_type.getNumAims(); ++i) {
    const ap_AimData aim = m_type.getAim(i);
    if (ap_sameNameIgnoringCase(aim.getName(), name)) return aim;
  }
  ap_gameError().write("ap_GameObject::findAim: aim ");
  if (name != nullptr) ap_gameError().write(name->chars());
  ap_gameError().write(" is not found\n");
  return ap_AimData();
}

void ap_GameObject::findObject(ap_GameObject** out, const ap_LevelObjectData& object) {
  if (m_game != nullptr) m_game->findObject(out, object);
}

// On a miss out is left untouched, so the caller should give it a usable value beforehand.
void ap_GameObject::getAimTrans(int32_t index, const ap_AimData& aim, m3g_Transform* out) {
  ap_GameObjectAim* found = nullptr;
  if (index >= 0 && index < m_animEntries.size() && m_animEntries[index].aims != nullptr)
    found = m_animEntries[index].aims->findAim(aim);
  if (found == nullptr) {
    ap_gameError().write("ap_GameObject::getAimTrans: aim ").write(aim.getName()).write(" is not found\n");
    return;
  }
  *out = found->getWorldTransform();
}

// Chains the node's transform within the active mesh onto that mesh's place in the world. The aim
// set's transform already includes the aim offset, so none is added here. A null node gives the
// place of the mesh root, and an invalid active mesh leaves out unchanged.
void ap_GameObject::getNodeTransform(m3g_Node* node, m3g_Transform* out) {
  if (m_activeMesh < 0 || m_activeMesh >= m_animEntries.size()) return;
  const AnimEntry& e = m_animEntries[m_activeMesh];
  m3g_Transform t = e.aims != nullptr ? e.aims->getTransform() : m_transform;
  m3g_Transform toEntry;
  if (node != nullptr && e.node != nullptr) node->getTransformTo(e.node, &toEntry);
  t.postMultiply(toEntry);
  *out = t;
}

void ap_GameObject::getCollisionAppearance(m3g_Appearance** out) {
  if (m_game != nullptr) m_game->getCollisionAppearance(out);
}

bool ap_GameObject::isOnRoute() { return m_states != nullptr && m_states->hasCurrent(); }
ap_AnimData ap_GameObject::getCurrentAnim() { return m_states != nullptr ? m_states->getCurrentAnim() : ap_AnimData(); }
ap_RouteData ap_GameObject::getCurrentRoute() {
  return m_states != nullptr ? m_states->getCurrentRoute() : ap_RouteData();
}

int32_t ap_GameObject::getAnimFrame() {
  if (m_states == nullptr) return 0;
  // Milliseconds to whole frames, rounded down: at 24 frames per second, 1250 ms gives 30. The
  // product is taken in 64 bits because at 30 frames per second it would pass the 32-bit range
  // after about 71.6 million ms.
  return static_cast<int32_t>(static_cast<int64_t>(m_type.getFrameRate()) * m_states->getFrame().animTime_ / 1000);
}

// Like its neighbours, this gives a neutral answer when the part it asks is absent: -1 for an
// index or slot, false for a condition, 0 for a mode.
int32_t ap_GameObject::findFlag(const mid_String* name) { return m_game != nullptr ? m_game->findFlag(name) : -1; }
bool ap_GameObject::isFlagSet(int32_t flag) { return m_game != nullptr && m_game->isFlagSet(flag); }
int32_t ap_GameObject::getPartIndex(const ap_AimData& aim, int32_t damage) {
  return m_behaviour != nullptr ? m_behaviour->getPartIndex(aim, damage) : -1;
}
bool ap_GameObject::isEntryPartOn(const ap_GOSEntry& entry, int32_t part) {
  return m_states != nullptr && m_states->isPartAlive(entry, part);
}
bool ap_GameObject::isPartOn(int32_t part) { return m_states != nullptr && m_states->isPartShown(part); }
int32_t ap_GameObject::getPartMode(int32_t part) { return m_behaviour != nullptr ? m_behaviour->getPartMode(part) : 0; }
void ap_GameObject::advanceProgress(int32_t amount) {
  if (m_game != nullptr) m_game->advanceProgress(amount);
}
void ap_GameObject::getPlayerWorldTransform(m3g_Transform* out) {
  if (m_game != nullptr) m_game->getPlayerWorldTransform(out);
}
int32_t ap_GameObject::nextBonusSlot() { return m_game != nullptr ? m_game->nextBonusSlot(this) : -1; }
void ap_GameObject::renderBonus(mid_Graphics* graphics, int32_t slot, const m3g_Transform* transform) {
  if (m_game != nullptr) m_game->renderBonus(graphics, slot, transform);
}
void ap_GameObject::setBonusValue(int32_t slot, int32_t value) {
  if (m_game != nullptr) m_game->setBonusValue(this, slot, value);
}
int32_t ap_GameObject::getScheduleEnd() { return m_states != nullptr ? m_states->getScheduleEnd() : 0; }
void ap_GameObject::addScheduleEntry(const ap_RouteData& route, int32_t step, int32_t end) {
  if (m_states != nullptr) m_states->appendStepUntil(route, step, end);
}

// While attached, the object's own states are not advanced, so the type's full hit points are
// reported.
int32_t ap_GameObject::getHealth() {
  if (m_toParent != nullptr && m_toParent->isAttached()) return m_type.getHitPoints();
  return m_states != nullptr ? m_states->getHitPoints() : 0;
}

// An attached object ignores its own m_visible and asks its parent, which may in turn ask its own.
// It shows only while the parent's mesh 0 is active, the mesh fillGuns takes the gun nodes from.
bool ap_GameObject::isVisible() {
  if (m_toParent == nullptr || !m_toParent->isAttached()) return m_visible;
  com_Ref<ap_GameObject> parent;
  m_toParent->getParent(parent.slot());
  return parent->isVisible() && parent->getActiveMesh() == 0;
}

bool ap_GameObject::attachTo(ap_GameObject* parent, const char16_t* gunName) {
  return m_toParent != nullptr && m_toParent->attach(parent, gunName);
}

void ap_GameObject::detach() {
  if (m_toParent != nullptr) m_toParent->detach();
}

bool ap_GameObject::isAttached() const { return m_toParent != nullptr && m_toParent->isAttached(); }

void ap_GameObject::getParent(ap_GameObject** out) const {
  com_clear(out);
  if (m_toParent != nullptr) m_toParent->getParent(out);
}

void ap_GameObject::getParentNode(m3g_Node** out) const {
  com_clear(out);
  if (m_toParent != nullptr) m_toParent->getParentNode(out);
}

// The key is the hash of the gun's name. The table holds plain objects, so the type is checked
// before the cast, and anything other than a node gives null.
void ap_GameObject::getGun(m3g_Node** out, int32_t key) const {
  com_clear(out);
  if (m_guns == nullptr) return;
  com_Ref<mid_Object> found;
  m_guns->get(key, found.slot());
  if (found && com_isInstance<m3g_Node>(found.get())) com_store(out, static_cast<m3g_Node*>(found.get()));
}

// An attached object cannot be aimed at, whatever its schedule says.
bool ap_GameObject::isAimable() {
  if (m_toParent != nullptr && m_toParent->isAttached()) return false;
  return m_states != nullptr && m_states->isMarked();
}

int32_t ap_GameObject::getMoveDirection() {
  if (m_states == nullptr || !m_states->hasCurrent()) return 0;
  if (m_states->isFrozen() || m_states->isKeep() || !m_type.hasDirection()) return 0;
  return m_states->getPlaceholderFlag() ? 1 : 0;
}

bool ap_GameObject::isFrozen() const { return m_states != nullptr && m_states->isFrozen(); }

void ap_GameObject::stopSounds() {
  if (m_sounds != nullptr) m_sounds->stopAll();
}

void ap_GameObject::requestDestroy() {
  if (m_destroyer != nullptr) m_destroyer->requestDestroy();
}

// The index follows the order of placeholder names in the level record; one out of range gives
// null.
void ap_GameObject::getPlaceholder(ap_GamePlaceholder** out, int32_t index) const {
  com_store(out, index >= 0 && index < m_placeholders.size() ? m_placeholders[index] : nullptr);
}

// Out is left as it was when the placeholder or the game is missing.
void ap_GameObject::getPlaceholderTransform(int32_t time, int32_t index, m3g_Transform* out) {
  com_Ref<ap_GamePlaceholder> placeholder;
  getPlaceholder(placeholder.slot(), index);
  if (m_game != nullptr && placeholder) m_game->getPlaceholderTransform(placeholder.get(), time, out);
}

void ap_GameObject::getAttackPoint(const ap_AnimData& anim, float out[4]) {
  if (m_destroyer != nullptr) m_destroyer->getAttackPoint(anim, out);
}

// A frozen object shatters at any hit, whatever the aim and power; otherwise the states weigh
// both.
int32_t ap_GameObject::registerHit(const ap_AimData& aim, int32_t power) {
  if (m_states == nullptr) return 0;
  return m_states->isFrozen() ? m_states->shatter() : m_states->hit(aim, power);
}

// Goes by the type's full hit points, not by those left. A type with 3 is only frozen and the call
// returns 0, after which the next registerHit shatters it; a type with 1 shatters at once.
int32_t ap_GameObject::registerStrike(const ap_AimData& /*aim*/) {
  if (m_states == nullptr) return 0;
  if (m_type.getHitPoints() >= 2) {
    m_states->freeze();
    return 0;
  }
  return m_states->shatter();
}

// Picks an animation at random for a schedule entry and returns its index in the type's list for
// that animation's type, or -1. Candidates are the step's own animations if it lists any, else all
// of the type for the step's kind, less those the behaviour refuses. If a step lists the type's
// animations 4 and 1 and the draw is 0, the result is 4, not 0.
int32_t ap_GameObject::genAnimIdx(const ap_GOSEntry& entry) {
  const ap_RouteStepData step = entry.getStep();
  const int32_t type = step.getType();
  // The candidate list is a member reused between calls, so it is emptied before filling and again
  // once the choice has been copied out.
  m_animCandidates.window(0, m_animCandidates.size(), 0);
  const bool own = step.getNumAnims() > 0;
  const int32_t n = own ? step.getNumAnims() : m_type.getNumAnims(type);
  for (int32_t i = 0; i < n; ++i) {
    const ap_AnimData anim = own ? step.getAnim(i) : m_type.getAnim(type, i);
    if (anim && (m_behaviour == nullptr || m_behaviour->acceptAnim(entry, anim))) m_animCandidates.append(anim);
  }
  if (m_animCandidates.size() == 0) {
    ap_gameError().write("ap_GameObject::genAnimIdx(): object ").write(m_levelObject.getName());
    ap_gameError().write(" has empty anim list for state animType = ").write(type).write("\n");
    return -1;
  }
  mid_Random* random = getRandom();
  // nextInt gives 0 up to the count less one, and needs a positive count, which the empty test
  // above ensures. Without a generator the first candidate is taken.
  const int32_t k = random != nullptr ? random->nextInt(m_animCandidates.size()) : 0;
  const ap_AnimData chosen = m_animCandidates[k];
  m_animCandidates.window(0, m_animCandidates.size(), 0);
  // Its index in its own list of the type.
  for (int32_t i = 0; i < m_type.getNumAnims(chosen.getType()); ++i)
    if (m_type.getAnim(chosen.getType(), i) == chosen) return i;
  return -1;
}

// Writes a line such as "name [...; R:1; C:0; HP:3; V:1]", where R is visible, C aimable and V
// drawn in the last render. For an attached object the parent link's text replaces everything
// between the bracket and V.
void ap_GameObject::describe(mid_StringBuffer* out) {
  out->append(m_levelObject.getName());
  out->append(" [");
  if (isAttached()) {
    m_toParent->describe(out);
  } else {
    if (m_states != nullptr) m_states->describe(out);
    out->append("; ");
    out->append(isVisible() ? "R:1" : "R:0");
    out->append("; ");
    out->append(isAimable() ? "C:1" : "C:0");
    out->append("; HP:");
    out->append(getHealth());
  }
  out->append("; ");
  out->append(m_drawnThisFrame ? "V:1" : "V:0");
  out->append("]");
}

bool ap_GameObject::findHit(const float* from, const float* to, float* hitPoint) {
  return m_game != nullptr && m_game->findHit(from, to, hitPoint);
}

void ap_GameObject::getStateContainer(ap_GOSContainer** out) {
  if (m_game != nullptr) m_game->getCurrentObject(out);
}

float ap_GameObject::getAimSetValue(int32_t index) const {
  return index >= 0 && index < m_animEntries.size() && m_animEntries[index].aims != nullptr
             ? m_animEntries[index].aims->getValue()
             : 0.0f;
}

void ap_GameObject::onEntryCreated(const ap_GOSEntry* previous, ap_GOSEntry* entry) {
  if (m_behaviour != nullptr) m_behaviour->onEntryCreated(previous, entry);
}

void ap_GameObject::onRouteStarted(const ap_RouteData& route) {
  if (m_behaviour != nullptr) m_behaviour->onRouteStarted(route);
}

// Without a behaviour every route is accepted.
bool ap_GameObject::acceptRoute(const ap_RouteData& route) {
  return m_behaviour == nullptr || m_behaviour->acceptRoute(route);
}

// Without a game every condition holds, unlike isFlagSet, which then answers false.
bool ap_GameObject::checkFlagCondition(const ap_FlagConditionData& condition) {
  return m_game == nullptr || m_game->checkFlagCondition(condition);
}

// Completes a load: loadState files objects under their ids, and here the parent link and the
// behaviour get their pointers back. It therefore belongs after the objects they refer to have
// been loaded. The pose is rebuilt with a zero step, so no time passes. A false result can come
// after some parts were already restored.
bool ap_GameObject::restart() {
  if (m_destroyer == nullptr || !m_destroyer->canRestart()) return false;
  if (m_toParent == nullptr || !m_toParent->restorePointers()) return false;
  if (m_toParent->isAttached()) {
    m_toParent->follow(0);
  } else {
    setScheduleTime(0);
    applyStateAnimation();
  }
  if (m_sounds != nullptr) m_sounds->restartContinuous();
  return m_behaviour == nullptr || m_behaviour->restorePointers();
}

// The fields carry no tags, so their order must match loadState exactly. Optional parts are
// written only if present, so the loading object must have the same parts. The level record and
// the spawning entity are not written here.
void ap_GameObject::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_id);
  if (m_destroyer != nullptr) m_destroyer->saveState(out);
  out->writeBoolean(m_firstUpdateDone);
  ap_UtilsRMS::writeTransform(out, &m_transform);
  out->writeBoolean(m_visible);
  if (m_toParent != nullptr) m_toParent->saveState(out);
  out->writeFloat(m_renderScale);
  out->writeInt(m_activeMesh);
  if (m_sounds != nullptr) m_sounds->saveState(out);
  if (m_states != nullptr) m_states->saveState(out);
  if (m_behaviour != nullptr) m_behaviour->saveState(out);
  if (m_visualEffect != nullptr) m_visualEffect->saveState(out);
}

void ap_GameObject::loadState(mid_DataInputStream* in) {
  m_id = ap_UtilsRMS::readNonNegativeInt(in);
  ap_HashContainer* restore = getRestoreTable();
  // The object is filed under its id before its parts are read. If the table does not take it, the
  // stream is marked bad and the rest stays unread. The cast selects the pool base, as the class
  // has a second base too.
  if (restore != nullptr && !restore->put(m_id, static_cast<jgp_PoolEntity*>(this))) {
    in->setError();
    return;
  }
  if (m_destroyer != nullptr) m_destroyer->loadState(in);
  m_firstUpdateDone = in->readBoolean();
  m3g_Transform t;
  ap_UtilsRMS::readTransform(in, &t, 10000.0f);
  // Set through the method so that the aims move along; their transforms are therefore not saved.
  setTransform(t);
  m_visible = in->readBoolean();
  if (m_toParent != nullptr) m_toParent->loadState(in);
  m_renderScale = ap_UtilsRMS::readFloat(in, 0.0f, 100.0f);
  // Limited to existing entries: with two meshes only 0 and 1 are accepted.
  m_activeMesh = ap_UtilsRMS::readInt(in, 0, m_animEntries.size() - 1);
  if (m_sounds != nullptr) m_sounds->loadState(in);
  // The states and the behaviour are not given a stream that has already failed.
  if (in->hasError()) return;
  if (m_states != nullptr) m_states->loadState(in);
  if (in->hasError()) return;
  if (m_behaviour != nullptr) m_behaviour->loadState(in);
  if (m_visualEffect != nullptr) {
    m_visualEffect->loadState(in);
    // Applied at once, so the restored effect shows without waiting for the first update.
    m_visualEffect->apply();
  }
}

// Passes the generator on to parts that already exist. Parts made later receive it in
// initAfterListener, so it may be set before or after that call.
void ap_GameObject::setRandom(mid_Random* random) {
  m_random = random;
  if (m_visualEffect != nullptr) m_visualEffect->setRandom(random);
  if (m_sounds != nullptr) m_sounds->setRandom(random);
}

namespace {

// Not counted: the population that set it clears it before it goes.
ap_HashContainer* fallbackRestoreTable = nullptr;

}  // namespace

// The program's table takes precedence; the fallback serves only when no program is running. Null
// means that loadState files no ids.
ap_HashContainer* ap_GameObject::getRestoreTable() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet != nullptr) return midlet->getRestoreTable();
  return fallbackRestoreTable;
}

void ap_GameObject::setFallbackRestoreTable(ap_HashContainer* table) { fallbackRestoreTable = table; }

// Gives x, y, width and height of the rectangle around the aims of all meshes, not just the active
// one. Rectangles {1,2,3,4} and {0,3,2,5} have corners (4,6) and (2,8), so the result is
// {0,2,4,6}. With no aim sets the sizes come out negative.
void ap_GameObject::getExtent2D(float out[4]) {
  constexpr float Largest = 3.4028235e38f;
  float minX = Largest, minY = Largest, maxX = -Largest, maxY = -Largest;
  for (int32_t i = 0; i < m_animEntries.size(); ++i) {
    const ap_GameObjectAims* aims = m_animEntries[i].aims;
    if (aims == nullptr) continue;
    float r[4];
    aims->getExtent2D(r);
    minX = std::min(minX, r[0]);
    minY = std::min(minY, r[1]);
    maxX = std::max(maxX, r[0] + r[2]);
    maxY = std::max(maxY, r[1] + r[3]);
  }
  out[0] = minX;
  out[1] = minY;
  out[2] = maxX - minX;
  out[3] = maxY - minY;
}

bool ap_GameObject::hasAims() const {
  for (int32_t i = 0; i < m_animEntries.size(); ++i)
    if (m_animEntries[i].aims != nullptr && m_animEntries[i].aims->getCount() > 0) return true;
  return false;
}

namespace {

// The aim searches below use only the mesh now shown; an index out of range gives null, which they
// treat as nothing found.
ap_GameObjectAims* activeAims(const com_Vector<ap_GameObject::AnimEntry>& entries, int32_t active) {
  return active >= 0 && active < entries.size() ? entries[active].aims : nullptr;
}

}  // namespace

bool ap_GameObject::findNearestAim(const ap_AimSegment& segment, ap_AimBest* best) {
  ap_GameObjectAims* aims = activeAims(m_animEntries, m_activeMesh);
  return aims != nullptr && aims->findNearestAim(segment, best);
}

bool ap_GameObject::findAreaAim(const ap_AimSphere& sphere, ap_AimBest* best) {
  ap_GameObjectAims* aims = activeAims(m_animEntries, m_activeMesh);
  return aims != nullptr && aims->findAreaAim(sphere, best);
}

bool ap_GameObject::pickAim(m3g_RayIntersection* record, const int32_t ray[6], ap_GameObjectAim** out) {
  ap_GameObjectAims* aims = activeAims(m_animEntries, m_activeMesh);
  return aims != nullptr && aims->pickAim(record, ray, out);
}

// A score of 0 with a null aim means the object is no candidate: it has no active aims, is of
// collision kind 2 or cannot be aimed at now.
float ap_GameObject::getAutoAimPriority(const m3g_Transform& view, float coneDegrees, ap_GameObjectAim** out) {
  *out = nullptr;
  ap_GameObjectAims* aims = activeAims(m_animEntries, m_activeMesh);
  if (aims == nullptr || m_type.getCollisionKind() == 2 || !isAimable()) return 0.0f;
  float score = aims->findAutoAim(view, coneDegrees, out);
  // The object stays a candidate but at a tenth of its score: 0.8 becomes 0.08, below another
  // object's 0.5.
  if (m_game != nullptr && m_game->walkArrows(this)) score *= 0.1f;
  return score;
}

// Packs the entry index into the high 16 bits and the aim index into the low 16: entry 2, aim 5
// gives 131077. A null aim or one without an owner gives -1, which decodeAimKey turns back into
// null.
int32_t ap_GameObject::encodeAimKey(const ap_GameObjectAim* aim) {
  if (aim == nullptr || aim->getOwner() == nullptr) return -1;
  return aim->getOwner()->getEntryIndex() << 16 | (aim->getIndex() & 0xFFFF);
}

// Reverses encodeAimKey: 131077 splits into entry 2 and aim 5. The entry is checked against this
// object's meshes, because the key itself does not say which object it came from.
ap_GameObjectAim* ap_GameObject::decodeAimKey(int32_t key) const {
  if (key < 0) return nullptr;
  const int32_t entry = key >> 16, index = key & 0xFFFF;
  if (entry >= m_animEntries.size() || m_animEntries[entry].aims == nullptr) return nullptr;
  return m_animEntries[entry].aims->getAim(index);
}
