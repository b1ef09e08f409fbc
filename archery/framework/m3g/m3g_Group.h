#pragma once

#include <cstdint>

#include "m3g/m3g_Node.h"

// A node with children, held as a singly linked list from `firstChild`
// through each child's `nextSibling`. A new child goes to the front.
class m3g_Group : public m3g_Node {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Group() { spreadsInvalidation = true; }
  ~m3g_Group() override;

  void find(int32_t userId, m3g_Object3D** out) override;
  int32_t animate(int32_t worldTime, uint8_t* handled) override;
  void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) override;
  int32_t getClassBits() const override;
  void duplicateImpl(m3g_Object3D** out) override;
  void invalidateTransform() override;
  void align(m3g_Node* reference) override;
  void updateAlpha(int32_t parentAlpha) override;

  void addChild(m3g_Node* child);
  void removeChild(m3g_Node* child);
  void removeChildAt(int32_t index);

  // The node the segment (two 16.16 points) hits in the pickable part of
  // this subtree, among meshes whose scope shares a bit with `scopeMask`
  // (groups are entered whatever their scope), as a counted reference in
  // `out`, or null. With a record, the nearest hit's node, which the
  // record describes; without one, the first node hit in child order.
  void pick(m3g_Node** out, int32_t scopeMask, const int32_t segment[6], m3g_RayIntersection* record,
            const m3g_Transform* preTransform);

  // Counted.
  m3g_Node* firstChild = nullptr;

 protected:
  // The node copy step; the children follow in duplicateChildrenInto.
  m3g_Group(const m3g_Group& source);
  // Copies every child in list order and adds the copies to `copy` so
  // that they keep the source's order.
  void duplicateChildrenInto(m3g_Group* copy);
  // The group's own line and its subtree; `onlyEnabled` and the scope
  // decide whether anything is written.
  void dumpSubtree(int32_t indent, int32_t scopeMask, bool onlyEnabled, const char* line);
};
