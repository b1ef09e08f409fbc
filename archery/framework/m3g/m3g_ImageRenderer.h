#pragma once

#include <cstdint>

#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class m3g_Appearance;
class m3g_Camera;
class m3g_CompositingMode;
class m3g_Graphics3D;
class m3g_Texture2D;

// The renderer's 2D batch: textured quads (sprites) and coloured lines are
// gathered in fixed arrays and drawn with one GL call per run of equal
// state, until something that changes GL state comes in between (the
// renderer then flushes). Three kinds of run: screen sprites in target
// pixels, lines in target pixels, and sprites in scene units drawn with a
// transform and the renderer's camera. No allocation while drawing.
class m3g_ImageRenderer : public mid_Object {
 public:
  enum : int32_t { ScreenSprites = 0, Lines = 1, SceneSprites = 2 };
  static constexpr int32_t MaxSprites = 100;
  static constexpr int32_t MaxLines = 200;
  static constexpr int32_t MaxVertices = 400;
  // Elements of two transforms that differ by no more than this share a
  // run.
  static constexpr float TransformTolerance = 1e-4f;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_ImageRenderer();
  ~m3g_ImageRenderer() override;

  // x, y in target pixels; colour ARGB.
  void addLine(m3g_Graphics3D* graphics, float x1, float y1, float x2, float y2, int32_t color);
  // Texture rectangle (u, v, uWidth, vHeight) onto the rectangle (x, y,
  // width, height) at depth z in scene units, placed by `transform`.
  void addSprite(m3g_Graphics3D* graphics, m3g_Appearance* appearance, float u, float v, float uWidth, float vHeight,
                 float x, float y, float width, float height, float z, int32_t color, const m3g_Transform& transform);
  // The same in target pixels (y down); z in device coordinates.
  void addScreenSprite(m3g_Graphics3D* graphics, m3g_Appearance* appearance, float u, float v, float uWidth,
                       float vHeight, float x, float y, float width, float height, float z, int32_t color);
  // Draws and empties the batch; with nothing queued only lets go of the
  // queued appearance and compositing mode.
  void forceFlush(m3g_Graphics3D* graphics);
  void forceFlushSprites(m3g_Graphics3D* graphics);
  void forceFlushLines(m3g_Graphics3D* graphics);

  int32_t lastDrawType_ = ScreenSprites;
  int32_t color = -1;
  m3g_Transform transform;
  // Counted; held until the next flush.
  m3g_Appearance* appearance = nullptr;
  // The appearance's compositing mode when the run started (counted): the
  // sprite is drawn with it even if the appearance has another by then.
  m3g_CompositingMode* compositingMode = nullptr;
  int32_t positions[MaxVertices * 3] = {};
  int32_t texCoords[MaxVertices * 2] = {};
  uint16_t indices[MaxSprites * 6] = {};
  int32_t renderCount = 0;
  // Parallel, height 2: device coordinates onto the viewport. Counted.
  m3g_Camera* camera = nullptr;
  // Every queued screen sprite shows its texels one to one on whole
  // pixels. Positions reach GL as truncated 16.16 device coordinates, up
  // to a hundredth of a pixel off, and a linear sample that far from a
  // texel centre takes a little of the neighbour; such a run is drawn
  // with texel-centre (nearest) sampling, which is what its linear
  // filter would give on exact positions.
  bool texelAligned = true;

 private:
  bool sameState(const m3g_Appearance* candidate, int32_t candidateColor, int32_t kind) const;
  void queueState(m3g_Appearance* candidate, int32_t candidateColor, int32_t kind);
  void appendSprite(float u, float v, float uWidth, float vHeight, const float corners[4][3]);
  // The run's texture 0 with a linear filter that its alignment lets be
  // sampled at texel centres, or null.
  const m3g_Texture2D* texelCentreTexture(const m3g_Graphics3D* graphics) const;
};
