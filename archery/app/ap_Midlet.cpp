/*
 * Owns the game's long-lived objects and takes them through the MIDlet life cycle. The first
 * startApp builds them and then restores the game from slot 3, or resets to the main menu when
 * that fails; a startApp after pauseApp just resumes sound and clock. saveState and restoreState
 * share one layout: version, canvas, unique id. saveState needs the canvas, so it has to run
 * before destroyApp drops it.
 */
#include "ap_Midlet.h"

#include "ap_APGameCanvas.h"
#include "ap_EventProcessor.h"
#include "ap_Menu.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Settings.h"
#include "ap_Sounds.h"
#include "ap_UtilsAlg.h"
#include "ap_VibeTonz.h"
#include "common/ap_HashContainer.h"
#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_EventDescriptor.h"
#include "jgp_FrameWindow.h"
#include "jgp_Selection.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Display.h"
#include "midp/mid_Random.h"
#include "midp/mid_System.h"
#include "standin/ap_StandIns.h"

namespace {

ap_Midlet* theMidlet = nullptr;

com_LogStream& info() { return com_LogStream::get(com_LogStream::Information); }

}  // namespace

ap_Midlet::ap_Midlet() {
  // Set first, so that getInstance answers while the other objects are being built.
  theMidlet = this;
  com_store(&m_slots, new ap_RMS());
  // The display belongs to the platform; the MIDlet keeps a reference.
  com_store(&m_display, mid_Display::getDisplay(this));
  com_store(&m_random, new mid_Random());
  // Every frame window starts with these two.
  jgp_LinearSelectionPolicy::createDefault();
  jgp_NullFrameListener::createDefault();
}

ap_Midlet::~ap_Midlet() {
  com_clear(&m_restoreTable);
  com_clear(&m_canvas);
  com_clear(&m_vibration);
  com_clear(&m_sound);
  com_clear(&m_settings);
  com_clear(&m_statistics);
  com_clear(&m_random);
  com_clear(&m_display);
  com_clear(&m_slots);
  ap_RES::release();
  jgp_LinearSelectionPolicy::destroyDefault();
  jgp_NullFrameListener::destroyDefault();
  // Cleared only if it still points here, so that a newer instance stays reachable.
  if (theMidlet == this) theMidlet = nullptr;
}

com_ClassInfo* ap_Midlet::getClassInfo() { return com_ClassInfo::define<ap_Midlet, mid_MIDlet>("ap_Midlet"); }

com_ClassInfo* ap_Midlet::getClass() const { return getClassInfo(); }

ap_Midlet* ap_Midlet::getInstance() { return theMidlet; }

void ap_Midlet::startApp() {
  info().write("startApp...\n");
  // A missing canvas marks the first start; later calls skip the building and keep the running
  // game.
  if (m_canvas == nullptr) {
    ap_UtilsAlg::createInstance();
    com_store(&m_canvas, new ap_APGameCanvas());
    com_store(&m_statistics, new ap_Statistics());
    com_store(&m_settings, new ap_Settings());
    ap_SoundImpl* sound = new ap_SoundImpl(m_settings, m_random);
    com_store(&m_sound, static_cast<ap_Sounds*>(sound));
    if (m_display != nullptr) m_display->setCurrent(m_canvas);
    m_settings->load();
    sound->stopEverything();
    com_store(&m_vibration, new ap_VibeTonzImpl(m_settings));
    // The sound object was made before the settings were loaded, so the loaded audio setting is
    // applied to it now.
    sound->applyAudioSetting();
    m_statistics->loadState();
    restoreState();
  }
  if (m_paused != 0) {
    if (m_sound != nullptr) m_sound->resumeAll();
    if (m_canvas != nullptr) m_canvas->resumeClock();
    m_paused = 0;
  }
  mid_System::gc();
  info().write("startApp...done\n");
}

void ap_Midlet::setSound(ap_Sounds* sound) { com_store(&m_sound, sound); }

void ap_Midlet::setVibration(ap_VibeTonzImpl* vibration) { com_store(&m_vibration, vibration); }

void ap_Midlet::restoreState() {
  com_Ref<mid_DataInputStream> in;
  m_slots->loadSlot(3, in.slot());
  if (!in) {
    resetGame();
    return;
  }
  const int32_t version = in->readInt();
  info().write("    version - ").write(version).write("\n");
  // The saved fields are read purely by their order, so data of a different version cannot be read
  // and a new game starts.
  if (version != StateVersion) {
    resetGame();
    return;
  }
  // The table lives just for this restore and is dropped below whether it succeeds or not.
  com_store(&m_restoreTable, new ap_HashContainer(RestoreCapacity));
  m_canvas->restoreState(in.get());
  m_uniqueId = ap_UtilsRMS::readInt(in.get(), -1, INT32_MAX);
  // Checked after the last read, so an error in an earlier one counts too. The menu is shown only
  // if the stream was good; otherwise resetGame replaces what was half restored.
  const bool restored = !in->hasError() && m_canvas->getMenu()->showCurrentMenu();
  com_clear(&m_restoreTable);
  if (restored)
    m_canvas->requestRepaint();
  else
    resetGame();
}

void ap_Midlet::resetGame() {
  // The next id handed out is then 0.
  m_uniqueId = -1;
  if (m_canvas == nullptr) return;
  m_canvas->resetGame();
  m_canvas->getMenu()->resetToMainMenu();
  m_canvas->requestRepaint();
}

void ap_Midlet::pauseApp() {
  info().write("pauseApp...\n");
  // A second pause in a row changes nothing, so the clock is not paused twice.
  if (m_paused == 0) {
    if (m_canvas != nullptr) m_canvas->pauseClock();
    m_paused = 1;
    if (m_sound != nullptr) m_sound->pauseAll();
    if (m_vibration != nullptr) m_vibration->stop();
  }
  info().write("pauseApp...done\n");
}

void ap_Midlet::saveState() {
  if (m_keepState == 0) {
    // With nothing to keep, the slot is emptied so that the next start begins at the main menu.
    m_slots->clearSlot(3);
    return;
  }
  if (m_canvas == nullptr) return;
  // The state is gathered in memory first, and the slot is written in one call at the end.
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(32));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  out->writeInt(StateVersion);
  m_canvas->saveState(out.get());
  out->writeInt(m_uniqueId);
  com_Ref<com_ByteArray> record;
  bytes->toByteArray(record.slot());
  m_slots->saveSlot(3, record.get());
}

void ap_Midlet::destroyApp(bool /*unconditional*/) {
  // Records and settings are saved while their objects are alive, before the teardown begins.
  if (m_statistics != nullptr) m_statistics->saveState();
  if (m_settings != nullptr) m_settings->save();
  // The display lets go of the canvas before the canvas is dropped.
  if (m_display != nullptr) m_display->setCurrent(static_cast<mid_Displayable*>(nullptr));
  com_clear(&m_canvas);
  com_clear(&m_vibration);
  com_clear(&m_sound);
  ap_UtilsAlg::releaseInstance();
  info().write("destroyApp...\n");
  jgp_EventDescriptor::clearAll();
  jgp_EventDescriptor::destroyRegistry();
  jgp_EventDescriptor::releaseTimeTickEvent();
  ap_RES::release();
  ap_EventProcessor::releaseInstance();
  info().write("destroyApp...done\n");
}

void ap_Midlet::exit(int32_t keepState) {
  info().write("exit...\n");
  // Set before notifyDestroyed, so that a saveState during shutdown sees it. The comparison maps
  // 256 to 1, where a bare cast to eight bits would give 0.
  m_keepState = static_cast<uint8_t>(keepState != 0 ? 1 : 0);
  notifyDestroyed();
  info().write("exit...done\n");
}

void ap_Midlet::createRestoreTable() {
  // A table already in use is kept with its contents.
  if (m_restoreTable == nullptr) com_store(&m_restoreTable, new ap_HashContainer(RestoreCapacity));
}

void ap_Midlet::releaseRestoreTable() { com_clear(&m_restoreTable); }

int32_t ap_Midlet::nextUniqueId() {
  // Adding unsigned and masking the top bit keeps ids from 0 to 2147483647: -1 becomes 0, and the
  // highest id wraps to 0 without signed overflow.
  m_uniqueId = static_cast<int32_t>((static_cast<uint32_t>(m_uniqueId) + 1) & 0x7FFFFFFFu);
  return m_uniqueId;
}
