// The particle system's per-frame CPU cost. update() writes a fixed set of
// uniforms whatever the particle count, since the vertex shader evaluates
// every particle; a CPU respawn writes single vertices.
//
//   Update/N         the engine's update() of a confetti-like system of N
//                    particles, against a plain CPU particle loop over the
//                    same spawn data (the same trajectories: period life
//                    test, launch with acceleration and gravity, sideways
//                    sway) that writes N positions and uploads them to the
//                    engine's position array: what a CPU particle system on
//                    this engine does every frame.
//   UpdateCount      the engine's update() at 60000 particles against the
//                    engine's own update() at 400 (the "peer" here is the
//                    small system): a ratio near 1 shows the cost does not
//                    grow with the count.
//   RespawnCount     the same for a respawn of 10 particles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ps_ParticleSystem.h"
#include "qv_Bitmap.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

// The confetti's description, its atlas an in-memory 2 x 2 image and four
// colours, with `count` particles.
qv::ParticleSystemInfo confettiLike(uint32_t count) {
  qv::ParticleSystemInfo info;
  info.particleCount = count;
  auto emission = makeObject<qv::EmissionPeriodImpl>();
  emission->emissionValue = 0.001f;
  emission->lifeMin = 7.0f;
  emission->lifeMax = 10.0f;
  info.emissionStrategy = emission;
  info.spinMin = -90.0f;
  info.spinMax = 90.0f;
  info.sizeStart = info.sizeEnd = 300.0f;
  info.sizeVariation = 50.0f;
  info.spinSpeed = 5.0f;
  info.spinLight = true;
  auto colours = makeObject<qv::ColorAttributeImpl>();
  for (int32_t i = 0; i < 4; ++i) {
    qv::Color c;
    c.r = float(i & 1);
    c.g = float((i >> 1) & 1);
    colours->add(c, c, 0.0f, 0.0f);
  }
  info.colorStrategy = colours;
  auto motion = makeObject<qv::MotionCartesianImpl>();
  motion->directionAngleMin = -85.0f;
  motion->directionAngleMax = -105.0f;
  motion->speedMin = 0.2f;
  motion->speedMax = 0.5f;
  motion->accelerationMin = motion->accelerationMax = 0.1f;
  motion->gravityMin = 0.1f;
  motion->gravityMax = 0.5f;
  info.motionStrategy = motion;
  auto emitter = makeObject<qv::EmitterPlaneImpl>();
  emitter->width = 6.0f;
  emitter->center[1] = 4.0f;
  info.emitter = emitter;
  const uint8_t texels[16] = {255, 255, 255, 255, 200, 200, 200, 255, 160, 160, 160, 255, 120, 120, 120, 255};
  auto atlas =
      makeObject<qv::Texture2DImpl>(makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 2, 2, texels, 16));
  auto texture = makeObject<qv::TextureAttributeImpl>();
  const int32_t tiles[4] = {1, 2, 3, 4};
  texture->add(atlas, 2, 2, tiles, 4);
  info.textureStrategy = texture;
  info.controllers.append(makeObject<qv::BubbleControllerImpl>(0.1f, 0.9f, 0.1f, 1.0f));
  return info;
}

intrusive_ptr<qv::ParticleSystemImpl> makeSystem(uint32_t count) {
  std::srand(5);
  auto system = makeObject<qv::ParticleSystemImpl>();
  system->initialize(confettiLike(count));
  system->resize(1280, 720);
  return system;
}

constexpr float kFrame = 1.0f / 60.0f;

void runUpdate(benchmark::State& state, uint32_t count) {
  intrusive_ptr<qv::ParticleSystemImpl> system = makeSystem(count);
  float time = 100.0f;
  for (auto _ : state) {
    time += kFrame;
    system->update(time);
    benchmark::ClobberMemory();
  }
}

void runRespawn(benchmark::State& state, uint32_t count) {
  intrusive_ptr<qv::ParticleSystemImpl> system = makeSystem(count);
  float time = 100.0f;
  for (auto _ : state) {
    time += kFrame;
    system->setTime(time);
    system->updateAllParticles(10u);
    benchmark::ClobberMemory();
  }
}

void BM_Engine_Update(benchmark::State& state) { runUpdate(state, uint32_t(state.range(0))); }

// The spawn data of the engine's system, read from its CPU copies, and the
// loop a CPU particle system runs over it every frame.
struct CpuParticles {
  explicit CpuParticles(uint32_t n) : count(n) {
    intrusive_ptr<qv::ParticleSystemImpl> system = makeSystem(n);
    auto* motion = static_cast<qv::MotionCartesianImpl*>(system->info.motionStrategy.get());
    auto* bubble = static_cast<qv::BubbleControllerImpl*>(system->info.controllers[0].get());
    emission = system->info.emissionStrategy->emissionValue;
    location.assign(system->locationData.data(), system->locationData.data() + 4 * n);
    life.assign(system->lifeData.data(), system->lifeData.data() + 2 * n);
    direction.assign(motion->direction.data.data(), motion->direction.data.data() + 3 * n);
    sag.assign(motion->sag.data.data(), motion->sag.data.data() + 3 * n);
    sway.assign(bubble->amplitudeFrequency.data.data(), bubble->amplitudeFrequency.data.data() + 2 * n);
    positions = makeObject<qv::VertexArrayImpl>(int32_t(n), 3, int32_t(qv::IVertexArray::FLOAT));
    staging.resize(size_t(3) * n);
  }

  void frame(float time) {
    float* out = staging.data();
    for (uint32_t i = 0; i < count; ++i) {
      float age = time - life[2 * i];
      float span = life[2 * i + 1];
      float startTime = 0.0f;
      if (emission > 0.0f) {
        float period = std::ceil(span / emission) * emission;
        startTime = std::floor(age / period) * period;
      }
      float t = age - startTime;
      float* p = out + 3 * i;
      if (t >= 0.0f && t <= span) {
        const float* d = &direction[3 * i];
        float speed = sag[3 * i];
        float acceleration = sag[3 * i + 1];
        float gravity = sag[3 * i + 2];
        float half = 0.5f * t * t;
        p[0] = location[4 * i] + d[0] * speed * t + d[0] * acceleration * half +
               sway[2 * i] * std::sin(time * sway[2 * i + 1]);
        p[1] = location[4 * i + 1] + d[1] * speed * t + (d[1] * acceleration - gravity) * half;
        p[2] = location[4 * i + 2] + d[2] * speed * t + d[2] * acceleration * half;
      } else {
        // Hidden: parked far behind the camera.
        p[0] = p[1] = 0.0f;
        p[2] = 1.0e6f;
      }
    }
    positions->set(0, int32_t(count), m3g_MemBuffer<float>(staging.data(), int32_t(3 * count), false));
  }

  uint32_t count;
  float emission = 0.0f;
  std::vector<float> location, life, direction, sag, sway, staging;
  intrusive_ptr<qv::VertexArrayImpl> positions;
};

void BM_Peer_Update(benchmark::State& state) {
  CpuParticles particles(uint32_t(state.range(0)));
  float time = 100.0f;
  for (auto _ : state) {
    time += kFrame;
    particles.frame(time);
    benchmark::ClobberMemory();
  }
}

void BM_Engine_UpdateCount(benchmark::State& state) { runUpdate(state, 60000u); }
void BM_Peer_UpdateCount(benchmark::State& state) { runUpdate(state, 400u); }
void BM_Engine_RespawnCount(benchmark::State& state) { runRespawn(state, 60000u); }
void BM_Peer_RespawnCount(benchmark::State& state) { runRespawn(state, 400u); }

}  // namespace

BENCHMARK(BM_Engine_Update)->Arg(400)->Arg(60000);
BENCHMARK(BM_Peer_Update)->Arg(400)->Arg(60000);
BENCHMARK(BM_Engine_UpdateCount);
BENCHMARK(BM_Peer_UpdateCount);
BENCHMARK(BM_Engine_RespawnCount);
BENCHMARK(BM_Peer_RespawnCount);

BENCHMARK_MAIN();
