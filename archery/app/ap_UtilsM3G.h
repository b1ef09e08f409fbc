#pragma once

#include <cstdint>

class m3g_Group;
class m3g_Node;
class m3g_Object3D;
class m3g_Transform;
class mid_String;

// Scene-graph helpers shared by the game, the menus and the story screens.
// No state; matrices are row-major (element = row * 4 + column).
class ap_UtilsM3G {
 public:
  // The node whose user id is the name's hash, as a counted reference;
  // null (nothing raised) when absent, null with a ClassCastException when
  // the object found is no node.
  static void findNode(m3g_Node** out, m3g_Object3D* root, const mid_String* name);
  static bool isGroup(const m3g_Object3D* object);
  static bool isMesh(const m3g_Object3D* object);
  static int32_t getChildCount(const m3g_Group* group);
  // Counted reference to child n in list order, or null.
  static void getChild(m3g_Node** out, const m3g_Group* group, int32_t n);
  // Nodes of the subtree, the node included, carrying `id`.
  static int32_t countUserId(const m3g_Node* node, int32_t id);

  static void clearRotation(m3g_Transform* matrix);
  static void copyRotation(const m3g_Transform* source, m3g_Transform* target);
  static void copyTranslation(const m3g_Transform* source, m3g_Transform* target);

  // a - b in degrees, brought into [-180, 180] by whole turns.
  static float angleDiff(float a, float b);

  // Squared x/y distance from `point` to the segment from `start` along the
  // unit `direction` for `length`; points are four floats.
  static float segmentDistanceSq2D(const float start[4], const float direction[4], float length, const float point[4]);
  static float pointSegmentDistanceSq2D(const float start[4], const float end[4], const float point[4]);
  // The same rule, Euclidean in x, y and z.
  static float segmentDistance3D(const float start[4], const float direction[4], float length, const float point[4]);
};

// Checked cast to a node: null with a pending ClassCastException when the
// object is none.
void castObject3DToNode(m3g_Node** out, m3g_Object3D* object);
