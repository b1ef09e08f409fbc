// The particle system's CPU work per frame, engine only (no peer: the
// particle frame against a CPU particle system is qvparticle_frame_bench).
// update() writes a fixed set of uniforms whatever the particle count,
// since the vertex shader moves every particle; a CPU respawn writes single
// vertices. Each at 400 and 60000 particles: the two figures are about
// equal when the cost does not grow with the count.
//
//   ParticleUpdate/N    update() of the confetti-like system of N particles
//   ParticleRespawn/N   a respawn of 10 particles of that system
#include <benchmark/benchmark.h>

#include "ps_ConfettiLike.h"

namespace {

using boost::intrusive_ptr;

constexpr float kFrame = 1.0f / 60.0f;

void BM_ParticleUpdate(benchmark::State& state) {
  intrusive_ptr<qv::ParticleSystemImpl> system = pstest::makeConfetti(uint32_t(state.range(0)));
  float time = 100.0f;
  for (auto _ : state) {
    time += kFrame;
    system->update(time);
    benchmark::ClobberMemory();
  }
}

void BM_ParticleRespawn(benchmark::State& state) {
  intrusive_ptr<qv::ParticleSystemImpl> system = pstest::makeConfetti(uint32_t(state.range(0)));
  float time = 100.0f;
  for (auto _ : state) {
    time += kFrame;
    system->setTime(time);
    system->updateAllParticles(10u);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_ParticleUpdate)->Arg(400)->Arg(60000);
BENCHMARK(BM_ParticleRespawn)->Arg(400)->Arg(60000);

BENCHMARK_MAIN();
