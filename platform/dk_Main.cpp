#include "dk_Main.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Log.h"
#include "pl_MemoryStd.h"
#include "pl_TimeStd.h"
#include "qv_GL.h"
#include "zelb.h"

namespace {

struct dk_PlatformFrame {
  dk_FrameConfig* config;
  kw_vm_tagRenderTargetInfo info;
  int displayId;
  dk_FrameCallback callback;
  void* userData;
};

// Written by the main thread and by the platform's callback threads.
std::atomic<bool> run{true};
std::atomic<bool> system_exit_requested{false};
std::atomic<dk_PlatformFrame*> frame{nullptr};
int s3d_enabled = 0;
dk_InitData dat;
int32_t mrcuMouseId[2] = {-1, -1};
int32_t mrcuSensorId[2] = {-1, -1};

// Key and mouse callbacks stay registered until ZELB_SYSTEM_Finalize, after
// the frame is destroyed. They send under the shared side of this gate;
// shutdown takes the exclusive side to mark the frame gone, so no callback
// is inside the frame when it is destroyed and none enters it afterwards.
std::shared_mutex frameGate;
bool frameGone = false;

struct StartupSeed {
  StartupSeed() { std::srand(static_cast<unsigned>(ozm_pl_time())); }
} startupSeed;

int send(dk_EventCode code, const void* record) {
  dk_PlatformFrame* f = frame.load();
  return f->callback(code, record, f->userData);
}

// Sends an input event from a platform thread unless the program is
// stopping; stores the frame's answer in run.
void sendInput(dk_EventCode code, const void* record) {
  std::shared_lock lock(frameGate);
  if (frameGone || frame.load() == nullptr || !run.load()) return;
  run.store(send(code, record) != 0);
}

bool stopping() { return !run.load() || system_exit_requested.load(); }

int mapKey(uint32_t key) {
  if (key >= 2 && key <= 10) return static_cast<int>('1' + (key - 2));
  switch (key) {
    case 11: return '0';
    case 28: return DK_KEY_OK;
    case 51: return 'F';
    case 52: return 'E';
    case 103: return DK_KEY_UP;
    case 108: return DK_KEY_DOWN;
    case 105: return DK_KEY_LEFT;
    case 106: return DK_KEY_RIGHT;
    case 412: return DK_KEY_BACK;
    case 821: ZELB_LOG_DBGPrint("Key 3D\n"); return 0;
    default: return 0;
  }
}

int mapButton(uint32_t button) {
  switch (button) {
    case 272: ZELB_LOG_DBGPrint("Button MRCU WHEEL OK\n"); return DK_KEY_POINTER_OK;
    case 103: ZELB_LOG_DBGPrint("Button UP\n"); return DK_KEY_UP;
    case 108: ZELB_LOG_DBGPrint("Button DOWN\n"); return DK_KEY_DOWN;
    case 105: ZELB_LOG_DBGPrint("Button LEFT\n"); return DK_KEY_LEFT;
    case 106: ZELB_LOG_DBGPrint("Button RIGHT\n"); return DK_KEY_RIGHT;
    case 412: ZELB_LOG_DBGPrint("Button BACK\n"); return DK_KEY_BACK;
    case 821: ZELB_LOG_DBGPrint("Button 3D\n"); return 0;
    default: return 0;
  }
}

int KeyEventCallback(uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
  if (stopping()) return 1;
  dk_KeyEvent event{0, mapKey(key), static_cast<int>(key), 0, 0};
  if (condition == ZELB_KEY_COND_PRESSED || condition == ZELB_KEY_COND_REPEATED)
    sendInput(DK_EVENT_KEY_DOWN, &event);
  else if (condition == ZELB_KEY_COND_RELEASED)
    sendInput(DK_EVENT_KEY_UP, &event);
  return 1;
}

int MouseEventCallback(int x, int y, uint32_t button, ZELB_KEY_COND_T condition,
                       const ZELB_ADDITIONAL_INPUT_INFO_T* info) {
  if (stopping()) return 1;
  dk_KeyEvent key{1, mapButton(button), static_cast<int>(button), x, y};
  if (condition == ZELB_KEY_COND_PRESSED || condition == ZELB_KEY_COND_REPEATED)
    sendInput(DK_EVENT_KEY_DOWN, &key);
  else if (condition == ZELB_KEY_COND_RELEASED)
    sendInput(DK_EVENT_KEY_UP, &key);

  // The raw event in words: time (2), type and code (1), value (1).
  uint32_t words[4] = {};
  if (info != nullptr) std::memcpy(words, info, sizeof words);
  if (condition == ZELB_KEY_COND_RELATIVE && words[2] == 0x80002u && words[3] != 0) {
    dk_WheelEvent wheel{1, static_cast<int32_t>(words[3])};
    sendInput(DK_EVENT_WHEEL, &wheel);
    return 1;
  }
  dk_PointerEvent move{1, x, y};
  sendInput(DK_EVENT_POINTER_MOVE, &move);
  return 1;
}

int MsgEventHandler(ZELB_MSG_TYPE_T type, uint32_t, const uint8_t*, uint16_t) {
  if (run.load() && !system_exit_requested.load() && type == ZELB_MSG_TERMINATE) {
    ZELB_LOG_DBGPrint("[*] This application will be terminated soon.\n");
    system_exit_requested.store(true);
  }
  // The TV sends the program to the background and back: the frame saves
  // what must survive a kill there (the pool's match) and stops playing.
  if (!stopping() && type == ZELB_MSG_PAUSE) sendInput(DK_EVENT_PAUSE, nullptr);
  if (!stopping() && type == ZELB_MSG_RESUME) sendInput(DK_EVENT_RESUME, nullptr);
  return 0;
}

void MrcuSensorCallback(ZELB_MRCU_SENSOR_DATA_T sample) {
  if (stopping()) return;
  std::shared_lock lock(frameGate);
  if (frameGone || frame.load() == nullptr || dat.callback == nullptr) return;
  // Sensor answers do not change run.
  switch (sample.kind) {
    case ZELB_MRCU_SENSOR_ACCELEROMETER: {
      dk_AccelerometerEvent e{sample.values[0], sample.values[1], sample.values[2]};
      dat.callback(DK_EVENT_ACCELEROMETER, &e, dat.userData);
      break;
    }
    case ZELB_MRCU_SENSOR_GYROSCOPE: {
      dk_SensorGyroEvent e{sample.values[0], sample.values[1], sample.values[2]};
      dat.callback(DK_EVENT_SENSOR_GYRO, &e, dat.userData);
      break;
    }
    case ZELB_MRCU_SENSOR_ORIENTATION: {
      dk_SensorOrientationEvent e{sample.values[0], sample.values[1], sample.values[2], sample.values[3]};
      dat.callback(DK_EVENT_SENSOR_ORIENTATION, &e, dat.userData);
      break;
    }
    default: break;
  }
}

// The engine log stream on the TV: each line (or 2047-character piece) goes
// to the raw platform log after the "[kw_qv]" prefix.
class StdOutput : public ozm_Output {
 public:
  StdOutput() {
    m_bufferBegin = m_buffer;
    m_current = m_buffer;
    m_bufferEnd = m_buffer + kCapacity;
    m_flushChar = '\n';
  }
  ~StdOutput() override {
    if (&ozm_Log::getLogOutput() == this) ozm_Log::setCustomLogOutput(nullptr);
  }

  void flush() override { overflow(); }
  void overflow() override {
    if (m_current == m_bufferBegin) return;
    *m_current = '\0';
    ZELB_LOG_RAWPrint("[kw_qv]");
    ZELB_LOG_RAWPrint(m_buffer);
    m_current = m_bufferBegin;
  }

 private:
  static constexpr int kCapacity = 2047;
  char m_buffer[kCapacity + 1];
};

void fillConfigDefaults(dk_FrameConfig& config) {
  config.width = 1280;
  config.height = 720;
  config.format = DK_FORMAT_RGBA8888;
  config.desiredWidth = 1280;
  config.desiredHeight = 720;
}

void clearWindowTwice(kw_vm_tagRenderTargetInfo& info) {
  for (int i = 0; i < 2; ++i) {
    kw_hal_m3g_OpenGLES_bindTarget(&info, KW_HAL_BIND_DEPTH);
    qv::gl::functions().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kw_hal_m3g_OpenGLES_releaseTarget(&info);
  }
}

void shutdown() {
  ZELB_MRCU_UnregisterSensorCallback();
  usleep(100);
  {
    // Waits for any input callback still inside the frame.
    std::unique_lock lock(frameGate);
    frameGone = true;
  }
  dk_PlatformFrame* f = frame.load();
  if (f != nullptr) send(DK_EVENT_DESTROY, nullptr);
  usleep(100);
  frame.store(nullptr);
  ozm_pl_free(f);
  usleep(100);
  ZELB_SYSTEM_Finalize();
  usleep(100);
}

}  // namespace

namespace {

// The platform's log is shown on standard error, where errors (level 0)
// would print: those are shown once, through it.
int copyToPlatformLog(int level, const char* text) {
  ZELB_LOG_RAWPrint(text);
  return level == 0 ? 1 : 0;
}

}  // namespace

void dk_copyLogToPlatform() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ozm_log_setcopy(&copyToPlatformLog);
}

void qv_zelb_setupLogOutput() {
  static StdOutput output;
  ozm_Log::setCustomLogOutput(&output);
}

int dk_main(int argc, char** argv) {
  std::puts("ozm: dk main");
  std::fflush(stdout);
  run.store(true);
  system_exit_requested.store(false);
  frame.store(nullptr);
  frameGone = false;

  ZELB_CALLBACKS_T callbacks{MsgEventHandler, KeyEventCallback, MouseEventCallback, nullptr};
  int result = ZELB_SYSTEM_Initialize(argc, argv, &callbacks);
  if (result != 0) {
    std::printf("[ERROR] NDK SYSTEM Initialization FAILED! [%d]\n", result);
    std::fflush(stdout);
    return 1;
  }

  // Before dk_init, so a program (or a test) may wrap the system table
  // there; the start-up's own GL calls go through whatever is installed.
  qv::gl::useSystemGL();

  dat.argc = argc;
  dat.argv = argv;
  dat.userData = nullptr;
  dat.callback = nullptr;
  dk_FrameConfig config{};
  fillConfigDefaults(config);
  dk_init(&dat);
  if (dat.callback == nullptr) {
    // Nothing was opened, but the platform was started: stop it again.
    ZELB_SYSTEM_Finalize();
    return 0;
  }

  auto* f = static_cast<dk_PlatformFrame*>(ozm_pl_alloc(sizeof(dk_PlatformFrame)));
  if (f == nullptr) {
    ZELB_SYSTEM_Finalize();
    return 1;
  }
  std::memset(f, 0, sizeof *f);
  f->config = &config;
  f->callback = dat.callback;
  f->userData = dat.userData;

  int displayId = 0;
  if (ZELB_SYSTEM_GetDisplayId(&displayId) != 0) {
    ZELB_LOG_DBGPrint("ZELB_SYSTEM_GetDisplayId Fail");
  } else if (ZELB_SYSTEM_SetResolution(static_cast<uint16_t>(config.width), static_cast<uint16_t>(config.height)) !=
             0) {
    ZELB_LOG_DBGPrint("QEV_GX_SetWindowResolution Fail");
  } else {
    f->displayId = displayId;
  }

  f->info.format = config.format;
  f->info.width = config.desiredWidth;
  f->info.height = config.desiredHeight;
  // The stand-in's id without a window (headless) is no native window, and
  // EGL must not be given it: the target then has none, and binds fail.
  f->info.pSurface =
      f->displayId == ZELB_HEADLESS_DISPLAY_ID ? 0 : static_cast<uintptr_t>(static_cast<uint32_t>(f->displayId));
  f->info.targetType = 1;
  frame.store(f);

  qv_zelb_setupLogOutput();

  ZELB_LOG_DBGPrint("[BEFORE][1] ZELB_MRCU_RegisterSensorCallback\n");
  if (ZELB_MRCU_RegisterSensorCallback(MrcuSensorCallback, ZELB_MRCU_SENSOR_GYROSCOPE | ZELB_MRCU_SENSOR_ACCELEROMETER |
                                                               ZELB_MRCU_SENSOR_ORIENTATION) != 0) {
    ZELB_LOG_DBGPrint("[ERROR] ZELB_MRCU_RegisterSensorCallback FAILED!\n");
    // The frame exists already: let it be destroyed and the platform
    // stopped before reporting the failure.
    run.store(false);
    shutdown();
    return 1;
  }
  ZELB_MRCU_GetDeviceID(0, &mrcuMouseId[0], &mrcuSensorId[0]);
  ZELB_MRCU_GetDeviceID(1, &mrcuMouseId[1], &mrcuSensorId[1]);

  fillConfigDefaults(config);
  dk_ResizeEvent resize{config.width, config.height};
  send(DK_EVENT_RESIZE, &resize);
  run.store(send(DK_EVENT_CREATE, nullptr) != 0);

  while (run.load()) {
    if (system_exit_requested.load()) break;
    int s = kw_hal_m3g_stereo3d_isEnabled();
    if (s != s3d_enabled) {
      clearWindowTwice(f->info);
      if (ZELB_S3D_SetAllMode(s, 0) != 0)
        ZELB_LOG_DBGPrint("ZELB_S3D_Set Fail");
      else
        s3d_enabled = s;
    }
    if (run.load()) run.store(send(DK_EVENT_UPDATE, &f->info) != 0);
    usleep(2000);
  }

  run.store(false);
  shutdown();
  return 0;
}
