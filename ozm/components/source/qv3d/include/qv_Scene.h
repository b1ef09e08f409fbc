// The world: the root group of a scene graph with its active camera, its
// background, its render list and a table of object names; also the
// process-wide scene version by which render lists learn of changes.
#pragma once

#include <atomic>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "ozm_Vector.h"
#include "qv_Camera.h"
#include "qv_RenderList.h"
#include "qv_Set.h"
#include "qv_ViewportCleaner.h"

namespace qv {

class RendererImpl;

class SceneImpl : public SetImpl {
 public:
  // Bumped (atomically, wrapping) by every change of what a render list
  // would hold; read with an atomic load.
  static std::atomic<int32_t> g_globalVer;
  static void bumpGlobalVersion() { g_globalVer.fetch_add(1, std::memory_order_seq_cst); }

  SceneImpl();
  // For duplicate: shares camera and background, a new render list, a
  // fresh stamp, no names.
  explicit SceneImpl(const SceneImpl* source);
  ~SceneImpl() override;

  int32_t getO3DType() const override { return O3D_Scene; }
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;
  int32_t animateImpl(int32_t worldTime) override;
  void _findAnimationEvents(int32_t from, int32_t to, int32_t filter, AnimationEventArray* events,
                            int32_t& count) override;

  // Null: type 6 "!camera"; whether it lies in the world is the
  // renderer's check.
  void setActiveCamera(const boost::intrusive_ptr<CameraImpl>& camera);
  const boost::intrusive_ptr<CameraImpl>& getActiveCamera() const { return m_activeCamera; }
  // Null allowed: clears colour to transparent black and depth.
  void setBackground(const boost::intrusive_ptr<ViewportCleanerImpl>& background) { m_background = background; }
  const boost::intrusive_ptr<ViewportCleanerImpl>& getBackground() const { return m_background; }

  // Rebuilds the render list when the scene version moved since the last
  // rebuild. The renderer is not used.
  void update(RendererImpl* renderer);
  RenderList* getRenderList() const { return m_renderList; }

  // Replaces the name table with the lines of the file (type 8 when it
  // cannot be opened; the table then keeps its entries).
  void loadObjectNames(const char* path);
  // The name stored under the object's user id, or null. Owned by the
  // table and valid until it changes.
  const char* getObjectName(const boost::intrusive_ptr<QVBaseImpl>& object);
  int32_t getObjectNameCount() const { return m_names.size(); }

  // Re-points the active camera at its newest copy (duplicate).
  void retargetActiveCamera();

 private:
  typedef ozm_VectorMap<int32_t, ozm_BasicString<char>> NameTable;

  boost::intrusive_ptr<CameraImpl> m_activeCamera;
  boost::intrusive_ptr<ViewportCleanerImpl> m_background;
  // Owned.
  RenderList* m_renderList = nullptr;
  int32_t m_versionStamp;
  NameTable m_names;
};

}  // namespace qv
