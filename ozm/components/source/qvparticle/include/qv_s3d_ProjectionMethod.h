// The eye cameras of a stereo frame: a projection method moves the one scene
// camera to the left or the right eye for a view and puts it back after the
// frame. Toe-in turns both eyes inwards; off-axis keeps the viewing direction
// and shears the projection. GL thread only, like the view setups that own
// them.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "qv_Camera.h"
#include "qv_Matrix.h"

namespace qv::s3d {

class ProjectionMethod {
 public:
  ProjectionMethod(const ProjectionMethod&) = delete;
  ProjectionMethod& operator=(const ProjectionMethod&) = delete;

  // Once per frame, after the setup saved the camera's state: computes both
  // eyes from the camera as it is now.
  virtual void beginFrame() = 0;
  // After the setup restored the camera's translation and perspective.
  virtual void endFrame() = 0;
  virtual void setLeft() = 0;
  virtual void setRight() = 0;

  void setCamera(const boost::intrusive_ptr<CameraImpl>& camera) { m_camera = camera; }
  const boost::intrusive_ptr<CameraImpl>& getCamera() const { return m_camera; }
  void setStrengthFactor(float factor) { m_strengthFactor = factor; }
  float getStrengthFactor() const { return m_strengthFactor; }

  // Whether the camera's focal distance is used this frame: its flag is set
  // and the distance is a positive finite number. A configuration without a
  // focal distance leaves it at 0 while the flag stays on; the convergence
  // would then divide by zero, so such a camera only gets shifted eyes (and
  // one log line per method).
  bool focalDistanceUsable();

 protected:
  ProjectionMethod() = default;
  // Not virtual: the methods live by value inside their view setup.
  ~ProjectionMethod() = default;

  // The eyes on the camera's right axis R in world space (used as it
  // comes, without normalising): position -+ (separation / 2) * R.
  void eyePositions(float separation, Vector4& left, Vector4& right) const;

  boost::intrusive_ptr<CameraImpl> m_camera;
  float m_strengthFactor = 1.0f;

 private:
  bool m_unusableFocalLogged = false;
};

class ToeInProjectionMethod final : public ProjectionMethod {
 public:
  ToeInProjectionMethod() = default;

  void beginFrame() override;
  void endFrame() override;
  void setLeft() override;
  void setRight() override;

  const Vector4& getLeftPosition() const { return m_leftPosition; }
  const Vector4& getRightPosition() const { return m_rightPosition; }
  const Quat4& getLeftOrientation() const { return m_leftOrientation; }
  const Quat4& getRightOrientation() const { return m_rightOrientation; }

 private:
  Quat4 m_savedOrientation;
  Vector4 m_leftPosition;
  Vector4 m_rightPosition;
  Quat4 m_leftOrientation;
  Quat4 m_rightOrientation;
};

class OffAxisProjectionMethod final : public ProjectionMethod {
 public:
  OffAxisProjectionMethod() = default;

  void beginFrame() override;
  void endFrame() override {}
  void setLeft() override;
  void setRight() override;

  const Vector4& getLeftPosition() const { return m_leftPosition; }
  const Vector4& getRightPosition() const { return m_rightPosition; }

 private:
  // +1 for the left eye, -1 for the right.
  void applyEye(const Vector4& position, float side);

  // Field of view in degrees, aspect, near, far at the start of the frame.
  float m_perspective[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Vector4 m_leftPosition;
  Vector4 m_rightPosition;
};

}  // namespace qv::s3d
