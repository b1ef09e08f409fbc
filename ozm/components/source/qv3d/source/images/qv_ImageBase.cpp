#include "qv_ImageBase.h"

#include "core/qv_Throw.h"
#include "images/qv_TextureUpload.h"
#include "ozm_Error.h"

namespace qv {

int32_t ImageBaseImpl::bitsPerPixel(int32_t formatId) {
  switch (formatId) {
    case IImageBase::ALPHA:
    case IImageBase::LUMINANCE: return 8;
    case IImageBase::LUMINANCE_ALPHA:
    case IImageBase::RGB565:
    case IImageBase::RGBA5551:
    case IImageBase::RGBA4444:
    case IImageBase::DEPTH16: return 16;
    case IImageBase::RGB: return 24;
    case IImageBase::RGBA:
    case IImageBase::DEPTH24:
    case IImageBase::DEPTH32: return 32;
    case IImageBase::RGB_ETC: return 4;
    default: return 0;
  }
}

int32_t ImageBaseImpl::levelSize(int32_t formatId, int32_t width, int32_t height) {
  // Sides are at most what a 32-bit size allows in practice; the product is
  // formed in 64 bits so an absurd size cannot wrap into a small buffer.
  if (formatId == IImageBase::RGB_ETC) {
    int64_t w = (int64_t(width) + 3) & ~int64_t(3);
    int64_t h = (int64_t(height) + 3) & ~int64_t(3);
    int64_t bytes = w * h / 2;
    return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
  }
  int64_t bytes = int64_t(width) * int64_t(height) * bitsPerPixel(formatId) / 8;
  return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

ImageBaseImpl::ImageBaseImpl(int32_t format, int32_t width, int32_t height)
    : m_format(format), m_width(width), m_height(height) {
  int32_t id = format & 0x0FFF;
  QV_REQUIRE(id >= IImageBase::ALPHA && id <= IImageBase::DEPTH32, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             withMessage("Unknown image format"));
  QV_REQUIRE(id != IImageBase::DEPTH24, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             withMessage("24-bit depth textures are supported only under OpenGL ES 3.0"));
  QV_REQUIRE((uint32_t(format) & ~0x8FFFu) == 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             withMessage("Unknown image flag is set"));
  QV_REQUIRE(width > 0 && height > 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("width <= 0 || height <= 0"));
}

ImageBaseImpl::ImageBaseImpl(const ImageBaseImpl* source)
    : QVBaseImpl(source), m_format(source->m_format), m_width(source->m_width), m_height(source->m_height) {}

ImageBaseImpl::~ImageBaseImpl() { deleteTexture(*this); }

bool ImageBaseImpl::checkImageUpdates() {
  bool changed = m_changeCount != m_seenChangeCount;
  m_seenChangeCount = m_changeCount;
  return changed;
}

void ImageBaseImpl::bumpChangeCount() {
  // Unsigned arithmetic: the count runs through the negative values, and
  // 0 is skipped so that it never equals the "never seen" mark.
  uint32_t next = uint32_t(m_changeCount) + 1u;
  if (next == 0) next = 1;
  m_changeCount = int32_t(next);
}

}  // namespace qv
