/*
 * Drives OpenGL ES 1 for one bound surface at a time. A frame runs from bindTarget, which takes
 * the surface and sets viewport and scissor to its clip rectangle, through clears and draws to
 * release, which flushes the batch, lets the surface go and evicts old textures. 2D calls only
 * hand their sprites and lines to the image batch, while clear, the render methods and a bound
 * setViewport call flush first. The light table and the camera's inverse stay set between calls,
 * and 3D drawing combines them on GL's matrix stack, where the model-view matrix is expected to be
 * the selected one.
 */
#include "m3g/m3g_Graphics3D.h"

#include <cstring>
#include <new>

#include "common/com_Cast.h"
#include "common/com_RefArray.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/m3g_IndexBuffer.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Particles.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_VertexBuffer.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Image.h"
#include "midp/mid_System.h"

namespace {
m3g_Graphics3D* instance = nullptr;
}  // namespace

int32_t m3g_Graphics3D::triangleCount = 0;
int32_t m3g_Graphics3D::drawCallCount = 0;
int32_t m3g_Graphics3D::textureUploads = 0;
m3g_Texture2D* m3g_Graphics3D::lastTextureSetUp[TextureUnits] = {nullptr, nullptr};

m3g_Graphics3D* m3g_Graphics3D::getInstance(bool create) {
  if (instance == nullptr && create) {
    instance = new (std::nothrow) m3g_Graphics3D();
    m3g_require(instance != nullptr, com_Exception::OutOfMemoryError);
  }
  return instance;
}

void m3g_Graphics3D::shutdown() {
  delete instance;
  instance = nullptr;
}

m3g_Graphics3D::m3g_Graphics3D() {
  m3g_CompositingMode* mode = new m3g_CompositingMode();
  if (!m3g_require(mode != nullptr, com_Exception::OutOfMemoryError)) return;
  mode->setDepthTestEnable(false);
  mode->setDepthWriteEnable(false);
  mode->setAlphaWriteEnable(false);
  mode->setBlending(m3g_CompositingMode::ALPHA);
  com_store(&compositing2D, mode);
  m3g_ImageRenderer* batch = new m3g_ImageRenderer();
  if (!m3g_require(batch != nullptr, com_Exception::OutOfMemoryError)) return;
  com_store(&imageRenderer, batch);
  m3g_ParticlesRenderer* particles = new m3g_ParticlesRenderer();
  if (!m3g_require(particles != nullptr, com_Exception::OutOfMemoryError)) return;
  com_store(&particleRenderer, particles);
}

m3g_Graphics3D::~m3g_Graphics3D() {
  com_clear(&particleRenderer);
  com_clear(&imageRenderer);
  com_clear(&compositing2D);
  resetLights();
  // Textures outlive the renderer; none may keep a link into its list.
  deleteAllTextures();
}

// lightCount is the next slot to fill. setLight does not move it and forgetLight leaves its hole,
// so a freed slot is not offered again before resetLights.
int32_t m3g_Graphics3D::addLight(m3g_Light* light, const m3g_Transform* transform) {
  if (lightCount >= MaxLights) return -1;
  const int32_t index = lightCount++;
  setLight(index, light, transform);
  return index;
}

void m3g_Graphics3D::dropDeferredLight(m3g_Light* light) {
  for (m3g_Light*& slot : lights)
    if (slot == light) slot = nullptr;
  // The slots are emptied and the flag is cleared first because release may destroy the light;
  // nothing touches it afterwards.
  light->releasePending = 0;
  light->release();
}

void m3g_Graphics3D::setLight(int32_t index, m3g_Light* light, const m3g_Transform* transform) {
  if (!m3g_require(index >= 0 && index < MaxLights, com_Exception::IndexOutOfBoundsException)) return;
  m3g_Light* old = lights[index];
  if (old != nullptr && old != light && old->releasePending) dropDeferredLight(old);
  lights[index] = light;
  if (light != nullptr && transform != nullptr)
    lightTransforms[index] = *transform;
  else
    lightTransforms[index].setIdentity();
}

void m3g_Graphics3D::resetLights() {
  for (int32_t i = MaxLights - 1; i >= 0; --i) {
    m3g_Light* light = lights[i];
    if (light == nullptr) continue;
    // A light listed in several slots is released once: dropDeferredLight empties them all, and
    // the later rounds find null there.
    if (light->releasePending)
      dropDeferredLight(light);
    else
      lights[i] = nullptr;
  }
  lightCount = 0;
}

bool m3g_Graphics3D::listsLight(const m3g_Light* light) const {
  for (const m3g_Light* slot : lights)
    if (slot == light) return true;
  return false;
}

void m3g_Graphics3D::forgetLight(const m3g_Light* light) {
  for (m3g_Light*& slot : lights)
    if (slot == light) slot = nullptr;
}

void m3g_Graphics3D::linkTexture(m3g_Texture2D* texture) {
  texture->previous = nullptr;
  texture->next = glTextures;
  if (glTextures != nullptr) glTextures->previous = texture;
  glTextures = texture;
}

void m3g_Graphics3D::evictTextures() {
  if (frameStamp == evictionStamp) return;
  evictionStamp = frameStamp;
  // 0x190000 is 1,638,400 texels, as many as 25 textures of 256 x 256; below that even old
  // textures stay.
  if (texelCount < EvictionTexels) return;
  m3g_Texture2D* texture = glTextures;
  while (texture != nullptr) {
    // Read before the deletion, which takes the texture out of the list and with it its next link.
    m3g_Texture2D* following = texture->next;
    // At frame 50 a texture last bound in frame 39 is 11 frames old and goes; one bound in frame
    // 40 stays.
    if (frameStamp - texture->boundStamp > EvictionAge) texture->deleteGLTexture(this);
    texture = following;
  }
}

// The loop ends only because deleteGLTexture moves the head of the list on by unlinking the
// texture.
void m3g_Graphics3D::deleteAllTextures() {
  while (glTextures != nullptr) glTextures->deleteGLTexture(this);
  for (m3g_Texture2D*& last : lastTextureSetUp) last = nullptr;
}

// Acts on whichever GL matrix is selected, which the callers here expect to be the model-view one.
// With `multiply` the transform is multiplied on from the right, so coordinates pass through it
// before what is already there; without it the matrix is replaced.
void m3g_loadColumnMajor(const m3g_Transform& transform, bool multiply) {
  GLfloat columns[16];
  m3g_toColumnMajor(transform, columns);
  if (multiply)
    kwtvGL::gl().glMultMatrixf(columns);
  else
    kwtvGL::gl().glLoadMatrixf(columns);
}

void m3g_Graphics3D::bindTarget(m3g_Surface* surface) {
  if (bound) return;
  if (!m3g_require(surface != nullptr, com_Exception::NullPointerException)) return;
  const int32_t limit = kwtvGL::getMaxTargetSize();
  if (!m3g_require(surface->width <= limit && surface->height <= limit, com_Exception::IllegalArgumentException))
    return;
  frameStartTime = mid_System::currentTimeMillis();
  triangleCount = 0;
  drawCallCount = 0;
  surface->bound = 1;
  surface->boundBy = this;
  target = surface;
  if (!m3g_require(kwtvGL::bindTarget(surface, BindHints) != 0, com_Exception::OutOfMemoryError)) return;
  // Counted only after the surface is really bound, so a failed bind does not age the textures.
  ++frameStamp;
  bound = 1;
  const kwtvGLTable& gl = kwtvGL::gl();
  gl.glMatrixMode(GL_MODELVIEW);
  // Overwrites any viewport that setViewport stored while unbound; each successful bind starts
  // with the whole clip rectangle.
  viewportX = surface->clipX;
  viewportY = surface->clipY;
  viewportWidth = surface->clipWidth;
  viewportHeight = surface->clipHeight;
  // GL counts rows from the bottom, the surface from the top: with height 480, clipY 20 and
  // clipHeight 100 the lowest row is 480 - 20 - 100 = 360.
  const int32_t row = surface->height - viewportY - viewportHeight;
  gl.glViewport(viewportX, row, viewportWidth, viewportHeight);
  gl.glScissor(viewportX, row, viewportWidth, viewportHeight);
  viewportVisible = 1;
}

void m3g_Graphics3D::bindTargetAndFlush(m3g_Surface* surface) {
  bindTarget(surface);
  flush();
}

void m3g_Graphics3D::release() {
  if (!bound) return;
  flush();
  kwtvGL::releaseTarget(target);
  evictTextures();
  bound = 0;
  target->bound = 0;
  target->boundBy = nullptr;
  target = nullptr;
  frameEndTime = mid_System::currentTimeMillis();
}

void m3g_Graphics3D::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!bound) {
    viewportX = x;
    viewportY = y;
    viewportWidth = width;
    viewportHeight = height;
    return;
  }
  flush();
  viewportX = x + target->originX;
  viewportY = y + target->originY;
  viewportWidth = width;
  viewportHeight = height;
  const kwtvGLTable& gl = kwtvGL::gl();
  // The viewport goes to GL unclipped, so the picture keeps its scale even when part of it lies
  // outside the clip rectangle; only the scissor is cut down.
  gl.glViewport(viewportX, target->height - viewportY - height, width, height);
  // Intersection of viewport and clip: a viewport at 200 with width 100 on a clip from 0 to 240
  // leaves 200 to 240, a scissor 40 wide.
  const int32_t left = viewportX > target->clipX ? viewportX : target->clipX;
  const int32_t top = viewportY > target->clipY ? viewportY : target->clipY;
  const int32_t right =
      viewportX + width < target->clipX + target->clipWidth ? viewportX + width : target->clipX + target->clipWidth;
  const int32_t bottom =
      viewportY + height < target->clipY + target->clipHeight ? viewportY + height : target->clipY + target->clipHeight;
  viewportVisible = right > left && bottom > top ? 1 : 0;
  // Without an overlap the sizes could be negative, which glScissor rejects, so the old scissor
  // stays and only the flag tells.
  if (!viewportVisible) return;
  gl.glScissor(left, target->height - bottom, right - left, bottom - top);
  gl.glEnable(GL_SCISSOR_TEST);
}

int32_t m3g_Graphics3D::getTargetClipX() const { return target != nullptr ? target->clipX : 0; }
int32_t m3g_Graphics3D::getTargetClipY() const { return target != nullptr ? target->clipY : 0; }
int32_t m3g_Graphics3D::getTargetClipWidth() const { return target != nullptr ? target->clipWidth : 0; }
int32_t m3g_Graphics3D::getTargetClipHeight() const { return target != nullptr ? target->clipHeight : 0; }
int32_t m3g_Graphics3D::toGLRow(int32_t y, int32_t height) const {
  return (target != nullptr ? target->height : 0) - y - height;
}

int32_t m3g_Graphics3D::setCamera(m3g_Camera* newCamera, const m3g_Transform* transform) {
  if (transform != nullptr) {
    if (!inverseKept || std::memcmp(transform->m, invertedFrom, sizeof invertedFrom) != 0) {
      // A copy is inverted, so on a singular transform the kept inverse, its source elements and
      // the current camera stay as they were.
      m3g_Transform inverse = *transform;
      if (!m3g_require(inverse.invert(), com_Exception::ArithmeticException)) return 0;
      std::memcpy(invertedFrom, transform->m, sizeof invertedFrom);
      keptInverse = inverse;
      inverseKept = true;
    }
    cameraTransform = keptInverse;
  } else {
    cameraTransform.setIdentity();
  }
  camera = newCamera;
  return 1;
}

void m3g_Graphics3D::setProjection(const m3g_Camera* camera) {
  const kwtvGLTable& gl = kwtvGL::gl();
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadMatrixx(camera->projection);
  gl.glMatrixMode(GL_MODELVIEW);
}

// GL transforms a light by the model-view matrix current when the light is set, so the view matrix
// alone must be loaded at the call. Each light's own transform is multiplied on for its apply and
// popped again.
void m3g_Graphics3D::setupLights(int32_t scope) {
  const kwtvGLTable& gl = kwtvGL::gl();
  int32_t n = 0;
  // Slots go from 7 down: if slots 2 and 5 qualify, slot 5 becomes GL_LIGHT0 and slot 2 GL_LIGHT1.
  for (int32_t i = MaxLights - 1; i >= 0; --i) {
    const m3g_Light* light = lights[i];
    if (light == nullptr || (light->scope & scope) == 0 || !light->isRenderingEnabled()) continue;
    gl.glPushMatrix();
    m3g_loadColumnMajor(lightTransforms[i], true);
    m3g_Light::apply(light, GL_LIGHT0 + static_cast<uint32_t>(n));
    gl.glPopMatrix();
    ++n;
  }
  for (; n < kwtvGL::getMaxLights(); ++n) gl.glDisable(GL_LIGHT0 + static_cast<GLenum>(n));
}

void m3g_Graphics3D::clear(m3g_Background* background) {
  // Otherwise sprites queued before the clear would be drawn on top of it later.
  flush();
  if (background == nullptr) {
    clearQuad(true, true, 0, 0, 0, 0);
    return;
  }
  const m3g_Image2D* image = background->getImage();
  if (!m3g_require(image == nullptr || image->getFormat() == targetPixelFormat,
                   com_Exception::IllegalArgumentException))
    return;
  clearQuad(background->isColorClearEnabled(), background->isDepthClearEnabled(), background->color[0],
            background->color[1], background->color[2], background->color[3]);
}

void m3g_Graphics3D::clearQuad(bool colorClear, bool depthClear, int32_t r, int32_t g, int32_t b, int32_t a) {
  // The whole viewport at depth 1.0: drawn at z = 0 with a depth range
  // of (1.0, 1.0) rather than on the far clip plane itself (z = 1), where
  // a rasteriser may clip it away. Static: GL reads it until the pointer
  // is reset below.
  static constexpr GLfixed corners[12] = {-0x10000, -0x10000, 0, 0x10000, -0x10000, 0,
                                          -0x10000, 0x10000,  0, 0x10000, 0x10000,  0};
  const kwtvGLTable& gl = kwtvGL::gl();
  const GLboolean c = colorClear ? GL_TRUE : GL_FALSE;
  gl.glColorMask(c, c, c, c);
  gl.glDepthMask(depthClear ? GL_TRUE : GL_FALSE);
  gl.glMatrixMode(GL_PROJECTION);
  // With both matrices at identity the corners at -1.0 and 1.0 are clip coordinates and span the
  // viewport exactly.
  gl.glLoadIdentity();
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  // GL writes no depth while the depth test is disabled, so it is switched on and made to pass
  // every fragment.
  gl.glEnable(GL_DEPTH_TEST);
  gl.glDepthFunc(GL_ALWAYS);
  // Neither unit may texture the quad, and no colour array may tint it:
  // its colour is the clear colour.
  for (int32_t unit = TextureUnits - 1; unit >= 0; --unit) {
    kwtvGL::setTextureUnitEnabled(unit, 0);
    kwtvGL::clientArrays().setActiveTexture(unit);
    kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, false);
  }
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glDisable(GL_LIGHTING);
  gl.glDisable(GL_CULL_FACE);
  gl.glDisable(GL_POLYGON_OFFSET_FILL);
  gl.glDisable(GL_FOG);
  gl.glDisable(GL_ALPHA_TEST);
  gl.glDisable(GL_COLOR_MATERIAL);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_ONE, GL_ZERO);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  // Unit 0 has just lost its binding; with its entry kept, the next use of that texture would skip
  // the setup.
  for (m3g_Texture2D*& last : lastTextureSetUp) last = nullptr;
  gl.glColor4x(r, g, b, a);
  kwtvGL::clientArrays().setEnabled(GL_NORMAL_ARRAY, false);
  kwtvGL::clientArrays().setEnabled(GL_COLOR_ARRAY, false);
  kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
  gl.glDepthRangex(0x10000, 0x10000);
  gl.glVertexPointer(3, GL_FIXED, 0, corners);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.glVertexPointer(3, GL_FIXED, 0, nullptr);
  // Masks, depth test and blending are put back, but matrices, lighting, culling and the 1.0 to
  // 1.0 depth range stay as set here, so a later draw has to set its own.
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glDepthMask(GL_TRUE);
  gl.glEnable(GL_DEPTH_TEST);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glDisable(GL_BLEND);
}

void m3g_Graphics3D::render(m3g_VertexBuffer* vertices, m3g_IndexBuffer* triangles, m3g_Appearance* appearance,
                            m3g_Transform* transform, int32_t scope) {
  if (!m3g_require(vertices != nullptr && triangles != nullptr && appearance != nullptr && camera != nullptr,
                   com_Exception::NullPointerException))
    return;
  flush();
  m3g_RenderState::renderMode = DrawingPrimitive;
  m3g_Transform modelView = cameraTransform;
  const kwtvGLTable& gl = kwtvGL::gl();
  gl.glDepthRangex(depthNear, depthFar);
  setProjection(camera);
  m3g_loadColumnMajor(modelView, false);
  // Done before the primitive's transform is multiplied in, or the lights would move with the
  // primitive.
  setupLights(scope);
  // Failure of the applying calls is read from exceptions raised since this mark, so one already
  // pending does not stop the draw.
  const com_Exception::Mark mark = com_Exception::mark();
  m3g_CompositingMode::apply(appearance);
  m3g_Fog::apply(appearance);
  m3g_Appearance::applyShading(this, appearance);
  if (com_Exception::raisedSince(mark)) return;
  m3g_Material::applyDiffuse(appearance, 0x10000);
  if (!m3g_VertexBuffer::bindArrays(vertices, 0x10000)) {
    m3g_require(false, com_Exception::IllegalStateException);
    return;
  }
  if (!m3g_VertexBuffer::bindColors(vertices, 0x10000)) return;
  if (transform != nullptr) {
    if (!transform->isKnownIdentity()) {
      // View times transform: vertices go through the primitive's transform first. A known
      // identity leaves the matrix loaded above in place.
      modelView.postMultiply(*transform);
      m3g_loadColumnMajor(modelView, false);
    }
  }
  triangles->draw();
}

void m3g_Graphics3D::render(m3g_Node* node, m3g_Transform* transform) {
  if (!m3g_require(node != nullptr, com_Exception::NullPointerException)) return;
  flush();
  m3g_RenderState::renderMode = DrawingNode;
  // The node's own placement is saved, neutralised and put back at the end, so that only
  // `transform` places it while the queue is built and drawn.
  const m3g_Transform savedGeneral = node->generalTransform;
  float savedTranslation[3];
  float savedScale[3];
  node->getTranslation(savedTranslation);
  node->getScale(savedScale);
  const Quaternion savedOrientation = node->getOrientationQuat();
  node->setScale(1.0f, 1.0f, 1.0f);
  node->setTranslation(0.0f, 0.0f, 0.0f);
  node->setOrientation(0.0f, 0.0f, 0.0f, 1.0f);
  if (transform != nullptr)
    node->setTransform(*transform);
  else
    node->setTransform(m3g_Transform());
  m3g_RenderQueue queue;
  queue.rebuild(this, node);
  // No early return here: the node's placement has to be restored below even after a failed
  // rebuild. Without a camera nothing is drawn and nothing raised.
  if (com_Exception::getPending() == nullptr && camera != nullptr) queue.draw(this, camera);
  node->setScale(savedScale[0], savedScale[1], savedScale[2]);
  node->setTranslation(savedTranslation[0], savedTranslation[1], savedTranslation[2]);
  node->setOrientationQuat(savedOrientation);
  node->setTransform(savedGeneral);
  queue.destroy();
}

void m3g_Graphics3D::render(m3g_World* world) {
  if (!m3g_require(world != nullptr, com_Exception::NullPointerException)) return;
  flush();
  m3g_RenderState::renderMode = DrawingWorld;
  m3g_Camera* active = world->getActiveCamera();
  if (!m3g_require(active != nullptr, com_Exception::IllegalStateException)) return;
  if (setCamera(active, active->getGlobalTransform(world)) == 0) return;
  world->render(this);
  // The camera does not outlast the world: rendering a primitive afterwards raises
  // NullPointerException until setCamera is called again.
  cameraTransform.setIdentity();
  camera = nullptr;
}

void m3g_Graphics3D::flush() {
  if (imageRenderer != nullptr) imageRenderer->forceFlush(this);
}

void m3g_Graphics3D::drawImage(m3g_Appearance* appearance, float u, float v, float uWidth, float vHeight, float x,
                               float y, float width, float height, float z, int32_t color,
                               const m3g_Transform& transform) {
  imageRenderer->addSprite(this, appearance, u, v, uWidth, vHeight, x, y, width, height, z, color, transform);
}

void m3g_Graphics3D::drawImageRegion(m3g_Appearance* appearance, float u, float v, float uWidth, float vHeight, float x,
                                     float y, float width, float height, float z, int32_t color) {
  imageRenderer->addScreenSprite(this, appearance, u, v, uWidth, vHeight, x, y, width, height, z, color);
}

void m3g_Graphics3D::drawLine(float x1, float y1, float x2, float y2, int32_t color) {
  imageRenderer->addLine(this, x1, y1, x2, y2, color);
}

void m3g_Graphics3D::drawImageTile(com_RefArray* tiles, const mid_Image* image, float sx, float sy, float sw, float sh,
                                   float dx, float dy, float dw, float dh, bool transformed, int32_t color,
                                   const m3g_Transform* transform, bool blend) {
  if (image == nullptr || image->tiles == nullptr) return;
  // findTile gets the region by address and may rewrite it; after this call the four values are
  // passed on as texture coordinates, not image pixels.
  m3g_Appearance* own = image->findTile(&sx, &sy, &sw, &sh);
  if (own == nullptr) return;
  m3g_Appearance* tile = own;
  if (tiles != nullptr) {
    // The copies stand at the positions of the image's own tiles.
    int32_t index = -1;
    for (int32_t i = 0; i < image->tiles->length() && index < 0; ++i)
      if (image->getTile(i) == own) index = i;
    if (index < 0 || index >= tiles->length()) return;
    com_Referenced* copy = tiles->get(index);
    if (!com_isInstance<m3g_Appearance>(copy)) return;
    tile = static_cast<m3g_Appearance*>(copy);
  }
  m3g_CompositingMode* kept = nullptr;
  // The tile outlives this call, so the 2D mode is lent to it for the add call alone. The batch
  // therefore has to take the mode from the tile while adding; `kept` holds the tile's own mode
  // meanwhile.
  if (!blend) {
    com_store(&kept, tile->compositingMode);
    com_store(&tile->compositingMode, compositing2D);
  }
  if (transformed) {
    const m3g_Transform identity;
    imageRenderer->addSprite(this, tile, sx, sy, sw, sh, dx, dy, dw, dh, 0.0f, color,
                             transform != nullptr ? *transform : identity);
  } else {
    imageRenderer->addScreenSprite(this, tile, sx, sy, sw, sh, dx, dy, dw, dh, 0.0f, color);
  }
  if (!blend) {
    com_store(&tile->compositingMode, kept);
    com_clear(&kept);
  }
}

int32_t m3g_Graphics3D::targetWidth() const { return target != nullptr ? target->width : 0; }

int32_t m3g_Graphics3D::targetHeight() const { return target != nullptr ? target->height : 0; }
