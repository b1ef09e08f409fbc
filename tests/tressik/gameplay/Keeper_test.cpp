// The keeper's clips on its two skeletons: the clip clock frame by frame,
// the queued clip, the clip tables' lines, the skeleton's bone limit, and
// the capsules that follow the bones in the shared world.
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "BasicDemo.h"
#include "GameplayTestWorld.h"
#include "Keeper.h"
#include "ozm_Error.h"

namespace {

using gameplay_test::CodeSkeleton;

// A skeleton root that notes the times it is animated at.
class RecordingRoot : public qv::SetImpl {
 public:
  // Notes the time first and then hands it on, so the skeleton still animates as a plain set and
  // the recording changes nothing.
  int32_t animateImpl(int32_t worldTime) override {
    times.push_back(worldTime);
    return qv::SetImpl::animateImpl(worldTime);
  }
  std::vector<int32_t> times;
};

// A clip's numbers are start, length and loop flag, with times in milliseconds. The names differ
// from one another except "once", entered twice on purpose: a lookup has to return the first, 2000
// and 300, not 9000 and 50.
AnimationTake clipTable() {
  AnimationTake take;
  take.add("loop", AnimationClipParams{1000, 500, true});
  take.add("once", AnimationClipParams{2000, 300, false});
  take.add("backwards", AnimationClipParams{3000, -400, false});
  take.add("still loop", AnimationClipParams{4000, 0, true});
  take.add("short", AnimationClipParams{0, 100, false});
  take.add("next", AnimationClipParams{500, 200, true});
  take.add("once", AnimationClipParams{9000, 50, false});
  return take;
}

// A keeper over two recording skeletons of two bones each.
struct KeeperScene {
  // The order matters. The bones must hang under their roots and have their places before the
  // SkinnedAnimation records are made, because the records take the bind pose from them. The
  // recorded times are cleared last, so a test sees only the times its own calls caused.
  KeeperScene() : main(new RecordingRoot()), left(new RecordingRoot()) {
    mainBones = bonesUnder(main, 0.0f);
    leftBones = bonesUnder(left, 50.0f);
    mainRecord = SkinnedAnimation(main, mainBones);
    leftRecord = SkinnedAnimation(left, leftBones);
    skinned.reset(new NewSkinned(mainRecord, 1));
    skinned->node = new qv::MeshImpl();
    keeper.reset(new Keeper(KeeperAnimations(main, left, clipTable()), skinned.get(), mainRecord, leftRecord));
    main->times.clear();
    left->times.clear();
  }
  // Gives the root two bones at x and x + 10, both at z 100. The left skeleton starts at x 50, so
  // a mix-up of the two bind poses shows as an offset of 50.
  static qv::SceneNodeArray bonesUnder(const boost::intrusive_ptr<RecordingRoot>& root, float x) {
    qv::SceneNodeArray bones;
    bones.allocate(2);
    for (int i = 0; i < 2; ++i) {
      boost::intrusive_ptr<qv::SetImpl> bone(new qv::SetImpl());
      bone->setTranslation(x + 10.0f * float(i), 0, 100);
      root->addChild(bone);
      bones[i] = bone;
    }
    return bones;
  }
  // The times animated since the last look.
  std::vector<int32_t> taken(const boost::intrusive_ptr<RecordingRoot>& root) {
    // Swapping with an empty vector returns the times and clears the record in one step, so each
    // look covers just the updates since the last one.
    std::vector<int32_t> t;
    t.swap(root->times);
    return t;
  }

  boost::intrusive_ptr<RecordingRoot> main, left;
  qv::SceneNodeArray mainBones, leftBones;
  SkinnedAnimation mainRecord, leftRecord;
  std::unique_ptr<NewSkinned> skinned;
  // Declared after skinned because the keeper is given its raw pointer: members are destroyed in
  // reverse order, so the keeper goes before the mesh it points to.
  std::unique_ptr<Keeper> keeper;
};

using Times = std::vector<int32_t>;

TEST(ClipClock, ALoopingClipWrapsByTheRemainderEvenOverWholeCycles) {
  KeeperScene s;
  s.keeper->play(AnimationClipName{"keeper_idle", "loop"});
  s.keeper->update(200);
  EXPECT_EQ(s.taken(s.main), Times{1200});
  // 200 + 450 = 650 passes the length of 500, and the remainder 150 is added to the start: 1000 +
  // 150 = 1150.
  s.keeper->update(450);
  EXPECT_EQ(s.taken(s.main), Times{1150});
  // 150 + 1100 = 1350 less two cycles of 500 leaves 350 by plain sums, but the clock is checked at
  // 250.
  s.keeper->update(1100);  // two whole cycles and 100 ms
  EXPECT_EQ(s.taken(s.main), Times{1250});
  EXPECT_EQ(s.keeper->animations.clipTime.time, 250);
  EXPECT_TRUE(s.taken(s.left).empty());
}

TEST(ClipClock, AClipThatDoesNotLoopStopsAtItsEndKeepingTheOvershoot) {
  KeeperScene s;
  s.keeper->play(AnimationClipName{"right", "once"});
  s.keeper->update(250);
  EXPECT_EQ(s.taken(s.main), Times{2250}) << "the first of two equal names counts";
  // 250 + 100 = 350 passes the length of 300: the time is held at 300 and the 50 beyond it goes to
  // overshoot. Later updates leave the held time alone.
  s.keeper->update(100);
  EXPECT_TRUE(s.taken(s.main).empty()) << "the frame that ends it animates nothing";
  EXPECT_EQ(s.keeper->animations.clipTime.time, 300);
  EXPECT_EQ(s.keeper->animations.clipTime.overshoot, 50);
  s.keeper->update(40);
  EXPECT_EQ(s.keeper->animations.clipTime.time, 300);
  EXPECT_TRUE(s.taken(s.main).empty());
}

TEST(ClipClock, ANegativeLengthRunsBackwardsFromTheStart) {
  KeeperScene s;
  s.keeper->play(AnimationClipName{"right", "backwards"});
  // The clock itself still counts up; only the animated time falls from the start: 3000 - 100 =
  // 2900, then 3000 - 350 = 2650. The end is judged by the size of the length, so 450 stops at 400
  // with 50 over.
  s.keeper->update(100);
  s.keeper->update(250);
  EXPECT_EQ(s.taken(s.main), (Times{2900, 2650}));
  s.keeper->update(100);
  EXPECT_EQ(s.keeper->animations.clipTime.time, 400);
  EXPECT_EQ(s.keeper->animations.clipTime.overshoot, 50);
  EXPECT_TRUE(s.taken(s.main).empty());
}

TEST(ClipClock, AQueuedClipStartsWhenTheClipStops) {
  KeeperScene s;
  s.keeper->play(AnimationClipName{"keeper_idle", "short"});
  s.keeper->queued = AnimationClipName{"keeper_idle", "next"};
  // "short" lasts 100, so this update ends it and starts the queued clip in the same call. The new
  // clip begins at 0; the 50 left over is not carried into it, which is why the next update of 50
  // animates 500 + 50 = 550.
  s.keeper->update(150);
  EXPECT_EQ(s.keeper->animations.current.clip, "next");
  EXPECT_EQ(s.keeper->animations.clipTime.time, 0);
  EXPECT_TRUE(s.keeper->queued.empty()) << "playing it consumed it";
  EXPECT_TRUE(s.taken(s.main).empty());
  s.keeper->update(50);
  EXPECT_EQ(s.taken(s.main), Times{550});
}

TEST(ClipClock, StopAtEndEndsALoopingClipAtItsNextEnd) {
  KeeperScene s;
  s.keeper->play(AnimationClipName{"keeper_idle", "loop"});
  s.keeper->update(300);
  // The flag does not cut the clip short. At 300 + 100 = 400 the loop still runs; the next 150
  // reaches 550, past the length of 500, and there the queued clip starts where the loop would
  // otherwise have wrapped to 50.
  s.keeper->animations.clipTime.stopAtEnd = true;
  s.keeper->queued = AnimationClipName{"keeper_idle", "next"};
  s.keeper->update(100);
  EXPECT_EQ(s.keeper->animations.current.clip, "loop");
  s.keeper->update(150);
  EXPECT_EQ(s.keeper->animations.current.clip, "next");
  EXPECT_FALSE(s.keeper->animations.clipTime.stopAtEnd) << "playing resets it";
}

// A length of zero has no remainder to wrap by, so the loop flag must not lead to a division: the
// clip counts as ended at the first update, and the queued clip takes over from time 0.
TEST(ClipClock, ALoopingClipOfLengthZeroStopsAtOnce) {
  KeeperScene s;
  s.keeper->play(AnimationClipName{"keeper_idle", "still loop"});
  s.keeper->queued = AnimationClipName{"keeper_idle", "loop"};
  s.keeper->update(30);
  EXPECT_EQ(s.keeper->animations.current.clip, "loop");
  EXPECT_EQ(s.keeper->animations.clipTime.time, 0);
}

TEST(ClipClock, AMissingNamePlaysNothingAndEndsAtOnce) {
  KeeperScene s;
  s.keeper->play(AnimationClipName{"keeper_idle", "no such clip"});
  // The whole 10 ms turns up as overshoot, so a name that is not found acts as a clip of length
  // zero and no skeleton is animated at a made-up time.
  s.keeper->update(10);
  EXPECT_TRUE(s.taken(s.main).empty());
  EXPECT_EQ(s.keeper->animations.clipTime.overshoot, 10);
}

TEST(ClipClock, TheLeftGroupAnimatesTheLeftSkeletonWhichTheMeshThenFollows) {
  KeeperScene s;
  s.keeper->play(AnimationClipName{"left", "loop"});
  // The mesh changes skeleton inside play(), before any update, so a frame drawn straight after
  // play() already uses the bones of the new group.
  EXPECT_EQ(s.skinned->animation.root, s.left);
  s.keeper->update(100);
  EXPECT_EQ(s.taken(s.left), Times{1100});
  EXPECT_TRUE(s.taken(s.main).empty());
  // Bone matrices are taken against each skeleton's own bind pose: the
  // left bones, 50 to the side, still give no offset while unmoved.
  const float* m = s.skinned->animation.boneMatrices[0]->elements();
  // Element 12 is the x translation. Measured against the main skeleton's bind pose, the left bone
  // would give about 50 here.
  EXPECT_NEAR(m[12], 0.0f, 1e-4f);
  s.keeper->play(AnimationClipName{"keeper_idle", "loop"});
  EXPECT_EQ(s.skinned->animation.root, s.main);
}

TEST(NewSkinned, BoneMatricesCarryABonesMoveFromItsBindPose) {
  KeeperScene s;
  // Moved after the scene took its bind pose at (10, 0, 100). The new place (17, 3, 100) therefore
  // leaves an offset of (7, 3, 0), which elements 12 to 14 must hold.
  s.mainBones[1]->setTranslation(10.0f + 7.0f, 3.0f, 100.0f);
  s.keeper->play(AnimationClipName{"keeper_idle", "loop"});
  s.skinned->update();
  s.skinned->animation.boneMatrices[1]->materialize();
  const float* m = s.skinned->animation.boneMatrices[1]->elements();
  EXPECT_NEAR(m[12], 7.0f, 1e-4f);
  EXPECT_NEAR(m[13], 3.0f, 1e-4f);
  EXPECT_NEAR(m[14], 0.0f, 1e-4f);
}

// ---- the skeleton's size -----------------------------------------------------------------------

TEST(SkinnedAnimation, TwentyFiveBonesAreTakenAndTwentySixRefusedWithAMessage) {
  CodeSkeleton fits(25);
  EXPECT_NO_THROW(SkinnedAnimation(fits.root, fits.bones));
  CodeSkeleton tooMany(26);
  // The capture starts before the constructor runs, since the message is written to stderr as well
  // as the exception being thrown. It is read after the catch, so it is collected on both paths.
  testing::internal::CaptureStderr();
  try {
    SkinnedAnimation refused(tooMany.root, tooMany.bones);
    ADD_FAILURE() << "26 bones were taken";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("26 bones"), std::string::npos) << said;
  EXPECT_NE(said.find("at most 25"), std::string::npos) << said;
}

// ---- the clip table's lines ----------------------------------------------------------------

TEST(KeeperTake, PairsNamesWithClipLinesAndSkipsLinesThatDoNotParse) {
  std::istringstream names("a\n\nc\nd\ne\nready idle 01\r\nf\ng\n");
  std::istringstream clips("0 100 1\n5 5 0\n7 x 0\n10 20 2\n30 40 0 more\n50 -60 0\r\n1 2\n");
  AnimationTake take;
  testing::internal::CaptureStderr();
  loadKeeperTake(names, clips, take, "clips");
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(take.names, (std::vector<std::string>{"a", "ready idle 01"}));
  EXPECT_EQ(take.clips[1].start, 50);
  EXPECT_EQ(take.clips[1].length, -60);
  EXPECT_FALSE(take.clips[1].loop);
  EXPECT_TRUE(take.clips[0].loop);
  for (const char* where : {"clips:2:", "clips:3:", "clips:4:", "clips:5:", "clips:7:", "clips:8:"})
    EXPECT_NE(said.find(where), std::string::npos) << where << " in " << said;
  EXPECT_EQ(said.find("clips:6:"), std::string::npos) << said;
}

TEST(KeeperAnimations, ReadsTheClipFilesIntoBothTakes) {
  gameplay_test::DataFolder data;
  data.write("data/keeper/animation_clip_names", "stand idle\nready idle 01\n");
  data.write("data/keeper/animation_clips", "0 2000 1\n2100 500 0\n");
  CodeSkeleton a(1), b(1);
  // Given no take, the constructor reads the two files itself, so both must be written before this
  // line.
  KeeperAnimations animations(a.root, b.root);
  EXPECT_EQ(animations.mainTake.names, (std::vector<std::string>{"stand idle", "ready idle 01"}));
  EXPECT_EQ(animations.leftTake.names, animations.mainTake.names);
  EXPECT_EQ(animations.leftTake.getClip("ready idle 01").start, 2100);
  EXPECT_EQ(animations.mainSkeletonRoot, a.root);
  EXPECT_EQ(animations.leftSkeletonRoot, b.root);
}

// ---- the capsules ----------------------------------------------------------------------------

TEST(SkeletonKinetic, ACapsuleFollowsEachBoneAtAHundredthOfItsPlace) {
  CodeSkeleton skeleton(3);
  std::unique_ptr<NewSkinned> skinned = gameplay_test::skinnedOver(skeleton);
  // The drawn keeper stands at (300, 50, 0) turned a quarter about z.
  skinned->node->setTranslation(300, 50, 0);
  skinned->node->setOrientation(90, 0, 0, 1);
  uint64_t now = 0;
  // The demo reads its time through a lambda that refers to now, so now is declared first and
  // outlives it. Time stands still until the test adds to it.
  BasicDemo demo(0.01f, nullptr, true);
  demo.setClock([&now] { return now; });
  demo.initPhysics(nullptr);
  {
    // The inner block ends the kinetic's life while the demo lives on, so the count of 0 after it
    // shows that the destructor takes its bodies out of the shared world.
    SkeletonKinetic kinetic(skinned.get(), &demo, 0.01f);
    ASSERT_EQ(kinetic.bodies.size(), 3u);
    EXPECT_EQ(demo.getDynamicsWorld()->getNumCollisionObjects(), 3);
    // Moved after the bodies were made, so only following the bone can give the right place. (20,
    // 40, 60) turns to (-40, 20, 60), moves to (260, 70, 60) and scales to (2.6, 0.7, 0.6).
    skeleton.bones[2]->setTranslation(20, 40, 60);
    now += 40000;
    demo.update();
    for (int i = 0; i < 3; ++i) {
      float x = 0, y = 0, z = 0;
      skeleton.bones[i]->getTranslation(&x, &y, &z);
      // A quarter turn about z takes (x, y) to (-y, x).
      const btVector3 origin = kinetic.bodies[size_t(i)]->getWorldTransform().getOrigin();
      EXPECT_NEAR(origin.x(), (300 - y) * 0.01f, 1e-5f) << i;
      EXPECT_NEAR(origin.y(), (50 + x) * 0.01f, 1e-5f) << i;
      EXPECT_NEAR(origin.z(), z * 0.01f, 1e-5f) << i;
      const btMatrix3x3& basis = kinetic.bodies[size_t(i)]->getWorldTransform().getBasis();
      // Bullet's basis is indexed by row and then column, so this is the y part of the turned x
      // axis: the sine of 90 degrees.
      EXPECT_NEAR(basis[1][0], 1.0f, 1e-5f) << "x turns into y";
      EXPECT_TRUE(kinetic.bodies[size_t(i)]->isKinematicObject());
      // Bullet stops asking a sleeping kinematic body for its new place, so a capsule that fell
      // asleep would stay behind its bone.
      EXPECT_EQ(kinetic.bodies[size_t(i)]->getActivationState(), DISABLE_DEACTIVATION);
    }
    const auto* capsule = static_cast<const btCapsuleShapeX*>(kinetic.shapes[0]);
    EXPECT_NEAR(capsule->getRadius(), 0.2f, 1e-6f);
    // Bullet's half height leaves out the round caps: 0.3 + 0.2 makes 0.5 from the centre to each
    // tip, along x.
    EXPECT_NEAR(capsule->getHalfHeight(), 0.3f, 1e-6f);
  }
  EXPECT_EQ(demo.getDynamicsWorld()->getNumCollisionObjects(), 0);
}

}  // namespace
