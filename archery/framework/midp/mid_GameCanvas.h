#pragma once

#include <cstdint>

#include "midp/mid_Canvas.h"

// A canvas with its own graphics and the held keys as state bits.
class mid_GameCanvas : public mid_Canvas {
 public:
  // On a new game-canvas peer from the global platform.
  explicit mid_GameCanvas(bool suppressKeyEvents);

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void paint(mid_Graphics* graphics) override;

  void flushGraphics();
  void flushGraphics(int32_t x, int32_t y, int32_t width, int32_t height);
  // Bits of the held keys (1 << game action).
  int32_t getKeyStates();
  // Not counted: the platform owns the screen graphics.
  mid_Graphics* getGraphics();
};
