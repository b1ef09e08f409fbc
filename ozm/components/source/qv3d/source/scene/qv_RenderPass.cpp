/*
 * Describes one rendering pass: its target and hint flags, its viewport, and the world, camera and
 * background to draw. Both setters here test their arguments before they store anything, so a
 * refused call leaves the pass as it was.
 */
#include "qv_RenderPass.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"

namespace qv {

namespace {

const DuplicatorRegistration g_renderPassCopy(O3D_RenderPass, &copyObject<RenderPassImpl>);

// The renderer's hint bits (kept here: the renderer's header is GL-bound).
constexpr int32_t HINT_STENCIL = 0x80;
constexpr int32_t HINT_VALIDATE = 0x100;
constexpr int32_t MAX_VIEWPORT_DIMENSION = 4096;

}  // namespace

RenderPassImpl::RenderPassImpl(const RenderPassImpl* source)
    : QVBaseImpl(source),
      m_background(source->m_background),
      m_camera(source->m_camera),
      m_far(source->m_far),
      m_near(source->m_near),
      m_hints(source->m_hints),
      m_viewport{source->m_viewport[0], source->m_viewport[1], source->m_viewport[2], source->m_viewport[3]},
      m_world(source->m_world) {}

RenderPassImpl::~RenderPassImpl() = default;

void RenderPassImpl::setTarget(const boost::intrusive_ptr<QVBaseImpl>& target, int32_t flags) {
  // The mask lets through bits 1 to 8, that is 0x1FE: 0x02 passes, 0x01 and 0x200 do not. The
  // stencil and validate bits lie inside that range and so need tests of their own.
  QV_REQUIRE((flags & int32_t(0xFFFFFE01)) == 0 && (flags & HINT_STENCIL) == 0 && (flags & HINT_VALIDATE) == 0,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("0 != (flags & 0xFFFFFE01) || 0 != (flags & IRenderer::STENCIL) || 0 != (flags & "
                         "IRenderer::VALIDATE)"));
  m_target = target;
  m_hints = flags;
}

void RenderPassImpl::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Only the size is limited, to 1 through 4096. The corner is taken as given and may be negative.
  QV_REQUIRE(width > 0 && width <= MAX_VIEWPORT_DIMENSION, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("width <= 0 || width > MAX_VIEWPORT_DIMENSION"));
  QV_REQUIRE(height > 0 && height <= MAX_VIEWPORT_DIMENSION, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("height <= 0 || height > MAX_VIEWPORT_DIMENSION"));
  m_viewport[0] = x;
  m_viewport[1] = y;
  m_viewport[2] = width;
  m_viewport[3] = height;
}

}  // namespace qv
