/*
 * Drives the game's frame. The key and pointer callbacks queue events in ap_EventProcessor; run
 * has them processed, advances ap_GameClock, fires the time tick and then paints if a repaint was
 * requested. Game time is the wall clock minus m_pausedTime, which pauseClock and resumeClock
 * extend as a pair. The canvas also holds the level data, menu, player name and progress, which
 * saveState and restoreState pass through a stream in the same order.
 */
#include "ap_APGameCanvas.h"
#include "ap_DebugHooks.h"
#if AP_DEBUG_TOOLS
#include "ap_DebugTools.h"
#endif

#include "ap_EventProcessor.h"
#include "ap_LevelData.h"
#include "ap_Menu.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Sounds.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_EventDescriptor.h"
#include "jgp_FrameWindow.h"
#include "jgp_Window.h"
#include "kwtvApp.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Platform.h"
#include "midp/mid_String.h"
#include "standin/ap_StandIns.h"

int64_t ap_GameClock::lastTick = 0;
int32_t ap_GameClock::frameDelta = 0;
int64_t ap_GameClock::gameTime = 0;
uint8_t ap_GameClock::force = 1;

void ap_GameClock::reset() {
  lastTick = 0;
  frameDelta = 0;
  gameTime = 0;
  force = 1;
}

namespace {

ap_APGameCanvas* theCanvas = nullptr;
// The three sources below are function pointers that the setters can replace; passing null to a
// setter brings the shell's own function back.
ap_APGameCanvas::Clock wallClockSource = &kwtv_currentTimeMillis;
bool shellPaused() { return kwtv_isGamePaused(); }
ap_APGameCanvas::PauseFlag pauseFlag = &shellPaused;
ap_APGameCanvas::InputCount inputCount = &kwtv_inputsTaken;

// The position in this table is the level number. saveState writes that number, so reordering the
// entries would make older saves load a different level.
const char16_t* const LevelFiles[ap_APGameCanvas::LevelCount] = {
    u"/l0.bin",      u"/l1_0.bin",      u"/l1_1.bin",       u"/l1_2.bin",      u"/l2_0.bin", u"/l2_1.bin",
    u"/l2.bin",      u"/l3_2.bin",      u"/l4_0.bin",       u"/l4_1.bin",      u"/l4_2.bin", u"/l7.bin",
    u"/lsecret.bin", u"/lsh_range.bin", u"/lbn_galaga.bin", u"/lbn_memory.bin"};

}  // namespace

com_ClassInfo* ap_Resolution::getClassInfo() {
  return com_ClassInfo::define<ap_Resolution, mid_Object>("ap_Resolution");
}
com_ClassInfo* ap_Resolution::getClass() const { return getClassInfo(); }

ap_APGameCanvas* ap_APGameCanvas::getInstance() { return theCanvas; }
void ap_APGameCanvas::setClock(Clock c) { wallClockSource = c != nullptr ? c : &kwtv_currentTimeMillis; }
int64_t ap_APGameCanvas::wallClock() { return wallClockSource(); }
void ap_APGameCanvas::setPauseFlag(PauseFlag flag) { pauseFlag = flag != nullptr ? flag : &shellPaused; }
bool ap_APGameCanvas::isPaused() { return pauseFlag(); }
void ap_APGameCanvas::setInputCount(InputCount count) { inputCount = count != nullptr ? count : &kwtv_inputsTaken; }

ap_APGameCanvas::ap_APGameCanvas() : mid_GameCanvas(false) {
  mid_String::create(&m_defaultName, u"PLAYER");
  com_store(&m_playerName, m_defaultName);
  mid_Platform* platform = mid_Platform::get();
  // The platform has to be set before the canvas is made: m_graphics is fetched here once, and
  // while it is null run paints nothing.
  m_graphics = platform != nullptr ? platform->getScreenGraphics() : nullptr;
  // Set before the resources and the menu are made, so getInstance already answers while they are
  // built. getMenu still returns null until the menu's constructor has finished.
  theCanvas = this;
  const int32_t width = getWidth();
  const int32_t height = getHeight();
  ap_RES::init(width, height);
  ap_GameClock::lastTick = wallClock() - m_pausedTime;
  jgp_EventDescriptor::getTimeTickEvent(&m_timeTick);
  setFullScreenMode(true);
  jgp_FrameWindow::setCanvas(this);
  jgp_FrameWindow::setKeyBuffering(false);
  com_store(&m_resolution, new ap_Resolution(width, height));
  com_store(&m_menu, new ap_Menu());
#if AP_DEBUG_TOOLS
  // A debug configuration: the tools start with the game clock.
  com_store(&debugTools, static_cast<ap_DebugHooks*>(new ap_DebugTools(wallClock() - m_pausedTime, width, height)));
#endif
}

ap_APGameCanvas::~ap_APGameCanvas() {
  // The menus are windows of the root that the resources release. They go
  // before the level: the in-game menu's running game reads the level
  // while it is released.
  com_clear(&m_menu);
  if (m_levelData != nullptr) ap_LevelData::free(m_levelData);
  m_levelData = nullptr;
  ap_RES::release();
  com_clear(&m_resolution);
  com_clear(&m_timeTick);
  com_clear(&m_playerName);
  com_clear(&m_defaultName);
  com_clear(&debugTools);
  jgp_FrameWindow::setCanvas(nullptr);
  // A canvas made later may have taken the pointer over, and it must not be cleared then.
  if (theCanvas == this) theCanvas = nullptr;
}

com_ClassInfo* ap_APGameCanvas::getClassInfo() {
  return com_ClassInfo::define<ap_APGameCanvas, mid_GameCanvas, mid_Runnable>("ap_APGameCanvas");
}

com_ClassInfo* ap_APGameCanvas::getClass() const { return getClassInfo(); }

void ap_APGameCanvas::run() {
  // The shell swaps after each run that painted: what the last run painted
  // is on the screen now.
  if (m_menu != nullptr) m_menu->noteFramesShown();
  // The shell takes this step's input before the run, which handles it
  // before it paints.
  if (m_menu != nullptr) m_menu->noteInputsTaken(inputCount());
  ap_EventProcessor::getInstance()->processEvents();
  // Taken after the input was processed, so a pauseClock and resumeClock pair run by a handler is
  // already in m_pausedTime.
  const int64_t t = wallClock() - m_pausedTime;
  const int64_t d = t - ap_GameClock::lastTick;
  // While paused, lastTick stands still. The first update afterwards measures the whole gap,
  // except for what resumeClock added to m_pausedTime.
  if (!pauseFlag() || ap_GameClock::force != 0) {
    ap_GameClock::force = 0;
    // The cap keeps a slow frame from moving the game too far in one step. After 250 ms frameDelta
    // is 100, while gameTime below still grows by 250.
    ap_GameClock::frameDelta = static_cast<int32_t>(d > MaxDelta ? MaxDelta : d);
    // Under a millisecond the time is left for a later tick.
    if (d >= 1) {
      ap_Midlet* midlet = ap_Midlet::getInstance();
      if (midlet != nullptr && midlet->getSound() != nullptr) midlet->getSound()->update();
      // Handlers run before lastTick and gameTime move: they see the new frameDelta together with
      // the gameTime of the previous update.
      if (m_timeTick != nullptr) m_timeTick->fire(nullptr);
      ap_GameClock::lastTick = t;
      ap_GameClock::gameTime += d;
    }
  }
  if (debugTools != nullptr) debugTools->update(t);
  // Checked after the tick, so a repaint requested by a handler is painted in the same run.
  if (m_repaint != 0) {
    if (m_graphics != nullptr) {
      if (m_graphics->getStereoMode() == 0) {
        m_graphics->setStereoEye(0);
        paintFrame(m_graphics);
      } else {
        // The clock has moved once for both eyes, so the two pictures show the same moment.
        m_graphics->setStereoEye(1);
        paintFrame(m_graphics);
        m_graphics->setStereoEye(2);
        paintFrame(m_graphics);
      }
      // Counted once per run, also in stereo, to match the single noteFramesShown call at the
      // start of the next run.
      if (m_menu != nullptr) m_menu->noteFramePainted();
    }
    // Cleared after painting, so a request made during paintFrame does not carry over to the next
    // run. It is cleared without screen graphics too.
    m_repaint = 0;
  }
}

// A paint call is a whole step: besides drawing, it processes input and may advance the clock.
void ap_APGameCanvas::paint(mid_Graphics* graphics) {
  mid_GameCanvas::paint(graphics);
  m_repaint = 1;
  run();
}

void ap_APGameCanvas::paintFrame(mid_Graphics* graphics) {
  const int32_t height = getHeight();
  const int32_t width = getWidth();
  if (ap_Menu::usedHeight < height) {
    // The extra row covers an odd remainder. A height of 600 with 480 used gives two bars of 61
    // rows; 481 with 480 used gives bars of 1. The windows are painted afterwards, over the
    // overlap.
    const int32_t bar = (height - ap_Menu::usedHeight) / 2 + 1;
    graphics->setColor(0);
    graphics->fillRect(0, 0, width, bar, 2);
    graphics->fillRect(0, height - bar, width, bar, 2);
    graphics->setColor(0xFFFFFF);
  }
  if (debugTools != nullptr) debugTools->beginFrame(graphics);
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  if (root) root->paint(graphics);
  if (debugTools != nullptr) debugTools->endFrame(graphics);
  if (m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(false)) renderer->flush();
}

// With a height of 600 and 480 used the offset is 60: y 300 becomes 240, y 20 becomes 0 and y 590
// becomes 480. The result can equal the used height, one past its last row.
int32_t ap_APGameCanvas::letterboxY(int32_t y) {
  const int32_t height = getHeight();
  const int32_t used = ap_Menu::usedHeight;
  if (used >= height) return y;
  y -= (height - used) / 2;
  return y < 0 ? 0 : (y > used ? used : y);
}

void ap_APGameCanvas::setCurLevel(int32_t level) {
  // The number alone is not enough: m_curLevel starts at 0 with no data, and level 0 must still
  // load then.
  if (level == m_curLevel && m_levelData != nullptr) return;
  if (m_levelData != nullptr) {
    ap_LevelData::free(m_levelData);
    m_levelData = nullptr;
  }
  // The old level is already freed here. After an unknown number getLevel returns null while
  // m_curLevel keeps the former number, so asking for that one again reloads it.
  if (level < 0 || level >= LevelCount) {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_APGameCanvas::setCurLevel: unknown curLevel = ")
        .write(level)
        .write("\n");
    return;
  }
  m_levelData = ap_LevelData::load(LevelFiles[level]);
  m_curLevel = level;
}

void ap_APGameCanvas::setPlayerName(const mid_String* name) {
  // Keeps a copy of its own, so the caller's string is not shared. The local reference is dropped
  // once m_playerName holds the copy.
  mid_String* copy = nullptr;
  mid_String::create(&copy, name);
  com_store(&m_playerName, copy);
  com_clear(&copy);
}

void ap_APGameCanvas::subscribeTimeTick(jgp_EventHandler* handler, int32_t flag) {
  if (m_timeTick == nullptr) return;
  if (flag != 0) {
    m_timeTick->subscribe(handler);
    ap_EventProcessor::getInstance();
  } else {
    m_timeTick->unsubscribe(handler);
  }
}

void ap_APGameCanvas::saveState(mid_DataOutputStream* out) {
  // The order and types written here are the save format; restoreState must read them back in
  // step.
  out->writeInt(m_curLevel);
  out->writeInt(m_gameMode);
  out->writeUTF(m_playerName);
  for (int32_t value : m_progress) out->writeInt(value);
  m_menu->saveState(out);
}

void ap_APGameCanvas::restoreState(mid_DataInputStream* in) {
  // Level, mode, name and progress come back before the menu, whose loadState may therefore find
  // them in place.
  setCurLevel(ap_UtilsRMS::readInt(in, 0, LevelCount - 1));
  m_gameMode = ap_UtilsRMS::readInt(in, 0, ModeCount - 1);
  com_Ref<mid_String> name;
  in->readUTF(name.slot());
  // When no name comes back from the stream, the current one stays.
  if (name) com_store(&m_playerName, name.get());
  for (int32_t& value : m_progress) value = ap_UtilsRMS::readNonNegativeInt(in);
  m_menu->loadState(in);
}

void ap_APGameCanvas::resetGame() {
  com_store(&m_playerName, m_defaultName);
  // Does nothing when level 0 is already loaded, so its data is not read from the file again.
  setCurLevel(0);
  // The mission score and the carried score are cleared; the pending score and the mission time
  // keep their values.
  m_progress[0] = 0;
  m_progress[3] = 0;
}

void ap_APGameCanvas::pauseClock() { m_pauseStart = wallClock(); }

// A pause from 1000 to 4000 adds 3000, so game time goes on from where it stopped. Every call
// needs its own pauseClock first, or the time since the old start is added again.
void ap_APGameCanvas::resumeClock() { m_pausedTime += wallClock() - m_pauseStart; }

void ap_APGameCanvas::keyPressed(int32_t keyCode) {
  ap_EventProcessor::getInstance()->pushKeyEvent(ap_EventProcessor::KeyPressed, keyCode);
}

void ap_APGameCanvas::keyReleased(int32_t keyCode) {
  ap_EventProcessor::getInstance()->pushKeyEvent(ap_EventProcessor::KeyReleased, keyCode);
}

void ap_APGameCanvas::pointerPressed(int32_t x, int32_t y, int32_t extra) {
  ap_EventProcessor::getInstance()->pushPointerEvent(ap_EventProcessor::PointerPressed, x, y, extra);
}

void ap_APGameCanvas::pointerReleased(int32_t x, int32_t y, int32_t extra) {
  ap_EventProcessor::getInstance()->pushPointerEvent(ap_EventProcessor::PointerReleased, x, y, extra);
}

void ap_APGameCanvas::pointerDragged(int32_t x, int32_t y, int32_t extra) {
  ap_EventProcessor::getInstance()->pushPointerEvent(ap_EventProcessor::PointerDragged, x, y, extra);
}

void ap_APGameCanvas::pointerMoved(int32_t x, int32_t y) {
  ap_EventProcessor::getInstance()->pushPointerEvent(ap_EventProcessor::PointerMoved, x, y, 0);
}
