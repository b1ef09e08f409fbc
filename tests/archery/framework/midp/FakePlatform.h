/*
 * Stands in for the platform and for the MIDlet, canvas, display and calendar peers with one
 * object, so calls made through different interfaces reach the same place. Some calls are logged
 * as text in order, and others return fixed answers or do nothing. Construction makes a display
 * that uses this object as its peer and then installs the object as the global platform;
 * destruction uninstalls it. Since both ends set the same global, lifetimes of two instances must
 * not overlap.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "midp/mid_Calendar.h"
#include "midp/mid_Display.h"
#include "midp/mid_Displayable.h"
#include "midp/mid_Peers.h"
#include "midp/mid_Platform.h"
#include "midp/mid_String.h"
#include "midp/mid_VibrationDevice.h"

// A platform that records what the fronts pass to it, installed as the
// global platform for the fixture's lifetime.
class FakePlatform : public mid_Platform,
                     public mid_MIDletPeer,
                     public mid_CanvasPeer,
                     public mid_DisplayPeer,
                     public mid_CalendarPeer {
 public:
  // The display receives this while the members declared after m_display, such as m_current, are
  // not yet initialized, so its constructor must not ask for the current displayable.
  FakePlatform() : m_display(new mid_Display(this)) { mid_Platform::set(this); }
  // The global is reset first. m_display is released after this body, as a member, when no
  // platform is installed any more.
  ~FakePlatform() override {
    mid_Platform::set(nullptr);
    com_clear(&m_current);
  }

  // Entries appear in call order, so a test can check the sequence as well as the calls.
  std::vector<std::string> calls;
  int32_t gameCanvasPeers = 0;
  bool lastSuppress = false;
  // Not owned: a test that sets it must keep the device alive while it can be asked for.
  mid_VibrationDevice* vibration = nullptr;

  // mid_Platform
  mid_CanvasPeer* getCanvasPeer() override { return this; }
  // Returns the same object as getCanvasPeer, so the counter and the saved flag are what tell a
  // test that a game canvas peer was requested.
  mid_CanvasPeer* getGameCanvasPeer(bool suppress) override {
    ++gameCanvasPeers;
    lastSuppress = suppress;
    return this;
  }
  mid_MIDletPeer* getMidletPeer() override { return this; }
  mid_VibrationDevice* getVibrationDevice() override { return vibration; }
  mid_Display* getDisplay() override { return m_display.get(); }
  // The services from here to the record-store files are absent. A test that needs one overrides
  // its getter.
  mid_SensorManager* getSensorManager() override { return nullptr; }
  mid_MediaManager* getMediaManager() override { return nullptr; }
  mid_AmmsManager* getAmmsManager() override { return nullptr; }
  mid_RecordStoreFiles* getRecordStoreFiles() override { return nullptr; }
  mid_CalendarPeer* getCalendarPeer() override { return this; }
  mid_Graphics* getScreenGraphics() override { return nullptr; }

  // mid_MIDletPeer
  int32_t checkPermission(const mid_String*) override { return -1; }
  // Clearing out makes each property read as missing.
  void getAppProperty(mid_String** out, const mid_String*) override { com_clear(out); }
  void notifyDestroyed(mid_MIDlet*) override { calls.push_back("notifyDestroyed"); }
  void notifyPaused(mid_MIDlet*) override { calls.push_back("notifyPaused"); }
  int32_t platformRequest(const mid_String*) override { return 0; }
  void resumeRequest(mid_MIDlet*) override {}

  // mid_CanvasPeer
  void addCommand(mid_Object*) override {}
  int32_t getHeight() override { return 720; }
  void getTicker(mid_Object** out) override { com_clear(out); }
  void getTitle(mid_String** out) override { mid_String::create(out, "title"); }
  int32_t getWidth() override { return 1280; }
  int32_t isShown() override { return 1; }
  void removeCommand(mid_Object*) override {}
  void setCommandListener(mid_Object*) override {}
  void setTicker(mid_Object*) override {}
  void setTitle(const mid_String*) override {}
  // The offset of 1000 makes a mapped code differ from its input, and getKeyCode takes it off
  // again: 5 becomes 1005 and then 5.
  int32_t getGameAction(int32_t code) override { return code + 1000; }
  int32_t getKeyCode(int32_t action) override { return action - 1000; }
  void getKeyName(mid_String** out, int32_t) override { com_clear(out); }
  int32_t hasPointerEvents() override { return 0; }
  int32_t hasPointerMotionEvents() override { return 0; }
  int32_t hasRepeatEvents() override { return 0; }
  int32_t isDoubleBuffered() override { return 1; }
  // The rectangle goes into the log, as in "repaint 1,2,30,40", so a test can check the values
  // passed on.
  void repaint(int32_t x, int32_t y, int32_t w, int32_t h) override {
    calls.push_back("repaint " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                    std::to_string(h));
  }
  void serviceRepaints() override {}
  void setFullScreenMode(bool on) override { calls.push_back(on ? "fullScreen on" : "fullScreen off"); }
  void flushGraphics() override { calls.push_back("flushGraphics"); }
  // Logged under another text than the full flush, so the two overloads can be told apart; the
  // area itself is not kept.
  void flushGraphics(int32_t, int32_t, int32_t, int32_t) override { calls.push_back("flushGraphics area"); }
  int32_t getKeyStates() override { return 64; }
  void paint(mid_Graphics*) override { calls.push_back("peer paint"); }
  mid_Graphics* getGraphics() override { return nullptr; }

  // mid_DisplayPeer
  void callSerially(mid_Runnable*) override {}
  int32_t flashBacklight(int32_t) override { return 0; }
  int32_t getBestImageHeight(int32_t) override { return 0; }
  int32_t getBestImageWidth(int32_t) override { return 0; }
  int32_t getBorderStyle(bool) override { return 0; }
  int32_t getColor(int32_t) override { return 0; }
  // Gives back what the one-argument setCurrent stored, or null before the first call. The
  // two-argument overload stores nothing, so it has no effect here.
  void getCurrent(mid_Displayable** out) override { com_store(out, m_current); }
  int32_t isColor() override { return 1; }
  int32_t numAlphaLevels() override { return 0; }
  int32_t numColors() override { return 0; }
  void setCurrent(mid_Object*, mid_Displayable*) override {}
  void setCurrent(mid_Displayable* displayable) override { com_store(&m_current, displayable); }
  void setCurrentItem(mid_Object*) override {}
  int32_t vibrate(int32_t) override { return 0; }

  // mid_CalendarPeer: a fixed date, so a test can tell it was asked.
  void fill(mid_Calendar* calendar) override {
    // Sets just these five fields; others keep what the calendar held before.
    calendar->set(mid_Calendar::DayOfMonth, 24);
    calendar->set(mid_Calendar::Month, 11);
    calendar->set(mid_Calendar::Year, 2013);
    calendar->set(mid_Calendar::Hour, 18);
    calendar->set(mid_Calendar::Minute, 30);
  }

 private:
  com_Ref<mid_Display> m_display;
  // Changed through com_store and com_clear, which keep the reference count; a plain assignment
  // would upset it.
  mid_Displayable* m_current = nullptr;
};
