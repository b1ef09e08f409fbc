// View setups: how one frame of the view manager becomes renderer calls.
// Mono draws one view on the whole target; side by side draws the left eye
// into the left half and the right eye into the right half; anaglyph draws
// each eye into its own texture and composes them on the target. The stereo
// setups move the view's camera to each eye through the selected projection
// method and put it back at the end of the frame. GL thread only.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>

#include "ozm_Context.h"
#include "qv_RenderTarget.h"
#include "qv_Renderer.h"
#include "qv_s3d_ProjectionMethod.h"
#include "qv_s3d_RenderView.h"
#include "qv_s3d_TextureComposer.h"

namespace qv::s3d {

class ViewSetup {
 public:
  ViewSetup() = default;
  virtual ~ViewSetup();
  ViewSetup(const ViewSetup&) = delete;
  ViewSetup& operator=(const ViewSetup&) = delete;

  virtual void preBeginRenderAllViews() = 0;
  virtual void postEndRenderAllViews() = 0;
  virtual int32_t getViewCount() = 0;
  virtual void preBeginRenderSingleView(int32_t view) = 0;
  virtual void postEndRenderSingleView() = 0;

  // The context is not owned; renderer and view are handed over by the
  // manager before every frame and kept until the next hand-over.
  void setContext(ozm_Context* context) { m_context = context; }
  void setRenderer(const boost::intrusive_ptr<RendererImpl>& renderer) { m_renderer = renderer; }
  void setView(const boost::intrusive_ptr<RenderViewImpl>& view) { m_view = view; }

 protected:
  ozm_Context* m_context = nullptr;
  boost::intrusive_ptr<RendererImpl> m_renderer;
  boost::intrusive_ptr<RenderViewImpl> m_view;
};

class MonoViewSetup final : public ViewSetup {
 public:
  void preBeginRenderAllViews() override;
  void postEndRenderAllViews() override;
  int32_t getViewCount() override { return 1; }
  void preBeginRenderSingleView(int32_t) override {}
  void postEndRenderSingleView() override {}
};

// The camera handling both stereo setups share: capture at the start of
// the frame, the eye camera per view, restore at the end.
class BaseViewSetup : public ViewSetup {
 public:
  // The factor is the manager's; it is read at the start of every frame.
  explicit BaseViewSetup(const float* strengthFactor) : m_strengthFactor(strengthFactor) {}

  void preBeginRenderAllViews() override;
  void postEndRenderAllViews() override;
  int32_t getViewCount() override { return 2; }
  void preBeginRenderSingleView(int32_t view) override;

  void selectToeIn() { m_projection = &m_toeIn; }
  void selectOffAxis() { m_projection = &m_offAxis; }
  const ProjectionMethod* getProjectionMethod() const { return m_projection; }
  const ToeInProjectionMethod& getToeIn() const { return m_toeIn; }
  const OffAxisProjectionMethod& getOffAxis() const { return m_offAxis; }

 private:
  boost::intrusive_ptr<CameraImpl> m_camera;
  bool m_cameraIsPerspective = false;
  // Field of view, aspect, near, far at the start of the frame.
  float m_savedPerspective[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_savedPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  ToeInProjectionMethod m_toeIn;
  OffAxisProjectionMethod m_offAxis;
  // Not owning: one of the two above; a new setup starts with off-axis.
  ProjectionMethod* m_projection = &m_offAxis;
  const float* m_strengthFactor;
};

class SideSideViewSetup final : public BaseViewSetup {
 public:
  using BaseViewSetup::BaseViewSetup;

  void preBeginRenderAllViews() override;
  void postEndRenderAllViews() override;
  void preBeginRenderSingleView(int32_t view) override;
  void postEndRenderSingleView() override {}
};

class AnaglyphViewSetup final : public BaseViewSetup {
 public:
  using BaseViewSetup::BaseViewSetup;
  ~AnaglyphViewSetup() override;

  void postEndRenderAllViews() override;
  void preBeginRenderSingleView(int32_t view) override;
  void postEndRenderSingleView() override;

  // Null until the setup's first eye view.
  const TextureComposer* getComposer() const { return m_composer.get(); }
  RenderTargetImpl* getEyeTarget(int32_t eye) const { return m_eyeTargets[eye].get(); }

 private:
  // Makes the composer (once) and the eye's target and texture (once per
  // setup); a failure is logged and the next frame tries again.
  void createRenderTarget(int32_t eye);

  std::unique_ptr<TextureComposer> m_composer;
  boost::intrusive_ptr<RenderTargetImpl> m_eyeTargets[2];
};

}  // namespace qv::s3d
