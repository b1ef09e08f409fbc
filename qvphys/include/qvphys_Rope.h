// An elongated engine mesh (a rope, a cable, a chain) as a Bullet rope: the
// mesh's two ends are found, a rope of the chosen resolution joins them,
// every rope node is a bone and the mesh follows the bones by GPU skinning.
// Rope nodes can be pinned and attached to rigid bodies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <BulletSoftBody/btSoftBody.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_Mesh.h"
#include "qvphys_RigidBody.h"
#include "qvphys_SkinAnimator.h"
#include "qvphys_SoftBody.h"

namespace qvphys {

struct RopeInitializer {
  // From SoftWorld::info; null means the shared default information.
  btSoftBodyWorldInfo* worldInfo = nullptr;
  boost::intrusive_ptr<qv::MeshImpl> mesh;
  int32_t submesh = 0;
  // The rope gets resolution + 2 nodes, one bone each. Above 42 is
  // refused; 41 and 42 are lowered to 40 (the skinning program holds 42
  // offsets); below 2 is refused.
  int32_t resolution = 0;
};

class Rope : public SoftBody {
 public:
  enum Align : int32_t { NodeToBody = 1, BodyToNode = 2 };
  // The highest resolution whose nodes all fit the skinning program.
  static constexpr int32_t kMaxResolution = kMaxSkinBones - 2;

  explicit Rope(const RopeInitializer& initializer);
  Rope(const boost::intrusive_ptr<qv::MeshImpl>& mesh, int32_t resolution);
  ~Rope() override;

  void sync(bool toNode) override;

  bool init(const RopeInitializer& initializer);
  // Pins each listed node (count node indices follow as ints).
  void clip(int32_t count, ...);
  void attach(int32_t node, const boost::intrusive_ptr<RigidBody>& body, Align align, bool disableCollision,
              float influence);
  void cleanup();

  static boost::intrusive_ptr<Rope> upcast(CollObject* object);

  const SkinAnimator* skinAnimator() const { return m_skin.get(); }
  const std::vector<boost::intrusive_ptr<RigidBody>>& attachedBodies() const { return m_attached; }
  // The two ends the search found, in mesh coordinates: the rope runs from
  // the mean of the cap around endB to the mean of the cap around endA.
  const btVector3& endA() const { return m_endA; }
  const btVector3& endB() const { return m_endB; }

 private:
  std::unique_ptr<SkinAnimator> m_skin;
  btAlignedObjectArray<btVector3> m_restOffsets;
  btTransform m_ropeModelToNode = btTransform::getIdentity();
  std::vector<boost::intrusive_ptr<RigidBody>> m_attached;
  btVector3 m_endA{0, 0, 0};
  btVector3 m_endB{0, 0, 0};
};

}  // namespace qvphys
