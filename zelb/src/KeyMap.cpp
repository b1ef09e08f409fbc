/*
 * Translates desktop keys and pointer buttons into the remote's codes with pure functions that
 * hold no state. For keys, single keysyms are tried first, then the ranges for colour keys and
 * digits, and last the raw key code.
 */
#include "KeyMap.h"

#include "zelb.h"

namespace zelb {
namespace {

// X keysym values (X11/keysymdef.h numbering).
constexpr uint32_t kXkReturn = 0xff0d;
constexpr uint32_t kXkKpEnter = 0xff8d;
constexpr uint32_t kXkEscape = 0xff1b;
constexpr uint32_t kXkBackSpace = 0xff08;
constexpr uint32_t kXkLeft = 0xff51;
constexpr uint32_t kXkUp = 0xff52;
constexpr uint32_t kXkRight = 0xff53;
constexpr uint32_t kXkDown = 0xff54;
constexpr uint32_t kXkPageUp = 0xff55;
constexpr uint32_t kXkPageDown = 0xff56;
constexpr uint32_t kXkHome = 0xff50;
constexpr uint32_t kXkF1 = 0xffbe;
constexpr uint32_t kXkF5 = 0xffc2;
constexpr uint32_t kXkKp0 = 0xffb0;
constexpr uint32_t kXkKp9 = 0xffb9;
constexpr uint32_t kXkMinus = 0x2d;
constexpr uint32_t kXkPlus = 0x2b;
constexpr uint32_t kXkEqual = 0x3d;
constexpr uint32_t kXkKpSubtract = 0xffad;
constexpr uint32_t kXkKpAdd = 0xffab;
constexpr uint32_t kXk0 = 0x30;
constexpr uint32_t kXk9 = 0x39;
constexpr uint32_t kXkM = 0x6d;

constexpr uint32_t kXKeycodeOffset = 8;

// Zero has its own constant; the others count up from ZELB_KEY_1, so 7 gives ZELB_KEY_1 + 6. This
// relies on the codes for 1 to 9 being consecutive.
uint32_t digitKey(uint32_t digit) { return digit == 0 ? ZELB_KEY_0 : ZELB_KEY_1 + digit - 1; }

}  // namespace

uint32_t remoteKeyForX(uint32_t keysym, uint32_t xKeycode) {
  switch (keysym) {
    case kXkReturn:
    case kXkKpEnter: return ZELB_KEY_OK;
    case kXkEscape:
    case kXkBackSpace: return ZELB_KEY_BACK;
    case kXkUp: return ZELB_KEY_UP;
    case kXkDown: return ZELB_KEY_DOWN;
    case kXkLeft: return ZELB_KEY_LEFT;
    case kXkRight: return ZELB_KEY_RIGHT;
    case kXkPageUp: return ZELB_KEY_CHANNEL_UP;
    case kXkPageDown: return ZELB_KEY_CHANNEL_DOWN;
    case kXkHome: return ZELB_KEY_HOME;
    case kXkF5: return ZELB_KEY_3D;
    case kXkM: return ZELB_KEY_MUTE;
    case kXkMinus:
    case kXkKpSubtract: return ZELB_KEY_VOLUME_DOWN;
    case kXkPlus:
    // The equals key counts as plus, so on layouts where both share a key, volume up works without
    // Shift.
    case kXkEqual:
    case kXkKpAdd: return ZELB_KEY_VOLUME_UP;
    default: break;
  }
  // Covers F1 to F4 and needs the four colour codes to be consecutive from red: F3 gives
  // ZELB_KEY_RED + 2.
  if (keysym >= kXkF1 && keysym < kXkF1 + 4) return ZELB_KEY_RED + (keysym - kXkF1);
  if (keysym >= kXk0 && keysym <= kXk9) return digitKey(keysym - kXk0);
  if (keysym >= kXkKp0 && keysym <= kXkKp9) return digitKey(keysym - kXkKp0);
  // X key code 38 becomes 30. Codes below 8 give 0, as the unsigned subtraction would otherwise
  // wrap to a huge value.
  return xKeycode >= kXKeycodeOffset ? xKeycode - kXKeycodeOffset : 0;
}

std::optional<MouseButtonAction> remoteActionForXButton(unsigned button) {
  switch (button) {
    case 1: return MouseButtonAction{MouseButtonAction::Kind::Button, ZELB_KEY_POINTER_OK, 0};
    case 3: return MouseButtonAction{MouseButtonAction::Kind::Button, ZELB_KEY_BACK, 0};
    // X reports a wheel turn as presses of buttons 4 and 5, so these carry a step and no key code.
    case 4: return MouseButtonAction{MouseButtonAction::Kind::Wheel, 0, 1};
    case 5: return MouseButtonAction{MouseButtonAction::Kind::Wheel, 0, -1};
    default: return std::nullopt;
  }
}

}  // namespace zelb
