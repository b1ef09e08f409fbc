#pragma once

#include <cstdint>

#include "ap_BBox.h"
#include "ap_LevelData.h"
#include "common/com_Vector.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_GameObject;
class ap_GameObjectAim;
class ap_DebugLines;
class ap_GameObjectAims;
class ap_IGameObject;
class m3g_Group;
class m3g_Node;
class m3g_RayIntersection;
class mid_DataInputStream;
class mid_DataOutputStream;

// A segment the collision grid tests aim points against: `direction` is a
// unit vector, and with `flat` only x and y count.
struct ap_AimSegment {
  float start[4] = {0, 0, 0, 1};
  float direction[4] = {0, 0, 0, 0};
  float length = 0.0f;
  bool flat = false;
};

// A blast: damage `damage` at `centre`, falling off to 1 at the squared
// radius.
struct ap_AimSphere {
  float centre[4] = {0, 0, 0, 1};
  float radiusSq = 0.0f;
  int32_t damage = 0;
};

// The best aim of a search and its score (nearest) or damage (area). A
// search only replaces it by a better one, so one record runs over many
// objects.
struct ap_AimBest {
  ap_GameObjectAim* aim = nullptr;
  float score = 3.4028235e38f;
  int32_t damage = 0;
};

// One aim point: a hidden marker mesh hung under a group of its own, kept
// as an oriented box in that group's space whose world transform follows
// the animated model. A value inside its aim set's list; its address stays
// fixed once the set is filled.
class ap_GameObjectAim {
 public:
  enum : int32_t { KindSearched = 1, KindPicked = 2 };

  // Cached until the set's next setTransform.
  const m3g_Transform& getWorldTransform();
  void getWorldPosition(float out[4]);
  // The world half axes x, y and z (fourth element 0).
  void getHalfAxes(float x[4], float y[4], float z[4]);
  // Where an arrow stuck in this aim is drawn: the aim's place, moved by
  // the arrow's own offset (three floats the arrow keeps), times `local`.
  // Not cached.
  void computeTransformFor(const float arrowOffset[3], const m3g_Transform& local, m3g_Transform* out);
  void invalidate() { m_valid = false; }
  // Into debug line list 1: the oriented box of the aim's place and a cross
  // of a fifth of its radius. Debug configurations only.
  void drawDebug(ap_DebugLines* lines);

  ap_AimData getRecord() const { return m_record; }
  int32_t getIndex() const { return m_index; }
  ap_GameObjectAims* getOwner() const { return m_owner; }
  // Not counted.
  m3g_Node* getNode() const;
  const float* getCentre() const { return m_centre; }
  const float* getHalfExtents() const { return m_halfExtents; }

 private:
  float m_centre[4];
  float m_halfExtents[3];
  ap_AimData m_record;
  int32_t m_index;
  // Counted; released by the set.
  m3g_Group* m_node;
  // Not counted: the set owns its aims.
  ap_GameObjectAims* m_owner;
  bool m_valid;
  m3g_Transform m_world;

  friend class ap_GameObjectAims;
};

// The aim points of one animation entry of a game object, and the box of
// its "bbox" mesh.
class ap_GameObjectAims : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Finds, hides and regroups the aim meshes of entry `entry`'s model.
  // The owner is not counted: it owns its aim sets.
  ap_GameObjectAims(ap_IGameObject* owner, int32_t entry);
  ~ap_GameObjectAims() override;

  // The meshes named like the record; the number of aims added.
  int32_t fillAimPoints(const ap_AimData& record);
  // The object's world transform (times the entry's aim offset); every
  // aim's cached transform becomes stale.
  void setTransform(const m3g_Transform& transform);
  const m3g_Transform& getTransform() const { return m_transform; }
  void getExtent2D(const m3g_Transform& transform, float out[4]) const;
  void getExtent2D(float out[4]) const { getExtent2D(m_transform, out); }
  // The box's size.
  float getValue() const { return m_box.getSize(); }
  const ap_BBox& getBox() const { return m_box; }

  // Nearest aim to a segment, scored as squared distance over radius
  // squared; true when one of these aims became `best`.
  bool findNearestAim(const ap_AimSegment& segment, ap_AimBest* best);
  // The aim a blast hurts most; `best` gets it and its damage.
  bool findAreaAim(const ap_AimSphere& sphere, ap_AimBest* best);
  // The score of the aim the view points at best within the cone, times
  // the type's factor; 0 when none.
  float findAutoAim(const m3g_Transform& view, float coneDegrees, ap_GameObjectAim** out);
  // The pickable aim the segment (two 16.16 points) hits nearer than 1.0
  // along `record`; the last such aim wins.
  bool pickAim(m3g_RayIntersection* record, const int32_t ray[6], ap_GameObjectAim** out);

  // Every aim's debug box and cross (debug configurations only).
  void drawDebugAims(ap_DebugLines* lines);
  int32_t getCount() const { return m_aims.size(); }
  ap_GameObjectAim* getAim(int32_t i) { return i >= 0 && i < m_aims.size() ? &m_aims[i] : nullptr; }
  // The first aim of that record, or null.
  ap_GameObjectAim* findAim(const ap_AimData& record);
  int32_t getEntryIndex() const { return m_entry; }
  ap_IGameObject* getOwner() const { return m_owner; }

 private:
  // Takes part in the searches (kind bit 1) or picks (bit 2): the kind
  // has the bit and its part is none or still shown.
  bool takesPart(const ap_GameObjectAim& aim, int32_t kindBit) const;

  com_Vector<ap_GameObjectAim> m_aims;
  int32_t m_entry;
  ap_ObjectTypeData m_type;
  ap_BBox m_box;
  // Counted.
  m3g_Node* m_animNode = nullptr;
  m3g_Transform m_transform;
  ap_IGameObject* m_owner;

  friend class ap_GameObjectAim;
};

// A reference to an object and one of its aim points that notices the
// object's return to its pool: the object's instance id is kept with it,
// and a recycled object has a new one. Saved as ids and resolved after a
// load. Copying shares the counted object.
class ap_GameObjectAimRef {
 public:
  ap_GameObjectAimRef() = default;
  ap_GameObjectAimRef(const ap_GameObjectAimRef& other);
  ap_GameObjectAimRef& operator=(const ap_GameObjectAimRef& other);
  ~ap_GameObjectAimRef();

  // The empty reference; the held object is dropped.
  void reset();
  void set(ap_GameObject* object, ap_GameObjectAim* aim);
  // Counted; null unless the reference is valid: a dead or recycled
  // object is never handed out.
  void getObject(ap_GameObject** out) const;
  // Null unless valid.
  ap_GameObjectAim* getAim() const;
  // The object is still taken from its pool with the id it had when set.
  bool isValid() const;
  int32_t getId() const { return m_id; }
  int32_t getAimIndex() const { return m_aimIndex; }

  void saveState(mid_DataOutputStream* out) const;
  void loadState(mid_DataInputStream* in);
  // After every object was loaded: true when the saved object and aim
  // were found (or nothing was saved).
  bool restorePointers();

 private:
  // Counted.
  ap_GameObject* m_object = nullptr;
  int32_t m_id = -1;
  // Not counted; only read while the object is valid.
  ap_GameObjectAim* m_aim = nullptr;
  int32_t m_aimIndex = -1;
};
