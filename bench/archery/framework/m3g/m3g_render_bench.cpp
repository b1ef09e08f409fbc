// One frame of a 200-mesh world with the GL table doing nothing, so only
// the CPU work outside GL is measured: 200 boxes (each its own vertex
// buffer with positions and normals) in a 20 x 10 grid in front of a
// perspective camera, 10 appearances with materials, one directional light.
// The engine binds, draws the world (camera, clear, the queue walk with
// frustum culling, lights, appearances, arrays, matrices) and releases. The
// peer is a bare GL ES 1 loop issuing the same draws with the same matrices
// the way a program without a scene graph would: the matrices and arrays
// kept ready in plain arrays, the same state calls per appearance and per
// mesh through the same GL table. Two frames:
//   MovingWorld  before the frame every box gets a new translation (the
//                same numbers on both sides), so every matrix the frame
//                draws with is new: what a game's frame does;
//   RenderWorld  nothing moved since the last frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/com_Ref.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"
#include "m3g/m3g_World.h"

namespace {

constexpr int32_t Meshes = 200;
constexpr int32_t Looks = 10;
// A box as one strip of 14 indices over its 8 corners.
const int32_t boxStrip[14] = {3, 2, 6, 7, 4, 2, 0, 3, 1, 6, 5, 4, 1, 0};
const int16_t corners[24] = {-50, -50, 50,  50, -50, 50,  -50, 50, 50,  50, 50, 50,
                             -50, -50, -50, 50, -50, -50, -50, 50, -50, 50, 50, -50};
const int8_t normals[24] = {-73, -73, 73,  73, -73, 73,  -73, 73, 73,  73, 73, 73,
                            -73, -73, -73, 73, -73, -73, -73, 73, -73, 73, 73, -73};

float gridX(int32_t i) { return static_cast<float>(i % 20) - 9.5f; }
float gridY(int32_t i) { return static_cast<float>(i / 20) - 4.5f; }
// A step of -0.075 to 0.075 that differs from frame to frame and from box
// to box, small enough that every box stays in view.
float wobble(int32_t frame, int32_t i) { return 0.01f * static_cast<float>((frame + i) & 15) - 0.075f; }

struct Scene {
  com_Ref<m3g_World> world{new m3g_World()};
  com_Ref<m3g_Camera> camera{new m3g_Camera()};
  com_Ref<m3g_Light> light{new m3g_Light()};
  std::vector<com_Ref<m3g_Mesh>> meshes;
  m3g_Surface surface;

  Scene() {
    camera->setPerspective(60.0f, 16.0f / 9.0f, 0.1f, 100.0f);
    world->addChild(camera.get());
    world->setActiveCamera(camera.get());
    world->addChild(light.get());
    std::vector<com_Ref<m3g_Appearance>> looks;
    for (int32_t k = 0; k < Looks; ++k) {
      com_Ref<m3g_Appearance> look(new m3g_Appearance());
      com_Ref<m3g_Material> material(new m3g_Material());
      material->setColor(m3g_Material::DIFFUSE, static_cast<int32_t>(0xFF000000u | (k * 0x1A0F05u)));
      com_store(&look->material, material.get());
      looks.push_back(look);
    }
    const int32_t length = 14;
    com_Ref<m3g_TriangleStripArray> strip(new m3g_TriangleStripArray(boxStrip, 14, &length, 1));
    for (int32_t i = 0; i < Meshes; ++i) {
      com_Ref<m3g_VertexArray> positions(new m3g_VertexArray(8, 3, 2));
      positions->set(0, 8, corners);
      com_Ref<m3g_VertexArray> directions(new m3g_VertexArray(8, 3, 1));
      directions->set(0, 8, normals);
      com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
      vb->setPositions(positions.get(), 0.01f, nullptr);
      vb->setNormals(directions.get());
      m3g_IndexBuffer* const buffers[1] = {strip.get()};
      m3g_Appearance* const appearances[1] = {looks[static_cast<std::size_t>(i % Looks)].get()};
      com_Ref<m3g_Mesh> mesh(new m3g_Mesh(vb.get(), buffers, 1, appearances, 1));
      mesh->setTranslation(gridX(i), gridY(i), -20.0f);
      mesh->setOrientation(static_cast<float>(i * 7), 0.0f, 1.0f, 0.0f);
      world->addChild(mesh.get());
      meshes.push_back(mesh);
    }
    surface.width = 1280;
    surface.height = 720;
    surface.clipWidth = 1280;
    surface.clipHeight = 720;
  }
};

void engineFrames(benchmark::State& state, bool moving) {
  kwtvGL::uninstallTable();
  Scene scene;
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  int32_t frameNumber = 0;
  for (auto _ : state) {
    if (moving) {
      ++frameNumber;
      for (int32_t i = 0; i < Meshes; ++i)
        scene.meshes[static_cast<std::size_t>(i)]->setTranslation(gridX(i) + wobble(frameNumber, i),
                                                                  gridY(i) + wobble(frameNumber, i + 5), -20.0f);
    }
    renderer->bindTarget(&scene.surface);
    renderer->render(scene.world.get());
    renderer->release();
  }
  if (m3g_Graphics3D::drawCallCount != Meshes) state.SkipWithError("not every mesh was drawn");
  m3g_Graphics3D::shutdown();
}

// What a hand-written GL ES 1 program keeps for the same frame.
struct PeerFrame {
  GLfixed projection[16];
  float view[16];
  float models[Meshes][16];
  GLfixed positions[Meshes][24];
  GLfixed normalArrays[Meshes][24];
  GLfixed diffuse[Looks][4];
  uint16_t indices[14];
};

// The peer's own form of a moved box: its turn is kept in the upper 3 x 3
// of its column-major matrix (the boxes move, they do not turn), and the
// new translation is written into the last column. That is the matrix
// T x R the engine composes from the same translation and orientation, so
// both sides draw with the same matrices.
void peerFrames(benchmark::State& state, bool moving) {
  kwtvGL::uninstallTable();
  Scene scene;
  static PeerFrame frame;
  for (int k = 0; k < 16; ++k) frame.projection[k] = scene.camera->projection[k];
  for (int k = 0; k < 16; ++k) frame.view[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  for (int32_t i = 0; i < Meshes; ++i) {
    m3g_Transform model;
    scene.meshes[static_cast<std::size_t>(i)]->getCompositeTransform(&model);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) frame.models[i][c * 4 + r] = model.m[r * 4 + c];
    for (int k = 0; k < 24; ++k) {
      frame.positions[i][k] = corners[k] * 655;
      frame.normalArrays[i][k] = normals[k] * 516;
    }
  }
  for (int32_t k = 0; k < Looks; ++k)
    for (int c = 0; c < 4; ++c) frame.diffuse[k][c] = 0x10000;
  for (int k = 0; k < 14; ++k) frame.indices[k] = static_cast<uint16_t>(boxStrip[k]);
  static const GLfixed lightColor[4] = {0x10000, 0x10000, 0x10000, 0x10000};
  static const GLfixed black[4] = {0, 0, 0, 0};
  static const GLfixed direction[4] = {0, 0, 0x10000, 0};
  static const GLfixed quad[12] = {-0x10000, -0x10000, 0, 0x10000, -0x10000, 0,
                                   -0x10000, 0x10000,  0, 0x10000, 0x10000,  0};
  int32_t frameNumber = 0;
  for (auto _ : state) {
    if (moving) {
      ++frameNumber;
      for (int32_t i = 0; i < Meshes; ++i) {
        float* model = frame.models[i];
        model[12] = gridX(i) + wobble(frameNumber, i);
        model[13] = gridY(i) + wobble(frameNumber, i + 5);
        model[14] = -20.0f;
      }
    }
    const kwtvGLTable& gl = kwtvGL::gl();
    gl.glViewport(0, 0, 1280, 720);
    // The clear.
    gl.glColorMask(1, 1, 1, 1);
    gl.glDepthFunc(GL_ALWAYS);
    gl.glVertexPointer(3, GL_FIXED, 0, quad);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.glDepthFunc(GL_LEQUAL);
    // Camera and light.
    gl.glDepthRangex(0, 0x10000);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixx(frame.projection);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadMatrixf(frame.view);
    gl.glEnable(GL_LIGHT0);
    gl.glLightxv(GL_LIGHT0, GL_AMBIENT, black);
    gl.glLightxv(GL_LIGHT0, GL_DIFFUSE, lightColor);
    gl.glLightxv(GL_LIGHT0, GL_SPECULAR, lightColor);
    gl.glLightxv(GL_LIGHT0, GL_POSITION, direction);
    for (int32_t k = 0; k < Looks; ++k) {
      gl.glEnable(GL_LIGHTING);
      gl.glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT, lightColor);
      gl.glMaterialxv(GL_FRONT_AND_BACK, GL_EMISSION, black);
      gl.glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
      gl.glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, frame.diffuse[k]);
      for (int32_t i = k; i < Meshes; i += Looks) {
        gl.glVertexPointer(3, GL_FIXED, 0, frame.positions[i]);
        gl.glNormalPointer(GL_FIXED, 0, frame.normalArrays[i]);
        gl.glColor4x(0x10000, 0x10000, 0x10000, 0x10000);
        gl.glPushMatrix();
        gl.glMultMatrixf(frame.models[i]);
        gl.glDrawElements(GL_TRIANGLE_STRIP, 14, GL_UNSIGNED_SHORT, frame.indices);
        gl.glPopMatrix();
      }
    }
    benchmark::DoNotOptimize(frame);
  }
}

// The moving pair comes first: it is the frame a game draws.
void BM_Engine_MovingWorld(benchmark::State& state) { engineFrames(state, true); }
void BM_Peer_MovingWorld(benchmark::State& state) { peerFrames(state, true); }
void BM_Engine_RenderWorld(benchmark::State& state) { engineFrames(state, false); }
void BM_Peer_RenderWorld(benchmark::State& state) { peerFrames(state, false); }
BENCHMARK(BM_Engine_MovingWorld);
BENCHMARK(BM_Peer_MovingWorld);
BENCHMARK(BM_Engine_RenderWorld);
BENCHMARK(BM_Peer_RenderWorld);

}  // namespace

BENCHMARK_MAIN();
