// Silent stand-ins for what the program's frame gives the match, for code
// that drives a match without watching it (benchmarks, fuzz targets): every
// sound, event and screen call does nothing, any cue name is answered, and
// the monotonic clock stands still at the value given (it seeds the rack).
#pragma once

#include <cstdint>
#include <string>

#include "pool_Match.h"

namespace pool {

class QuietMatchServices : public MatchServices {
 public:
  explicit QuietMatchServices(uint64_t monotonic) : monotonic_(monotonic) {}

  uint64_t monotonicMicros() override { return monotonic_; }
  int64_t wallMillis() override { return 0; }
  void playCue(const SoundCue&, int32_t) override {}
  SoundCue namedCue(const std::string& name) override { return {name, {}, false, 1.0f}; }
  void playButtonPress() override {}
  void playButtonSelect() override {}
  void playBallCueHit(float) override {}
  void startMenuMusic() override {}
  void stopMusic() override {}
  float menuVolume() override { return 1.0f; }
  void eventTimed(const char*) override {}
  void quitProgram() override {}
  void sleepPointerSensor() override {}
  void resetComputerPlayer() override {}
  void computerPlayerStep(float) override {}
  void switchLanguage() override {}

 private:
  uint64_t monotonic_;
};

class NoMatchScreens : public MatchScreens {
 public:
  void resetScreen(GameState::Value) override {}
  void tab(GameState::Value, int32_t) override {}
  int32_t pressHighlighted(GameState::Value) override { return -1; }
  void openRulesPage() override {}
  void setupOptions() override {}
  void optionsKey(int32_t) override {}
  void optionsPressed() override {}
  void optionsStep(float) override {}
};

}  // namespace pool
