// The render-state objects of appearances and compositing modes: blender,
// stencil, texture combiner and fog, their defaults, checks and the
// identities the renderer's state cache keys them by.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <GLES2/gl2.h>

#include "qv_AnimationTrack.h"
#include "qv_Blender.h"
#include "qv_CompositingMode.h"
#include "qv_Fog.h"
#include "qv_PointSpriteMode.h"
#include "qv_PolygonSettings.h"
#include "qv_Stencil.h"
#include "qv_TestSupport.h"
#include "qv_TextureCombiner.h"

namespace {

using qv::BlenderImpl;
using qv::StencilImpl;

// ---- blender --------------------------------------------------------------------------------

TEST(Blender, NewBlenderReplacesSourceTimesOneWithAdd) {
  // A new blender computes source times one plus destination times zero, so drawing with it
  // overwrites what is in the buffer. These are also the initial blend settings of GL itself.
  auto blender = qv::makeObject<BlenderImpl>();
  EXPECT_EQ(blender->getBlendFunction(GL_SRC_COLOR), GL_FUNC_ADD);
  EXPECT_EQ(blender->getBlendFunction(GL_SRC_ALPHA), GL_FUNC_ADD);
  EXPECT_EQ(blender->getBlendFactor(GL_SRC_COLOR), GL_ONE);
  EXPECT_EQ(blender->getBlendFactor(GL_SRC_ALPHA), GL_ONE);
  EXPECT_EQ(blender->getBlendFactor(GL_DST_COLOR), GL_ZERO);
  EXPECT_EQ(blender->getBlendFactor(GL_DST_ALPHA), GL_ZERO);
  EXPECT_EQ(blender->getBlendColor(), 0);
}

// The arguments run source colour, source alpha, destination colour, destination alpha. All four
// values differ, so two swapped slots would show. In the getter GL_SRC_ALPHA selects a slot, while
// in the setter it is a factor: the source colour slot holds GL_SRC_ALPHA here.
TEST(Blender, FactorsAreStoredInTheirSelectorsSlots) {
  auto blender = qv::makeObject<BlenderImpl>();
  blender->setBlendFactors(GL_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_ALPHA);
  EXPECT_EQ(blender->getBlendFactor(GL_SRC_COLOR), GL_SRC_ALPHA);
  EXPECT_EQ(blender->getBlendFactor(GL_SRC_ALPHA), GL_ONE);
  EXPECT_EQ(blender->getBlendFactor(GL_DST_COLOR), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(blender->getBlendFactor(GL_DST_ALPHA), GL_CONSTANT_ALPHA);
  // The getters without a selector must read the same slots as getBlendFactor.
  EXPECT_EQ(blender->getSrcColorFactor(), GL_SRC_ALPHA);
  EXPECT_EQ(blender->getDstAlphaFactor(), GL_CONSTANT_ALPHA);
}

TEST(Blender, SaturateAsDestinationIsRefusedAndKeepsTheOldFactors) {
  auto blender = qv::makeObject<BlenderImpl>();
  // Saturate is valid as a source factor, so this call succeeds and leaves a recognisable value
  // for the refused calls below to preserve.
  blender->setBlendFactors(GL_SRC_ALPHA_SATURATE, GL_ONE, GL_ZERO, GL_ZERO);
  EXPECT_QV_THROW(blender->setBlendFactors(GL_ONE, GL_ONE, GL_SRC_ALPHA_SATURATE, GL_ZERO),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // 0x8005 is one past GL_ONE_MINUS_CONSTANT_ALPHA. The bad value comes last, so a setter that
  // stored each factor as it checked it would already have overwritten the other three.
  EXPECT_QV_THROW(blender->setBlendFactors(GL_ONE, GL_ONE, GL_ZERO, 0x8005), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  nullptr);
  // Both refused calls asked for GL_ONE as source colour, so finding saturate still here shows
  // that the checks come before any store.
  EXPECT_EQ(blender->getBlendFactor(GL_SRC_COLOR), GL_SRC_ALPHA_SATURATE);
  EXPECT_EQ(blender->getBlendFactor(GL_DST_COLOR), GL_ZERO);
}

TEST(Blender, EquationsOutsideTheThreeAreRefusedColourFirst) {
  auto blender = qv::makeObject<BlenderImpl>();
  blender->setBlendFunctions(GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT);
  EXPECT_EQ(blender->getBlendFunction(GL_SRC_COLOR), GL_FUNC_SUBTRACT);
  EXPECT_EQ(blender->getBlendFunction(GL_SRC_ALPHA), GL_FUNC_REVERSE_SUBTRACT);
  // Both equations are bad here and the message names funcColor, which fixes the order of the
  // checks. The next call has a valid colour equation, so the check of the alpha one must fail
  // instead.
  EXPECT_QV_THROW(blender->setBlendFunctions(GL_ONE, GL_ONE), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "funcColor");
  EXPECT_QV_THROW(blender->setBlendFunctions(GL_FUNC_ADD, GL_ONE), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "funcAlpha");
  // The second refused call carried a valid GL_FUNC_ADD for colour. It would be read here if the
  // setter stored colour before checking alpha.
  EXPECT_EQ(blender->getBlendFunction(GL_SRC_COLOR), GL_FUNC_SUBTRACT) << "nothing stored on failure";
}

TEST(Blender, UnknownSelectorsAreRefused) {
  auto blender = qv::makeObject<BlenderImpl>();
  // Blending has one equation for colour and one for alpha, both picked by the source selectors,
  // so a destination selector that getBlendFactor takes is refused here.
  EXPECT_QV_THROW(blender->getBlendFunction(GL_DST_COLOR), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // A valid factor is not thereby a valid selector: this one names none of the four slots.
  EXPECT_QV_THROW(blender->getBlendFactor(GL_ONE_MINUS_SRC_COLOR), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
}

// A value with the answers isFactor must give when saturate is allowed (source) and when it is not
// (destination).
struct FactorCase {
  int32_t value;
  bool asSource;
  bool asDestination;
};
class BlenderIsFactor : public testing::TestWithParam<FactorCase> {};

TEST_P(BlenderIsFactor, AcceptsGLFactorsAndSaturateOnlyWhenAllowed) {
  EXPECT_EQ(BlenderImpl::isFactor(GetParam().value, true), GetParam().asSource);
  EXPECT_EQ(BlenderImpl::isFactor(GetParam().value, false), GetParam().asDestination);
}

// The values sit at the edges of the GL ranges: 0 and 1, then 768 to 776, then 0x8001 to 0x8004.
// The neighbours 2, 767, 777, 0x8000 and 0x8005 must fail. Saturate is 776, the end of the middle
// range, and the one value whose two answers differ.
INSTANTIATE_TEST_SUITE_P(Values, BlenderIsFactor,
                         testing::Values(FactorCase{GL_ZERO, true, true}, FactorCase{GL_ONE, true, true},
                                         FactorCase{2, false, false}, FactorCase{767, false, false},
                                         FactorCase{GL_SRC_COLOR, true, true},
                                         FactorCase{GL_ONE_MINUS_DST_COLOR, true, true},
                                         FactorCase{GL_SRC_ALPHA_SATURATE, true, false}, FactorCase{777, false, false},
                                         FactorCase{0x8000, false, false}, FactorCase{GL_CONSTANT_COLOR, true, true},
                                         FactorCase{GL_ONE_MINUS_CONSTANT_ALPHA, true, true},
                                         FactorCase{0x8005, false, false}));

// ---- stencil --------------------------------------------------------------------------------

void expectStencil(const StencilImpl& stencil, int32_t face, std::vector<int32_t> expected) {
  // getStencil fills six values in a fixed order: function, reference, compare mask, then the
  // operations for stencil fail, depth fail and depth pass. Comparing them as one vector makes a
  // failure print the whole face.
  m3g_MemBuffer<int32_t> values(6);
  stencil.getStencil(face, values);
  EXPECT_EQ(std::vector<int32_t>(values.data(), values.data() + 6), expected);
}

TEST(Stencil, NewStencilPassesEverythingAndKeepsTheBuffer) {
  auto stencil = qv::makeObject<StencilImpl>();
  for (int32_t face : {GL_FRONT, GL_BACK}) {
    // The compare mask is read as a signed integer, so all 32 bits set appears as -1, while the
    // write mask below is unsigned and appears as 0xFFFFFFFF.
    expectStencil(*stencil, face, {GL_ALWAYS, 0, -1, GL_KEEP, GL_KEEP, GL_KEEP});
    EXPECT_EQ(stencil->getStencilWriteMask(face), 0xFFFFFFFFu);
  }
}

TEST(Stencil, EachFaceKeepsItsOwnSettings) {
  auto stencil = qv::makeObject<StencilImpl>();
  // Front gets a new function and back gets new operations and a write mask. Each face must then
  // show its own change together with the defaults of what only the other face was given.
  stencil->setStencilFunc(GL_FRONT, GL_EQUAL, 3, 0x0F);
  stencil->setStencilOps(GL_BACK, GL_ZERO, GL_INCR_WRAP, GL_INVERT);
  stencil->setStencilWriteMask(GL_BACK, 0xF0);
  expectStencil(*stencil, GL_FRONT, {GL_EQUAL, 3, 0x0F, GL_KEEP, GL_KEEP, GL_KEEP});
  expectStencil(*stencil, GL_BACK, {GL_ALWAYS, 0, -1, GL_ZERO, GL_INCR_WRAP, GL_INVERT});
  EXPECT_EQ(stencil->getStencilWriteMask(GL_FRONT), 0xFFFFFFFFu);
  EXPECT_EQ(stencil->getStencilWriteMask(GL_BACK), 0xF0u);
  EXPECT_EQ(stencil->getFace(StencilImpl::FRONT).function, GL_EQUAL);
}

TEST(Stencil, RefusesFacesFunctionsOperationsAndShortBuffers) {
  auto stencil = qv::makeObject<StencilImpl>();
  // 0x406 has the bit 0x002, which is in neither GL_FRONT (0x404) nor GL_BACK (0x405).
  EXPECT_QV_THROW(stencil->setStencilWriteMask(0x406, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "face & ~");
  EXPECT_QV_THROW(stencil->setStencilFunc(GL_FRONT, GL_ALWAYS + 1, 0, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // Only the last operation is invalid. The second one, GL_REPLACE, would appear in the check
  // below if it had been stored before the third was looked at.
  EXPECT_QV_THROW(stencil->setStencilOps(GL_FRONT, GL_KEEP, GL_REPLACE, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  expectStencil(*stencil, GL_FRONT, {GL_ALWAYS, 0, -1, GL_KEEP, GL_KEEP, GL_KEEP});
  m3g_MemBuffer<int32_t> five(5);
  EXPECT_QV_THROW(stencil->getStencil(GL_FRONT, five), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "funcRefMaskOps.size() < 6");
  m3g_MemBuffer<int32_t> six(6);
  // A read returns the settings of a single face, and the two may differ, so naming both at once
  // has no answer.
  EXPECT_QV_THROW(stencil->getStencil(GL_FRONT_AND_BACK, six), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // The getter refuses face 0, although the setter accepts it and does nothing, as the next test
  // shows.
  EXPECT_QV_THROW(stencil->getStencilWriteMask(0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
}

TEST(Stencil, FaceValuesWithinTheTwoButNamingNeitherChangeNothing) {
  auto stencil = qv::makeObject<StencilImpl>();
  const int32_t revision = stencil->getChangeCounter();
  // GL_FRONT and GL_BACK together use the bits 0x400, 4 and 1. These six values are the
  // combinations of those bits that equal neither face, so they pass the check on bits but select
  // nothing. The mask 0 differs from the default, so a write to either face would show.
  for (int32_t face : {0, 1, 4, 5, 0x400, 0x401}) stencil->setStencilWriteMask(face, 0);
  EXPECT_EQ(stencil->getStencilWriteMask(GL_FRONT), 0xFFFFFFFFu);
  EXPECT_EQ(stencil->getStencilWriteMask(GL_BACK), 0xFFFFFFFFu);
  EXPECT_EQ(stencil->getChangeCounter(), revision);
}

TEST(Stencil, OperatorsAreTheGLStencilOperations) {
  for (int32_t op : {GL_ZERO, GL_INVERT, GL_KEEP, GL_REPLACE, GL_INCR, GL_DECR, GL_INCR_WRAP, GL_DECR_WRAP}) {
    EXPECT_TRUE(StencilImpl::isOperator(op)) << op;
  }
  // Apart from 1, these lie just outside the two runs of operations, GL_KEEP to GL_DECR and
  // GL_INCR_WRAP to GL_DECR_WRAP, so a range test that is off by one fails here.
  for (int32_t op : {1, GL_KEEP - 1, GL_DECR + 1, GL_INCR_WRAP - 1, GL_DECR_WRAP + 1}) {
    EXPECT_FALSE(StencilImpl::isOperator(op)) << op;
  }
}

// ---- texture combiner -----------------------------------------------------------------------

TEST(TextureCombiner, DefaultsModulateTextureWithPrevious) {
  auto combiner = qv::makeObject<qv::TextureCombinerImpl>();
  EXPECT_EQ(combiner->getColorFunction(), 21);
  EXPECT_EQ(combiner->getAlphaFunction(), 21);
  EXPECT_EQ(combiner->getColorScale(), 1);
  EXPECT_EQ(combiner->getAlphaScale(), 1);
  EXPECT_EQ(combiner->getColorSource(0), 31);
  EXPECT_EQ(combiner->getColorSource(1), 30);
  // Source 2 is the one setting whose default differs between colour and alpha.
  EXPECT_EQ(combiner->getColorSource(2), 540);
  EXPECT_EQ(combiner->getAlphaSource(0), 31);
  EXPECT_EQ(combiner->getAlphaSource(1), 30);
  EXPECT_EQ(combiner->getAlphaSource(2), 28);
}

TEST(TextureCombiner, CopyTakesEverySetting) {
  auto combiner = qv::makeObject<qv::TextureCombinerImpl>();
  // The functions and scales differ from the defaults and between colour and alpha, so a setting
  // that the copy skips or swaps is noticed.
  combiner->setFunctions(20, 22);
  combiner->setScaling(2, 4);
  for (int32_t i = 0; i < 3; ++i) {
    // This gives 284, 285 and 286, none of which is a default colour source.
    combiner->setColorSource(i, 28 + i + 0x100);
    combiner->setAlphaSource(i, 31 - i);
  }
  auto copy = qv::makeObject<qv::TextureCombinerImpl>(combiner.get());
  EXPECT_EQ(copy->getColorFunction(), 20);
  EXPECT_EQ(copy->getAlphaFunction(), 22);
  EXPECT_EQ(copy->getColorScale(), 2);
  EXPECT_EQ(copy->getAlphaScale(), 4);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(copy->getColorSource(i), 28 + i + 0x100);
    EXPECT_EQ(copy->getAlphaSource(i), 31 - i);
  }
  EXPECT_EQ(copy->getO3DType(), qv::O3D_TextureCombiner);
}

// ---- fog and point sprites ------------------------------------------------------------------

TEST(Fog, AnimatedColourAndDensityAreClamped) {
  auto fog = qv::makeObject<qv::FogImpl>();
  // One component is above the range, one below it and one is not a number. NaN compares false
  // with everything, so a clamp must be written so that it ends at a bound: here it has to become
  // 0.
  const float colour[3] = {1.5f, -0.2f, std::nanf("")};
  EXPECT_TRUE(fog->updateProperty(qv::IAnimationTrack::COLOR, colour, 3));
  EXPECT_EQ(fog->getColor()[0], 1.0f);
  EXPECT_EQ(fog->getColor()[1], 0.0f);
  EXPECT_EQ(fog->getColor()[2], 0.0f);
  const float density = -3.0f;
  EXPECT_TRUE(fog->updateProperty(qv::IAnimationTrack::DENSITY, &density, 1));
  EXPECT_EQ(fog->getDensity(), 0.0f);
}

TEST(PointSpriteMode, CopyTakesEverySetting) {
  auto mode = qv::makeObject<qv::PointSpriteModeImpl>();
  mode->setAttenuation(2.0f, 3.0f, 4.0f);
  mode->setSizeRange(5.0f, 6.0f);
  mode->setFadeThreshold(7.0f);
  auto copy = qv::makeObject<qv::PointSpriteModeImpl>(mode.get());
  // One value is read back from each setter. The quadratic term is the third argument of
  // setAttenuation and the maximum size the second of setSizeRange.
  EXPECT_EQ(copy->getQuadraticAttenuation(), 4.0f);
  EXPECT_EQ(copy->getMaxSize(), 6.0f);
  EXPECT_EQ(copy->getFadeThreshold(), 7.0f);
}

// ---- identities for the state cache -----------------------------------------------------------

TEST(StateSerials, EveryStateObjectAndCopyGetsItsOwnSerial) {
  std::set<uint32_t> seen;
  auto mode = qv::makeObject<qv::CompositingModeImpl>();
  auto polygon = qv::makeObject<qv::PolygonSettingsImpl>();
  // The unnamed objects live until the whole list is built, so all six exist together when their
  // serials are taken. The loop body then sees numbers alone. Serials must differ between classes
  // too, not just within one.
  for (uint32_t serial : {mode->getSerial(), qv::makeObject<qv::CompositingModeImpl>(mode.get())->getSerial(),
                          polygon->getSerial(), qv::makeObject<qv::PolygonSettingsImpl>(polygon.get())->getSerial(),
                          qv::makeObject<BlenderImpl>()->getSerial(), qv::makeObject<StencilImpl>()->getSerial()}) {
    EXPECT_NE(serial, 0u);
    // The second member of insert's result is false when the serial was already in the set.
    EXPECT_TRUE(seen.insert(serial).second) << serial;
  }
}

TEST(StateSerials, ObjectMadeWhereAFreedOneStoodGetsANewSerial) {
  // Building both objects in the same storage guarantees that they share an address, which the
  // heap would only make likely. A cache keyed by address would take the second for the first; the
  // serial tells them apart.
  alignas(qv::CompositingModeImpl) unsigned char storage[sizeof(qv::CompositingModeImpl)];
  auto* first = new (storage) qv::CompositingModeImpl();
  const uint32_t firstSerial = first->getSerial();
  // No smart pointer owns an object made by placement new, so its destructor is called by hand,
  // after the serial has been copied out and before the storage is used again.
  first->~CompositingModeImpl();
  auto* second = new (storage) qv::CompositingModeImpl();
  EXPECT_NE(second->getSerial(), firstSerial);
  second->~CompositingModeImpl();
}

TEST(StateSerials, ChangingABlenderOrStencilMovesItsRevision) {
  auto blender = qv::makeObject<BlenderImpl>();
  int32_t revision = blender->getChangeCounter();
  blender->setBlendColor(0x11223344);
  // The test asks for a larger counter, not for a step of exactly one, so a setter may raise it
  // more than once.
  EXPECT_GT(blender->getChangeCounter(), revision);
  revision = blender->getChangeCounter();
  // The destination factors were GL_ZERO, so this is a real change.
  blender->setBlendFactors(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
  EXPECT_GT(blender->getChangeCounter(), revision);
  auto stencil = qv::makeObject<StencilImpl>();
  revision = stencil->getChangeCounter();
  // Changing the back face alone must move the counter, which is kept for the stencil as a whole.
  stencil->setStencilFunc(GL_BACK, GL_LESS, 1, 1);
  EXPECT_GT(stencil->getChangeCounter(), revision);
}

}  // namespace
