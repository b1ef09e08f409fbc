// A frame of a confetti-like particle system of N particles (400 and
// 60000) drawn in the TV window: the engine's system (BM_Engine_*) against
// a CPU particle system (BM_Peer_*) showing the same particles.
//
//   ParticleFrame/N           with real GL under xvfb-run, each frame
//                             waiting for GL to finish (wall time);
//   ParticleFrameOutsideGL/N  the CPU time of the same frames with every GL
//                             entry a no-op.
//
// The engine's frame is what a game does: the system's update() for the
// frame's time and the world drawn by the renderer; the particles move in
// the vertex shader. The peer is a particle system as it is written
// without one that moves them on the GPU: every frame it computes the N
// positions on the CPU from the same spawn data, with the same trajectories
// (the emission period's life test, launch with acceleration and gravity,
// the sideways sway), uploads them with glBufferSubData into its vertex
// buffer and draws the N points with a program of its own (position from
// that buffer, size and colour from buffers written once, the same atlas,
// blended as the engine blends the system). Both draw from the same camera.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#define GLM_FORCE_RADIANS
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "EngineWindow.h"
#include "ps_ConfettiLike.h"
#include "qv_Camera.h"
#include "qv_Scene.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kCameraY = -2.0f;
constexpr float kCameraZ = 20.0f;

// The engine's system in a world of its own, seen by the camera both sides
// use.
struct EngineScene {
  intrusive_ptr<qv::ParticleSystemImpl> system;
  intrusive_ptr<qv::SceneImpl> world;

  explicit EngineScene(uint32_t count) : system(pstest::makeConfetti(count)), world(makeObject<qv::SceneImpl>()) {
    auto camera = makeObject<qv::CameraImpl>();
    camera->setPerspective(60.0f, 1280.0f / 720.0f, 1.0f, 200.0f);
    camera->setTranslation(0.0f, kCameraY, kCameraZ);
    world->addChild(camera);
    world->setActiveCamera(camera);
    world->addChild(system->getMesh());
  }

  void frame(float time) {
    system->update(time);
    bench_support::engineWindow().renderer->render(world.get());
  }
};

const char* const kPeerVertex =
    "uniform mat4 u_viewProjection;\nuniform float u_pixelsPerUnit;\n"
    "attribute vec3 a_position;\nattribute float a_size;\nattribute vec4 a_colour;\n"
    "varying vec4 v_colour;\n"
    "void main(){ gl_Position = u_viewProjection * vec4(a_position, 1.0);\n"
    "  gl_PointSize = a_size * u_pixelsPerUnit / gl_Position.w; v_colour = a_colour; }\n";
const char* const kPeerFragment =
    "precision mediump float;\nuniform sampler2D u_atlas;\nvarying vec4 v_colour;\n"
    "void main(){ gl_FragColor = texture2D(u_atlas, gl_PointCoord) * v_colour; }\n";

GLuint compile(GLenum stage, const char* text) {
  qv::gl::Functions& gl = qv::gl::functions();
  const GLuint shader = gl.glCreateShader(stage);
  gl.glShaderSource(shader, 1, &text, nullptr);
  gl.glCompileShader(shader);
  return shader;
}

// The CPU particle system: the engine system's spawn data, read from its
// CPU copies, the loop that moves the particles, and its GL objects.
struct CpuParticles {
  explicit CpuParticles(uint32_t n) : count(n) {
    intrusive_ptr<qv::ParticleSystemImpl> system = pstest::makeConfetti(n);
    auto* motion = static_cast<qv::MotionCartesianImpl*>(system->info.motionStrategy.get());
    auto* bubble = static_cast<qv::BubbleControllerImpl*>(system->info.controllers[0].get());
    emission = system->info.emissionStrategy->emissionValue;
    location.assign(system->locationData.data(), system->locationData.data() + 4 * n);
    life.assign(system->lifeData.data(), system->lifeData.data() + 2 * n);
    direction.assign(motion->direction.data.data(), motion->direction.data.data() + 3 * n);
    sag.assign(motion->sag.data.data(), motion->sag.data.data() + 3 * n);
    sway.assign(bubble->amplitudeFrequency.data.data(), bubble->amplitudeFrequency.data.data() + 2 * n);
    staging.resize(size_t(3) * n);
    std::vector<float> sizes(n);
    std::vector<uint8_t> colours(size_t(4) * n);
    for (uint32_t i = 0; i < n; ++i) {
      sizes[i] = system->sslData.data()[3 * i];
      colours[4 * i] = uint8_t(255 * (i & 1));
      colours[4 * i + 1] = uint8_t(255 * ((i >> 1) & 1));
      colours[4 * i + 2] = 0;
      colours[4 * i + 3] = 255;
    }
    viewProjection = glm::perspective(glm::radians(60.0f), 1280.0f / 720.0f, 1.0f, 200.0f) *
                     glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -kCameraY, -kCameraZ));

    qv::gl::Functions& gl = qv::gl::functions();
    program = gl.glCreateProgram();
    gl.glAttachShader(program, compile(GL_VERTEX_SHADER, kPeerVertex));
    gl.glAttachShader(program, compile(GL_FRAGMENT_SHADER, kPeerFragment));
    gl.glLinkProgram(program);
    viewProjectionAt = gl.glGetUniformLocation(program, "u_viewProjection");
    pixelsPerUnitAt = gl.glGetUniformLocation(program, "u_pixelsPerUnit");
    atlasAt = gl.glGetUniformLocation(program, "u_atlas");
    positionAt = GLuint(gl.glGetAttribLocation(program, "a_position"));
    sizeAt = GLuint(gl.glGetAttribLocation(program, "a_size"));
    colourAt = GLuint(gl.glGetAttribLocation(program, "a_colour"));
    GLuint buffers[3];
    gl.glGenBuffers(3, buffers);
    positions = buffers[0];
    sizeBuffer = buffers[1];
    colourBuffer = buffers[2];
    gl.glBindBuffer(GL_ARRAY_BUFFER, positions);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(staging.size() * sizeof(float)), nullptr, GL_DYNAMIC_DRAW);
    gl.glBindBuffer(GL_ARRAY_BUFFER, sizeBuffer);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizes.size() * sizeof(float)), sizes.data(), GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ARRAY_BUFFER, colourBuffer);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(colours.size()), colours.data(), GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glGenTextures(1, &atlas);
    gl.glBindTexture(GL_TEXTURE_2D, atlas);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pstest::kConfettiAtlasTexels);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }

  // The particles' positions at `time`, then the upload and the draw.
  void frame(float time) {
    float* out = staging.data();
    for (uint32_t i = 0; i < count; ++i) {
      float age = time - life[2 * i];
      float span = life[2 * i + 1];
      float startTime = 0.0f;
      if (emission > 0.0f) {
        float period = std::ceil(span / emission) * emission;
        startTime = std::floor(age / period) * period;
      }
      float t = age - startTime;
      float* p = out + 3 * i;
      if (t >= 0.0f && t <= span) {
        const float* d = &direction[3 * i];
        float speed = sag[3 * i];
        float acceleration = sag[3 * i + 1];
        float gravity = sag[3 * i + 2];
        float half = 0.5f * t * t;
        p[0] = location[4 * i] + d[0] * speed * t + d[0] * acceleration * half +
               sway[2 * i] * std::sin(time * sway[2 * i + 1]);
        p[1] = location[4 * i + 1] + d[1] * speed * t + (d[1] * acceleration - gravity) * half;
        p[2] = location[4 * i + 2] + d[2] * speed * t + d[2] * acceleration * half;
      } else {
        // Hidden: parked far behind the camera.
        p[0] = p[1] = 0.0f;
        p[2] = 1.0e6f;
      }
    }
    qv::gl::Functions& gl = qv::gl::functions();
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    gl.glUseProgram(program);
    gl.glUniformMatrix4fv(viewProjectionAt, 1, GL_FALSE, glm::value_ptr(viewProjection));
    gl.glUniform1fv(pixelsPerUnitAt, 1, &pixelsPerUnit);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, atlas);
    const GLint unit = 0;
    gl.glUniform1iv(atlasAt, 1, &unit);
    gl.glBindBuffer(GL_ARRAY_BUFFER, positions);
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(staging.size() * sizeof(float)), staging.data());
    gl.glVertexAttribPointer(positionAt, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl.glEnableVertexAttribArray(positionAt);
    gl.glBindBuffer(GL_ARRAY_BUFFER, sizeBuffer);
    gl.glVertexAttribPointer(sizeAt, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl.glEnableVertexAttribArray(sizeAt);
    gl.glBindBuffer(GL_ARRAY_BUFFER, colourBuffer);
    gl.glVertexAttribPointer(colourAt, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
    gl.glEnableVertexAttribArray(colourAt);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glDrawArrays(GL_POINTS, 0, GLsizei(count));
    gl.glDisableVertexAttribArray(positionAt);
    gl.glDisableVertexAttribArray(sizeAt);
    gl.glDisableVertexAttribArray(colourAt);
  }

  uint32_t count;
  float emission = 0.0f;
  std::vector<float> location, life, direction, sag, sway, staging;
  glm::mat4 viewProjection;
  // A point's size in pixels is its size times this over its depth, as
  // the engine's system scales it (its size scale, 1).
  const float pixelsPerUnit = 1.0f;
  GLuint program = 0;
  GLint viewProjectionAt = -1;
  GLint pixelsPerUnitAt = -1;
  GLint atlasAt = -1;
  GLuint positionAt = 0;
  GLuint sizeAt = 0;
  GLuint colourAt = 0;
  GLuint positions = 0;
  GLuint sizeBuffer = 0;
  GLuint colourBuffer = 0;
  GLuint atlas = 0;
};

// Frames at a new time each, 100 s into the effect; with real GL each one
// waits for GL to finish. The first frame (program links, uploads) is
// drawn before the measured ones.
template <class Drawer>
void frames(benchmark::State& state, Drawer& drawer, bool withGL) {
  float time = 100.0f;
  drawer.frame(time);
  qv::gl::functions().glFinish();
  if (withGL) {
    for (auto _ : state) {
      time += kFrame;
      drawer.frame(time);
      qv::gl::functions().glFinish();
    }
  } else {
    qv::gl::ScopedFunctions noGL(const_cast<qv::gl::Functions*>(&qv::gl::noGLFunctions()));
    for (auto _ : state) {
      time += kFrame;
      drawer.frame(time);
    }
  }
}

void BM_Engine_ParticleFrame(benchmark::State& state) {
  bench_support::engineWindow();
  EngineScene scene(uint32_t(state.range(0)));
  frames(state, scene, true);
}
void BM_Peer_ParticleFrame(benchmark::State& state) {
  bench_support::engineWindow();
  CpuParticles particles(uint32_t(state.range(0)));
  frames(state, particles, true);
}
void BM_Engine_ParticleFrameOutsideGL(benchmark::State& state) {
  bench_support::engineWindow();
  EngineScene scene(uint32_t(state.range(0)));
  frames(state, scene, false);
}
void BM_Peer_ParticleFrameOutsideGL(benchmark::State& state) {
  bench_support::engineWindow();
  CpuParticles particles(uint32_t(state.range(0)));
  frames(state, particles, false);
}

BENCHMARK(BM_Engine_ParticleFrame)->Arg(400)->Arg(60000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Peer_ParticleFrame)->Arg(400)->Arg(60000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Engine_ParticleFrameOutsideGL)->Arg(400)->Arg(60000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_ParticleFrameOutsideGL)->Arg(400)->Arg(60000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
