// The pool program's picture: the textures its layers draw, the program's
// own shaders and quad drawer, the two layer stacks, the two 64 x 64
// reflection targets and the sixteen balls' drawings, and the three passes
// of one frame. The frame owns one and hands it the match to draw.
//
// The main stack, in drawing order: a scene layer that clears the target,
// the rules screen, the table, the cue's shadow, the chalk-board menus and
// HUD, the balls, the table's rails, the help and about screens, the cue.
// The screen layers come from LayerMakers (a maker left empty makes no
// layer); the reflection stack holds one scene layer that blurs the first
// reflection target into the second.
//
// One frame: every layer of both stacks gets the display size; the balls'
// per-frame values are set (updateBalls); then, once some window pass has
// completed, the main stack is drawn into the first 64 x 64 target and the
// reflection stack into the second, the balls without their highlight;
// last the main stack is drawn into the window with the highlight, which
// samples the blurred picture at each ball's own screen position.
//
// Threads: made and drawn on the frame loop thread; load() may run on the
// load thread, which makes engine objects but calls no GL, and publishes
// them through the load task's done flag.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <glm/vec2.hpp>

#include "kw_vm_RenderTargetInfo.h"
#include "pool_D2DFrame.h"
#include "pool_ImageBatch.h"
#include "pool_Layers.h"
#include "pool_Shaders.h"
#include "pool_TextureCube.h"
#include "qv_Bitmap.h"
#include "qv_RenderTarget.h"
#include "qv_Texture2D.h"

namespace qv {
class RendererImpl;
}

namespace pool {

class Match;
struct BotShot;

// A ball's drawing: its shader (with its own cube texture) and quad, and
// its shadow's. The quads are nodes kept at the ball's world position with
// their rendering flag following the ball; no world renders them.
struct BallVisual {
  std::shared_ptr<BallShader> shader;
  boost::intrusive_ptr<qv::MeshImpl> mesh;
  // While set the frame refreshes the light and applies the shader.
  bool lit = true;
};
struct BallShadowVisual {
  std::shared_ptr<BallShadowShader> shader;
  boost::intrusive_ptr<qv::MeshImpl> mesh;
  int32_t lit = 1;
};

// An off-screen target on a 64 x 64 RGBA picture and the texture that
// samples the same picture.
struct ReflectionTarget {
  boost::intrusive_ptr<qv::BitmapImpl> bitmap;
  boost::intrusive_ptr<qv::RenderTargetImpl> target;
  boost::intrusive_ptr<qv::Texture2DImpl> texture;
};

class Picture {
 public:
  using LayerMaker = std::function<std::unique_ptr<Layer>(Picture&)>;
  // The screen layers, made by the loading stages at their places in the
  // main stack (splash: the first stage, drawn while loading).
  struct LayerMakers {
    LayerMaker splash;
    LayerMaker rules;
    LayerMaker chalk;
    LayerMaker help;
    LayerMaker about;
  };

  // `renderer` may be null (nothing is drawn then); `dataDirectory` is
  // empty or ends in '/'. Makes the flat shaders.
  Picture(qv::RendererImpl* renderer, std::string dataDirectory, LayerMakers makers = {});
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // The first loading stage: the splash layer and the main stack's
  // clearing scene layer.
  void loadEarly();
  // The second loading stage, in two steps: the pictures the layers draw,
  // then the layers, the reflection targets, the balls' drawings and the
  // reflection stack with its blur quad. A missing picture raises the
  // engine's failure.
  void loadTextures();
  void loadLayers(const Match& match);
  void load(const Match& match) {
    loadTextures();
    loadLayers(match);
  }
  bool loaded() const { return m_loaded; }

  // A picture of the data directory as a 2D texture sampled linearly
  // between pixels and mip levels; while the second loading stage runs,
  // taken from the pictures it read ahead. Called by one thread at a time:
  // the stage's, or another while no stage runs.
  boost::intrusive_ptr<qv::Texture2DImpl> simpleTexture(const std::string& name);
  // The files the second loading stage reads for the picture itself (not
  // the screens'): its named textures, dots, chalk ball and ball faces.
  static std::vector<std::string> pictureFiles();
  // The threads that read the second stage's pictures ahead (1: the
  // loading thread alone).
  unsigned loadWorkers = ImageBatch::defaultWorkers();
  // A texture of the named map; null when it has none of that name.
  boost::intrusive_ptr<qv::Texture2DImpl> texture(const std::string& name) const;
  static glm::vec2 sizeOf(const qv::TextureImpl& texture);

  // One rectangle with the shader, which already holds its texture and
  // colour: its projection becomes the frame's, and it is applied.
  void drawRectOriented(const D2DFrame& frame, const DrawRectParams& params, Shader& shader);
  // A texture `height` thick with its proportions kept, showing the first
  // `fraction` of its length, tinted by `colour`, with the flat shader.
  void renderTexturedRect(const D2DFrame& frame, const boost::intrusive_ptr<qv::TextureImpl>& texture,
                          glm::vec2 position, float height, float fraction, const float colour[4]);

  // Every layer of both stacks.
  void setDisplaySize(int32_t width, int32_t height);
  // The balls' per-frame values: quad nodes, opacity (which ends the fade
  // of a pocketed ball), orientation, highlight texture and light.
  void updateBalls(Match& match, float frameTime);
  // The reflection passes (when `reflections`) and the window pass; with
  // `markers`, the computer player's aim and pocket are marked on the
  // table. The window target is released, which presents the picture.
  void drawFrame(const kw_vm_tagRenderTargetInfo& target, bool reflections, const BotShot* markers);
  // While loading: the clearing scene layer and the splash layer.
  void drawLoadingFrame(const kw_vm_tagRenderTargetInfo& target);

  // The match the layers draw; set by loadLayers().
  const Match* match() const { return m_match; }
  qv::RendererImpl* renderer() const { return m_renderer; }

  std::string dataDirectory;
  // The pictures the layers draw by name ("cue/stick.png",
  // "table/layer0.png", "table/layer1.png").
  std::map<std::string, boost::intrusive_ptr<qv::Texture2DImpl>> textures;
  // "ui/dots/0.png" to "ui/dots/3.png": the chalk line's dots.
  std::vector<boost::intrusive_ptr<qv::Texture2DImpl>> dots;
  // "test/chalk_ball.png": the computer player's aim marker.
  boost::intrusive_ptr<qv::Texture2DImpl> chalkBall;

  PolyShader polyShader;
  CueShadowShader cueShadowShader;
  PolyMaskedShader polyMaskedShader;
  PolyMaskedDrawer drawer;

  std::vector<std::unique_ptr<Layer>> mainStack;
  std::vector<std::unique_ptr<Layer>> reflectionStack;
  // The main stack's first layer, made before the load: the loading frames
  // draw it through this pointer because the loader thread grows the stack
  // meanwhile, and a reallocating vector must not be read from another thread.
  Layer* backgroundLayer = nullptr;
  // Plain pointers into the main stack; null while the layer is not made.
  Layer* rulesLayer = nullptr;
  Layer* chalkLayer = nullptr;
  Layer* helpLayer = nullptr;
  Layer* aboutLayer = nullptr;
  std::unique_ptr<Layer> splashLayer;

  // The first receives the table at 64 x 64, the second its blurred copy,
  // which the balls read as their highlight.
  std::array<ReflectionTarget, 2> reflectionTargets;

  // In ball-number order.
  std::vector<BallVisual> ballVisuals;
  std::vector<BallShadowVisual> ballShadows;

  // A world holding one camera (its active one) and a background that
  // clears to (63, 63, 63, 0) / 255.
  static boost::intrusive_ptr<qv::SceneImpl> createScene();
  // Appends a scene layer with a new world to the stack. The first layer of
  // a stack clears colour to (1, 0, 1, 1) and depth; a later one clears
  // nothing, so that it draws over what lies below.
  static QVSceneLayer& addQVSceneLayer(std::vector<std::unique_ptr<Layer>>& stack);

 private:
  void makeBalls();
  void makeReflectionTargets();
  void renderStack(const std::vector<std::unique_ptr<Layer>>& stack);
  void drawMarkers(const BotShot& shot);

  qv::RendererImpl* m_renderer;
  LayerMakers m_makers;
  const Match* m_match = nullptr;
  bool m_loaded = false;
  // The two programs every ball and every shadow share.
  boost::intrusive_ptr<qv::ShaderProgramImpl> m_ballProgram;
  boost::intrusive_ptr<qv::ShaderProgramImpl> m_shadowProgram;
  // Filled when the textures' step starts, emptied when the layers' step
  // ends (what the stage did not take is dropped then).
  ImageBatch m_readAhead;
};

}  // namespace pool
