// Frames of 200 batches through the engine renderer (BM_Engine_*) against
// a bare GL loop (BM_Peer_*) drawing the same quads with the same matrices,
// in the TV window. Run under xvfb-run. The bare loop is what a GL user
// writes for this scene: one program, per quad its model-view-projection
// matrix made with GLM from the camera's projection and the quad's
// translation and kept while the quad does not move, its two attribute
// buffers and its strip. Three frames:
//   MovingFrame   every quad gets a new translation before the frame (the
//                 same arithmetic on both sides: the engine sets it on the
//                 node, the loop stores it and marks the quad moved), so
//                 both remake every matrix: what a game's frame does;
//   Frame         nothing moved: the engine's kept state against the loop's
//                 kept matrices;
//   FrameAfterUnrelatedChange  nothing drawn moved, but one vertex array
//                 that no quad draws was rewritten before the frame (the
//                 loop rewrites an array of its own likewise).
// The CPU time outside GL is measured with the do-nothing GL table
// installed after the programs were linked; the counter gl_calls is the
// number of GL calls of one frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineWindow.h"
#include "qv_Bitmap.h"
#define GLM_FORCE_RADIANS
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "qv_ClassId.h"
#include "qv_GL.h"
#include "qv_GLCounter.h"
#include "qv_Renderer.h"
#include "qv_TestMesh.h"
#include "renderer/qv_RendererInternal.h"
#include "renderer/qv_SceneCache.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

constexpr int kBatches = 200;

using qvtest::TestMesh;

// Runs `frame` once under the counting table and reports its GL calls.
template <class Frame>
void countGLCalls(benchmark::State& state, Frame frame) {
  qvtest::GLCounter counter;
  frame();
  state.counters["gl_calls"] = double(counter.total());
}

ozm_BasicString<char> text(const char* s) { return ozm_BasicString<char>(s, -1); }

const char* const kVertex =
    "#pragma QVposition(pos)\n#pragma QVcolor(col)\n#pragma QVvertexstage(clipspace)\n"
    "varying vec4 v_color;\nvoid main(){ qv_ffunction(); v_color = col; gl_Position = pos; }\n";
const char* const kFragment =
    "precision mediump float;\nvarying vec4 v_color;\nvoid main(){ gl_FragColor = v_color; }\n";

// The translation of a quad in frame `frame`: its place in the grid moved
// sideways by a step that comes round every 64 frames. Both sides compute
// it with this function.
glm::vec3 movedPosition(const glm::vec3& home, uint32_t frame) {
  return glm::vec3(home.x + 0.002f * float(frame & 63u), home.y, home.z);
}

// The four positions a quad is made of.
constexpr float kQuadPositions[12] = {-0.1f, -0.1f, 0, 0.1f, -0.1f, 0, -0.1f, 0.1f, 0, 0.1f, 0.1f, 0};

// The colours the unrelated array is rewritten with in frame `frame`
// (RGBA bytes of four vertices): white, every other frame grey. Written
// as bytes, which marks the array changed, as the writers of colours do.
void unrelatedColours(uint32_t frame, int8_t out[16]) { std::memset(out, (frame & 1u) != 0 ? 0x7F : -1, 16); }

struct Setup {
  intrusive_ptr<qv::RendererImpl> renderer;
  intrusive_ptr<qv::SceneImpl> world;
  intrusive_ptr<qv::ExteriorImpl> appearance;
  std::vector<intrusive_ptr<TestMesh>> meshes;
  std::vector<glm::vec3> homes;
  glm::mat4 projection;
  // Drawn by nothing: the array FrameAfterUnrelatedChange rewrites, as a
  // game rewrites an array of a mesh that is not in the world drawn (a
  // menu's, another view's).
  intrusive_ptr<qv::VertexArrayImpl> unrelated;

  Setup() {
    renderer = bench_support::engineWindow().renderer;
    auto program = makeObject<qv::ShaderProgramImpl>(qv::makeObject<qv::VertexShaderImpl>(text(kVertex)),
                                                     makeObject<qv::FragmentShaderImpl>(text(kFragment)));
    appearance = makeObject<qv::ExteriorImpl>();
    appearance->setShaderProgram(program);
    appearance->setCompositingMode(makeObject<qv::CompositingModeImpl>());
    world = makeObject<qv::SceneImpl>();
    auto camera = makeObject<qv::CameraImpl>();
    camera->setPerspective(60.0f, 1280.0f / 720.0f, 1.0f, 100.0f);
    projection = glm::perspective(glm::radians(60.0f), 1280.0f / 720.0f, 1.0f, 100.0f);
    world->addChild(camera);
    world->setActiveCamera(camera);
    m3g_MemBuffer<int32_t> lengths(1);
    lengths[0] = 4;
    for (int i = 0; i < kBatches; ++i) {
      auto mesh = makeObject<TestMesh>();
      auto positions = makeObject<qv::VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
      positions->set(0, 4, m3g_MemBuffer<float>(const_cast<float*>(kQuadPositions), 12, false));
      auto colours = makeObject<qv::VertexArrayImpl>(4, 4, int32_t(GL_UNSIGNED_BYTE));
      int8_t c[16];
      std::memset(c, int8_t(-1), sizeof c);
      colours->set(0, 4, m3g_MemBuffer<int8_t>(c, 16, false));
      mesh->vertices = makeObject<qv::VertexBufferImpl>();
      mesh->vertices->setPositions(positions, 1.0f, nullptr);
      mesh->vertices->setColors(colours);
      mesh->indices = makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), lengths, 0);
      mesh->appearance = appearance;
      const glm::vec3 home(float(i % 20) * 0.3f - 3.0f, float(i / 20) * 0.3f - 1.5f, -8.0f);
      mesh->setTranslation(home.x, home.y, home.z);
      homes.push_back(home);
      world->addChild(mesh);
      meshes.push_back(mesh);
    }
    unrelated = makeObject<qv::VertexArrayImpl>(4, 4, int32_t(GL_UNSIGNED_BYTE));
    renderer->render(world.get());  // links the program and uploads the buffers
    if (renderer->prof_getRendererStats()->drawCount != kBatches) std::abort();
  }

  // Puts every quad where movedPosition says for the frame.
  void move(uint32_t frame) {
    for (size_t i = 0; i < meshes.size(); ++i) {
      const glm::vec3 p = movedPosition(homes[i], frame);
      meshes[i]->setTranslation(p.x, p.y, p.z);
    }
  }

  void rewriteUnrelated(uint32_t frame) {
    int8_t c[16];
    unrelatedColours(frame, c);
    unrelated->set(0, 4, m3g_MemBuffer<int8_t>(c, 16, false));
  }

  void frame() { renderer->render(world.get()); }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The bare loop. The camera is at the origin of the world, so the view
// matrix is the identity. Each quad keeps its matrix until it moves, as a
// hand-written renderer does; an array of the loop's own stands for the
// unrelated one.
struct BareLoop {
  struct Quad {
    GLuint positions;
    GLuint colours;
    glm::vec3 position;
    bool moved;
    glm::mat4 mvp;
  };
  GLuint program;
  GLint mvp;
  GLint pos;
  GLint col;
  std::vector<Quad> quads;
  int8_t unrelated[16] = {};
  bool unrelatedChanged = false;

  explicit BareLoop(Setup& s) {
    qv::gl::Functions& gl = qv::gl::functions();
    program = GLuint(s.appearance->getShaderProgram()->getNameGL());
    mvp = gl.glGetUniformLocation(program, "qv_ModelViewProjectionMatrix");
    pos = gl.glGetAttribLocation(program, "qv_position");
    col = gl.glGetAttribLocation(program, "qv_color");
    for (size_t i = 0; i < s.meshes.size(); ++i) {
      const TestMesh& mesh = *s.meshes[i];
      quads.push_back({mesh.vertices->getGLBuffer(qv::ATTRIB_POSITION), mesh.vertices->getGLBuffer(qv::ATTRIB_COLOR),
                       s.homes[i], true, glm::mat4(1.0f)});
    }
  }

  void move(uint32_t frame, const Setup& s) {
    for (size_t i = 0; i < quads.size(); ++i) {
      quads[i].position = movedPosition(s.homes[i], frame);
      quads[i].moved = true;
    }
  }

  void rewriteUnrelated(uint32_t frame) {
    unrelatedColours(frame, unrelated);
    unrelatedChanged = true;
    benchmark::DoNotOptimize(unrelated);
  }

  void frame(const Setup& s) {
    qv::gl::Functions& gl = qv::gl::functions();
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glUseProgram(program);
    gl.glEnableVertexAttribArray(GLuint(pos));
    gl.glEnableVertexAttribArray(GLuint(col));
    for (Quad& quad : quads) {
      if (quad.moved) {
        quad.mvp = s.projection * glm::translate(glm::mat4(1.0f), quad.position);
        quad.moved = false;
      }
      gl.glUniformMatrix4fv(mvp, 1, GL_FALSE, glm::value_ptr(quad.mvp));
      gl.glBindBuffer(GL_ARRAY_BUFFER, quad.positions);
      gl.glVertexAttribPointer(GLuint(pos), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
      gl.glBindBuffer(GL_ARRAY_BUFFER, quad.colours);
      gl.glVertexAttribPointer(GLuint(col), 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
      gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
      gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    unrelatedChanged = false;
  }
};

// What happens before each frame of a measured series.
enum class Before { Nothing, Move, UnrelatedChange };

// Times `one` frame after frame: with real GL each frame waits for GL to
// finish, outside GL the calls go to the null table.
template <class Frame>
void timeFrames(benchmark::State& state, bool withGL, Frame& one) {
  if (withGL) {
    for (auto _ : state) {
      one();
      qv::gl::functions().glFinish();
    }
    countGLCalls(state, one);
  } else {
    qv::gl::ScopedFunctions noGL(const_cast<qv::gl::Functions*>(&qv::gl::noGLFunctions()));
    for (auto _ : state) one();
  }
}

// The engine's frames: `before`, then the frame.
void engineFrames(benchmark::State& state, Before before, bool withGL) {
  Setup& s = setup();
  uint32_t frame = 0;
  auto one = [&] {
    ++frame;
    if (before == Before::Move) s.move(frame);
    if (before == Before::UnrelatedChange) s.rewriteUnrelated(frame);
    s.frame();
  };
  timeFrames(state, withGL, one);
  s.move(0);  // home again for the next series
}

void peerFrames(benchmark::State& state, Before before, bool withGL) {
  Setup& s = setup();
  BareLoop loop(s);
  uint32_t frame = 0;
  auto one = [&] {
    ++frame;
    if (before == Before::Move) loop.move(frame, s);
    if (before == Before::UnrelatedChange) loop.rewriteUnrelated(frame);
    loop.frame(s);
  };
  timeFrames(state, withGL, one);
}

void BM_Engine_MovingFrame(benchmark::State& state) { engineFrames(state, Before::Move, true); }
void BM_Peer_MovingFrame(benchmark::State& state) { peerFrames(state, Before::Move, true); }
void BM_Engine_MovingFrameOutsideGL(benchmark::State& state) { engineFrames(state, Before::Move, false); }
void BM_Peer_MovingFrameOutsideGL(benchmark::State& state) { peerFrames(state, Before::Move, false); }
void BM_Engine_Frame(benchmark::State& state) { engineFrames(state, Before::Nothing, true); }
void BM_Peer_Frame(benchmark::State& state) { peerFrames(state, Before::Nothing, true); }
void BM_Engine_FrameOutsideGL(benchmark::State& state) { engineFrames(state, Before::Nothing, false); }
void BM_Peer_FrameOutsideGL(benchmark::State& state) { peerFrames(state, Before::Nothing, false); }
void BM_Engine_FrameAfterUnrelatedChangeOutsideGL(benchmark::State& state) {
  engineFrames(state, Before::UnrelatedChange, false);
}
void BM_Peer_FrameAfterUnrelatedChangeOutsideGL(benchmark::State& state) {
  peerFrames(state, Before::UnrelatedChange, false);
}

// With real GL the frame waits for the GPU: wall time.
BENCHMARK(BM_Engine_MovingFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peer_MovingFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine_MovingFrameOutsideGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_MovingFrameOutsideGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peer_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine_FrameOutsideGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_FrameOutsideGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_FrameAfterUnrelatedChangeOutsideGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_FrameAfterUnrelatedChangeOutsideGL)->Unit(benchmark::kMicrosecond);

// ---- generated fixed-pipeline programs --------------------------------------------------------

// 200 textured, lit quads whose appearances have no program of their own:
// each frame computes every appearance's key and finds its generated
// program; the program is generated and linked in the first frame only.
struct GeneratedSetup {
  intrusive_ptr<qv::SceneImpl> world;
  int32_t programsBuiltAfterFirstFrame = 0;

  GeneratedSetup() {
    Setup& base = setup();
    world = makeObject<qv::SceneImpl>();
    auto camera = makeObject<qv::CameraImpl>();
    camera->setPerspective(60.0f, 1280.0f / 720.0f, 1.0f, 100.0f);
    world->addChild(camera);
    world->setActiveCamera(camera);
    world->addChild(makeObject<qv::LightImpl>());
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 16);
    auto texture = makeObject<qv::Texture2DImpl>(
        makeObject<qv::BitmapImpl>(qv::IImageBase::RGBA, 4, 4, texels.data(), int32_t(texels.size())));
    auto material = makeObject<qv::MaterialImpl>();
    m3g_MemBuffer<int32_t> lengths(1);
    lengths[0] = 4;
    for (int i = 0; i < kBatches; ++i) {
      auto mesh = makeObject<TestMesh>();
      auto positions = makeObject<qv::VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
      float p[12] = {-0.1f, -0.1f, 0, 0.1f, -0.1f, 0, -0.1f, 0.1f, 0, 0.1f, 0.1f, 0};
      positions->set(0, 4, m3g_MemBuffer<float>(p, 12, false));
      auto normals = makeObject<qv::VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
      float n[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
      normals->set(0, 4, m3g_MemBuffer<float>(n, 12, false));
      auto coordinates = makeObject<qv::VertexArrayImpl>(4, 2, int32_t(GL_FLOAT));
      float t[8] = {0, 0, 1, 0, 0, 1, 1, 1};
      coordinates->set(0, 4, m3g_MemBuffer<float>(t, 8, false));
      mesh->vertices = makeObject<qv::VertexBufferImpl>();
      mesh->vertices->setPositions(positions, 1.0f, nullptr);
      mesh->vertices->setNormals(normals);
      mesh->vertices->setTexCoords(0, coordinates, 1.0f, nullptr);
      mesh->indices = makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), lengths, 0);
      // One appearance per quad, as loaded scenes have, sharing components.
      mesh->appearance = makeObject<qv::ExteriorImpl>();
      mesh->appearance->setMaterial(material);
      mesh->appearance->setTexture(0, texture);
      mesh->appearance->setCompositingMode(base.appearance->getCompositingMode());
      mesh->setTranslation(float(i % 20) * 0.3f - 3.0f, float(i / 20) * 0.3f - 1.5f, -8.0f);
      world->addChild(mesh);
    }
    qv::RendererInternal& internal = *base.renderer->prof_getRendererStats();
    base.renderer->render(world.get());  // generates, compiles and links the program
    const int32_t built = internal.emulationProgramsBuilt();
    base.renderer->render(world.get());
    programsBuiltAfterFirstFrame = internal.emulationProgramsBuilt() - built;
  }
};

GeneratedSetup& generatedSetup() {
  static GeneratedSetup s;
  return s;
}

// The engine frame of generated-program batches with real GL.
void BM_GeneratedProgramFrame(benchmark::State& state) {
  Setup& base = setup();
  GeneratedSetup& s = generatedSetup();
  for (auto _ : state) {
    base.renderer->render(s.world.get());
    qv::gl::functions().glFinish();
  }
  state.counters["programsBuiltAfterFirstFrame"] = s.programsBuiltAfterFirstFrame;
}
BENCHMARK(BM_GeneratedProgramFrame)->Unit(benchmark::kMillisecond);

// Its CPU time outside GL: key per appearance, cache lookup, state, uniforms,
// attributes and texture units with every GL entry a no-op.
void BM_GeneratedProgramFrameOutsideGL(benchmark::State& state) {
  Setup& base = setup();
  GeneratedSetup& s = generatedSetup();
  qv::RendererInternal& internal = *base.renderer->prof_getRendererStats();
  const int32_t built = internal.emulationProgramsBuilt();
  {
    qv::gl::ScopedFunctions noGL(const_cast<qv::gl::Functions*>(&qv::gl::noGLFunctions()));
    for (auto _ : state) base.renderer->render(s.world.get());
  }
  state.counters["programsBuiltWhileMeasured"] = internal.emulationProgramsBuilt() - built;
}
BENCHMARK(BM_GeneratedProgramFrameOutsideGL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
