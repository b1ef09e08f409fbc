/*
 * Builds and animates a camera's projection. Each setter records the type and writes a 16.16
 * matrix in column-major order; the perspective and parallel setters also keep the float
 * parameters. Animation changes one of those parameters and runs the matching setter again, so
 * matrix and parameters move together. A generic projection has no parameters to animate, and its
 * matrix can only be replaced as a whole.
 */
#include "m3g/m3g_Camera.h"

#include <cmath>
#include <cstring>

#include "common/com_Cast.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Fixed.h"

namespace {

// Pi / 360: turns a full angle in degrees into half that angle in radians, as the tangent below
// needs.
constexpr float HalfDegree = 0.008726646f;

void setIdentityFixed(int32_t m[16]) {
  std::memset(m, 0, sizeof(int32_t) * 16);
  m[0] = m[5] = m[10] = m[15] = 0x10000;
}

}  // namespace

com_ClassInfo* m3g_Camera::getClassInfo() { return com_ClassInfo::define<m3g_Camera, m3g_Node>("m3g_Camera"); }

com_ClassInfo* m3g_Camera::getClass() const { return getClassInfo(); }

m3g_Camera::m3g_Camera() { setIdentityFixed(projection); }

// The matrix is copied rather than rebuilt, since a generic one cannot be derived from the
// parameters.
m3g_Camera::m3g_Camera(const m3g_Camera& source)
    : m3g_Node(source),
      fieldOfView(source.fieldOfView),
      aspect(source.aspect),
      nearPlane(source.nearPlane),
      farPlane(source.farPlane),
      projectionType(source.projectionType) {
  std::memcpy(projection, source.projection, sizeof projection);
}

void m3g_Camera::setPerspective(float fovy, float aspectRatio, float nearDistance, float farDistance) {
  projectionType = PERSPECTIVE;
  fieldOfView = fovy;
  aspect = aspectRatio;
  nearPlane = nearDistance;
  farPlane = farDistance;
  // Equal planes would divide by zero below. The parameters and type are already stored, but the
  // matrix keeps its earlier values.
  if (farDistance == nearDistance) return;
  const float f = std::tan(fovy * HalfDegree);
  const float depth = farDistance - nearDistance;
  std::memset(projection, 0, sizeof projection);
  // For fovy 90 and aspect 2, f is 1: element 0 becomes 0.5 (0x8000) and element 5 becomes 1.0
  // (0x10000).
  projection[0] = m3g_toFixedSaturated(1.0f / (aspectRatio * f));
  projection[5] = m3g_toFixedSaturated(1.0f / f);
  projection[10] = m3g_toFixedSaturated(-(nearDistance + farDistance) / depth);
  projection[11] = m3g_toFixedSaturated(-1.0f);
  // For near 1 and far 3, depth is 2, which gives -2 in element 10 and -3 in element 14.
  projection[14] = m3g_toFixedSaturated(nearDistance * (-2.0f * farDistance) / depth);
}

void m3g_Camera::setParallel(float height, float aspectRatio, float nearDistance, float farDistance) {
  projectionType = PARALLEL;
  fieldOfView = height;
  aspect = aspectRatio;
  nearPlane = nearDistance;
  farPlane = farDistance;
  // Each of these would make a divisor below zero; as with perspective, only the matrix is left
  // unchanged.
  if (farDistance == nearDistance || height == 0.0f || aspectRatio == 0.0f) return;
  const float depth = farDistance - nearDistance;
  std::memset(projection, 0, sizeof projection);
  projection[0] = m3g_toFixedSaturated(2.0f / (aspectRatio * height));
  projection[5] = m3g_toFixedSaturated(2.0f / height);
  projection[10] = m3g_toFixedSaturated(-2.0f / depth);
  projection[14] = m3g_toFixedSaturated(-(nearDistance + farDistance) / depth);
  projection[15] = 0x10000;
}

// Goes through the shared column-major buffer, so the rows of the transform become columns. The
// float parameters keep their old values, and getProjectionParams does not report them for this
// type.
void m3g_Camera::setGeneric(const m3g_Transform& transform) {
  projectionType = GENERIC;
  float* columns = m3g_Transform::columnMajorBuffer();
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) columns[4 * c + row] = transform.m[4 * row + c];
  for (int i = 0; i < 16; ++i) projection[i] = m3g_toFixedSaturated(columns[i]);
}

int32_t m3g_Camera::getProjection(m3g_Transform* out) const {
  if (out != nullptr) {
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(projection[i]) / 65536.0f;
    out->set(values);
    // The values were loaded in column order into a row-major transform, so the transpose puts
    // each element in its place.
    out->transpose();
  }
  return projectionType;
}

int32_t m3g_Camera::getProjectionParams(float* out) const {
  if (out != nullptr && projectionType != GENERIC) {
    out[0] = fieldOfView;
    out[1] = aspect;
    out[2] = nearPlane;
    out[3] = farPlane;
  }
  return projectionType;
}

bool m3g_Camera::isCompatible(const m3g_AnimationTrack* track) const {
  switch (track->targetProperty) {
    case m3g_FAR_DISTANCE:
    case m3g_FIELD_OF_VIEW:
    case m3g_NEAR_DISTANCE: return true;
    default: return m3g_Node::isCompatible(track);
  }
}

void m3g_Camera::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  const bool projectionProperty =
      property == m3g_FIELD_OF_VIEW || property == m3g_NEAR_DISTANCE || property == m3g_FAR_DISTANCE;
  // A projection property on a generic camera goes to the node like any other property, because
  // there is nothing to rebuild from.
  if (projectionType == GENERIC || !projectionProperty) {
    m3g_Node::updateProperty(property, values, componentCount, handled);
    return;
  }
  *handled = 1;
  const bool perspective = projectionType == PERSPECTIVE;
  float v = values[0];
  float fovy = fieldOfView;
  float nearDistance = nearPlane;
  float farDistance = farPlane;
  // A parallel projection may have planes behind the camera, so negative distances are kept there;
  // its height and all perspective values stop at 0.
  if (v < 0.0f && (perspective || property == m3g_FIELD_OF_VIEW)) v = 0.0f;
  if (property == m3g_FIELD_OF_VIEW) {
    if (perspective && v > 180.0f) v = 180.0f;
    fovy = v;
  } else if (property == m3g_NEAR_DISTANCE) {
    nearDistance = v;
  } else {
    farDistance = v;
  }
  // The values not animated come from the stored parameters, so several tracks can each change one
  // of them in turn.
  if (perspective)
    setPerspective(fovy, aspect, nearDistance, farDistance);
  else
    setParallel(fovy, aspect, nearDistance, farDistance);
}

void m3g_Camera::dump(int32_t indent, int32_t /*scopeMask*/, bool /*onlyEnabled*/) { dumpAs(indent, "O3D_CAMERA"); }

int32_t m3g_Camera::getClassBits() const { return m3g_BITS_CAMERA; }

void m3g_Camera::duplicateImpl(m3g_Object3D** out) { adoptCopy(new m3g_Camera(*this), out); }
