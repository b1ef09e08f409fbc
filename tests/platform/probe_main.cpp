// A stand-in program for the start-up tests: the real start-up with a probe
// frame that clears the window to a colour chosen by the last key and
// prints every event it receives, one line each, on standard output.
//
// Milestones for the scripts, through the platform log: "probe: first-swap"
// after the first drawn frame, "probe: drew=RRGGBB" after the first frame of
// each new colour, "probe: stereo-settled" five updates after a stereo
// toggle (the frame loop has retried the mode by then).
//
// Keys with a meaning to the probe (frame key codes):
//   '3'  toggles stereo 3D from the frame (applied on the next update)
//   '9'  writes a 3000-character line to the engine log stream
//   '0'  clears the keep-running flag
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "dk_Main.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Log.h"
#include "qv_GLCounter.h"
#include "zelb.h"

namespace {

std::mutex printMutex;

// Counts the GL calls of the start-up, the adaptation and the frame; each
// window release finishes the frame once before it swaps.
qvtest::GLCounter* glCounter = nullptr;

uint64_t finishes() { return uint64_t(glCounter->calls(&qv::gl::Functions::glFinish)); }

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  std::lock_guard lock(printMutex);
  va_list args;
  va_start(args, format);
  std::fputs("probe: ", stdout);
  std::vprintf(format, args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  va_end(args);
}

// Clear colour (0xRRGGBB) for the last key-down's frame key code.
uint32_t colourForKey(int keyCode) {
  switch (keyCode) {
    case DK_KEY_OK: return 0x00FF00;
    case DK_KEY_POINTER_OK: return 0x0000FF;
    case DK_KEY_BACK: return 0xFF00FF;
    case DK_KEY_UP: return 0xFFFF00;
    case DK_KEY_DOWN: return 0x00FFFF;
    case DK_KEY_LEFT: return 0x808080;
    case DK_KEY_RIGHT: return 0xFF8000;
    case 0: return 0xFFFFFF;
    default: return 0xFF0000;
  }
}

class ProbeFrame : public dk_Frame {
 public:
  using dk_Frame::dk_Frame;

  void onCreate() override {
    say("event 1 create");
    if (std::getenv("PROBE_AA") == nullptr) kw_hal_m3g_OpenGLES_setHint("aa_disable", "true");
    kw_hal_m3g_OpenGLES_createContext(this);
  }
  void onResize(const dk_ResizeEvent& e) override {
    dk_Frame::onResize(e);
    say("event 3 resize %dx%d", e.width, e.height);
  }
  void onDestroy() override {
    say("event 2 destroy updates %d drawn %d swaps %llu", updates, drawn,
        static_cast<unsigned long long>(finishes() - swapsAtStart));
    kw_hal_m3g_OpenGLES_destroyContext(nullptr);
    // Also through the platform log, so the call journal shows where the
    // destroy falls among the platform calls of the shutdown.
    ZELB_LOG_DBGPrint("probe: destroyed\n");
  }
  void onUpdate(const kw_vm_tagRenderTargetInfo& target) override {
    if (updates++ == 0) {
      swapsAtStart = finishes();
      say("event 4 update %dx%d", target.width, target.height);
    }
    if (stereoToggle.exchange(false)) {
      if (kw_hal_m3g_stereo3d_isEnabled())
        kw_hal_m3g_stereo3d_disable();
      else
        kw_hal_m3g_stereo3d_enable(1);
      stereoToggledAt = updates;
    }
    if (stereoToggledAt != 0 && updates == stereoToggledAt + 5) ZELB_LOG_DBGPrint("probe: stereo-settled\n");
    if (logLongLine.exchange(false)) {
      std::string line(3000, 'x');
      line += '\n';
      ozm_Log::getLogOutput().write(line.c_str());
    }
    auto* info = const_cast<kw_vm_tagRenderTargetInfo*>(&target);
    if (!kw_hal_m3g_OpenGLES_bindTarget(info, KW_HAL_BIND_DEPTH)) return;
    uint32_t c = colour.load();
    qv::gl::Functions& gl = qv::gl::functions();
    gl.glViewport(0, 0, target.width, target.height);
    gl.glScissor(0, 0, target.width, target.height);
    gl.glClearColor(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kw_hal_m3g_OpenGLES_releaseTarget(info);
    if (++drawn == 1) ZELB_LOG_DBGPrint("probe: first-swap\n");
    if (c != lastDrawnColour) {
      ZELB_LOG_DBGPrint("probe: drew=%06x\n", static_cast<unsigned>(c));
      lastDrawnColour = c;
    }
  }
  void onKeyDown(const dk_KeyEvent& e) override {
    say("event 5 key-down source %d keyCode %d platform %d at %d,%d", e.source, e.keyCode, e.platformCode, e.x, e.y);
    colour.store(colourForKey(e.keyCode));
    if (e.keyCode == '3') stereoToggle.store(true);
    if (e.keyCode == '9') logLongLine.store(true);
    if (e.keyCode == '0') running = false;
  }
  void onKeyUp(const dk_KeyEvent& e) override {
    say("event 6 key-up source %d keyCode %d platform %d at %d,%d", e.source, e.keyCode, e.platformCode, e.x, e.y);
  }
  void onPointerMove(const dk_PointerEvent& e) override { say("event 7 pointer %d,%d", e.x, e.y); }
  void onWheel(const dk_WheelEvent& e) override { say("event 8 wheel %d", e.delta); }
  void onAccelerometer(const dk_AccelerometerEvent& e) override {
    say("event 9 accelerometer %g %g %g", e.x, e.y, e.z);
  }
  void onSensorGyro(const dk_SensorGyroEvent& e) override { say("event 10 gyro %g %g %g", e.x, e.y, e.z); }
  void onSensorOrientation(const dk_SensorOrientationEvent& e) override {
    say("event 11 orientation %g %g %g %g", e.x, e.y, e.z, e.w);
  }
  void onPause() override { say("event 12 pause"); }
  void onResume() override { say("event 13 resume"); }

 private:
  std::atomic<uint32_t> colour{0x000000};
  std::atomic<bool> stereoToggle{false};
  std::atomic<bool> logLongLine{false};
  int updates = 0;
  int drawn = 0;
  int stereoToggledAt = 0;
  uint32_t lastDrawnColour = 0x000000;
  uint64_t swapsAtStart = 0;
};

}  // namespace

void dk_init(dk_InitData* p) {
  // Over the system table dk_main installed; lives until the process ends.
  glCounter = new qvtest::GLCounter;
  dk_initFrame<ProbeFrame>(p);
}

int main(int argc, char** argv) { return dk_main(argc, argv); }
