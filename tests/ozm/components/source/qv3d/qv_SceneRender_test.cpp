// Scene files written by the scene writer, loaded through the storage's
// getScene and drawn by the renderer into the 1280 x 720 TV window: the
// appearance has no program of its own, so the generated fixed-pipeline
// program draws it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PngPixels.h"
#include "ScratchFolder.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_SceneFormat.h"
#include "qv_SceneWriter.h"
#include "qv_Storage.h"
#include "qv_TestWindow.h"
#include "zelb.h"

namespace {

using boost::intrusive_ptr;
using qvtool::Bytes;
using qvtool::SceneWriter;

using qvtest::TestWindow;

// A world of a perspective camera 5 units in front of a triangle around
// the origin whose vertices carry no colours, so it is drawn in the vertex
// buffer's default colour (200,40,40,255), and a background of (0,0,64,255).
// Every object but the world is referenced. The background is always a
// version-1 record: the extended one clears depth to 0, where every
// fragment fails the depth test.
SceneWriter triangleWorld(uint16_t version) {
  SceneWriter w;
  const uint8_t blue[4] = {0, 0, 64, 255};
  const float cameraAt[3] = {0.0f, 0.0f, 5.0f};
  uint32_t camera = w.perspectiveCamera(version, 60.0f, 1280.0f / 720.0f, 0.1f, 100.0f, cameraAt);
  uint32_t background = w.background(1, blue);
  SceneWriter::VertexArray positions;
  positions.values = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  SceneWriter::VertexBuffer buffer;
  buffer.positions = w.vertexArray(version, positions);
  const uint8_t red[4] = {200, 40, 40, 255};
  for (int i = 0; i < 4; ++i) buffer.defaultColor[i] = red[i];
  uint32_t vertices = w.vertexBuffer(version, buffer);
  uint32_t indices = version == qv::sceneformat::kExtendedObjectVersion ? w.indexBuffer({0, 1, 2})
                                                                        : w.triangleStrips(version, {0, 1, 2}, {3});
  uint32_t appearance = w.appearance(version, SceneWriter::Appearance());
  uint32_t mesh = w.mesh(version, vertices, {indices}, {appearance});
  w.world(version, {mesh}, camera, background);
  return w;
}

struct Layout {
  const char* name;
  int32_t fileVersion;
  uint16_t objectVersion;
  bool qv3d;
  bool compress;
};

class SceneRender : public testing::TestWithParam<Layout> {
 protected:
  static std::array<int, 4> pixel(int x, int y) {
    uint8_t p[4] = {};
    qv::gl::functions().glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_P(SceneRender, TriangleAtTheCentreBackgroundInTheCorners) {
  const Layout layout = GetParam();
  qvtool::FileOptions options;
  options.fileVersion = layout.fileVersion;
  options.qv3dIdentifier = layout.qv3d;
  options.compress = layout.compress;
  Bytes bytes = triangleWorld(layout.objectVersion).write(options);
  const test_scratch::Folder folder("qv_scene_render");
  std::string path = folder.file(std::string(layout.name) + ".qv");
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);

  intrusive_ptr<qv::SceneImpl> world = qv::StorageImpl::instance()->getScene(path.c_str());
  ASSERT_TRUE(world);
  TestWindow::theRenderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
  TestWindow::theRenderer->render(world.get());
  const std::array<int, 4> centre = pixel(640, 360);
  const std::array<std::array<int, 4>, 4> corners = {pixel(0, 0), pixel(1279, 0), pixel(0, 719), pixel(1279, 719)};
  TestWindow::theRenderer->releaseTarget();

  EXPECT_EQ(centre[0], 200);
  EXPECT_EQ(centre[1], 40);
  EXPECT_EQ(centre[2], 40);
  for (const auto& c : corners) {
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 64);
  }
}

std::string layoutName(const testing::TestParamInfo<Layout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Files, SceneRender,
    testing::Values(Layout{"V1M3GPlain", 1, 1, false, false}, Layout{"V1QV3DCompressed", 1, 1, true, true},
                    Layout{"V1M3GCompressed", 1, 1, false, true}, Layout{"V3QV3DPlain", 3, 1, true, false},
                    Layout{"V3M3GCompressed", 3, 1, false, true}, Layout{"V3QV3DCompressedExtended", 3, 2, true, true},
                    Layout{"V3M3GPlainExtended", 3, 2, false, false}),
    layoutName);

// A square around the origin showing an embedded 2 x 2 image through a
// NEAREST texture that replaces the colour: each quarter of the square is
// one texel, exactly. Texture coordinate t = 0 is the image's top row.
TEST_F(SceneRender, EmbeddedTwoByTwoImageShowsItsFourTexelsExactly) {
  SceneWriter w;
  const uint8_t blue[4] = {0, 0, 64, 255};
  const float cameraAt[3] = {0.0f, 0.0f, 5.0f};
  uint32_t camera = w.perspectiveCamera(1, 60.0f, 1280.0f / 720.0f, 0.1f, 100.0f, cameraAt);
  uint32_t background = w.background(1, blue);
  SceneWriter::Image image;
  image.format = 99;
  image.width = 2;
  image.height = 2;
  image.pixels = {250, 10, 20, 30, 240, 40, 50, 60, 230, 200, 190, 70};
  SceneWriter::Texture texture;
  texture.image = w.image2D(1, image);
  texture.blending = 228;  // REPLACE
  texture.levelFilter = 208;
  texture.imageFilter = 210;
  texture.wrapS = 240;
  texture.wrapT = 240;
  SceneWriter::Appearance appearance;
  appearance.textures = {w.texture2D(1, texture)};
  SceneWriter::VertexArray positions;
  positions.values = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  SceneWriter::VertexArray coords;
  coords.componentCount = 2;
  coords.values = {0, 1, 1, 1, 0, 0, 1, 0};
  SceneWriter::VertexBuffer buffer;
  buffer.positions = w.vertexArray(1, positions);
  buffer.texCoords = w.vertexArray(1, coords);
  uint32_t vertices = w.vertexBuffer(1, buffer);
  uint32_t strip = w.triangleStrips(1, {0, 1, 2, 3}, {4});
  uint32_t mesh = w.mesh(1, vertices, {strip}, {w.appearance(1, appearance)});
  w.world(1, {mesh}, camera, background);
  qvtool::FileOptions options;
  Bytes bytes = w.write(options);
  const test_scratch::Folder folder("qv_scene_render");
  std::string path = folder.file("texels.qv");
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  intrusive_ptr<qv::SceneImpl> world = qv::StorageImpl::instance()->getScene(path.c_str());
  ASSERT_TRUE(world);

  TestWindow::theRenderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
  TestWindow::theRenderer->render(world.get());
  // The square spans about 250 pixels around the centre; read each
  // quarter 60 pixels from the centre (rows count from the bottom).
  const std::array<int, 4> topLeft = pixel(580, 420), topRight = pixel(700, 420);
  const std::array<int, 4> bottomLeft = pixel(580, 300), bottomRight = pixel(700, 300);
  const std::array<int, 4> corner = pixel(0, 0);
  TestWindow::theRenderer->releaseTarget();

  auto rgb = [](const std::array<int, 4>& p) { return std::array<int, 3>{p[0], p[1], p[2]}; };
  EXPECT_EQ(rgb(topLeft), (std::array<int, 3>{250, 10, 20}));
  EXPECT_EQ(rgb(topRight), (std::array<int, 3>{30, 240, 40}));
  EXPECT_EQ(rgb(bottomLeft), (std::array<int, 3>{50, 60, 230}));
  EXPECT_EQ(rgb(bottomRight), (std::array<int, 3>{200, 190, 70}));
  EXPECT_EQ(rgb(corner), (std::array<int, 3>{0, 0, 64}));
}

#ifdef QV_QVVIEW_PATH
// The viewer program writes what it drew, top row first.
TEST(Qvview, WritesTheDrawnSceneAsAPng) {
  qvtool::FileOptions options;
  options.fileVersion = 3;
  Bytes bytes = triangleWorld(1).write(options);
  const test_scratch::Folder folder("qv_scene_render");
  const std::string scene = folder.file("view.qv");
  const std::string picture = folder.file("view.png");
  FILE* file = std::fopen(scene.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  const std::string command = std::string(QV_QVVIEW_PATH) + " " + scene + " " + picture + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const test_support::PngImage image = test_support::readPng(picture, PNG_FORMAT_RGBA);
  ASSERT_FALSE(image.pixels.empty());
  ASSERT_EQ(image.width, 1280u);
  ASSERT_EQ(image.height, 720u);
  auto at = [&image](unsigned x, unsigned y) {
    const uint8_t* p = image.at(x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(640, 360), (std::array<int, 3>{200, 40, 40}));
  EXPECT_EQ(at(0, 0), (std::array<int, 3>{0, 0, 64}));
  EXPECT_EQ(at(1279, 719), (std::array<int, 3>{0, 0, 64}));
  // The triangle points up: above its apex is background, below its base
  // line (y = -1 in the scene) the base is still triangle.
  EXPECT_EQ(at(640, 200), (std::array<int, 3>{0, 0, 64}));
  EXPECT_EQ(at(640, 470), (std::array<int, 3>{200, 40, 40}));
}

// With a camera name the viewer looks through that camera, and with a time
// it first animates the world to it: here a second camera looks at the
// triangle from the side, and at 1000 ms the triangle has moved away.
TEST(Qvview, LooksThroughTheNamedCameraAtTheGivenTime) {
  const test_scratch::Folder folder("qv_scene_render");
  const std::string description =
      "file version=3 objectversion=2\n"
      "background bg color=0,0,64,255 objectversion=1\n"
      "camera away at=0,0,5 rotate=180,0,1,0\n"
      "camera side at=5,0,0 lookat=0,0,0 up=0,1,0\n"
      "array pos size=2 components=3 values=0,-1,-1,0,-1,1,0,1,0\n"
      "buffer vb positions=pos color=200,40,40,255\n"
      "indices tri values=0,1,2\n"
      "polygon both culling=162\n"
      "appearance app polygon=both\n"
      "mesh triangle buffer=vb indices=tri appearance=app\n"
      "controller clock\n"
      "sequence move times=0,1000 values=0,0,0,0,100,0\n"
      "track moving sequence=move controller=clock property=275\n"
      "group g children=triangle tracks=moving\n"
      "world w camera=away background=bg\n";
  const std::string text = folder.file("scene.txt"), scene = folder.file("scene.qv");
  FILE* file = std::fopen(text.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(description.c_str(), file);
  std::fclose(file);
  ASSERT_EQ(std::system((std::string(QV_QVSCENE_PATH) + " " + text + " " + scene).c_str()), 0);
  auto centre = [&](const std::string& arguments) {
    const std::string picture = folder.file("view.png");
    const std::string command =
        std::string(QV_QVVIEW_PATH) + " " + scene + " " + picture + arguments + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << arguments;
    const test_support::PngImage image = test_support::readPng(picture, PNG_FORMAT_RGBA);
    if (image.pixels.empty()) return std::array<int, 3>{-1, -1, -1};
    const uint8_t* p = image.at(640, 400);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> triangle = {200, 40, 40}, background = {0, 0, 64};
  EXPECT_EQ(centre(""), background);
  EXPECT_EQ(centre(" side"), triangle);
  EXPECT_EQ(centre(" side 0"), triangle);
  EXPECT_EQ(centre(" side 1000"), background);
  EXPECT_NE(std::system((std::string(QV_QVVIEW_PATH) + " " + scene + " " + folder.file("none.png") +
                         " nosuchcamera >/dev/null 2>&1")
                            .c_str()),
            0);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow);
  return RUN_ALL_TESTS();
}
