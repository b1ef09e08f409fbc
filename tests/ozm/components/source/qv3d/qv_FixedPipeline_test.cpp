// Appearances without a program of their own drawn with the generated
// fixed-pipeline programs, and backgrounds, in the 1280 x 720 TV window:
// pixels read back and compared with the colours the settings give, the
// program cache, and the GL state cache's identities of state objects.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "qv_CapturedLog.h"
#include "qv_GL.h"
#include "qv_RenderPass.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_Set.h"
#include "qv_SkinnedMesh.h"
#include "qv_TestMesh.h"
#include "qv_TestSupport.h"
#include "qv_TestWindow.h"
#include "renderer/qv_RendererInternal.h"
#include "zelb.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;
using qvtest::CapturedLog;
using qvtest::makeCamera;
using qvtest::occurrences;
using qvtest::readPixel;
using qvtest::Rgba;
using qvtest::stripOf4;
using qvtest::TestMesh;
using qvtest::TestWindow;

// ---- GL call counter ------------------------------------------------------------------------

struct Calls {
  // Running totals over the whole run, never reset in between: a test notes a value first and
  // compares the difference. blendEnable counts glEnable and glDisable of GL_BLEND together.
  int compile = 0, blendEnable = 0, blendFuncSeparate = 0, stencilFunc = 0;
};
Calls g_calls;
// The counting lambdas capture nothing, so they reach the real GL functions through this global.
qv::gl::Functions g_system;
qv::gl::Functions g_counting;

// The system table is copied to g_system before anything is replaced. If g_system already held the
// counting lambdas, they would call themselves without end. Entries without a lambda stay as
// copied and go straight to GL.
void installCounter() {
  qv::gl::useSystemGL();
  g_system = qv::gl::functions();
  g_counting = g_system;
  g_counting.glCompileShader = [](GLuint s) {
    ++g_calls.compile;
    g_system.glCompileShader(s);
  };
  g_counting.glEnable = [](GLenum cap) {
    if (cap == GL_BLEND) ++g_calls.blendEnable;
    g_system.glEnable(cap);
  };
  // Switching blending off adds to the same counter as switching it on, which lets a test see a
  // single glDisable(GL_BLEND) as a step of one.
  g_counting.glDisable = [](GLenum cap) {
    if (cap == GL_BLEND) ++g_calls.blendEnable;
    g_system.glDisable(cap);
  };
  g_counting.glBlendFuncSeparate = [](GLenum a, GLenum b, GLenum c, GLenum d) {
    ++g_calls.blendFuncSeparate;
    g_system.glBlendFuncSeparate(a, b, c, d);
  };
  // Counted per call, not per stencil: a stencil applied to the front and the back face adds two.
  g_counting.glStencilFuncSeparate = [](GLenum face, GLenum f, GLint r, GLuint m) {
    ++g_calls.stencilFunc;
    g_system.glStencilFuncSeparate(face, f, r, m);
  };
  qv::gl::installFunctions(&g_counting);
}

// ---- scene building -----------------------------------------------------------------------------

template <class T>
intrusive_ptr<qv::VertexArrayImpl> arrayOf(int32_t components, int32_t type, std::vector<T> values) {
  // Values, not vertices, are what the vector counts: 12 floats with 3 components make 4 vertices.
  // The length has to be a multiple of components, as the division drops a remainder.
  const int32_t vertices = int32_t(values.size()) / components;
  auto array = makeObject<qv::VertexArrayImpl>(vertices, components, type);
  // The range is given in vertices but the buffer's length in values, so for the positions of a
  // quad the two numbers are 4 and 12.
  array->set(0, vertices, m3g_MemBuffer<T>(values.data(), int32_t(values.size()), false));
  return array;
}

// A quad from (x0, y0) to (x1, y1) at z = -depth, facing the camera, with
// normals, texture coordinates 0..1 and one vertex colour.
intrusive_ptr<qv::VertexBufferImpl> quad(float depth, Rgba colour, float x0 = -20.0f, float y0 = -20.0f,
                                         float x1 = 20.0f, float y1 = 20.0f) {
  // With the camera used here about 62.5 pixels cover one unit at distance 10, so the window spans
  // roughly x -10.2..10.2 and y -5.8..5.8 there. The default corners at +-20 therefore fill it, at
  // distance 12 as well.
  auto vb = makeObject<qv::VertexBufferImpl>();
  // The corners run lower left, lower right, upper left, upper right, the order a strip of four
  // needs. The other arrays, and the bone indices some tests add, follow the same order.
  vb->setPositions(arrayOf<float>(3, GL_FLOAT, {x0, y0, -depth, x1, y0, -depth, x0, y1, -depth, x1, y1, -depth}), 1.0f,
                   nullptr);
  vb->setNormals(arrayOf<float>(3, GL_FLOAT, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  vb->setTexCoords(0, arrayOf<float>(2, GL_FLOAT, {0, 0, 1, 0, 0, 1, 1, 1}), 1.0f, nullptr);
  std::vector<int8_t> c;
  for (int i = 0; i < 4; ++i) {
    // Goes through uint8_t so that 255 keeps its bit pattern: it is stored as int8_t -1 and read
    // back as 255, because the array is declared GL_UNSIGNED_BYTE.
    for (int v : {colour.r, colour.g, colour.b, colour.a}) c.push_back(int8_t(uint8_t(v)));
  }
  vb->setColors(arrayOf<int8_t>(4, GL_UNSIGNED_BYTE, c));
  return vb;
}

// The mesh refers to the caller's appearance itself, so a test can change it between frames or
// read the generated program from it after a frame.
intrusive_ptr<TestMesh> meshOf(const intrusive_ptr<qv::VertexBufferImpl>& vb,
                               const intrusive_ptr<qv::ExteriorImpl>& app) {
  auto mesh = makeObject<TestMesh>();
  mesh->vertices = vb;
  mesh->indices = stripOf4();
  mesh->appearance = app;
  return mesh;
}

// Blue is the sign that nothing was drawn at a pixel, so tests that check for the background use
// other colours for their geometry. The nodes are added in the order given, after the camera.
intrusive_ptr<qv::SceneImpl> worldWith(const std::vector<intrusive_ptr<qv::SceneNodeImpl>>& nodes) {
  auto world = makeObject<qv::SceneImpl>();
  auto camera = makeCamera();
  world->addChild(camera);
  world->setActiveCamera(camera);
  for (const auto& node : nodes) world->addChild(node);
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setColor(0xFF0000FFu);  // opaque blue
  world->setBackground(background);
  return world;
}

// A bitmap of packed RGBA texels, row by row from the top.
intrusive_ptr<qv::BitmapImpl> bitmapOf(int32_t format, int32_t w, int32_t h, std::vector<uint8_t> bytes) {
  // The byte count must fit the format: a 2 x 2 image takes 16 bytes as RGBA and 12 as RGB.
  return makeObject<qv::BitmapImpl>(format, w, h, bytes.data(), int32_t(bytes.size()));
}

intrusive_ptr<qv::Texture2DImpl> textureOf(const intrusive_ptr<qv::BitmapImpl>& image, int32_t blending) {
  auto texture = makeObject<qv::Texture2DImpl>(image);
  texture->setBlending(blending);
  return texture;
}

// ---- fixture ------------------------------------------------------------------------------------

class FixedPipeline : public testing::Test {
 protected:
  // Tests leave the window bound because they read pixels from it, so the release happens here.
  // The error check then charges a GL error to the test that raised it, and reading the error also
  // clears it for the next test.
  void TearDown() override {
    qvtest::releaseTargetIfBound(renderer);
    EXPECT_EQ(qv::gl::functions().glGetError(), GLenum(GL_NO_ERROR));
  }

  // Needed before a test renders to the window, clears it or applies state directly, since the
  // bound target is what the drawing and the pixel reads refer to.
  static void bind() { renderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER); }

  // Window coordinates, y from the bottom.
  static std::array<int, 4> pixelAt(int x, int y) { return readPixel(x, y); }
  static std::array<int, 4> centrePixel() { return pixelAt(640, 360); }
  // The object with the statistics is also the way to the renderer's internals: the draw count,
  // the number of generated programs and applyCompositingMode.
  static qv::RendererInternal& internal() { return *renderer->prof_getRendererStats(); }

  // A reference, not a copy: it is bound before main sets up the window, and a copied pointer
  // would keep whatever theRenderer held at that moment.
  static inline intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
};

// Reads the pixel once and compares the three channels within 2 of 255, which leaves room for
// rounding; alpha is not compared. The do-while makes it one statement, so it also works as the
// body of a loop without braces.
#define EXPECT_RGB_NEAR(pixel, R, G, B)              \
  do {                                               \
    const std::array<int, 4> p_ = (pixel);           \
    EXPECT_NEAR(p_[0], (R), 2) << "green " << p_[1]; \
    EXPECT_NEAR(p_[1], (G), 2) << "red " << p_[0];   \
    EXPECT_NEAR(p_[2], (B), 2) << "red " << p_[0];   \
  } while (0)

// ---- lighting, fog, textures ---------------------------------------------------------------------

TEST_F(FixedPipeline, DiffuseMaterialUnderADirectionalLightAlongTheNormalShowsItsColour) {
  auto app = makeObject<qv::ExteriorImpl>();
  auto material = makeObject<qv::MaterialImpl>();
  material->setColor(qv::MaterialImpl::DIFFUSE, int32_t(0xFFC86432u));  // (200, 100, 50)
  app->setMaterial(material);
  auto light = makeObject<qv::LightImpl>();
  light->setMode(qv::ILight::DIRECTIONAL);
  // Placed off the axis: a directional light's position is its direction
  // only.
  light->setTranslation(3.0f, -2.0f, 5.0f);
  // The vertex colour is black, so the expected colour has to come from the material and the
  // light.
  auto world = worldWith({meshOf(quad(10.0f, {0, 0, 0, 255}), app), light});
  bind();
  renderer->render(world.get());
  EXPECT_RGB_NEAR(centrePixel(), 200, 100, 50);

  // The appearance was given no program; rendering has stored the generated one on it. The source
  // is copied with its explicit length so that std::string can search it.
  const std::string vertex(app->getShaderProgram()->getVertexShader()->getSource().data(),
                           size_t(app->getShaderProgram()->getVertexShader()->getSource().length()));
  EXPECT_NE(vertex.find("#define USE_LIGHTING\n"), std::string::npos);
  EXPECT_NE(vertex.find("  directionalLight(qv_light0_position, qv_light0_color, normal, eye);\n"), std::string::npos);
}

TEST_F(FixedPipeline, GeneratedProgramCallsTheDirectionalThenTheSpotLight) {
  auto app = makeObject<qv::ExteriorImpl>();
  app->setMaterial(makeObject<qv::MaterialImpl>());
  auto directional = makeObject<qv::LightImpl>();
  directional->setMode(qv::ILight::DIRECTIONAL);
  auto spot = makeObject<qv::LightImpl>();
  spot->setMode(qv::ILight::SPOT);
  // The spot light is added first, yet the generated code must give index 0 to the directional
  // one: the order goes by kind of light and not by place in the scene.
  auto world = worldWith({meshOf(quad(10.0f, {0, 0, 0, 255}), app), spot, directional});
  bind();
  renderer->render(world.get());
  const auto& source = app->getShaderProgram()->getVertexShader()->getSource();
  const std::string vertex(source.data(), size_t(source.length()));
  EXPECT_NE(vertex.find("#define USE_LIGHTING\n"), std::string::npos);
  // One search string holds both calls, so it matches only if they stand on neighbouring lines in
  // this order.
  EXPECT_NE(vertex.find("\n  directionalLight(qv_light0_position, qv_light0_color, normal, eye);\n"
                        "  spotLight(qv_light1_position, qv_light1_color, qv_light1_attenuation_exponent, "
                        "qv_light1_spotDirection_cutoff, normal, eye, ecPosition3);\n"),
            std::string::npos);
}

// The red channel carries the w that arrives. A position would have w 1 and give yellow (255, 255,
// 0), a direction has w 0 and gives green. The constant green also shows that the quad was drawn
// at all, against the blue background.
TEST_F(FixedPipeline, TranslatedDirectionalLightSendsADirection) {
  // A user program that shows the w of the light position it is sent.
  const std::string vertex =
      "#pragma QVposition(pos)\n#pragma QVvertexstage(clipspace)\nuniform vec4 qv_light0_position;\n"
      "varying vec4 v_color;\nvoid main(){\n qv_ffunction();\n"
      " v_color = vec4(min(abs(qv_light0_position.w), 1.0), 1.0, 0.0, 1.0);\n gl_Position = pos;\n}\n";
  const std::string fragment =
      "precision mediump float;\nvarying vec4 v_color;\nvoid main(){ gl_FragColor = v_color; }\n";
  auto program = makeObject<qv::ShaderProgramImpl>(
      makeObject<qv::VertexShaderImpl>(ozm_BasicString<char>(vertex.data(), int32_t(vertex.size()))),
      makeObject<qv::FragmentShaderImpl>(ozm_BasicString<char>(fragment.data(), int32_t(fragment.size()))));
  auto app = makeObject<qv::ExteriorImpl>();
  app->setShaderProgram(program);
  auto light = makeObject<qv::LightImpl>();
  light->setMode(qv::ILight::DIRECTIONAL);
  light->setTranslation(0.0f, 0.0f, 5.0f);
  auto world = worldWith({meshOf(quad(10.0f, {0, 0, 0, 255}, -2, -2, 2, 2), app), light});
  bind();
  renderer->render(world.get());
  EXPECT_RGB_NEAR(centrePixel(), 0, 255, 0);
}

// The linear factor is (far - distance) / (far - near), with 1 meaning no fog. At distance 10 the
// range 0..10 gives 0 / 10 = 0, so pure fog colour, and 10..20 gives 10 / 10 = 1, so the red of
// the quad.
TEST_F(FixedPipeline, LinearFogEndingAtTheDistanceGivesTheFogColourAndStartingThereNone) {
  auto fog = makeObject<qv::FogImpl>();
  fog->setMode(qv::FogImpl::LINEAR);
  fog->setColor(0.0f, 1.0f, 0.0f, 1.0f);
  auto app = makeObject<qv::ExteriorImpl>();
  app->setFog(fog);
  auto world = worldWith({meshOf(quad(10.0f, {255, 0, 0, 255}), app)});
  bind();
  fog->setLinear(0.0f, 10.0f);
  renderer->render(world.get());
  EXPECT_RGB_NEAR(centrePixel(), 0, 255, 0);
  // The same fog object is changed between two frames, so the new range has to reach a program
  // that is already in use.
  fog->setLinear(10.0f, 20.0f);
  renderer->render(world.get());
  EXPECT_RGB_NEAR(centrePixel(), 255, 0, 0);
}

// The threshold in the test is 0.5. Alpha 102 is 102 / 255 = 0.4 and is discarded, 153 is 0.6 and
// passes.
struct ThresholdCase {
  int texelAlpha;
  bool shown;
};
class FixedPipelineAlphaTest : public FixedPipeline, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(FixedPipelineAlphaTest, TexelBelowTheThresholdShowsTheBackground) {
  const uint8_t a = uint8_t(GetParam().texelAlpha);
  // All four texels are equal, so neither filtering nor the exact sample position can move the
  // alpha towards the threshold.
  auto image = bitmapOf(qv::IImageBase::RGBA, 2, 2, {255, 0, 0, a, 255, 0, 0, a, 255, 0, 0, a, 255, 0, 0, a});
  auto app = makeObject<qv::ExteriorImpl>();
  app->setTexture(0, textureOf(image, qv::ITexture::FUNC_REPLACE));
  auto mode = makeObject<qv::CompositingModeImpl>();
  mode->setAlphaThreshold(0.5f);
  app->setCompositingMode(mode);
  // Three colours tell the outcomes apart: red for a texel that passed, blue for a discarded one,
  // and the green vertex colour, which must appear in neither case.
  auto world = worldWith({meshOf(quad(10.0f, {0, 255, 0, 255}), app)});
  bind();
  renderer->render(world.get());
  if (GetParam().shown) {
    EXPECT_RGB_NEAR(centrePixel(), 255, 0, 0);
  } else {
    EXPECT_RGB_NEAR(centrePixel(), 0, 0, 255);
  }
}

INSTANTIATE_TEST_SUITE_P(Alphas, FixedPipelineAlphaTest,
                         testing::Values(ThresholdCase{102, false}, ThresholdCase{153, true}));

class FixedPipelineCombiner : public FixedPipeline, public testing::WithParamInterface<Rgba> {};

TEST_P(FixedPipelineCombiner, ReplaceWithTheTextureShowsTheTexelWhateverTheVertexColour) {
  auto image = bitmapOf(qv::IImageBase::RGB, 1, 1, {10, 200, 30});
  // Modulate is set on purpose beside a combiner that replaces. If the combiner were ignored, the
  // texel would be multiplied by the vertex colour, and the black case would give black instead of
  // (10, 200, 30).
  auto texture = textureOf(image, qv::ITexture::FUNC_MODULATE);
  auto combiner = makeObject<qv::TextureCombinerImpl>();
  combiner->setFunctions(qv::ITextureCombiner::REPLACE, qv::ITextureCombiner::REPLACE);
  combiner->setColorSource(0, qv::ITextureCombiner::TEXTURE);
  combiner->setAlphaSource(0, qv::ITextureCombiner::TEXTURE);
  texture->setCombiner(combiner);
  auto app = makeObject<qv::ExteriorImpl>();
  app->setTexture(0, texture);
  auto world = worldWith({meshOf(quad(10.0f, GetParam()), app)});
  bind();
  renderer->render(world.get());
  EXPECT_RGB_NEAR(centrePixel(), 10, 200, 30);
}

INSTANTIATE_TEST_SUITE_P(VertexColours, FixedPipelineCombiner,
                         testing::Values(Rgba{255, 255, 255, 255}, Rgba{255, 0, 0, 255}, Rgba{0, 0, 0, 0}));

TEST_F(FixedPipeline, NearestTextureShowsItsTexels) {
  auto image =
      bitmapOf(qv::IImageBase::RGBA, 2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
  auto app = makeObject<qv::ExteriorImpl>();
  app->setTexture(0, textureOf(image, qv::ITexture::FUNC_REPLACE));
  // The quad covers x -5..5, y -2.5..2.5 at distance 10: texel rows go
  // up the screen.
  auto world = worldWith({meshOf(quad(10.0f, {0, 0, 0, 255}, -5.0f, -2.5f, 5.0f, 2.5f), app)});
  bind();
  renderer->render(world.get());
  // The quad covers about x 328..952 and y 204..516 in pixels, so 340 and 380 lie at 0.44 and 0.56
  // of its height, just either side of the border between the texel rows. Linear filtering would
  // mix the rows there; nearest gives the pure colours.
  EXPECT_RGB_NEAR(pixelAt(560, 340), 255, 0, 0);
  EXPECT_RGB_NEAR(pixelAt(720, 340), 0, 255, 0);
  EXPECT_RGB_NEAR(pixelAt(560, 380), 0, 0, 255);
  EXPECT_RGB_NEAR(pixelAt(720, 380), 255, 255, 255);
}

// What a render pass draws into an image is what a texture of that image
// shows afterwards.
TEST_F(FixedPipeline, ImageFilledByARenderPassShowsItsClearColourAsATexture) {
  auto image = makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 64, 64);
  auto passWorld = makeObject<qv::SceneImpl>();
  auto passCamera = makeCamera();
  passWorld->addChild(passCamera);
  passWorld->setActiveCamera(passCamera);
  auto passBackground = makeObject<qv::ViewportCleanerImpl>();
  passBackground->setColor(0xFFFF8000u);  // opaque orange
  auto pass = makeObject<qv::RenderPassImpl>();
  // This world holds nothing but a camera, so all the image receives is the clear colour of the
  // pass's own background.
  pass->setWorld(passWorld);
  pass->setCamera(passCamera);
  pass->setBackground(passBackground);
  pass->setTarget(image, qv::IRenderer::DEPTH_BUFFER);
  pass->setViewport(0, 0, 64, 64);
  // The pass brings its own target, so it is rendered before the window is bound.
  renderer->render(pass.get());

  auto app = makeObject<qv::ExteriorImpl>();
  app->setTexture(0, textureOf(image, qv::ITexture::FUNC_REPLACE));
  auto world = worldWith({meshOf(quad(10.0f, {0, 0, 0, 255}, -5.0f, -2.5f, 5.0f, 2.5f), app)});
  bind();
  renderer->render(world.get());
  EXPECT_RGB_NEAR(centrePixel(), 255, 128, 0);
  EXPECT_RGB_NEAR(pixelAt(10, 10), 0, 0, 255);  // beside the quad: the world's background
}

// ---- skinning ---------------------------------------------------------------------------------------

// A mesh drawn through the skinning path: the vertex buffer carries the
// bone attributes by their engine names and the appearance the bones.
TEST_F(FixedPipeline, SkinnedQuadOfTwoBonesMovesWhenTheBonesTurn) {
  // Placed wholly right of the centre, x 1..3, so that a half turn about the view axis moves it to
  // x -3..-1 and the two sampled pixels swap colours.
  auto vb = quad(10.0f, {255, 0, 0, 255}, 1.0f, -1.0f, 3.0f, 1.0f);
  // Left vertices follow bone 0, right ones bone 1.
  vb->setAttribute(ozm_BasicString<char>("bone_indices", -1), arrayOf<int8_t>(1, GL_BYTE, {0, 1, 0, 1}), false);
  // One index and one weight per vertex: a weight of 1 makes each vertex follow its single bone
  // completely.
  vb->setAttribute(ozm_BasicString<char>("bone_weights", -1), arrayOf<float>(1, GL_FLOAT, {1, 1, 1, 1}), false);
  auto app = makeObject<qv::ExteriorImpl>();
  app->setSkinning(2, 1);
  com_Array<intrusive_ptr<qv::MatrixImpl>> bones;
  // Newly made matrices leave the quad where it was built, which the first frame checks.
  bones.append(makeObject<qv::MatrixImpl>());
  bones.append(makeObject<qv::MatrixImpl>());
  app->setSkinningBones(bones);
  auto world = worldWith({meshOf(vb, app)});
  // x = +-2 at distance 10 lies 0.195 of the half width from the centre.
  const int right = 640 + 125;
  const int left = 640 - 125;
  bind();
  renderer->render(world.get());
  EXPECT_RGB_NEAR(pixelAt(right, 360), 255, 0, 0);
  EXPECT_RGB_NEAR(pixelAt(left, 360), 0, 0, 255);

  // The matrices are turned in place through the appearance, without setting the bones again, so
  // the next frame must pick up their new contents.
  for (int i = 0; i < 2; ++i) app->getSkinningBones()[i]->postRotate(180.0f, 0.0f, 0.0f, 1.0f);
  renderer->render(world.get());
  EXPECT_RGB_NEAR(pixelAt(right, 360), 0, 0, 255);
  EXPECT_RGB_NEAR(pixelAt(left, 360), 255, 0, 0);
}

// A skinned mesh whose appearance has no program: setSkinning marks the
// appearance skinned, so the generated program blends the bone matrices
// the mesh computes from its skeleton nodes before every frame.
struct SkinnedQuad {
  intrusive_ptr<qv::SetImpl> root = makeObject<qv::SetImpl>();
  intrusive_ptr<qv::SetImpl> bone0 = makeObject<qv::SetImpl>();
  intrusive_ptr<qv::SetImpl> bone1 = makeObject<qv::SetImpl>();
  intrusive_ptr<qv::SkinnedMeshImpl> mesh = makeObject<qv::SkinnedMeshImpl>(1u);

  // The order of the bones array gives the numbers that bone_indices refers to: bone0 is 0 and
  // bone1 is 1. setSkinning comes after setExterior, so the appearance to be marked as skinned is
  // already in place.
  SkinnedQuad() {
    root->addChild(bone0);
    root->addChild(bone1);
    // Red from x -1 to 3 at distance 10; its left vertices hang on bone 0,
    // its right ones on bone 1, each fully.
    auto vb = quad(10.0f, {255, 0, 0, 255}, -1.0f, -1.0f, 3.0f, 1.0f);
    vb->setAttribute(ozm_BasicString<char>("bone_indices", -1), arrayOf<int8_t>(1, GL_BYTE, {0, 1, 0, 1}), false);
    vb->setAttribute(ozm_BasicString<char>("bone_weights", -1), arrayOf<float>(1, GL_FLOAT, {1, 1, 1, 1}), false);
    mesh->setVertexBuffer(vb);
    mesh->setIndexBuffer(0, stripOf4());
    mesh->setExterior(0, makeObject<qv::ExteriorImpl>());
    com_Array<intrusive_ptr<qv::SceneNodeImpl>> bones;
    bones.append(bone0);
    bones.append(bone1);
    mesh->setSkinning(root, bones);
  }

  // A half turn of the whole skeleton about the view axis.
  void turn() {
    // The quad goes from x -1..3 to x -3..1. It covers the centre both times, so tests sample x 2,
    // which it leaves, and x -2, which it enters.
    bone0->setOrientation(180.0f, 0.0f, 0.0f, 1.0f);
    bone1->setOrientation(180.0f, 0.0f, 0.0f, 1.0f);
  }
};

TEST_F(FixedPipeline, SkinnedMeshFollowsItsSkeletonThroughTheGeneratedProgram) {
  SkinnedQuad skinned;
  // The world receives the mesh alone; the skeleton belongs to it through setSkinning and is not
  // added separately.
  auto world = worldWith({skinned.mesh});
  // x = +-2 at distance 10 lies 0.195 of the half width from the centre.
  const int right = 640 + 125;
  const int left = 640 - 125;
  bind();
  renderer->render(world.get());
  auto app = skinned.mesh->getExterior(0);
  // Stops the test here if no program was generated, since the next lines go through the pointer.
  ASSERT_TRUE(app->getShaderProgram());
  const auto& source = app->getShaderProgram()->getVertexShader()->getSource();
  const std::string vertex(source.data(), size_t(source.length()));
  EXPECT_NE(vertex.find("#define USE_SKINNING\n#define SKINNED_BONE_COUNT 2\n"), std::string::npos) << vertex;
  EXPECT_RGB_NEAR(pixelAt(right, 360), 255, 0, 0);
  EXPECT_RGB_NEAR(pixelAt(left, 360), 0, 0, 255);

  skinned.turn();
  renderer->render(world.get());
  EXPECT_RGB_NEAR(pixelAt(right, 360), 0, 0, 255);
  EXPECT_RGB_NEAR(pixelAt(left, 360), 255, 0, 0);
}

// Both meshes are in the world, so a draw count of 1 shows that one of them was left out. The copy
// has no bones of its own: turning the source's nodes must move what is drawn.
TEST_F(FixedPipeline, DuplicatedSkinnedMeshDrawsInPlaceOfItsSourceAndFollowsTheSameBones) {
  SkinnedQuad skinned;
  auto copy = boost::static_pointer_cast<qv::SkinnedMeshImpl>(skinned.mesh->duplicate());
  ASSERT_TRUE(copy);
  // The source stops rendering; only the copy can show the quad.
  auto world = worldWith({skinned.mesh, copy});
  bind();
  renderer->render(world.get());
  EXPECT_EQ(internal().drawCount, 1);
  EXPECT_RGB_NEAR(pixelAt(640 + 125, 360), 255, 0, 0);
  EXPECT_RGB_NEAR(pixelAt(640 - 125, 360), 0, 0, 255);

  skinned.turn();
  renderer->render(world.get());
  EXPECT_RGB_NEAR(pixelAt(640 + 125, 360), 0, 0, 255);
  EXPECT_RGB_NEAR(pixelAt(640 - 125, 360), 255, 0, 0);
}

// Every vertex hangs on bone 0, which is among the 25 that are sent, so the quad must still
// appear. Two frames are rendered to show that the message is not repeated.
TEST_F(FixedPipeline, MoreThanTheSentBonesAreClampedAndLoggedOnce) {
  auto vb = quad(10.0f, {255, 0, 0, 255});
  vb->setAttribute(ozm_BasicString<char>("bone_indices", -1), arrayOf<int8_t>(1, GL_BYTE, {0, 0, 0, 0}), false);
  vb->setAttribute(ozm_BasicString<char>("bone_weights", -1), arrayOf<float>(1, GL_FLOAT, {1, 1, 1, 1}), false);
  auto app = makeObject<qv::ExteriorImpl>();
  app->setSkinning(30, 1);
  com_Array<intrusive_ptr<qv::MatrixImpl>> bones;
  for (int i = 0; i < 30; ++i) bones.append(makeObject<qv::MatrixImpl>());
  app->setSkinningBones(bones);
  auto world = worldWith({meshOf(vb, app)});
  bind();
  // Capturing starts after the bind, so the text holds just what the two frames write.
  // GetCapturedStderr ends it before the checks.
  testing::internal::CaptureStderr();
  renderer->render(world.get());
  renderer->render(world.get());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(errors, "30 bone matrices, only the first 25 are sent"), 1) << errors;
  EXPECT_RGB_NEAR(centrePixel(), 255, 0, 0);
}

// ---- program cache -----------------------------------------------------------------------------------

TEST_F(FixedPipeline, AppearancesWithOneKeyShareOneProgramCompiledOnce) {
  auto first = makeObject<qv::ExteriorImpl>();
  auto second = makeObject<qv::ExteriorImpl>();
  auto fog = makeObject<qv::FogImpl>();
  fog->setMode(qv::FogImpl::EXPONENTIAL_SQUARED);  // a key no other test makes
  // Density 0 makes the fog factor exp(-0) = 1, so the fog is part of the program's key but does
  // not change the red that is checked at the end.
  fog->setDensity(0.0f);
  first->setFog(fog);
  second->setFog(fog);
  // The second quad lies behind the first at distance 12 and stays hidden, but it is drawn and so
  // needs a program as well.
  auto world = worldWith({meshOf(quad(10.0f, {255, 0, 0, 255}), first), meshOf(quad(12.0f, {0, 255, 0, 255}), second)});
  bind();
  // Renderer and counters are shared by the tests of this run, so both numbers are taken as
  // differences. This depends on the key being new: a program already in the cache would add
  // nothing.
  const int compilesBefore = g_calls.compile;
  const int builtBefore = internal().emulationProgramsBuilt();
  renderer->render(world.get());
  EXPECT_EQ(internal().emulationProgramsBuilt(), builtBefore + 1);
  EXPECT_EQ(g_calls.compile, compilesBefore + 2) << "one vertex and one fragment shader";
  EXPECT_EQ(first->getShaderProgram(), second->getShaderProgram());
  renderer->render(world.get());
  EXPECT_EQ(internal().emulationProgramsBuilt(), builtBefore + 1) << "nothing is generated after the first frame";
  EXPECT_EQ(g_calls.compile, compilesBefore + 2);
  EXPECT_RGB_NEAR(centrePixel(), 255, 0, 0);
}

TEST_F(FixedPipeline, AddingAMaterialRecreatesTheProgramAndSaysSo) {
  auto app = makeObject<qv::ExteriorImpl>();
  auto world = worldWith({meshOf(quad(10.0f, {255, 0, 0, 255}), app)});
  bind();
  renderer->render(world.get());
  // Holding a reference keeps the old program alive. Otherwise a new one could be made at the same
  // address and the comparison of pointers below would mean nothing.
  const intrusive_ptr<qv::ShaderProgramImpl> unlit = app->getShaderProgram();
  ASSERT_TRUE(unlit);
  const int32_t oldHash = app->getEmulationHash();
  auto material = makeObject<qv::MaterialImpl>();
  // An emissive colour shows without any light, and the world has none. Green differs from the red
  // vertex colour, so the pixel proves that the new program is used.
  material->setColor(qv::MaterialImpl::EMISSIVE, int32_t(0xFF00FF00u));
  app->setMaterial(material);
  std::string logged;
  {
    // The log is flushed before its text is read, and the text is copied out because the capture
    // ends with this scope.
    CapturedLog log;
    renderer->render(world.get());
    log.flush();
    logged = log.text;
  }
  EXPECT_NE(app->getShaderProgram(), unlit);
  EXPECT_NE(logged.find("!!! REcreating fixed shader due to different hash. Exterior:"), std::string::npos) << logged;
  // The old hash has to come first. Both are printed as signed decimal numbers, as std::to_string
  // does with int32_t.
  EXPECT_NE(logged.find(", hashes(old, new):" + std::to_string(oldHash) + ", " +
                        std::to_string(app->getEmulationHash()) + "\n"),
            std::string::npos)
      << logged;
  EXPECT_RGB_NEAR(centrePixel(), 0, 255, 0);
}

// ---- state cache -------------------------------------------------------------------------------------

TEST_F(FixedPipeline, ModeMadeWhereAnAppliedOneStoodIsAppliedAgain) {
  // Both modes are built in this one buffer, which forces the second to the address of the first.
  // The buffer owns the memory, so the destructors are called by hand and nothing is deleted.
  alignas(qv::CompositingModeImpl) unsigned char storage[sizeof(qv::CompositingModeImpl)];
  bind();
  renderer->clear(nullptr);
  auto* blended = new (storage) qv::CompositingModeImpl();
  blended->setBlending(qv::CompositingModeImpl::ALPHA);
  internal().applyCompositingMode(blended);
  // Read while the first mode is still alive; its change counter is compared with that of the
  // second below.
  const int32_t revision = blended->getChangeCounter();
  blended->~CompositingModeImpl();

  auto* opaque = new (storage) qv::CompositingModeImpl();
  opaque->setBlending(qv::CompositingModeImpl::REPLACE);
  // The precondition of the test: with address and revision both equal, a cache that compares just
  // these two would take the new mode for the applied one and leave blending on. If the revisions
  // differed, the check would prove nothing.
  ASSERT_EQ(opaque->getChangeCounter(), revision) << "same address, same revision";
  const int before = g_calls.blendEnable;
  internal().applyCompositingMode(opaque);
  EXPECT_EQ(g_calls.blendEnable, before + 1) << "blending switched off for the new mode";
  // Starts at 1 so that a query that writes nothing cannot pass as blending switched off.
  GLint blend = 1;
  qv::gl::functions().glGetIntegerv(GL_BLEND, &blend);
  EXPECT_EQ(blend, 0);
  internal().applyCompositingMode(opaque);
  EXPECT_EQ(g_calls.blendEnable, before + 1) << "and skipped once applied";
  opaque->~CompositingModeImpl();
}

// Goes through the two reasons to send state again, a different object and a changed one. Applying
// the unchanged mode a second time must add no call.
TEST_F(FixedPipeline, ReplacedOrChangedBlenderAndStencilAreAppliedAgain) {
  bind();
  renderer->clear(nullptr);
  auto mode = makeObject<qv::CompositingModeImpl>();
  auto blender = makeObject<qv::BlenderImpl>();
  mode->setBlender(blender);
  internal().applyCompositingMode(mode.get());
  int before = g_calls.blendFuncSeparate;
  internal().applyCompositingMode(mode.get());
  EXPECT_EQ(g_calls.blendFuncSeparate, before);

  // The new blender has had none of its settings changed, just like the old one, so it is the
  // identity of the object and not its values that makes the cache send it.
  mode->setBlender(makeObject<qv::BlenderImpl>());
  internal().applyCompositingMode(mode.get());
  EXPECT_EQ(g_calls.blendFuncSeparate, before + 1);
  // Same object, new contents: the change itself has to be noticed, although the mode still refers
  // to the same blender.
  mode->getBlender()->setBlendFactors(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
  internal().applyCompositingMode(mode.get());
  EXPECT_EQ(g_calls.blendFuncSeparate, before + 2);

  before = g_calls.stencilFunc;
  auto stencil = makeObject<qv::StencilImpl>();
  mode->setStencil(stencil);
  internal().applyCompositingMode(mode.get());
  // One call for the front and one for the back face. The change below concerns the front alone,
  // yet both faces are sent again, which makes four.
  EXPECT_EQ(g_calls.stencilFunc, before + 2);
  stencil->setStencilFunc(qv::IStencil::FRONT, GL_EQUAL, 1, 1);
  internal().applyCompositingMode(mode.get());
  EXPECT_EQ(g_calls.stencilFunc, before + 4);
  // The GL context outlives this test, and a stencil test or blending left on would affect later
  // drawing. The two glDisable calls go straight to GL and not through applyCompositingMode.
  internal().applyCompositingMode(nullptr);
  qv::gl::functions().glDisable(GL_STENCIL_TEST);
  qv::gl::functions().glDisable(GL_BLEND);
}

// ---- backgrounds --------------------------------------------------------------------------------------

// A 2 x 2 image: red, green on the top row, blue, white below.
intrusive_ptr<qv::BitmapImpl> fourColours() {
  return bitmapOf(qv::IImageBase::RGB, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
}

// The window pixel at the centre of cell (column, row) of a grid of
// `columns` x `rows` cells, rows counted from the top.
std::array<int, 4> cell(int column, int row, int columns, int rows) {
  // readPixel counts y from the bottom, hence the flip from 719. In a 4 x 4 grid a cell is 320 x
  // 180, so column 1 of row 0 is read at x 320 + 160 = 480 and y 719 - 90 = 629.
  const int w = 1280 / columns;
  const int h = 720 / rows;
  return readPixel(column * w + w / 2, 719 - (row * h + h / 2));
}

// The first clear puts down a known colour. The second has red set but its colour clear switched
// off and no image, so the red must not appear.
TEST_F(FixedPipeline, BackgroundWithoutColourClearOrImageLeavesTheColourBuffer) {
  bind();
  auto first = makeObject<qv::ViewportCleanerImpl>();
  first->setColor(0xFF336699u);
  renderer->clear(first.get());
  auto second = makeObject<qv::ViewportCleanerImpl>();
  second->setColor(0xFFFF0000u);
  second->setColorClearMask(0);
  renderer->clear(second.get());
  EXPECT_RGB_NEAR(centrePixel(), 0x33, 0x66, 0x99);
}

TEST_F(FixedPipeline, RepeatedImageWithACropTwiceItsSizeTilesTwoByTwo) {
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setImage(fourColours());
  background->setImageMode(qv::IViewportCleaner::REPEAT, qv::IViewportCleaner::REPEAT);
  // A 4 x 4 crop over a 2 x 2 image needs 2 x 2 tiles, which are counted as four draws.
  background->setCrop(0, 0, 4, 4);
  bind();
  const int32_t draws = renderer->prof_getRendererStats()->drawCount;
  renderer->clear(background.get());
  EXPECT_EQ(renderer->prof_getRendererStats()->drawCount, draws + 4);
  const std::array<int, 3> texel[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      // The pattern repeats every two texels: cell (3, 2) shows texel column 1 of row 0, which is
      // green.
      const std::array<int, 3>& want = texel[row % 2][column % 2];
      // Names the cell in a failure message, since all sixteen checks come from the same source
      // line.
      SCOPED_TRACE("cell " + std::to_string(column) + ", " + std::to_string(row));
      EXPECT_RGB_NEAR(cell(column, row, 4, 4), want[0], want[1], want[2]);
    }
  }
}

TEST_F(FixedPipeline, BorderedImageWithTheCropBesideItShowsOnlyTheClearColour) {
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setColor(0xFF204060u);
  background->setImage(fourColours());
  // The image has columns 0 and 1 and the crop starts at column 2, so they do not overlap. No
  // image mode is set, so the image is not repeated into the crop.
  background->setCrop(2, 0, 2, 2);
  bind();
  renderer->clear(background.get());
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) EXPECT_RGB_NEAR(cell(column, row, 2, 2), 0x20, 0x40, 0x60);
  }
}

TEST_F(FixedPipeline, BorderedImageFillsTheViewportFromItsCrop) {
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setImage(fourColours());
  // The right column only: green above white.
  background->setCrop(1, 0, 1, 2);
  bind();
  renderer->clear(background.get());
  // The crop is one texel wide and two high, so each texel fills the full width and half the
  // height of the window.
  EXPECT_RGB_NEAR(cell(0, 0, 1, 2), 0, 255, 0);
  EXPECT_RGB_NEAR(cell(0, 1, 1, 2), 255, 255, 255);
}

TEST_F(FixedPipeline, ImageClearsColourEvenWithTheColourClearOff) {
  bind();
  auto first = makeObject<qv::ViewportCleanerImpl>();
  first->setColor(0xFFFFFFFFu);
  renderer->clear(first.get());
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setColor(0xFF102030u);
  // With an image set, the colour clear must happen although it is switched off here; without one
  // the switch is obeyed. The crop beside the image leaves the clear colour visible, and the white
  // from before must be gone.
  background->setColorClearMask(0);
  background->setImage(fourColours());
  background->setCrop(5, 5, 2, 2);  // bordered and beside the image
  renderer->clear(background.get());
  EXPECT_RGB_NEAR(centrePixel(), 0x10, 0x20, 0x30);
}

TEST_F(FixedPipeline, EmptyAnimatedCropTakesThePlainClear) {
  bind();
  auto first = makeObject<qv::ViewportCleanerImpl>();
  first->setColor(0xFF445566u);
  renderer->clear(first.get());
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setColorClearMask(0);
  background->setImage(fourColours());
  // The values are x, y, width and height; the negative width makes the crop empty. They are set
  // through updateProperty, the way an animation track delivers them, and not through setCrop.
  const float crop[4] = {0.0f, 0.0f, -5.0f, 2.0f};
  background->updateProperty(qv::IAnimationTrack::CROP, crop, 4);
  renderer->clear(background.get());
  // The plain clear honours the colour-clear switch.
  EXPECT_RGB_NEAR(centrePixel(), 0x44, 0x55, 0x66);
}

TEST_F(FixedPipeline, TilesPerFrameAreCapped) {
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setImage(bitmapOf(qv::IImageBase::RGB, 1, 1, {1, 2, 3}));
  background->setImageMode(qv::IViewportCleaner::REPEAT, qv::IViewportCleaner::REPEAT);
  // A 1 x 1 image would need 1000 x 1000 = 1,000,000 tiles here. Each clear stops at 1024, so two
  // clears add 2048 draws, and the message about it appears once for both.
  background->setCrop(0, 0, 1000, 1000);
  bind();
  const int32_t draws = renderer->prof_getRendererStats()->drawCount;
  testing::internal::CaptureStderr();
  renderer->clear(background.get());
  renderer->clear(background.get());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(renderer->prof_getRendererStats()->drawCount, draws + 2 * 1024);
  EXPECT_EQ(occurrences(errors, "tiles in one frame"), 1) << errors;
}

TEST_F(FixedPipeline, WorldBackgroundImageIsDrawnBehindTheGeometry) {
  auto app = makeObject<qv::ExteriorImpl>();
  // The quad reaches about 62 pixels from the centre, so the cell centres read below, (320, 539)
  // and (960, 179), lie outside it and show the image.
  auto world = worldWith({meshOf(quad(10.0f, {255, 255, 0, 255}, -1, -1, 1, 1), app)});
  world->getBackground()->setImage(fourColours());
  bind();
  renderer->render(world.get());
  EXPECT_RGB_NEAR(centrePixel(), 255, 255, 0);
  EXPECT_RGB_NEAR(cell(0, 0, 2, 2), 255, 0, 0);
  EXPECT_RGB_NEAR(cell(1, 1, 2, 2), 255, 255, 255);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Has to be registered before RUN_ALL_TESTS, and GoogleTest takes ownership of the environment,
  // so it is not deleted here. installCounter is handed over as a function for the window to call.
  testing::AddGlobalTestEnvironment(new TestWindow(&installCounter));
  return RUN_ALL_TESTS();
}
