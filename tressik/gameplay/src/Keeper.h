// The goalkeeper: one skinned mesh driven by two animated skeletons (the
// left saves on one, everything else on the other), its clip clock, and the
// kinematic capsules that follow its bones in the shared Bullet world.
#pragma once

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

#include "AnimationTake.h"
#include "SkinnedKeeper.h"
#include "qv_SceneNode.h"

class BasicDemo;

// Reads the clip names (one whole line each) and the clip lines ("start
// length loop") side by side: line k of one belongs to line k of the
// other. A pair whose clip line is not three whole numbers with a loop of
// 0 or 1, or whose name is empty, is skipped with a log line naming
// `where` and the line number, so no clip enters with a made-up name or
// numbers; names or clip lines the other file lacks are skipped likewise.
void loadKeeperTake(std::istream& names, std::istream& clips, AnimationTake& take, const char* where);

class KeeperAnimations {
 public:
  // Reads "data/keeper/animation_clip_names" and "data/keeper/animation_clips"
  // (a missing file raises the storage's exception).
  KeeperAnimations(const boost::intrusive_ptr<qv::SceneNodeImpl>& mainRoot,
                   const boost::intrusive_ptr<qv::SceneNodeImpl>& leftRoot);
  // With a clip table at hand.
  KeeperAnimations(const boost::intrusive_ptr<qv::SceneNodeImpl>& mainRoot,
                   const boost::intrusive_ptr<qv::SceneNodeImpl>& leftRoot, const AnimationTake& take);

  AnimationClipName current;
  AnimationClipTime clipTime;
  AnimationTake mainTake;
  boost::intrusive_ptr<qv::SceneNodeImpl> mainSkeletonRoot;
  // The same clips as mainTake: the two differ only in the skeleton.
  AnimationTake leftTake;
  boost::intrusive_ptr<qv::SceneNodeImpl> leftSkeletonRoot;
};

class Keeper {
 public:
  // The skinned mesh is shared with the application's assets and must
  // outlive the keeper.
  Keeper(const KeeperAnimations& animations, NewSkinned* skinned, const SkinnedAnimation& mainSkeleton,
         const SkinnedAnimation& leftSkeleton);

  // Starts the clip from its beginning and points the mesh at its
  // skeleton; consumes the queued clip. A name the take lacks plays a clip
  // of length 0, which ends at the next step.
  void play(const AnimationClipName& name);
  // One frame of dt ms: moves the clip clock on; a looping clip wraps, any
  // other stops at its end and the queued clip starts (animated from the
  // next frame on); a running clip animates its skeleton. The mesh's bone
  // matrices are updated in every case.
  void update(int32_t dtMs);

  KeeperAnimations animations;
  NewSkinned* skinned;
  boost::intrusive_ptr<qv::MeshImpl> node;
  SkinnedAnimation mainSkeleton;
  SkinnedAnimation leftSkeleton;
  AnimationClipName queued;
};

// One kinematic capsule per keeper bone in the shared world, for the life
// of a game mode.
class SkeletonKinetic {
 public:
  SkeletonKinetic(NewSkinned* skinned, BasicDemo* physics, float scale);
  ~SkeletonKinetic();
  SkeletonKinetic(const SkeletonKinetic&) = delete;
  SkeletonKinetic& operator=(const SkeletonKinetic&) = delete;

  // The contact listener compares against these.
  std::vector<btRigidBody*> bodies;
  std::vector<btCollisionShape*> shapes;
  std::vector<std::unique_ptr<BoneTransform>> boneTransforms;
  BasicDemo* physics;
  float scale;
};
