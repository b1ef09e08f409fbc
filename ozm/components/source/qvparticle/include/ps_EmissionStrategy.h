// How long a particle lives and how often it comes back. The particle
// system reads the three public parameters at spawn and every frame; the
// strategy's snippet makes the vertex shader do the same arithmetic as
// particleDueForRespawn below.
#pragma once

#include <cstdint>

#include "ps_Program.h"
#include "ps_Random.h"
#include "qv_MemoryObjectBase.h"

namespace qv {

class EmissionStrategyImpl : public MemoryObject {
 public:
  ~EmissionStrategyImpl() override = default;
  virtual void updateProgram(Program& program) = 0;
  virtual int32_t getType() const = 0;

  // Seconds; sent as g_fEmissionUniform every frame. Period: the quantum
  // of the repeat period (<= 0: no repeat). Life: every particle's span.
  float emissionValue = 0.0f;
  // Bounds of the per-particle value stored at spawn in g_vLife.y: the
  // life span (Period) or the repeat period (Life, <= 0: no repeat). When
  // lifeMax is not above lifeMin every particle gets lifeMin.
  float lifeMin = 0.0f;
  float lifeMax = 0.0f;
};

class EmissionPeriodImpl : public EmissionStrategyImpl {
 public:
  void updateProgram(Program& program) override { program.vertex.calculationEmissionPeriod(); }
  int32_t getType() const override { return PARTICLE_EMISSION_PERIOD; }
};

class EmissionLifeImpl : public EmissionStrategyImpl {
 public:
  void updateProgram(Program& program) override { program.vertex.calculationEmissionLife(); }
  int32_t getType() const override { return PARTICLE_EMISSION_LIFE; }
};

// The CPU's copy of the shader's life test: true when the particle born at
// `startTime` with the per-particle value `lifeValue` (g_vLife.y) is due
// for respawn at `time`: its span is 0 or its age within the current
// period exceeds its span. Before birth the period arithmetic runs on the
// negative age exactly as the shader's floor() does, so only a particle
// without a period is reliably not due then.
bool particleDueForRespawn(int32_t emissionType, float emissionValue, float time, float startTime, float lifeValue);

}  // namespace qv
