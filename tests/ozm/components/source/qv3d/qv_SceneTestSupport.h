// Shared helpers of the scene-graph tests: the scene version, a pickable
// probe node, a stand-in skinned mesh and point checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qv_Matrix.h"
#include "qv_RayIntersection.h"
#include "qv_Scene.h"
#include "qv_SceneNode.h"
#include "qv_Set.h"
#include "qv_TestSupport.h"

namespace qvtest {

inline int32_t sceneVersion() { return qv::SceneImpl::g_globalVer.load(); }

template <class T, class... Args>
intrusive_ptr<T> make(Args&&... args) {
  return qv::makeObject<T>(std::forward<Args>(args)...);
}

// A node that a pick always hits at a fixed distance: it keeps the ray it
// was given and fills the record as a mesh would.
class HitNode : public qv::SceneNodeImpl {
 public:
  explicit HitNode(float hitDistance = 0.5f) : m_hitDistance(hitDistance) {}
  bool rayIntersect(float& distance, const float* ray, qv::RayIntersectionImpl* intersection, const qv::MatrixBase*,
                    float, float, qv::CameraImpl* camera) override {
    ++tests;
    seenRay.assign(ray, ray + 8);
    seenCamera = camera;
    if (intersection == nullptr) return true;
    if (!(m_hitDistance < distance)) return false;
    distance = m_hitDistance;
    intersection->fill(m_hitDistance, nullptr, nullptr, 0, this, m_hitDistance, nullptr);
    return true;
  }
  int tests = 0;
  std::vector<float> seenRay;
  qv::CameraImpl* seenCamera = nullptr;

 private:
  float m_hitDistance;
};

// Stands in for a skinned mesh: a node of that class id that holds a
// skeleton root as its child.
class FakeSkinnedMesh : public qv::SceneNodeImpl {
 public:
  ~FakeSkinnedMesh() override { unlinkSkeleton(m_skeleton.get(), this); }
  int32_t getO3DType() const override { return qv::O3D_SkinnedMesh; }
  void attach(const intrusive_ptr<qv::SceneNodeImpl>& skeleton) {
    m_skeleton = skeleton;
    linkSkeleton(skeleton.get(), this);
  }

 private:
  intrusive_ptr<qv::SceneNodeImpl> m_skeleton;
};

inline void expectPoint(const qv::MatrixBase& m, float x, float y, float z, float ex, float ey, float ez,
                        float tolerance = 1e-4f) {
  float w = 1.0f;
  m.transform(x, y, z, w);
  EXPECT_NEAR(x / w, ex, tolerance);
  EXPECT_NEAR(y / w, ey, tolerance);
  EXPECT_NEAR(z / w, ez, tolerance);
}

}  // namespace qvtest
