// Ropes from elongated meshes: the end search, the resolution limits, the
// hang under gravity from a pinned end, attachments and the skinning.
#include "qvphys_Rope.h"

#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "qvphys_Cloth.h"
#include "qvphys_SoftTestSupport.h"
#include "qvphys_SoftWorld.h"
#include "qvphys_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qvphys::Exception;
using qvphys::Rope;
using qvphystest::expectPhysFailure;

// A strip along x from -1 to 1, 0.1 wide in y: 21 pairs of vertices.
intrusive_ptr<qv::MeshImpl> stripMesh() {
  std::vector<float> xyz;
  for (int i = 0; i <= 20; ++i) {
    const float x = -1.0f + 0.1f * float(i);
    xyz.insert(xyz.end(), {x, -0.05f, 0.0f, x, 0.05f, 0.0f});
  }
  std::vector<int32_t> triangles;
  for (int32_t i = 0; i < 20; ++i) {
    // Vertex a is the lower left corner of cell i, a + 1 the one above it, a + 2 and a + 3 the
    // next column. Both triangles run counter-clockwise seen from +z, which agrees with the
    // normals makeSoftMesh gives.
    const int32_t a = 2 * i;
    triangles.insert(triangles.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
  }
  return qvphystest::makeSoftMesh(xyz, triangles, qvphystest::texturedAppearance());
}

TEST(RopeEnds, StraightStripEndsAtItsExtremities) {
  intrusive_ptr<Rope> rope(new Rope(stripMesh(), 10));
  ASSERT_NE(rope->model(), nullptr);
  // Which extremity becomes end A is left open, hence the absolute values; the opposite signs
  // checked below make sure the two ends are not the same one.
  EXPECT_NEAR(std::fabs(rope->endA().x()), 1.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(rope->endB().x()), 1.0f, 1e-6f);
  EXPECT_NEAR(rope->endA().x(), -rope->endB().x(), 1e-6f);
  // resolution + 2 nodes between the two cap means (x = +-1, y = 0).
  const btSoftBody* body = rope->model();
  ASSERT_EQ(body->m_nodes.size(), 12);
  // Nodes run from end B (node 0) to end A (the last node). A cap's y is the mean of -0.05 and
  // 0.05, so 0. There is one bone for each node.
  EXPECT_NEAR(body->m_nodes[0].m_x.x(), rope->endB().x(), 1e-5f);
  EXPECT_NEAR(body->m_nodes[0].m_x.y(), 0.0f, 1e-5f);
  EXPECT_NEAR(body->m_nodes[11].m_x.x(), rope->endA().x(), 1e-5f);
  EXPECT_EQ(rope->skinAnimator()->bones().length(), 12);
}

TEST(RopeHang, PinnedEndHoldsAndTheFreeEndFalls) {
  qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
  intrusive_ptr<qvphys::SoftWorld> world(new qvphys::SoftWorld(manager));
  world->init(intrusive_ptr<qv::SceneImpl>(new qv::SceneImpl()), btVector3(0, -10, 0));
  qvphys::RopeInitializer in;
  // The initializer takes the address of the world's own info, so the world has to exist before
  // the rope and outlive its use of it.
  in.worldInfo = &world->info();
  in.mesh = stripMesh();
  in.resolution = 8;
  intrusive_ptr<Rope> rope(new Rope(in));
  rope->clip(1, 0);
  world->addObject(rope);
  const btSoftBody* body = rope->model();
  // Both start positions are copies, not references into m_nodes, since stepping the world
  // overwrites the nodes.
  const btVector3 pinned = body->m_nodes[0].m_x;
  const int last = body->m_nodes.size() - 1;
  const btVector3 lastStart = body->m_nodes[last].m_x;
  // Sixty calls of one fixed step of 1/60 s simulate one second. The strip starts level at y = 0,
  // so the end has time to drop well past -0.5.
  for (int i = 0; i < 60; ++i) world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
  EXPECT_EQ(body->m_nodes[0].m_x, pinned);
  EXPECT_LT(body->m_nodes[last].m_x.y(), -0.5f);
  // The free end hangs below the pinned one, at most a rope's length away.
  EXPECT_LT((body->m_nodes[last].m_x - pinned).length(), 2.0f * 1.05f);
  // The bones followed: the last bone's offset is its node's move.
  float x, y, z;
  // Bone and node share an index, and a bone holds the move since the start, not a position; hence
  // the subtraction of lastStart.
  rope->skinAnimator()->bones()[last]->getTranslation(&x, &y, &z);
  EXPECT_NEAR(x, body->m_nodes[last].m_x.x() - lastStart.x(), 1e-5f);
  EXPECT_NEAR(y, body->m_nodes[last].m_x.y() - lastStart.y(), 1e-5f);
}

TEST(RopeResolution, LimitsAreCheckedAndFortyOneIsLowered) {
  expectPhysFailure([] { intrusive_ptr<Rope> r(new Rope(stripMesh(), 43)); }, Exception::INVALID_ARGUMENT,
                    "Specified resulution is too large");
  expectPhysFailure([] { intrusive_ptr<Rope> r(new Rope(stripMesh(), 1)); }, Exception::INVALID_ARGUMENT,
                    "Specified resolution is too small");
  // Resolution 40 gives 40 + 2 = 42 nodes, as many as createSkinningArrays() accepts as bones. 41
  // and 42 would need 43 and 44 nodes, so they too end up with 42, while 43 is refused outright.
  for (int32_t resolution : {40, 41, 42}) {
    intrusive_ptr<Rope> rope(new Rope(stripMesh(), resolution));
    EXPECT_EQ(rope->getNodeCount(), 42) << resolution;
    EXPECT_EQ(rope->skinAnimator()->bones().length(), 42);
  }
  expectPhysFailure([] { intrusive_ptr<Rope> r(new Rope(nullptr, 5)); }, Exception::INVALID_ARGUMENT,
                    "getVertices(): null mesh pointer");
}

TEST(RopeAttach, BodyToNodeMovesTheBodyAndASecondAttachReplacesIt) {
  intrusive_ptr<Rope> rope(new Rope(stripMesh(), 6));
  auto makeBody = [] {
    qvphys::CollShape::Ptr shape(new qvphys::CollShape(new btSphereShape(0.1f), nullptr, true));
    return intrusive_ptr<qvphys::RigidBody>(
        new qvphys::RigidBody(qvphys::CollObject::NodePtr(qvphystest::makeCentredBox(1, 1, 1)), shape, 1.0f));
  };
  intrusive_ptr<qvphys::RigidBody> first = makeBody(), second = makeBody();
  rope->attach(3, first, Rope::BodyToNode, false, 1.0f);
  EXPECT_EQ(first->body()->getWorldTransform().getOrigin(), rope->model()->m_nodes[3].m_x);
  // Moved away from node 3 first, so that the next check can tell the node going to the body from
  // the body going to the node.
  second->setTranslation(btVector3(5, 6, 7));
  rope->attach(3, second, Rope::NodeToBody, true, 0.5f);
  EXPECT_EQ(rope->model()->m_nodes[3].m_x, btVector3(5, 6, 7));
  EXPECT_EQ(rope->attachedBodies()[3], second);
  // The second attach replaces the body recorded for node 3, but each call adds an anchor to the
  // model, so two are present.
  EXPECT_EQ(rope->model()->m_anchors.size(), 2);
  // Resolution 6 makes 8 nodes, 0 to 7, so 8 is the first index out of range. The clip() below
  // fails on 99 although its other node, 0, exists.
  expectPhysFailure([&] { rope->attach(8, first, Rope::BodyToNode, false, 1.0f); }, Exception::INVALID_ARGUMENT,
                    "node index out of range");
  expectPhysFailure([&] { rope->clip(2, 0, 99); }, Exception::INVALID_ARGUMENT, "node index out of range");
}

TEST(RopeUpcast, ClothIsNoRope) {
  intrusive_ptr<qvphys::Cloth> cloth(new qvphys::Cloth(qvphystest::makeNetMesh(), 8, 5, 0.1f));
  intrusive_ptr<Rope> rope(new Rope(stripMesh(), 6));
  // Both classes are soft bodies, so the kind decides: a mismatch yields null and does not throw.
  EXPECT_EQ(Rope::upcast(cloth.get()), nullptr);
  EXPECT_EQ(Rope::upcast(rope.get()), rope);
  EXPECT_EQ(qvphys::Cloth::upcast(rope), nullptr);
}

}  // namespace
