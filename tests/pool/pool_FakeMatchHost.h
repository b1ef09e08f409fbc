// Recording stand-ins for what the program's frame gives the match: the
// clocks are stepped by the test, every sound, event and screen call is
// recorded, and the options screen starts a match when pressed.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "pool_Bot.h"
#include "pool_Match.h"

namespace pool {

struct PlayedCue {
  SoundCue cue;
  int32_t channel;
};

class FakeMatchServices : public MatchServices {
 public:
  uint64_t monotonicMicros() override { return monotonic; }
  int64_t wallMillis() override { return wall; }
  void playCue(const SoundCue& cue, int32_t channel) override { cues.push_back({cue, channel}); }
  SoundCue namedCue(const std::string& name) override { return namedCues.at(name); }
  void playButtonPress() override { ++buttonPresses; }
  void playButtonSelect() override { ++buttonSelects; }
  void playBallCueHit(float power) override { cueHits.push_back(power); }
  void startMenuMusic() override { ++menuMusicStarts; }
  void stopMusic() override { ++musicStops; }
  float menuVolume() override { return 0.7f; }
  void eventTimed(const char* action) override { events.emplace_back(action); }
  void quitProgram() override { ++quits; }
  void sleepPointerSensor() override { ++sensorSleeps; }
  void resetComputerPlayer() override {
    ++computerResets;
    if (bot) bot->reset();
  }
  void computerPlayerStep(float step) override {
    computerSteps.push_back(step);
    if (bot) bot->step(step);
  }
  void switchLanguage() override { ++languageSwitches; }

  // The files of every cue played, in order.
  std::vector<std::string> playedFiles() const {
    std::vector<std::string> files;
    for (const PlayedCue& played : cues) {
      for (const std::string& file : played.cue.files) files.push_back(file);
    }
    return files;
  }

  uint64_t monotonic = 5'000'000;
  int64_t wall = 1'700'000'000'000;
  std::map<std::string, SoundCue> namedCues = {
      {"ball_to_cushion_easy", {"ball_to_cushion_easy", {"sounds/cushion_base.raw"}, false, 0.5f}},
      {"ball_to_cushion_normal", {"ball_to_cushion_normal", {}, false, 0.75f}},
      {"ball_to_cushion_hard", {"ball_to_cushion_hard", {}, false, 1.0f}},
  };
  std::vector<PlayedCue> cues;
  std::vector<float> cueHits;
  std::vector<std::string> events;
  std::vector<float> computerSteps;
  // When set, the computer player's seams drive this bot, as the frame does.
  Bot* bot = nullptr;
  int buttonPresses = 0;
  int buttonSelects = 0;
  int menuMusicStarts = 0;
  int musicStops = 0;
  int quits = 0;
  int sensorSleeps = 0;
  int computerResets = 0;
  int languageSwitches = 0;
};

class FakeMatchScreens : public MatchScreens {
 public:
  void resetScreen(GameState::Value screen) override { resets.push_back(screen); }
  void tab(GameState::Value screen, int32_t delta) override { tabs.push_back({screen, delta}); }
  int32_t pressHighlighted(GameState::Value) override { return highlighted; }
  void openRulesPage() override { ++rulesPagesOpened; }
  void setupOptions() override { ++optionSetups; }
  void optionsKey(int32_t key) override { optionKeys.push_back(key); }
  // Pressing "play" on the options screen: close it and start a match.
  void optionsPressed() override {
    ++optionPresses;
    if (match) match->menus.options_closing.start(true);
  }
  void optionsStep(float) override { ++optionSteps; }

  Match* match = nullptr;
  int32_t highlighted = 0;
  std::vector<GameState::Value> resets;
  std::vector<std::pair<GameState::Value, int32_t>> tabs;
  std::vector<int32_t> optionKeys;
  int rulesPagesOpened = 0;
  int optionSetups = 0;
  int optionPresses = 0;
  int optionSteps = 0;
};

}  // namespace pool
