#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

// The player's options, kept in save slot 1. The stereo mode is applied to
// the screen graphics (side by side); the TV's own 3D mode is the remote's
// business.
class ap_Settings : public mid_Object {
 public:
  static constexpr int32_t Version = 53;
  static constexpr int32_t OldVersion = 45;
  static constexpr int32_t DefaultDepth = 140;
  static constexpr int32_t MaxDepth = 300;

  // Defaults, applied.
  ap_Settings();
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void reset();
  void apply();
  int32_t getStereoMode() const { return stereoMode; }
  void setStereoMode(int32_t mode);
  void load();
  void save();

  uint8_t stereoMode = 0;
  uint8_t soundEffects = 1;
  uint8_t music = 1;
  uint8_t vibration = 1;
  uint8_t aimingMarker = 0;
  int32_t stereoDepth = DefaultDepth;
  uint8_t channelSwap = 0;
  uint8_t sound3D = 1;

 private:
  void setDefaults();
};
