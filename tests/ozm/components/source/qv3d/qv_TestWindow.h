// The TV window the renderer tests draw into, and the small pieces of scene
// they all build: one platform start, one 1280 x 720 window and one
// renderer for the whole test binary (the driver keeps a little memory per
// context it ever made, so contexts are not made and destroyed per suite),
// programs from source text, a four-index strip, a camera, and pixels read
// back from the window.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "qv_GL.h"
#include "qv_Renderer.h"
#include "renderer/qv_RendererInternal.h"
#include "zelb.h"

namespace qvtest {

// Starts the platform, opens its 1280 x 720 window as the render target in
// `record` and draws through the system's GL. Ended by closeTestWindow.
inline void openTestWindow(kw_vm_tagRenderTargetInfo* record) {
  static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
  int displayId = 0;
  ASSERT_EQ(ZELB_SYSTEM_GetDisplayId(&displayId), 0);
  *record = kw_vm_tagRenderTargetInfo();
  record->width = 1280;
  record->height = 720;
  record->targetType = 1;
  record->pSurface = uintptr_t(uint32_t(displayId));
  qv::gl::useSystemGL();
}

inline void closeTestWindow() {
  qv::gl::installFunctions(nullptr);
  ZELB_SYSTEM_Finalize();
}

// Registered once per binary with testing::AddGlobalTestEnvironment. A test
// that counts GL calls passes the function that installs its counting
// table; it runs after the system table is chosen and before the renderer
// is made, so the renderer's own start-up calls are counted too.
class TestWindow : public testing::Environment {
 public:
  explicit TestWindow(void (*installGL)() = nullptr) : m_installGL(installGL) {}

  void SetUp() override {
    openTestWindow(&record);
    if (testing::Test::HasFatalFailure()) return;
    if (m_installGL != nullptr) m_installGL();
    theRenderer = qv::makeObject<qv::RendererImpl>();
  }
  void TearDown() override {
    theRenderer.reset();
    closeTestWindow();
  }

  static inline kw_vm_tagRenderTargetInfo record;
  static inline boost::intrusive_ptr<qv::RendererImpl> theRenderer;

 private:
  void (*m_installGL)();
};

// A test may fail between binding and releasing; the next one must start
// with the target free.
inline void releaseTargetIfBound(const boost::intrusive_ptr<qv::RendererImpl>& renderer) {
  if (renderer && (renderer->getFlags() & qv::RendererImpl::FLAG_isTargetBound) != 0) renderer->releaseTarget();
}

// One RGBA pixel of the bound target; window coordinates, y from the bottom.
inline std::array<int, 4> readPixel(int x, int y) {
  uint8_t p[4] = {};
  qv::gl::functions().glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

struct Rgba {
  int r, g, b, a;
};

inline ozm_BasicString<char> text(const std::string& s) { return ozm_BasicString<char>(s.data(), int32_t(s.size())); }

inline boost::intrusive_ptr<qv::ShaderProgramImpl> makeProgram(const std::string& vertex, const std::string& fragment) {
  return qv::makeObject<qv::ShaderProgramImpl>(qv::makeObject<qv::VertexShaderImpl>(text(vertex)),
                                               qv::makeObject<qv::FragmentShaderImpl>(text(fragment)));
}

// Four indices drawn as one triangle strip: a quad.
inline boost::intrusive_ptr<qv::IndexBufferImpl> stripOf4() {
  m3g_MemBuffer<int32_t> lengths(1);
  lengths[0] = 4;
  return qv::makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), lengths, 0);
}

// A perspective camera with the window's aspect.
inline boost::intrusive_ptr<qv::CameraImpl> makeCamera() {
  auto camera = qv::makeObject<qv::CameraImpl>();
  camera->setPerspective(60.0f, 1280.0f / 720.0f, 1.0f, 100.0f);
  return camera;
}

}  // namespace qvtest
