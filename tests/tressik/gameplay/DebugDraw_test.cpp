// The developer overlay: the lines and quads each of its plots, bars and
// axes adds (recorded), and in the TV window the safe-area frame's pixels,
// the dimmed backdrop, the plots, Bullet's world and the swing's debug view.
#include <gtest/gtest.h>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DebugDraw.h"
#include "GameplayWindow.h"
#include "SwingGesture.h"

namespace {

using gameplay_test::kHeight;
using gameplay_test::kWidth;
using gameplay_test::overlay;
using gameplay_test::Pixels;
using gameplay_test::Window;

testing::Environment* const g_window = testing::AddGlobalTestEnvironment(new Window());

// Rows from the bottom, as GL reads them.
const uint8_t* at(const Pixels& p, int x, int y) { return &p[(size_t(y) * kWidth + size_t(x)) * 4]; }

bool magenta(const Pixels& p, int x, int y) {
  const uint8_t* c = at(p, x, y);
  return c[0] > 200 && c[1] < 40 && c[2] > 200;
}

// Within a pixel of the place, for the rasteriser's rounding.
bool magentaNear(const Pixels& p, int x, int y) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (magenta(p, x + dx, y + dy)) return true;
  return false;
}

TEST(SafeArea, DrawsTheMagentaFrameAtTheTvsSafeRectangleWithItsDiagonals) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  const Pixels p = overlay([&] {
    d->init();
    debug_draw::SafeArea().draw(*d);
  });
  gameplay_test::writePng(std::string(DEBUG_SHOTS_DIR) + "/safe-area.png", p);
  // x = ±0.95 and y = −0.9388889 / 0.9111111 of the picture.
  const int left = 32, right = 1248, bottom = 22, top = 688;
  for (int y : {100, 360, 600}) {
    EXPECT_TRUE(magentaNear(p, left, y)) << y;
    EXPECT_TRUE(magentaNear(p, right, y)) << y;
  }
  for (int x : {200, 640, 1000}) {
    EXPECT_TRUE(magentaNear(p, x, bottom)) << x;
    EXPECT_TRUE(magentaNear(p, x, top)) << x;
  }
  // The diagonals cross in the frame's middle.
  EXPECT_TRUE(magentaNear(p, 640, (bottom + top) / 2));
  // Outside the frame and between its lines: nothing.
  for (const auto& [x, y] : {std::pair{10, 360}, std::pair{1270, 360}, std::pair{640, 5}, std::pair{640, 710},
                             std::pair{400, 300}, std::pair{900, 500}})
    EXPECT_EQ(at(p, x, y)[0] + at(p, x, y)[1] + at(p, x, y)[2], 0) << x << "," << y;
}

TEST(DebugDraw, TheBackdropDimsTheWholeViewportAndLinesDrawOverIt) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  const Pixels p = overlay([&] {
    d->init();
    d->clear();
    d->addQuadFullViewport();
    // Through the cleared lines' matrices a line along the view axis's
    // centre shows as a point: draw one across instead, in green.
    d->setProjection(glm::mat4(1.0f));
    d->setView(glm::mat4(1.0f));
    d->addLine(glm::vec3(-1, 0, 0), glm::vec3(1, 0, 0), 0xff00ff00u);
    d->draw();
  });
  // Over black: 63/255 of the backdrop's grey, added by the blend.
  const uint8_t* grey = at(p, 100, 100);
  EXPECT_NEAR(grey[0], 63, 2);
  EXPECT_NEAR(grey[1], 63, 2);
  EXPECT_NEAR(grey[2], 63, 2);
  bool green = false;
  for (int y = 358; y <= 362; ++y) green = green || (at(p, 640, y)[1] > 200 && at(p, 640, y)[0] < 100);
  EXPECT_TRUE(green);
}

TEST(DebugDraw, WithNothingToDrawItStillEnablesBlending) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  GLint blend = 0;
  const Pixels p = overlay([&] {
    d->init();
    qv::gl::functions().glDisable(GL_BLEND);
    d->clear();
    d->draw();
    qv::gl::functions().glGetIntegerv(GL_BLEND, &blend);
  });
  EXPECT_EQ(blend, GL_TRUE);
  EXPECT_EQ(at(p, 640, 360)[0] + at(p, 640, 360)[1] + at(p, 640, 360)[2], 0);
}

TEST(DebugDraw, PackedColoursKeepRedInTheLowestByte) {
  EXPECT_EQ(debug_draw::unpackColour(0xff0000ffu), glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(debug_draw::unpackColour(0xff00ff00u), glm::vec4(0, 1, 0, 1));
  EXPECT_EQ(debug_draw::unpackColour(0xffff0000u), glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(debug_draw::unpackColour(0xffff00ffu), glm::vec4(1, 0, 1, 1));
}

// ---- what the plots, bars and axes add, recorded ----

struct Line {
  glm::vec3 a, b;
  glm::vec4 colour;
};

const glm::vec4 kRed(1, 0, 0, 1), kGreen(0, 1, 0, 1), kBlue(0, 0, 1, 1);

// Keeps what a routine added and how it drew, as the real drawer would.
class RecordingDraw : public IDebugDraw {
 public:
  void init() override {}
  void clear() override {
    lines.clear();
    quads = 0;
    projection = view = model = glm::mat4(1.0f);
  }
  void setProjection(const glm::mat4& m) override { projection = m; }
  void setView(const glm::mat4& m) override { view = m; }
  void setModel(const glm::mat4& m) override { model = m; }
  void addLine(const glm::vec3& a, const glm::vec3& b, const glm::vec4& colour) override {
    lines.push_back({a, b, colour});
  }
  void addLine(const glm::vec3& a, const glm::vec3& b, uint32_t colour) override {
    addLine(a, b, debug_draw::unpackColour(colour));
  }
  void addQuadFullViewport() override { ++quads; }
  void draw() override { ++draws; }

  std::vector<Line> lines;
  int quads = 0;
  int draws = 0;
  glm::mat4 projection{1.0f}, view{1.0f}, model{1.0f};
};

void expectLine(const Line& line, glm::vec3 a, glm::vec3 b, glm::vec4 colour) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(line.a[i], a[i], 1e-6f) << i;
    EXPECT_NEAR(line.b[i], b[i], 1e-6f) << i;
  }
  EXPECT_EQ(line.colour, colour);
}

// A perspective with near 1 and far 10 by its two scales.
void expectNearOneFarTen(const glm::mat4& p, float xScale, float yScale) {
  glm::mat4 expected(0.0f);
  expected[0][0] = xScale;
  expected[1][1] = yScale;
  expected[2][2] = -1.2222222f;
  expected[2][3] = -1.0f;
  expected[3][2] = -2.2222223f;
  EXPECT_EQ(p, expected);
}

TEST(Plot, ASingleSampleShowsOnlyTheBackdropAndTheThreeAxes) {
  debug_draw::PlotUniform plot;
  EXPECT_EQ(plot.capacity, 100);
  plot.push(0.5f);
  RecordingDraw d;
  plot.draw(d);
  EXPECT_EQ(d.quads, 1);
  EXPECT_EQ(d.draws, 1);
  expectNearOneFarTen(d.projection, 2.0f, 1.0f);
  ASSERT_EQ(d.lines.size(), 3u);
  expectLine(d.lines[0], {-1, 0, 0}, {1, 0, 0}, kBlue);
  expectLine(d.lines[1], {-1, 1, 0}, {1, 1, 0}, kBlue);
  expectLine(d.lines[2], {-1, -1, 0}, {1, -1, 0}, kBlue);
}

TEST(Plot, SamplesJoinAcrossTheWidthAndTheOldestGoBeyondTheCapacity) {
  debug_draw::PlotUniform plot(4);
  for (int i = 1; i <= 6; ++i) plot.push(float(i));
  ASSERT_EQ(plot.samples.size(), 4u);
  EXPECT_EQ(plot.samples.front(), 3.0f);
  RecordingDraw d;
  plot.draw(d);
  ASSERT_EQ(d.lines.size(), 6u);
  expectLine(d.lines[3], {-1.0f, 3, 0}, {-0.5f, 4, 0}, kGreen);
  expectLine(d.lines[4], {-0.5f, 4, 0}, {0.0f, 5, 0}, kGreen);
  expectLine(d.lines[5], {0.0f, 5, 0}, {0.5f, 6, 0}, kGreen);
}

TEST(Graph, AnEmptySeriesIsOneBlueLineAcross) {
  RecordingDraw d;
  debug_draw::Meterings series;
  series.setWindow(1000, 2000);
  debug_draw::plotGraph(d, series);
  ASSERT_EQ(d.lines.size(), 1u);
  expectLine(d.lines[0], {-1, 0, 0}, {1, 0, 0}, kBlue);
  debug_draw::plotHistogram(d, series);
  EXPECT_EQ(d.lines.size(), 1u);
}

TEST(Graph, MeteringsBecomePointsAcrossTheWindowBetweenBlueLeads) {
  debug_draw::Meterings series;
  series.meterings = {{1000, 0.2f}, {1500, -0.4f}, {2000, 0.1f}};
  series.setWindow(1000, 2000);
  RecordingDraw d;
  debug_draw::plotGraph(d, series);
  ASSERT_EQ(d.lines.size(), 4u);
  expectLine(d.lines[0], {-1, 0, 0}, {-1, 0.2f, 0}, kBlue);
  expectLine(d.lines[1], {-1, 0.2f, 0}, {0, -0.4f, 0}, kGreen);
  expectLine(d.lines[2], {0, -0.4f, 0}, {1, 0.1f, 0}, kGreen);
  expectLine(d.lines[3], {1, 0.1f, 0}, {1, 0, 0}, kBlue);
  d.clear();
  debug_draw::plotHistogram(d, series);
  ASSERT_EQ(d.lines.size(), 3u);
  expectLine(d.lines[0], {-1, 0, 0}, {-1, 0.2f, 0}, kRed);
  expectLine(d.lines[1], {0, 0, 0}, {0, -0.4f, 0}, kRed);
  expectLine(d.lines[2], {1, 0, 0}, {1, 0.1f, 0}, kRed);
}

TEST(Graph, AWindowWithoutLengthPutsItsMeteringsAtItsStart) {
  debug_draw::Meterings series;
  series.meterings = {{500, 1.0f}};
  series.setWindow(500, 500);
  RecordingDraw d;
  debug_draw::plotGraph(d, series);
  debug_draw::plotHistogram(d, series);
  for (const Line& line : d.lines)
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(line.a[i]) && std::isfinite(line.b[i]));
  expectLine(d.lines.back(), {-1, 0, 0}, {-1, 1, 0}, kRed);
}

TEST(Boxes, TwelveRedEdgesThroughTheMatrix) {
  RecordingDraw d;
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
  debug_draw::drawBox(d, m, glm::vec3(0, 0, 0), glm::vec3(1, 2, 3));
  ASSERT_EQ(d.lines.size(), 12u);
  std::map<int, int> lengths;
  for (const Line& line : d.lines) {
    EXPECT_EQ(line.colour, kRed);
    ++lengths[int(std::lround(glm::length(line.b - line.a)))];
    for (const glm::vec3& p : {line.a, line.b}) {
      EXPECT_TRUE(p.x == 10.0f || p.x == 11.0f) << p.x;
      EXPECT_TRUE(p.y == 0.0f || p.y == 2.0f) << p.y;
      EXPECT_TRUE(p.z == 0.0f || p.z == 3.0f) << p.z;
    }
  }
  EXPECT_EQ(lengths, (std::map<int, int>{{1, 4}, {2, 4}, {3, 4}}));
  d.clear();
  debug_draw::addLine(d, m, glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
  expectLine(d.lines.at(0), {10, 1, 0}, {10, 0, 1}, kRed);
}

TEST(Vectors, ThreeBarsFromTheBaseLineOverTheBackdrop) {
  RecordingDraw d;
  debug_draw::GyroDrawer(d).draw(glm::vec3(0.5f, -0.5f, 1.0f));
  EXPECT_EQ(d.quads, 1);
  EXPECT_EQ(d.draws, 1);
  expectNearOneFarTen(d.projection, 1.7320508f, 1.7320508f);
  ASSERT_EQ(d.lines.size(), 3u);
  expectLine(d.lines[0], {-1, 0, 0}, {-1, 0.5f, 0}, kRed);
  expectLine(d.lines[1], {0, 0, 0}, {0, -0.5f, 0}, kGreen);
  expectLine(d.lines[2], {1, 0, 0}, {1, 1, 0}, kBlue);
}

TEST(Axes, TheUnitAxesTurnByTheQuaternion) {
  RecordingDraw d;
  const glm::quat q = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  debug_draw::Axes3DDrawer(d).draw(q);
  EXPECT_EQ(d.model, glm::mat4_cast(q));
  expectNearOneFarTen(d.projection, 1.7320508f, 1.7320508f);
  ASSERT_EQ(d.lines.size(), 3u);
  expectLine(d.lines[0], {0, 0, 0}, {1, 0, 0}, kRed);
  expectLine(d.lines[1], {0, 0, 0}, {0, 1, 0}, kGreen);
  expectLine(d.lines[2], {0, 0, 0}, {0, 0, 1}, kBlue);
}

TEST(BulletDrawer, LinesAreOpaqueInTheirColourAndTheModeIsKept) {
  RecordingDraw d;
  BulletDebugDrawer bullet(d, 0.01f);
  EXPECT_EQ(bullet.getDebugMode(), 0);
  bullet.setDebugMode(9);
  EXPECT_EQ(bullet.getDebugMode(), 9);
  bullet.drawLine(btVector3(1, 2, 3), btVector3(4, 5, 6), btVector3(0.25f, 0.5f, 0.75f));
  bullet.drawContactPoint(btVector3(0, 0, 0), btVector3(0, 0, 1), 0.1f, 1, btVector3(1, 1, 1));
  bullet.draw3dText(btVector3(0, 0, 0), "text");
  bullet.reportErrorWarning("warning");
  ASSERT_EQ(d.lines.size(), 1u);
  expectLine(d.lines[0], {1, 2, 3}, {4, 5, 6}, glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
}

// A collision world holding one box of half size 0.5 at (1, 0, 0) in
// Bullet's lengths, shown through a drawer over `d`.
struct BoxWorld {
  explicit BoxWorld(IDebugDraw& d)
      : dispatcher(&configuration),
        world(&dispatcher, &broadphase, &configuration),
        shape(btVector3(0.5f, 0.5f, 0.5f)),
        drawer(d, 0.01f) {
    box.setCollisionShape(&shape);
    btTransform place;
    place.setIdentity();
    place.setOrigin(btVector3(1, 0, 0));
    box.setWorldTransform(place);
    world.addCollisionObject(&box);
    drawer.setDebugMode(btIDebugDraw::DBG_DrawWireframe);
    world.setDebugDrawer(&drawer);
  }
  ~BoxWorld() { world.removeCollisionObject(&box); }
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  btBoxShape shape;
  btCollisionObject box;
  BulletDebugDrawer drawer;
};

TEST(PhysicsWorld, BulletsLinesComeThroughTheCameraInSceneLengths) {
  RecordingDraw d;
  BoxWorld w(d);
  const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 1.0f, 1000.0f);
  const glm::mat4 view = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -300));
  debug_draw::drawPhysicsWorld(d, w.world, projection, view, 0.01f);
  EXPECT_EQ(d.draws, 1);
  EXPECT_EQ(d.projection, projection);
  ASSERT_GE(d.lines.size(), 12u);
  // Bullet's box from x = 0.5 to 1.5 lands 50 to 150 scene units across,
  // 300 in front of the camera.
  float lowest = 1e9f, highest = -1e9f;
  for (const Line& line : d.lines) {
    EXPECT_EQ(line.colour.a, 1.0f);
    for (const glm::vec3& p : {line.a, line.b}) {
      const glm::vec4 seen = d.view * glm::vec4(p, 1.0f);
      lowest = std::min(lowest, seen.x);
      highest = std::max(highest, seen.x);
      EXPECT_NEAR(seen.z, -300.0f + (seen.z > -300.0f ? 50.0f : -50.0f), 1e-3f);
    }
  }
  EXPECT_NEAR(lowest, 50.0f, 1e-3f);
  EXPECT_NEAR(highest, 150.0f, 1e-3f);
}

// ---- in the TV window ----

bool colourNear(const Pixels& p, int x, int y, int channel) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) {
      const uint8_t* c = at(p, x + dx, y + dy);
      bool strong = c[channel] > 200;
      for (int other = 0; other < 3; ++other)
        if (other != channel) strong = strong && c[other] < 100;
      if (strong) return true;
    }
  return false;
}
constexpr int R = 0, G = 1, B = 2;

bool backdrop(const Pixels& p, int x, int y) {
  const uint8_t* c = at(p, x, y);
  return std::abs(c[0] - 63) <= 2 && std::abs(c[1] - 63) <= 2 && std::abs(c[2] - 63) <= 2;
}

bool black(const Pixels& p, int x, int y) { return at(p, x, y)[0] + at(p, x, y)[1] + at(p, x, y)[2] == 0; }

TEST(Plot, DrawsItsCurveInGreenBetweenBlueAxesOverTheBackdrop) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  debug_draw::PlotUniform plot;
  for (int i = 0; i < 4; ++i) plot.push(0.5f);
  const Pixels p = overlay([&] {
    d->init();
    plot.draw(*d);
  });
  // Across the width, y = 0, 1 and -1 at half the height's scale: rows 360,
  // 540 and 180; the samples at y = 0.5 (row 450) up to x = 0.5 (960).
  for (int row : {360, 540, 180}) EXPECT_TRUE(colourNear(p, 300, row, B)) << row;
  EXPECT_TRUE(colourNear(p, 400, 450, G));
  EXPECT_TRUE(colourNear(p, 900, 450, G));
  EXPECT_TRUE(backdrop(p, 1100, 450));
  EXPECT_TRUE(backdrop(p, 300, 300));
}

TEST(Vectors, BarsRiseAndFallFromTheMiddleInTheirColours) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  const Pixels p = overlay([&] {
    d->init();
    debug_draw::GyroDrawer(*d).draw(glm::vec3(0.5f, -0.5f, 1.0f));
  });
  gameplay_test::writePng(std::string(DEBUG_SHOTS_DIR) + "/vector-bars.png", p);
  // Through 60 degrees at distance 2: x = -1, 0, 1 at columns 86, 640 and
  // 1194; heights 0.5, -0.5 and 1 reach rows 516, 204 and 672.
  EXPECT_TRUE(colourNear(p, 86, 440, R));
  EXPECT_FALSE(colourNear(p, 86, 560, R));
  EXPECT_TRUE(colourNear(p, 640, 280, G));
  EXPECT_FALSE(colourNear(p, 640, 440, G));
  EXPECT_TRUE(colourNear(p, 1194, 620, B));
  EXPECT_TRUE(backdrop(p, 400, 600));
}

TEST(Axes, ATurnAboutTheViewAxisPutsTheRedAxisUpAndTheGreenLeft) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  const Pixels p = overlay([&] {
    d->init();
    debug_draw::Axes3DDrawer(*d).draw(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
  });
  EXPECT_TRUE(colourNear(p, 640, 500, R));
  EXPECT_TRUE(colourNear(p, 400, 360, G));
  EXPECT_FALSE(colourNear(p, 900, 360, R));
}

TEST(PhysicsWorld, TheBoxShowsWhereTheCameraSeesIt) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  BoxWorld w(*d);
  // A camera 300 units back: the box (50 to 150 across, 100 high) sits
  // right of the middle.
  const glm::mat4 projection = glm::perspective(glm::radians(90.0f), 16.0f / 9.0f, 1.0f, 1000.0f);
  const glm::mat4 view = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -300));
  const Pixels p = overlay([&] {
    d->init();
    debug_draw::drawPhysicsWorld(*d, w.world, projection, view, 0.01f);
  });
  gameplay_test::writePng(std::string(DEBUG_SHOTS_DIR) + "/physics-box.png", p);
  int lit = 0, litLeft = 0;
  for (int y = 0; y < gameplay_test::kHeight; ++y)
    for (int x = 0; x < gameplay_test::kWidth; ++x)
      if (!black(p, x, y)) (x < 640 ? litLeft : lit) += 1;
  EXPECT_GT(lit, 200);
  EXPECT_EQ(litLeft, 0);
}

// The swing's debug view on a clock of the test's own.
struct DebugGesture {
  DebugGesture() {
    gesture.setClock([this] { return ms; });
  }
  uint64_t ms = 50000;
  SwingGesture gesture;
};

TEST(SwingDebug, ThreePanelsAlongTheLowerEdgeAndSixPlotsAlongTheTop) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  DebugGesture g;
  const Pixels p = overlay([&] {
    d->init();
    g.gesture.drawDebug(*d, *Window::renderer, Window::record);
  });
  gameplay_test::writePng(std::string(DEBUG_SHOTS_DIR) + "/swing-debug.png", p);
  // Panels a quarter wide and high at the bottom: gyro from column 0,
  // orientation from 400, accelerometer from 800. Plots an eighth high from
  // the top, gyro from column 0 and accelerometer from 640, at rows 0, 112
  // and 225 from the top.
  const auto dimmed = [&](int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0 + 2; y < y0 + h - 2; y += 4)
      for (int x = x0 + 2; x < x0 + w - 2; x += 4) n += backdrop(p, x, y) || !black(p, x, y);
    const int all = ((h - 4 + 3) / 4) * ((w - 4 + 3) / 4);
    return n == all;
  };
  EXPECT_TRUE(dimmed(0, 0, 320, 180));
  EXPECT_TRUE(dimmed(400, 0, 320, 180));
  EXPECT_TRUE(dimmed(800, 0, 320, 180));
  for (int top : {0, 112, 225}) {
    EXPECT_TRUE(dimmed(0, 720 - top - 90, 320, 90)) << top;
    EXPECT_TRUE(dimmed(640, 720 - top - 90, 320, 90)) << top;
  }
  // Nothing between and beside them.
  for (const auto& [x, y] : {std::pair{360, 90}, std::pair{760, 90}, std::pair{1200, 90}, std::pair{500, 400},
                             std::pair{1200, 650}, std::pair{160, 300}})
    EXPECT_TRUE(black(p, x, y)) << x << "," << y;
}

TEST(SwingDebug, ASeenGyroShowsItsReadingAndTheUnseenKindsMadeUpMotion) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  DebugGesture g;
  // Bars x = 1 (up), y = -1 (down), z = 0 in the gyro panel (columns 0 to
  // 320, rows 0 to 180 from the bottom): x's bar at column 21 rises from
  // row 90 to 168, y's at column 160 falls to row 12.
  g.gesture.onSensorGyro(dk_SensorGyroEvent{1.0f, -1.0f, 0.0f});
  const Pixels p = overlay([&] {
    d->init();
    g.gesture.drawDebug(*d, *Window::renderer, Window::record);
  });
  EXPECT_TRUE(colourNear(p, 21, 150, R));
  EXPECT_TRUE(colourNear(p, 160, 30, G));
  EXPECT_FALSE(colourNear(p, 160, 150, G));
  // The accelerometer was never seen: its series got made-up meterings,
  // the gyro's only the reading that came while the view showed it (none).
  EXPECT_EQ(g.gesture.debugSeries(0).meterings.size(), 1u);
  EXPECT_EQ(g.gesture.debugSeries(3).meterings.size(), 0u);
}

TEST(SwingDebug, TheViewTurnsTheSeriesOnAndKeepsTheirLastTenSeconds) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  DebugGesture g;
  g.gesture.onSensorGyro(dk_SensorGyroEvent{2.0f, 0.0f, 0.0f});
  EXPECT_EQ(g.gesture.debugSeriesSize(), 0u);
  overlay([&] {
    d->init();
    g.gesture.drawDebug(*d, *Window::renderer, Window::record);
    // Shown from now on: a reading is kept as a tenth of its value.
    g.ms += 100;
    g.gesture.onSensorGyro(dk_SensorGyroEvent{2.0f, 0.0f, 0.0f});
    ASSERT_EQ(g.gesture.debugSeries(3).meterings.size(), 1u);
    EXPECT_EQ(g.gesture.debugSeries(3).meterings[0].value, 0.2f);
    g.ms += 9950;
    g.gesture.drawDebug(*d, *Window::renderer, Window::record);
  });
  // The window is the last 10 s: the made-up accelerometer metering of the
  // first view (at 50 000) is gone, the second view's (at 60 050) stays,
  // and so does the gyro reading at 50 100.
  const debug_draw::Meterings accel = g.gesture.debugSeries(0);
  EXPECT_EQ(accel.start, 50050u);
  EXPECT_EQ(accel.end, 60050u);
  ASSERT_EQ(accel.meterings.size(), 1u);
  EXPECT_EQ(accel.meterings[0].time, 60050u);
  EXPECT_EQ(g.gesture.debugSeries(3).meterings.size(), 1u);
  EXPECT_EQ(g.gesture.debugSeries(6).start, 50050u);
}

// The renderer refuses empty viewports: a target too small for the
// panels shows nothing rather than failing the frame.
TEST(SwingDebug, ATargetTooSmallForItsPanelsShowsNothing) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  DebugGesture g;
  kw_vm_tagRenderTargetInfo tiny = Window::record;
  tiny.width = 4;
  const Pixels p = overlay([&] {
    d->init();
    EXPECT_NO_THROW(g.gesture.drawDebug(*d, *Window::renderer, tiny));
  });
  EXPECT_TRUE(black(p, 100, 100));
  EXPECT_EQ(g.gesture.debugSeriesSize(), 0u);
}

// The sensor thread appends while the main thread's view trims and draws
// the same series (a ThreadSanitizer run watches the two).
TEST(SwingDebug, TheSensorThreadAppendsWhileTheViewDraws) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  SwingGesture gesture;
  std::atomic<uint64_t> ms{100000};
  gesture.setClock([&] { return ms.load(); });
  std::atomic<bool> done{false};
  std::thread sensor([&] {
    for (int i = 0; i < 4000 && !done.load(); ++i) {
      ms += 10;
      gesture.onSensorGyro(dk_SensorGyroEvent{float(i % 7), 1.0f, -1.0f});
      gesture.onAccelerometer(dk_AccelerometerEvent{0.0f, float(i % 5), 9.8f});
      gesture.onSensorOrientation(dk_SensorOrientationEvent{1.0f, 0.0f, 0.0f, 0.0f});
    }
  });
  overlay([&] {
    d->init();
    for (int i = 0; i < 20; ++i) gesture.drawDebug(*d, *Window::renderer, Window::record);
  });
  done = true;
  sensor.join();
  // Whatever the interleaving, the series hold at most their window's
  // readings: one a 10 ms step over 10 s, per axis, and a last one.
  for (int i = 0; i < 6; ++i) EXPECT_LE(gesture.debugSeries(i).meterings.size(), 1002u) << i;
}

}  // namespace
