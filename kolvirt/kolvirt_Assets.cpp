/*
 * Reads worlds, skinned meshes and the shot target through the qv storage, and runs given work on
 * counted background tasks. getQVScene keeps what it reads in a map under a mutex and getTarget
 * builds on it, while loadSkinned goes to the storage directly. A loader raises pendingLoads when
 * it is made and lowers it when its work ends. waitForLoaders sets quitting and then watches that
 * count, so these two atomics connect shutdown with the loader threads.
 */
#include "kolvirt_Assets.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "ozm_Error.h"
#include "ozm_Log.h"
#include "qv_ClassId.h"
#include "qv_CompositingMode.h"
#include "qv_Storage.h"
#include "qvphys_Exception.h"

namespace {

// Must not return: loadSkinned has no return after its last call, and getTarget goes on to use the
// pointers it has just tested.
[[noreturn]] void failWithFile(const std::string& text) {
  ozm_log_internal(0, "%s\n", text.c_str());
  ozm_PushExceptionInternalEx(KW_OZM_EXCEPTION_IO, text.c_str());
}

}  // namespace

// Type 8 with the message "no world" gives "type 8: no world"; a null or empty message gives just
// "type 8".
std::string describeEngineFailure(int type, const char* message) {
  std::string text = "type " + std::to_string(type);
  if (message != nullptr && message[0] != '\0') text += std::string(": ") + message;
  return text;
}

boost::intrusive_ptr<qv::SceneImpl> AssetsImpl::getQVScene(const char* name) {
  std::lock_guard lock(scenesMutex);
  auto found = scenes.find(name);
  if (found != scenes.end()) return found->second;
  const std::string path = std::string(name) + ".qv";
  boost::intrusive_ptr<qv::SceneImpl> world;
  // A failed load leaves no entry: a later caller tries the file again and
  // learns of the failure too, instead of getting an empty world. The
  // reader's exception names no file; the report of a loader must.
  try {
    world = qv::StorageImpl::instance()->getScene(path.c_str());
  } catch (ozm::Exception& e) {
    // Caught by reference, so the bare throw passes on this same object with the message set here;
    // a message already present is kept.
    if (e.message() == nullptr || e.message()[0] == '\0') e.setMessage(("'" + path + "' could not be loaded").c_str());
    throw;
  }
  scenes.emplace(name, world);
  return world;
}

void AssetsImpl::acquireLoadRequest() { pendingLoads.fetch_add(1, std::memory_order_seq_cst); }

void AssetsImpl::releaseLoadRequest() { pendingLoads.fetch_sub(1, std::memory_order_seq_cst); }

bool AssetsImpl::isQuitting() { return quitting.load(std::memory_order_seq_cst); }

void AssetsImpl::waitForLoaders() {
  // Set before the count is read: a loader is counted before its thread starts and tests the flag
  // inside it, so one that saw false is already in the count.
  quitting.store(true, std::memory_order_seq_cst);
  while (pendingLoads.load(std::memory_order_seq_cst) != 0) {
    if (sleepMs)
      sleepMs(kWaitPollMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitPollMs));
  }
}

boost::intrusive_ptr<qv::SkinnedMeshImpl> AssetsImpl::loadSkinned(const char* fileName) {
  boost::intrusive_ptr<qv::SceneImpl> world = qv::StorageImpl::instance()->getScene(fileName);
  if (!world) failWithFile(std::string("loadSkinned: '") + fileName + "' holds no world");
  qv::QVBaseArray found;
  world->findAll(qv::O3D_SkinnedMesh, found);
  for (int32_t i = 0; i < int32_t(found.length()); ++i) {
    qv::QVBaseImpl* object = found[i].get();
    if (object != nullptr && qv::isOfClass(object->getO3DType(), qv::O3D_SkinnedMesh))
      return boost::intrusive_ptr<qv::SkinnedMeshImpl>(static_cast<qv::SkinnedMeshImpl*>(object));
  }
  failWithFile(std::string("loadSkinned: '") + fileName + "' holds no skinned mesh");
}

void AssetsImpl::loadKeeper() {
  keeperMesh = loadSkinned("./data/keeper.qv");
  keeperAnimation = SkinnedAnimation(keeperMesh->getSkeleton(), getBones(*keeperMesh));
  keeperSkinned = makeSkinned(*keeperMesh, keeperAnimation);
  leftMesh = loadSkinned("./data/keeper_left_animations.qv");
  leftAnimation = SkinnedAnimation(leftMesh->getSkeleton(), getBones(*leftMesh));
}

boost::intrusive_ptr<qv::SetImpl> AssetsImpl::getTarget() {
  // The member is assigned last, so a failure on the way leaves it null and the next call goes
  // through the steps again.
  if (target) return target;
  targetWorld = getQVScene("data/target");
  if (!targetWorld) failWithFile("getTarget: 'data/target.qv' holds no world");
  boost::intrusive_ptr<qv::QVBaseImpl> node = targetWorld->findByName("Dummy_target");
  if (!node || !qv::isOfClass(node->getO3DType(), qv::O3D_Set))
    failWithFile("getTarget: 'data/target.qv' has no group 'Dummy_target'");
  boost::intrusive_ptr<qv::SetImpl> group(static_cast<qv::SetImpl*>(node.get()));
  if (qv::SceneNodeImpl* parent = group->getParent();
      parent != nullptr && qv::isOfClass(parent->getO3DType(), qv::O3D_Set))
    static_cast<qv::SetImpl*>(parent)->removeChild(group.get());
  qv::QVBaseArray modes;
  group->findAll(qv::O3D_CompositingMode, modes);
  for (int32_t i = 0; i < int32_t(modes.length()); ++i)
    static_cast<qv::CompositingModeImpl*>(modes[i].get())->setDepthWriteEnable(false);
  target = group;
  return target;
}

std::unique_ptr<AsyncTask> makeAssetAsyncLoader(Assets* assets, std::function<void()> work) {
  return makeAssetAsyncLoader(assets, std::move(work), std::promise<void>());
}

std::unique_ptr<AsyncTask> makeAssetAsyncLoader(Assets* assets, std::function<void()> work, std::promise<void> over) {
  // Counted before the task runs; counting inside the thread would let waitForLoaders see zero
  // while a started loader had yet to count itself.
  assets->acquireLoadRequest();
  auto task = std::make_unique<AsyncTask>();
  // Shared: the task keeps its job as a copyable function.
  auto announce = std::make_shared<std::promise<void>>(std::move(over));
  task->run([assets, work = std::move(work), announce] {
    // Counted down and announced whatever the work does; the failure goes
    // on to the task.
    struct Release {
      Assets* assets;
      std::promise<void>& over;
      // Runs on a normal return, on the quitting skip and while an exception leaves the lambda.
      // The count drops before the promise becomes ready, and the task receives a failure only
      // after both.
      ~Release() {
        assets->releaseLoadRequest();
        over.set_value();
      }
    } release{assets, *announce};
    if (assets->isQuitting()) return;
    try {
      work();
    } catch (const ozm::Exception& e) {
      throw std::runtime_error(describeEngineFailure(e.type(), e.message()));
    } catch (const qvphys::Exception& e) {
      throw std::runtime_error("physics " + std::to_string(int(e.code())) + ": " + e.message());
    }
  });
  return task;
}
