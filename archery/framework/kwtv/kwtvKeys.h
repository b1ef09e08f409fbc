#pragma once

#include <cstdint>

class mid_String;

// The remote's Linux key codes against the canvas's MIDP key codes, game
// actions and key-state bits: one constant table of 20 rows, searched in row
// order (the first matching row wins).
class kwtvKeys {
 public:
  kwtvKeys() = delete;

  static constexpr int32_t RowCount = 20;

  // 0 when no row has the TV code (the key is dropped).
  static int32_t fromTvCode(int32_t tvCode);
  // No row: IllegalArgumentException and 0.
  static int32_t getGameAction(int32_t keyCode);
  // No row: IllegalArgumentException and 0.
  static int32_t getKeyCode(int32_t gameAction);
  // 0 when no row has the code.
  static int32_t getKeyStateBit(int32_t keyCode);
  // A new string with the row's name; no row: IllegalArgumentException and
  // null.
  static void getKeyName(mid_String** out, int32_t keyCode);
};
