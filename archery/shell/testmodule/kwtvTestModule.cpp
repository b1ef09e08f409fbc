/*
 * Supplies a small MIDlet that exercises the shell and reports what reaches it. The module
 * installs the trace sink and creates the MIDlet, whose startApp() makes the canvas and puts it on
 * the display. After that each run() counts a tick and paints, while key and pointer events become
 * trace lines. The tick and key counts kept by the canvas are what saveState() writes to disk.
 */
#include "testmodule/kwtvTestModule.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "kwtv/kwtvGL.h"
#include "kwtvApp.h"
#include "kwtvTrace.h"
#include "m3g/mid_Graphics.h"
#include "m3g/mid_Image.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_Display.h"
#include "zelb.h"

namespace {

// The milestone goes in as an argument, not as the format, so a percent sign in it is printed as
// it stands.
void traceToPlatformLog(const char* milestone) { ZELB_LOG_DBGPrint("%s\n", milestone); }

void report(const char* what, int32_t a) {
  char line[96];
  // Longer text is cut to 95 characters and a terminator. The line lives on this stack frame, so a
  // sink must use it before returning.
  std::snprintf(line, sizeof line, "%s %d", what, static_cast<int>(a));
  kwtv_trace(line);
}

void report(const char* what, int32_t x, int32_t y) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %d,%d", what, static_cast<int>(x), static_cast<int>(y));
  kwtv_trace(line);
}

// The image container in `path`, or null (reported) when it cannot be read.
void readPicture(const char* path, mid_Image** out) {
  std::vector<uint8_t> bytes;
  // A file that cannot be opened leaves `bytes` empty, which skips the decoding and ends in the
  // "not read" trace.
  if (std::FILE* file = std::fopen(path, "rb")) {
    uint8_t block[65536];
    // fread gives 0 at the end and on an error alike, so after a read error the bytes gathered so
    // far are still tried as an image.
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
      bytes.insert(bytes.end(), block, block + n);
    std::fclose(file);
  }
  if (!bytes.empty()) {
    com_Ref<com_ByteArray> array(com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
    com_Ref<mid_ByteArrayInputStream> stream(new mid_ByteArrayInputStream(array.get()));
    mid_Image::createImage(stream.get(), out);
  }
  // *out is read even when no image was attempted, so the caller must pass a pointer already set
  // to null, as m_picture is.
  kwtv_trace(*out != nullptr ? "test canvas picture read" : "test canvas picture not read");
}

}  // namespace

// --- canvas ------------------------------------------------------------------

kwtvTestCanvas::kwtvTestCanvas() : mid_GameCanvas(false) {
  setFullScreenMode(true);
  // An unset variable and an empty one both mean no picture.
  if (const char* path = std::getenv("KWTV_TEST_PICTURE"); path != nullptr && *path != 0) readPicture(path, &m_picture);
}

kwtvTestCanvas::~kwtvTestCanvas() { com_clear(&m_picture); }

com_ClassInfo* kwtvTestCanvas::getClassInfo() {
  return com_ClassInfo::define<kwtvTestCanvas, mid_GameCanvas, mid_Runnable>("kwtvTestCanvas");
}

com_ClassInfo* kwtvTestCanvas::getClass() const { return getClassInfo(); }

void kwtvTestCanvas::run() {
  // Counted before painting, so the first frame belongs to tick 1.
  ++m_ticks;
  // Every tick draws and the loop swaps after it; the first tick's frame
  // is on the screen once the second's has been swapped too (see
  // kwtvShownLines), which the third tick follows.
  if (m_ticks == 3) kwtv_trace("test canvas frame shown");
  // Painted directly instead of through a repaint request, so each tick yields a frame.
  paint(getGraphics());
}

void kwtvTestCanvas::paint(mid_Graphics* graphics) {
  const kwtvGLTable& gl = kwtvGL::gl();
  // The values are 16.16 fixed point: 0x10000 is 1.0, and 0x9999 is 39321 / 65536, about 0.6.
  gl.glClearColorx(ClearRed, ClearGreen, ClearBlue, 0x10000);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Drawn after the clear, which would otherwise wipe it; see-through parts show the clear colour.
  if (m_picture != nullptr && graphics != nullptr)
    graphics->drawImage(m_picture, 0, 0, mid_Graphics::TOP | mid_Graphics::LEFT, mid_Graphics::BlendAlpha);
  // What the screen graphics do when they draw: tell the loop to swap.
  if (kwtvApp* app = kwtvApp::instance()) app->screenSurface().drawn = true;
}

void kwtvTestCanvas::keyPressed(int32_t keyCode) {
  // Only presses are counted, so a press and its release add one to the number saved.
  ++m_keysPressed;
  report("canvas keyPressed", keyCode);
}

void kwtvTestCanvas::keyReleased(int32_t keyCode) { report("canvas keyReleased", keyCode); }

void kwtvTestCanvas::pointerPressed(int32_t x, int32_t y, int32_t /*extra*/) { report("canvas pointerPressed", x, y); }

void kwtvTestCanvas::pointerReleased(int32_t x, int32_t y, int32_t /*extra*/) {
  report("canvas pointerReleased", x, y);
}

void kwtvTestCanvas::pointerDragged(int32_t x, int32_t y, int32_t /*extra*/) { report("canvas pointerDragged", x, y); }

// --- MIDlet --------------------------------------------------------------------

com_ClassInfo* kwtvTestMidlet::getClassInfo() {
  return com_ClassInfo::define<kwtvTestMidlet, mid_MIDlet>("kwtvTestMidlet");
}

com_ClassInfo* kwtvTestMidlet::getClass() const { return getClassInfo(); }

kwtvTestMidlet::~kwtvTestMidlet() { com_clear(&m_canvas); }

void kwtvTestMidlet::startApp() {
  // A repeated startApp() keeps the same canvas, so its counts and picture carry on.
  if (m_canvas == nullptr) com_store(&m_canvas, new kwtvTestCanvas());
  if (mid_Display* display = mid_Display::getDisplay(this)) display->setCurrent(m_canvas);
  kwtv_trace("test MIDlet started");
}

// Nothing to release: the canvas and its counts stay for the next startApp().
void kwtvTestMidlet::pauseApp() {}

void kwtvTestMidlet::saveState() {
  kwtvApp* app = kwtvApp::instance();
  // Before the first startApp() there is no canvas and so nothing to save.
  if (app == nullptr || m_canvas == nullptr) return;
  const std::string path = std::string(app->getSaveDirectory()) + "/testmidlet.state";
  // Mode "w" replaces the earlier state. If the file cannot be opened, nothing is traced, so the
  // trace line below shows that the open worked.
  if (std::FILE* file = std::fopen(path.c_str(), "w")) {
    // After 120 ticks and 3 key presses the file reads "ticks 120 keys 3".
    std::fprintf(file, "ticks %d keys %d\n", static_cast<int>(m_canvas->ticks()),
                 static_cast<int>(m_canvas->keysPressed()));
    std::fclose(file);
    kwtv_trace("test MIDlet state saved");
  }
}

void kwtvTestMidlet::destroyApp(bool /*unconditional*/) { kwtv_trace("test MIDlet destroyed"); }

// --- module --------------------------------------------------------------------

kwtvTestModule::kwtvTestModule() { kwtv_setTraceSink(&traceToPlatformLog); }

// Later milestones are dropped. In main() the module outlives kwtv_main(), so those of the
// shutdown inside it still reach the log.
kwtvTestModule::~kwtvTestModule() { kwtv_setTraceSink(nullptr); }

// Each call makes a new MIDlet, which is handed over through `out`; the module keeps no pointer to
// it.
void kwtvTestModule::createMIDlet(mid_MIDlet** out) { com_store(out, new kwtvTestMidlet()); }
