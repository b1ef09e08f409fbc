#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

// Face culling, shading, winding and the lighting and perspective switches
// of a submesh.
class m3g_PolygonMode : public m3g_Object3D {
 public:
  enum : int32_t {
    CULL_BACK = 160,
    CULL_FRONT = 161,
    CULL_NONE = 162,
    SHADE_FLAT = 164,
    SHADE_SMOOTH = 165,
    WINDING_CCW = 168,
    WINDING_CW = 169,
  };
  // Bits of `flags`; bits 0-1 hold the culling (0 back, 1 front, 2 none).
  static constexpr uint8_t CullingBits = 0x03;
  static constexpr uint8_t FlatShading = 0x04;
  static constexpr uint8_t ClockwiseWinding = 0x08;
  static constexpr uint8_t LocalCameraLighting = 0x10;
  static constexpr uint8_t PerspectiveCorrection = 0x20;
  static constexpr uint8_t TwoSidedLighting = 0x40;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_PolygonMode() = default;

  // A polygon mode is shared, never copied: null.
  void duplicateImpl(m3g_Object3D** out) override;

  // The setters store what they are given: only the codes above mean
  // something (culling keeps the low two bits of value - 160).
  void setCulling(int32_t mode);
  int32_t getCulling() const { return CULL_BACK + (flags & CullingBits); }
  void setShading(int32_t mode);
  int32_t getShading() const { return (flags & FlatShading) != 0 ? SHADE_FLAT : SHADE_SMOOTH; }
  void setWinding(int32_t mode);
  int32_t getWinding() const { return (flags & ClockwiseWinding) != 0 ? WINDING_CW : WINDING_CCW; }
  void setLocalCameraLightingEnable(bool enable) { setFlag(LocalCameraLighting, enable); }
  void setPerspectiveCorrectionEnable(bool enable) { setFlag(PerspectiveCorrection, enable); }
  void setTwoSidedLightingEnable(bool enable) { setFlag(TwoSidedLighting, enable); }
  bool isLocalCameraLightingEnabled() const { return (flags & LocalCameraLighting) != 0; }
  bool isPerspectiveCorrectionEnabled() const { return (flags & PerspectiveCorrection) != 0; }
  bool isTwoSidedLightingEnabled() const { return (flags & TwoSidedLighting) != 0; }

  // The GL state of a polygon mode, or of none (back faces culled,
  // smooth, counter-clockwise). Local camera lighting has no GL
  // counterpart.
  static void apply(const m3g_PolygonMode* mode);

  uint8_t flags = 0;

 private:
  void setFlag(uint8_t bit, bool on);
};
