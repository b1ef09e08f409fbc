#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "M3gTest.h"
#include "MeshFixtures.h"
#include "common/com_ByteArray.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_MorphingMesh.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_SkinnedMesh.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_World.h"

using namespace mesh_fixtures;

namespace {

using Strings = std::vector<std::string>;

// What a test needs to follow positions through GL: the last vertex
// pointer and the matrices multiplied or loaded, column-major as GL got
// them.
struct Captured {
  const int32_t* positions = nullptr;
  std::vector<std::vector<float>> multiplied;
};
Captured& captured() {
  static Captured c;
  return c;
}
void GL_APIENTRY captureVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  captured().positions = static_cast<const int32_t*>(p);
  recording_gl::record_glVertexPointer(size, type, stride, p);
}
void GL_APIENTRY captureMultMatrix(const GLfloat* m) {
  captured().multiplied.emplace_back(m, m + 16);
  recording_gl::record_glMultMatrixf(m);
}

m3g_Surface screen(int32_t width = 1280, int32_t height = 720) {
  m3g_Surface s;
  s.width = width;
  s.height = height;
  s.clipWidth = width;
  s.clipHeight = height;
  return s;
}

// A quad of two triangles over (-1, -1) to (1, 1) at z = 0; its strip
// draws `length` indices (3 to 6), so a draw call tells which mesh made it.
com_Ref<m3g_Mesh> quad(int32_t length, int32_t layer, int32_t blending, float x, float y, float z) {
  auto vb = bufferOf({-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0, -10, -10, 0, 10, -10, 0});
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < length; ++i) indices.push_back(i);
  auto look = appearance();
  look->setLayer(layer);
  if (blending != 0) {
    com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
    mode->setBlending(blending);
    com_store(&look->compositingMode, mode.get());
  }
  auto mesh = meshOf(vb.get(), strip(indices).get(), look.get());
  mesh->setTranslation(x, y, z);
  return mesh;
}

com_Ref<m3g_Camera> perspective() {
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60.0f, 1280.0f / 720.0f, 0.1f, 100.0f);
  return camera;
}

com_Ref<m3g_World> worldWith(m3g_Camera* camera) {
  com_Ref<m3g_World> world(new m3g_World());
  world->addChild(camera);
  world->setActiveCamera(camera);
  return world;
}

// Eleven quads in a row at z = -20, all in view, so that the queue culls,
// and after them one mesh of the triangle `tenths` (positions in tenths):
// the one a culling test places.
struct RowAndOne {
  com_Ref<m3g_Camera> camera;
  com_Ref<m3g_World> world;
  std::vector<com_Ref<m3g_Mesh>> row;
  com_Ref<m3g_Mesh> one;
};

RowAndOne rowAndOne(const std::vector<int32_t>& tenths) {
  RowAndOne scene;
  scene.camera = perspective();
  scene.world = worldWith(scene.camera.get());
  for (int32_t i = 0; i < 11; ++i) {
    scene.row.push_back(quad(3, 0, 0, static_cast<float>(i - 5), 0.0f, -20.0f));
    scene.world->addChild(scene.row.back().get());
  }
  scene.one = meshOf(bufferOf(tenths).get(), strip({0, 1, 2}).get(), appearance().get());
  scene.world->addChild(scene.one.get());
  return scene;
}

class RendererTest : public GLRecordingTest {
 protected:
  void SetUp() override {
    GLRecordingTest::SetUp();
    kwtvGLTable t = m3g_test_gl::table();
    t.glVertexPointer = &captureVertexPointer;
    t.glMultMatrixf = &captureMultMatrix;
    kwtvGL::installTable(t);
    captured() = Captured();
    calls().clear();
    renderer = m3g_Graphics3D::getInstance(true);
  }
  // The draw calls' index counts, in order.
  static std::vector<int> drawnLengths() {
    std::vector<int> out;
    for (const std::string& call : callsOf({"glDrawElements(5, "})) out.push_back(std::stoi(call.substr(18)));
    return out;
  }
  // One frame drawn by the kept queue, then the same frame by a queue
  // built afresh: both must issue the same calls and matrices and draw as
  // many meshes. Gives the kept frame's matrices and draw count.
  struct KeptFrame {
    std::vector<std::vector<float>> matrices;
    int32_t drawn = 0;
  };
  KeptFrame expectKeptFrameAsFresh(m3g_World* world, const std::string& label) {
    calls().clear();
    captured().multiplied.clear();
    m3g_Graphics3D::drawCallCount = 0;
    renderer->render(world);
    const Strings kept = calls();
    KeptFrame out{captured().multiplied, m3g_Graphics3D::drawCallCount};
    m3g_RenderQueue::invalidateAll();
    calls().clear();
    captured().multiplied.clear();
    m3g_Graphics3D::drawCallCount = 0;
    renderer->render(world);
    EXPECT_EQ(kept, calls()) << label;
    EXPECT_EQ(out.matrices, captured().multiplied) << label;
    EXPECT_EQ(out.drawn, m3g_Graphics3D::drawCallCount) << label;
    return out;
  }
  m3g_Graphics3D* renderer = nullptr;
  m3g_Surface surface = screen();
};

TEST_F(RendererTest, BindSetsViewportAndScissorFromTheClipAndOnlyOnce) {
  surface.clipX = 10;
  surface.clipY = 20;
  surface.clipWidth = 300;
  surface.clipHeight = 200;
  renderer->bindTarget(&surface);
  ASSERT_TRUE(renderer->isBound());
  EXPECT_EQ(renderer->frameStamp, 1);
  EXPECT_EQ(surface.bound, 1);
  EXPECT_EQ(surface.boundBy, renderer);
  EXPECT_EQ(callsOf({"glViewport", "glScissor", "glMatrixMode"}),
            (Strings{"glMatrixMode(5888)", "glViewport(10, 500, 300, 200)", "glScissor(10, 500, 300, 200)"}));
  calls().clear();
  renderer->bindTarget(&surface);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(renderer->frameStamp, 1);
  renderer->release();
  EXPECT_FALSE(renderer->isBound());
  EXPECT_EQ(surface.bound, 0);
  EXPECT_EQ(callsOf({"glFlush", "glFinish"}), (Strings{"glFlush()", "glFinish()"}));
  calls().clear();
  renderer->release();
  EXPECT_TRUE(calls().empty());
}

struct BadTarget {
  int32_t width;
  int32_t height;
  bool null;
  const char* exception;
};

class BadTargetTest : public RendererTest, public ::testing::WithParamInterface<BadTarget> {};

TEST_P(BadTargetTest, IsRefusedAndLeavesTheRendererUnbound) {
  m3g_Surface s = screen(GetParam().width, GetParam().height);
  renderer->bindTarget(GetParam().null ? nullptr : &s);
  EXPECT_EQ(pendingName(), GetParam().exception);
  EXPECT_FALSE(renderer->isBound());
  EXPECT_EQ(renderer->frameStamp, 0);
  EXPECT_EQ(recording_gl::count("glViewport"), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BadTargetTest,
                         ::testing::Values(BadTarget{2049, 720, false, "java/lang/IllegalArgumentException"},
                                           BadTarget{1280, 2049, false, "java/lang/IllegalArgumentException"},
                                           BadTarget{1280, 720, true, "java/lang/NullPointerException"}));

TEST_F(RendererTest, TargetOfTheLargestSizeIsTaken) {
  m3g_Surface s = screen(2048, 2048);
  renderer->bindTarget(&s);
  EXPECT_TRUE(renderer->isBound());
  EXPECT_EQ(pendingName(), "");
}

TEST_F(RendererTest, ViewportOutsideTheClipIsInvisibleAndKeepsTheScissor) {
  renderer->bindTarget(&surface);
  calls().clear();
  renderer->setViewport(1300, 0, 100, 100);
  EXPECT_EQ(renderer->viewportVisible, 0);
  EXPECT_EQ(callsOf({"glScissor"}), Strings{});
  EXPECT_EQ(callsOf({"glViewport"}), (Strings{"glViewport(1300, 620, 100, 100)"}));
  renderer->setViewport(1200, 600, 200, 200);
  EXPECT_EQ(renderer->viewportVisible, 1);
  EXPECT_EQ(callsOf({"glScissor"}), (Strings{"glScissor(1200, 0, 80, 120)"}));
}

TEST_F(RendererTest, SingularCameraTransformRaisesAndKeepsTheCamera) {
  auto camera = perspective();
  m3g_Transform place;
  place.postTranslate(0.0f, 0.0f, 5.0f);
  EXPECT_EQ(renderer->setCamera(camera.get(), &place), 1);
  EXPECT_FLOAT_EQ(renderer->cameraTransform.m[11], -5.0f);
  auto other = perspective();
  m3g_Transform flat;
  flat.postScale(1.0f, 0.0f, 1.0f);
  EXPECT_EQ(renderer->setCamera(other.get(), &flat), 0);
  EXPECT_EQ(pendingName(), "java/lang/ArithmeticException");
  EXPECT_EQ(renderer->getCamera(), camera.get());
  EXPECT_FLOAT_EQ(renderer->cameraTransform.m[11], -5.0f);
}

TEST_F(RendererTest, DepthOnlyClearMasksColourAndDrawsOneQuad) {
  com_Ref<m3g_Background> background(new m3g_Background());
  background->flags &= static_cast<uint8_t>(~m3g_Background::ColorClear);
  renderer->clear(background.get());
  EXPECT_EQ(callsOf({"glColorMask", "glDepthMask", "glDepthFunc", "glDrawArrays", "glClear("}),
            (Strings{"glColorMask(0, 0, 0, 0)", "glDepthMask(1)", "glDepthFunc(519)", "glDrawArrays(5, 0, 4)",
                     "glColorMask(1, 1, 1, 1)", "glDepthFunc(515)"}));
  // Neither a colour array nor a texture may feed the quad.
  EXPECT_EQ(recording_gl::count("glDisableClientState(32886)"), 1);
}

TEST_F(RendererTest, BackgroundImageOfAnotherFormatIsRefused) {
  com_Ref<m3g_Background> background(new m3g_Background());
  std::vector<uint8_t> pixels(64, 0);
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(pixels.data(), 64));
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  image->setRawData(106, 4, 4, bytes.get(), 32);
  background->setImage(image.get());
  renderer->clear(background.get());
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  EXPECT_EQ(recording_gl::count("glDrawArrays"), 0);
}

TEST_F(RendererTest, LightsOfTheTableMeetingTheScopeBecomeGLLights) {
  com_Ref<m3g_Light> first(new m3g_Light());
  com_Ref<m3g_Light> second(new m3g_Light());
  com_Ref<m3g_Light> elsewhere(new m3g_Light());
  elsewhere->scope = 2;
  second->setMode(m3g_Light::AMBIENT);
  second->setIntensity(0.5f);
  renderer->addLight(first.get(), nullptr);
  renderer->addLight(second.get(), nullptr);
  renderer->addLight(elsewhere.get(), nullptr);
  renderer->setupLights(1);
  EXPECT_EQ(callsOf({"glEnable(163", "glDisable(163"}),
            (Strings{"glEnable(16384)", "glEnable(16385)", "glDisable(16386)", "glDisable(16387)", "glDisable(16388)",
                     "glDisable(16389)", "glDisable(16390)", "glDisable(16391)"}));
  // The ambient light (applied first: the table is walked from its end) at
  // half intensity.
  EXPECT_EQ(callsOf({"glLightxv(16384"})[0], "glLightxv(16384, 4608, ptr)");
  EXPECT_EQ(callsOf({"glLightx(16384, 4614"}), (Strings{"glLightx(16384, 4614, 11796480)"}));
}

TEST_F(RendererTest, LayersDrawOpaqueThenBlendedFarthestFirst) {
  auto camera = perspective();
  auto world = worldWith(camera.get());
  // Added in an order that is none of the drawing orders.
  auto near = quad(5, 0, m3g_CompositingMode::ALPHA, 0.0f, 0.0f, -5.0f);
  auto upper = quad(6, 1, 0, 0.0f, 0.0f, -8.0f);
  auto far = quad(4, 0, m3g_CompositingMode::ALPHA, 0.0f, 0.0f, -10.0f);
  auto lower = quad(3, 0, 0, 0.0f, 0.0f, -8.0f);
  for (m3g_Mesh* mesh : {near.get(), upper.get(), far.get(), lower.get()}) world->addChild(mesh);
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(drawnLengths(), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 4);
  // The order follows the camera, not the filing.
  calls().clear();
  far->setTranslation(0.0f, 0.0f, -2.0f);
  renderer->render(world.get());
  EXPECT_EQ(drawnLengths(), (std::vector<int>{3, 5, 4, 6}));
  EXPECT_EQ(world->renderQueue.rebuildCount, 1);
  // REPLACE is opaque, whatever the material.
  calls().clear();
  near->getAppearance(0)->compositingMode->setBlending(m3g_CompositingMode::REPLACE);
  renderer->render(world.get());
  const std::vector<int> drawn = drawnLengths();
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[2], 4);
  EXPECT_EQ(drawn[3], 6);
}

TEST_F(RendererTest, BlendedOrderHoldsFarFromTheCamera) {
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60.0f, 1280.0f / 720.0f, 1.0f, 1000.0f);
  auto world = worldWith(camera.get());
  // 16.16 squares of these distances overflow 32 bits.
  auto nearer = quad(5, 0, m3g_CompositingMode::ALPHA, 0.0f, 0.0f, -250.0f);
  auto farther = quad(4, 0, m3g_CompositingMode::ALPHA, 0.0f, 0.0f, -300.0f);
  world->addChild(farther.get());
  world->addChild(nearer.get());
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  EXPECT_EQ(drawnLengths(), (std::vector<int>{4, 5}));
}

TEST_F(RendererTest, MeshesWhollyOutsideTheFrustumAreCulledFromElevenMeshes) {
  auto camera = perspective();
  auto world = worldWith(camera.get());
  std::vector<com_Ref<m3g_Mesh>> meshes;
  for (int32_t i = 0; i < 12; ++i) {
    // One far behind the camera; the rest spread in front of it.
    meshes.push_back(quad(3, 0, 0, static_cast<float>(i - 6), 0.0f, i == 7 ? 50.0f : -20.0f));
    world->addChild(meshes.back().get());
  }
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 11);
  EXPECT_EQ(m3g_Graphics3D::triangleCount, 11);
}

// One change to the scene between two frames, applied to the 12 meshes and
// the camera of a test world.
struct SceneStep {
  const char* name;
  void (*apply)(std::vector<com_Ref<m3g_Mesh>>& meshes, m3g_Camera* camera);
  int32_t drawn;  // draw calls of the frame after the change
};

const SceneStep sceneSteps[] = {
    {"nothing changes", [](std::vector<com_Ref<m3g_Mesh>>&, m3g_Camera*) {}, 12},
    {"a mesh moves behind the camera",
     [](std::vector<com_Ref<m3g_Mesh>>& m, m3g_Camera*) { m[3]->setTranslation(0.0f, 0.0f, 50.0f); }, 11},
    {"it moves back", [](std::vector<com_Ref<m3g_Mesh>>& m, m3g_Camera*) { m[3]->setTranslation(-3.0f, 0.0f, -20.0f); },
     12},
    {"a mesh is scaled down to a speck",
     [](std::vector<com_Ref<m3g_Mesh>>& m, m3g_Camera*) { m[5]->setScale(0.001f, 0.001f, 0.001f); }, 12},
    {"a mesh turns",
     [](std::vector<com_Ref<m3g_Mesh>>& m, m3g_Camera*) { m[6]->setOrientation(90.0f, 0.0f, 1.0f, 0.0f); }, 12},
    {"a mesh's positions move far out of view",
     [](std::vector<com_Ref<m3g_Mesh>>& m, m3g_Camera*) {
       com_Ref<m3g_VertexBuffer> vb;
       m[8]->getVertexBuffer(vb.slot());
       const int16_t far[18] = {-10, -10, 30000, 10,  -10, 30000, -10, 10,  30000,
                                10,  10,  30000, -10, -10, 30000, 10,  -10, 30000};
       vb->positions->set(0, 6, far);
     },
     11},
    {"the camera turns away from half the meshes",
     [](std::vector<com_Ref<m3g_Mesh>>&, m3g_Camera* camera) { camera->setOrientation(40.0f, 0.0f, 1.0f, 0.0f); }, 0},
};

TEST_F(RendererTest, AKeptQueueDrawsWhatAFreshlyBuiltQueueDraws) {
  // The queue keeps each mesh's culling sphere between frames: after every
  // change the frame must issue the calls of a queue built afresh.
  auto camera = perspective();
  auto world = worldWith(camera.get());
  std::vector<com_Ref<m3g_Mesh>> meshes;
  for (int32_t i = 0; i < 12; ++i) {
    meshes.push_back(quad(3 + i % 4, 0, 0, static_cast<float>(i - 6), 0.0f, -20.0f));
    world->addChild(meshes.back().get());
  }
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  for (const SceneStep& step : sceneSteps) {
    step.apply(meshes, camera.get());
    const int32_t keptDrawn = expectKeptFrameAsFresh(world.get(), step.name).drawn;
    if (step.drawn > 0) {
      EXPECT_EQ(keptDrawn, step.drawn) << step.name;
    } else {
      // Some meshes are culled once the camera has turned, not all.
      EXPECT_GT(keptDrawn, 0) << step.name;
      EXPECT_LT(keptDrawn, 12) << step.name;
    }
  }
}

TEST_F(RendererTest, AMovingFrameDrawsWhatAFreshlyBuiltQueueDraws) {
  // Every mesh moves before every frame, as in a game. The kept queue must
  // issue the calls of a queue built afresh, and every matrix drawn with
  // must be the mesh's own T x R x S (after the group's translation for
  // the meshes below it, scaled by 100 for the speck), whatever is culled.
  auto camera = perspective();
  auto world = worldWith(camera.get());
  com_Ref<m3g_Group> group(new m3g_Group());
  world->addChild(group.get());
  constexpr int32_t Count = 12;
  constexpr int32_t InGroup = 10;  // meshes from this index on hang below the group
  constexpr int32_t Speck = 4;
  std::vector<com_Ref<m3g_Mesh>> meshes;
  for (int32_t i = 0; i < Count; ++i) {
    meshes.push_back(quad(3 + i % 4, 0, 0, 0.0f, 0.0f, -20.0f));
    meshes.back()->setOrientation(30.0f * static_cast<float>(i), 0.0f, 1.0f, 0.0f);
    (i < InGroup ? static_cast<m3g_Group*>(world.get()) : group.get())->addChild(meshes.back().get());
  }
  meshes[Speck]->setScale(0.001f, 0.001f, 0.001f);
  renderer->bindTarget(&surface);
  // The first frame also sets GL's states up; the frames compared follow.
  renderer->render(world.get());
  for (int32_t frame = 1; frame <= 8; ++frame) {
    const float groupY = 0.25f * static_cast<float>(frame % 3);
    group->setTranslation(0.0f, groupY, 0.0f);
    std::vector<std::vector<double>> expected;
    for (int32_t i = 0; i < Count; ++i) {
      // One mesh in five goes behind the camera, a different one each frame.
      const bool behind = (frame + i) % 5 == 0;
      const float x = static_cast<float>(i - 6) + 0.125f * static_cast<float>(frame);
      const float y = 0.0625f * static_cast<float>((frame + i) % 4);
      const float z = behind ? 50.0f : -20.0f;
      meshes[static_cast<std::size_t>(i)]->setTranslation(x, y, z);
      if (behind) continue;
      const double angle = 30.0 * i * 3.14159265358979323846 / 180.0;
      const double scale = i == Speck ? 0.1 : 1.0;
      const double c = std::cos(angle) * scale;
      const double sn = std::sin(angle) * scale;
      const double lift = i >= InGroup ? groupY : 0.0;
      // Column-major, as GL takes it.
      expected.push_back({c, 0, -sn, 0, 0, scale, 0, 0, sn, 0, c, 0, x, y + lift, z, 1});
    }
    const KeptFrame kept = expectKeptFrameAsFresh(world.get(), "frame " + std::to_string(frame));
    const std::vector<std::vector<float>>& keptMatrices = kept.matrices;
    const int32_t keptDrawn = kept.drawn;
    EXPECT_EQ(keptDrawn, static_cast<int32_t>(expected.size())) << frame;
    // Each expected matrix is drawn with exactly once.
    ASSERT_EQ(keptMatrices.size(), expected.size()) << frame;
    std::vector<bool> used(keptMatrices.size(), false);
    for (const std::vector<double>& want : expected) {
      bool found = false;
      for (std::size_t k = 0; k < keptMatrices.size() && !found; ++k) {
        if (used[k]) continue;
        bool same = true;
        for (int e = 0; e < 16 && same; ++e) same = std::fabs(keptMatrices[k][e] - want[e]) < 1e-4;
        if (same) used[k] = found = true;
      }
      EXPECT_TRUE(found) << "frame " << frame << ": no draw at x " << want[12] << " y " << want[13];
    }
  }
}

TEST_F(RendererTest, MeshBelowATurningGroupIsDrawnWithTheGroupsTurnWhileItOnlyMoves) {
  // The queue keeps a mesh's turned matrix while the mesh's own turn
  // stays; a group above it that turns changes the mesh's turn all the
  // same. Each frame the group turns, then stands still for a frame, while
  // the mesh only moves: every matrix drawn with must be the group's
  // composite times the mesh's, and match a queue built afresh.
  auto camera = perspective();
  auto world = worldWith(camera.get());
  com_Ref<m3g_Group> group(new m3g_Group());
  world->addChild(group.get());
  group->setTranslation(0.0f, 0.0f, -20.0f);
  auto mesh = quad(3, 0, 0, 0.0f, 0.0f, 0.0f);
  mesh->setOrientation(20.0f, 0.0f, 0.0f, 1.0f);
  group->addChild(mesh.get());
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  for (int32_t frame = 1; frame <= 8; ++frame) {
    if (frame % 2 == 1) group->setOrientation(15.0f * static_cast<float>(frame), 0.0f, 1.0f, 0.0f);
    mesh->setTranslation(0.25f * static_cast<float>(frame), 0.0f, 0.0f);
    m3g_Transform expected;
    group->getCompositeTransform(&expected);
    m3g_Transform own;
    mesh->getCompositeTransform(&own);
    expected.postMultiply(own);
    const KeptFrame kept = expectKeptFrameAsFresh(world.get(), "frame " + std::to_string(frame));
    ASSERT_EQ(kept.matrices.size(), 1u) << frame;
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column)
        EXPECT_NEAR(kept.matrices[0][static_cast<std::size_t>(column * 4 + row)], expected.m[row * 4 + column], 1e-5)
            << "frame " << frame << " row " << row << " column " << column;
  }
}

// A mesh whose drawn buffer gets its bounds from one writer, and the way
// to move its positions `tenths` along x through that writer.
struct BoundsSubject {
  com_Ref<m3g_Mesh> mesh;
  std::function<void(int32_t tenths)> shift;
};
struct BoundsWriter {
  const char* name;
  BoundsSubject (*make)();
};

// The quad of `quad` moved `dx` tenths along x, as one flat list.
std::vector<int32_t> quadTenths(int32_t dx) {
  return {dx - 10, -10, 0, dx + 10, -10, 0, dx - 10, 10, 0, dx + 10, 10, 0, dx - 10, -10, 0, dx + 10, -10, 0};
}

const BoundsWriter boundsWriters[] = {
    {"PlainPositionsSet",
     [] {
       auto vb = bufferOf(quadTenths(0));
       auto mesh = meshOf(vb.get(), strip({0, 1, 2}).get(), appearance().get());
       return BoundsSubject{mesh, [vb](int32_t dx) {
                              const std::vector<int32_t> v = quadTenths(dx);
                              const std::vector<int16_t> values(v.begin(), v.end());
                              vb->positions->set(0, 6, values.data());
                            }};
     }},
    {"PlainPositionsReplaced",
     [] {
       auto vb = bufferOf(quadTenths(0));
       auto mesh = meshOf(vb.get(), strip({0, 1, 2}).get(), appearance().get());
       return BoundsSubject{mesh, [vb](int32_t dx) { vb->replacePositions(shorts(3, quadTenths(dx)).get()); }};
     }},
    {"MorphingWeights",
     [] {
       auto base = bufferOf(quadTenths(0));
       auto target = bufferOf(quadTenths(3000));
       m3g_VertexBuffer* const targets[1] = {target.get()};
       auto indices = strip({0, 1, 2});
       auto look = appearance();
       m3g_IndexBuffer* const buffers[1] = {indices.get()};
       m3g_Appearance* const looks[1] = {look.get()};
       com_Ref<m3g_MorphingMesh> mesh(new m3g_MorphingMesh(base.get(), targets, 1, buffers, 1, looks, 1));
       // The target lies 3000 tenths off: its weight moves the quad there.
       return BoundsSubject{com_Ref<m3g_Mesh>(mesh.get()), [mesh](int32_t dx) {
                              const float weight = static_cast<float>(dx) / 3000.0f;
                              mesh->setWeights(&weight, 1);
                            }};
     }},
    {"MorphingBaseWithoutTargets",
     [] {
       auto base = bufferOf(quadTenths(0));
       auto indices = strip({0, 1, 2});
       auto look = appearance();
       m3g_IndexBuffer* const buffers[1] = {indices.get()};
       m3g_Appearance* const looks[1] = {look.get()};
       com_Ref<m3g_MorphingMesh> mesh(new m3g_MorphingMesh(base.get(), nullptr, 0, buffers, 1, looks, 1));
       // Without targets the drawn buffer is the base's copy, made anew
       // when the weights are set.
       return BoundsSubject{com_Ref<m3g_Mesh>(mesh.get()), [mesh, base](int32_t dx) {
                              base->replacePositions(shorts(3, quadTenths(dx)).get());
                              mesh->setWeights(nullptr, 0);
                            }};
     }},
    {"SkinnedBone",
     [] {
       auto vb = bufferOf(quadTenths(0));
       auto indices = strip({0, 1, 2});
       auto look = appearance();
       m3g_IndexBuffer* const buffers[1] = {indices.get()};
       m3g_Appearance* const looks[1] = {look.get()};
       com_Ref<m3g_SkinnedMesh> mesh(new m3g_SkinnedMesh());
       mesh->init(vb.get(), buffers, 1, looks, 1);
       com_Ref<m3g_Group> skeleton(new m3g_Group());
       com_Ref<m3g_Group> bone(new m3g_Group());
       skeleton->addChild(bone.get());
       mesh->setSkeleton(skeleton.get());
       mesh->addTransform(bone.get(), 1, 0, 6);
       return BoundsSubject{com_Ref<m3g_Mesh>(mesh.get()),
                            [bone](int32_t dx) { bone->setTranslation(static_cast<float>(dx) / 10.0f, 0.0f, 0.0f); }};
     }},
};

class BoundsWriterTest : public RendererTest, public ::testing::WithParamInterface<BoundsWriter> {};

TEST_P(BoundsWriterTest, KeptQueueCullsWhereTheNewBoundsLie) {
  // The kept culling sphere is made from the drawn buffer's bounds: each
  // writer of those must let the next frame see its change. The mesh goes
  // far out of view along x through the writer, comes back, and goes out
  // again, next to eleven quads that keep the queue culling.
  auto camera = perspective();
  auto world = worldWith(camera.get());
  std::vector<com_Ref<m3g_Mesh>> row;
  for (int32_t i = 0; i < 11; ++i) {
    row.push_back(quad(3, 0, 0, static_cast<float>(i - 5), 0.0f, -20.0f));
    world->addChild(row.back().get());
  }
  BoundsSubject subject = GetParam().make();
  subject.mesh->setTranslation(0.0f, 1.0f, -20.0f);
  world->addChild(subject.mesh.get());
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 12);
  const struct {
    int32_t tenths;
    int32_t drawn;
  } steps[] = {{3000, 11}, {0, 12}, {3000, 11}, {20, 12}};
  for (const auto& step : steps) {
    subject.shift(step.tenths);
    const std::string label = std::string(GetParam().name) + " at " + std::to_string(step.tenths);
    EXPECT_EQ(expectKeptFrameAsFresh(world.get(), label).drawn, step.drawn) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BoundsWriterTest, ::testing::ValuesIn(boundsWriters),
                         [](const ::testing::TestParamInfo<BoundsWriter>& info) { return info.param.name; });

TEST_F(RendererTest, MeshFollowsTheGroupAboveItFromTheNextFrame) {
  // The queue keeps each mesh's GL matrix between frames; a move of a
  // group above it must reach the mesh's matrix, and a move back must not
  // bring back a matrix kept from before.
  auto camera = perspective();
  auto world = worldWith(camera.get());
  com_Ref<m3g_Group> group(new m3g_Group());
  world->addChild(group.get());
  auto mesh = quad(3, 0, 0, 1.0f, 0.0f, -20.0f);
  group->addChild(mesh.get());
  renderer->bindTarget(&surface);
  const struct {
    float x;
    float expectedX;
  } moves[] = {{0.0f, 1.0f}, {2.5f, 3.5f}, {2.5f, 3.5f}, {-4.0f, -3.0f}, {0.0f, 1.0f}};
  for (const auto& move : moves) {
    group->setTranslation(move.x, 0.0f, 0.0f);
    captured().multiplied.clear();
    renderer->render(world.get());
    ASSERT_EQ(captured().multiplied.size(), 1u) << move.x;
    // Column-major: the translation is elements 12 to 14.
    EXPECT_FLOAT_EQ(captured().multiplied[0][12], move.expectedX) << move.x;
    EXPECT_FLOAT_EQ(captured().multiplied[0][14], -20.0f) << move.x;
  }
}

// The client-array state GL holds, replayed from the recorded calls.
struct ClientArrays {
  int32_t unit = 0;
  // vertex, normal, colour, texture coordinates of units 0 and 1
  bool on[5] = {};
  // Bumped by every vertex pointer: a binding's texture-coordinate
  // pointers carry the number of the binding they were set in.
  int32_t binding = 0;
  int32_t texBinding[2] = {-1, -1};

  void replay(const std::string& call) {
    const auto argument = [&call] { return std::stoi(call.substr(call.find('(') + 1)); };
    const auto slot = [this](int32_t array) {
      switch (array) {
        case GL_VERTEX_ARRAY: return 0;
        case GL_NORMAL_ARRAY: return 1;
        case GL_COLOR_ARRAY: return 2;
        case GL_TEXTURE_COORD_ARRAY: return 3 + unit;
        default: return -1;
      }
    };
    if (call.rfind("glClientActiveTexture(", 0) == 0) unit = argument() - GL_TEXTURE0;
    if (call.rfind("glEnableClientState(", 0) == 0 && slot(argument()) >= 0) on[slot(argument())] = true;
    if (call.rfind("glDisableClientState(", 0) == 0 && slot(argument()) >= 0) on[slot(argument())] = false;
    if (call.rfind("glVertexPointer(", 0) == 0) ++binding;
    if (call.rfind("glTexCoordPointer(", 0) == 0) texBinding[unit] = binding;
  }
};

TEST_F(RendererTest, EachDrawSeesTheClientArraysOfItsOwnBuffer) {
  // Client-array switches that repeat are dropped by the state cache; at
  // every draw GL must still hold exactly the arrays of the buffer drawn,
  // with texture-coordinate pointers set on their own unit.
  auto camera = perspective();
  auto world = worldWith(camera.get());
  const std::vector<int32_t> corners = {-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0, -10, -10, 0, 10, -10, 0};
  const struct {
    int32_t length;  // names the mesh in the draw call
    bool normals;
    bool colors;
    int32_t texUnit;  // -1: none
  } kinds[] = {{3, false, false, -1}, {4, true, false, 1}, {5, false, true, 0}, {6, true, true, -1}};
  std::vector<com_Ref<m3g_Mesh>> meshes;
  for (const auto& kind : kinds) {
    auto vb = bufferOf(corners);
    if (kind.normals) vb->setNormals(bytes(3, std::vector<int32_t>(18, 100)).get());
    if (kind.colors) vb->setColors(bytes(3, std::vector<int32_t>(18, 50)).get());
    if (kind.texUnit >= 0) vb->setTexCoords(kind.texUnit, shorts(2, std::vector<int32_t>(12, 1)).get(), 1.0f, nullptr);
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < kind.length; ++i) indices.push_back(i);
    meshes.push_back(meshOf(vb.get(), strip(indices).get(), appearance().get()));
    meshes.back()->setTranslation(static_cast<float>(kind.length), 0.0f, -20.0f);
    world->addChild(meshes.back().get());
  }
  renderer->bindTarget(&surface);
  ClientArrays gl;
  for (int32_t frame = 0; frame < 3; ++frame) {
    calls().clear();
    renderer->render(world.get());
    int32_t draws = 0;
    for (const std::string& call : calls()) {
      gl.replay(call);
      if (call.rfind("glDrawElements(5, ", 0) != 0) continue;
      ++draws;
      const int32_t length = std::stoi(call.substr(18));
      for (const auto& kind : kinds) {
        if (kind.length != length) continue;
        EXPECT_TRUE(gl.on[0]) << length;
        EXPECT_EQ(gl.on[1], kind.normals) << length;
        EXPECT_EQ(gl.on[2], kind.colors) << length;
        for (int32_t unit = 0; unit < 2; ++unit) {
          EXPECT_EQ(gl.on[3 + unit], kind.texUnit == unit) << length << " unit " << unit;
          if (kind.texUnit == unit) {
            EXPECT_EQ(gl.texBinding[unit], gl.binding) << length;
          }
        }
        EXPECT_EQ(gl.unit, 0) << length;
      }
    }
    EXPECT_EQ(draws, 4) << frame;
  }
}

TEST_F(RendererTest, ABindingAfterAnotherSwitchesWhatItsBufferDiffersIn) {
  // One buffer per layer, so each is bound right after the one of the layer
  // before it, whatever the addresses: a binding that finds the switches
  // as the last one left them must still switch each array its own buffer
  // has or lacks (normals, and coordinates on or off after a buffer alike
  // in normals). Between frames every buffer gains or loses its normals,
  // then its coordinates go, so kept and refreshed arrays meet both ways.
  struct Kind {
    bool normals;
    bool colors;
    int32_t texUnit;  // -1: none
  };
  std::vector<Kind> kinds = {{true, false, -1}, {false, false, -1}, {false, false, 1}, {true, false, -1},
                             {true, false, 0},  {true, false, -1},  {false, true, -1}, {true, false, -1}};
  auto camera = perspective();
  auto world = worldWith(camera.get());
  const std::vector<int32_t> corners = {-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0, -10, -10, 0, 10, -10, 0};
  const auto normals = [] { return bytes(3, std::vector<int32_t>(18, 100)); };
  std::vector<com_Ref<m3g_VertexBuffer>> buffers;
  std::vector<com_Ref<m3g_Mesh>> meshes;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const Kind& kind = kinds[i];
    auto vb = bufferOf(corners);
    if (kind.normals) vb->setNormals(normals().get());
    if (kind.colors) vb->setColors(bytes(3, std::vector<int32_t>(18, 50)).get());
    if (kind.texUnit >= 0) vb->setTexCoords(kind.texUnit, shorts(2, std::vector<int32_t>(12, 1)).get(), 1.0f, nullptr);
    // The draw's index count names the mesh: 3 + its layer.
    std::vector<int32_t> indices;
    for (std::size_t k = 0; k < 3 + i; ++k) indices.push_back(static_cast<int32_t>(k % 6));
    auto look = appearance();
    look->setLayer(static_cast<int32_t>(i));
    meshes.push_back(meshOf(vb.get(), strip(indices).get(), look.get()));
    meshes.back()->setTranslation(0.0f, 0.0f, -20.0f);
    world->addChild(meshes.back().get());
    buffers.push_back(vb);
  }
  renderer->bindTarget(&surface);
  ClientArrays gl;
  for (int32_t frame = 0; frame < 5; ++frame) {
    if (frame == 2 || frame == 3) {
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        kinds[i].normals = !kinds[i].normals;
        buffers[i]->setNormals(kinds[i].normals ? normals().get() : nullptr);
      }
    }
    if (frame == 4) {
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i].texUnit >= 0) buffers[i]->setTexCoords(kinds[i].texUnit, nullptr, 1.0f, nullptr);
        kinds[i].texUnit = -1;
      }
    }
    calls().clear();
    renderer->render(world.get());
    std::vector<int32_t> drawn;
    for (const std::string& call : calls()) {
      gl.replay(call);
      if (call.rfind("glDrawElements(5, ", 0) != 0) continue;
      const int32_t layer = std::stoi(call.substr(18)) - 3;
      drawn.push_back(layer);
      ASSERT_GE(layer, 0);
      ASSERT_LT(layer, static_cast<int32_t>(kinds.size()));
      const Kind& kind = kinds[static_cast<std::size_t>(layer)];
      EXPECT_TRUE(gl.on[0]) << "frame " << frame << " layer " << layer;
      EXPECT_EQ(gl.on[1], kind.normals) << "frame " << frame << " layer " << layer;
      EXPECT_EQ(gl.on[2], kind.colors) << "frame " << frame << " layer " << layer;
      for (int32_t unit = 0; unit < 2; ++unit)
        EXPECT_EQ(gl.on[3 + unit], kind.texUnit == unit) << "frame " << frame << " layer " << layer << " unit " << unit;
      EXPECT_EQ(gl.unit, 0) << "frame " << frame << " layer " << layer;
    }
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "frame " << frame;
  }
}

TEST_F(RendererTest, BindingLeavesUnitZeroTheClientUnit) {
  // The texture set-up expects unit 0 as the client unit after a binding,
  // whichever unit an earlier step left it on, and whether or not the
  // buffer has coordinates.
  kwtvGLClientArrays& client = kwtvGL::clientArrays();
  for (const bool coordinates : {false, true}) {
    auto vb = bufferOf({-10, -10, 0, 10, -10, 0, -10, 10, 0});
    if (coordinates) vb->setTexCoords(1, shorts(2, {0, 0, 1, 0, 0, 1}).get(), 1.0f, nullptr);
    for (const int32_t unit : {1, 0}) {
      client.setActiveTexture(unit);
      client.setEnabled(GL_TEXTURE_COORD_ARRAY, false);
    }
    client.setActiveTexture(1);
    calls().clear();
    ASSERT_TRUE(m3g_VertexBuffer::bindArrays(vb.get(), 0x10000)) << coordinates;
    const Strings units = callsOf({"glClientActiveTexture("});
    ASSERT_FALSE(units.empty()) << coordinates;
    EXPECT_EQ(units.back(), "glClientActiveTexture(33984)") << coordinates;
    EXPECT_EQ(callsOf({"glTexCoordPointer("}).size(), coordinates ? 1u : 0u) << coordinates;
  }
}

TEST_F(RendererTest, ABindingAfterAnotherMakesUnitZeroTheClientUnitAgain) {
  // A plain buffer bound again, once another step left unit 1 the client
  // unit with both coordinate arrays off, changes no switch but the unit.
  kwtvGLClientArrays& client = kwtvGL::clientArrays();
  for (const bool normals : {false, true}) {
    auto vb = bufferOf({-10, -10, 0, 10, -10, 0, -10, 10, 0});
    if (normals) vb->setNormals(bytes(3, std::vector<int32_t>(9, 100)).get());
    ASSERT_TRUE(m3g_VertexBuffer::bindArrays(vb.get(), 0x10000)) << normals;
    client.setActiveTexture(1);
    calls().clear();
    ASSERT_TRUE(m3g_VertexBuffer::bindArrays(vb.get(), 0x10000)) << normals;
    EXPECT_EQ(callsOf({"glClientActiveTexture(", "glEnableClientState(", "glDisableClientState("}),
              (Strings{"glClientActiveTexture(33984)"}))
        << normals;
    EXPECT_EQ(callsOf({"glVertexPointer("}).size(), 1u) << normals;
    EXPECT_EQ(callsOf({"glNormalPointer("}).size(), normals ? 1u : 0u) << normals;
  }
}

TEST_F(RendererTest, CullingSphereHoldsATurnedBox) {
  // A rod 20 long pointing into the frustum through its right plane.
  auto scene = rowAndOne({-100, -1, 0, 100, -1, 0, 100, 1, 0});
  auto& camera = scene.camera;
  auto& world = scene.world;
  auto& rod = scene.one;
  m3g_Transform projection;
  camera->getProjection(&projection);
  float planes[6][4];
  m3g_RenderQueue::computeFrustumPlanes(projection, m3g_Transform(), planes);
  const float* right = planes[0];
  ASSERT_NEAR(right[1], 0.0f, 1e-6);
  const float onPlaneX = -(right[2] * -20.0f + right[3]) / right[0];
  rod->setOrientation(std::atan2(-right[2], right[0]) * 180.0f / 3.14159265f, 0.0f, 1.0f, 0.0f);
  renderer->bindTarget(&surface);
  // Centre 8.5 outside: one end reaches 1.5 inside and is drawn.
  for (const float outside : {8.5f, 10.5f}) {
    rod->setTranslation(onPlaneX - outside * right[0], 0.0f, -20.0f - outside * right[2]);
    m3g_Graphics3D::drawCallCount = 0;
    renderer->render(world.get());
    EXPECT_EQ(m3g_Graphics3D::drawCallCount, outside < 10.0f ? 12 : 11) << outside;
  }
}

TEST_F(RendererTest, KeptCullingSphereFollowsTheTurnScaleAndMovesOfItsMesh) {
  // A rod from its origin 20 along x, beside 11 quads in view. The queue
  // keeps the rod's sphere radius and turned middle while its matrix's
  // turn stays, and only places the centre anew when it moves: each step
  // must cull or draw the rod as a queue built afresh does, and as where
  // the rod lies says. At z = -20 the view reaches x = 20.5.
  auto scene = rowAndOne({0, -1, 0, 200, -1, 0, 200, 1, 0});
  auto& world = scene.world;
  auto& rod = scene.one;
  const struct {
    const char* name;
    float x;
    float degrees;
    float scaleX;
    int32_t drawn;
  } steps[] = {
      {"out of view, pointing away", 27.0f, 0.0f, 1.0f, 11},
      {"turned back into view", 27.0f, 180.0f, 1.0f, 12},
      {"moved, still turned into view", 30.0f, 180.0f, 1.0f, 12},
      {"moved out of view, still turned", 47.0f, 180.0f, 1.0f, 11},
      {"stretched back into view", 47.0f, 180.0f, 3.0f, 12},
      {"stretch undone", 47.0f, 180.0f, 1.0f, 11},
      {"a speck out of view", 27.0f, 0.0f, 0.001f, 11},
      {"full size again, reaching into view", 5.0f, 0.0f, 1.0f, 12},
      {"turned to point away from the camera", 5.0f, 90.0f, 1.0f, 12},
      {"pointing away out of view again", 27.0f, 0.0f, 1.0f, 11},
      {"mirrored into view", 27.0f, 0.0f, -1.0f, 12},
  };
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  for (const auto& step : steps) {
    rod->setTranslation(step.x, 0.0f, -20.0f);
    rod->setOrientation(step.degrees, 0.0f, 1.0f, 0.0f);
    rod->setScale(step.scaleX, 1.0f, 1.0f);
    EXPECT_EQ(expectKeptFrameAsFresh(world.get(), step.name).drawn, step.drawn) << step.name;
  }
}

TEST_F(RendererTest, SpeckIsCulledWhereItIsDrawn) {
  // A node scaled below 0.01 is drawn with its matrix scaled up by 100
  // and its positions down by as much; its culling sphere must stand
  // where that puts it. Its points lie 3000 to 3001 along its own x axis,
  // 3 units from its origin once scaled by 0.001: in view at x = 0, out of
  // view at x = -30 (at z = -20 the view reaches x = -20.5).
  auto scene = rowAndOne({30000, -1, 0, 30010, -1, 0, 30010, 1, 0});
  auto& world = scene.world;
  auto& speck = scene.one;
  speck->setScale(0.001f, 1.0f, 1.0f);
  renderer->bindTarget(&surface);
  const struct {
    float x;
    int32_t drawn;
  } places[] = {{0.0f, 12}, {-30.0f, 11}, {-20.0f, 12}, {21.0f, 11}};
  for (const auto& place : places) {
    speck->setTranslation(place.x, 0.0f, -20.0f);
    m3g_Graphics3D::drawCallCount = 0;
    renderer->render(world.get());
    EXPECT_EQ(m3g_Graphics3D::drawCallCount, place.drawn) << place.x;
  }
}

TEST_F(RendererTest, KeptInViewProofFollowsTheCameraAndTheMovesOfItsMesh) {
  // A triangle from its origin 1 along x, beside 11 quads in view. A mesh
  // found inside the frustum is taken as inside again, without the six
  // plane products, while the planes stay and its centre moved less than
  // its least side then allows. Each step must draw as a queue built
  // afresh does and as where the triangle lies says: at z = -20 the view
  // reaches x = 20.5, and the triangle's sphere (radius 0.51) leaves it
  // from x = 20.73 on.
  auto scene = rowAndOne({0, -1, 0, 10, -1, 0, 10, 1, 0});
  auto& camera = scene.camera;
  auto& world = scene.world;
  auto& one = scene.one;
  const struct {
    const char* name;
    float x;
    float scaleX;
    float cameraX;
    int32_t drawn;
  } steps[] = {
      {"well inside", 10.0f, 1.0f, 0.0f, 12},
      {"moved within its proof", 14.0f, 1.0f, 0.0f, 12},
      {"moved past its proof, still inside", 18.0f, 1.0f, 0.0f, 12},
      {"close to the right plane", 19.6f, 1.0f, 0.0f, 12},
      {"still close to the right plane", 19.6f, 1.0f, 0.0f, 12},
      {"out by a tenth of a unit", 20.9f, 1.0f, 0.0f, 11},
      {"back close to the plane", 19.6f, 1.0f, 0.0f, 12},
      {"the camera moves left, the mesh out of view", 19.6f, 1.0f, -2.0f, 11},
      {"the camera moves back", 19.6f, 1.0f, 0.0f, 12},
      {"the camera moves a little right", 19.6f, 1.0f, 0.5f, 12},
      {"the camera moves back left of the mesh", 19.6f, 1.0f, -2.0f, 11},
      {"stretched, reaching back into view", 21.0f, 3.0f, 0.0f, 12},
      {"stretch undone", 21.0f, 1.0f, 0.0f, 11},
      {"out of view on the left", -23.0f, 1.0f, 0.0f, 11},
      {"back in", 0.0f, 1.0f, 0.0f, 12},
      {"out again, near where it was last proven before", 20.9f, 1.0f, 0.0f, 11},
  };
  renderer->bindTarget(&surface);
  // First with one queue kept through every step, then each step also
  // against a queue built afresh (whose entries the next step keeps).
  for (const bool againstFresh : {false, true}) {
    renderer->render(world.get());
    for (const auto& step : steps) {
      one->setTranslation(step.x, 0.0f, -20.0f);
      one->setScale(step.scaleX, 1.0f, 1.0f);
      camera->setTranslation(step.cameraX, 0.0f, 0.0f);
      m3g_Graphics3D::drawCallCount = 0;
      const int32_t drawn = againstFresh ? expectKeptFrameAsFresh(world.get(), step.name).drawn
                                         : (renderer->render(world.get()), m3g_Graphics3D::drawCallCount);
      EXPECT_EQ(drawn, step.drawn) << step.name << (againstFresh ? ", against a fresh queue" : ", kept throughout");
    }
  }
}

// The view matrix is the inverse of whichever camera transform is set,
// also when it equals one set before or the last one set.
TEST_F(RendererTest, ViewIsTheInverseOfTheCameraTransformSetEachTime) {
  auto camera = perspective();
  m3g_Transform moved;
  moved.postTranslate(1.0f, 2.0f, 3.0f);
  m3g_Transform turned;
  turned.postRotate(30.0f, 0.0f, 1.0f, 0.0f);
  turned.postTranslate(-4.0f, 0.0f, 0.5f);
  const m3g_Transform* sequence[] = {&moved, &moved, &turned, &moved, nullptr, &turned, &turned};
  for (std::size_t i = 0; i < std::size(sequence); ++i) {
    ASSERT_EQ(renderer->setCamera(camera.get(), sequence[i]), 1) << i;
    m3g_Transform expected;
    if (sequence[i] != nullptr) {
      expected = *sequence[i];
      ASSERT_TRUE(expected.invert());
    }
    EXPECT_EQ(std::vector<float>(renderer->cameraTransform.m, renderer->cameraTransform.m + 16),
              std::vector<float>(expected.m, expected.m + 16))
        << i;
  }
  // A transform that cannot be inverted keeps the camera set before.
  m3g_Transform flat;
  flat.postScale(1.0f, 0.0f, 1.0f);
  EXPECT_EQ(renderer->setCamera(camera.get(), &flat), 0);
  EXPECT_EQ(pendingName(), "java/lang/ArithmeticException");
  com_Exception::clear();
  EXPECT_EQ(renderer->setCamera(camera.get(), &turned), 1);
  m3g_Transform expected = turned;
  ASSERT_TRUE(expected.invert());
  EXPECT_EQ(std::vector<float>(renderer->cameraTransform.m, renderer->cameraTransform.m + 16),
            std::vector<float>(expected.m, expected.m + 16));
}

// The culling planes follow the camera's projection from frame to frame
// while the camera stands still: a narrower field of view leaves the
// triangle out, the old one takes it back.
TEST_F(RendererTest, CullingFollowsTheProjectionOfACameraThatStandsStill) {
  auto scene = rowAndOne({0, -1, 0, 10, -1, 0, 10, 1, 0});
  scene.one->setTranslation(15.0f, 0.0f, -20.0f);
  const struct {
    float fieldOfView;
    int32_t drawn;
  } steps[] = {{60.0f, 12}, {60.0f, 12}, {30.0f, 11}, {30.0f, 11}, {60.0f, 12}, {30.0f, 11}};
  renderer->bindTarget(&surface);
  for (const auto& step : steps) {
    scene.camera->setPerspective(step.fieldOfView, 1280.0f / 720.0f, 0.1f, 100.0f);
    m3g_Graphics3D::drawCallCount = 0;
    renderer->render(scene.world.get());
    EXPECT_EQ(m3g_Graphics3D::drawCallCount, step.drawn) << step.fieldOfView;
  }
  renderer->release();
}

TEST_F(RendererTest, MovedMeshIsDrawnWithItsWholeMatrixAndWithoutOneAtTheOrigin) {
  // The queue keeps a mesh's GL matrix and, while its turn stays, takes
  // only the translation and the bottom row anew. Each frame's matrix must
  // be the mesh's composite transform, column-major, and a mesh that ends
  // up unturned at the origin is drawn with no matrix at all.
  auto camera = perspective();
  auto world = worldWith(camera.get());
  auto mesh = quad(3, 0, 0, 0.0f, 0.0f, 0.0f);
  world->addChild(mesh.get());
  const struct {
    float x;
    float degrees;
    float bottomZ;  // row 3, column 2 of the mesh's general matrix
  } steps[] = {{1.0f, 90.0f, 0.0f}, {1.0f, 0.0f, 0.0f},   {0.0f, 0.0f, 0.0f},  {0.0f, 90.0f, 0.0f},
               {0.0f, 0.0f, 0.0f},  {0.0f, 0.0f, 0.25f},  {2.0f, 0.0f, 0.5f},  {0.0f, 0.0f, 0.0f},
               {0.0f, 0.0f, 0.0f},  {-1.5f, 90.0f, 0.0f}, {0.0f, 90.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  renderer->bindTarget(&surface);
  int32_t index = 0;
  int32_t unplaced = 0;
  for (const auto& step : steps) {
    mesh->setTranslation(step.x, 0.0f, 0.0f);
    mesh->setOrientation(step.degrees, 0.0f, 1.0f, 0.0f);
    m3g_Transform general;
    if (step.bottomZ != 0.0f) *general.getForWrite(14) = step.bottomZ;
    mesh->setTransform(general);
    captured().multiplied.clear();
    renderer->render(world.get());
    m3g_Transform composite;
    mesh->getCompositeTransform(&composite);
    if (composite.isIdentity()) {
      EXPECT_TRUE(captured().multiplied.empty()) << "step " << index;
      ++unplaced;
    } else {
      std::vector<float> columns(16);
      for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
          columns[static_cast<std::size_t>(column * 4 + row)] = composite.m[row * 4 + column];
      ASSERT_EQ(captured().multiplied.size(), 1u) << "step " << index;
      EXPECT_EQ(captured().multiplied[0], columns) << "step " << index;
    }
    ++index;
  }
  EXPECT_EQ(unplaced, 5);
}

TEST_F(RendererTest, FewerThanElevenMeshesAreNeverCulled) {
  auto camera = perspective();
  auto world = worldWith(camera.get());
  auto behind = quad(3, 0, 0, 0.0f, 0.0f, 50.0f);
  auto front = quad(3, 0, 0, 0.0f, 0.0f, -5.0f);
  auto side = quad(3, 0, 0, 500.0f, 0.0f, -5.0f);
  for (m3g_Mesh* mesh : {behind.get(), front.get(), side.get()}) world->addChild(mesh);
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 3);
}

// The position of vertex 1 of the last draw, through the last matrix
// multiplied onto the view.
std::vector<float> lastVertexPlaced() {
  const int32_t* p = captured().positions + 3;
  const std::vector<float>& m = captured().multiplied.back();
  std::vector<float> out(3);
  for (int row = 0; row < 3; ++row)
    out[static_cast<std::size_t>(row)] = m[static_cast<std::size_t>(row)] * static_cast<float>(p[0]) / 65536.0f +
                                         m[static_cast<std::size_t>(4 + row)] * static_cast<float>(p[1]) / 65536.0f +
                                         m[static_cast<std::size_t>(8 + row)] * static_cast<float>(p[2]) / 65536.0f +
                                         m[static_cast<std::size_t>(12 + row)];
  return out;
}

TEST_F(RendererTest, TinyNodeIsDrawnWithItsMatrixScaledUpAndItsPositionsDown) {
  auto camera = perspective();
  auto world = worldWith(camera.get());
  auto plain = quad(3, 0, 0, 0.3f, 0.2f, -5.0f);
  world->addChild(plain.get());
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  // A quad not drawn leaves no vertex pointer and no matrix to read.
  ASSERT_NE(captured().positions, nullptr) << "the plain quad is not drawn";
  ASSERT_FALSE(captured().multiplied.empty()) << "the plain quad is not drawn";
  const std::vector<float> expected = lastVertexPlaced();

  // The same quad made 1000 times larger and scaled by 0.001.
  world->removeChild(plain.get());
  com_Ref<m3g_VertexBuffer> large(new m3g_VertexBuffer());
  large->setPositions(shorts(3, {-10, -10, 0, 10, -10, 0, -10, 10, 0}).get(), 100.0f, nullptr);
  auto tiny = meshOf(large.get(), strip({0, 1, 2}).get(), appearance().get());
  tiny->setTranslation(0.3f, 0.2f, -5.0f);
  tiny->setScale(0.001f, 0.001f, 0.001f);
  world->addChild(tiny.get());
  // Forgotten, so that the plain quad's pointer and matrix are not taken
  // for the tiny one's.
  captured() = Captured();
  renderer->render(world.get());
  ASSERT_NE(captured().positions, nullptr) << "the tiny quad is not drawn";
  ASSERT_FALSE(captured().multiplied.empty()) << "the tiny quad is not drawn";
  EXPECT_EQ(captured().positions[3], 655 * 1000);
  const std::vector<float> placed = lastVertexPlaced();
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(placed[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 0.02);
}

// From the second frame on the buffer's caches are known fresh: the
// positions must still be the scaled ones, not the cache as it stands.
TEST_F(RendererTest, TinyNodeKeepsItsPositionsScaledDownFrameAfterFrame) {
  auto camera = perspective();
  auto world = worldWith(camera.get());
  com_Ref<m3g_VertexBuffer> large(new m3g_VertexBuffer());
  large->setPositions(shorts(3, {-10, -10, 0, 10, -10, 0, -10, 10, 0}).get(), 100.0f, nullptr);
  auto tiny = meshOf(large.get(), strip({0, 1, 2}).get(), appearance().get());
  tiny->setTranslation(0.3f, 0.2f, -5.0f);
  tiny->setScale(0.001f, 0.001f, 0.001f);
  world->addChild(tiny.get());
  renderer->bindTarget(&surface);
  for (int frame = 0; frame < 3; ++frame) {
    captured() = Captured();
    renderer->render(world.get());
    ASSERT_NE(captured().positions, nullptr) << frame;
    EXPECT_EQ(captured().positions[3], 655 * 1000) << frame;
    EXPECT_EQ(captured().positions[0], -655 * 1000) << frame;
  }
}

TEST_F(RendererTest, IndexPastTheVertexCountStopsThePass) {
  auto camera = perspective();
  auto world = worldWith(camera.get());
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  auto bad = meshOf(vb.get(), strip({0, 1, 3}).get(), appearance().get());
  world->addChild(bad.get());
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 0);
  EXPECT_EQ(recording_gl::count("glPushMatrix"), recording_gl::count("glPopMatrix"));
}

// A mesh over three vertices whose submeshes, all of one appearance, are
// drawn in one run: each index buffer is checked against the vertices and
// drawn by the rule of its own class.
struct IndexBufferRun {
  const char* name;
  // Per submesh: lines (a count >= 0), or -1 for the explicit strip 0 1 2,
  // or -2 for the implicit strip from vertex 0 of length 3.
  std::vector<int32_t> submeshes;
  Strings draws;
  bool stopsThePass;
};

class IndexBufferRunTest : public RendererTest, public ::testing::WithParamInterface<IndexBufferRun> {};

TEST_P(IndexBufferRunTest, EachSubmeshIsCheckedAndDrawnByItsOwnClass) {
  const IndexBufferRun& run = GetParam();
  auto camera = perspective();
  auto world = worldWith(camera.get());
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  auto look = appearance();
  std::vector<com_Ref<m3g_IndexBuffer>> buffers;
  for (int32_t kind : run.submeshes) {
    const int32_t length = 3;
    if (kind >= 0)
      buffers.emplace_back(new m3g_IndexBuffer(kind));
    else if (kind == -1)
      buffers.emplace_back(strip({0, 1, 2}).get());
    else
      buffers.emplace_back(new m3g_TriangleStripArray(0, &length, 1));
  }
  std::vector<m3g_IndexBuffer*> raw;
  std::vector<m3g_Appearance*> looks;
  for (auto& buffer : buffers) {
    raw.push_back(buffer.get());
    looks.push_back(look.get());
  }
  com_Ref<m3g_Mesh> mesh(new m3g_Mesh(vb.get(), raw.data(), static_cast<int32_t>(raw.size()), looks.data(),
                                      static_cast<int32_t>(looks.size())));
  world->addChild(mesh.get());
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  // The world's clear draws its quad first.
  Strings draws{"glDrawArrays(5, 0, 4)"};
  draws.insert(draws.end(), run.draws.begin(), run.draws.end());
  EXPECT_EQ(callsOf({"glDrawArrays(", "glDrawElements("}), draws);
  EXPECT_EQ(pendingName(), run.stopsThePass ? "java/lang/IllegalStateException" : "");
  EXPECT_EQ(recording_gl::count("glPushMatrix"), recording_gl::count("glPopMatrix"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IndexBufferRunTest,
    ::testing::Values(
        IndexBufferRun{"LinesWithinTheVertices", {1}, {"glDrawArrays(1, 0, 2)"}, false},
        IndexBufferRun{"LinesPastTheVertices", {2}, {}, true},
        IndexBufferRun{"ExplicitStrip", {-1}, {"glDrawElements(5, 3, 5123, ptr)"}, false},
        IndexBufferRun{"ImplicitStrip", {-2}, {"glDrawArrays(5, 0, 3)"}, false},
        IndexBufferRun{"StripThenLinesThenStrip",
                       {-1, 1, -2},
                       {"glDrawElements(5, 3, 5123, ptr)", "glDrawArrays(1, 0, 2)", "glDrawArrays(5, 0, 3)"},
                       false},
        IndexBufferRun{"LinesThenStrip", {1, -1}, {"glDrawArrays(1, 0, 2)", "glDrawElements(5, 3, 5123, ptr)"}, false},
        IndexBufferRun{"StripThenLinesPastTheVertices", {-1, 2}, {"glDrawElements(5, 3, 5123, ptr)"}, true}),
    [](const ::testing::TestParamInfo<IndexBufferRun>& info) { return std::string(info.param.name); });

TEST_F(RendererTest, MeshesSharingBufferAndAppearanceEachDrawTheirSubmeshesUnderTheirOwnMatrix) {
  // Meshes of one vertex buffer and one appearance lie side by side in the
  // queue: each mesh's submeshes are drawn under one matrix of its own, and
  // a mesh added later, which files the queue anew, is drawn so too.
  auto camera = perspective();
  auto world = worldWith(camera.get());
  std::vector<int32_t> corners;
  for (int32_t v = 0; v < 10; ++v) corners.insert(corners.end(), {v, v % 2 == 0 ? 0 : 10, 0});
  auto vb = bufferOf(corners);
  auto look = appearance();
  // Each mesh's strip lengths name it in the draw calls; x names it in
  // its matrix.
  const struct {
    float x;
    std::vector<int32_t> lengths;
  } shapes[] = {{-2.0f, {3, 4, 5}}, {2.0f, {6, 7, 8}}, {0.0f, {9, 10}}};
  std::vector<com_Ref<m3g_Mesh>> meshes;
  for (const auto& shape : shapes) {
    std::vector<com_Ref<m3g_TriangleStripArray>> strips;
    std::vector<m3g_IndexBuffer*> raw;
    std::vector<m3g_Appearance*> looks;
    for (const int32_t length : shape.lengths) {
      std::vector<int32_t> indices;
      for (int32_t i = 0; i < length; ++i) indices.push_back(i);
      strips.push_back(strip(indices));
      raw.push_back(strips.back().get());
      looks.push_back(look.get());
    }
    meshes.emplace_back(new m3g_Mesh(vb.get(), raw.data(), static_cast<int32_t>(raw.size()), looks.data(),
                                     static_cast<int32_t>(looks.size())));
    meshes.back()->setTranslation(shape.x, 0.0f, -20.0f);
  }
  renderer->bindTarget(&surface);
  for (int32_t frame = 0; frame < 4; ++frame) {
    // Two meshes for two frames, then the third joins.
    const std::size_t shown = frame < 2 ? 2 : 3;
    if (frame == 0) {
      world->addChild(meshes[0].get());
      world->addChild(meshes[1].get());
    }
    if (frame == 2) world->addChild(meshes[2].get());
    calls().clear();
    captured().multiplied.clear();
    renderer->render(world.get());
    // Per mesh: push, its matrix, its draws in submesh order, pop.
    Strings got;
    for (const std::string& call : callsOf({"glPushMatrix", "glPopMatrix", "glDrawElements(5, "}))
      got.push_back(call.rfind("glDrawElements(5, ", 0) == 0 ? call.substr(18, call.find(',', 18) - 18) : call);
    ASSERT_EQ(captured().multiplied.size(), shown) << frame;
    Strings expected;
    for (const std::vector<float>& matrix : captured().multiplied) {
      expected.push_back("glPushMatrix()");
      bool found = false;
      for (std::size_t m = 0; m < shown; ++m) {
        if (matrix[12] != shapes[m].x) continue;
        found = true;
        for (const int32_t length : shapes[m].lengths) expected.push_back(std::to_string(length));
      }
      EXPECT_TRUE(found) << frame << " x " << matrix[12];
      expected.push_back("glPopMatrix()");
    }
    EXPECT_EQ(got, expected) << frame;
  }
}

// GL's current colour is the buffer's default colour (white here) with its
// alpha times the mesh's inherited alpha, with or without a colour array.
struct InheritedAlpha {
  const char* name;
  bool colourArray;
  int32_t alphaFactor;
  const char* colour;
};

class InheritedAlphaTest : public RendererTest, public ::testing::WithParamInterface<InheritedAlpha> {};

TEST_P(InheritedAlphaTest, ScalesTheDefaultColoursAlpha) {
  const InheritedAlpha& param = GetParam();
  auto camera = perspective();
  auto world = worldWith(camera.get());
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  if (param.colourArray) vb->setColors(bytes(3, {255, 0, 0, 0, 255, 0, 0, 0, 255}).get());
  auto mesh = meshOf(vb.get(), strip({0, 1, 2}).get(), appearance().get());
  world->addChild(mesh.get());
  mesh->setAlphaFactor(param.alphaFactor);
  renderer->bindTarget(&surface);
  for (int frame = 0; frame < 2; ++frame) {
    calls().clear();
    renderer->render(world.get());
    EXPECT_EQ(callsOf({"glColor4x"}).back(), param.colour) << frame;
    EXPECT_EQ(recording_gl::count("glColorPointer"), param.colourArray ? 1 : 0) << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InheritedAlphaTest,
    ::testing::Values(InheritedAlpha{"WholeWithoutArray", false, 0x10000, "glColor4x(65536, 65536, 65536, 65536)"},
                      InheritedAlpha{"HalfWithoutArray", false, 0x8000, "glColor4x(65536, 65536, 65536, 32768)"},
                      InheritedAlpha{"QuarterWithoutArray", false, 0x4000, "glColor4x(65536, 65536, 65536, 16384)"},
                      InheritedAlpha{"HalfWithArray", true, 0x8000, "glColor4x(65536, 65536, 65536, 32768)"}),
    [](const ::testing::TestParamInfo<InheritedAlpha>& info) { return std::string(info.param.name); });

// The GL state a recorded call sets, named so that two calls setting the
// same state share the name: a switch by its capability, a material,
// fog, hint or light-model value by its parameter, anything else by the
// function.
std::string stateSetBy(const std::string& call) {
  const std::string name = call.substr(0, call.find('('));
  const std::string args = call.substr(name.size() + 1);
  const std::string first = args.substr(0, args.find_first_of(",)"));
  if (name == "glEnable" || name == "glDisable") return "cap " + first;
  if (name.rfind("glMaterial", 0) == 0) {
    const std::string rest = args.substr(first.size() + 2);
    return "material " + rest.substr(0, rest.find(','));
  }
  if (name.rfind("glFog", 0) == 0 || name == "glHint" || name == "glLightModelx") return name + " " + first;
  return name;
}

// GL's state as a replay of recorded calls: per state the call that set
// it last. A colour while colour tracking is on writes the ambient and
// diffuse colours, as GL does.
void replay(const std::string& call, std::map<std::string, std::string>& state) {
  if (call.rfind("glColor4x", 0) == 0 && state["cap 2903"] == "glEnable(2903)") {
    state["material 4608"] = call;
    state["material 4609"] = call;
    return;
  }
  state[stateSetBy(call)] = call;
}

// A mesh of fourteen vertices whose strip draws `length` indices, so that a
// draw call tells which mesh made it.
com_Ref<m3g_Mesh> meshDrawing(int32_t length, m3g_Appearance* look, float x) {
  std::vector<int32_t> tenths;
  for (int32_t i = 0; i < 14; ++i) {
    tenths.push_back(i % 2 == 0 ? -10 : 10);
    tenths.push_back((i / 2) * 4 - 10);
    tenths.push_back(0);
  }
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < length; ++i) indices.push_back(i);
  auto mesh = meshOf(bufferOf(tenths).get(), strip(indices).get(), look);
  mesh->setTranslation(x, 0.0f, -20.0f);
  return mesh;
}

// Every draw of a pass sees the compositing, fog, polygon mode and
// material state of its own appearance, whether the pass applied the
// appearance whole or only the parts that differ from the last one: the
// state GL holds at each draw, replayed from the frame's calls, against
// the calls of the appearance applied alone.
TEST_F(RendererTest, EachDrawSeesTheStateOfItsOwnAppearanceWhateverTheLastOneSet) {
  auto materialWith = [](int32_t diffuse, int32_t ambient, uint8_t tracking) {
    com_Ref<m3g_Material> material(new m3g_Material());
    material->setColor(m3g_Material::DIFFUSE, diffuse);
    material->setColor(m3g_Material::AMBIENT, ambient);
    material->vertexColorTracking = tracking;
    return material;
  };
  com_Ref<m3g_PolygonMode> noCulling(new m3g_PolygonMode());
  noCulling->setCulling(m3g_PolygonMode::CULL_NONE);
  com_Ref<m3g_PolygonMode> alsoNoCulling(new m3g_PolygonMode());
  alsoNoCulling->setCulling(m3g_PolygonMode::CULL_NONE);
  com_Ref<m3g_CompositingMode> threshold(new m3g_CompositingMode());
  threshold->setAlphaThreshold(0x8000);
  com_Ref<m3g_CompositingMode> noDepth(new m3g_CompositingMode());
  noDepth->setDepthTestEnable(false);
  com_Ref<m3g_Fog> fog(new m3g_Fog());
  // Each appearance differs from some other in one part, or in none but
  // its diffuse colour; together they cover every part's skip and apply.
  struct Look {
    m3g_CompositingMode* compositing;
    m3g_Fog* fog;
    m3g_PolygonMode* polygon;
    com_Ref<m3g_Material> material;
  };
  const com_Ref<m3g_Material> none;
  const Look looks[] = {
      {nullptr, nullptr, nullptr, materialWith(0xFF102030, 0xFF333333, 0)},
      {nullptr, nullptr, nullptr, materialWith(0xFF405060, 0xFF333333, 0)},
      {nullptr, nullptr, nullptr, materialWith(0xFF405060, 0xFF444444, 0)},
      {nullptr, nullptr, nullptr, materialWith(0xFF708090, 0xFF333333, 1)},
      {nullptr, nullptr, nullptr, materialWith(0xFF708090, 0xFF333333, 0)},
      {nullptr, nullptr, noCulling.get(), materialWith(0xFF102030, 0xFF333333, 0)},
      {nullptr, nullptr, alsoNoCulling.get(), none},
      {threshold.get(), nullptr, nullptr, none},
      {noDepth.get(), fog.get(), nullptr, none},
      {nullptr, fog.get(), nullptr, materialWith(0xFF102030, 0xFF333333, 1)},
      {nullptr, nullptr, nullptr, materialWith(0xFF102030, 0xFF333333, 1)},
  };
  auto camera = perspective();
  auto world = worldWith(camera.get());
  com_Ref<m3g_Light> light(new m3g_Light());
  world->addChild(light.get());
  std::map<int32_t, m3g_Appearance*> byLength;
  std::vector<com_Ref<m3g_Appearance>> appearances;
  for (std::size_t k = 0; k < std::size(looks); ++k) {
    com_Ref<m3g_Appearance> a(new m3g_Appearance());
    com_store(&a->compositingMode, looks[k].compositing);
    com_store(&a->fog, looks[k].fog);
    com_store(&a->polygonMode, looks[k].polygon);
    com_store(&a->material, looks[k].material.get());
    appearances.push_back(a);
    const int32_t length = 3 + static_cast<int32_t>(k);
    byLength[length] = a.get();
    // Two meshes per appearance: the second draws with the state the
    // first left.
    for (int32_t copy = 0; copy < 2; ++copy)
      world->addChild(meshDrawing(length, a.get(), static_cast<float>(k) - 5.0f).get());
  }
  for (int32_t frame = 0; frame < 2; ++frame) {
    renderer->bindTarget(&surface);
    calls().clear();
    renderer->render(world.get());
    renderer->release();
    std::map<std::string, std::string> state;
    int32_t draws = 0;
    for (const std::string& call : calls()) {
      if (call.rfind("glDrawElements(5, ", 0) != 0) {
        replay(call, state);
        continue;
      }
      ++draws;
      m3g_Appearance* look = byLength[std::stoi(call.substr(18))];
      ASSERT_NE(look, nullptr) << call;
      // The appearance alone, from a state where nothing is known.
      const Strings frameCalls = calls();
      calls().clear();
      m3g_CompositingMode::apply(look);
      m3g_Fog::apply(look);
      m3g_Appearance::applyShading(renderer, look);
      m3g_Material::applyDiffuse(look, 0x10000);
      std::map<std::string, std::string> alone;
      for (const std::string& own : calls()) alone[stateSetBy(own)] = own;
      calls() = frameCalls;
      for (const auto& [which, setting] : alone)
        EXPECT_EQ(state[which], setting) << "frame " << frame << ", draw " << draws << ", " << which;
    }
    EXPECT_EQ(draws, 2 * static_cast<int32_t>(std::size(looks))) << frame;
  }
}

TEST_F(RendererTest, WorldWithoutCameraIsNotDrawn) {
  com_Ref<m3g_World> world(new m3g_World());
  auto mesh = quad(3, 0, 0, 0.0f, 0.0f, -5.0f);
  world->addChild(mesh.get());
  renderer->bindTarget(&surface);
  renderer->render(world.get());
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 0);
  EXPECT_EQ(recording_gl::count("glDrawArrays"), 0);
}

TEST_F(RendererTest, NodeIsDrawnInPlaceOfItsOwnTransformWhichIsKept) {
  auto camera = perspective();
  renderer->setCamera(camera.get(), nullptr);
  auto mesh = quad(3, 0, 0, 7.0f, 8.0f, 9.0f);
  m3g_Transform place;
  place.postTranslate(0.0f, 0.0f, -5.0f);
  renderer->bindTarget(&surface);
  renderer->render(mesh.get(), &place);
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 1);
  ASSERT_FALSE(captured().multiplied.empty()) << "the node is not drawn";
  EXPECT_FLOAT_EQ(captured().multiplied.back()[14], -5.0f);
  EXPECT_FLOAT_EQ(captured().multiplied.back()[12], 0.0f);
  float t[3];
  mesh->getTranslation(t);
  EXPECT_EQ(t[0], 7.0f);
  EXPECT_EQ(t[2], 9.0f);
}

TEST_F(RendererTest, PrimitiveIsDrawnWithTheCameraAndItsTransform) {
  auto camera = perspective();
  renderer->setCamera(camera.get(), nullptr);
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  auto look = appearance();
  m3g_Transform place;
  place.postTranslate(1.0f, 2.0f, -3.0f);
  renderer->bindTarget(&surface);
  calls().clear();
  renderer->render(vb.get(), strip({0, 1, 2}).get(), look.get(), &place, -1);
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 1);
  EXPECT_EQ(callsOf({"glDepthRangex"}), (Strings{"glDepthRangex(0, 65536)"}));
  EXPECT_EQ(callsOf({"glLoadMatrixf"}).size(), 2u);
  EXPECT_EQ(m3g_RenderState::renderMode, m3g_Graphics3D::DrawingPrimitive);
  // Without positions: IllegalState, nothing drawn.
  com_Ref<m3g_VertexBuffer> empty(new m3g_VertexBuffer());
  renderer->render(empty.get(), strip({0, 1, 2}).get(), look.get(), nullptr, -1);
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 1);
}

// Square textures of the given sizes on quads in one world.
struct TexturedQuad {
  com_Ref<m3g_Texture2D> texture;
  com_Ref<m3g_Mesh> mesh;
};
TexturedQuad texturedQuad(int32_t size, float x) {
  const int32_t length = size * size * 2;
  std::vector<uint8_t> pixels(static_cast<std::size_t>(length), 0x5A);
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(pixels.data(), length));
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  image->setRawData(105, size, size, bytes.get(), length);
  TexturedQuad out;
  out.texture = com_Ref<m3g_Texture2D>(new m3g_Texture2D(image.get()));
  out.mesh = quad(3, 0, 0, x, 0.0f, -20.0f);
  com_store(&out.mesh->getAppearance(0)->textures[0], out.texture.get());
  return out;
}

TEST_F(RendererTest, TextureIdleForElevenFramesIsDeletedOnceEnoughTexelsAreHeld) {
  auto camera = perspective();
  auto world = worldWith(camera.get());
  // 1024 x 1024 + 512 x 512 x 2 + 256 x 256 x ... held: 1 638 400 texels
  // with the idle one.
  std::vector<TexturedQuad> busy = {texturedQuad(1024, -3.0f), texturedQuad(512, -1.0f), texturedQuad(512, 1.0f)};
  TexturedQuad idle = texturedQuad(256, 3.0f);
  for (const TexturedQuad& q : busy) world->addChild(q.mesh.get());
  world->addChild(idle.mesh.get());
  const auto frame = [&] {
    renderer->bindTarget(&surface);
    renderer->render(world.get());
    renderer->release();
  };
  frame();
  EXPECT_EQ(renderer->texelCount, 1024 * 1024 + 2 * 512 * 512 + 256 * 256);
  EXPECT_EQ(m3g_Graphics3D::textureUploads, 4);
  idle.mesh->setRenderingEnable(false);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(recording_gl::count("glDeleteTextures"), 0);
  frame();
  EXPECT_EQ(recording_gl::count("glDeleteTextures"), 1);
  EXPECT_EQ(idle.texture->glName, 0u);
  EXPECT_EQ(renderer->texelCount, 1024 * 1024 + 2 * 512 * 512);
  idle.mesh->setRenderingEnable(true);
  frame();
  EXPECT_EQ(m3g_Graphics3D::textureUploads, 5);
}

TEST_F(RendererTest, BelowTheTexelThresholdIdleTexturesStay) {
  auto camera = perspective();
  auto world = worldWith(camera.get());
  TexturedQuad busy = texturedQuad(512, -1.0f);
  TexturedQuad idle = texturedQuad(256, 1.0f);
  world->addChild(busy.mesh.get());
  world->addChild(idle.mesh.get());
  for (int i = 0; i < 15; ++i) {
    renderer->bindTarget(&surface);
    renderer->render(world.get());
    renderer->release();
    idle.mesh->setRenderingEnable(false);
  }
  EXPECT_EQ(recording_gl::count("glDeleteTextures"), 0);
}

// What each draw call draws: the positions, normals and colours of every
// vertex it reaches, read through the arrays GL was given, as a line of
// text. Pointers alone would not tell a cache refreshed in place, or one
// freed and made again at the same address, from a stale one.
struct ResolvedDraws {
  const int32_t* positions = nullptr;
  const int32_t* normals = nullptr;
  const uint8_t* colours = nullptr;
  bool normalsOn = false;
  bool coloursOn = false;
  std::vector<std::string> draws;
  std::vector<std::vector<float>> loaded;
};
ResolvedDraws& resolved() {
  static ResolvedDraws r;
  return r;
}
void GL_APIENTRY resolveVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  resolved().positions = static_cast<const int32_t*>(p);
  captureVertexPointer(size, type, stride, p);
}
void GL_APIENTRY resolveNormalPointer(GLenum type, GLsizei stride, const void* p) {
  resolved().normals = static_cast<const int32_t*>(p);
  recording_gl::record_glNormalPointer(type, stride, p);
}
void GL_APIENTRY resolveColorPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  resolved().colours = static_cast<const uint8_t*>(p);
  recording_gl::record_glColorPointer(size, type, stride, p);
}
void GL_APIENTRY resolveLoadMatrix(const GLfloat* m) {
  resolved().loaded.emplace_back(m, m + 16);
  recording_gl::record_glLoadMatrixf(m);
}
void switchArray(GLenum array, bool on) {
  if (array == GL_NORMAL_ARRAY) resolved().normalsOn = on;
  if (array == GL_COLOR_ARRAY) resolved().coloursOn = on;
}
void GL_APIENTRY resolveEnableClientState(GLenum array) {
  switchArray(array, true);
  recording_gl::record_glEnableClientState(array);
}
void GL_APIENTRY resolveDisableClientState(GLenum array) {
  switchArray(array, false);
  recording_gl::record_glDisableClientState(array);
}
void resolveVertex(std::string& line, int32_t v) {
  const ResolvedDraws& r = resolved();
  if (r.positions == nullptr) {
    line += " (no positions)";
    return;
  }
  line += " (";
  for (int k = 0; k < 3; ++k) line += std::to_string(r.positions[3 * v + k]) + (k < 2 ? " " : ")");
  if (r.normalsOn && r.normals != nullptr)
    for (int k = 0; k < 3; ++k) line += " n" + std::to_string(r.normals[3 * v + k]);
  if (r.coloursOn && r.colours != nullptr)
    for (int k = 0; k < 4; ++k) line += " c" + std::to_string(r.colours[4 * v + k]);
}
void GL_APIENTRY resolveDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  std::string line = "elements";
  const auto* index = static_cast<const uint16_t*>(indices);
  for (GLsizei i = 0; i < count; ++i) resolveVertex(line, index[i]);
  resolved().draws.push_back(line);
  recording_gl::record_glDrawElements(mode, count, type, indices);
}
void GL_APIENTRY resolveDrawArrays(GLenum mode, GLint first, GLsizei count) {
  std::string line = "arrays";
  for (GLsizei i = 0; i < count; ++i) resolveVertex(line, first + i);
  resolved().draws.push_back(line);
  recording_gl::record_glDrawArrays(mode, first, count);
}

// The scene a record-input table changes: twelve quads (so that the queue
// culls) with positions and normals, a light, three appearances with
// materials; meshes 0 and 1 share one buffer, the buffers of meshes 2 and 3
// share one positions array, and mesh 11 hangs below a group. Mesh 2 is
// the one most rows change. The arrays a row sets are made with the
// scene, as a program makes them. Beside the world, a buffer no drawn
// mesh uses (as a HUD's would be) holds an array of its own.
struct RecordScene {
  com_Ref<m3g_Camera> camera;
  com_Ref<m3g_World> world;
  com_Ref<m3g_Light> light;
  com_Ref<m3g_Group> group;
  std::vector<com_Ref<m3g_Mesh>> meshes;
  std::vector<com_Ref<m3g_VertexBuffer>> buffers;
  std::vector<com_Ref<m3g_Appearance>> looks;
  com_Ref<m3g_VertexArray> sharedPositions;
  com_Ref<m3g_VertexArray> smallerCorners;
  com_Ref<m3g_VertexArray> threeCorners;
  com_Ref<m3g_VertexArray> otherNormals;
  com_Ref<m3g_VertexArray> colours;
  com_Ref<m3g_VertexArray> coordinates;
  com_Ref<m3g_VertexBuffer> undrawnBuffer;
  com_Ref<m3g_VertexArray> undrawnCorners;
};

com_Ref<m3g_VertexArray> quadCorners(int32_t half) {
  return shorts(3, {-half, -half, 0, half, -half, 0, -half, half, 0, half, half, 0});
}

RecordScene recordScene() {
  RecordScene scene;
  scene.camera = perspective();
  scene.world = worldWith(scene.camera.get());
  scene.light = com_Ref<m3g_Light>(new m3g_Light());
  scene.world->addChild(scene.light.get());
  scene.group = com_Ref<m3g_Group>(new m3g_Group());
  scene.world->addChild(scene.group.get());
  scene.sharedPositions = quadCorners(7);
  scene.smallerCorners = quadCorners(3);
  scene.threeCorners = shorts(3, {0, 0, 0, 5, 0, 0, 0, 5, 0});
  scene.otherNormals = bytes(3, {127, 0, 0, 0, 127, 0, 0, 0, 127, 90, 90, 0});
  scene.colours = bytes(4, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 1, 2, 3, 4});
  scene.coordinates = shorts(2, {0, 0, 1, 0, 0, 1, 1, 1});
  scene.undrawnCorners = quadCorners(4);
  scene.undrawnBuffer = com_Ref<m3g_VertexBuffer>(new m3g_VertexBuffer());
  scene.undrawnBuffer->setPositions(scene.undrawnCorners.get(), 0.1f, nullptr);
  for (int32_t k = 0; k < 3; ++k) {
    auto look = appearance();
    com_Ref<m3g_Material> material(new m3g_Material());
    material->setColor(m3g_Material::DIFFUSE, static_cast<int32_t>(0xFF203040u + 0x101010u * static_cast<uint32_t>(k)));
    com_store(&look->material, material.get());
    scene.looks.push_back(look);
  }
  auto fan = strip({0, 1, 2, 3});
  for (int32_t i = 0; i < 12; ++i) {
    if (i != 1) {
      com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
      vb->setPositions(i == 2 || i == 3 ? scene.sharedPositions.get() : quadCorners(5 + i).get(), 0.1f, nullptr);
      vb->setNormals(bytes(3, {0, 0, 127, 0, 10 * i, 120, 0, 0, 127, 10, 0, 120}).get());
      scene.buffers.push_back(vb);
    }
    m3g_IndexBuffer* const strips[1] = {fan.get()};
    m3g_Appearance* const looks[1] = {scene.looks[static_cast<std::size_t>(i % 3)].get()};
    com_Ref<m3g_Mesh> mesh(new m3g_Mesh(scene.buffers.back().get(), strips, 1, looks, 1));
    mesh->setTranslation(static_cast<float>(i - 6), 0.0f, -20.0f);
    (i == 11 ? static_cast<m3g_Group*>(scene.group.get()) : static_cast<m3g_Group*>(scene.world.get()))
        ->addChild(mesh.get());
    scene.meshes.push_back(mesh);
  }
  return scene;
}

m3g_VertexBuffer* bufferOfMesh(RecordScene& s, std::size_t mesh) {
  com_Ref<m3g_VertexBuffer> vb;
  s.meshes[mesh]->getVertexBuffer(vb.slot());
  return vb.get();
}

// One write between two frames of a RecordScene, how many of the queue's
// runs (one a mesh) the frame after it derives in full, and whether the
// frame shows it.
struct RecordInputWriter {
  const char* name;
  void (*write)(RecordScene& s);
  uint64_t derived;
  bool shows = true;
};

const RecordInputWriter recordInputWriters[] = {
    // Writes the queue's records are made from.
    {"SharedPositionValuesSet",
     [](RecordScene& s) {
       const int16_t moved[6] = {-9, -9, 2, 9, -9, 2};
       s.sharedPositions->set(0, 2, moved);
     },
     2},
    {"NormalValuesSet",
     [](RecordScene& s) {
       com_Ref<m3g_VertexArray> normals;
       bufferOfMesh(s, 2)->getNormals(normals.slot());
       const int8_t turned[3] = {90, 0, 90};
       normals->set(1, 1, turned);
     },
     1},
    {"NewPositionsArray",
     [](RecordScene& s) { bufferOfMesh(s, 2)->setPositions(s.smallerCorners.get(), 0.1f, nullptr); }, 1},
    {"PositionScaleAndBias",
     [](RecordScene& s) {
       const float bias[3] = {0.5f, 0.25f, 0.0f};
       bufferOfMesh(s, 2)->setPositions(s.sharedPositions.get(), 0.2f, bias);
     },
     1},
    {"PositionsReplaced", [](RecordScene& s) { bufferOfMesh(s, 2)->replacePositions(s.smallerCorners.get()); }, 1},
    {"PositionsOfFewerVerticesThanTheStripReaches",
     [](RecordScene& s) {
       m3g_VertexBuffer* vb = bufferOfMesh(s, 2);
       vb->setNormals(nullptr);
       vb->setPositions(s.threeCorners.get(), 0.1f, nullptr);
     },
     1},
    {"NormalsRemoved", [](RecordScene& s) { bufferOfMesh(s, 2)->setNormals(nullptr); }, 1},
    {"NewNormalsArray", [](RecordScene& s) { bufferOfMesh(s, 2)->setNormals(s.otherNormals.get()); }, 1},
    {"ColourArraySet", [](RecordScene& s) { bufferOfMesh(s, 2)->setColors(s.colours.get()); }, 1},
    {"TextureCoordinatesSet",
     [](RecordScene& s) { bufferOfMesh(s, 2)->setTexCoords(0, s.coordinates.get(), 1.0f, nullptr); }, 1},
    {"MeshTakesOtherIndexBuffers",
     [](RecordScene& s) {
       auto other = strip({3, 2, 1});
       m3g_IndexBuffer* const strips[1] = {other.get()};
       m3g_Appearance* const looks[1] = {s.looks[2].get()};
       s.meshes[2]->init(bufferOfMesh(s, 2), strips, 1, looks, 1);
     },
     12},
    // What the pass reads anew every frame.
    {"DefaultColourSet", [](RecordScene& s) { bufferOfMesh(s, 2)->setDefaultColor(static_cast<int32_t>(0x80402010u)); },
     0},
    {"DefaultColourWrittenInPlace", [](RecordScene& s) { bufferOfMesh(s, 2)->defaultColor[1] = 0x4000; }, 0},
    {"DefaultAlphaAnimated",
     [](RecordScene& s) {
       const float alpha = 0.25f;
       uint8_t handled[1] = {0};
       bufferOfMesh(s, 2)->updateProperty(m3g_ALPHA, &alpha, 1, handled);
     },
     0},
    {"DefaultColourAnimated",
     [](RecordScene& s) {
       const float rgb[3] = {0.5f, 0.25f, 1.0f};
       uint8_t handled[1] = {0};
       bufferOfMesh(s, 2)->updateProperty(m3g_COLOR, rgb, 3, handled);
     },
     0},
    {"AlphaFactorSet", [](RecordScene& s) { s.meshes[2]->setAlphaFactor(0x8000); }, 0},
    // Two of the four meshes of look 2 at half alpha: in any order of the
    // four, a mesh follows one of its look at the other alpha, and needs
    // its own diffuse.
    {"AlphaFactorsDifferWithinALook",
     [](RecordScene& s) {
       s.meshes[2]->setAlphaFactor(0x8000);
       s.meshes[8]->setAlphaFactor(0x8000);
     },
     0},
    {"MeshRenderingDisabled", [](RecordScene& s) { s.meshes[2]->setRenderingEnable(false); }, 11},
    {"MeshScopeLeavesTheCamera", [](RecordScene& s) { s.meshes[2]->scope = 0; }, 0},
    {"MeshScopeLeavesTheLight",
     [](RecordScene& s) {
       s.light->scope = 1;
       s.meshes[2]->scope = 2;
     },
     0},
    {"MaterialColourSet",
     [](RecordScene& s) { s.looks[2]->material->setColor(m3g_Material::DIFFUSE, static_cast<int32_t>(0xFF00FF00u)); },
     0},
    {"AppearanceTakesAnotherMaterial",
     [](RecordScene& s) {
       com_Ref<m3g_Material> material(new m3g_Material());
       material->setColor(m3g_Material::DIFFUSE, static_cast<int32_t>(0xFFFF0000u));
       com_store(&s.looks[2]->material, material.get());
     },
     0},
    {"AppearanceTakesAPolygonMode",
     [](RecordScene& s) {
       com_Ref<m3g_PolygonMode> mode(new m3g_PolygonMode());
       mode->setCulling(m3g_PolygonMode::CULL_NONE);
       mode->setShading(m3g_PolygonMode::SHADE_FLAT);
       com_store(&s.looks[2]->polygonMode, mode.get());
     },
     0},
    {"AppearanceTakesFog",
     [](RecordScene& s) {
       com_Ref<m3g_Fog> fog(new m3g_Fog());
       com_store(&s.looks[2]->fog, fog.get());
     },
     0},
    {"AppearanceBlends",
     [](RecordScene& s) {
       com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
       mode->setBlending(m3g_CompositingMode::ALPHA);
       com_store(&s.looks[2]->compositingMode, mode.get());
       // Filing follows the blending through its setter only.
       mode->setBlending(m3g_CompositingMode::ALPHA);
     },
     12},
    {"AppearanceLayerSet",
     [](RecordScene& s) {
       // Within a layer appearances go by address: the layer sends this
       // one to the end it does not already hold, so that the frame shows
       // the move whatever the addresses.
       const bool first = std::less<const void*>()(s.looks[2].get(), s.looks[0].get()) &&
                          std::less<const void*>()(s.looks[2].get(), s.looks[1].get());
       s.looks[2]->setLayer(first ? 2 : -2);
     },
     12},
    {"MeshMoves", [](RecordScene& s) { s.meshes[2]->setTranslation(-4.0f, 1.0f, -20.0f); }, 0},
    {"MeshTurns", [](RecordScene& s) { s.meshes[2]->setOrientation(45.0f, 0.0f, 0.0f, 1.0f); }, 0},
    {"MeshShrinksToASpeck", [](RecordScene& s) { s.meshes[2]->setScale(0.001f, 0.001f, 0.001f); }, 1},
    {"GroupAboveMoves", [](RecordScene& s) { s.group->setTranslation(0.0f, 1.5f, 0.0f); }, 0},
    {"CameraMoves", [](RecordScene& s) { s.camera->setTranslation(0.5f, 0.0f, 0.0f); }, 0},
    // Writes of what no drawn mesh uses: no record is made anew.
    {"UnrelatedArrayValuesSet",
     [](RecordScene& s) {
       const int16_t moved[6] = {-9, -9, 2, 9, -9, 2};
       s.undrawnCorners->set(0, 2, moved);
     },
     0, false},
    {"UnrelatedBufferTakesArrays",
     [](RecordScene& s) {
       s.undrawnBuffer->setNormals(s.otherNormals.get());
       s.undrawnBuffer->setColors(s.colours.get());
     },
     0, false},
};

// Frames whose every draw is resolved into the vertices it reaches.
class ResolvedFrameTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    kwtvGLTable t = m3g_test_gl::table();
    t.glVertexPointer = &resolveVertexPointer;
    t.glMultMatrixf = &captureMultMatrix;
    t.glNormalPointer = &resolveNormalPointer;
    t.glColorPointer = &resolveColorPointer;
    t.glEnableClientState = &resolveEnableClientState;
    t.glDisableClientState = &resolveDisableClientState;
    t.glDrawElements = &resolveDrawElements;
    t.glDrawArrays = &resolveDrawArrays;
    t.glLoadMatrixf = &resolveLoadMatrix;
    kwtvGL::installTable(t);
    table = t;
    resolved() = ResolvedDraws();
  }
  // The table installed, below the state cache.
  kwtvGLTable table;
  // Everything one frame reached GL with, and the exception it left.
  struct Frame {
    Strings calls;
    std::vector<std::string> draws;
    std::vector<std::vector<float>> matrices;
    std::vector<std::vector<float>> loaded;
    std::string pending;
    bool operator==(const Frame&) const = default;
  };
  // Forget what GL holds and what the last frame recorded.
  static void startRecording() {
    kwtvGL::resetStateCache();
    calls().clear();
    captured().multiplied.clear();
    resolved().draws.clear();
    resolved().loaded.clear();
  }
  // A frame from a GL state cache that knows nothing, so that two frames
  // compare alike whatever the frame before each left (a pass that stops
  // early leaves other switches than a whole one).
  Frame frame(m3g_World* world) {
    startRecording();
    renderer->render(world);
    Frame out{calls(), resolved().draws, captured().multiplied, resolved().loaded, pendingName()};
    com_Exception::clear();
    return out;
  }
  // The frame render(world) draws, drawn by a queue built for it alone, as
  // render(node) builds one: nothing the world's own queue keeps between
  // frames takes part, and the world's queue is left as it was.
  Frame freshFrame(m3g_World* world) {
    startRecording();
    m3g_RenderState::renderMode = m3g_Graphics3D::DrawingWorld;
    m3g_Camera* camera = world->getActiveCamera();
    if (renderer->setCamera(camera, camera->getGlobalTransform(world)) != 0) {
      renderer->clear(world->getBackground());
      m3g_RenderQueue queue;
      queue.rebuild(renderer, world);
      queue.draw(renderer, camera);
      queue.destroy();
    }
    renderer->cameraTransform.setIdentity();
    renderer->camera = nullptr;
    Frame out{calls(), resolved().draws, captured().multiplied, resolved().loaded, pendingName()};
    com_Exception::clear();
    return out;
  }
};

class RecordInputTest : public ResolvedFrameTest, public ::testing::WithParamInterface<RecordInputWriter> {};

TEST_P(RecordInputTest, FrameAfterTheWriteDrawsWhatAFreshQueueDraws) {
  RecordScene scene = recordScene();
  renderer->bindTarget(&surface);
  const uint64_t& derived = scene.world->renderQueue.derivedRuns;
  // The first frame makes the records, the second draws from them.
  frame(scene.world.get());
  frame(scene.world.get());
  const uint64_t derivedBefore = derived;
  const Frame before = frame(scene.world.get());
  EXPECT_EQ(derived, derivedBefore) << "a frame after frames without writes derives no run anew";
  GetParam().write(scene);
  const uint64_t derivedAtWrite = derived;
  const Frame kept = frame(scene.world.get());
  // Only the records made of what the write changed are made anew.
  EXPECT_EQ(derived - derivedAtWrite, GetParam().derived);
  m3g_RenderQueue::invalidateAll();
  const Frame fresh = frame(scene.world.get());
  EXPECT_EQ(kept.calls, fresh.calls);
  EXPECT_EQ(kept.draws, fresh.draws);
  EXPECT_EQ(kept.matrices, fresh.matrices);
  EXPECT_EQ(kept.loaded, fresh.loaded);
  EXPECT_EQ(kept.pending, fresh.pending);
  // The records made after the write hold in the frames that follow.
  const Frame next = frame(scene.world.get());
  EXPECT_TRUE(next == fresh);
  // A write that shows would make a frame that missed it differ; one that
  // does not leaves the frame as it was.
  if (GetParam().shows)
    EXPECT_FALSE(fresh == before);
  else
    EXPECT_TRUE(fresh == before);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordInputTest, ::testing::ValuesIn(recordInputWriters),
                         [](const ::testing::TestParamInfo<RecordInputWriter>& info) {
                           return std::string(info.param.name);
                         });

// One random write of a RecordScene whose look 1 has a compositing mode.
void randomWrite(RecordScene& s, m3g_CompositingMode* blending, std::mt19937& random) {
  auto pick = [&random](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  auto within = [&random](float low, float high) {
    return low + (high - low) * static_cast<float>(random() % 1024) / 1023.0f;
  };
  m3g_Mesh* mesh = s.meshes[static_cast<std::size_t>(pick(12))].get();
  m3g_VertexBuffer* buffer = bufferOfMesh(s, static_cast<std::size_t>(pick(12)));
  m3g_Appearance* look = s.looks[static_cast<std::size_t>(pick(3))].get();
  switch (pick(17)) {
    case 0: mesh->setTranslation(within(-8.0f, 8.0f), within(-3.0f, 3.0f), within(-25.0f, -15.0f)); break;
    // Out of view, behind the camera or far aside, and back in.
    case 1: mesh->setTranslation(pick(2) == 0 ? 300.0f : 0.0f, 0.0f, pick(2) == 0 ? 50.0f : -20.0f); break;
    case 2: mesh->setTranslation(within(-12.5f, 12.5f), within(-7.5f, 7.5f), -20.0f); break;
    case 3: mesh->setOrientation(within(-180.0f, 180.0f), within(-1.0f, 1.0f), 1.0f, within(-1.0f, 1.0f)); break;
    case 4: {
      const float scales[4] = {1.0f, 0.5f, 2.0f, 0.001f};
      const float scale = scales[pick(4)];
      mesh->setScale(scale, scale, scale);
      break;
    }
    case 5: mesh->setAppearance(0, look); break;
    case 6: {
      const int16_t corners[6] = {static_cast<int16_t>(-pick(9)), -7, static_cast<int16_t>(pick(3)), 7,
                                  static_cast<int16_t>(-pick(9)), 0};
      s.sharedPositions->set(pick(3), 2, corners);
      break;
    }
    case 7: {
      m3g_VertexArray* arrays[3] = {s.sharedPositions.get(), s.smallerCorners.get(), s.undrawnCorners.get()};
      buffer->setPositions(arrays[pick(3)], within(0.05f, 0.2f), nullptr);
      break;
    }
    case 8: s.camera->setTranslation(within(-2.0f, 2.0f), within(-1.0f, 1.0f), within(-2.0f, 2.0f)); break;
    case 9: s.camera->setOrientation(within(-30.0f, 30.0f), 0.0f, 1.0f, 0.0f); break;
    case 10: s.group->setTranslation(within(-3.0f, 3.0f), within(-1.0f, 1.0f), 0.0f); break;
    case 11: look->setLayer(pick(3) - 1); break;
    case 12: blending->setBlending(pick(2) == 0 ? m3g_CompositingMode::ALPHA : m3g_CompositingMode::REPLACE); break;
    case 13: mesh->setAlphaFactor(pick(2) == 0 ? 0x10000 : 0x4000 + pick(0x8000)); break;
    case 14: buffer->setDefaultColor(static_cast<int32_t>(random())); break;
    case 15: mesh->scope = pick(3) == 0 ? 0 : -1; break;
    default: buffer->setColors(pick(2) == 0 ? s.colours.get() : nullptr); break;
  }
}

TEST_F(ResolvedFrameTest, KeptQueueFollowsATurnComposedOutsideItsFramesAndTheMoveAfterIt) {
  // The queue's entry keeps the turn it followed last; here the mesh turns
  // and its global transform is asked outside any frame, so the next frame
  // finds it merely moved since, under a turn the entry never saw.
  RecordScene scene = recordScene();
  renderer->bindTarget(&surface);
  m3g_Mesh* mesh = scene.meshes[4].get();
  frame(scene.world.get());
  const Frame before = frame(scene.world.get());
  mesh->setOrientation(40.0f, 0.0f, 1.0f, 0.0f);
  mesh->getGlobalTransform(nullptr);
  mesh->setTranslation(-1.5f, 0.5f, -19.0f);
  const Frame kept = frame(scene.world.get());
  const Frame fresh = freshFrame(scene.world.get());
  EXPECT_EQ(kept.matrices, fresh.matrices);
  EXPECT_EQ(kept.calls, fresh.calls);
  EXPECT_EQ(kept.draws, fresh.draws);
  EXPECT_NE(kept.matrices, before.matrices);
  // Moved again under the turn it now follows.
  mesh->setTranslation(1.5f, -0.5f, -21.0f);
  const Frame movedKept = frame(scene.world.get());
  const Frame movedFresh = freshFrame(scene.world.get());
  EXPECT_EQ(movedKept.matrices, movedFresh.matrices);
  EXPECT_EQ(movedKept.draws, movedFresh.draws);
  EXPECT_NE(movedKept.matrices, kept.matrices);
  renderer->release();
}

// A shading call that fails, as a platform's GL call may: it leaves an
// exception pending, and the pass must end at the appearance that made it.
void raiseOnFlatShading(GLenum mode) {
  if (mode == GL_FLAT) com_Exception::raise(com_Exception::IOException);
}

TEST_F(ResolvedFrameTest, AnAppearanceThatRaisesEndsAKeptPassWhereItEndsAFreshOne) {
  RecordScene scene = recordScene();
  // Untextured looks of one layer are drawn in the order of their
  // addresses, so the last one is changed to in the middle of the pass,
  // from a mesh whose record holds.
  m3g_Appearance* last = scene.looks[0].get();
  for (const com_Ref<m3g_Appearance>& look : scene.looks)
    if (std::less<const void*>()(last, look.get())) last = look.get();
  com_Ref<m3g_PolygonMode> flat(new m3g_PolygonMode());
  flat->setShading(m3g_PolygonMode::SHADE_FLAT);
  com_store(&last->polygonMode, flat.get());
  renderer->bindTarget(&surface);
  frame(scene.world.get());
  const Frame whole = frame(scene.world.get());
  kwtvGLTable failing = table;
  failing.glShadeModel = &raiseOnFlatShading;
  kwtvGL::installTable(failing);
  const Frame kept = frame(scene.world.get());
  const Frame fresh = freshFrame(scene.world.get());
  EXPECT_EQ(kept.calls, fresh.calls);
  EXPECT_EQ(kept.draws, fresh.draws);
  EXPECT_EQ(kept.pending, "java/io/IOException");
  EXPECT_EQ(fresh.pending, "java/io/IOException");
  EXPECT_FALSE(kept.draws.empty());
  EXPECT_LT(kept.draws.size(), whole.draws.size());
  renderer->release();
}

TEST_F(ResolvedFrameTest, MeshesThatLeftTheCameraAreNotDrawnFromTheirRecords) {
  // Frames drawn one after the other, as a game draws them. The meshes
  // have no normals, so the clear leaves GL's client arrays as the first
  // mesh's record needs them.
  com_Ref<m3g_Camera> camera = perspective();
  com_Ref<m3g_World> world = worldWith(camera.get());
  auto look = appearance();
  auto fan = strip({0, 1, 2, 3});
  std::vector<com_Ref<m3g_Mesh>> meshes;
  for (int32_t i = 0; i < 2; ++i) {
    com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
    vb->setPositions(quadCorners(5 + i).get(), 0.1f, nullptr);
    m3g_IndexBuffer* const strips[1] = {fan.get()};
    m3g_Appearance* const looks[1] = {look.get()};
    com_Ref<m3g_Mesh> mesh(new m3g_Mesh(vb.get(), strips, 1, looks, 1));
    mesh->setTranslation(static_cast<float>(2 * i - 1), 0.0f, -20.0f);
    world->addChild(mesh.get());
    meshes.push_back(mesh);
  }
  renderer->bindTarget(&surface);
  frame(world.get());
  m3g_Graphics3D::drawCallCount = 0;
  renderer->render(world.get());
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 2);
  for (const com_Ref<m3g_Mesh>& mesh : meshes) mesh->scope = 0;
  m3g_Graphics3D::drawCallCount = 0;
  renderer->render(world.get());
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 0);
  renderer->release();
}

TEST_F(ResolvedFrameTest, KeptQueueDrawsWhatAQueueBuiltForTheFrameDrawsUnderRandomWrites) {
  // The world's queue keeps what it derived (matrices, culling proofs,
  // records) across many frames of random writes; every frame it must
  // reach GL exactly as a queue that keeps nothing does.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    RecordScene scene = recordScene();
    com_Ref<m3g_CompositingMode> blending(new m3g_CompositingMode());
    com_store(&scene.looks[1]->compositingMode, blending.get());
    m3g_RenderQueue::invalidateAll();
    renderer->bindTarget(&surface);
    std::mt19937 random(seed);
    int32_t drawnFrames = 0;
    for (int32_t frameNumber = 0; frameNumber < 120; ++frameNumber) {
      const int32_t writes = static_cast<int32_t>(random() % 4);
      for (int32_t w = 0; w < writes; ++w) randomWrite(scene, blending.get(), random);
      const Frame kept = frame(scene.world.get());
      const Frame fresh = freshFrame(scene.world.get());
      const std::string where = "seed " + std::to_string(seed) + ", frame " + std::to_string(frameNumber);
      ASSERT_EQ(kept.calls, fresh.calls) << where;
      ASSERT_EQ(kept.draws, fresh.draws) << where;
      ASSERT_EQ(kept.matrices, fresh.matrices) << where;
      ASSERT_EQ(kept.loaded, fresh.loaded) << where;
      ASSERT_EQ(kept.pending, fresh.pending) << where;
      if (!kept.draws.empty()) ++drawnFrames;
    }
    renderer->release();
    // The writes leave most frames with something in view.
    EXPECT_GT(drawnFrames, 60) << "seed " << seed;
  }
}

}  // namespace
