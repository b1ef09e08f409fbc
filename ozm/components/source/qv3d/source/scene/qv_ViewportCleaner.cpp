#include "qv_ViewportCleaner.h"
#include "core/qv_ReferenceWalk.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_AnimationTrack.h"

namespace qv {

namespace {

DuplicatorRegistration g_viewportCleanerCopy(O3D_ViewportCleaner, &copyObject<ViewportCleanerImpl>);

float clampUnit(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value > 1.0f ? 1.0f : value;
}

}  // namespace

ViewportCleanerImpl::ViewportCleanerImpl(const ViewportCleanerImpl* source)
    : QVBaseImpl(source),
      m_color{source->m_color[0], source->m_color[1], source->m_color[2], source->m_color[3]},
      m_colorClearMask(source->m_colorClearMask),
      m_depth(source->m_depth),
      m_flags(source->m_flags),
      m_crop{source->m_crop[0], source->m_crop[1], source->m_crop[2], source->m_crop[3]},
      m_animatedCrop{float(source->m_crop[0]), float(source->m_crop[1]), float(source->m_crop[2]),
                     float(source->m_crop[3])},
      m_image(source->m_image),
      m_stencil(source->m_stencil) {}

ViewportCleanerImpl::~ViewportCleanerImpl() = default;

void ViewportCleanerImpl::setImage(const boost::intrusive_ptr<BitmapImpl>& image) {
  BitmapImpl* pImage = image.get();
  // The format word may carry NO_MIPMAPS: the id alone is compared.
  QV_REQUIRE(pImage == nullptr || pImage->getImageFormat() >= IImageBase::RGB, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("pImage->getFormat() < IImageBase::RGB"));
  if (pImage != nullptr && m_texture) {
    // Checked before anything changes: an image the texture refuses leaves
    // the background as it was.
    m_texture->setImage(image);
  }
  if (pImage != nullptr) {
    m_crop[0] = 0;
    m_crop[1] = 0;
    m_crop[2] = pImage->getWidth();
    m_crop[3] = pImage->getHeight();
  } else {
    m_texture.reset();
  }
  m_image = image;
}

void ViewportCleanerImpl::setCrop(int32_t x, int32_t y, int32_t width, int32_t height) {
  QV_REQUIRE(width >= 0 && height >= 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("width < 0 || height < 0"));
  m_crop[0] = x;
  m_crop[1] = y;
  m_crop[2] = width;
  m_crop[3] = height;
  m_flags = uint8_t(m_flags & ~(FLAG_ANIMATED_CROP_POSITION | FLAG_ANIMATED_CROP_SIZE));
}

void ViewportCleanerImpl::getEffectiveCrop(float crop[4]) const {
  bool position = (m_flags & FLAG_ANIMATED_CROP_POSITION) != 0;
  bool size = (m_flags & FLAG_ANIMATED_CROP_SIZE) != 0;
  crop[0] = position ? m_animatedCrop[0] : float(m_crop[0]);
  crop[1] = position ? m_animatedCrop[1] : float(m_crop[1]);
  crop[2] = size ? m_animatedCrop[2] : float(m_crop[2]);
  crop[3] = size ? m_animatedCrop[3] : float(m_crop[3]);
}

void ViewportCleanerImpl::setImageMode(int32_t modeX, int32_t modeY) {
  QV_REQUIRE(modeX == IViewportCleaner::BORDER || modeX == IViewportCleaner::REPEAT, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             atPlace());
  QV_REQUIRE(modeY == IViewportCleaner::BORDER || modeY == IViewportCleaner::REPEAT, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             atPlace());
  setFlag(FLAG_BORDER_X, modeX == IViewportCleaner::BORDER);
  setFlag(FLAG_BORDER_Y, modeY == IViewportCleaner::BORDER);
}

void ViewportCleanerImpl::setColorClearMask(uint32_t mask) {
  for (int32_t shift = 0; shift < 32; shift += 8) {
    uint32_t byte = (mask >> shift) & 0xFFu;
    QV_REQUIRE(byte == 0x00u || byte == 0xFFu, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  }
  m_colorClearMask = mask;
}

void ViewportCleanerImpl::setColor(uint32_t argb) {
  m_color[0] = float((argb >> 16) & 0xFFu) / 255.0f;
  m_color[1] = float((argb >> 8) & 0xFFu) / 255.0f;
  m_color[2] = float(argb & 0xFFu) / 255.0f;
  m_color[3] = float((argb >> 24) & 0xFFu) / 255.0f;
}

boost::intrusive_ptr<QVBaseImpl> ViewportCleanerImpl::find(int32_t userID) {
  boost::intrusive_ptr<QVBaseImpl> found = QVBaseImpl::find(userID);
  if (!found && m_image) found = m_image->find(userID);
  return found;
}

int32_t ViewportCleanerImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = QVBaseImpl::findAll(typeMask, found);
  if (m_image && isOfClass(m_image->getO3DType(), typeMask) && found.owns()) {
    for (int32_t i = found.length() - 1; i >= 0; --i)
      if (found[i].get() == m_image.get()) return added;
    int32_t length = found.length();
    found.reallocate(length + 1);
    found[length] = m_image.get();
    ++added;
  }
  return added;
}

int32_t ViewportCleanerImpl::getReferences(QVBaseArray* references) {
  int32_t count = QVBaseImpl::getReferences(references);
  if (m_image) {
    appendReferenceTo(references, m_image.get());
    ++count;
  }
  return count;
}

bool ViewportCleanerImpl::isCompatible(AnimationTrackImpl* track) const {
  switch (track->getTargetProperty()) {
    case IAnimationTrack::ALPHA:
    case IAnimationTrack::COLOR:
    case IAnimationTrack::CROP: return true;
    default: return false;
  }
}

int32_t ViewportCleanerImpl::updateProperty(int32_t property, const float* values, int32_t count) {
  switch (property) {
    case IAnimationTrack::ALPHA: m_color[3] = clampUnit(values[0]); return 1;
    case IAnimationTrack::COLOR:
      for (int32_t i = 0; i < 3 && i < count; ++i) m_color[i] = clampUnit(values[i]);
      return 1;
    case IAnimationTrack::CROP:
      m_animatedCrop[0] = values[0];
      m_animatedCrop[1] = count > 1 ? values[1] : m_animatedCrop[1];
      m_flags = uint8_t(m_flags | FLAG_ANIMATED_CROP_POSITION);
      if (count > 2) {
        m_animatedCrop[2] = values[2] > 0.0f ? values[2] : 0.0f;
        m_animatedCrop[3] = count > 3 && values[3] > 0.0f ? values[3] : 0.0f;
        m_flags = uint8_t(m_flags | FLAG_ANIMATED_CROP_SIZE);
      }
      return 1;
    default: return 0;
  }
}

}  // namespace qv
