/*
 * Carries out the presentations frame by frame: one full view, two halves side by side, or two eye
 * images merged by colour. The stereo setups share a base that saves the camera at frame start,
 * moves it to an eye before each view and restores it at the end, so calls have to keep that
 * order. Mono and side by side hold the main target bound for the whole frame, whereas the
 * anaglyph binds a separate target per eye and touches the main one only when composing.
 */
#include "qv_s3d_ViewSetup.h"

#include "kw_ozm_context.h"
#include "ozm_Log.h"
#include "qv_Bitmap.h"
#include "qv_Texture2D.h"

namespace qv::s3d {

namespace {

// Depth test on, dithering off.
constexpr int32_t kBindHints = IRenderer::DEPTH_BUFFER;

// The largest power of two not above n (1 below 2).
int32_t powerOfTwoBelow(int32_t n) {
  // Comparing with n / 2 keeps the doubling from passing n or overflowing: for 720, p = 256 is not
  // above 360 and becomes 512, where the loop stops.
  int32_t p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

}  // namespace

ViewSetup::~ViewSetup() = default;

// ---- mono -----------------------------------------------------------------------------------

void MonoViewSetup::preBeginRenderAllViews() {
  m_renderer->bindTarget(&m_view->m_info, kBindHints);
  m_renderer->setViewport(0, 0, m_view->m_info.width, m_view->m_info.height, false);
}

void MonoViewSetup::postEndRenderAllViews() { m_renderer->releaseTarget(); }

// ---- camera capture, eye camera, restore ---------------------------------------------------------

void BaseViewSetup::preBeginRenderAllViews() {
  // Fetched anew in each frame, so a change of the view's camera takes effect at the next frame
  // start.
  boost::intrusive_ptr<CameraImpl> camera = m_view->m_camera;
  // Has to precede beginFrame, which multiplies the eye separation by this factor.
  m_projection->setStrengthFactor(*m_strengthFactor);
  m_camera = camera;
  m_projection->setCamera(camera);
  // Without a camera nothing is saved or moved; m_camera is null by now, and the other steps test
  // it.
  if (!camera) return;
  camera->getTranslation(&m_savedPosition[0], &m_savedPosition[1], &m_savedPosition[2]);
  m_savedPosition[3] = 1.0f;
  m_cameraIsPerspective = camera->getProjectionType() == ICamera::PERSPECTIVE;
  if (m_cameraIsPerspective) {
    camera->getPerspective(m_savedPerspective[0], m_savedPerspective[1], m_savedPerspective[2], m_savedPerspective[3]);
  }
  // Comes last because it needs both the camera and the strength factor set above.
  m_projection->beginFrame();
}

void BaseViewSetup::preBeginRenderSingleView(int32_t view) {
  // With a camera that is not perspective both views are drawn from the same place, without stereo
  // depth.
  if (!m_camera || !m_cameraIsPerspective) return;
  if (view == 0) {
    m_projection->setLeft();
  } else if (view == 1) {
    m_projection->setRight();
  }
}

void BaseViewSetup::postEndRenderAllViews() {
  if (!m_camera) return;
  if (m_cameraIsPerspective) {
    // Replaces the generic matrix that the off-axis method may have put on the camera.
    m_camera->setPerspective(m_savedPerspective[0], m_savedPerspective[1], m_savedPerspective[2], m_savedPerspective[3],
                             false);
  }
  m_camera->setTranslation(m_savedPosition[0], m_savedPosition[1], m_savedPosition[2]);
  // Lets the projection method undo what is not saved here, such as the orientation turned by
  // toe-in.
  m_projection->endFrame();
}

// ---- side by side -----------------------------------------------------------------------------

void SideSideViewSetup::preBeginRenderAllViews() {
  BaseViewSetup::preBeginRenderAllViews();
  m_renderer->bindTarget(&m_view->m_info, kBindHints);
  // Cleared once for both eyes, before the viewport is narrowed to a half.
  m_renderer->clear(nullptr);
}

void SideSideViewSetup::preBeginRenderSingleView(int32_t view) {
  BaseViewSetup::preBeginRenderSingleView(view);
  // A width of 1280 gives columns 0 to 639 and 640 to 1279. An odd width is rounded down, which
  // leaves the last column without a picture.
  const int32_t half = m_view->m_info.width / 2;
  const int32_t height = m_view->m_info.height;
  // The screen's left half shows the left eye.
  if (view == 0) {
    m_renderer->setViewport(0, 0, half, height, false);
  } else if (view == 1) {
    m_renderer->setViewport(half, 0, half, height, false);
  }
}

void SideSideViewSetup::postEndRenderAllViews() {
  BaseViewSetup::postEndRenderAllViews();
  m_renderer->releaseTarget();
}

// ---- anaglyph ---------------------------------------------------------------------------------

AnaglyphViewSetup::~AnaglyphViewSetup() {
  m_eyeTargets[1].reset();
  m_eyeTargets[0].reset();
  m_composer.reset();
}

void AnaglyphViewSetup::preBeginRenderSingleView(int32_t view) {
  BaseViewSetup::preBeginRenderSingleView(view);
  // view indexes the two eye targets, so other values stop here.
  if (view != 0 && view != 1) return;
  // Creates the target on first use; later frames find it and return quickly.
  createRenderTarget(view);
  // A target whose creation failed is not bound; the failure was logged
  // and the next frame makes it again.
  RenderTargetImpl* target = m_eyeTargets[view].get();
  if (target == nullptr) return;
  m_renderer->bindTarget(target, kBindHints);
  const boost::intrusive_ptr<BitmapImpl> image = target->getTarget();
  // The viewport follows the eye image, whose size usually differs from the screen's.
  m_renderer->setViewport(0, 0, image->getWidth(), image->getHeight(), false);
}

void AnaglyphViewSetup::postEndRenderSingleView() {
  // Nothing is bound if the eye's target could not be created, so the flag is tested before
  // releasing.
  if ((m_renderer->getFlags() & RendererImpl::FLAG_isTargetBound) != 0) m_renderer->releaseTarget();
}

void AnaglyphViewSetup::postEndRenderAllViews() {
  // The scene's camera is restored first; the composer draws with a camera of its own.
  BaseViewSetup::postEndRenderAllViews();
  // Without a composer (its creation failed) there is nothing to show.
  if (!m_composer) return;
  m_composer->setRenderer(m_renderer);
  m_renderer->bindTarget(&m_view->m_info, kBindHints);
  try {
    m_renderer->setViewport(0, 0, m_view->m_info.width, m_view->m_info.height, false);
    m_composer->render();
  } catch (...) {
    // An exception must not leave the main target bound, so it is released before the exception
    // goes on.
    m_renderer->releaseTarget();
    throw;
  }
  m_renderer->releaseTarget();
}

// Makes the composer and one eye's target if they do not exist yet, inside a call scope of the
// context. Each way out passes through leave, which keeps m_depth balanced.
void AnaglyphViewSetup::createRenderTarget(int32_t eye) {
  ozm_Context& context = *m_context;
  ++context.m_depth;
  if (context.m_depth == context.m_depthLimit) kw_ozm_SetContextError(&context, KW_OZM_STACK_OVERFLOW);
  // Leaves the call scope; a standing error is reported and cleared.
  auto leave = [&context]() {
    if (context.m_errorCode != 0) {
      ozm_Output& log = ozm_Log::getLogOutput();
      log.write("Render failed: ");
      log.write("\n    err: ");
      log.write(kw_ozm_GetErrorCodeString(context.m_errorCode));
      log.write("\n    msg: ");
      log.write(context.m_message);
      log.write("\n");
      // Comes after the log lines, which still need the error code and message.
      context.reset();
    }
    --context.m_depth;
  };
  // Covers both a depth overflow raised just above and an error that stood before the call;
  // nothing is created then.
  if (context.m_errorCode != 0) {
    leave();
    return;
  }
  try {
    // Shared by both eyes, so only the first call makes it.
    if (!m_composer) m_composer = std::make_unique<TextureComposer>();
    if (!m_eyeTargets[eye]) {
      // Power-of-two eye images, stretched over the screen by the composer:
      // 1280 x 720 gives 1024 x 512.
      const int32_t width = powerOfTwoBelow(m_view->m_info.width);
      const int32_t height = powerOfTwoBelow(m_view->m_info.height);
      // Target and texture wrap the same image: what is rendered for the eye is what the composer
      // samples, without a copy in between.
      auto image = makeObject<BitmapImpl>(int32_t(IImageBase::RGB), width, height);
      auto target = makeObject<RenderTargetImpl>(image);
      auto texture = makeObject<Texture2DImpl>(image);
      // Stored only if no error was raised, so a failed attempt leaves the slot empty and is
      // repeated in the next frame.
      if (context.m_errorCode == 0) {
        m_eyeTargets[eye] = target;
        m_composer->setEyeTexture(eye, texture);
      }
    }
  } catch (...) {
    leave();
    throw;
  }
  leave();
}

}  // namespace qv::s3d
