// Meshes, morphing meshes and skinned meshes drawn by the renderer into
// the 1280 x 720 TV window, stitched strips, and render targets and render
// passes into images, all read back with glReadPixels.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ozm_Profiler.h"
#include "qv_Billboard.h"
#include "qv_GL.h"
#include "qv_Light.h"
#include "qv_Mesh.h"
#include "qv_RenderPass.h"
#include "qv_RenderTarget.h"
#include "qv_Renderer.h"
#include "qv_SkinnedMesh.h"
#include "qv_TestSupport.h"
#include "qv_TestWindow.h"
#include "renderer/qv_RendererInternal.h"
#include "renderer/qv_SceneCache.h"
#include "zelb.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;
using qvtest::makeCamera;
using qvtest::makeProgram;
using qvtest::stripOf4;
using qvtest::TestWindow;
using qvtest::text;

const char* const kGreenFragment =
    "precision mediump float;\nvoid main(){ gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";

// Positions through the model-view-projection matrix, painted green.
intrusive_ptr<qv::ShaderProgramImpl> plainProgram() {
  return makeProgram(
      "attribute vec4 qv_position;\n"
      "void main(){ gl_Position = qv_ModelViewProjectionMatrix * qv_position; }\n",
      kGreenFragment);
}

// One bone per vertex, named by the engine's "bone_indices" attribute; the
// bone matrices arrive in the renderer's bone-matrix uniform.
intrusive_ptr<qv::ShaderProgramImpl> skinningProgram() {
  return makeProgram(
      "attribute vec4 qv_position;\nattribute float bone_indices;\n"
      "uniform mat4 qv_skinned_bones[2];\n"
      "void main(){\n"
      "  mat4 bone = bone_indices < 0.5 ? qv_skinned_bones[0] : qv_skinned_bones[1];\n"
      "  gl_Position = qv_ModelViewProjectionMatrix * (bone * qv_position);\n}\n",
      kGreenFragment);
}

intrusive_ptr<qv::ExteriorImpl> appearance(const intrusive_ptr<qv::ShaderProgramImpl>& program) {
  auto app = makeObject<qv::ExteriorImpl>();
  app->setShaderProgram(program);
  return app;
}

intrusive_ptr<qv::VertexArrayImpl> floatArray(int32_t vertices, const std::vector<float>& xyz) {
  auto array = makeObject<qv::VertexArrayImpl>(vertices, 3, int32_t(qv::IVertexArray::FLOAT));
  array->set(0, vertices, m3g_MemBuffer<float>(const_cast<float*>(xyz.data()), int32_t(xyz.size()), false));
  return array;
}

// A quad of half-size 2 centred at (cx, cy, 0).
std::vector<float> quadAt(float cx, float cy, float half = 2.0f) {
  return {cx - half, cy - half, 0, cx + half, cy - half, 0, cx - half, cy + half, 0, cx + half, cy + half, 0};
}

intrusive_ptr<qv::VertexBufferImpl> vertices(const std::vector<float>& xyz) {
  auto vb = makeObject<qv::VertexBufferImpl>();
  vb->setPositions(floatArray(int32_t(xyz.size() / 3), xyz), 1.0f, nullptr);
  return vb;
}

// The unit quad at the centre, every vertex on bone 1 of its skin.
intrusive_ptr<qv::VertexBufferImpl> quadOnBone1() {
  auto vb = vertices(quadAt(0.0f, 0.0f, 1.0f));
  auto indices = makeObject<qv::VertexArrayImpl>(4, 1, int32_t(qv::IVertexArray::BYTE));
  std::vector<int8_t> ones = {1, 1, 1, 1};
  indices->set(0, 4, m3g_MemBuffer<int8_t>(ones.data(), 4, false));
  vb->setAttribute(text("bone_indices"), indices, false);
  return vb;
}

using qvtest::ints;

template <class T>
com_Array<intrusive_ptr<T>> arrayOf(std::vector<intrusive_ptr<T>> items) {
  com_Array<intrusive_ptr<T>> array;
  array.allocate(int32_t(items.size()));
  for (size_t i = 0; i < items.size(); ++i) array[int32_t(i)] = items[i];
  return array;
}

intrusive_ptr<qv::SceneImpl> worldWith(const intrusive_ptr<qv::SceneNodeImpl>& node) {
  auto world = makeObject<qv::SceneImpl>();
  auto camera = makeCamera();
  world->addChild(camera);
  world->setActiveCamera(camera);
  node->setTranslation(0.0f, 0.0f, -6.0f);
  world->addChild(node);
  return world;
}

// ---- fixture ----------------------------------------------------------------------------------

class MeshDraw : public testing::Test {
 protected:
  void TearDown() override {
    if ((renderer->getFlags() & qv::RendererImpl::FLAG_isTargetBound) != 0) renderer->releaseTarget();
  }
  static void bindWindow() { renderer->bindTarget(&window, qv::IRenderer::DEPTH_BUFFER); }
  static std::array<int, 4> pixel(int x, int y) { return qvtest::readPixel(x, y); }
  static std::array<int, 4> centre() { return pixel(640, 360); }
  static bool isGreen(const std::array<int, 4>& p) { return p[0] == 0 && p[1] == 255 && p[2] == 0; }
  static bool isBlack(const std::array<int, 4>& p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

  static inline kw_vm_tagRenderTargetInfo& window = TestWindow::record;
  static inline intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
};

// ---- meshes ---------------------------------------------------------------------------------------

TEST_F(MeshDraw, MeshWithTwoSubmeshesDrawsEach) {
  // Left and right halves of the view, one per submesh.
  auto vb = vertices([] {
    std::vector<float> left = quadAt(-3.0f, 0.0f, 1.0f);
    std::vector<float> right = quadAt(3.0f, 0.0f, 1.0f);
    left.insert(left.end(), right.begin(), right.end());
    return left;
  }());
  auto app = appearance(plainProgram());
  auto second = makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), ints({4}), 4);
  auto apps = arrayOf<qv::ExteriorImpl>({app, app});
  auto mesh = makeObject<qv::MeshImpl>(vb, arrayOf<qv::IndexBufferImpl>({stripOf4(), second}), &apps);
  auto world = worldWith(mesh);
  bindWindow();
  renderer->render(world.get());
  // x = +-3 at distance 6 lies at +-0.49 of the half width.
  EXPECT_TRUE(isGreen(pixel(640 - 311, 360)));
  EXPECT_TRUE(isGreen(pixel(640 + 311, 360)));
  EXPECT_TRUE(isBlack(centre()));
  EXPECT_EQ(renderer->prof_getRendererStats()->drawCount, 2);
}

TEST_F(MeshDraw, AttributeBindingIsAProfilerPoint) {
  auto apps = arrayOf<qv::ExteriorImpl>({appearance(plainProgram())});
  auto mesh = makeObject<qv::MeshImpl>(vertices(quadAt(0.0f, 0.0f)), arrayOf<qv::IndexBufferImpl>({stripOf4()}), &apps);
  auto world = worldWith(mesh);
  bindWindow();
  renderer->render(world.get());
  testing::internal::CaptureStdout();
  ozm_ProfilerDump();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("qv.VertexBufferImpl.bindStandardAttribute"), std::string::npos) << out;
}

// The meshes that prepare their draw every frame: the change below reaches
// the frame after one frame, and after two in which nothing changed (the
// parameter), whose end lets the next frame keep what it read from the
// buffers until a preparation moves something.
class MeshDrawPrepared : public MeshDraw, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(FramesBefore, MeshDrawPrepared, testing::Values(1, 2));

TEST_P(MeshDrawPrepared, MorphingMeshDrawsItsMorphedVertices) {
  // The base quad is right of the centre, the target's left of it: at
  // weight 0.5 the drawn quad is the midpoint, over the centre.
  auto base = vertices(quadAt(4.0f, 0.0f, 1.0f));
  auto target = vertices(quadAt(-4.0f, 0.0f, 1.0f));
  auto apps = arrayOf<qv::ExteriorImpl>({appearance(plainProgram())});
  auto mesh = makeObject<qv::MorphingMeshImpl>(base, arrayOf<qv::VertexBufferImpl>({target}),
                                               arrayOf<qv::IndexBufferImpl>({stripOf4()}), &apps);
  auto world = worldWith(mesh);
  bindWindow();
  for (int frame = 0; frame < GetParam(); ++frame) renderer->render(world.get());
  EXPECT_TRUE(isBlack(centre()));
  renderer->releaseTarget();

  m3g_MemBuffer<float> half(1);
  half[0] = 0.5f;
  mesh->setWeights(half);
  bindWindow();
  renderer->render(world.get());
  EXPECT_TRUE(isGreen(centre()));
}

TEST_F(MeshDraw, MeshOf40000VerticesDraws) {
  constexpr int32_t kVertices = 40000;
  std::vector<float> p(size_t(kVertices) * 3, 0.0f);
  const std::vector<float> quad = quadAt(0.0f, 0.0f);
  std::copy(quad.begin(), quad.end(), p.begin());
  std::copy(quad.begin() + 9, quad.end(), p.end() - 3);
  auto vb = vertices(p);
  auto ib =
      makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), 2, ints({0, 1, 2, 2, 1, kVertices - 1}));
  auto apps = arrayOf<qv::ExteriorImpl>({appearance(plainProgram())});
  auto mesh = makeObject<qv::MeshImpl>(vb, arrayOf<qv::IndexBufferImpl>({ib}), &apps);
  auto world = worldWith(mesh);
  bindWindow();
  renderer->render(world.get());
  EXPECT_TRUE(isGreen(centre()));
}

// ---- stitched strips ------------------------------------------------------------------------------

class StitchedStrips : public MeshDraw, public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(StitchedStrips, EveryStripIsDrawn) {
  // Strip one is a small triangle in the far lower left; strip two (after
  // the joining triangles) is the quad over the centre.
  std::vector<float> xyz = {-9, -5, 0, -8.5f, -5, 0, -9, -4.5f, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<float> quad = quadAt(0.0f, 0.0f, 1.0f);
  xyz.insert(xyz.end(), quad.begin(), quad.end());
  auto vb = vertices(xyz);
  auto ib = makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), ints({3, 4}),
                                            ints({0, 1, 2, 5, 6, 7, 8}));
  ASSERT_EQ(ib->getLayout(), qv::IndexBufferImpl::LAYOUT_STITCHED_STRIP);
  renderer->set_useHardwareIndices(std::get<0>(GetParam()));
  renderer->prof_limitPrimitiveCountInEachGLDrawCall(std::get<1>(GetParam()));
  auto camera = makeCamera();
  bindWindow();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  renderer->render(vb.get(), ib.get(), appearance(plainProgram()).get(), &where, -1);
  const std::array<int, 4> atCentre = centre();
  renderer->set_useHardwareIndices(true);
  renderer->prof_limitPrimitiveCountInEachGLDrawCall(false);
  EXPECT_TRUE(isGreen(atCentre)) << atCentre[0] << "," << atCentre[1] << "," << atCentre[2];
  EXPECT_EQ(qv::gl::functions().glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Sources, StitchedStrips, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "Hardware" : "Client") +
                                  (std::get<1>(info.param) ? "Limited" : "Full");
                         });

// ---- skinned meshes ----------------------------------------------------------------------------------

TEST_P(MeshDrawPrepared, SkinnedMeshMovesItsPixelsWhenABoneTurns) {
  // Bone 1 sits 3 to the right of the root; the quad (at the centre) hangs
  // on it. A quarter turn of bone 1 about z swings the quad to (3, -3).
  auto root = makeObject<qv::SetImpl>();
  auto bone0 = makeObject<qv::SetImpl>();
  auto bone1 = makeObject<qv::SetImpl>();
  root->addChild(bone0);
  bone1->setTranslation(3.0f, 0.0f, 0.0f);
  root->addChild(bone1);
  auto vb = quadOnBone1();
  auto mesh = makeObject<qv::SkinnedMeshImpl>(1u);
  mesh->setVertexBuffer(vb);
  mesh->setIndexBuffer(0, stripOf4());
  mesh->setExterior(0, appearance(skinningProgram()));
  mesh->setSkinning(root, arrayOf<qv::SceneNodeImpl>({bone0, bone1}));
  auto world = worldWith(mesh);

  // The lower right spot where the quad lands: x 3 and y -3 at distance 6.
  const int swungX = 640 + int(3.0f / (6.0f * 0.57735f * 1280.0f / 720.0f) * 640.0f);
  const int swungY = 360 - int(3.0f / (6.0f * 0.57735f) * 360.0f);
  bindWindow();
  for (int frame = 0; frame < GetParam(); ++frame) renderer->render(world.get());
  EXPECT_TRUE(isGreen(centre()));
  EXPECT_TRUE(isBlack(pixel(swungX, swungY)));
  renderer->releaseTarget();

  bone1->setOrientation(90.0f, 0.0f, 0.0f, 1.0f);
  bindWindow();
  renderer->render(world.get());
  EXPECT_TRUE(isBlack(centre()));
  EXPECT_TRUE(isGreen(pixel(swungX, swungY)));
}

// The world's camera hung on a bone of a skinned mesh (as a view from a
// player's head), with a green quad 6 in front of where it starts: when
// the mesh, or the group holding it (the parameter), moves 20 to the
// side, the camera goes with it and the quad leaves the view. The
// renderer takes the camera's cached world matrix for the view.
class MeshDrawCameraOnABone : public MeshDraw, public testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(MovedNode, MeshDrawCameraOnABone, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ItsGroup" : "TheMesh");
                         });

TEST_P(MeshDrawCameraOnABone, FollowsTheSkinnedMeshWhenItMoves) {
  auto world = makeObject<qv::SceneImpl>();
  auto apps = arrayOf<qv::ExteriorImpl>({appearance(plainProgram())});
  auto quad =
      makeObject<qv::MeshImpl>(vertices(quadAt(0.0f, 0.0f, 1.0f)), arrayOf<qv::IndexBufferImpl>({stripOf4()}), &apps);
  quad->setTranslation(0.0f, 0.0f, -6.0f);
  world->addChild(quad);

  auto root = makeObject<qv::SetImpl>();
  auto bone0 = makeObject<qv::SetImpl>();
  auto bone1 = makeObject<qv::SetImpl>();
  root->addChild(bone0);
  bone0->addChild(bone1);
  auto camera = makeCamera();
  bone1->addChild(camera);
  auto vb = quadOnBone1();
  auto mesh = makeObject<qv::SkinnedMeshImpl>(1u);
  mesh->setVertexBuffer(vb);
  mesh->setSkinning(root, arrayOf<qv::SceneNodeImpl>({bone0, bone1}));
  // Only the camera on its bone matters here: the skin is not drawn.
  mesh->setRenderingEnable(false);
  auto group = makeObject<qv::SetImpl>();
  group->addChild(mesh);
  world->addChild(group);
  world->setActiveCamera(camera);

  bindWindow();
  renderer->render(world.get());
  EXPECT_TRUE(isGreen(centre()));
  renderer->releaseTarget();

  if (GetParam()) {
    group->setTranslation(20.0f, 0.0f, 0.0f);
  } else {
    mesh->setTranslation(20.0f, 0.0f, 0.0f);
  }
  bindWindow();
  renderer->render(world.get());
  EXPECT_TRUE(isBlack(centre()));
  // The view takes the camera's new place to the origin.
  float x = 20.0f, y = 0.0f, z = -6.0f, w = 1.0f;
  renderer->getViewTransform().transform(x, y, z, w);
  EXPECT_NEAR(x, 0.0f, 1e-4f);
  EXPECT_NEAR(z, -6.0f, 1e-4f);
}

// ---- render targets and passes ---------------------------------------------------------------------

intrusive_ptr<qv::BitmapImpl> image64() { return makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 64, 64); }

TEST_F(MeshDraw, TwoColourAttachmentsAreRefused) {
  auto target = makeObject<qv::RenderTargetImpl>(2);
  EXPECT_QV_THROW(renderer->bindTarget(target.get(), 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "renderTarget->ready() == false");
  target->setColorAttachment(0, image64());
  target->setColorAttachment(1, image64());
  ASSERT_TRUE(target->ready());
  EXPECT_QV_THROW(renderer->bindTarget(target.get(), 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "MRT is only supported under OpenGL ES 3.0 and above");
  EXPECT_EQ(renderer->getFlags() & qv::RendererImpl::FLAG_isTargetBound, 0u);
  EXPECT_QV_THROW(renderer->bindTarget(makeObject<qv::CameraImpl>().get(), 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  nullptr);
  EXPECT_QV_THROW(renderer->bindTarget(image64().get(), qv::IRenderer::VALIDATE), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "0 != (flags & IRenderer::VALIDATE)");
}

TEST_F(MeshDraw, ImageAndRenderTargetBindAsFramebuffers) {
  auto image = image64();
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setColor(0xFF0000FFu);
  renderer->bindTarget(image.get(), qv::IRenderer::DEPTH_BUFFER);
  EXPECT_EQ(renderer->getViewportWidth(), 64);
  EXPECT_EQ(renderer->getFlags() & qv::RendererImpl::FLAG_isPlatformTarget, 0u);
  renderer->clear(background.get());
  EXPECT_EQ(pixel(32, 32), (std::array<int, 4>{0, 0, 255, 255}));
  renderer->releaseTarget();
  EXPECT_NE(image->getNameGL(), 0u);

  auto target = makeObject<qv::RenderTargetImpl>(image);
  renderer->bindTarget(target.get(), 0);
  EXPECT_EQ(pixel(10, 10), (std::array<int, 4>{0, 0, 255, 255})) << "the same texture is attached";
  renderer->releaseTarget();
}

struct PassScene {
  intrusive_ptr<qv::SceneImpl> world = makeObject<qv::SceneImpl>();
  intrusive_ptr<qv::CameraImpl> worldCamera = makeCamera();
  intrusive_ptr<qv::CameraImpl> passCamera = makeCamera();
  intrusive_ptr<qv::ViewportCleanerImpl> worldBackground = makeObject<qv::ViewportCleanerImpl>();
  intrusive_ptr<qv::ViewportCleanerImpl> passBackground = makeObject<qv::ViewportCleanerImpl>();
  intrusive_ptr<qv::BitmapImpl> image = image64();
  intrusive_ptr<qv::RenderPassImpl> pass = makeObject<qv::RenderPassImpl>();
  PassScene() {
    world->addChild(worldCamera);
    world->addChild(passCamera);
    world->setActiveCamera(worldCamera);
    world->setBackground(worldBackground);
    passBackground->setColor(0xFFFF8000u);
    pass->setWorld(world);
    pass->setCamera(passCamera);
    pass->setBackground(passBackground);
    pass->setTarget(image, qv::IRenderer::DEPTH_BUFFER);
  }
};

// Immediate-mode state the pass must put back.
struct ImmediateState {
  intrusive_ptr<qv::CameraImpl> camera = makeCamera();
  std::vector<intrusive_ptr<qv::LightImpl>> lights = {makeObject<qv::LightImpl>(), makeObject<qv::LightImpl>()};
  explicit ImmediateState(qv::RendererImpl& renderer) {
    // The generic matrix is what the pass restores the view from; the
    // translation component is left out of it.
    qv::MatrixBase local;
    local.postTranslate(0.0f, 0.0f, 2.0f);
    camera->setTransform(&local);
    camera->setTranslation(5.0f, 0.0f, 0.0f);
    renderer.setCamera(camera.get(), nullptr);
    renderer.resetLights();
    qv::MatrixBase moved;
    moved.postTranslate(1.0f, 2.0f, 3.0f);
    for (const auto& light : lights) renderer.addLight(light.get(), &moved);
    renderer.setViewport(5, 6, 70, 80);
    renderer.setDepthRange(0.25f, 0.5f);
  }
  void expectRestored(qv::RendererImpl& renderer) const {
    EXPECT_EQ(renderer.getFlags() & qv::RendererImpl::FLAG_isTargetBound, 0u);
    EXPECT_EQ(renderer.getCamera(), camera.get());
    // The view transform is the inverse of the camera node's own matrix.
    float x = 0, y = 0, z = 0, w = 1;
    renderer.getViewTransform().transform(x, y, z, w);
    EXPECT_FLOAT_EQ(z, -2.0f);
    EXPECT_FLOAT_EQ(x, 0.0f);
    ASSERT_EQ(renderer.getLightCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
      qv::MatrixBase transform;
      EXPECT_EQ(renderer.getLight(i, &transform).get(), lights[size_t(i)].get());
      float px = 0, py = 0, pz = 0, pw = 1;
      transform.transform(px, py, pz, pw);
      EXPECT_EQ(px, 1.0f);
      EXPECT_EQ(pz, 3.0f);
    }
    EXPECT_EQ(renderer.getDepthNear(), 0.25f);
    EXPECT_EQ(renderer.getDepthFar(), 0.5f);
    EXPECT_EQ(renderer.getViewportWidth(), 70);
    EXPECT_EQ(renderer.getViewportHeight(), 80);
  }
};

TEST_F(MeshDraw, RenderPassIntoAnImageClearsItAndPutsEverythingBack) {
  PassScene scene;
  scene.pass->setViewport(0, 0, 64, 64);
  ImmediateState state(*renderer);
  const int32_t changes = scene.image->getChangeCount();
  renderer->render(scene.pass.get());
  state.expectRestored(*renderer);
  EXPECT_EQ(scene.world->getActiveCamera(), scene.worldCamera);
  EXPECT_EQ(scene.world->getBackground(), scene.worldBackground);
  EXPECT_EQ(scene.image->getChangeCount(), changes + 1);

  // The image holds the pass's clear colour.
  renderer->bindTarget(scene.image.get(), 0);
  EXPECT_EQ(pixel(32, 32), (std::array<int, 4>{255, 128, 0, 255}));
  EXPECT_EQ(pixel(0, 63), (std::array<int, 4>{255, 128, 0, 255}));
  renderer->releaseTarget();
}

TEST_F(MeshDraw, FailedPassReleasesTheTargetAndRestoresTheState) {
  PassScene scene;  // no viewport set: the pass fails once its target is bound
  ImmediateState state(*renderer);
  EXPECT_QV_THROW(renderer->render(scene.pass.get()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  state.expectRestored(*renderer);
  EXPECT_EQ(scene.world->getActiveCamera(), scene.worldCamera);
  EXPECT_EQ(scene.world->getBackground(), scene.worldBackground);
  // Later frames bind again.
  bindWindow();
  renderer->releaseTarget();

  scene.pass->setViewport(0, 0, 64, 64);
  scene.pass->setDepthRange(0.5f, 2.0f);
  ImmediateState again(*renderer);
  EXPECT_QV_THROW(renderer->render(scene.pass.get()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "fNear < ZUNFIXED_0 || fNear > ZUNFIXED_1 || fFar < ZUNFIXED_0 || fFar > ZUNFIXED_1");
  again.expectRestored(*renderer);
}

TEST_F(MeshDraw, PassChecksItsPartsBeforeTouchingAnything) {
  PassScene scene;
  scene.pass->setViewport(0, 0, 64, 64);
  EXPECT_QV_THROW(renderer->render(static_cast<qv::RenderPassImpl*>(nullptr)), KW_OZM_EXCEPTION_NULL_POINTER,
                  "0 == renderPass");
  auto copy = boost::static_pointer_cast<qv::RenderPassImpl>(scene.pass->duplicate());
  EXPECT_QV_THROW(renderer->render(copy.get()), KW_OZM_EXCEPTION_NULL_POINTER,
                  "0 == target || !renderPass->getWorld()|| !renderPass->getCamera()");
  bindWindow();
  EXPECT_QV_THROW(renderer->render(scene.pass.get()), KW_OZM_EXCEPTION_ILLEGAL_STATE, "FLAG_TEST(FLAG_isTargetBound)");
  renderer->releaseTarget();
  scene.pass->setTarget(scene.passCamera, 0);
  EXPECT_QV_THROW(renderer->render(scene.pass.get()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_EQ(scene.world->getActiveCamera(), scene.worldCamera);
}

// ---- sprites in the render list ----------------------------------------------------------------------

TEST_F(MeshDraw, SpritesWithSomethingToShowJoinTheRenderList) {
  auto image = image64();
  auto shown = makeObject<qv::BillboardImpl>(true, image, makeObject<qv::ExteriorImpl>());
  auto bare = makeObject<qv::BillboardImpl>(true, image, nullptr);
  auto empty = makeObject<qv::BillboardImpl>(false, image, makeObject<qv::ExteriorImpl>());
  empty->setCrop(0, 0, 0, 0);
  auto group = makeObject<qv::SetImpl>();
  for (const auto& s : {shown, bare, empty}) group->addChild(s);
  qv::SceneCache cache(group.get());
  cache.update(group.get());
  int32_t batches = 0;
  for (const qv::Batch& b : cache.batches()) {
    ++batches;
    EXPECT_EQ(b.node.get(), shown.get());
    EXPECT_EQ(b.appearance, shown->getExterior());
    EXPECT_FALSE(b.vbuffer);
  }
  EXPECT_EQ(batches, 1);
}

// ---- sprites drawn ------------------------------------------------------------------------------

intrusive_ptr<qv::BitmapImpl> filledImage(int32_t width, int32_t height, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = rgba[i % 4];
  return makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), width, height, texels.data(),
                                    int32_t(texels.size()));
}

intrusive_ptr<qv::BitmapImpl> redImage() { return filledImage(64, 64, {255, 0, 0, 255}); }

bool isRed(const std::array<int, 4>& p) { return p[0] == 255 && p[1] == 0 && p[2] == 0; }

// A 64 x 64 red sprite at distance 6 in the middle of the view, drawn by
// its generated program. A scaled sprite is the unit square there (52
// pixels either side of the centre); an unscaled one is 64 x 64 pixels.
struct SpriteDrawCase {
  const char* name;
  bool scaled;
  std::array<int32_t, 4> crop;
  // Offsets from the centre, in pixels.
  std::vector<std::array<int, 2>> red;
  std::vector<std::array<int, 2>> black;
};

class SpriteDraw : public MeshDraw, public testing::WithParamInterface<SpriteDrawCase> {};

TEST_P(SpriteDraw, ShowsTheVisiblePartOfItsCrop) {
  const SpriteDrawCase& c = GetParam();
  auto sprite = makeObject<qv::BillboardImpl>(c.scaled, redImage(), makeObject<qv::ExteriorImpl>());
  sprite->setCrop(c.crop[0], c.crop[1], c.crop[2], c.crop[3]);
  auto world = worldWith(sprite);
  bindWindow();
  renderer->render(world.get());
  EXPECT_EQ(renderer->prof_getRendererStats()->drawCount, 1);
  for (const auto& at : c.red) {
    const std::array<int, 4> p = pixel(640 + at[0], 360 + at[1]);
    EXPECT_TRUE(isRed(p)) << at[0] << "," << at[1] << ": " << p[0] << "," << p[1] << "," << p[2];
  }
  for (const auto& at : c.black) {
    const std::array<int, 4> p = pixel(640 + at[0], 360 + at[1]);
    EXPECT_TRUE(isBlack(p)) << at[0] << "," << at[1] << ": " << p[0] << "," << p[1] << "," << p[2];
  }
  EXPECT_EQ(qv::gl::functions().glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(
    Crops, SpriteDraw,
    testing::Values(
        SpriteDrawCase{"ScaledWholeImage",
                       true,
                       {0, 0, 64, 64},
                       {{0, 0}, {-46, -46}, {46, 46}, {-46, 46}},
                       {{-58, 0}, {58, 0}, {0, -58}, {0, 58}}},
        SpriteDrawCase{"UnscaledWholeImage",
                       false,
                       {0, 0, 64, 64},
                       {{0, 0}, {-30, -30}, {30, 30}},
                       {{-35, 0}, {35, 0}, {0, -35}, {0, 35}, {-46, 0}}},
        // The crop's left half lies outside the image: only the right half
        // of the unit square is drawn.
        SpriteDrawCase{"ScaledCropLeftOfTheImage", true, {-64, 0, 128, 64}, {{4, 0}, {46, 20}}, {{-4, 0}, {-46, 20}}},
        // Unscaled, twice the image's width: the image's 64 pixels lie left
        // of the centre.
        SpriteDrawCase{
            "UnscaledCropRightOfTheImage", false, {0, 0, 128, 64}, {{-4, 0}, {-60, 0}}, {{4, 0}, {60, 0}, {-68, 0}}}),
    [](const testing::TestParamInfo<SpriteDrawCase>& info) { return info.param.name; });

TEST_F(MeshDraw, SpriteDrawnAsANodeShowsItsImage) {
  auto sprite = makeObject<qv::BillboardImpl>(false, redImage(), makeObject<qv::ExteriorImpl>());
  auto camera = makeCamera();
  bindWindow();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  renderer->render(sprite.get(), &where);
  EXPECT_TRUE(isRed(centre()));
  EXPECT_TRUE(isBlack(pixel(640 + 40, 360)));
}

TEST_F(MeshDraw, SpriteShowsItsNewImageAfterSetImage) {
  auto sprite = makeObject<qv::BillboardImpl>(true, redImage(), makeObject<qv::ExteriorImpl>());
  auto world = worldWith(sprite);
  bindWindow();
  renderer->render(world.get());
  EXPECT_TRUE(isRed(centre()));
  renderer->releaseTarget();

  sprite->setImage(filledImage(64, 64, {0, 255, 0, 255}));
  bindWindow();
  renderer->render(world.get());
  EXPECT_TRUE(isGreen(centre()));
}

TEST_F(MeshDraw, SpriteTextureIsItsImageNotTheAppearances) {
  // A blue texture on the appearance must not stand in for the sprite's
  // red image.
  auto app = makeObject<qv::ExteriorImpl>();
  app->setTexture(0,
                  makeObject<qv::Texture2DImpl>(intrusive_ptr<qv::ImageBaseImpl>(filledImage(4, 4, {0, 0, 255, 255}))));
  auto sprite = makeObject<qv::BillboardImpl>(true, redImage(), app);
  auto world = worldWith(sprite);
  bindWindow();
  renderer->render(world.get());
  EXPECT_TRUE(isRed(centre()));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow);
  return RUN_ALL_TESTS();
}
