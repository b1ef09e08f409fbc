#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

// One input event as the canvas stored it.
struct ap_InputEvent {
  int32_t type;
  // -1 for pointer events.
  int32_t keyCode;
  int32_t x;
  int32_t y;
  int32_t extra;
  // Wall-clock milliseconds when it was posted.
  int64_t time;
};

// The canvas stores its key and pointer callbacks here as they come; the
// canvas tick processes them all at the start of a frame, before the game
// clock moves, so game code sees input only between frames. A ring of 32:
// a full ring drops the newest event. Main thread only.
class ap_EventProcessor : public mid_Object {
 public:
  enum : int32_t {
    KeyPressed = 1,
    KeyReleased = 2,
    Ignored = 3,
    Repaint = 4,
    PointerPressed = 5,
    PointerReleased = 6,
    PointerDragged = 7,
    PointerMoved = 8
  };
  static constexpr int32_t Capacity = 32;
  // The toolkit's key index of the star key, which switches stereo.
  static constexpr int32_t StarKey = 16;

  ap_EventProcessor();
  ~ap_EventProcessor() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The one processor, made on first use (not counted for the caller).
  static ap_EventProcessor* getInstance();
  static void releaseInstance();

  void pushKeyEvent(int32_t type, int32_t keyCode);
  void pushPointerEvent(int32_t type, int32_t x, int32_t y, int32_t extra);
  void processEvents();

  int32_t queued() const { return m_count; }
  int64_t lastEventTime() const { return m_lastTime; }

 private:
  void push(const ap_InputEvent& event);
  void process(const ap_InputEvent& event);

  int64_t m_lastTime = 0;
  com_Vector<ap_InputEvent> m_events;
  int32_t m_head = 0;
  int32_t m_count = 0;
};
