/*
 * Takes key reports from the platform and gives the game a steady key state, a queue of characters
 * and key events. A report is translated to a runtime code and changes the live bits;
 * updateKeyboardState copies them into the latched bytes, which are what the key queries read, so
 * answers change only at an update. Abstract keys hold no state of their own: a map built from the
 * configuration at init ties them to plain keys. Characters bypass the latching and wait in a
 * small ring guarded by a mutex.
 */
#include "runtime/input/keyboard.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/platform/tv_platform.h"
#include "zelb.h"

namespace k7r {

namespace {

// The eleven abstract keys take at least one entry each, which leaves five for additional keys.
constexpr int32_t kMapEntries = 16;
constexpr int32_t kRingSize = 16;

struct KeyMapEntry {
  uint32_t abstractKey;
  uint32_t key;
};

// The live bytes gather reports, and the latched ones are the game's view as of the last update.
// overrideMask marks the capabilities that the configuration decides, and overrideValues holds the
// answers for them. ringHead is the place of the oldest character.
struct KeyboardState {
  uint32_t overrideMask;
  uint32_t overrideValues;
  // Written on the platform's callback threads and read and cleared on the
  // game's: single atomic bytes, so neither side loses the other's bits.
  std::atomic<uint8_t> live[kKeyCodeCount];
  uint8_t handleVolume;
  uint8_t latched[kKeyCodeCount];
  KeyMapEntry map[kMapEntries];
  uint16_t ring[kRingSize];
  uint8_t ringHead;
  uint8_t ringCount;
  uint8_t dpadRotation;
  uint8_t charInput;
};

KeyboardState keyboard;
// Guards the character ring, which both sides change.
std::mutex ringMutex;

constexpr uint32_t kHasKeypad = 0x1;
constexpr uint32_t kHasAlphaKeys = 0x2;
constexpr uint32_t kHasDirectionKeys = 0x4;

// Ordered by abstract key from kFirstAbstractKey on and parallel to kDefaultAbstractKeys, so both
// must change together: the ninth setting, KeyAbsOk, has the ninth default, 78.
constexpr const char* kAbstractKeySettings[] = {"KeyAbsGameA", "KeyAbsGameB", "KeyAbsGameC", "KeyAbsGameD",
                                                "KeyAbsUp",    "KeyAbsDown",  "KeyAbsLeft",  "KeyAbsRight",
                                                "KeyAbsOk",    "KeyAbsASK",   "KeyAbsBSK"};
constexpr int32_t kDefaultAbstractKeys[] = {14, 15, 16, 17, 10, 12, 9, 11, 78, 72, 73};

struct NamedKey {
  const char* name;
  int32_t key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Esc", 1},          {"Tab", 2},          {"Backspace", 3}, {"Enter", 4},  {"Shift", 5},  {"Control", 6},
    {"Space", 8},        {"Left", 9},         {"Up", 10},       {"Right", 11}, {"Down", 12},  {"NumPadPlus", 69},
    {"NumPadMinus", 70}, {"NumPadEnter", 71}, {"RSK", 72},      {"LSK", 73},   {"LS", 74},    {"RS", 75},
    {"Hash", 76},        {"Star", 77},        {"At", 125},      {"Ok", 78},    {"CLR", 79},   {"VolUp", 80},
    {"VolDown", 81},     {"Camera", 82},      {"Mic", 83},      {"Fn", 84},    {"Sym", 85},   {"Accept", 86},
    {"End", 87},         {"HomePage", 88},    {"Home", 119},    {"Back", 126}, {"Menu", 127}, {"Search", 128},
};

// Display names of the keys that are not formed from a digit or a letter.
const char* const kDisplayNames[129] = {
    "###",    "Esc",    "Tab",     "Bspc",     "CR",    "Shift",  "Ctrl",   "###",        "Spc",      "Left",
    "Up",     "Right",  "Down",    nullptr,    nullptr, nullptr,  nullptr,  nullptr,      nullptr,    nullptr,
    nullptr,  nullptr,  nullptr,   nullptr,    nullptr, nullptr,  nullptr,  nullptr,      nullptr,    nullptr,
    nullptr,  nullptr,  nullptr,   nullptr,    nullptr, nullptr,  nullptr,  nullptr,      nullptr,    nullptr,
    nullptr,  nullptr,  nullptr,   nullptr,    nullptr, nullptr,  nullptr,  nullptr,      nullptr,    nullptr,
    nullptr,  nullptr,  nullptr,   nullptr,    nullptr, nullptr,  nullptr,  nullptr,      "F10",      nullptr,
    nullptr,  nullptr,  nullptr,   nullptr,    nullptr, nullptr,  nullptr,  nullptr,      nullptr,    "NPPlus",
    "NPMin",  "NUMPCR", "RSK",     "LSK",      "LS",    "RS",     "#",      "*",          "Ok",       "Clr",
    "VolUp",  "VolDwn", "Cam",     "Mic",      "Fn",    "Sym",    "Accept", "End",        "HomePage", nullptr,
    nullptr,  nullptr,  nullptr,   nullptr,    nullptr, nullptr,  nullptr,  "F11",        "F12",      "Alt",
    "R Ctrl", "R Alt",  "R Shift", "Backtick", "Comma", "Period", "Slash",  "Back Slash", "###",      "###",
    "L Brkt", "R Brkt", "Equals",  "Minus",    "###",   "###",    "###",    "###",        "Insert",   "Home",
    "###",    "###",    "###",     "###",      "###",   "@",      "Back",   "Menu",       "Search",
};

// Indexed by key minus 72, so the order is that of keys 72 to 75.
constexpr const char* kRemoteColourNames[] = {"IR Blue", "IR Red", "IR Green", "IR Yellow"};

// Runtime codes of platform codes 0..111; the direction keys, Ok, the
// digits and the Esc key are explicit cases beside it.
constexpr int32_t kPlatformKeys[112] = {
    0,   1,   0,   0,   0,   0,  0,   0,   0,   0,    // 0..9
    0,   0,   113, 112, 3,   2,  39,  45,  27,  40,   // 10..19: q w e r
    42,  47,  43,  31,  37,  38, 110, 111, 0,   6,    // 20..29: t y u i o p [ ] Enter Ctrl
    23,  41,  26,  28,  29,  30, 32,  33,  34,  108,  // 30..39: a s d f g h j k l ;
    109, 103, 5,   107, 48,  46, 25,  44,  24,  36,   // 40..49: ' ` Shift \ z x c v b n
    35,  104, 105, 106, 102, 77, 99,  8,   114, 49,   // 50..59: m , . / RShift * Alt Space Caps F1
    50,  51,  52,  53,  54,  55, 56,  57,  58,  117,  // 60..69: F2..F10 NumLock
    0,   66,  67,  68,  70,  63, 64,  65,  69,  60,   // 70..79: keypad
    61,  62,  59,  115, 0,   0,  107, 97,  98,  0,    // 80..89
    0,   0,   0,   0,   0,   0,  71,  100, 116, 0,    // 90..99
    101, 0,   119, 0,   120, 0,  0,   87,  0,   121,  // 100..109
    118, 123,                                         // 110..111
};

bool keyboardRuns() { return isSubsystemInitialised(kSubsystemKeyboard); }

void keyboardError(int32_t code) { setSubsystemError(kErrorIndexKeyboard, code, 1); }

bool readOwnConfigString(const char* key, char* buffer) {
  enterInternalUse();
  const bool found = readConfig(key, buffer) == 0;
  leaveInternalUse();
  return found;
}

// An entry is free when both fields are 0. A setting with an unknown name still uses one up,
// because its abstract key is not 0. When the map is full, the new pair is dropped without a
// report.
void addMapEntry(int32_t abstractKey, int32_t key) {
  for (KeyMapEntry& entry : keyboard.map) {
    if (entry.abstractKey == 0 && entry.key == 0) {
      entry = {static_cast<uint32_t>(abstractKey), static_cast<uint32_t>(key)};
      return;
    }
  }
}

// The first key comes from the plain setting or, without it, from the default. More keys come from
// the same name with 2, 3 and so on added, up to the first one absent: with KeyAbsGameA2 and
// KeyAbsGameA4 set, only the first of these is read.
void readAbstractKeyMapping(int32_t abstractKey) {
  const char* setting = kAbstractKeySettings[abstractKey - kFirstAbstractKey];
  char value[256];
  const int32_t first =
      readOwnConfigString(setting, value) ? keyCodeFromName(value) : getDefaultAbstractKey(abstractKey);
  addMapEntry(abstractKey, first);
  for (int32_t n = 2;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d", setting, n);
    if (!readOwnConfigString(name, value)) return;
    addMapEntry(abstractKey, keyCodeFromName(value));
  }
}

void pushCharacter(uint16_t character) {
  std::lock_guard<std::mutex> guard(ringMutex);
  // A full ring gives up its oldest character. With head 5 and count 16 the head moves to 6 and
  // the count to 15, and the new character goes to (6 + 15) % 16 = 5, the place just freed.
  if (keyboard.ringCount >= kRingSize) {
    keyboard.ringHead = static_cast<uint8_t>((keyboard.ringHead + 1) % kRingSize);
    --keyboard.ringCount;
  }
  keyboard.ring[(keyboard.ringHead + keyboard.ringCount) % kRingSize] = character;
  ++keyboard.ringCount;
}

void queueKeyboardEvent(int32_t id, const void* data, uint32_t size) {
  CallbackEvent event;
  initCallbackEvent(&event, kErrorIndexKeyboard, id);
  event.data = const_cast<void*>(data);
  event.dataSize = size;
  // The size covers the base part and the payload, while dataSize covers the payload alone.
  event.size = kCallbackEventBaseSize + size;
  queueCallbackEvent(&event);
}

// The name of a key that is not abstract: 0 with the name's characters.
const char* plainKeyName(int32_t key, char* scratch) {
  // The ranges must be tested before the table is used, since kDisplayNames holds null for their
  // keys and the caller takes the length of the result. The longest name formed here has three
  // characters, well within the 8 bytes of scratch.
  if (key >= 13 && key <= 22) {
    std::snprintf(scratch, 8, "%d", key - 13);
  } else if (key >= 23 && key <= 48) {
    std::snprintf(scratch, 8, "%c", 'A' + (key - 23));
  } else if (key >= 49 && key <= 57) {
    std::snprintf(scratch, 8, "F%d", key - 48);
  } else if (key >= 59 && key <= 68) {
    std::snprintf(scratch, 8, "NP%d", key - 59);
  } else if (key >= 89 && key <= 96) {
    std::snprintf(scratch, 8, "BT%d", key - 88);
  } else if (key >= 0 && key <= 128) {
    return kDisplayNames[key];
  } else {
    return "###";
  }
  return scratch;
}

// Declared ahead because the two name functions call each other: an abstract key is replaced by
// its first mapped key, which then starts again here so that it can get a remote name.
int platformKeyName(char* destination, int32_t key, int32_t terminate);

int formatKeyName(char* destination, int32_t key, int32_t terminate) {
  if (key >= kFirstAbstractKey && key <= kLastAbstractKey) {
    const int32_t mapped = firstMappedKey(key);
    // An abstract key with no mapping, or with an unknown name as its first one, has no key name;
    // the destination is left unwritten.
    if (mapped == 0) return 1;
    return platformKeyName(destination, mapped, terminate);
  }
  char scratch[8];
  const char* name = plainKeyName(key, scratch);
  const size_t length = std::strlen(name);
  std::memcpy(destination, name, length);
  // Without terminate only the characters are written, and their number is not returned, so the
  // caller must mark the end itself.
  if (terminate != 0) destination[length] = '\0';
  return 0;
}

int platformKeyName(char* destination, int32_t key, int32_t terminate) {
  if (destination == nullptr) return 1;
  // These four keys take the names of the remote's colour buttons in place of those in
  // kDisplayNames: key 72 is "IR Blue" here, not "RSK".
  if (key >= 72 && key <= 75) {
    const char* name = kRemoteColourNames[key - 72];
    if (terminate != 0) {
      // Clears 16 bytes whatever the length of the name, so a terminated request needs a
      // destination of at least that size.
      std::memset(destination, 0, 16);
      std::memcpy(destination, name, std::strlen(name));
    } else {
      std::memcpy(destination, name, std::strlen(name));
    }
    return 0;
  }
  return formatKeyName(destination, key, terminate);
}

// Properties 0 to 2 are the keypad, the letter keys and the direction keys, matching the
// capability bits. Property 3 is the number of quarter turns that handleKeyEvent applies to the
// direction keys; it is 0 here, so they stay as reported.
int32_t getPlatformKeyboardProperty(int32_t property) {
  switch (property) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 1;
    case 3: return 0;
    default: keyboardError(1); return -1;
  }
}

int setPlatformKeyboardProperty(int32_t, int32_t) {
  keyboardError(1);
  return 1;
}

int initPlatformKeyboard() {
  keyboard.handleVolume = getOwnConfigBool("KWTVHandleVol", false) ? 1 : 0;
  return 0;
}

// The configuration wins over the platform. With KeyHasAlphaKeys set to 1 the answer is 1,
// although the platform's own is 0.
int32_t capabilityProperty(uint32_t bit, int32_t property) {
  if ((keyboard.overrideMask & bit) != 0) return (keyboard.overrideValues & bit) != 0 ? 1 : 0;
  return getPlatformKeyboardProperty(property);
}

}  // namespace

int initKeyboard() {
  claimStateBlock(kStateBlockKeyboard, &keyboard, sizeof keyboard);
  // The setting disables and the field enables, hence the swap. Without the setting, character
  // input is off.
  keyboard.charInput = getOwnConfigBool("KeyCharDisable", true) ? 0 : 1;
  keyboard.dpadRotation = getOwnConfigBool("KeyDpadRotWithSur", false) ? 1 : 0;
  const int platform = initPlatformKeyboard();
  if (platform == 0) {
    std::memset(keyboard.map, 0, sizeof keyboard.map);
    // The map must be built before the soft-key test below, which looks into it.
    for (int32_t key = kFirstAbstractKey; key <= kLastAbstractKey; ++key) readAbstractKeyMapping(key);
  }
  DeviceState* device = getDeviceState();
  int32_t* overrides = device->keyPropertyOverrides;
  // Values given beforehand are kept as soon as one of the two is above 0. Otherwise exactly one
  // becomes 1: the first when abstract key 209 is mapped first to the left soft key, 73, and the
  // second in all other cases.
  if (overrides[0] <= 0 && overrides[1] <= 0) {
    const bool leftSoftKey = platform == 0 && firstMappedKey(209) == 73;
    overrides[0] = leftSoftKey ? 1 : 0;
    overrides[1] = leftSoftKey ? 0 : 1;
  }
  const struct {
    const char* setting;
    uint32_t bit;
  } capabilities[] = {
      {"KeyHasDirnKeys", kHasDirectionKeys}, {"KeyHasAlphaKeys", kHasAlphaKeys}, {"KeyHasKeypad", kHasKeypad}};
  for (const auto& capability : capabilities) {
    int32_t value = 0;
    enterInternalUse();
    const bool present = readConfigInt(capability.setting, &value) == 0;
    leaveInternalUse();
    if (!present) continue;
    // The mask bit is set for a value of 0 as well, so a setting of 0 reports the capability as
    // absent instead of asking the platform.
    keyboard.overrideMask |= capability.bit;
    if (value != 0) keyboard.overrideValues |= capability.bit;
  }
  return 0;
}

void terminateKeyboard() { releaseStateBlock(kStateBlockKeyboard, &keyboard, sizeof keyboard); }

bool keyboardDeviceProperty(int32_t number, int32_t* value) {
  // Numbers 17 and 18 select the two overrides. False means that there is no answer here, and the
  // value is then left unwritten; a negative override counts as not set.
  if (number != 17 && number != 18) return false;
  const int32_t stored = getDeviceState()->keyPropertyOverrides[number - 17];
  if (stored < 0) return false;
  *value = stored;
  return true;
}

int32_t getFirstPressedKey() {
  if (!keyboardRuns()) {
    for (int32_t key = 0; key < kFirstAbstractKey; ++key) keyboardError(5);
    return 0;
  }
  // The lowest code wins when several keys went down in the same update. Code 0 is refused by
  // handleKeyEvent, so a result of 0 means that no key did.
  for (int32_t key = 0; key < kFirstAbstractKey; ++key) {
    if ((keyboard.latched[key] & kKeyStateWentDown) != 0) return key;
  }
  return 0;
}

// Forgets held keys too. The release of such a key is then ignored, because its down bit is gone,
// and a repeat report counts as a new press.
void clearKeyboardState() {
  for (auto& state : keyboard.live) state.store(0);
  std::memset(keyboard.latched, 0, sizeof keyboard.latched);
  std::lock_guard<std::mutex> guard(ringMutex);
  keyboard.ringHead = 0;
  keyboard.ringCount = 0;
}

// Returns the oldest character first. The ring does not wait for updateKeyboardState, so a
// character can be taken before the key's state shows the press.
uint16_t takeKeyChar() {
  std::lock_guard<std::mutex> guard(ringMutex);
  if (keyboard.ringCount == 0) return kNoKeyChar;
  const uint16_t character = keyboard.ring[keyboard.ringHead];
  keyboard.ringHead = static_cast<uint8_t>((keyboard.ringHead + 1) % kRingSize);
  --keyboard.ringCount;
  return character;
}

int getKeyName(char* destination, int32_t key, int32_t terminate) {
  return platformKeyName(destination, key, terminate);
}

int32_t getKeyboardProperty(int32_t property) {
  if (!keyboardRuns()) {
    keyboardError(5);
    return 0;
  }
  switch (property) {
    case 4: return keyboard.charInput;
    case 0: return capabilityProperty(kHasKeypad, 0);
    case 1: return capabilityProperty(kHasAlphaKeys, 1);
    case 2: return capabilityProperty(kHasDirectionKeys, 2);
    default: return getPlatformKeyboardProperty(property);
  }
}

int32_t getKeyState(int32_t key) {
  if (!keyboardRuns()) {
    keyboardError(5);
    return 0;
  }
  if (key >= kKeyCodeCount || key < 0) {
    keyboardError(1);
    return 0;
  }
  // Plain keys have their own latched byte; the codes above them are answered through the map.
  if (key < kFirstAbstractKey) return keyboard.latched[key];
  int32_t state = 0;
  for (const KeyMapEntry& entry : keyboard.map) {
    if (entry.abstractKey == static_cast<uint32_t>(key) && entry.key < static_cast<uint32_t>(kKeyCodeCount)) {
      // The bits of all the mapped keys are joined, so with one key held and another just released
      // the abstract key shows both down and went up. An entry with key 0 adds nothing, as no
      // report sets that byte.
      state |= keyboard.latched[entry.key];
    }
  }
  return state;
}

int setKeyboardProperty(int32_t property, int32_t value) {
  if (property == 4) {
    if (value > 1 || value < 0) {
      keyboardError(1);
      return 1;
    }
    if (value == keyboard.charInput) return 0;
    keyboard.charInput = static_cast<uint8_t>(value);
  }
  return setPlatformKeyboardProperty(property, value);
}

int updateKeyboardState() {
  if (!keyboardRuns()) return 1;
  // The poll comes first, so the reports it brings in belong to this update.
  hostServices().platformPollInput(0);
  // The exchange takes the went-down and went-up bits once and leaves the down bit. A press shows
  // as down and went down in one update, then as down alone while held. A tap that starts and ends
  // between two updates shows both edge bits, so it is not lost.
  for (int32_t key = 0; key < kKeyCodeCount; ++key) {
    // The bits a report sets after this exchange stay live for the next
    // update.
    const uint8_t live = keyboard.live[key].fetch_and(static_cast<uint8_t>(~(kKeyStateWentDown | kKeyStateWentUp)));
    keyboard.latched[key] = live;
  }
  return 0;
}

// One report can give a character event, a key event and one more key event for each map entry of
// the key. The state bits change before the key events go out, and a report that changes no state
// stops before them.
void handleKeyEvent(int32_t key, int32_t pressed) {
  if (!keyboardRuns() || key < 1 || key > kLastAbstractKey) return;
  if (keyboard.dpadRotation != 0 && key >= 9 && key <= 12) {
    const int32_t turns = getPlatformKeyboardProperty(3);
    // Codes 9 to 12 are left, up, right and down, so adding 1 moves a quarter turn clockwise:
    // down, 12, gives (3 + 1) % 4 + 9 = 9, left. The second remainder keeps negative turns in
    // range: left with -1 gives 12.
    if (turns != 0) key = ((key - 9 + turns) % 4 + 4) % 4 + 9;
  }
  std::atomic<uint8_t>& live = keyboard.live[key];
  if (pressed != 0) {
    // Characters are handled before the repeat test below, so a held key goes on producing them.
    const uint16_t character = keyCharacter(key);
    if (keyboard.charInput != 0 && character != 0) {
      queueKeyboardEvent(1, &character, sizeof character);
      pushCharacter(character);
    }
    // A repeat sends no key event. Only the platform's reports set the
    // down bit, so the test and the setting cannot be split by an update.
    if ((live.load() & kKeyStateDown) != 0) return;
    live.fetch_or(kKeyStateDown | kKeyStateWentDown);
  } else {
    // A release without a press on record is dropped. The exchange is tried again when an update
    // clears bits in between, with before reloaded, so neither change is lost.
    uint8_t before = live.load();
    do {
      if ((before & kKeyStateDown) == 0) return;
    } while (!live.compare_exchange_weak(before, static_cast<uint8_t>((before & ~kKeyStateDown) | kKeyStateWentUp)));
    // The volume changes on release, once for each press, however many repeats came between.
    if (key == 80) onVolumeKey(1);
    if (key == 81) onVolumeKey(0);
  }
  const uint32_t data[] = {static_cast<uint32_t>(key), pressed != 0 ? 1u : 0u};
  queueKeyboardEvent(0, data, sizeof data);
  // Abstract keys bound to this key get the same event under their own code. A key bound to two of
  // them sends two events.
  for (const KeyMapEntry& entry : keyboard.map) {
    if (entry.key == static_cast<uint32_t>(key) && entry.abstractKey != 0) {
      const uint32_t mapped[] = {entry.abstractKey, pressed != 0 ? 1u : 0u};
      postCallbackEvent(kErrorIndexKeyboard, 0, mapped, sizeof mapped, 0, false, nullptr, nullptr);
    }
  }
}

// The explicit cases come before the table and also cover codes beyond its end. A result of 0
// means that the platform key has no runtime key.
int32_t runtimeKeyFromPlatform(uint32_t platformKey) {
  switch (platformKey) {
    case 1:
    case 174: return 1;
    case 11: return 13;
    case 28: return 78;
    case 103: return 10;
    case 105: return 9;
    case 106: return 11;
    case 108: return 12;
    case 398: return 73;
    case 399: return 74;
    case 400: return 75;
    case 401: return 72;
    case 402: return 120;
    case 403: return 121;
    case 412: return 126;
    case 773: return 88;
    case 821: return 129;
    case 987: return 130;
    default: break;
  }
  // Platform codes 2 to 10 are the digits 1 to 9, so 2 becomes 14, the runtime code of 1. The
  // digit 0 is platform code 11 and has its own case above.
  if (platformKey >= 2 && platformKey <= 10) return static_cast<int32_t>(platformKey) + 12;
  if (platformKey < sizeof kPlatformKeys / sizeof kPlatformKeys[0]) return kPlatformKeys[platformKey];
  return 0;
}

int platformKeyCallback(uint32_t platformKey, int32_t condition, const void*) {
  // A repeat counts as pressed; handleKeyEvent tells it from a first press by the down bit.
  const bool pressed = condition == ZELB_KEY_COND_PRESSED || condition == ZELB_KEY_COND_REPEATED;
  if (platformKey == ZELB_KEY_MUTE) {
    onPlatformMuteKey();
    handleKeyEvent(79, pressed ? 1 : 0);
    return 1;
  }
  // Volume keys end here and do not go on to the key mapping below.
  if (platformKey == ZELB_KEY_VOLUME_DOWN || platformKey == ZELB_KEY_VOLUME_UP) {
    onPlatformVolumeKey(platformKey, pressed);
    return 1;
  }
  const int32_t key = runtimeKeyFromPlatform(platformKey);
  if (key != 0) handleKeyEvent(key, pressed ? 1 : 0);
  return 1;
}

// Names are compared with their case, except single letters, where a and A both give 23. The table
// goes first, so names such as NumPadPlus are found before the numbered patterns. An unknown name
// gives 0.
int32_t keyCodeFromName(const char* name) {
  if (name == nullptr) return 0;
  for (const NamedKey& named : kNamedKeys) {
    if (std::strcmp(named.name, name) == 0) return named.key;
  }
  const size_t length = std::strlen(name);
  const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
  if (name[0] == 'F' && length >= 2) {
    // F1 to F9 can have a leading zero: F5 and F05 both give 53. F10 is 58, but F11 and F12 are 97
    // and 98, since the codes after 58 belong to the keypad.
    if (length == 2 && digit(name[1]) >= 1) return 48 + digit(name[1]);
    if (length == 3 && name[1] == '0' && digit(name[2]) >= 1) return 48 + digit(name[2]);
    if (length == 3 && name[1] == '1' && digit(name[2]) >= 0 && digit(name[2]) <= 2) {
      return digit(name[2]) == 0 ? 58 : 96 + digit(name[2]);
    }
  }
  if (std::strncmp(name, "NumPad", 6) == 0) {
    // NumPad7 and NumPad07 both give 59 + 7 = 66.
    if (length == 7 && digit(name[6]) >= 0) return 59 + digit(name[6]);
    if (length == 8 && name[6] == '0' && digit(name[7]) >= 0) return 59 + digit(name[7]);
  }
  if (std::strncmp(name, "Button", 6) == 0) {
    // Only the buttons 1 to 8 exist: Button3 gives 91, which plainKeyName shows as BT3.
    if (length == 7 && digit(name[6]) >= 1 && digit(name[6]) <= 8) return 88 + digit(name[6]);
    if (length == 8 && name[6] == '0' && digit(name[7]) >= 1 && digit(name[7]) <= 8) return 88 + digit(name[7]);
  }
  if (length == 1) {
    if (digit(name[0]) >= 0) return 13 + digit(name[0]);
    if (name[0] >= 'A' && name[0] <= 'Z') return 23 + (name[0] - 'A');
    if (name[0] >= 'a' && name[0] <= 'z') return 23 + (name[0] - 'a');
  }
  const NamedKey others[] = {{"Alt", 99}, {"Period", 105}, {"Comma", 104}, {"Minus", 113}};
  for (const NamedKey& named : others) {
    if (std::strcmp(named.name, name) == 0) return named.key;
  }
  return 0;
}

// Entries stand in the order they were read, so the unnumbered setting or the default comes first.
// The test for 0 keeps unused entries, whose abstract key is 0, from matching.
int32_t firstMappedKey(int32_t abstractKey) {
  for (const KeyMapEntry& entry : keyboard.map) {
    if (entry.abstractKey == static_cast<uint32_t>(abstractKey) && abstractKey != 0) {
      return static_cast<int32_t>(entry.key);
    }
  }
  return 0;
}

int32_t getDefaultAbstractKey(int32_t abstractKey) {
  if (abstractKey < kFirstAbstractKey || abstractKey > kLastAbstractKey) return 0;
  return kDefaultAbstractKeys[abstractKey - kFirstAbstractKey];
}

// Letters are always lower case, as no shift state is looked at: key 27 gives e, while its display
// name is a capital. A result of 0 means no character; the Ok key, 78, and the keypad digits are
// among those without one.
uint16_t keyCharacter(int32_t key) {
  if (key >= 13 && key <= 22) return static_cast<uint16_t>('0' + key - 13);
  if (key >= 23 && key <= 48) return static_cast<uint16_t>('a' + key - 23);
  switch (key) {
    case 2: return 9;
    case 3: return 8;
    case 4: return 10;
    case 8: return 32;
    case 76: return '#';
    case 77: return '*';
    case 103: return '`';
    case 104: return ',';
    case 105: return '.';
    case 106: return '/';
    case 107: return '\\';
    case 108: return ';';
    case 109: return '\'';
    case 110: return '[';
    case 111: return ']';
    case 112: return '=';
    case 113: return '-';
    case 125: return '@';
    default: return 0;
  }
}

bool isVolumeKeyForGame() { return keyboardRuns() && keyboard.handleVolume != 0; }

}  // namespace k7r
