// The renderer against a real GLES2 context in the 1280 x 720 TV window:
// pictures read back with glReadPixels, errors, the GL calls a repeated
// frame issues, and the program-binary cache across two processes.
#include "qv_Renderer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Profiler.h"
#include "qv_AnimationTrack.h"
#include "qv_CapturedLog.h"
#include "qv_GL.h"
#include "qv_GLCounter.h"
#include "qv_Mesh.h"
#include "qv_Set.h"
#include "qv_TestMesh.h"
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
using qvtest::Rgba;
using qvtest::stripOf4;
using qvtest::TestWindow;
using qvtest::text;

std::string g_selfPath;

// ---- GL call counter -----------------------------------------------------------------------

// A table installed over the system one that counts the calls a test
// cares about and forwards everything.
struct CallCounter {
  int compile = 0, link = 0, blend = 0, depth = 0, cull = 0, attribArrays = 0, drawCalls = 0, deletePrograms = 0,
      deleteShaders = 0, useProgram = 0, elementUnbinds = 0, arrayUnbinds = 0;
  // The adaptation finishes the frame before each swap of the window.
  int finishes = 0;
};
CallCounter g_calls;
qv::gl::Functions g_system;
qv::gl::Functions g_counting;

bool isBlendCap(GLenum cap) { return cap == GL_BLEND; }
bool isDepthCap(GLenum cap) { return cap == GL_DEPTH_TEST; }
bool isCullCap(GLenum cap) { return cap == GL_CULL_FACE; }

void GL_APIENTRY countCompile(GLuint s) {
  ++g_calls.compile;
  g_system.glCompileShader(s);
}
void GL_APIENTRY countLink(GLuint p) {
  ++g_calls.link;
  g_system.glLinkProgram(p);
}
void GL_APIENTRY countDeleteProgram(GLuint p) {
  ++g_calls.deletePrograms;
  g_system.glDeleteProgram(p);
}
void GL_APIENTRY countDeleteShader(GLuint s) {
  ++g_calls.deleteShaders;
  g_system.glDeleteShader(s);
}
void GL_APIENTRY countEnable(GLenum cap) {
  if (isBlendCap(cap)) ++g_calls.blend;
  if (isDepthCap(cap)) ++g_calls.depth;
  if (isCullCap(cap)) ++g_calls.cull;
  g_system.glEnable(cap);
}
void GL_APIENTRY countDisable(GLenum cap) {
  if (isBlendCap(cap)) ++g_calls.blend;
  if (isDepthCap(cap)) ++g_calls.depth;
  if (isCullCap(cap)) ++g_calls.cull;
  g_system.glDisable(cap);
}
void GL_APIENTRY countBlendFunc(GLenum s, GLenum d) {
  ++g_calls.blend;
  g_system.glBlendFunc(s, d);
}
void GL_APIENTRY countDepthFunc(GLenum f) {
  ++g_calls.depth;
  g_system.glDepthFunc(f);
}
void GL_APIENTRY countDepthMask(GLboolean m) {
  ++g_calls.depth;
  g_system.glDepthMask(m);
}
void GL_APIENTRY countCullFace(GLenum m) {
  ++g_calls.cull;
  g_system.glCullFace(m);
}
void GL_APIENTRY countFrontFace(GLenum m) {
  ++g_calls.cull;
  g_system.glFrontFace(m);
}
void GL_APIENTRY countEnableArray(GLuint i) {
  ++g_calls.attribArrays;
  g_system.glEnableVertexAttribArray(i);
}
void GL_APIENTRY countDisableArray(GLuint i) {
  ++g_calls.attribArrays;
  g_system.glDisableVertexAttribArray(i);
}
void GL_APIENTRY countDrawArrays(GLenum m, GLint f, GLsizei c) {
  ++g_calls.drawCalls;
  g_system.glDrawArrays(m, f, c);
}
void GL_APIENTRY countFinish() {
  ++g_calls.finishes;
  g_system.glFinish();
}
void GL_APIENTRY countDrawElements(GLenum m, GLsizei c, GLenum t, const void* p) {
  ++g_calls.drawCalls;
  g_system.glDrawElements(m, c, t, p);
}

void GL_APIENTRY countUseProgram(GLuint p) {
  ++g_calls.useProgram;
  g_system.glUseProgram(p);
}
void GL_APIENTRY countBindBuffer(GLenum target, GLuint name) {
  if (name == 0 && target == GL_ELEMENT_ARRAY_BUFFER) ++g_calls.elementUnbinds;
  if (name == 0 && target == GL_ARRAY_BUFFER) ++g_calls.arrayUnbinds;
  g_system.glBindBuffer(target, name);
}

void installCounter() {
  qv::gl::useSystemGL();
  g_system = qv::gl::functions();
  g_counting = g_system;
  g_counting.glCompileShader = &countCompile;
  g_counting.glLinkProgram = &countLink;
  g_counting.glDeleteProgram = &countDeleteProgram;
  g_counting.glDeleteShader = &countDeleteShader;
  g_counting.glEnable = &countEnable;
  g_counting.glDisable = &countDisable;
  g_counting.glBlendFunc = &countBlendFunc;
  g_counting.glDepthFunc = &countDepthFunc;
  g_counting.glDepthMask = &countDepthMask;
  g_counting.glCullFace = &countCullFace;
  g_counting.glFrontFace = &countFrontFace;
  g_counting.glEnableVertexAttribArray = &countEnableArray;
  g_counting.glDisableVertexAttribArray = &countDisableArray;
  g_counting.glDrawArrays = &countDrawArrays;
  g_counting.glDrawElements = &countDrawElements;
  g_counting.glFinish = &countFinish;
  g_counting.glUseProgram = &countUseProgram;
  g_counting.glBindBuffer = &countBindBuffer;
  qv::gl::installFunctions(&g_counting);
}

// ---- scene building --------------------------------------------------------------------------

const char* const kFragmentSource =
    "precision mediump float;\nvarying vec4 v_color;\nvoid main(){ gl_FragColor = v_color; }\n";

// A program that reads no colours: its batches feed one array.
const char* const kPositionOnlyVertexSource =
    "#pragma QVposition(pos)\n#pragma QVvertexstage(clipspace)\nvoid main(){ qv_ffunction(); gl_Position = pos; }\n";
const char* const kOrangeFragmentSource =
    "precision mediump float;\nvoid main(){ gl_FragColor = vec4(1.0, 0.5, 0.0, 1.0); }\n";

// `variant` makes sources that differ, hence distinct programs.
std::string vertexSource(int variant = 0) {
  return "#pragma QVposition(pos)\n#pragma QVcolor(col)\n#pragma QVvertexstage(clipspace)\n"
         "varying vec4 v_color;\nvoid main(){\n qv_ffunction();\n v_color = col * " +
         std::to_string(1.0 + variant * 0.0) + ";\n gl_Position = pos;\n}\n// variant " + std::to_string(variant) +
         "\n";
}

using qvtest::TestMesh;

// Gives the four vertices of a quad's colour array one colour.
void paint(const intrusive_ptr<qv::VertexArrayImpl>& colours, Rgba colour) {
  std::vector<int8_t> bytes;
  for (int i = 0; i < 4; ++i) {
    for (int v : {colour.r, colour.g, colour.b, colour.a}) bytes.push_back(int8_t(uint8_t(v)));
  }
  colours->set(0, 4, m3g_MemBuffer<int8_t>(bytes.data(), 16, false));
}

intrusive_ptr<qv::VertexArrayImpl> colourArray(Rgba colour) {
  auto colours = makeObject<qv::VertexArrayImpl>(4, 4, int32_t(GL_UNSIGNED_BYTE));
  paint(colours, colour);
  return colours;
}

// The corners of a quad of half-size `half` facing the camera at distance
// `depth`, in strip order.
std::vector<float> quadCorners(float half, float depth) {
  return {-half, -half, -depth, half, -half, -depth, -half, half, -depth, half, half, -depth};
}

intrusive_ptr<qv::VertexArrayImpl> quadPositions(float half, float depth) {
  auto positions = makeObject<qv::VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
  std::vector<float> p = quadCorners(half, depth);
  positions->set(0, 4, m3g_MemBuffer<float>(p.data(), 12, false));
  return positions;
}

// A quad of half-size `half` facing the camera at distance `depth`.
intrusive_ptr<qv::VertexBufferImpl> quadVertices(float depth, Rgba colour, float half = 2.0f) {
  auto colours = colourArray(colour);
  auto vb = makeObject<qv::VertexBufferImpl>();
  vb->setPositions(quadPositions(half, depth), 1.0f, nullptr);
  vb->setColors(colours);
  return vb;
}

intrusive_ptr<qv::ExteriorImpl> appearanceWith(const intrusive_ptr<qv::ShaderProgramImpl>& program, bool blended) {
  auto app = makeObject<qv::ExteriorImpl>();
  app->setShaderProgram(program);
  auto mode = makeObject<qv::CompositingModeImpl>();
  mode->setBlending(blended ? qv::CompositingModeImpl::ALPHA : qv::CompositingModeImpl::REPLACE);
  app->setCompositingMode(mode);
  app->setDepthSortEnable(true);
  return app;
}

intrusive_ptr<TestMesh> quadMesh(float depth, Rgba colour, const intrusive_ptr<qv::ExteriorImpl>& app) {
  auto mesh = makeObject<TestMesh>();
  mesh->vertices = quadVertices(depth, colour);
  mesh->indices = stripOf4();
  mesh->appearance = app;
  return mesh;
}

intrusive_ptr<qv::SceneImpl> worldWith(const std::vector<intrusive_ptr<TestMesh>>& meshes) {
  auto world = makeObject<qv::SceneImpl>();
  auto camera = makeCamera();
  world->addChild(camera);
  world->setActiveCamera(camera);
  for (const auto& mesh : meshes) world->addChild(mesh);
  return world;
}

// ---- fixture ----------------------------------------------------------------------------------

class Renderer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(renderer);
    renderer->prof_enableDrawCalls(true);
  }
  void TearDown() override { qvtest::releaseTargetIfBound(renderer); }

  static void bind(int32_t hints = qv::IRenderer::DEPTH_BUFFER) { renderer->bindTarget(&window, hints); }

  static std::array<int, 4> centrePixel() { return qvtest::readPixel(640, 360); }

  static int32_t drawCount() { return renderer->prof_getRendererStats()->drawCount; }

  static inline kw_vm_tagRenderTargetInfo& window = TestWindow::record;
  static inline intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
};

#define EXPECT_PIXEL_NEAR(pixel, R, G, B, tolerance) \
  do {                                               \
    EXPECT_NEAR((pixel)[0], (R), (tolerance));       \
    EXPECT_NEAR((pixel)[1], (G), (tolerance));       \
    EXPECT_NEAR((pixel)[2], (B), (tolerance));       \
  } while (0)

// ---- pictures ---------------------------------------------------------------------------------

class RendererTwoQuads : public Renderer, public testing::WithParamInterface<bool> {};

TEST_P(RendererTwoQuads, BlendedGreenOverOpaqueRedWhicheverWasAddedFirst) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto red = quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false));
  auto green = quadMesh(5.0f, {0, 255, 0, 128}, appearanceWith(program, true));
  auto world = GetParam() ? worldWith({red, green}) : worldWith({green, red});
  bind();
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 127, 128, 0, 1);
  EXPECT_EQ(drawCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(InsertionOrder, RendererTwoQuads, testing::Bool());

class RendererThreeBlended : public Renderer, public testing::WithParamInterface<int> {};

TEST_P(RendererThreeBlended, FarToNearInAnyInsertionOrder) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  std::vector<intrusive_ptr<TestMesh>> meshes = {quadMesh(15.0f, {255, 0, 0, 128}, appearanceWith(program, true)),
                                                 quadMesh(10.0f, {0, 255, 0, 128}, appearanceWith(program, true)),
                                                 quadMesh(5.0f, {0, 0, 255, 128}, appearanceWith(program, true))};
  std::vector<int> order = {0, 1, 2};
  for (int i = 0; i < GetParam(); ++i) std::next_permutation(order.begin(), order.end());
  auto world = worldWith({meshes[size_t(order[0])], meshes[size_t(order[1])], meshes[size_t(order[2])]});
  bind();
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 32, 64, 128, 2);
}

INSTANTIATE_TEST_SUITE_P(Permutations, RendererThreeBlended, testing::Range(0, 6));

TEST_F(Renderer, DrawCountFollowsBatchesAndSurvivesDisabledDrawCalls) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false)),
                          quadMesh(12.0f, {0, 0, 255, 255}, appearanceWith(program, false)),
                          quadMesh(14.0f, {0, 255, 0, 255}, appearanceWith(program, false))});
  bind();
  renderer->render(world.get());
  EXPECT_EQ(drawCount(), 3);
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
  renderer->releaseTarget();

  renderer->prof_enableDrawCalls(false);
  bind();
  const int callsBefore = g_calls.drawCalls;
  renderer->render(world.get());
  EXPECT_EQ(g_calls.drawCalls, callsBefore);
  EXPECT_EQ(drawCount(), 3);
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 0, 0, 0);
}

TEST_F(Renderer, ImmediateGeometryAndNodeDrawUnderTheirTransforms) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto camera = makeCamera();
  auto vb = quadVertices(0.0f, {0, 255, 0, 255});
  auto ib = stripOf4();
  auto app = appearanceWith(program, false);
  bind();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase away;
  away.postTranslate(0.0f, 0.0f, -8.0f);
  renderer->render(vb.get(), ib.get(), app.get(), &away, -1);
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);

  auto mesh = quadMesh(0.0f, {0, 0, 255, 255}, app);
  mesh->setTranslation(100.0f, 0.0f, 0.0f);
  qv::MatrixBase nearer;
  nearer.postTranslate(0.0f, 0.0f, -4.0f);
  renderer->render(mesh.get(), &nearer);
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 0, 255, 0);
  float x = 0, y = 0, z = 0;
  mesh->getTranslation(&x, &y, &z);
  EXPECT_EQ(x, 100.0f) << "the node's own transform is restored";
}

TEST_F(Renderer, ViewportOutsideTheTargetDrawsNothing) {
  bind();
  renderer->setViewport(1280, 0, 100, 100);
  renderer->clear(nullptr);
  EXPECT_EQ(renderer->getFlags() & qv::RendererImpl::FLAG_isDrawn, 0u);
  renderer->setViewport(0, 0, 1280, 720);
  renderer->clear(nullptr);
  EXPECT_NE(renderer->getFlags() & qv::RendererImpl::FLAG_isDrawn, 0u);
}

// ---- index layouts ---------------------------------------------------------------------------

using qvtest::ints;

struct LayoutCase {
  const char* name;
  int32_t layout;
  intrusive_ptr<qv::IndexBufferImpl> (*make)();
};

const LayoutCase kLayouts[] = {
    {"ImplicitStrip", qv::IndexBufferImpl::LAYOUT_IMPLICIT_STRIPS, [] { return stripOf4(); }},
    {"List", qv::IndexBufferImpl::LAYOUT_LIST,
     [] {
       return makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), 2, ints({0, 1, 2, 2, 1, 3}));
     }},
    {"TriangleList", qv::IndexBufferImpl::LAYOUT_TRIANGLE_LIST,
     [] {
       return makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), ints({3, 3, 3, 3}),
                                              ints({0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3}));
     }},
    {"StitchedStrip", qv::IndexBufferImpl::LAYOUT_STITCHED_STRIP,
     [] {
       return makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), ints({4}), ints({0, 1, 2, 3}));
     }},
};

class RendererIndexLayouts : public Renderer, public testing::WithParamInterface<std::tuple<int, bool, bool>> {};

TEST_P(RendererIndexLayouts, DrawTheQuadFromEveryIndexSource) {
  const LayoutCase& layout = kLayouts[std::get<0>(GetParam())];
  const bool hardware = std::get<1>(GetParam());
  const bool limited = std::get<2>(GetParam());
  auto ib = layout.make();
  ASSERT_EQ(ib->getLayout(), layout.layout);
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto camera = makeCamera();
  auto vb = quadVertices(0.0f, {0, 255, 0, 255});
  renderer->set_useHardwareIndices(hardware);
  renderer->prof_limitPrimitiveCountInEachGLDrawCall(limited);
  bind();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  renderer->render(vb.get(), ib.get(), appearanceWith(program, false).get(), &where, -1);
  const std::array<int, 4> pixel = centrePixel();
  renderer->set_useHardwareIndices(true);
  renderer->prof_limitPrimitiveCountInEachGLDrawCall(false);
  EXPECT_PIXEL_NEAR(pixel, 0, 255, 0, 0);
  EXPECT_EQ(qv::gl::functions().glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Sources, RendererIndexLayouts,
                         testing::Combine(testing::Range(0, 4), testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool, bool>>& info) {
                           return std::string(kLayouts[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "Hardware" : "Client") +
                                  (std::get<2>(info.param) ? "Limited" : "Full");
                         });

TEST_F(Renderer, PrimitiveLimitCutsEachDrawCall) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto camera = makeCamera();
  auto vb = quadVertices(0.0f, {0, 255, 0, 255});
  auto ib = kLayouts[1].make();  // two triangles; the second one covers the upper right
  renderer->prof_limitPrimitiveCountInEachGLDrawCall(true);
  renderer->prof_limitPrimitiveCountInEachGLDrawCall_Value(1);
  bind();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  renderer->render(vb.get(), ib.get(), appearanceWith(program, false).get(), &where, -1);
  uint8_t upperRight[4] = {};
  qv::gl::functions().glReadPixels(700, 420, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, upperRight);
  uint8_t lowerLeft[4] = {};
  qv::gl::functions().glReadPixels(580, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, lowerLeft);
  renderer->prof_limitPrimitiveCountInEachGLDrawCall(false);
  renderer->prof_limitPrimitiveCountInEachGLDrawCall_Value(10);
  EXPECT_EQ(lowerLeft[1], 255);
  EXPECT_EQ(upperRight[1], 0);
}

// ---- errors -----------------------------------------------------------------------------------

TEST_F(Renderer, UniformNoAppearanceSuppliesIsAShaderError) {
  auto program = makeProgram(vertexSource(),
                             "precision mediump float;\nuniform float u_foo;\nvarying vec4 v_color;\n"
                             "void main(){ gl_FragColor = v_color * u_foo; }\n");
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false))});
  bind();
  EXPECT_QV_THROW(renderer->render(world.get()), KW_OZM_EXCEPTION_SHADER,
                  "Failed to associate uniform: 'u_foo' with shader");
  // The mapping never completes: the next draw fails the same way.
  EXPECT_QV_THROW(renderer->render(world.get()), KW_OZM_EXCEPTION_SHADER, "Failed to associate uniform");
}

TEST_F(Renderer, BrokenVertexShaderIsACompileError) {
  auto program = makeProgram("void main(){ this is not glsl }\n", kFragmentSource);
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false))});
  bind();
  try {
    renderer->render(world.get());
    ADD_FAILURE() << "no exception";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_SHADER);
    ASSERT_NE(e.message(), nullptr);
    EXPECT_EQ(std::string(e.message()).rfind("VertexShader compile error: ", 0), 0u) << e.message();
  }
  EXPECT_EQ(program->getNameGL(), 0);
}

TEST_F(Renderer, MaxIndexEqualToVertexCountIsIllegalState) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto vb = quadVertices(5.0f, {255, 0, 0, 255});
  m3g_MemBuffer<int32_t> indices(3);
  indices[0] = 0;
  indices[1] = 1;
  indices[2] = 4;
  auto ib = makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), 1, indices);
  auto camera = makeCamera();
  bind();
  renderer->setCamera(camera.get(), nullptr);
  EXPECT_QV_THROW(renderer->render(vb.get(), ib.get(), appearanceWith(program, false).get(), nullptr, -1),
                  KW_OZM_EXCEPTION_ILLEGAL_STATE, "ib->getMaxIndex() >= vb->getVertexCount()");
}

TEST_F(Renderer, MeshOfMoreThan32767VerticesDraws) {
  // The vertex count is compared unsigned: a buffer of 40000 vertices whose
  // largest index is 39999 is drawn, not refused as if its count were
  // negative.
  constexpr int32_t kVertices = 40000;
  std::vector<float> p(size_t(kVertices) * 3, 0.0f);
  const float quad[12] = {-2, -2, 0, 2, -2, 0, -2, 2, 0, 2, 2, 0};
  std::copy(quad, quad + 12, p.begin());
  std::copy(quad + 9, quad + 12, p.end() - 3);  // the last vertex is the quad's fourth corner
  auto positions = makeObject<qv::VertexArrayImpl>(kVertices, 3, int32_t(GL_FLOAT));
  positions->set(0, kVertices, m3g_MemBuffer<float>(p.data(), int32_t(p.size()), false));
  std::vector<int8_t> c(size_t(kVertices) * 4);
  for (size_t i = 0; i < c.size(); i += 4) {
    c[i] = 0;
    c[i + 1] = int8_t(-1);
    c[i + 2] = 0;
    c[i + 3] = int8_t(-1);
  }
  auto colours = makeObject<qv::VertexArrayImpl>(kVertices, 4, int32_t(GL_UNSIGNED_BYTE));
  colours->set(0, kVertices, m3g_MemBuffer<int8_t>(c.data(), int32_t(c.size()), false));
  auto vb = makeObject<qv::VertexBufferImpl>();
  vb->setPositions(positions, 1.0f, nullptr);
  vb->setColors(colours);
  auto ib =
      makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), 2, ints({0, 1, 2, 2, 1, kVertices - 1}));
  ASSERT_EQ(ib->getMaxIndex(), kVertices - 1);
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto camera = makeCamera();
  bind();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  renderer->render(vb.get(), ib.get(), appearanceWith(program, false).get(), &where, -1);
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
  EXPECT_EQ(drawCount(), 1);
}

TEST_F(Renderer, MissingAttributeThrowsOnlyWithValidateHint) {
  auto program = makeObject<qv::ShaderProgramImpl>(
      makeObject<qv::VertexShaderImpl>(text("attribute vec4 x;\nvoid main(){ gl_Position = x; }\n")),
      makeObject<qv::FragmentShaderImpl>(text("precision mediump float;\nvoid main(){ gl_FragColor = vec4(1.0); }\n")));
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false))});
  bind(qv::IRenderer::DEPTH_BUFFER | qv::IRenderer::VALIDATE);
  EXPECT_QV_THROW(renderer->render(world.get()), KW_OZM_EXCEPTION_SHADER,
                  "Failed to associate attribute: 'x' with shader");
  renderer->releaseTarget();

  bind();
  const int callsBefore = g_calls.drawCalls;
  renderer->render(world.get());
  EXPECT_EQ(g_calls.drawCalls, callsBefore);
  EXPECT_EQ(drawCount(), 0);
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 0, 0, 0);
}

TEST_F(Renderer, SecondBindIsRefusedAndKeepsTheFirst) {
  bind();
  EXPECT_QV_THROW(bind(), KW_OZM_EXCEPTION_ILLEGAL_STATE, "FLAG_TEST(FLAG_isTargetBound)");
  EXPECT_NE(renderer->getFlags() & qv::RendererImpl::FLAG_isTargetBound, 0u);
  renderer->clear(nullptr);  // still usable
}

TEST_F(Renderer, ReleaseSwapsOnlyAfterSomethingWasDrawn) {
  const int before = g_calls.finishes;
  bind();
  renderer->releaseTarget();
  EXPECT_EQ(g_calls.finishes, before);
  bind();
  renderer->clear(nullptr);
  renderer->releaseTarget();
  EXPECT_EQ(g_calls.finishes, before + 1);
}

// ---- redundant calls --------------------------------------------------------------------------

TEST_F(Renderer, RepeatedFrameWithOneSharedStateIssuesNoStateCalls) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto app = appearanceWith(program, true);
  auto camera = makeCamera();
  std::vector<intrusive_ptr<qv::VertexBufferImpl>> quads = {quadVertices(0.0f, {255, 0, 0, 128}),
                                                            quadVertices(0.0f, {0, 255, 0, 128})};
  auto ib = stripOf4();
  bind();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  auto frame = [&] {
    for (const auto& vb : quads) renderer->render(vb.get(), ib.get(), app.get(), &where, -1);
  };
  frame();
  EXPECT_GT(g_calls.compile + g_calls.link, 0);
  const CallCounter first = g_calls;
  frame();
  EXPECT_EQ(g_calls.compile, first.compile);
  EXPECT_EQ(g_calls.link, first.link);
  EXPECT_EQ(g_calls.blend, first.blend);
  EXPECT_EQ(g_calls.depth, first.depth);
  EXPECT_EQ(g_calls.cull, first.cull);
  EXPECT_EQ(g_calls.attribArrays, first.attribArrays);
  EXPECT_EQ(g_calls.drawCalls, first.drawCalls + 2);
}

TEST_F(Renderer, BatchesSharingAProgramMakeItCurrentOnce) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto app = appearanceWith(program, false);
  auto camera = makeCamera();
  auto vb = quadVertices(0.0f, {0, 255, 0, 255});
  auto ib = stripOf4();
  bind();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  const CallCounter before = g_calls;
  for (int i = 0; i < 5; ++i) renderer->render(vb.get(), ib.get(), app.get(), &where, -1);
  EXPECT_EQ(g_calls.drawCalls, before.drawCalls + 5);
  EXPECT_EQ(g_calls.useProgram, before.useProgram + 1);
  // Each batch leaves nothing bound to GL_ARRAY_BUFFER, with one unbind
  // for its two buffer attributes.
  EXPECT_EQ(g_calls.arrayUnbinds, before.arrayUnbinds + 5);
  // A clear starts from unknown state: the program is made current again.
  renderer->clear(nullptr);
  renderer->render(vb.get(), ib.get(), app.get(), &where, -1);
  EXPECT_EQ(g_calls.useProgram, before.useProgram + 2);
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
}

// A driver may give a new program the name of one deleted while it was
// current; the deleted one stays in use until the next glUseProgram, so the
// new program must be made current even under the same name.
TEST_F(Renderer, ProgramUnderTheNameOfADeletedCurrentOneIsMadeCurrent) {
  auto camera = makeCamera();
  auto vb = quadVertices(0.0f, {0, 255, 0, 255});
  auto ib = stripOf4();
  bind();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  GLuint firstName = 0;
  {
    auto program = makeProgram(vertexSource(1), kFragmentSource);
    auto app = appearanceWith(program, false);
    renderer->render(vb.get(), ib.get(), app.get(), &where, -1);
    firstName = GLuint(program->getNameGL());
  }
  const CallCounter before = g_calls;
  auto red = makeProgram(vertexSource(2),
                         "precision mediump float;\nvarying vec4 v_color;\n"
                         "void main(){ gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) + v_color * 0.0; }\n");
  auto app = appearanceWith(red, false);
  renderer->render(vb.get(), ib.get(), app.get(), &where, -1);
  EXPECT_EQ(g_calls.deletePrograms, before.deletePrograms);
  EXPECT_EQ(g_calls.useProgram, before.useProgram + 1);
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
  // Whether this driver reuses the name decides only how strong the test is.
  if (GLuint(red->getNameGL()) != firstName) GTEST_LOG_(INFO) << "the driver gave the new program a new name";
}

// Client-memory indices need nothing bound to GL_ELEMENT_ARRAY_BUFFER: it
// is unbound once, and again only after a draw from an index buffer object.
TEST_F(Renderer, ElementBufferIsUnboundOnlyAfterAHardwareIndexDraw) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto app = appearanceWith(program, false);
  auto camera = makeCamera();
  auto green = quadVertices(0.0f, {0, 255, 0, 255});
  auto red = quadVertices(0.0f, {255, 0, 0, 255});
  auto ib = kLayouts[1].make();
  bind();
  renderer->clear(nullptr);
  renderer->setCamera(camera.get(), nullptr);
  qv::MatrixBase where;
  where.postTranslate(0.0f, 0.0f, -6.0f);
  renderer->set_useHardwareIndices(false);
  const CallCounter before = g_calls;
  for (int i = 0; i < 3; ++i) renderer->render(red.get(), ib.get(), app.get(), &where, -1);
  EXPECT_EQ(g_calls.elementUnbinds, before.elementUnbinds + 1);
  renderer->set_useHardwareIndices(true);
  renderer->render(red.get(), ib.get(), app.get(), &where, -1);
  renderer->set_useHardwareIndices(false);
  renderer->render(green.get(), ib.get(), app.get(), &where, -1);
  renderer->set_useHardwareIndices(true);
  EXPECT_EQ(g_calls.elementUnbinds, before.elementUnbinds + 2);
  EXPECT_EQ(g_calls.drawCalls, before.drawCalls + 5);
  // The last, client-index quad drew its own indices, not offsets into the
  // buffer the hardware draw left bound.
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
  EXPECT_EQ(qv::gl::functions().glGetError(), GLenum(GL_NO_ERROR));
}

// A world frame sets each piece of state once: the clear's defaults are
// not set again by a first batch whose modes repeat them, and the
// attribute arrays are disabled once, not once more by the clear.
TEST_F(Renderer, WorldFrameSetsEachStateOnce) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto app = appearanceWith(program, false);
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, app), quadMesh(12.0f, {0, 0, 255, 255}, app)});
  bind();
  renderer->render(world.get());
  const CallCounter before = g_calls;
  renderer->render(world.get());
  // Depth function and mask; blending off; cull face, culling on, winding.
  EXPECT_EQ(g_calls.depth - before.depth, 2);
  EXPECT_EQ(g_calls.blend - before.blend, 1);
  EXPECT_EQ(g_calls.cull - before.cull, 3);
  // Every array disabled once, then the program's two enabled.
  EXPECT_EQ(g_calls.attribArrays - before.attribArrays, renderer->getMaxVertexAttributes() + 2);
  EXPECT_EQ(g_calls.useProgram - before.useProgram, 1);
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
}

// The skipped calls follow the values GL holds, not the modes: a mode that
// turned the depth test off and is then changed back is applied again.
TEST_F(Renderer, DepthTestTurnedBackOnIsAppliedAgain) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto redApp = appearanceWith(program, false);
  redApp->getCompositingMode()->setDepthTestEnable(false);
  redApp->setLayer(1);  // drawn after the green quad
  auto world = worldWith(
      {quadMesh(5.0f, {0, 255, 0, 255}, appearanceWith(program, false)), quadMesh(10.0f, {255, 0, 0, 255}, redApp)});
  bind();
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
  redApp->getCompositingMode()->setDepthTestEnable(true);
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
}

// ---- kept order and matrices ------------------------------------------------------------------

// A frame keeps the last frame's order only while the keys it was sorted by
// hold. Neither change below touches the scene's structure, so the batch
// list stays and only the keys can tell. Both insertion orders: in one of
// them the stale order would be the wrong one. The change comes after one
// frame, or after a second in which nothing changed (the second
// parameter), which lets the next frame keep the keys while nothing moved
// the sort-key epoch.
class RendererKeptOrder : public Renderer, public testing::WithParamInterface<std::tuple<bool, int>> {
 protected:
  static void renderFramesBefore(qv::SceneImpl* world) {
    for (int frame = 0; frame < std::get<1>(GetParam()); ++frame) renderer->render(world);
  }
};

TEST_P(RendererKeptOrder, FollowsAnAppearanceTurnedBlended) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto greenApp = appearanceWith(program, false);
  const intrusive_ptr<qv::CompositingModeImpl> blending = appearanceWith(program, true)->getCompositingMode();
  auto green = quadMesh(5.0f, {0, 255, 0, 128}, greenApp);
  auto red = quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false));
  auto world = std::get<0>(GetParam()) ? worldWith({red, green}) : worldWith({green, red});
  bind();
  renderFramesBefore(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
  greenApp->setCompositingMode(blending);
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 127, 128, 0, 1);
}

// The same through the appearance's own compositing mode (which also moves
// the scene version, so the list is made anew).
TEST_P(RendererKeptOrder, FollowsACompositingModeTurnedBlended) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto greenApp = appearanceWith(program, false);
  auto green = quadMesh(5.0f, {0, 255, 0, 128}, greenApp);
  auto red = quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false));
  auto world = std::get<0>(GetParam()) ? worldWith({red, green}) : worldWith({green, red});
  bind();
  renderFramesBefore(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
  greenApp->getCompositingMode()->setBlending(qv::CompositingModeImpl::ALPHA);
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 127, 128, 0, 1);
}

TEST_P(RendererKeptOrder, FollowsABlendedQuadMovedToTheFront) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto red = quadMesh(10.0f, {255, 0, 0, 128}, appearanceWith(program, true));
  auto green = quadMesh(5.0f, {0, 255, 0, 128}, appearanceWith(program, true));
  auto world = std::get<0>(GetParam()) ? worldWith({red, green}) : worldWith({green, red});
  bind();
  renderFramesBefore(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 64, 128, 0, 2);  // green over red
  red->setTranslation(0.0f, 0.0f, 8.0f);            // now 2 away, nearer than green
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 128, 64, 0, 2);  // red over green
}

INSTANTIATE_TEST_SUITE_P(InsertionOrder, RendererKeptOrder, testing::Combine(testing::Bool(), testing::Values(1, 2)));

// The frame takes a node's world matrix, which the node recomputes only
// after it or a group above it moved: both moves must reach the picture,
// also when something read the moved node's matrix before the frame (so
// that it waits no longer when the frame comes).
class RendererKeptMatrices : public Renderer, public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(RendererKeptMatrices, FollowAMove) {
  const bool moveGroup = std::get<0>(GetParam());
  const bool readBeforeFrame = std::get<1>(GetParam());
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto quad = quadMesh(10.0f, {0, 255, 0, 255}, appearanceWith(program, false));
  auto group = makeObject<qv::SetImpl>();
  group->addChild(quad);
  auto world = worldWith({});
  world->addChild(group);
  bind();
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
  qv::TransformableImpl& moved = moveGroup ? static_cast<qv::TransformableImpl&>(*group) : *quad;
  moved.setTranslation(20.0f, 0.0f, 0.0f);
  if (readBeforeFrame) quad->getWorldMatrix(nullptr);
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 0, 0, 0);
  moved.setTranslation(0.0f, 0.0f, 0.0f);
  if (readBeforeFrame) quad->getWorldMatrix(nullptr);
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(GroupOrNode, RendererKeptMatrices, testing::Combine(testing::Bool(), testing::Bool()));

// ---- kept state against a list made afresh -------------------------------------------------

// A frame may keep what the list's last frame took: it skips the walk over
// the list while no node, buffer or sort key moved, draws a batch with the
// calls it kept while their sources stand, and keeps what it read from the
// buffers after a change to an array it does not read. None of that may
// change the picture: after every frame of a scene that changes between
// frames (the parameter), the window must hold what the same scene, made
// afresh with every change up to that frame and drawn once, gives.
struct KeptScene {
  intrusive_ptr<qv::ExteriorImpl> app;
  intrusive_ptr<qv::SetImpl> group;
  std::vector<intrusive_ptr<TestMesh>> quads;
  // Read by no batch.
  intrusive_ptr<qv::VertexArrayImpl> elsewhere;
  intrusive_ptr<qv::SceneImpl> world;
};

constexpr int kKeptQuads = 8;

// Eight small quads in a row, one appearance; the last four in a group.
KeptScene makeKeptScene() {
  KeptScene scene;
  scene.app = appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  scene.group = makeObject<qv::SetImpl>();
  scene.world = worldWith({});
  for (int i = 0; i < kKeptQuads; ++i) {
    auto quad = quadMesh(10.0f, {0, 0, 255, 255}, scene.app);
    quad->vertices = quadVertices(10.0f, {0, 0, 255, 255}, 0.5f);
    quad->setTranslation(float(i) * 1.5f - 5.0f, 0.0f, 0.0f);
    if (i < kKeptQuads / 2) {
      scene.world->addChild(quad);
    } else {
      scene.group->addChild(quad);
    }
    scene.quads.push_back(quad);
  }
  scene.world->addChild(scene.group);
  scene.elsewhere = colourArray({0, 255, 0, 255});
  return scene;
}

// Half-sizes of quads that stay apart in the kept scene's row (1.5 apart),
// none of them the 0.5 the scene starts with, by quad and frame.
float keptSize(int quad, int frame) { return 0.15f + 0.08f * float((quad + frame) % kKeptQuads); }

// Ways through the vertex buffer's and the array's own setters to give a
// quad positions of another half-size (the kept scene's quads start at 0.5,
// 10 units away).
void resizeByNewArray(TestMesh& quad, float half) {
  quad.vertices->setPositions(quadPositions(half, 10.0f), 1.0f, nullptr);
}
// Floats written into an array mark no change of their own: the writer
// attaches the array again.
void resizeInPlaceAndAttachAgain(TestMesh& quad, float half) {
  const intrusive_ptr<qv::VertexArrayImpl> positions = quad.vertices->getPositions(nullptr);
  std::vector<float> p = quadCorners(half, 10.0f);
  positions->set(0, 4, m3g_MemBuffer<float>(p.data(), 12, false));
  quad.vertices->setPositions(positions, 1.0f, nullptr);
}
void resizeByCopy(TestMesh& quad, float half) {
  quad.vertices->getPositions(nullptr)->set(0, 4, quadPositions(half, 10.0f));
}
// The array as it was made, scaled, with a bias that keeps it 10 units away.
void resizeByScale(TestMesh& quad, float half) {
  const intrusive_ptr<qv::VertexArrayImpl> positions = quad.vertices->getPositions(nullptr);
  const float scale = half / 0.5f;
  float bias[3] = {0.0f, 0.0f, 10.0f * scale - 10.0f};
  const m3g_MemBuffer<float> biasBuffer(bias, 3, false);
  quad.vertices->setPositions(positions, scale, &biasBuffer);
}

// Four vertices of one pair of texture coordinates.
intrusive_ptr<qv::VertexArrayImpl> texCoordArray(float value) {
  auto coordinates = makeObject<qv::VertexArrayImpl>(4, 2, int32_t(GL_FLOAT));
  std::vector<float> values(8, value);
  coordinates->set(0, 4, m3g_MemBuffer<float>(values.data(), 8, false));
  return coordinates;
}

// Programs that feed three and four arrays per batch, each array reaching
// a channel of its own.
const char* const kThreeArrayVertexSource =
    "#pragma QVposition(pos)\n#pragma QVcolor(col)\n#pragma QVtexcoord0(tc)\n#pragma QVvertexstage(clipspace)\n"
    "varying vec4 v_color;\nvoid main(){ qv_ffunction(); v_color = vec4(col.r, tc.x, 0.0, 1.0); gl_Position = pos; }\n";
const char* const kFourArrayVertexSource =
    "#pragma QVposition(pos)\n#pragma QVcolor(col)\n#pragma QVtexcoord0(tc)\n#pragma QVtexcoord1(tc1)\n"
    "#pragma QVvertexstage(clipspace)\nvarying vec4 v_color;\n"
    "void main(){ qv_ffunction(); v_color = vec4(col.r, tc.x, tc1.y, 1.0); gl_Position = pos; }\n";

// Every quad gets positions of a size of its own, and colours and two sets
// of texture coordinates of its own for the programs that read them, so
// that a batch drawn with an array left bound by the batch before it shows
// another picture.
void giveEachQuadArraysOfItsOwn(KeptScene& scene) {
  for (int i = 0; i < kKeptQuads; ++i) {
    qv::VertexBufferImpl& vb = *scene.quads[size_t(i)]->vertices;
    vb.setPositions(quadPositions(keptSize(i, 0), 10.0f), 1.0f, nullptr);
    vb.setColors(colourArray({30 * i, 0, 255, 255}));
    vb.setTexCoords(0, texCoordArray(float(i) / 8.0f), 1.0f, nullptr);
    vb.setTexCoords(1, texCoordArray(float(7 - i) / 8.0f), 1.0f, nullptr);
  }
}

// At frame 1 a program (null: the scene's own) and arrays of each quad's
// own; then every frame, when `moving`, all quads move.
void quadsOfTheirOwn(KeptScene& scene, int frame, const char* vertexSourceText, const char* fragmentSource,
                     bool moving) {
  if (frame == 1) {
    if (vertexSourceText != nullptr) scene.app->setShaderProgram(makeProgram(vertexSourceText, fragmentSource));
    giveEachQuadArraysOfItsOwn(scene);
  }
  if (moving) {
    for (int i = 0; i < kKeptQuads; ++i)
      scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.25f * float(frame), 0.0f);
  }
}

// From frame 1 the quads' order takes no depth keys, which read the nodes'
// matrices; then every frame the quads move, in a row that rises (and,
// when `hideInTurn`, one quad in turn out of the camera's scope).
void movedWithoutDepthSort(KeptScene& scene, int frame, bool hideInTurn) {
  if (frame == 1) scene.app->setDepthSortEnable(false);
  for (int i = 0; i < kKeptQuads; ++i) {
    if (hideInTurn) scene.quads[size_t(i)]->setScope(i == frame % kKeptQuads ? 0 : -1);
    scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.2f * float(frame), 0.0f);
  }
}

// From frame 1 the quads move without depth sort, and the odd quads take a
// shape through one path in odd frames and give it up in even ones (through
// the same path where it can set the neutral value), so that a moved
// node's matrix goes from one that only translates to one of that shape
// and back, each time while the node moves.
void shapedInTurnWhileMoving(KeptScene& scene, int frame, void (*shape)(qv::SceneNodeImpl& quad, bool shaped)) {
  movedWithoutDepthSort(scene, frame, false);
  for (int i = 1; i < kKeptQuads; i += 2) shape(*scene.quads[size_t(i)], frame % 2 == 1);
}

void straighten(qv::SceneNodeImpl& quad) { quad.setOrientationQuat(qv::Quat4{}); }

// As shapedInTurnWhileMoving, but nothing else moves: from frame 2 the
// shaping path is the only change of a frame, so it alone must tell the
// renderer that a node changed.
void shapedAloneInTurn(KeptScene& scene, int frame, void (*shape)(qv::SceneNodeImpl& quad, bool shaped)) {
  if (frame == 1) scene.app->setDepthSortEnable(false);
  for (int i = 1; i < kKeptQuads; i += 2) shape(*scene.quads[size_t(i)], frame % 2 == 1);
}

// Half-transparent quads of colours of their own that overlap and pass one
// another in depth as they move, so that the order they are blended in
// shows; depth sorting is off in frame 1 and on from frame `sortFrom`.
void blendedQuadsCrossInDepth(KeptScene& scene, int frame, int sortFrom) {
  if (frame == 1) {
    auto mode = makeObject<qv::CompositingModeImpl>();
    mode->setBlending(qv::CompositingModeImpl::ALPHA);
    scene.app->setCompositingMode(mode);
    for (int i = 0; i < kKeptQuads; ++i)
      scene.quads[size_t(i)]->vertices->setColors(colourArray({30 * i, 255 - 30 * i, 128, 128}));
  }
  // Switched only where it changes: a switch moves the sort-key epoch,
  // and each frame would take every key again.
  if (frame == 1 || frame == sortFrom) scene.app->setDepthSortEnable(frame >= sortFrom);
  for (int i = 0; i < kKeptQuads; ++i)
    scene.quads[size_t(i)]->setTranslation(0.2f * float(i) - 0.7f, 0.0f, -0.5f * float((i + frame) % kKeptQuads));
}

struct KeptChange {
  const char* name;
  // The change made before frame `frame` (1, 2, ...).
  void (*apply)(KeptScene& scene, int frame);
  // Whether the picture differs from frame to frame.
  bool moves;
};

void PrintTo(const KeptChange& change, std::ostream* out) { *out << change.name; }

const KeptChange kKeptChanges[] = {
    {"NothingChanges", [](KeptScene&, int) {}, false},
    {"EveryQuadMoves",
     [](KeptScene& scene, int frame) {
       for (int i = 0; i < kKeptQuads; ++i)
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.3f * float(frame), 0.0f);
     },
     true},
    {"GroupMoves", [](KeptScene& scene, int frame) { scene.group->setTranslation(0.0f, -0.4f * float(frame), 0.0f); },
     true},
    {"OneQuadMoves",
     [](KeptScene& scene, int frame) { scene.quads[size_t(frame % kKeptQuads)]->translate(0.0f, 0.5f, 0.0f); }, true},
    {"ArrayElsewhereRewritten",
     [](KeptScene& scene, int frame) {
       paint(scene.elsewhere, {frame * 40, 0, 0, 255});
     },
     false},
    {"OneQuadRecoloured",
     [](KeptScene& scene, int frame) {
       paint(scene.quads[size_t(frame % kKeptQuads)]->vertices->getColors(), {255, frame * 40, 0, 255});
     },
     true},
    {"OneQuadHiddenInTurn",
     [](KeptScene& scene, int frame) {
       for (int i = 0; i < kKeptQuads; ++i) scene.quads[size_t(i)]->setScope(i == frame % kKeptQuads ? 0 : -1);
     },
     true},
    {"OneQuadGivenNewColours",
     [](KeptScene& scene, int frame) {
       scene.quads[size_t(frame % kKeptQuads)]->vertices->setColors(colourArray({0, 255, frame * 40, 255}));
     },
     true},
    {"CameraMoves",
     [](KeptScene& scene, int frame) { scene.world->getActiveCamera()->setTranslation(0.2f * float(frame), 0, 0); },
     true},
    // A second camera, elsewhere, takes over in odd frames and gives the
    // world's first camera back in even ones: the renderer's camera and
    // view follow the world's active camera from frame to frame.
    {"ActiveCameraChangesInTurn",
     [](KeptScene& scene, int frame) {
       if (frame == 1) {
         const intrusive_ptr<qv::CameraImpl> other = makeCamera();
         other->setTranslation(1.5f, -0.75f, 0.0f);
         scene.world->addChild(other);
       }
       // The first camera is the world's first child, the second its last.
       const int32_t child = frame % 2 == 1 ? scene.world->getChildCount() - 1 : 0;
       scene.world->setActiveCamera(static_cast<qv::CameraImpl*>(scene.world->getChild(child)));
     },
     true},
    {"EveryQuadMovesUnderANewProjection",
     [](KeptScene& scene, int frame) {
       scene.world->getActiveCamera()->setPerspective(60.0f - 3.0f * float(frame), 1280.0f / 720.0f, 1.0f, 100.0f);
       for (int i = 0; i < kKeptQuads; ++i)
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.2f * float(frame), 0.0f);
     },
     true},
    {"EveryQuadTurnsAndMoves",
     [](KeptScene& scene, int frame) {
       for (int i = 0; i < kKeptQuads; ++i) {
         scene.quads[size_t(i)]->setOrientation(10.0f * float(frame), 0.0f, 0.0f, 1.0f);
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.2f * float(frame), 0.0f);
       }
     },
     true},
    // Odd quads turn in odd frames and are straightened in even ones, so
    // that a quad's matrix goes from one that only translates to one that
    // turns and back while it moves.
    {"QuadsTurnAndStraightenInTurn",
     [](KeptScene& scene, int frame) {
       for (int i = 0; i < kKeptQuads; ++i) {
         const bool turned = (i % 2 == 1) && (frame % 2 == 1);
         scene.quads[size_t(i)]->setOrientation(turned ? 30.0f : 0.0f, 0.0f, 0.0f, 1.0f);
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.1f * float(frame), 0.0f);
       }
     },
     true},
    {"EveryQuadMovesAfterTheCameraMoved",
     [](KeptScene& scene, int frame) {
       if (frame == 1) scene.world->getActiveCamera()->setTranslation(0.5f, 0.25f, 0.0f);
       for (int i = 0; i < kKeptQuads; ++i)
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, -0.3f * float(frame), 0.0f);
     },
     true},
    // While a node only translates, a moved node's matrix and its product
    // change their last column alone: every other kind of matrix, in turn
    // with that one while the quads move, must still reach the picture.
    {"QuadsScaledAndUnscaledInTurn",
     [](KeptScene& scene, int frame) {
       for (int i = 0; i < kKeptQuads; ++i) {
         const bool scaled = (i % 2 == 1) && (frame % 2 == 1);
         scene.quads[size_t(i)]->setScale(scaled ? 0.5f : 1.0f, 1.0f, 1.0f);
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.1f * float(frame), 0.0f);
       }
     },
     true},
    {"QuadsGivenAGeneralMatrixInTurn",
     [](KeptScene& scene, int frame) {
       for (int i = 0; i < kKeptQuads; ++i) {
         qv::MatrixBase general;
         general.postScale(1.0f, 0.5f, 1.0f);
         const bool given = (i % 2 == 0) && (frame % 2 == 1);
         scene.quads[size_t(i)]->setTransform(given ? &general : static_cast<const qv::MatrixBase*>(nullptr));
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, -0.1f * float(frame), 0.0f);
       }
     },
     true},
    {"GroupMovesAndReturnsInTurnWhileQuadsMove",
     [](KeptScene& scene, int frame) {
       scene.group->setTranslation(0.0f, frame % 2 == 1 ? 0.6f : 0.0f, 0.0f);
       for (int i = 0; i < kKeptQuads; ++i)
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.15f * float(frame), 0.0f);
     },
     true},
    // One quad in turn stands at the origin, where its matrix is the
    // identity, and leaves it in the next frame.
    {"QuadsPassTheOrigin",
     [](KeptScene& scene, int frame) {
       for (int i = 0; i < kKeptQuads; ++i)
         scene.quads[size_t(i)]->setTranslation(float(i - frame % kKeptQuads) * 1.5f, 0.0f, 0.0f);
     },
     true},
    // Every node made again without moving: its matrix comes out as the
    // batch holds it.
    {"EveryQuadSetWhereItIs",
     [](KeptScene& scene, int) {
       for (int i = 0; i < kKeptQuads; ++i) scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.0f, 0.0f);
     },
     false},
    // A program that reads the positions alone: one array fed per batch
    // rather than the usual two, in frames that only draw and in frames
    // where everything moved.
    {"AppearanceTakesAPositionOnlyProgram",
     [](KeptScene& scene, int frame) {
       if (frame == 1) scene.app->setShaderProgram(makeProgram(kPositionOnlyVertexSource, kOrangeFragmentSource));
     },
     false},
    {"EveryQuadMovesUnderAPositionOnlyProgram",
     [](KeptScene& scene, int frame) {
       if (frame == 1) scene.app->setShaderProgram(makeProgram(kPositionOnlyVertexSource, kOrangeFragmentSource));
       for (int i = 0; i < kKeptQuads; ++i)
         scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.25f * float(frame), 0.0f);
     },
     true},
    // Vertex data changed through the buffer's and the array's setters.
    {"OneQuadResizedByANewPositionArray",
     [](KeptScene& scene, int frame) {
       resizeByNewArray(*scene.quads[size_t(frame % kKeptQuads)], keptSize(0, frame));
     },
     true},
    {"OneQuadResizedInPlaceAndAttachedAgain",
     [](KeptScene& scene, int frame) {
       resizeInPlaceAndAttachAgain(*scene.quads[size_t(frame % kKeptQuads)], keptSize(0, frame));
     },
     true},
    {"OneQuadResizedByACopyIntoItsPositions",
     [](KeptScene& scene, int frame) { resizeByCopy(*scene.quads[size_t(frame % kKeptQuads)], keptSize(0, frame)); },
     true},
    {"OneQuadResizedByItsPositionScale",
     [](KeptScene& scene, int frame) { resizeByScale(*scene.quads[size_t(frame % kKeptQuads)], keptSize(0, frame)); },
     true},
    {"EveryQuadResizedInPlaceAndAttachedAgain",
     [](KeptScene& scene, int frame) {
       for (int i = 0; i < kKeptQuads; ++i) resizeInPlaceAndAttachAgain(*scene.quads[size_t(i)], keptSize(i, frame));
     },
     true},
    // Quads whose arrays differ from one another, fed one to four arrays
    // per batch, in frames where they move and in frames where nothing
    // changes: a batch that took an array of the batch before it shows.
    {"QuadsOfArraysOfTheirOwnMove",
     [](KeptScene& scene, int frame) { quadsOfTheirOwn(scene, frame, nullptr, nullptr, true); }, true},
    {"QuadsOfArraysOfTheirOwnMoveUnderAPositionOnlyProgram",
     [](KeptScene& scene, int frame) {
       quadsOfTheirOwn(scene, frame, kPositionOnlyVertexSource, kOrangeFragmentSource, true);
     },
     true},
    {"QuadsOfArraysOfTheirOwnStandUnderAPositionOnlyProgram",
     [](KeptScene& scene, int frame) {
       quadsOfTheirOwn(scene, frame, kPositionOnlyVertexSource, kOrangeFragmentSource, false);
     },
     false},
    {"QuadsOfArraysOfTheirOwnMoveUnderAThreeArrayProgram",
     [](KeptScene& scene, int frame) { quadsOfTheirOwn(scene, frame, kThreeArrayVertexSource, kFragmentSource, true); },
     true},
    {"QuadsOfArraysOfTheirOwnStandUnderAThreeArrayProgram",
     [](KeptScene& scene, int frame) {
       quadsOfTheirOwn(scene, frame, kThreeArrayVertexSource, kFragmentSource, false);
     },
     false},
    {"QuadsOfArraysOfTheirOwnMoveUnderAFourArrayProgram",
     [](KeptScene& scene, int frame) { quadsOfTheirOwn(scene, frame, kFourArrayVertexSource, kFragmentSource, true); },
     true},
    {"QuadsOfArraysOfTheirOwnStandUnderAFourArrayProgram",
     [](KeptScene& scene, int frame) { quadsOfTheirOwn(scene, frame, kFourArrayVertexSource, kFragmentSource, false); },
     false},
    // Frames where nodes moved and no order key reads a matrix: only the
    // matrices change, except where a scope changes too.
    {"EveryQuadMovesWithoutDepthSort", [](KeptScene& scene, int frame) { movedWithoutDepthSort(scene, frame, false); },
     true},
    {"OneQuadHiddenInTurnWhileEveryQuadMovesWithoutDepthSort",
     [](KeptScene& scene, int frame) { movedWithoutDepthSort(scene, frame, true); }, true},
    {"OneQuadHiddenInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       if (frame == 1) scene.app->setDepthSortEnable(false);
       for (int i = 0; i < kKeptQuads; ++i) scene.quads[size_t(i)]->setScope(i == frame % kKeptQuads ? 0 : -1);
     },
     true},
    {"GroupMovesAndReturnsInTurnWhileQuadsMoveWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       movedWithoutDepthSort(scene, frame, false);
       scene.group->setTranslation(0.0f, frame % 2 == 1 ? 0.6f : 0.0f, 0.0f);
     },
     true},
    {"QuadsTurnAndStraightenInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       movedWithoutDepthSort(scene, frame, false);
       for (int i = 0; i < kKeptQuads; ++i)
         scene.quads[size_t(i)]->setOrientation((i % 2 == 1) && (frame % 2 == 1) ? 30.0f : 0.0f, 0.0f, 0.0f, 1.0f);
     },
     true},
    // A quad at the origin has no translation: its matrix is the identity,
    // and the next move makes it whole again.
    {"OneQuadAtTheOriginInTurnWhileEveryQuadMovesWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       movedWithoutDepthSort(scene, frame, false);
       scene.quads[size_t(frame % kKeptQuads)]->setTranslation(0.0f, 0.0f, 0.0f);
     },
     true},
    // Every path that writes a node's orientation, scale or general matrix,
    // in turn with the translation alone while the quads move.
    {"QuadsScaledInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame,
                               [](qv::SceneNodeImpl& quad, bool shaped) { quad.setScale(shaped ? 0.5f : 1.0f, 1, 1); });
     },
     true},
    {"QuadsScaledByAFactorInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame,
                               [](qv::SceneNodeImpl& quad, bool shaped) { quad.scale(1, shaped ? 0.5f : 2.0f, 1); });
     },
     true},
    {"QuadsTurnedByAQuaternionInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         quad.setOrientationQuat(qv::Quat4{0.0f, 0.0f, shaped ? 0.3f : 0.0f, 1.0f});
       });
     },
     true},
    {"QuadsTurnedToLookInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         quad.setOrientationLookAt(0.0f, 0.0f, -1.0f, shaped ? 0.5f : 0.0f, 1.0f, 0.0f);
       });
     },
     true},
    {"QuadsPostRotatedInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         shaped ? quad.postRotate(30.0f, 0.0f, 0.0f, 1.0f) : straighten(quad);
       });
     },
     true},
    {"QuadsPreRotatedInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         shaped ? quad.preRotate(-40.0f, 0.0f, 0.0f, 1.0f) : straighten(quad);
       });
     },
     true},
    {"QuadsPostRotatedByAQuaternionInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         shaped ? quad.postRotateQuat(qv::Quat4{0.0f, 0.0f, 0.25f, 1.0f}) : straighten(quad);
       });
     },
     true},
    {"QuadsPreRotatedByAQuaternionInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         shaped ? quad.preRotateQuat(qv::Quat4{0.0f, 0.0f, -0.35f, 1.0f}) : straighten(quad);
       });
     },
     true},
    {"QuadsGivenAGeneralMatrixInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         qv::MatrixBase general;
         general.postScale(0.5f, 1.0f, 1.0f);
         quad.setTransform(shaped ? &general : static_cast<const qv::MatrixBase*>(nullptr));
       });
     },
     true},
    {"QuadsGivenARowMajorMatrixInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         const float rowMajor[16] = {1.0f, 0.3f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         quad.setTransform(shaped ? rowMajor : static_cast<const float*>(nullptr));
       });
     },
     true},
    {"QuadsScaledByAnimationInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         const float value = shaped ? 0.6f : 1.0f;
         quad.updateProperty(qv::IAnimationTrack::SCALE, &value, 1);
       });
     },
     true},
    {"QuadsTurnedByAnimationInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       shapedInTurnWhileMoving(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         const float values[4] = {0.0f, 0.0f, shaped ? 0.2f : 0.0f, 1.0f};
         quad.updateProperty(qv::IAnimationTrack::ORIENTATION, values, 4);
       });
     },
     true},
    // Each path that shapes a node as the frame's only change, on quads
    // and on the group, which passes it to its quads.
    {"QuadsScaledAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame,
                         [](qv::SceneNodeImpl& quad, bool shaped) { quad.setScale(shaped ? 0.5f : 1, 1, 1); });
     },
     true},
    {"QuadsScaledByAFactorAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame,
                         [](qv::SceneNodeImpl& quad, bool shaped) { quad.scale(1, shaped ? 0.5f : 2, 1); });
     },
     true},
    {"QuadsTurnedAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         quad.setOrientation(shaped ? 30.0f : 0.0f, 0.0f, 0.0f, 1.0f);
       });
     },
     true},
    {"QuadsTurnedByAQuaternionAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         quad.setOrientationQuat(qv::Quat4{0.0f, 0.0f, shaped ? 0.3f : 0.0f, 1.0f});
       });
     },
     true},
    {"QuadsTurnedToLookAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         quad.setOrientationLookAt(0.0f, 0.0f, -1.0f, shaped ? 0.5f : 0.0f, 1.0f, 0.0f);
       });
     },
     true},
    {"QuadsPostRotatedAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         shaped ? quad.postRotate(30.0f, 0.0f, 0.0f, 1.0f) : straighten(quad);
       });
     },
     true},
    {"QuadsPreRotatedAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         shaped ? quad.preRotate(-40.0f, 0.0f, 0.0f, 1.0f) : straighten(quad);
       });
     },
     true},
    {"QuadsPostRotatedByAQuaternionAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         shaped ? quad.postRotateQuat(qv::Quat4{0.0f, 0.0f, 0.25f, 1.0f}) : straighten(quad);
       });
     },
     true},
    {"QuadsPreRotatedByAQuaternionAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         shaped ? quad.preRotateQuat(qv::Quat4{0.0f, 0.0f, -0.35f, 1.0f}) : straighten(quad);
       });
     },
     true},
    {"QuadsGivenAGeneralMatrixAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         qv::MatrixBase general;
         general.postScale(0.5f, 1.0f, 1.0f);
         quad.setTransform(shaped ? &general : static_cast<const qv::MatrixBase*>(nullptr));
       });
     },
     true},
    {"QuadsGivenARowMajorMatrixAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         const float rowMajor[16] = {1.0f, 0.3f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         quad.setTransform(shaped ? rowMajor : static_cast<const float*>(nullptr));
       });
     },
     true},
    {"QuadsMovedByAnimationAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         float place[3];
         quad.getTranslation(&place[0], &place[1], &place[2]);
         place[1] = shaped ? 0.4f : 0.0f;
         quad.updateProperty(qv::IAnimationTrack::TRANSLATION, place, 3);
       });
     },
     true},
    {"QuadsScaledByAnimationAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         const float value = shaped ? 0.6f : 1.0f;
         quad.updateProperty(qv::IAnimationTrack::SCALE, &value, 1);
       });
     },
     true},
    {"QuadsTurnedByAnimationAloneInTurn",
     [](KeptScene& scene, int frame) {
       shapedAloneInTurn(scene, frame, [](qv::SceneNodeImpl& quad, bool shaped) {
         const float values[4] = {0.0f, 0.0f, shaped ? 0.2f : 0.0f, 1.0f};
         quad.updateProperty(qv::IAnimationTrack::ORIENTATION, values, 4);
       });
     },
     true},
    {"GroupTranslatedByAStepWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       if (frame == 1) scene.app->setDepthSortEnable(false);
       scene.group->translate(0.0f, frame % 2 == 1 ? 0.5f : -0.3f, 0.0f);
     },
     true},
    {"GroupScaledAndTurnedInTurnWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       if (frame == 1) scene.app->setDepthSortEnable(false);
       if (frame % 2 == 1) {
         scene.group->scale(1.0f, 0.8f, 1.0f);
       } else {
         scene.group->postRotate(10.0f, 0.0f, 0.0f, 1.0f);
       }
     },
     true},
    // Three frames move every quad, the fourth moves nothing and gives the
    // appearance a new program of the same sources, so that a frame after
    // moves that the kept calls drew draws every quad through its own
    // checks.
    {"ProgramReplacedAfterQuadsMovedWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       if (frame % 4 != 0) {
         movedWithoutDepthSort(scene, frame, false);
       } else {
         scene.app->setShaderProgram(makeProgram(vertexSource(), kFragmentSource));
       }
     },
     false},
    // Every quad moves in every frame; in every fourth one quad leaves the
    // camera's scope, after frames that the kept calls drew, and comes back
    // in the next.
    {"OneQuadHiddenAfterQuadsMovedWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       movedWithoutDepthSort(scene, frame, false);
       for (int i = 0; i < kKeptQuads; ++i) scene.quads[size_t(i)]->setScope(frame % 4 == 0 && i == frame / 4 ? 0 : -1);
     },
     true},
    // Every quad moves in every frame, and scopes are set in frames 4 and 6
    // alone: two quads, one in the group, leave the camera's scope after
    // frames that the kept calls drew with no scope set, and come back two
    // frames later. (Two: one of them may be the batch drawn in full.)
    {"TwoQuadsHiddenAfterMovesWithNoScopeSet",
     [](KeptScene& scene, int frame) {
       movedWithoutDepthSort(scene, frame, false);
       for (const size_t quad : {size_t(1), size_t(6)}) {
         if (frame == 4) scene.quads[quad]->setScope(0);
         if (frame == 6) scene.quads[quad]->setScope(-1);
       }
     },
     true},
    {"CameraMovesWhileEveryQuadMovesWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       movedWithoutDepthSort(scene, frame, false);
       if (frame % 3 == 0) scene.world->getActiveCamera()->setTranslation(0.1f * float(frame), 0, 0);
     },
     true},
    {"CameraZoomsWhileEveryQuadMovesWithoutDepthSort",
     [](KeptScene& scene, int frame) {
       movedWithoutDepthSort(scene, frame, false);
       if (frame % 3 == 0)
         scene.world->getActiveCamera()->setPerspective(60.0f - 4.0f * float(frame), 1280.0f / 720.0f, 1.0f, 100.0f);
     },
     true},
    {"BlendedQuadsCrossInDepthUnsorted",
     [](KeptScene& scene, int frame) { blendedQuadsCrossInDepth(scene, frame, 99); }, true},
    {"BlendedQuadsCrossInDepthSortedFromFrameTwo",
     [](KeptScene& scene, int frame) { blendedQuadsCrossInDepth(scene, frame, 2); }, true},
    {"BlendedQuadsCrossInDepthSortedFromFrameFour",
     [](KeptScene& scene, int frame) { blendedQuadsCrossInDepth(scene, frame, 4); }, true},
};

// The whole window, RGBA.
std::vector<uint8_t> windowPixels() {
  std::vector<uint8_t> pixels(size_t(1280) * 720 * 4);
  qv::gl::functions().glReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// The pixels where two pictures differ, with the first of them.
std::string differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t count = 0;
  size_t first = a.size();
  for (size_t i = 0; i < a.size(); i += 4) {
    if (std::memcmp(&a[i], &b[i], 4) == 0) continue;
    if (count++ == 0) first = i / 4;
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % 1280) + ", " +
         std::to_string(first / 1280) + ")";
}

class RendererKeptState : public Renderer, public testing::WithParamInterface<KeptChange> {};

TEST_P(RendererKeptState, DrawsWhatTheSceneMadeAfreshDraws) {
  const KeptChange& change = GetParam();
  // The kept scene's frames first, one after another, as a game draws them
  // (a scene made in between would move the node and draw-data epochs).
  KeptScene kept = makeKeptScene();
  bind();
  std::vector<std::vector<uint8_t>> keptPictures;
  renderer->render(kept.world.get());
  keptPictures.push_back(windowPixels());
  for (int frame = 1; frame <= kKeptQuads; ++frame) {
    change.apply(kept, frame);
    renderer->render(kept.world.get());
    keptPictures.push_back(windowPixels());
  }
  for (int frame = 1; frame <= kKeptQuads; ++frame) {
    KeptScene fresh = makeKeptScene();
    for (int made = 1; made <= frame; ++made) change.apply(fresh, made);
    renderer->render(fresh.world.get());
    EXPECT_EQ(differences(keptPictures[size_t(frame)], windowPixels()), "") << "frame " << frame;
    if (change.moves) {
      EXPECT_NE(differences(keptPictures[size_t(frame)], keptPictures[size_t(frame) - 1]), "")
          << "frame " << frame << " shows no change";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, RendererKeptState, testing::ValuesIn(kKeptChanges),
                         [](const testing::TestParamInfo<KeptChange>& info) { return std::string(info.param.name); });

// A frame with a profiler attached draws every quad through every step,
// from the quads' own matrices: after frames whose moves the kept calls
// drew, and with nothing moved since, they stand where the last moves put
// them.
TEST_F(Renderer, ProfiledFrameAfterMovesDrawsTheQuadsWhereTheyMoved) {
  KeptScene kept = makeKeptScene();
  bind();
  renderer->render(kept.world.get());
  constexpr int kMoves = 3;
  for (int frame = 1; frame <= kMoves; ++frame) {
    movedWithoutDepthSort(kept, frame, false);
    renderer->render(kept.world.get());
  }
  ozm_ProfilerAttach(1);
  ozm_ProfilerBeginFrame();
  renderer->render(kept.world.get());
  ozm_ProfilerAttach(0);
  const std::vector<uint8_t> profiled = windowPixels();
  testing::internal::CaptureStdout();
  ozm_ProfilerDump();
  testing::internal::GetCapturedStdout();
  KeptScene fresh = makeKeptScene();
  for (int frame = 1; frame <= kMoves; ++frame) movedWithoutDepthSort(fresh, frame, false);
  renderer->render(fresh.world.get());
  EXPECT_EQ(differences(profiled, windowPixels()), "");
}

// Static frames of the kept scene where one quad (the parameter) has no
// colours of its own and is drawn with the default colour: it feeds one
// array, the others two. For one of the quads that is the batch drawn in
// full before the others' kept calls, which leaves the colour array
// disabled: the first of those calls must enable it again. Every frame
// draws what the first, drawn batch by batch, drew.
class RendererKeptAfterAColourlessQuad : public Renderer, public testing::WithParamInterface<int> {};

TEST_P(RendererKeptAfterAColourlessQuad, DrawsWhatTheFirstFrameDrew) {
  KeptScene scene = makeKeptScene();
  scene.quads[size_t(GetParam())]->vertices->setColors(nullptr);
  bind();
  renderer->render(scene.world.get());
  const std::vector<uint8_t> first = windowPixels();
  // The second frame makes the kept calls, the later ones draw from them.
  for (int frame = 2; frame <= 4; ++frame) {
    renderer->render(scene.world.get());
    EXPECT_EQ(differences(first, windowPixels()), "") << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Quads, RendererKeptAfterAColourlessQuad, testing::Range(0, kKeptQuads));

// The renderer's camera, which drawing a node and immediate geometry use,
// is the active camera of the world drawn last, frame after frame, also
// when the world's active camera changes back and forth.
TEST_F(Renderer, TakesTheActiveCameraOfEachWorldFrame) {
  KeptScene scene = makeKeptScene();
  const intrusive_ptr<qv::CameraImpl> first = scene.world->getActiveCamera();
  const intrusive_ptr<qv::CameraImpl> second = makeCamera();
  second->setTranslation(1.5f, -0.75f, 0.0f);
  scene.world->addChild(second);
  bind();
  const qv::CameraImpl* const order[] = {first.get(), second.get(), second.get(), first.get(), second.get()};
  for (size_t frame = 0; frame < std::size(order); ++frame) {
    scene.world->setActiveCamera(const_cast<qv::CameraImpl*>(order[frame]));
    renderer->render(scene.world.get());
    EXPECT_EQ(renderer->getCamera(), order[frame]) << "frame " << frame;
  }
}

// ---- the GL table of a frame -------------------------------------------------------------------

// A drawing that starts after the test installed a table of its own: each
// reaches the renderer's steps by another way in.
struct TableFrame {
  const char* name;
  void (*draw)(qv::RendererImpl& renderer, KeptScene& scene);
};

void PrintTo(const TableFrame& frame, std::ostream* out) { *out << frame.name; }

// An appearance whose compositing and polygon modes differ from the kept
// scene's in blending, depth test, culling and winding, so that applying
// them issues calls.
intrusive_ptr<qv::ExteriorImpl> otherModes(const KeptScene& scene) {
  auto app = appearanceWith(scene.app->getShaderProgram(), true);
  auto polygon = makeObject<qv::PolygonSettingsImpl>();
  polygon->setCulling(qv::PolygonSettingsImpl::CULL_NONE);
  polygon->setWinding(qv::PolygonSettingsImpl::WINDING_CW);
  app->setPolygonMode(polygon);
  app->getCompositingMode()->setDepthFunction(GL_ALWAYS);
  return app;
}

const TableFrame kTableFrames[] = {
    {"WorldFrame", [](qv::RendererImpl& r, KeptScene& scene) { r.render(scene.world.get()); }},
    {"NodeFrame", [](qv::RendererImpl& r, KeptScene& scene) { r.render(scene.quads[0].get(), nullptr); }},
    {"ImmediateDraw",
     [](qv::RendererImpl& r, KeptScene& scene) {
       const TestMesh& quad = *scene.quads[0];
       r.render(quad.vertices.get(), quad.indices.get(), otherModes(scene).get(), nullptr, -1);
     }},
    {"ClearAlone", [](qv::RendererImpl& r, KeptScene&) { r.clear(nullptr); }},
    {"StateStepsAfterABind",
     [](qv::RendererImpl& r, KeptScene& scene) {
       qvtest::releaseTargetIfBound(&r);
       r.bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
       const intrusive_ptr<qv::ExteriorImpl> app = otherModes(scene);
       r.prof_getRendererStats()->applyCompositingMode(app->getCompositingMode().get());
       r.prof_getRendererStats()->applyPolygonMode(app->getPolygonMode().get());
     }},
};

class RendererFrameTable : public Renderer, public testing::WithParamInterface<TableFrame> {};

// The renderer keeps the table a frame started with for the frame's steps:
// a table installed between frames is the one the next frame's calls
// reach, whichever way that frame starts.
TEST_P(RendererFrameTable, CallsReachTheTableInstalledBeforeTheFrame) {
  KeptScene scene = makeKeptScene();
  bind();
  // Drawn through the counter, which forwards to the suite's table.
  qvtest::GLCounter earlier;
  renderer->render(scene.world.get());
  const int64_t earlierCalls = earlier.total();
  // The state steps of that frame, too, went through it.
  EXPECT_GT(earlier.calls(&qv::gl::Functions::glDepthFunc), 0);
  EXPECT_GT(earlier.calls(&qv::gl::Functions::glCullFace), 0);
  EXPECT_GT(earlier.calls(&qv::gl::Functions::glDisableVertexAttribArray), 0);
  EXPECT_GT(earlier.calls(&qv::gl::Functions::glUseProgram), 0);
  // The suite's table again, installed over the counter, which stays
  // alive: a call still made through the counter's table counts there.
  qv::gl::ScopedFunctions later(&g_counting);
  const CallCounter before = g_calls;
  GetParam().draw(*renderer, scene);
  EXPECT_EQ(earlier.total(), earlierCalls) << "calls went to the table of the frame before";
  const int stateCalls = g_calls.depth + g_calls.cull + g_calls.blend + g_calls.attribArrays;
  EXPECT_GT(stateCalls, before.depth + before.cull + before.blend + before.attribArrays)
      << "the drawing set no state through the table installed for it";
}

INSTANTIATE_TEST_SUITE_P(Starts, RendererFrameTable, testing::ValuesIn(kTableFrames),
                         [](const testing::TestParamInfo<TableFrame>& info) { return std::string(info.param.name); });

// Frames that draw from the kept records of the frame before, with every
// quad still or every quad moved (without depth sort, so that the walk
// takes only their matrices): after a table was installed between frames,
// every call of the frames after, the draws of the records made again and
// drawn from included, reaches that table and none the one the earlier
// records were drawn through.
class RendererKeptFrameTable : public Renderer, public testing::WithParamInterface<bool> {};

TEST_P(RendererKeptFrameTable, KeptDrawsReachTheTableInstalledBeforeTheFrame) {
  const bool moving = GetParam();
  KeptScene scene = makeKeptScene();
  scene.app->setDepthSortEnable(false);
  const auto place = [&](int frame) {
    if (!moving) return;
    for (int i = 0; i < kKeptQuads; ++i)
      scene.quads[size_t(i)]->setTranslation(float(i) * 1.5f - 5.0f, 0.2f * float(frame), 0.0f);
  };
  bind();
  // The records are made by the third frame and drawn from after it.
  qvtest::GLCounter earlier;
  for (int frame = 0; frame < 5; ++frame) {
    place(frame);
    renderer->render(scene.world.get());
  }
  const int64_t earlierCalls = earlier.total();
  EXPECT_EQ(earlier.calls(&qv::gl::Functions::glDrawArrays), 5 * kKeptQuads);
  qv::gl::ScopedFunctions later(&g_counting);
  const CallCounter before = g_calls;
  for (int frame = 5; frame < 8; ++frame) {
    place(frame);
    renderer->render(scene.world.get());
  }
  EXPECT_EQ(earlier.total(), earlierCalls) << "calls went to the table of the frames before";
  EXPECT_EQ(g_calls.drawCalls - before.drawCalls, 3 * kKeptQuads);
}

INSTANTIATE_TEST_SUITE_P(StillOrMoving, RendererKeptFrameTable, testing::Bool());

// A mesh given a new vertex buffer after frames drawn with the kept state
// draws what a mesh made with that buffer draws, under a program that feeds
// two arrays and under one that feeds one (the parameter).
struct MeshRow {
  intrusive_ptr<qv::SceneImpl> world;
  std::vector<intrusive_ptr<qv::MeshImpl>> meshes;
};

intrusive_ptr<qv::VertexBufferImpl> rowQuad(int quad, float half) {
  return quadVertices(10.0f, {0, 30 * quad, 255, 255}, half);
}

// The kept scene's row, of meshes, each of its own size when `resized`.
MeshRow meshRow(const intrusive_ptr<qv::ExteriorImpl>& app, bool resized) {
  MeshRow row;
  row.world = worldWith({});
  for (int i = 0; i < kKeptQuads; ++i) {
    auto mesh = makeObject<qv::MeshImpl>(1u, 0u);
    mesh->setVertexBuffer(rowQuad(i, resized ? keptSize(i, 0) : 0.5f));
    mesh->setIndexBuffer(0, stripOf4());
    mesh->setExterior(0, app);
    mesh->setTranslation(float(i) * 1.5f - 5.0f, 0.0f, 0.0f);
    row.world->addChild(mesh);
    row.meshes.push_back(mesh);
  }
  return row;
}

class RendererKeptMesh : public Renderer, public testing::WithParamInterface<bool> {};

TEST_P(RendererKeptMesh, GivenANewVertexBufferDrawsWhatAMeshMadeWithItDraws) {
  const bool positionOnly = GetParam();
  auto app = positionOnly ? appearanceWith(makeProgram(kPositionOnlyVertexSource, kOrangeFragmentSource), false)
                          : appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  // The kept row's frames first (see RendererKeptState): three before the
  // change, so that the last of them draws from kept records.
  MeshRow kept = meshRow(app, false);
  bind();
  for (int frame = 0; frame < 3; ++frame) renderer->render(kept.world.get());
  const std::vector<uint8_t> before = windowPixels();
  for (int i = 0; i < kKeptQuads; ++i) kept.meshes[size_t(i)]->setVertexBuffer(rowQuad(i, keptSize(i, 0)));
  std::vector<std::vector<uint8_t>> keptPictures;
  for (int frame = 0; frame < 3; ++frame) {
    renderer->render(kept.world.get());
    keptPictures.push_back(windowPixels());
  }
  MeshRow fresh = meshRow(app, true);
  renderer->render(fresh.world.get());
  const std::vector<uint8_t> made = windowPixels();
  EXPECT_NE(differences(made, before), "") << "the new buffers change the picture";
  for (size_t frame = 0; frame < keptPictures.size(); ++frame)
    EXPECT_EQ(differences(keptPictures[frame], made), "") << "frame " << frame << " after the change";
}

INSTANTIATE_TEST_SUITE_P(TwoArraysOrPositionsOnly, RendererKeptMesh, testing::Bool());

// Programs that the kept scene's appearance takes between runs of frames
// under its own, which feeds positions and colours: programs that feed
// one, three and four arrays per batch, and one that feeds two others,
// positions and texture coordinates, which unlike colours are not
// normalized.
struct FeedProgram {
  const char* name;
  const char* vertexSource;
  const char* fragmentSource;
};

void PrintTo(const FeedProgram& program, std::ostream* out) { *out << program.name; }

const char* const kCoordinatesVertexSource =
    "#pragma QVposition(pos)\n#pragma QVtexcoord0(tc)\n#pragma QVvertexstage(clipspace)\n"
    "varying vec4 v_color;\nvoid main(){ qv_ffunction(); v_color = vec4(tc.x, tc.y, 0.5, 1.0); gl_Position = pos; }\n";

const FeedProgram kFeedPrograms[] = {
    {"PositionsOnly", kPositionOnlyVertexSource, kOrangeFragmentSource},
    {"PositionsAndCoordinates", kCoordinatesVertexSource, kFragmentSource},
    {"ThreeArrays", kThreeArrayVertexSource, kFragmentSource},
    {"FourArrays", kFourArrayVertexSource, kFragmentSource},
};

class RendererKeptFeed : public Renderer, public testing::WithParamInterface<FeedProgram> {};

// The kept calls of a run are made again for each program: four frames
// under another program (the parameter), four under the scene's own and
// four under the other again, each draw what the scene made afresh with
// that program draws. The quads' arrays differ from one another, so that a
// batch fed an array, a location or a flag of the run before shows.
TEST_P(RendererKeptFeed, RecordsOfEachProgramDrawWhatTheSceneMadeAfreshDraws) {
  KeptScene kept = makeKeptScene();
  giveEachQuadArraysOfItsOwn(kept);
  // Without depth keys the frames after the first few draw from records.
  kept.app->setDepthSortEnable(false);
  const intrusive_ptr<qv::ShaderProgramImpl> own = kept.app->getShaderProgram();
  const intrusive_ptr<qv::ShaderProgramImpl> other = makeProgram(GetParam().vertexSource, GetParam().fragmentSource);
  const intrusive_ptr<qv::ShaderProgramImpl> programs[] = {other, own, other};
  // Under a new program the first two frames draw batch by batch (the
  // first makes the feeds, the second finds them held), the third records
  // the calls and the fourth draws from the records.
  constexpr size_t kFrames = 4;
  // The kept scene's frames first (see RendererKeptState).
  bind();
  std::vector<std::vector<uint8_t>> keptPictures;
  for (const intrusive_ptr<qv::ShaderProgramImpl>& program : programs) {
    kept.app->setShaderProgram(program);
    for (size_t frame = 0; frame < kFrames; ++frame) {
      renderer->render(kept.world.get());
      keptPictures.push_back(windowPixels());
    }
  }
  for (size_t run = 0; run < std::size(programs); ++run) {
    KeptScene fresh = makeKeptScene();
    giveEachQuadArraysOfItsOwn(fresh);
    fresh.app->setDepthSortEnable(false);
    fresh.app->setShaderProgram(programs[run]);
    renderer->render(fresh.world.get());
    const std::vector<uint8_t> made = windowPixels();
    for (size_t frame = 0; frame < kFrames; ++frame) {
      EXPECT_EQ(differences(keptPictures[run * kFrames + frame], made), "") << "run " << run << ", frame " << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, RendererKeptFeed, testing::ValuesIn(kFeedPrograms),
                         [](const testing::TestParamInfo<FeedProgram>& info) { return std::string(info.param.name); });

// Changes to how the kept scene's quads are drawn from their index buffers,
// made after frames that drew from kept records. The batch drawn first in
// such a frame draws its one strip from what the walk read of its index
// buffer: each change must reach it as it reaches a scene made afresh and
// drawn with the profiler attached, which takes every batch through every
// step, its draw from the index buffer itself.
struct DrawChange {
  const char* name;
  void (*apply)(KeptScene& scene, qv::RendererImpl& renderer);
};

void PrintTo(const DrawChange& change, std::ostream* out) { *out << change.name; }

const DrawChange kDrawChanges[] = {
    // Listed indices: one triangle of each quad, not a strip any more.
    {"OneTriangleListed",
     [](KeptScene& scene, qv::RendererImpl&) {
       for (const intrusive_ptr<TestMesh>& quad : scene.quads) {
         quad->indices->reset(int32_t(qv::IndexBufferImpl::TRIANGLES), 1, ints({0, 1, 2}));
       }
     }},
    // The strip stays, each draw call is cut to one triangle.
    {"PrimitivesLimitedToOne",
     [](KeptScene&, qv::RendererImpl& renderer) {
       renderer.prof_limitPrimitiveCountInEachGLDrawCall(true);
       renderer.prof_limitPrimitiveCountInEachGLDrawCall_Value(1);
     }},
};

class RendererKeptFirstDraw : public Renderer, public testing::WithParamInterface<DrawChange> {};

TEST_P(RendererKeptFirstDraw, DrawsWhatTheSceneMadeAfreshWithTheChangeDraws) {
  KeptScene kept = makeKeptScene();
  kept.app->setDepthSortEnable(false);
  bind();
  // The kept scene's frames first (see RendererKeptState): the third draws
  // from records.
  for (int frame = 0; frame < 3; ++frame) renderer->render(kept.world.get());
  const std::vector<uint8_t> before = windowPixels();
  GetParam().apply(kept, *renderer);
  std::vector<std::vector<uint8_t>> keptPictures;
  std::vector<int64_t> keptDraws;
  for (int frame = 0; frame < 3; ++frame) {
    qvtest::GLCounter counter;
    renderer->render(kept.world.get());
    keptDraws.push_back(counter.calls(&qv::gl::Functions::glDrawArrays) +
                        counter.calls(&qv::gl::Functions::glDrawElements));
    keptPictures.push_back(windowPixels());
  }
  KeptScene fresh = makeKeptScene();
  fresh.app->setDepthSortEnable(false);
  GetParam().apply(fresh, *renderer);
  qvtest::GLCounter counter;
  ozm_ProfilerAttach(1);
  renderer->render(fresh.world.get());
  ozm_ProfilerAttach(0);
  const int64_t freshDraws =
      counter.calls(&qv::gl::Functions::glDrawArrays) + counter.calls(&qv::gl::Functions::glDrawElements);
  const std::vector<uint8_t> made = windowPixels();
  renderer->prof_limitPrimitiveCountInEachGLDrawCall(false);
  renderer->prof_limitPrimitiveCountInEachGLDrawCall_Value(10);
  EXPECT_NE(differences(made, before), "") << "the change shows in the picture";
  for (size_t frame = 0; frame < keptPictures.size(); ++frame) {
    EXPECT_EQ(differences(keptPictures[frame], made), "") << "frame " << frame << " after the change";
    EXPECT_EQ(keptDraws[frame], freshDraws) << "frame " << frame << " after the change";
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, RendererKeptFirstDraw, testing::ValuesIn(kDrawChanges),
                         [](const testing::TestParamInfo<DrawChange>& info) { return std::string(info.param.name); });

// ---- batches sharing an appearance -------------------------------------------------------------

// A batch whose appearance the batch before it set up takes that set-up as
// it is. Each change below, made between two frames, must still reach the
// picture, also when it is made to the quad drawn second (the parameter
// picks the quad a change of one quad's own is made to), and also after a
// second frame in which nothing changed (the second parameter: the frames
// drawn before the change), whose end lets the next frame keep what it
// read from the buffers while nothing moved the draw-data epoch.
struct SharedAppearanceScene {
  intrusive_ptr<qv::ExteriorImpl> app;
  intrusive_ptr<TestMesh> quads[2];
  intrusive_ptr<qv::SceneImpl> world;
};

struct SharedAppearanceChange {
  const char* name;
  void (*change)(SharedAppearanceScene& scene, int quad);
  // The colours of the changed quad and of the other one afterwards.
  Rgba changed;
  Rgba other;
};

void PrintTo(const SharedAppearanceChange& change, std::ostream* out) { *out << change.name; }

const SharedAppearanceChange kSharedAppearanceChanges[] = {
    {"ProgramReplaced",
     [](SharedAppearanceScene& scene, int) {
       scene.app->setShaderProgram(makeProgram(vertexSource(3),
                                               "precision mediump float;\nvarying vec4 v_color;\n"
                                               "void main(){ gl_FragColor = vec4(1.0, 0.0, 0.0, "
                                               "1.0) + v_color * 0.0; }\n"));
     },
     {255, 0, 0, 255},
     {255, 0, 0, 255}},
    {"ColourWritesTurnedOff",
     [](SharedAppearanceScene& scene, int) { scene.app->getCompositingMode()->setColorWriteEnable(false); },
     {0, 0, 0, 0},
     {0, 0, 0, 0}},
    {"CompositingModeReplaced",
     [](SharedAppearanceScene& scene, int) {
       auto mode = makeObject<qv::CompositingModeImpl>();
       mode->setColorWriteEnable(false);
       scene.app->setCompositingMode(mode);
     },
     {0, 0, 0, 0},
     {0, 0, 0, 0}},
    {"ColoursRewritten",
     [](SharedAppearanceScene& scene, int quad) {
       paint(scene.quads[quad]->vertices->getColors(), {255, 0, 0, 255});
     },
     {255, 0, 0, 255},
     {0, 0, 255, 255}},
    {"ColourArrayReplaced",
     [](SharedAppearanceScene& scene, int quad) {
       scene.quads[quad]->vertices->setColors(colourArray({255, 0, 0, 255}));
     },
     {255, 0, 0, 255},
     {0, 0, 255, 255}},
    {"ColourRecordMadeConstant",
     [](SharedAppearanceScene& scene, int quad) {
       // A colour record without an array is fed the buffer's default
       // colour, opaque white.
       scene.quads[quad]->vertices->setAttribute(text("qv_color"), 1.0f, 0.0f, 0.0f, 1.0f);
     },
     {255, 255, 255, 255},
     {0, 0, 255, 255}},
    {"ColoursResized",
     [](SharedAppearanceScene& scene, int quad) {
       // Zero-filled: black.
       scene.quads[quad]->vertices->getColors()->resize(4, 4, int32_t(GL_UNSIGNED_BYTE));
     },
     {0, 0, 0, 0},
     {0, 0, 255, 255}},
    {"ColoursCopiedFromAnotherArray",
     [](SharedAppearanceScene& scene, int quad) {
       scene.quads[quad]->vertices->getColors()->set(0, 4, colourArray({255, 0, 0, 255}));
     },
     {255, 0, 0, 255},
     {0, 0, 255, 255}},
    {"PositionsReplaced",
     [](SharedAppearanceScene& scene, int quad) {
       // The same quad 20 units higher: out of sight.
       auto positions = makeObject<qv::VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
       std::vector<float> p = {-1, 19, -10, 1, 19, -10, -1, 21, -10, 1, 21, -10};
       positions->set(0, 4, m3g_MemBuffer<float>(p.data(), 12, false));
       scene.quads[quad]->vertices->setPositions(positions, 1.0f, nullptr);
     },
     {0, 0, 0, 0},
     {0, 0, 255, 255}},
    {"ColourRecordMadeConstantOfANewDefaultColour",
     [](SharedAppearanceScene& scene, int quad) {
       scene.quads[quad]->vertices->setAttribute(text("qv_color"), 1.0f, 0.0f, 0.0f, 1.0f);
       scene.quads[quad]->vertices->setDefaultColor(int32_t(0xFF00FF00u));
     },
     {0, 255, 0, 255},
     {0, 0, 255, 255}},
    {"IndicesReset",
     [](SharedAppearanceScene& scene, int quad) {
       // One triangle with no area: nothing is drawn.
       m3g_MemBuffer<int32_t> indices(3);
       for (int i = 0; i < 3; ++i) indices[i] = 0;
       scene.quads[quad]->indices->reset(int32_t(qv::IndexBufferImpl::TRIANGLES), 1, indices);
     },
     {0, 0, 0, 0},
     {0, 0, 255, 255}},
    {"QuadMoved",
     [](SharedAppearanceScene& scene, int quad) { scene.quads[quad]->translate(0.0f, 20.0f, 0.0f); },
     {0, 0, 0, 0},
     {0, 0, 255, 255}},
    {"QuadHidden",
     [](SharedAppearanceScene& scene, int quad) { scene.quads[quad]->setScope(0); },
     {0, 0, 0, 0},
     {0, 0, 255, 255}},
};

class RendererSharedAppearance : public Renderer,
                                 public testing::WithParamInterface<std::tuple<SharedAppearanceChange, int, int>> {};

TEST_P(RendererSharedAppearance, FollowsAChangeBetweenFrames) {
  const SharedAppearanceChange& change = std::get<0>(GetParam());
  const int changed = std::get<1>(GetParam());
  const int framesBefore = std::get<2>(GetParam());
  SharedAppearanceScene scene;
  scene.app = appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  for (int quad = 0; quad < 2; ++quad) {
    scene.quads[quad] = quadMesh(10.0f, {0, 0, 255, 255}, scene.app);
    scene.quads[quad]->vertices = quadVertices(10.0f, {0, 0, 255, 255}, 1.0f);
    scene.quads[quad]->setTranslation(quad == 0 ? -3.0f : 3.0f, 0.0f, 0.0f);
  }
  scene.world = worldWith({scene.quads[0], scene.quads[1]});
  // The quads' centres, about 187 pixels left and right of the window's.
  const int x[2] = {640 - 187, 640 + 187};
  bind();
  for (int frame = 0; frame < framesBefore; ++frame) renderer->render(scene.world.get());
  for (int quad = 0; quad < 2; ++quad) EXPECT_PIXEL_NEAR(qvtest::readPixel(x[quad], 360), 0, 0, 255, 0);
  change.change(scene, changed);
  renderer->render(scene.world.get());
  const Rgba& mine = change.changed;
  const Rgba& other = change.other;
  EXPECT_PIXEL_NEAR(qvtest::readPixel(x[changed], 360), mine.r, mine.g, mine.b, 0);
  EXPECT_PIXEL_NEAR(qvtest::readPixel(x[1 - changed], 360), other.r, other.g, other.b, 0);
}

// An index past the vertices is refused also when it comes to the quad
// drawn second (the parameter picks the quad).
class RendererSharedAppearanceIndices : public Renderer, public testing::WithParamInterface<int> {};

TEST_P(RendererSharedAppearanceIndices, RefusesAnIndexPastTheVerticesBetweenFrames) {
  const int changed = GetParam();
  auto app = appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  std::vector<intrusive_ptr<TestMesh>> quads = {quadMesh(10.0f, {0, 0, 255, 255}, app),
                                                quadMesh(12.0f, {0, 0, 255, 255}, app)};
  auto world = worldWith(quads);
  bind();
  renderer->render(world.get());
  renderer->render(world.get());
  m3g_MemBuffer<int32_t> indices(3);
  indices[0] = 0;
  indices[1] = 1;
  indices[2] = 4;
  quads[size_t(changed)]->indices->reset(int32_t(qv::IndexBufferImpl::TRIANGLES), 1, indices);
  EXPECT_QV_THROW(renderer->render(world.get()), KW_OZM_EXCEPTION_ILLEGAL_STATE, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Quad, RendererSharedAppearanceIndices, testing::Values(0, 1));

INSTANTIATE_TEST_SUITE_P(Changes, RendererSharedAppearance,
                         testing::Combine(testing::ValuesIn(kSharedAppearanceChanges), testing::Values(0, 1),
                                          testing::Values(1, 2)),
                         [](const testing::TestParamInfo<std::tuple<SharedAppearanceChange, int, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "OnQuad" +
                                  std::to_string(std::get<1>(info.param)) + "After" +
                                  std::to_string(std::get<2>(info.param)) + "Frames";
                         });

// Colours written while a quad is hidden, followed by a frame in which
// nothing changed, reach the picture when the quad shows again: the feed
// found stale while it was hidden is not taken up again.
TEST_F(Renderer, ColoursWrittenWhileHiddenShowWithTheQuad) {
  auto app = appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  std::vector<intrusive_ptr<TestMesh>> quads = {quadMesh(10.0f, {0, 0, 255, 255}, app),
                                                quadMesh(10.0f, {0, 0, 255, 255}, app)};
  for (auto& quad : quads) quad->vertices = quadVertices(10.0f, {0, 0, 255, 255}, 1.0f);
  quads[0]->setTranslation(-3.0f, 0.0f, 0.0f);
  quads[1]->setTranslation(3.0f, 0.0f, 0.0f);
  auto world = worldWith(quads);
  const int x = 640 + 187;
  bind();
  renderer->render(world.get());
  renderer->render(world.get());
  quads[1]->setScope(0);
  renderer->render(world.get());
  paint(quads[1]->vertices->getColors(), {255, 0, 0, 255});
  renderer->render(world.get());
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(qvtest::readPixel(x, 360), 0, 0, 0, 0);
  quads[1]->setScope(-1);
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(qvtest::readPixel(x, 360), 255, 0, 0, 0);
}

// A mesh whose preparation for the draw rewrites its colours red when
// asked to.
class RecolouringMesh : public TestMesh {
 public:
  bool preparesDraw() const override { return true; }
  int32_t prepareDraw() override {
    if (recolour) {
      paint(vertices->getColors(), {255, 0, 0, 255});
      recolour = false;
    }
    return 1;
  }
  bool recolour = false;
};

// A preparation that changes vertices after frames in which nothing
// changed reaches the frame it runs in, also for the quad drawn second.
TEST_F(Renderer, ColoursWrittenByAPreparationShowInItsFrame) {
  auto app = appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  auto recoloured = makeObject<RecolouringMesh>();
  recoloured->vertices = quadVertices(10.0f, {0, 0, 255, 255}, 1.0f);
  recoloured->indices = stripOf4();
  recoloured->appearance = app;
  std::vector<intrusive_ptr<TestMesh>> quads = {quadMesh(10.0f, {0, 0, 255, 255}, app), recoloured};
  quads[0]->vertices = quadVertices(10.0f, {0, 0, 255, 255}, 1.0f);
  quads[0]->setTranslation(-3.0f, 0.0f, 0.0f);
  quads[1]->setTranslation(3.0f, 0.0f, 0.0f);
  auto world = worldWith(quads);
  const int x = 640 + 187;
  bind();
  renderer->render(world.get());
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(qvtest::readPixel(x, 360), 0, 0, 255, 0);
  recoloured->recolour = true;
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(qvtest::readPixel(x, 360), 255, 0, 0, 0);
}

// A colour record without an array is fed its buffer's default colour; a
// new default colour reaches the frame after frames in which nothing
// changed.
TEST_F(Renderer, NewDefaultColourReachesTheFrameAfterSteadyFrames) {
  auto app = appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  auto quad = quadMesh(10.0f, {0, 0, 255, 255}, app);
  quad->vertices->setColors(nullptr);
  auto world = worldWith({quad});
  bind();
  renderer->render(world.get());
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 255, 255, 0);
  quad->vertices->setDefaultColor(int32_t(0xFFFF0000u));
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
}

// A batch keeps its mapping from program attributes to vertex-buffer
// records while the program stays. A program put in its place lists other
// attributes under the same count and GL generation: the mapping is made
// anew, and the normals, not the colours, feed the new program.
TEST_F(Renderer, AttributesFollowAProgramWithOtherAttributes) {
  auto app = appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  auto quad = quadMesh(10.0f, {255, 0, 0, 255}, app);
  auto normals = makeObject<qv::VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
  const float n[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  normals->set(0, 4, m3g_MemBuffer<float>(const_cast<float*>(n), 12, false));
  quad->vertices->setNormals(normals);
  auto world = worldWith({quad});
  bind();
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
  app->setShaderProgram(
      makeProgram("#pragma QVposition(pos)\n#pragma QVnormal(nrm)\n#pragma QVvertexstage(clipspace)\n"
                  "varying vec4 v_color;\n"
                  "void main(){ qv_ffunction(); v_color = vec4(nrm, 1.0); gl_Position = pos; }\n",
                  kFragmentSource));
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 0, 255, 0);
}

// ---- profiler points ----------------------------------------------------------------------------

// The hits in the current frame of the point named `name` in a profiler
// dump (a line: depth, name, frame time, frame hits, total time, total
// hits, average); -1 when the point is not listed.
int frameHits(const std::string& dump, const std::string& name) {
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (words.size() < 7) continue;
    std::string listed = words[1];
    for (size_t i = 2; i + 5 < words.size(); ++i) listed += " " + words[i];
    if (listed == name) return std::stoi(words[words.size() - 4]);
  }
  return -1;
}

// With a profiler attached every batch passes each of its points, also a
// batch that shares the appearance of the batch before it (whose set-up
// goes without its points while no profiler is attached).
TEST_F(Renderer, ProfiledFramePassesEveryPointForEveryBatch) {
  auto app = appearanceWith(makeProgram(vertexSource(), kFragmentSource), false);
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, app), quadMesh(12.0f, {0, 0, 255, 255}, app),
                          quadMesh(14.0f, {0, 255, 0, 255}, app)});
  bind();
  renderer->render(world.get());
  ozm_ProfilerAttach(1);
  ozm_ProfilerBeginFrame();
  renderer->render(world.get());
  ozm_ProfilerAttach(0);
  testing::internal::CaptureStdout();
  ozm_ProfilerDump();
  const std::string dump = testing::internal::GetCapturedStdout();
  for (const char* point : {"qv.render_batch", "qv.applyBatch", "qv.applyShaderAppearance",
                            "qv.applyShaderAppearance.CMPM", "qv.getShaderProgram", "qv.applyShaderAppearance.attribs",
                            "qv.applyShaderAppearance.uniforms", "qv.drawIndexBuffer"}) {
    EXPECT_EQ(frameHits(dump, point), 3) << point << "\n" << dump;
  }
  // Positions and colours of each quad.
  EXPECT_EQ(frameHits(dump, "qv.VertexBufferImpl.bindStandardAttribute"), 6) << dump;
  EXPECT_EQ(frameHits(dump, "qv.render(cache, cam)"), 1) << dump;
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
}

// ---- the context ------------------------------------------------------------------------------

// The adaptation skips the switch to the renderer's context while the
// calling thread has it current, which it knows without asking EGL. A
// thread that never had it must still ask: here EGL refuses (the context is
// current on the main thread) and the refusal is logged, and the main
// thread's frames draw on.
TEST_F(Renderer, ThreadWithoutTheContextAsksForIt) {
  auto program = makeProgram(vertexSource(), kFragmentSource);
  auto world = worldWith({quadMesh(10.0f, {0, 255, 0, 255}, appearanceWith(program, false))});
  bind();
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
  std::string said;
  {
    qvtest::CapturedLog log;
    std::thread([] { kw_hal_m3g_OpenGLES_selectContext(nullptr); }).join();
    said = log.read();
  }
  EXPECT_EQ(qvtest::occurrences(said, "eglMakeCurrent"), 1) << said;
  renderer->render(world.get());
  EXPECT_PIXEL_NEAR(centrePixel(), 0, 255, 0, 0);
}

// ---- capabilities -----------------------------------------------------------------------------

TEST_F(Renderer, DestroyingALinkedProgramDeletesItsGLObjects) {
  auto program = makeProgram(vertexSource(7), kFragmentSource);
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false))});
  bind();
  renderer->render(world.get());
  ASSERT_NE(program->getNameGL(), 0);
  const CallCounter before = g_calls;
  world.reset();  // the batch and the appearance let go of the program
  program.reset();
  EXPECT_EQ(g_calls.deletePrograms, before.deletePrograms + 1);
  EXPECT_EQ(g_calls.deleteShaders, before.deleteShaders + 2);
}

TEST_F(Renderer, ProgramOfAnOlderGenerationIsNotDeletedOnDestruction) {
  auto program = makeProgram(vertexSource(8), kFragmentSource);
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(program, false))});
  bind();
  renderer->render(world.get());
  renderer->releaseTarget();
  // After a context loss the old names died with the context.
  renderer->invalidateResources(false);
  const CallCounter before = g_calls;
  world.reset();
  program.reset();
  EXPECT_EQ(g_calls.deletePrograms, before.deletePrograms);
  EXPECT_EQ(g_calls.deleteShaders, before.deleteShaders);
}

// A new GL generation (after a context loss) makes every program anew:
// the next world frame makes the program of its first batch again (linked
// or loaded from the binary cache) under a new name, the old one deleted,
// even where the frame before kept every batch.
TEST_F(Renderer, WorldFrameOfANewGenerationMakesTheFirstBatchsProgramAgain) {
  auto program = makeProgram(vertexSource(9), kFragmentSource);
  auto app = appearanceWith(program, false);
  auto world = worldWith({quadMesh(10.0f, {255, 0, 0, 255}, app), quadMesh(12.0f, {0, 0, 255, 255}, app)});
  bind();
  renderer->render(world.get());
  renderer->render(world.get());
  renderer->releaseTarget();
  renderer->invalidateResources(true);
  const CallCounter before = g_calls;
  bind();
  renderer->render(world.get());
  EXPECT_EQ(g_calls.deletePrograms - before.deletePrograms, 1);
  EXPECT_PIXEL_NEAR(centrePixel(), 255, 0, 0, 0);
  EXPECT_EQ(qv::gl::functions().glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Renderer, CheckGLInfoLogsVersionDepthTexturesAndAttributes) {
  bind();
  testing::internal::CaptureStdout();
  renderer->checkGLInfo();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("GL Version: "), std::string::npos) << out;
  EXPECT_TRUE(out.find("Depth texture supported: yes") != std::string::npos ||
              out.find("Depth texture supported: no") != std::string::npos)
      << out;
  EXPECT_NE(out.find("Max vertex attributes: " + std::to_string(renderer->getMaxVertexAttributes())),
            std::string::npos);
  EXPECT_GE(renderer->getMaxVertexAttributes(), 8);
}

TEST(RendererExtensions, WholeEntriesOnly) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(qv::CheckExtension("GL_OES_depth_texture", "  GL_A GL_OES_depth_texture_cube_map"), 0);
  EXPECT_EQ(qv::CheckExtension("GL_OES_depth_texture", "GL_A  GL_OES_depth_texture GL_B"), 1);
  EXPECT_EQ(qv::CheckExtension("GL_X", ""), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("GL_OES_depth_texture - NOT supported"), std::string::npos);
  EXPECT_NE(out.find("GL_OES_depth_texture - supported"), std::string::npos);
}

// ---- program-binary cache ---------------------------------------------------------------------

std::vector<uint8_t> fetchBlob(qv::RendererImpl& r) {
  const int32_t size = r.getShaderCacheData(nullptr);
  m3g_MemBuffer<uint8_t> buffer(size);
  r.getShaderCacheData(&buffer);
  return std::vector<uint8_t>(buffer.data(), buffer.data() + size);
}

void feedBlob(qv::RendererImpl& r, std::vector<uint8_t> blob) {
  m3g_MemBuffer<uint8_t> buffer(blob.data(), int32_t(blob.size()), false);
  r.setShaderCacheData(&buffer);
}

uint32_t entryCount(const std::vector<uint8_t>& blob) {
  return uint32_t(blob[0]) | uint32_t(blob[1]) << 8 | uint32_t(blob[2]) << 16 | uint32_t(blob[3]) << 24;
}

// The scene both processes draw: three programs of distinct sources.
intrusive_ptr<qv::SceneImpl> cacheScene() {
  return worldWith(
      {quadMesh(10.0f, {255, 0, 0, 255}, appearanceWith(makeProgram(vertexSource(1), kFragmentSource), false)),
       quadMesh(8.0f, {0, 0, 255, 128}, appearanceWith(makeProgram(vertexSource(2), kFragmentSource), true)),
       quadMesh(6.0f, {0, 0, 0, 0}, appearanceWith(makeProgram(vertexSource(3), kFragmentSource), true))});
}
constexpr int kCacheScenePrograms = 3;

TEST_F(Renderer, EmptyCacheBlobAndWrongBufferSize) {
  feedBlob(*renderer, {0x00, 0x00, 0x00, 0x00, 0x1C, 0xDF, 0x44, 0x21});
  EXPECT_EQ(fetchBlob(*renderer), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x1C, 0xDF, 0x44, 0x21}));
  EXPECT_FALSE(renderer->shaderCacheUpdated());
  m3g_MemBuffer<uint8_t> wrong(7);
  EXPECT_QV_THROW(renderer->getShaderCacheData(&wrong), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "Bad buffer size");
}

TEST_F(Renderer, CacheBlobCarriesProgramsToASecondProcess) {
  if (!renderer->isShaderCachingEnabled()) GTEST_SKIP() << "the driver lacks GL_OES_get_program_binary";
  feedBlob(*renderer, {0x00, 0x00, 0x00, 0x00, 0x1C, 0xDF, 0x44, 0x21});
  auto world = cacheScene();
  bind();
  renderer->render(world.get());
  const std::array<int, 4> expected = centrePixel();
  renderer->releaseTarget();
  EXPECT_TRUE(renderer->shaderCacheUpdated());
  const std::vector<uint8_t> blob = fetchBlob(*renderer);
  ASSERT_EQ(entryCount(blob), uint32_t(kCacheScenePrograms));

  const test_scratch::Folder folder("qv_renderer");
  const std::string path = folder.file("shader_cache");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
  }
  // The child draws the same scene from the blob and must not compile.
  // Mesa keeps a few bytes per program loaded from a binary until exit,
  // which the leak checker of sanitizer builds would report as the child's.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 QV_RENDERER_CHILD_BLOB=" + path +
                              " QV_RENDERER_CHILD_PIXEL=" + std::to_string(expected[0]) + "," +
                              std::to_string(expected[1]) + "," + std::to_string(expected[2]) + " '" + g_selfPath +
                              "' --gtest_filter=RendererChild.* 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[512];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST_F(Renderer, FlippedBlobByteLogsChecksumFailureAndRecompiles) {
  if (!renderer->isShaderCachingEnabled()) GTEST_SKIP() << "the driver lacks GL_OES_get_program_binary";
  feedBlob(*renderer, {0x00, 0x00, 0x00, 0x00, 0x1C, 0xDF, 0x44, 0x21});
  auto world = cacheScene();
  bind();
  renderer->render(world.get());
  renderer->releaseTarget();
  std::vector<uint8_t> blob = fetchBlob(*renderer);
  blob[blob.size() / 2] ^= 0x40;
  testing::internal::CaptureStderr();
  feedBlob(*renderer, blob);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Shader cache checksum failed!"), std::string::npos);
  // A new GL generation makes every program be re-created: with an empty
  // cache that means compiling again.
  renderer->invalidateResources(true);
  const int compilesBefore = g_calls.compile;
  bind();
  renderer->render(world.get());
  EXPECT_EQ(g_calls.compile - compilesBefore, 2 * kCacheScenePrograms);
  EXPECT_EQ(entryCount(fetchBlob(*renderer)), uint32_t(kCacheScenePrograms));
}

TEST_F(Renderer, SecondInstanceWarnsAndReplacesTheInstance) {
  // A second renderer destroys the shared context when it goes: done in a
  // child process.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 QV_RENDERER_CHILD_SECOND=1 '" + g_selfPath +
                              "' --gtest_filter=RendererChild.SecondInstance* 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[512];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_NE(output.find("Warning: creating second instance of Renderer..."), std::string::npos) << output;
}

// Runs only as the child process of CacheBlobCarriesProgramsToASecondProcess.
class RendererChild : public Renderer {};

TEST_F(RendererChild, DrawsTheSceneFromTheBlobWithoutCompiling) {
  const char* path = std::getenv("QV_RENDERER_CHILD_BLOB");
  const char* pixel = std::getenv("QV_RENDERER_CHILD_PIXEL");
  if (path == nullptr || pixel == nullptr) GTEST_SKIP() << "child process of the cache test only";
  std::vector<uint8_t> blob = test_support::readBytes(path);
  ASSERT_GE(blob.size(), 8u);
  feedBlob(*renderer, blob);
  EXPECT_FALSE(renderer->shaderCacheUpdated());
  auto world = cacheScene();
  const int compilesBefore = g_calls.compile;
  const int linksBefore = g_calls.link;
  bind();
  renderer->render(world.get());
  EXPECT_EQ(g_calls.compile, compilesBefore);
  EXPECT_EQ(g_calls.link, linksBefore);
  int r = 0, g = 0, b = 0;
  ASSERT_EQ(std::sscanf(pixel, "%d,%d,%d", &r, &g, &b), 3);
  EXPECT_PIXEL_NEAR(centrePixel(), r, g, b, 0);
  EXPECT_FALSE(renderer->shaderCacheUpdated());
}

TEST_F(RendererChild, SecondInstanceReplacesTheFirstInGetInstance) {
  if (std::getenv("QV_RENDERER_CHILD_SECOND") == nullptr) GTEST_SKIP() << "child process only";
  EXPECT_EQ(qv::RendererImpl::getInstance(), renderer.get());
  {
    auto second = makeObject<qv::RendererImpl>();
    EXPECT_EQ(qv::RendererImpl::getInstance(), second.get());
  }
  // The newest one is gone: the instance is empty although the first one
  // lives, so getInstance makes a third.
  qv::RendererImpl* third = qv::RendererImpl::getInstance();
  EXPECT_NE(third, renderer.get());
  EXPECT_NE(third, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  g_selfPath = argv[0];
  char resolved[4096];
  ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (n > 0) {
    resolved[n] = '\0';
    g_selfPath = resolved;
  }
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow(&installCounter));
  return RUN_ALL_TESTS();
}
