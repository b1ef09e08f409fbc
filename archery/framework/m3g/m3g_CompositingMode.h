#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

class m3g_Appearance;

// How fragments are written: blending, alpha test, depth test and writes,
// colour and alpha writes, depth offset.
class m3g_CompositingMode : public m3g_Object3D {
 public:
  enum : int32_t { ALPHA = 64, ALPHA_ADD = 65, MODULATE = 66, MODULATE_X2 = 67, REPLACE = 68 };
  // Bits of `flags`; bits 0-2 hold the blending (0 REPLACE, 1 ALPHA,
  // 2 ALPHA_ADD, 3 MODULATE, 4 MODULATE_X2).
  static constexpr int32_t BlendingBits = 0x07;
  static constexpr int32_t AlphaTestOn = 0x08;
  static constexpr int32_t AlphaWriteOff = 0x10;
  static constexpr int32_t ColorWriteOff = 0x20;
  static constexpr int32_t DepthWriteOff = 0x40;
  static constexpr int32_t DepthTestOff = 0x80;
  static constexpr int32_t DepthOffsetOn = 0x100;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_CompositingMode() = default;

  void duplicateImpl(m3g_Object3D** out) override;

  // 64 to 67 select their mode; any other value REPLACE. Render queues
  // are rebuilt, since blended submeshes are drawn apart.
  void setBlending(int32_t mode);
  int32_t getBlending() const;
  // 16.16; a threshold other than 0 switches the alpha test on.
  void setAlphaThreshold(int32_t threshold);
  void setAlphaThreshold(float threshold);
  float getAlphaThreshold() const;
  void setDepthOffset(float factor, float units);
  float getDepthOffsetFactor() const { return depthOffsetFactor; }
  float getDepthOffsetUnits() const { return depthOffsetUnits; }
  void setDepthTestEnable(bool enable);
  void setDepthWriteEnable(bool enable);
  void setColorWriteEnable(bool enable);
  void setAlphaWriteEnable(bool enable);
  bool isDepthTestEnabled() const { return (flags & DepthTestOff) == 0; }
  bool isDepthWriteEnabled() const { return (flags & DepthWriteOff) == 0; }
  bool isColorWriteEnabled() const { return (flags & ColorWriteOff) == 0; }
  bool isAlphaWriteEnabled() const { return (flags & AlphaWriteOff) == 0; }

  // The GL state of the appearance's compositing mode, or the state used
  // without one (alpha not written). A disabled depth test keeps
  // GL_DEPTH_TEST on and lets every fragment pass.
  static void apply(const m3g_Appearance* appearance);

  int32_t alphaThreshold = 0;
  float depthOffsetFactor = 0.0f;
  float depthOffsetUnits = 0.0f;
  int32_t flags = 0;

 private:
  void setFlag(int32_t bit, bool on);
};
