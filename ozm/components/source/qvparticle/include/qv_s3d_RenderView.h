// Where a frame goes: the platform's render-target record (copied into the
// view by the application frame at the start of every frame) and the
// camera the frame is rendered through.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "kw_vm_RenderTargetInfo.h"
#include "qv_Camera.h"
#include "qv_MemoryObject.h"

namespace qv::s3d {

class RenderViewImpl : public MemoryObject {
 public:
  RenderViewImpl() : m_info() {}

  // Held by value; the setups read its width and height in pixels.
  kw_vm_tagRenderTargetInfo m_info;
  // May be null: the frame is then drawn with whatever camera the caller
  // renders through, and the stereo setups move no camera.
  boost::intrusive_ptr<CameraImpl> m_camera;
};

// The screen's view, the one the application frame creates.
class MainRenderViewImpl : public RenderViewImpl {};

}  // namespace qv::s3d
