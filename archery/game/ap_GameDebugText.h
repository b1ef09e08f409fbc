#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/com_Ref.h"

class ap_DebugTools;
class mid_Graphics;
class mid_StringBuffer;

// One line a debug overlay drew: where it went and what it said.
struct ap_DebugTextLine {
  int32_t y = 0;
  std::u16string text;

  bool operator==(const ap_DebugTextLine& other) const { return y == other.y && text == other.text; }
};

// The text lines of a debug overlay, drawn top down at x 0 from y = 40 with
// the debug tools' font and colour, each a font height below the last. The
// graphics' colour goes back to -1 when the lines end, so the game's own
// 2D drawing after an overlay starts from the same colour with or without
// one. Built only into debug configurations, beside the debug tools.
class ap_DebugTextLines {
 public:
  static constexpr int32_t Top = 40;

  // Neither is counted; both must outlive the lines.
  ap_DebugTextLines(ap_DebugTools* tools, mid_Graphics* graphics);
  ~ap_DebugTextLines();
  ap_DebugTextLines(const ap_DebugTextLines&) = delete;
  ap_DebugTextLines& operator=(const ap_DebugTextLines&) = delete;

  // The emptied text of the next line.
  mid_StringBuffer* next();
  // Draws what next() gave and moves down a line.
  void draw();
  // Ends the lines (the colour reset) and hands over what was drawn.
  std::vector<ap_DebugTextLine> finish();

 private:
  ap_DebugTools* m_tools;
  mid_Graphics* m_graphics;
  com_Ref<mid_StringBuffer> m_text;
  int32_t m_y = Top;
  bool m_finished = false;
  std::vector<ap_DebugTextLine> m_drawn;
};
