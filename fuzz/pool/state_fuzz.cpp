// Any bytes as the saved match file `state`. The first byte chooses whether
// the rest is read as it is (the container's checks) or sealed first with
// a correct checksum, so that the body's reader sees fuzzed YAML too. A
// body that is read must apply to a match without faults, and the match it
// gives must save and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ozm_StateFile.h"
#include "pool_Bot.h"
#include "pool_Match.h"
#include "pool_SavedState.h"

namespace {

class QuietServices : public pool::MatchServices {
 public:
  uint64_t monotonicMicros() override { return 1'000'000; }
  int64_t wallMillis() override { return 0; }
  void playCue(const pool::SoundCue&, int32_t) override {}
  pool::SoundCue namedCue(const std::string& name) override { return {name, {}, false, 1.0f}; }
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
};

class NoScreens : public pool::MatchScreens {
 public:
  void resetScreen(pool::GameState::Value) override {}
  void tab(pool::GameState::Value, int32_t) override {}
  int32_t pressHighlighted(pool::GameState::Value) override { return -1; }
  void openRulesPage() override {}
  void setupOptions() override {}
  void optionsKey(int32_t) override {}
  void optionsPressed() override {}
  void optionsStep(float) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if ((data[0] & 1) != 0 && file.size() >= 4) {
    const uint32_t sum = ozm_stateFileChecksum(file.data() + 4, file.size() - 4);
    for (int i = 0; i < 4; ++i) file[size_t(i)] = uint8_t(sum >> (8 * i));
  }
  pool::SavedMatch saved;
  if (pool::readMatchStateFile(file.data(), file.size(), &saved) != pool::SavedMatchRead::Ok) return 0;
  QuietServices services;
  NoScreens screens;
  pool::Match match(services, screens);
  pool::Bot bot(match);
  pool::applySavedMatch(match, saved, {0, 1});
  // The resumed match is one the opponent can look at.
  bot.getBestTarget();
  const std::vector<uint8_t> again = pool::buildMatchStateFile(match, saved.game_type);
  pool::SavedMatch reread;
  if (again.empty() || pool::readMatchStateFile(again.data(), again.size(), &reread) != pool::SavedMatchRead::Ok) {
    std::fprintf(stderr, "a resumed match does not save and read back\n");
    std::abort();
  }
  return 0;
}
