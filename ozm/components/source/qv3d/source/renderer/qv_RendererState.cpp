// The internal renderer's state application: the compositing and polygon
// modes of an appearance turned into GL state through setters that issue a
// call only when its value differs from the one they last set, and the
// clear that starts a frame.
#include "qv_Blender.h"
#include "qv_CompositingMode.h"
#include "qv_GL.h"
#include "qv_PolygonSettings.h"
#include "qv_Renderer.h"
#include "qv_Stencil.h"
#include "renderer/qv_RendererInternal.h"

namespace qv {

// The setters are in line (only this file calls them): each call names its
// capability as a constant, so the choice of its entry is made when
// compiling, and a value already set costs a load and a compare.
[[gnu::always_inline]] inline void RendererInternal::setDepthFunc(GLenum function) {
  // m_values has to mirror what GL holds. A GL call that changes one of these states without
  // updating m_values would make the next setter skip a call that is needed.
  if (m_values.depthFunc == function) return;
  m_values.depthFunc = function;
  frameGL().glDepthFunc(function);
}

[[gnu::always_inline]] inline void RendererInternal::setDepthMask(bool write) {
  if (m_values.depthMask == int8_t(write)) return;
  m_values.depthMask = int8_t(write);
  frameGL().glDepthMask(write ? GL_TRUE : GL_FALSE);
}

[[gnu::always_inline]] inline void RendererInternal::setColorMask(bool red, bool green, bool blue, bool alpha) {
  // One bit per channel, so a single compare covers all four: red, green and blue without alpha
  // make 1 + 2 + 4 = 7, and all four make 15.
  const int8_t bits = int8_t((red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0));
  if (m_values.colorMask == bits) return;
  m_values.colorMask = bits;
  frameGL().glColorMask(red ? GL_TRUE : GL_FALSE, green ? GL_TRUE : GL_FALSE, blue ? GL_TRUE : GL_FALSE,
                        alpha ? GL_TRUE : GL_FALSE);
}

[[gnu::always_inline]] inline void RendererInternal::setCapability(GLenum capability, bool enabled) {
  // Anything but the first three capabilities lands on the cull-face entry, so a further
  // capability needs a branch of its own before it may be passed here.
  int8_t* known = capability == GL_BLEND                 ? &m_values.blend
                  : capability == GL_STENCIL_TEST        ? &m_values.stencilTest
                  : capability == GL_POLYGON_OFFSET_FILL ? &m_values.polygonOffsetFill
                                                         : &m_values.cullFaceEnabled;
  if (*known == int8_t(enabled)) return;
  *known = int8_t(enabled);
  if (enabled) {
    frameGL().glEnable(capability);
  } else {
    frameGL().glDisable(capability);
  }
}

[[gnu::always_inline]] inline void RendererInternal::setCullFace(GLenum face) {
  if (m_values.cullFace == face) return;
  m_values.cullFace = face;
  frameGL().glCullFace(face);
}

[[gnu::always_inline]] inline void RendererInternal::setFrontFace(GLenum winding) {
  if (m_values.frontFace == winding) return;
  m_values.frontFace = winding;
  frameGL().glFrontFace(winding);
}

void RendererInternal::applyCompositingMode(CompositingModeImpl* mode) {
  // Collects what identifies the state wanted now: the serial of the mode, its blender and its
  // stencil, each with its change counter. The parts are recorded separately, so that an edit to a
  // shared blender is noticed even when the mode itself has not changed.
  AppliedCompositing applied;
  applied.known = true;
  if (mode != nullptr) {
    applied.serial = mode->getSerial();
    applied.revision = mode->getChangeCounter();
    if (const BlenderImpl* blender = mode->getBlender().get()) {
      applied.blenderSerial = blender->getSerial();
      applied.blenderRevision = blender->getChangeCounter();
    }
    if (const StencilImpl* stencil = mode->getStencil().get()) {
      applied.stencilSerial = stencil->getSerial();
      applied.stencilRevision = stencil->getChangeCounter();
    }
  }
  const AppliedCompositing& last = m_lastCompositing;
  // This early return is what spares the stencil, blend function and polygon offset calls below,
  // which have no value check of their own. Once any part differs, they are all issued again.
  if (last.known && last.serial == applied.serial && last.revision == applied.revision &&
      last.blenderSerial == applied.blenderSerial && last.blenderRevision == applied.blenderRevision &&
      last.stencilSerial == applied.stencilSerial && last.stencilRevision == applied.stencilRevision) {
    return;
  }
  gl::Functions& gl = frameGL();
  m_lastCompositing = applied;
  if (mode == nullptr) {
    setDepthFunc(GL_LEQUAL);
    setDepthMask(true);
    setColorMask(true, true, true, true);
    setCapability(GL_BLEND, false);
    setCapability(GL_POLYGON_OFFSET_FILL, false);
    return;
  }
  const uint32_t word = mode->getModeWord();
  setDepthMask((word & CompositingModeImpl::NO_DEPTH_WRITE) == 0);
  // "No depth test" passes every fragment instead of disabling GL_DEPTH_TEST, because GL also
  // stops writing depth when the test is disabled. A mode can thus ignore the depth buffer and
  // still write to it.
  setDepthFunc((word & CompositingModeImpl::NO_DEPTH_TEST) ? GL_ALWAYS : GLenum(mode->getDepthFunction()));
  const uint32_t mask = mode->getColorWriteMask();
  // The mask is laid out as ARGB, and any bit set in a channel's byte opens that channel:
  // 0x00FFFF00 writes red and green but neither blue nor alpha. The renderer-wide switch can close
  // alpha whatever the mask says.
  const bool alpha = !m_owner->isAlphaWriteDisabled() && (mask & 0xFF000000u) != 0;
  setColorMask((mask & 0x00FF0000u) != 0, (mask & 0x0000FF00u) != 0, (mask & 0x000000FFu) != 0, alpha);

  if (const StencilImpl* stencil = mode->getStencil().get()) {
    setCapability(GL_STENCIL_TEST, true);
    const GLenum faces[2] = {GL_FRONT, GL_BACK};
    for (int f = 0; f < 2; ++f) gl.glStencilMaskSeparate(faces[f], stencil->getFace(f).writeMask);
    for (int f = 0; f < 2; ++f) {
      const StencilImpl::Face& face = stencil->getFace(f);
      gl.glStencilFuncSeparate(faces[f], GLenum(face.function), face.reference, face.functionMask);
    }
    for (int f = 0; f < 2; ++f) {
      const StencilImpl::Face& face = stencil->getFace(f);
      gl.glStencilOpSeparate(faces[f], GLenum(face.stencilFail), GLenum(face.depthFail), GLenum(face.depthPass));
    }
  } else {
    setCapability(GL_STENCIL_TEST, false);
  }

  // A blender object takes precedence: the mode's blend code is read just when there is none.
  if (const BlenderImpl* blender = mode->getBlender().get()) {
    setCapability(GL_BLEND, true);
    const uint32_t argb = uint32_t(blender->getBlendColor());
    // The colour is packed as ARGB while GL takes red, green, blue, alpha, so the top byte goes
    // last: 0x80FF0000 becomes 1, 0, 0 and 128/255, about 0.5.
    gl.glBlendColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                    float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
    gl.glBlendEquationSeparate(GLenum(blender->getColorEquation()), GLenum(blender->getAlphaEquation()));
    gl.glBlendFuncSeparate(GLenum(blender->getSrcColorFactor()), GLenum(blender->getDstColorFactor()),
                           GLenum(blender->getSrcAlphaFactor()), GLenum(blender->getDstAlphaFactor()));
  } else {
    // Source and destination factors, indexed by blend code. Row 0 is a filler that keeps codes
    // and rows equal, since code 0 turns blending off below; code 2, for instance, adds the source
    // scaled by its alpha to what is there.
    static const GLenum factors[6][2] = {{0, 0},
                                         {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                         {GL_SRC_ALPHA, GL_ONE},
                                         {GL_DST_COLOR, GL_ZERO},
                                         {GL_DST_COLOR, GL_SRC_COLOR},
                                         {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
    const int32_t code = mode->getBlendCode();
    if (code == 0 || code > 5) {
      setCapability(GL_BLEND, false);
    } else {
      gl.glBlendFunc(factors[code][0], factors[code][1]);
      setCapability(GL_BLEND, true);
    }
  }

  // Either value alone is enough to need the offset, so it is switched off just when both are
  // zero.
  if (mode->getDepthOffsetFactor() != 0.0f || mode->getDepthOffsetUnits() != 0.0f) {
    setCapability(GL_POLYGON_OFFSET_FILL, true);
    gl.glPolygonOffset(mode->getDepthOffsetFactor(), mode->getDepthOffsetUnits());
  } else {
    setCapability(GL_POLYGON_OFFSET_FILL, false);
  }
}

void RendererInternal::applyPolygonMode(PolygonSettingsImpl* mode) {
  AppliedPolygon applied;
  applied.known = true;
  if (mode != nullptr) {
    applied.serial = mode->getSerial();
    applied.revision = mode->getChangeCounter();
  }
  // As with the compositing mode, the serial tells one object from another and the change counter
  // tells an edited object from its earlier self.
  if (m_lastPolygon.known && m_lastPolygon.serial == applied.serial && m_lastPolygon.revision == applied.revision) {
    return;
  }
  m_lastPolygon = applied;
  if (mode == nullptr) {
    setCullFace(GL_BACK);
    setCapability(GL_CULL_FACE, true);
    setFrontFace(GL_CCW);
    return;
  }
  const uint8_t flags = mode->getFlags();
  const int32_t culling = flags & PolygonSettingsImpl::CULLING_MASK;
  // 2 turns culling off and leaves the chosen face as it was. Otherwise 0 culls back faces and any
  // other value front faces.
  if (culling == 2) {
    setCapability(GL_CULL_FACE, false);
  } else {
    setCullFace(culling == 0 ? GL_BACK : GL_FRONT);
    setCapability(GL_CULL_FACE, true);
  }
  setFrontFace((flags & PolygonSettingsImpl::CLOCKWISE_FRONT) ? GL_CW : GL_CCW);
}

void RendererInternal::clear(ViewportCleanerImpl* background) {
  reset_cache(true);
  // GL applies the colour and depth write masks to glClear as well. The null mode opens them all,
  // so it has to be applied before the buffers are cleared; a mask left closed by the last draw
  // would keep old contents.
  applyCompositingMode(nullptr);
  gl::Functions& gl = frameGL();
  if (background == nullptr) {
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  // With a background nothing is cleared here; the work passes to renderBackground, with the null
  // mode's state already applied.
  renderBackground(background);
}

}  // namespace qv
