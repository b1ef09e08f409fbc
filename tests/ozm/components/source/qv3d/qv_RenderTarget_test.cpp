// Render targets and render passes as objects: attachment counts and
// rules, readiness, the checked setters and duplicate. Binding and
// rendering them is the renderer's (tested against GL there).
#include "qv_RenderTarget.h"

#include <gtest/gtest.h>

#include "qv_RenderPass.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

// An 8 x 8 image. The default format serves as a colour attachment; the depth tests pass a DEPTH
// format, since setDepthAttachment() refuses RGBA.
intrusive_ptr<qv::BitmapImpl> image(int32_t format = qv::IImageBase::RGBA) {
  return makeObject<qv::BitmapImpl>(format, 8, 8);
}

TEST(RenderTarget, FifteenColourAttachmentsAtMost) {
  EXPECT_EQ(makeObject<qv::RenderTargetImpl>(15)->numColorAttachments(), 15);
  // The nearest counts outside the accepted range 0 to 15. As 15 passes and 16 does not, the
  // constant in the message is 16.
  for (int32_t count : {16, -1}) {
    EXPECT_QV_THROW(makeObject<qv::RenderTargetImpl>(count), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "numTargets < 0 || numTargets >= OZM_MAX_COLOR_ATTACHMENTS");
  }
  // The typed null pointer selects the constructor that takes an image; it reports a null pointer,
  // whereas the setters below report a null image as an illegal argument.
  EXPECT_QV_THROW(makeObject<qv::RenderTargetImpl>(intrusive_ptr<qv::BitmapImpl>()), KW_OZM_EXCEPTION_NULL_POINTER,
                  "!target");
  auto single = makeObject<qv::RenderTargetImpl>(image());
  EXPECT_EQ(single->numColorAttachments(), 1);
  EXPECT_TRUE(single->ready());
  EXPECT_EQ(single->getO3DType(), qv::O3D_RenderTarget);
}

TEST(RenderTarget, AttachmentChecksAndReadiness) {
  auto target = makeObject<qv::RenderTargetImpl>(2);
  EXPECT_FALSE(target->ready());
  EXPECT_FALSE(target->getTarget());
  auto first = image();
  target->setColorAttachment(0, first);
  // One image for two declared attachments is not enough: each colour attachment has to be set
  // before the target is ready.
  EXPECT_FALSE(target->ready());
  target->setColorAttachment(1, image());
  EXPECT_TRUE(target->ready());
  // getTarget() gives the image at attachment 0, which is why it was empty before the first setter
  // call.
  EXPECT_EQ(target->getTarget(), first);
  EXPECT_EQ(target->getColorAttachment(0), first);
  // With two attachments the valid points are 0 and 1, so these are the nearest ones outside on
  // either side.
  for (int32_t point : {-1, 2}) {
    EXPECT_QV_THROW(target->setColorAttachment(point, image()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "attachmentPoint < 0 || attachmentPoint >= m_numColorAttachments");
    EXPECT_QV_THROW(target->getColorAttachment(point), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "attachmentPoint < 0 || attachmentPoint >= m_numColorAttachments");
  }
  EXPECT_QV_THROW(target->setColorAttachment(0, nullptr), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "image == 0");
  EXPECT_EQ(target->getColorAttachment(0), first);

  // A target without colour attachments is not ready by default: it needs a depth image, and a
  // refused one leaves it not ready.
  auto depthOnly = makeObject<qv::RenderTargetImpl>(0);
  EXPECT_FALSE(depthOnly->ready());
  EXPECT_QV_THROW(depthOnly->setDepthAttachment(image(qv::IImageBase::RGBA)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "Depth texture format must be DEPTH16, DEPTH24 or DEPTH32");
  EXPECT_QV_THROW(depthOnly->setDepthAttachment(nullptr), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "image == 0");
  EXPECT_FALSE(depthOnly->ready());
  auto depth = image(qv::IImageBase::DEPTH16);
  depthOnly->setDepthAttachment(depth);
  EXPECT_TRUE(depthOnly->ready());
  EXPECT_EQ(depthOnly->getDepthAttachment(), depth);
  // Passes by not throwing: a second depth format is accepted, and an attachment may be replaced.
  depthOnly->setDepthAttachment(image(qv::IImageBase::DEPTH32));
}

TEST(RenderTarget, DuplicateSharesColoursAndDropsTheDepth) {
  auto target = makeObject<qv::RenderTargetImpl>(1);
  auto colour = image();
  target->setColorAttachment(0, colour);
  target->setDepthAttachment(image(qv::IImageBase::DEPTH16));
  auto copy = boost::static_pointer_cast<qv::RenderTargetImpl>(target->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->numColorAttachments(), 1);
  // The copy refers to the same image object, so pixels written to it later show in both targets.
  EXPECT_EQ(copy->getColorAttachment(0), colour);
  EXPECT_FALSE(copy->getDepthAttachment());
}

TEST(RenderPass, DefaultsAndCheckedSetters) {
  auto pass = makeObject<qv::RenderPassImpl>();
  EXPECT_EQ(pass->getO3DType(), qv::O3D_RenderPass);
  EXPECT_EQ(pass->getDepthRangeNear(), 0.0f);
  EXPECT_EQ(pass->getDepthRangeFar(), 1.0f);
  // A new pass holds a width of 0, which setViewport() itself would refuse.
  EXPECT_EQ(pass->getViewportWidth(), 0);
  EXPECT_FALSE(pass->getTarget());

  auto target = image();
  pass->setTarget(target, 0x40);
  EXPECT_EQ(pass->getTarget(), target);
  EXPECT_EQ(pass->getHints(), 0x40);
  // 0x200 and 0x1 fall within the mask 0xFFFFFE01. 0x80 and 0x100 lie outside it, so it is the
  // STENCIL and VALIDATE tests that refuse them. The accepted 0x40 hits none of the three.
  for (int32_t hints : {0x80, 0x100, 0x200, 0x1}) {
    EXPECT_QV_THROW(pass->setTarget(image(), hints), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "0 != (flags & 0xFFFFFE01) || 0 != (flags & IRenderer::STENCIL) || 0 != (flags & "
                    "IRenderer::VALIDATE)");
    // A refused call changes neither the target nor the hints: the check comes before anything is
    // stored.
    EXPECT_EQ(pass->getTarget(), target);
    EXPECT_EQ(pass->getHints(), 0x40);
  }
  // Null is a valid target here, and detaches the image.
  pass->setTarget(nullptr, 0);
  EXPECT_FALSE(pass->getTarget());

  // 4096 is the largest size accepted, and one more is refused.
  pass->setViewport(1, 2, 4096, 4096);
  EXPECT_EQ(pass->getViewportWidth(), 4096);
  EXPECT_QV_THROW(pass->setViewport(0, 0, 4097, 10), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "width <= 0 || width > MAX_VIEWPORT_DIMENSION");
  EXPECT_QV_THROW(pass->setViewport(0, 0, 10, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "height <= 0 || height > MAX_VIEWPORT_DIMENSION");
  // The refused calls passed 0 for x and 10 and 0 for the height, so 1 and 4096 show that they
  // stored nothing.
  EXPECT_EQ(pass->getViewportX(), 1);
  EXPECT_EQ(pass->getViewportHeight(), 4096);
}

TEST(RenderPass, DuplicateKeepsEverythingButTheTarget) {
  auto pass = makeObject<qv::RenderPassImpl>();
  auto world = makeObject<qv::SceneImpl>();
  auto camera = makeObject<qv::CameraImpl>();
  auto background = makeObject<qv::ViewportCleanerImpl>();
  pass->setWorld(world);
  pass->setCamera(camera);
  pass->setBackground(background);
  pass->setTarget(image(), 0x40);
  pass->setViewport(0, 0, 64, 32);
  // Both values differ from the defaults 0 and 1, so a copy that skipped them would fail, and both
  // are exact in binary, so plain equality holds.
  pass->setDepthRange(0.25f, 0.75f);
  auto copy = boost::static_pointer_cast<qv::RenderPassImpl>(pass->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->getTarget());
  EXPECT_EQ(copy->getHints(), 0x40);
  EXPECT_EQ(copy->getWorld(), world);
  EXPECT_EQ(copy->getCamera(), camera);
  EXPECT_EQ(copy->getBackground(), background);
  EXPECT_EQ(copy->getViewportWidth(), 64);
  EXPECT_EQ(copy->getViewportHeight(), 32);
  EXPECT_EQ(copy->getDepthRangeNear(), 0.25f);
  EXPECT_EQ(copy->getDepthRangeFar(), 0.75f);
}

}  // namespace
