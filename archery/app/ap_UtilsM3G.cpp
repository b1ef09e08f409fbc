#include "ap_UtilsM3G.h"

#include <cmath>

#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Object3D.h"
#include "m3g/m3g_Transform.h"

namespace {

// The projection parameter of `point` on the line, for the segment rules.
float along(const float start[4], const float direction[4], const float point[4]) {
  float t = 0.0f;
  for (int i = 0; i < 4; ++i) t += (point[i] - start[i]) * direction[i];
  return t;
}

// The segment's point nearest to `point` by the projection rule.
void nearest(const float start[4], const float direction[4], float length, const float point[4], float out[3]) {
  float t = along(start, direction, point);
  if (t <= 0.0f) t = 0.0f;
  if (t >= length) t = length;
  for (int i = 0; i < 3; ++i) out[i] = start[i] + direction[i] * t;
}

}  // namespace

void castObject3DToNode(m3g_Node** out, m3g_Object3D* object) { com_guardedCast(out, object); }

void ap_UtilsM3G::findNode(m3g_Node** out, m3g_Object3D* root, const mid_String* name) {
  com_clear(out);
  if (root == nullptr) return;
  com_Ref<m3g_Object3D> found;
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

void ap_UtilsM3G::clearRotation(m3g_Transform* matrix) {
  float* m = matrix->m;
  m[0] = m[5] = m[10] = 1.0f;
  m[1] = m[2] = m[4] = m[6] = m[8] = m[9] = 0.0f;
  matrix->identity = 0;
}

void ap_UtilsM3G::copyRotation(const m3g_Transform* source, m3g_Transform* target) {
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) target->m[i] = source->m[i];
  target->identity = 0;
}

void ap_UtilsM3G::copyTranslation(const m3g_Transform* source, m3g_Transform* target) {
  for (int i : {3, 7, 11}) target->m[i] = source->m[i];
  target->identity = 0;
}

float ap_UtilsM3G::angleDiff(float a, float b) {
  float d = a - b;
  // Whole turns at once, so a huge angle does not loop for ever.
  if (d > 180.0f || d < -180.0f) d -= 360.0f * std::trunc(d / 360.0f);
  while (d > 180.0f) d -= 360.0f;
  while (d < -180.0f) d += 360.0f;
  return d;
}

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
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
