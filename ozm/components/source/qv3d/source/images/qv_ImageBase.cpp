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
  // Sides below 1 make no level; the pixel count of two 31-bit sides fits
  // 64 bits, and a size that would pass a 32-bit signed value saturates at
  // INT32_MAX, which no buffer is ever made for.
  if (width < 1 || height < 1) return 0;
  uint64_t w = uint64_t(width);
  uint64_t h = uint64_t(height);
  int32_t bits = bitsPerPixel(formatId);
  if (formatId == IImageBase::RGB_ETC) {
    w = (w + 3) & ~uint64_t(3);
    h = (h + 3) & ~uint64_t(3);
  }
  if (bits == 0) return 0;
  const uint64_t pixels = w * h;
  if (pixels > uint64_t(INT32_MAX) * 8 / uint64_t(bits)) return INT32_MAX;
  return int32_t(pixels * uint64_t(bits) / 8);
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
