// One physics substep (0.003 s, the longest the match uses) with all sixteen
// balls in motion. Two tables: balls rolling apart across the table (pair
// tests, cushions and pockets, few contacts), and the moment after a full
// break (clustered contacts, the event-driven loop at its busiest). A 60 fps
// frame needs six substeps (1/60 s cut into pieces of at most 0.003 s); the
// counters report the time of one substep and of a frame's worth.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "pool_Physics.h"

namespace {

using pool::BallList;
using pool::BallPhysical;

constexpr float kSubstep = 0.003f;
constexpr int kSubstepsPerFrame = 6;  // ceil((1/60) / 0.003)
// The balls slow down; start again from the snapshot this often so that all
// of them stay in motion (they lose well under a tenth of their speed).
constexpr int kRestartEvery = 64;

pool::XXXPhysics makeTable() {
  pool::XXXPhysics physics;
  physics.ballRadius = 0.8f;
  physics.pocketRestitution = 0.5f;
  physics.updateParams();
  return physics;
}

std::vector<BallPhysical> spreadTable() {
  std::mt19937 rng(20261212u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<BallPhysical> balls(16);
  for (int i = 0; i < 16; ++i) {
    BallPhysical& ball = balls[i];
    ball.enabled = 1;
    // A 4 x 4 grid over the middle of the table, each ball heading off in
    // its own direction at 10 to 40 units per second.
    ball.position = {-24.0f + 16.0f * static_cast<float>(i % 4), -9.0f + 6.0f * static_cast<float>(i / 4)};
    const float angle = 6.2831855f * unit(rng);
    const float speed = 10.0f + 30.0f * unit(rng);
    ball.velocity = speed * glm::vec2(std::cos(angle), std::sin(angle));
  }
  return balls;
}

std::vector<BallPhysical> afterBreak() {
  // The rack as it stands, the cue ball arriving at full power.
  std::vector<BallPhysical> balls(16);
  const float r = 0.8f;
  int index = 1;
  for (int row = 1; row <= 5; ++row) {
    for (int k = 0; k < row; ++k) {
      BallPhysical& ball = balls[index++];
      ball.enabled = 1;
      ball.position = {16.535f + 2.0f * static_cast<float>(row - 1) * 0.8660254f * r,
                       r * (static_cast<float>(k) - 0.5f * static_cast<float>(row - 1)) * 2.01f};
    }
  }
  balls[0].enabled = 1;
  balls[0].position = {16.535f - 2.0f * r - 0.05f, 0.0f};
  balls[0].velocity = {66.0f, 0.0f};
  // Let the first impacts happen, so that every ball is moving.
  pool::XXXPhysics physics = makeTable();
  pool::SimulateContext context;
  BallList list;
  for (const BallPhysical& ball : balls) list.push_back(std::make_unique<BallPhysical>(ball));
  for (int i = 0; i < 20; ++i)
    pool::simulateSubstepNew(context, physics, list, kSubstep, nullptr, false, nullptr, nullptr);
  for (int i = 0; i < 16; ++i) balls[i] = *list[i];
  return balls;
}

void runSubsteps(benchmark::State& state, const std::vector<BallPhysical>& snapshot) {
  pool::XXXPhysics physics = makeTable();
  pool::SimulateContext context;
  BallList balls;
  for (const BallPhysical& ball : snapshot) balls.push_back(std::make_unique<BallPhysical>(ball));
  int moving = 0;
  for (const BallPhysical& ball : snapshot) moving += (ball.velocity.x != 0.0f || ball.velocity.y != 0.0f) ? 1 : 0;
  int sinceRestart = 0;
  for (auto _ : state) {
    if (++sinceRestart == kRestartEvery) {
      sinceRestart = 0;
      for (size_t i = 0; i < snapshot.size(); ++i) *balls[i] = snapshot[i];
    }
    float impact = 0.0f;
    benchmark::DoNotOptimize(pool::simulateSubstepNew(
        context, physics, balls, kSubstep, &impact, true, [](void*, int32_t) {}, nullptr));
    benchmark::DoNotOptimize(impact);
  }
  state.counters["moving_balls"] = moving;
  state.counters["ns_per_substep"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["substeps_per_60fps_frame"] = kSubstepsPerFrame;
  state.counters["substeps_per_second_at_60fps"] = kSubstepsPerFrame * 60;
  state.counters["frame_physics_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6 / kSubstepsPerFrame,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SubstepSpreadTable(benchmark::State& state) { runSubsteps(state, spreadTable()); }
void BM_SubstepAfterBreak(benchmark::State& state) { runSubsteps(state, afterBreak()); }

BENCHMARK(BM_SubstepSpreadTable);
BENCHMARK(BM_SubstepAfterBreak);

}  // namespace

BENCHMARK_MAIN();
