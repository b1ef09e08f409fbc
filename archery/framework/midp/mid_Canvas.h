#pragma once

#include <cstdint>

#include "midp/mid_Displayable.h"

class mid_Graphics;

// A displayable that paints itself and receives the remote's keys and the
// pointer. Every callback does nothing unless a subclass overrides it, so a
// canvas that only paints ignores input.
class mid_Canvas : public mid_Displayable {
 public:
  // On a new canvas peer from the global platform.
  mid_Canvas();
  explicit mid_Canvas(mid_CanvasPeer* peer);

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void hook() override { mid_Displayable::hook(); }
  virtual void onHidden() {}
  // Key codes are the MIDP codes of the TV layer's key table.
  virtual void keyPressed(int32_t /*keyCode*/) {}
  virtual void keyReleased(int32_t /*keyCode*/) {}
  virtual void keyRepeated(int32_t /*keyCode*/) {}
  virtual void paint(mid_Graphics* graphics) = 0;
  // The third value is always 0 from the TV layer.
  virtual void pointerDragged(int32_t /*x*/, int32_t /*y*/, int32_t /*extra*/) {}
  virtual void pointerPressed(int32_t /*x*/, int32_t /*y*/, int32_t /*extra*/) {}
  virtual void pointerReleased(int32_t /*x*/, int32_t /*y*/, int32_t /*extra*/) {}
  virtual void onShown() {}
  virtual void pointerMoved(int32_t /*x*/, int32_t /*y*/) {}
  virtual void onSizeChanged() {}

  int32_t getGameAction(int32_t keyCode);
  int32_t getKeyCode(int32_t gameAction);
  void getKeyName(mid_String** out, int32_t keyCode);
  int32_t hasPointerEvents();
  int32_t hasPointerMotionEvents();
  int32_t hasRepeatEvents();
  int32_t isDoubleBuffered();
  // The whole canvas.
  void repaint();
  void repaint(int32_t x, int32_t y, int32_t width, int32_t height);
  void serviceRepaints();
  void setFullScreenMode(bool on);
};
