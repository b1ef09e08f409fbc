#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "common/com_Ref.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/mid_Graphics.h"

// A quad queued in the renderer's 2D batch, back in the pixels of a 1280 x
// 720 target, with its texture rectangle.
struct Quad {
  float x, y, w, h;
  float u, v, uw, vh;
};

// The screen quads the batch holds (none when it holds another kind).
inline std::vector<Quad> batchQuads(const m3g_ImageRenderer* batch) {
  std::vector<Quad> out;
  if (batch->lastDrawType_ != m3g_ImageRenderer::ScreenSprites) return out;
  const auto fx = [](int32_t v) { return static_cast<float>(v) / 65536.0f; };
  for (int32_t i = 0; i < batch->renderCount; ++i) {
    // Corner 1 is (x, y), corner 2 (x + w, y + h); device units.
    const int32_t* p = batch->positions + i * 12;
    const int32_t* t = batch->texCoords + i * 8;
    const float x1 = fx(p[3]) * 640 + 640, y1 = -fx(p[4]) * 360 + 360;
    const float x2 = fx(p[6]) * 640 + 640, y2 = -fx(p[7]) * 360 + 360;
    out.push_back({x1, y1, x2 - x1, y2 - y1, fx(t[2]), fx(t[3]), fx(t[4]) - fx(t[2]), fx(t[5]) - fx(t[3])});
  }
  return out;
}

inline void expectQuad(const Quad& q, float x, float y, float w, float h) {
  EXPECT_NEAR(q.x, x, 0.05f);
  EXPECT_NEAR(q.y, y, 0.05f);
  EXPECT_NEAR(q.w, w, 0.05f);
  EXPECT_NEAR(q.h, h, 0.05f);
}

// A 1280 x 720 screen's graphics over the renderer, for fixtures that draw
// in 2D and read the batch back: open in SetUp after the GL is up, close in
// TearDown before it goes.
class ScreenGraphics {
 protected:
  void openScreen() {
    surface.width = 1280;
    surface.height = 720;
    surface.clipWidth = 1280;
    surface.clipHeight = 720;
    graphics = com_Ref<mid_Graphics>(new mid_Graphics(&surface));
    renderer = m3g_Graphics3D::getInstance(true);
  }
  void closeScreen() { graphics = com_Ref<mid_Graphics>(); }
  std::vector<Quad> quads() const { return batchQuads(renderer->imageRenderer); }

  m3g_Surface surface;
  com_Ref<mid_Graphics> graphics;
  m3g_Graphics3D* renderer = nullptr;
};
