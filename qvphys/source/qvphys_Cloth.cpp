/*
 * Turns a flat engine mesh into a simulated cloth. init() fits a plane and four corners to one
 * submesh, lays a Bullet patch over them in world coordinates, picks at most 42 patch nodes as
 * bones and weights the mesh vertices against them. After each step sync(true) converts the bones'
 * node positions into offsets from rest and hands them to the skin for upload. Grid point (a, b)
 * is node a + b * m_resolutionA, a numbering that bone selection, pinning, anchoring and the side
 * query share with Bullet's patch, so the stored resolutions must match the patch.
 */
#include "qvphys_Cloth.h"

#include <cmath>
#include <string>

#include <BulletSoftBody/btSoftBodyHelpers.h>

#include "qv_ClassId.h"
#include "qv_Set.h"
#include "qvphys_Exception.h"
#include "qvphys_MeshAccess.h"

namespace qvphys {

namespace {

// Influence of a bone on a vertex: only within one cell along each axis,
// falling with the squared distance over the cell diagonal.
class ClothEstimator : public InfluenceEstimator {
 public:
  // The axes must be unit vectors and at least one cell size nonzero, since getInfluence() divides
  // by the diagonal. The transform is kept by reference and must outlive the estimator.
  ClothEstimator(const btTransform& t, const btVector3& axisA, const btVector3& axisB, float cellA, float cellB)
      : m_t(t),
        m_axisA(axisA),
        m_axisB(axisB),
        m_cellA(cellA),
        m_cellB(cellB),
        m_radius(std::sqrt(cellA * cellA + cellB * cellB)) {}

  // The bone is already in world space, so only the vertex is transformed. With cells 3 and 4 the
  // diagonal is 5: a vertex 3 away along A and 0 along B gets 1 - 0.6 * 0.6 = 0.64, and one at 3
  // and 4 gets 0.
  float getInfluence(const btVector3& bone, const btVector3& vertex) const override {
    const btVector3 d = m_t(vertex) - bone;
    const float a = std::fabs(d.dot(m_axisA));
    const float b = std::fabs(d.dot(m_axisB));
    if (a > m_cellA || b > m_cellB) return 0.0f;
    const float r = std::sqrt(a * a + b * b) / m_radius;
    return 1.0f - r * r;
  }

 private:
  const btTransform& m_t;
  btVector3 m_axisA;
  btVector3 m_axisB;
  float m_cellA;
  float m_cellB;
  float m_radius;
};

// Measures to the endless line through a and b, not to the segment: the cross product's length is
// the distance times |ab|. When a and b coincide it falls back to the distance to a.
float distanceToLine(const btVector3& p, const btVector3& a, const btVector3& b) {
  const btVector3 ab = b - a;
  const float len = ab.length();
  if (len == 0.0f) return (p - a).length();
  return (p - a).cross(ab).length() / len;
}

// Gives null for a mesh that is not a scene node; init() then refuses the null node.
CollObject::NodePtr nodeOfMeshObject(const boost::intrusive_ptr<qv::MeshImpl>& mesh) {
  return isSceneNode(mesh.get()) ? CollObject::NodePtr(mesh.get()) : nullptr;
}

// Fields not set here keep the defaults of ClothInitializer. The shared world info lets a cloth be
// built before any soft world exists.
ClothInitializer defaultInitializer(const boost::intrusive_ptr<qv::MeshImpl>& mesh, int32_t resolutionA,
                                    int32_t resolutionB, float mass) {
  ClothInitializer init;
  init.worldInfo = &defaultSoftBodyWorldInfo();
  init.mesh = mesh;
  init.resolutionA = resolutionA;
  init.resolutionB = resolutionB;
  init.mass = mass;
  return init;
}

// Keeps the patch builder and the skinning arrays to sizes the TV can hold.
constexpr int32_t kMaxClothResolution = 1024;

}  // namespace

// The destructor does not run for an object whose constructor throws, so release() is called here
// before the exception goes on.
Cloth::Cloth(const ClothInitializer& initializer) : SoftBody(nodeOfMeshObject(initializer.mesh), CLOTH) {
  try {
    if (!init(initializer)) release();
  } catch (...) {
    release();
    throw;
  }
}

Cloth::Cloth(const boost::intrusive_ptr<qv::MeshImpl>& mesh, int32_t resolutionA, int32_t resolutionB, float mass)
    : Cloth(defaultInitializer(mesh, resolutionA, resolutionB, mass)) {}

Cloth::~Cloth() {
  release();
  m_restOffsets.clear();
}

bool Cloth::init(const ClothInitializer& in) {
  QVPHYS_REQUIRE(m_node, Exception::NULL_VIEW, "init(): null view pointer");
  // The product is taken in 64 bits so that large resolutions cannot overflow. Two negative values
  // pass this test (-2 * -3 = 6) and are caught by the range check that follows.
  QVPHYS_REQUIRE(int64_t(in.resolutionA) * int64_t(in.resolutionB) > 0, Exception::INVALID_ARGUMENT,
                 "illegal resolution");
  // The patch builder needs two nodes per axis, and a cell is the side over
  // (resolution - 1).
  QVPHYS_REQUIRE(in.resolutionA >= 2 && in.resolutionB >= 2 && in.resolutionA <= kMaxClothResolution &&
                     in.resolutionB <= kMaxClothResolution,
                 Exception::INVALID_ARGUMENT, "illegal resolution");
  // Every bit of the mesh class id must be set; the static_cast below relies on it.
  QVPHYS_REQUIRE((m_node->getO3DType() & qv::O3D_Mesh) == qv::O3D_Mesh, Exception::INVALID_STATE,
                 "init(): base object is not a valid QV mesh");
  const boost::intrusive_ptr<qv::MeshImpl> mesh(static_cast<qv::MeshImpl*>(m_node.get()));
  QVPHYS_REQUIRE(in.submesh >= 0 && in.submesh < mesh->getSubmeshCount(), Exception::INVALID_ARGUMENT,
                 "init(): submesh index out of range");

  std::vector<float> vertices;
  getVertices(mesh, vertices, in.submesh);
  requireFinite(vertices);
  const int32_t n = int32_t(vertices.size() / 3);
  // The plane's middle point is vertex n/2 - 2: with fewer than six
  // vertices it falls before vertex 0 or onto it, and no plane follows.
  QVPHYS_REQUIRE(n >= 6, Exception::INVALID_OBJECT, "init(): not enough vertices to define a plane");
  float box[6];
  getBoundingBox(box, vertices);

  auto vertexAt = [&](int32_t i) {
    return btVector3(vertices[size_t(3 * i)], vertices[size_t(3 * i + 1)], vertices[size_t(3 * i + 2)]);
  };
  const btVector3 p0 = vertexAt(0);
  // Three sample vertices span the plane: for n = 12 they are 0, 4 and 11. If they are collinear
  // the cross product is zero and the build is refused, even if other vertices would span a plane.
  const btVector3 normal = (vertexAt(n / 2 - 2) - p0).cross(vertexAt(n - 1) - p0);
  QVPHYS_REQUIRE(normal.length2() > 0.0f && std::isfinite(normal.length2()), Exception::INVALID_OBJECT,
                 "init(): vertices do not define a plane");
  PlaneEquation plane{p0.x(), p0.y(), p0.z(), normal.x(), normal.y(), normal.z()};

  // Plane coordinates: the two axes other than the normal's dominant one.
  const float ax = std::fabs(normal.x()), ay = std::fabs(normal.y()), az = std::fabs(normal.z());
  // The largest component cannot be zero after the check above, so the plane can be solved for
  // that coordinate. Ties prefer x, then y. A normal of (0, 3, 1) gives solved = 1, with u along x
  // and v along z.
  const int solved = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
  const int uAxis = solved == 0 ? 1 : 0;
  const int vAxis = solved == 2 ? 1 : 2;
  const float cu = (box[uAxis] + box[3 + uAxis]) * 0.5f;
  const float cv = (box[vAxis] + box[3 + vAxis]) * 0.5f;

  // Corners: 0 low-low, 1 high-low, 2 low-high, 3 high-high (u then v).
  float cornerU[4] = {0, 0, 0, 0}, cornerV[4] = {0, 0, 0, 0}, best[4] = {0, 0, 0, 0};
  bool found[4] = {false, false, false, false};
  // Each quadrant around the centre keeps its farthest vertex, the first one on a tie. Vertices
  // exactly on a centre line belong to no quadrant and are skipped. An offset of du = 2, dv = -1
  // gives k = 1, the high-low corner.
  for (int32_t i = 0; i < n; ++i) {
    const float u = vertices[size_t(3 * i + uAxis)], v = vertices[size_t(3 * i + vAxis)];
    const float du = u - cu, dv = v - cv;
    if (du == 0.0f || dv == 0.0f) continue;
    const int k = (du > 0.0f ? 1 : 0) + (dv > 0.0f ? 2 : 0);
    const float d = std::sqrt(du * du + dv * dv);
    if (d > best[k]) {
      best[k] = d;
      cornerU[k] = u;
      cornerV[k] = v;
      found[k] = true;
    }
  }
  QVPHYS_REQUIRE(found[0] && found[1] && found[2] && found[3], Exception::INVALID_OBJECT,
                 "init(): fewer than 4 corners found");

  if (in.rectify) {
    float lowU = 0, highU = 0, lowV = 0, highV = 0;
    for (int k = 0; k < 4; ++k) {
      lowU = std::fmin(lowU, cornerU[k]);
      highU = std::fmax(highU, cornerU[k]);
      lowV = std::fmin(lowV, cornerV[k]);
      highV = std::fmax(highV, cornerV[k]);
    }
    cornerU[0] = cornerU[2] = lowU;
    cornerU[1] = cornerU[3] = highU;
    cornerV[0] = cornerV[1] = lowV;
    cornerV[2] = cornerV[3] = highV;
  }
  // Shifts count in steps of side / resolution, and positive values move a side towards higher u
  // or v. With u from 0 to 10 and resolution 5 the step is 2, so shiftLowA = 1 moves the low side
  // to 2 and shiftHighA = -1 the high side to 8.
  const float stepU = (cornerU[1] - cornerU[0]) / float(in.resolutionA);
  const float stepV = (cornerV[2] - cornerV[0]) / float(in.resolutionB);
  cornerU[0] += stepU * in.shiftLowA;
  cornerU[2] += stepU * in.shiftLowA;
  cornerU[1] += stepU * in.shiftHighA;
  cornerU[3] += stepU * in.shiftHighA;
  cornerV[0] += stepV * in.shiftLowB;
  cornerV[1] += stepV * in.shiftLowB;
  cornerV[2] += stepV * in.shiftHighB;
  cornerV[3] += stepV * in.shiftHighB;

  btTransform t;
  qvphys::getTransform(m_node, t);
  btVector3 corner[4];
  for (int k = 0; k < 4; ++k) {
    // The third coordinate comes from the plane, not from the vertex, so all four corners are
    // coplanar even when the mesh is slightly uneven. The transform then takes them to world
    // space.
    btVector3 c;
    c[uAxis] = cornerU[k];
    c[vAxis] = cornerV[k];
    if (solved == 0) c[0] = plane.getX(c[1], c[2]);
    if (solved == 1) c[1] = plane.getY(c[0], c[2]);
    if (solved == 2) c[2] = plane.getZ(c[0], c[1]);
    c[3] = 0.0f;
    corner[k] = t(c);
  }
  // Cells are measured in world units between neighbouring nodes: a side of 10 with resolution 11
  // gives 1. A zero cell would break the divisions in the estimator.
  const float cellA = (corner[1] - corner[0]).length() / float(in.resolutionA - 1);
  const float cellB = (corner[2] - corner[0]).length() / float(in.resolutionB - 1);
  QVPHYS_REQUIRE(cellA > 0.0f && cellB > 0.0f && std::isfinite(cellA) && std::isfinite(cellB),
                 Exception::INVALID_OBJECT, "init(): vertices do not define a plane");
  m_modelToNode = inverseOf(t);

  btSoftBodyWorldInfo& info = in.worldInfo != nullptr ? *in.worldInfo : defaultSoftBodyWorldInfo();
  // The 0 pins no corner and true adds diagonal links. Bullet numbers the nodes along A first,
  // then B, as index() expects.
  btSoftBody* patch = btSoftBodyHelpers::CreatePatch(info, corner[0], corner[1], corner[2], corner[3], in.resolutionA,
                                                     in.resolutionB, 0, true);
  QVPHYS_REQUIRE(patch, Exception::NULL_MODEL, "init(): null model pointer");
  adoptModel(patch);
  patch->setTotalMass(in.mass, false);
  // Both resolutions must be stored before bonesFromNodes(), which finds its grid points through
  // them.
  m_resolutionA = in.resolutionA;
  m_resolutionB = in.resolutionB;
  m_coordinateSystem.reset(new ClothBarycentricSystem(*this));

  const int32_t bones = bonesFromNodes(patch->m_nodes);
  btAlignedObjectArray<btSoftBody::Node> boneNodes;
  boneNodes.reserve(bones);
  com_Array<SkinAnimator::BonePtr> boneSets;
  boneSets.allocate(bones);
  m_restOffsets.resize(bones);
  for (int32_t i = 0; i < bones; ++i) {
    boneNodes.push_back(patch->m_nodes[m_boneNodes[i]]);
    boneSets[i] = new qv::SetImpl();
    // Only the placement's origin is subtracted, so the offset stays in world axes; sync() applies
    // the inverse rotation later.
    m_restOffsets[i] = boneNodes[i].m_x - t.getOrigin();
  }

  std::vector<float> all;
  getVertices(mesh, all, -1);
  requireFinite(all);
  const size_t count = all.size() / 3;
  std::unique_ptr<bool[]> marks(new bool[count > 0 ? count : 1]());
  // Band widths are in cells: with cellA = 0.5 and fixedBandLowA = 2, vertices closer than 1.0 to
  // the low A edge line are marked and will not deform.
  const float bands[4] = {in.fixedBandLowA, in.fixedBandHighA, in.fixedBandLowB, in.fixedBandHighB};
  if (bands[0] + bands[1] + bands[2] + bands[3] > 0.0f) {
    // Low A: low-low to low-high; high A: high-low to high-high; low B:
    // low-low to high-low; high B: low-high to high-high.
    const int lineFrom[4] = {0, 1, 0, 2};
    const int lineTo[4] = {2, 3, 1, 3};
    const float cell[4] = {cellA, cellA, cellB, cellB};
    for (size_t i = 0; i < count; ++i) {
      const btVector3 w = t(btVector3(all[3 * i], all[3 * i + 1], all[3 * i + 2]));
      for (int s = 0; s < 4 && !marks[i]; ++s) {
        if (bands[s] <= 0.0f) continue;
        if (distanceToLine(w, corner[lineFrom[s]], corner[lineTo[s]]) < cell[s] * bands[s]) marks[i] = true;
      }
    }
  }
  const ClothEstimator estimator(t, (corner[1] - corner[0]).normalized(), (corner[2] - corner[0]).normalized(), cellA,
                                 cellB);
  createSkinningArrays(m_boneIndices, m_boneWeights, boneNodes, all, estimator, marks.get());

  m_skin.reset(new SkinAnimator());
  m_skin->set(mesh, uint32_t(in.submesh), boneSets, m_boneIndices, m_boneWeights);
  // Bullet's soft body deletes its own collision shape, so this wrapper must not.
  m_shape = new CollShape(patch->getCollisionShape(), nullptr, false);
  return true;
}

// A grid of up to 42 nodes, such as 6 by 7, uses each node as a bone. A larger one starts from
// nine landmark points and fills the rest by spacing.
int32_t Cloth::bonesFromNodes(const btAlignedObjectArray<btSoftBody::Node>& nodes) {
  const int32_t count = nodes.size();
  if (count <= kMaxSkinBones) {
    for (int32_t i = 0; i < count; ++i) m_boneNodes[i] = i;
    m_boneCount = count;
    return count;
  }
  // The grid points below index the array through this cloth's grid.
  QVPHYS_REQUIRE(m_resolutionA >= 2 && m_resolutionB >= 2 && int64_t(m_resolutionA) * m_resolutionB <= count,
                 Exception::INVALID_ARGUMENT, "bonesFromNodes(): nodes do not form this cloth's grid");
  const CornerIndex first[9] = {LowALowB,  LowAHighB, HighALowB, HighAHighB, LowAMidB,
                                HighAMidB, MidAHighB, MidALowB,  Center};
  int32_t bones = 0;
  for (CornerIndex c : first) m_boneNodes[bones++] = index(c);
  const btVector3 origin = nodes[index(LowALowB)].m_x;
  const btVector3 dA = nodes[index(HighALowB)].m_x - origin;
  const btVector3 dB = nodes[index(LowAHighB)].m_x - origin;
  const btVector3 axisA = dA.length2() > 0.0f ? dA.normalized() : btVector3(1, 0, 0);
  const btVector3 axisB = dB.length2() > 0.0f ? dB.normalized() : btVector3(0, 1, 0);
  // The axis with the higher resolution gets the finer spacing of a seventh of its side, the other
  // a sixth; a tie favours A.
  float thrA = dA.length() / (m_resolutionA >= m_resolutionB ? 7.0f : 6.0f);
  float thrB = dB.length() / (m_resolutionB > m_resolutionA ? 7.0f : 6.0f);
  // A node joins when it is at least one threshold away, along A or along B, from each bone chosen
  // so far. Each pass shrinks the thresholds by a tenth, so 1.0 becomes 0.9, then 0.81. Ten passes
  // may still end with fewer than 42 bones, hence the returned count.
  for (int pass = 0; pass < 10 && bones < kMaxSkinBones; ++pass) {
    for (int32_t i = 0; i < count && bones < kMaxSkinBones; ++i) {
      const btVector3& p = nodes[i].m_x;
      bool apart = true;
      for (int32_t b = 0; b < bones && apart; ++b) {
        const btVector3 d = p - nodes[m_boneNodes[b]].m_x;
        apart = std::fabs(d.dot(axisA)) >= thrA || std::fabs(d.dot(axisB)) >= thrB;
      }
      if (apart) m_boneNodes[bones++] = i;
    }
    thrA *= 0.9f;
    thrB *= 0.9f;
  }
  m_boneCount = bones;
  return bones;
}

void Cloth::sync(bool toNode) {
  if (!toNode) {
    CollObject::sync(false);
    return;
  }
  btSoftBody* body = model();
  if (body == nullptr || !m_skin) return;
  const btMatrix3x3& m = m_modelToNode.getBasis();
  const btVector3& t = m_modelToNode.getOrigin();
  const float s = m_scaleFactor;
  const com_Array<SkinAnimator::BonePtr>& bones = m_skin->bones();
  for (int32_t i = 0; i < m_boneCount && i < bones.length(); ++i) {
    // At rest the result is zero. With no rotation, placement x = 5 and a node resting at 7, the
    // rest offset is 2 and t is -5: 7 - 2 - 5 = 0, and a node moved to 8 gives 1. Dividing by the
    // scale factor first undoes the scaling of node positions about the world origin.
    const btVector3 d = m * (body->m_nodes[m_boneNodes[i]].m_x / s - m_restOffsets[i]) + t;
    bones[i]->setTranslation(d.x(), d.y(), d.z());
  }
  m_skin->update();
}

// Middles round down: on a 5 by 4 grid Center is 2 + 1 * 5 = 7 and HighAHighB is 4 + 3 * 5 = 19. A
// value that is not exactly one of the nine points, such as a combination of flags, gives -1.
int32_t Cloth::index(uint16_t corner) const {
  const int32_t ha = m_resolutionA - 1, hb = m_resolutionB - 1;
  int32_t a = 0, b = 0;
  switch (corner) {
    case LowALowB: break;
    case HighALowB: a = ha; break;
    case LowAHighB: b = hb; break;
    case HighAHighB: a = ha, b = hb; break;
    case MidALowB: a = ha / 2; break;
    case LowAMidB: b = hb / 2; break;
    case HighAMidB: a = ha, b = hb / 2; break;
    case MidAHighB: a = ha / 2, b = hb; break;
    case Center: a = ha / 2, b = hb / 2; break;
    default: return -1;
  }
  return a + b * m_resolutionA;
}

int32_t Cloth::index(CornerIndex corner) const { return index(uint16_t(corner)); }

// Pins each flagged point by giving its node mass 0, which Bullet treats as immovable.
void Cloth::clip(Corners corners) {
  btSoftBody* body = requireSoftModel("clip");
  const CornerIndex order[9] = {LowALowB, LowAHighB, HighALowB, HighAHighB, MidAHighB,
                                LowAMidB, HighAMidB, MidALowB,  Center};
  for (CornerIndex c : order) {
    if (corners.has(c)) body->setMass(index(c), 0.0f);
  }
}

// Pins whole edges. On a 5 by 4 grid SideHighB covers nodes 15 to 19 and SideHighA nodes 4, 9, 14
// and 19; a corner shared by two sides is simply set twice.
void Cloth::clip(Sides sides) {
  btSoftBody* body = requireSoftModel("clip");
  const int32_t ha = m_resolutionA - 1, hb = m_resolutionB - 1;
  if (sides.has(SideHighB)) {
    for (int32_t a = 0; a <= ha; ++a) body->setMass(a + hb * m_resolutionA, 0.0f);
  }
  if (sides.has(SideLowB)) {
    for (int32_t a = 0; a <= ha; ++a) body->setMass(a, 0.0f);
  }
  if (sides.has(SideLowA)) {
    for (int32_t b = 0; b <= hb; ++b) body->setMass(b * m_resolutionA, 0.0f);
  }
  if (sides.has(SideHighA)) {
    for (int32_t b = 0; b <= hb; ++b) body->setMass(ha + b * m_resolutionA, 0.0f);
  }
}

void Cloth::setAnchor(CornerIndex corner, const boost::intrusive_ptr<RigidBody>& body, bool moveBody) {
  btSoftBody* patch = model();
  QVPHYS_REQUIRE(patch, Exception::INVALID_STATE, "setCornerAnchors(): soft body is not initialized (model is null)");
  QVPHYS_REQUIRE(body && body->model() != nullptr, Exception::INVALID_STATE,
                 "setCornerAnchors(): invalid rigid body specified");
  const int32_t node = index(corner);
  // An unknown corner is ignored without an error, and the rigid body is not moved.
  if (node < 0 || node >= patch->m_nodes.size()) return;
  if (moveBody) {
    // setTranslation multiplies by the body's factor when its flag is set;
    // the node is already in scaled units, so the body lands on it.
    const btVector3& x = patch->m_nodes[node].m_x;
    // With factor 2 and a node at x = 6, the value passed is 3, which setTranslation doubles back
    // to 6.
    body->setTranslation(body->scaleFlag() && body->scaleFactor() != 0.0f ? x / body->scaleFactor() : x);
  }
  // Bullet records the anchor point relative to the body's placement at this moment, so any move
  // must come first. The false keeps collisions between the cloth and the body enabled.
  patch->appendAnchor(node, body->body(), false, 1.0f);
  // Bullet's anchor holds a bare pointer, so the rigid body has to stay alive while the patch is
  // simulated.
  m_anchors.append(body);
}

// Lists only the high B edge, in rising A order: 15 to 19 on a 5 by 4 grid. The output is emptied
// even when there is no grid.
void Cloth::getSideNodes(std::vector<int32_t>& out) const {
  out.clear();
  if (m_resolutionA < 1 || m_resolutionB < 1) return;
  const int32_t b = m_resolutionB - 1;
  for (int32_t a = 0; a < m_resolutionA; ++a) out.push_back(a + b * m_resolutionA);
}

// Leaves the Bullet body to the base class and can be called repeatedly. Without the skin,
// sync(true) does nothing.
void Cloth::release() {
  m_anchors.clear();
  m_skin.reset();
  m_coordinateSystem.reset();
}

// Gives null, not an exception, for a null object or another kind of body.
boost::intrusive_ptr<Cloth> Cloth::upcast(const boost::intrusive_ptr<CollObject>& object) {
  if (!object) return nullptr;
  if (object->type() != btCollisionObject::CO_SOFT_BODY) return nullptr;
  Cloth* cloth = dynamic_cast<Cloth*>(object.get());
  return cloth != nullptr && cloth->kind() == CLOTH ? boost::intrusive_ptr<Cloth>(cloth) : nullptr;
}

}  // namespace qvphys
