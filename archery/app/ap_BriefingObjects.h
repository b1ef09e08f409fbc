#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_IBriefing;
class ap_Pools;
class m3g_Graphics3D;
class m3g_Node;
class m3g_Particles;
class mid_DataInputStream;
class mid_DataOutputStream;

// One actor of a story: its own copy of its type's model standing at a
// placeholder of the layout, playing the page's clips by the scene time,
// then weighted idle clips, and perhaps a small particle effect.
class ap_BriefingObject : public jgp_PoolEntity {
 public:
  static constexpr int32_t ParticleCount = 75;

  ap_BriefingObject(ap_IBriefing* briefing, ap_BriefingActorData type);
  ~ap_BriefingObject() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void onTake() override;
  void onRelease() override;
  void activate(const ap_BriefingObjectData& record);
  void update();
  void render(m3g_Graphics3D* g3d);
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);

  // Index of the animation step playing at page time t: the latest start
  // at or before t, the later one of equal starts; -1 (logged) for none.
  int32_t findAnim(int32_t t) const;
  // The step with the largest start, the later one of equal starts.
  int32_t getLastAnim() const;
  // The model time of a clip dt ms after it began; -1 once a clip that
  // does not loop is over.
  int32_t clipTime(const ap_BriefingClipData& clip, int32_t dt, bool loop) const;
  // An idle choice drawn by weight, -1 when the draw falls past them.
  int32_t chooseIdle() const;

  const ap_BriefingActorData& getType() const { return m_type; }
  const ap_BriefingObjectData& getRecord() const { return m_record; }
  // Not counted.
  m3g_Node* getNode() const { return m_node; }
  m3g_Node* getPlaceholder() const { return m_placeholder; }
  m3g_Particles* getParticles() const { return m_particles; }
  const m3g_Transform& getPlaceTransform() const { return m_placeTransform; }
  const m3g_Transform& getAimTransform() const { return m_aimTransform; }
  int32_t getIdleIndex() const { return m_idleIndex; }
  int32_t getIdleStart() const { return m_idleStart; }
  int32_t getLastStart() const { return m_lastStart; }
  // The model time the node was last animated to, -1 before any.
  int32_t getPoseTime() const { return m_poseTime; }

 private:
  // The clip of the type named `name`; null when it has none.
  ap_BriefingClipData findClip(const char16_t* name) const;
  int32_t typeMs(int32_t frames) const;
  int32_t sceneMs(int32_t frames) const;
  void pose(int32_t time);
  void prepareBow();
  void setupParticles(int32_t id);

  ap_IBriefing* m_briefing;
  ap_BriefingActorData m_type;
  ap_BriefingObjectData m_record;
  m3g_Node* m_node = nullptr;
  m3g_Node* m_placeholder = nullptr;
  m3g_Transform m_placeTransform;
  m3g_Transform m_aimTransform;
  int32_t m_idleIndex = -1;
  int32_t m_idleStart = -1;
  int32_t m_lastStart = -1;
  int32_t m_poseTime = -1;
  m3g_Particles* m_particles = nullptr;
};

// Every actor of one story, eight pooled per actor type, handed out page
// by page in the page's order.
class ap_BriefingObjects : public mid_Object {
 public:
  static constexpr int32_t MaxTypes = 16;
  static constexpr int32_t PerType = 8;

  explicit ap_BriefingObjects(ap_IBriefing* briefing);
  ~ap_BriefingObjects() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void onPageActivated(const ap_BriefingPageData& page);
  void update();
  void render(m3g_Graphics3D* g3d);
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);

  // Not counted.
  ap_Pools* getPools() const { return m_pools; }
  // The active actors, pools in registration order, oldest first.
  int32_t getNumActive() const;
  // Counted; null outside.
  void getActive(ap_BriefingObject** out, int32_t index) const;

 private:
  template <class F>
  void forActive(F f) const;

  ap_Pools* m_pools = nullptr;
  // The scene whose actors these are; not counted: the scene owns this.
  ap_IBriefing* m_briefing;
};
