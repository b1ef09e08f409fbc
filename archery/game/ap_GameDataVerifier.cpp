/*
 * Walks a level's script groups, objects and bullets and logs each broken rule as it is met. The
 * entry point is run: it makes the two flag tables and the marker that checkRoutes works with,
 * then checks the script, then passes every object and bullet to verifyObj, which hands the
 * object's type on to the animation, mesh and frozen checks. The records are light views into the
 * level data, so a record's offset serves as its identity. A type is checked again for each object
 * that uses it, so its lines can repeat.
 */
#include "ap_GameDataVerifier.h"

#include "ap_GameLog.h"
#include "ap_GameLogText.h"
#include "ap_UtilsAlg.h"
#include "common/ap_HashContainer.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"

com_ClassInfo* ap_GameDataVerifier::getClassInfo() {
  return com_ClassInfo::define<ap_GameDataVerifier, mid_Object>("ap_GameDataVerifier");
}
com_ClassInfo* ap_GameDataVerifier::getClass() const { return getClassInfo(); }

namespace {

constexpr int32_t FlagCapacity = 100;
constexpr int32_t PlaceholderCapacity = 40;
constexpr int32_t TerminalStep = 6;
// Step types also index a type's animations, so this value selects both the step and the
// animations that go with it.
constexpr int32_t ShootingStep = 2;
constexpr int32_t MarkerBehaviour = 3;
constexpr int32_t EntityObject = 0;
constexpr int32_t EntityPlaceholders = 2;
// The values must stay consecutive, because verifyObj loops from Initial to Dead.
enum RouteType : int32_t { Initial = 0, Normal = 1, Injured = 2, Dead = 3 };

}  // namespace

ap_GameDataVerifier::~ap_GameDataVerifier() {
  com_clear(&m_required);
  com_clear(&m_forbidden);
  com_clear(&m_marker);
}

void ap_GameDataVerifier::run() {
  com_store(&m_required, new ap_HashContainer(FlagCapacity));
  com_store(&m_forbidden, new ap_HashContainer(FlagCapacity));
  // One value shared by all entries of both tables, so the tables can differ only in their keys.
  com_store(&m_marker, new mid_Object());
  if (m_level != nullptr) {
    // Reads m_level without a check of its own and relies on the test above.
    verifyScriptPlaceholders();
    for (int32_t i = 0; i < m_level->getNumObjects(); ++i) verifyObj(m_level->getObject(i));
    for (int32_t i = 0; i < m_level->getNumBullets(); ++i) verifyObj(m_level->getBullet(i));
  }
}

void ap_GameDataVerifier::verifyScriptGroup(const ap_ScriptGroupData& group) {
  const ap_InfinityData infinity = group.getInfinity();
  if (!infinity) return;
  const char* const prefix = "ap_GameDataVerifier::verifyScriptGroup(): script group ";
  com_LogStream& log = ap_gameError();
  if (infinity.word(4) < 1) log << prefix << ap_LogName{group.getName()} << " has infinity->maxActive->min <= 0\n";
  // The maximum may equal the number of entities: with 5 entities, 5 passes and 6 is logged.
  if (infinity.word(8) > group.getNumEntities())
    log << prefix << ap_LogName{group.getName()} << " has infinity->maxActive->max"
        << " which exceeds entities count\n";
  if (infinity.word(12) < 1)
    log << prefix << ap_LogName{group.getName()} << " has infinity->reachMaximumTime"
        << " is expected to be positive\n";
}

void ap_GameDataVerifier::verifyScriptPlaceholders() {
  const ap_ScriptData script = m_level->getScript();
  // Sized so that the set is at most about three quarters full with every object in it: 30 objects
  // give 30 * 4 / 3 + 1 = 41.
  com_Ref<ap_HashSet> groupObjects(new ap_HashSet(m_level->getNumObjects() * 4 / 3 + 1));
  com_Ref<ap_HashSet> placeholders(new ap_HashSet(PlaceholderCapacity));
  com_LogStream& log = ap_gameError();
  const char* const prefix = "ap_GameDataVerifier::verifyScriptPlaceholders(): object ";
  // The first pass over the groups checks placeholder names and collects every object used by a
  // placeholder entity.
  for (int32_t g = 0; g < script.getNumGroups(); ++g) {
    const ap_ScriptGroupData group = script.getGroup(g);
    verifyScriptGroup(group);
    for (int32_t e = 0; e < group.getNumEntities(); ++e) {
      const ap_ScriptEntityData entity = group.getEntity(e);
      if (entity.getType() != EntityPlaceholders) continue;
      // Aliases count only within their own entity, so those of the previous one must go.
      placeholders->clear();
      for (int32_t p = 0; p < entity.getNumPlaceholders(); ++p)
        placeholders->add(ap_UtilsAlg::hash(entity.getPlaceholder(p).getAlias()));
      for (int32_t o = 0; o < entity.getNumObjects(); ++o) {
        const ap_LevelObjectData object = entity.getObject(o);
        if (!object) continue;
        groupObjects->add(object.offset());
        for (int32_t p = 0; p < object.getNumPlaceholders(); ++p) {
          const char16_t* name = object.getPlaceholderName(p);
          // An object's placeholder passes only if its name is among the entity's aliases; names
          // are compared by hash.
          if (placeholders->contains(ap_UtilsAlg::hash(name))) continue;
          log << prefix << ap_LogName{object.getName()} << " has unrenamed placeholder " << ap_LogName{name}
              << ", but belongs to placeholder group\n";
        }
      }
    }
  }
  // Needs the complete set, hence a second pass: an object may stand alone in group 0 and appear
  // in a placeholder entity only in group 2.
  for (int32_t g = 0; g < script.getNumGroups(); ++g) {
    const ap_ScriptGroupData group = script.getGroup(g);
    for (int32_t e = 0; e < group.getNumEntities(); ++e) {
      const ap_ScriptEntityData entity = group.getEntity(e);
      if (entity.getType() != EntityObject) continue;
      const ap_LevelObjectData object = entity.getLevelObject();
      if (!object || !groupObjects->contains(object.offset())) continue;
      log << prefix << ap_LogName{object.getName()} << " participates in both script placeholder "
          << "and as a separate entity, which is incorrect\n";
    }
  }
}

bool ap_GameDataVerifier::checkRoutes(const ap_LevelObjectData& object, int32_t routeType) {
  const int32_t count = object.getNumRoutes(routeType);
  if (count == 0) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!object.getRoute(routeType, i).getCondition()) return true;
  // The tables are shared by all calls, so flags of the previous object must be dropped first.
  m_required->clear();
  m_forbidden->clear();
  for (int32_t i = 0; i < count; ++i) {
    const ap_FlagConditionData condition = object.getRoute(routeType, i).getCondition();
    for (int32_t f = 0; f < condition.getNumRequired(); ++f)
      m_required->put(condition.getRequired(f).offset(), m_marker);
    for (int32_t f = 0; f < condition.getNumForbidden(); ++f)
      m_forbidden->put(condition.getForbidden(f).offset(), m_marker);
  }
  // The flags of all routes are pooled before comparing. If one route requires flag A and another
  // forbids it, both tables hold A and the result is true; if both routes require A, the forbidden
  // table is empty and the result is false.
  return m_required->equals(m_forbidden);
}

// Also true when there are no routes of the type, so verifyObj asks only after checkRoutes has
// found some.
bool ap_GameDataVerifier::checkTerminal(const ap_LevelObjectData& object, int32_t routeType) {
  for (int32_t i = 0; i < object.getNumRoutes(routeType); ++i) {
    const ap_RouteData route = object.getRoute(routeType, i);
    bool terminal = false;
    for (int32_t s = 0; s < route.getNumSteps() && !terminal; ++s)
      terminal = route.getStep(s).getType() == TerminalStep;
    if (!terminal) return false;
  }
  return true;
}

// The first route failure ends the checks of this object, so its animations, meshes and behaviour
// are then not looked at. Later findings are logged one after another without stopping.
void ap_GameDataVerifier::verifyObj(const ap_LevelObjectData& object) {
  if (!object) return;
  com_LogStream& log = ap_gameError();
  const char16_t* name = object.getName();
  const ap_ObjectTypeData type = object.getType();
  const char16_t* typeName = type.getName();
  auto routeFailed = [&](const char* route) {
    log << "ap_GameDataVerifier::verifyObj(): object " << ap_LogName{name} << " may not have correct " << route;
  };
  if (!checkRoutes(object, Initial)) {
    routeFailed("INITIAL route\n");
    return;
  }
  // Normal routes are needed only if some initial route lacks a terminal step.
  if (!checkTerminal(object, Initial) && !checkRoutes(object, Normal)) {
    routeFailed("NORMAL route\n");
    return;
  }
  bool hurtable = false;
  // Starts false for a type without aims. Such a type is not hurtable either, so neither injured
  // nor dead routes are asked of it.
  bool allFatal = type.getNumAims() > 0;
  for (int32_t i = 0; i < type.getNumAims(); ++i) {
    const ap_AimData aim = type.getAim(i);
    // A non-zero word 8 on every aim leaves allFatal set, and injured routes are not required. One
    // aim with word 8 at zero clears it; if any aim makes the type hurtable, injured routes are
    // then needed.
    if (aim.word(20) > 0 || aim.word(8) != 0) hurtable = true;
    if (aim.word(8) == 0) allFatal = false;
  }
  if (hurtable) {
    bool skipDead = false;
    if (!allFatal) {
      if (!checkRoutes(object, Injured)) {
        routeFailed("INJURED route\n");
        return;
      }
      // Dead routes may be absent when every injured route already has a terminal step.
      skipDead = checkTerminal(object, Injured);
    }
    if (!skipDead && !checkRoutes(object, Dead)) {
      routeFailed("DEAD route\n");
      return;
    }
  }
  // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and is logged
  // like 101.
  if (static_cast<uint32_t>(type.getHitPoints()) > 100u)
    log << "ap_GameDataVerifier::verifyObj(): hitPoints for " << ap_LogName{typeName} << " are out of range [0; 100]\n";
  for (int32_t routeType = Initial; routeType <= Dead; ++routeType) {
    for (int32_t r = 0; r < object.getNumRoutes(routeType); ++r) {
      const ap_RouteData route = object.getRoute(routeType, r);
      for (int32_t s = 0; s < route.getNumSteps(); ++s) {
        const int32_t stepType = route.getStep(s).getType();
        if (type.getNumAnims(stepType) == 0)
          log << "ap_GameDataVerifier::verifyObj(): object " << ap_LogName{name}
              << " does not have animations for type = " << stepType << "\n";
        // Each shooting animation must name a bullet type the level contains.
        if (stepType != ShootingStep) continue;
        for (int32_t a = 0; a < type.getNumAnims(ShootingStep); ++a) {
          const ap_AnimData anim = type.getAnim(ShootingStep, a);
          if (m_level->findBulletByType(anim.getBulletType())) continue;
          log << "ap_GameDataVerifier::verifyObj(): object " << ap_LogName{name} << " has incorrect animation "
              << ap_LogName{anim.getName()} << ": "
              << " bullet is not found\n";
        }
      }
    }
  }
  // Covers animation types 0 to 6 whether or not a route uses them.
  for (int32_t animType = 0; animType <= 6; ++animType)
    for (int32_t a = 0; a < type.getNumAnims(animType); ++a) verifyAnim(type, type.getAnim(animType, a));
  verifyMeshes(type);
  verifyFrozen(type);
  const ap_LevelBehaviourData behaviour = object.getBehaviour();
  const char* const mismatch = " does not correspond to its level behaviour\n";
  // Without a behaviour record the type must have behaviour 0; with one, the two types must match.
  if (!behaviour) {
    if (type.getBehaviourType() != 0)
      log << "ap_GameDataVerifier::verifyObj(): object behaviour type"
          << " of " << ap_LogName{name} << mismatch;
  } else if (behaviour.getType() != type.getBehaviourType()) {
    log << "ap_GameDataVerifier::verifyObj(): object behaviour type"
        << " of " << ap_LogName{name} << mismatch;
  } else if (behaviour.getType() == MarkerBehaviour && !behaviour.getLevelObject()) {
    log << "ap_GameDataVerifier::verifyObj(): object marker"
        << " behaviour of " << ap_LogName{name} << " has null showLifeFor_ reference\n";
  }
}

void ap_GameDataVerifier::verifyAnim(const ap_ObjectTypeData& type, const ap_AnimData& anim) {
  const int32_t mesh = anim.getMeshIndex();
  // Unlike in verifyFrozen, -1 is accepted here: with 3 meshes, -1 to 2 pass and 3 is logged.
  if (mesh >= -1 && mesh < type.getNumMeshes()) return;
  ap_gameError() << "ap_GameDataVerifier::verifyAnim(): object " << ap_LogName{type.getName()}
                 << " has incorrect animation " << ap_LogName{anim.getName()} << ": "
                 << " mesh_ = << " << mesh << " is out of bounds\n";
}

void ap_GameDataVerifier::verifyMeshes(const ap_ObjectTypeData& type) {
  com_LogStream& log = ap_gameError();
  const char16_t* typeName = type.getName();
  const int32_t meshes = type.getNumMeshes();
  const bool levelNode = type.getLevelNodeName() != nullptr;
  if (meshes == 0 && !levelNode) {
    log << "ap_GameDataVerifier::verifyMeshes(): object " << ap_LogName{typeName}
        << " has both empty meshes and null levelNodeName_, "
        << "which is incorrect\n";
    return;
  }
  if (meshes > 0 && levelNode)
    log << "ap_GameDataVerifier::verifyMeshes(): object " << ap_LogName{typeName}
        << " has both non-empty meshes and non-null levelNodeName_, "
        << "which is incorrect\n";
  // False without meshes, so a type that uses a level node is not logged here. Otherwise one mesh
  // with a minimum of zero or less is enough: 50 and 0 pass, 50 and 20 do not.
  bool allAbove = meshes > 0;
  for (int32_t i = 0; i < meshes; ++i)
    if (type.getMesh(i).getMinHitPoints() <= 0) allAbove = false;
  if (allAbove)
    log << "ap_GameDataVerifier::verifyMeshes(): all minHitPoints_ of "
        << "object meshes " << ap_LogName{typeName} << " are above zero, which is incorrect\n";
}

void ap_GameDataVerifier::verifyFrozen(const ap_ObjectTypeData& type) {
  // The shatter mesh matters only for types with a second texture.
  if (type.getSecondTexture() == nullptr) return;
  const int32_t mesh = type.getShatterMesh();
  if (mesh >= 0 && mesh < type.getNumMeshes()) return;
  ap_gameError() << "ap_GameDataVerifier::verifyFrozen(): object " << ap_LogName{type.getName()}
                 << ": obj->frozenBrokenAnimMesh_ = " << mesh << " is out of bounds\n";
}
