// The stand-in's process-wide state behind the ZELB_ functions: start and
// stop, the callbacks, the recorded TV state, the backend, the callback
// thread and the test hooks (journal, forced results, script).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Backend.h"
#include "EventDispatcher.h"
#include "ForcedResults.h"
#include "Journal.h"
#include "ScriptTimeline.h"
#include "zelb.h"

namespace zelb {

// Ids of the one motion remote the stand-in has paired (index 0).
constexpr int32_t kRemoteMouseId = 16;
constexpr int32_t kRemoteSensorId = 17;
constexpr int kVolumeTargets = 8;
constexpr int8_t kDefaultVolume = 50;

class Platform {
 public:
  static Platform& instance();
  // At process exit, for a program that never called Finalize: the
  // backend's input thread is stopped before the dispatcher it posts to.
  ~Platform();

  int initialize(int argc, char** argv, const ZELB_CALLBACKS_T* callbacks);
  int finalize();

  // Test hooks. Loaded from the environment on first use and again at
  // every ZELB_SYSTEM_Initialize whose environment names another journal
  // or another forced-result list; reloadHooks loads them afresh.
  void reloadHooks();
  std::optional<int> forced(std::string_view call);
  bool journalOpen();
  void journalWrite(std::string_view text);

  // Journals the call and returns its result.
  template <class... Args>
  int record(std::string_view call, int result, const Args&... args) {
    if (journalOpen()) journalWrite(formatCall(call, args...) + " -> " + std::to_string(result));
    return result;
  }

  // Program name as given to ZELB_SYSTEM_Initialize (for the save
  // directory); the process's own name before that.
  std::string programName();

  // The scripted events' clock. A milestone reached or a line logged lets
  // the events waiting for it fall due.
  void reachMilestone(std::string_view milestone) { timeline_.reach(milestone); }
  void scriptLogged(std::string_view text) { timeline_.logged(text); }
  // Test hooks: with the virtual clock chosen before ZELB_SYSTEM_Initialize,
  // scripted time stands still until advanceScriptClock moves it, which
  // returns once every event that fell due has been delivered (false on
  // the steady clock).
  void useVirtualScriptClock(bool on);
  bool advanceScriptClock(std::chrono::milliseconds step);
  // The virtual clock's present in milliseconds since the start.
  int64_t scriptClockMs() const { return timeline_.virtualNowMs(); }

  // Waits until a callback running on another thread has returned (a
  // registration withdrawn before the call is then seen by every later
  // delivery).
  void waitForRunningCallback() { dispatcher_.waitForRunningHandler(); }
  // Delivers an event on the callback thread as soon as it is free.
  void deliverSoon(Event event) { dispatcher_.post(EventDispatcher::Clock::now(), std::move(event)); }

  // Guards every field below; never held while a callback runs.
  std::mutex mutex;
  bool initialized = false;
  ZELB_CALLBACKS_T callbacks{};
  uint16_t width = 1280;
  uint16_t height = 720;
  int8_t volume[kVolumeTargets] = {};
  bool muted = false;
  std::vector<ZELB_CURSOR_T> customCursors;
  int32_t cursorShape = ZELB_CURSOR_SHAPE_DEFAULT;
  // Motion remote.
  ZELB_MRCU_SENSOR_CB_T sensorCallback = nullptr;
  uint32_t sensorMask = 0;
  bool sensorsAsleep = false;
  int32_t sensorInterval = 4;
  int32_t standbySeconds = 600;
  bool multiPairing = false;
  bool autoAlignment = false;
  // Stereo 3D.
  int32_t graphicMode = 0;
  int32_t graphicParam = 0;
  int32_t videoOn = 0;
  int32_t videoFormat = 0;
  // Gamepads: the callbacks and the pads connected now.
  ZELB_GAMEPAD_INPUT_CB_T gamepadInput = nullptr;
  ZELB_GAMEPAD_CONNECTION_CB_T gamepadConnection = nullptr;
  std::vector<int32_t> padDevices;
  // Push notifications: the registered application ("" when none).
  std::string pushApplication;

  // Media service: started by ZELB_MEDIA_Initialize, ended by
  // ZELB_MEDIA_Finalize or by ZELB_SYSTEM_Finalize.
  bool mediaInitialized = false;
  ZELB_MEDIA_EVENT_CB_T mediaCallback = nullptr;
  ZELB_MEDIA_CONFIG_T mediaConfig{};

  // Backend calls are serialised and never overlap its close.
  std::mutex backendMutex;
  std::unique_ptr<Backend> backend;

 private:
  Platform();
  void loadHooksLocked(bool force);
  void resetStateLocked();
  void deliver(const Event& event);
  void startScript(EventDispatcher::Clock::time_point start);

  std::mutex lifecycleMutex_;  // serialises Initialize and Finalize
  std::mutex hooksMutex_;
  bool hooksLoaded_ = false;
  std::string journalPath_;
  std::string forceSpec_;
  Journal journal_;
  ForcedResults forced_;
  std::string programName_;
  EventDispatcher dispatcher_;
  ScriptTimeline timeline_;
  bool virtualScriptClock_ = false;  // guarded by lifecycleMutex_
};

inline Platform& platform() { return Platform::instance(); }

}  // namespace zelb
