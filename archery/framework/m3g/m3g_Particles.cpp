/*
 * Simulates a fixed pool of particles in 16.16 fixed point and draws the live ones as flat quads
 * in a single GL call. emit places the emitter and either starts the whole pool or leaves it empty
 * for update to fill; start rolls a particle's random values, update moves, shrinks and fades it,
 * and render writes the survivors into the renderer's batch, whose draw submits them. Systems
 * share those arrays, so filling and drawing stay together in one render call. The live count must
 * match the alive flags, since emission and drawing both test it.
 */
#include "m3g/m3g_Particles.h"

#include <cmath>
#include <cstring>

#include "common/com_Cast.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_DataInput.h"
#include "midp/mid_DataOutput.h"
#include "midp/mid_Random.h"

namespace {
// A float as 16.16, truncated.
int32_t fixedOf(float value) { return static_cast<int32_t>(value * 65536.0f); }

// 16.16 sums wrap as the 32-bit arithmetic of the hardware does: a loaded
// state may hold any values.
int32_t plus(int32_t a, int64_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) + b); }
}  // namespace

com_ClassInfo* m3g_Particles::getClassInfo() {
  return com_ClassInfo::define<m3g_Particles, mid_Object>("m3g_Particles");
}

com_ClassInfo* m3g_Particles::getClass() const { return getClassInfo(); }

// The pool is sized from the clamped particleCount, which works because that member is declared
// ahead of particles: a request for 250 gives 100, a negative one gives none.
m3g_Particles::m3g_Particles(int32_t count, m3g_Texture2D* texture, const m3g_ParticlesParams& parameters,
                             mid_Random* generator)
    : particleCount(count < 0 ? 0 : (count > MaxParticles ? MaxParticles : count)),
      params(parameters),
      gravity(fixedOf(parameters.gravity)),
      drag(fixedOf(parameters.drag)),
      particles(static_cast<std::size_t>(particleCount)) {
  com_store(&random, generator);
  m3g_Appearance* look = new m3g_Appearance();
  com_store(&appearance, look);
  m3g_CompositingMode* mode = new m3g_CompositingMode();
  // Additive blending gives the same result in any order, so the quads need no sorting. The depth
  // test lets nearer geometry hide them, while depth writes stay off so that overlapping quads do
  // not hide one another.
  mode->setBlending(m3g_CompositingMode::ALPHA_ADD);
  mode->setDepthTestEnable(true);
  mode->setDepthWriteEnable(false);
  com_store(&look->compositingMode, mode);
  m3g_PolygonMode* polygons = new m3g_PolygonMode();
  // The two corner orders in render wind in opposite directions, so culling either face would lose
  // quads.
  polygons->setCulling(m3g_PolygonMode::CULL_NONE);
  com_store(&look->polygonMode, polygons);
  // Comes after the appearance is stored, because setTexture writes through it.
  setTexture(texture);
}

m3g_Particles::~m3g_Particles() {
  com_clear(&random);
  com_clear(&appearance);
}

void m3g_Particles::setTexture(m3g_Texture2D* texture) {
  com_store(&appearance->textures[0], texture);
  if (texture != nullptr)
    appearance->layerWord |= m3g_Appearance::TextureUnit0Bit;
  else
    appearance->layerWord &= ~m3g_Appearance::TextureUnit0Bit;
}

// Takes 16.16 coordinates. Only particles started later use them; live ones hold absolute
// positions and do not follow the emitter.
void m3g_Particles::setPosition(int32_t x, int32_t y, int32_t z) {
  emitterX = x;
  emitterY = y;
  emitterZ = z;
}

// A live particle is left alone, so liveCount cannot count it twice. The order of the nextFloat
// calls decides which random number each value gets; height, shrink and fade take one only when
// their parameter is in use.
void m3g_Particles::start(m3g_Particle& p) {
  if (p.alive) return;
  // 3.14, not a closer pi: the spread of existing effects was tuned on it.
  const float angle = 2.0f * random->nextFloat() * 3.14f;
  p.cosine = fixedOf(std::cos(angle));
  p.sine = fixedOf(std::sin(angle));
  const float radius = random->nextFloat() * params.emissionRadius;
  p.size = fixedOf(params.size + (random->nextFloat() - 0.5f) * params.sizeSpread);
  // A 16.16 cosine times a plain float stays 16.16: cosine 1.0 (65536) with radius 0.5 moves x by
  // 32768.
  p.x = emitterX + static_cast<int32_t>(static_cast<float>(p.cosine) * radius);
  p.z = emitterZ + static_cast<int32_t>(static_cast<float>(p.sine) * radius);
  const float speed = params.speed + (random->nextFloat() - 0.5f) * params.speedSpread;
  p.velocityX = static_cast<int32_t>(speed * static_cast<float>(p.cosine));
  p.velocityZ = static_cast<int32_t>(speed * static_cast<float>(p.sine));
  const float acceleration = params.acceleration + (random->nextFloat() - 0.5f) * params.accelerationSpread;
  p.accelerationX = static_cast<int32_t>(acceleration * static_cast<float>(p.cosine));
  p.accelerationZ = static_cast<int32_t>(acceleration * static_cast<float>(p.sine));
  p.y = params.emissionHeight != 0.0f ? emitterY + fixedOf(random->nextFloat() * params.emissionHeight) : emitterY;
  p.shrinkRate = params.shrinkRate > 0.0f
                     ? fixedOf(params.shrinkRate + (random->nextFloat() - 0.5f) * params.shrinkRateSpread)
                     : 0;
  p.alpha = fixedOf(params.initialAlpha);
  // The default 0.7 with spread 0.3 gives rates from 0.55 to 0.85, so an alpha of 1.0 lasts about
  // 1.2 to 1.8 seconds. A particle with neither a fade nor a shrink rate above 0 is never ended by
  // update.
  p.fadeRate =
      params.fadeRate > 0.0f ? fixedOf(params.fadeRate + (random->nextFloat() - 0.5f) * params.fadeRateSpread) : 0;
  p.alive = 1;
  ++liveCount;
}

void m3g_Particles::emit(const float transform[16]) {
  // fixedOf does not saturate, so the translation must stay below 32768 in magnitude.
  setPosition(fixedOf(transform[3]), fixedOf(transform[7]), fixedOf(transform[11]));
  liveCount = 0;
  for (m3g_Particle& p : particles) {
    // Cleared first, because start ignores a particle that is still alive.
    p.alive = 0;
    if (!params.continuousEmission) start(p);
  }
  remainingEmissionTime = params.emissionTime;
  emitting = 1;
}

void m3g_Particles::setEmitting(bool on) {
  // Switching on restarts the emission clock at its full length; switching off leaves live
  // particles to run out by themselves.
  if (on) remainingEmissionTime = params.emissionTime;
  emitting = on ? 1 : 0;
}

bool m3g_Particles::update(int32_t dt) {
  // A time of 0 or less is not counted down. With 100 ms left and a dt of 150, the time becomes 0
  // and emitting is cleared before the emission step, so nothing new starts in this call.
  if (remainingEmissionTime > 0) {
    const int64_t left = static_cast<int64_t>(remainingEmissionTime) - dt;
    remainingEmissionTime = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left < 0 ? 0 : left);
    if (remainingEmissionTime <= 0) {
      remainingEmissionTime = 0;
      emitting = 0;
    }
  }
  if (params.continuousEmission && emitting && liveCount < particleCount) {
    const int64_t due = static_cast<int64_t>(dt) * params.emissionRate / 1000;
    // At 200 per second and 33 ms, 6600 / 1000 gives 6. The fraction is dropped, but one particle
    // is due even when the division gives 0.
    int32_t n = due < 1 ? 1 : (due > particleCount ? particleCount : static_cast<int32_t>(due));
    for (std::size_t i = 0; i < particles.size() && n > 0 && liveCount < particleCount; ++i) {
      if (particles[i].alive) continue;
      start(particles[i]);
      --n;
    }
  }
  // Seconds in 16.16: 500 ms becomes 32768. Particles started just above take this step too.
  const int32_t t = m3g_toFixedSaturated(static_cast<float>(dt) * 0.001f);
  bool anyAlive = false;
  for (m3g_Particle& p : particles) {
    if (!p.alive) continue;
    anyAlive = true;
    // Velocity changes before position, so the move uses the new speed. Gravity and drag follow
    // the move and first show in the next update.
    p.velocityX = plus(p.velocityX, mulFixed(t, p.accelerationX));
    p.velocityZ = plus(p.velocityZ, mulFixed(t, p.accelerationZ));
    p.x = plus(p.x, mulFixed(t, p.velocityX));
    p.z = plus(p.z, mulFixed(t, p.velocityZ));
    // Shrinking and fading can both finish in one step; the flag makes liveCount drop only once.
    bool dies = false;
    if (p.shrinkRate > 0) {
      p.size = plus(p.size, -static_cast<int64_t>(mulFixed(t, p.shrinkRate)));
      if (p.size <= 0) {
        p.size = 0;
        dies = true;
      }
    }
    if (p.fadeRate > 0) {
      p.alpha = plus(p.alpha, -static_cast<int64_t>(mulFixed(t, p.fadeRate)));
      if (p.alpha <= 0) {
        p.alpha = 0;
        dies = true;
      }
    }
    p.velocityZ = plus(p.velocityZ, -static_cast<int64_t>(mulFixed(t, gravity)));
    const int64_t slowing = mulFixed(t, drag);
    // Drag stops the x speed at 0 instead of reversing it: 0.5 with a slowing of 0.75 gives 0. The
    // 64-bit copy lets even the lowest value be negated.
    const int64_t vx = p.velocityX;
    if (vx > 0)
      p.velocityX = vx > slowing ? static_cast<int32_t>(vx - slowing) : 0;
    else if (vx < 0)
      p.velocityX = -vx > slowing ? static_cast<int32_t>(vx + slowing) : 0;
    if (dies) {
      p.alive = 0;
      --liveCount;
    }
  }
  // Still true in the step in which the last particle dies.
  return anyAlive;
}

void m3g_Particles::render(m3g_Graphics3D* renderer, m3g_Transform* transform, float scale) {
  if (liveCount == 0 || renderer == nullptr || renderer->particleRenderer == nullptr) return;
  m3g_ParticlesRenderer* batch = renderer->particleRenderer;
  const bool identity = transform == nullptr || transform->isKnownIdentity();
  int32_t quad = 0;
  for (const m3g_Particle& p : particles) {
    if (!p.alive || quad == MaxParticles) continue;
    int32_t x = p.x;
    int32_t y = p.y;
    int32_t z = p.z;
    if (!identity) {
      // The matrix moves only the centre. Corner offsets are added afterwards along x and z, so a
      // quad stays horizontal under any rotation and its size follows `scale`, not the matrix.
      float v[4] = {static_cast<float>(x) / 65536.0f, static_cast<float>(y) / 65536.0f,
                    static_cast<float>(z) / 65536.0f, 1.0f};
      transform->transform(v);
      x = m3g_toFixedSaturated(v[0]);
      y = m3g_toFixedSaturated(v[1]);
      z = m3g_toFixedSaturated(v[2]);
    }
    // Half the edge length: size 1.0 at scale 2 gives 1.0, a quad 2.0 wide.
    const int32_t h = m3g_toFixedSaturated(static_cast<float>(p.size) * scale * 0.5f / 65536.0f);
    int64_t offsets[4][2];
    if (params.rotatedQuads) {
      const int64_t c = mulFixed(p.cosine, h);
      const int64_t s = mulFixed(p.sine, h);
      // The square turned by the particle's emission angle. Cosine 1 and sine 0 give (h, -h), (h,
      // h), (-h, h), (-h, -h), the same corners as the flat square.
      const int64_t rotated[4][2] = {{c + s, s - c}, {c - s, c + s}, {-c - s, c - s}, {s - c, -s - c}};
      std::memcpy(offsets, rotated, sizeof offsets);
    } else {
      const int64_t w = h;
      const int64_t flat[4][2] = {{-w, w}, {w, w}, {w, -w}, {-w, -w}};
      std::memcpy(offsets, flat, sizeof offsets);
    }
    int32_t corners[4][2];
    for (int32_t i = 0; i < 4; ++i) {
      corners[i][0] = plus(x, offsets[i][0]);
      corners[i][1] = plus(z, offsets[i][1]);
    }
    for (int32_t i = 0; i < 4; ++i) {
      // Live quads are packed from the front, as draw takes the first `quads` of them. Vertex 1 of
      // quad 2 is vertex 9: its position starts at 27 and its alpha is at 39.
      int32_t* at = batch->positions + (quad * 4 + i) * 3;
      at[0] = corners[i][0];
      at[1] = y;
      at[2] = corners[i][1];
      batch->colors[(quad * 4 + i) * 4 + 3] = p.alpha;
    }
    ++quad;
  }
  batch->draw(renderer, appearance, quad);
}

void m3g_Particles::saveState(mid_DataOutput* out) const {
  out->writeInt(liveCount);
  out->writeInt(remainingEmissionTime);
  for (const m3g_Particle& p : particles) {
    // loadState reads in this same order, z before y. The pool size is not written, so the reader
    // takes as many records as its own pool holds.
    for (int32_t value : {p.size, p.shrinkRate, p.cosine, p.sine, p.x, p.z, p.y, p.velocityX, p.velocityZ,
                          p.accelerationX, p.accelerationZ, p.alpha, p.fadeRate})
      out->writeInt(value);
    out->writeBoolean(p.alive != 0);
  }
}

void m3g_Particles::loadState(mid_DataInput* in) {
  // Replaced by the recount below, but it must be read to keep the stream in step.
  liveCount = in->readInt();
  remainingEmissionTime = in->readInt();
  for (m3g_Particle& p : particles) {
    for (int32_t* value : {&p.size, &p.shrinkRate, &p.cosine, &p.sine, &p.x, &p.z, &p.y, &p.velocityX, &p.velocityZ,
                           &p.accelerationX, &p.accelerationZ, &p.alpha, &p.fadeRate})
      *value = in->readInt();
    p.alive = in->readBoolean() ? 1 : 0;
  }
  // A save from another pool size or a damaged one may name a live count
  // the particles do not have; emission and drawing rely on it.
  int32_t alive = 0;
  for (const m3g_Particle& p : particles) alive += p.alive;
  liveCount = alive;
}

com_ClassInfo* m3g_ParticlesRenderer::getClassInfo() {
  return com_ClassInfo::define<m3g_ParticlesRenderer, mid_Object>("m3g_ParticlesRenderer");
}

com_ClassInfo* m3g_ParticlesRenderer::getClass() const { return getClassInfo(); }

m3g_ParticlesRenderer::m3g_ParticlesRenderer() {
  for (int32_t k = 0; k < m3g_Particles::MaxParticles; ++k) {
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t c = 0; c < 3; ++c) colors[(k * 4 + i) * 4 + c] = 0x10000;
    const int32_t corners[8] = {0, 0, 0x10000, 0, 0x10000, 0x10000, 0, 0x10000};
    for (int32_t i = 0; i < 8; ++i) texCoords[k * 8 + i] = corners[i];
    // One strip for all quads; the repeated indices join them.
    const uint16_t b = static_cast<uint16_t>(4 * k);
    // Quad 0 gives 3, 3, 0, 2, 1, 1 and quad 1 gives 7, 7, 4, 6, 5, 5. Only 3-0-2 and 0-2-1 have
    // area; triangles with a repeated index draw nothing, which carries the strip to the next
    // quad.
    const uint16_t quad[6] = {static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 3), b,
                              static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 1)};
    for (int32_t i = 0; i < 6; ++i) indices[k * 6 + i] = quad[i];
  }
}

void m3g_ParticlesRenderer::draw(m3g_Graphics3D* renderer, const m3g_Appearance* appearance, int32_t quads) {
  // Particles are placed in the scene: without a camera there is nothing
  // to see them with.
  if (quads == 0 || renderer->getCamera() == nullptr) return;
  // Stays ahead of the GL calls below, which replace the projection, matrix and shading state.
  renderer->flush();
  const kwtvGLTable& gl = kwtvGL::gl();
  gl.glDepthRangex(renderer->depthNear, renderer->depthFar);
  m3g_Graphics3D::setProjection(renderer->getCamera());
  m3g_loadColumnMajor(renderer->cameraTransform, false);
  m3g_CompositingMode::apply(appearance);
  m3g_Fog::apply(appearance);
  m3g_Appearance::applyShading(renderer, appearance);
  m3g_Material::applyDiffuse(appearance, 0x10000);
  // Multiplies the texture by the vertex colour, which is how each particle's alpha reaches the
  // screen.
  gl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
  kwtvGL::clientArrays().setEnabled(GL_COLOR_ARRAY, true);
  gl.glVertexPointer(3, GL_FIXED, 0, positions);
  gl.glColorPointer(4, GL_FIXED, 0, colors);
  kwtvGL::clientArrays().setEnabled(GL_NORMAL_ARRAY, false);
  kwtvGL::clientArrays().setActiveTexture(0);
  kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, true);
  gl.glTexCoordPointer(2, GL_FIXED, 0, texCoords);
  gl.glDrawElements(GL_TRIANGLE_STRIP, 6 * quads, GL_UNSIGNED_SHORT, indices);
  // Leaves the colour and texture coordinate arrays off and the normal array on, whatever they
  // were before.
  kwtvGL::clientArrays().setEnabled(GL_COLOR_ARRAY, false);
  kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, false);
  kwtvGL::clientArrays().setEnabled(GL_NORMAL_ARRAY, true);
  m3g_Graphics3D::triangleCount += 2 * quads;
  m3g_Graphics3D::drawCallCount += 1;
}
