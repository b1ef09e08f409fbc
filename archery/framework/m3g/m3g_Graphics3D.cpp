#include "m3g/m3g_Graphics3D.h"

#include <new>

#include "common/com_Cast.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_Texture2D.h"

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
}

m3g_Graphics3D::~m3g_Graphics3D() {
  com_clear(&compositing2D);
  resetLights();
  // Textures outlive the renderer; none may keep a link into its list.
  deleteAllTextures();
}

int32_t m3g_Graphics3D::addLight(m3g_Light* light, const m3g_Transform* transform) {
  if (lightCount >= MaxLights) return -1;
  const int32_t index = lightCount++;
  setLight(index, light, transform);
  return index;
}

void m3g_Graphics3D::dropDeferredLight(m3g_Light* light) {
  for (m3g_Light*& slot : lights)
    if (slot == light) slot = nullptr;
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
  if (texelCount < EvictionTexels) return;
  m3g_Texture2D* texture = glTextures;
  while (texture != nullptr) {
    m3g_Texture2D* following = texture->next;
    if (frameStamp - texture->boundStamp > EvictionAge) texture->deleteGLTexture(this);
    texture = following;
  }
}

void m3g_Graphics3D::deleteAllTextures() {
  while (glTextures != nullptr) glTextures->deleteGLTexture(this);
  for (m3g_Texture2D*& last : lastTextureSetUp) last = nullptr;
}
