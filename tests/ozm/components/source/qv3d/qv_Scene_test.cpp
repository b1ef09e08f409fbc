/*
 * Checks how a scene world decides to rebuild its render list, how its active camera and
 * background take part in copying, searching, reference listing and animation, and how it loads
 * object names from a file. The base fixture installs a global factory for counting lists before a
 * test creates its worlds, so the rebuild counters can be read back after updates. The name tests
 * build on that fixture: they write exact bytes to a scratch file, load it into a world and look
 * names up through the user ID of a probe node.
 */
#include "qv_Scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ScratchFolder.h"
#include "qv_Bitmap.h"
#include "qv_Camera.h"
#include "qv_Light.h"
#include "qv_SceneTestSupport.h"
#include "qv_ViewportCleaner.h"

namespace {

using boost::intrusive_ptr;
using qv::CameraImpl;
using qv::SceneImpl;
using qv::SceneNodeImpl;
using qv::SetImpl;
using qv::ViewportCleanerImpl;
using qvtest::make;

// Counts the rebuilds of one world's list and remembers the root given.
class CountingList : public qv::RenderList {
 public:
  void update(SceneNodeImpl* root) override {
    ++rebuilds;
    lastRoot = root;
  }
  int rebuilds = 0;
  SceneNodeImpl* lastRoot = nullptr;
};

// The factory is global state, so SetUp must run before a world is made and TearDown clears it
// again, or later tests would go on getting counting lists.
class World : public testing::Test {
 protected:
  void SetUp() override {
    qv::setRenderListFactory([](SceneImpl*) -> qv::RenderList* { return new CountingList; });
  }
  void TearDown() override { qv::setRenderListFactory(nullptr); }

  // The unchecked cast holds because SetUp's factory supplies the lists; a world whose list came
  // from elsewhere must not be passed here.
  static int rebuilds(const intrusive_ptr<SceneImpl>& world) {
    return static_cast<CountingList*>(world->getRenderList())->rebuilds;
  }
};

// ---- render list --------------------------------------------------------------------------

TEST_F(World, FirstUpdateOfANewWorldRebuildsItsList) {
  auto world = make<SceneImpl>();
  world->update(nullptr);
  EXPECT_EQ(rebuilds(world), 1);
  EXPECT_EQ(static_cast<CountingList*>(world->getRenderList())->lastRoot, world.get());
}

TEST_F(World, TwoUpdatesWithoutAChangeRebuildOnce) {
  auto world = make<SceneImpl>();
  world->update(nullptr);
  world->update(nullptr);
  EXPECT_EQ(rebuilds(world), 1);
}

// The group joins the other world before the first update, so the child added between the updates
// is the one change that can take the count from 1 to 2. Worlds are thus not tracked separately:
// an edit to one makes an unrelated one rebuild.
TEST_F(World, ChangeInAnotherWorldAlsoTriggersARebuild) {
  auto world = make<SceneImpl>();
  auto other = make<SceneImpl>();
  auto group = make<SetImpl>();
  other->addChild(group);
  world->update(nullptr);
  group->addChild(make<SceneNodeImpl>());
  world->update(nullptr);
  EXPECT_EQ(rebuilds(world), 2);
}

// Moving a node or changing its alpha leaves the list's structure valid, so the count stays at 1
// after the second update.
TEST_F(World, TransformChangesDoNotRebuild) {
  auto world = make<SceneImpl>();
  auto node = make<SceneNodeImpl>();
  world->addChild(node);
  world->update(nullptr);
  node->setTranslation(1, 2, 3);
  node->setAlphaFactor(0.5f);
  world->update(nullptr);
  EXPECT_EQ(rebuilds(world), 1);
}

// The copy's counter reads 1 although the source was already updated, so neither the list nor its
// up-to-date state is carried over.
TEST_F(World, DuplicatedWorldBuildsItsOwnListOnItsFirstUpdate) {
  auto world = make<SceneImpl>();
  world->update(nullptr);
  auto copy = boost::static_pointer_cast<SceneImpl>(world->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->getRenderList(), world->getRenderList());
  copy->update(nullptr);
  EXPECT_EQ(rebuilds(copy), 1);
}

// ---- camera and background -----------------------------------------------------------------

TEST_F(World, EmptyActiveCameraIsRefusedAndTheOldOneStays) {
  auto world = make<SceneImpl>();
  auto camera = make<CameraImpl>();
  world->setActiveCamera(camera);
  EXPECT_QV_THROW(world->setActiveCamera(nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!camera");
  EXPECT_EQ(world->getActiveCamera().get(), camera.get());
  // Unlike the camera, the background may be cleared with null.
  world->setBackground(nullptr);
  EXPECT_FALSE(world->getBackground());
}

// The camera is a child and so is copied with the world, and the copy's active camera must be that
// new child. The background is not a child: both worlds share the same object.
TEST_F(World, DuplicatePointsTheActiveCameraAtItsCopy) {
  auto world = make<SceneImpl>();
  auto camera = make<CameraImpl>();
  world->addChild(camera);
  world->setActiveCamera(camera);
  auto background = make<ViewportCleanerImpl>();
  world->setBackground(background);
  auto copy = boost::static_pointer_cast<SceneImpl>(world->duplicate());
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->getChildCount(), 1);
  EXPECT_EQ(copy->getActiveCamera().get(), copy->getChild(0));
  EXPECT_EQ(copy->getBackground().get(), background.get());
}

// The active camera is not among the world's descendants, so copying the world yields no
// counterpart to point the new world at, and the call throws.
TEST_F(World, DuplicateWithACameraOutsideTheWorldIsRefused) {
  auto world = make<SceneImpl>();
  auto camera = make<CameraImpl>();
  world->setActiveCamera(camera);
  EXPECT_QV_THROW(world->duplicate(), KW_OZM_EXCEPTION_NULL_POINTER, "!camera");
  // A camera copied on its own earlier is not the world's copy either.
  camera->duplicate();
  EXPECT_QV_THROW(world->duplicate(), KW_OZM_EXCEPTION_NULL_POINTER, "!camera");
}

// Neither object is a child here, so IDs 5 and 6 can be found only through the world's own camera
// and background references; 7 matches nothing and gives null.
TEST_F(World, FindFallsBackToTheCameraThenTheBackground) {
  auto world = make<SceneImpl>();
  auto camera = make<CameraImpl>();
  camera->setUserID(5);
  world->setActiveCamera(camera);
  auto background = make<ViewportCleanerImpl>();
  background->setUserID(6);
  world->setBackground(background);
  EXPECT_EQ(world->find(5).get(), camera.get());
  EXPECT_EQ(world->find(6).get(), background.get());
  EXPECT_EQ(world->find(7).get(), nullptr);
}

// The result counts newly added objects, not matches: the second call with the same array returns
// 0 and the length stays 1.
TEST_F(World, FindAllAddsTheBackgroundOnce) {
  auto world = make<SceneImpl>();
  world->setBackground(make<ViewportCleanerImpl>());
  qv::QVBaseArray found;
  EXPECT_EQ(world->findAll(qv::O3D_ViewportCleaner, found), 1);
  EXPECT_EQ(world->findAll(qv::O3D_ViewportCleaner, found), 0);
  EXPECT_EQ(found.length(), 1);
}

TEST_F(World, ReferencesAreTheChildrenThenCameraThenBackground) {
  auto world = make<SceneImpl>();
  auto child = make<qv::LightImpl>();
  world->addChild(child);
  auto camera = make<CameraImpl>();
  world->setActiveCamera(camera);
  auto background = make<ViewportCleanerImpl>();
  world->setBackground(background);
  qv::QVBaseArray refs;
  ASSERT_EQ(world->getReferences(&refs), 3);
  EXPECT_EQ(refs[0].get(), child.get());
  EXPECT_EQ(refs[1].get(), camera.get());
  EXPECT_EQ(refs[2].get(), background.get());
}

// The background is not a child, so the world has to animate it itself. The constant track sets
// alpha, the fourth colour component, to 0.5. With animation disabled the world reports infinite
// validity.
TEST_F(World, AnimationAppliesTheBackgroundsTracks) {
  auto world = make<SceneImpl>();
  auto background = make<ViewportCleanerImpl>();
  world->setBackground(background);
  background->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({0.5f}), qv::IAnimationTrack::ALPHA, qvtest::makeAnimator()), 0);
  world->animate(0);
  EXPECT_FLOAT_EQ(background->getColor()[3], 0.5f);
  world->setAnimationEnabled(false);
  EXPECT_EQ(world->animateImpl(0), qv::QV_VALIDITY_INFINITE);
}

// ---- object names ---------------------------------------------------------------------------

class NameFile : public World {
 protected:
  // Each write replaces the test's one file.
  std::string write(const std::string& bytes) {
    // Binary mode keeps carriage returns and line feeds exactly as given, which the line-ending
    // tests depend on.
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }
  // Names are matched through the user ID derived from them. The probe is gone once this returns,
  // so callers rely on the returned text not belonging to it.
  const char* nameOf(const intrusive_ptr<SceneImpl>& world, const char* name) {
    auto probe = make<SceneNodeImpl>();
    probe->setUserIDFromName(name);
    return world->getObjectName(probe);
  }

  // Members are initialised in declaration order, so the folder must stay above the path built
  // from it.
  const test_scratch::Folder folder{"qv_scene_names"};
  const std::string path = folder.file("names.lst");
};

TEST_F(NameFile, CarriageReturnsAreDroppedAndEachLineFeedEndsAName) {
  auto world = make<SceneImpl>();
  world->loadObjectNames(write("a\r\nb\n").c_str());
  EXPECT_EQ(world->getObjectNameCount(), 2);
  EXPECT_STREQ(nameOf(world, "a"), "a");
  EXPECT_STREQ(nameOf(world, "b"), "b");
}

// A line feed is what enters a name, so "b" at the end of the file is dropped and the count is 1.
TEST_F(NameFile, LastLineWithoutLineFeedIsNotEntered) {
  auto world = make<SceneImpl>();
  world->loadObjectNames(write("a\r\nb").c_str());
  EXPECT_EQ(world->getObjectNameCount(), 1);
  EXPECT_EQ(nameOf(world, "b"), nullptr);
}

TEST_F(NameFile, SameNameTwiceGivesOneEntry) {
  auto world = make<SceneImpl>();
  world->loadObjectNames(write("ball\nball\n").c_str());
  EXPECT_EQ(world->getObjectNameCount(), 1);
}

TEST_F(NameFile, LinesLongerThanABlockAreReadWhole) {
  std::string longName(700, 'x');
  longName[0] = 'L';
  std::string shortName = "keeper";
  // The long name straddles the 512-byte block boundary.
  auto world = make<SceneImpl>();
  // The short name and its line feed take 7 bytes, so the long name starts at offset 7: 505 of its
  // characters lie in the first block and 195 in the next. Losing either part would break the
  // comparison.
  world->loadObjectNames(write(shortName + "\n" + longName + "\n").c_str());
  EXPECT_EQ(world->getObjectNameCount(), 2);
  EXPECT_EQ(std::string(nameOf(world, longName.c_str())), longName);
}

TEST_F(NameFile, EachLoadReplacesTheTable) {
  auto world = make<SceneImpl>();
  world->loadObjectNames(write("first\n").c_str());
  world->loadObjectNames(write("second\n").c_str());
  EXPECT_EQ(world->getObjectNameCount(), 1);
  EXPECT_EQ(nameOf(world, "first"), nullptr);
}

// A failed load must leave the earlier names usable, so the table may not be emptied before the
// file is known to open.
TEST_F(NameFile, MissingFileIsAnInputErrorAndKeepsTheTable) {
  auto world = make<SceneImpl>();
  world->loadObjectNames(write("kept\n").c_str());
  EXPECT_QV_THROW(world->loadObjectNames(folder.file("no_such_names.lst").c_str()), KW_OZM_EXCEPTION_IO, nullptr);
  EXPECT_STREQ(nameOf(world, "kept"), "kept");
}

// Null and the empty string are different answers: an unknown name, a null object or a world with
// no names loaded gives null, while a node without a name gives an empty string after this load.
TEST_F(NameFile, UnknownOrEmptyObjectsHaveNoName) {
  auto world = make<SceneImpl>();
  EXPECT_EQ(nameOf(world, "a"), nullptr);
  world->loadObjectNames(write("a\n\n").c_str());
  EXPECT_EQ(nameOf(world, "zz"), nullptr);
  EXPECT_EQ(world->getObjectName(nullptr), nullptr);
  auto unnamed = make<SceneNodeImpl>();
  EXPECT_STREQ(world->getObjectName(unnamed), "");
}

}  // namespace
