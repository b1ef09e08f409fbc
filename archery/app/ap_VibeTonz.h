#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class ap_Settings;
class mid_VibeTonz;

// Vibration patterns for the game: one runs at a time, a new one replaces
// it only when the running one is over or weaker.
class ap_VibeTonz : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual int32_t play(int32_t pattern) = 0;
  virtual void stop() = 0;
  virtual void reset() = 0;
  virtual bool isSupported() = 0;
};

// The patterns over the platform's vibration device. On the TV there is no
// device: nothing is loaded and nothing reaches the device.
class ap_VibeTonzImpl : public mid_Object, public ap_VibeTonz {
 public:
  static constexpr int32_t PatternCount = 16;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Settings are counted; null settings mean vibration on.
  explicit ap_VibeTonzImpl(ap_Settings* settings = nullptr);
  ~ap_VibeTonzImpl() override;

  int32_t play(int32_t pattern) override;
  void stop() override;
  void reset() override;
  bool isSupported() override { return m_device != -1; }

  static int32_t priority(int32_t pattern);
  static int64_t duration(int32_t pattern);
  int32_t currentPattern() const { return m_current; }
  int32_t patternData(int32_t pattern) const { return m_data[pattern]; }

 private:
  mid_VibeTonz* m_vibe = nullptr;
  int32_t m_device = -1;
  com_Vector<int32_t> m_data;
  int32_t m_playHandle = 0;
  int32_t m_current = -1;
  int64_t m_startTime = 0;
  ap_Settings* m_settings = nullptr;
};
