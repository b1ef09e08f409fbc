#pragma once

#include <cstdint>

#include "common/com_Interface.h"

class ap_GameObject;
class m3g_Node;

// A visitor of the game's walks over scene nodes and game objects. Each
// visit answers what the walk does next: Continue, Stop the whole walk, or
// SkipChildren of what was just visited. The game objects implement and
// drive the object walks; the scene-graph helpers drive the node walks.
class ap_GameObjectsWalker : public com_Interface {
 public:
  enum : int32_t { Continue = 0, Stop = 1, SkipChildren = 2 };
  static com_ClassInfo* getClassInfo();
  // Once before a walk.
  virtual void begin() = 0;
  virtual int32_t visitNode(m3g_Node* node) = 0;
  // `object` is counted by the walk for the length of the call.
  virtual int32_t visitObject(ap_GameObject* object) = 0;
};
