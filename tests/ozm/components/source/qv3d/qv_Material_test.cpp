/*
 * Checks how a material packs and unpacks its colours, which arguments it refuses, which animation
 * tracks it takes, and what duplicate carries over. A colour goes in as a packed 0xAARRGGBB
 * integer, is held as four floats in the order red, green, blue, alpha, and is packed again on
 * reading. Setters throw on values out of range, while updateProperty clamps them and returns 1
 * for a property it handles, 0 for one it does not.
 */
#include "qv_Material.h"

#include <gtest/gtest.h>

#include <limits>

#include "qv_AnimationTrack.h"
#include "qv_TestSupport.h"

namespace {

using qv::MaterialImpl;

TEST(MaterialColors, DiffuseRoundTripsWithAlpha) {
  auto material = qv::makeObject<MaterialImpl>();
  // The alpha byte 0x80 is 128, and 128 / 255 is about 0.502; packing must round that back to
  // 0x80.
  material->setColor(MaterialImpl::DIFFUSE, int32_t(0x80FF0000u));
  const float* diffuse = material->getColorValues(MaterialImpl::DIFFUSE);
  EXPECT_EQ(diffuse[0], 1.0f);
  EXPECT_EQ(diffuse[1], 0.0f);
  EXPECT_NEAR(diffuse[3], 0.502f, 0.001f);
  EXPECT_EQ(uint32_t(material->getColor(MaterialImpl::DIFFUSE)), 0x80FF0000u);
}

TEST(MaterialColors, OtherTargetsDropAlpha) {
  auto material = qv::makeObject<MaterialImpl>();
  material->setColor(MaterialImpl::AMBIENT | MaterialImpl::SPECULAR, int32_t(0x80FF0000u));
  EXPECT_EQ(material->getColorValues(MaterialImpl::AMBIENT)[3], 0.0f);
  EXPECT_EQ(uint32_t(material->getColor(MaterialImpl::AMBIENT)), 0x00FF0000u);
  EXPECT_EQ(uint32_t(material->getColor(MaterialImpl::SPECULAR)), 0x00FF0000u);
  EXPECT_EQ(uint32_t(material->getColor(MaterialImpl::EMISSIVE)), 0u);
}

TEST(MaterialColors, DefaultsPackWithRounding) {
  auto material = qv::makeObject<MaterialImpl>();
  // 0x33 is 51, or 0.2 of 255, and 0xCC is 204, or 0.8 of 255; cutting off the fraction instead of
  // rounding could lose a unit.
  EXPECT_EQ(uint32_t(material->getColor(MaterialImpl::AMBIENT)), 0x00333333u);
  EXPECT_EQ(uint32_t(material->getColor(MaterialImpl::DIFFUSE)), 0xFFCCCCCCu);
}

TEST(MaterialColors, BadMasksAndTargetsAreRefused) {
  auto material = qv::makeObject<MaterialImpl>();
  // An empty mask fails the second half of the condition; 0x4400 shows that one unknown bit spoils
  // a mask that has others.
  for (int32_t mask : {0x4000, 0, 0x4400})
    EXPECT_QV_THROW(material->setColor(mask, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "(target | ALL_TARGET_MASK) != ALL_TARGET_MASK || (target & ALL_TARGET_MASK) == 0");
  // Setting may address several targets at once, but reading returns a single colour and so needs
  // a single target.
  EXPECT_QV_THROW(material->getColor(MaterialImpl::AMBIENT | MaterialImpl::DIFFUSE), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  nullptr);
  EXPECT_QV_THROW(material->setShininess(128.5f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "shininess < ZUNFIXED_0 || shininess > ZUNFIXED_128");
  material->setShininess(128.0f);
  EXPECT_EQ(material->getShininess(), 128.0f);
}

TEST(MaterialAnimation, AcceptsLightingPropertiesOnly) {
  auto material = qv::makeObject<MaterialImpl>();
  auto scalar = qvtest::constantChain({1.0f});
  auto rgb = qvtest::constantChain({1.0f, 1.0f, 1.0f});
  // Colour tracks get a chain of three components, scalar ones a chain of one, so that a refusal
  // comes from the property and not from a wrong component count.
  auto track = [&](int32_t property, bool colour) {
    return qv::makeObject<qv::AnimationTrackImpl>(colour ? rgb : scalar, property);
  };
  for (int32_t property : {257, 261, 262, 272})
    EXPECT_TRUE(material->isCompatible(track(property, true).get())) << property;
  EXPECT_TRUE(material->isCompatible(track(256, false).get()));
  EXPECT_TRUE(material->isCompatible(track(271, false).get()));
  EXPECT_FALSE(material->isCompatible(track(258, true).get()));
}

TEST(MaterialAnimation, ClampsAnimatedValues) {
  auto material = qv::makeObject<MaterialImpl>();
  float shininess = 200.0f;
  EXPECT_EQ(material->updateProperty(qv::IAnimationTrack::SHININESS, &shininess, 1), 1);
  EXPECT_EQ(material->getShininess(), 128.0f);
  // One value below the range, one NaN and one above it: NaN must end as 0, since a clamp built
  // from plain comparisons could let it through.
  float ambient[] = {-0.5f, std::numeric_limits<float>::quiet_NaN(), 2.0f};
  material->updateProperty(qv::IAnimationTrack::AMBIENT_COLOR, ambient, 3);
  const float* stored = material->getColorValues(MaterialImpl::AMBIENT);
  EXPECT_EQ(stored[0], 0.0f);
  EXPECT_EQ(stored[1], 0.0f);
  EXPECT_EQ(stored[2], 1.0f);
  float alpha = 0.25f;
  material->updateProperty(qv::IAnimationTrack::ALPHA, &alpha, 1);
  EXPECT_EQ(material->getColorValues(MaterialImpl::DIFFUSE)[3], 0.25f);
  // The material's colours have properties of their own, so plain COLOR is not handled and returns
  // 0.
  EXPECT_EQ(material->updateProperty(qv::IAnimationTrack::COLOR, ambient, 3), 0);
}

TEST(MaterialDuplicate, CopiesColoursShininessAndTracking) {
  auto material = qv::makeObject<MaterialImpl>();
  material->setColor(MaterialImpl::EMISSIVE, 0x00102030);
  material->setShininess(5.0f);
  material->setVertexColorTrackingEnable(true);
  auto copy = boost::static_pointer_cast<MaterialImpl>(material->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getColor(MaterialImpl::EMISSIVE), 0x00102030);
  EXPECT_EQ(copy->getShininess(), 5.0f);
  EXPECT_TRUE(copy->isVertexColorTrackingEnabled());
  EXPECT_EQ(copy->getO3DType(), 0x1000E);
}

}  // namespace
