/*
 * Loads the keeper's clip table, plays clips on one of two skeletons, and mirrors the bones as
 * collision bodies. Names and clip ranges come from two files paired line by line and end up in a
 * take for each side. Starting a clip sets the current name, clip time and skinned animation
 * together, and each update advances that time, poses the matching skeleton root and then updates
 * the skin. The collision part is separate: it makes one kinematic capsule per bone and owns the
 * Bullet objects it creates.
 */
#include "Keeper.h"

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "BasicDemo.h"
#include "MotionStates.h"
#include "StreamDataFile.h"
#include "tressik_Log.h"

namespace {

const char kClipNames[] = "data/keeper/animation_clip_names";
const char kClips[] = "data/keeper/animation_clips";

// A whole decimal number in 32 bits, and the rest of the text after it.
bool wholeNumber(const char*& p, int32_t& out) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success. The range test also refuses
  // values such as 3000000000, which fit a long long but not 32 bits. p moves only on success.
  errno = 0;
  const long long v = std::strtoll(p, &end, 10);
  if (end == p || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  p = end;
  return true;
}

bool parseClip(const std::string& line, AnimationClipParams& clip) {
  const char* p = line.c_str();
  int32_t loop = 0;
  // "0 30 1" gives start 0, length 30, looping; a loop of 2 or trailing text is refused. The clip
  // may be partly filled on failure, so the caller must discard it.
  if (!wholeNumber(p, clip.start) || !wholeNumber(p, clip.length) || !wholeNumber(p, loop)) return false;
  if (loop != 0 && loop != 1) return false;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return false;
  clip.loop = loop != 0;
  return true;
}

}  // namespace

void loadKeeperTake(std::istream& names, std::istream& clips, AnimationTake& take, const char* where) {
  LinesIterator name(names), clip(clips), end;
  // Runs until both inputs end, so surplus lines in either one are reported too.
  for (int line = 1; name != end || clip != end; ++line) {
    if (name == end || clip == end) {
      tressik::log_e("%s:%d: no %s for this line; skipped\n", where, line, name == end ? "name" : "clip");
    } else {
      AnimationClipParams params;
      if (name->empty())
        tressik::log_e("%s:%d: empty clip name; skipped\n", where, line);
      else if (!parseClip(*clip, params))
        tressik::log_e("%s:%d: clip \"%s\" is not \"START LENGTH LOOP\"; skipped\n", where, line, name->c_str());
      else
        take.add(*name, params);
    }
    // Both sides advance even after a skipped line, which keeps later names paired with their own
    // clips. The tests avoid stepping past the end of the shorter input.
    if (name != end) ++name;
    if (clip != end) ++clip;
  }
}

KeeperAnimations::KeeperAnimations(const boost::intrusive_ptr<qv::SceneNodeImpl>& mainRoot,
                                   const boost::intrusive_ptr<qv::SceneNodeImpl>& leftRoot)
    : mainSkeletonRoot(mainRoot), leftSkeletonRoot(leftRoot) {
  StreamDataFile names(kClipNames);
  StreamDataFile clips(kClips);
  loadKeeperTake(*names.stream, *clips.stream, mainTake, kClips);
  // The files are parsed once; both sides start with the same clips and differ in the skeleton
  // root they drive.
  leftTake = mainTake;
}

KeeperAnimations::KeeperAnimations(const boost::intrusive_ptr<qv::SceneNodeImpl>& mainRoot,
                                   const boost::intrusive_ptr<qv::SceneNodeImpl>& leftRoot, const AnimationTake& take)
    : mainTake(take), mainSkeletonRoot(mainRoot), leftTake(take), leftSkeletonRoot(leftRoot) {}

Keeper::Keeper(const KeeperAnimations& animations, NewSkinned* skinned, const SkinnedAnimation& mainSkeleton,
               const SkinnedAnimation& leftSkeleton)
    : animations(animations),
      skinned(skinned),
      node(skinned->node),
      mainSkeleton(mainSkeleton),
      leftSkeleton(leftSkeleton) {}

void Keeper::play(const AnimationClipName& name) {
  animations.current = name;
  // Any group other than "left" plays on the main skeleton.
  const bool left = name.group == "left";
  const AnimationTake& take = left ? animations.leftTake : animations.mainTake;
  animations.clipTime = AnimationClipTime(take.getClip(name.clip.c_str()));
  skinned->animation = left ? leftSkeleton : mainSkeleton;
  queued.clip.clear();
}

void Keeper::update(int32_t dtMs) {
  if (animations.clipTime.advance(dtMs)) {
    // play clears queued, so it is handed a temporary copy instead of a reference to queued
    // itself. The new clip first poses its root on the next update, because this branch does not
    // animate.
    if (!queued.empty()) play(AnimationClipName(queued));
  } else {
    const boost::intrusive_ptr<qv::SceneNodeImpl>& root =
        animations.current.group == "left" ? animations.leftSkeletonRoot : animations.mainSkeletonRoot;
    if (root) root->animate(animations.clipTime.position());
  }
  skinned->update();
}

SkeletonKinetic::SkeletonKinetic(NewSkinned* skinned, BasicDemo* physics, float scale)
    : boneTransforms(makeBoneTransforms(skinned)), physics(physics), scale(scale) {
  for (const std::unique_ptr<BoneTransform>& bone : boneTransforms) {
    // Bullet's height excludes the end caps, so the capsule is 60 + 2 * 20 = 100 long on the x
    // axis before scaling.
    btCollisionShape* shape = new btCapsuleShapeX(20.0f, 60.0f);
    shape->setLocalScaling(btVector3(scale, scale, scale));
    auto* motion = new KineticMotionState(bone.get(), scale);
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, motion, shape);
    auto* body = new btRigidBody(info);
    // With mass 0 and this flag, Bullet takes the body's position from its motion state instead of
    // simulating it.
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // A sleeping kinematic body would stop reading its motion state and no longer follow the bone.
    body->setActivationState(DISABLE_DEACTIVATION);
    physics->getDynamicsWorld()->addRigidBody(body);
    bodies.push_back(body);
    shapes.push_back(shape);
  }
}

SkeletonKinetic::~SkeletonKinetic() {
  // Bodies leave the world before anything they point to is freed, so the physics world must still
  // exist here. Motion states hold raw bone pointers and therefore go before the bones. The bodies
  // come last because the first loop still needs them to reach their motion states.
  for (btRigidBody* body : bodies) {
    physics->getDynamicsWorld()->removeCollisionObject(body);
    delete body->getMotionState();
  }
  boneTransforms.clear();
  for (btCollisionShape* shape : shapes) delete shape;
  for (btRigidBody* body : bodies) delete body;
}
