/*
 * Packs the per-pixel settings of a compositing mode into the bits of m_mode, next to the plain
 * values they come from. The setters check their argument where it has a range, update the bits
 * and the plain value together, and finish with changed(). Most switches are stored inverted as
 * NO_ bits, so an enabled feature is a cleared bit.
 */
#include "qv_CompositingMode.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Scene.h"
#include "qv_StateSerial.h"

namespace qv {

static const DuplicatorRegistration g_compositingDuplicator(O3D_CompositingMode, &copyObject<CompositingModeImpl>);

namespace {
constexpr float ZUNFIXED_0 = 0.0f;
constexpr float ZUNFIXED_1 = 1.0f;

// Blend code of each setBlending value 64..72.
constexpr uint32_t kBlendCodes[9] = {1, 2, 3, 4, 0, 0, 0, 5, 0};
}  // namespace

CompositingModeImpl::CompositingModeImpl() : m_serial(nextStateSerial()) {}

// The settings are copied, but the copy draws its own serial, so the two objects stay
// distinguishable.
CompositingModeImpl::CompositingModeImpl(const CompositingModeImpl* source)
    : QVBaseImpl(source),
      m_alphaThreshold(source->m_alphaThreshold),
      m_depthOffsetFactor(source->m_depthOffsetFactor),
      m_depthOffsetUnits(source->m_depthOffsetUnits),
      m_alphaFunction(source->m_alphaFunction),
      m_depthFunction(source->m_depthFunction),
      m_colorWriteMask(source->m_colorWriteMask),
      m_mode(source->m_mode),
      m_serial(nextStateSerial()) {}

CompositingModeImpl::~CompositingModeImpl() = default;

void CompositingModeImpl::setBlending(int32_t blending) {
  QV_REQUIRE(blending >= 64 && blending <= 72, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  // Clears the old blend code before putting in the new one, so the other mode bits survive.
  // Blending 67 reads entry 3 and stores code 4; 71 reads entry 7 and stores 5; 68 to 70 and 72
  // store 0.
  m_mode = (m_mode & ~uint32_t(BLEND_CODE_MASK)) | kBlendCodes[blending - 64];
  changed();
  SceneImpl::bumpGlobalVersion();
}

void CompositingModeImpl::setDepthTestEnable(bool enable) {
  m_mode = enable ? (m_mode & ~uint32_t(NO_DEPTH_TEST)) : (m_mode | NO_DEPTH_TEST);
  changed();
}

void CompositingModeImpl::setDepthWriteEnable(bool enable) {
  m_mode = enable ? (m_mode & ~uint32_t(NO_DEPTH_WRITE)) : (m_mode | NO_DEPTH_WRITE);
  changed();
}

// Keeps the mode bit and the low three bytes of the write mask in step. Starting from mask
// 0xFFFFFFFF, disabling colour leaves 0xFF000000, and setAlphaWriteEnable(false) then leaves 0.
void CompositingModeImpl::setColorWriteEnable(bool enable) {
  if (enable) {
    m_mode &= ~uint32_t(NO_COLOR_WRITE);
    m_colorWriteMask |= 0x00FFFFFFu;
  } else {
    m_mode |= NO_COLOR_WRITE;
    m_colorWriteMask &= ~0x00FFFFFFu;
  }
  changed();
}

void CompositingModeImpl::setAlphaWriteEnable(bool enable) {
  if (enable) {
    m_mode &= ~uint32_t(NO_ALPHA_WRITE);
    m_colorWriteMask |= 0xFF000000u;
  } else {
    m_mode |= NO_ALPHA_WRITE;
    m_colorWriteMask &= ~0xFF000000u;
  }
  changed();
}

void CompositingModeImpl::setAlphaThreshold(float threshold) {
  // Written so that NaN is refused too.
  QV_REQUIRE(threshold >= ZUNFIXED_0 && threshold <= ZUNFIXED_1, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("threshold < ZUNFIXED_0 || threshold > ZUNFIXED_1"));
  m_alphaThreshold = threshold;
  // A threshold of exactly 0 turns the alpha test off, while 0.5 turns it on. The alpha function
  // plays no part in this choice.
  m_mode = threshold != 0.0f ? (m_mode | ALPHA_TEST) : (m_mode & ~uint32_t(ALPHA_TEST));
  changed();
}

void CompositingModeImpl::setDepthOffset(float factor, float units) {
  m_depthOffsetFactor = factor;
  m_depthOffsetUnits = units;
  // Either value being nonzero is enough to switch the offset on; both must be 0 to switch it off.
  bool on = factor != 0.0f || units != 0.0f;
  m_mode = on ? (m_mode | DEPTH_OFFSET) : (m_mode & ~uint32_t(DEPTH_OFFSET));
  changed();
}

void CompositingModeImpl::setDepthFunction(int32_t function) {
  QV_REQUIRE(function >= 512 && function <= 519, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  m_depthFunction = function;
  changed();
}

void CompositingModeImpl::setAlphaFunction(int32_t function) {
  QV_REQUIRE(function >= 512 && function <= 519, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  m_alphaFunction = function;
  changed();
}

}  // namespace qv
