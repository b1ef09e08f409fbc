// The runtime's present of a full 1280 x 720 RGB 5:6:5 surface per frame,
// through GL on Debian's Mesa into an X window (run under xvfb-run).
//
// BM_Engine_PresentFullSurface: presentSurface as a game calls it after
// changing every pixel: the surface copied into the display buffer, cut
// into 64 x 64 tiles, each uploaded into its texture with glTexImage2D and
// drawn as a quad (the GL ES 2 path), then the buffers swapped.
// BM_Peer_PresentFullSurface: the same surface brought to the same window
// in the same context the way a GL ES 2 program that owns its frame does
// it: one glTexSubImage2D of the whole frame into a texture made once, one
// quad, the swap. Both show the same picture; the peer skips the copy into
// a display buffer because the surface already has the screen's pixel
// type.
//
// Wall time per frame (the swap included), the game's drawing of the
// surface outside it; the counters p50_ms and p99_ms
// are the median and 99th percentile of the frames.
#include <benchmark/benchmark.h>
// After the benchmark header: X11 defines macros (None, Bool) that break it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "FrameTimes.h"
#include "runtime/display/display_subsystems.h"
#include "runtime/display/gl_binding.h"
#include "runtime/display/gl_presentation.h"
#include "runtime/display/gl_subsystem.h"
#include "runtime/display/surface.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

using namespace k7r;

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr GLenum kGlTextureWrapS = 0x2802;
constexpr GLenum kGlTextureWrapT = 0x2803;
constexpr GLint kGlClampToEdge = 0x812F;

unsigned long windowId = 0;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "present_bench: %s\n", what);
  std::exit(1);
}

// The runtime with its surface and GL started on a mapped 1280 x 720 window.
struct Runtime {
  Display* display = nullptr;

  Runtime() {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("no X server (run under xvfb-run)");
    windowId = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
    XSelectInput(display, windowId, StructureNotifyMask);
    XMapWindow(display, windowId);
    for (XEvent event; XNextEvent(display, &event) == 0 && event.type != MapNotify;) {
    }
    HostServices services = defaultHostServices();
    services.platformDisplayId = [](int32_t* id) {
      *id = static_cast<int32_t>(windowId);
      return 0;
    };
    if (installHostServices(services) != nullptr) fail("host services incomplete");
    registerKernelSubsystems();
    registerDisplaySubsystems();
    if (initLoaderHeap() != 0 || initSubsystems(0) != 0) fail("kernel start");
    createThreadState();
    if (initSubsystems(kSubsystemConfig | kSubsystemCallbacks) != 0) fail("config start");
    getDeviceState()->gameRunning = 1;
    setConfigValue("k7r", "SysGlesVersion", "2", 1);
    if (initSubsystems(kSubsystemSurface) != 0 || initSubsystems(kSubsystemGL) != 0 ||
        !isSubsystemInitialised(kSubsystemGL))
      fail("no GL on this display");
    if (configureSurface(kPixelRgb565, 0, nullptr, 0) != 0) fail("surface refused");
    // The first presents set up the host's context and the tiles.
    for (int i = 0; i < 3; ++i) presentSurface();
    if (!glState().presentationReady) fail("the presentation did not start");
  }
};

Runtime& runtime() {
  static Runtime r;
  return r;
}

// A game's frame: every pixel changes (a gradient moving by the frame).
void drawGameFrame(int32_t frame) {
  auto* row = static_cast<uint8_t*>(getSurfacePointer());
  const int32_t pitch = getSurfaceProperty(2);
  for (int32_t y = 0; y < kHeight; ++y, row += pitch) {
    auto* pixels = reinterpret_cast<uint16_t*>(row);
    for (int32_t x = 0; x < kWidth; ++x) pixels[x] = static_cast<uint16_t>((x + y + frame) * 33);
  }
}

// A pixel of drawGameFrame as the screen shows it: 5:6:5 widened to 8 bits
// a channel as GL widens unsigned normalised values.
unsigned long expectedScreenPixel(int32_t frame, int32_t x, int32_t y) {
  const auto v = static_cast<uint16_t>((x + y + frame) * 33);
  const unsigned r = ((v >> 11) * 255u + 15u) / 31u, g = (((v >> 5) & 63u) * 255u + 31u) / 63u,
                 b = ((v & 31u) * 255u + 15u) / 31u;
  return r << 16 | g << 8 | b;
}

// Both sides must put the frame on screen: a side that drew nothing, or
// something else, would look fast.
void checkWindowShows(int32_t frame) {
  Display* display = runtime().display;
  // A round trip on EGL's own connection: what it sent before has arrived.
  EGLint width = 0;
  gl::eglQuerySurface(glState().currentDisplay, glState().currentDrawSurface, 0x3057, &width);
  XImage* image = XGetImage(display, windowId, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (image == nullptr) fail("the window could not be read");
  int32_t wrong = 0;
  for (int32_t y = 0; y < kHeight; y += 7) {
    for (int32_t x = 0; x < kWidth; x += 5) {
      const unsigned long seen = XGetPixel(image, x, y) & 0xFFFFFF;
      const unsigned long want = expectedScreenPixel(frame, x, y);
      for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((seen >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (a - b > 1 || b - a > 1) {
          ++wrong;
          break;
        }
      }
    }
  }
  XDestroyImage(image);
  if (wrong != 0) {
    std::fprintf(stderr, "present_bench: %d sampled pixels differ from frame %d\n", wrong, frame);
    std::exit(1);
  }
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

template <class Present>
void timeFrames(benchmark::State& state, Present present) {
  bench_support::FrameTimes times;
  int32_t frame = 0;
  for (auto _ : state) {
    drawGameFrame(frame++);
    const double start = now();
    present();
    const double seconds = now() - start;
    state.SetIterationTime(seconds);
    times.add(seconds);
  }
  times.report(state);
  checkWindowShows(frame - 1);
}

void BM_Engine_PresentFullSurface(benchmark::State& state) {
  runtime();
  timeFrames(state, [] {
    if (presentSurface() != 0) fail("present failed");
  });
}
BENCHMARK(BM_Engine_PresentFullSurface)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

// One texture of the frame's size, one program drawing it over the window.
class WholeFrameUpload {
 public:
  WholeFrameUpload() {
    const char* vertex =
        "attribute vec2 position; varying mediump vec2 uv;"
        "void main() { uv = vec2(position.x + 1.0, 1.0 - position.y) * 0.5; gl_Position = vec4(position, 0.0, 1.0); }";
    const char* fragment =
        "uniform sampler2D picture; varying mediump vec2 uv;"
        "void main() { gl_FragColor = texture2D(picture, uv); }";
    program_ = gl::glCreateProgram();
    for (auto [type, source] : {std::pair{kGlVertexShader, vertex}, std::pair{kGlFragmentShader, fragment}}) {
      const GLuint shader = gl::glCreateShader(type);
      gl::glShaderSource(shader, 1, &source, nullptr);
      gl::glCompileShader(shader);
      gl::glAttachShader(program_, shader);
      gl::glDeleteShader(shader);
    }
    gl::glLinkProgram(program_);
    GLint linked = 0;
    gl::glGetProgramiv(program_, kGlLinkStatus, &linked);
    if (linked == 0) fail("peer program did not link");
    position_ = static_cast<GLuint>(gl::glGetAttribLocation(program_, "position"));
    gl::glGenTextures(1, &texture_);
    gl::glBindTexture(kGlTexture2d, texture_);
    gl::glTexParameteri(kGlTexture2d, kGlTextureMinFilter, kGlNearest);
    gl::glTexParameteri(kGlTexture2d, kGlTextureMagFilter, kGlNearest);
    gl::glTexParameteri(kGlTexture2d, kGlTextureWrapS, kGlClampToEdge);
    gl::glTexParameteri(kGlTexture2d, kGlTextureWrapT, kGlClampToEdge);
    gl::glPixelStorei(kGlUnpackAlignment, 2);
    gl::glTexImage2D(kGlTexture2d, 0, kGlRgb, kWidth, kHeight, 0, kGlRgb, kGlUnsignedShort565, nullptr);
  }
  ~WholeFrameUpload() {
    gl::glDeleteTextures(1, &texture_);
    gl::glDeleteProgram(program_);
  }

  void present() {
    static const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    gl::glDisable(kGlDepthTest);
    gl::glUseProgram(program_);
    gl::glActiveTexture(kGlTexture0);
    gl::glBindTexture(kGlTexture2d, texture_);
    gl::glTexSubImage2D(kGlTexture2d, 0, 0, 0, kWidth, kHeight, kGlRgb, kGlUnsignedShort565, getSurfacePointer());
    gl::glEnableVertexAttribArray(position_);
    gl::glVertexAttribPointer(position_, 2, kGlFloat, 0, 0, corners);
    gl::glDrawArrays(kGlTriangleStrip, 0, 4);
    gl::eglSwapBuffers(glState().currentDisplay, glState().currentDrawSurface);
  }

 private:
  GLuint program_ = 0;
  GLuint texture_ = 0;
  GLuint position_ = 0;
};

void BM_Peer_PresentFullSurface(benchmark::State& state) {
  runtime();
  if (getSurfaceProperty(2) != kWidth * 2) fail("the surface's rows are not packed");
  WholeFrameUpload peer;
  timeFrames(state, [&] { peer.present(); });
}
BENCHMARK(BM_Peer_PresentFullSurface)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
