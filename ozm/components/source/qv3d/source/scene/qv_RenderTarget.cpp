/*
 * Groups the bitmaps a pass draws into: an array of colour slots, of which the first
 * m_numColorAttachments are in use, and one depth bitmap. The constructors fix that number, which
 * bounds the index in the slot accessors. Slots are then filled one by one, and ready reports when
 * the set is complete.
 */
#include "qv_RenderTarget.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"

namespace qv {

namespace {

const DuplicatorRegistration g_renderTargetCopy(O3D_RenderTarget, &copyObject<RenderTargetImpl>);

}  // namespace

RenderTargetImpl::RenderTargetImpl(int32_t numTargets) {
  // Zero is allowed and makes a target with depth only.
  QV_REQUIRE(numTargets >= 0 && numTargets < OZM_MAX_COLOR_ATTACHMENTS, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numTargets < 0 || numTargets >= OZM_MAX_COLOR_ATTACHMENTS"));
  m_numColorAttachments = numTargets;
}

RenderTargetImpl::RenderTargetImpl(const boost::intrusive_ptr<BitmapImpl>& target) {
  QV_REQUIRE(target, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!target"));
  // With its single slot filled, such a target is ready at once.
  m_colorAttachments[0] = target;
  m_numColorAttachments = 1;
}

RenderTargetImpl::RenderTargetImpl(const RenderTargetImpl* source)
    : QVBaseImpl(source), m_numColorAttachments(source->m_numColorAttachments) {
  // The references are copied, not the pixels, so source and copy draw into the same bitmaps.
  for (int32_t i = 0; i < OZM_MAX_COLOR_ATTACHMENTS; ++i) m_colorAttachments[i] = source->m_colorAttachments[i];
}

RenderTargetImpl::~RenderTargetImpl() {
  // References are dropped in a fixed order, depth first and then colours from last to first,
  // whatever order the members are declared in.
  m_depthAttachment.reset();
  for (int32_t i = OZM_MAX_COLOR_ATTACHMENTS - 1; i >= 0; --i) m_colorAttachments[i].reset();
}

void RenderTargetImpl::setColorAttachment(int32_t attachmentPoint, const boost::intrusive_ptr<BitmapImpl>& image) {
  QV_REQUIRE(attachmentPoint >= 0 && attachmentPoint < m_numColorAttachments, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("attachmentPoint < 0 || attachmentPoint >= m_numColorAttachments"));
  // A filled slot can be given another bitmap but cannot be emptied again.
  QV_REQUIRE(image, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("image == 0"));
  m_colorAttachments[attachmentPoint] = image;
}

boost::intrusive_ptr<BitmapImpl> RenderTargetImpl::getColorAttachment(int32_t attachmentPoint) const {
  QV_REQUIRE(attachmentPoint >= 0 && attachmentPoint < m_numColorAttachments, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("attachmentPoint < 0 || attachmentPoint >= m_numColorAttachments"));
  // Null for a valid slot that has not been filled yet.
  return m_colorAttachments[attachmentPoint];
}

void RenderTargetImpl::setDepthAttachment(const boost::intrusive_ptr<BitmapImpl>& image) {
  QV_REQUIRE(image, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("image == 0"));
  // Read only after the null test above has passed.
  const int32_t format = image->getImageFormat();
  QV_REQUIRE(format == IImageBase::DEPTH16 || format == IImageBase::DEPTH24 || format == IImageBase::DEPTH32,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             withMessage("Depth texture format must be DEPTH16, DEPTH24 or DEPTH32"));
  m_depthAttachment = image;
}

bool RenderTargetImpl::ready() const {
  // Depth is required only when there are no colour slots; otherwise it is not looked at. With two
  // slots and only the first filled, the result is false.
  if (m_numColorAttachments == 0) return static_cast<bool>(m_depthAttachment);
  for (int32_t i = 0; i < m_numColorAttachments; ++i)
    if (!m_colorAttachments[i]) return false;
  return true;
}

}  // namespace qv
