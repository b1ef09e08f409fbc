#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "midp/mid_Object.h"

class ap_HashContainer;

// Checks a level's records once at the start of a mission and writes a
// line to the error log for every rule they break. It changes nothing and
// nobody reads its answer: the lines are for whoever made the level.
class ap_GameDataVerifier : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Not counted: the canvas owns the level.
  explicit ap_GameDataVerifier(const ap_LevelData* level) : m_level(level) {}
  ~ap_GameDataVerifier() override;

  void run();

  void verifyScriptGroup(const ap_ScriptGroupData& group);
  void verifyScriptPlaceholders();
  void verifyObj(const ap_LevelObjectData& object);
  void verifyAnim(const ap_ObjectTypeData& type, const ap_AnimData& anim);
  void verifyMeshes(const ap_ObjectTypeData& type);
  void verifyFrozen(const ap_ObjectTypeData& type);

  // Whether the routes of one type can always go somewhere: a route
  // without a condition, or conditions whose required and forbidden flags
  // are the same set (what one route asks for another lets pass). False
  // without routes of that type.
  bool checkRoutes(const ap_LevelObjectData& object, int32_t routeType);
  // Every route of that type has a TERMINAL step.
  bool checkTerminal(const ap_LevelObjectData& object, int32_t routeType);

 private:
  const ap_LevelData* m_level;
  // Counted; made by run.
  ap_HashContainer* m_required = nullptr;
  ap_HashContainer* m_forbidden = nullptr;
  mid_Object* m_marker = nullptr;
};
