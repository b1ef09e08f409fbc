/*
 * Chooses how a frame is presented, as one view, two halves or an anaglyph, and forwards the frame
 * calls to the setup chosen. After init a frame runs as preBeginRenderAllViews, then the
 * single-view pair for each view up to getViewCount, then postEndRenderAllViews. Switching stereo
 * discards the setup and builds another, so choices stored in a setup do not carry over, while the
 * strength factor and the anaglyph preference live in the implementation object and do.
 */
#include "qv_s3d_ViewRenderManager.h"

#include <cstring>

#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Input.h"
#include "ozm_Log.h"

namespace qv::s3d {

// ---- implementation object ------------------------------------------------------------------

ViewRenderManagerImpl::~ViewRenderManagerImpl() {
  // The setup was handed the renderer and the view, so it goes while both still exist.
  m_setup.reset();
  m_mainView.reset();
  m_renderer.reset();
}

void ViewRenderManagerImpl::init(ozm_Context* context, const boost::intrusive_ptr<RendererImpl>& renderer,
                                 const boost::intrusive_ptr<RenderViewImpl>& mainView) {
  // The pointer is used again by enableStereo3D and by the setups, so the context has to stay
  // valid as long as the manager is in use.
  m_context = context;
  m_renderer = renderer;
  m_mainView = mainView;
  installSetup();
}

// Stereo can come from the display hardware or from the software flag; the hardware is asked on
// each call, so nothing cached can go stale.
bool ViewRenderManagerImpl::stereoOn() const { return kw_hal_m3g_stereo3d_isEnabled() != 0 || m_softwareStereo; }

void ViewRenderManagerImpl::installSetup() {
  // The stereo setups get the address of m_strengthFactor, not its value. That is sound only
  // because this object owns them and so outlives them.
  std::unique_ptr<ViewSetup> setup;
  if (kw_hal_m3g_stereo3d_isEnabled() != 0) {
    // The TV shows the two halves as one stereo picture, whatever the
    // anaglyph preference says.
    setup = std::make_unique<SideSideViewSetup>(&m_strengthFactor);
  } else if (!m_softwareStereo) {
    setup = std::make_unique<MonoViewSetup>();
  } else if (m_anaglyphPreferred) {
    setup = std::make_unique<AnaglyphViewSetup>(&m_strengthFactor);
  } else {
    setup = std::make_unique<SideSideViewSetup>(&m_strengthFactor);
  }
  // The context is set before the setup becomes current, because the anaglyph setup dereferences
  // it when it creates its targets.
  setup->setContext(m_context);
  m_setup = std::move(setup);
}

// ---- manager --------------------------------------------------------------------------------

ViewRenderManager::ViewRenderManager() : m_impl(new ViewRenderManagerImpl()) {}

ViewRenderManager::~ViewRenderManager() { delete m_impl; }

void ViewRenderManager::init(ozm_Context* context, const boost::intrusive_ptr<RendererImpl>& renderer,
                             const boost::intrusive_ptr<RenderViewImpl>& mainView) {
  m_impl->init(context, renderer, mainView);
}

void ViewRenderManager::enableStereo3D(bool enable) {
  int mode = 0;
  for (int i = 0; i < kw_hal_m3g_stereo3d_getModeCount(); ++i) {
    mode = kw_hal_m3g_stereo3d_getMode();
    if (mode != 0) break;
  }
  // Dropped before the mode changes. If the method returns early below, the manager is left
  // without a setup and the frame calls do nothing.
  m_impl->m_setup.reset();
  m_impl->m_renderer.reset();
  // No hardware mode was found, which includes a mode count of 0, so stereo is done in software
  // and only the flag changes.
  if (mode == 0) {
    m_impl->m_softwareStereo = enable;
  } else if (enable) {
    kw_hal_m3g_stereo3d_enable(mode);
  } else {
    kw_hal_m3g_stereo3d_disable();
  }
  // Without init there is no context to report through and no view to
  // draw: the stereo state is kept for the init that installs the setup.
  if (m_impl->m_context == nullptr) return;
  // The guard reports and clears a standing error ("FAILED: ...") when it
  // is left; the manager then has no setup and no renderer.
  ozm_ContextGuard scope(*m_impl->m_context);
  if (!scope.ok()) return;
  m_impl->m_renderer = RendererImpl::getInstance();
  // Every GL resource is made again for the new presentation.
  if (m_impl->m_renderer) m_impl->m_renderer->invalidateResources(false);
  m_impl->installSetup();
}

// Looks for "method toe-in" or "method off-axis" in the text and skips other words. "foo method
// off-axis" drops foo and selects off-axis; with several valid pairs the last one wins. The choice
// is stored in the current setup, so it has to be made again after enableStereo3D.
void ViewRenderManager::readArgs(const char* text) {
  if (!m_impl->stereoOn() || text == nullptr) return;
  // The mono setup has no projection method to choose, so the text is ignored for it.
  auto* setup = dynamic_cast<BaseViewSetup*>(m_impl->m_setup.get());
  if (setup == nullptr) return;
  ozm_CharBufferInput input(text, -1);
  static const char kDelimiters[] = " \t\r";
  char key[32];
  char value[32];
  while (!input.isEndOfInput() && input.getErrorState().getCode() == 0) {
    if (input.read_c_str(key, sizeof key, kDelimiters) == 0) continue;
    if (std::strcmp(key, "method") != 0) continue;
    if (input.read_c_str(value, sizeof value, kDelimiters) == 0) continue;
    if (std::strcmp(value, "toe-in") == 0) {
      setup->selectToeIn();
    } else if (std::strcmp(value, "off-axis") == 0) {
      setup->selectOffAxis();
    } else {
      // The unknown value is already consumed and is not looked at again as a key: in "method
      // method toe-in" nothing is selected.
      continue;
    }
    ozm_Output& log = ozm_Log::getLogOutput();
    log.write("type set to ");
    log.write(value);
    log.write("\n");
  }
}

// Only consulted when a setup is installed, so it has to be called before init or enableStereo3D
// to take effect.
void ViewRenderManager::preferAnaglyph() { m_impl->m_anaglyphPreferred = true; }

// The running setup picks up the new value at the start of the next frame.
void ViewRenderManager::setStereo3DStrengthFactor(float factor) { m_impl->m_strengthFactor = factor; }

float ViewRenderManager::getStereo3DStrengthFactor() const { return m_impl->m_strengthFactor; }

bool ViewRenderManager::isStereo3DEnabled() const { return m_impl->stereoOn(); }

void ViewRenderManager::preBeginRenderAllViews() {
  ViewRenderManagerImpl& m = *m_impl;
  // Before init, or after a failed switch, the frame is skipped.
  if (!m.m_setup || !m.m_renderer || !m.m_mainView) return;
  m.m_renderer->bindTarget(&m.m_mainView->m_info, IRenderer::DEPTH_BUFFER);
  m.m_renderer->releaseTarget();
  // Renderer and view are handed over in every frame, ahead of the setup's own start, which
  // already reads the view's camera.
  m.m_setup->setRenderer(m.m_renderer);
  m.m_setup->setView(m.m_mainView);
  m.m_setup->preBeginRenderAllViews();
}

// Without a setup there are 0 views, so a loop over them does nothing.
int32_t ViewRenderManager::getViewCount() { return m_impl->m_setup ? m_impl->m_setup->getViewCount() : 0; }

void ViewRenderManager::preBeginRenderSingleView(int32_t view) {
  if (m_impl->m_setup) m_impl->m_setup->preBeginRenderSingleView(view);
}

void ViewRenderManager::postEndRenderSingleView() {
  if (m_impl->m_setup) m_impl->m_setup->postEndRenderSingleView();
}

void ViewRenderManager::postEndRenderAllViews() {
  if (m_impl->m_setup) m_impl->m_setup->postEndRenderAllViews();
}

// The manager keeps ownership; the pointer is invalid after the next init or enableStereo3D.
ViewSetup* ViewRenderManager::getSetup() const { return m_impl->m_setup.get(); }

}  // namespace qv::s3d
