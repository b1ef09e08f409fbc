/*
 * Copies a texture's filter state and changes it, marking the texture as changed both times so
 * that its GL parameters are sent again.
 */
#include "qv_Texture.h"

#include "ozm_Error.h"
#include "qv_Throw.h"

namespace qv {

TextureImpl::TextureImpl(const TextureImpl* source)
    : TransformableImpl(source),
      m_levelFilter(source->m_levelFilter),
      m_imageFilter(source->m_imageFilter),
      m_changed(1),
      m_parameterStamp(source->m_parameterStamp) {}

void TextureImpl::setFiltering(int32_t levelFilter, int32_t imageFilter) {
  // Both values are checked before either is stored, so a refused call leaves the old pair whole.
  QV_REQUIRE(levelFilter >= ITexture::FILTER_BASE_LEVEL && levelFilter <= ITexture::FILTER_NEAREST &&
                 imageFilter >= ITexture::FILTER_LINEAR && imageFilter <= ITexture::FILTER_ANISOTROPIC,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  m_levelFilter = uint8_t(levelFilter);
  m_imageFilter = uint8_t(imageFilter);
  m_changed = 1;
}

}  // namespace qv
