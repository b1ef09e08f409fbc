// A confetti-like particle system for the particle tests and benchmarks:
// the description (its atlas an in-memory 2 x 2 image, four colours, a
// plane emitter, cartesian motion with gravity and a sideways sway) with a
// given number of particles, made with the same random spawn every time.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "ps_ParticleSystem.h"
#include "qv_Bitmap.h"

namespace pstest {

inline const uint8_t kConfettiAtlasTexels[16] = {255, 255, 255, 255, 200, 200, 200, 255,
                                                 160, 160, 160, 255, 120, 120, 120, 255};

inline qv::ParticleSystemInfo confettiLike(uint32_t count) {
  qv::ParticleSystemInfo info;
  info.particleCount = count;
  auto emission = qv::makeObject<qv::EmissionPeriodImpl>();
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
  auto colours = qv::makeObject<qv::ColorAttributeImpl>();
  for (int32_t i = 0; i < 4; ++i) {
    qv::Color c;
    c.r = float(i & 1);
    c.g = float((i >> 1) & 1);
    colours->add(c, c, 0.0f, 0.0f);
  }
  info.colorStrategy = colours;
  auto motion = qv::makeObject<qv::MotionCartesianImpl>();
  motion->directionAngleMin = -85.0f;
  motion->directionAngleMax = -105.0f;
  motion->speedMin = 0.2f;
  motion->speedMax = 0.5f;
  motion->accelerationMin = motion->accelerationMax = 0.1f;
  motion->gravityMin = 0.1f;
  motion->gravityMax = 0.5f;
  info.motionStrategy = motion;
  auto emitter = qv::makeObject<qv::EmitterPlaneImpl>();
  emitter->width = 6.0f;
  emitter->center[1] = 4.0f;
  info.emitter = emitter;
  auto atlas = qv::makeObject<qv::Texture2DImpl>(
      qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 2, 2, kConfettiAtlasTexels, 16));
  auto texture = qv::makeObject<qv::TextureAttributeImpl>();
  const int32_t tiles[4] = {1, 2, 3, 4};
  texture->add(atlas, 2, 2, tiles, 4);
  info.textureStrategy = texture;
  info.controllers.append(qv::makeObject<qv::BubbleControllerImpl>(0.1f, 0.9f, 0.1f, 1.0f));
  return info;
}

inline boost::intrusive_ptr<qv::ParticleSystemImpl> makeConfetti(uint32_t count) {
  std::srand(5);
  auto system = qv::makeObject<qv::ParticleSystemImpl>();
  system->initialize(confettiLike(count));
  system->resize(1280, 720);
  return system;
}

}  // namespace pstest
