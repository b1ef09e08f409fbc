// The camera node: a scene node that looks down its -z axis with a
// generic, parallel, perspective or screen projection, plus the stereo
// settings the stereo views read.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_Matrix.h"
#include "qv_MemoryObject.h"
#include "qv_SceneNode.h"

namespace qv {

struct ICamera {
  enum : int32_t {
    GENERIC = 48,
    PARALLEL = 49,
    PERSPECTIVE = 50,
    SCREEN = 51,
  };
};

class CameraImpl : public SceneNodeImpl {
 public:
  CameraImpl();
  explicit CameraImpl(const CameraImpl* source);

  int32_t getO3DType() const override { return O3D_Camera; }
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;

  // Unless skipCheck: fovy in (0, 180) and the rest above 0, else type 2.
  // With near equal to far the matrix keeps its previous contents.
  void setPerspective(float fovy, float aspectRatio, float fNear, float fFar, bool skipCheck = false);
  // Unless skipCheck: height and aspect above 0, else type 2.
  void setParallel(float height, float aspectRatio, float fNear, float fFar, bool skipCheck = false);
  // Maps the rectangle's left edge to x -1, right to +1, its edge at y to
  // y -1 and the one at y + height to +1. Width or height not above 0:
  // type 2.
  void setScreen(float x, float y, float width, float height);
  // Null: type 6. Near and far are kept.
  void setGeneric(const boost::intrusive_ptr<MatrixImpl>& transform);
  // 16 floats in the storage order of MatrixBase.
  void setGeneric(const float* columnMajor);

  // Near equal to far: type 5. With a transform, it receives the matrix.
  int32_t getProjection(MatrixBase* transform) const;
  // Field of view (or height), aspect, near, far; nothing for GENERIC. A
  // buffer shorter than 4: type 2.
  int32_t getProjection(m3g_MemBuffer<float>& params) const;
  void getPerspective(float& fovy, float& aspectRatio, float& fNear, float& fFar) const;
  int32_t getProjectionType() const { return m_projectionType; }
  float getNear() const { return m_near; }
  float getFar() const { return m_far; }
  const float* getProjectionMatrix() const { return m_projection; }

  // Stereo settings: stored for the stereo views, unused by the camera.
  void setEyeSeparation(float separation) { m_eyeSeparation = separation; }
  float getEyeSeparation() const { return m_eyeSeparation; }
  void setFocalDistance(float distance) { m_focalDistance = distance; }
  float getFocalDistance() const { return m_focalDistance; }
  void setFocalDistanceUsed(bool used) { m_focalDistanceUsed = used; }
  bool isFocalDistanceUsed() const { return m_focalDistanceUsed; }

 private:
  void computePerspective();
  void computeParallel();

  // Column-major, element (r, c) at 4c + r.
  float m_projection[16];
  float m_fovy = 2.0f;
  float m_aspectRatio = 1.0f;
  float m_near = -1.0f;
  float m_far = 1.0f;
  uint8_t m_projectionType = ICamera::GENERIC;
  float m_eyeSeparation = 0.0f;
  float m_focalDistance = 0.0f;
  bool m_focalDistanceUsed = false;
};

}  // namespace qv
