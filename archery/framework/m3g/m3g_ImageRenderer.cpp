/*
 * Gathers sprites and lines in fixed arrays and draws each run of equal state with one GL call.
 * The add methods compare the new item with the pending batch, flush that batch if the state
 * differs, record the new state and then append the item. forceFlush picks the camera by the kind
 * of batch, draws and empties it. Nothing reaches GL before a flush, so a caller that needs the
 * batch drawn before something else has to call forceFlush first.
 */
#include "m3g/m3g_ImageRenderer.h"

#include <cmath>

#include "common/com_Cast.h"
#include "common/com_Exception.h"
#include "common/com_LogStream.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Texture2D.h"

namespace {
// Saturated: a batch queued while no target is bound divides by a zero
// size.
int32_t batchFixed(float value) { return m3g_toFixedSaturated(value); }

// The tolerance takes up float rounding: 12.0004 counts as whole, 12.01 does not.
bool whole(float value) { return std::fabs(value - std::round(value)) < 1e-3f; }

// The texture rectangle covers whole texels and lands on whole pixels at
// one texel a pixel (mirrored or not).
bool isTexelAligned(const m3g_Appearance* sprite, float u, float v, float uWidth, float vHeight, float x, float y,
                    float width, float height) {
  const m3g_Texture2D* texture = sprite != nullptr ? sprite->textures[0] : nullptr;
  const m3g_Image2D* image = texture != nullptr ? texture->getImage() : nullptr;
  if (image == nullptr || image->getWidth() <= 0 || image->getHeight() <= 0) return false;
  const float tw = static_cast<float>(image->getWidth());
  const float th = static_cast<float>(image->getHeight());
  // For an image 64 texels wide, u = 0.25 starts at texel 16 and uWidth = 0.5 covers 32 texels, so
  // the sprite must be 32 pixels wide. The inner fabs accepts the negative extent of a mirrored
  // sprite.
  return whole(x) && whole(y) && whole(u * tw) && whole(v * th) && std::fabs(std::fabs(uWidth * tw) - width) < 1e-3f &&
         std::fabs(std::fabs(vHeight * th) - height) < 1e-3f;
}

// 257 spreads 0 to 255 over 0 to 65535, a hair below 1.0 in 16.16. The mask also removes the sign
// bits that a shift by 24 drags in.
GLfixed channel(int32_t argb, int32_t shift) { return static_cast<GLfixed>(((argb >> shift) & 0xFF) * 257); }
}  // namespace

com_ClassInfo* m3g_ImageRenderer::getClassInfo() {
  return com_ClassInfo::define<m3g_ImageRenderer, mid_Object>("m3g_ImageRenderer");
}

com_ClassInfo* m3g_ImageRenderer::getClass() const { return getClassInfo(); }

m3g_ImageRenderer::m3g_ImageRenderer() {
  // Each quad b+1, b, b+3, b+2 with its first and last index repeated:
  // one strip for the whole run, the quads joined by degenerate triangles.
  for (int32_t k = 0; k < MaxSprites; ++k) {
    // The indices depend only on a sprite's place in the batch, so they are built once. They are
    // 16 bits wide, so 4 * MaxSprites must not exceed 65536.
    const uint16_t b = static_cast<uint16_t>(4 * k);
    uint16_t* at = indices + 6 * k;
    // Sprites 0 and 1 give 1 1 0 3 2 2 and 5 5 4 7 6 6. Each triangle across the seam, such as 3 2
    // 2 or 2 2 5, repeats an index, has no area and draws nothing.
    at[0] = static_cast<uint16_t>(b + 1);
    at[1] = static_cast<uint16_t>(b + 1);
    at[2] = b;
    at[3] = static_cast<uint16_t>(b + 3);
    at[4] = static_cast<uint16_t>(b + 2);
    at[5] = static_cast<uint16_t>(b + 2);
  }
  m3g_Camera* own = new m3g_Camera();
  // Height 2 and aspect 1 make the view run from -1 to 1 both ways, the range to which the add
  // methods scale pixels.
  own->setParallel(2.0f, 1.0f, -5.0f, 5.0f);
  com_store(&camera, own);
}

m3g_ImageRenderer::~m3g_ImageRenderer() {
  com_clear(&camera);
  com_clear(&appearance);
  com_clear(&compositingMode);
}

bool m3g_ImageRenderer::sameState(const m3g_Appearance* candidate, int32_t candidateColor, int32_t kind) const {
  const m3g_CompositingMode* mode = candidate != nullptr ? candidate->compositingMode : nullptr;
  // The mode is compared apart from the appearance because the same appearance may have been given
  // another one since the batch began. Only pointers are compared, so a change inside either
  // object does not start a new batch.
  return candidate == appearance && mode == compositingMode && candidateColor == color && lastDrawType_ == kind;
}

void m3g_ImageRenderer::queueState(m3g_Appearance* candidate, int32_t candidateColor, int32_t kind) {
  // These are counted references: the batch is drawn later, and the caller may have let go of the
  // sprite by then.
  com_store(&appearance, candidate);
  com_store(&compositingMode, candidate != nullptr ? candidate->compositingMode : nullptr);
  color = candidateColor;
  lastDrawType_ = kind;
}

void m3g_ImageRenderer::appendSprite(float u, float v, float uWidth, float vHeight, const float corners[4][3]) {
  // The order is right top, left top, right bottom, left bottom. The callers' corners and the
  // index pattern from the constructor rely on the same order.
  const float coordinates[4][2] = {{u + uWidth, v}, {u, v}, {u + uWidth, v + vHeight}, {u, v + vHeight}};
  // renderCount is still the number of sprites before this one, so callers raise it only
  // afterwards. The fourth sprite starts at vertex 12, which is positions[36] and texCoords[24].
  const int32_t first = renderCount * 4;
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t k = 0; k < 3; ++k) positions[(first + i) * 3 + k] = batchFixed(corners[i][k]);
    for (int32_t k = 0; k < 2; ++k) texCoords[(first + i) * 2 + k] = batchFixed(coordinates[i][k]);
  }
}

void m3g_ImageRenderer::addLine(m3g_Graphics3D* graphics, float x1, float y1, float x2, float y2, int32_t lineColor) {
  // The flush draws with the recorded kind and colour, so it has to run before the new ones are
  // stored below.
  if (appearance != nullptr || compositingMode != nullptr || lineColor != color || lastDrawType_ != Lines)
    forceFlush(graphics);
  com_clear(&appearance);
  com_clear(&compositingMode);
  lastDrawType_ = Lines;
  color = lineColor;
  const float hw = static_cast<float>(graphics->targetWidth()) * 0.5f;
  const float hh = static_cast<float>(graphics->targetHeight()) * 0.5f;
  int32_t* at = positions + renderCount * 6;
  // Pixels become device coordinates: on a target 200 wide, x = 150 gives (150 - 100) / 100 = 0.5.
  // y is negated because it grows downwards in pixels and upwards in GL, so y = 0 lands at 1, the
  // top.
  at[0] = batchFixed((x1 - hw) / hw);
  at[1] = batchFixed(-(y1 - hh) / hh);
  at[2] = 0;
  at[3] = batchFixed((x2 - hw) / hw);
  at[4] = batchFixed(-(y2 - hh) / hh);
  at[5] = 0;
  // Flushing as soon as the batch is full leaves room for one more item at the start of each call,
  // so the arrays are not overrun.
  if (++renderCount == MaxLines) forceFlush(graphics);
}

void m3g_ImageRenderer::addSprite(m3g_Graphics3D* graphics, m3g_Appearance* sprite, float u, float v, float uWidth,
                                  float vHeight, float x, float y, float width, float height, float z,
                                  int32_t spriteColor, const m3g_Transform& place) {
  bool same = sameState(sprite, spriteColor, SceneSprites);
  // One matrix is loaded for the whole batch, so a sprite whose place differs in any element by
  // more than the tolerance has to start a new one.
  for (int32_t i = 0; same && i < 16; ++i) same = std::fabs(place.m[i] - transform.m[i]) <= TransformTolerance;
  if (!same) forceFlush(graphics);
  queueState(sprite, spriteColor, SceneSprites);
  transform = place;
  const float corners[4][3] = {{x + width, y, z}, {x, y, z}, {x + width, y + height, z}, {x, y + height, z}};
  appendSprite(u, v, uWidth, vHeight, corners);
  if (++renderCount == MaxSprites) forceFlush(graphics);
}

void m3g_ImageRenderer::addScreenSprite(m3g_Graphics3D* graphics, m3g_Appearance* sprite, float u, float v,
                                        float uWidth, float vHeight, float x, float y, float width, float height,
                                        float z, int32_t spriteColor) {
  if (!sameState(sprite, spriteColor, ScreenSprites)) forceFlush(graphics);
  queueState(sprite, spriteColor, ScreenSprites);
  // This has to come after the flush above, which may just have emptied the batch. From then on
  // one unaligned sprite clears the flag for the whole batch, as the filter can only be chosen per
  // draw call.
  if (renderCount == 0) texelAligned = true;
  texelAligned = texelAligned && isTexelAligned(sprite, u, v, uWidth, vHeight, x, y, width, height);
  const float hw = static_cast<float>(graphics->targetWidth()) * 0.5f;
  const float hh = static_cast<float>(graphics->targetHeight()) * 0.5f;
  const auto X = [hw](float px) { return (px - hw) / hw; };
  const auto Y = [hh](float py) { return -(py - hh) / hh; };
  // z is passed on unscaled and is measured against the batch camera's depth range of -5 to 5.
  const float corners[4][3] = {
      {X(x + width), Y(y), z}, {X(x), Y(y), z}, {X(x + width), Y(y + height), z}, {X(x), Y(y + height), z}};
  appendSprite(u, v, uWidth, vHeight, corners);
  if (++renderCount == MaxSprites) forceFlush(graphics);
}

void m3g_ImageRenderer::forceFlush(m3g_Graphics3D* graphics) {
  // An empty batch costs no GL call, but the references below are dropped all the same.
  if (renderCount != 0) {
    const kwtvGLTable& gl = kwtvGL::gl();
    if (lastDrawType_ == SceneSprites) {
      // Sprites in scene units need the renderer's camera; without one
      // there is nothing to place them with.
      if (graphics->getCamera() != nullptr) {
        m3g_Graphics3D::setProjection(graphics->getCamera());
        gl.glDepthRangex(graphics->depthNear, graphics->depthFar);
        m3g_loadColumnMajor(graphics->cameraTransform, false);
        m3g_loadColumnMajor(transform, true);
        forceFlushSprites(graphics);
      }
    } else if (lastDrawType_ == ScreenSprites || lastDrawType_ == Lines) {
      // The batch's own camera maps device coordinates onto the viewport;
      // the renderer's camera is put back for the 3D drawing that follows.
      m3g_Camera* const previous = graphics->getCamera();
      // Kept by value, because the setCamera call below puts another view into the same field.
      const m3g_Transform previousView = graphics->cameraTransform;
      graphics->setCamera(camera, nullptr);
      gl.glDepthRangex(graphics->depthNear, graphics->depthFar);
      m3g_Graphics3D::setProjection(camera);
      m3g_loadColumnMajor(graphics->cameraTransform, false);
      if (lastDrawType_ == Lines)
        forceFlushLines(graphics);
      else
        forceFlushSprites(graphics);
      // Only the two fields are put back. GL itself still holds the batch's projection and view
      // until other ones are loaded.
      graphics->camera = previous;
      graphics->cameraTransform = previousView;
    } else {
      com_Exception::raise(com_Exception::IllegalStateException);
      com_LogStream::printf("m3g_ImageRenderer::forceFlush(): Unknown lastDrawType_ = %d", lastDrawType_);
    }
    // Reset on every path, so sprites without a camera and batches of an unknown kind are
    // discarded rather than tried again at the next flush.
    renderCount = 0;
  }
  com_clear(&appearance);
  com_clear(&compositingMode);
}

const m3g_Texture2D* m3g_ImageRenderer::texelCentreTexture(const m3g_Graphics3D* graphics) const {
  // A non-null result means the batch may be drawn with nearest filtering: at one texel a pixel
  // that gives the exact texels, while linear filtering could blend in neighbours through
  // rounding.
  if (lastDrawType_ != ScreenSprites || !texelAligned || appearance == nullptr) return nullptr;
  // A viewport of another size than the target scales the pixels.
  if (graphics->viewportWidth != graphics->targetWidth() || graphics->viewportHeight != graphics->targetHeight())
    return nullptr;
  const m3g_Texture2D* texture = appearance->textures[0];
  // A texture that is already nearest must not be returned, since the caller sets the filter to
  // linear after drawing.
  if (texture == nullptr || texture->imageFilter == m3g_Texture2D::FILTER_NEAREST) return nullptr;
  return texture;
}

void m3g_ImageRenderer::forceFlushSprites(m3g_Graphics3D* graphics) {
  const kwtvGLTable& gl = kwtvGL::gl();
  const m3g_Texture2D* centred = texelCentreTexture(graphics);
  if (appearance != nullptr) {
    m3g_CompositingMode* const own = appearance->compositingMode;
    // The apply calls take the mode from the appearance, which may hold another one by now, so the
    // mode recorded with the batch is lent to it. The swap changes no reference counts, so no path
    // may leave this block before the mode is put back.
    appearance->compositingMode = compositingMode;
    m3g_CompositingMode::apply(appearance);
    m3g_Fog::apply(appearance);
    m3g_Appearance::applyShading(graphics, appearance);
    m3g_Material::applyDiffuse(appearance, 0x10000);
    appearance->compositingMode = own;
  }
  kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
  // GL notes only the address and reads the array at the draw call, so positions and texCoords
  // must stay untouched until then.
  gl.glVertexPointer(3, GL_FIXED, 0, positions);
  kwtvGL::clientArrays().setEnabled(GL_NORMAL_ARRAY, false);
  kwtvGL::clientArrays().setActiveTexture(0);
  kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, true);
  gl.glTexCoordPointer(2, GL_FIXED, 0, texCoords);
  // The colour is packed as ARGB but GL wants red, green, blue, alpha: 0x80FF0000 gives 65535, 0,
  // 0, 32896. There is one colour per draw call, which is why it is part of the batch state.
  gl.glColor4x(channel(color, 16), channel(color, 8), channel(color, 0), channel(color, 24));
  kwtvGL::clientArrays().setEnabled(GL_COLOR_ARRAY, false);
  // The texture keeps its own filter for its next set-up, which the
  // renderer skips for the texture it set up last.
  if (centred != nullptr) {
    // The setActiveTexture call above concerns the client arrays; glTexParameterx works on the
    // texture bound to the unit chosen here.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  // Three sprites send 18 indices, which form 16 triangles, 6 of them visible. The triangle count
  // below takes in only the visible two per sprite.
  gl.glDrawElements(GL_TRIANGLE_STRIP, renderCount * 6, GL_UNSIGNED_SHORT, indices);
  if (centred != nullptr) {
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  if (graphics->traceFrame)
    com_LogStream::printf("m3g_ImageRenderer::forceFlushSprites(): renderCount = %d\n", renderCount);
  m3g_Graphics3D::triangleCount += renderCount * 2;
  m3g_Graphics3D::drawCallCount += 1;
}

void m3g_ImageRenderer::forceFlushLines(m3g_Graphics3D* graphics) {
  const kwtvGLTable& gl = kwtvGL::gl();
  // Lines have no appearance to set up GL, so the whole state is set by hand. With this test and
  // no depth writes they cover whatever is already drawn and leave the depth buffer as it was.
  // Nothing is restored afterwards, so the next drawing has to set its own state.
  gl.glDepthFunc(GL_ALWAYS);
  gl.glDepthMask(GL_FALSE);
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glAlphaFuncx(GL_GEQUAL, 0);
  gl.glDisable(GL_ALPHA_TEST);
  // Without blending, the alpha in the line colour does not make a line translucent.
  gl.glDisable(GL_BLEND);
  gl.glDisable(GL_POLYGON_OFFSET_FILL);
  gl.glDisable(GL_FOG);
  gl.glDisable(GL_COLOR_MATERIAL);
  gl.glDisable(GL_LIGHTING);
  gl.glCullFace(GL_BACK);
  gl.glDisable(GL_CULL_FACE);
  gl.glShadeModel(GL_SMOOTH);
  gl.glFrontFace(GL_CCW);
  gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  gl.glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, 0);
  kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
  gl.glVertexPointer(3, GL_FIXED, 0, positions);
  kwtvGL::clientArrays().setEnabled(GL_NORMAL_ARRAY, false);
  kwtvGL::setTextureUnitEnabled(0, 0);
  kwtvGL::clientArrays().setActiveTexture(0);
  kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, false);
  gl.glColor4x(channel(color, 16), channel(color, 8), channel(color, 0), channel(color, 24));
  kwtvGL::clientArrays().setEnabled(GL_COLOR_ARRAY, false);
  // Two vertices a line: 5 lines draw 10 vertices.
  gl.glDrawArrays(GL_LINES, 0, renderCount * 2);
  if (graphics->traceFrame)
    com_LogStream::printf("m3g_ImageRenderer::forceFlushLines(): renderCount = %d\n", renderCount);
}
