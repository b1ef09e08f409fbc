#include "qv_Texture.h"

#include <atomic>

#include "core/qv_Throw.h"
#include "ozm_Error.h"

namespace qv {

namespace {

// Textures are made on loader threads too. 0 is never handed out: it
// marks an image whose GL texture holds no texture's settings.
uint32_t nextSerial() {
  static std::atomic<uint32_t> counter{0};
  uint32_t serial = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  if (serial == 0) serial = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return serial;
}

}  // namespace

TextureImpl::TextureImpl() : m_serial(nextSerial()) {}

TextureImpl::TextureImpl(const TextureImpl* source)
    : TransformableImpl(source),
      m_levelFilter(source->m_levelFilter),
      m_imageFilter(source->m_imageFilter),
      m_changed(1),
      m_parameterStamp(source->m_parameterStamp),
      m_serial(nextSerial()) {}

void TextureImpl::setFiltering(int32_t levelFilter, int32_t imageFilter) {
  QV_REQUIRE(levelFilter >= ITexture::FILTER_BASE_LEVEL && levelFilter <= ITexture::FILTER_NEAREST &&
                 imageFilter >= ITexture::FILTER_LINEAR && imageFilter <= ITexture::FILTER_ANISOTROPIC,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  m_levelFilter = uint8_t(levelFilter);
  m_imageFilter = uint8_t(imageFilter);
  m_changed = 1;
}

}  // namespace qv
