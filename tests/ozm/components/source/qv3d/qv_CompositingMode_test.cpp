/*
 * Checks how compositing state turns setter calls into a mode word, a colour write mask and a
 * blend code, and how changes are counted. The tests build a fresh mode object, call its setters
 * and read the result back. Blending is also measured against the scene's global version, a
 * counter shared by the whole process, so expectations there are relative to a value read just
 * before the call. Refused arguments must leave the earlier state standing. Blender and stencil
 * objects hang on the mode as extensions outside its change counter and its duplicate.
 */
#include "qv_CompositingMode.h"

#include <gtest/gtest.h>

#include <limits>

#include <GLES2/gl2.h>

#include "qv_Scene.h"
#include "qv_TestSupport.h"

namespace {

using qv::CompositingModeImpl;

int32_t sceneVersion() { return qv::SceneImpl::g_globalVer.load(); }

struct BlendCase {
  int32_t value;
  int32_t code;
};
class CompositingBlending : public testing::TestWithParam<BlendCase> {};

TEST_P(CompositingBlending, ValueGivesBlendCodeAndBumpsBothCounters) {
  auto mode = qv::makeObject<CompositingModeImpl>();
  // Setting 67 first means the case for 67 repeats the value already held, and it must still raise
  // both counters by one: the setter counts calls, not differences.
  mode->setBlending(67);
  int32_t counter = mode->getChangeCounter();
  int32_t version = sceneVersion();
  mode->setBlending(GetParam().value);
  EXPECT_EQ(mode->getBlendCode(), GetParam().code);
  EXPECT_EQ(mode->getChangeCounter(), counter + 1);
  EXPECT_EQ(sceneVersion(), version + 1);
}

// The accepted range is 64 to 72, but the codes do not run along with it: 64 to 67 give 1 to 4, 71
// gives 5, and 68, 69, 70 and 72 share code 0.
INSTANTIATE_TEST_SUITE_P(AllValues, CompositingBlending,
                         testing::Values(BlendCase{64, 1}, BlendCase{65, 2}, BlendCase{66, 3}, BlendCase{67, 4},
                                         BlendCase{68, 0}, BlendCase{69, 0}, BlendCase{70, 0}, BlendCase{71, 5},
                                         BlendCase{72, 0}));

TEST(CompositingBlendingRefusal, OutOfRangeChangesNothing) {
  auto mode = qv::makeObject<CompositingModeImpl>();
  mode->setBlending(64);
  int32_t version = sceneVersion();
  // 63 and 73 lie directly outside the accepted range. The counter of 1 checked below comes from
  // the one accepted call with 64.
  for (int32_t value : {63, 73}) EXPECT_QV_THROW(mode->setBlending(value), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_EQ(mode->getBlendCode(), 1);
  EXPECT_EQ(mode->getChangeCounter(), 1);
  EXPECT_EQ(sceneVersion(), version);
}

TEST(CompositingDefaults, DepthOnAllChannelsNoBlendingNoAlphaTest) {
  auto mode = qv::makeObject<CompositingModeImpl>();
  EXPECT_TRUE(mode->isDepthTestEnabled());
  EXPECT_TRUE(mode->isDepthWriteEnabled());
  EXPECT_EQ(mode->getColorWriteMask(), 0xFFFFFFFFu);
  EXPECT_EQ(mode->getModeWord(), 0u);
  EXPECT_EQ(mode->getDepthFunction(), 515);
  EXPECT_EQ(mode->getAlphaFunction(), 518);
  EXPECT_EQ(mode->getO3DType(), 0x10007);
}

TEST(CompositingMasks, WriteEnablesSetModeBitsAndMaskBytes) {
  auto mode = qv::makeObject<CompositingModeImpl>();
  mode->setColorWriteEnable(false);
  // Colour writing covers the low three bytes of the mask and alpha writing the top byte, so
  // either can be switched without touching the other.
  EXPECT_EQ(mode->getColorWriteMask(), 0xFF000000u);
  EXPECT_EQ(mode->getModeWord(), uint32_t(CompositingModeImpl::NO_COLOR_WRITE));
  mode->setAlphaWriteEnable(false);
  EXPECT_EQ(mode->getColorWriteMask(), 0u);
  mode->setColorWriteEnable(true);
  EXPECT_EQ(mode->getColorWriteMask(), 0x00FFFFFFu);
  mode->setDepthTestEnable(false);
  mode->setDepthWriteEnable(false);
  // Colour writing is on again here, while alpha write, depth test and depth write are off: 0x80 +
  // 0x40 + 0x10 gives 0xD0.
  EXPECT_EQ(mode->getModeWord() & 0xF0u, 0xD0u);
  EXPECT_EQ(mode->getChangeCounter(), 5);
}

TEST(CompositingThreshold, ZeroClearsAlphaTestAndOutOfRangeIsRefused) {
  auto mode = qv::makeObject<CompositingModeImpl>();
  mode->setAlphaThreshold(1.0f);
  EXPECT_NE(mode->getModeWord() & CompositingModeImpl::ALPHA_TEST, 0u);
  mode->setAlphaThreshold(0.0f);
  EXPECT_EQ(mode->getModeWord() & CompositingModeImpl::ALPHA_TEST, 0u);
  EXPECT_QV_THROW(mode->setAlphaThreshold(1.01f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "threshold < ZUNFIXED_0 || threshold > ZUNFIXED_1");
  // NaN compares false with both limits, so the range condition alone would let it through; it has
  // to be refused separately.
  EXPECT_QV_THROW(mode->setAlphaThreshold(std::numeric_limits<float>::quiet_NaN()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "threshold");
  EXPECT_EQ(mode->getAlphaThreshold(), 0.0f);
}

TEST(CompositingDepth, OffsetBitFollowsEitherValueAndFunctionsAreChecked) {
  auto mode = qv::makeObject<CompositingModeImpl>();
  // A zero first value with a non-zero second one is enough to set the bit; only when both are
  // zero is it cleared.
  mode->setDepthOffset(0.0f, 2.0f);
  EXPECT_NE(mode->getModeWord() & CompositingModeImpl::DEPTH_OFFSET, 0u);
  mode->setDepthOffset(0.0f, 0.0f);
  EXPECT_EQ(mode->getModeWord() & CompositingModeImpl::DEPTH_OFFSET, 0u);
  mode->setDepthFunction(519);
  EXPECT_EQ(mode->getDepthFunction(), 519);
  EXPECT_QV_THROW(mode->setDepthFunction(511), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(mode->setAlphaFunction(520), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_EQ(mode->getAlphaFunction(), 518);
}

TEST(CompositingExtensions, BlenderAndStencilDoNotCountAndAreDroppedByDuplicate) {
  auto mode = qv::makeObject<CompositingModeImpl>();
  mode->setBlending(71);
  mode->setColorWriteEnable(false);
  // Read after the two counted setters, so that a difference below could only come from the
  // blender or the stencil.
  int32_t counter = mode->getChangeCounter();
  mode->setBlender(qv::makeObject<qv::BlenderImpl>());
  mode->setStencil(qv::makeObject<qv::StencilImpl>());
  EXPECT_EQ(mode->getChangeCounter(), counter);
  auto copy = boost::static_pointer_cast<CompositingModeImpl>(mode->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getBlendCode(), 5);
  EXPECT_EQ(copy->getColorWriteMask(), mode->getColorWriteMask());
  EXPECT_FALSE(copy->getBlender());
  EXPECT_FALSE(copy->getStencil());
  // The copy takes over the state but not the history: its counter starts at 0 although the source
  // has counted two changes.
  EXPECT_EQ(copy->getChangeCounter(), 0);
  EXPECT_FALSE(mode->getBlender()->duplicate());
  EXPECT_FALSE(mode->getStencil()->duplicate());
}

// Adding with source factor one and destination factor zero leaves the incoming value as it is,
// and a stencil that passes always and keeps its content has no effect.
TEST(BlendAndStencilState, DefaultsAreGLIdentityState) {
  auto blender = qv::makeObject<qv::BlenderImpl>();
  EXPECT_EQ(blender->getColorEquation(), GL_FUNC_ADD);
  EXPECT_EQ(blender->getSrcColorFactor(), GL_ONE);
  EXPECT_EQ(blender->getDstAlphaFactor(), GL_ZERO);
  EXPECT_EQ(blender->getO3DType(), 0x10005);
  auto stencil = qv::makeObject<qv::StencilImpl>();
  EXPECT_EQ(stencil->getFace(qv::StencilImpl::BACK).function, GL_ALWAYS);
  EXPECT_EQ(stencil->getFace(qv::StencilImpl::FRONT).depthPass, GL_KEEP);
  EXPECT_EQ(stencil->getFace(qv::StencilImpl::FRONT).writeMask, 0xFFFFFFFFu);
  EXPECT_EQ(stencil->getO3DType(), 0x7001A);
}

}  // namespace
