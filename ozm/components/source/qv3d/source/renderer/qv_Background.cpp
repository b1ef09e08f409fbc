// Clearing with a background: its clear values, and its image drawn as
// tiles that cover the viewport from the crop rectangle, through the
// ordinary batch path with the generated background program.
#include <cmath>

#include "ozm_Log.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "renderer/qv_EmulationShader.h"
#include "renderer/qv_RendererInternal.h"

namespace qv {

namespace {

// Tiles drawn per frame at most. A crop far larger than its image (or an
// animated crop position so large that a tile step no longer moves it)
// would otherwise draw without end.
constexpr int32_t MAX_BACKGROUND_TILES = 1024;

}  // namespace

void RendererInternal::renderBackground(ViewportCleanerImpl* background) {
  gl::Functions& gl = gl::functions();
  BitmapImpl* image = background->getImage().get();
  float crop[4];
  background->getEffectiveCrop(crop);
  const uint8_t flags = background->getFlags();
  // Written so that a negative or NaN animated size takes the plain clear
  // as well: it covers no pixel of the image.
  const bool drawImage = image != nullptr && crop[2] > 0.0f && crop[3] > 0.0f;
  const float* colour = background->getColor();

  if (!drawImage) {
    GLbitfield bits = 0;
    if (background->isColorClearEnabled()) {
      gl.glClearColor(colour[0], colour[1], colour[2], colour[3]);
      bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & ViewportCleanerImpl::FLAG_STENCIL_CLEAR) != 0) {
      gl.glClearStencil(background->getStencil());
      bits |= GL_STENCIL_BUFFER_BIT;
    }
    if ((flags & ViewportCleanerImpl::FLAG_DEPTH_CLEAR) != 0) {
      gl.glClearDepthf(background->getDepth());
      bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits != 0) gl.glClear(bits);
    return;
  }

  // The image covers the viewport, so colour is cleared whatever the
  // colour-clear switch says; the depth clear value stays as GL has it.
  GLbitfield bits = GL_COLOR_BUFFER_BIT;
  gl.glClearColor(colour[0], colour[1], colour[2], colour[3]);
  if ((flags & ViewportCleanerImpl::FLAG_STENCIL_CLEAR) != 0) {
    gl.glClearStencil(background->getStencil());
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if ((flags & ViewportCleanerImpl::FLAG_DEPTH_CLEAR) != 0) bits |= GL_DEPTH_BUFFER_BIT;
  gl.glClear(bits);

  if (!background->getTexture()) background->setTexture(makeObject<Texture2DImpl>(background->getImage()));
  Texture2DImpl* texture = background->getTexture().get();

  Batch& batch = m_backgroundBatch;
  if (!batch.appearance) {
    auto mode = makeObject<CompositingModeImpl>();
    mode->setDepthWriteEnable(false);
    mode->setDepthTestEnable(false);
    // Made with a texture on unit 0, so that the program samples it: every
    // background texture is made here with the same settings, hence the
    // same program text.
    Texture2DImpl* textures[8] = {texture};
    auto app = makeObject<ExteriorImpl>();
    app->setShaderProgram(getEmulationShaderProgram(nullptr, EMULATION_BACKGROUND, textures, nullptr));
    app->setCompositingMode(mode);
    batch.ibuffer = m_owner->getQuadIB();
    batch.vbuffer = m_owner->getQuadVB();
    batch.appearance = app;
  }
  // The batch step takes its textures from the appearance.
  if (batch.appearance->getTexture(0).get() != texture) batch.appearance->setTexture(0, background->getTexture());

  Context ctx;
  ctx.renderer = m_owner;
  ctx.background = background;
  ctx.transform = &batch.transform;
  ctx.textures[0] = texture;

  const float W = float(image->getWidth());
  const float H = float(image->getHeight());
  const float cx = crop[0];
  const float cy = crop[1];
  const float cw = crop[2];
  const float ch = crop[3];
  float x0 = cx;
  float x1 = cx + cw;
  float y0 = cy;
  float y1 = cy + ch;
  if ((flags & ViewportCleanerImpl::FLAG_BORDER_X) != 0) {
    x0 = std::max(cx, 0.0f);
    x1 = std::min(cx + cw, W);
  }
  if ((flags & ViewportCleanerImpl::FLAG_BORDER_Y) != 0) {
    y0 = std::max(cy, 0.0f);
    y1 = std::min(cy + ch, H);
  }
  int32_t tiles = 0;
  for (float tx = W * std::floor(x0 / W); tx < x1; tx += W) {
    for (float ty = H * std::floor(y0 / H); ty < y1; ty += H) {
      if (tiles == MAX_BACKGROUND_TILES) {
        if (!m_tileCapLogged) {
          m_tileCapLogged = true;
          ozm_log_internal(0, "Background: more than %d tiles in one frame, the rest are not drawn\n",
                           int(MAX_BACKGROUND_TILES));
        }
        return;
      }
      ++tiles;
      ctx.backgroundParams[0] = 2.0f * W / cw;
      ctx.backgroundParams[1] = 2.0f * (tx - cx) / cw - 1.0f;
      ctx.backgroundParams[2] = -2.0f * H / ch;
      ctx.backgroundParams[3] = -2.0f * (ty - cy) / ch + 1.0f;
      if (!applyBatch(&batch, ctx)) return;
      drawIndexBuffer(batch.ibuffer.get());
    }
  }
}

}  // namespace qv
