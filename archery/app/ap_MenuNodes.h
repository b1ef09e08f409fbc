#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class m3g_Graphics3D;
class m3g_Node;
class m3g_Object3D;
class m3g_Transform;
class m3g_World;

// The node of `root` named `name` (zero-terminated UTF-16), found by its
// name hash; null when there is none or it is no node.
void ap_findMenuNode(m3g_Node** out, m3g_Object3D* root, const char16_t* name);

// Places a widget subtree of a scene at an anchor node of the same scene:
// the options menu's drum carries its first entries this way. A binder
// whose anchor or widget is missing logs it and draws nothing.
class NodeBinder : public mid_Object {
 public:
  // The root is not counted: the menu that makes the binder holds it.
  NodeBinder(const char16_t* anchorName, const char16_t* widgetName, m3g_World* root);
  ~NodeBinder() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  bool isComplete() const { return anchor != nullptr && widget != nullptr; }
  void render(m3g_Graphics3D* g3d);
  // out = (anchor to root) x (node to widget).
  void getTransform(m3g_Node* node, m3g_Transform* out);

  int32_t anchorKey = 0;
  int32_t widgetKey = 0;
  m3g_Node* anchor = nullptr;
  m3g_Node* widget = nullptr;
  m3g_World* root = nullptr;
};
