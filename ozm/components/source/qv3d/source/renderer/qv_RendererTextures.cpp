// The internal renderer's texture units: binding through the state cache,
// the default texture, a sprite's texture over its image, and the device
// settings the upload code needs.
#include <cstdio>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Billboard.h"
#include "qv_Renderer.h"
#include "qv_Texture2D.h"
#include "renderer/qv_RendererInternal.h"

namespace qv {

int32_t RendererImpl::sm_resourcePolicy = 0;

TextureDevice RendererInternal::textureDevice() const {
  TextureDevice device;
  device.depthTextures = m_owner->isDepthTextureSupported();
  device.anisotropicFiltering = m_owner->isAnisotropySupported();
  device.maxAnisotropy = m_owner->getMaxAnisotropy();
  device.anisotropyUserLimit = m_owner->getMaxAnisotropyUserLimit();
  device.resourcePolicy = RendererImpl::sm_resourcePolicy;
  return device;
}

void RendererInternal::applyImage(ImageBaseImpl* image) { qv::applyImage(image, textureDevice()); }

uint32_t RendererInternal::bindTexture(TextureImpl* texture) { return qv::bindTexture(texture, textureDevice()); }

void RendererInternal::uploadTextureBitmap(GLenum target, BitmapImpl* bitmap) {
  qv::uploadTextureBitmap(target, bitmap);
}

void RendererInternal::deleteTexture(ImageBaseImpl& image) { qv::deleteTexture(image); }

uint32_t RendererInternal::applyTexture(int32_t unit, TextureImpl* texture) {
  if (unit < 0 || unit >= 8) {
    // GL would take the unit, but the cache and the engine's units end at
    // 7: a ninth sampler must not index past them.
    char message[128];
    std::snprintf(message, sizeof message, "Sampler unit %d is beyond the 8 texture units", static_cast<int>(unit));
    fail(KW_OZM_EXCEPTION_SHADER, withMessage(message), __FILE__, __LINE__);
  }
  if (!enableTextures) texture = m_defaultTexture.get();
  const bool hasImage = texture != nullptr && texture->getImageBase() != nullptr;
  const int64_t serial = texture != nullptr ? int64_t(texture->getSerial()) : 0;
  // A texture marked changed (new image, new settings) is bound again even
  // on the unit that holds it.
  if (m_boundTextures[unit] == serial && !(hasImage && texture->isChanged())) {
    return hasImage ? texture->getImageBase()->getNameGL() : 0;
  }
  if (m_activeTexture != unit) {
    gl::functions().glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_activeTexture = unit;
  }
  m_boundTextures[unit] = serial;
  if (!hasImage) return 0;
  return bindTexture(texture);
}

Texture2DImpl* RendererInternal::spriteTexture(BillboardImpl* sprite) {
  const boost::intrusive_ptr<Texture2DImpl>& kept = sprite->getRenderTexture();
  if (kept && kept->getImage() == sprite->getImage()) return kept.get();
  // A texture kept over a replaced image would go on showing the old one.
  sprite->setRenderTexture(makeObject<Texture2DImpl>(boost::intrusive_ptr<ImageBaseImpl>(sprite->getImage())));
  return sprite->getRenderTexture().get();
}

}  // namespace qv
