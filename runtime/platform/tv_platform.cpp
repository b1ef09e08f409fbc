/*
 * Connects the runtime to the TV's system library. The start brings up the call thread, the system
 * library and then media, and registers callbacks that turn keys, wheel steps and pointer moves
 * into calls on the host services. Volume crosses between two scales, 0 to 256 in the runtime and
 * percent on the TV, and a flag marks values that come from the TV. The end stops the call thread
 * first, then media, then the system library.
 */
#include "runtime/platform/tv_platform.h"

#include <atomic>
#include <cstring>

#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/platform/platform_calls.h"
#include "runtime/storage/file_api.h"
#include "zelb.h"

namespace k7r {

namespace {

bool mediaReady = false;

// The callbacks run on the platform's threads; the game's threads read
// and (through the cursor and sound hooks) write these too.
std::atomic<bool> pointerMode{true};
// On the runtime's 0 to 256 scale: the volume to put back when a mute ends.
std::atomic<int32_t> mutedVolume{0};
// Set while the runtime copies the TV's volume into its own, so that the
// copy does not set the TV's volume back.
std::atomic<int32_t> volumeFromTv{0};

bool systemCursorHidden = false;
char blankCursorPath[2048];

// The TV's volume target of the programs' sound.
constexpr int32_t kVolumeTarget = 2;
// Mouse key codes.
constexpr uint32_t kPointerOk = 272;
constexpr uint32_t kPointerModeOn = 1198;
constexpr uint32_t kPointerModeOff = 1199;
// The event info's kind word of a wheel step: relative input, wheel code.
constexpr uint32_t kWheelKind = 0x80002;
// Runtime key codes the mouse callback sends.
constexpr int32_t kKeyOk = 78;
constexpr int32_t kKeyVolumeUp = 80;
constexpr int32_t kKeyVolumeDown = 81;

struct KeyMapping {
  uint32_t platformKey;
  int32_t runtimeKey;
};

constexpr KeyMapping kMouseKeys[] = {
    {103, 10},  {105, 9},   {106, 11},  {108, 12},  // up, left, right, down
    {402, 120}, {403, 121}, {412, 126},             // channel up, down, back
    {773, 88},  {821, 129}, {987, 130},             // home, 3D, and a TV key of its own
};

bool isMuted() {
  uint8_t muted = 0;
  return ZELB_SYSTEM_GetMute(&muted) == 0 && muted != 0;
}

int32_t readTvVolume() {
  int8_t percent = 0;
  if (ZELB_SYSTEM_GetVolume(kVolumeTarget, &percent) != 0) return -1;
  return percent;
}

void setTvVolume(int32_t volume) {
  uint8_t result = 0;
  ZELB_SYSTEM_SetVolume(0, kVolumeTarget, 0, static_cast<int8_t>(percentFromSoundVolume(volume)), &result);
}

// The TV's volume becomes the runtime's sound volume.
void copyTvVolume() {
  const int32_t percent = readTvVolume();
  if (percent < 0) return;
  volumeFromTv.store(1);
  hostServices().setMasterVolume(0, soundVolumeFromPercent(percent));
  volumeFromTv.store(0);
}

}  // namespace

// Goes by the mute state found at the call. When muted, the TV's volume is remembered on the
// runtime's scale; when not, the remembered volume is written back to the TV.
void onPlatformMuteKey() {
  if (isMuted()) {
    const int32_t percent = readTvVolume();
    if (percent >= 0) mutedVolume.store(soundVolumeFromPercent(percent));
  } else {
    setTvVolume(mutedVolume.load());
  }
}

// A volume key ends a mute first. A game that takes the key gets its press or release; otherwise
// the runtime only copies the volume the TV has now, and nothing here steps it up or down.
void onPlatformVolumeKey(uint32_t key, bool pressed) {
  if (isMuted()) ZELB_SYSTEM_SetMute(0, 0);
  if (hostServices().isVolumeKeyForGame()) {
    hostServices().handleKeyEvent(key == ZELB_KEY_VOLUME_UP ? kKeyVolumeUp : kKeyVolumeDown, pressed ? 1 : 0);
    return;
  }
  copyTvVolume();
}

namespace {

int keyCallback(uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info) {
  return hostServices().platformKeyCallback(key, condition, info);
}

int mouseCallback(int x, int y, uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info) {
  return platformMouseCallback(x, y, key, condition, info);
}

int messageCallback(ZELB_MSG_TYPE_T message, uint32_t parameter, const uint8_t* data, uint16_t dataSize) {
  return platformMessageCallback(message, parameter, data, dataSize);
}

void mediaEventCallback(ZELB_CHANNEL channel, ZELB_CB_MSG message) {
  hostServices().mediaEventCallback(channel, message);
}

}  // namespace

// Returns 1 when the platform is up and 0 when it is not, the reverse of initPlatformCursor and
// initPlatformSurface.
int initPlatform(int argc, char** argv) {
  // Gated calls run on the platform's thread for the whole run; should it
  // not start, each runs on its caller.
  startPlatformCallThread();
  ZELB_CALLBACKS_T callbacks{};
  callbacks.message = messageCallback;
  callbacks.key = keyCallback;
  callbacks.mouse = mouseCallback;
  if (ZELB_SYSTEM_Initialize(argc, argv, &callbacks) != 0) return 0;
  const int32_t width = getConfigInt("WinWidth", 1280);
  const int32_t height = getConfigInt("WinHeight", 720);
  if (ZELB_SYSTEM_SetResolution(static_cast<uint16_t>(width), static_cast<uint16_t>(height)) != 0) return 0;
  const ZELB_MEDIA_CONFIG_T mediaConfig{{1, 2, 2, 6}};
  // A media failure does not fail the start; it shows in isMediaReady and makes finalizePlatform
  // skip the media shutdown.
  mediaReady = ZELB_MEDIA_Initialize(mediaEventCallback, &mediaConfig) == 0;
  return 1;
}

void finalizePlatform() {
  // This comes first because a call still held runs now and may need the TV's library, which is
  // closed below.
  stopPlatformCallThread();
  if (mediaReady) {
    ZELB_MEDIA_Finalize();
    mediaReady = false;
  }
  ZELB_SYSTEM_Finalize();
}

bool isMediaReady() { return mediaReady; }

int platformBeforeAppThread() { return 0; }
int platformOnAppThreadStarted(int result) { return result; }
int platformStartupHook() { return 0; }
int platformOnShutdown(int value) { return value; }
int platformOnStartFailure(int value) { return value; }

int platformMessageCallback(int32_t message, uint32_t, const uint8_t*, uint16_t) {
  if (message == ZELB_MSG_TERMINATE) postQuitRequest();
  return 0;
}

// The tests run in a fixed order: wheel, OK, the key table, then the mode, mute and volume keys;
// what is left counts as pointer motion. Every path returns 1.
int platformMouseCallback(int x, int y, uint32_t key, int32_t condition, const void* info) {
  const bool pressed = condition == ZELB_KEY_COND_PRESSED || condition == ZELB_KEY_COND_REPEATED;
  if (info != nullptr) {
    ZELB_ADDITIONAL_INPUT_INFO_T event;
    // Copied out because info is untyped and its alignment unknown. The kind word is the four
    // bytes at offset 8, compared as one native integer.
    std::memcpy(&event, info, sizeof event);
    uint32_t kind = 0;
    std::memcpy(&kind, reinterpret_cast<const uint8_t*>(&event) + 8, sizeof kind);
    if (kind == kWheelKind) {
      // Value 1 gives button 3 and -1 gives button 4. Press and release are both sent here for the
      // one step; another value sends nothing but is still consumed.
      const int32_t button = event.value == 1 ? 3 : event.value == -1 ? 4 : -1;
      if (button >= 0) {
        hostServices().handlePointerButton(button, 1, -1, -1);
        hostServices().handlePointerButton(button, 0, -1, -1);
      }
      return 1;
    }
  }
  if (key == kPointerOk) {
    // Outside pointer mode OK is an ordinary key without a position; in pointer mode it moves
    // button 0 down or up at x, y.
    if (!pointerMode.load()) {
      hostServices().handleKeyEvent(kKeyOk, pressed ? 1 : 0);
    } else if (condition == ZELB_KEY_COND_RELEASED) {
      hostServices().handlePointerButton(0, 0, x, y);
    } else if (condition == ZELB_KEY_COND_PRESSED || condition == ZELB_KEY_COND_REPEATED || condition == 3) {
      hostServices().handlePointerButton(0, 1, x, y);
    }
    return 1;
  }
  for (const KeyMapping& mapping : kMouseKeys) {
    if (mapping.platformKey == key) {
      hostServices().handleKeyEvent(mapping.runtimeKey, pressed ? 1 : 0);
      return 1;
    }
  }
  switch (key) {
    case kPointerModeOn:
    case kPointerModeOff:
      pointerMode.store(key == kPointerModeOn);
      hostServices().handleKeyEvent(0, pressed ? 1 : 0);
      return 1;
    case ZELB_KEY_MUTE: onPlatformMuteKey(); return 1;
    case ZELB_KEY_VOLUME_DOWN:
    case ZELB_KEY_VOLUME_UP: onPlatformVolumeKey(key, pressed); return 1;
    default: hostServices().handlePointerMotion(x, y, -1); return 1;
  }
}

bool isPointerMode() { return pointerMode.load(); }

// Adding 0.5 before the cut rounds to nearest: 33 percent is 84.48 and gives 84, which
// percentFromSoundVolume turns back into 33. The other way is coarser: 85 becomes 33 and returns
// as 84.
int32_t soundVolumeFromPercent(int32_t percent) {
  return static_cast<int32_t>(static_cast<float>(percent) * 256.0f / 100.0f + 0.5f);
}

int32_t percentFromSoundVolume(int32_t volume) {
  return static_cast<int8_t>(0.5f + static_cast<float>(volume) * 100.0f / 256.0f);
}

int32_t getMutedVolume() { return mutedVolume.load(); }

void setMutedVolume(int32_t volume) { mutedVolume.store(volume); }

bool isVolumeFromTv() { return volumeFromTv.load() != 0; }

// During a mute the TV is not touched: the volume waits in mutedVolume for onPlatformMuteKey. The
// mute test comes first, so a volume copied from the TV while muted is stored too.
void setPlatformSoundVolume(int32_t volume) {
  if (isMuted()) {
    mutedVolume.store(volume);
    return;
  }
  if (volumeFromTv.load() == 0) setTvVolume(volume);
}

void initPlatformSound() {
  volumeFromTv.store(1);
  hostServices().setMasterVolume(0, getDefaultSoundVolume());
  volumeFromTv.store(0);
}

int32_t getDefaultSoundVolume() { return getOwnConfigInt("SoundVolDefault", 256); }

int platformSoundIdleHook(int value) { return value; }

// Must run before the cursor is first hidden, as the blank image's path is looked up only here.
int initPlatformCursor() {
  systemCursorHidden = false;
  volumeFromTv.store(0);
  blankCursorPath[0] = '\0';
  enterInternalUse();
  getFileStringProperty("kwtvpg4blankcursor.png", 9, blankCursorPath, sizeof blankCursorPath);
  leaveInternalUse();
  return 0;
}

int finalizePlatformCursor(int value) { return value; }

int setSystemCursorHidden(int32_t id, int32_t hidden) {
  if (id != 1) {
    setSubsystemError(kErrorIndexPointer, 1, 1);
    return 1;
  }
  const bool hide = hidden != 0;
  if (hide == systemCursorHidden) return 0;
  if (hide) {
    // Hiding takes two steps, giving the TV the blank image as a custom cursor and then switching
    // the shape. If the second fails, the default shape is asked for again and the recorded state
    // stays as it was.
    ZELB_CURSOR_T cursor{};
    copyStringTruncated(cursor.path, blankCursorPath, sizeof cursor.path);
    cursor.id = id;
    if (ZELB_SYSTEM_SetCustomCursor(&cursor, 1) != 0) return 1;
    if (ZELB_SYSTEM_SetCursorShape(ZELB_CURSOR_BUILTIN_SHAPES, 0, 0) != 0) {
      ZELB_SYSTEM_SetCursorShape(ZELB_CURSOR_SHAPE_DEFAULT, id, 0);
      return 1;
    }
  } else if (ZELB_SYSTEM_SetCursorShape(ZELB_CURSOR_SHAPE_DEFAULT, id, 0) != 0) {
    return 1;
  }
  // Reached only after the TV accepted the change. A failed request keeps the old state, so
  // repeating it tries again and is not dropped by the equality test above.
  systemCursorHidden = hide;
  return 0;
}

int32_t getPlatformPointerProperty(int32_t property) {
  switch (property) {
    case 0: return 1;
    case 1: return systemCursorHidden ? 1 : 0;
    case 2:
    case 3:
    case 4: return 0;
    default: setSubsystemError(kErrorIndexPointer, 1, 1); return -1;
  }
}

int initPlatformSurface(PlatformDisplay* display) {
  // The TV's display: 1280 x 720 RGB 5:6:5, no buffer of its own; the GL
  // start gives it one.
  *display = PlatformDisplay{1280, 720, 2560, 0x422, true};
  return 0;
}

int platformSurfaceRotation(int32_t) { return 1; }

int platformDisplayId(int32_t* id) {
  int displayId = 0;
  if (ZELB_SYSTEM_GetDisplayId(&displayId) != 0) return 1;
  *id = displayId;
  return 0;
}

int apiStub483(const void* argument) {
  if (argument == nullptr) return 0;
  setSubsystemError(kErrorIndexSurface, 1, 1);
  return 1;
}

// The fixed format keeps percent signs in the text from being read as directives.
void platformPrintDebug(const char* text) { ZELB_LOG_DBGPrint("%s", text); }

}  // namespace k7r
