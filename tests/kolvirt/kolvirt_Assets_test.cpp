// The shared assets and their loaders on a copy of the generated data set:
// the world cache under concurrent callers, the loaders' count and the wait
// for them, the skinned meshes and the shot target, and how failures are
// reported.
#include "kolvirt_Assets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "ozm_Error.h"
#include "qv_ClassId.h"
#include "qv_CompositingMode.h"
#include "qvphys_Exception.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own copy of the data and makes it the current folder, because the assets are
// asked for by relative paths. A test may therefore overwrite a data file without touching the
// generated set.
class AssetsTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(KOLVIRT_DATA_DIR) / "data", folder.path() / "data", fs::copy_options::recursive);
    previous = fs::current_path();
    fs::current_path(folder.path());
  }
  // The current folder belongs to the whole process, so it is put back for later tests, and before
  // the scratch folder member is destroyed.
  void TearDown() override { fs::current_path(previous); }

  // Runs the call and answers the engine exception's type and message.
  template <class Call>
  std::pair<int, std::string> engineFailureOf(Call call) {
    // Answers type 0 and an empty text when nothing was thrown, which no expectation here accepts.
    // An exception of another type is not caught and fails the test.
    try {
      call();
    } catch (const ozm::Exception& e) {
      return {e.type(), e.message() ? e.message() : ""};
    }
    return {0, ""};
  }

  // A fatal assertion in a helper ends only the helper, so after a timeout the calling test still
  // runs on.
  void waitDone(AsyncTask& task) {
    ASSERT_TRUE(test_support::waitUntil([&] { return task.isDone(); }, std::chrono::seconds(30)));
  }

  // Declared before the assets, so that it outlives them: members are destroyed in reverse order.
  const test_scratch::Folder folder{"kolvirt_assets"};
  fs::path previous;
  AssetsImpl assets;
};

// Each thread writes its own variable and both are joined before the results are read. Two equal
// pointers and one cache entry show that the second caller got the first one's world; the later
// call is answered from the cache too.
TEST_F(AssetsTest, TwoThreadsAskingForOneWorldGetTheSameOneLoadedOnce) {
  boost::intrusive_ptr<qv::SceneImpl> first, second;
  std::thread a([&] { first = assets.getQVScene("data/field"); });
  std::thread b([&] { second = assets.getQVScene("data/field"); });
  a.join();
  b.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(assets.scenes.size(), 1u);
  EXPECT_EQ(assets.getQVScene("data/field").get(), first.get());
}

// A failed load must leave nothing in the cache, or the second call would find an entry instead of
// failing with the same type and message.
TEST_F(AssetsTest, AWorldThatDoesNotLoadFailsEveryCallerNotJustTheFirst) {
  for (int call = 0; call < 2; ++call) {
    const auto failure = engineFailureOf([&] { assets.getQVScene("data/no_such_world"); });
    EXPECT_EQ(failure.first, KW_OZM_EXCEPTION_IO) << "call " << call;
    EXPECT_EQ(failure.second, "'data/no_such_world.qv' could not be loaded") << "call " << call;
  }
  EXPECT_TRUE(assets.scenes.empty());
}

TEST_F(AssetsTest, WaitingWithNoLoaderReturnsWithoutSleeping) {
  int sleeps = 0;
  // Replaces the real sleep, so the test can count the polls and takes no time.
  assets.sleepMs = [&](int) { ++sleeps; };
  assets.waitForLoaders();
  EXPECT_EQ(sleeps, 0);
  EXPECT_TRUE(assets.isQuitting());
}

// The replaced sleep drives the order: the first look finds the loader running, the sleep lets it
// finish, and the second look finds a count of zero. That gives exactly one sleep of 1000 ms.
TEST_F(AssetsTest, WaitingPollsOnceASecondUntilTheRunningLoaderEnds) {
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  auto task = makeAssetAsyncLoader(&assets, [&] {
    started = true;
    while (!release) std::this_thread::yield();
  });
  // Waiting raises the quitting flag, and a loader that sees it skips its work. The work therefore
  // has to be under way before the wait begins.
  ASSERT_TRUE(test_support::waitUntil([&] { return started.load(); }, std::chrono::seconds(30)));
  std::vector<int> sleeps;
  assets.sleepMs = [&](int ms) {
    sleeps.push_back(ms);
    release = true;
    // The loader has ended (and released its count) before the next look.
    task->join();
  };
  assets.waitForLoaders();
  EXPECT_EQ(sleeps, std::vector<int>{1000});
  EXPECT_EQ(assets.pendingLoads.load(), 0);
}

TEST_F(AssetsTest, ALoaderMadeAfterTheWaitBeganRunsNoWorkAndLeavesNoCount) {
  assets.waitForLoaders();
  // A plain bool is enough, as it is read after the thread has been joined.
  bool ran = false;
  auto task = makeAssetAsyncLoader(&assets, [&] { ran = true; });
  waitDone(*task);
  task->join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(assets.pendingLoads.load(), 0);
  // Being skipped is not a failure, so the text stays empty.
  EXPECT_TRUE(task->failure().empty());
}

TEST_F(AssetsTest, ALoaderCountsFromBeforeItsThreadUntilItsWorkReturned) {
  std::atomic<bool> release{false};
  auto task = makeAssetAsyncLoader(&assets, [&] {
    while (!release) std::this_thread::yield();
  });
  // Read without waiting for the thread, so the count must have been raised by the caller before
  // the thread started. The work is held back by the flag, so the count cannot have dropped again
  // yet.
  EXPECT_EQ(assets.pendingLoads.load(), 1);
  release = true;
  waitDone(*task);
  task->join();
  EXPECT_EQ(assets.pendingLoads.load(), 0);
}

// An exception in the work does not leave its thread: it is kept as text, with the engine's type
// in front of the message, and the count is released all the same.
TEST_F(AssetsTest, AFailingLoaderKeepsTheEngineFailureAndReleasesItsCount) {
  auto task = makeAssetAsyncLoader(&assets, [&] { assets.getQVScene("data/missing_field"); });
  waitDone(*task);
  task->join();
  EXPECT_EQ(task->failure(), "type 8: 'data/missing_field.qv' could not be loaded");
  EXPECT_EQ(assets.pendingLoads.load(), 0);

  auto named = makeAssetAsyncLoader(&assets, [] { AssetsImpl::loadSkinned("./data/ball.qv"); });
  waitDone(*named);
  named->join();
  EXPECT_EQ(named->failure(), "type 8: loadSkinned: './data/ball.qv' holds no skinned mesh");
}

// A loader whose end is announced: the one waiting for it may use what it
// built, whether the work returned, failed or never ran.
TEST_F(AssetsTest, AnAnnouncingLoaderIsOverOnlyAfterItsWorkReturned) {
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
  std::promise<void> over;
  // Taken before the promise is moved into the loader, as the moved-from promise has no future to
  // give.
  std::shared_future<void> loaded = over.get_future().share();
  auto task = makeAssetAsyncLoader(
      &assets,
      [&] {
        while (!release) std::this_thread::yield();
        returned = true;
      },
      std::move(over));
  // A wait of zero only looks: while the work is held back, the end must not have been announced.
  EXPECT_EQ(loaded.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release = true;
  loaded.wait();
  // Set as the last step of the work, so seeing it here shows that the announcement came after the
  // work and not before.
  EXPECT_TRUE(returned.load());
  task->join();
  EXPECT_EQ(assets.pendingLoads.load(), 0);
}

// The end is announced in both cases and the wait returns normally; what went wrong is found in
// the task's failure text. A physics exception is told apart by its own prefix.
TEST_F(AssetsTest, AnAnnouncingLoaderIsOverAlsoWhenItsWorkFailsOrIsSkipped) {
  std::promise<void> failing;
  std::shared_future<void> failed = failing.get_future().share();
  auto task = makeAssetAsyncLoader(
      &assets, [] { qvphys::fail(qvphys::Exception::INVALID_ARGUMENT, "preload(): no goal"); }, std::move(failing));
  failed.wait();
  waitDone(*task);
  EXPECT_EQ(task->failure(), "physics 5: preload(): no goal");

  // Raised after the first loader has finished, since that one had to run its work in order to
  // fail.
  assets.quitting = true;
  std::atomic<bool> ran{false};
  std::promise<void> skipping;
  std::shared_future<void> skipped = skipping.get_future().share();
  auto never = makeAssetAsyncLoader(
      &assets, [&] { ran = true; }, std::move(skipping));
  skipped.wait();
  never->join();
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(assets.pendingLoads.load(), 0);
}

// The file exists and is a valid world, so the failure is about its content, yet it is reported
// with the same type as a file that does not load.
TEST_F(AssetsTest, SkinnedMeshOfAFileWithoutOneIsAnInputFailureNamingTheFile) {
  const auto failure = engineFailureOf([] { AssetsImpl::loadSkinned("./data/ball.qv"); });
  EXPECT_EQ(failure.first, KW_OZM_EXCEPTION_IO);
  EXPECT_NE(failure.second.find("./data/ball.qv"), std::string::npos) << failure.second;
}

// Roots are compared by pointer: each animation record must drive the very skeleton its mesh uses,
// as an equal copy would leave the mesh unmoved.
TEST_F(AssetsTest, TheKeeperHasBothSkinnedMeshesWithTheirSkeletons) {
  assets.loadKeeper();
  ASSERT_TRUE(assets.keeperMesh);
  ASSERT_TRUE(assets.leftMesh);
  EXPECT_NE(assets.keeperMesh.get(), assets.leftMesh.get());
  EXPECT_TRUE(assets.keeperMesh->getSkeleton());
  EXPECT_EQ(assets.keeperMesh->getBones().length(), 17);
  EXPECT_TRUE(assets.leftMesh->getSkeleton());
  // The records follow the two skeletons; the drawn keeper follows the first.
  EXPECT_EQ(assets.keeperAnimation.root.get(), assets.keeperMesh->getSkeleton().get());
  EXPECT_EQ(assets.keeperAnimation.bones.length(), 17);
  EXPECT_EQ(assets.leftAnimation.root.get(), assets.leftMesh->getSkeleton().get());
  ASSERT_TRUE(assets.keeperSkinned);
  ASSERT_TRUE(assets.keeperSkinned->node);
  EXPECT_EQ(assets.keeperSkinned->animation.root.get(), assets.keeperMesh->getSkeleton().get());
}

TEST_F(AssetsTest, TheTargetIsOneDetachedGroupDrawnWithoutDepthWrites) {
  boost::intrusive_ptr<qv::SetImpl> target = assets.getTarget();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->getParent(), nullptr);
  // The group has been taken out of the world it was loaded with, so searching that world no
  // longer finds it.
  EXPECT_FALSE(assets.targetWorld->findByName("Dummy_target"));
  qv::QVBaseArray modes;
  target->findAll(qv::O3D_CompositingMode, modes);
  // Without this check the loop below would pass on an empty list.
  ASSERT_GT(modes.length(), 0);
  for (int32_t i = 0; i < modes.length(); ++i)
    EXPECT_FALSE(static_cast<qv::CompositingModeImpl*>(modes[i].get())->isDepthWriteEnabled()) << i;
  // The second call touches no world: a replaced one is not searched.
  assets.targetWorld = nullptr;
  // The same group comes back and the world stays null, so the second call neither searched nor
  // loaded again.
  EXPECT_EQ(assets.getTarget().get(), target.get());
  EXPECT_FALSE(assets.targetWorld);
}

TEST_F(AssetsTest, ATargetFileWithoutTheGroupIsAnInputFailureNamingFileAndNode) {
  // Puts a loadable world without the group in the target's place, so that the load succeeds and
  // the search for the node is what fails.
  fs::copy_file("data/ball.qv", "data/target.qv", fs::copy_options::overwrite_existing);
  const auto failure = engineFailureOf([&] { assets.getTarget(); });
  EXPECT_EQ(failure.first, KW_OZM_EXCEPTION_IO);
  EXPECT_NE(failure.second.find("data/target.qv"), std::string::npos) << failure.second;
  EXPECT_NE(failure.second.find("Dummy_target"), std::string::npos) << failure.second;
  // Nothing half made is kept, so the target is still unset after the failure.
  EXPECT_FALSE(assets.target);
}

}  // namespace
