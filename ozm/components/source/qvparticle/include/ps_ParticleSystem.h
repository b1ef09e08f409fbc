// The GPU particle system: one point mesh, one vertex per particle. The CPU
// writes a particle's attributes only when it is spawned or respawned;
// position, size, colour, spin, tile and recycling over time are evaluated
// by a vertex shader generated from the parts' snippets. Per frame the CPU
// writes a fixed handful of uniforms, whatever the particle count.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "ozm_Vector.h"
#include "ps_ColorTexture.h"
#include "ps_EmissionStrategy.h"
#include "ps_Emitter.h"
#include "ps_Motion.h"
#include "ps_Program.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_Mesh.h"
#include "qv_ShaderProgram.h"
#include "qv_ShaderUniforms.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace qv {

// A system's description, handed by value to initialize. All five single
// parts must be set; the controller list may be empty.
struct ParticleSystemInfo {
  ParticleSystemInfo() = default;
  ParticleSystemInfo(const ParticleSystemInfo& other) = default;
  ParticleSystemInfo& operator=(const ParticleSystemInfo& other) = default;
  // Releases the parts in the order colour, emission, texture, emitter,
  // controllers, motion.
  ~ParticleSystemInfo();

  boost::intrusive_ptr<MotionStrategyImpl> motionStrategy;
  ozm_Vector<boost::intrusive_ptr<ControllerImpl>> controllers;
  boost::intrusive_ptr<EmitterImpl> emitter;
  boost::intrusive_ptr<TextureStrategyImpl> textureStrategy;
  boost::intrusive_ptr<EmissionStrategyImpl> emissionStrategy;
  // true: blend ALPHA; false: ALPHA_ADD.
  bool alphaBlending = true;
  // A CPU respawn batch spreads x and y between the emitter's previous and
  // new location.
  bool interpolateLocation = false;
  float initialAlpha = 1.0f;
  uint32_t particleCount = 0;
  // Degrees per second; spin is on when either is non-zero.
  float spinMin = 0.0f;
  float spinMax = 0.0f;
  float spinSpeed = 1.0f;
  // Squash, highlight and clamp of spinning sprites.
  bool spinLight = false;
  float sizeStart = 0.0f;
  float sizeEnd = 0.0f;
  // Upper bound of a random size increase; 0 switches it off.
  float sizeVariation = 0.0f;
  boost::intrusive_ptr<ColorStrategyImpl> colorStrategy;

  bool spinOn() const { return spinMin != 0.0f || spinMax != 0.0f; }
};

// The shader snippets of a description in the order the texts need:
// controllers (their code is embedded in the motion code), motion, colour,
// texture, emission, then spin and sprite sampling.
void generateParticleProgram(const ParticleSystemInfo& info, Program& program);

class ParticleSystemImpl : public MemoryObject {
 public:
  ParticleSystemImpl();
  ~ParticleSystemImpl() override;

  // Builds mesh, shader and particles; called once per system.
  void initialize(ParticleSystemInfo description);
  boost::intrusive_ptr<MeshImpl> getMesh() const { return mesh; }

  void createMesh();
  void initializeAttribute();
  void initUniforms();
  void createParticles();
  static boost::intrusive_ptr<ShaderProgramImpl> makeShaderProgram(const ozm_BasicString<char>& vertexText,
                                                                   const ozm_BasicString<char>& fragmentText);
  static boost::intrusive_ptr<ExteriorImpl> makeShaderAppearance(const ozm_BasicString<char>& vertexText,
                                                                 const ozm_BasicString<char>& fragmentText,
                                                                 const boost::intrusive_ptr<ShaderUniformsImpl>& table);
  // The spin and sprite-sampling snippets.
  void updateProgram(Program& program) const;

  // Per frame; `time` in seconds on the caller's clock.
  void update(float time);
  void setTime(float time);
  void setAlpha(float alpha);
  void setUniformPointSpriteSizeScale(float scale);
  // Sent as g_vWH at the next update.
  void resize(uint32_t width, uint32_t height);

  void setLayer(uint32_t layer);
  void setRendering(bool enable);
  void setScope(uint32_t scope);

  void setNextTexture() { info.textureStrategy->nextTexture(); }
  void setNextTile() { info.textureStrategy->nextTile(); }
  void updateEmissionStrategy(float emissionValue, float lifeMin, float lifeMax);
  void updateSize(float sizeStart, float sizeEnd);
  float* getLocation() { return info.emitter->getLocation(); }
  boost::intrusive_ptr<MotionStrategyImpl> getMotionStrategy() const { return info.motionStrategy; }
  boost::intrusive_ptr<EmitterImpl> getEmitter() const { return info.emitter; }
  // Null for an index outside the list.
  boost::intrusive_ptr<ControllerImpl> getController(int32_t index) const;

  // First spawn of particle `index` into the CPU arrays.
  void setVertexArray(uint32_t index, uint32_t unused);
  void updateAllParticles() { createParticles(); }
  void updateDiedParticles(uint32_t n) { updateParticles(n, false); }
  void updateAllParticles(uint32_t n) { updateParticles(n, true); }
  // Respawns up to n particles, lowest indices first: every one with
  // `all`, else those due.
  void updateParticles(uint32_t n, bool all);
  // True when the particle whose life values start at lifeData[lifeIndex]
  // is due for respawn.
  bool isAliveParticle(int32_t lifeIndex) const;
  void copyArrays();
  // Without complete copies: logs and raises the null-pointer exception.
  void restoreArrays();

  ParticleSystemInfo info;
  float time = 0.0f;
  float alpha = 1.0f;
  boost::intrusive_ptr<MeshImpl> mesh;
  boost::intrusive_ptr<ShaderUniformsImpl> uniforms;
  int32_t timeUniform = -1;
  int32_t emissionUniform = -1;
  int32_t alphaUniform = -1;
  int32_t sizeScaleUniform = -1;
  int32_t spinSpeedUniform = -1;
  uint32_t count = 0;
  boost::intrusive_ptr<VertexBufferImpl> vertexBuffer;
  boost::intrusive_ptr<VertexArrayImpl> locationArray;
  boost::intrusive_ptr<VertexArrayImpl> sslArray;
  boost::intrusive_ptr<VertexArrayImpl> lifeArray;
  boost::intrusive_ptr<CompositingModeImpl> compositingMode;
  // x, y, z, tile; start size, end size, spin (rad/s); start time, span or
  // period. First-spawn values; respawns write the vertex arrays only.
  m3g_MemBuffer<float> locationData;
  m3g_MemBuffer<float> sslData;
  m3g_MemBuffer<float> lifeData;
  m3g_MemBuffer<float> savedLocation;
  m3g_MemBuffer<float> savedSSL;
  m3g_MemBuffer<float> savedLife;
  int32_t whUniform = -1;
  int32_t viewportWidth = 0;
  int32_t viewportHeight = 0;

 private:
  float drawLife() const;
  float drawSpin() const;
  void uploadSpawnArrays();
};

}  // namespace qv
