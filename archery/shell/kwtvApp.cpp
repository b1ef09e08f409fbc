#include "kwtvApp.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/com_Cast.h"
#include "common/com_Exception.h"
#include "common/com_LogSink.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "io/io_Path.h"
#include "kwtv/kwtvGL.h"
#include "kwtv/kwtvKeys.h"
#include "kwtvAmmsManager.h"
#include "kwtvAnalytics.h"
#include "kwtvDirectories.h"
#include "kwtvGameModule.h"
#include "kwtvMediaManager.h"
#include "kwtvSensorManager.h"
#include "m3g/mid_Graphics.h"
#include "midp/kwtvVibrationDevice.h"
#include "midp/mid_Calendar.h"
#include "midp/mid_Canvas.h"
#include "midp/mid_Display.h"
#include "midp/mid_Displayable.h"
#include "midp/mid_MIDlet.h"
#include "midp/mid_Runnable.h"
#include "midp/mid_String.h"
#include "midp/mid_System.h"
#include "midp/mid_VibeTonz.h"

bool kwtv_gamePaused = false;

bool kwtv_isGamePaused() { return kwtv_gamePaused; }

namespace {

// Written on the main thread (constructor, destructor), read by the
// platform's callback threads.
std::atomic<kwtvApp*> theApp{nullptr};

// The analytics property of this program (the collection service's own
// prefix goes in front of it where hits are built).
constexpr const char* TrackingId = "40519632-03";

const ZELB_CALLBACKS_T callbackRecord = {&kwtv_onMessageEvent, &kwtv_onKeyEvent, &kwtv_onMouseEvent, nullptr};

com_LogStream& info() { return com_LogStream::get(com_LogStream::Information); }

bool isPress(int32_t state) { return state == 0 || state == 2; }

void toPlatformLog(const char* line) { ZELB_LOG_DBGPrint("%s\n", line); }

// The first frame on the screen is logged once: a scripted run waits for it.
// Set once its line is held.
std::atomic<bool> firstFrameShown{false};

}  // namespace

// --- platform callbacks (platform threads) ----------------------------------

int kwtv_onMessageEvent(ZELB_MSG_TYPE_T message, uint32_t /*param*/, const uint8_t* /*data*/, uint16_t /*dataSize*/) {
  if (kwtvApp* app = theApp.load()) app->postEvent({kwtvEvent::Message, message, 0, 0, 0, 0});
  return 0;
}

int kwtv_onKeyEvent(uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* /*info*/) {
  if (kwtvApp* app = theApp.load())
    app->postEvent({kwtvEvent::Key, 0, static_cast<int32_t>(key), static_cast<int32_t>(condition), 0, 0});
  return 1;
}

int kwtv_onMouseEvent(int x, int y, uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info) {
  kwtvApp* app = theApp.load();
  if (app == nullptr) return 1;
  // A wheel turn arrives as relative motion; the game scrolls with the
  // up and down keys, so a turn is posted as one of them first.
  if (condition > 2 && info != nullptr && info->type == ZELB_INPUT_TYPE_RELATIVE &&
      (info->code == 6 || info->code == 8)) {
    if (info->value > 0)
      app->postEvent({kwtvEvent::Key, 0, 103, 0, 0, 0});
    else if (info->value < 0)
      app->postEvent({kwtvEvent::Key, 0, 108, 0, 0, 0});
  }
  app->postEvent({kwtvEvent::Pointer, 0, static_cast<int32_t>(key), static_cast<int32_t>(condition), x, y});
  return 1;
}

// --- TV services -------------------------------------------------------------

int32_t kwtv_setStereo3D(int32_t mode) {
  ZELB_S3D_SetAllMode(mode, 0);
  // Stays -1 when the TV does not answer, which no mode equals.
  int32_t graphicMode = -1;
  int32_t unused = 0;
  ZELB_S3D_GetGraphicMode(&graphicMode, &unused);
  if (graphicMode == mode) {
    kwtvGL::setStereoOn(mode);
    return 1;
  }
  ZELB_S3D_SetAllMode(0, 0);
  return 0;
}

const char16_t* kwtv_getLanguage() {
  static const char16_t* language = nullptr;
  if (language == nullptr) {
    char buffer[4] = {};
    ZELB_SYSTEM_GetLanguage(buffer);
    language = std::strncmp(buffer, "rus", 3) == 0 ? u"ru" : u"en";
  }
  return language;
}

int64_t kwtv_currentTimeMillis() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return int64_t{now.tv_sec} * 1000 + now.tv_usec / 1000;
}

// --- construction and shutdown ---------------------------------------------

kwtvApp* kwtvApp::instance() { return theApp.load(); }

int32_t kwtv_inputsTaken() {
  const kwtvApp* app = kwtvApp::instance();
  return app != nullptr ? app->getInputsTaken() : 0;
}

kwtvApp::kwtvApp(int argc, char** argv) {
  mid_VibeTonz::setPlatformDevice(&kwtvVibrationDevice::instance());
  mid_System::setLanguageSource(&kwtv_getLanguage);
  theApp.store(this);

  ZELB_SYSTEM_Initialize(argc, argv, &callbackRecord);
  // The game's log is discarded on the TV; a scripted run that waits for its
  // lines asks for them in the environment.
  if (const char* lines = std::getenv("KWTV_LOG_LINES"); lines != nullptr && std::strcmp(lines, "1") == 0)
    com_setLogLineSink(&toPlatformLog);

  kwtvGL::open();

  m_surface.width = kwtvGL::ScreenWidth;
  m_surface.height = kwtvGL::ScreenHeight;
  m_surface.stride = kwtvGL::ScreenWidth;
  m_surface.rows = kwtvGL::ScreenHeight;
  m_surface.drawn = false;
  m_screen.width = kwtvGL::ScreenWidth;
  m_screen.height = kwtvGL::ScreenHeight;
  m_screen.clipWidth = kwtvGL::ScreenWidth;
  m_screen.clipHeight = kwtvGL::ScreenHeight;
  com_store(&m_graphics, new mid_Graphics(&m_screen));
  com_store(&m_display, new mid_Display(this));

  char directory[ZELB_SAVE_DIRECTORY_MAX + 1] = {};
  if (ZELB_SYSTEM_GetSaveDirectory(directory) == 0) {
    directory[ZELB_SAVE_DIRECTORY_MAX] = 0;
    std::memcpy(m_saveDirectory, directory, sizeof m_saveDirectory);
  }
  m_recordStoreFiles.setSaveDirectory(getSaveDirectory());

  m_media = new kwtvMediaManager();
  m_amms = new kwtvAmmsManager();
  m_sensors = new kwtvSensorManager();
  kwtvAnalytics::init(TrackingId, getSaveDirectory());
  kwtvAnalytics::sendPageview("start");
}

kwtvApp::~kwtvApp() {
  info().write("kwtvApp::~kwtvApp() begin\n");
  kwtvAnalytics::shutdown();
  if (m_midlet != nullptr) m_midlet->destroyApp(true);
  if (m_module != nullptr) m_module->releaseModule();
  delete m_sensors;
  m_sensors = nullptr;
  delete m_amms;
  m_amms = nullptr;
  delete m_media;
  m_media = nullptr;
  io_FileSystem::destroy();
  if (m_stereoSupported && m_stereoOn) kwtv_setStereo3D(0);
  // The midlet is gone; what is left of drawing goes before the context.
  com_clear(&m_graphics);
  m3g_Graphics3D::shutdown();
  kwtvGL::close();
  com_setLogLineSink(nullptr);
  ZELB_SYSTEM_Finalize();
  theApp.store(nullptr);
  info().write("kwtvApp::~kwtvApp() end\n");

  com_clear(&m_midlet);
  com_clear(&m_display);
  com_clear(&m_current);
  if (mid_Platform::get() == this) mid_Platform::set(nullptr);
  mid_System::setLanguageSource(nullptr);
  mid_VibeTonz::setPlatformDevice(nullptr);
}

mid_SensorManager* kwtvApp::getSensorManager() { return m_sensors; }
mid_MediaManager* kwtvApp::getMediaManager() { return m_media; }
mid_AmmsManager* kwtvApp::getAmmsManager() { return m_amms; }

const char* kwtvApp::getSaveDirectory() const { return kwtv_saveDirectoryOrWorking(m_saveDirectory); }

void kwtvApp::Init(kwtvGameModule& module) {
  info().write("kwtvApp::Init()\n");
  m_module = &module;
  mid_Platform::set(this);

  io_FileSystem::create();
  if (io_FileSystem* fileSystem = io_FileSystem::get()) {
    fileSystem->mountNative();
    fileSystem->setBaseDirectory(io_Path(kwtv_getDataDirectory()));
  }

  setCursors();

  module.initModule();
  // The module's own failure, not one left pending by an earlier step,
  // decides whether there is a MIDlet to start.
  const com_Exception::Mark mark = com_Exception::mark();
  module.createMIDlet(&m_midlet);
  if (m_midlet != nullptr && com_Exception::raisedSince(mark)) com_clear(&m_midlet);
  if (m_midlet == nullptr) {
    com_LogStream::get(com_LogStream::Error).write("kwtvApp::Init(): no MIDlet\n");
    return;
  }
  m_midlet->startApp();
}

void kwtvApp::setCursors() {
  ZELB_CURSOR_T cursors[2] = {};
  const char16_t* data = kwtv_getDataDirectory();
  const char* names[2] = {"/cursor_a.cur", "/cursor_b.cur"};
  const int32_t ids[2] = {CursorA, CursorB};
  for (int i = 0; i < 2; ++i) {
    std::size_t n = 0;
    for (; data[n] != 0; ++n) {
      // A data directory that leaves no room for the file name leaves
      // the TV's own cursors in place.
      if (n + std::strlen(names[i]) + 1 > sizeof cursors[i].path) return;
      cursors[i].path[n] = static_cast<char>(data[n] & 0xFF);
    }
    std::memcpy(cursors[i].path + n, names[i], std::strlen(names[i]) + 1);
    cursors[i].id = ids[i];
    cursors[i].hotSpotX = CursorHotSpot;
    cursors[i].hotSpotY = CursorHotSpot;
  }
  ZELB_SYSTEM_SetCustomCursor(cursors, 2);
  ZELB_SYSTEM_SetCursorShape(CursorA, 0, 0);
}

// --- main loop ---------------------------------------------------------------

void kwtvApp::run() {
  m_running = true;
  while (m_running) step();
}

void kwtvApp::step() {
  while (processEvent() != 0) {
  }
  if (m_amms != nullptr) m_amms->update();

  if (!com_isInstance<mid_Runnable>(m_current)) return;
  com_Ref<mid_Runnable> runnable;
  com_guardedCast(runnable.slot(), m_current);
  if (!runnable) return;
  runnable->run();
  if (m_module != nullptr) m_module->onTicked();
  syncStereo();

  // A canvas that drew nothing would leave the last frame's lines waiting
  // for a frame after it: it is asked for one, as the platform asks a
  // canvas to paint when the screen needs it.
  if (!presentDrawnFrame() && m_shownLines.waiting()) {
    if (mid_Canvas* canvas = currentCanvas()) {
      canvas->paint(m_graphics);
      presentDrawnFrame();
    }
  }

  if (m_requestedRunState != m_runState) {
    if (m_requestedRunState == 0)
      resume();
    else
      pause();
    m_runState = m_requestedRunState;
  }
}

bool kwtvApp::presentDrawnFrame() {
  // The screen graphics bind the renderer when they draw; whatever drew,
  // the frame is shown once the target is released.
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(false);
  if (renderer != nullptr && renderer->isBound()) {
    renderer->release();
  } else if (m_surface.drawn) {
    kwtvGL::releaseTarget(nullptr);
  } else {
    return false;
  }
  m_surface.drawn = false;
  kwtvGL::swapBuffers();
  noteFramePresented();
  return true;
}

void kwtvApp::noteFramePresented() {
  ShownLines lines;
  lines.firstFrame = !firstFrameShown.exchange(true);
  if (m_inputsShown != m_inputsTaken) {
    m_inputsShown = m_inputsTaken;
    lines.inputs = m_inputsShown;
  }
  const auto write = [](const ShownLines& shown) {
    if (shown.firstFrame) info().write("kwtvApp::showFrame(): first frame\n");
    if (shown.inputs >= 0) info().write("kwtvApp: input-").write(shown.inputs).write("-shown\n");
  };
  m_shownLines.made(lines, write);
  m_shownLines.presented(write);
}

void kwtvApp::postEvent(const Event& event) { m_queue.post(event); }

int32_t kwtvApp::processEvent() {
  Event event{};
  if (!m_queue.take(&event)) return 0;
  if (event.type == kwtvEvent::Key || event.type == kwtvEvent::Pointer) ++m_inputsTaken;
  switch (event.type) {
    case kwtvEvent::Message: onMessage(event.message); break;
    case kwtvEvent::Key:
      if (isPress(event.state)) {
        if (event.code == Stereo3DKey)
          toggleStereo();
        else
          keyPressed(event.code);
      } else if (event.state == 1) {
        keyReleased();
      }
      break;
    case kwtvEvent::Pointer:
      if (isPress(event.state)) {
        if (event.code == PointerOkKey)
          pointerPressed(event.x, event.y);
        else if (event.code == Stereo3DKey)
          toggleStereo();
        else
          keyPressed(event.code);
      } else if (event.state == 1) {
        pointerReleased(event.x, event.y);
      }
      pointerMoved(event.x, event.y);
      break;
    default: break;
  }
  return 1;
}

void kwtvApp::onMessage(int32_t message) {
  info().write("onMessage(").write(message).write(")\n");
  if (message == ZELB_MSG_TERMINATE) {
    info().write("ZELB_MSG_TERMINATE\n");
    quit();
    return;
  }
  info().write("MESSAGE ID: ").write(message).write("\n");
}

void kwtvApp::quit() {
  if (m_stereoSupported && m_stereoOn) kwtv_setStereo3D(0);
  if (m_midlet != nullptr) m_midlet->saveState();
  m_running = false;
}

void kwtvApp::pause() {
  if (m_stereoSupported && m_stereoOn) kwtv_setStereo3D(0);
  if (m_midlet != nullptr) m_midlet->pauseApp();
  kwtv_gamePaused = true;
}

void kwtvApp::resume() {
  if (m_stereoSupported && m_stereoOn) kwtv_setStereo3D(1);
  if (m_midlet != nullptr) m_midlet->startApp();
  kwtv_gamePaused = false;
}

// The game switches stereo through its settings, which set the screen
// graphics' mode; the TV's own 3D mode follows here, as it does for the 3D
// key. A TV that refuses the mode ends stereo for the rest of the run.
void kwtvApp::syncStereo() {
  if (!m_stereoSupported) return;
  const bool wanted = kwtvGL::isStereoOn() != 0;
  if (wanted == m_stereoOn) return;
  m_stereoOn = wanted;
  if (kwtv_setStereo3D(wanted ? 1 : 0) == 0) {
    m_stereoSupported = false;
    m_stereoOn = false;
    kwtvGL::setStereoOn(0);
  }
}

void kwtvApp::toggleStereo() {
  if (!m_stereoSupported) return;
  m_stereoOn = !m_stereoOn;
  if (kwtv_setStereo3D(m_stereoOn ? 1 : 0) == 0) {
    m_stereoSupported = false;
    m_stereoOn = false;
  }
}

mid_Canvas* kwtvApp::currentCanvas() const {
  // mid_Canvas stands on mid_Displayable alone, so the instance test makes
  // the plain downcast safe.
  return com_isInstance<mid_Canvas>(m_current) ? static_cast<mid_Canvas*>(m_current) : nullptr;
}

void kwtvApp::keyPressed(int32_t tvCode) {
  mid_Canvas* canvas = currentCanvas();
  if (m_runState == 1 || canvas == nullptr) return;
  if (m_heldKey != 0) {
    const int32_t held = m_heldKey;
    m_heldKey = 0;
    m_heldKeyBit = 0;
    canvas->keyReleased(held);
  }
  const int32_t code = kwtvKeys::fromTvCode(tvCode);
  if (code == 0) return;
  m_heldKey = code;
  m_heldKeyBit = kwtvKeys::getKeyStateBit(code);
  canvas->keyPressed(code);
}

void kwtvApp::keyReleased() {
  mid_Canvas* canvas = currentCanvas();
  if (m_runState == 1 || canvas == nullptr || m_heldKey == 0) return;
  const int32_t held = m_heldKey;
  m_heldKeyBit = 0;
  m_heldKey = 0;
  canvas->keyReleased(held);
}

void kwtvApp::pointerPressed(int32_t x, int32_t y) {
  mid_Canvas* canvas = currentCanvas();
  if (m_runState == 1 || canvas == nullptr || m_pointerPressed) return;
  m_pointerPressed = true;
  canvas->pointerPressed(x, y, 0);
}

void kwtvApp::pointerMoved(int32_t x, int32_t y) {
  mid_Canvas* canvas = currentCanvas();
  if (m_runState == 1 || canvas == nullptr) return;
  if (m_pointerPressed)
    canvas->pointerDragged(x, y, 0);
  else
    canvas->pointerMoved(x, y);
}

void kwtvApp::pointerReleased(int32_t x, int32_t y) {
  mid_Canvas* canvas = currentCanvas();
  if (m_runState == 1 || canvas == nullptr || !m_pointerPressed) return;
  m_pointerPressed = false;
  canvas->pointerReleased(x, y, 0);
}

mid_VibrationDevice* kwtvApp::getVibrationDevice() { return &kwtvVibrationDevice::instance(); }

// --- MIDlet-facing -----------------------------------------------------------

int32_t kwtvApp::checkPermission(const mid_String* /*permission*/) { return -1; }

void kwtvApp::getAppProperty(mid_String** out, const mid_String* /*key*/) { com_clear(out); }

void kwtvApp::notifyDestroyed(mid_MIDlet* /*midlet*/) { quit(); }

void kwtvApp::notifyPaused(mid_MIDlet* /*midlet*/) {}

int32_t kwtvApp::platformRequest(const mid_String* /*url*/) { return 0; }

void kwtvApp::resumeRequest(mid_MIDlet* /*midlet*/) {}

// --- canvas-facing -------------------------------------------------------------

void kwtvApp::addCommand(mid_Object* /*command*/) {}

int32_t kwtvApp::getHeight() { return kwtvGL::ScreenHeight; }

void kwtvApp::getTicker(mid_Object** out) { com_clear(out); }

void kwtvApp::getTitle(mid_String** out) { mid_String::create(out, "DUVECanvas"); }

int32_t kwtvApp::getWidth() { return kwtvGL::ScreenWidth; }

int32_t kwtvApp::isShown() { return 1; }

void kwtvApp::removeCommand(mid_Object* /*command*/) {}
void kwtvApp::setCommandListener(mid_Object* /*listener*/) {}
void kwtvApp::setTicker(mid_Object* /*ticker*/) {}
void kwtvApp::setTitle(const mid_String* /*title*/) {}

int32_t kwtvApp::getGameAction(int32_t keyCode) { return kwtvKeys::getGameAction(keyCode); }

int32_t kwtvApp::getKeyCode(int32_t gameAction) { return kwtvKeys::getKeyCode(gameAction); }

void kwtvApp::getKeyName(mid_String** out, int32_t keyCode) { kwtvKeys::getKeyName(out, keyCode); }

int32_t kwtvApp::hasPointerEvents() { return 0; }

int32_t kwtvApp::hasPointerMotionEvents() { return 0; }

int32_t kwtvApp::hasRepeatEvents() { return 0; }

int32_t kwtvApp::isDoubleBuffered() { return 1; }

void kwtvApp::repaint(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/) {}
void kwtvApp::serviceRepaints() {}
void kwtvApp::setFullScreenMode(bool /*on*/) {}
void kwtvApp::flushGraphics() {}
void kwtvApp::flushGraphics(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/) {}

int32_t kwtvApp::getKeyStates() { return m_heldKeyBit; }

void kwtvApp::paint(mid_Graphics* /*graphics*/) {}

mid_Graphics* kwtvApp::getGraphics() { return getScreenGraphics(); }

// --- display-facing ------------------------------------------------------------

void kwtvApp::callSerially(mid_Runnable* /*runnable*/) {}

int32_t kwtvApp::flashBacklight(int32_t /*duration*/) { return 0; }

int32_t kwtvApp::getBestImageHeight(int32_t /*imageType*/) { return 0; }

int32_t kwtvApp::getBestImageWidth(int32_t /*imageType*/) { return 0; }

int32_t kwtvApp::getBorderStyle(bool /*highlighted*/) { return 0; }

int32_t kwtvApp::getColor(int32_t /*colorSpecifier*/) { return 0; }

void kwtvApp::getCurrent(mid_Displayable** out) { com_store(out, m_current); }

int32_t kwtvApp::isColor() { return 1; }

int32_t kwtvApp::numAlphaLevels() { return 0; }

int32_t kwtvApp::numColors() { return 0; }

void kwtvApp::setCurrent(mid_Object* /*alert*/, mid_Displayable* /*next*/) {}

void kwtvApp::setCurrent(mid_Displayable* displayable) { com_store(&m_current, displayable); }

void kwtvApp::setCurrentItem(mid_Object* /*item*/) {}

int32_t kwtvApp::vibrate(int32_t /*duration*/) { return 0; }

// --- calendar-facing -------------------------------------------------------------

void kwtvApp::fill(mid_Calendar* calendar) { mid_Calendar::fillFromLocalTime(calendar); }
