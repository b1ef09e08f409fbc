#pragma once

#include <cstdint>

#include "m3g/m3g_Node.h"

// A node that describes one light source. Colour and attenuations are 16.16,
// intensity a float.
class m3g_Light : public m3g_Node {
 public:
  enum : int32_t { AMBIENT = 128, DIRECTIONAL = 129, OMNI = 130, SPOT = 131 };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Light() = default;
  // A light released while the renderer's table still names it (without
  // releaseOrDefer) leaves the table first.
  ~m3g_Light() override;

  // A new light (default, or a copy of `source`) as a counted reference in
  // `out`, or null when its construction failed.
  static void create(m3g_Light** out);
  static void createCopy(const m3g_Light* source, m3g_Light** out);
  // Drops one counted reference to `light`, unless the renderer's light
  // table still lists it: then the drop waits until the table lets the
  // light go (the table holds plain pointers).
  static void releaseOrDefer(m3g_Light* light);
  // Sets GL light `glLight` (GL_LIGHT0 + n) from the light, in its own
  // space: the caller has multiplied the light's transform onto the
  // model-view matrix.
  static void apply(const m3g_Light* light, uint32_t glLight);

  bool isCompatible(const m3g_AnimationTrack* track) const override;
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) override;
  int32_t getClassBits() const override;
  void duplicateImpl(m3g_Object3D** out) override;

  // ARGB; each byte b is stored as b x 257.
  void setColor(int32_t argb);
  int32_t getColor() const;
  void setIntensity(float value) { intensity = value; }
  float getIntensity() const { return intensity; }
  void setMode(int32_t value);
  int32_t getMode() const { return mode; }
  void setAttenuation(float constant, float linear, float quadratic);
  float getConstantAttenuation() const;
  float getLinearAttenuation() const;
  float getQuadraticAttenuation() const;
  void setSpotAngle(float degrees);
  float getSpotAngle() const;
  void setSpotExponent(float exponent);
  float getSpotExponent() const;

  // Red, green, blue, alpha in 16.16, each in [0, 1].
  int32_t color[4] = {0x10000, 0x10000, 0x10000, 0x10000};
  int32_t constantAttenuation = 0x10000;
  int32_t linearAttenuation = 0;
  int32_t quadraticAttenuation = 0;
  float intensity = 1.0f;
  int32_t spotAngle = 45 * 0x10000;
  int32_t spotExponent = 0;
  uint8_t mode = DIRECTIONAL;
  // Set when the light is released while the renderer still lists it.
  uint8_t releasePending = 0;

 protected:
  m3g_Light(const m3g_Light& source);
};
