/*
 * Plays vibration patterns on the first device, one at a time, choosing between them by priority
 * and running time. The constructor opens the device and loads each pattern's data; play starts
 * one, stop ends it and the destructor releases everything. A device of -1 means there is none,
 * and a current pattern of -1 means none was started since the last stop. A pattern that simply
 * runs out stays current, so play compares the clock with its duration.
 */
#include "ap_VibeTonz.h"

#include "ap_APGameCanvas.h"
#include "ap_RES.h"
#include "ap_Settings.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "midp/mid_String.h"
#include "midp/mid_VibeTonz.h"

namespace {

// Resource name of pattern 0's file.
constexpr int32_t FirstPatternName = 244;

// A higher priority wins. The duration is in the units of the canvas's wall clock, which play
// measures against.
struct Pattern {
  int32_t priority;
  int64_t duration;
};

constexpr Pattern patterns[ap_VibeTonzImpl::PatternCount] = {
    {1, 100},  {3, 500},  {1, 50},   {1, 50},   {1, 50},   {1, 50},   {1, 50},   {1, 200},
    {2, 3000}, {2, 3000}, {2, 3000}, {2, 3000}, {2, 2000}, {2, 1995}, {2, 5247}, {2, 1983},
};

com_LogStream& vibeInfo() { return com_LogStream::get(com_LogStream::Information); }

}  // namespace

com_ClassInfo* ap_VibeTonz::getClassInfo() { return com_ClassInfo::define<ap_VibeTonz, com_Interface>("ap_VibeTonz"); }

com_ClassInfo* ap_VibeTonzImpl::getClassInfo() {
  return com_ClassInfo::define<ap_VibeTonzImpl, mid_Object, ap_VibeTonz>("ap_VibeTonzImpl");
}
com_ClassInfo* ap_VibeTonzImpl::getClass() const { return getClassInfo(); }

// Patterns outside the table give 0, below the lowest priority in it, which is 1.
int32_t ap_VibeTonzImpl::priority(int32_t pattern) {
  return pattern >= 0 && pattern < PatternCount ? patterns[pattern].priority : 0;
}
int64_t ap_VibeTonzImpl::duration(int32_t pattern) {
  return pattern >= 0 && pattern < PatternCount ? patterns[pattern].duration : 0;
}

ap_VibeTonzImpl::ap_VibeTonzImpl(ap_Settings* settings) {
  com_store(&m_settings, settings);
  com_store(&m_vibe, new mid_VibeTonz());
  if (m_vibe->getDeviceCount() > 0) {
    if (m_vibe->openDevice(0, &m_device) < 0) {
      m_device = -1;
      com_LogStream::get(com_LogStream::Error).write("ap_VibeTonzImpl::sp_VibeTonzImpl(): failed to OpenDevice\n");
    }
  } else {
    vibeInfo().write("ap_VibeTonzImpl::sp_VibeTonzImpl(): vibro is not supported\n");
  }
  // Sized before the early return, so patternData has entries to index even without a device.
  m_data.resize(PatternCount);
  if (m_device == -1) return;
  for (int32_t pattern = 0; pattern < PatternCount; ++pattern) {
    if (m_data[pattern] != 0) continue;
    com_Ref<mid_String> name;
    ap_RES::getResName(name.slot(), FirstPatternName + pattern);
    int32_t data = 0;
    // A pattern that fails to load keeps 0, which play refuses, and the others still load.
    if (m_vibe->loadEffect(name.get(), &data) < 0) data = 0;
    m_data[pattern] = data;
  }
}

ap_VibeTonzImpl::~ap_VibeTonzImpl() {
  if (m_device != -1) {
    // Effects are stopped, then unloaded, and the device is closed last, while its handle is still
    // valid.
    m_vibe->stopAllEffects(m_device);
    for (int32_t pattern = 0; pattern < m_data.size(); ++pattern) {
      if (m_data[pattern] == 0) continue;
      m_vibe->unloadEffect(m_data[pattern]);
      m_data[pattern] = 0;
    }
    m_vibe->closeDevice(m_device);
    m_device = -1;
  }
  m_data.clear();
  m_data.trimToSize();
  com_clear(&m_vibe);
  com_clear(&m_settings);
}

int32_t ap_VibeTonzImpl::play(int32_t pattern) {
  if (m_settings != nullptr && m_settings->vibration == 0) return 0;
  // A negative pattern would index outside the tables: refused as one past
  // them is.
  if (pattern < 0 || pattern >= PatternCount) return 0;
  const int64_t now = ap_APGameCanvas::wallClock();
  // Pattern 1 (priority 3, duration 500), started 200 ago, refuses all others. Pattern 0 (priority
  // 1) gives way to pattern 8 (priority 2). Equal priority refuses too, so repeating a running
  // pattern does not restart it.
  if (m_current != -1 && patterns[m_current].duration >= now - m_startTime &&
      patterns[m_current].priority >= patterns[pattern].priority)
    return 0;
  stop();
  if (m_device == -1 || m_data[pattern] <= 0) return 0;
  vibeInfo().write("sp_VibeTonzImpl::play(): soundId = ").write(pattern).write("\n");
  const int32_t effects = m_vibe->getEffectCount(m_data[pattern]);
  if (effects < 1) return effects;
  int32_t playHandle = 0;
  const int32_t status = m_vibe->playEffect(m_device, m_data[pattern], 0, &playHandle, 0);
  if (status < 0) return status;
  // Recorded only after a successful start, so a failed one leaves no current pattern.
  m_playHandle = playHandle;
  m_current = pattern;
  m_startTime = now;
  return status;
}

void ap_VibeTonzImpl::stop() {
  if (m_device == -1 || m_current == -1) return;
  vibeInfo().write("sp_VibeTonzImpl::stop(): ").write(m_current).write("\n");
  m_vibe->stopEffect(m_device, m_playHandle);
  m_playHandle = 0;
  m_current = -1;
}

// The device stays open and the patterns stay loaded, so play works again straight away.
void ap_VibeTonzImpl::reset() {
  vibeInfo().write("sp_VibeTonzImpl::reset()\n");
  stop();
}
