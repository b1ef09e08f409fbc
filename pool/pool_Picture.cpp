/*
 * Loads the pictures and layers of the pool screen and draws its frames. Layers live in two
 * stacks, drawn front to back: mainStack is the visible table, and reflectionStack turns a small
 * rendering of it into the blurred picture that the balls reflect. The calls go loadEarly,
 * loadTextures, loadLayers, then updateBalls and drawFrame per frame; loadTextures starts the
 * batch from which loadLayers takes the ball faces. Until loadLayers has finished, drawFrame shows
 * only the loading frame and updateBalls does nothing.
 */
#include "pool_Picture.h"

#include <cstdio>

#include "pool_BallDrawing.h"
#include "pool_Bot.h"
#include "pool_Match.h"
#include "qv_Camera.h"
#include "qv_ClassId.h"
#include "qv_MemoryObjectBase.h"
#include "qv_Renderer.h"
#include "qv_Storage.h"
#include "qv_ViewportCleaner.h"

namespace pool {

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

// The window and the reflection targets are bound with a depth buffer.
constexpr int32_t kBindFlags = qv::IRenderer::DEPTH_BUFFER;
constexpr int32_t kReflectionEdge = 64;
constexpr uint32_t kSceneBackground = 0x003F3F3Fu;
// What the first scene layer of a stack clears to; the table covers it.
constexpr uint32_t kFirstLayerClear = 0xFFFF00FFu;
const float kUntinted[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The pictures of the second loading stage that the picture holds itself.
const char* const kNamedPictures[] = {"cue/stick.png", "table/layer0.png", "table/layer1.png"};
constexpr int32_t kDotPictures = 4;
const char* const kChalkBallPicture = "test/chalk_ball.png";

std::string dotPicture(int32_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "ui/dots/%d.png", static_cast<int>(i));
  return name;
}

// Releases a bound target when a layer fails half way, so that the next
// frame can bind again; the failure goes on to the caller.
class BoundTarget {
 public:
  // Construct it before binding. In the normal course the drawing method releases the target
  // itself, so the destructor asks the renderer's flag first and acts only on a target that is
  // still bound.
  explicit BoundTarget(qv::RendererImpl& renderer) : m_renderer(renderer) {}
  ~BoundTarget() {
    if ((m_renderer.getFlags() & qv::RendererImpl::FLAG_isTargetBound) != 0) m_renderer.releaseTarget();
  }
  BoundTarget(const BoundTarget&) = delete;
  BoundTarget& operator=(const BoundTarget&) = delete;

 private:
  qv::RendererImpl& m_renderer;
};

}  // namespace

// The parameter has been moved from by the time m_readAhead is built, hence this->dataDirectory.
// The renderer may be null; the drawing methods then return without doing anything.
Picture::Picture(qv::RendererImpl* renderer, std::string dataDirectory, LayerMakers makers)
    : dataDirectory(std::move(dataDirectory)),
      m_renderer(renderer),
      m_makers(std::move(makers)),
      m_readAhead(this->dataDirectory) {
  drawer.renderer = renderer;
}

Picture::~Picture() = default;

// The grey background is only a default: addQVSceneLayer recolours or replaces it according to the
// layer's place in the stack.
intrusive_ptr<qv::SceneImpl> Picture::createScene() {
  auto world = makeObject<qv::SceneImpl>();
  auto camera = makeObject<qv::CameraImpl>();
  world->addChild(camera);
  world->setActiveCamera(camera);
  auto background = makeObject<qv::ViewportCleanerImpl>();
  background->setColor(kSceneBackground);
  world->setBackground(background);
  return world;
}

// The first layer of a stack clears the target and later ones must leave it alone, so the result
// depends on the stack being empty or not at the time of the call. The returned reference stays
// valid while the stack grows, because the stack holds pointers, but not after the layer is
// removed.
QVSceneLayer& Picture::addQVSceneLayer(std::vector<std::unique_ptr<Layer>>& stack) {
  auto layer = std::make_unique<QVSceneLayer>(createScene());
  if (stack.empty()) {
    layer->scene->getBackground()->setColor(kFirstLayerClear);
  } else {
    auto background = makeObject<qv::ViewportCleanerImpl>();
    // Neither colour nor depth is cleared, so this layer draws over what the layers below have
    // left.
    background->setColorClearMask(0);
    background->setDepthClearEnable(false);
    layer->scene->setBackground(background);
  }
  QVSceneLayer& added = *layer;
  stack.push_back(std::move(layer));
  return added;
}

// Must come before loadLayers, so that the background is the bottom layer of mainStack and does
// the clearing. The splash is kept outside the stacks and is drawn only by drawLoadingFrame.
void Picture::loadEarly() {
  if (m_makers.splash) splashLayer = m_makers.splash(*this);
  backgroundLayer = &addQVSceneLayer(mainStack);
}

intrusive_ptr<qv::Texture2DImpl> Picture::simpleTexture(const std::string& name) {
  auto texture = makeObject<qv::Texture2DImpl>(m_readAhead.take(name));
  texture->setFiltering(qv::ITexture::FILTER_LINEAR, qv::ITexture::FILTER_LINEAR);
  return texture;
}

// An unknown name gives null and adds no entry to the map.
intrusive_ptr<qv::Texture2DImpl> Picture::texture(const std::string& name) const {
  const auto found = textures.find(name);
  return found != textures.end() ? found->second : nullptr;
}

// A texture without an image has the size (0, 0).
glm::vec2 Picture::sizeOf(const qv::TextureImpl& texture) {
  const qv::ImageBaseImpl* image = texture.getImageBase();
  return image != nullptr ? glm::vec2(float(image->getWidth()), float(image->getHeight())) : glm::vec2(0.0f);
}

// Lists what loadTextures and makeBalls later take by name, so a picture added there belongs here
// too. With 16 balls of six faces that makes 3 + 4 + 1 + 96 = 104 files.
std::vector<std::string> Picture::pictureFiles() {
  std::vector<std::string> files(std::begin(kNamedPictures), std::end(kNamedPictures));
  for (int32_t i = 0; i < kDotPictures; ++i) files.push_back(dotPicture(i));
  files.push_back(kChalkBallPicture);
  for (int32_t number = 0; number < kBallCount; ++number)
    for (int32_t face = 0; face < qv::ImageCubeImpl::FACE_COUNT; ++face) files.push_back(ballFacePath(number, face));
  return files;
}

// Takes only the named pictures, dots and chalk ball; the ball faces stay in the batch for
// makeBalls. Clearing dots first keeps a repeated call from doubling them.
void Picture::loadTextures() {
  m_readAhead = ImageBatch(dataDirectory, pictureFiles(), loadWorkers);
  for (const char* name : kNamedPictures) textures[name] = simpleTexture(name);
  dots.clear();
  for (int32_t i = 0; i < kDotPictures; ++i) dots.push_back(simpleTexture(dotPicture(i)));
  chalkBall = simpleTexture(kChalkBallPicture);
}

// Each bitmap backs both a render target and a texture, which is how a picture drawn into the
// target can be read by a shader afterwards.
void Picture::makeReflectionTargets() {
  for (ReflectionTarget& target : reflectionTargets) {
    target.bitmap = makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), kReflectionEdge, kReflectionEdge);
    // Only the renderer writes these pictures, into their GL textures; the
    // pixels in memory never change, and an upload of them would wipe
    // what was drawn.
    target.bitmap->checkImageUpdates();
    target.target = makeObject<qv::RenderTargetImpl>(target.bitmap);
    target.texture = makeObject<qv::Texture2DImpl>(intrusive_ptr<qv::ImageBaseImpl>(target.bitmap));
    // One level only (rendering makes no mip levels); the ball shader
    // smooths its own lookups between pixels; the blur must not wrap
    // around the edges.
    target.texture->setFiltering(qv::ITexture::FILTER_BASE_LEVEL, qv::ITexture::FILTER_LINEAR);
    target.texture->setWrapping(qv::ITexture::WRAP_CLAMP, qv::ITexture::WRAP_CLAMP);
  }
}

// All balls share one compiled program, and all shadows another, but each has a shader object of
// its own, since opacity, rotation and light differ from ball to ball.
void Picture::makeBalls() {
  m_ballProgram = makeProgram(BallShader::vertex_shader_code, BallShader::fragment_shader_code);
  m_shadowProgram = makeProgram(BallShadowShader::vertex_shader_code, BallShadowShader::fragment_shader_code);
  ballVisuals.clear();
  ballShadows.clear();
  for (int32_t number = 0; number < kBallCount; ++number) {
    BallVisual visual;
    visual.shader = std::make_shared<BallShader>(m_ballProgram);
    visual.shader->setBaseTexture(
        loadBallTexture(number, [this](const std::string& name) { return m_readAhead.take(name); }));
    visual.mesh = makeObject<qv::MeshImpl>(1u, 0u);
    makeQuad(*visual.mesh, visual.shader->getExterior());
    // Hidden until updateBalls has given the ball a position and decided whether it is shown.
    visual.mesh->setRenderingEnable(false);
    ballVisuals.push_back(std::move(visual));
    BallShadowVisual shadow;
    shadow.shader = std::make_shared<BallShadowShader>(m_shadowProgram);
    shadow.mesh = makeObject<qv::MeshImpl>(1u, 0u);
    makeQuad(*shadow.mesh, shadow.shader->getExterior());
    shadow.mesh->setRenderingEnable(false);
    ballShadows.push_back(std::move(shadow));
  }
}

// The order of the pushes is the drawing order, from the bottom up. It also decides what a layer
// finds when it is constructed: on a first load ballVisuals is still empty for BallsLayer, while
// CueLayer is built after the balls exist. The match is kept by pointer for drawMarkers and must
// outlive that use.
void Picture::loadLayers(const Match& match) {
  m_match = &match;
  // An empty maker adds no layer and leaves its slot as it was. The slot is a plain pointer; the
  // stack owns the layer.
  auto place = [this](const LayerMaker& maker, Layer** slot) {
    if (!maker) return;
    mainStack.push_back(maker(*this));
    if (slot != nullptr) *slot = mainStack.back().get();
  };
  place(m_makers.rules, &rulesLayer);
  mainStack.push_back(std::make_unique<TableLayer>(*this));
  mainStack.push_back(std::make_unique<CueShadowLayer>(*this));
  place(m_makers.chalk, &chalkLayer);
  mainStack.push_back(std::make_unique<BallsLayer>(*this));
  mainStack.push_back(std::make_unique<TableUpperLayer>(*this));
  place(m_makers.help, &helpLayer);
  place(m_makers.about, &aboutLayer);
  makeReflectionTargets();
  makeBalls();
  mainStack.push_back(std::make_unique<CueLayer>(*this));
  // This quad reads reflection target 0, so makeReflectionTargets has to run before it. As the
  // first layer of its stack it also clears target 1.
  QVSceneLayer& blur = addQVSceneLayer(reflectionStack);
  intrusive_ptr<qv::MeshImpl> quad = createTexturedMesh(reflectionTargets[0].texture, g_blurFragmentShader);
  quad->setScale(kCanvasWidth, kCanvasHeight, kCanvasHeight);
  blur.meshes.push_back(quad);
  blur.scene->addChild(quad);
  // Replaces the batch with one that lists no files, now that the ball faces have been taken.
  m_readAhead = ImageBatch(dataDirectory);
  // Set last, so that an exception during loading leaves drawFrame on the loading frame instead of
  // on half a stack.
  m_loaded = true;
}

// Packs the four corners as x, y pairs, so corner 2 fills entries 4 and 5, and draws them at once.
// The projection is set before apply, and the caller must already have set the shader's other
// parameters.
void Picture::drawRectOriented(const D2DFrame& frame, const DrawRectParams& params, Shader& shader) {
  if (m_renderer == nullptr) return;
  const std::array<glm::vec2, 4> corners = rectCorners(frame, params);
  float positions[8];
  float coordinates[8];
  for (int k = 0; k < 4; ++k) {
    positions[2 * k] = corners[size_t(k)].x;
    positions[2 * k + 1] = corners[size_t(k)].y;
    coordinates[2 * k] = params.texCoords[size_t(k)].x;
    coordinates[2 * k + 1] = params.texCoords[size_t(k)].y;
  }
  shader.setProjection(frame.projection);
  shader.apply();
  intrusive_ptr<qv::ExteriorImpl> exterior = shader.getExterior();
  drawer.draw(positions, coordinates, *exterior);
}

// The picture must not be null, since its size is read to lay out the rectangle.
void Picture::renderTexturedRect(const D2DFrame& frame, const intrusive_ptr<qv::TextureImpl>& picture,
                                 glm::vec2 position, float height, float fraction, const float colour[4]) {
  polyShader.setShaderParams(picture, colour[0], colour[1], colour[2], colour[3]);
  drawRectOriented(frame, partialRect(sizeOf(*picture), position, height, fraction), polyShader);
}

// The reflection targets keep their fixed edge length, and the splash gets its size in
// drawLoadingFrame.
void Picture::setDisplaySize(int32_t width, int32_t height) {
  for (auto& layer : mainStack) layer->setDisplaySize(width, height);
  for (auto& layer : reflectionStack) layer->setDisplaySize(width, height);
}

// Copies each ball's state to its mesh and shadow. The opacity step is given the frame time, so
// call this once per frame; ball and shadow share the result and fade together.
void Picture::updateBalls(Match& match, float frameTime) {
  if (!m_loaded) return;
  for (int32_t i = 0; i < kBallCount; ++i) {
    Ball& ball = *match.balls[size_t(i)];
    BallVisual& visual = ballVisuals[size_t(i)];
    BallShadowVisual& shadow = ballShadows[size_t(i)];
    const glm::vec3 world = TableView::getBallPositionWorldSpace(ball.physical->position);
    visual.mesh->setTranslation(world.x, world.y, world.z);
    shadow.mesh->setTranslation(world.x, world.y, world.z);
    visual.mesh->setRenderingEnable(ball.rendered);
    shadow.mesh->setRenderingEnable(ball.rendered);
    const float alpha = stepBallOpacity(ball, match.state, match.round_over_animation_timer, frameTime);
    visual.shader->setOpacity(alpha);
    visual.shader->setRotation(rotationColumns(ball.physical->rotation).data());
    // Target 1 holds the blurred table, not the sharp picture of target 0.
    visual.shader->setHighlightTexture(reflectionTargets[1].texture.get());
    shadow.shader->setOpacity(alpha);
    // The light direction depends on where the ball lies, so it is worked out anew on each call,
    // and the shadow gets the same one.
    if (visual.lit) {
      const glm::vec3 light = ballLightDirection(ball.physical->position);
      visual.shader->setLight(0.0f, 0.0f, -1.0f, light.x, light.y, light.z);
      shadow.shader->setLightDirection(light.x, light.y, light.z);
      visual.shader->apply();
    }
  }
}

void Picture::renderStack(const std::vector<std::unique_ptr<Layer>>& stack) {
  for (const auto& layer : stack)
    if (layer->enabled) layer->render(*m_renderer);
}

// Shows a shot of the computer player: a chalk ball of full ball size at the aim point and a small
// dot at the pocket. It needs the match stored by loadLayers.
void Picture::drawMarkers(const BotShot& shot) {
  const float radius = m_match->physics.ballRadius;
  const D2DFrame frame = ballSpaceFrame(m_match->view);
  auto square = [&](const intrusive_ptr<qv::Texture2DImpl>& picture, glm::vec2 centre, float side) {
    if (!picture) return;
    DrawRectParams params;
    params.length = side;
    params.thickness = side;
    // The anchor is the middle of the left edge: a square of side 1.6 centred on (10, 5) is
    // anchored at (9.2, 5).
    params.anchorX = centre.x - side / 2.0f;
    params.anchorY = centre.y;
    polyShader.setShaderParams(picture, kUntinted[0], kUntinted[1], kUntinted[2], kUntinted[3]);
    drawRectOriented(frame, params, polyShader);
  };
  square(chalkBall, shot.aim, 2.0f * radius);
  square(dots.empty() ? nullptr : dots[0], shot.pocket, radius / 2.0f);
}

// With reflections off, the targets keep their last pictures and the balls go on using them.
// Markers are drawn into the window only, so they do not appear in the reflections.
void Picture::drawFrame(const kw_vm_tagRenderTargetInfo& target, bool reflections, const BotShot* markers) {
  if (m_renderer == nullptr) return;
  if (!m_loaded) {
    drawLoadingFrame(target);
    return;
  }
  qv::RendererImpl& renderer = *m_renderer;
  BoundTarget guard(renderer);
  if (reflections) {
    // The highlight comes from target 1, which is itself made from this pass. Tinting it black
    // keeps the previous reflection out of the new one.
    for (BallVisual& visual : ballVisuals) visual.shader->setHighlightTint(0.0f, 0.0f, 0.0f);
    for (size_t k = 0; k < reflectionTargets.size(); ++k) {
      renderer.bindTarget(reflectionTargets[k].target.get(), kBindFlags);
      renderer.setViewport(0, 0, kReflectionEdge, kReflectionEdge);
      // Target 0 must be drawn first, because the blur drawn into target 1 reads it.
      renderStack(k == 0 ? mainStack : reflectionStack);
      renderer.releaseTarget();
    }
  }
  // Done on each frame, even without a reflection pass, so the tint also recovers after a pass
  // that failed half way.
  for (BallVisual& visual : ballVisuals) visual.shader->setHighlightTint(1.0f, 1.0f, 1.0f);
  renderer.bindTarget(&target, kBindFlags);
  renderer.setViewport(0, 0, static_cast<int32_t>(target.width), static_cast<int32_t>(target.height));
  renderStack(mainStack);
  if (markers != nullptr) drawMarkers(*markers);
  renderer.releaseTarget();
}

void Picture::drawLoadingFrame(const kw_vm_tagRenderTargetInfo& target) {
  if (m_renderer == nullptr) return;
  qv::RendererImpl& renderer = *m_renderer;
  BoundTarget guard(renderer);
  renderer.bindTarget(&target, kBindFlags);
  // setDisplaySize reaches only the stacks, so the splash is told the window size here on each
  // loading frame.
  if (splashLayer) splashLayer->setDisplaySize(static_cast<int32_t>(target.width), static_cast<int32_t>(target.height));
  renderer.setViewport(0, 0, static_cast<int32_t>(target.width), static_cast<int32_t>(target.height));
  // The background goes first because it clears the window; the splash would be wiped if the order
  // were swapped.
  if (backgroundLayer != nullptr && backgroundLayer->enabled) backgroundLayer->render(renderer);
  if (splashLayer && splashLayer->enabled) splashLayer->render(renderer);
  renderer.releaseTarget();
}

}  // namespace pool
