/*
 * Keeps a game's thread in step with the platform. yieldToRuntime delivers queued events, pumps
 * the platform, runs due timers and then sleeps in slices through waitInYield until its time is
 * spent or the thread's yield interrupt is set. yieldUntilWoken announces the thread as a waiter
 * first, so that wakes from other threads reach it. The quit deadline is checked inside full
 * yields, which post the quit when it has passed. The remaining functions answer property queries,
 * keep the exit code, register callbacks, step the volumes and map locales, mostly from
 * DeviceState and the host service table.
 */
#include "runtime/kernel/device_services.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/format_print.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_primitives.h"
#include "runtime/kernel/timers.h"

namespace k7r {

namespace {

// The longest single sleep in a yield, so the platform is pumped at least
// this often while a game waits.
constexpr int32_t kMaxWaitSliceMs = 5;
// Yields closer together than this are short: no platform pump.
constexpr int64_t kShortYieldWindowMs = 9;

// Set through armQuitDeadline and set back to 0 by checkQuitDeadline when it fires, so one arming
// posts one quit.
uint64_t quitDeadline = 0;  // elapsed ms, 0 = not armed
// Successful registrations for the two watch events together; the platform watch runs while this
// is above 0.
int32_t eventWatchCount = 0;

// Threads inside yieldUntilWoken, so that a wake of any thread ends their
// waits too while no thread core keeps that list.
constexpr int kMaxWokenWaiters = 128;
// Guards wokenWaiters. yieldUntilWoken also changes its wait depth under it, so wakeWokenWaiters
// sees a waiter either fully announced or not at all.
std::mutex wokenWaitersMutex;
// A null entry is a free slot. A thread that finds no free slot still waits, but then a wake has
// to name it directly.
ThreadState* wokenWaiters[kMaxWokenWaiters];

// The yield interrupt and the woken-wait depth are set by other threads.
void setInterrupt(ThreadState* state, uint8_t value) {
  __atomic_store_n(&state->yieldInterrupt, value, __ATOMIC_RELEASE);
}
// The acquire load pairs with the release store in setInterrupt, so what the waking thread wrote
// before its wake is visible to the thread that sees the flag.
bool interruptSet(ThreadState* state) { return __atomic_load_n(&state->yieldInterrupt, __ATOMIC_ACQUIRE) != 0; }

// The flag ends the whole wait, but it is set only inside yieldUntilWoken. For a thread in a plain
// timed yield the semaphore merely cuts the current slice short, and the yield loop goes on until
// its time is spent. The flag goes first, so the thread finds it set when the semaphore releases
// it.
void wakeState(ThreadState* state) {
  if (__atomic_load_n(&state->wokenWaitDepth, __ATOMIC_ACQUIRE) != 0) setInterrupt(state, 1);
  if (state->wakeEvent != nullptr) postCoreSemaphore(state->wakeEvent);
}

void wakeThreads(GameThread* thread) { hostServices().wakeThreads(thread); }

int32_t liveGameThreads() { return hostServices().liveGameThreadCount(); }

void platformOnWake() { hostServices().platformOnWake(); }

void platformPump(uint64_t nowMs) { hostServices().platformPump(nowMs); }

int32_t platformProperty(int32_t number) { return hostServices().platformProperty(number); }

// Posts the quit when the deadline has passed; true then.
bool checkQuitDeadline(uint64_t now) {
  // An unarmed deadline of 0 must be tested by itself, because any time would count as past it.
  if (quitDeadline == 0 || now < quitDeadline) return false;
  // Disarmed before posting, so a later check does not post the same quit again.
  quitDeadline = 0;
  postQuitRequest();
  return true;
}

// Runs either after the game's volume callback, as the function handed to postCallbackEvent, or
// directly from onVolumeKey. Byte 1 of the data is the handled mark: a callback that sets it keeps
// the volumes as they are.
uint64_t stepVolumes(uintptr_t, uintptr_t id, uintptr_t data, uintptr_t, uintptr_t, uintptr_t) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (bytes != nullptr && bytes[1] != 0) return 0;  // the game handled the key
  int32_t steps = hostServices().readConfigInt("DevVolNumSteps", 8);
  if (steps < 1) steps = 1;  // at least one step, and no division by 0
  // The range 0 to 256 is divided by the configured count: 8 steps give 32 a key press, 3 give 85
  // by integer division. A count above 256 gives a step of 0, and the keys change nothing.
  const int32_t step = (static_cast<int32_t>(id) == kDeviceEventVolumeUp ? 1 : -1) * (256 / steps);
  for (int32_t player = 0; player < 3; ++player) {
    const int32_t volume = hostServices().getMasterVolume(player) + step;
    // Clamped at both ends: 240 plus 32 becomes 256, and 10 minus 32 becomes 0.
    hostServices().setMasterVolume(player, volume < 0 ? 0 : volume > 256 ? 256 : volume);
  }
  return 0;
}

struct LanguageCode {
  const char* code;
  int32_t number;
};

// Searched by the first two letters of the locale. Chinese has no "zh" entry here because
// languageFromLocale answers it before the search, choosing between 24 and 25.
const LanguageCode kLanguages[] = {
    {"en", 1},  {"fr", 2},  {"de", 3},  {"es", 4},  {"it", 5},  {"pt", 6},  {"nl", 7},  {"tr", 8},  {"hr", 9},
    {"cs", 10}, {"da", 11}, {"fi", 12}, {"hu", 13}, {"no", 14}, {"pl", 15}, {"ru", 16}, {"sr", 17}, {"sk", 18},
    {"sl", 19}, {"sv", 20}, {"uk", 21}, {"el", 22}, {"ja", 23}, {"zn", 25}, {"ko", 26}, {"is", 27}, {"th", 29},
    {"af", 30}, {"sq", 31}, {"am", 32}, {"ar", 33}, {"hy", 34}, {"az", 35}, {"tl", 36}, {"be", 37}, {"bn", 38},
    {"bg", 39}, {"my", 40}, {"ca", 41}, {"et", 42}, {"gd", 44}, {"ka", 45}, {"gu", 46}, {"iw", 47}, {"hi", 48},
    {"in", 49}, {"ga", 50}, {"kn", 51}, {"kk", 52}, {"lo", 54}, {"lv", 55}, {"lt", 56}, {"mk", 57}, {"ms", 58},
    {"ml", 59}, {"mr", 60}, {"mo", 61}, {"mn", 62}, {"pa", 63}, {"ro", 64}, {"so", 66}, {"sw", 67}, {"tg", 68},
    {"ta", 69}, {"bo", 71}, {"tk", 73}, {"ur", 74}, {"uz", 75}, {"vi", 76}, {"cy", 77}, {"zu", 78},
};

// Three-letter language codes (bibliographic and terminology forms) and
// their two-letter codes.
const char* const kThreeToTwo[][2] = {
    {"aar", "aa"}, {"abk", "ab"}, {"ave", "ae"}, {"afr", "af"}, {"aka", "ak"}, {"amh", "am"}, {"arg", "an"},
    {"ara", "ar"}, {"asm", "as"}, {"ava", "av"}, {"aym", "ay"}, {"aze", "az"}, {"bak", "ba"}, {"bel", "be"},
    {"bul", "bg"}, {"bih", "bh"}, {"bis", "bi"}, {"bam", "bm"}, {"ben", "bn"}, {"bod", "bo"}, {"tib", "bo"},
    {"bre", "br"}, {"bos", "bs"}, {"cat", "ca"}, {"che", "ce"}, {"cha", "ch"}, {"cos", "co"}, {"cre", "cr"},
    {"ces", "cs"}, {"cze", "cs"}, {"chu", "cu"}, {"chv", "cv"}, {"cym", "cy"}, {"wel", "cy"}, {"dan", "da"},
    {"deu", "de"}, {"ger", "de"}, {"div", "dv"}, {"dzo", "dz"}, {"ewe", "ee"}, {"ell", "el"}, {"gre", "el"},
    {"eng", "en"}, {"epo", "eo"}, {"spa", "es"}, {"est", "et"}, {"eus", "eu"}, {"baq", "eu"}, {"fas", "fa"},
    {"per", "fa"}, {"ful", "ff"}, {"fin", "fi"}, {"fij", "fj"}, {"fao", "fo"}, {"fra", "fr"}, {"fre", "fr"},
    {"fry", "fy"}, {"gle", "ga"}, {"gla", "gd"}, {"glg", "gl"}, {"grn", "gn"}, {"guj", "gu"}, {"glv", "gv"},
    {"hau", "ha"}, {"heb", "he"}, {"hin", "hi"}, {"hmo", "ho"}, {"hrv", "hr"}, {"hat", "ht"}, {"hun", "hu"},
    {"hye", "hy"}, {"arm", "hy"}, {"her", "hz"}, {"ina", "ia"}, {"ind", "id"}, {"ile", "ie"}, {"ibo", "ig"},
    {"iii", "ii"}, {"ipk", "ik"}, {"ido", "io"}, {"isl", "is"}, {"ice", "is"}, {"ita", "it"}, {"iku", "iu"},
    {"jpn", "ja"}, {"jav", "jv"}, {"kat", "ka"}, {"geo", "ka"}, {"kon", "kg"}, {"kik", "ki"}, {"kua", "kj"},
    {"kaz", "kk"}, {"kal", "kl"}, {"khm", "km"}, {"kan", "kn"}, {"kor", "ko"}, {"kau", "kr"}, {"kas", "ks"},
    {"kur", "ku"}, {"kom", "kv"}, {"cor", "kw"}, {"kir", "ky"}, {"lat", "la"}, {"ltz", "lb"}, {"lug", "lg"},
    {"lim", "li"}, {"lin", "ln"}, {"lao", "lo"}, {"lit", "lt"}, {"lub", "lu"}, {"lav", "lv"}, {"mlg", "mg"},
    {"mah", "mh"}, {"mri", "mi"}, {"mao", "mi"}, {"mkd", "mk"}, {"mac", "mk"}, {"mal", "ml"}, {"mon", "mn"},
    {"mar", "mr"}, {"msa", "ms"}, {"may", "ms"}, {"mlt", "mt"}, {"mya", "my"}, {"bur", "my"}, {"nau", "na"},
    {"nob", "nb"}, {"nde", "nd"}, {"nep", "ne"}, {"ndo", "ng"}, {"nld", "nl"}, {"dut", "nl"}, {"nno", "nn"},
    {"nor", "no"}, {"nbl", "nr"}, {"nav", "nv"}, {"nya", "ny"}, {"oci", "oc"}, {"oji", "oj"}, {"orm", "om"},
    {"ori", "or"}, {"oss", "os"}, {"pan", "pa"}, {"pli", "pi"}, {"pol", "pl"}, {"pus", "ps"}, {"por", "pt"},
    {"que", "qu"}, {"roh", "rm"}, {"run", "rn"}, {"ron", "ro"}, {"rum", "ro"}, {"rus", "ru"}, {"kin", "rw"},
    {"san", "sa"}, {"srd", "sc"}, {"snd", "sd"}, {"sme", "se"}, {"sag", "sg"}, {"sin", "si"}, {"slk", "sk"},
    {"slo", "sk"}, {"slv", "sl"}, {"smo", "sm"}, {"sna", "sn"}, {"som", "so"}, {"sqi", "sq"}, {"alb", "sq"},
    {"srp", "sr"}, {"ssw", "ss"}, {"sot", "st"}, {"sun", "su"}, {"swe", "sv"}, {"swa", "sw"}, {"tam", "ta"},
    {"tel", "te"}, {"tgk", "tg"}, {"tha", "th"}, {"tir", "ti"}, {"tuk", "tk"}, {"tgl", "tl"}, {"tsn", "tn"},
    {"ton", "to"}, {"tur", "tr"}, {"tso", "ts"}, {"tat", "tt"}, {"twi", "tw"}, {"tah", "ty"}, {"uig", "ug"},
    {"ukr", "uk"}, {"urd", "ur"}, {"uzb", "uz"}, {"ven", "ve"}, {"vie", "vi"}, {"vol", "vo"}, {"wln", "wa"},
    {"wol", "wo"}, {"xho", "xh"}, {"yid", "yi"}, {"yor", "yo"}, {"zha", "za"}, {"zho", "zh"}, {"chi", "zh"},
    {"zul", "zu"},
};

}  // namespace

void wakeWokenWaiters(GameThread* thread) {
  // Without a named thread the caller itself is the target. It may have no ThreadState, in which
  // case only the registered waiters are woken.
  ThreadState* target = thread != nullptr ? threadStateOf(thread) : getThreadState();
  std::lock_guard<std::mutex> guard(wokenWaitersMutex);
  if (target != nullptr) wakeState(target);
  for (ThreadState* waiter : wokenWaiters) {
    // The target was woken above, so it is skipped here and its semaphore is not posted a second
    // time for the same wake.
    if (waiter != nullptr && waiter != target) wakeState(waiter);
  }
}

void waitInYield(int32_t ms, uint64_t startMs) {
  ThreadState* state = getThreadState();
  if (state == nullptr) return;
  // Where the host does not allow waiting, the interrupt is set instead of sleeping. That ends the
  // caller's loop in yieldToRuntime, which would otherwise spin without a pause.
  if (!hostServices().canWaitInYield()) {
    setInterrupt(state, 1);
    return;
  }
  if (ms > kMaxWaitSliceMs) ms = kMaxWaitSliceMs;
  hostServices().platformPollInput(ms);
  // A wait of 0 ms, as yieldToRuntime uses for negative and zero times, ends here after the input
  // poll and keeps the API lock.
  if (ms == 0 || state->wakeEvent == nullptr) return;
  // The input poll may already have used part of the slice. With 5 ms asked for and 2 ms gone, the
  // semaphore gets 3; with nothing left the sleep is skipped.
  const int64_t left = static_cast<int64_t>(ms) - static_cast<int64_t>(getTimerMs() - startMs);
  if (left <= 0) return;
  // Other threads need the API lock to do the work that wakes this one, so it is released for the
  // sleep and taken again before returning into runtime code.
  unlockApi();
  waitCoreSemaphore(state->wakeEvent, static_cast<int32_t>(left));
  lockApi();
}

uint64_t yieldToRuntime(int32_t ms) {
  ThreadState* state = getThreadState();
  DeviceState* device = getDeviceState();
  uint64_t now = getElapsedMs();
  // A negative time asks for an input poll at most: no events, no timers, no sleep. lastYieldMs
  // stays unchanged, so such calls do not postpone the next full yield.
  if (ms < 0) {
    if (static_cast<int64_t>(now - device->lastYieldMs) > kShortYieldWindowMs) waitInYield(0, now);
    return now;
  }
  // The time since the last full yield and the time asked for must fit the window together. With
  // the last one at 100 and now 104, a yield of 5 is short (4 + 5 = 9), while a yield of 6 makes
  // 10 and takes the full path.
  if (ms <= 9 && static_cast<int64_t>(now - device->lastYieldMs) + ms <= kShortYieldWindowMs) {
    // Several short yields within the same millisecond run the timers once, which keeps a game
    // that yields in a tight loop cheap. Queued events are still delivered on every such call.
    if (now > device->lastShortYieldMs) {
      device->lastShortYieldMs = now;
      runDueTimers(now);
    }
    if (state != nullptr) deliverQueuedEvents();
    return now;
  }
  // Without a ThreadState there is no interrupt to watch and no event to sleep on, so the call
  // returns without waiting.
  if (state == nullptr) {
    waitInYield(0, now);
    return now;
  }
  // A callback delivered below may yield again; restoring the saved value at the end keeps the
  // outer yield's mark intact.
  const uint8_t savedPump = state->inYieldPump;
  // Inside yieldUntilWoken the interrupt was cleared before the thread
  // announced its wait; clearing it here again would lose a wake that came
  // in between, and the thread would sleep past it.
  if (__atomic_load_n(&state->wokenWaitDepth, __ATOMIC_ACQUIRE) == 0) setInterrupt(state, 0);
  state->inYieldPump = 1;

  deliverQueuedEvents();
  // Read again because the callbacks just delivered may have taken time, and the pump and the
  // timers should work with the current time. The second delivery below hands over what these two
  // have queued.
  now = getElapsedMs();
  platformPump(now);
  runDueTimers(now);
  deliverQueuedEvents();

  // The wait is cut to end at the deadline: a yield of 100 with 30 ms left becomes 30. A
  // kYieldForever wait becomes a finite one in the same way, which is why the test for it comes
  // later. A deadline already passed posts the quit now and leaves no wait.
  if (quitDeadline != 0) {
    if (quitDeadline > now) {
      const uint64_t left = quitDeadline - now;
      if (static_cast<uint64_t>(ms) > left) ms = static_cast<int32_t>(left);
    } else {
      checkQuitDeadline(now);
      ms = 0;
    }
  }
  if (ms == 0) {
    waitInYield(0, now);
    checkQuitDeadline(getElapsedMs());
  } else {
    // An interrupt raised by the callbacks, pump or timers above skips the wait completely.
    if (!interruptSet(state)) {
      const bool forever = ms == kYieldForever;
      uint64_t spent = 0;
      while (!interruptSet(state) && (forever || spent < static_cast<uint64_t>(ms))) {
        const uint64_t sliceStart = getElapsedMs();
        int64_t slice = msUntilNextTimer(sliceStart);
        if (slice < 0 || slice == kNoTimerPending) slice = kYieldForever;  // no timer: unbounded
        // The slice ends at the next timer or at the end of the yield, whichever is first: with 20
        // asked for, 12 spent and a timer due in 30, it is 8. waitInYield then cuts it to its own
        // limit, so the loop takes several turns. The loop condition keeps spent below ms, so the
        // subtraction cannot wrap.
        if (!forever && slice > static_cast<int64_t>(ms - spent)) slice = static_cast<int64_t>(ms - spent);
        waitInYield(static_cast<int32_t>(slice), sliceStart);
        deliverQueuedEvents();
        const uint64_t pumpedAt = getElapsedMs();
        platformPump(pumpedAt);
        const uint64_t after = getElapsedMs();
        runDueTimers(after);
        deliverQueuedEvents();
        // Counts from the start of the slice to the end of the pump, so the time of the timers run
        // after it is not charged to the yield.
        spent += after - sliceStart;
      }
    }
    runDueTimers(getElapsedMs());
    checkQuitDeadline(getElapsedMs());
  }
  // This is the time from before the wait. After a pass that began at 1000 and slept 20 ms, a
  // yield of 1 at 1020 is already outside the short window and pumps again.
  device->lastYieldMs = now;
  state->inYieldPump = savedPump;
  setInterrupt(state, 0);
  return now;
}

void yieldUntilWoken(int32_t ms) {
  // Once a quit is requested, a wait for a wake could hold up the shutdown, so this becomes a
  // single yield of 0 ms.
  if (isQuitRequested()) {
    yieldToRuntime(0);
    return;
  }
  ThreadState* state = getThreadState();
  int slot = -1;
  if (state != nullptr) {
    std::lock_guard<std::mutex> guard(wokenWaitersMutex);
    // The order matters: stale interrupts are cleared first, and only then does the depth announce
    // the wait. A wake arriving after that sets the flag, and yieldToRuntime leaves it alone while
    // the depth is non-zero. A nested wait skips the clearing to keep a wake meant for the outer
    // one.
    if (__atomic_load_n(&state->wokenWaitDepth, __ATOMIC_ACQUIRE) == 0) setInterrupt(state, 0);
    __atomic_add_fetch(&state->wokenWaitDepth, 1, __ATOMIC_ACQ_REL);
    for (int i = 0; i < kMaxWokenWaiters && slot < 0; ++i) {
      if (wokenWaiters[i] == nullptr) {
        wokenWaiters[i] = state;
        slot = i;
      }
    }
  }
  // Here 0 means no time limit, unlike in yieldToRuntime. Other values follow that function's
  // rules, so a wait of a few ms soon after a full yield can return at once as a short yield.
  yieldToRuntime(ms == 0 ? kYieldForever : ms);
  if (state != nullptr) {
    std::lock_guard<std::mutex> guard(wokenWaitersMutex);
    // The slot must be freed before the thread leaves, or later wakes would go through a stale
    // ThreadState pointer.
    if (slot >= 0) wokenWaiters[slot] = nullptr;
    __atomic_sub_fetch(&state->wokenWaitDepth, 1, __ATOMIC_ACQ_REL);
  }
}

// Ends the calling thread's yield whether or not it is in yieldUntilWoken, unlike
// wakeFromCallback. Useful from a callback that runs inside that yield.
void interruptYield() {
  if (ThreadState* state = getThreadState()) setInterrupt(state, 1);
  if (liveGameThreads() > 1) wakeThreads(currentGameThread());
  platformOnWake();
}

void wakeFromCallback(GameThread* thread) {
  if (!isGameRunning()) return;
  ThreadState* state = getThreadState();
  // Set only during a yieldUntilWoken wait, so a callback running inside a plain timed yield does
  // not shorten it.
  if (state != nullptr && __atomic_load_n(&state->wokenWaitDepth, __ATOMIC_ACQUIRE) != 0) setInterrupt(state, 1);
  wakeThreads(thread);
}

void postQuitRequest() {
  DeviceState* device = getDeviceState();
  // Flag and state are set before the event is posted, so a quit callback already finds the device
  // stopping. The interrupt and the wakes come last, to get waiting threads to notice the quit.
  device->quitRequested = 1;
  device->deviceState = kDeviceStopping;
  postCallbackEvent(kErrorIndexDevice, kDeviceEventQuit, nullptr, 0, 0, false, nullptr, nullptr);
  if (ThreadState* state = getThreadState()) setInterrupt(state, 1);
  if (liveGameThreads() > 1) wakeThreads(currentGameThread());
  platformOnWake();
}

int isQuitRequested() {
  // The subsystem test comes first, so a flag in the state does not count while the device
  // subsystem is not initialised.
  return isSubsystemInitialised(kSubsystemDevice) && getDeviceState()->quitRequested != 0 ? 1 : 0;
}

int takeSuspendedFlag() { return 0; }

void armQuitDeadline(uint64_t deadlineMs) { quitDeadline = deadlineMs; }

void armQuitDeadlineFromConfig() {
  const int32_t quitAfter = hostServices().readConfigInt("SysQuitAfterTime", -1);
  const int32_t autoStop = hostServices().readConfigInt("AutoStop", -1);
  // Unset values read as -1, so the larger one wins: 5000 and -1 arm the deadline 5000 ms from
  // now.
  const int32_t quitTime = quitAfter > autoStop ? quitAfter : autoStop;
  // A time of 0 is "not armed", as a deadline of 0 is.
  if (quitTime > 0) armQuitDeadline(getElapsedMs() + static_cast<uint64_t>(quitTime));
}

int32_t apiStub322(int32_t value) { return hostServices().platformStub322(value); }

int apiStub333() { return 1; }
int apiStub334() { return 1; }

int runImageNext(const char* name, const char* appendText, const char* prependText) {
  // Images below version 4.8 get both texts dropped, and only the name is passed on.
  if (!isImageVersionAtLeast(4, 8)) {
    appendText = nullptr;
    prependText = nullptr;
  }
  if (hostServices().queueGameImage(name, nullptr, appendText, prependText) != 0) {
    setSubsystemError(kErrorIndexDevice, 2, 1);
    return 1;
  }
  return 0;
}

void exitWithCode(int32_t code) {
  // Stored before the thread leaves, and cut to its low byte: 256 leaves an exit code of 0.
  getDeviceState()->exitCode = static_cast<uint8_t>(code);
  hostServices().leaveCurrentThread();
}

int32_t getDisplayRotation() { return hostServices().displayRotation(); }

int32_t getDeviceProperty(int32_t number) {
  const DeviceState* device = getDeviceState();
  switch (number) {
    case 5: return device->deviceState;
    case 6: return platformProperty(30) * 1024;
    case 7: return platformProperty(29) * 1024;
    // An override of -1 means none is set, and the platform's own value is used; property 16
    // follows the same rule.
    case 8: return device->architectureOverride != -1 ? device->architectureOverride : platformProperty(8);
    case 9: return kRuntimeVersionProperty;
    case 15: return device->previousExitCode;
    case 16: return device->floatingPointOverride != -1 ? device->floatingPointOverride : platformProperty(16);
    case 17:
    case 18: {
      int32_t value = 0;
      // The keyboard service is asked first and the platform only when it gives no value.
      if (!hostServices().keyboardProperty(number, &value)) value = platformProperty(number);
      const int32_t rotation = getDisplayRotation();
      // Quarter turns are added and wrapped into 0 to 3: a value of 3 with rotation 2 gives 1.
      // Other rotations leave the value as it is.
      if (rotation >= 1 && rotation <= 3) value = (value + rotation) % 4;
      return value;
    }
    case 19: return kPlatformVersionProperty;
    case 22: return 1;
    case 23: return device->previousCrashed;
    case 27: return 0;
    case 28: {
      const int32_t value = platformProperty(28);
      return value == -1 ? 1 : value;
    }
    default: return platformProperty(number);
  }
}

const char* getDeviceStringProperty(int32_t number) {
  if (number == 8) {
    // Names the same architecture as integer property 8: the device's, or
    // the configured override, not the running image's.
    const int32_t architecture = getDeviceProperty(8);
    // The range test keeps numbers outside 0 to 13 away from the name lookup; they give an empty
    // string, as a null name does.
    const char* text = architecture >= 0 && architecture < 14 ? hostServices().architectureName(architecture) : nullptr;
    return text != nullptr ? text : "";
  }
  if (number == 9) return "4.36.0";
  if (number == 19) return "7.1.0 [358387]";
  const char* text = hostServices().platformStringProperty(number);
  return text != nullptr ? text : "";
}

int32_t printToFileV(intptr_t file, const char* format, va_list args) {
  char text[kPrintToFileBytes];
  const int length = formatIntoBufferBoundedV(text, sizeof text, format, args);
  // Empty output or a formatter error writes nothing and returns 0, so a negative length is not
  // turned into a huge unsigned size.
  if (length <= 0) return 0;
  return hostServices().writeFileData(file, text, static_cast<uint32_t>(length));
}

int32_t printToFile(intptr_t file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t written = printToFileV(file, format, args);
  va_end(args);
  return written;
}

int setDeviceProperty(int32_t number, int32_t value) {
  // The exit code is the one property that can be set, by its low byte: 300 is stored as 44. Any
  // other number records an error and returns 1.
  if (number == 15) {
    getDeviceState()->exitCode = static_cast<uint8_t>(value);
    return 0;
  }
  setSubsystemError(kErrorIndexDevice, 1, 1);
  return 1;
}

int addDeviceCallback(int32_t id, void* function, void* userData) {
  const int result = addCallback(kErrorIndexDevice, kDeviceEventCount, id, function, userData, false);
  // Only a successful registration counts, and the first of either watch id starts the platform
  // watch. removeDeviceCallback mirrors this, so a failed removal must not lower the count.
  if (result == 0 && (id == kDeviceEventWatchFirst || id == kDeviceEventWatchSecond) && ++eventWatchCount == 1) {
    hostServices().platformStartEventWatch();
  }
  return result;
}

int removeDeviceCallback(int32_t id, void* function) {
  const int result = removeCallback(kErrorIndexDevice, kDeviceEventCount, id, function, 0);
  // The test for a count above 0 keeps it from going negative, which would make a later
  // registration miss the start at 1.
  if (result == 0 && (id == kDeviceEventWatchFirst || id == kDeviceEventWatchSecond) && eventWatchCount > 0 &&
      --eventWatchCount == 0) {
    hostServices().platformStopEventWatch();
  }
  return result;
}

void onVolumeKey(int32_t value) {
  const int32_t id = value != 0 ? kDeviceEventVolumeUp : kDeviceEventVolumeDown;
  uint8_t data[2] = {static_cast<uint8_t>(value), 0};
  // When the event is accepted, stepVolumes goes along with it and the step is left to it;
  // stepping here as well would move the volumes twice.
  if (isCallbackRegistered(kErrorIndexDevice, id, 0, nullptr) &&
      postCallbackEvent(kErrorIndexDevice, id, data, sizeof data, 0, false, stepVolumes, nullptr) == 0) {
    return;
  }
  // No game callback (or no game to queue for): the keys step the volumes.
  stepVolumes(kErrorIndexDevice, static_cast<uintptr_t>(id), reinterpret_cast<uintptr_t>(data), 0, 0, 0);
}

bool isImageVersionAtLeast(int32_t major, int32_t minor) {
  const DeviceState* device = getDeviceState();
  // The minor number matters only for equal majors: 5.0 is at least 4.8, 4.7 is not.
  return device->imageMajor > major || (device->imageMajor == major && device->imageMinor >= minor);
}

int32_t languageFromLocale(const char* locale) {
  if (locale == nullptr) return 0;
  char buffer[16] = {};
  // At most 15 characters are copied into a zeroed buffer of 16, so the text stays terminated
  // however long the locale is.
  std::strncpy(buffer, locale, 15);
  if (std::strlen(locale) >= 3) {
    for (const auto& pair : kThreeToTwo) {
      // The whole buffer is replaced, region included: "deu_DE" becomes "de". The comparison reads
      // locale and not buffer, so the rest of the loop is unaffected.
      if (strncasecmp(locale, pair[0], 3) == 0) std::strcpy(buffer, pair[1]);
    }
  }
  if (strncasecmp(buffer, "zh", 2) == 0) {
    // Up to four characters leave no room for a region or script after the separator, so the
    // result is 24. Longer ones are read from the fourth character: "zh_TW" and "zh-Hant" give 25,
    // "zh_CN" gives 24.
    if (std::strlen(buffer) <= 4) return 24;
    const char* rest = buffer + 3;
    if (strncasecmp(rest, "tw", 2) == 0 || strncasecmp(rest, "cht", 3) == 0 || strncasecmp(rest, "hant", 4) == 0) {
      return 25;
    }
    return 24;
  }
  for (const LanguageCode& language : kLanguages) {
    if (strncasecmp(buffer, language.code, 2) == 0 && buffer[0] != '\0' && buffer[1] != '\0') return language.number;
  }
  return 0;
}

}  // namespace k7r
