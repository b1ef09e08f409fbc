// One frame of the stereo view manager on the same scene (the probe's
// "quad") in each mode, presented to the 1280 x 720 window: mono, side by
// side and anaglyph; and the anaglyph's composition alone (one full-screen
// pass of the composer, also presented). Wall time: a frame waits for GL.
// The counter "eye_images_after_frame_1" counts 1024 x 512 images made after
// the first frame (the eye targets are made once).
#include <benchmark/benchmark.h>

#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Context.h"
#include "qv_Bitmap.h"
#include "qv_GL.h"
#include "qv_Texture2D.h"
#include "qv_s3d_Probe.h"
#include "qv_s3d_TextureComposer.h"
#include "zelb.h"

namespace {

using boost::intrusive_ptr;
namespace probe = qv::s3d::probe;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

struct Window {
  probe::GLRecorder* recorder = nullptr;
  Window() {
    static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
    ZELB_SYSTEM_Initialize(0, nullptr, &callbacks);
    qv::gl::useSystemGL();
    recorder = new probe::GLRecorder();
    qv::RendererImpl::getInstance();
    // Software stereo: the adaptation reports no TV mode.
    kw_hal_m3g_stereo3d_setModeCountForTesting(0);
  }
};

Window& window() {
  static Window w;
  return w;
}

enum Mode { MONO, SIDE_BY_SIDE, ANAGLYPH };

void stereoFrames(benchmark::State& state, Mode mode) {
  Window& w = window();
  probe::TestScene scene = probe::makeScene("quad");
  scene.camera->setEyeSeparation(0.3f);
  scene.camera->setFocalDistance(5.0f);
  scene.camera->setFocalDistanceUsed(true);
  ozm_Context context(0, nullptr);
  auto view = qv::makeObject<qv::s3d::MainRenderViewImpl>();
  view->m_info = probe::windowRecord(kWidth, kHeight);
  view->m_camera = scene.camera;
  qv::s3d::ViewRenderManager manager;
  manager.init(&context, qv::RendererImpl::getInstance(), view);
  if (mode == ANAGLYPH) manager.preferAnaglyph();
  manager.enableStereo3D(mode != MONO);
  // The first frame makes programs, buffers and (anaglyph) eye targets.
  probe::renderFrame(manager, *scene.world);
  const int32_t imagesAfterFirst = w.recorder->eyeImageAllocations();
  for (auto _ : state) probe::renderFrame(manager, *scene.world);
  state.counters["eye_images_after_frame_1"] = double(w.recorder->eyeImageAllocations() - imagesAfterFirst);
}

void BM_Stereo_Mono(benchmark::State& state) { stereoFrames(state, MONO); }
void BM_Stereo_SideBySide(benchmark::State& state) { stereoFrames(state, SIDE_BY_SIDE); }
void BM_Stereo_Anaglyph(benchmark::State& state) { stereoFrames(state, ANAGLYPH); }

// The composition of the anaglyph setup on its own: bind the window, draw
// the composer's quad over it, present.
void BM_Stereo_FullScreenPass(benchmark::State& state) {
  window();
  qv::RendererImpl* renderer = qv::RendererImpl::getInstance();
  kw_vm_tagRenderTargetInfo record = probe::windowRecord(kWidth, kHeight);
  auto image = qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGB), 1024, 512);
  auto texture = qv::makeObject<qv::Texture2DImpl>(image);
  qv::s3d::TextureComposer composer;
  composer.setEyeTexture(0, texture);
  composer.setEyeTexture(1, texture);
  composer.setRenderer(renderer);
  auto pass = [&] {
    renderer->bindTarget(&record, qv::IRenderer::DEPTH_BUFFER);
    renderer->setViewport(0, 0, kWidth, kHeight, false);
    composer.render();
    renderer->releaseTarget();
  };
  pass();
  for (auto _ : state) pass();
}

BENCHMARK(BM_Stereo_Mono)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stereo_SideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stereo_Anaglyph)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stereo_FullScreenPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
