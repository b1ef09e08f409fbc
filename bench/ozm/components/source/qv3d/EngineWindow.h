// The TV window an engine benchmark draws into: one platform start for the
// program, the 1280 x 720 window as a render target, the system GL table
// and one renderer bound to the window for the whole run. Run under
// xvfb-run (scripts/bench.sh does).
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_GL.h"
#include "qv_Renderer.h"
#include "zelb.h"

namespace bench_support {

struct EngineWindow {
  kw_vm_tagRenderTargetInfo record{};
  boost::intrusive_ptr<qv::RendererImpl> renderer;

  EngineWindow() {
    static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
    ZELB_SYSTEM_Initialize(0, nullptr, &callbacks);
    int displayId = 0;
    ZELB_SYSTEM_GetDisplayId(&displayId);
    record.width = 1280;
    record.height = 720;
    record.targetType = 1;
    record.pSurface = uintptr_t(uint32_t(displayId));
    qv::gl::useSystemGL();
    renderer = qv::makeObject<qv::RendererImpl>();
    renderer->bindTarget(&record, qv::IRenderer::DEPTH_BUFFER);
  }
};

// Made on first use, for the rest of the program.
inline EngineWindow& engineWindow() {
  static EngineWindow window;
  return window;
}

}  // namespace bench_support
