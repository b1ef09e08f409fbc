// The goal-net cloth drawn by its skinning program into the 1280 x 720 TV
// window: the frame after a ball hits the net differs from the frame
// before it in the net's region of the screen, read back with glReadPixels.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "qv_Camera.h"
#include "qv_GL.h"
#include "qv_Light.h"
#include "qv_Renderer.h"
#include "qv_TestWindow.h"
#include "qvphys_Cloth.h"
#include "qvphys_SoftTestSupport.h"
#include "qvphys_SoftWorld.h"

namespace {

using boost::intrusive_ptr;
using qvtest::TestWindow;

// The net's part of the window: the 4 x 2.5 net at distance 6 covers about
// 470 x 290 pixels around the centre.
constexpr int kRegionX = 440, kRegionY = 210, kRegionW = 400, kRegionH = 300;

std::vector<uint8_t> readRegion() {
  std::vector<uint8_t> pixels(size_t(kRegionW) * kRegionH * 4);
  qv::gl::functions().glReadPixels(kRegionX, kRegionY, kRegionW, kRegionH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

class ClothDraw : public testing::TestWithParam<bool> {
 protected:
  void TearDown() override { qvtest::releaseTargetIfBound(renderer); }

  std::vector<uint8_t> draw(qv::SceneImpl& scene) {
    renderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
    renderer->render(&scene);
    std::vector<uint8_t> pixels = readRegion();
    renderer->releaseTarget();
    return pixels;
  }

  static inline intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
};

// Without the ball nothing may change: the difference is the hit's.
TEST_P(ClothDraw, NetRegionChangesOnlyWhenTheBallHitsTheNet) {
  const bool withBall = GetParam();
  intrusive_ptr<qv::SceneImpl> scene(new qv::SceneImpl());
  intrusive_ptr<qv::CameraImpl> camera = qvtest::makeCamera();
  scene->addChild(camera);
  scene->setActiveCamera(camera);
  // The skinning program reads light 0; the material only glows, so the
  // light does not colour the net.
  scene->addChild(intrusive_ptr<qv::LightImpl>(new qv::LightImpl()));
  // Turned 45 degrees about y, so the net's bulge also moves sideways on
  // the screen.
  intrusive_ptr<qv::MeshImpl> net = qvphystest::makeNetMesh();
  net->setTranslation(0.0f, 0.0f, -6.0f);
  net->setOrientation(45.0f, 0.0f, 1.0f, 0.0f);
  scene->addChild(net);

  qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
  intrusive_ptr<qvphys::SoftWorld> world(new qvphys::SoftWorld(manager));
  world->init(scene, btVector3(0, 0, 0));
  qvphys::ClothInitializer in;
  in.worldInfo = &world->info();
  in.mesh = net;
  in.resolutionA = 8;
  in.resolutionB = 5;
  in.mass = 0.1f;
  intrusive_ptr<qvphys::Cloth> cloth(new qvphys::Cloth(in));
  cloth->clip(qvphys::Cloth::Sides::fromBits(15));
  world->addObject(cloth);
  world->sync(true);

  // The ball flies along the net's normal at its centre. Its node is not
  // drawn: only the net may change the picture.
  const btVector3 normal(0.70710678f, 0.0f, 0.70710678f);
  const btVector3 centre(0.0f, 0.0f, -6.0f);
  intrusive_ptr<qv::MeshImpl> ballNode = qvphystest::makeGridMesh(2, 2, 0, 0, 0.1f);
  qvphys::CollShape::Ptr shape(new qvphys::CollShape(new btSphereShape(0.3f), nullptr, true));
  intrusive_ptr<qvphys::RigidBody> ball(new qvphys::RigidBody(qvphys::CollObject::NodePtr(ballNode), shape, 1.0f));
  ball->setTranslation(centre + normal);
  ball->setLinearVelocity(normal * -5.0f);
  if (withBall) {
    world->addObject(ball);
    scene->removeChild(ballNode.get());
  }

  const std::vector<uint8_t> before = draw(*scene);
  int lit = 0;
  for (size_t i = 0; i < before.size(); i += 4) lit += before[i + 1] > 0 ? 1 : 0;
  // The net is drawn (green through the checker texture).
  EXPECT_GT(lit, kRegionW * kRegionH / 4);

  for (int frame = 0; frame < 15; ++frame) world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
  const std::vector<uint8_t> after = draw(*scene);
  int changed = 0;
  for (size_t i = 0; i < before.size(); i += 4) {
    if (before[i] != after[i] || before[i + 1] != after[i + 1] || before[i + 2] != after[i + 2]) ++changed;
  }
  if (withBall) {
    EXPECT_GT(changed, 500);
  } else {
    EXPECT_EQ(changed, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBall, ClothDraw, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Ball" : "NoBall"; });

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow);
  return RUN_ALL_TESTS();
}
