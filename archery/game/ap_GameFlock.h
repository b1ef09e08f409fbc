#pragma once

#include <cstdint>

#include "ap_BBox.h"
#include "ap_GameParts.h"
#include "ap_LevelData.h"
#include "ap_Types.h"
#include "common/com_Vector.h"
#include "m3g/m3g_Transform.h"

class m3g_Graphics3D;
class m3g_Node;
class mid_Random;

// The ambient creatures of a level: butterflies, ghosts or flies that
// wander between named points of the level scene, hop along the lines
// between them, turn smoothly towards where they go and (all but the
// flies) rest a while at the points. Pure decoration: nothing meets them.
// A level without flock data, or whose set-up fails, has none and this
// does nothing.
class ap_GameFlock : public ap_GameFlockPart {
 public:
  enum Type : int32_t { Butterflies = 0, Ghosts = 1, Flies = 2 };

  struct Model {
    // Counted.
    m3g_Node* scene;
    // The node "aim" in the scene's space.
    m3g_Transform aim;
    ap_BBox box;
  };
  struct Path {
    int32_t index;
    float start[4];
    int32_t startHash;
    float end[4];
    int32_t endHash;
    // At least 0.01.
    float length;
    ap_FlockPathData data;
  };
  struct Member {
    int32_t model;
    // Index into the paths.
    int32_t path;
    // From the path's start to its end.
    bool forward;
    // Hops left before the direction is drawn again.
    int32_t legs;
    int32_t animTime;
    float position[4];
    float legStart[4];
    // Units a second.
    float velocity[4];
    // Added to the current target's z.
    float height;
    // The current target's distance from the path's start.
    float pathPosition;
    // The current hop ends at the path's end point.
    bool flying;
    // The member rests at the end point it flies to.
    bool landing;
    // Above 0 the member rests.
    int32_t restTime;
    // Degrees about the vertical axis.
    float yaw;
    float targetYaw;
    float yawSpeed;
  };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The game is not counted: it owns the flock. The generator (not
  // counted) is the application's unless one is given.
  explicit ap_GameFlock(ap_IGame* game, mid_Random* random = nullptr);
  ~ap_GameFlock() override;

  void update(int32_t dt) override;
  void render(m3g_Graphics3D* graphics) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;

  // Null when the level has no flock or its set-up failed.
  ap_FlockData getData() const { return m_data; }
  int32_t getMemberCount() const { return m_members.size(); }
  const Member& getMember(int32_t i) const { return m_members[i]; }
  Member& memberForTest(int32_t i) { return m_members[i]; }
  int32_t getPathCount() const { return m_paths.size(); }
  const Path& getPath(int32_t i) const { return m_paths[i]; }
  int32_t getModelCount() const { return m_models.size(); }
  // The target of the member's current hop.
  void getTarget(const Member& member, float out[4]) const;

 private:
  bool init();
  bool initPaths();
  bool initMembers();
  void placeMember(int32_t i, float fraction);
  void drawDirection(Member& member);
  void startHop(int32_t i);
  void steer(int32_t i, int32_t dt);
  void turn(Member& member, int32_t dt);
  void idle(Member& member, int32_t dt);
  void setIdle(Member& member);
  void choosePath(int32_t i);
  // The name hash of the path end nearer the member's position.
  int32_t nearerEnd(const Member& member) const;
  const float* nearerEndPoint(const Member& member) const;
  // Another member rests, or will at the end it flies to, at that point.
  bool endTaken(int32_t self, int32_t endHash, int32_t count) const;
  bool randomBit();
  void releaseModels();

  // Not counted.
  ap_IGame* m_game;
  mid_Random* m_random;
  ap_FlockData m_data;
  com_Vector<Model> m_models;
  com_Vector<Path> m_paths;
  com_Vector<int32_t> m_candidates;
  com_Vector<int32_t> m_pathLoad;
  com_Vector<Member> m_members;
  ap_IntRange m_flightRange;
  ap_IntRange m_idleRange;
  ap_IntRange m_legsRange;
  float m_maxSpeed = 0.0f;
  float m_maxAcceleration = 0.0f;
  ap_FloatRange m_hopRange;
  float m_arrivalMargin = 0.0f;
  ap_FloatRange m_heightRange;
  float m_crowdRadius = 0.0f;
  float m_maxTurnSpeed = 0.0f;
  float m_maxTurnAcceleration = 0.0f;
};
