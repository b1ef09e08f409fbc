// A node keeps the part of its composite below the translation between
// moves, with the answer whether that part is affine. Each step of a
// node's life must give the composite and the global transform that the
// composition made whole gives, bit for bit.
#include "M3gTest.h"

#include <cstring>
#include <string>

#include "m3g/m3g_Group.h"
#include "m3g/m3g_Node.h"

namespace {

// T x R x S x G made whole, as a node without anything kept composes it:
// every step through m3g_Transform's own operations.
m3g_Transform composedWhole(const m3g_Node& node) {
  m3g_Transform out;
  node.getTransform(&out);
  float scale[3];
  node.getScale(scale);
  if (scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f) out.preScale(scale[0], scale[1], scale[2]);
  const Quaternion& q = node.getOrientationQuat();
  if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 1.0f) out.preRotateQuat(q.x, q.y, q.z, q.w);
  float t[3];
  node.getTranslation(t);
  if (t[0] != 0.0f || t[1] != 0.0f || t[2] != 0.0f) out.preTranslate(t[0], t[1], t[2]);
  return out;
}

void expectSameBits(const m3g_Transform& actual, const m3g_Transform& expected, const std::string& label) {
  EXPECT_EQ(std::memcmp(actual.m, expected.m, sizeof actual.m), 0) << label;
  EXPECT_EQ(actual.identity, expected.identity) << label;
}

m3g_Transform localMatrixOf(std::initializer_list<float> values) {
  m3g_Transform t;
  t.set(values.begin());
  return t;
}

// One change to the node, applied on top of the localSteps before it.
struct LocalStep {
  const char* name;
  void (*apply)(m3g_Node* node);
};

const LocalStep localSteps[] = {
    {"MovedWithNothingElse", [](m3g_Node* n) { n->setTranslation(1.0f, 2.0f, 3.0f); }},
    {"MovedAgain", [](m3g_Node* n) { n->setTranslation(1.5f, -2.25f, 3.0f); }},
    {"GeneralBottomRowNotAffine",
     [](m3g_Node* n) {
       n->setTransform(localMatrixOf({1, 0, 0, 0.5f, 0, 2, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1}));
     }},
    {"MovedWhileNotAffine", [](m3g_Node* n) { n->setTranslation(-4.0f, 5.0f, 0.125f); }},
    {"GeneralAffineAgain",
     [](m3g_Node* n) {
       n->setTransform(localMatrixOf({0, -1, 0, 7, 1, 0, 0, -3, 0, 0, 1, 0.5f, 0, 0, 0, 1}));
     }},
    {"MovedWhileAffine", [](m3g_Node* n) { n->setTranslation(0.1f, 0.2f, 0.3f); }},
    {"TranslationNegativeZeroOnly", [](m3g_Node* n) { n->setTranslation(-0.0f, 0.0f, -0.0f); }},
    {"TranslationNegativeZeroAndOne", [](m3g_Node* n) { n->setTranslation(-0.0f, 1.0f, 0.0f); }},
    {"Turned", [](m3g_Node* n) { n->setOrientation(30.0f, 0.0f, 1.0f, 0.0f); }},
    {"TurnedThenMoved", [](m3g_Node* n) { n->setTranslation(9.0f, -9.0f, 0.75f); }},
    {"Scaled", [](m3g_Node* n) { n->setScale(2.0f, 3.0f, 0.5f); }},
    {"GeneralLastElementTwo",
     [](m3g_Node* n) {
       n->setTransform(localMatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}));
     }},
    {"MovedWithLastElementTwo", [](m3g_Node* n) { n->setTranslation(3.0f, 0.0f, 0.0f); }},
    {"GeneralIdentity", [](m3g_Node* n) { n->setTransform(m3g_Transform()); }},
    {"ScaleBack", [](m3g_Node* n) { n->setScale(1.0f, 1.0f, 1.0f); }},
    {"TurnBack", [](m3g_Node* n) { n->setOrientation(0.0f, 0.0f, 0.0f, 1.0f); }},
    {"MovedToTheOrigin", [](m3g_Node* n) { n->setTranslation(0.0f, 0.0f, 0.0f); }},
};

class KeptLocalPartTest : public FrameworkTest {};

TEST_F(KeptLocalPartTest, EveryStepComposesAsTheWholeComposition) {
  com_Ref<m3g_Node> node(new m3g_Node());
  for (const LocalStep& step : localSteps) {
    step.apply(node.get());
    // Twice: the first asks makes or reuses the kept part, the second must
    // give the same again.
    for (int round = 0; round < 2; ++round) {
      m3g_Transform composite;
      node->getCompositeTransform(&composite);
      expectSameBits(composite, composedWhole(*node), std::string(step.name) + " composite");
      expectSameBits(*node->getGlobalTransform(nullptr), composedWhole(*node), std::string(step.name) + " global");
    }
  }
}

TEST_F(KeptLocalPartTest, ChildBelowAMovedAndTurnedParentIsTheirProduct) {
  com_Ref<m3g_Group> parent(new m3g_Group());
  com_Ref<m3g_Node> child(new m3g_Node());
  parent->addChild(child.get());
  parent->setOrientation(45.0f, 0.0f, 0.0f, 1.0f);
  parent->setTranslation(1.0f, 0.0f, 0.0f);
  for (const LocalStep& step : localSteps) {
    step.apply(child.get());
    parent->setTranslation(parent->translation[0] + 0.5f, 0.0f, 0.0f);
    m3g_Transform expected = composedWhole(*parent);
    expected.postMultiply(composedWhole(*child));
    expectSameBits(*child->getGlobalTransform(nullptr), expected, step.name);
  }
}

// A copy starts without the kept part of its source: a copy of a node whose
// general matrix is not affine composes as that matrix says.
TEST_F(KeptLocalPartTest, CopyComposesFromItsOwnPlacement) {
  com_Ref<m3g_Node> node(new m3g_Node());
  node->setTranslation(1.0f, 1.0f, 1.0f);
  m3g_Transform composite;
  node->getCompositeTransform(&composite);
  node->setTransform(localMatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1}));
  com_Ref<m3g_Object3D> copy;
  node->duplicate(copy.slot());
  ASSERT_NE(copy.get(), nullptr);
  auto* copied = static_cast<m3g_Node*>(copy.get());
  copied->setTranslation(2.0f, 0.0f, 0.0f);
  copied->getCompositeTransform(&composite);
  expectSameBits(composite, composedWhole(*copied), "copy");
}

}  // namespace
