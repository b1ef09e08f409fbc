// The particle frame (the system's update and the world drawn) in the TV
// window (Mesa under Xvfb): frames drawn one after another keep what the
// renderer kept from the frame before (the list, its walk, the batch's
// feed and its program's set-up), and must show what the same system, made
// afresh and drawn once at that frame's time, shows.
//
// The engine's system feeds its program from arrays of its own, which the
// renderer never keeps fed from frame to frame; a shower whose positions,
// colours and sizes the CPU writes into the standard arrays each frame is
// fed from kept GL buffers, and is drawn here the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ps_ConfettiLike.h"
#include "qv_Camera.h"
#include "qv_GL.h"
#include "qv_Mesh.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_TestWindow.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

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

// ---- a shower written by the CPU --------------------------------------------------------

constexpr int32_t kPoints = 48;

const char* const kShowerVertex =
    "#pragma QVposition(pos)\n#pragma QVcolor(col)\n#pragma QVpointsize(size)\n#pragma QVvertexstage(clipspace)\n"
    "varying vec4 v_color;\n"
    "void main(){ qv_ffunction(); v_color = col; gl_PointSize = size; gl_Position = pos; }\n";
const char* const kShowerFragment =
    "precision mediump float;\nvarying vec4 v_color;\nvoid main(){ gl_FragColor = v_color; }\n";

// Where the shower's points stand in frame `frame`, in rows that fall.
std::vector<float> showerPositions(int frame) {
  std::vector<float> xyz;
  for (int32_t i = 0; i < kPoints; ++i) {
    xyz.push_back(-6.0f + 0.25f * float(i) + 0.3f * std::sin(float(i + frame)));
    xyz.push_back(4.0f - 0.5f * float(frame) - 0.125f * float(i % 8));
    xyz.push_back(0.0f);
  }
  return xyz;
}

// The colour of point `i` in shade `shade`, RGBA.
std::vector<int8_t> showerColours(int shade) {
  std::vector<int8_t> rgba;
  for (int32_t i = 0; i < kPoints; ++i) {
    for (int v : {255 - 40 * shade, (60 * i + 30 * shade) % 256, 40 * shade, 255}) rgba.push_back(int8_t(uint8_t(v)));
  }
  return rgba;
}

std::vector<float> pointSizes(float size, int32_t count = kPoints) { return std::vector<float>(size_t(count), size); }

intrusive_ptr<qv::VertexArrayImpl> floatArray(const std::vector<float>& values, int32_t components) {
  auto array = makeObject<qv::VertexArrayImpl>(int32_t(values.size()) / components, components, int32_t(GL_FLOAT));
  array->set(0, array->getVertexCount(),
             m3g_MemBuffer<float>(const_cast<float*>(values.data()), int32_t(values.size()), false));
  return array;
}

intrusive_ptr<qv::VertexArrayImpl> byteArray(const std::vector<int8_t>& values) {
  auto array = makeObject<qv::VertexArrayImpl>(int32_t(values.size()) / 4, 4, int32_t(GL_UNSIGNED_BYTE));
  array->set(0, array->getVertexCount(),
             m3g_MemBuffer<int8_t>(const_cast<int8_t*>(values.data()), int32_t(values.size()), false));
  return array;
}

// The shower's points and, beside them, a second group of points whose
// colours no frame of the shower reads.
struct CpuShower {
  intrusive_ptr<qv::SceneImpl> world = makeObject<qv::SceneImpl>();
  intrusive_ptr<qv::VertexBufferImpl> points = makeObject<qv::VertexBufferImpl>();
  intrusive_ptr<qv::VertexBufferImpl> beside = makeObject<qv::VertexBufferImpl>();

  CpuShower() {
    auto camera = makeObject<qv::CameraImpl>();
    camera->setPerspective(60.0f, float(kWidth) / float(kHeight), 1.0f, 200.0f);
    camera->setTranslation(0.0f, -2.0f, 20.0f);
    world->addChild(camera);
    world->setActiveCamera(camera);
    auto app = makeObject<qv::ExteriorImpl>();
    app->setShaderProgram(qvtest::makeProgram(kShowerVertex, kShowerFragment));
    points->setPositions(floatArray(showerPositions(0), 3), 1.0f, nullptr);
    points->setColors(byteArray(showerColours(0)));
    points->setPointSizes(floatArray(pointSizes(9.0f), 1));
    beside->setPositions(floatArray(std::vector<float>{-8.0f, -6.0f, 0.0f, 8.0f, -6.0f, 0.0f}, 3), 1.0f, nullptr);
    beside->setColors(byteArray(std::vector<int8_t>(8, int8_t(-1))));
    beside->setPointSizes(floatArray(pointSizes(9.0f, 2), 1));
    for (const auto& vb : {points, beside}) {
      auto mesh = makeObject<qv::MeshImpl>(1u, 0u);
      mesh->setVertexBuffer(vb);
      mesh->setIndexBuffer(
          0, makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::POINT_SPRITES), vb->getVertexCount(), 0));
      mesh->setExterior(0, app);
      world->addChild(mesh);
    }
  }

  std::vector<uint8_t> frame() {
    TestWindow::theRenderer->render(world.get());
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    qv::gl::functions().glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
};

// Copied from an array of the frame's positions: a copy marks the array
// changed, as a write of floats into it does not.
void movePoints(CpuShower& shower, int frame) {
  shower.points->getPositions(nullptr)->set(0, kPoints, floatArray(showerPositions(frame), 3));
}

// Floats written into the arrays, which the buffer learns of only when they
// are attached again.
void growPointsInPlace(CpuShower& shower, int frame) {
  std::vector<float> xyz = showerPositions(frame);
  const intrusive_ptr<qv::VertexArrayImpl> positions = shower.points->getPositions(nullptr);
  positions->set(0, kPoints, m3g_MemBuffer<float>(xyz.data(), int32_t(xyz.size()), false));
  shower.points->setPositions(positions, 1.0f, nullptr);
  std::vector<float> sizes = pointSizes(4.0f + 2.0f * float(frame));
  const intrusive_ptr<qv::VertexArrayImpl> sizeArray = shower.points->getPointSizes();
  sizeArray->set(0, kPoints, m3g_MemBuffer<float>(sizes.data(), kPoints, false));
  shower.points->setPointSizes(sizeArray);
}

void recolourPoints(CpuShower& shower, int frame) {
  const std::vector<int8_t> rgba = showerColours(frame);
  shower.points->getColors()->set(0, kPoints,
                                  m3g_MemBuffer<int8_t>(const_cast<int8_t*>(rgba.data()), int32_t(rgba.size()), false));
}

void repaintBeside(CpuShower& shower, int frame) {
  std::vector<int8_t> rgba(8, int8_t(uint8_t(40 * frame)));
  shower.beside->getColors()->set(0, 2, m3g_MemBuffer<int8_t>(rgba.data(), 8, false));
}

struct ShowerChange {
  const char* name;
  // The change made before frame `frame` (1, 2, ...).
  void (*apply)(CpuShower& shower, int frame);
  // Whether the shower's own picture differs from frame to frame.
  bool moves;
};

void PrintTo(const ShowerChange& change, std::ostream* out) { *out << change.name; }

const ShowerChange kShowerChanges[] = {
    {"PointsFall", movePoints, true},
    {"PointsRecoloured", recolourPoints, true},
    {"PointsFallAndAreRecolouredInTurn",
     [](CpuShower& shower, int frame) {
       if (frame % 2 == 1) {
         movePoints(shower, frame);
       } else {
         recolourPoints(shower, frame);
       }
     },
     true},
    // The points stand while another buffer's array is written: their feed
    // holds, and must still show them as they are.
    {"PointsStandWhileAnArrayBesideIsRewritten", repaintBeside, true},
    {"PointsFallOnlyInFramesWhereNothingBesideIsRewritten",
     [](CpuShower& shower, int frame) {
       if (frame % 2 == 1) {
         repaintBeside(shower, frame);
       } else {
         movePoints(shower, frame);
       }
     },
     true},
    // The feed itself changes: new arrays, the old ones let go, between
    // frames where the new ones are written in place.
    {"PointsGivenNewColourArraysInTurnWhileTheyFall",
     [](CpuShower& shower, int frame) {
       if (frame % 2 == 1) shower.points->setColors(byteArray(showerColours(frame)));
       movePoints(shower, frame);
     },
     true},
    {"PointsFallAndGrowWrittenInPlaceAndAttachedAgain", growPointsInPlace, true},
    {"PointsGivenNewSizesAndPositionsInTurn",
     [](CpuShower& shower, int frame) {
       if (frame % 2 == 1) {
         shower.points->setPointSizes(floatArray(pointSizes(4.0f + float(frame)), 1));
       } else {
         shower.points->setPositions(floatArray(showerPositions(frame), 3), 1.0f, nullptr);
       }
     },
     true},
};

class ShowerFrame : public ParticleFrame, public testing::WithParamInterface<ShowerChange> {};

TEST_P(ShowerFrame, EachFrameShowsWhatTheShowerMadeAfreshShows) {
  constexpr int kFrames = 6;
  const ShowerChange& change = GetParam();
  // The kept shower's frames first, one after another, as a game draws them
  // (a shower made in between would move the draw-data epoch).
  CpuShower kept;
  std::vector<std::vector<uint8_t>> keptPictures;
  keptPictures.push_back(kept.frame());
  for (int frame = 1; frame <= kFrames; ++frame) {
    change.apply(kept, frame);
    keptPictures.push_back(kept.frame());
  }
  for (int frame = 1; frame <= kFrames; ++frame) {
    CpuShower fresh;
    for (int made = 1; made <= frame; ++made) change.apply(fresh, made);
    const std::vector<uint8_t> picture = fresh.frame();
    EXPECT_EQ(differingPixels(keptPictures[size_t(frame)], picture), 0) << "frame " << frame;
    EXPECT_GT(litPixels(picture), 1000) << "frame " << frame << ": the shower is drawn";
    if (change.moves) {
      EXPECT_GT(differingPixels(keptPictures[size_t(frame)], keptPictures[size_t(frame) - 1]), 0)
          << "frame " << frame << " shows no change";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ShowerFrame, testing::ValuesIn(kShowerChanges),
                         [](const testing::TestParamInfo<ShowerChange>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow());
  return RUN_ALL_TESTS();
}
