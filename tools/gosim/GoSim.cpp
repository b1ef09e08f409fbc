/*
 * Runs a level's objects without the real game: SimGame answers the calls the objects make, and
 * the functions around it load the level, start the objects, step them and turn their schedules
 * into text. Options supply the input, from the command line or filled in by a caller, and SimGame
 * keeps a reference to them and a bare pointer to the level, so both must outlive each game. The
 * text from `dump` is also the yardstick for saving: a record is loaded into a second SimGame and
 * the two dumps are compared.
 */
#include "GoSim.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ap_GOStates.h"
#include "ap_GameEffect.h"
#include "ap_GameObject.h"
#include "ap_GameObjects.h"
#include "ap_IGame.h"
#include "ap_LevelData.h"
#include "ap_Pools.h"
#include "ap_UtilsAlg.h"
#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace gosim {
com_ClassInfo* SimGame::getClassInfo() {
  return com_ClassInfo::define<SimGame, mid_Object, ap_IGame>("gosim::SimGame");
}
com_ClassInfo* SimGame::getClass() const { return getClassInfo(); }

SimGame::SimGame(const Options& options, ap_LevelData* level) : m_options(options), m_level(level) {
  // Counted: the dragon's particles hold the generator too.
  com_store(&m_random, new mid_Random(options.seed));
  // One placeholder per path, at the same index. getPlaceholderTransform and findGroupPlaceholder
  // use that index to get back to the path, so the two lists must stay parallel.
  for (const Path& path : options.paths) {
    com_Ref<ap_GamePlaceholder> placeholder(new ap_GamePlaceholder());
    placeholder->rangeMin = 0;
    placeholder->rangeMax = path.last;
    m_placeholders.push_back(placeholder);
  }
  com_store(&m_effects, new jgp_Pool(4, jgp_Pool::RecycleOldest));
  for (int i = 0; i < 4; ++i) m_effects->add(new ap_GameEffect());
  const ap_ScriptData script = level->getScript();
  // Names become indexes here because isFlagSet is asked by index. A name the script lacks is
  // skipped without a message, and a name that occurs twice sets both flags.
  for (const std::string& name : options.flags)
    for (int32_t i = 0; i < script.getNumFlags(); ++i) {
      const char16_t* flag = script.getFlag(i).getName();
      if (flag != nullptr && std::u16string(flag) == std::u16string(name.begin(), name.end())) flagsSet.insert(i);
    }
  // The population is created once the generator, placeholders, effects and flags are ready,
  // because it gets `this` and may call back while it is set up.
  com_store(&m_objects, new ap_GameObjects(this));
  m_objects->setRandom(m_random);
  m_objects->setSoundServices(options.sounds);
  m_objects->initAfterListener();
}

// The population goes first, while the effects, the collision appearance and the generator it may
// still refer to exist. Taken effects are let go before their pool.
SimGame::~SimGame() {
  com_clear(&m_objects);
  effects.clear();
  com_clear(&m_effects);
  com_clear(&m_collision);
  com_clear(&m_random);
}

namespace {

// Keeps the low byte of each character, which is enough for plain ASCII file names; a null string
// gives an empty name.
std::string narrowName(const mid_String* text) {
  std::string s;
  if (text == nullptr) return s;
  for (int32_t i = 0; i < text->length(); ++i) s.push_back(static_cast<char>(text->chars()[i]));
  return s;
}

}  // namespace

void SimGame::loadM3G(m3g_Node** out, const mid_String* file, const mid_String*, const mid_String*) {
  const std::string name = narrowName(file);
  if (m_options.sceneMaker) {
    m_options.sceneMaker(out, name);
    return;
  }
  const auto found = m_options.scenes.find(name);
  if (found != m_options.scenes.end()) {
    // The slot is emptied before loading, so bytes that yield no node as their first root leave
    // null rather than an earlier scene. The file is not then looked up in namedScenes. A file
    // found in neither map leaves the slot untouched.
    com_clear(out);
    com_Ref<com_ByteArray> bytes(com_ByteArray::create(reinterpret_cast<const uint8_t*>(found->second.data()),
                                                       static_cast<int32_t>(found->second.size())));
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromByteArray(bytes.get(), 0, roots.slot());
    if (roots && roots->length() > 0 && com_isInstance<m3g_Node>(roots->get(0))) com_guardedCast(out, roots->get(0));
    return;
  }
  const auto at = m_options.namedScenes.find(name);
  if (at == m_options.namedScenes.end()) return;
  com_Ref<m3g_Group> root(new m3g_Group());
  for (auto node = at->second.rbegin(); node != at->second.rend(); ++node) {
    com_Ref<m3g_Group> child(new m3g_Group());
    const std::u16string wide(node->begin(), node->end());
    // The child carries no name, only its hash as userId, so a search has to hash the wanted name
    // with the same function.
    child->userId = ap_UtilsAlg::hash(wide.c_str());
    root->addChild(child.get());
  }
  com_store(out, static_cast<m3g_Node*>(root.get()));
}

// Only sceneMaker or a non-empty namedScenes turns textures on; with `scenes` alone the slot keeps
// what it had.
void SimGame::loadTex(m3g_Texture2D** out, const mid_String* /*name*/) {
  if (m_options.sceneMaker || !m_options.namedScenes.empty()) com_store(out, new m3g_Texture2D());
}

// Gives the index of the first flag with exactly this name, in the same numbering as flagsSet. A
// null or unknown name gives -1, which is never in that set.
int32_t SimGame::findFlag(const mid_String* name) {
  const ap_ScriptData script = m_level->getScript();
  for (int32_t i = 0; i < script.getNumFlags(); ++i) {
    const char16_t* flag = script.getFlag(i).getName();
    if (flag != nullptr && name != nullptr && std::u16string(flag) == std::u16string(name->chars(), name->length()))
      return i;
  }
  return -1;
}

void SimGame::createEffect(mid_Object** out, int32_t /*kind*/, const m3g_Transform* transform) {
  com_Ref<jgp_PoolEntity> taken;
  m_effects->take(taken.slot());
  com_Ref<ap_GameEffect> effect;
  com_guardedCast(effect.slot(), taken.get());
  if (!effect) return;
  // Ids start at 1 and are not reused, so a recycled effect can be told from its earlier use. It
  // is also pushed to `effects` again, so that list may hold one object twice, both entries
  // showing the newest id.
  effect->setId(++m_lastEffectId);
  if (transform != nullptr) effect->setTransform(*transform);
  effects.push_back(effect);
  com_store(out, static_cast<mid_Object*>(effect.get()));
}

// The effect goes back to the pool but stays in `effects`, which is a record of what was made and
// not of what is live.
void SimGame::releaseEffect(ap_GameEffect* effect) { m_effects->release(effect); }

void SimGame::getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t time, m3g_Transform* out) {
  for (std::size_t i = 0; i < m_placeholders.size(); ++i) {
    if (m_placeholders[i].get() != placeholder) continue;
    const Path& path = m_options.paths[i];
    // The share of the way covered: time 500 of last 2000 gives 0.25, so a path from x 0 to x 10
    // is at 2.5. The share is not clamped, so a time past `last` runs on beyond `to`. A path with
    // last 0 stays at `from`.
    const float f = path.last > 0 ? static_cast<float>(time) / static_cast<float>(path.last) : 0.0f;
    out->setIdentity();
    out->postTranslate(path.from[0] + (path.to[0] - path.from[0]) * f, path.from[1] + (path.to[1] - path.from[1]) * f,
                       path.from[2] + (path.to[2] - path.from[2]) * f);
    // Applied after the translation, so the lean turns the node about its own place and does not
    // move it.
    if (path.pitch != 0.0f) out->postRotate(path.pitch, 1.0f, 0.0f, 0.0f);
  }
}

void SimGame::findGroupPlaceholder(ap_GamePlaceholder** out, int32_t nameHash, const ap_ScriptEntityData&) {
  for (std::size_t i = 0; i < m_placeholders.size(); ++i) {
    std::u16string name(m_options.paths[i].name.begin(), m_options.paths[i].name.end());
    // The loop does not stop at a match, so of several paths with one name the last wins. Without
    // a match the slot is left alone.
    if (ap_UtilsAlg::hash(name.c_str()) == nameHash) com_store(out, m_placeholders[i].get());
  }
}

void SimGame::getLevelRoot(m3g_Node** out) {
  if (m_options.levelNodes.empty()) return;
  // Each call builds a new tree, so changes made to one returned root do not show in the next.
  com_Ref<m3g_Group> root(new m3g_Group());
  for (const std::string& name : m_options.levelNodes) {
    com_Ref<m3g_Group> node(new m3g_Group());
    const std::u16string wide(name.begin(), name.end());
    node->userId = ap_UtilsAlg::hash(wide.c_str());
    root->addChild(node.get());
  }
  com_store(out, static_cast<m3g_Node*>(root.get()));
}

void SimGame::getCollisionAppearance(m3g_Appearance** out) {
  // Made on first use and then shared, so every caller gets the same appearance and a change to it
  // reaches them all.
  if (m_collision == nullptr) com_store(&m_collision, new m3g_Appearance());
  com_store(out, m_collision);
}

void SimGame::getPlayerWorldTransform(m3g_Transform* out) {
  out->setIdentity();
  out->postTranslate(m_options.player[0], m_options.player[1], m_options.player[2]);
}

bool SimGame::findHit(const float* from, const float* to, float* hit) {
  // Only a segment that starts on or above the plane and ends on or below it can hit; a flight
  // rising through the ground does not.
  if (!m_options.ground || to[2] > m_options.groundZ || from[2] < m_options.groundZ) return false;
  const float dz = from[2] - to[2];
  // The share of the segment above the plane: from z 6 to z -2 with the ground at 0, dz is 8 and f
  // is 0.75. A segment lying in the plane has dz 0 and hits at its start, which also avoids
  // dividing by zero. `hit` needs room for four floats.
  const float f = dz > 0.0f ? (from[2] - m_options.groundZ) / dz : 0.0f;
  for (int i = 0; i < 3; ++i) hit[i] = from[i] + (to[i] - from[i]) * f;
  hit[3] = 1.0f;
  return true;
}

void SimGame::createObject(ap_GameObject** out, const ap_LevelObjectData& object, const ap_ScriptEntityData& entity) {
  m_objects->createObject(out, object.getType());
  if (*out == nullptr) return;
  (*out)->setLevelObject(object, entity);
  (*out)->setScheduleTime(0);
  (*out)->applyStateAnimation();
}

void SimGame::destroyObject() {
  ++destroys;
  m_objects->destroyObject();
}

// Counted in `leaves` and nothing else; the object is not changed here.
void SimGame::hitObject(ap_GameObject* /*object*/) { ++leaves; }

void SimGame::createBullet(ap_GameObject* shooter, const ap_AnimData& anim) {
  com_Ref<ap_GameObject> hanging;
  m_objects->findObjectByParent(hanging.slot(), shooter, anim.getGunName());
  // One projectile per gun: while one still hangs there, another call adds nothing.
  if (hanging) return;
  const ap_ObjectTypeData type = anim.getBulletType();
  com_Ref<ap_GameObject> bullet;
  m_objects->createObject(bullet.slot(), type);
  if (!bullet) return;
  bullet->attachTo(shooter, anim.getGunName());
  // A bullet comes from no script entity, so it gets the level's entry for its type and an empty
  // entity.
  bullet->setLevelObject(m_level->findBulletByType(type), ap_ScriptEntityData());
}

void SimGame::spawnEntityObject(ap_GameObject* shooter, const ap_AnimData& anim) {
  com_Ref<ap_GameObject> bullet;
  m_objects->findObjectByParent(bullet.slot(), shooter, anim.getGunName());
  if (!bullet) return;
  // Let go of the gun first, then started at schedule time 0, so the time spent hanging does not
  // count towards its own route.
  bullet->detach();
  bullet->setScheduleTime(0);
  bullet->applyStateAnimation();
}

void SimGame::findObject(ap_GameObject** out, const ap_LevelObjectData& object) { m_objects->findObject(out, object); }
void SimGame::getCurrentObject(ap_GOSContainer** out) { m_objects->getStateContainer(out); }

namespace {

// Keeps the printed lines ASCII: each unit of 128 or more becomes '?', and null gives an empty
// string. startObjects and applyAction also match names through this, so a name with such
// characters is compared in its '?' form.
std::string narrow(const char16_t* text) {
  std::string s;
  for (; text != nullptr && *text != 0; ++text) s.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return s;
}

// Three decimals, so that texts can be compared. Without the sign fix, -0.0001 and 0.0001 would
// print differently though both round to zero.
std::string number(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(v));
  // No "-0.000".
  if (std::strcmp(buffer, "-0.000") == 0) return "0.000";
  return buffer;
}

// Indexed by the route's type, so the order matters. frameLine prints "?" for a type outside 0 to
// 3.
const char* const RouteNames[] = {"INITIAL", "NORMAL", "INJURED", "DEAD"};

// Calls `visit` for each live object in walk order.
template <class F>
void forEachLive(ap_GameObjects* objects, F visit) {
  for (int32_t p = 0; p < objects->getPools()->getNumPools(); ++p) {
    com_Ref<jgp_Pool> pool;
    objects->getPools()->getPool(pool.slot(), p);
    com_Ref<jgp_PoolEntity> entity;
    pool->getFirstActive(entity.slot());
    while (entity) {
      // The next entity is fetched before the visit, so the walk can go on even if the visit takes
      // this one out of the active list. The counted references keep both alive meanwhile.
      com_Ref<jgp_PoolEntity> next;
      entity->getNext(next.slot());
      visit(static_cast<ap_GameObject*>(entity.get()));
      entity = next;
    }
  }
}

}  // namespace

std::string frameLine(int32_t frame, ap_GameObject* object) {
  std::ostringstream line;
  ap_GameObjectStates* states = object->getStates();
  line << frame << ' ' << narrow(object->getLevelObject().getName()) << " id=" << object->getId();
  if (states == nullptr || !states->hasCurrent()) {
    line << " route=none";
    return line.str();
  }
  const ap_GOSEntry& e = states->current();
  const int32_t type = e.route.getType();
  int32_t bits = 0;
  // The events' bits are merged into one number: events with bits 1 and 4 print ev=5, and a
  // repeated event shows once.
  for (int32_t i = 0; i < states->getEventCount(); ++i) bits |= states->getEvent(i).bit;
  // The transform is stored row by row, so elements 3, 7 and 11 are the x, y and z of its
  // translation.
  const ap_GOSFrame& f = states->getFrame();
  line << " route=" << (type >= 0 && type < 4 ? RouteNames[type] : "?") << '/' << e.route.getIndex()
       << " step=" << e.levStateIdx_ << " anim=" << narrow(e.getAnim().getName()) << " at=" << f.animTime_
       << " hp=" << e.hitPoints_ << " ev=" << bits << " pos=" << number(*f.transform.get(3)) << ','
       << number(*f.transform.get(7)) << ',' << number(*f.transform.get(11)) << " scale=" << number(f.renderScale_)
       << " mesh=" << f.activeMesh_ << " ph=" << f.phTime_ << (e.frozen ? " frozen" : "");
  return line.str();
}

// The saved-game checks compare this text, so a field that is not printed here is not checked, and
// floats count as equal when their three decimals agree. Add new schedule state here as well.
std::string dump(ap_GameObjects* objects) {
  std::ostringstream out;
  forEachLive(objects, [&out](ap_GameObject* object) {
    ap_GameObjectStates* s = object->getStates();
    out << narrow(object->getLevelObject().getName()) << " id=" << object->getId()
        << " mesh=" << object->getActiveMesh() << " scale=" << number(object->getRenderScale())
        << " current=" << s->getCurrentIndex() << " offset=" << s->getTimeOffset() << '\n';
    for (int32_t i = 0; i < s->getCount(); ++i) {
      const ap_GOSEntry& e = s->getEntry(i);
      out << "  " << e.route.getType() << '/' << e.route.getIndex() << ':' << e.levStateIdx_
          << " anim=" << e.levAnimIdx_ << " hp=" << e.hitPoints_ << " [" << e.timeBegin_ << ',' << e.timeEnd_
          << ") ph=" << e.placeholder << " off=" << e.animTmOff_ << " frozen=" << e.frozen << '/' << e.frozenTime
          << " end=" << e.ending << " landed=" << e.attackLanded << " flight=" << e.takeOff << '/' << e.landing << '/'
          << e.attackEnd << " start=" << number(*e.start.transform.get(3)) << ',' << number(*e.start.transform.get(7))
          << ',' << number(*e.start.transform.get(11)) << " v=" << number(e.start.velocity[0]) << ','
          << number(e.start.velocity[1]) << ',' << number(e.start.velocity[2]) << '\n';
    }
    const ap_GOSFrame& f = s->getFrame();
    out << "  frame at=" << f.animTime_ << " mesh=" << f.activeMesh_ << " ph=" << f.phTime_
        << " pos=" << number(*f.transform.get(3)) << ',' << number(*f.transform.get(7)) << ','
        << number(*f.transform.get(11)) << '\n';
  });
  return out.str();
}

// The caller owns the returned level and must free it after the last SimGame built on it is gone.
// On failure the error text is copied before the level is freed.
ap_LevelData* loadLevel(const Options& options, std::string* error) {
  ap_LevelData* level = ap_LevelData::fromBytes(options.level.data(), static_cast<int32_t>(options.level.size()));
  if (level == nullptr || !level->check()) {
    *error = std::string("the level does not load: ") + ap_LevelData::lastError();
    ap_LevelData::free(level);
    return nullptr;
  }
  return level;
}

namespace {

// The level objects the simulation starts with.
bool startObjects(SimGame* game, const ap_LevelData* level, const Options& options, std::string* error) {
  // Without a wanted name nothing can be missing, so even a level with no objects succeeds. With a
  // name, at least one object must bear it, and all that do are started.
  bool found = options.object.empty();
  for (int32_t i = 0; i < level->getNumObjects(); ++i) {
    const ap_LevelObjectData object = level->getObject(i);
    if (!options.object.empty() && narrow(object.getName()) != options.object) continue;
    found = true;
    com_Ref<ap_GameObject> made;
    game->createObject(made.slot(), object, ap_ScriptEntityData());
  }
  if (!found) *error = "no level object is named " + options.object;
  return found;
}

com_Ref<com_ByteArray> save(ap_GameObjects* objects) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(1024));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  objects->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return array;
}

// The steps depend on their order: pointers are restored only after the stream was read without
// error, so a record cut short fails before that step. The population should be that of a new
// game.
bool load(ap_GameObjects* objects, com_ByteArray* array) {
  com_Ref<mid_ByteArrayInputStream> bytes(new mid_ByteArrayInputStream(array));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(bytes.get()));
  objects->loadState(in.get());
  return !in->hasError() && objects->restorePointers();
}

}  // namespace

void applyAction(const Action& action, ap_GameObjects* objects, std::vector<std::string>* lines, int32_t frame) {
  forEachLive(objects, [&](ap_GameObject* object) {
    const std::u16string aimName(action.aim.begin(), action.aim.end());
    ap_AimData aim;
    const ap_ObjectTypeData type = object->getTypeData();
    // If the type has no aim of this name, `aim` stays at its default and the hit is still
    // registered with it. If several aims share the name, the last one is used.
    for (int32_t i = 0; i < type.getNumAims(); ++i)
      if (narrow(type.getAim(i).getName()) == action.aim) aim = type.getAim(i);
    int32_t change = 0;
    if (action.kind == Action::Hit)
      change = object->registerHit(aim, action.damage);
    else if (action.kind == Action::Freeze)
      object->getStates()->freeze();
    else if (action.kind == Action::Shatter)
      change = object->getStates()->shatter();
    const char* what = action.kind == Action::Hit ? "hit" : action.kind == Action::Freeze ? "freeze" : "shatter";
    // The line has the same shape for each kind. A freeze reports 0 because it returns no change,
    // so one at frame 7 without an aim reads "7 freeze : 0".
    lines->push_back(std::to_string(frame) + ' ' + what + ' ' + action.aim + ": " + std::to_string(change));
  });
}

bool run(const Options& options, std::vector<std::string>* lines, std::string* error) {
  ap_LevelData* level = loadLevel(options, error);
  if (level == nullptr) return false;
  bool ok = true;
  {
    // The inner block ends the game's life before the level is freed below, because the game holds
    // the level by a bare pointer.
    com_Ref<SimGame> game(new SimGame(options, level));
    ok = startObjects(game.get(), level, options, error);
    // Frames count from 1, so an action set for frame 0 never happens.
    for (int32_t frame = 1; ok && frame <= options.frames; ++frame) {
      for (const Action& action : options.actions)
        if (action.frame == frame && action.kind != Action::Save) applyAction(action, game->objects(), lines, frame);
      // Read after the actions and before the update, so the progress line tells what the update
      // itself advanced.
      const int32_t progress = game->progress;
      game->objects()->update(options.frameTime);
      forEachLive(game->objects(), [&](ap_GameObject* object) { lines->push_back(frameLine(frame, object)); });
      if (game->progress != progress)
        lines->push_back(std::to_string(frame) + " progress " + std::to_string(game->progress));
      for (const Action& action : options.actions) {
        if (action.frame != frame || action.kind != Action::Save) continue;
        const com_Ref<com_ByteArray> record = save(game->objects());
        // No objects are started in the copy: whatever its dump shows must have come from the
        // record. A save line reads like "5 save 812 same", with the record's length in bytes.
        com_Ref<SimGame> copy(new SimGame(options, level));
        const bool loaded = load(copy->objects(), record.get());
        lines->push_back(std::to_string(frame) + " save " + std::to_string(record->length()) +
                         (loaded && dump(copy->objects()) == dump(game->objects()) ? " same" : " differs"));
      }
    }
    if (ok && !options.recordPath.empty()) {
      const com_Ref<com_ByteArray> record = save(game->objects());
      std::ofstream file(options.recordPath, std::ios::binary);
      file.write(reinterpret_cast<const char*>(record->data()), record->length());
      // This one test also covers a file that did not open, since writing to such a stream sets
      // its error state.
      if (!file) {
        *error = "cannot write " + options.recordPath;
        ok = false;
      }
    }
  }
  ap_LevelData::free(level);
  return ok;
}

// Runs `frames` frames instead of options.frames, and skips Save actions because it makes its own
// record at the end. True means that the steps worked, not that the two texts are equal; comparing
// them is up to the caller.
bool dumpAfterSaveAndLoad(const Options& options, int32_t frames, std::string* before, std::string* after,
                          std::string* error) {
  ap_LevelData* level = loadLevel(options, error);
  if (level == nullptr) return false;
  bool ok = true;
  {
    com_Ref<SimGame> game(new SimGame(options, level));
    ok = startObjects(game.get(), level, options, error);
    for (int32_t frame = 1; ok && frame <= frames; ++frame) {
      for (const Action& action : options.actions)
        if (action.frame == frame && action.kind != Action::Save) {
          std::vector<std::string> ignored;
          applyAction(action, game->objects(), &ignored, frame);
        }
      game->objects()->update(options.frameTime);
    }
    if (ok) {
      *before = dump(game->objects());
      const com_Ref<com_ByteArray> record = save(game->objects());
      com_Ref<SimGame> copy(new SimGame(options, level));
      if (!load(copy->objects(), record.get())) {
        *error = "the saved record does not load";
        ok = false;
      }
      *after = dump(copy->objects());
      // Both go on from the same generator state and must stay equal.
      game->random()->setSeed(options.seed);
      // The generator was seeded anew when the copy was built, while the first game has already
      // drawn from its own. Without resetting both, the ten frames below could differ for that
      // reason alone.
      copy->random()->setSeed(options.seed);
      for (int32_t frame = 0; ok && frame < 10; ++frame) {
        game->objects()->update(options.frameTime);
        copy->objects()->update(options.frameTime);
      }
      *before += "after ten frames:\n" + dump(game->objects());
      *after += "after ten frames:\n" + dump(copy->objects());
    }
  }
  ap_LevelData::free(level);
  return ok;
}

namespace {

// Each of the `count` fields must be a whole number text: "1,2" fails for lack of a third, and
// "1,2x,3" fails at the x. Values read before the failure are already in `out`.
bool parseFloats(const std::string& text, float* out, int count) {
  std::istringstream in(text);
  std::string item;
  for (int i = 0; i < count; ++i) {
    if (!std::getline(in, item, ',')) return false;
    char* end = nullptr;
    out[i] = std::strtof(item.c_str(), &end);
    if (end == item.c_str() || *end != 0) return false;
  }
  return true;
}

}  // namespace

bool parseArguments(int argc, char** argv, Options* options, std::string* error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool haveLevel = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::string value = hasValue ? args[i + 1] : "";
    // Every option takes a value, so this is tested before the name is known, and an unknown
    // option in last place gets this message too. The next argument is taken as the value even if
    // it starts with "--".
    if (a.rfind("--", 0) == 0 && !hasValue) {
      *error = a + " needs a value";
      return false;
    }
    if (a == "--object") {
      options->object = value;
    } else if (a == "--seed") {
      options->seed = std::strtoll(value.c_str(), nullptr, 10);
    } else if (a == "--dt") {
      options->frameTime = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    } else if (a == "--frames") {
      options->frames = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    } else if (a == "--player") {
      // The comma expression stores the message and then returns false in one statement; the same
      // form is used below.
      if (!parseFloats(value, options->player, 3)) return *error = "bad --player " + value, false;
    } else if (a == "--record") {
      options->recordPath = value;
    } else if (a == "--ground") {
      options->ground = true;
      options->groundZ = std::strtof(value.c_str(), nullptr);
    } else if (a == "--path") {
      // NAME:X,Y,Z:X,Y,Z:LAST
      Path path;
      std::istringstream in(value);
      std::string from, to, last;
      // "A:0,0,0:10,0,0:2000" gives a path named A from the origin to x 10 with its last key at
      // 2000. All four parts must be there.
      if (!std::getline(in, path.name, ':') || !std::getline(in, from, ':') || !std::getline(in, to, ':') ||
          !std::getline(in, last) || !parseFloats(from, path.from, 3) || !parseFloats(to, path.to, 3))
        return *error = "bad --path " + value, false;
      path.last = static_cast<int32_t>(std::strtol(last.c_str(), nullptr, 10));
      options->paths.push_back(path);
    } else if (a == "--scene") {
      // FILE:NODE,NODE...
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos) return *error = "bad --scene " + value, false;
      // Looking the file up creates its entry, so "/a.m3g:" alone gives a scene with a root and no
      // children. Repeating the option for one file adds to its nodes.
      std::vector<std::string>& nodes = options->namedScenes[value.substr(0, colon)];
      std::istringstream in(value.substr(colon + 1));
      std::string node;
      while (std::getline(in, node, ',')) nodes.push_back(node);
    } else if (a == "--flag") {
      options->flags.push_back(value);
    } else if (a == "--hit" || a == "--freeze" || a == "--shatter" || a == "--save") {
      // FRAME[:AIM:DAMAGE]
      Action action;
      action.kind = a == "--hit"       ? Action::Hit
                    : a == "--freeze"  ? Action::Freeze
                    : a == "--shatter" ? Action::Shatter
                                       : Action::Save;
      // Missing parts are allowed: "12" alone leaves the aim empty, and the empty damage text
      // parses as 0. "12:HEAD:30" fills all three.
      std::istringstream in(value);
      std::string frame, damage;
      std::getline(in, frame, ':');
      std::getline(in, action.aim, ':');
      std::getline(in, damage);
      action.frame = static_cast<int32_t>(std::strtol(frame.c_str(), nullptr, 10));
      action.damage = static_cast<int32_t>(std::strtol(damage.c_str(), nullptr, 10));
      options->actions.push_back(action);
    } else if (a.rfind("--", 0) == 0) {
      *error = "unknown option " + a;
      return false;
    } else {
      std::ifstream file(a, std::ios::binary);
      if (!file) return *error = "cannot read " + a, false;
      options->level.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      haveLevel = true;
      // A level file is a single argument, so this skips the step below that passes over an
      // option's value. If several files are given, the last replaces the earlier ones.
      continue;
    }
    ++i;
  }
  if (!haveLevel) *error = "no level file";
  return haveLevel;
}

}  // namespace gosim
