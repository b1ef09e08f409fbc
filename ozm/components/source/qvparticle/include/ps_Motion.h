// Trajectories and controllers of particles. A motion strategy draws each
// particle's motion parameters at spawn and stores them as attributes; the
// vertex shader evaluates the trajectory at the particle's age. Controllers
// add a sway, a fixed offset or a screen-space colour mask.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "ps_ParticleAttribute.h"
#include "ps_Program.h"
#include "ps_Random.h"
#include "qv_MemoryObjectBase.h"
#include "qv_ShaderUniforms.h"
#include "qv_Texture2D.h"
#include "qv_VertexBuffer.h"

namespace qv {

class MotionStrategyImpl : public MemoryObject, public ProgramGenerator {
 public:
  ~MotionStrategyImpl() override = default;
  // Creates and binds the strategy's arrays for `count` particles.
  virtual void initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t count) = 0;
  // First spawn of particle i: draws its values into the CPU buffers.
  virtual void setAttribute(uint32_t index) = 0;
  // Uploads the whole CPU buffers.
  virtual void setAttr() = 0;
  // Respawn: fresh values for vertex i only, CPU buffers untouched.
  virtual void setAttr(uint32_t index) = 0;
  virtual void copyArrays() = 0;
  // False when there is no complete copy.
  virtual bool restoreArrays() = 0;
  virtual void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) = 0;
  virtual void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) = 0;
  virtual int32_t getType() const = 0;
};

// Straight launch with acceleration along the direction and gravity along
// -y: position = L + v t + a t^2 / 2.
class MotionCartesianImpl : public MotionStrategyImpl {
 public:
  void updateProgram(Program& program) override;
  void initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t count) override;
  void setAttribute(uint32_t index) override;
  void setAttr() override;
  void setAttr(uint32_t index) override;
  void copyArrays() override;
  bool restoreArrays() override;
  void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) override;
  void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) override;
  int32_t getType() const override { return PARTICLE_MOTION_CARTESIAN; }

  uint32_t count = 0;
  // g_vVecDirection (cos a, sin a, 0) and g_vSAG (speed, acceleration,
  // gravity), three floats per particle each.
  ParticleAttribute direction;
  ParticleAttribute sag;
  int32_t directionUniform = -1;
  // Bounds; the angle in degrees. A minimum not below its maximum yields
  // the minimum.
  float directionAngleMin = 0.0f;
  float speedMin = 0.0f;
  float accelerationMin = 0.0f;
  float gravityMin = 0.0f;
  float directionAngleMax = 0.0f;
  float speedMax = 0.0f;
  float accelerationMax = 0.0f;
  float gravityMax = 0.0f;
  // Added to every particle's direction, sent normalised.
  float uniformDirection[2] = {0.0f, 0.0f};
  // Launch along the spawn location taken as a vector from the origin.
  bool directionFromLocation = false;

 private:
  void draw(float* directionRecord, float* sagRecord) const;
};

// Radius, inclination and azimuth each c0 + c1 t + c2 t^2 / 2 around the
// spawn location; the angles' coefficients are given in degrees.
class MotionSphericalImpl : public MotionStrategyImpl {
 public:
  void updateProgram(Program& program) override;
  void initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t count) override;
  void setAttribute(uint32_t index) override;
  void setAttr() override;
  void setAttr(uint32_t index) override;
  void copyArrays() override;
  bool restoreArrays() override;
  void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl>) override {}
  void setUniform(boost::intrusive_ptr<ShaderUniformsImpl>, float) override {}
  int32_t getType() const override { return PARTICLE_MOTION_SPHERICAL; }

  uint32_t count = 0;
  ParticleAttribute radius;
  ParticleAttribute inclination;
  ParticleAttribute azimuth;
  float radiusMin[3] = {0.0f, 0.0f, 0.0f};
  float inclinationMin[3] = {0.0f, 0.0f, 0.0f};
  float azimuthMin[3] = {0.0f, 0.0f, 0.0f};
  float radiusMax[3] = {0.0f, 0.0f, 0.0f};
  float inclinationMax[3] = {0.0f, 0.0f, 0.0f};
  float azimuthMax[3] = {0.0f, 0.0f, 0.0f};

 private:
  // Nine floats: radius, inclination, azimuth coefficients (radians).
  void draw(float* record) const;
};

// Extra motion or colour effects, applied in list order. Controllers keep
// their first-spawn values across respawns.
class ControllerImpl : public MemoryObject, public ProgramGenerator {
 public:
  ~ControllerImpl() override = default;
  virtual void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl>) {}
  virtual void setUniform(boost::intrusive_ptr<ShaderUniformsImpl>, float) {}
  virtual void initAttribute(boost::intrusive_ptr<VertexBufferImpl>, uint32_t) {}
  virtual void setAttribute(uint32_t) {}
  virtual void setAttr() {}
  virtual int32_t getType() const = 0;
};

// Sideways sway: position.x += amplitude * sin(g_fTime * frequency), on the
// absolute time, per-particle amplitude and frequency.
class BubbleControllerImpl : public ControllerImpl {
 public:
  BubbleControllerImpl(float amplitudeMin, float amplitudeMax, float frequencyMin, float frequencyMax);
  void updateProgram(Program& program) override;
  void initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t count) override;
  void setAttribute(uint32_t index) override;
  void setAttr() override;
  int32_t getType() const override { return PARTICLE_BUBBLE_CONTROLLER; }

  float amplitudeMin;
  float frequencyMin;
  float amplitudeMax;
  float frequencyMax;
  ParticleAttribute amplitudeFrequency;
  uint32_t count = 0;
};

// Every particle shifted by a fixed (dx, dy).
class MotionControllerImpl : public ControllerImpl {
 public:
  MotionControllerImpl(float deltaX, float deltaY) : deltaX(deltaX), deltaY(deltaY) {}
  void updateProgram(Program& program) override;
  void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) override;
  void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) override;
  int32_t getType() const override { return PARTICLE_MOTION_CONTROLLER; }

  float deltaX;
  float deltaY;
  int32_t deltaUniform = -1;
};

// The colour multiplied by a mask texel at the fragment's screen position.
class ColorMaskControllerImpl : public ControllerImpl {
 public:
  explicit ColorMaskControllerImpl(boost::intrusive_ptr<Texture2DImpl> mask) : mask(std::move(mask)) {}
  void updateProgram(Program& program) override;
  void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) override;
  void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) override;
  int32_t getType() const override { return PARTICLE_COLOR_MASK_CONTROLLER; }

  boost::intrusive_ptr<Texture2DImpl> mask;
  int32_t maskUniform = -1;
};

// Degrees to radians with the float pi the shader side assumes.
inline float particleRadians(float degrees) { return degrees * 3.1415927f / 180.0f; }

}  // namespace qv
