/*
 * Finds, walks and edits nodes of M3G scene graphs, and does the geometry that goes with them:
 * rotation and translation parts of matrices, distances to segments, boxes, projected rectangles
 * and animation time ranges. Edits to meshes go through forMeshes, which takes one rule for
 * entering groups and one action per mesh, while the single-mesh lookup uses firstMeshInScope. The
 * distance methods share nearest, and both rectangle methods share boxCorners and rectOf. Nothing
 * is kept between calls. Lookups clear their out parameter first, so a miss leaves null rather
 * than an old reference.
 */
#include "ap_UtilsM3G.h"

#include <algorithm>
#include <cmath>

#include "ap_GameObjectsWalker.h"
#include "ap_RES.h"
#include "ap_Types.h"
#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_AnimationController.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_KeyframeSequence.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Object3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"

namespace {

// The projection parameter of `point` on the line, for the segment rules.
float along(const float start[4], const float direction[4], const float point[4]) {
  // The dot product is a length along the line only when `direction` is a unit vector. All four
  // components count, so start and point should carry the same fourth one. Start (0,0,0,1),
  // direction (1,0,0,0) and point (3,4,0,1) give 3.
  float t = 0.0f;
  for (int i = 0; i < 4; ++i) t += (point[i] - start[i]) * direction[i];
  return t;
}

// The segment's point nearest to `point` by the projection rule.
void nearest(const float start[4], const float direction[4], float length, const float point[4], float out[3]) {
  float t = along(start, direction, point);
  // Clamping to 0..length turns the endless line into a segment: a point beyond either end is
  // measured from that end. A length of 0 leaves t at 0, which is the start itself.
  if (t <= 0.0f) t = 0.0f;
  if (t >= length) t = length;
  for (int i = 0; i < 3; ++i) out[i] = start[i] + direction[i] * t;
}

// Calls `visit` for every mesh of the subtree, parents first; groups are
// entered when `enter` says so.
template <class Enter, class Visit>
void forMeshes(m3g_Node* node, const Enter& enter, const Visit& visit) {
  if (node == nullptr) return;
  // A mesh is visited whatever `enter` would say, since that test is put to groups only. A visitor
  // that needs a scope test on meshes must make it itself. Nodes of other kinds are passed over.
  if (com_isInstance<m3g_Mesh>(node)) {
    visit(static_cast<m3g_Mesh*>(node));
  } else if (com_isInstance<m3g_Group>(node) && enter(node)) {
    // The sibling link is read after the child has been visited, so `visit` must not unlink the
    // mesh it is given.
    for (m3g_Node* child = static_cast<m3g_Group*>(node)->firstChild; child != nullptr; child = child->nextSibling)
      forMeshes(child, enter, visit);
  }
}

bool always(const m3g_Node*) { return true; }

// The first mesh of the subtree whose scope shares a bit with the mask;
// groups entered under the same test. Not counted.
m3g_Mesh* firstMeshInScope(m3g_Node* node, int32_t scopeMask) {
  // A group that fails the mask hides its whole subtree, even a mesh inside that would match. The
  // search therefore relies on group scopes covering their meshes' scopes, which is what
  // updateGroupScope establishes.
  if (node == nullptr || (node->scope & scopeMask) == 0) return nullptr;
  if (com_isInstance<m3g_Mesh>(node)) return static_cast<m3g_Mesh*>(node);
  if (!com_isInstance<m3g_Group>(node)) return nullptr;
  for (m3g_Node* child = static_cast<m3g_Group*>(node)->firstChild; child != nullptr; child = child->nextSibling)
    if (m3g_Mesh* mesh = firstMeshInScope(child, scopeMask)) return mesh;
  return nullptr;
}

// The box corners of a mesh node, or false.
bool boxCorners(m3g_Node* node, float min[4], float max[4]) {
  if (!com_isInstance<m3g_Mesh>(node)) return false;
  return ap_UtilsM3G::getBoundingBox(static_cast<m3g_Mesh*>(node), min, max);
}

void rectOf(const float a[2], const float b[2], ap_RectF* out) {
  // Projection can swap the order of the corners, so the smaller coordinate is picked per axis and
  // the sizes are made positive. Corners (30,80) and (10,20) give left 10, top 20, width 20 and
  // height 60.
  out->left = std::min(a[0], b[0]);
  out->top = std::min(a[1], b[1]);
  out->width = std::fabs(a[0] - b[0]);
  out->height = std::fabs(a[1] - b[1]);
}

}  // namespace

com_ClassInfo* ap_GameObjectsWalker::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectsWalker, com_Interface>("ap_GameObjectsWalker");
}

void castObject3DToNode(m3g_Node** out, m3g_Object3D* object) { com_guardedCast(out, object); }
void castNodeToGroup(m3g_Group** out, m3g_Node* node) { com_guardedCast(out, node); }
void castNodeToMesh(m3g_Mesh** out, m3g_Node* node) { com_guardedCast(out, node); }
void castObject3DToCompositingMode(m3g_CompositingMode** out, m3g_Object3D* object) { com_guardedCast(out, object); }

void ap_UtilsM3G::findNode(m3g_Node** out, m3g_Object3D* root, const mid_String* name) {
  com_clear(out);
  if (root == nullptr) return;
  com_Ref<m3g_Object3D> found;
  // Names are not compared as text: the search is for the hash of the name, which must match the
  // user id stored in the scene.
  root->find(ap_UtilsAlg::hashString(name), found.slot());
  castObject3DToNode(out, found.get());
}

bool ap_UtilsM3G::isGroup(const m3g_Object3D* object) { return com_isInstance<m3g_Group>(object); }
bool ap_UtilsM3G::isMesh(const m3g_Object3D* object) { return com_isInstance<m3g_Mesh>(object); }

int32_t ap_UtilsM3G::getChildCount(const m3g_Group* group) {
  int32_t n = 0;
  if (group != nullptr)
    for (const m3g_Node* child = group->firstChild; child != nullptr; child = child->nextSibling) ++n;
  return n;
}

void ap_UtilsM3G::getChild(m3g_Node** out, const m3g_Group* group, int32_t n) {
  com_clear(out);
  if (group == nullptr || n < 0) return;
  // `n` counts down and is tested before each decrement. For n = 2 the tests see 2, 1 and 0, so
  // the third child is stored. When the list ends first, the cleared `out` stays null.
  for (m3g_Node* child = group->firstChild; child != nullptr; child = child->nextSibling)
    if (n-- == 0) {
      com_store(out, child);
      return;
    }
}

int32_t ap_UtilsM3G::countUserId(const m3g_Node* node, int32_t id) {
  if (node == nullptr) return 0;
  int32_t n = node->userId == id ? 1 : 0;
  if (isGroup(node)) {
    const m3g_Group* group = static_cast<const m3g_Group*>(node);
    for (const m3g_Node* child = group->firstChild; child != nullptr; child = child->nextSibling)
      n += countUserId(child, id);
  }
  return n;
}

bool ap_UtilsM3G::walk(m3g_Node* node, ap_GameObjectsWalker* visitor) {
  // Nothing to walk counts as a walk that ran out, so false always means that the visitor asked to
  // stop.
  if (node == nullptr || visitor == nullptr) return true;
  const int32_t answer = visitor->visitNode(node);
  if (answer == ap_GameObjectsWalker::Stop) return false;
  if (answer == ap_GameObjectsWalker::SkipChildren || !isGroup(node)) return true;
  // A false from any depth is handed straight up, so the remaining siblings of every ancestor are
  // left out too.
  for (m3g_Node* child = static_cast<m3g_Group*>(node)->firstChild; child != nullptr; child = child->nextSibling)
    if (!walk(child, visitor)) return false;
  return true;
}

// Subgroups are finished before their parent because the parent needs their result. Meshes with
// scopes 1 and 4 beside a subgroup whose one mesh has scope 2 give 7. Other node kinds add
// nothing, and a group without meshes ends with 0, which fails every mask test. Call it again
// after meshes are added, removed or given a new scope.
int32_t ap_UtilsM3G::updateGroupScope(m3g_Group* group) {
  if (group == nullptr) return 0;
  int32_t scope = 0;
  for (m3g_Node* child = group->firstChild; child != nullptr; child = child->nextSibling) {
    if (isMesh(child))
      scope |= child->scope;
    else if (isGroup(child))
      scope |= updateGroupScope(static_cast<m3g_Group*>(child));
  }
  if (group->scope != scope) group->scope = scope;
  return scope;
}

void ap_UtilsM3G::hideNamedMeshes(m3g_Node* node) {
  forMeshes(node, always, [](m3g_Mesh* mesh) {
    if (mesh->userId != 0) mesh->setRenderingEnable(false);
  });
}

void ap_UtilsM3G::setColor(m3g_Node* node, int32_t argb) {
  // The unsigned copy lets the shift by 24 bring alpha down without dragging the sign bit along.
  // The array is in red, green, blue, alpha order: 0x80FF4000 becomes 255, 64, 0, 128.
  const uint32_t bits = static_cast<uint32_t>(argb);
  const int32_t rgba[4] = {static_cast<int32_t>((bits >> 16) & 0xFF), static_cast<int32_t>((bits >> 8) & 0xFF),
                           static_cast<int32_t>(bits & 0xFF), static_cast<int32_t>(bits >> 24)};
  forMeshes(node, always, [&rgba](m3g_Mesh* mesh) {
    com_Ref<m3g_VertexBuffer> buffer;
    mesh->getVertexBuffer(buffer.slot());
    if (!buffer) return;
    // Multiplying by 257 stretches 0..255 exactly over 0..65535: 255 becomes 65535 and 128 becomes
    // 32896. The colour belongs to the vertex buffer, so every mesh that shares the buffer takes
    // it.
    for (int i = 0; i < 4; ++i) buffer->defaultColor[i] = rgba[i] * 257;
  });
}

void ap_UtilsM3G::findAppearance(m3g_Appearance** out, m3g_Node* node, int32_t scopeMask) {
  com_clear(out);
  // Only the first matching mesh is looked at. If it has no submeshes the result is null, and
  // later meshes are not tried.
  m3g_Mesh* mesh = firstMeshInScope(node, scopeMask);
  if (mesh != nullptr && mesh->getSubmeshCount() > 0) com_store(out, mesh->getAppearance(0));
}

void ap_UtilsM3G::setAppearance(m3g_Node* node, m3g_Appearance* appearance, int32_t scopeMask) {
  // The mask is tested twice, by the first function for groups and by the second for meshes,
  // because forMeshes hands over meshes without any test.
  forMeshes(
      node, [scopeMask](const m3g_Node* group) { return (group->scope & scopeMask) != 0; },
      [appearance, scopeMask](m3g_Mesh* mesh) {
        // A mesh without submeshes has no appearance 0 to set.
        if ((mesh->scope & scopeMask) != 0 && mesh->getSubmeshCount() > 0) mesh->setAppearance(0, appearance);
      });
}

void ap_UtilsM3G::findCompositingMode(m3g_CompositingMode** out, m3g_Node* node, int32_t scopeMask) {
  com_clear(out);
  com_Ref<m3g_Appearance> appearance;
  findAppearance(appearance.slot(), node, scopeMask);
  if (!appearance) return;
  // The new mode is stored on the appearance before it is returned, so a later call finds the same
  // object and a change made through `out` shows on every mesh using that appearance.
  if (appearance->compositingMode == nullptr) {
    com_Ref<m3g_CompositingMode> made(new m3g_CompositingMode());
    com_store(&appearance->compositingMode, made.get());
  }
  com_store(out, appearance->compositingMode);
}

void ap_UtilsM3G::clearRotation(m3g_Transform* matrix) {
  // In row-major order the upper 3x3 part is 0-2, 4-6 and 8-10, so any scale held there goes as
  // well, while the translation in 3, 7 and 11 stays. That translation may be non-zero, hence the
  // identity mark is dropped.
  float* m = matrix->m;
  m[0] = m[5] = m[10] = 1.0f;
  m[1] = m[2] = m[4] = m[6] = m[8] = m[9] = 0.0f;
  matrix->identity = 0;
}

void ap_UtilsM3G::copyRotation(const m3g_Transform* source, m3g_Transform* target) {
  // Scale is copied along with the rotation, as both live in these nine elements. The target keeps
  // its translation.
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) target->m[i] = source->m[i];
  target->identity = 0;
}

void ap_UtilsM3G::copyTranslation(const m3g_Transform* source, m3g_Transform* target) {
  for (int i : {3, 7, 11}) target->m[i] = source->m[i];
  target->identity = 0;
}

void ap_UtilsM3G::copyTransformation(m3g_Node* source, m3g_Node* target) {
  if (source == nullptr || target == nullptr) return;
  float t[3];
  source->getTranslation(t);
  target->setTranslation(t[0], t[1], t[2]);
  float orientation[4];
  source->getOrientation(orientation);
  target->setOrientation(orientation[0], orientation[1], orientation[2], orientation[3]);
  float s[3];
  source->getScale(s);
  target->setScale(s[0], s[1], s[2]);
  target->setTransform(source->generalTransform);
  // The tracks are shared, not duplicated: both nodes then hold the same track objects. Tracks the
  // target already had stay on it.
  for (int32_t i = 0; i < source->getAnimationTrackCount(); ++i) {
    com_Ref<m3g_AnimationTrack> track;
    source->getAnimationTrack(i, track.slot());
    target->addAnimationTrack(track.get());
  }
}

void ap_UtilsM3G::resetTransformation(m3g_Node* node) {
  if (node == nullptr) return;
  // An M3G node's placement is made of four separate parts, so all four must be reset; a leftover
  // general transform would still move the node. The orientation is an angle followed by its axis,
  // here 0 degrees about Y.
  node->setTransform(m3g_Transform());
  node->setOrientation(0.0f, 1.0f, 0.0f, 0.0f);
  node->setScale(1.0f, 1.0f, 1.0f);
  node->setTranslation(0.0f, 0.0f, 0.0f);
  if (node->getAnimationTrackCount() > 0) {
    com_Ref<m3g_AnimationTrack> first;
    node->getAnimationTrack(0, first.slot());
    node->removeAnimationTrack(first.get());
  }
}

float ap_UtilsM3G::angleDiff(float a, float b) {
  // 350 - (-400) is 750: two whole turns come off at once and leave 30. 200 holds no whole turn,
  // so the first loop below brings it to -160. Exactly 180 and -180 are both left as they are.
  float d = a - b;
  // Whole turns at once, so a huge angle does not loop for ever.
  if (d > 180.0f || d < -180.0f) d -= 360.0f * std::trunc(d / 360.0f);
  while (d > 180.0f) d -= 360.0f;
  while (d < -180.0f) d += 360.0f;
  return d;
}

// The nearest point is chosen with all four components, and only then are z and w ignored. Start
// (0,0,0,1), direction (1,0,0,0), length 10 and point (13,4,9,1) clamp t from 13 to 10, leaving 3
// and 4 and a result of 25.
float ap_UtilsM3G::segmentDistanceSq2D(const float start[4], const float direction[4], float length,
                                       const float point[4]) {
  float p[3];
  nearest(start, direction, length, point, p);
  const float dx = point[0] - p[0];
  const float dy = point[1] - p[1];
  return dx * dx + dy * dy;
}

float ap_UtilsM3G::pointSegmentDistanceSq2D(const float start[4], const float end[4], const float point[4]) {
  float direction[4] = {end[0] - start[0], end[1] - start[1], end[2] - start[2], end[3] - start[3]};
  float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2] +
                           direction[3] * direction[3]);
  // Dividing by a length near zero would give huge or undefined directions. Such a segment is
  // treated as its start point: with length 0 the clamp makes any unit direction do.
  if (length < 1e-4f) {
    direction[0] = 1.0f;
    direction[1] = direction[2] = direction[3] = 0.0f;
    length = 0.0f;
  } else {
    for (float& c : direction) c /= length;
  }
  return segmentDistanceSq2D(start, direction, length, point);
}

float ap_UtilsM3G::segmentDistance3D(const float start[4], const float direction[4], float length,
                                     const float point[4]) {
  float p[3];
  nearest(start, direction, length, point, p);
  const float dx = point[0] - p[0];
  const float dy = point[1] - p[1];
  const float dz = point[2] - p[2];
  // This result is a plain distance, unlike the squared 2D ones, so compare it with a radius and
  // not with its square.
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool ap_UtilsM3G::getBoundingBox(m3g_Mesh* mesh, float min[4], float max[4]) {
  constexpr float Largest = 3.4028235e38f;
  // The box starts inside out, so the first vertex replaces both ends on each axis.
  for (int i = 0; i < 4; ++i) {
    min[i] = Largest;
    max[i] = -Largest;
  }
  if (mesh == nullptr) return false;
  com_Ref<m3g_VertexBuffer> buffer;
  mesh->getVertexBuffer(buffer.slot());
  if (!buffer) return false;
  com_Ref<m3g_VertexArray> positions;
  float scaleBias[4];
  buffer->getPositions(positions.slot(), scaleBias);
  if (!positions) return false;
  const int32_t count = positions->getVertexCount();
  for (int32_t v = 0; v < count; ++v) {
    float p[4];
    positions->getVertex(v, &p[0], &p[1], &p[2], &p[3]);
    // One scale serves all three axes and the bias is per axis: a stored 10 with scale 0.5 and
    // bias 2 becomes 7. The fourth component is left out of this.
    for (int i = 0; i < 3; ++i) p[i] = p[i] * scaleBias[0] + scaleBias[1 + i];
    for (int i = 0; i < 4; ++i) {
      min[i] = std::min(min[i], p[i]);
      max[i] = std::max(max[i], p[i]);
    }
  }
  return count > 0;
}

bool ap_UtilsM3G::getScreenRect(m3g_Camera* camera, const m3g_Transform* matrix, m3g_Node* node,
                                const m3g_Transform* transform, ap_RectF* out) {
  float min[4], max[4];
  if (!boxCorners(node, min, max)) return false;
  float a[2], b[2];
  ap_RES::projectPointWithTransform(camera, matrix, transform, min, a);
  ap_RES::projectPointWithTransform(camera, matrix, transform, max, b);
  rectOf(a, b, out);
  return true;
}

bool ap_UtilsM3G::getNormalizedRect(m3g_Camera* camera, m3g_Node* node, ap_RectF* out) {
  float min[4], max[4];
  if (!boxCorners(node, min, max)) return false;
  float a[2], b[2];
  ap_RES::projectPoint(camera, node, min, a);
  ap_RES::projectPoint(camera, node, max, b);
  rectOf(a, b, out);
  return true;
}

// The range is only ever widened, so one range can gather several nodes; the caller sets its
// starting value.
void ap_UtilsM3G::getAnimRanges(m3g_Node* node, ap_IntRange* range) {
  if (node == nullptr) return;
  for (int32_t i = 0; i < node->getAnimationTrackCount(); ++i) {
    com_Ref<m3g_AnimationTrack> track;
    node->getAnimationTrack(i, track.slot());
    const m3g_KeyframeSequence* sequence = track ? track->getKeyframeSequence() : nullptr;
    const m3g_AnimationController* controller = track ? track->getController() : nullptr;
    // A track without both has no place on the world's clock.
    if (sequence == nullptr || controller == nullptr || sequence->times == nullptr) continue;
    // Both indexes are checked against the keyframe count because they index `times` below.
    if (sequence->validFirst >= sequence->keyframeCount || sequence->validLast >= sequence->keyframeCount) continue;
    // With a reference world time of 2000, keyframes at 0 and 1500 widen the range to take in 2000
    // and 3500. The controller's speed is not part of the sum.
    range->include(controller->referenceWorldTime + sequence->times[sequence->validFirst]);
    range->include(controller->referenceWorldTime + sequence->times[sequence->validLast]);
  }
}

void ap_UtilsM3G::collectAnimRanges(m3g_Node* node, ap_IntRange* range) {
  if (node == nullptr) return;
  if (isGroup(node))
    for (m3g_Node* child = static_cast<m3g_Group*>(node)->firstChild; child != nullptr; child = child->nextSibling)
      collectAnimRanges(child, range);
  // Only tracks attached to the nodes themselves are read, not those on a mesh's appearances or
  // vertex buffer.
  getAnimRanges(node, range);
}
