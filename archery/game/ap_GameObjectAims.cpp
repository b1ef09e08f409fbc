/*
 * Turns the named marker meshes of an animated model into aim points and answers searches over
 * them. Construction copies the owner's type data, then each aim record hides the meshes of its
 * name, measures them and hangs each under a group of its own. The owner passes in its current
 * transform through setTransform, which marks the cached world transforms stale; the searches and
 * picks then rebuild them on demand. The reference class at the end keeps an object, its instance
 * id and an aim key, so a holder can tell when the object was recycled. After a load, loadState
 * reads only numbers, and restorePointers must run before the reference gives out an object or
 * aim.
 */
#include "ap_GameObjectAims.h"

#include <cmath>

#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_IGameObject.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_RayIntersection.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

constexpr float DegreesPerRadian = 57.29578f;
// Auto-aim only reaches aims this far away in x/y.
constexpr float AutoAimNear = 1.0f, AutoAimFar = 70.0f;

}  // namespace

m3g_Node* ap_GameObjectAim::getNode() const { return m_node; }

const m3g_Transform& ap_GameObjectAim::getWorldTransform() {
  if (!m_valid) {
    m_valid = true;
    // The world transform is the set's transform times the path from the aim's group up to the
    // animated model's root. Animation moves that path too, so the cached value is only as fresh
    // as the last setTransform.
    m_world = m_owner->m_transform;
    m3g_Transform toEntry;
    if (m_node != nullptr && m_owner->m_animNode != nullptr) m_node->getTransformTo(m_owner->m_animNode, &toEntry);
    m_world.postMultiply(toEntry);
  }
  return m_world;
}

void ap_GameObjectAim::getWorldPosition(float out[4]) {
  // Works on a copy because transform() overwrites its argument, and the stored centre must stay
  // in the group's space.
  for (int i = 0; i < 4; ++i) out[i] = m_centre[i];
  getWorldTransform().transform(out);
}

void ap_GameObjectAim::getHalfAxes(float x[4], float y[4], float z[4]) {
  float* axes[3] = {x, y, z};
  const m3g_Transform& w = getWorldTransform();
  for (int a = 0; a < 3; ++a) {
    for (int i = 0; i < 4; ++i) axes[a][i] = 0.0f;
    // The fourth element stays 0, so the transform rotates and scales the axis but adds no
    // translation.
    axes[a][a] = m_halfExtents[a];
    w.transform(axes[a]);
  }
}

void ap_GameObjectAim::computeTransformFor(const float arrowOffset[3], const m3g_Transform& local, m3g_Transform* out) {
  m3g_Transform t = m_owner->m_transform;
  m3g_Transform toEntry;
  if (m_node != nullptr && m_owner->m_animNode != nullptr) m_node->getTransformTo(m_owner->m_animNode, &toEntry);
  t.postMultiply(toEntry);
  // The offset is applied after the aim's transform and so is measured along the aim's own axes; a
  // stuck arrow turns with the body part. A null offset means no shift.
  if (arrowOffset != nullptr) t.postTranslate(arrowOffset[0], arrowOffset[1], arrowOffset[2]);
  t.postMultiply(local);
  *out = t;
}

com_ClassInfo* ap_GameObjectAims::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectAims, mid_Object>("ap_GameObjectAims");
}
com_ClassInfo* ap_GameObjectAims::getClass() const { return getClassInfo(); }

ap_GameObjectAims::ap_GameObjectAims(ap_IGameObject* owner, int32_t entry) : m_entry(entry), m_owner(owner) {
  // Without an owner the set stays empty and has no model, so fillAimPoints returns 0 at once.
  if (owner == nullptr) return;
  m_type = owner->getTypeData();
  owner->getAnimNode(&m_animNode, entry);
  ap_gameInfo().write("Filling aim points...\n");
  for (int32_t i = 0; i < m_type.getNumAims(); ++i) fillAimPoints(m_type.getAim(i));
  ap_gameInfo().write("Calculating RCBox...\n");
  com_Ref<m3g_Node> boxMesh;
  ap_BBox::initFromNode(boxMesh.slot(), &m_box, m_animNode, u"bbox");
  // A missing box is only logged; the aims already filled stay usable.
  if (!boxMesh) {
    ap_gameInfo().write("ap_GameObjectAims(): failed to create bbox for object ").write(m_type.getName());
    ap_gameInfo().write("\n");
  }
}

ap_GameObjectAims::~ap_GameObjectAims() {
  // The aims are plain values without a destructor, so the counted groups they hold must be
  // released here.
  for (int32_t i = 0; i < m_aims.size(); ++i) com_clear(&m_aims[i].m_node);
  com_clear(&m_animNode);
}

int32_t ap_GameObjectAims::fillAimPoints(const ap_AimData& record) {
  if (m_animNode == nullptr) return 0;
  const int32_t id = ap_UtilsAlg::hash(record.getName());
  int32_t added = 0;
  // Each mesh found loses its user id, so the next find gives the next
  // mesh of that name; a name never found ends the loop.
  while (id != 0) {
    com_Ref<m3g_Object3D> found;
    m_animNode->find(id, found.slot());
    if (!found) break;
    // The node still has its user id at this point, so going on instead of leaving the loop would
    // find the same node again without end.
    if (!ap_UtilsM3G::isMesh(found.get())) {
      ap_gameError().write("ap_GameObjectAims::fillAimPoints(): ").write("Node ").write(record.getName());
      ap_gameError().write(" must be mesh in ");
      ap_gameError().write(m_type.getNumMeshes() > 0 ? m_type.getMesh(0).getScene() : u"").write("\n");
      break;
    }
    m3g_Mesh* mesh = static_cast<m3g_Mesh*>(found.get());
    mesh->userId = 0;
    // In M3G the rendering flag does not affect picking, so the hidden marker can still be hit by
    // pickAim.
    mesh->setRenderingEnable(false);
    float centre[4] = {0, 0, 0, 1};
    float half[3] = {0, 0, 0};
    float min[4], max[4];
    // The box is in the mesh's own space. With x running from -1 to 3 the centre is 1 and the half
    // extent 2. If there is no box, the aim becomes a point at the mesh's origin.
    if (ap_UtilsM3G::getBoundingBox(mesh, min, max)) {
      for (int i = 0; i < 4; ++i) centre[i] = (min[i] + max[i]) / 2.0f;
      for (int i = 0; i < 3; ++i) half[i] = (max[i] - min[i]) / 2.0f;
    }
    com_Ref<m3g_Appearance> collision;
    if (m_owner != nullptr) m_owner->getCollisionAppearance(collision.slot());
    if (collision && mesh->getSubmeshCount() > 0) mesh->setAppearance(0, collision.get());
    com_Ref<m3g_Group> group(new m3g_Group());
    m3g_Node* parent = mesh->parent;
    if (parent == nullptr || !ap_UtilsM3G::isGroup(parent)) {
      // A lone mesh as the model's root cannot be regrouped; it stays
      // where it is and is no aim.
      break;
    }
    // Keeps the mesh alive between leaving its parent and joining the group. M3G refuses to add a
    // node that still has a parent, so the removal has to come first.
    com_Ref<m3g_Mesh> hold(mesh);
    static_cast<m3g_Group*>(parent)->addChild(group.get());
    static_cast<m3g_Group*>(parent)->removeChild(mesh);
    group->addChild(mesh);
    // The group takes over the mesh's transformation and the mesh gets the identity. The marker
    // stays in place, and the box measured in mesh space is now valid in group space, which is
    // what getWorldTransform maps from.
    ap_UtilsM3G::copyTransformation(mesh, group.get());
    ap_UtilsM3G::resetTransformation(mesh);
    const int32_t at = m_aims.size();
    if (!m_aims.window(at, 0, 1)) break;
    ap_GameObjectAim& aim = m_aims[at];
    for (int i = 0; i < 4; ++i) aim.m_centre[i] = centre[i];
    for (int i = 0; i < 3; ++i) aim.m_halfExtents[i] = half[i];
    aim.m_record = record;
    aim.m_index = at;
    // The class gives its fields no initial values, so each is set here. The pointer must be null
    // before com_store, which treats the slot as already holding a counted reference.
    aim.m_node = nullptr;
    com_store(&aim.m_node, group.get());
    aim.m_owner = this;
    aim.m_valid = false;
    aim.m_world = m3g_Transform();
    ++added;
  }
  return added;
}

void ap_GameObjectAims::setTransform(const m3g_Transform& transform) {
  m_transform = transform;
  for (int32_t i = 0; i < m_aims.size(); ++i) m_aims[i].invalidate();
}

void ap_GameObjectAims::getExtent2D(const m3g_Transform& transform, float out[4]) const {
  ap_BBox::getExtent2D(m_box, transform, out);
}

ap_GameObjectAim* ap_GameObjectAims::findAim(const ap_AimData& record) {
  for (int32_t i = 0; i < m_aims.size(); ++i)
    if (m_aims[i].m_record == record) return &m_aims[i];
  return nullptr;
}

bool ap_GameObjectAims::takesPart(const ap_GameObjectAim& aim, int32_t kindBit) const {
  // An aim without a record is found by picks only.
  if (!aim.m_record) return kindBit == ap_GameObjectAim::KindPicked;
  if ((aim.m_record.getKind() & kindBit) == 0) return false;
  if (m_owner == nullptr) return true;
  // An aim tied to a part drops out of searches and picks once that part is off; -1 means it
  // belongs to no part.
  const int32_t part = m_owner->getPartIndex(aim.m_record, 0);
  return part == -1 || m_owner->isPartOn(part);
}

bool ap_GameObjectAims::findNearestAim(const ap_AimSegment& segment, ap_AimBest* best) {
  bool found = false;
  for (int32_t i = 0; i < m_aims.size(); ++i) {
    ap_GameObjectAim& aim = m_aims[i];
    if (!takesPart(aim, ap_GameObjectAim::KindSearched)) continue;
    float p[4];
    aim.getWorldPosition(p);
    const float dist = segment.flat
                           ? ap_UtilsM3G::segmentDistanceSq2D(segment.start, segment.direction, segment.length, p)
                           : ap_UtilsM3G::segmentDistance3D(segment.start, segment.direction, segment.length, p);
    const float r = aim.m_record.getRadius();
    // Dividing by the squared radius favours big aims: a squared distance of 4 scores 1 at radius
    // 2, but 4 at radius 1. A radius of 0 gives infinity or NaN, which fails the comparison below,
    // so such an aim is not chosen.
    const float score = dist / (r * r);
    if (score < best->score) {
      best->aim = &aim;
      best->score = score;
      found = true;
    }
  }
  return found;
}

bool ap_GameObjectAims::findAreaAim(const ap_AimSphere& sphere, ap_AimBest* best) {
  const int32_t n = sphere.damage;
  const float radiusSq = sphere.radiusSq;
  // Written as a negated comparison so that a NaN radius is refused too; the limit also protects
  // the division below.
  if (n < 1 || !(radiusSq >= 0.01f)) return false;
  // Chosen so that the damage falls from n at the centre to 1 at the rim. With n = 5 and radiusSq
  // = 4, k is 1: squared distance 0 gives 5, 1 gives 2.5 rounded to 3, and 4 gives 1.
  const float k = static_cast<float>(n - 1) / radiusSq;
  ap_GameObjectAim* winner = nullptr;
  int32_t most = 0;
  for (int32_t i = 0; i < m_aims.size(); ++i) {
    ap_GameObjectAim& aim = m_aims[i];
    if (!takesPart(aim, ap_GameObjectAim::KindSearched)) continue;
    float p[4];
    aim.getWorldPosition(p);
    float d2 = 0.0f;
    for (int c = 0; c < 4; ++c) d2 += (p[c] - sphere.centre[c]) * (p[c] - sphere.centre[c]);
    if (d2 > radiusSq) continue;
    const int32_t damage = static_cast<int32_t>(static_cast<float>(n) / (k * d2 + 1.0f) + 0.5f);
    if (winner == nullptr || damage > most) {
      winner = &aim;
      most = damage;
    }
  }
  if (winner == nullptr) return false;
  best->aim = winner;
  best->damage = most;
  return true;
}

float ap_GameObjectAims::findAutoAim(const m3g_Transform& view, float coneDegrees, ap_GameObjectAim** out) {
  const float c = std::cos(coneDegrees / DegreesPerRadian);
  // Elements 3 and 7 are the x and y of the view's position; 1 and 5 are those of its y axis, used
  // as the looking direction. Height is ignored throughout.
  const float vx = *view.get(3), vy = *view.get(7);
  float dx = *view.get(1), dy = *view.get(5);
  const float dl = std::sqrt(dx * dx + dy * dy);
  // A view direction with no x/y part cannot be normalised.
  if (!(dl > 0.0f)) return 0.0f;
  dx /= dl;
  dy /= dl;
  // A type without hit points would divide by zero; it counts as one.
  const int32_t hitPoints = m_type.getHitPoints() > 0 ? m_type.getHitPoints() : 1;
  ap_GameObjectAim* winner = nullptr;
  float top = 0.0f;
  for (int32_t i = 0; i < m_aims.size(); ++i) {
    ap_GameObjectAim& aim = m_aims[i];
    if (!takesPart(aim, ap_GameObjectAim::KindSearched) || aim.m_record.getDamageFactor() == 0) continue;
    float p[4];
    aim.getWorldPosition(p);
    const float x = p[0] - vx, y = p[1] - vy;
    const float d = std::sqrt(x * x + y * y);
    // The near limit also keeps d away from 0 before the division below.
    if (d < AutoAimNear || d > AutoAimFar) continue;
    const float g = (x / d) * dx + (y / d) * dy;
    if (g < c) continue;
    // Four parts add up to the score: up to 0.19 for being central in the cone, 0.01 for being
    // near, 0.4 for a fatal aim, and 0.4 times the damage factor over the hit points. A fatal aim
    // dead ahead at distance 1 with factor 50 of 100 hit points scores 0.19 + 0.01 + 0.4 + 0.2 =
    // 0.8.
    float score = (g - c) / (1.0f - c) * 0.19f + (1.0f - (d - AutoAimNear) / (AutoAimFar - AutoAimNear)) * 0.01f;
    if (aim.m_record.isFatal()) score += 0.4f;
    score += static_cast<float>(aim.m_record.getDamageFactor()) / static_cast<float>(hitPoints) * 0.4f;
    // On equal scores the later aim wins.
    if (winner == nullptr || score >= top) {
      winner = &aim;
      top = score;
    }
  }
  if (winner == nullptr) {
    *out = nullptr;
    return 0.0f;
  }
  *out = winner;
  return top * m_type.getAutoAimFactor();
}

bool ap_GameObjectAims::pickAim(m3g_RayIntersection* record, const int32_t ray[6], ap_GameObjectAim** out) {
  bool stored = false;
  for (int32_t i = 0; i < m_aims.size(); ++i) {
    ap_GameObjectAim& aim = m_aims[i];
    if (!takesPart(aim, ap_GameObjectAim::KindPicked) || aim.m_node == nullptr) continue;
    m3g_Transform t = aim.getWorldTransform();
    m3g_Transform global = *aim.m_node->getGlobalTransform(nullptr);
    if (!global.invert()) continue;
    // The inverse cancels the node's own global transform and puts the aim's world transform in
    // its place, so the pick happens where the object stands in the level. A transform that cannot
    // be inverted skips the aim.
    t.postMultiply(global);
    com_Ref<m3g_Node> hit;
    aim.m_node->pick(hit.slot(), -1, ray, record, &t);
    // Distance is 16.16 fixed point, where 0x10000 is 1.0, the segment's end; 0x8000 would be a
    // hit halfway along.
    if (hit && record != nullptr && record->distance < 0x10000) {
      *out = &aim;
      stored = true;
    }
  }
  return stored;
}

ap_GameObjectAimRef::ap_GameObjectAimRef(const ap_GameObjectAimRef& other)
    : m_id(other.m_id), m_aim(other.m_aim), m_aimIndex(other.m_aimIndex) {
  com_store(&m_object, other.m_object);
}

ap_GameObjectAimRef& ap_GameObjectAimRef::operator=(const ap_GameObjectAimRef& other) {
  com_store(&m_object, other.m_object);
  m_id = other.m_id;
  m_aim = other.m_aim;
  m_aimIndex = other.m_aimIndex;
  return *this;
}

ap_GameObjectAimRef::~ap_GameObjectAimRef() { com_clear(&m_object); }

void ap_GameObjectAimRef::reset() {
  com_clear(&m_object);
  m_id = -1;
  m_aim = nullptr;
  m_aimIndex = -1;
}

void ap_GameObjectAimRef::set(ap_GameObject* object, ap_GameObjectAim* aim) {
  com_store(&m_object, object);
  m_id = object != nullptr ? object->getId() : -1;
  m_aim = aim;
  // The key is computed while the aim is at hand, so saving needs no aim pointer. Entry 2 and
  // index 5 give 0x20005.
  m_aimIndex = object != nullptr && aim != nullptr ? ap_GameObject::encodeAimKey(aim) : -1;
}

bool ap_GameObjectAimRef::isValid() const {
  // A recycled object may be active again, but under a new id, so the activity check alone would
  // not be enough.
  return m_object != nullptr && m_object->isActive() && m_object->getId() == m_id && m_id != -1;
}

void ap_GameObjectAimRef::getObject(ap_GameObject** out) const { com_store(out, isValid() ? m_object : nullptr); }

ap_GameObjectAim* ap_GameObjectAimRef::getAim() const { return isValid() ? m_aim : nullptr; }

void ap_GameObjectAimRef::saveState(mid_DataOutputStream* out) const {
  const bool valid = isValid();
  out->writeInt(valid ? m_id : -1);
  out->writeInt(valid ? m_aimIndex : -1);
}

void ap_GameObjectAimRef::loadState(mid_DataInputStream* in) {
  // With no object held, the reference is invalid until restorePointers has run, even though its
  // id is already set.
  com_clear(&m_object);
  m_aim = nullptr;
  m_id = ap_UtilsRMS::readInt(in, -1, 0x7FFFFFFF);
  m_aimIndex = in->readInt();
}

bool ap_GameObjectAimRef::restorePointers() {
  m_aim = nullptr;
  if (m_id == -1) {
    com_clear(&m_object);
    // With no id saved, an aim index other than -1 is inconsistent and reported as a failure.
    return m_aimIndex == -1;
  }
  ap_HashContainer* table = ap_GameObject::getRestoreTable();
  com_Ref<mid_Object> found;
  if (table != nullptr) table->get(m_id, found.slot());
  com_Ref<ap_GameObject> object;
  // The table holds general objects, so the type is checked before the cast; an entry of another
  // class counts as not found.
  if (found && com_isInstance<ap_GameObject>(found.get())) com_guardedCast(object.slot(), found.get());
  com_store(&m_object, object.get());
  if (!object) return false;
  // The key is resolved against the loaded object's own aim sets, so those must exist by now. If
  // it does not resolve, the result is false but the object stays held.
  m_aim = object->decodeAimKey(m_aimIndex);
  return m_aim != nullptr;
}
