// One decision of the computer opponent on a full rack: every target,
// pocket and shot shape, each checked against every ball. The turn budget
// is 50 ms on the TV; run with --benchmark_repetitions=N to get the median.
// Google Benchmark prints the machine's core count in its context header.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "pool_Bot.h"
#include "pool_Match.h"

namespace {

// The match needs its services only for logging the state and seeding the
// rack; nothing here plays sound or ends the program.
class QuietServices : public pool::MatchServices {
 public:
  uint64_t monotonicMicros() override { return 42'000'000; }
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

void BM_BotDecisionOnFullRack(benchmark::State& state) {
  QuietServices services;
  NoScreens screens;
  pool::Match match(services, screens);
  match.resetField();
  pool::Bot bot(match);
  for (auto _ : state) {
    pool::BotShot shot = bot.getBestTarget();
    benchmark::DoNotOptimize(shot);
  }
}
BENCHMARK(BM_BotDecisionOnFullRack)->Unit(benchmark::kMillisecond);

void BM_BotCueBallPlacementOnFullRack(benchmark::State& state) {
  QuietServices services;
  NoScreens screens;
  pool::Match match(services, screens);
  match.resetField();
  match.break_done = true;
  pool::Bot bot(match);
  for (auto _ : state) {
    glm::vec2 spot = bot.getBestCueballPosition();
    benchmark::DoNotOptimize(spot);
  }
}
BENCHMARK(BM_BotCueBallPlacementOnFullRack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
