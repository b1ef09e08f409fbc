/*
 * Draws the table, ball shadows, balls and cue as textured rectangles, and hands engine worlds to
 * the renderer. Each flat layer looks up the match through its picture at render time and draws
 * nothing when there is none. Otherwise it gets a frame and a rectangle from the placement helpers
 * and passes both with a shader to drawRectOriented. Table pictures, dotted lines and the cue
 * share the picture's one polyShader, so its parameters must be set again before each of these
 * draws.
 */
#include "pool_Layers.h"

#include "pool_BallDrawing.h"
#include "pool_Match.h"
#include "pool_Picture.h"
#include "qv_Camera.h"
#include "qv_ClassId.h"
#include "qv_Renderer.h"

namespace pool {

namespace {

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// One of the table pictures over the whole canvas, unless the rules screen
// covers the table. A picture missing from the map is not drawn.
void drawTablePicture(Draw2DLayer& layer, const char* name) {
  const Match* match = layer.picture.match();
  if (match == nullptr || match->state == GameState::Rules) return;
  boost::intrusive_ptr<qv::Texture2DImpl> picture = layer.picture.texture(name);
  if (!picture) return;
  PolyShader& shader = layer.picture.polyShader;
  shader.setShaderParams(picture, kWhite[0], kWhite[1], kWhite[2], kWhite[3]);
  // The picture keeps its own size and is not stretched, so it fills the canvas only if it was
  // made that large.
  layer.drawRectPixelPerfect({kCanvasWidth, kCanvasHeight}, {0.0f, 0.0f}, shader);
}

}  // namespace

// The size comes from the shader's main texture, so the caller sets that first. A texture of
// another class than 2D counts as missing: nothing is drawn and a default DrawRectParams comes
// back.
DrawRectParams Draw2DLayer::drawRectPixelPerfect(glm::vec2 canvas, glm::vec2 position, Shader& shader) {
  boost::intrusive_ptr<qv::TextureImpl> main = shader.getMainTexture();
  if (!main || !qv::isOfClass(main->getO3DType(), qv::O3D_Texture2D)) return DrawRectParams();
  const DrawRectParams params = pixelPerfectRect(position, Picture::sizeOf(*main));
  picture.drawRectOriented(getPixelPerfectFrame(canvas.x, canvas.y), params, shader);
  return params;
}

void Draw2DLayer::drawDottedLine(const D2DFrame& frame, glm::vec2 start, glm::vec2 end, float thickness,
                                 const float colour[4]) {
  if (picture.dots.empty()) return;
  std::vector<glm::vec2> sizes;
  sizes.reserve(picture.dots.size());
  // Sizes keep the order of the dot pictures, so a piece's picture number is an index into both
  // lists.
  for (const auto& dot : picture.dots) sizes.push_back(Picture::sizeOf(*dot));
  const DottedLine line = planDottedLine(frame, start, end, thickness, sizes);
  // The dots of one picture one after another: each change of picture
  // makes the driver take a new texture state (a software driver copies
  // its whole fragment state for it), and a line's dots lie end to end
  // without overlapping, so the order they are drawn in does not show.
  PolyShader& shader = picture.polyShader;
  for (uint32_t shown = 0; shown < picture.dots.size(); ++shown) {
    bool bound = false;
    for (const DotPiece& dot : line.dots) {
      if (dot.picture != shown) continue;
      // Set only at the first piece that uses this picture. Pieces with pictures 0, 2, 0 take two
      // settings instead of three, and picture 1 takes none.
      if (!bound) shader.setShaderParams(picture.dots[shown], colour[0], colour[1], colour[2], colour[3]);
      bound = true;
      picture.drawRectOriented(line.frame, dot.rect, shader);
    }
  }
}

void QVSceneLayer::render(qv::RendererImpl& renderer) { renderer.render(scene.get()); }

void QVSceneLayer::setDisplaySize(int32_t width, int32_t height) {
  displayWidth = width;
  displayHeight = height;
  boost::intrusive_ptr<qv::CameraImpl> camera = scene->getActiveCamera();
  const float h = static_cast<float>(height);
  // The height must not be zero, as the aspect divides by it. At 1280 x 720 the near plane is 360
  // and the far plane 1440, so the plane z = 0, 720 from the camera, lies between them.
  camera->setPerspective(90.0f, static_cast<float>(width) / h, h / 2.0f, 2.0f * h);
  camera->setTranslation(0.0f, 0.0f, h);
}

void TableLayer::render(qv::RendererImpl&) {
  drawTablePicture(*this, "table/layer0.png");
  const Match* match = picture.match();
  // Tested again because drawTablePicture does not report whether it drew; the shadows must stay
  // away on the same conditions.
  if (match == nullptr || match->state == GameState::Rules) return;
  const D2DFrame frame = ballSpaceFrame(match->view);
  const float radius = match->physics.ballRadius;
  for (int32_t i = 0; i < kBallCount; ++i) {
    const Ball& ball = *match->balls[size_t(i)];
    if (!isBallVisible(ball)) continue;
    picture.drawRectOriented(frame, shadowSquare(ball.physical->position, radius),
                             *picture.ballShadows[size_t(i)].shader);
  }
}

void TableUpperLayer::render(qv::RendererImpl&) { drawTablePicture(*this, "table/layer1.png"); }

void BallsLayer::render(qv::RendererImpl&) {
  const Match* match = picture.match();
  if (match == nullptr) return;
  const D2DFrame frame = ballSpaceFrame(match->view);
  const float radius = match->physics.ballRadius;
  // The index is signed so that the loop can end at -1.
  for (int32_t i = kBallCount - 1; i >= 0; --i) {
    const Ball& ball = *match->balls[size_t(i)];
    if (!isBallVisible(ball)) continue;
    picture.drawRectOriented(frame, ballSquare(ball.physical->position, radius),
                             *picture.ballVisuals[size_t(i)].shader);
  }
}

// The match is used without a test, so callers check it first.
void CueBaseLayer::drawCue(Shader& shader, glm::vec2 size) {
  const CueRect cue = cueRect(*picture.match(), size);
  picture.drawRectOriented(cue.frame, cue.rect, shader);
}

void CueShadowLayer::render(qv::RendererImpl&) {
  const Match* match = picture.match();
  if (match == nullptr || !isCueDrawn(*match)) return;
  boost::intrusive_ptr<qv::Texture2DImpl> stick = picture.texture("cue/stick.png");
  if (!stick) return;
  const glm::vec2 size = Picture::sizeOf(*stick);
  // The stick picture only gives the measure here: 1000 x 20 pixels would be passed on as 1000 x
  // 40.
  drawCue(picture.cueShadowShader, {size.x, 2.0f * size.y});
}

void CueLayer::render(qv::RendererImpl&) {
  const Match* match = picture.match();
  if (match == nullptr || !isCueDrawn(*match)) return;
  boost::intrusive_ptr<qv::Texture2DImpl> stick = picture.texture("cue/stick.png");
  if (!stick) return;
  PolyShader& shader = picture.polyShader;
  shader.setShaderParams(stick, kWhite[0], kWhite[1], kWhite[2], kWhite[3]);
  drawCue(shader, Picture::sizeOf(*shader.getMainTexture()));
}

}  // namespace pool
