#pragma once

#include <cstdint>
#include <vector>

#include "m3g/m3g_ImageRenderer.h"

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
