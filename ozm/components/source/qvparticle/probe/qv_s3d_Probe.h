// The stereo probe's pieces, shared by the stereoprobe program, the stereo
// view tests and the stereo benchmark: small test scenes, the frame loop of
// the view manager, and a GL table that reads the window just before each
// frame is presented (the window's picture is gone after the swap).
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "qv_Camera.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_s3d_ViewRenderManager.h"

namespace qv::s3d::probe {

// "quad": a white 1 x 1 quad 5 units in front of the camera. "object": a
// white 0.1 x 0.1 quad 1 unit in front. Both on black.
struct TestScene {
  boost::intrusive_ptr<SceneImpl> world;
  boost::intrusive_ptr<CameraImpl> camera;
};
// Null world for an unknown name.
TestScene makeScene(const std::string& name);

// The TV window's record (the platform must be started).
kw_vm_tagRenderTargetInfo windowRecord(int32_t width, int32_t height);

// One frame of the view manager's protocol, the scene rendered once per
// view through the main view's camera.
void renderFrame(ViewRenderManager& manager, SceneImpl& world);

// Installs, over the current table, one that records what the stereo
// views do to GL: the window's pixels read just before each present (at
// the glFinish before the swap, while the default framebuffer is bound)
// and the number of 1024 x 512 texture images allocated. The previous
// table comes back on destruction. One at a time.
class GLRecorder {
 public:
  GLRecorder();
  ~GLRecorder();
  GLRecorder(const GLRecorder&) = delete;
  GLRecorder& operator=(const GLRecorder&) = delete;

  // The next present reads the whole window (RGBA, rows bottom up).
  void captureNextPresent(int32_t width, int32_t height);
  bool captured() const;
  const std::vector<uint8_t>& pixels() const;
  int32_t eyeImageAllocations() const;
  int32_t presents() const;
};

// RGBA rows bottom up, as GL reads them; false when the file cannot be
// written.
bool writePng(const char* path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

}  // namespace qv::s3d::probe
