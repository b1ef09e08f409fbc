// An off-screen render target: up to 15 colour attachments and one depth
// attachment, each an image. The renderer binds it as a framebuffer that
// renders into the images' GL textures; the object itself holds only the
// images.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_Bitmap.h"
#include "qv_QVBase.h"

namespace qv {

constexpr int32_t OZM_MAX_COLOR_ATTACHMENTS = 16;

class RenderTargetImpl : public QVBaseImpl {
 public:
  // 0..15 colour attachments, all empty (type 2 otherwise).
  explicit RenderTargetImpl(int32_t numTargets);
  // One colour attachment, the image ("!target" type 6 when empty).
  explicit RenderTargetImpl(const boost::intrusive_ptr<BitmapImpl>& target);
  // For duplicate: the same colour images; no depth attachment.
  explicit RenderTargetImpl(const RenderTargetImpl* source);
  ~RenderTargetImpl() override;

  int32_t getO3DType() const override { return O3D_RenderTarget; }

  void setColorAttachment(int32_t attachmentPoint, const boost::intrusive_ptr<BitmapImpl>& image);
  boost::intrusive_ptr<BitmapImpl> getColorAttachment(int32_t attachmentPoint) const;
  // Only DEPTH16, DEPTH24 or DEPTH32 images.
  void setDepthAttachment(const boost::intrusive_ptr<BitmapImpl>& image);
  boost::intrusive_ptr<BitmapImpl> getDepthAttachment() const { return m_depthAttachment; }
  int32_t numColorAttachments() const { return m_numColorAttachments; }
  // Colour attachment 0, or empty.
  boost::intrusive_ptr<BitmapImpl> getTarget() const { return m_colorAttachments[0]; }
  // Every colour attachment set, or (without colour attachments) the depth
  // attachment set.
  bool ready() const;

 private:
  boost::intrusive_ptr<BitmapImpl> m_colorAttachments[OZM_MAX_COLOR_ATTACHMENTS];
  int32_t m_numColorAttachments = 0;
  boost::intrusive_ptr<BitmapImpl> m_depthAttachment;
};

}  // namespace qv
