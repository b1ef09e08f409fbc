#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "midp/mid_Object.h"

class mid_DataInputStream;
class mid_DataOutputStream;

// Told by a scroller when its position moves, and when a drag starts and
// ends. Implemented by the scroller's owner.
class ap_TouchScrollListener : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual void onScrollChanged() = 0;
  virtual void onScrollStart() = 0;
  virtual void onScrollEnd() = 0;
};

// A one-dimensional scroll position driven by pointer drags: the position
// follows the finger with a little lag, glides on with friction after the
// release, is pulled back elastically when dragged past an end and settles
// on the nearest step when the scroller has steps. Owners read `position`
// (and `acceleration`) directly and set the tuning fields after
// construction. Game thread only; no allocation after construction.
class ap_TouchScroll : public mid_Object {
 public:
  // The listener is not counted: the owner keeps the scroller.
  explicit ap_TouchScroll(ap_TouchScrollListener* listener);
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void setRange(float min, float max, float margin, float stepSize);
  void setPosition(float position);
  void beginDrag(int32_t coord);
  void dragTo(int32_t coord);
  void endDrag(int32_t coord);
  void cancelDrag();
  bool isDragging() const { return dragging; }
  // Starts a move to the next stop; returns its target (the position when
  // the scroller has no steps, which then does nothing).
  float step(bool forward, float speedFactor);
  void stop();
  void update(int32_t dtMs);
  // Neither dragged, gliding, stepping, pulled back into range nor
  // snapping: update() would leave the position where it is.
  bool isSettled() const;
  float getMin() const { return min; }
  float getMax() const { return max; }
  float getStep() const { return stepSize; }
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);

  float snapGain = 5.0f;
  float snapMinSpeed = 0.2f;
  float position = 0.0f;
  float acceleration = 0.0f;
  float accelSmoothing = 0.05f;
  float unitsPerPixel = 0.01f;
  float dragSmoothing = 0.05f;
  float friction = 3.0f;
  float minSpeed = 0.00001f;
  float maxSpeed = 3.0f;
  int32_t stopIndex = 0;
  int32_t lastStopIndex = 2;
  ap_TouchScrollListener* listener;
  float min = -1.0f;
  float max = 1.0f;
  float margin = 0.3f;
  float stepSize = -1.0f;
  bool dragging = false;
  int32_t dragStartCoord = 0;
  float dragStartPos = 0.0f;
  float dragTarget = 0.0f;
  float velocity = 0.0f;
  float lastPos = 0.0f;
  float prevPos = 0.0f;
  float speed = 0.0f;
  float prevSpeed = 0.0f;
  float stepTarget = 0.0f;
  float stepFrom = 0.0f;
  bool stepping = false;
  bool stepForward = true;
  int64_t lastTime = 0;

 protected:
  // The time of the input event being handled, in ms; tests answer their
  // own.
  virtual int64_t eventTime() const;

 private:
  // One smoothing step of `seconds` towards dragTarget.
  void follow(float seconds);
  // The elastic return towards [low, high] over `seconds`.
  float approach(float from, float low, float high, float seconds) const;
  int32_t nearestStop(float at) const;
  // The stop a position off its step's grid snaps to (in `target`): false
  // when it is on one, or the steps are too small to count.
  bool snapTarget(float at, float* target) const;
};
