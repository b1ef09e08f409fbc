/*
 * Holds stencil settings as two records, one for front faces and one for back faces. The setters
 * check their arguments first and then go through forFaces, which picks the record, writes it and
 * raises the change counter, so a refused call alters neither. The getters go through checkedFace,
 * which refuses a value that is not exactly one of the two faces.
 */
#include "qv_Stencil.h"

#include "core/qv_Throw.h"
#include "qv_StateSerial.h"

namespace qv {

namespace {
constexpr int32_t kBothFaces = IStencil::FRONT | IStencil::BACK;
}  // namespace

StencilImpl::StencilImpl() : m_serial(nextStateSerial()) {}

template <class Apply>
void StencilImpl::forFaces(int32_t face, Apply apply) {
  // BACK (0x405) holds every bit of FRONT (0x404), so no value names both
  // faces; the other values the check lets through address none.
  if (face == IStencil::FRONT) {
    apply(m_faces[0]);
  } else if (face == IStencil::BACK) {
    apply(m_faces[1]);
  } else {
    return;
  }
  // Moves whenever a record was written, even if the new values equal the old ones.
  ++m_changeCounter;
}

void StencilImpl::setStencilWriteMask(int32_t face, uint32_t mask) {
  QV_REQUIRE((face & ~kBothFaces) == 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("(face & ~(IStencil::FRONT | IStencil::BACK)) != 0"));
  forFaces(face, [mask](Face& f) { f.writeMask = mask; });
}

void StencilImpl::setStencilFunc(int32_t face, int32_t function, int32_t reference, uint32_t mask) {
  QV_REQUIRE((face & ~kBothFaces) == 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("(face & ~(IStencil::FRONT | IStencil::BACK)) != 0"));
  // The range test relies on the functions having consecutive values. The reference is stored as
  // given, without a check or clamp.
  QV_REQUIRE(function >= IStencil::NEVER && function <= IStencil::ALWAYS, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  forFaces(face, [=](Face& f) {
    f.function = function;
    f.reference = reference;
    f.functionMask = mask;
  });
}

void StencilImpl::setStencilOps(int32_t face, int32_t stencilFail, int32_t depthFail, int32_t depthPass) {
  QV_REQUIRE((face & ~kBothFaces) == 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("(face & ~(IStencil::FRONT | IStencil::BACK)) != 0"));
  // All three operators are tested before the first is stored, so no mix of old and new ones can
  // remain.
  QV_REQUIRE(isOperator(stencilFail) && isOperator(depthFail) && isOperator(depthPass),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  forFaces(face, [=](Face& f) {
    f.stencilFail = stencilFail;
    f.depthFail = depthFail;
    f.depthPass = depthPass;
  });
}

const StencilImpl::Face& StencilImpl::checkedFace(int32_t face) const {
  if (face == IStencil::FRONT) return m_faces[0];
  if (face == IStencil::BACK) return m_faces[1];
  fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
}

uint32_t StencilImpl::getStencilWriteMask(int32_t face) const { return checkedFace(face).writeMask; }

// The write mask is not among the six values; getStencilWriteMask returns it. Both checks come
// before the first store, so a refused call leaves the buffer as it was.
void StencilImpl::getStencil(int32_t face, m3g_MemBuffer<int32_t>& funcRefMaskOps) const {
  QV_REQUIRE(funcRefMaskOps.length() >= 6, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("funcRefMaskOps.size() < 6"));
  const Face& f = checkedFace(face);
  int32_t* out = funcRefMaskOps.data();
  out[0] = f.function;
  out[1] = f.reference;
  // Keeps the bits and changes the sign reading: a mask of 0xFFFFFFFF comes back as -1.
  out[2] = int32_t(f.functionMask);
  out[3] = f.stencilFail;
  out[4] = f.depthFail;
  out[5] = f.depthPass;
}

bool StencilImpl::isOperator(int32_t value) {
  return value == IStencil::ZERO || value == IStencil::INVERT || (value >= IStencil::KEEP && value <= IStencil::DECR) ||
         value == IStencil::INCR_WRAP || value == IStencil::DECR_WRAP;
}

}  // namespace qv
