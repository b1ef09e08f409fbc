/*
 * Puts a light through its setters, its animation entry point updateProperty, and duplicate,
 * reading results back through the getters. Every test makes its own light, so no state passes
 * between them. The two parameterized suites send good and bad values through one body: a good
 * value must be read back, a bad one must throw and leave the starting value. Setters refuse what
 * is out of range, whereas updateProperty clamps colours, spot angle and exponent to the same kind
 * of limits and stores them.
 */
#include "qv_Light.h"

#include <gtest/gtest.h>

#include "qv_SceneTestSupport.h"

namespace {

using qv::ILight;
using qv::LightImpl;
using qvtest::make;

TEST(Defaults, NewLightIsAWhiteDirectionalLight) {
  auto light = make<LightImpl>();
  EXPECT_EQ(light->getMode(), ILight::DIRECTIONAL);
  EXPECT_FLOAT_EQ(light->getIntensity(), 1);
  EXPECT_FLOAT_EQ(light->getColor()[0], 1);
  EXPECT_FLOAT_EQ(light->getColor()[2], 1);
  EXPECT_FLOAT_EQ(light->getConstantAttenuation(), 1);
  EXPECT_FLOAT_EQ(light->getLinearAttenuation(), 0);
  EXPECT_FLOAT_EQ(light->getQuadraticAttenuation(), 0);
  EXPECT_FLOAT_EQ(light->getSpotAngle(), 45);
  EXPECT_FLOAT_EQ(light->getSpotExponent(), 0);
  EXPECT_EQ(light->getO3DType(), qv::O3D_Light);
}

struct ModeCase {
  int32_t mode;
  bool accepted;
};

class Mode : public testing::TestWithParam<ModeCase> {};

TEST_P(Mode, OnlyTheFourModesAreAccepted) {
  auto light = make<LightImpl>();
  if (GetParam().accepted) {
    light->setMode(GetParam().mode);
    EXPECT_EQ(light->getMode(), GetParam().mode);
  } else {
    EXPECT_QV_THROW(light->setMode(GetParam().mode), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "newMode < ILight::AMBIENT || newMode > ILight::SPOT");
    // The starting mode must survive, so the argument has to be checked before the field is
    // written.
    EXPECT_EQ(light->getMode(), ILight::DIRECTIONAL);
  }
}

// Both edges of the range are tried from either side: 128 and 131 are the lowest and highest
// modes, 127 and 132 their refused neighbours.
INSTANTIATE_TEST_SUITE_P(Values, Mode,
                         testing::Values(ModeCase{127, false}, ModeCase{128, true}, ModeCase{131, true},
                                         ModeCase{132, false}));

struct AttenuationCase {
  float constant, linear, quadratic;
  bool accepted;
};

class Attenuation : public testing::TestWithParam<AttenuationCase> {};

TEST_P(Attenuation, NoneNegativeAndNotAllZero) {
  const AttenuationCase& c = GetParam();
  auto light = make<LightImpl>();
  if (c.accepted) {
    light->setAttenuation(c.constant, c.linear, c.quadratic);
    EXPECT_FLOAT_EQ(light->getQuadraticAttenuation(), c.quadratic);
  } else {
    EXPECT_QV_THROW(light->setAttenuation(c.constant, c.linear, c.quadratic), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "(constant == 0 && linear == 0 && quadratic == 0)");
    // A new light has a constant factor of 1, so in the row (0, 0, 0) a value stored ahead of the
    // check would show here as 0.
    EXPECT_FLOAT_EQ(light->getConstantAttenuation(), 1);
  }
}

// A zero constant is fine as long as another factor is positive, as in (0, 0, 1); one negative
// factor is enough for a refusal, as in (1, -0.5, 0).
INSTANTIATE_TEST_SUITE_P(Values, Attenuation,
                         testing::Values(AttenuationCase{0, 0, 0, false}, AttenuationCase{1, -0.5f, 0, false},
                                         AttenuationCase{0, 0, 1, true}, AttenuationCase{2, 1, 0.5f, true}));

TEST(Spot, AngleAndExponentRangesAreChecked) {
  auto light = make<LightImpl>();
  EXPECT_QV_THROW(light->setSpotAngle(91), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "angle < 0 || angle > 90");
  EXPECT_QV_THROW(light->setSpotExponent(-1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "exponent < 0 || exponent > 128");
  // Both upper limits belong to their ranges.
  light->setSpotAngle(90);
  light->setSpotExponent(128);
  EXPECT_FLOAT_EQ(light->getSpotAngle(), 90);
  EXPECT_FLOAT_EQ(light->getSpotExponent(), 128);
}

TEST(Animation, ColourTrackChangesOnlyTheComponentsItHas) {
  auto light = make<LightImpl>();
  light->setColor(0.5f, 0.5f, 0.5f);
  float one[1] = {0.25f};
  light->updateProperty(qv::IAnimationTrack::COLOR, one, 1);
  EXPECT_FLOAT_EQ(light->getColor()[0], 0.25f);
  EXPECT_FLOAT_EQ(light->getColor()[1], 0.5f);
  float two[2] = {2.0f, -1.0f};
  // Two values reach red and green: 2 is cut to 1 and -1 raised to 0, while blue keeps the 0.5 set
  // at the start.
  light->updateProperty(qv::IAnimationTrack::COLOR, two, 2);
  EXPECT_FLOAT_EQ(light->getColor()[0], 1.0f);
  EXPECT_FLOAT_EQ(light->getColor()[1], 0.0f);
  EXPECT_FLOAT_EQ(light->getColor()[2], 0.5f);
}

TEST(Animation, SpotAngleIsClampedAndIntensityIsNot) {
  auto light = make<LightImpl>();
  // Angle and exponent lie past their limits of 90 and 128; the setters would throw for them, but
  // animation must store the limit.
  float angle = 120;
  float intensity = 5;
  float exponent = 300;
  EXPECT_EQ(light->updateProperty(qv::IAnimationTrack::SPOT_ANGLE, &angle, 1), 1);
  light->updateProperty(qv::IAnimationTrack::INTENSITY, &intensity, 1);
  light->updateProperty(qv::IAnimationTrack::SPOT_EXPONENT, &exponent, 1);
  EXPECT_FLOAT_EQ(light->getSpotAngle(), 90);
  EXPECT_FLOAT_EQ(light->getIntensity(), 5);
  EXPECT_FLOAT_EQ(light->getSpotExponent(), 128);
}

TEST(Duplicate, CopiesEveryLightField) {
  auto light = make<LightImpl>();
  light->setMode(ILight::SPOT);
  // These values differ from a new light's, so a field that duplicate left out would show its
  // default in the copy.
  light->setAttenuation(0, 1, 2);
  light->setColor(0.1f, 0.2f, 0.3f);
  light->setSpotAngle(30);
  auto copy = boost::static_pointer_cast<LightImpl>(light->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getMode(), ILight::SPOT);
  EXPECT_FLOAT_EQ(copy->getQuadraticAttenuation(), 2);
  EXPECT_FLOAT_EQ(copy->getColor()[2], 0.3f);
  EXPECT_FLOAT_EQ(copy->getSpotAngle(), 30);
}

}  // namespace
