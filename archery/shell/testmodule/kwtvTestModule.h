#pragma once

#include <cstdint>

#include "kwtvGameModule.h"
#include "midp/mid_GameCanvas.h"
#include "midp/mid_MIDlet.h"
#include "midp/mid_Runnable.h"

// What the program runs until the game module exists: a MIDlet with one
// game canvas that clears the screen to its colour every tick and reports
// the keys and pointer events it gets. Reports go through the shell's trace
// (the test module sets it to the platform log), so a run's call journal
// shows them.
class mid_Image;

class kwtvTestCanvas : public mid_GameCanvas, public mid_Runnable {
 public:
  // 16.16 clear colour: (0.2, 0.6, 0.4), opaque.
  static constexpr int32_t ClearRed = 0x3333;
  static constexpr int32_t ClearGreen = 0x9999;
  static constexpr int32_t ClearBlue = 0x6666;

  // Reads the image container named by KWTV_TEST_PICTURE, if any, which
  // every paint then draws at (0, 0) over the clear colour.
  kwtvTestCanvas();
  ~kwtvTestCanvas() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void run() override;
  void paint(mid_Graphics* graphics) override;
  void keyPressed(int32_t keyCode) override;
  void keyReleased(int32_t keyCode) override;
  void pointerPressed(int32_t x, int32_t y, int32_t extra) override;
  void pointerReleased(int32_t x, int32_t y, int32_t extra) override;
  void pointerDragged(int32_t x, int32_t y, int32_t extra) override;

  int32_t ticks() const { return m_ticks; }
  int32_t keysPressed() const { return m_keysPressed; }

 private:
  int32_t m_ticks = 0;
  int32_t m_keysPressed = 0;
  // Counted; null without a picture.
  mid_Image* m_picture = nullptr;
};

class kwtvTestMidlet : public mid_MIDlet {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  ~kwtvTestMidlet() override;

  // Makes the canvas (once) and shows it.
  void startApp() override;
  void pauseApp() override;
  // Writes "testmidlet.state" (ticks and keys seen) to the save
  // directory.
  void saveState() override;
  void destroyApp(bool unconditional) override;

  kwtvTestCanvas* canvas() const { return m_canvas; }

 private:
  kwtvTestCanvas* m_canvas = nullptr;
};

class kwtvTestModule : public kwtvGameModule {
 public:
  // Sends the shell's trace to the platform log.
  kwtvTestModule();
  ~kwtvTestModule() override;
  void createMIDlet(mid_MIDlet** out) override;
};
