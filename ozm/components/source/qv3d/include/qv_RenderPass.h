// Everything one off-screen rendering needs: a target (an image or a
// render target) with bind hints, a world, a camera, a background, a
// viewport and a depth range. A passive record: the renderer draws it.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_Camera.h"
#include "qv_QVBase.h"
#include "qv_Scene.h"
#include "qv_ViewportCleaner.h"

namespace qv {

class RenderPassImpl : public QVBaseImpl {
 public:
  RenderPassImpl() = default;
  // For duplicate: the same settings and objects, but no target.
  explicit RenderPassImpl(const RenderPassImpl* source);
  ~RenderPassImpl() override;

  int32_t getO3DType() const override { return O3D_RenderPass; }

  // The target may be empty here (a pass is refused only when rendered);
  // hints outside 0x7E are refused (type 2) and change nothing.
  void setTarget(const boost::intrusive_ptr<QVBaseImpl>& target, int32_t hints);
  const boost::intrusive_ptr<QVBaseImpl>& getTarget() const { return m_target; }
  int32_t getHints() const { return m_hints; }
  // Width and height 1..4096 (type 2 otherwise).
  void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t getViewportX() const { return m_viewport[0]; }
  int32_t getViewportY() const { return m_viewport[1]; }
  int32_t getViewportWidth() const { return m_viewport[2]; }
  int32_t getViewportHeight() const { return m_viewport[3]; }

  void setBackground(const boost::intrusive_ptr<ViewportCleanerImpl>& background) { m_background = background; }
  const boost::intrusive_ptr<ViewportCleanerImpl>& getBackground() const { return m_background; }
  void setWorld(const boost::intrusive_ptr<SceneImpl>& world) { m_world = world; }
  const boost::intrusive_ptr<SceneImpl>& getWorld() const { return m_world; }
  void setCamera(const boost::intrusive_ptr<CameraImpl>& camera) { m_camera = camera; }
  const boost::intrusive_ptr<CameraImpl>& getCamera() const { return m_camera; }
  // Checked (0..1) when the pass is rendered.
  void setDepthRange(float fNear, float fFar) {
    m_near = fNear;
    m_far = fFar;
  }
  float getDepthRangeNear() const { return m_near; }
  float getDepthRangeFar() const { return m_far; }

 private:
  boost::intrusive_ptr<ViewportCleanerImpl> m_background;
  boost::intrusive_ptr<CameraImpl> m_camera;
  float m_far = 1.0f;
  float m_near = 0.0f;
  boost::intrusive_ptr<QVBaseImpl> m_target;
  int32_t m_hints = 0;
  int32_t m_viewport[4] = {0, 0, 0, 0};
  boost::intrusive_ptr<SceneImpl> m_world;
};

}  // namespace qv
