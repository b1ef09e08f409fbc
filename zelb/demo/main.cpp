// zelb_demo: the platform stand-in's own small program. It starts the
// platform, creates an EGL window surface with a GLES2 context on the
// display id, clears each frame to the colour of the last remote key, logs
// every callback through the platform log, and ends on platform message 3.
//
//   zelb_demo [--script FILE] [--screenshot-dir DIR]
//
// The options only set KWTV_SCRIPT and KWTV_SCREENSHOT_DIR before the
// platform starts; the environment works as well. Headless (no window) it
// only logs the callbacks.

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DemoColours.h"
#include "zelb.h"

namespace {

// Raised by onMessage on a platform thread and polled by both wait loops in main, hence atomic.
std::atomic<bool> quitRequested{false};
// The last key as a colour, packed 0x00RRGGBB: written by the callback
// thread, read by the frame loop.
std::atomic<uint32_t> currentColour{0};

// Each channel is widened to 32 bits before its shift; {255, 128, 0} becomes 0xFF8000.
uint32_t pack(zelb_demo::Colour c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | uint32_t{c.b}; }

int onMessage(ZELB_MSG_TYPE_T message, uint32_t param, const uint8_t*, uint16_t size) {
  ZELB_LOG_DBGPrint("message %d param %u size %u\n", static_cast<int>(message), param, static_cast<unsigned>(size));
  // The handler just raises the flag; the teardown is left to main's thread, where the GL context
  // is current.
  if (message == ZELB_MSG_TERMINATE) quitRequested = true;
  return 0;
}

int onKey(uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
  ZELB_LOG_DBGPrint("key %u condition %d\n", key, static_cast<int>(condition));
  // Releases and repeats are logged but leave the colour alone, so it stays after the key is let
  // go.
  if (condition == ZELB_KEY_COND_PRESSED) currentColour = pack(zelb_demo::colourForKey(key));
  return 1;
}

int onMouse(int x, int y, uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info) {
  // A wheel event without its record takes the other branch, since the delta can be read only from
  // info.
  if (condition == ZELB_KEY_COND_RELATIVE && info)
    ZELB_LOG_DBGPrint("wheel %d at %d,%d\n", static_cast<int>(info->value), x, y);
  else
    ZELB_LOG_DBGPrint("mouse key %u condition %d at %d,%d\n", key, static_cast<int>(condition), x, y);
  // Without the key test, a press carrying code 0 would turn the screen to the fallback grey.
  if (condition == ZELB_KEY_COND_PRESSED && key != 0) currentColour = pack(zelb_demo::colourForKey(key));
  return 1;
}

void onSensor(ZELB_MRCU_SENSOR_DATA_T sample) {
  // Logs four values whatever the kind; gyroscope and accelerometer samples fill three, so their
  // last number means nothing.
  ZELB_LOG_DBGPrint("sensor device %d kind %d values %g %g %g %g\n", static_cast<int>(sample.device),
                    static_cast<int>(sample.kind), static_cast<double>(sample.values[0]),
                    static_cast<double>(sample.values[1]), static_cast<double>(sample.values[2]),
                    static_cast<double>(sample.values[3]));
}

bool parseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* variable = std::strcmp(argv[i], "--script") == 0           ? "KWTV_SCRIPT"
                           : std::strcmp(argv[i], "--screenshot-dir") == 0 ? "KWTV_SCREENSHOT_DIR"
                                                                           : nullptr;
    // An unknown option and an option without a value both end here; "--script" as the last
    // argument prints the usage.
    if (!variable || i + 1 >= argc) {
      std::fprintf(stderr, "usage: %s [--script FILE] [--screenshot-dir DIR]\n", argv[0]);
      return false;
    }
    // The increment consumes the value so that the loop does not take it for an option. The final
    // 1 lets the command line replace a variable already set in the environment.
    setenv(variable, argv[++i], 1);
  }
  return true;
}

// The handles start at EGL's "none" values and so record how far open got, which lets close undo a
// partial setup.
struct Gl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;

  bool open(int displayId) {
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return fail("eglInitialize");
    const EGLint configAttributes[] = {EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       16,
                                       EGL_SURFACE_TYPE,
                                       EGL_WINDOW_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES2_BIT,
                                       EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked before
    // config is used.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) return fail("eglChooseConfig");
    surface = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(displayId), nullptr);
    if (surface == EGL_NO_SURFACE) return fail("eglCreateWindowSurface");
    // Without this attribute EGL would create an OpenGL ES 1 context.
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext");
    if (!eglMakeCurrent(display, surface, surface, context)) return fail("eglMakeCurrent");
    // Acts on the surface of the current context, so it has to follow eglMakeCurrent; swaps then
    // wait for the display's refresh.
    eglSwapInterval(display, 1);
    return true;
  }

  // Must be called straight after the failed step, because another EGL call would replace the
  // error code. It returns false so that open can log and leave in one statement.
  bool fail(const char* what) {
    ZELB_LOG_DBGPrint("%s failed (EGL error 0x%x)\n", what, static_cast<unsigned>(eglGetError()));
    return false;
  }

  void close() {
    if (display == EGL_NO_DISPLAY) return;
    // Unbinds first: a context or surface that is still current would only be marked for deletion
    // by the destroy calls below.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    eglTerminate(display);
    // Makes a second close return at once, as it does when open was never called.
    display = EGL_NO_DISPLAY;
  }
};

}  // namespace

// Exit status: 2 for bad options, 1 when the platform, display or GL setup fails, 0 after a
// requested end.
int main(int argc, char** argv) {
  if (!parseOptions(argc, argv)) return 2;
  // Stored before the platform starts, since a key callback may run from then on and a later store
  // would overwrite its colour.
  currentColour = pack(zelb_demo::kStartColour);

  ZELB_CALLBACKS_T callbacks{onMessage, onKey, onMouse, nullptr};
  int result = ZELB_SYSTEM_Initialize(argc, argv, &callbacks);
  if (result != ZELB_OK) {
    std::printf("[ERROR] NDK SYSTEM Initialization FAILED! [%d]\n", result);
    return 1;
  }
  int displayId = 0;
  if (ZELB_SYSTEM_GetDisplayId(&displayId) != ZELB_OK || ZELB_SYSTEM_SetResolution(1280, 720) != ZELB_OK) {
    ZELB_LOG_DBGPrint("no display\n");
    ZELB_SYSTEM_Finalize();
    return 1;
  }
  // A failure here is not fatal: the demo goes on without sensor samples.
  if (ZELB_MRCU_RegisterSensorCallback(onSensor, ZELB_MRCU_SENSOR_GYROSCOPE | ZELB_MRCU_SENSOR_ACCELEROMETER |
                                                     ZELB_MRCU_SENSOR_ORIENTATION) != ZELB_OK)
    ZELB_LOG_DBGPrint("no motion remote\n");

  Gl gl;
  int status = 0;
  if (displayId == ZELB_HEADLESS_DISPLAY_ID) {
    // No window to draw in: only log the callbacks until told to stop.
    ZELB_LOG_DBGPrint("headless: no window, logging callbacks only\n");
    while (!quitRequested) usleep(10000);
  } else if (gl.open(displayId)) {
    ZELB_LOG_DBGPrint("window %d ready\n", displayId);
    // Scripts wait for this line before they read the window back.
    uint32_t shown = 0xFFFFFFFFu;
    while (!quitRequested) {
      // Read once per frame, so that the clear and the logged value agree even if a key arrives in
      // between.
      uint32_t colour = currentColour;
      glClearColor(static_cast<float>((colour >> 16) & 0xff) / 255.0f,
                   static_cast<float>((colour >> 8) & 0xff) / 255.0f, static_cast<float>(colour & 0xff) / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      eglSwapBuffers(gl.display, gl.surface);
      // Packed colours stay at or below 0x00FFFFFF, so the initial 0xFFFFFFFF matches none and the
      // first frame is logged too. After that a line appears only when the colour changes, once
      // its frame has been swapped.
      if (colour != shown) {
        ZELB_LOG_DBGPrint("drew=%06x\n", static_cast<unsigned>(colour));
        shown = colour;
      }
      usleep(10000);
    }
  } else {
    // Falls through to the common teardown, because open may have created a surface or context
    // before it failed.
    status = 1;
  }

  ZELB_MRCU_UnregisterSensorCallback();
  // Comes before ZELB_SYSTEM_Finalize because the EGL surface was created on the platform's
  // window. In the headless case nothing was opened and the call does nothing.
  gl.close();
  ZELB_SYSTEM_Finalize();
  return status;
}
