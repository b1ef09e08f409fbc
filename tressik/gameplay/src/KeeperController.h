// The goalkeeper's behaviour: idle clips while nothing happens, and a save
// chosen from the ball's predicted arrival at the goal from two tables (the
// goal squares each save defends, and when it can deflect the ball).
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AnimationTake.h"

class Keeper;
class SkeletonKinetic;
class CollisionContactHanderListener;
class btRigidBody;
struct UpdateTime;

class KeeperActionSelectorData;

// Where the ball is against the keeper's plane.
struct KeeperCatchAnimationSelector {
  struct Result {
    float approachSpeed = 0;
    float sideVelocity = 0;
    float upVelocity = 0;
    float distance = 0;
    float time = 0;
    float up = 0;
    float side = 0;
  };
  Result compute() const;

  glm::vec3 keeperPosition{0.0f};
  glm::vec3 sideAxis{0.0f};
  glm::vec3 upAxis{0.0f};
  glm::vec3 ballPosition{0.0f};
  glm::vec3 ballVelocity{0.0f};
};

class KeeperActionSelectorData {
 public:
  struct TimeSegment {
    float start = 0;   // s
    float length = 0;  // s
  };

  // The save for the ball, or an empty name: none when it does not
  // approach or needs 1 s or more; else the first clip (file order) that
  // defends the predicted goal square within its deflect window, group
  // "right" for a positive side velocity, else "left".
  AnimationClipName selectAction(const KeeperCatchAnimationSelector::Result& r) const;
  // 1 to 12: rows from the top, columns from the outermost.
  static int32_t goalSquare(float side, float height);

  std::vector<std::pair<std::string, std::vector<int32_t>>> defendedSquares;
  std::map<std::string, TimeSegment> timeSegments;
  // Scene units per second squared.
  float gravity = 980.0f;
};

// "CLIP SQUARE..." lines. A line without a name, or whose squares stop at
// a token that is no whole number, keeps what parsed before; a line with
// no square at all is skipped with a log line naming `where`.
void loadKeeperActionSelectorData(std::istream& stream, KeeperActionSelectorData& data, const char* where);
// "CLIP START_MS LENGTH_MS" lines; a later line replaces an earlier one of
// the same name. A line that is not a name and two whole numbers is
// skipped with a log line.
void loadKeeperActionSelectorDataTimeSegments(std::istream& stream, KeeperActionSelectorData& data, const char* where);
// The same from files (the storage's exception when one is missing).
void loadKeeperActionSelectorData(const char* path, KeeperActionSelectorData& data);
void loadKeeperActionSelectorDataTimeSegments(const char* path, KeeperActionSelectorData& data);

class KeeperController {
 public:
  // Loads "data/keeper/squares_defended_by_animations", then
  // "data/keeper/deflect_time_for_animation.txt".
  explicit KeeperController(Keeper* keeper);
  // With tables at hand.
  KeeperController(Keeper* keeper, const KeeperActionSelectorData& data);

  // One frame of dtMs: the save choice from 0.1 s after a kick, idle
  // cycling while ready, then the keeper's clip clock.
  void update(int32_t dtMs);
  bool selectAction(const KeeperCatchAnimationSelector& selector);
  // Asks the running clip to stop at its end and queues a random idle.
  void setNextIdlePose();

  bool shotPending = false;
  bool saving = false;
  float timeSinceKick = 0;
  Keeper* keeper;
  int32_t lastIdleChange = 0;
  int32_t elapsed = 0;
  bool readyStance = false;
  KeeperActionSelectorData actionData;
  glm::vec3 ballPosition{0.0f};
  glm::vec3 ballVelocity{0.0f};
};

// How a game mode talks to the keeper.
class KeeperComponent {
 public:
  virtual void init(CollisionContactHanderListener&) {}
  virtual void update(const UpdateTime&) {}
  virtual void kicked() {}
  virtual void resetBall() {}
  virtual void reset() {}
  virtual void updateBall(const glm::vec3&, const glm::vec3&) {}
  virtual void updateBallBody(btRigidBody*) {}
  virtual void setKeeperTransform(const glm::vec3&, const glm::quat&) {}

  std::weak_ptr<Keeper> keeper;
  std::weak_ptr<KeeperController> controller;

 protected:
  // Components are members of their mode, never deleted through the base.
  ~KeeperComponent() = default;
};

class ArcadeKeeperComponent : public KeeperComponent {
 public:
  void init(CollisionContactHanderListener& listener) override { contactListener = &listener; }
  void update(const UpdateTime&) override;
  void kicked() override;
  void resetBall() override;
  void reset() override;
  void updateBall(const glm::vec3& position, const glm::vec3& velocity) override;
  void updateBallBody(btRigidBody* body) override { ballBody = body; }
  void setKeeperTransform(const glm::vec3& position, const glm::quat& orientation) override;

  btRigidBody* ballBody = nullptr;
  std::shared_ptr<SkeletonKinetic> skeletonBodies;
  CollisionContactHanderListener* contactListener = nullptr;
};

class BestshotKeeperComponent : public KeeperComponent {
 public:
  // Hides the keeper: it has no part in best-shot.
  void init(CollisionContactHanderListener&) override;
};
