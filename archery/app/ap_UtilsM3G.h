#pragma once

#include <cstdint>

class ap_GameObjectsWalker;
class m3g_Appearance;
class m3g_Camera;
class m3g_CompositingMode;
class m3g_Group;
class m3g_Mesh;
class m3g_Node;
class m3g_Object3D;
class m3g_Transform;
class mid_String;
struct ap_IntRange;
struct ap_RectF;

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

  // Parents before children, children in list order. The visitor's
  // visitNode answers for each node; Stop ends the walk (false), and
  // SkipChildren leaves out a group's subtree. True when the walk ran out.
  static bool walk(m3g_Node* node, ap_GameObjectsWalker* visitor);
  // The OR of the scopes of the group's meshes and, recursively, of its
  // subgroups; stored as the group's scope and returned.
  static int32_t updateGroupScope(m3g_Group* group);
  // Switches rendering off for every mesh of the subtree with a name (a
  // non-zero user id).
  static void hideNamedMeshes(m3g_Node* node);
  // The default colour of every mesh's vertex buffer in the subtree.
  static void setColor(m3g_Node* node, int32_t argb);
  // Appearance 0 of the first mesh, parents first, whose scope shares a
  // bit with `scopeMask`; only groups that share one are entered. Counted
  // reference, or null.
  static void findAppearance(m3g_Appearance** out, m3g_Node* node, int32_t scopeMask);
  // Appearance 0 of every such mesh.
  static void setAppearance(m3g_Node* node, m3g_Appearance* appearance, int32_t scopeMask);
  // The found appearance's compositing mode, made with default values and
  // set on the appearance when it has none; null without an appearance.
  static void findCompositingMode(m3g_CompositingMode** out, m3g_Node* node, int32_t scopeMask);

  static void clearRotation(m3g_Transform* matrix);
  static void copyRotation(const m3g_Transform* source, m3g_Transform* target);
  static void copyTranslation(const m3g_Transform* source, m3g_Transform* target);

  // Translation, orientation, scale and general transform, and the
  // source's animation tracks added to the target's.
  static void copyTransformation(m3g_Node* source, m3g_Node* target);
  // The identity placement; the node's first animation track goes.
  static void resetTransformation(m3g_Node* node);

  // a - b in degrees, brought into [-180, 180] by whole turns.
  static float angleDiff(float a, float b);

  // The box of the mesh's positions with their scale and bias, in four
  // components (the fourth as stored); false without vertices, the box
  // then left at its start (max float, -max float).
  static bool getBoundingBox(m3g_Mesh* mesh, float min[4], float max[4]);
  // The rectangle spanned by the mesh box's min and max corners (those two
  // only) projected with the resources' projections: left and top the
  // smaller coordinates, the sizes the differences. False, nothing
  // written, for a node without vertices or no mesh at all.
  static bool getScreenRect(m3g_Camera* camera, const m3g_Transform* matrix, m3g_Node* node,
                            const m3g_Transform* transform, ap_RectF* out);
  static bool getNormalizedRect(m3g_Camera* camera, m3g_Node* node, ap_RectF* out);

  // Widens `range` by the world times of the first and last valid keyframe
  // of each of the node's tracks.
  static void getAnimRanges(m3g_Node* node, ap_IntRange* range);
  // The same for the subtree, children before their parent.
  static void collectAnimRanges(m3g_Node* node, ap_IntRange* range);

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
void castNodeToGroup(m3g_Group** out, m3g_Node* node);
void castNodeToMesh(m3g_Mesh** out, m3g_Node* node);
void castObject3DToCompositingMode(m3g_CompositingMode** out, m3g_Object3D* object);
