#include "Platform.h"

#include <sys/time.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DirectAudio.h"
#include "LogSink.h"
#include "MediaEngine.h"
#include "Script.h"

namespace zelb {
namespace {

// Looks at the first character only: "1" and "yes" count as set, while "", "0" and "01" do not.
bool envFlag(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] != '\0' && value[0] != '0';
}

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void warn(const std::string& text) { std::fprintf(stderr, "[zelb] %s\n", text.c_str()); }

// The time stamped is the moment of delivery, not the moment the event was posted.
ZELB_ADDITIONAL_INPUT_INFO_T inputInfo(uint16_t type, uint16_t code, int32_t value) {
  ZELB_ADDITIONAL_INPUT_INFO_T info{};
  timeval now{};
  gettimeofday(&now, nullptr);
  info.timeSeconds = static_cast<uint32_t>(now.tv_sec);
  info.timeMicroseconds = static_cast<uint32_t>(now.tv_usec);
  info.type = type;
  info.code = code;
  info.value = value;
  return info;
}

// The same numbers Linux input events use: 1 down, 0 up, and 2 for any other condition.
int32_t keyValue(ZELB_KEY_COND_T condition) {
  switch (condition) {
    case ZELB_KEY_COND_PRESSED: return 1;
    case ZELB_KEY_COND_RELEASED: return 0;
    default: return 2;
  }
}

}  // namespace

Platform& Platform::instance() {
  static Platform platform;
  return platform;
}

// No lock is needed here, as no other thread can reach the object yet.
Platform::Platform() { resetStateLocked(); }

// Also covers a program that exits without finalize(). Clearing `initialized` makes deliver() drop
// what is still queued, and both locks are released before stop(), since a delivery in progress
// may need either.
Platform::~Platform() {
  {
    std::lock_guard lock(mutex);
    initialized = false;
  }
  {
    std::lock_guard lock(backendMutex);
    if (backend) backend->close();
    backend.reset();
  }
  dispatcher_.stop();
}

// The caller holds mutex. Every initialize() runs this, so settings of an earlier session do not
// leak into the next; `initialized`, the program name and the hooks are left alone.
void Platform::resetStateLocked() {
  callbacks = {};
  width = 1280;
  height = 720;
  for (auto& v : volume) v = kDefaultVolume;
  muted = false;
  customCursors.clear();
  cursorShape = ZELB_CURSOR_SHAPE_DEFAULT;
  sensorCallback = nullptr;
  sensorMask = 0;
  sensorsAsleep = false;
  sensorInterval = 4;
  standbySeconds = 600;
  multiPairing = false;
  autoAlignment = false;
  graphicMode = graphicParam = videoOn = videoFormat = 0;
  mediaInitialized = false;
  mediaCallback = nullptr;
  mediaConfig = {};
  gamepadInput = nullptr;
  gamepadConnection = nullptr;
  padDevices.clear();
  pushApplication.clear();
}

// The caller holds hooksMutex_. Without `force`, unchanged environment values return early, so a
// second initialize() neither reopens the journal nor configures the forced results again.
void Platform::loadHooksLocked(bool force) {
  std::string journalPath = envText("KWTV_JOURNAL");
  std::string forceSpec = envText("KWTV_FORCE");
  if (!force && hooksLoaded_ && journalPath == journalPath_ && forceSpec == forceSpec_) return;
  hooksLoaded_ = true;
  // When only KWTV_FORCE changed, an open journal stays open. An empty path just closes it, and a
  // failed open only warns, so the program runs on without a journal.
  if (force || journalPath != journalPath_ || !journal_.isOpen()) {
    journal_.close();
    if (!journalPath.empty() && !journal_.open(journalPath))
      warn("cannot write the journal " + journalPath + ": " + std::strerror(errno));
  }
  journalPath_ = journalPath;
  std::vector<std::string> errors;
  forced_.configure(forceSpec, &errors);
  forceSpec_ = forceSpec;
  for (const auto& e : errors) warn("KWTV_FORCE: " + e);
}

void Platform::reloadHooks() {
  std::lock_guard lock(hooksMutex_);
  loadHooksLocked(true);
}

// Loads the hooks on first use, so calls made before initialize() can be forced too. Later changes
// of the environment are seen only by initialize() or reloadHooks().
std::optional<int> Platform::forced(std::string_view call) {
  {
    std::lock_guard lock(hooksMutex_);
    if (!hooksLoaded_) loadHooksLocked(false);
  }
  return forced_.take(call);
}

bool Platform::journalOpen() {
  {
    std::lock_guard lock(hooksMutex_);
    if (!hooksLoaded_) loadHooksLocked(false);
  }
  return journal_.isOpen();
}

void Platform::journalWrite(std::string_view text) { journal_.write(text); }

// Returns a copy, so the caller needs no lock. glibc's short name stands in before initialize()
// and when argv[0] was unusable.
std::string Platform::programName() {
  std::lock_guard lock(mutex);
  if (!programName_.empty()) return programName_;
  return program_invocation_short_name;
}

int Platform::initialize(int argc, char** argv, const ZELB_CALLBACKS_T* cbs) {
  std::lock_guard lifecycle(lifecycleMutex_);
  {
    std::lock_guard lock(hooksMutex_);
    loadHooksLocked(false);
  }
  // A forced result returns before anything is started, even when that result is ZELB_OK.
  if (auto f = forced("ZELB_SYSTEM_Initialize")) return record("ZELB_SYSTEM_Initialize", *f, argc, argv, cbs);
  if (!cbs || argc < 0) return record("ZELB_SYSTEM_Initialize", ZELB_ERR_INVALID_ARG, argc, argv, cbs);
  {
    std::lock_guard lock(mutex);
    if (initialized) return record("ZELB_SYSTEM_Initialize", ZELB_ERR_FAILED, argc, argv, cbs);
    resetStateLocked();
    callbacks = *cbs;
    programName_.clear();
    // "/opt/apps/demo" gives "demo". A path ending in a slash leaves the name empty, and
    // programName() then falls back.
    if (argc > 0 && argv && argv[0] && argv[0][0]) {
      const char* slash = std::strrchr(argv[0], '/');
      programName_ = slash ? slash + 1 : argv[0];
    }
  }

  std::unique_ptr<Backend> chosen;
  if (!envFlag("KWTV_HEADLESS")) {
    // A null backend and a window that will not open both lead to the headless backend below; only
    // the second warns.
    chosen = makeX11Backend();
    if (chosen && !chosen->open(width, height, "KWTV stand-in: " + programName(),
                                [this](Event ev) { dispatcher_.post(EventDispatcher::Clock::now(), std::move(ev)); })) {
      warn("no X display; running headless");
      chosen.reset();
    }
  }
  if (!chosen) {
    chosen = makeHeadlessBackend();
    // Without an event handler this backend posts no input of its own.
    chosen->open(width, height, programName(), nullptr);
  }

  // Taken after the window opened, so the time that took does not count against the script.
  auto start = EventDispatcher::Clock::now();
  {
    std::lock_guard lock(mutex);
    // Set before the dispatcher starts, because deliver() drops every event while this is false.
    initialized = true;
  }
  {
    std::lock_guard lock(backendMutex);
    backend = std::move(chosen);
  }
  dispatcher_.start([this](const Event& ev) {
    // Reported before the callback runs, so the next line of its milestone
    // counts its gap from this moment whatever the callback costs.
    if (ev.scriptTicket) timeline_.handedOver(ev.scriptTicket, EventDispatcher::Clock::now());
    deliver(ev);
  });
  // Comes last, as script events need the running dispatcher, and a screenshot among them needs
  // the backend in place.
  startScript(start);
  return record("ZELB_SYSTEM_Initialize", ZELB_OK, argc, argv, cbs);
}

// Called with lifecycleMutex_ held, which also guards virtualScriptClock_. A missing or unreadable
// script leaves the timeline unstarted; parse errors are only warned about, and the events that
// did parse still run.
void Platform::startScript(EventDispatcher::Clock::time_point start) {
  std::string path = envText("KWTV_SCRIPT");
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    warn("cannot read the script " + path);
    return;
  }
  std::stringstream text;
  text << in.rdbuf();
  ScriptParseResult parsed = parseScript(text.str(), processEnv);
  for (const auto& e : parsed.errors) warn(path + ": " + e);
  timeline_.begin(
      std::move(parsed.events), start, virtualScriptClock_,
      [this](EventDispatcher::Clock::time_point due, Event ev) { dispatcher_.post(due, std::move(ev)); },
      [this] { dispatcher_.waitUntilIdle(); });
}

// The setting is handed over when startScript() runs, so it has to be made before initialize().
void Platform::useVirtualScriptClock(bool on) {
  std::lock_guard lifecycle(lifecycleMutex_);
  virtualScriptClock_ = on;
}

// Waits for the dispatcher after a successful step, so the events it released have been handled
// when this returns. False means the timeline did not take the step.
bool Platform::advanceScriptClock(std::chrono::milliseconds step) {
  if (!timeline_.advance(step)) return false;
  dispatcher_.waitUntilIdle();
  return true;
}

// A forced result leaves the system running; a second call without initialize() in between answers
// ZELB_ERR_FAILED.
int Platform::finalize() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (auto f = forced("ZELB_SYSTEM_Finalize")) return record("ZELB_SYSTEM_Finalize", *f);
  {
    std::lock_guard lock(mutex);
    if (!initialized) return record("ZELB_SYSTEM_Finalize", ZELB_ERR_FAILED);
    // From here on no delivery calls out; one already calling out is
    // waited for by stop() (unless it is our caller).
    initialized = false;
    callbacks = {};
    sensorCallback = nullptr;
    gamepadInput = nullptr;
    gamepadConnection = nullptr;
    pushApplication.clear();
    // The TV ends its media service with the system.
    mediaInitialized = false;
    mediaCallback = nullptr;
  }
  // mutex must be free from here on: stop() waits for a delivery in progress, whose callback may
  // call functions that lock it. The timeline ends before the dispatcher it posts into.
  media::MediaEngine::instance().stop();
  endDirectAudio();
  timeline_.end();
  dispatcher_.stop();
  // Moving the pointer out under the lock means later users of `backend` find null instead of a
  // closed backend.
  std::unique_ptr<Backend> closing;
  {
    std::lock_guard lock(backendMutex);
    closing = std::move(backend);
    if (closing) closing->close();
  }
  return record("ZELB_SYSTEM_Finalize", ZELB_OK);
}

// Works in two steps: under mutex it copies the callbacks and updates the state, then it calls out
// with the lock released, so a callback may itself call platform functions. An event without a
// callback is dropped unjournaled, though its effect on the state stays. Journal lines are written
// before the callback runs, so calls made inside it appear after them.
void Platform::deliver(const Event& ev) {
  ZELB_CALLBACKS_T cbs;
  ZELB_MRCU_SENSOR_CB_T sensorCb = nullptr;
  ZELB_GAMEPAD_INPUT_CB_T padInputCb = nullptr;
  ZELB_GAMEPAD_CONNECTION_CB_T padConnectionCb = nullptr;
  ZELB_MEDIA_EVENT_CB_T mediaCb = nullptr;
  std::vector<int32_t> pads;
  {
    std::lock_guard lock(mutex);
    if (!initialized) return;
    cbs = callbacks;
    if (ev.kind == Event::Kind::Media && mediaInitialized) mediaCb = mediaCallback;
    if (ev.kind == Event::Kind::Sensor) {
      // The kind is tested as a bit: with mask 5, kinds 1 and 4 pass and 2 is dropped. Sleep holds
      // samples back but keeps callback and mask, so waking needs no new registration.
      bool wanted = (sensorMask & static_cast<uint32_t>(ev.sensorKind)) != 0;
      if (wanted && !sensorsAsleep) sensorCb = sensorCallback;
    }
    if (ev.kind == Event::Kind::Pads) {
      // Stored even when no connection callback is set, because PadInput events are checked
      // against this list.
      padDevices = ev.padDevices;
      pads = padDevices;
      padConnectionCb = gamepadConnection;
    }
    if (ev.kind == Event::Kind::PadInput) {
      // A pad that is not connected sends nothing.
      for (int32_t device : padDevices)
        if (device == ev.padDevice) padInputCb = gamepadInput;
    }
    // The remote wakes its sensors when it is moved or clicked.
    if (ev.kind == Event::Kind::Mouse || ev.kind == Event::Kind::Move || ev.kind == Event::Kind::Wheel)
      sensorsAsleep = false;
  }
  const bool journaling = journalOpen();
  switch (ev.kind) {
    case Event::Kind::Key: {
      if (!cbs.key) return;
      auto info = inputInfo(ZELB_INPUT_TYPE_KEY, static_cast<uint16_t>(ev.code), keyValue(ev.condition));
      if (journaling) journalWrite("=> " + formatCall("key", ev.code, static_cast<int>(ev.condition)));
      cbs.key(ev.code, ev.condition, &info);
      break;
    }
    case Event::Kind::Mouse:
    case Event::Kind::Move: {
      if (!cbs.mouse) return;
      auto info = ev.kind == Event::Kind::Mouse
                      ? inputInfo(ZELB_INPUT_TYPE_KEY, static_cast<uint16_t>(ev.code), keyValue(ev.condition))
                      : inputInfo(0, 0, 0);
      // A move has no button, so its code is 0 whatever ev.code holds.
      uint32_t code = ev.kind == Event::Kind::Mouse ? ev.code : 0;
      if (journaling) journalWrite("=> " + formatCall("mouse", ev.x, ev.y, code, static_cast<int>(ev.condition)));
      cbs.mouse(ev.x, ev.y, code, ev.condition, &info);
      break;
    }
    case Event::Kind::Wheel: {
      if (!cbs.mouse) return;
      // The mouse callback has no argument for the wheel step, so it travels in info.value: a
      // delta of -1 arrives there as -1.
      auto info = inputInfo(ZELB_INPUT_TYPE_RELATIVE, ZELB_INPUT_CODE_WHEEL, ev.delta);
      if (journaling)
        journalWrite("=> " + formatCall("mouse", ev.x, ev.y, 0, static_cast<int>(ZELB_KEY_COND_RELATIVE), ev.delta));
      cbs.mouse(ev.x, ev.y, 0, ZELB_KEY_COND_RELATIVE, &info);
      break;
    }
    case Event::Kind::Media:
      if (!mediaCb) return;
      if (journaling) journalWrite("=> " + formatCall("media", ev.x, ev.message));
      mediaCb(ev.x, static_cast<ZELB_CB_MSG>(ev.message));
      break;
    case Event::Kind::Message:
      if (!cbs.message) return;
      if (journaling) journalWrite("=> " + formatCall("message", ev.message, ev.param));
      cbs.message(ev.message, ev.param, nullptr, 0);
      break;
    case Event::Kind::Sensor: {
      if (!sensorCb) return;
      ZELB_MRCU_SENSOR_DATA_T sample{};
      sample.device = kRemoteSensorId;
      sample.kind = ev.sensorKind;
      // Copies as many bytes as the sample's array holds, so ev.values must be at least that
      // large.
      std::memcpy(sample.values, ev.values, sizeof sample.values);
      if (journaling)
        journalWrite("=> " + formatCall("sensor", sample.device, sample.kind, sample.values[0], sample.values[1],
                                        sample.values[2], sample.values[3]));
      sensorCb(sample);
      break;
    }
    case Event::Kind::Pads: {
      if (!padConnectionCb) return;
      std::vector<ZELB_GAMEPAD_DEVICE_T> records;
      // The records live only until the callback returns. An empty list is still reported, with a
      // count of 0, which is how the program learns that the last pad is gone.
      for (int32_t device : pads) records.push_back({device, 0});
      if (journaling) journalWrite("=> " + formatCall("pads", static_cast<int>(records.size())));
      padConnectionCb(records.data(), static_cast<int32_t>(records.size()));
      break;
    }
    case Event::Kind::PadInput: {
      if (!padInputCb) return;
      ZELB_GAMEPAD_EVENT_T event{};
      // Pad events reuse general fields: delta holds the input type, code the input code and x the
      // value.
      event.input = inputInfo(static_cast<uint16_t>(ev.delta), static_cast<uint16_t>(ev.code), ev.x);
      event.eventDevice = ev.padDevice;
      if (journaling) journalWrite("=> " + formatCall("pad", ev.padDevice, ev.delta, ev.code, ev.x));
      padInputCb(&event);
      break;
    }
    // Runs in queue order, so callbacks of earlier events have returned by then. It is journaled
    // afterwards, unlike the others, because the line includes the outcome; with no backend it
    // counts as failed.
    case Event::Kind::Screenshot: {
      std::string error;
      bool ok = false;
      {
        std::lock_guard lock(backendMutex);
        if (backend) ok = backend->screenshot(ev.path, error);
      }
      if (!ok) warn("screenshot " + ev.path + " failed: " + error);
      if (journaling) journalWrite("=> " + formatCall("screenshot", ev.path.c_str()) + (ok ? " ok" : " failed"));
      break;
    }
  }
}

}  // namespace zelb
