// One decision of the computer opponent on a full rack: every target,
// pocket and shot shape, each checked against every ball. The turn budget
// is 50 ms on the TV; run with --benchmark_repetitions=N to get the median.
// Google Benchmark prints the machine's core count in its context header.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pool_Bot.h"
#include "pool_Match.h"
#include "pool_QuietMatchHost.h"

namespace {

// The matches below need their services only for logging the state and
// seeding the rack; nothing here plays sound or ends the program.
void BM_BotDecisionOnFullRack(benchmark::State& state) {
  pool::QuietMatchServices services(42'000'000);
  pool::NoMatchScreens screens;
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
  pool::QuietMatchServices services(42'000'000);
  pool::NoMatchScreens screens;
  pool::Match match(services, screens);
  match.resetField();
  match.rules.break_done = true;
  pool::Bot bot(match);
  for (auto _ : state) {
    glm::vec2 spot = bot.getBestCueballPosition();
    benchmark::DoNotOptimize(spot);
  }
}
BENCHMARK(BM_BotCueBallPlacementOnFullRack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
