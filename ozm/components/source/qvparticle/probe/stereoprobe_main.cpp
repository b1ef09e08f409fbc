// stereoprobe MODE SCENE FRAMES OUT.png [SEPARATION [FOCAL [METHOD]]] —
// renders a test scene for FRAMES frames through the stereo view manager
// into the 1280 x 720 TV window and writes the last frame's window to a
// PNG. MODE: mono, side-by-side or anaglyph (software stereo: the
// adaptation reports no TV mode), or tv (the TV's own side by side).
// SCENE: quad or object. SEPARATION and FOCAL set the camera's eye
// separation and focal distance (a focal distance of 0 or less turns the
// focal flag off); METHOD is toe-in or off-axis. Prints the number of
// 1024 x 512 eye images made. Needs a display (scripts/xvfb.sh under CI).
// Exit status: 0 written, 1 usage, 3 start or draw failed, 4 the PNG could
// not be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Context.h"
#include "ozm_Error.h"
#include "qv_GL.h"
#include "qv_s3d_Probe.h"
#include "zelb.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

int usage() {
  std::fprintf(stderr,
               "usage: stereoprobe mono|side-by-side|anaglyph|tv quad|object FRAMES OUT.png "
               "[SEPARATION [FOCAL [toe-in|off-axis]]]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 8) return usage();
  const std::string mode = argv[1];
  if (mode != "mono" && mode != "side-by-side" && mode != "anaglyph" && mode != "tv") return usage();
  const int frames = std::atoi(argv[3]);
  if (frames < 1) return usage();
  const float separation = argc > 5 ? std::strtof(argv[5], nullptr) : 0.1f;
  const float focal = argc > 6 ? std::strtof(argv[6], nullptr) : 0.0f;
  const std::string method = argc > 7 ? argv[7] : "";
  if (!method.empty() && method != "toe-in" && method != "off-axis") return usage();

  static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
  if (ZELB_SYSTEM_Initialize(0, nullptr, &callbacks) != 0) {
    std::fprintf(stderr, "stereoprobe: no display\n");
    return 3;
  }
  qv::gl::useSystemGL();
  if (mode != "tv") kw_hal_m3g_stereo3d_setModeCountForTesting(0);

  int status = 0;
  std::vector<uint8_t> pixels;
  int32_t eyeImages = 0;
  {
    ozm_Context context(0, nullptr);
    qv::s3d::probe::GLRecorder recorder;
    try {
      qv::s3d::probe::TestScene scene = qv::s3d::probe::makeScene(argv[2]);
      if (!scene.world) {
        ZELB_SYSTEM_Finalize();
        return usage();
      }
      scene.camera->setEyeSeparation(separation);
      scene.camera->setFocalDistance(focal);
      scene.camera->setFocalDistanceUsed(focal > 0.0f);

      auto view = qv::makeObject<qv::s3d::MainRenderViewImpl>();
      view->m_info = qv::s3d::probe::windowRecord(kWidth, kHeight);
      view->m_camera = scene.camera;
      qv::s3d::ViewRenderManager manager;
      manager.init(&context, qv::RendererImpl::getInstance(), view);
      if (mode == "anaglyph") manager.preferAnaglyph();
      manager.enableStereo3D(mode != "mono");
      if (!method.empty()) manager.readArgs(("method " + method).c_str());
      for (int frame = 0; frame < frames; ++frame) {
        if (frame == frames - 1) recorder.captureNextPresent(kWidth, kHeight);
        qv::s3d::probe::renderFrame(manager, *scene.world);
      }
      if (!recorder.captured()) {
        std::fprintf(stderr, "stereoprobe: the last frame was not presented\n");
        status = 3;
      }
      pixels = recorder.pixels();
      eyeImages = recorder.eyeImageAllocations();
    } catch (const ozm::Exception& e) {
      std::fprintf(stderr, "stereoprobe: exception type %d%s%s\n", int(e.type()), e.message() ? ": " : "",
                   e.message() ? e.message() : "");
      status = 3;
    }
  }
  if (status == 0) {
    std::printf("eye images: %d\n", int(eyeImages));
    if (!qv::s3d::probe::writePng(argv[4], kWidth, kHeight, pixels)) {
      std::fprintf(stderr, "stereoprobe: cannot write %s\n", argv[4]);
      status = 4;
    }
  }
  kw_hal_m3g_stereo3d_disable();
  ZELB_SYSTEM_Finalize();
  return status;
}
