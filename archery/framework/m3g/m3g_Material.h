#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

class m3g_Appearance;

// The lighting colours of a submesh: ambient, diffuse, emissive and
// specular (each red, green, blue, alpha in 16.16), shininess and whether
// vertex colours drive the material.
class m3g_Material : public m3g_Object3D {
 public:
  enum : int32_t { AMBIENT = 1024, DIFFUSE = 2048, EMISSIVE = 4096, SPECULAR = 8192 };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Material() = default;

  bool isCompatible(const m3g_AnimationTrack* track) const override;
  // ALPHA: the diffuse alpha; AMBIENT_, DIFFUSE_, EMISSIVE_ and
  // SPECULAR_COLOR: red, green, blue of that colour (each clamped to
  // [0, 1]); SHININESS clamped to [0, 128].
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  void duplicateImpl(m3g_Object3D** out) override;

  // Every colour whose bit is in `targets` takes all four channels of the
  // ARGB value (each byte b as b x 257); other bits are ignored.
  void setColor(int32_t targets, int32_t argb);
  // Exactly one target as ARGB; anything else raises
  // IllegalArgumentException and gives 0.
  int32_t getColor(int32_t target) const;

  // The GL material without its diffuse colour (lighting on), or lighting
  // off without a material.
  static void apply(const m3g_Material* material);
  // The diffuse colour, its alpha multiplied by the alpha factor (16.16);
  // nothing without a material.
  static void applyDiffuse(const m3g_Appearance* appearance, int32_t alphaFactor);

  int32_t ambient[4] = {0x3333, 0x3333, 0x3333, 0};
  int32_t diffuse[4] = {0xCCCC, 0xCCCC, 0xCCCC, 0x10000};
  int32_t emissive[4] = {0, 0, 0, 0};
  int32_t specular[4] = {0, 0, 0, 0};
  // 0 to 128.0 in 16.16.
  int32_t shininess = 0;
  uint8_t vertexColorTracking = 0;
};
