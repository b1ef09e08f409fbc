// Bullet's debug-draw interface with brackets around one debug frame and
// around the lines of one object, and a drawer that turns each object's
// lines into one engine line mesh shown under a group node.
#pragma once

#include <vector>

#include <LinearMath/btIDebugDraw.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_Exterior.h"
#include "qv_Mesh.h"
#include "qv_Set.h"

namespace qvphys {

class IQVDebugDraw : public btIDebugDraw {
 public:
  ~IQVDebugDraw() override = default;
  virtual void openScene() = 0;
  virtual void closeScene() = 0;
  virtual void openObject(const btVector3& colour) = 0;
  virtual void closeObject() = 0;
};

class GLESDebugDrawer : public IQVDebugDraw {
 public:
  void openScene() override;
  void closeScene() override;
  void openObject(const btVector3& colour) override;
  void closeObject() override;

  // Every line of an object takes the object's colour.
  void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override;
  void drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColour,
                const btVector3& toColour) override;
  void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance, int lifeTime,
                        const btVector3& colour) override;
  void reportErrorWarning(const char*) override {}
  void draw3dText(const btVector3&, const char*) override {}
  void setDebugMode(int mode) override { debugMode = mode; }
  int getDebugMode() const override { return debugMode; }

  // The opaque ARGB value a mesh's default colour is set from: red, green
  // and blue quantised to 8 bits as trunc(c * 255).
  static int32_t packColour(const btVector3& colour);

  int debugMode = 0;
  // The line meshes of the frame since the last openScene, one per object.
  std::vector<boost::intrusive_ptr<qv::MeshImpl>> meshes;
  std::vector<float> lineVertices;
  // Where the frame's meshes are shown; set by the owner. Without one the
  // meshes are made but shown nowhere.
  boost::intrusive_ptr<qv::SetImpl> group;
  btVector3 color{0.0f, 0.0f, 0.0f};
  boost::intrusive_ptr<qv::ExteriorImpl> appearance;
};

}  // namespace qvphys
