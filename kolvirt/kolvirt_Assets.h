// The soccer program's shared assets: the keeper's skinned meshes, the ball
// mesh, the sounds, a cache of worlds loaded by name and the shot target;
// and the loaders that fill them on threads of their own, counted so that
// shutting down can wait until none runs.
#pragma once

#include <atomic>
#include <boost/intrusive_ptr.hpp>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SkinnedKeeper.h"
#include "ozm_AsyncTask.h"
#include "qv_Mesh.h"
#include "qv_Scene.h"
#include "qv_Set.h"
#include "qv_SkinnedMesh.h"
#include "tressik_Sound.h"

class Assets {
 public:
  virtual ~Assets() = default;
  virtual boost::intrusive_ptr<qv::SceneImpl> getQVScene(const char* name) = 0;
  virtual void acquireLoadRequest() {}
  virtual void releaseLoadRequest() {}
  virtual bool isQuitting() { return false; }
  virtual void waitForLoaders() {}
};

class AssetsImpl : public Assets {
 public:
  // How often waitForLoaders looks at the count again.
  static constexpr int kWaitPollMs = 1000;

  // The world of "<name>.qv", read once per run and shared by every caller;
  // any thread. A file that does not load throws the loader's exception
  // and is tried again by the next call.
  boost::intrusive_ptr<qv::SceneImpl> getQVScene(const char* name) override;
  void acquireLoadRequest() override;
  void releaseLoadRequest() override;
  bool isQuitting() override;
  // Loaders made from now on skip their work; returns once every counted
  // loader has finished (at once when none runs). Main thread.
  void waitForLoaders() override;

  // The first skinned mesh of the file (not cached). A file without one
  // throws type 8 naming the file.
  static boost::intrusive_ptr<qv::SkinnedMeshImpl> loadSkinned(const char* fileName);
  // The keeper's two skinned meshes, their skeleton records and the
  // GPU-skinned keeper drawn from the first.
  void loadKeeper();
  // The group "Dummy_target" of "data/target", detached from its world and
  // drawn without depth writes; the same group on every call. A missing
  // node, or one that is no group, throws type 8 naming file and node.
  boost::intrusive_ptr<qv::SetImpl> getTarget();

  boost::intrusive_ptr<qv::SkinnedMeshImpl> keeperMesh;
  boost::intrusive_ptr<qv::SkinnedMeshImpl> leftMesh;
  SkinnedAnimation keeperAnimation;
  SkinnedAnimation leftAnimation;
  std::shared_ptr<NewSkinned> keeperSkinned;
  boost::intrusive_ptr<qv::MeshImpl> ballMesh;
  std::unique_ptr<Sounds> sounds;
  std::unique_ptr<SoundLib> soundLib;
  std::map<std::string, boost::intrusive_ptr<qv::SceneImpl>> scenes;
  // Held for a whole getQVScene, load included: a second caller of the same
  // name waits for the first and gets its world.
  std::mutex scenesMutex;
  std::atomic<int32_t> pendingLoads{0};
  std::atomic<bool> quitting{false};
  boost::intrusive_ptr<qv::SceneImpl> targetWorld;
  boost::intrusive_ptr<qv::SetImpl> target;

  // Test seam: how waitForLoaders sleeps between looks.
  std::function<void(int ms)> sleepMs;
};

// Starts the work on a thread of its own, counted by the assets from
// before the thread exists until the work has returned (or was skipped
// because the assets were quitting when the thread began). A failure of the
// work is kept in the task (its failure text names the engine's or the
// physics layer's exception code and message), never ends the program from
// the loader thread.
std::unique_ptr<AsyncTask> makeAssetAsyncLoader(Assets* assets, std::function<void()> work);
// The same, and `over` is made ready once the loader thread is finished
// with the work: after it returned or failed, or when it was skipped. A
// thread that waits for it may then use what the work built: the work's
// thread owns that until then.
std::unique_ptr<AsyncTask> makeAssetAsyncLoader(Assets* assets, std::function<void()> work, std::promise<void> over);

// The text an engine exception is reported with: "type N: message".
std::string describeEngineFailure(int type, const char* message);
