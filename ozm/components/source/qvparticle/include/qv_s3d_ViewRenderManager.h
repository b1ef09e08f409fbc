// The one object through which the application frame renders every frame,
// once per view: mono, side by side (the TV's own stereo mode, or software
// stereo) or a red-cyan anaglyph (software stereo when anaglyph is
// preferred). GL thread only; no locks.
//
// A frame: preBeginRenderAllViews; for i = 0 while i != getViewCount():
// preBeginRenderSingleView(i), the caller renders through the renderer and
// the main view's camera, postEndRenderSingleView; then
// postEndRenderAllViews. The caller binds and releases no target itself.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>

#include "ozm_Context.h"
#include "qv_Renderer.h"
#include "qv_s3d_RenderView.h"
#include "qv_s3d_ViewSetup.h"

namespace qv::s3d {

class ViewRenderManagerImpl {
 public:
  ViewRenderManagerImpl() = default;
  virtual ~ViewRenderManagerImpl();
  ViewRenderManagerImpl(const ViewRenderManagerImpl&) = delete;
  ViewRenderManagerImpl& operator=(const ViewRenderManagerImpl&) = delete;

  // Stores the three and installs the setup the stereo state asks for; the
  // platform's stereo state is not touched.
  virtual void init(ozm_Context* context, const boost::intrusive_ptr<RendererImpl>& renderer,
                    const boost::intrusive_ptr<RenderViewImpl>& mainView);

  boost::intrusive_ptr<RendererImpl> m_renderer;
  boost::intrusive_ptr<RenderViewImpl> m_mainView;
  bool m_softwareStereo = false;
  std::unique_ptr<ViewSetup> m_setup;
  ozm_Context* m_context = nullptr;
  // Every stereo setup reads it through a pointer at the start of a frame.
  float m_strengthFactor = 1.0f;
  bool m_anaglyphPreferred = false;

  bool stereoOn() const;
  void installSetup();
};

class ViewRenderManager {
 public:
  ViewRenderManager();
  ~ViewRenderManager();
  ViewRenderManager(const ViewRenderManager&) = delete;
  ViewRenderManager& operator=(const ViewRenderManager&) = delete;

  void init(ozm_Context* context, const boost::intrusive_ptr<RendererImpl>& renderer,
            const boost::intrusive_ptr<RenderViewImpl>& mainView);
  // Turns the platform's stereo mode (or, without one, software stereo) on
  // or off and installs a fresh setup.
  void enableStereo3D(bool enable);
  // "method toe-in" or "method off-axis" among other tokens selects the
  // current stereo setup's projection method; nothing while stereo is off.
  void readArgs(const char* text);
  // Takes effect at the next init or enableStereo3D.
  void preferAnaglyph();
  void setStereo3DStrengthFactor(float factor);
  float getStereo3DStrengthFactor() const;
  bool isStereo3DEnabled() const;

  void preBeginRenderAllViews();
  // 0 while no setup is installed (after a failed enableStereo3D), so a
  // caller's view loop draws nothing.
  int32_t getViewCount();
  void preBeginRenderSingleView(int32_t view);
  void postEndRenderSingleView();
  void postEndRenderAllViews();

  // The installed setup, null before init and after a failed enableStereo3D.
  ViewSetup* getSetup() const;

 private:
  ViewRenderManagerImpl* m_impl;
};

}  // namespace qv::s3d
