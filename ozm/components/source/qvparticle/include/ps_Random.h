// Type codes that particle parts report, and the random draws every random
// particle value comes from. The source is the C library's rand(), seeded
// once by the runtime at start-up; tests seed it with srand to repeat runs.
#pragma once

#include <cstdint>

// What getType() of an emitter, emission strategy, motion strategy or
// controller returns. Colour and texture strategies have no type.
enum ParticleObjectType : int32_t {
  PARTICLE_BUBBLE_CONTROLLER = 1,
  PARTICLE_COLOR_MASK_CONTROLLER = 3,
  PARTICLE_EMITTER_CIRCLE = 5,
  PARTICLE_EMITTER_COMPOSITE = 6,
  PARTICLE_EMITTER_PLANE = 7,
  PARTICLE_EMITTER_POINT = 8,
  PARTICLE_MOTION_CARTESIAN = 9,
  PARTICLE_MOTION_SPHERICAL = 10,
  PARTICLE_EMITTER_MESH = 15,
  PARTICLE_EMISSION_LIFE = 16,
  PARTICLE_EMISSION_PERIOD = 17,
  PARTICLE_MOTION_CONTROLLER = 18,
};

// An integer in [a, b); a when a >= b.
int32_t Random_Int(int32_t a, int32_t b);

// A uniform number in [0, 1).
float Random_Float();

// A uniform number in [a, b); a when a >= b. The result never reaches b,
// also where float rounding of a + (b - a) * u would land on it.
float Random_Float(float a, float b);

// Sum of three uniform draws, scaled into [a, b]: roughly normal around the
// middle and never outside the bounds.
float Random_GaussianApproximation(float a, float b);

// Normal value by the polar method.
float Random_GaussianMuller(float mean, float sigma);

// Normal value around the middle of [a, b], drawn again until it lies in
// [a, b]; a when a >= b.
float Random_Gaussian(float a, float b, float sigma);
