/*
 * Keeps the polygon drawing options packed in one byte of flags, with the line width beside it.
 * Most setters go through setFlag; culling needs more than one bit and is written directly. Each
 * accepted call moves the change counter, even when the value stays the same.
 */
#include "qv_PolygonSettings.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_StateSerial.h"

namespace qv {

static const DuplicatorRegistration g_polygonDuplicator(O3D_PolygonSettings, &copyObject<PolygonSettingsImpl>);

PolygonSettingsImpl::PolygonSettingsImpl() : m_serial(nextStateSerial()) {}

// The copy gets a serial of its own.
PolygonSettingsImpl::PolygonSettingsImpl(const PolygonSettingsImpl* source)
    : QVBaseImpl(source), m_lineWidth(source->m_lineWidth), m_flags(source->m_flags), m_serial(nextStateSerial()) {}

PolygonSettingsImpl::~PolygonSettingsImpl() = default;

void PolygonSettingsImpl::setFlag(uint8_t flag, bool on) {
  // The operators promote to int, so the result is cast back to the byte.
  m_flags = on ? uint8_t(m_flags | flag) : uint8_t(m_flags & ~flag);
  ++m_changeCounter;
}

void PolygonSettingsImpl::setCulling(int32_t culling) {
  QV_REQUIRE(culling >= CULL_BACK && culling <= CULL_NONE, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  // Stores the distance from CULL_BACK, so CULL_BACK itself becomes 0 and the next constant 1.
  // This relies on the culling constants being consecutive and on CULLING_MASK covering the lowest
  // bits.
  m_flags = uint8_t((m_flags & ~CULLING_MASK) | (culling - CULL_BACK));
  ++m_changeCounter;
}

void PolygonSettingsImpl::setShading(int32_t shading) {
  QV_REQUIRE(shading == SHADE_FLAT || shading == SHADE_SMOOTH, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  // Smooth shading is the cleared bit, just as counter-clockwise winding is in setWinding.
  setFlag(FLAT_SHADING, shading == SHADE_FLAT);
}

void PolygonSettingsImpl::setWinding(int32_t winding) {
  QV_REQUIRE(winding == WINDING_CCW || winding == WINDING_CW, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  setFlag(CLOCKWISE_FRONT, winding == WINDING_CW);
}

void PolygonSettingsImpl::setTwoSidedLightingEnable(bool enable) { setFlag(TWO_SIDED_LIGHTING, enable); }

void PolygonSettingsImpl::setLocalCameraLightingEnable(bool enable) { setFlag(LOCAL_CAMERA_LIGHTING, enable); }

void PolygonSettingsImpl::setPerspectiveCorrectionEnable(bool enable) { setFlag(PERSPECTIVE_CORRECTION, enable); }

void PolygonSettingsImpl::setLineWidth(float width) {
  // NaN is refused as well.
  QV_REQUIRE(width > 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("width <= 0"));
  m_lineWidth = width;
  ++m_changeCounter;
}

}  // namespace qv
