/*
 * Runs particle systems through emission, ageing, saving and loading, and the GL calls of a
 * render. A system is built from a parameter block and a seeded random source, so a test repeats
 * with the same numbers. emit() places the emitter: a burst starts its particles right there,
 * while a continuous system starts them in later update() calls, whose argument is in
 * milliseconds. Positions, sizes and colours are checked as 16.16 fixed point, where 65536 stands
 * for 1.0. The drawing tests set a camera on the renderer before they render and then compare the
 * recorded GL calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "M3gTest.h"
#include "common/com_ByteArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Particles.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

com_Ref<m3g_Particles> system(int32_t count, const m3g_ParticlesParams& params, int64_t seed = 42) {
  com_Ref<mid_Random> random(new mid_Random(seed));
  return com_Ref<m3g_Particles>(new m3g_Particles(count, nullptr, params, random.get()));
}

// The rate is in particles per second and the time in milliseconds; a time of -1 sets no end to
// the emission.
m3g_ParticlesParams continuous(int32_t rate, int32_t time = -1) {
  m3g_ParticlesParams p;
  p.continuousEmission = 1;
  p.emissionRate = rate;
  p.emissionTime = time;
  return p;
}

class ParticlesTest : public GLRecordingTest {};

TEST_F(ParticlesTest, BurstStartsEveryParticle) {
  auto burst = system(25, m3g_ParticlesParams());
  // The translation sits in elements 3, 7 and 11, the last column of a matrix stored row by row,
  // so the emitter is at (2, 3, 4).
  const float at[16] = {1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 1, 4, 0, 0, 0, 1};
  burst->emit(at);
  EXPECT_EQ(burst->getLiveCount(), 25);
  for (const m3g_Particle& p : burst->getParticles()) {
    EXPECT_EQ(p.alive, 1);
    // Height is compared exactly because the default parameters spread the start positions in x
    // and z but not in y.
    EXPECT_EQ(p.y, 3 << 16);
    // Within the emission radius (0.01) of the emitter.
    EXPECT_NEAR(p.x, 2 << 16, 0.011 * 65536);
    EXPECT_NEAR(p.z, 4 << 16, 0.011 * 65536);
  }
  EXPECT_TRUE(burst->isEmitting());
}

struct Emission {
  int32_t dt;
  int32_t started;
};

class ContinuousTest : public ParticlesTest, public ::testing::WithParamInterface<Emission> {};

TEST_P(ContinuousTest, StartsRateTimesTimeAndAtLeastOne) {
  auto stream = system(50, continuous(100));
  stream->emit(identity);
  // Placing a continuous emitter starts nothing yet; the first particles come with the update.
  EXPECT_EQ(stream->getLiveCount(), 0);
  stream->update(GetParam().dt);
  EXPECT_EQ(stream->getLiveCount(), GetParam().started);
}

// At 100 particles per second, 40 ms give 4. 5 ms would give half a particle and 0 ms none, yet
// both start 1. 600 ms would give 60, but the system has room for 50.
INSTANTIATE_TEST_SUITE_P(Table, ContinuousTest,
                         ::testing::Values(Emission{40, 4}, Emission{5, 1}, Emission{0, 1}, Emission{100, 10},
                                           Emission{600, 50}));

struct Countdown {
  int32_t first;
  int32_t second;
  bool emitting;
  int32_t remaining;
};

class EmissionTimeTest : public ParticlesTest, public ::testing::WithParamInterface<Countdown> {};

// The emission time is 500 ms. 300 + 200 uses it up exactly, 300 + 250 overshoots and is held at 0
// instead of -50, and 300 + 100 leaves 100 with the emitter still running.
TEST_P(EmissionTimeTest, RunsDownWithTheUpdates) {
  auto stream = system(10, continuous(10, 500));
  stream->emit(identity);
  stream->update(GetParam().first);
  stream->update(GetParam().second);
  EXPECT_EQ(stream->isEmitting(), GetParam().emitting);
  EXPECT_EQ(stream->getRemainingEmissionTime(), GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(Table, EmissionTimeTest,
                         ::testing::Values(Countdown{300, 200, false, 0}, Countdown{300, 250, false, 0},
                                           Countdown{300, 100, true, 100}));

TEST_F(ParticlesTest, EmissionTimeMinusOneNeverEnds) {
  auto stream = system(10, continuous(10, -1));
  stream->emit(identity);
  for (int i = 0; i < 100; ++i) stream->update(1000);
  EXPECT_TRUE(stream->isEmitting());
}

TEST_F(ParticlesTest, DefaultParticleFadesOutInAboutOnePointFourSeconds) {
  m3g_ParticlesParams params;
  // With no spread the particles all fade at one rate and go out in the same step: all 5 are alive
  // after 1400 ms and none after 1500 ms.
  params.fadeRateSpread = 0.0f;
  auto burst = system(5, params);
  burst->emit(identity);
  for (int i = 0; i < 14; ++i) burst->update(100);
  EXPECT_EQ(burst->getLiveCount(), 5);
  burst->update(100);
  EXPECT_EQ(burst->getLiveCount(), 0);
}

TEST_F(ParticlesTest, ParticleDyingTwiceInOneStepCountsOnce) {
  m3g_ParticlesParams params;
  params.fadeRateSpread = 0.0f;
  params.sizeSpread = 0.0f;
  // Size 0.3 shrinking by 0.3 per second and a fade rate of 1 per second both run out within the
  // single 1000 ms step. Counting both ends would take the live count below zero.
  params.shrinkRate = 0.3f;
  params.fadeRate = 1.0f;
  params.size = 0.3f;
  auto burst = system(3, params);
  burst->emit(identity);
  EXPECT_FALSE(burst->update(1000) && burst->getLiveCount() != 0);
  EXPECT_EQ(burst->getLiveCount(), 0);
}

TEST_F(ParticlesTest, DragStopsTheSidewaysSpeedAtZero) {
  m3g_ParticlesParams params;
  // Strong enough to overshoot within one 100 ms step, so the speed has to stop at exactly 0 and
  // not turn round.
  params.drag = 100.0f;
  auto burst = system(20, params);
  burst->emit(identity);
  burst->update(100);
  for (const m3g_Particle& p : burst->getParticles()) EXPECT_EQ(p.velocityX, 0);
}

TEST_F(ParticlesTest, SavedStateLoadsBitForBit) {
  m3g_ParticlesParams params;
  params.shrinkRate = 0.1f;
  params.shrinkRateSpread = 0.05f;
  params.acceleration = 0.5f;
  params.accelerationSpread = 0.2f;
  params.emissionHeight = 0.5f;
  auto source = system(30, params, 7);
  source->emit(identity);
  source->update(333);
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream());
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  source->saveState(out.get());
  // 8 bytes come first, then 30 records of thirteen 4-byte values and one single byte, 53 bytes
  // each: 1598 in all. A field added to the saved record changes this size.
  EXPECT_EQ(bytes->size(), 8 + 30 * (13 * 4 + 1));

  com_Ref<com_ByteArray> saved;
  bytes->toByteArray(saved.slot());
  com_Ref<mid_ByteArrayInputStream> input(new mid_ByteArrayInputStream(saved.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(input.get()));
  // Another seed and no emit() call, so whatever matches afterwards came from the stream. The
  // particle count is the same as the source's.
  auto copy = system(30, params, 99);
  copy->loadState(in.get());
  EXPECT_EQ(copy->getLiveCount(), source->getLiveCount());
  EXPECT_EQ(copy->getRemainingEmissionTime(), source->getRemainingEmissionTime());
  ASSERT_EQ(copy->getParticles().size(), source->getParticles().size());
  // The comparison covers the whole struct as raw bytes, so a field left out of saving or loading
  // shows up here, as would differing padding.
  for (std::size_t i = 0; i < copy->getParticles().size(); ++i)
    EXPECT_EQ(std::memcmp(&copy->getParticles()[i], &source->getParticles()[i], sizeof(m3g_Particle)), 0) << i;
}

TEST_F(ParticlesTest, NothingAliveIssuesNoGLCall) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  renderer->setCamera(camera.get(), nullptr);
  auto idle = system(10, m3g_ParticlesParams());
  // Setting the camera may have recorded calls of its own; they are dropped so that what remains
  // belongs to render().
  calls().clear();
  idle->render(renderer, nullptr, 1.0f);
  EXPECT_TRUE(calls().empty());
}

TEST_F(ParticlesTest, LiveParticlesDrawAsOneStripOfAdditiveQuads) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  renderer->setCamera(camera.get(), nullptr);
  m3g_ParticlesParams params;
  // No size spread and no emission radius put the particles exactly on the emitter at one known
  // size, which the vertex checks below rely on.
  params.sizeSpread = 0.0f;
  params.emissionRadius = 0.0f;
  auto burst = system(3, params);
  burst->emit(identity);
  calls().clear();
  burst->render(renderer, nullptr, 2.0f);
  // Mode 5 is a triangle strip and 5123 unsigned short indices; 18 is 6 indices for each of the 3
  // particles, all in one call.
  EXPECT_EQ(callsOf({"glDrawElements"}), (std::vector<std::string>{"glDrawElements(5, 18, 5123, ptr)"}));
  // Source alpha and one: each quad is weighted by its alpha and added to what is already there.
  EXPECT_EQ(recording_gl::count("glBlendFunc(770, 1)"), 1);
  EXPECT_EQ(recording_gl::count("glColorPointer(4, 5132, 0, ptr)"), 1);
  // A flat quad of half size 0.3 x 2 x 0.5 around the emitter.
  const m3g_ParticlesRenderer* batch = renderer->particleRenderer;
  // The size is cut to fixed point before it is scaled: 0.3 x 65536 = 19660.8 becomes 19660, and x
  // 2 x 0.5 leaves 19660. Scaling first could round differently.
  const int32_t h = static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(0.3f * 65536.0f)) * 2.0f * 0.5f);
  EXPECT_EQ(std::vector<int32_t>(batch->positions, batch->positions + 6), (std::vector<int32_t>{-h, 0, h, h, 0, h}));
  EXPECT_EQ(batch->colors[3], 0x10000);
  // Each quad repeats its first and last index. The run 1, 1, 7, 7 between two quads makes only
  // triangles without area, so the strip passes from one particle to the next without drawing a
  // link.
  EXPECT_EQ(std::vector<uint16_t>(batch->indices, batch->indices + 12),
            (std::vector<uint16_t>{3, 3, 0, 2, 1, 1, 7, 7, 4, 6, 5, 5}));
}

TEST_F(ParticlesTest, TextureSetsAndClearsTheUnitHint) {
  auto burst = system(1, m3g_ParticlesParams());
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D());
  burst->setTexture(texture.get());
  EXPECT_EQ(burst->appearance->layerWord & m3g_Appearance::TextureUnit0Bit, m3g_Appearance::TextureUnit0Bit);
  burst->setTexture(nullptr);
  EXPECT_EQ(burst->appearance->layerWord & m3g_Appearance::TextureUnit0Bit, 0);
  // Taking the texture away must not disturb the additive blending.
  EXPECT_EQ(burst->appearance->compositingMode->getBlending(), m3g_CompositingMode::ALPHA_ADD);
}

}  // namespace
