// The polygon-mode state of an appearance: culling, winding, shading and
// lighting flags, line width. M3G constants at the interface.
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

class PolygonSettingsImpl : public QVBaseImpl {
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
  // Flag bits; bits 0-1 hold the culling (0 back, 1 front, 2 none).
  enum : uint8_t {
    CULLING_MASK = 0x03,
    FLAT_SHADING = 0x04,
    CLOCKWISE_FRONT = 0x08,
    LOCAL_CAMERA_LIGHTING = 0x10,
    PERSPECTIVE_CORRECTION = 0x20,
    TWO_SIDED_LIGHTING = 0x40,
  };

  PolygonSettingsImpl();
  // Copies line width and flags; the change counter starts at 0.
  explicit PolygonSettingsImpl(const PolygonSettingsImpl* source);
  ~PolygonSettingsImpl() override;

  int32_t getO3DType() const override { return O3D_PolygonSettings; }

  void setCulling(int32_t culling);
  void setShading(int32_t shading);
  void setWinding(int32_t winding);
  void setTwoSidedLightingEnable(bool enable);
  void setLocalCameraLightingEnable(bool enable);
  void setPerspectiveCorrectionEnable(bool enable);
  void setLineWidth(float width);

  // The M3G values back.
  int32_t getCulling() const { return CULL_BACK + (m_flags & CULLING_MASK); }
  int32_t getShading() const { return (m_flags & FLAT_SHADING) ? SHADE_FLAT : SHADE_SMOOTH; }
  int32_t getWinding() const { return (m_flags & CLOCKWISE_FRONT) ? WINDING_CW : WINDING_CCW; }
  bool isTwoSidedLightingEnabled() const { return (m_flags & TWO_SIDED_LIGHTING) != 0; }
  bool isLocalCameraLightingEnabled() const { return (m_flags & LOCAL_CAMERA_LIGHTING) != 0; }
  bool isPerspectiveCorrectionEnabled() const { return (m_flags & PERSPECTIVE_CORRECTION) != 0; }
  float getLineWidth() const { return m_lineWidth; }
  uint8_t getFlags() const { return m_flags; }
  int32_t getChangeCounter() const { return m_changeCounter; }
  // The state cache's identity of this object: never shared with another,
  // unlike its address once it is freed.
  uint32_t getSerial() const { return m_serial; }

 private:
  void setFlag(uint8_t flag, bool on);

  float m_lineWidth = 1.0f;
  uint8_t m_flags = 0;
  int32_t m_changeCounter = 0;
  uint32_t m_serial;
};

}  // namespace qv
