#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ap_DebugTools.h"
#include "ap_GameDebugText.h"
#include "common/com_Ref.h"
#include "jgp_FontGlyph.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/mid_Graphics.h"

// The debug tools and a 2D target for the overlays' text lines.
struct DebugOverlay {
  DebugOverlay() {
    surface.width = surface.clipWidth = 1280;
    surface.height = surface.clipHeight = 720;
    graphics = com_Ref<mid_Graphics>(new mid_Graphics(&surface));
    tools = com_Ref<ap_DebugTools>(new ap_DebugTools(0, 1280, 720));
  }
  void show(int32_t mode) { tools->setOption(ap_DebugTools::GameplayDump, mode); }
  // The texts top down from y = 40, a font height apart.
  std::vector<ap_DebugTextLine> expected(const std::vector<std::u16string>& texts) const {
    std::vector<ap_DebugTextLine> lines;
    const int32_t height = tools->getTextGlyph()->getHeight();
    for (size_t i = 0; i < texts.size(); ++i) {
      ap_DebugTextLine line;
      line.y = ap_DebugTextLines::Top + static_cast<int32_t>(i) * height;
      line.text = texts[i];
      lines.push_back(line);
    }
    return lines;
  }
  // The colour an overlay leaves behind: -1 as the graphics keeps it.
  static constexpr int32_t ResetColour = 0xFFFFFF;

  m3g_Surface surface;
  com_Ref<mid_Graphics> graphics;
  com_Ref<ap_DebugTools> tools;
};

// gtest prints the lines readably when a comparison fails.
inline void PrintTo(const ap_DebugTextLine& line, std::ostream* out) {
  *out << "{y " << line.y << ", \"";
  for (char16_t c : line.text) *out << (c < 128 ? static_cast<char>(c) : '?');
  *out << "\"}";
}
