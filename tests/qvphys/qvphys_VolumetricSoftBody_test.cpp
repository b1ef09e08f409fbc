// Closed meshes made soft: welding into nodes, writing the nodes back into
// the mesh, and the bodies that cannot be built.
#include "qvphys_VolumetricSoftBody.h"

#include <gtest/gtest.h>

#include <limits>

#include "qvphys_MeshAccess.h"
#include "qvphys_SoftTestSupport.h"
#include "qvphys_SoftWorld.h"
#include "qvphys_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qvphys::Exception;
using qvphys::VolumetricSoftBody;
using qvphystest::expectPhysFailure;

// A unit cube with 4 vertices per face (24 in all), 2 triangles per face.
intrusive_ptr<qv::MeshImpl> cubeOf24() {
  // Each face has its own four corners, so every corner of the cube occurs three times: 24
  // vertices, 8 distinct positions. All faces are wound alike, with right-hand normals pointing
  // into the cube; the first gives (1,0,0) x (1,1,0) = (0,0,1) at z = 0.
  const float faces[6][4][3] = {
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},
      {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
  };
  std::vector<float> xyz;
  std::vector<int32_t> triangles;
  for (int f = 0; f < 6; ++f) {
    for (int v = 0; v < 4; ++v) xyz.insert(xyz.end(), {faces[f][v][0], faces[f][v][1], faces[f][v][2]});
    const int32_t a = 4 * f;
    // Splits the quad along its first diagonal: face 1 has a = 4 and gives 4,5,6 and 4,6,7. No
    // index is shared between faces, so only equal positions can join them.
    triangles.insert(triangles.end(), {a, a + 1, a + 2, a, a + 2, a + 3});
  }
  return qvphystest::makeSoftMesh(xyz, triangles, nullptr);
}

std::vector<float> meshPositions(const intrusive_ptr<qv::MeshImpl>& mesh) {
  std::vector<float> out;
  qvphys::getVertices(mesh, out, -1);
  return out;
}

TEST(VolumetricBuild, CubeOf24VerticesHasEightNodes) {
  intrusive_ptr<VolumetricSoftBody> body(new VolumetricSoftBody(cubeOf24(), 2.0f));
  // An ASSERT, because the node count and mass below need a model to ask.
  ASSERT_NE(body->model(), nullptr);
  EXPECT_TRUE(body->isValid());
  EXPECT_EQ(body->getNodeCount(), 8);
  // The mass is a float sum over the nodes, hence the tolerance.
  EXPECT_NEAR(body->getTotalMass(), 2.0f, 1e-5f);
}

TEST(VolumetricSync, FallingCubeIsWrittenBackWithCornersTogether) {
  qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
  intrusive_ptr<qvphys::SoftWorld> world(new qvphys::SoftWorld(manager));
  world->init(intrusive_ptr<qv::SceneImpl>(new qv::SceneImpl()), btVector3(0, -10, 0));
  intrusive_ptr<qv::MeshImpl> mesh = cubeOf24();
  intrusive_ptr<VolumetricSoftBody> body(new VolumetricSoftBody(mesh, 1.0f));
  world->addObject(body);
  const std::vector<float> before = meshPositions(mesh);
  // The fixed step equals the frame time, so each call runs one substep and 30 calls make 0.5 s.
  // Nothing here calls sync(), so stepping must write the mesh back by itself. Bullet updates
  // velocity before position, which without drag sums to 10/3600 * 465 = 1.29, inside the 0.1
  // allowed around 1.25.
  for (int i = 0; i < 30; ++i) world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
  const std::vector<float> after = meshPositions(mesh);
  ASSERT_EQ(after.size(), 72u);
  // Free fall for 0.5 s: about 1.25 down, every vertex alike.
  for (size_t v = 0; v < 24; ++v) EXPECT_NEAR(after[3 * v + 1] - before[3 * v + 1], -1.25f, 0.1f) << v;
  // Vertices that started at one corner still share one position.
  for (size_t a = 0; a < 24; ++a) {
    for (size_t b = 0; b < 24; ++b) {
      // Exact comparison is intended: vertices welded into one node are written from that one
      // node, so even a rounding difference would open a crack along an edge.
      const bool together = before[3 * a] == before[3 * b] && before[3 * a + 1] == before[3 * b + 1] &&
                            before[3 * a + 2] == before[3 * b + 2];
      if (!together) continue;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(after[3 * a + k], after[3 * b + k]);
    }
  }
}

TEST(VolumetricSync, ScaledWorldWritesTheRestPositionsBackUnchanged) {
  qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
  intrusive_ptr<qvphys::SoftWorld> world(new qvphys::SoftWorld(manager));
  world->init(intrusive_ptr<qv::SceneImpl>(new qv::SceneImpl()), btVector3(0, 0, 0));
  // Set before the body is added, so addObject() applies the factor to it.
  world->scale(0.01f, true);
  intrusive_ptr<qv::MeshImpl> mesh = cubeOf24();
  mesh->setTranslation(3.0f, 0.0f, 0.0f);
  intrusive_ptr<VolumetricSoftBody> body(new VolumetricSoftBody(mesh, 1.0f));
  world->addObject(body);
  const std::vector<float> before = meshPositions(mesh);
  // No step has run, so the nodes are still at rest and the write-back has to undo what adding
  // did. A factor left in would turn a coordinate of 1 into 0.01, and a translation left in would
  // shift x by 3.
  body->sync(true);
  const std::vector<float> after = meshPositions(mesh);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-5f) << i;
  EXPECT_TRUE(body->scaleFlag());
}

TEST(VolumetricFailures, UnbuildableBodiesAndWrongSyncDirection) {
  // An empty mesh does not throw: the constructor returns a body without a model. The damaged
  // meshes further down do throw.
  intrusive_ptr<VolumetricSoftBody> empty(new VolumetricSoftBody(qvphystest::makeMesh({}), 1.0f));
  EXPECT_FALSE(empty->isValid());
  EXPECT_EQ(empty->model(), nullptr);

  intrusive_ptr<VolumetricSoftBody> body(new VolumetricSoftBody(cubeOf24(), 1.0f));
  expectPhysFailure([&] { body->sync(false); }, Exception::INVALID_OBJECT,
                    "sync(): volumetric soft bodies don't support view-to-model synchronizing");
  // Even a factor of 1 with a false second argument marks the body as scaled.
  body->scale(1.0f, false);
  EXPECT_TRUE(body->scaleFlag());

  // A triangle naming vertex 7 of a mesh with 4.
  intrusive_ptr<qv::MeshImpl> broken =
      qvphystest::makeSoftMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 0, 2, 7}, nullptr);
  // The first triangle is valid and only the second names vertex 7, so every triangle's indices
  // have to be looked at, not just the first's.
  expectPhysFailure([&] { intrusive_ptr<VolumetricSoftBody> b(new VolumetricSoftBody(broken, 1.0f)); },
                    Exception::INVALID_OBJECT, "init(): triangle index outside the mesh's vertices");
  intrusive_ptr<qv::MeshImpl> notANumber = qvphystest::makeSoftMesh(
      {0, 0, 0, 1, 0, 0, 0, 1, 0, std::numeric_limits<float>::quiet_NaN(), 0, 1}, {0, 1, 2, 0, 2, 3}, nullptr);
  // The NaN is the x of vertex 3, the last one; all indices are in range, so this gets past the
  // index check.
  expectPhysFailure([&] { intrusive_ptr<VolumetricSoftBody> b(new VolumetricSoftBody(notANumber, 1.0f)); },
                    Exception::INVALID_OBJECT, "init(): vertex positions are not finite");
  expectPhysFailure(
      [&] { intrusive_ptr<VolumetricSoftBody> b(new VolumetricSoftBody(intrusive_ptr<qv::MeshImpl>(), 1.0f)); },
      Exception::NULL_VIEW, "init(): null view pointer");
  // A view that exists but is no mesh is reported just like a null one.
  expectPhysFailure(
      [&] {
        intrusive_ptr<VolumetricSoftBody> b(
            new VolumetricSoftBody(intrusive_ptr<qvphys::View>(new qvphys::DummyView()), 1.0f));
      },
      Exception::NULL_VIEW, "init(): null view pointer");
}

}  // namespace
