#pragma once

#include <cstdint>
#include <vector>

#include "midp/mid_Object.h"

class m3g_Appearance;
class m3g_Graphics3D;
class m3g_Texture2D;
class m3g_Transform;
class mid_DataInput;
class mid_DataOutput;
class mid_Random;

// The tuning of a particle system; spreads are full widths around the
// value (v + (r - 0.5) x spread).
struct m3g_ParticlesParams {
  float size = 0.3f;
  float sizeSpread = 0.2f;
  // Per second; used when above 0.
  float shrinkRate = 0.0f;
  float shrinkRateSpread = 0.0f;
  float fadeRate = 0.7f;
  float fadeRateSpread = 0.3f;
  float speed = 2.5f;
  float speedSpread = 1.5f;
  float acceleration = 0.0f;
  float accelerationSpread = 0.0f;
  float initialAlpha = 1.0f;
  float emissionRadius = 0.01f;
  // Used when not 0.
  float emissionHeight = 0.0f;
  // Decrease of the z velocity per second.
  float gravity = 0.0f;
  // Decrease of the x speed per second.
  float drag = 0.0f;
  uint8_t rotatedQuads = 0;
  uint8_t continuousEmission = 0;
  int32_t emissionRate = 0;
  // 0 or less never runs out.
  int32_t emissionTime = -1;
};

// One particle; positions, speeds, sizes and alphas in 16.16.
struct m3g_Particle {
  int32_t size = 0x10000;
  int32_t shrinkRate = 0;
  int32_t cosine = 0;
  int32_t sine = 0;
  int32_t y = 0;
  int32_t x = 0;
  int32_t z = 0;
  int32_t velocityX = 0;
  int32_t velocityZ = 0;
  int32_t accelerationX = 0;
  int32_t accelerationZ = 0;
  int32_t alpha = 0x10000;
  int32_t fadeRate = 0;
  uint8_t alive = 0;
};

// A fixed pool of particles emitted from one point in a burst or
// continuously, spreading in a horizontal disc, moving, shrinking and
// fading, drawn as flat additive quads. Not a node: game code owns each
// system, updates it with the frame time and has it drawn.
class m3g_Particles : public mid_Object {
 public:
  // The renderer's batch has room for this many quads.
  static constexpr int32_t MaxParticles = 100;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // `count` is held to 0..MaxParticles; the generator is counted.
  m3g_Particles(int32_t count, m3g_Texture2D* texture, const m3g_ParticlesParams& params, mid_Random* random);
  ~m3g_Particles() override;

  void setTexture(m3g_Texture2D* texture);
  void setPosition(int32_t x, int32_t y, int32_t z);
  // Emitter at the translation of the row-major matrix; restarts the pool.
  void emit(const float transform[16]);
  void setEmitting(bool on);
  bool isEmitting() const { return emitting != 0; }
  // True when a particle was alive.
  bool update(int32_t elapsedMs);
  void render(m3g_Graphics3D* renderer, m3g_Transform* transform, float scale);
  void saveState(mid_DataOutput* out) const;
  void loadState(mid_DataInput* in);

  int32_t getLiveCount() const { return liveCount; }
  int32_t getRemainingEmissionTime() const { return remainingEmissionTime; }
  const std::vector<m3g_Particle>& getParticles() const { return particles; }

  // Counted.
  m3g_Appearance* appearance = nullptr;

 private:
  void start(m3g_Particle& particle);

  int32_t particleCount;
  m3g_ParticlesParams params;
  int32_t emitterX = 0;
  int32_t emitterY = 0;
  int32_t emitterZ = 0;
  int32_t gravity;
  int32_t drag;
  std::vector<m3g_Particle> particles;
  int32_t liveCount = 0;
  int32_t remainingEmissionTime = -1;
  mid_Random* random = nullptr;
  int32_t emitting = 0;
};

// The one batch of vertex arrays every particle system writes its quads
// into before drawing; owned by the renderer.
class m3g_ParticlesRenderer : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_ParticlesRenderer();

  // Draws the first `quads` quads with the renderer's camera and depth
  // range and the appearance.
  void draw(m3g_Graphics3D* renderer, const m3g_Appearance* appearance, int32_t quads);

  int32_t positions[m3g_Particles::MaxParticles * 12] = {};
  // r, g, b stay 1.0; alpha is written per draw.
  int32_t colors[m3g_Particles::MaxParticles * 16] = {};
  int32_t texCoords[m3g_Particles::MaxParticles * 8] = {};
  uint16_t indices[m3g_Particles::MaxParticles * 6] = {};
};
