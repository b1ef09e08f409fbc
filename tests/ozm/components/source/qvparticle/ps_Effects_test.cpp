// The effects drawn in the TV window (Mesa under Xvfb) and read back: the
// confetti long after its start, the flash at chosen times of its period,
// and the motion trail's fade, each from the data files a test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ps_EffectFiles.h"
#include "ps_Effects.h"
#include "ps_MotionTrail.h"
#include "ps_ParticleSystem.h"
#include "qv_Camera.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_TestWindow.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;
using qvtest::TestWindow;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Half the vertical field of view of the test camera is 30 degrees.
const float kTanHalfFov = std::tan(30.0f * 3.1415927f / 180.0f);

struct Frame {
  std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);
  // Window coordinates, y from the bottom.
  std::array<int, 3> at(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
  }
  bool lit(int x, int y) const {
    std::array<int, 3> p = at(x, y);
    return p[0] + p[1] + p[2] > 0;
  }
  int litCount() const {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) n += lit(x, y) ? 1 : 0;
    return n;
  }
};

// The scene's camera looks down -z from (cx, cy, distance).
struct World {
  World(float cx, float cy, float distance) : cameraX(cx), cameraY(cy), cameraZ(distance) {
    scene = makeObject<qv::SceneImpl>();
    auto camera = makeObject<qv::CameraImpl>();
    camera->setPerspective(60.0f, float(kWidth) / float(kHeight), 1.0f, 200.0f);
    camera->setTranslation(cx, cy, distance);
    scene->addChild(camera);
    scene->setActiveCamera(camera);
  }
  // Window row of a world height on the plane z = 0.
  float rowOf(float y) const { return kHeight * 0.5f * (1.0f + (y - cameraY) / (cameraZ * kTanHalfFov)); }
  float columnOf(float x) const {
    return kWidth * 0.5f * (1.0f + (x - cameraX) / (cameraZ * kTanHalfFov * float(kWidth) / float(kHeight)));
  }
  Frame draw() const {
    auto& renderer = TestWindow::theRenderer;
    renderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
    renderer->render(scene.get());
    Frame frame;
    qv::gl::functions().glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    renderer->releaseTarget();
    return frame;
  }

  float cameraX;
  float cameraY;
  float cameraZ;
  intrusive_ptr<qv::SceneImpl> scene;
};

class EffectsDrawn : public testing::Test {
 protected:
  void SetUp() override { std::srand(11); }
  void TearDown() override { qvtest::releaseTargetIfBound(TestWindow::theRenderer); }
};

// HSV hue in degrees; -1 for a grey pixel.
float hueOf(const std::array<int, 3>& p) {
  int maxC = std::max({p[0], p[1], p[2]});
  int minC = std::min({p[0], p[1], p[2]});
  if (maxC == minC) return -1.0f;
  float d = float(maxC - minC);
  float h = 0.0f;
  if (maxC == p[0]) {
    h = 60.0f * std::fmod(float(p[1] - p[2]) / d, 6.0f);
  } else if (maxC == p[1]) {
    h = 60.0f * (float(p[2] - p[0]) / d + 2.0f);
  } else {
    h = 60.0f * (float(p[0] - p[1]) / d + 4.0f);
  }
  return h < 0.0f ? h + 360.0f : h;
}

// 1000 s after the start the shower is in its steady state: pieces of
// every age in flight. Every lit pixel has the hue of a line of the colour
// file (the atlas cells are grey, opaque pieces replace what is behind
// them), and none lies above the spawn line y = 4 beyond half a sprite.
TEST_F(EffectsDrawn, ConfettiAtThousandSecondsKeepsFileHuesBelowTheSpawnLine) {
  pstest::EffectFiles files;
  auto system = makeObject<qv::ParticleSystemImpl>();
  system->initialize(qv::createConfetti());
  World world(0.0f, -10.0f, 45.0f);
  world.scene->addChild(system->getMesh());
  system->resize(kWidth, kHeight);
  system->update(1000.0f);
  Frame frame = world.draw();

  // The largest sprite is (300 + 50) / w pixels wide, w = 45 on z = 0.
  const float halfSprite = 350.0f / 45.0f * 0.5f;
  const float spawnRow = world.rowOf(4.0f);
  const float allowed[4] = {0.0f, 120.0f, 240.0f, 60.0f};
  int lit = 0;
  int aboveLine = 0;
  int foreignHue = 0;
  int highestRow = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!frame.lit(x, y)) continue;
      ++lit;
      highestRow = std::max(highestRow, y);
      if (float(y) > spawnRow + halfSprite) ++aboveLine;
      float hue = hueOf(frame.at(x, y));
      bool known = false;
      for (float h : allowed) known = known || (hue >= 0.0f && std::fabs(hue - h) <= 2.0f);
      if (!known && ++foreignHue <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << frame.at(x, y)[0] << " " << frame.at(x, y)[1] << " "
                      << frame.at(x, y)[2] << " hue " << hue;
      }
    }
  }
  EXPECT_GT(lit, 2000) << "the shower is drawn";
  EXPECT_EQ(foreignHue, 0);
  EXPECT_EQ(aboveLine, 0) << "highest lit row " << highestRow << ", spawn line at " << spawnRow;
  // The pieces fill the fall below the line, not only its top.
  EXPECT_LT(float(highestRow), spawnRow + halfSprite + 1.0f);
  int lowHalf = 0;
  for (int y = 0; y < int(world.rowOf(-6.0f)); ++y)
    for (int x = 0; x < kWidth; ++x) lowHalf += frame.lit(x, y) ? 1 : 0;
  EXPECT_GT(lowHalf, 100);
}

// A flash on one triangle with a period forced to 2.5 s: every flash is
// shown from k * 2.5 to k * 2.5 + 0.15 s and fades from white to nothing
// during that time; between showings nothing is drawn. The fade is read
// on a system of one flash: the 50 of the effect overlap and add up to
// white.
struct FlashCase {
  uint32_t count;
  bool readFade;
};

class FlashDrawn : public EffectsDrawn, public testing::WithParamInterface<FlashCase> {};

TEST_P(FlashDrawn, ShowsForTheFirstFifteenHundredthsOfEachPeriod) {
  pstest::EffectFiles files;
  qv::ParticleSystemInfo info = qv::createFlash(pstest::singleTriangleMesh(), makeObject<qv::MatrixImpl>());
  info.emissionStrategy->lifeMin = 2.5f;
  info.emissionStrategy->lifeMax = 2.5f;
  info.particleCount = GetParam().count;
  auto system = makeObject<qv::ParticleSystemImpl>();
  system->initialize(info);
  World world(0.0f, 0.0f, 10.0f);
  world.scene->addChild(system->getMesh());
  for (int k = 0; k < 4; ++k) {
    int previous = 256 * 3;
    for (float offset : {0.01f, 0.07f, 0.13f}) {
      float t = float(k) * 2.5f + offset;
      system->update(t);
      Frame frame = world.draw();
      EXPECT_GT(frame.litCount(), 0) << "t = " << t;
      if (!GetParam().readFade) continue;
      // The one flash sits inside the triangle; its sprite covers the
      // triangle's centre.
      std::array<int, 3> centre = frame.at(int(world.columnOf(0.0f)), int(world.rowOf(-1.0f / 3.0f)));
      int brightness = centre[0] + centre[1] + centre[2];
      EXPECT_GT(brightness, 0) << "t = " << t;
      EXPECT_LT(brightness, previous) << "fading at t = " << t;
      previous = brightness;
    }
    for (float offset : {0.17f, 0.5f, 1.3f, 2.45f}) {
      float t = float(k) * 2.5f + offset;
      system->update(t);
      EXPECT_EQ(world.draw().litCount(), 0) << "t = " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, FlashDrawn, testing::Values(FlashCase{50, false}, FlashCase{1, true}),
                         [](const testing::TestParamInfo<FlashCase>& info) {
                           return info.param.count == 1 ? std::string("OneFlash") : std::string("Effect");
                         });

// A trail along x with its colour profile from a PNG file: the direction
// across is -y (so the triangles face the camera), which puts the profile's
// first texel, red, on the -y edge and blue on the +y edge. With five visible segments only the newest six
// points are lit, brighter towards the newest; ten points later the lit
// stretch has moved on with them.
TEST_F(EffectsDrawn, TrailFadeFollowsTheNewestPoints) {
  pstest::EffectFiles files;
  MotionTrail trail("data/motion_trail.png");
  trail.m_uniforms->setUniformValue(trail.m_visibleSegmentCntUniform, 5.0f);
  World world(0.0f, 0.0f, 30.0f);
  world.scene->addChild(trail.m_mesh);
  const float across[3] = {0.0f, -1.0f, 0.0f};
  auto addPoints = [&](int from, int to) {
    for (int k = from; k < to; ++k) {
      trail.updateVertices(-14.5f + float(k), 0.0f, 0.0f, 2.0f, across);
      trail.updateIndexes();
    }
  };
  // Read a tenth of a unit before the point: the newest point is the
  // ribbon's end, whose edge pixel the rasteriser may leave out.
  auto brightnessAt = [&](const Frame& frame, int k) {
    std::array<int, 3> p = frame.at(int(world.columnOf(-14.6f + float(k))), kHeight / 2);
    return p[0] + p[1] + p[2];
  };

  addPoints(0, 20);
  Frame first = world.draw();
  for (int k = 0; k <= 14; ++k) EXPECT_EQ(brightnessAt(first, k), 0) << "point " << k;
  for (int k = 15; k < 19; ++k) EXPECT_LT(brightnessAt(first, k), brightnessAt(first, k + 1)) << "point " << k;
  EXPECT_GT(brightnessAt(first, 19), 0);
  // The profile's edges: blue above the path, red below it.
  std::array<int, 3> top = first.at(int(world.columnOf(4.5f)), int(world.rowOf(0.9f)));
  std::array<int, 3> bottom = first.at(int(world.columnOf(4.5f)), int(world.rowOf(-0.9f)));
  EXPECT_GT(top[2], top[0]);
  EXPECT_GT(bottom[0], bottom[2]);

  addPoints(20, 30);
  Frame later = world.draw();
  for (int k = 0; k <= 24; ++k) EXPECT_EQ(brightnessAt(later, k), 0) << "point " << k;
  for (int k = 25; k < 29; ++k) EXPECT_LT(brightnessAt(later, k), brightnessAt(later, k + 1)) << "point " << k;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow);
  return RUN_ALL_TESTS();
}
