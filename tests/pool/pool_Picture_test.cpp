// The pool picture drawn by the program's own frame into the TV window
// (under Xvfb): the frame loads the generated data inline, a match is put
// into a scripted state, and each update's GL calls are recorded and its
// window picture read back before it is presented.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "FileContents.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "dk_Main.h"
#include "ozm_Error.h"
#include "pool_BallDrawing.h"
#include "pool_GLRecorder.h"
#include "pool_MainFrame.h"
#include "pool_Options.h"
#include "pool_PictureWindow.h"
#include "pool_SteppedClock.h"
#include "qv_Renderer.h"
#include "qv_ViewportCleaner.h"
#include "zelb.h"

namespace pool {
namespace {

using pool_test::GLRecorder;

constexpr float kPi = 3.14159265f;

// The references point into the one frame that PictureWindow keeps for the whole binary, so the
// match, the layers and the shaders carry over from test to test. A test that changes them has to
// put them back or rely on the next SetUp().
class PictureTest : public testing::Test {
 protected:
  MainFrame& frame = *PictureWindow::frame;
  Match& match = PictureWindow::frame->match;
  GLRecorder& gl = *PictureWindow::recorder;

  // One update 20 ms after the previous one.
  void update(uint64_t ms = 20) {
    // The clock counts microseconds, hence the factor 1000. The recorder is cleared before the
    // update, so gl.draws afterwards holds the draws of this update alone.
    PictureWindow::clock.now += ms * 1000;
    gl.clearDraws();
    frame.onUpdate(PictureWindow::target);
  }

  // The display pixel of a ball-space point.
  glm::ivec2 pixelOf(glm::vec2 ball) const {
    // Dividing by w gives coordinates from -1 to 1, which are scaled to the 1280 x 720 window with
    // y turned round, so that row 0 is at the top. Half a pixel is taken off because pixel centres
    // lie at .5: clip x = 0 gives 639.5, rounded to 640.
    const glm::vec4 clip = match.view.convertBallWorldSpaceToClipSpace(TableView::getBallPositionWorldSpace(ball));
    return {int(std::lround((clip.x / clip.w + 1.0f) / 2.0f * 1280.0f - 0.5f)),
            int(std::lround((1.0f - clip.y / clip.w) / 2.0f * 720.0f - 0.5f))};
  }
};

// ---- programs --------------------------------------------------------------------------------

// A shader of given texts, drawn through the picture's rectangle drawer:
// the renderer compiles and links it at its first draw, and refuses it
// there with the engine's shader failure.
class TextShader final : public ShaderBase {
 public:
  TextShader(const char* vertex, const char* fragment) : ShaderBase(nullptr, vertex, fragment) { finishUniforms(); }
};

// Draws one rectangle with the shader into the window and answers its
// program's GL name (0 when the renderer could not make it).
GLuint drawOnce(MainFrame& frame, Shader& shader) {
  qv::RendererImpl& renderer = *frame.renderer;
  renderer.bindTarget(&PictureWindow::target, qv::IRenderer::DEPTH_BUFFER);
  // The draw below throws when the shader does not compile. Releasing in a destructor unbinds the
  // target on that path too, so the next draw can bind it again.
  struct Release {
    qv::RendererImpl& r;
    ~Release() { r.releaseTarget(); }
  } release{renderer};
  frame.picture->drawRectOriented(getPixelPerfectFrame(kCanvasWidth, kCanvasHeight), pixelPerfectRect({0, 0}, {64, 64}),
                                  shader);
  // The program is asked for after the draw, because it is only made during the first draw.
  return GLuint(shader.getExterior()->getShaderProgram()->getNameGL());
}

bool linked(GLuint program) {
  // Starts at 0, so a query that writes nothing reads as not linked.
  GLint status = 0;
  qv::gl::functions().glGetProgramiv(program, GL_LINK_STATUS, &status);
  return program != 0 && status == GL_TRUE;
}

// Each shader is drawn once before its program is checked, since the renderer builds programs on
// first use. The poly shaders get their texture and colour, and the masked one its mask, before
// they are drawn.
TEST_F(PictureTest, AllProgramsCompileAndLinkOnTheGlesDriver) {
  Picture& picture = *frame.picture;
  const float white[4] = {1, 1, 1, 1};
  picture.polyShader.setShaderParams(picture.texture("cue/stick.png"), white[0], white[1], white[2], white[3]);
  picture.polyMaskedShader.setShaderParams(picture.texture("cue/stick.png"), 1, 1, 1, 1);
  picture.polyMaskedShader.setMask(picture.dots[0], 0.5f);
  EXPECT_TRUE(linked(drawOnce(frame, picture.polyShader)));
  EXPECT_TRUE(linked(drawOnce(frame, picture.polyMaskedShader)));
  EXPECT_TRUE(linked(drawOnce(frame, picture.cueShadowShader)));
  EXPECT_TRUE(linked(drawOnce(frame, *picture.ballVisuals[3].shader)));
  EXPECT_TRUE(linked(drawOnce(frame, *picture.ballShadows[3].shader)));
  // The blur quad and the default textured mesh, drawn by a scene layer.
  auto& blur = static_cast<QVSceneLayer&>(*picture.reflectionStack.front());
  // A stack local to the test, so the plain layer does not join the stacks that the picture draws
  // in other tests.
  std::vector<std::unique_ptr<Layer>> stack;
  QVSceneLayer& plain = Picture::addQVSceneLayer(stack);
  auto mesh = createTexturedMesh(picture.texture("table/layer0.png"), nullptr);
  plain.scene->addChild(mesh);
  qv::RendererImpl& renderer = *frame.renderer;
  // Each layer gets the display size before it renders, and a target binding of its own that is
  // released again before the next layer.
  for (QVSceneLayer* layer : {&blur, &plain}) {
    layer->setDisplaySize(1280, 720);
    renderer.bindTarget(&PictureWindow::target, qv::IRenderer::DEPTH_BUFFER);
    layer->render(renderer);
    renderer.releaseTarget();
  }
  EXPECT_TRUE(linked(GLuint(blur.meshes.front()->getExterior(0)->getShaderProgram()->getNameGL())));
  EXPECT_TRUE(linked(GLuint(mesh->getExterior(0)->getShaderProgram()->getNameGL())));
}

// Shows that the check above can fail at all: the broken text lacks an argument after the comma.
// The sound shader drawn afterwards also shows that the renderer still works after the exception.
TEST_F(PictureTest, TheSameCheckRefusesABrokenProgram) {
  TextShader broken(
      g_strVertexShader,
      "precision mediump float;\nvarying vec2 out_texcoord;\nvoid main() { gl_FragColor = vec4(out_texcoord, ; }\n");
  try {
    drawOnce(frame, broken);
    FAIL() << "a fragment stage with a syntax error was linked";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_SHADER) << (e.message() ? e.message() : "");
  }
  TextShader good(g_strVertexShader,
                  "precision mediump float;\nvarying vec2 out_texcoord;\nvoid main() { gl_FragColor = "
                  "vec4(out_texcoord, 0.0, 1.0); }\n");
  EXPECT_NE(drawOnce(frame, good), 0u) << "the check passes what compiles";
}

// ---- a scripted match -------------------------------------------------------------------------

const glm::vec3 kAxes[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};

// The direction of the cube map the ball shader samples at the ball's
// centre, -(R^T z).
glm::vec3 centreDirection(const glm::quat& rotation) {
  // The transpose of a rotation matrix is its inverse, so this turns the view axis back into the
  // ball's own frame. Without rotation the result is (0, 0, -1).
  return -(glm::transpose(glm::mat3_cast(rotation)) * glm::vec3(0, 0, 1));
}

// A rotation that makes the centre sample `direction`.
glm::quat showing(glm::vec3 direction) {
  // Solving -(R^T z) = d for R means that R has to turn -d onto z. For d = (1, 0, 0) that is a
  // quarter turn about +y, which carries (-1, 0, 0) to (0, 0, 1).
  const glm::vec3 from = -glm::normalize(direction);
  const glm::vec3 to(0, 0, 1);
  const float cosine = glm::dot(from, to);
  // When -d points almost exactly away from z, the cross product is too short to give an axis. Any
  // half turn about an axis across z does the job, and x is taken.
  if (cosine < -0.9999f) return glm::angleAxis(kPi, glm::vec3(1, 0, 0));
  const glm::vec3 axis = glm::cross(from, to);
  // Here -d already lies on z, so the axis has no length; normalising it would give NaN, and no
  // turn is needed.
  if (glm::length(axis) < 1e-6f) return glm::quat(1, 0, 0, 0);
  // Rounding can push the cosine slightly beyond 1, where acos returns NaN, hence the clamp.
  return glm::angleAxis(std::acos(std::clamp(cosine, -1.0f, 1.0f)), glm::normalize(axis));
}

// The face and texel (s, t from 0 to 1) GL samples in a direction.
std::pair<int, glm::vec2> cubeTexel(glm::vec3 d) {
  const glm::vec3 a = glm::abs(d);
  int face;
  float sc, tc, ma;
  if (a.x >= a.y && a.x >= a.z) {
    face = d.x > 0 ? 0 : 1;
    sc = d.x > 0 ? -d.z : d.z;
    tc = -d.y;
    ma = a.x;
  } else if (a.y >= a.z) {
    face = d.y > 0 ? 2 : 3;
    sc = d.x;
    tc = d.y > 0 ? d.z : -d.z;
    ma = a.y;
  } else {
    face = d.z > 0 ? 4 : 5;
    sc = d.z > 0 ? d.x : -d.x;
    tc = -d.y;
    ma = a.z;
  }
  return {face, {(sc / ma + 1) / 2, (tc / ma + 1) / 2}};
}

// The ball shader's colour at the centre of ball `ball` at `position` whose
// cube map shows `texel` there: the texel lit by the diffuse light, the
// ambient 0.4 and the specular highlight (the reflection has no weight at
// the centre).
std::array<float, 3> centreShade(glm::vec3 texel, glm::vec2 position) {
  const glm::vec3 light = ballLightDirection(position);
  // At the centre the normal points along z, so -light.z is the cosine of the light's angle, cut
  // off at 0 for light from behind. With light.z = -0.9 the texel is scaled by 0.54 + 0.4 = 0.94,
  // while the highlight adds less than 0.1: a channel of 200 becomes about 188.
  const float diffuse = std::max(-light.z, 0.0f) * 0.6f;
  const float specular = std::pow(std::max(-light.z, 0.0f), 80.0f);
  std::array<float, 3> out;
  for (int k = 0; k < 3; ++k) out[size_t(k)] = std::min(255.0f, texel[k] * (diffuse + 0.4f) + 255.0f * specular);
  return out;
}

// The generated face's colour around a texel (3 x 3 texels: the ball is
// small on screen and is sampled between mip levels).
glm::vec3 faceColour(int ball, int face, glm::vec2 st) {
  char path[64];
  std::snprintf(path, sizeof path, "balls/ball%02d/face%d.png", ball, face);
  const test_support::PngImage image = test_support::readPng(std::string(POOL_DATA_DIR) + "/" + path);
  // Keeping the middle texel between 1 and 126 keeps the whole 3 x 3 block inside the 128 x 128
  // face, also for s or t equal to 0 or 1.
  const int x = std::clamp(int(st.x * 128), 1, 126), y = std::clamp(int(st.y * 128), 1, 126);
  glm::vec3 sum(0);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const uint8_t* p = image.at(unsigned(x + dx), unsigned(y + dy));
      sum += glm::vec3(p[0], p[1], p[2]);
    }
  return sum / 9.0f;
}

// The result is the largest difference of a single channel, not a sum, so the tolerances in the
// tests are in colour steps from 0 to 255.
float difference(std::array<int, 3> a, std::array<float, 3> b) {
  float worst = 0;
  for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(float(a[size_t(k)]) - b[size_t(k)]));
  return worst;
}

float difference(std::array<int, 3> a, std::array<int, 3> b) {
  return difference(a, std::array<float, 3>{float(b[0]), float(b[1]), float(b[2])});
}

class ScriptedMatch : public PictureTest {
 protected:
  // Puts the shared match into a fixed aiming state. The rotations are written after resetGame()
  // and startAiming(), so neither call can undo them.
  void SetUp() override {
    match.resetGame();
    match.startAiming();
    match.shot.cue_angle = 0.4f;
    for (int32_t i = 0; i < kBallCount; ++i) match.physical(i).rotation = rotationFor(i);
    for (auto& layer : frame.picture->mainStack) layer->enabled = true;
    // Tells the frame that a window pass has already taken place, so that the first update of a
    // test draws the reflection targets as well.
    frame.first_render_completed = 1;
  }
  // The layers belong to the shared picture, so a layer that a test switched off, or left off when
  // an ASSERT ended it early, must not stay off for the next test.
  void TearDown() override {
    for (auto& layer : frame.picture->mainStack) layer->enabled = true;
  }

  // The centre of each ball shows a known part of its cube map: the solids'
  // bodies on four faces in turn, the stripes' bands, a plain part of the
  // cue ball.
  static glm::quat rotationFor(int32_t ball) {
    if (ball == 0) return showing({1.0f, 0.5f, 0.3f});
    // Balls 1 to 8 go through +x, -x, +z and -z by their number modulo 4: ball 5 shows -x and ball
    // 8 shows +x. The stripes use +x and -x only.
    if (ball <= 8) return showing(kAxes[ball % 4]);
    return showing(kAxes[ball % 2]);
  }

  // Finds the first layer of the main stack with this type and answers null when there is none.
  // The tests use the result without a check, so they depend on the layer being there.
  template <class T>
  T* layerOf() const {
    for (auto& layer : frame.picture->mainStack)
      if (auto* found = dynamic_cast<T*>(layer.get())) return found;
    return nullptr;
  }

  // The program of ball 0 stands for all sixteen, which works only as long as the ball shaders
  // share one GL program. Ask for it after a draw has built the program.
  GLuint ballProgram() const {
    return GLuint(frame.picture->ballVisuals[0].shader->getExterior()->getShaderProgram()->getNameGL());
  }
  GLuint shadowProgram() const {
    return GLuint(frame.picture->ballShadows[0].shader->getExterior()->getShaderProgram()->getNameGL());
  }
  GLuint polyProgram() const {
    return GLuint(frame.picture->polyShader.getExterior()->getShaderProgram()->getNameGL());
  }
  // Each ball has a cube map of its own, so the texture's GL name tells which ball a draw belongs
  // to.
  GLuint cubeOf(int32_t ball) const {
    return frame.picture->ballVisuals[size_t(ball)].shader->getMainTexture()->getImageBase()->getNameGL();
  }

  // The balls drawn among `draws`, by number, in drawing order.
  std::vector<int32_t> ballsDrawn(const std::vector<pool_test::RecordedDraw>& draws) const {
    std::vector<int32_t> order;
    for (const auto& draw : draws) {
      if (draw.program != ballProgram()) continue;
      // A draw with the ball program but an unknown cube map stays in the list as -1, so it spoils
      // the expected order instead of going unnoticed.
      int32_t found = -1;
      for (int32_t i = 0; i < kBallCount; ++i)
        if (draw.cubeMap == cubeOf(i)) found = i;
      order.push_back(found);
    }
    return order;
  }

  // The shadows drawn, by the ball whose light direction their program had.
  std::vector<int32_t> shadowsDrawn(const std::vector<pool_test::RecordedDraw>& draws) const {
    // Shadows have no texture to tell them apart, so the recorded light_dir uniform is compared
    // with the direction worked out from each ball's position. This needs the balls to be where
    // they were when drawn, and two balls in one place could not be told apart.
    const GLint location = qv::gl::functions().glGetUniformLocation(shadowProgram(), "light_dir");
    std::vector<int32_t> order;
    for (const auto& draw : draws) {
      if (draw.program != shadowProgram()) continue;
      int32_t found = -1;
      const auto value = draw.vec3s.find(location);
      for (int32_t i = 0; value != draw.vec3s.end() && i < kBallCount; ++i) {
        const glm::vec3 light = ballLightDirection(match.physical(i).position);
        if (glm::length(light - glm::vec3(value->second[0], value->second[1], value->second[2])) < 1e-6f) found = i;
      }
      order.push_back(found);
    }
    return order;
  }
};

// Both ends are included, and the numbers run downwards when from is greater than to: range(15, 0)
// gives the sixteen values 15, 14 and so on to 0.
std::vector<int32_t> range(int32_t from, int32_t to) {
  std::vector<int32_t> out;
  for (int32_t i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) out.push_back(i);
  return out;
}

TEST_F(ScriptedMatch, OneAimingFrameDrawsTwoSmallTargetsThenTheWindow) {
  update();
  // The draws in passes: consecutive draws into the same picture (an
  // off-screen target's texture, or the window's framebuffer 0).
  std::vector<std::vector<pool_test::RecordedDraw>> passes;
  std::pair<GLuint, GLuint> current{~0u, ~0u};
  for (const auto& draw : gl.draws) {
    // Framebuffer and texture are compared together, so two targets that use one framebuffer with
    // different textures still count as separate passes.
    const std::pair<GLuint, GLuint> into{draw.framebuffer, draw.colourTexture};
    if (passes.empty() || into != current) passes.emplace_back();
    current = into;
    passes.back().push_back(draw);
  }
  ASSERT_EQ(passes.size(), 3u);
  const auto& first = passes[0];
  const auto& second = passes[1];
  const auto& window = passes[2];
  const Picture& picture = *frame.picture;
  EXPECT_NE(first.front().framebuffer, 0u);
  EXPECT_EQ(first.front().colourTexture, picture.reflectionTargets[0].bitmap->getNameGL());
  EXPECT_NE(second.front().framebuffer, 0u);
  EXPECT_EQ(second.front().colourTexture, picture.reflectionTargets[1].bitmap->getNameGL());
  EXPECT_EQ(window.front().framebuffer, 0u);
  for (const auto* pass : {&first, &second})
    for (const auto& draw : *pass)
      EXPECT_EQ((std::array<GLint, 2>{draw.viewport[2], draw.viewport[3]}), (std::array<GLint, 2>{64, 64}));
  for (const auto& draw : window)
    EXPECT_EQ((std::array<GLint, 2>{draw.viewport[2], draw.viewport[3]}), (std::array<GLint, 2>{1280, 720}));
  // The table, the shadows 0 to 15, the cue's shadow, the balls 15 to 0,
  // the rails and the cue; the second target only blurs the first.
  for (const auto* pass : {&first, &window}) {
    EXPECT_EQ(ballsDrawn(*pass), range(15, 0));
    EXPECT_EQ(shadowsDrawn(*pass), range(0, 15));
    // The start values would let the comparison below pass for a pass without shadows or balls;
    // the two order checks above have already required all sixteen of each.
    size_t lastShadow = 0, firstBall = pass->size();
    for (size_t i = 0; i < pass->size(); ++i) {
      if ((*pass)[i].program == shadowProgram()) lastShadow = i;
      if ((*pass)[i].program == ballProgram()) firstBall = std::min(firstBall, i);
    }
    EXPECT_LT(lastShadow, firstBall) << "the shadows lie under the balls";
  }
  EXPECT_EQ(second.size(), 1u);
  EXPECT_EQ(gl.windowFrames > 0, true);
}

// Undoes the flag that SetUp() sets. The first update may then draw only into framebuffer 0, and
// the second has to draw off-screen again: sixteen balls plus at least one more draw, hence more
// than 16.
TEST_F(ScriptedMatch, WithoutAnEarlierWindowPassTheFirstFrameDrawsTheWindowOnly) {
  frame.first_render_completed = 0;
  update();
  for (const auto& draw : gl.draws) EXPECT_EQ(draw.framebuffer, 0u);
  EXPECT_EQ(ballsDrawn(gl.draws).size(), 16u);
  update();
  size_t offScreen = 0;
  for (const auto& draw : gl.draws) offScreen += draw.framebuffer != 0 ? 1 : 0;
  EXPECT_GT(offScreen, 16u) << "from the second frame on the reflections precede the window";
}

TEST_F(ScriptedMatch, ADisabledLayerIsSkippedInEveryPass) {
  layerOf<BallsLayer>()->enabled = false;
  update();
  EXPECT_TRUE(ballsDrawn(gl.draws).empty());
  EXPECT_EQ(shadowsDrawn(gl.draws).size(), 32u) << "the shadows in the first target and the window";
}

// Flat pictures are counted by the poly shader's program. With the rules layer off the count has
// to be 0, which proves that the six draws found later, three pictures in two passes, come from
// that layer alone.
TEST_F(ScriptedMatch, TheRulesScreenHidesTheTablePicturesAndShadows) {
  match.state = GameState::Rules;
  auto flatDraws = [&] {
    size_t flat = 0;
    for (const auto& draw : gl.draws) flat += draw.program == polyProgram() ? 1 : 0;
    return flat;
  };
  // The rules screen itself is the only flat picture left.
  frame.picture->rulesLayer->enabled = false;
  update();
  EXPECT_EQ(flatDraws(), 0u) << "no table picture, no cue and nothing of the chalk board";
  EXPECT_TRUE(shadowsDrawn(gl.draws).empty());
  EXPECT_EQ(ballsDrawn(gl.draws).size(), 32u) << "drawn transparent";
  frame.picture->rulesLayer->enabled = true;
  update();
  EXPECT_EQ(flatDraws(), 6u) << "the rules screen's three pictures, in the first target and the window";
}

TEST_F(ScriptedMatch, EachBallsCentreShowsItsFaceColourNotTheCloth) {
  update();
  const std::array<int, 3> cloth = gl.pixel(640, 200);
  for (int32_t i = 0; i < kBallCount; ++i) {
    const glm::vec2 position = match.physical(i).position;
    const auto [face, st] = cubeTexel(centreDirection(match.physical(i).rotation));
    // The expected colour comes from the face's image file and the light formula, not from an
    // earlier picture. Together with the distance of more than 40 from the cloth, this keeps a
    // ball that was not drawn from passing by chance.
    const std::array<float, 3> expected = centreShade(faceColour(i, face, st), position);
    const glm::ivec2 p = pixelOf(position);
    const std::array<int, 3> seen = gl.pixel(p.x, p.y);
    EXPECT_LE(difference(seen, expected), 10.0f)
        << "ball " << i << " at " << p.x << "," << p.y << ": " << seen[0] << " " << seen[1] << " " << seen[2]
        << " expected " << expected[0] << " " << expected[1] << " " << expected[2];
    EXPECT_GT(difference(seen, cloth), 40.0f) << "ball " << i << " shows the cloth";
  }
  // The corner of a ball's square lies outside the sphere: the cloth shows.
  const float radius = match.physics.ballRadius;
  // The point is 0.95 radii away on both axes, about 1.34 radii from the centre, so it lies in the
  // drawn square but outside the ball.
  const glm::ivec2 corner = pixelOf(match.physical(0).position + glm::vec2(0.95f, 0.95f) * radius);
  EXPECT_LE(difference(gl.pixel(corner.x, corner.y), cloth), 12.0f);
}

TEST_F(ScriptedMatch, CubeFacesAreSampledInTheDirectionOfTheRotatedNormal) {
  // Ball 6 gets a cube of six plain colours, then shows each face in turn.
  const std::array<glm::vec3, 6> colours = {glm::vec3(250, 30, 30), {30, 250, 30},  {30, 30, 250},
                                            {250, 250, 30},         {30, 250, 250}, {250, 30, 250}};
  // The faces are plain colours without mipmaps, so neither the exact texel nor the mip level can
  // affect the result; only the choice of the face can.
  auto image = qv::makeObject<qv::ImageCubeImpl>(int32_t(qv::IImageBase::RGB | qv::IImageBase::NO_MIPMAPS), 8);
  for (int f = 0; f < 6; ++f) {
    std::vector<uint8_t> texels(8 * 8 * 3);
    for (size_t k = 0; k < texels.size(); ++k) texels[k] = uint8_t(colours[size_t(f)][int(k % 3)]);
    image->set(qv::ImageCubeImpl::POSITIVE_X + f,
               qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGB | qv::IImageBase::NO_MIPMAPS), 8, 8,
                                              texels.data(), int32_t(texels.size())));
  }
  BallShader& shader = *frame.picture->ballVisuals[6].shader;
  // Holds a reference to the ball's own cube map while the test cube replaces it. It has to be put
  // back at the end, because the shader is shared with the other tests. The loop uses EXPECT, so a
  // wrong colour does not skip that step.
  const boost::intrusive_ptr<qv::TextureImpl> original = shader.getMainTexture();
  shader.setBaseTexture(qv::makeObject<qv::TextureCubeImpl>(image));
  // Lists the axes in the order in which the faces were set, starting from POSITIVE_X, so that
  // axes[f] belongs to colours[f].
  const glm::vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) {
    match.physical(6).rotation = showing(axes[f]);
    update();
    const glm::vec2 position = match.physical(6).position;
    const glm::ivec2 p = pixelOf(position);
    const std::array<float, 3> expected = centreShade(colours[size_t(f)], position);
    EXPECT_LE(difference(gl.pixel(p.x, p.y), expected), 10.0f) << "face " << f;
  }
  shader.setBaseTexture(original);
}

TEST_F(ScriptedMatch, APocketedBallFadesToTheClothWithinAThirdOfASecond) {
  Ball& ball = *match.balls[5];
  match.physical(5).position = {10.0f, -8.0f};
  const glm::ivec2 p = pixelOf({10.0f, -8.0f});
  // The ball is hidden for one update to read the bare cloth at the very pixel where it will fade.
  ball.in_game = false;
  ball.rendered = false;
  update();
  const std::array<int, 3> cloth = gl.pixel(p.x, p.y);
  ball.pocketing = true;
  ball.pocketing_time = 0.0f;
  ball.rendered = true;
  match.physical(5).pocketed = 1;
  float before = 1e9f;
  float elapsed = 0.0f;
  // Takes 17 updates of 20 ms, up to 0.34 s. The colour may only move towards the cloth from one
  // update to the next; the large start value lets the first one pass.
  while (elapsed < 1.0f / 3.0f) {
    update(20);
    elapsed += 0.02f;
    const float now = difference(gl.pixel(p.x, p.y), cloth);
    EXPECT_LE(now, before) << "fading at " << elapsed << " s";
    before = now;
  }
  EXPECT_LE(before, 12.0f) << "after a third of a second the ball is almost gone";
  // One more update ends the fade: the ball clears its pocketing, rendered and pocketed marks and
  // is left out of both passes, so 2 x 15 = 30 balls are drawn.
  update(20);
  EXPECT_LE(difference(gl.pixel(p.x, p.y), cloth), 3.0f);
  EXPECT_FALSE(ball.pocketing);
  EXPECT_FALSE(ball.rendered);
  EXPECT_EQ(match.physical(5).pocketed, 0);
  EXPECT_TRUE(ballsDrawn(gl.draws).size() == 30u) << "fifteen balls in the first target and the window";
}

TEST_F(ScriptedMatch, TheCueLiesAlongTheCueAngleBehindTheCueBall) {
  const glm::vec2 cueBall(-15.0f, 5.0f);
  match.physical(0).position = cueBall;
  const float radius = match.physics.ballRadius;
  for (float angle : {2.5f, -0.6f}) {
    match.shot.cue_angle = angle;
    layerOf<CueLayer>()->enabled = false;
    layerOf<CueShadowLayer>()->enabled = false;
    update();
    // A copy, because the next update overwrites gl.window. Comparing the same scene with and
    // without the cue means that the cloth's own pattern does not matter.
    std::vector<uint8_t> without = gl.window;
    layerOf<CueLayer>()->enabled = true;
    layerOf<CueShadowLayer>()->enabled = true;
    update();
    const glm::vec2 u(std::cos(angle), std::sin(angle));
    const glm::vec2 across(-u.y, u.x);
    auto before = [&](glm::vec2 point) {
      const glm::ivec2 p = pixelOf(point);
      // The recorded window has four bytes per pixel and starts with the bottom row, so the row
      // counted from the top is turned round.
      const uint8_t* c = &without[(size_t(719 - p.y) * 1280 + size_t(p.x)) * 4];
      return std::array<int, 3>{c[0], c[1], c[2]};
    };
    int onCue = 0;
    for (float along = radius + 1.0f; along < 25.0f * radius; along += 1.0f) {
      // The cue extends from the ball against the aiming direction u. For an angle of 2.5, u
      // points to the upper left, and the cue lies to the lower right of the ball.
      const glm::vec2 point = cueBall - along * u;
      const glm::ivec2 p = pixelOf(point);
      onCue += difference(gl.pixel(p.x, p.y), before(point)) > 30.0f ? 1 : 0;
      const glm::vec2 aside = point + 2.5f * radius * across;
      const glm::ivec2 q = pixelOf(aside);
      EXPECT_LE(difference(gl.pixel(q.x, q.y), before(aside)), 4.0f) << "beside the cue at " << along;
    }
    // This is the number of steps of the loop above. With a radius of 0.8 it runs from 1.8 to
    // below 20 in steps of 1, which makes 19 samples, and ceil(19.2 - 1) is 19 as well.
    EXPECT_EQ(onCue, int(std::ceil(24.0f * radius - 1.0f))) << "every sample along the line shows the cue";
    for (float ahead = radius + 0.5f; ahead < 10.0f; ahead += 1.0f) {
      const glm::vec2 point = cueBall + ahead * u;
      const glm::ivec2 p = pixelOf(point);
      EXPECT_LE(difference(gl.pixel(p.x, p.y), before(point)), 4.0f) << "nothing in front of the ball at " << ahead;
    }
  }
}

// The debug drawer's program is built by the first window pass, and a
// screenshot asked for is the window's picture after the next one.
TEST_F(ScriptedMatch, TheDebugDrawerIsBuiltAndAScreenshotHoldsTheWholeWindow) {
  update();
  ASSERT_TRUE(frame.debug_draw_initialized);
  auto& drawer = static_cast<debug_draw::DebugDraw&>(*frame.debug_drawer);
  for (GLuint program : {drawer.lines.program, drawer.quads.program}) {
    ASSERT_NE(program, 0u);
    GLint linked = 0;
    qv::gl::functions().glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
  }
  test_scratch::Folder folder("pool_screenshot");
  frame.screenshots.directory = folder.path().string();
  frame.screenshots.needScreenshot();
  update();
  EXPECT_FALSE(frame.screenshots.requested);
  // The counter has already moved on when the file is written, so the file's number is one less.
  const std::string name = "screenshot_" + std::to_string(frame.screenshots.counter - 1) + ".raw";
  const std::vector<uint8_t> file = test_support::readBytes(folder.path() / name);
  // Eight bytes come before the pixels, which take four bytes each: 8 + 3686400 bytes for the
  // whole window.
  ASSERT_EQ(file.size(), 8u + 1280u * 720u * 4u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8), (std::vector<uint8_t>{0, 5, 0, 0, 0xD0, 2, 0, 0}));
}

TEST_F(ScriptedMatch, APixelPerfectPictureCoversItsCanvasPixels) {
  // A 100 x 40 white picture at (10, 20) on a 1920 x 1080 target.
  auto bitmap = qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA | qv::IImageBase::NO_MIPMAPS), 1920, 1080);
  auto target = qv::makeObject<qv::RenderTargetImpl>(bitmap);
  std::vector<uint8_t> white(100 * 40 * 4, 255);
  auto picture =
      qv::makeObject<qv::Texture2DImpl>(boost::intrusive_ptr<qv::ImageBaseImpl>(qv::makeObject<qv::BitmapImpl>(
          int32_t(qv::IImageBase::RGBA | qv::IImageBase::NO_MIPMAPS), 100, 40, white.data(), int32_t(white.size()))));
  qv::RendererImpl& renderer = *frame.renderer;
  renderer.bindTarget(target.get(), qv::IRenderer::DEPTH_BUFFER);
  auto background = qv::makeObject<qv::ViewportCleanerImpl>();
  // The target is cleared to black first, so a bright pixel can only come from the white picture.
  background->setColor(0xFF000000u);
  renderer.clear(background.get());
  PolyShader& shader = frame.picture->polyShader;
  shader.setShaderParams(picture, 1, 1, 1, 1);
  // The table layer only lends its drawing method here; its own contents are not drawn.
  Draw2DLayer& layer = *layerOf<TableLayer>();
  layer.drawRectPixelPerfect({kCanvasWidth, kCanvasHeight}, {10, 20}, shader);
  std::vector<uint8_t> pixels(1920 * 1080 * 4);
  // The pixels must be read while the target is still bound, since glReadPixels reads the current
  // framebuffer.
  qv::gl::functions().glReadPixels(0, 0, 1920, 1080, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  renderer.releaseTarget();
  // GL returns the bottom row first, so y is turned round to count from the top as the canvas
  // does. The red channel is enough to tell white from black.
  auto lit = [&](int x, int y) { return pixels[(size_t(1079 - y) * 1920 + size_t(x)) * 4] > 128; };
  int covered = 0;
  // The area checked is larger than the picture, so a shift by one pixel or a wrong size shows up
  // at its edges. Inside are x 10 to 109 and y 20 to 59, 100 x 40 = 4000 pixels.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 140; ++x) {
      const bool inside = x >= 10 && x < 110 && y >= 20 && y < 60;
      EXPECT_EQ(lit(x, y), inside) << x << "," << y;
      covered += lit(x, y) ? 1 : 0;
    }
  EXPECT_EQ(covered, 4000);
}

}  // namespace
}  // namespace pool

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Must be registered before RUN_ALL_TESTS(), which runs its SetUp() ahead of the first test.
  // GoogleTest takes over the pointer and deletes it, so it must not be deleted here.
  testing::AddGlobalTestEnvironment(new pool::PictureWindow);
  return RUN_ALL_TESTS();
}
