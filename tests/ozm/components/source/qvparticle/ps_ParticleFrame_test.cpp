// The particle frame (the system's update and the world drawn) in the TV
// window (Mesa under Xvfb): frames drawn one after another keep what the
// renderer kept from the frame before (the list, its walk, the batch's
// feed and its program's set-up), and must show what the same system, made
// afresh and drawn once at that frame's time, shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ps_ConfettiLike.h"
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
constexpr uint32_t kParticles = 400;
constexpr float kStart = 100.0f;
constexpr float kFrame = 1.0f / 60.0f;

// The system in a world of its own, seen from in front of the shower.
struct ParticleWorld {
  intrusive_ptr<qv::ParticleSystemImpl> system = pstest::makeConfetti(kParticles);
  intrusive_ptr<qv::SceneImpl> world = makeObject<qv::SceneImpl>();

  ParticleWorld() {
    auto camera = makeObject<qv::CameraImpl>();
    camera->setPerspective(60.0f, float(kWidth) / float(kHeight), 1.0f, 200.0f);
    camera->setTranslation(0.0f, -2.0f, 20.0f);
    world->addChild(camera);
    world->setActiveCamera(camera);
    world->addChild(system->getMesh());
  }

  std::vector<uint8_t> frame(float time) {
    system->update(time);
    TestWindow::theRenderer->render(world.get());
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    qv::gl::functions().glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
};

int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int count = 0;
  for (size_t i = 0; i < a.size(); i += 4) count += std::memcmp(&a[i], &b[i], 4) != 0 ? 1 : 0;
  return count;
}

int litPixels(const std::vector<uint8_t>& picture) {
  int count = 0;
  for (size_t i = 0; i < picture.size(); i += 4) count += picture[i] + picture[i + 1] + picture[i + 2] > 0 ? 1 : 0;
  return count;
}

class ParticleFrame : public testing::Test {
 protected:
  void SetUp() override { TestWindow::theRenderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER); }
  void TearDown() override { qvtest::releaseTargetIfBound(TestWindow::theRenderer); }
};

TEST_F(ParticleFrame, EachFrameShowsWhatTheSystemMadeAfreshShows) {
  constexpr int kFrames = 6;
  // The kept system's frames first, one after another, as a game draws them.
  ParticleWorld kept;
  std::vector<std::vector<uint8_t>> keptPictures;
  for (int frame = 0; frame < kFrames; ++frame) keptPictures.push_back(kept.frame(kStart + float(frame) * kFrame));
  for (int frame = 0; frame < kFrames; ++frame) {
    ParticleWorld fresh;
    const std::vector<uint8_t> picture = fresh.frame(kStart + float(frame) * kFrame);
    EXPECT_EQ(differingPixels(keptPictures[size_t(frame)], picture), 0) << "frame " << frame;
    EXPECT_GT(litPixels(picture), 1000) << "frame " << frame << ": the shower is drawn";
    if (frame > 0) {
      EXPECT_GT(differingPixels(keptPictures[size_t(frame)], keptPictures[size_t(frame) - 1]), 0)
          << "frame " << frame << ": the particles move";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow());
  return RUN_ALL_TESTS();
}
