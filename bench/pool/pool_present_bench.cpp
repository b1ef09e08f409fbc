// What it costs to put one 1280 x 720 picture into an X window, the copy
// under every frame the pool program presents through Mesa's software EGL
// (whose window surfaces send each frame as a PutImage request through the
// X socket). Run under xvfb-run.
//
// BM_PutImageThroughSocket: XPutImage of the whole window from client
//   memory, then XSync (the server has taken the picture): the way the
//   software EGL presents.
// BM_PutImageThroughSharedMemory: XShmPutImage of the same picture from a
//   shared segment, then XSync: the way a present without the socket copy
//   would go (the server still copies it once into its framebuffer).
// Each reports the median and 99th percentile of its 600 puts as p50_ms and
// p99_ms. Skipped when the server lacks MIT-SHM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "FrameTimes.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPuts = 600;

// One connection for the whole run: a server started without -noreset
// resets when its last client leaves, and a connection opened meanwhile
// fails.
Display* sharedDisplay() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

struct Window {
  Display* display = sharedDisplay();
  ::Window window = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;

  Window() {
    if (display == nullptr) return;
    const int screen = DefaultScreen(display);
    visual = DefaultVisual(display, screen);
    depth = DefaultDepth(display, screen);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != MapNotify);
    gc = XCreateGC(display, window, 0, nullptr);
  }
  ~Window() {
    if (display == nullptr) return;
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XSync(display, False);
  }
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A picture that changes every put, as frames do.
void paint(char* pixels, size_t bytes, int frame) { std::memset(pixels, frame & 0xff, bytes); }

// Times each put (repainted before it, synced after it) and reports them.
template <typename Put>
void timePuts(benchmark::State& state, Display* display, XImage* image, size_t bytes, Put put) {
  bench_support::FrameTimes times;
  int frame = 0;
  for (auto _ : state) {
    paint(image->data, bytes, ++frame);
    const double start = now();
    put();
    XSync(display, False);
    const double seconds = now() - start;
    state.SetIterationTime(seconds);
    times.add(seconds);
  }
  times.report(state);
  state.counters["bytes"] = double(bytes);
}

void BM_PutImageThroughSocket(benchmark::State& state) {
  Window w;
  if (w.display == nullptr) return state.SkipWithError("no X display");
  XImage* image = XCreateImage(w.display, w.visual, unsigned(w.depth), ZPixmap, 0, nullptr, kWidth, kHeight, 32, 0);
  const size_t bytes = size_t(image->bytes_per_line) * kHeight;
  image->data = static_cast<char*>(std::malloc(bytes));
  timePuts(state, w.display, image, bytes,
           [&] { XPutImage(w.display, w.window, w.gc, image, 0, 0, 0, 0, kWidth, kHeight); });
  XDestroyImage(image);
}
BENCHMARK(BM_PutImageThroughSocket)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPuts);

void BM_PutImageThroughSharedMemory(benchmark::State& state) {
  Window w;
  if (w.display == nullptr) return state.SkipWithError("no X display");
  if (!XShmQueryExtension(w.display)) return state.SkipWithError("the server has no MIT-SHM");
  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(w.display, w.visual, unsigned(w.depth), ZPixmap, nullptr, &segment, kWidth, kHeight);
  const size_t bytes = size_t(image->bytes_per_line) * kHeight;
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) {
    XDestroyImage(image);
    return state.SkipWithError("no shared segment");
  }
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(w.display, &segment);
  XSync(w.display, False);
  // Removed now, freed when both sides have detached.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  timePuts(state, w.display, image, bytes,
           [&] { XShmPutImage(w.display, w.window, w.gc, image, 0, 0, 0, 0, kWidth, kHeight, False); });
  XShmDetach(w.display, &segment);
  XSync(w.display, False);
  shmdt(segment.shmaddr);
  image->data = nullptr;
  XDestroyImage(image);
}
BENCHMARK(BM_PutImageThroughSharedMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPuts);

}  // namespace

BENCHMARK_MAIN();
