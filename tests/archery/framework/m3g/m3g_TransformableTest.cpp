/*
 * Checks how a node's placement (translation, orientation, scale and a general matrix) is stored,
 * composed and handed on. Values go in through the plain setters or through updateProperty, the
 * path animation uses, and come back through the getters, the float composite or its 16.16 form.
 * Two derived results matter: the composite, parts of which a node may keep between calls, and the
 * global transform, whose staleness globalInvalid marks. Several tests therefore read a derived
 * result first, change the node, and only then read it again.
 */
#include "M3gTest.h"

#include <cmath>
#include <cstring>

#include "m3g/m3g_Node.h"
#include "math/Matrix4.h"

namespace {

class TransformableTest : public FrameworkTest {};

TEST_F(TransformableTest, DefaultPlacementGivesTheGeneralTransformWithItsFlag) {
  com_Ref<m3g_Node> node(new m3g_Node());
  m3g_Transform general;
  general.postTranslate(1, 2, 3);
  node->setTransform(general);
  m3g_Transform composite;
  node->getCompositeTransform(&composite);
  EXPECT_EQ(std::memcmp(composite.m, general.m, sizeof general.m), 0);
  EXPECT_EQ(composite.identity, 0);

  // The composite still holds the first node's matrix and an identity flag of 0, so this also
  // shows that the call writes the flag itself instead of leaving what it finds.
  com_Ref<m3g_Node> plain(new m3g_Node());
  plain->getCompositeTransform(&composite);
  EXPECT_EQ(composite.identity, 1);
}

// Seen on a point, the product works from right to left. The origin goes to (0.5, 0, 0) by the
// general matrix, to (1, 0, 0) by the scale, to (0, 1, 0) by the quarter turn about z and to (1,
// 3, 3) by the translation.
TEST_F(TransformableTest, CompositeIsTranslationRotationScaleGeneral) {
  com_Ref<m3g_Node> node(new m3g_Node());
  node->setTranslation(1, 2, 3);
  node->setOrientation(90, 0, 0, 1);
  node->setScale(2, 3, 4);
  m3g_Transform general;
  general.postTranslate(0.5f, 0, 0);
  node->setTransform(general);

  m3g_Transform expected;
  expected.postTranslate(1, 2, 3);
  expected.postRotate(90, 0, 0, 1);
  expected.postScale(2, 3, 4);
  expected.postMultiply(general);
  m3g_Transform composite;
  node->getCompositeTransform(&composite);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(composite.m[i], expected.m[i], 1e-5f) << i;

  // The renderer's 16.16 form of the same composition.
  Matrix4 fixed;
  node->getCompositeMatrix4(&fixed);
  // One step of 16.16 is about 1.5e-5 and rounding adds up over the products, so the tolerance is
  // wider than for the floats.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(fixed.m[i] / 65536.0f, expected.m[i], 1e-3f) << i;
}

TEST_F(TransformableTest, AnimatedScaleWithOneComponentIsUniform) {
  com_Ref<m3g_Node> node(new m3g_Node());
  // The flag goes in as 1 and an accepted update leaves it so; a refused one writes 0. It is
  // checked once, after both updates.
  uint8_t handled = 1;
  const float one[1] = {2.5f};
  node->updateProperty(m3g_SCALE, one, 1, &handled);
  float scale[3];
  node->getScale(scale);
  EXPECT_EQ(scale[0], 2.5f);
  EXPECT_EQ(scale[1], 2.5f);
  EXPECT_EQ(scale[2], 2.5f);
  const float three[3] = {1, 2, 3};
  node->updateProperty(m3g_SCALE, three, 3, &handled);
  node->getScale(scale);
  EXPECT_EQ(scale[1], 2.0f);
  EXPECT_EQ(handled, 1);
}

TEST_F(TransformableTest, AnimatedOrientationIsNormalised) {
  com_Ref<m3g_Node> node(new m3g_Node());
  uint8_t handled = 1;
  // The length is the square root of 8, so z and w become 2 / 2.828 = 0.7071. Half the angle has
  // that cosine, which gives 90 degrees about z.
  const float q[4] = {0, 0, 2, 2};
  node->updateProperty(m3g_ORIENTATION, q, 4, &handled);
  const Quaternion& o = node->getOrientationQuat();
  EXPECT_NEAR(o.z, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(o.w, std::sqrt(0.5f), 1e-6f);
  float angleAxis[4];
  node->getOrientation(angleAxis);
  EXPECT_NEAR(angleAxis[0], 90.0f, 1e-3f);
  EXPECT_NEAR(angleAxis[3], 1.0f, 1e-6f);
}

TEST_F(TransformableTest, EverySetterInvalidatesTheGlobalTransform) {
  struct Case {
    const char* name;
    void (*change)(m3g_Node&);
  };
  const Case cases[] = {
      {"setTranslation", [](m3g_Node& n) { n.setTranslation(1, 0, 0); }},
      {"translate", [](m3g_Node& n) { n.translate(1, 0, 0); }},
      {"setScale", [](m3g_Node& n) { n.setScale(2, 2, 2); }},
      {"scale", [](m3g_Node& n) { n.scale(2, 1, 1); }},
      {"setOrientation", [](m3g_Node& n) { n.setOrientation(10, 1, 0, 0); }},
      {"preRotateQuat", [](m3g_Node& n) { n.preRotateQuat(Quaternion(0, 0, 0, 1)); }},
      {"postRotateQuat", [](m3g_Node& n) { n.postRotateQuat(Quaternion(0, 0, 0, 1)); }},
      {"setTransform", [](m3g_Node& n) { n.setTransform(m3g_Transform()); }},
  };
  for (const Case& c : cases) {
    com_Ref<m3g_Node> node(new m3g_Node());
    // Null asks for no copy, just the refresh that clears the flag. Without it, a flag of 1 after
    // the change would prove nothing.
    node->getGlobalTransform(nullptr);
    ASSERT_EQ(node->globalInvalid, 0) << c.name;
    c.change(*node);
    EXPECT_EQ(node->globalInvalid, 1) << c.name;
  }
}

// The composite of a node asked after every step of a run of changes,
// against the composite of a node made afresh with the same placement:
// the same to the bit, so a kept part of the composite that a setter
// forgot to drop shows.
TEST_F(TransformableTest, CompositeAfterEveryChangeIsThatOfAFreshNode) {
  struct Step {
    const char* name;
    void (*change)(m3g_Node&);
  };
  // The arrays are static so that the lambdas below can use them without a capture; a capturing
  // lambda would not convert to the plain function pointer in Step.
  static const float animatedScale[3] = {0.5f, 1.5f, 2.0f};
  // The squared length is 0.9, so this step goes through normalisation too.
  static const float animatedTurn[4] = {0.1f, 0.7f, 0.2f, 0.6f};
  static const float animatedPlace[3] = {-4.0f, 0.25f, 9.0f};
  static const float general[16] = {1, 0.5f, 0, 2, 0, 1, 0, 0, 0.25f, 0, 1, -1, 0, 0, 0, 1};
  const Step steps[] = {
      {"setTranslation", [](m3g_Node& n) { n.setTranslation(1, 2, 3); }},
      {"setOrientation", [](m3g_Node& n) { n.setOrientation(30, 0, 1, 0); }},
      {"translate", [](m3g_Node& n) { n.translate(0.5f, 0, -1); }},
      {"setScale", [](m3g_Node& n) { n.setScale(2, 3, 4); }},
      {"scale", [](m3g_Node& n) { n.scale(0.5f, 1, 2); }},
      {"setOrientationQuat", [](m3g_Node& n) { n.setOrientationQuat(Quaternion(0.3f, 0.1f, 0.0f, 0.9f)); }},
      {"preRotateQuat", [](m3g_Node& n) { n.preRotateQuat(Quaternion(0, 0, 0.6f, 0.8f)); }},
      {"postRotateQuat", [](m3g_Node& n) { n.postRotateQuat(Quaternion(0.6f, 0, 0, 0.8f)); }},
      {"setTransformMatrix", [](m3g_Node& n) { n.setTransform(general); }},
      {"setTransform",
       [](m3g_Node& n) {
         m3g_Transform t;
         t.postRotate(45, 1, 1, 0);
         n.setTransform(t);
       }},
      {"animatedScale",
       [](m3g_Node& n) {
         uint8_t handled = 1;
         n.updateProperty(m3g_SCALE, animatedScale, 3, &handled);
       }},
      {"animatedOrientation",
       [](m3g_Node& n) {
         uint8_t handled = 1;
         n.updateProperty(m3g_ORIENTATION, animatedTurn, 4, &handled);
       }},
      {"animatedTranslation",
       [](m3g_Node& n) {
         uint8_t handled = 1;
         n.updateProperty(m3g_TRANSLATION, animatedPlace, 3, &handled);
       }},
      {"orientationBackToNone", [](m3g_Node& n) { n.setOrientation(0, 0, 0, 0); }},
      {"scaleBackToOne", [](m3g_Node& n) { n.setScale(1, 1, 1); }},
      {"generalBackToIdentity", [](m3g_Node& n) { n.setTransform(m3g_Transform()); }},
  };
  com_Ref<m3g_Node> kept(new m3g_Node());
  m3g_Transform before;
  // Asking before the first step lets the node build whatever it keeps, so that even the first
  // change has something to make stale.
  kept->getCompositeTransform(&before);
  for (const Step& step : steps) {
    step.change(*kept);
    m3g_Transform composite;
    kept->getCompositeTransform(&composite);
    com_Ref<m3g_Node> fresh(new m3g_Node());
    // The fields are copied directly, not through setters: the fresh node gets the stored bits
    // exactly and has no earlier composite to reuse. A further placement field would have to be
    // copied here as well.
    fresh->generalTransform = kept->generalTransform;
    fresh->orientation = kept->orientation;
    std::memcpy(fresh->scaleFactors, kept->scaleFactors, sizeof fresh->scaleFactors);
    std::memcpy(fresh->translation, kept->translation, sizeof fresh->translation);
    m3g_Transform expected;
    fresh->getCompositeTransform(&expected);
    EXPECT_EQ(std::memcmp(composite.m, expected.m, sizeof expected.m), 0) << step.name;
    EXPECT_EQ(composite.identity, expected.identity) << step.name;
    // Every step changes the composite, so a step whose change were lost
    // could not pass as the one before.
    EXPECT_NE(std::memcmp(composite.m, before.m, sizeof before.m), 0) << step.name;
    before = composite;
  }
}

// Translation adds (1 + 1 = 2, 3 + 1 = 4) and scale multiplies (2 * 2 = 4, 4 * 0.5 = 2). These
// values are exact in binary, so plain equality will do.
TEST_F(TransformableTest, TranslateAndScaleAccumulate) {
  com_Ref<m3g_Node> node(new m3g_Node());
  node->setTranslation(1, 2, 3);
  node->translate(1, 1, 1);
  float t[3];
  node->getTranslation(t);
  EXPECT_EQ(t[0], 2.0f);
  EXPECT_EQ(t[2], 4.0f);
  node->setScale(2, 3, 4);
  node->scale(2, 2, 0.5f);
  float s[3];
  node->getScale(s);
  EXPECT_EQ(s[0], 4.0f);
  EXPECT_EQ(s[2], 2.0f);
}

TEST_F(TransformableTest, AnimatedPlacementWithTooFewComponentsIsNotApplied) {
  struct Case {
    int32_t property;
    int32_t components;
  };
  const Case cases[] = {{m3g_SCALE, 2}, {m3g_TRANSLATION, 2}, {m3g_ORIENTATION, 3}};
  // None of the values is a default, so a component applied before the refusal would show as a
  // composite that is not the identity.
  const float values[4] = {5, 5, 5, 5};
  for (const Case& c : cases) {
    com_Ref<m3g_Node> node(new m3g_Node());
    uint8_t handled = 1;
    node->updateProperty(c.property, values, c.components, &handled);
    EXPECT_EQ(handled, 0) << c.property;
    m3g_Transform composite;
    node->getCompositeTransform(&composite);
    EXPECT_TRUE(composite.isIdentity()) << c.property;
  }
}

TEST_F(TransformableTest, CopyStartsWithAStaleGlobalTransform) {
  com_Ref<m3g_Node> node(new m3g_Node());
  node->setTranslation(4, 0, 0);
  node->getGlobalTransform(nullptr);
  // The original must be up to date here, or the copy's flag of 1 could simply have been taken
  // over from it.
  ASSERT_EQ(node->globalInvalid, 0);
  com_Ref<m3g_Object3D> copy;
  node->duplicate(copy.slot());
  auto* c = static_cast<m3g_Node*>(copy.get());
  EXPECT_EQ(c->globalInvalid, 1);
  // The copy works out its own global transform from the duplicated translation; element 3 of the
  // matrix holds the x translation.
  EXPECT_EQ(c->getGlobalTransform(nullptr)->m[3], 4.0f);
}

}  // namespace
