// A game mode's developer overlay in the TV window: Bullet's field through
// the mode's camera, the camera move's eased keys as a plot, the swing's
// readings along the lower edge; and nothing through the drawer while the
// mode only plays.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GameplayWindow.h"
#include "kolvirt_GameModes.h"
#include "qv_Storage.h"

namespace {

namespace fs = std::filesystem;
using gameplay_test::kHeight;
using gameplay_test::kWidth;
using gameplay_test::Pixels;
using gameplay_test::Window;

testing::Environment* const g_window = testing::AddGlobalTestEnvironment(new Window());

constexpr float kScale = 0.01f;

boost::intrusive_ptr<qv::SceneImpl> loadScene(const char* name) {
  return qv::StorageImpl::instance()->getScene((std::string(name) + ".qv").c_str());
}

// The real drawer, with a count of what went through it and Bullet's lines
// (those added before the first draw after a clear).
class CountingDraw : public IDebugDraw {
 public:
  explicit CountingDraw(IDebugDraw& real) : real(real) {}
  void init() override { real.init(); }
  void clear() override {
    ++clears;
    real.clear();
  }
  void setProjection(const glm::mat4& m) override { real.setProjection(m); }
  void setView(const glm::mat4& m) override { real.setView(m); }
  void setModel(const glm::mat4& m) override { real.setModel(m); }
  void addLine(const glm::vec3& a, const glm::vec3& b, const glm::vec4& colour) override {
    ++lines;
    if (draws == 0) firstBatch.emplace_back(a, b);
    real.addLine(a, b, colour);
  }
  void addLine(const glm::vec3& a, const glm::vec3& b, uint32_t colour) override {
    ++lines;
    if (draws == 0) firstBatch.emplace_back(a, b);
    real.addLine(a, b, colour);
  }
  void addQuadFullViewport() override {
    ++quads;
    real.addQuadFullViewport();
  }
  void draw() override {
    ++draws;
    real.draw();
  }

  IDebugDraw& real;
  int clears = 0, lines = 0, quads = 0, draws = 0;
  std::vector<std::pair<glm::vec3, glm::vec3>> firstBatch;
};

const uint8_t* at(const Pixels& p, int x, int y) { return &p[(size_t(y) * kWidth + size_t(x)) * 4]; }

bool same(const Pixels& a, const Pixels& b, int x, int y) {
  for (int i = 0; i < 3; ++i)
    if (at(a, x, y)[i] != at(b, x, y)[i]) return false;
  return true;
}

bool greenNear(const Pixels& p, int x, int y) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -2; dy <= 2; ++dy) {
      const uint8_t* c = at(p, x + dx, y + dy);
      if (c[1] > 200 && c[0] < 100 && c[2] < 100) return true;
    }
  return false;
}

// Grey: the plot's backdrop over black is 63; a panel's over it lighter.
bool grey(const Pixels& p, int x, int y, int low, int high) {
  const uint8_t* c = at(p, x, y);
  for (int i = 0; i < 3; ++i)
    if (c[i] < low || c[i] > high || std::abs(c[i] - c[0]) > 2) return false;
  return true;
}

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    fs::current_path(KOLVIRT_DATA_DIR);
    field = std::make_unique<Field>(&manager, kScale, loadScene);
    field->visual->preload();
    field->physical->preload();
    ball = loadScene("./data/ball");
    ASSERT_TRUE(ball);
    assets.ballMesh = static_cast<qv::MeshImpl*>(ball->findByName("ball_00").get());
    ASSERT_TRUE(assets.ballMesh);
    mode = std::make_shared<Arcade>(assets, *field, nullptr, nullptr, nullptr);
    mode->debugDrawer = &bullet;
    mode->physicsClock = [this] { return nowMs * 1000; };
    mode->gesture.setClock([this] { return nowMs; });
    mode->cueRequested = [](const char*) {};
    mode->init();
    mode->ready();
  }
  void TearDown() override {
    mode.reset();
    field.reset();
    fs::current_path(previous);
  }

  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      nowMs += 20;
      mode->update(UpdateTime{int32_t(nowMs - 100000), 0.02f});
    }
  }

  // The mode's frames (`paint`) over black in the TV window.
  template <class Paint>
  Pixels picture(Paint paint) {
    return gameplay_test::overlay([&] {
      if (!initialised) real->init();
      initialised = true;
      paint();
    });
  }

  fs::path previous;
  qvphys::Manager manager{qvphys::Manager::SOFT_BODIES};
  std::unique_ptr<Field> field;
  boost::intrusive_ptr<qv::SceneImpl> ball;
  AssetsImpl assets;
  std::unique_ptr<IDebugDraw> real = createDebugDraw();
  CountingDraw d{*real};
  BulletDebugDrawer bullet{d, kScale};
  bool initialised = false;
  std::shared_ptr<BaseGameMode> mode;
  uint64_t nowMs = 100000;
};

TEST_F(Overlay, PlayingDrawsNothingThroughTheDrawer) {
  // Through the camera's move to the kick point and the wait for a swing.
  const Pixels p = picture([&] { frames(300); });
  ASSERT_EQ(mode->kickState.load(), ReadyToKick);
  picture([&] { mode->renderScene(Window::renderer); });
  EXPECT_EQ(d.clears + d.lines + d.quads + d.draws, 0);
  for (int y = 0; y < kHeight; y += 7)
    for (int x = 0; x < kWidth; x += 7) ASSERT_EQ(at(p, x, y)[0] + at(p, x, y)[1] + at(p, x, y)[2], 0) << x << "," << y;
}

TEST_F(Overlay, ShowsTheFieldWhereTheCameraSeesItThePlotOfTheCameraMoveAndTheSwing) {
  frames(300);
  ASSERT_EQ(mode->kickState.load(), ReadyToKick);
  const Pixels p = picture([&] { mode->onDrawDebug(Window::renderer, d); });
  gameplay_test::writePng(std::string(DEBUG_SHOTS_DIR) + "/game-overlay.png", p);
  // The same overlay without Bullet's lines: what differs is the field.
  const std::vector<std::pair<glm::vec3, glm::vec3>> fieldLines = d.firstBatch;
  btIDebugDraw* drawer = mode->demo->getDynamicsWorld()->getDebugDrawer();
  ASSERT_EQ(drawer, &bullet);
  mode->demo->getDynamicsWorld()->setDebugDrawer(nullptr);
  const Pixels without = picture([&] { mode->onDrawDebug(Window::renderer, d); });
  mode->demo->getDynamicsWorld()->setDebugDrawer(drawer);
  ASSERT_GT(fieldLines.size(), 100u);

  // Each line's middle, in Bullet's metres, through the camera's lens and
  // view in scene units: where the picture must differ.
  qv::CameraImpl& camera = *mode->getCamera();
  const glm::mat4 toScreen = glm::make_mat4(camera.getProjectionMatrix()) * glm::make_mat4(getView(camera).data()) *
                             glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / kScale));
  int seen = 0, shown = 0;
  for (const auto& [a, b] : fieldLines) {
    const glm::vec4 c = toScreen * glm::vec4((a + b) * 0.5f, 1.0f);
    if (c.w <= 0.0f) continue;
    const int x = int((c.x / c.w + 1.0f) * 0.5f * kWidth), y = int((c.y / c.w + 1.0f) * 0.5f * kHeight);
    if (x < 2 || x >= kWidth - 2 || y < 2 || y >= kHeight - 2) continue;
    ++seen;
    bool differs = false;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) differs = differs || !same(p, without, x + dx, y + dy);
    shown += differs;
  }
  EXPECT_GT(seen, 50);
  // The plot's lines and the swing's bars drawn later cover a few.
  EXPECT_GE(shown * 10, seen * 9) << shown << " of " << seen;
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) differing += !same(p, without, x, y);
  EXPECT_GT(differing, 500);

  // The plot: each of the move's 50 eased keys, its x over 3000, joined
  // across the width in green; the key in the middle at column 640.
  const CameraTransition& move = *mode->cameraTransition;
  ASSERT_EQ(mode->plot.samples.size(), move.positionKeys.size());
  ASSERT_EQ(move.positionKeys.size(), 50u);
  for (size_t i = 0; i < move.positionKeys.size(); ++i)
    EXPECT_EQ(mode->plot.samples[i], move.positionKeys[i].keyValue[0] / 3000.0f) << i;
  const int middle = 360 + int(std::lround(mode->plot.samples[25] * 180.0f));
  EXPECT_TRUE(greenNear(without, 640, middle)) << middle;
  // Away from every line: the plot's backdrop over the whole picture, and
  // the swing's three panels dim the lower edge once more.
  EXPECT_TRUE(grey(without, 1200, 650, 61, 65));
  EXPECT_TRUE(grey(without, 360, 90, 61, 65));
  for (int x : {100, 500, 900}) EXPECT_TRUE(grey(without, x, 50, 80, 200)) << x;
}

}  // namespace
