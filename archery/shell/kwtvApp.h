#pragma once

#include <atomic>
#include <cstdint>

#include "kwtvEventQueue.h"
#include "kwtvShownLines.h"
#include "m3g/m3g_Graphics3D.h"
#include "midp/kwtv_RecordStoreFiles.h"
#include "midp/mid_Peers.h"
#include "midp/mid_Platform.h"
#include "zelb.h"

class kwtvGameModule;
class kwtvAmmsManager;
class kwtvMediaManager;
class kwtvSensorManager;
class mid_Canvas;
class mid_Display;
class mid_Displayable;
class mid_MIDlet;

// The screen surface record the screen graphics draw on. Whatever draws to
// the screen sets `drawn`; the main loop then releases the target and swaps.
struct kwtvScreenSurface {
  int32_t width;
  int32_t height;
  int32_t reserved[4];
  int32_t stride;
  int32_t rows;
  bool drawn;
};

// Platform record of one custom cursor, as the TV takes it.
static_assert(sizeof(ZELB_CURSOR_T) == 276);

// The application object: binds the MIDP-style framework to the TV. It is
// the framework's platform (and its MIDlet, canvas, display and calendar
// peers), owns the display and the services, takes the platform's events
// through a 16-entry queue and runs the main loop on the main thread.
//
// Platform callbacks run on the platform's threads and only post to the
// queue; every other operation belongs to the main thread.
class kwtvApp : public mid_Platform,
                public mid_MIDletPeer,
                public mid_CanvasPeer,
                public mid_DisplayPeer,
                public mid_CalendarPeer {
 public:
  using Event = kwtvEvent;

  // Custom cursor ids and their hot spot.
  static constexpr int32_t CursorA = 9;
  static constexpr int32_t CursorB = 10;
  static constexpr uint16_t CursorHotSpot = 19;
  static constexpr int32_t Stereo3DKey = 821;
  static constexpr int32_t PointerOkKey = 272;

  // Starts the platform, the display and the services.
  kwtvApp(int argc, char** argv);
  ~kwtvApp() override;
  kwtvApp(const kwtvApp&) = delete;
  kwtvApp& operator=(const kwtvApp&) = delete;

  // The application that is alive, or null; read by the callbacks.
  static kwtvApp* instance();

  // File system, cursors, then the module's MIDlet, which is started.
  void Init(kwtvGameModule& module);
  void run();
  void step();
  void postEvent(const Event& event);
  // 1 when an event was taken and dispatched, 0 when none was queued.
  int32_t processEvent();
  void onMessage(int32_t message);
  void quit();
  void pause();
  void resume();
  void syncStereo();
  void toggleStereo();
  void keyPressed(int32_t tvCode);
  void keyReleased();
  void pointerPressed(int32_t x, int32_t y);
  void pointerMoved(int32_t x, int32_t y);
  void pointerReleased(int32_t x, int32_t y);

  bool isRunning() const { return m_running; }
  bool isStereoSupported() const { return m_stereoSupported; }
  bool isStereoActive() const { return m_stereoOn; }
  // The run state to take at the end of the next step: 0 running, 1
  // paused. No platform message asks for a change on this TV.
  void requestRunState(int32_t state) { m_requestedRunState = state; }
  kwtvScreenSurface& screenSurface() { return m_surface; }
  // The save directory, "." when the platform named none.
  const char* getSaveDirectory() const;
  mid_MIDlet* getMidlet() const { return m_midlet; }
  // Key and pointer events taken from the queue so far (main thread).
  int32_t getInputsTaken() const { return m_inputsTaken; }

  // mid_Platform
  mid_CanvasPeer* getCanvasPeer() override { return this; }
  mid_CanvasPeer* getGameCanvasPeer(bool /*suppressKeyEvents*/) override { return this; }
  mid_MIDletPeer* getMidletPeer() override { return this; }
  mid_VibrationDevice* getVibrationDevice() override;
  mid_Display* getDisplay() override { return m_display; }
  mid_SensorManager* getSensorManager() override;
  mid_MediaManager* getMediaManager() override;
  mid_AmmsManager* getAmmsManager() override;
  mid_RecordStoreFiles* getRecordStoreFiles() override { return &m_recordStoreFiles; }
  mid_CalendarPeer* getCalendarPeer() override { return this; }
  mid_Graphics* getScreenGraphics() override { return m_graphics; }

  // MIDlet-facing
  int32_t checkPermission(const mid_String* permission) override;
  void getAppProperty(mid_String** out, const mid_String* key) override;
  void notifyDestroyed(mid_MIDlet* midlet) override;
  void notifyPaused(mid_MIDlet* midlet) override;
  int32_t platformRequest(const mid_String* url) override;
  void resumeRequest(mid_MIDlet* midlet) override;

  // Canvas-facing
  void addCommand(mid_Object* command) override;
  int32_t getHeight() override;
  void getTicker(mid_Object** out) override;
  void getTitle(mid_String** out) override;
  int32_t getWidth() override;
  int32_t isShown() override;
  void removeCommand(mid_Object* command) override;
  void setCommandListener(mid_Object* listener) override;
  void setTicker(mid_Object* ticker) override;
  void setTitle(const mid_String* title) override;
  int32_t getGameAction(int32_t keyCode) override;
  int32_t getKeyCode(int32_t gameAction) override;
  void getKeyName(mid_String** out, int32_t keyCode) override;
  int32_t hasPointerEvents() override;
  int32_t hasPointerMotionEvents() override;
  int32_t hasRepeatEvents() override;
  int32_t isDoubleBuffered() override;
  void repaint(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void serviceRepaints() override;
  void setFullScreenMode(bool on) override;
  void flushGraphics() override;
  void flushGraphics(int32_t x, int32_t y, int32_t width, int32_t height) override;
  int32_t getKeyStates() override;
  void paint(mid_Graphics* graphics) override;
  mid_Graphics* getGraphics() override;

  // Display-facing
  void callSerially(mid_Runnable* runnable) override;
  int32_t flashBacklight(int32_t duration) override;
  int32_t getBestImageHeight(int32_t imageType) override;
  int32_t getBestImageWidth(int32_t imageType) override;
  int32_t getBorderStyle(bool highlighted) override;
  int32_t getColor(int32_t colorSpecifier) override;
  void getCurrent(mid_Displayable** out) override;
  int32_t isColor() override;
  int32_t numAlphaLevels() override;
  int32_t numColors() override;
  void setCurrent(mid_Object* alert, mid_Displayable* next) override;
  void setCurrent(mid_Displayable* displayable) override;
  void setCurrentItem(mid_Object* item) override;
  int32_t vibrate(int32_t duration) override;

  // Calendar-facing
  void fill(mid_Calendar* calendar) override;

 private:
  // The current displayable when it is a canvas, else null (no exception
  // is raised for a displayable of another kind).
  mid_Canvas* currentCanvas() const;
  void setCursors();
  // Releases the target and swaps when the screen was drawn; false when
  // nothing was drawn.
  bool presentDrawnFrame();
  // After each swap: the first frame, and the frame that first follows
  // input taken since the last such frame, are logged once on the screen
  // (see kwtvShownLines).
  void noteFramePresented();

  bool m_running = false;
  mid_Display* m_display = nullptr;
  mid_Displayable* m_current = nullptr;
  kwtvMediaManager* m_media = nullptr;
  kwtvAmmsManager* m_amms = nullptr;
  kwtvSensorManager* m_sensors = nullptr;
  mid_MIDlet* m_midlet = nullptr;
  kwtvGameModule* m_module = nullptr;
  kwtvScreenSurface m_surface = {};
  // The surface the screen graphics draw on through the renderer.
  m3g_Surface m_screen;
  // Counted.
  mid_Graphics* m_graphics = nullptr;
  int32_t m_heldKey = 0;
  int32_t m_heldKeyBit = 0;
  bool m_pointerPressed = false;
  bool m_stereoSupported = true;
  bool m_stereoOn = false;
  int32_t m_runState = 0;
  int32_t m_requestedRunState = 0;
  char m_saveDirectory[ZELB_SAVE_DIRECTORY_MAX + 1] = {};
  kwtvEventQueue m_queue;
  // Key and pointer events taken from the queue, and how many of them had
  // been taken when the last frame with a line was swapped: a scripted run
  // waits for "input-<n>-shown" before it looks at what its n inputs did.
  int32_t m_inputsTaken = 0;
  int32_t m_inputsShown = 0;
  // What a presented frame has to say once it is on the screen.
  struct ShownLines {
    bool firstFrame = false;
    // The inputs taken before the frame was drawn; -1: no line.
    int32_t inputs = -1;
    bool empty() const { return !firstFrame && inputs < 0; }
  };
  kwtvShownLines<ShownLines> m_shownLines;
  kwtv_RecordStoreFiles m_recordStoreFiles;
};

// The platform callbacks: they only post to the live application's queue.
int kwtv_onMessageEvent(ZELB_MSG_TYPE_T message, uint32_t param, const uint8_t* data, uint16_t dataSize);
int kwtv_onKeyEvent(uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info);
int kwtv_onMouseEvent(int x, int y, uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info);

// Switches the TV's stereo display; 1 when the TV took the mode, else 0
// (and the TV is put back to mono).
int32_t kwtv_setStereo3D(int32_t mode);
// "ru" when the TV's menu language is Russian, else "en".
const char16_t* kwtv_getLanguage();
// Wall-clock milliseconds.
int64_t kwtv_currentTimeMillis();
// The game's pause flag, read by the canvas tick (main thread).
extern bool kwtv_gamePaused;
// The same for the layers above the shell, which read it through a call.
bool kwtv_isGamePaused();
// The live application's key and pointer events taken so far (0 without
// one), for the layers above the shell; main thread only.
int32_t kwtv_inputsTaken();
