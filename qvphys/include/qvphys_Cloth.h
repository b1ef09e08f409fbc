// A roughly flat engine mesh as a Bullet cloth patch: a plane is fitted to
// the mesh, its four outermost corners span a patch of the chosen
// resolution, up to 42 patch nodes become bones, and the mesh follows them
// by GPU skinning. Nodes are pinned by named grid points or whole sides;
// grid points can be anchored to rigid bodies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <BulletSoftBody/btSoftBody.h>
#include <boost/intrusive_ptr.hpp>

#include "ozm_Vector.h"
#include "qv_Mesh.h"
#include "qvphys_GhostObject.h"
#include "qvphys_RigidBody.h"
#include "qvphys_SkinAnimator.h"
#include "qvphys_SoftBody.h"

namespace qvphys {

struct ClothInitializer {
  // From SoftWorld::info; null means the shared default information.
  btSoftBodyWorldInfo* worldInfo = nullptr;
  boost::intrusive_ptr<qv::MeshImpl> mesh;
  int32_t submesh = 0;
  int32_t resolutionA = 0;
  int32_t resolutionB = 0;
  float mass = 1.0f;
  // Moves of the rectangle's sides, in cells; positive towards +u or +v.
  float shiftLowA = 0.0f;
  float shiftHighA = 0.0f;
  float shiftLowB = 0.0f;
  float shiftHighB = 0.0f;
  // Forces the corners into an axis-aligned rectangle that holds u = v = 0.
  bool rectify = false;
  // Widths, in cells, of the bands along the sides whose vertices get no
  // bone influence; 0 switches a band off.
  float fixedBandLowA = 0.0f;
  float fixedBandHighA = 0.0f;
  float fixedBandLowB = 0.0f;
  float fixedBandHighB = 0.0f;
};

// A point of a plane that solves the plane for one coordinate.
struct PlaneEquation {
  float px = 0, py = 0, pz = 0;
  float nx = 0, ny = 0, nz = 0;
  float getX(float y, float z) const { return px - ((z - pz) * nz + (y - py) * ny) / nx; }
  float getY(float x, float z) const { return py - ((z - pz) * nz + (x - px) * nx) / ny; }
  float getZ(float x, float y) const { return pz - ((y - py) * ny + (x - px) * nx) / nz; }
};

class Cloth : public SoftBody {
 public:
  enum CornerIndex : uint16_t {
    LowALowB = 1,
    HighALowB = 2,
    LowAHighB = 4,
    HighAHighB = 8,
    MidALowB = 16,
    LowAMidB = 32,
    HighAMidB = 64,
    MidAHighB = 128,
    Center = 256,
  };
  enum Side : uint16_t { SideHighB = 1, SideLowA = 2, SideHighA = 4, SideLowB = 8 };
  typedef FlagSet<CornerIndex, uint16_t> Corners;
  typedef FlagSet<Side, uint16_t> Sides;

  class ClothBarycentricSystem : public IBarycentricSystem {
   public:
    explicit ClothBarycentricSystem(const Cloth& cloth) : m_cloth(cloth) {}
    int32_t minA() const override { return 0; }
    int32_t minB() const override { return 0; }
    int32_t maxA() const override { return m_cloth.m_resolutionA - 1; }
    int32_t maxB() const override { return m_cloth.m_resolutionB - 1; }
    int32_t index(int32_t a, int32_t b) const override { return a + b * m_cloth.m_resolutionA; }

   private:
    const Cloth& m_cloth;
  };

  // Builds everything; a failed build releases what it made and rethrows.
  explicit Cloth(const ClothInitializer& initializer);
  // Submesh 0, no shifts, no rectify, no bands, the shared default world
  // information.
  Cloth(const boost::intrusive_ptr<qv::MeshImpl>& mesh, int32_t resolutionA, int32_t resolutionB, float mass);
  ~Cloth() override;

  // true: bones follow their nodes and the offsets are uploaded; false:
  // the collision object's own sync.
  void sync(bool toNode) override;
  const IBarycentricSystem* coordinateSystem() const override { return m_coordinateSystem.get(); }

  bool init(const ClothInitializer& initializer);
  void clip(Corners corners);
  void clip(Sides sides);
  void setAnchor(CornerIndex corner, const boost::intrusive_ptr<RigidBody>& body, bool moveBody);
  // -1 for anything but a single grid point.
  int32_t index(CornerIndex corner) const;
  int32_t index(uint16_t corner) const;
  void getSideNodes(std::vector<int32_t>& out) const;
  // Chooses the bone nodes (at most 42) and returns their count.
  int32_t bonesFromNodes(const btAlignedObjectArray<btSoftBody::Node>& nodes);
  void release();

  static boost::intrusive_ptr<Cloth> upcast(const boost::intrusive_ptr<CollObject>& object);

  int32_t resolutionA() const { return m_resolutionA; }
  int32_t resolutionB() const { return m_resolutionB; }
  int32_t boneCount() const { return m_boneCount; }
  const int32_t* boneNodes() const { return m_boneNodes; }
  const SkinAnimator* skinAnimator() const { return m_skin.get(); }
  const boost::intrusive_ptr<qv::VertexArrayImpl>& boneIndices() const { return m_boneIndices; }
  const boost::intrusive_ptr<qv::VertexArrayImpl>& boneWeights() const { return m_boneWeights; }

 private:
  std::unique_ptr<SkinAnimator> m_skin;
  btAlignedObjectArray<btVector3> m_restOffsets;
  ozm_Vector<boost::intrusive_ptr<RigidBody>> m_anchors;
  int32_t m_resolutionA = 0;
  int32_t m_resolutionB = 0;
  std::unique_ptr<ClothBarycentricSystem> m_coordinateSystem;
  int32_t m_boneNodes[kMaxSkinBones] = {};
  int32_t m_boneCount = 0;
  // Kept so tests and tools can read what the mesh was given.
  boost::intrusive_ptr<qv::VertexArrayImpl> m_boneIndices;
  boost::intrusive_ptr<qv::VertexArrayImpl> m_boneWeights;
};

}  // namespace qvphys
