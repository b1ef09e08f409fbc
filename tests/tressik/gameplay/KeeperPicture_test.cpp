// The keeper of the data set drawn by the game's own skinning program in
// the TV window: its pixels move between two clip times, and the capsules
// in the shared world stand where its bones are.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BasicDemo.h"
#include "GameplayWindow.h"
#include "Keeper.h"
#include "qv_ClassId.h"
#include "qv_Storage.h"

namespace {

const std::string kData = KOLVIRT_DATA_DIR;

using gameplay_test::differingPixels;
using gameplay_test::draw;
using gameplay_test::Pixels;
using gameplay_test::writePng;

testing::Environment* const g_window = testing::AddGlobalTestEnvironment(new gameplay_test::Window());

// Pixels away from the scene's background colour (40, 40, 48).
int keeperPixels(const Pixels& p) {
  int count = 0;
  for (size_t i = 0; i < p.size(); i += 4)
    if (std::abs(p[i] - 40) + std::abs(p[i + 1] - 40) + std::abs(p[i + 2] - 48) > 24) ++count;
  return count;
}

struct DataKeeper {
  DataKeeper() {
    // The scene names its textures relative to the data folder.
    previous = std::filesystem::current_path();
    std::filesystem::current_path(kData + "/data");
    world = qv::StorageImpl::instance()->getScene("keeper.qv");
    if (!world) return;
    qv::QVBaseArray found;
    world->findAll(qv::O3D_SkinnedMesh, found);
    if (found.length() == 0) return;
    source = static_cast<qv::SkinnedMeshImpl*>(found[0].get());
    record = SkinnedAnimation(source->getSkeleton(), getBones(*source));
    skinned = makeSkinned(*source, record);
    // Only the game's mesh draws.
    source->setRenderingEnable(false);
    world->addChild(skinned->node);
    std::ifstream names(kData + "/data/keeper/animation_clip_names");
    std::ifstream clips(kData + "/data/keeper/animation_clips");
    AnimationTake take;
    loadKeeperTake(names, clips, take, "animation_clips");
    keeper.reset(new Keeper(KeeperAnimations(record.root, record.root, take), skinned.get(), record, record));
  }
  ~DataKeeper() { std::filesystem::current_path(previous); }

  std::filesystem::path previous;
  boost::intrusive_ptr<qv::SceneImpl> world;
  boost::intrusive_ptr<qv::SkinnedMeshImpl> source;
  SkinnedAnimation record;
  std::unique_ptr<NewSkinned> skinned;
  std::unique_ptr<Keeper> keeper;
};

TEST(KeeperPicture, TheDrawnKeeperMovesBetweenTwoClipTimes) {
  DataKeeper k;
  ASSERT_TRUE(k.keeper) << "keeper.qv of " << kData;
  ASSERT_EQ(k.record.bones.length(), 17);
  k.keeper->play(AnimationClipName{"keeper_idle", "stand idle"});
  k.keeper->update(0);
  const Pixels standing = draw(k.world.get());
  k.keeper->play(AnimationClipName{"right", "save_low"});
  k.keeper->update(600);
  const Pixels diving = draw(k.world.get());
  writePng(std::string(KEEPER_SHOTS_DIR) + "/keeper-standing.png", standing);
  writePng(std::string(KEEPER_SHOTS_DIR) + "/keeper-diving.png", diving);
  EXPECT_GT(keeperPixels(standing), 5000);
  EXPECT_GT(keeperPixels(diving), 5000);
  EXPECT_GT(differingPixels(standing, diving), 3000);
  // The same time again gives the same picture: the move is the clip's.
  k.keeper->play(AnimationClipName{"keeper_idle", "stand idle"});
  k.keeper->update(0);
  EXPECT_LT(differingPixels(standing, draw(k.world.get())), 10);
}

TEST(KeeperPicture, CapsulesStandAtTheBonesWorldPlacesTimesAHundredth) {
  DataKeeper k;
  ASSERT_TRUE(k.keeper);
  uint64_t now = 0;
  BasicDemo demo(0.01f, nullptr, true);
  demo.setClock([&now] { return now; });
  demo.initPhysics(nullptr);
  SkeletonKinetic kinetic(k.skinned.get(), &demo, 0.01f);
  k.keeper->play(AnimationClipName{"right", "save_high"});
  for (int frame = 0; frame < 3; ++frame) {
    k.keeper->update(150);
    now += 40000;
    demo.update();
    for (int i = 0; i < k.record.bones.length(); ++i) {
      // The skeleton hangs under the keeper mesh at the origin: a bone's
      // place in the scene is its place under the drawn node.
      qv::MatrixBase world(*k.record.bones[i]->getWorldMatrix(nullptr));
      world.materialize();
      const btVector3 origin = kinetic.bodies[size_t(i)]->getWorldTransform().getOrigin();
      EXPECT_NEAR(origin.x(), world.elements()[12] * 0.01f, 1e-4f) << "bone " << i;
      EXPECT_NEAR(origin.y(), world.elements()[13] * 0.01f, 1e-4f) << "bone " << i;
      EXPECT_NEAR(origin.z(), world.elements()[14] * 0.01f, 1e-4f) << "bone " << i;
    }
  }
}

}  // namespace
