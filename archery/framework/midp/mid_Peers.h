#pragma once

#include <cstdint>

class mid_Calendar;
class mid_Displayable;
class mid_Graphics;
class mid_MIDlet;
class mid_Object;
class mid_Runnable;
class mid_String;

// Platform peers of the MIDP-style fronts. A front keeps the peer the
// platform gave it and passes its operations through; the peer belongs to
// the platform. Out-slots receive one counted reference (or null).

class mid_MIDletPeer {
 public:
  virtual ~mid_MIDletPeer() = default;
  virtual int32_t checkPermission(const mid_String* permission) = 0;
  virtual void getAppProperty(mid_String** out, const mid_String* key) = 0;
  // The MIDlet is done: the platform ends the application.
  virtual void notifyDestroyed(mid_MIDlet* midlet) = 0;
  virtual void notifyPaused(mid_MIDlet* midlet) = 0;
  virtual int32_t platformRequest(const mid_String* url) = 0;
  virtual void resumeRequest(mid_MIDlet* midlet) = 0;
};

class mid_DisplayPeer {
 public:
  virtual ~mid_DisplayPeer() = default;
  virtual void callSerially(mid_Runnable* runnable) = 0;
  virtual int32_t flashBacklight(int32_t duration) = 0;
  virtual int32_t getBestImageHeight(int32_t imageType) = 0;
  virtual int32_t getBestImageWidth(int32_t imageType) = 0;
  virtual int32_t getBorderStyle(bool highlighted) = 0;
  virtual int32_t getColor(int32_t colorSpecifier) = 0;
  virtual void getCurrent(mid_Displayable** out) = 0;
  virtual int32_t isColor() = 0;
  virtual int32_t numAlphaLevels() = 0;
  virtual int32_t numColors() = 0;
  virtual void setCurrent(mid_Object* alert, mid_Displayable* next) = 0;
  virtual void setCurrent(mid_Displayable* displayable) = 0;
  virtual void setCurrentItem(mid_Object* item) = 0;
  virtual int32_t vibrate(int32_t duration) = 0;
};

// One peer serves plain canvases and game canvases alike.
class mid_CanvasPeer {
 public:
  virtual ~mid_CanvasPeer() = default;
  // Displayable part.
  virtual void addCommand(mid_Object* command) = 0;
  virtual int32_t getHeight() = 0;
  virtual void getTicker(mid_Object** out) = 0;
  virtual void getTitle(mid_String** out) = 0;
  virtual int32_t getWidth() = 0;
  virtual int32_t isShown() = 0;
  virtual void removeCommand(mid_Object* command) = 0;
  virtual void setCommandListener(mid_Object* listener) = 0;
  virtual void setTicker(mid_Object* ticker) = 0;
  virtual void setTitle(const mid_String* title) = 0;
  // Canvas part.
  virtual int32_t getGameAction(int32_t keyCode) = 0;
  virtual int32_t getKeyCode(int32_t gameAction) = 0;
  virtual void getKeyName(mid_String** out, int32_t keyCode) = 0;
  virtual int32_t hasPointerEvents() = 0;
  virtual int32_t hasPointerMotionEvents() = 0;
  virtual int32_t hasRepeatEvents() = 0;
  virtual int32_t isDoubleBuffered() = 0;
  virtual void repaint(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void serviceRepaints() = 0;
  virtual void setFullScreenMode(bool on) = 0;
  // Game-canvas part.
  virtual void flushGraphics() = 0;
  virtual void flushGraphics(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual int32_t getKeyStates() = 0;
  virtual void paint(mid_Graphics* graphics) = 0;
  virtual mid_Graphics* getGraphics() = 0;
};

// Fills a calendar's fields from the platform's clock.
class mid_CalendarPeer {
 public:
  virtual ~mid_CalendarPeer() = default;
  virtual void fill(mid_Calendar* calendar) = 0;
};
