#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

class m3g_Appearance;

// Linear or exponential fog with its colour.
class m3g_Fog : public m3g_Object3D {
 public:
  enum : int32_t { EXPONENTIAL = 80, LINEAR = 81 };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Fog() = default;

  bool isCompatible(const m3g_AnimationTrack* track) const override;
  // COLOR: red, green, blue clamped to [0, 1]; DENSITY: negative values
  // become 0; FAR_ and NEAR_DISTANCE: as given.
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  // A fog is shared, never copied: null.
  void duplicateImpl(m3g_Object3D** out) override;

  // The GL fog of the appearance, or GL_FOG off without one. The colour
  // reaches GL as its bytes b << 8 (255 becomes 0xFF00, just under 1.0).
  static void apply(const m3g_Appearance* appearance);

  // Red, green, blue, alpha in 16.16.
  int32_t color[4] = {0, 0, 0, 0};
  float density = 1.0f;
  float nearDistance = 0.0f;
  float farDistance = 1.0f;
  int32_t mode = LINEAR;
};
