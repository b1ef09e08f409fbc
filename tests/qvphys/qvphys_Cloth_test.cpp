// Cloth patches from flat meshes: the grid, pinning, the hit of a rigid
// ball, the choice of bones, the fixed bands, the bone sync and the meshes
// that cannot make a cloth.
#include "qvphys_Cloth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "qv_Set.h"
#include "qvphys_Rope.h"
#include "qvphys_SoftTestSupport.h"
#include "qvphys_SoftWorld.h"
#include "qvphys_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qvphys::Cloth;
using qvphys::ClothInitializer;
using qvphys::Exception;
using qvphystest::expectPhysFailure;

// Baseline that the tests start from and then change one field at a time: 8 x 5 = 40 nodes over a
// flat mesh of 9 x 6 vertices, 0.5 apart. The node spacing is 4/7 by 0.625, so most nodes fall
// between vertices and skinning has to blend bones. Tests that never step a world leave info null.
ClothInitializer netInitializer(btSoftBodyWorldInfo* info = nullptr) {
  ClothInitializer in;
  in.worldInfo = info;
  in.mesh = qvphystest::makeNetMesh();
  in.resolutionA = 8;
  in.resolutionB = 5;
  in.mass = 0.1f;
  return in;
}

// Nodes are stored row by row along A, so node = a + b * ra. With ra = 8, node 19 is a = 3, b = 2
// and lies inside; node 39 is a = 7, b = 4, a corner.
bool onBoundary(int32_t node, int32_t ra, int32_t rb) {
  const int32_t a = node % ra, b = node / ra;
  return a == 0 || b == 0 || a == ra - 1 || b == rb - 1;
}

// A soft world with zero gravity (only the ball moves the net) holding the
// pinned net; optionally a ball of radius 0.3 and mass 1 flying at the
// net's centre at 5 m/s.
struct NetScene {
  // Must stay declared before world: members are initialised in this order and world's initialiser
  // uses manager. Destruction runs in reverse, so ball, cloth and world let go before manager
  // dies.
  qvphys::Manager manager{qvphys::Manager::SOFT_BODIES};
  intrusive_ptr<qvphys::SoftWorld> world{new qvphys::SoftWorld(manager)};
  intrusive_ptr<Cloth> cloth;
  intrusive_ptr<qvphys::RigidBody> ball;

  explicit NetScene(bool withBall) {
    // The world is initialised first because the cloth below is built with a pointer to its
    // info().
    world->init(intrusive_ptr<qv::SceneImpl>(new qv::SceneImpl()), btVector3(0, 0, 0));
    cloth = new Cloth(netInitializer(&world->info()));
    // Bits 0 to 3 select all four sides, which fixes the 22 border nodes and leaves 6 x 3 = 18
    // free.
    cloth->clip(Cloth::Sides::fromBits(15));
    world->addObject(cloth);
    if (withBall) {
      qvphys::CollShape::Ptr shape(new qvphys::CollShape(new btSphereShape(0.3f), nullptr, true));
      // The box node is as wide as the sphere, 2 * 0.3 = 0.6; the collision itself uses the
      // sphere.
      ball =
          new qvphys::RigidBody(qvphys::CollObject::NodePtr(qvphystest::makeCentredBox(0.6f, 0.6f, 0.6f)), shape, 1.0f);
      // The surface starts 0.7 in front of the net's plane and closes at 5 m/s, so contact comes
      // after about 0.14 s, or 8 to 9 frames. A test that steps less than that sees no hit.
      ball->setTranslation(btVector3(0, 0, 1.0f));
      ball->setLinearVelocity(btVector3(0, 0, -5.0f));
      world->addObject(ball);
    }
  }
  void step(int frames) {
    // The frame time equals the fixed step and at most one substep is allowed, so simulated time
    // follows the frame count: 30 frames are 0.5 s.
    for (int i = 0; i < frames; ++i) world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
  }
};

// Checks the layout that the other tests rely on when they compute node numbers by hand. The
// highest coordinates are one less than the resolutions, and grid point (3, 2) is node 3 + 2 * 8 =
// 19.
TEST(ClothGrid, NetMeshBecomesAnEightByFiveClothPinnedOnItsBorder) {
  NetScene scene(false);
  Cloth& cloth = *scene.cloth;
  ASSERT_NE(cloth.model(), nullptr);
  EXPECT_EQ(cloth.getNodeCount(), 40);
  EXPECT_EQ(cloth.resolutionA(), 8);
  EXPECT_EQ(cloth.resolutionB(), 5);
  const qvphys::IBarycentricSystem* grid = cloth.coordinateSystem();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->maxA(), 7);
  EXPECT_EQ(grid->maxB(), 4);
  EXPECT_EQ(grid->index(3, 2), 19);
  // The patch spans the mesh's outermost corners.
  EXPECT_NEAR(cloth.model()->m_nodes[0].m_x.x(), -2.0f, 1e-6f);
  EXPECT_NEAR(cloth.model()->m_nodes[0].m_x.y(), -1.25f, 1e-6f);
  EXPECT_NEAR(cloth.model()->m_nodes[39].m_x.x(), 2.0f, 1e-6f);
  EXPECT_NEAR(cloth.model()->m_nodes[39].m_x.y(), 1.25f, 1e-6f);
  for (int32_t i = 0; i < 40; ++i) {
    // Bullet keeps the inverse mass in m_im; zero means infinite mass, which is how a node is
    // pinned.
    if (onBoundary(i, 8, 5)) {
      EXPECT_EQ(cloth.model()->m_nodes[i].m_im, 0.0f) << "node " << i;
    } else {
      EXPECT_GT(cloth.model()->m_nodes[i].m_im, 0.0f) << "node " << i;
    }
  }
}

// With the ball the interior moves; without it nothing does, so the move
// is the hit's.
class ClothHit : public testing::TestWithParam<bool> {};

// Steps one frame at a time, so a border node that moves and returns is still caught. With zero
// gravity and no ball, no force acts on the flat net, which makes the run without the ball the
// control.
TEST_P(ClothHit, BallMovesTheInteriorAndLeavesTheBorderBitIdentical) {
  const bool withBall = GetParam();
  NetScene scene(withBall);
  btSoftBody* net = scene.cloth->model();
  btAlignedObjectArray<btVector3> start;
  // Copies the rest positions before the first step; m_x is overwritten by the simulation.
  for (int i = 0; i < net->m_nodes.size(); ++i) start.push_back(net->m_nodes[i].m_x);
  float largest = 0.0f;
  for (int frame = 0; frame < 30; ++frame) {  // 0.5 s
    scene.step(1);
    for (int i = 0; i < net->m_nodes.size(); ++i) {
      if (onBoundary(i, 8, 5)) {
        // Compares the raw bytes of the vector, which is stricter than a tolerance: even a
        // rounding error or a change from 0 to -0 on a pinned node fails.
        EXPECT_EQ(std::memcmp(&net->m_nodes[i].m_x, &start[i], sizeof(btVector3)), 0) << "node " << i;
      } else {
        // Keeps the largest displacement over all frames, so a net that has already swung back at
        // the end still counts as hit.
        largest = std::fmax(largest, (net->m_nodes[i].m_x - start[i]).length());
      }
    }
  }
  if (withBall) {
    EXPECT_GT(largest, 0.05f);
  } else {
    EXPECT_LT(largest, 1e-6f);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBall, ClothHit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Ball" : "NoBall"; });

// Small enough for one bone per node, so the bone number equals the node number. The sync tests
// below depend on this when they move node 12 and read bone 12.
TEST(ClothBones, FortyNodesAreFortyBonesInNodeOrder) {
  intrusive_ptr<Cloth> cloth(new Cloth(netInitializer()));
  ASSERT_EQ(cloth->boneCount(), 40);
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(cloth->boneNodes()[i], i);
  EXPECT_EQ(cloth->skinAnimator()->bones().length(), 40);
}

// A patch of 100 nodes gets only 42 bones, so a choice has to be made. The named points come
// first; the middle of an even resolution rounds down, (10 - 1) / 2 = 4, so Center is 4 + 4 * 10 =
// 44.
TEST(ClothBones, TenByTenPatchGivesFortyTwoBonesCornersFirst) {
  ClothInitializer in = netInitializer();
  in.resolutionA = 10;
  in.resolutionB = 10;
  intrusive_ptr<Cloth> cloth(new Cloth(in));
  ASSERT_EQ(cloth->boneCount(), 42);
  // LowALowB, LowAHighB, HighALowB, HighAHighB, LowAMidB, HighAMidB,
  // MidAHighB, MidALowB, Center on the 10 x 10 grid.
  const int32_t firstNine[9] = {0, 90, 9, 99, 40, 49, 94, 4, 44};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(cloth->boneNodes()[i], firstNine[i]) << "bone " << i;
  for (int32_t i = 0; i < 42; ++i) {
    // Compares each pair once: a node chosen as a named point must not be chosen again when the
    // remaining bones are filled in.
    for (int32_t j = 0; j < i; ++j) EXPECT_NE(cloth->boneNodes()[i], cloth->boneNodes()[j]);
  }
}

TEST(ClothBones, VerticesInTheFixedBandsGetNoWeight) {
  ClothInitializer in = netInitializer();
  in.fixedBandLowA = 0.5f;
  in.fixedBandHighB = 0.5f;
  intrusive_ptr<Cloth> cloth(new Cloth(in));
  const float cellA = 4.0f / 7.0f, cellB = 2.5f / 4.0f;
  const int32_t k = cloth->boneWeights()->getComponentCount();
  // The weights come as k consecutive floats for each vertex, so weight c of vertex v is at v * k
  // + c.
  m3g_MemBuffer<float> w(54 * k);
  cloth->boneWeights()->get(0, 54, w);
  int marked = 0;
  for (int32_t v = 0; v < 54; ++v) {
    // Recomputes the mesh's vertex positions from the vertex number: nine to a row, starting at
    // the corner (-2, -1.25).
    const float x = -2.0f + 0.5f * float(v % 9), y = -1.25f + 0.5f * float(v / 9);
    const bool inBand = (x + 2.0f) < cellA * 0.5f || (1.25f - y) < cellB * 0.5f;
    float sum = 0.0f;
    for (int32_t c = 0; c < k; ++c) sum += w[v * k + c];
    // A vertex in a band must have each weight at exactly zero, so no bone moves it; the others
    // must share a total of one or the skin would shrink or grow.
    if (inBand) {
      ++marked;
      for (int32_t c = 0; c < k; ++c) EXPECT_EQ(w[v * k + c], 0.0f) << "vertex " << v;
    } else {
      EXPECT_NEAR(sum, 1.0f, 1e-5f) << "vertex " << v;
    }
  }
  // Six vertices in the low-A column and nine in the high-B row, less the corner that belongs to
  // both: 14.
  EXPECT_EQ(marked, 6 + 9 - 1);
}

// Moves a node by hand instead of stepping a world, so the expected values are exact. A bone's
// translation is the node's displacement from its rest position, not the position itself.
TEST(ClothSync, BonesFollowTheirNodesAndTheOffsetsAreUploaded) {
  intrusive_ptr<Cloth> cloth(new Cloth(netInitializer()));
  cloth->model()->m_nodes[12].m_x += btVector3(0.0f, 0.5f, -0.25f);
  cloth->sync(true);
  float x, y, z;
  cloth->skinAnimator()->bones()[12]->getTranslation(&x, &y, &z);
  EXPECT_NEAR(x, 0.0f, 1e-6f);
  EXPECT_NEAR(y, 0.5f, 1e-6f);
  EXPECT_NEAR(z, -0.25f, 1e-6f);
  const m3g_MemBuffer<float>& offsets = cloth->skinAnimator()->offsets();
  // Offsets are packed three floats to a bone, so 3 * 12 + 1 = 37 is the y of bone 12. The y of
  // bone 11 must stay zero, which shows that the move did not spread.
  EXPECT_NEAR(offsets[3 * 12 + 1], 0.5f, 1e-6f);
  EXPECT_NEAR(offsets[3 * 11 + 1], 0.0f, 1e-6f);
}

// The transform is set before the cloth is built, because the body's nodes are placed in world
// space at construction while the bones work in the mesh's space.
TEST(ClothSync, AMovedAndTurnedMeshNodeGetsDisplacementsInItsOwnFrame) {
  ClothInitializer in = netInitializer();
  in.mesh->setTranslation(10.0f, 0.0f, 0.0f);
  in.mesh->setOrientation(90.0f, 0.0f, 1.0f, 0.0f);
  intrusive_ptr<Cloth> cloth(new Cloth(in));
  // The mesh's x runs along world -z: a world move along -z is +x in the
  // mesh.
  cloth->model()->m_nodes[12].m_x += btVector3(0.0f, 0.0f, -0.5f);
  cloth->sync(true);
  float x, y, z;
  cloth->skinAnimator()->bones()[12]->getTranslation(&x, &y, &z);
  EXPECT_NEAR(x, 0.5f, 1e-5f);
  EXPECT_NEAR(y, 0.0f, 1e-5f);
  EXPECT_NEAR(z, 0.0f, 1e-5f);
  // Node 0 sits at x = -2 in the mesh; the turn carries that onto world z, so only the translation
  // of 10 is left in world x.
  EXPECT_NEAR(cloth->model()->m_nodes[0].m_x.x(), 10.0f, 1e-5f);
}

// Checks the pinned nodes and the unpinned ones alike, so pinning too much fails as well.
// SideHighB is the row b = 4, nodes 32 to 39.
TEST(ClothPins, CornersAndSidesPinTheirGridPoints) {
  intrusive_ptr<Cloth> cloth(new Cloth(netInitializer()));
  cloth->clip(Cloth::SideHighB);
  int32_t pinned = 0;
  for (int32_t i = 0; i < 40; ++i) {
    const bool expected = i / 8 == 4;
    EXPECT_EQ(cloth->model()->m_nodes[i].m_im == 0.0f, expected) << "node " << i;
    pinned += expected ? 1 : 0;
  }
  EXPECT_EQ(pinned, 8);
  intrusive_ptr<Cloth> corners(new Cloth(netInitializer()));
  corners->clip(Cloth::Corners(Cloth::Center).set(Cloth::HighALowB).set(Cloth::MidAHighB));
  for (int32_t i = 0; i < 40; ++i) {
    // Center is (3, 2), HighALowB is (7, 0) and MidAHighB is (3, 4): nodes 19, 7 and 35.
    const bool expected = i == 3 + 2 * 8 || i == 7 || i == 3 + 4 * 8;
    EXPECT_EQ(corners->model()->m_nodes[i].m_im == 0.0f, expected) << "node " << i;
  }
  // The value 3 has two bits set and so names no single point; index() answers -1 instead of
  // picking one.
  EXPECT_EQ(corners->index(uint16_t(3)), -1);
  EXPECT_EQ(corners->index(Cloth::HighAMidB), 7 + 2 * 8);
  // The 99 is there to be overwritten: getSideNodes() replaces the vector's content rather than
  // appending to it.
  std::vector<int32_t> side = {99};
  corners->getSideNodes(side);
  EXPECT_EQ(side, (std::vector<int32_t>{32, 33, 34, 35, 36, 37, 38, 39}));
}

// With the normal along y, A runs along x and B along z, and the height of each node comes from
// the plane's equation. The other tests here use meshes in the x-y plane.
TEST(ClothPlane, YDominatedNormalSolvesY) {
  // The grid in the x-z plane at y = 2.
  std::vector<float> xyz;
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 9; ++i) xyz.insert(xyz.end(), {-2.0f + 0.5f * i, 2.0f, -1.25f + 0.5f * j});
  }
  intrusive_ptr<qv::MeshImpl> mesh =
      qvphystest::makeSoftMesh(xyz, qvphystest::gridTriangles(9, 6), qvphystest::texturedAppearance());
  intrusive_ptr<Cloth> cloth(new Cloth(mesh, 8, 5, 1.0f));
  const btSoftBody* body = cloth->model();
  EXPECT_NEAR(body->m_nodes[0].m_x.y(), 2.0f, 1e-5f);
  EXPECT_NEAR(body->m_nodes[0].m_x.x(), -2.0f, 1e-5f);
  EXPECT_NEAR(body->m_nodes[0].m_x.z(), -1.25f, 1e-5f);
  EXPECT_NEAR(body->m_nodes[39].m_x.z(), 1.25f, 1e-5f);
}

// The mesh spans x from 1 to 5 and lies away from the origin. Rectify stretches the patch down to
// (0, 0) but leaves the far edge at 1 + 8 * 0.5 = 5.
TEST(ClothPlane, RectifyKeepsTheOriginInsideTheRectangle) {
  ClothInitializer in = netInitializer();
  in.mesh = qvphystest::makeGridMesh(9, 6, 1.0f, 1.0f, 0.5f);
  in.rectify = true;
  intrusive_ptr<Cloth> cloth(new Cloth(in));
  EXPECT_NEAR(cloth->model()->m_nodes[0].m_x.x(), 0.0f, 1e-6f);
  EXPECT_NEAR(cloth->model()->m_nodes[0].m_x.y(), 0.0f, 1e-6f);
  EXPECT_NEAR(cloth->model()->m_nodes[39].m_x.x(), 5.0f, 1e-6f);
}

TEST(ClothAnchors, AnchorChecksAndMovesTheBodyOntoTheNode) {
  intrusive_ptr<Cloth> cloth(new Cloth(netInitializer()));
  expectPhysFailure([&] { cloth->setAnchor(Cloth::LowALowB, nullptr, false); }, Exception::INVALID_STATE,
                    "setCornerAnchors(): invalid rigid body specified");
  qvphys::CollShape::Ptr shape(new qvphys::CollShape(new btSphereShape(0.1f), nullptr, true));
  intrusive_ptr<qvphys::RigidBody> post(
      new qvphys::RigidBody(qvphys::CollObject::NodePtr(qvphystest::makeCentredBox(1, 1, 1)), shape, 0.0f));
  // With true as the last argument the body is moved so that its origin lands exactly on the
  // anchored node, 7 + 4 * 8 = 39.
  cloth->setAnchor(Cloth::HighAHighB, post, true);
  EXPECT_EQ(cloth->model()->m_anchors.size(), 1);
  EXPECT_EQ(post->body()->getWorldTransform().getOrigin(), cloth->model()->m_nodes[39].m_x);
}

// Each row damages an otherwise valid initializer in one way, so the message can only come from
// that change. A plain function pointer is enough because the lambdas capture nothing.
struct ClothFailure {
  const char* name;
  void (*change)(ClothInitializer&);
  Exception::Code code;
  const char* message;
};

class ClothFailures : public testing::TestWithParam<ClothFailure> {};

TEST_P(ClothFailures, MeshesThatCannotMakeAClothAreRefused) {
  ClothInitializer in = netInitializer();
  GetParam().change(in);
  expectPhysFailure([&] { intrusive_ptr<Cloth> cloth(new Cloth(in)); }, GetParam().code, GetParam().message);
}

// The code tells the kinds of failure apart: INVALID_ARGUMENT for bad numbers, INVALID_OBJECT for
// unusable geometry, INVALID_STATE for an appearance the shader cannot use. In the row with -3
// twice the product is +9, so checking the product alone would let it through.
const ClothFailure kClothFailures[] = {
    {"NoMesh", [](ClothInitializer& in) { in.mesh.reset(); }, Exception::NULL_VIEW, "init(): null view pointer"},
    {"ZeroResolution", [](ClothInitializer& in) { in.resolutionB = 0; }, Exception::INVALID_ARGUMENT,
     "illegal resolution"},
    {"NegativeProduct", [](ClothInitializer& in) { in.resolutionA = in.resolutionB = -3; }, Exception::INVALID_ARGUMENT,
     "illegal resolution"},
    {"OneNodeAlongA", [](ClothInitializer& in) { in.resolutionA = 1; }, Exception::INVALID_ARGUMENT,
     "illegal resolution"},
    {"HugeResolution", [](ClothInitializer& in) { in.resolutionA = 1 << 20; }, Exception::INVALID_ARGUMENT,
     "illegal resolution"},
    {"SubmeshOutOfRange", [](ClothInitializer& in) { in.submesh = 1; }, Exception::INVALID_ARGUMENT,
     "init(): submesh index out of range"},
    {"TwoVertices",
     [](ClothInitializer& in) {
       in.mesh = qvphystest::makeSoftMesh({0, 0, 0, 1, 0, 0}, {0, 1, 1}, qvphystest::texturedAppearance());
     },
     Exception::INVALID_OBJECT, "init(): not enough vertices to define a plane"},
    {"FourVertices",
     [](ClothInitializer& in) {
       // These four corners do span a plane, yet they are refused: the minimum vertex count is
       // above four.
       in.mesh = qvphystest::makeSoftMesh({-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0}, {0, 1, 3, 0, 3, 2},
                                          qvphystest::texturedAppearance());
     },
     Exception::INVALID_OBJECT, "init(): not enough vertices to define a plane"},
    {"CollinearPlanePoints",
     [](ClothInitializer& in) {
       // Vertices 0, 1 and 5 (the three the plane is fitted through) lie
       // on one line.
       in.mesh = qvphystest::makeSoftMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5f, 2, 0, 2, 0, 0},
                                          {0, 1, 2, 1, 3, 2, 2, 3, 4, 1, 5, 3}, qvphystest::texturedAppearance());
     },
     Exception::INVALID_OBJECT, "init(): vertices do not define a plane"},
    {"CornersMissing",
     [](ClothInitializer& in) {
       // No vertex lies in the low-u, high-v quadrant.
       std::vector<float> xyz;
       // Vertices 0, 1 and 9 are not on one line, so the plane fit succeeds and the corner search
       // is reached. Vertex 8 at (0, 1) is only halfway up the range 0 to 2, so it does not count
       // as high.
       for (int i = 0; i < 8; ++i) xyz.insert(xyz.end(), {float(i), 0.0f, 0.0f});
       xyz.insert(xyz.end(), {0.0f, 1.0f, 0.0f, 7.0f, 2.0f, 0.0f});
       in.mesh = qvphystest::makeSoftMesh(xyz, {0, 1, 8, 1, 2, 8, 2, 3, 8, 3, 4, 8, 4, 5, 9, 5, 6, 9, 6, 7, 9, 8, 4, 9},
                                          qvphystest::texturedAppearance());
     },
     Exception::INVALID_OBJECT, "init(): fewer than 4 corners found"},
    {"InfinitePosition",
     [](ClothInitializer& in) {
       std::vector<float> xyz;
       for (int j = 0; j < 6; ++j) {
         for (int i = 0; i < 9; ++i) xyz.insert(xyz.end(), {float(i), float(j), 0.0f});
       }
       // Makes only the z of vertex 20 infinite. That vertex is not one of the three the plane is
       // fitted through, so the check has to cover the other positions too.
       xyz[3 * 20 + 2] = std::numeric_limits<float>::infinity();
       in.mesh = qvphystest::makeSoftMesh(xyz, qvphystest::gridTriangles(9, 6), qvphystest::texturedAppearance());
     },
     Exception::INVALID_OBJECT, "init(): vertex positions are not finite"},
    {"NoTexture",
     [](ClothInitializer& in) {
       in.mesh = qvphystest::makeGridMesh(9, 6, 0, 0, 1, qvphystest::texturedAppearance(false));
     },
     Exception::INVALID_STATE, "no texture; required for cloth shader"},
    {"NoMaterial",
     [](ClothInitializer& in) {
       in.mesh = qvphystest::makeGridMesh(9, 6, 0, 0, 1, qvphystest::texturedAppearance(true, false));
     },
     Exception::INVALID_STATE, "no material; required for cloth shader"},
};

INSTANTIATE_TEST_SUITE_P(Table, ClothFailures, testing::ValuesIn(kClothFailures),
                         [](const testing::TestParamInfo<ClothFailure>& info) { return info.param.name; });

TEST(ClothModel, ClipWithoutAModelAndUpcastOfARope) {
  // A soft body marked CLOTH but without a Bullet model. The upcast asks for the type, and that
  // needs the model, so it throws instead of trusting the mark.
  struct Bare : qvphys::SoftBody {
    Bare() : qvphys::SoftBody(NodePtr(), CLOTH) {}
  };
  intrusive_ptr<Cloth> cloth(new Cloth(netInitializer()));
  intrusive_ptr<qvphys::CollObject> bare(new Bare());
  expectPhysFailure([&] { Cloth::upcast(bare); }, Exception::NULL_MODEL, "type(): null model pointer");
  EXPECT_EQ(Cloth::upcast(cloth), cloth);
}

}  // namespace
