// The pool picture's layers: small objects drawn in stack order, each
// drawing one thing through the engine renderer. Flat layers place
// textured rectangles with the picture's drawing helpers and shaders; a
// scene layer renders an engine world with its own camera (the first one
// of a stack clears the target). Screens switch by a layer's `enabled` flag
// and by each layer's own tests of the match state; layers are never
// removed.
//
// Threads: made by the loading stages (the second one on the load thread,
// before the frame reads them), drawn on the frame loop thread.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <glm/vec2.hpp>

#include "pool_D2DFrame.h"
#include "qv_Mesh.h"
#include "qv_Scene.h"

namespace qv {
class RendererImpl;
}

namespace pool {

class Match;
class Picture;
class Shader;

class Layer {
 public:
  virtual ~Layer() = default;
  virtual void render(qv::RendererImpl& renderer) = 0;
  // The window's render target size, before every frame's passes.
  virtual void setDisplaySize(int32_t width, int32_t height) = 0;

  // Only enabled layers are drawn, in every pass.
  bool enabled = true;
};

// A flat layer: draws on the 1920 x 1080 canvas or in ball space through
// the picture that owns it.
class Draw2DLayer : public Layer {
 public:
  explicit Draw2DLayer(Picture& picture) : picture(picture) {}
  void setDisplaySize(int32_t width, int32_t height) override {
    displayWidth = width;
    displayHeight = height;
  }

  // Draws the shader's main texture at its own size with its top left
  // corner at `position` on a canvas of `canvas` pixels; answers the
  // rectangle it drew (nothing is drawn without a main texture).
  DrawRectParams drawRectPixelPerfect(glm::vec2 canvas, glm::vec2 position, Shader& shader);
  // A chalk line of dot pictures from `start` to `end`, `thickness` thick,
  // tinted by `colour` (red, green, blue, alpha). Start and end differ.
  void drawDottedLine(const D2DFrame& frame, glm::vec2 start, glm::vec2 end, float thickness, const float colour[4]);

  // The picture outlives its layers.
  Picture& picture;
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
};

// An engine world with one camera that looks at the plane z = 0 from
// (0, 0, height): a display-sized view.
class QVSceneLayer : public Layer {
 public:
  explicit QVSceneLayer(const boost::intrusive_ptr<qv::SceneImpl>& scene) : scene(scene) {}
  void render(qv::RendererImpl& renderer) override;
  // A perspective of 90 degrees, aspect width / height, near height / 2,
  // far 2 x height, the camera at (0, 0, height).
  void setDisplaySize(int32_t width, int32_t height) override;

  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
  // Meshes the world shows, kept alive with the layer.
  std::vector<boost::intrusive_ptr<qv::MeshImpl>> meshes;
  boost::intrusive_ptr<qv::SceneImpl> scene;
};

// The cloth, cushions and pockets ("table/layer0.png"), then the ball
// shadows; nothing on the rules screen, which covers the table.
class TableLayer : public Draw2DLayer {
 public:
  using Draw2DLayer::Draw2DLayer;
  void render(qv::RendererImpl& renderer) override;
};

// The rails and pocket rims ("table/layer1.png") over the balls, so that a
// ball rolling under a rail is covered.
class TableUpperLayer : public Draw2DLayer {
 public:
  using Draw2DLayer::Draw2DLayer;
  void render(qv::RendererImpl& renderer) override;
};

// The balls, from 15 down to 0: the cue ball lies over any ball it meets.
class BallsLayer : public Draw2DLayer {
 public:
  using Draw2DLayer::Draw2DLayer;
  void render(qv::RendererImpl& renderer) override;
};

// Lays the cue picture's rectangle along the cue angle behind the cue
// ball, while aiming and while the stroke animates.
class CueBaseLayer : public Draw2DLayer {
 public:
  using Draw2DLayer::Draw2DLayer;
  // `size` is the picture's width and height in pixels, as floats.
  void drawCue(Shader& shader, glm::vec2 size);
};

// The cue's shadow, twice as thick as the cue, drawn under the balls.
class CueShadowLayer : public CueBaseLayer {
 public:
  using CueBaseLayer::CueBaseLayer;
  void render(qv::RendererImpl& renderer) override;
};

// The cue itself, over every other layer.
class CueLayer : public CueBaseLayer {
 public:
  using CueBaseLayer::CueBaseLayer;
  void render(qv::RendererImpl& renderer) override;
};

}  // namespace pool
