#include "qv_ImageCube.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"

namespace qv {

ImageCubeImpl::ImageCubeImpl(int32_t format, int32_t size) : ImageBaseImpl(format, size, size) {
  for (boost::intrusive_ptr<BitmapImpl>& face : m_faces) face = makeObject<BitmapImpl>(format, size, size);
}

// Faces go from the last to the first.
ImageCubeImpl::~ImageCubeImpl() {
  for (int32_t i = FACE_COUNT; i-- > 0;) m_faces[i].reset();
}

bool ImageCubeImpl::checkImageUpdates() {
  // Every face is looked at, so that one report covers all of them.
  bool changed = ImageBaseImpl::checkImageUpdates();
  for (int32_t i = 0; i < FACE_COUNT; ++i) {
    const int32_t count = m_faces[i]->getChangeCount();
    if (count != m_seenFaceCounts[i]) changed = true;
    m_seenFaceCounts[i] = count;
  }
  return changed;
}

void ImageCubeImpl::disposeBuffer() {
  for (boost::intrusive_ptr<BitmapImpl>& face : m_faces) face->disposeBuffer();
}

void ImageCubeImpl::set(int32_t face, const uint8_t* data, int32_t size) {
  QV_REQUIRE(face >= POSITIVE_X && face <= NEGATIVE_Z, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             withMessage("Incorrect face"));
  m_faces[face - POSITIVE_X]->set(data, size);
}

void ImageCubeImpl::set(int32_t face, const boost::intrusive_ptr<BitmapImpl>& bitmap) {
  QV_REQUIRE(bitmap, KW_OZM_EXCEPTION_NULL_POINTER, withMessage("Image is NULL"));
  QV_REQUIRE(face >= POSITIVE_X && face <= NEGATIVE_Z, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             withMessage("Incorrect face"));
  QV_REQUIRE(bitmap->getWidth() == m_width && bitmap->getHeight() == m_height && bitmap->getFormat() == m_format,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, withMessage("Incorrect image format or size"));
  boost::intrusive_ptr<BitmapImpl>& slot = m_faces[face - POSITIVE_X];
  if (slot == bitmap) return;
  slot = bitmap;
  // A new face may carry the very change count the old one had (a new
  // bitmap starts at 1), so the replacement itself counts as a change: a
  // cube uploaded before it is uploaded again.
  bumpChangeCount();
}

boost::intrusive_ptr<BitmapImpl> ImageCubeImpl::getFace(int32_t index) const {
  if (index < 0 || index >= FACE_COUNT) return nullptr;
  return m_faces[index];
}

}  // namespace qv
