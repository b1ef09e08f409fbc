// The TV window the picture tests draw into, opened once per test binary,
// and the pictures read back from it.
#pragma once

#include <png.h>

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "zelb.h"

namespace gameplay_test {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// RGBA rows from the bottom, as GL reads them.
typedef std::vector<uint8_t> Pixels;

class Window : public testing::Environment {
 public:
  void SetUp() override {
    static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
    int displayId = 0;
    ASSERT_EQ(ZELB_SYSTEM_GetDisplayId(&displayId), 0);
    record = kw_vm_tagRenderTargetInfo();
    record.width = kWidth;
    record.height = kHeight;
    record.targetType = 1;
    record.pSurface = uintptr_t(uint32_t(displayId));
    qv::gl::useSystemGL();
    renderer = qv::makeObject<qv::RendererImpl>();
  }
  void TearDown() override {
    renderer.reset();
    qv::gl::installFunctions(nullptr);
    ZELB_SYSTEM_Finalize();
  }
  static inline kw_vm_tagRenderTargetInfo record;
  static inline boost::intrusive_ptr<qv::RendererImpl> renderer;
};

// The pictures stay beside the test binary for a person to look at.
inline void writePng(const std::string& path, const Pixels& rgba) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  // GL rows run from the bottom: a negative stride turns the picture up.
  EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), -kWidth * 4, nullptr), 0) << path;
}

// The world through its active camera.
inline Pixels draw(qv::SceneImpl* world) {
  Pixels pixels(size_t(kWidth) * kHeight * 4);
  Window::renderer->bindTarget(&Window::record, qv::IRenderer::DEPTH_BUFFER);
  try {
    Window::renderer->render(world);
  } catch (...) {
    Window::renderer->releaseTarget();
    throw;
  }
  qv::gl::functions().glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  Window::renderer->releaseTarget();
  return pixels;
}

// What `paint` draws over black in the TV window, without depth test or
// culling, as an overlay draws.
template <class Paint>
Pixels overlay(Paint paint) {
  Pixels pixels(size_t(kWidth) * kHeight * 4);
  Window::renderer->bindTarget(&Window::record, qv::IRenderer::DEPTH_BUFFER);
  qv::gl::Functions& gl = qv::gl::functions();
  gl.glViewport(0, 0, kWidth, kHeight);
  gl.glDisable(GL_DEPTH_TEST);
  gl.glDisable(GL_CULL_FACE);
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  paint();
  gl.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  Window::renderer->releaseTarget();
  return pixels;
}

inline bool differs(const Pixels& a, const Pixels& b, size_t i) {
  return std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
}

inline int differingPixels(const Pixels& a, const Pixels& b) {
  int count = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    if (differs(a, b, i)) ++count;
  return count;
}

}  // namespace gameplay_test
