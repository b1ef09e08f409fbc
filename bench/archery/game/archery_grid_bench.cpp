// One shot's prediction against 50 objects walking straight paths across
// the field (a generated level, fixed seed), at 20 ms a step: the shot
// misses everything, so every phase runs its whole 4000 ms horizon.
// Engine: the collision grid's prediction: each step tests only the cells
// of its segment and poses only the objects entered there.
// Peer: the same phases written out step by step as a game without a grid
// would: every live object posed and tested at every step. Both pose and
// pick with the same game objects' own calls, and both find no hit over
// the same horizon, so the ratio is what the grid's culling saves, not a
// comparison of the posing or picking code.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "GridWorld.h"

namespace {

constexpr int32_t ShotObjects = 50;

struct ShotScene {
  std::unique_ptr<gridworld::World> world;
  m3g_Transform start;
  ap_BowAim params;
};

// Level seed 1; the shot leaves at 1.5 above the ground, fanned 40
// degrees to the left, where no object walks.
ShotScene& shotScene() {
  static ShotScene s = [] {
    ShotScene made;
    made.world.reset(new gridworld::World());
    std::string error;
    if (!made.world->build(gridworld::randomLevel(ShotObjects, 1), &error)) std::abort();
    made.start = gridworld::shotFrom(0.0f, 1.5f, 40.0f, 2.0f);
    made.params.speed = 2.0f;
    return made;
  }();
  return s;
}

void BM_Engine_PredictCollision(benchmark::State& state) {
  ShotScene& s = shotScene();
  int32_t hits = 0;
  for (auto _ : state) {
    ap_ArrowShot shot;
    s.world->grid->predictCollision(s.start, s.params, &shot);
    hits += shot.hitTarget.isValid() ? 1 : 0;
    benchmark::DoNotOptimize(shot.hitTime);
  }
  state.counters["hits"] = hits;
}
BENCHMARK(BM_Engine_PredictCollision)->Unit(benchmark::kMicrosecond);

void BM_Peer_PredictCollision(benchmark::State& state) {
  ShotScene& s = shotScene();
  int32_t hits = 0;
  for (auto _ : state) {
    ap_ArrowShot shot;
    gridworld::Reference reference(s.world.get(), s.world->frameTime);
    reference.predict(s.start, s.params, &shot);
    hits += shot.hitTarget.isValid() ? 1 : 0;
    benchmark::DoNotOptimize(shot.hitTime);
  }
  state.counters["hits"] = hits;
}
BENCHMARK(BM_Peer_PredictCollision)->Unit(benchmark::kMicrosecond);

}  // namespace
