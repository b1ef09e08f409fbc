/*
 * Keeps a mission's game objects in pools, one per object type, and does per-frame and one-off
 * work by passing walkers over them. The constructor fills the pools from the level data,
 * initAfterListener then finishes every pooled object and creates the placed ones, and later
 * creation takes objects from the pools without allocating new ones here. Live walks go through
 * walkLive, which records the object under visit in m_currentObject, and destroyObject releases
 * exactly that object. saveState and loadState share one record layout and must change together.
 * After a load, restorePointers makes a further pass over the live objects.
 */
#include "ap_GameObjects.h"

#include "ap_GOStates.h"
#include "ap_GameBehaviourBase.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameObjectDestroyer.h"
#include "ap_GameObjectToParent.h"
#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_Pools.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

// The pool key of a type: its offset in the level image, which is the
// record's identity within one level.
int32_t keyOf(const ap_ObjectTypeData& type) { return type.offset(); }

// The walkers' base: nothing to begin, and a node visit ends a walk (the
// population's walkers visit objects only).
class WalkBase : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<WalkBase, mid_Object, ap_GameObjectsWalker>("ap_GameObjects::WalkBase");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void begin() override {}
  int32_t visitNode(m3g_Node* /*node*/) override { return Stop; }
};

class WalkUpdate : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    object->update(dt);
    return 0;
  }
  int32_t dt = 0;
};

// Steps only the behaviour, not the object's own update; objects without a behaviour are passed
// over.
class WalkUpdateIdleLevelAnimOnly : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    if (object->getBehaviour() != nullptr) object->getBehaviour()->updateIdle(dt);
    return 0;
  }
  int32_t dt = 0;
};

class WalkDraw : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    object->render(g3d);
    return 0;
  }
  m3g_Graphics3D* g3d = nullptr;
};

// Picks objects that stand free of a parent, are on a route and are playing an attacking step; all
// three must hold. The object is only asked to go through requestDestroy, not released from inside
// this visit.
class WalkDestroyAttackingObjects : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    if (!object->isAttached() && object->isOnRoute() && object->getCurrentAnim().getType() == ap_StepAttacking)
      object->requestDestroy();
    return 0;
  }
};

class WalkStopSounds : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    object->stopSounds();
    return 0;
  }
};

// Writes one record per live object: name, group index, entity index if there is a group, then the
// object's own state. loadState reads the fields in this same order, so neither side can change
// alone.
class WalkSaveState : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    const ap_LevelObjectData levelObject = object->getLevelObject();
    com_Ref<mid_String> name;
    // An object without a name is written as an empty string, so the name field is present in each
    // record and the fields after it stay in step.
    mid_String::create(name.slot(), levelObject.getName() != nullptr ? levelObject.getName() : u"");
    out->writeUTF(name.get());
    int32_t group = -1, entity = -1;
    const ap_ScriptEntityData spawn = object->getSpawnEntity();
    // The spawning entity is stored as its position in the script, found by comparing entities
    // group by group. For example, the entity at index 2 of group 1 is written as 1, 2. An object
    // with no spawning entity, or whose entity is not found, gets the single value -1 and no
    // entity index.
    if (spawn && level != nullptr) {
      const ap_ScriptData script = level->getScript();
      for (int32_t g = 0; g < script.getNumGroups() && group < 0; ++g)
        for (int32_t e = 0; e < script.getGroup(g).getNumEntities(); ++e)
          if (script.getGroup(g).getEntity(e) == spawn) {
            group = g;
            entity = e;
            break;
          }
    }
    out->writeInt(group);
    if (group >= 0) out->writeInt(entity);
    object->saveState(out);
    return 0;
  }
  mid_DataOutputStream* out = nullptr;
  const ap_LevelData* level = nullptr;
};

// Matches on two things: the object's parent must be the very same instance, and the node it hangs
// on must carry the wanted user id. The match is counted here and released by the destructor, so
// the caller must take its own reference before the walker goes out of scope.
class WalkFindObjectByParent : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    com_Ref<ap_GameObject> parent;
    object->getParent(parent.slot());
    if (parent.get() != this->parent) return 0;
    com_Ref<m3g_Node> node;
    object->getParentNode(node.slot());
    if (!node || node->userId != key) return 0;
    com_store(&result, object);
    return 1;
  }
  ~WalkFindObjectByParent() override { com_clear(&result); }
  // Not counted.
  ap_GameObject* parent = nullptr;
  // Hash of the node's name, compared with the node's userId; no string is compared during the
  // walk.
  int32_t key = 0;
  // Counted.
  ap_GameObject* result = nullptr;
};

// Keeps the live object of the highest positive auto-aim priority.
class WalkChooseAutoAim : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    ap_GameObjectAim* aim = nullptr;
    const float score = object->getAutoAimPriority(*view, cone, &aim);
    // Strictly greater, with bestScore starting at 0: a score of zero or less is not chosen, and
    // on a tie the object visited first stays. Scores 0.4, 0.7, 0.7 give the second object.
    if (score > bestScore) {
      bestScore = score;
      com_store(&best, object);
      // Stored without a count, unlike best; it is meaningful only together with the object it was
      // obtained from.
      bestAim = aim;
    }
    return 0;
  }
  ~WalkChooseAutoAim() override { com_clear(&best); }
  const m3g_Transform* view = nullptr;
  float cone = 0.0f;
  // Counted.
  ap_GameObject* best = nullptr;
  float bestScore = 0.0f;
  ap_GameObjectAim* bestAim = nullptr;
};

// Calls restart on the live objects and clears resolved when one answers false. With no live
// objects resolved keeps its initial true.
class WalkRestorePointers : public WalkBase {
 public:
  int32_t visitObject(ap_GameObject* object) override {
    if (object->restart()) return 0;
    resolved = false;
    return 1;
  }
  bool resolved = true;
};

}  // namespace

// Goes by pool and entity index instead of following the active links, so free objects are reached
// too. A visitor that returns false ends the whole pass, not just the current pool.
// m_currentObject is left as it was.
template <class Visit>
void ap_GameObjects::forEachPooled(Visit visit) {
  for (int32_t p = 0; p < m_pools->getNumPools(); ++p) {
    com_Ref<jgp_Pool> pool;
    m_pools->getPool(pool.slot(), p);
    for (int32_t i = 0; i < pool->getSize(); ++i) {
      com_Ref<jgp_PoolEntity> entity;
      pool->getEntity(entity.slot(), i);
      if (!visit(static_cast<ap_GameObject*>(entity.get()))) return;
    }
  }
}

com_ClassInfo* ap_GameObjects::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjects, mid_Object>("ap_GameObjects");
}
com_ClassInfo* ap_GameObjects::getClass() const { return getClassInfo(); }

// The pools must exist before initObjects, which adds to them. The random generator and sound
// services are not yet set at this point; setRandom and initAfterListener hand them to the pooled
// objects later.
ap_GameObjects::ap_GameObjects(ap_IGame* game) : m_game(game) {
  ap_gameInfo().write("ap_GameObjects::ap_GameObjects() starts\n").write("Initializing object walkers...\n");
  ap_gameInfo().write("Initializing objects pool...\n");
  com_store(&m_pools, new ap_Pools(MaxTypes));
  ap_gameInfo().write("Initializing objects...\n");
  initObjects();
  ap_gameInfo().write("Initializing ap_GOSContainer...\n");
  com_store(&m_stateContainer, new ap_GOSContainer());
  ap_gameInfo().write("ap_GameObjects::ap_GameObjects() ends\n");
}

ap_GameObjects::~ap_GameObjects() {
  // The fallback table is shared by all game objects, so it is withdrawn before this instance
  // drops its reference, but only if it is still this instance's table; one installed by another
  // population is left in place.
  if (m_restoreTable != nullptr && ap_GameObject::getRestoreTable() == m_restoreTable)
    ap_GameObject::setFallbackRestoreTable(nullptr);
  com_clear(&m_restoreTable);
  com_clear(&m_currentObject);
  com_clear(&m_pools);
  com_clear(&m_stateContainer);
}

// Remembers the generator for objects that makePool adds later and passes it to those already
// pooled, which were built during construction with a null generator.
void ap_GameObjects::setRandom(mid_Random* random) {
  m_random = random;
  forEachPooled([random](ap_GameObject* object) {
    object->setRandom(random);
    return true;
  });
}

// Creates the type's pool if there is none, then fills it up to size. An existing pool only grows:
// with 5 objects, a request for 8 adds 3 and a request for 3 adds none. The recycling rule is
// fixed by the call that creates the pool; a later call with another kind does not change it.
void ap_GameObjects::makePool(const ap_ObjectTypeData& type, int32_t kind, int32_t size) {
  com_Ref<jgp_Pool> pool;
  m_pools->findPool(pool.slot(), keyOf(type));
  if (!pool) {
    // Bullet pools are made with the rule that reuses the oldest object, the other kinds with the
    // rule that gives none when empty.
    jgp_Pool* made = m_pools->add(
        keyOf(type), size, kind == ap_GameObject::PoolBullet ? jgp_Pool::RecycleOldest : jgp_Pool::NoneWhenEmpty);
    if (made == nullptr) {
      ap_gameError().write("too many object types, must be less than ").write(MaxTypes).write("\n");
      return;
    }
    pool.reset(made);
  }
  while (pool->getSize() < size) {
    com_Ref<ap_GameObject> object(new ap_GameObject(m_game, type, kind));
    // The objects keep a pointer to this one counter, so instance numbering is common to all pools
    // and the counter must stay at its address while they use it.
    object->m_idCounter = &m_idCounter;
    object->setRandom(m_random);
    pool->add(object.get());
  }
}

// Sizes the pools in two passes. The first covers the types of the level's objects, the second the
// bullets fired by those types' shooting steps. Without a game or level data nothing is made and
// the population stays empty.
void ap_GameObjects::initObjects() {
  const ap_LevelData* level = m_game != nullptr ? m_game->getLevelData() : nullptr;
  if (level == nullptr) return;
  com_Ref<m3g_Node> root;
  m_game->getLevelRoot(root.slot());
  for (int32_t i = 0; i < level->getNumObjects(); ++i) {
    const ap_LevelObjectData object = level->getObject(i);
    const ap_ObjectTypeData type = object.getType();
    if (!type) continue;
    const char16_t* node = type.getLevelNodeName();
    // A type with no level node is spawned on demand: one object if it is single, otherwise the
    // level's default number. Several level objects may share such a type, since a repeated
    // makePool call of equal size adds nothing.
    if (node == nullptr) {
      makePool(type, ap_GameObject::PoolOwn, type.isSingle() ? 1 : level->getDefaultPoolSize());
      continue;
    }
    com_Ref<jgp_Pool> existing;
    m_pools->findPool(existing.slot(), keyOf(type));
    // A type bound to a level node may be listed once; a second entry is logged and skipped, as
    // its pool has already been sized from the scene.
    if (existing) {
      ap_gameError().write("ap_GameObjects::initObjects(): ").write(object.getName()).write(" is duplicated\n");
      continue;
    }
    // One pooled object per scene node whose user id is the hash of the node name. Three such
    // nodes give a pool of 3; without a level root the count is 0.
    const int32_t count = root ? ap_UtilsM3G::countUserId(root.get(), ap_UtilsAlg::hash(node)) : 0;
    makePool(type, ap_GameObject::PoolPlaced, count);
  }
  // Runs after the first pass, because a pool created here first would make a placed type look
  // duplicated to the check above. Two shooting steps that share a bullet type also share one
  // pool.
  for (int32_t i = 0; i < level->getNumObjects(); ++i) {
    const ap_ObjectTypeData type = level->getObject(i).getType();
    for (int32_t list = 0; list < 7; ++list)
      for (int32_t k = 0; k < type.getNumAnims(list); ++k) {
        const ap_AnimData anim = type.getAnim(list, k);
        if (anim.getType() != ap_StepShooting) continue;
        const ap_ObjectTypeData bullet = anim.getBulletType();
        if (bullet) makePool(bullet, ap_GameObject::PoolBullet, level->getBulletPoolSize());
      }
  }
}

// Sound services are set on each object before its own second initialisation. The placed objects
// are created only after that has been done for every pool, so no object is put to use half
// prepared.
void ap_GameObjects::initAfterListener() {
  forEachPooled([this](ap_GameObject* object) {
    object->setSoundServices(m_soundServices);
    object->initAfterListener();
    return true;
  });
  const ap_LevelData* level = m_game != nullptr ? m_game->getLevelData() : nullptr;
  if (level == nullptr) return;
  for (int32_t i = 0; i < level->getNumObjects(); ++i) {
    const ap_LevelObjectData object = level->getObject(i);
    if (object.getType().getLevelNodeName() == nullptr) continue;
    com_Ref<jgp_Pool> pool;
    m_pools->findPool(pool.slot(), keyOf(object.getType()));
    if (!pool) continue;
    // Creates as many objects as the pool holds, which for a placed type is one per matching scene
    // node. They get an empty script entity, since no script spawned them.
    for (int32_t k = 0; k < pool->getSize(); ++k) {
      com_Ref<ap_GameObject> made;
      m_game->createObject(made.slot(), object, ap_ScriptEntityData());
    }
  }
}

// Clears out first, so each failure leaves the caller with null. An exhausted pool is logged;
// whether that can happen depends on the rule chosen in makePool.
void ap_GameObjects::createObject(ap_GameObject** out, const ap_ObjectTypeData& type) {
  com_clear(out);
  com_Ref<jgp_Pool> pool;
  m_pools->findPool(pool.slot(), keyOf(type));
  if (!pool) {
    ap_gameError().write("ap_GameObjects::createObject(): pool is not found for ").write(type.getName()).write("\n");
    return;
  }
  com_Ref<jgp_PoolEntity> taken;
  pool->take(taken.slot());
  if (!taken) {
    ap_gameError().write("ap_GameObjects::createObject(): maxActiveTypesCount_ ").write("is too small\b");
    return;
  }
  com_store(out, static_cast<ap_GameObject*>(taken.get()));
}

// Acts on m_currentObject, so it has an effect only while walkLive is visiting; outside a live
// walk the field is null and the call returns at once.
void ap_GameObjects::destroyObject() {
  if (m_currentObject == nullptr) return;
  com_Ref<jgp_Pool> pool;
  m_pools->findPool(pool.slot(), keyOf(m_currentObject->getTypeData()));
  if (!pool) {
    ap_gameError().write("ap_GameObjects::destroyObject(): pool is not found for ");
    ap_gameError().write(m_currentObject->getTypeData().getName()).write("\n");
    return;
  }
  pool->release(m_currentObject);
}

// Looks only among the active objects of the type's pool and returns the first one made from this
// level object. Several live objects can come from the same level object, in which case the later
// ones are not reported.
void ap_GameObjects::findObject(ap_GameObject** out, const ap_LevelObjectData& object) {
  com_clear(out);
  com_Ref<jgp_Pool> pool;
  m_pools->findPool(pool.slot(), keyOf(object.getType()));
  if (!pool) {
    ap_gameError().write("ap_GameObjects::findObject(): pool is not found for ").write(object.getName()).write("\n");
    return;
  }
  com_Ref<jgp_PoolEntity> entity;
  pool->getFirstActive(entity.slot());
  while (entity) {
    ap_GameObject* candidate = static_cast<ap_GameObject*>(entity.get());
    if (candidate->getLevelObject() == object) {
      com_store(out, candidate);
      return;
    }
    com_Ref<jgp_PoolEntity> next;
    entity->getNext(next.slot());
    entity = next;
  }
}

void ap_GameObjects::walkObjects(ap_GameObjectsWalker* walker) {
  walker->begin();
  walkLive(walker, false);
}

void ap_GameObjects::walkBehaviourObjects(ap_GameObjectsWalker* walker) {
  walker->begin();
  walkLive(walker, true);
}

// Walks may be nested, since a visit can start another one. The previous current object is held in
// a counted reference and put back at the end, so destroyObject still releases the outer object
// after an inner walk. The depth is raised for the duration so that others can tell a walk is
// running.
void ap_GameObjects::walkLive(ap_GameObjectsWalker* walker, bool behaviourPoolsOnly) {
  com_Ref<ap_GameObject> remembered(m_currentObject);
  ++m_walkDepth;
  bool stop = false;
  for (int32_t p = 0; p < m_pools->getNumPools() && !stop; ++p) {
    com_Ref<jgp_Pool> pool;
    m_pools->getPool(pool.slot(), p);
    com_Ref<jgp_PoolEntity> entity;
    pool->getFirstActive(entity.slot());
    // The first active object decides for its whole pool: it needs a non-zero collision kind and a
    // behaviour that asks for this walk. Otherwise none of the pool's objects is visited.
    if (behaviourPoolsOnly && entity) {
      ap_GameObject* first = static_cast<ap_GameObject*>(entity.get());
      if (first->getTypeData().getCollisionKind() == 0 || first->getBehaviour() == nullptr ||
          !first->getBehaviour()->isBehaviourWalked())
        continue;
    }
    while (entity && !stop) {
      // The visit may release the object: its next link is read first.
      com_Ref<jgp_PoolEntity> next;
      entity->getNext(next.slot());
      ap_GameObject* object = static_cast<ap_GameObject*>(entity.get());
      com_store(&m_currentObject, object);
      stop = walker->visitObject(object) == ap_GameObjectsWalker::Stop;
      entity = next;
    }
  }
  --m_walkDepth;
  com_store(&m_currentObject, remembered.get());
}

// Visits free objects as well as live ones and goes on into the scene nodes of their animation
// entries. Unlike the live walks it neither calls begin nor sets m_currentObject, so the caller
// must prepare the walker and a visit cannot rely on destroyObject.
void ap_GameObjects::walkAll(ap_GameObjectsWalker* walker) {
  forEachPooled([walker](ap_GameObject* object) {
    const int32_t answer = walker->visitObject(object);
    if (answer == ap_GameObjectsWalker::Stop) return false;
    // SkipChildren leaves out only this object's nodes and continues with the next object, while
    // Stop, from the object or from a node below it, ends the whole pass.
    if (answer == ap_GameObjectsWalker::SkipChildren) return true;
    for (int32_t k = 0; k < object->getAnimEntryCount(); ++k) {
      m3g_Node* node = object->getAnimEntry(k).node;
      if (node != nullptr && !ap_UtilsM3G::walk(node, walker)) return false;
    }
    return true;
  });
}

void ap_GameObjects::update(int32_t dt) {
  WalkUpdate walker;
  walker.dt = dt;
  walkObjects(&walker);
}

void ap_GameObjects::postUpdate(int32_t /*dt*/) {
  // The one pass that must follow this frame's bow and arrows is the debug
  // overlay's aim marks, and it runs only with the debug tools, which this
  // build does not make: nothing else waits for it.
}

void ap_GameObjects::updateIdleAnimOnly(int32_t dt) {
  WalkUpdateIdleLevelAnimOnly walker;
  walker.dt = dt;
  walkObjects(&walker);
}

void ap_GameObjects::render(m3g_Graphics3D* g3d) {
  WalkDraw walker;
  walker.g3d = g3d;
  walkObjects(&walker);
}

void ap_GameObjects::destroyAttackingObjects() {
  WalkDestroyAttackingObjects walker;
  walkObjects(&walker);
}

void ap_GameObjects::stopSounds() {
  WalkStopSounds walker;
  walkObjects(&walker);
}

void ap_GameObjects::getStateContainer(ap_GOSContainer** out) const { com_store(out, m_stateContainer); }
void ap_GameObjects::getCurrentObject(ap_GameObject** out) const { com_store(out, m_currentObject); }

// The leading count tells loadState how many records follow, so the walk has to write exactly one
// record for each active object.
void ap_GameObjects::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_pools->getNumActive());
  WalkSaveState walker;
  walker.out = out;
  walker.level = m_game != nullptr ? m_game->getLevelData() : nullptr;
  walkObjects(&walker);
}

// Rebuilds the population from the records of saveState. Any error returns at once and leaves the
// objects created so far in place, so the caller must check the stream before going on.
void ap_GameObjects::loadState(mid_DataInputStream* in) {
  // Done before anything is read, so that the recreated objects find their pools free.
  m_pools->freeAll();
  // Without a running MIDlet this instance supplies the table in which restored objects are
  // entered. It is reused between loads and cleared each time, so entries of an earlier load
  // cannot be found, and it must be in place before the first object loads its state.
  if (ap_Midlet::getInstance() == nullptr) {
    if (m_restoreTable == nullptr) com_store(&m_restoreTable, new ap_HashContainer(ap_Midlet::RestoreCapacity));
    m_restoreTable->clear();
    ap_GameObject::setFallbackRestoreTable(m_restoreTable);
  }
  // The upper bound for the saved count is the number of objects in all pools: pools of 1, 4 and 8
  // allow at most 13 records.
  int32_t total = 0;
  for (int32_t p = 0; p < m_pools->getNumPools(); ++p) {
    com_Ref<jgp_Pool> pool;
    m_pools->getPool(pool.slot(), p);
    total += pool->getSize();
  }
  const int32_t n = ap_UtilsRMS::readInt(in, 0, total);
  const ap_LevelData* level = m_game != nullptr ? m_game->getLevelData() : nullptr;
  if (in->hasError() || level == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    com_Ref<mid_String> name;
    in->readUTF(name.slot());
    if (in->hasError()) return;
    ap_LevelObjectData object;
    // Names are matched without regard to case and the first match in level order wins.
    for (int32_t k = 0; k < level->getNumObjects() && !object; ++k)
      if (ap_sameNameIgnoringCase(level->getObject(k).getName(), name.get())) object = level->getObject(k);
    // Reached only when no level object has the name: tries the bullets of the level's shooting
    // steps, so that arrows or shots in flight at the time of saving can be recreated.
    for (int32_t k = 0; k < level->getNumObjects() && !object; ++k) {
      const ap_ObjectTypeData type = level->getObject(k).getType();
      for (int32_t list = 0; list < 7 && !object; ++list)
        for (int32_t a = 0; a < type.getNumAnims(list) && !object; ++a) {
          const ap_AnimData anim = type.getAnim(list, a);
          if (anim.getType() != ap_StepShooting) continue;
          const ap_LevelObjectData bullet = level->findBulletByType(anim.getBulletType());
          if (bullet && ap_sameNameIgnoringCase(bullet.getName(), name.get())) object = bullet;
        }
    }
    if (!object) {
      in->setError();
      return;
    }
    const ap_ScriptData script = level->getScript();
    // The lower bound is -1, the value saved for an object with no spawning entity; in that case
    // no entity index follows and none is read.
    const int32_t group = ap_UtilsRMS::readInt(in, -1, script.getNumGroups() - 1);
    if (in->hasError()) return;
    ap_ScriptEntityData entity;
    if (group != -1) {
      const ap_ScriptGroupData g = script.getGroup(group);
      const int32_t e = ap_UtilsRMS::readInt(in, 0, g.getNumEntities() - 1);
      if (in->hasError()) return;
      entity = g.getEntity(e);
      // The saved entity must be of type 2 and list this very object. A record that pairs an
      // object with an entity that could not have spawned it marks the stream as failed.
      bool lists = entity.getType() == 2;
      if (lists) {
        lists = false;
        for (int32_t k = 0; k < entity.getNumObjects() && !lists; ++k) lists = entity.getObject(k) == object;
      }
      if (!lists) {
        in->setError();
        return;
      }
    }
    com_Ref<ap_GameObject> made;
    m_game->createObject(made.slot(), object, entity);
    if (!made) {
      in->setError();
      return;
    }
    // The object's own state comes last in the record, so it has to consume exactly what the
    // object wrote, or the next name would be read from the wrong place.
    made->loadState(in);
    if (in->hasError()) return;
  }
}

void ap_GameObjects::findObjectByParent(ap_GameObject** out, ap_GameObject* parent, const char16_t* nodeName) {
  WalkFindObjectByParent walker;
  walker.parent = parent;
  walker.key = ap_UtilsAlg::hash(nodeName);
  walkObjects(&walker);
  // Takes the caller's reference while the walker still holds its own; with no match the result is
  // null.
  com_store(out, walker.result);
}

void ap_GameObjects::findAimedObject(ap_GameObject** out, const m3g_Transform& view, float coneDegrees,
                                     ap_GameObjectAim** aim) {
  // The walker keeps only the address of view, which is enough because the walk finishes before
  // this call returns.
  WalkChooseAutoAim walker;
  walker.view = &view;
  walker.cone = coneDegrees;
  walkObjects(&walker);
  com_store(out, walker.best);
  *aim = walker.best != nullptr ? walker.bestAim : nullptr;
}

// Meant for after loadState, when all the objects exist. Returns false if any restart it called
// failed.
bool ap_GameObjects::restorePointers() {
  WalkRestorePointers walker;
  walkObjects(&walker);
  return walker.resolved;
}
