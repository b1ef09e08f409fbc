// A node keeps the part of its composite below the translation between
// moves, with the answer whether that part is affine. Each step of a
// node's life must give the composite and the global transform that the
// composition made whole gives, bit for bit.
#include "M3gTest.h"

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/com_Cast.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"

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

// Steps for the short way of a node whose parent's product is the
// identity: a move writes only the translation column while the global
// transform holds the kept part, which is affine with +0 in that column.
// Each step is chosen where a short way taken wrongly gives other bits.
const LocalStep shortWaySteps[] = {
    {"Moved", [](m3g_Node* n) { n->setTranslation(1.0f, 2.0f, 3.0f); }},
    {"MovedAgain", [](m3g_Node* n) { n->setTranslation(-1.5f, 0.25f, 8.0f); }},
    // Only -0 and +0: the composite is the kept part, identity flag and all.
    {"MovedToNegativeZeros", [](m3g_Node* n) { n->setTranslation(-0.0f, -0.0f, -0.0f); }},
    // +0 (kept) plus -0 is +0, not the -0 moved to.
    {"MovedByNegativeZeroAndOne", [](m3g_Node* n) { n->setTranslation(-0.0f, 1.0f, -0.0f); }},
    {"MovedToTheOrigin", [](m3g_Node* n) { n->setTranslation(0.0f, 0.0f, 0.0f); }},
    {"MovedOffTheOriginAgain", [](m3g_Node* n) { n->setTranslation(0.0f, 0.0f, -20.0f); }},
    {"MovedToNaN", [](m3g_Node* n) { n->setTranslation(0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f); }},
    {"MovedFromNaN", [](m3g_Node* n) { n->setTranslation(2.0f, 0.0f, 0.0f); }},
    // -0 in the column (before any turn, which may make it +0): -0 plus -0
    // is -0 where +0 plus -0 is +0.
    {"GeneralWithNegativeZeroColumn",
     [](m3g_Node* n) {
       n->setTransform(localMatrixOf({1, 0, 0, -0.0f, 0, 1, 0, -0.0f, 0, 0, 1, -0.0f, 0, 0, 0, 1}));
     }},
    {"MovedByNegativeZeroWithNegativeZeroColumn", [](m3g_Node* n) { n->setTranslation(-0.0f, 1.0f, -0.0f); }},
    {"MovedAgainWithNegativeZeroColumn", [](m3g_Node* n) { n->setTranslation(-0.0f, -0.0f, 5.0f); }},
    {"GeneralIdentityAgain", [](m3g_Node* n) { n->setTransform(m3g_Transform()); }},
    {"MovedWithTheGeneralIdentityAgain", [](m3g_Node* n) { n->setTranslation(0.0f, 3.0f, 0.0f); }},
    {"Turned", [](m3g_Node* n) { n->setOrientation(30.0f, 0.0f, 1.0f, 0.0f); }},
    {"TurnedThenMoved", [](m3g_Node* n) { n->setTranslation(9.0f, -9.0f, 0.75f); }},
    {"TurnedThenMovedAgain", [](m3g_Node* n) { n->setTranslation(-3.0f, 0.5f, 0.5f); }},
    {"Scaled", [](m3g_Node* n) { n->setScale(2.0f, 3.0f, 0.5f); }},
    {"ScaledThenMoved", [](m3g_Node* n) { n->setTranslation(1.0f, 1.0f, 1.0f); }},
    // The general matrix's own translation: the kept column is not +0.
    {"GeneralWithAColumn",
     [](m3g_Node* n) {
       n->setTransform(localMatrixOf({1, 0, 0, 7, 0, 1, 0, -3, 0, 0, 1, 0.5f, 0, 0, 0, 1}));
     }},
    {"MovedWithAColumn", [](m3g_Node* n) { n->setTranslation(0.5f, 0.5f, 0.5f); }},
    {"MovedWithAColumnAgain", [](m3g_Node* n) { n->setTranslation(0.25f, -0.5f, 4.0f); }},
    // Not affine with a +0 column: a move reaches every row.
    {"GeneralNotAffineWithoutAColumn",
     [](m3g_Node* n) {
       n->setTransform(localMatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0.5f, 1}));
     }},
    {"MovedWhileNotAffine", [](m3g_Node* n) { n->setTranslation(4.0f, 0.0f, -2.0f); }},
    {"MovedAgainWhileNotAffine", [](m3g_Node* n) { n->setTranslation(-4.0f, 1.0f, 2.0f); }},
    {"GeneralLastElementTwo",
     [](m3g_Node* n) {
       n->setTransform(localMatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}));
     }},
    {"MovedWithLastElementTwo", [](m3g_Node* n) { n->setTranslation(3.0f, 0.0f, 0.0f); }},
    {"MovedAgainWithLastElementTwo", [](m3g_Node* n) { n->setTranslation(3.0f, 6.0f, 0.0f); }},
    {"GeneralIdentity", [](m3g_Node* n) { n->setTransform(m3g_Transform()); }},
    {"ScaleBack", [](m3g_Node* n) { n->setScale(1.0f, 1.0f, 1.0f); }},
    {"TurnBack", [](m3g_Node* n) { n->setOrientation(0.0f, 0.0f, 0.0f, 1.0f); }},
    {"MovedAfterAllBack", [](m3g_Node* n) { n->setTranslation(0.5f, 0.0f, 0.0f); }},
    {"BackToTheOrigin", [](m3g_Node* n) { n->setTranslation(0.0f, 0.0f, 0.0f); }},
};

// The short way for a node alone and for a world's child in a world frame,
// asked from nowhere and from the world: each answer, twice, against the
// composite made whole. The second run starts from a node whose first
// product was made below a turned parent, so what the global transform
// held before is not the kept part.
TEST_F(KeptLocalPartTest, MovesBelowAParentAtTheIdentityComposeAsTheWholeComposition) {
  m3g_RenderState::renderMode = m3g_Graphics3D::DrawingWorld;
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Group> turned(new m3g_Group());
  turned->setOrientation(90.0f, 0.0f, 0.0f, 1.0f);
  for (const char* where : {"Alone", "ChildOfTheWorld", "ChildOfTheWorldAfterATurnedParent"}) {
    com_Ref<m3g_Node> node(new m3g_Node());
    const bool belowWorld = std::string(where) != "Alone";
    if (std::string(where) == "ChildOfTheWorldAfterATurnedParent") {
      turned->addChild(node.get());
      node->setTranslation(1.0f, 0.0f, 0.0f);
      node->getGlobalTransform(nullptr);
      turned->removeChild(node.get());
    }
    if (belowWorld) world->addChild(node.get());
    for (const LocalStep& step : shortWaySteps) {
      step.apply(node.get());
      for (int round = 0; round < 2; ++round) {
        const std::string label = std::string(where) + " " + step.name + " round " + std::to_string(round);
        expectSameBits(*node->getGlobalTransform(belowWorld ? world.get() : nullptr), composedWhole(*node),
                       label + " global");
        expectSameBits(*node->globalTransformAsNode(nullptr), composedWhole(*node), label + " from nowhere");
      }
    }
    if (belowWorld) world->removeChild(node.get());
  }
}

// A node whose global transform was its composite alone and then a
// product below a moved parent must not take the short way from the
// product's rows: asked relative to itself, then from the root, then
// relative to itself again after a move.
TEST_F(KeptLocalPartTest, ProductBelowAParentIsNotTakenForTheKeptPart) {
  com_Ref<m3g_Group> parent(new m3g_Group());
  com_Ref<m3g_Node> child(new m3g_Node());
  parent->addChild(child.get());
  parent->setOrientation(45.0f, 0.0f, 0.0f, 1.0f);
  parent->setScale(2.0f, 2.0f, 2.0f);
  const char* steps[] = {"self", "root", "move", "self", "root", "move", "root", "self"};
  float x = 0.0f;
  for (const char* step : steps) {
    const std::string s = step;
    if (s == "move") {
      x += 1.0f;
      child->setTranslation(x, 2.0f, 0.0f);
      continue;
    }
    m3g_Transform expected = composedWhole(*child);
    if (s == "root") {
      expected = composedWhole(*parent);
      expected.postMultiply(composedWhole(*child));
    }
    expectSameBits(*child->getGlobalTransform(s == "self" ? child.get() : nullptr), expected,
                   s + " after x " + std::to_string(x));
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

// The global transform of `node` composed whole: the composites from
// `relativeTo` (itself included) down to the node, or from the root when
// `relativeTo` is not on the node's way up. A world above counts as the
// identity, as it does while no single node is drawn. Each product is made
// as the cache makes it, the parent's first, a known identity skipped.
m3g_Transform composedFrom(m3g_Node* node, m3g_Node* relativeTo) {
  std::vector<m3g_Node*> chain;
  for (m3g_Node* n = node; n != nullptr && !com_isInstance<m3g_World>(n); n = n->parent) {
    chain.push_back(n);
    if (n == relativeTo) break;
  }
  m3g_Transform out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const m3g_Transform composite = composedWhole(**it);
    if (it == chain.rbegin() || out.identity != 0) {
      out = composite;
    } else {
      out.postMultiply(composite);
    }
  }
  return out;
}

// world -> outer -> inner -> leaf, each placed away from the identity, and
// a node of another tree.
struct RelativeScene {
  com_Ref<m3g_World> world{new m3g_World()};
  com_Ref<m3g_Group> outer{new m3g_Group()};
  com_Ref<m3g_Group> inner{new m3g_Group()};
  com_Ref<m3g_Node> leaf{new m3g_Node()};
  com_Ref<m3g_Node> stranger{new m3g_Node()};
  RelativeScene() {
    // Another test may have drawn a single node last.
    m3g_RenderState::renderMode = m3g_Graphics3D::DrawingWorld;
    world->addChild(outer.get());
    outer->addChild(inner.get());
    inner->addChild(leaf.get());
    outer->setOrientation(45.0f, 0.0f, 0.0f, 1.0f);
    outer->setTranslation(1.0f, 2.0f, 0.0f);
    inner->setScale(2.0f, 1.0f, 1.0f);
    inner->setTranslation(0.0f, 0.5f, -1.0f);
    leaf->setTranslation(3.0f, 0.0f, 0.25f);
    stranger->setTranslation(-7.0f, 0.0f, 0.0f);
  }
  m3g_Node* byName(char name) {
    switch (name) {
      case 'w': return world.get();
      case 'o': return outer.get();
      case 'i': return inner.get();
      case 'l': return leaf.get();
      case 's': return stranger.get();
      default: return nullptr;
    }
  }
};

// One step: "ask XY" asks X's global transform relative to Y ('-' for
// none) and compares it; "move X" moves node X a little.
struct RelativeCase {
  const char* name;
  std::vector<const char*> steps;
};

void PrintTo(const RelativeCase& c, std::ostream* os) { *os << c.name; }

const RelativeCase relativeCases[] = {
    {"InnerThenNone", {"ask li", "ask l-"}},
    {"NoneThenInner", {"ask l-", "ask li"}},
    {"NoneThenOuterThenInnerThenNone", {"ask l-", "ask lo", "ask li", "ask l-"}},
    {"TheReferenceItselfThenNone", {"ask ii", "ask i-", "ask ii"}},
    {"ReferenceOnlyThenItsChildFromTheRoot", {"ask ii", "ask l-"}},
    {"ChildRelativeThenItsReferenceFromTheRoot", {"ask li", "ask i-"}},
    {"RootThenWorldThenNone", {"ask lw", "ask l-", "ask lw", "ask oo", "ask lw"}},
    {"ANodeOfAnotherTree", {"ask ls", "ask li", "ask ls", "ask l-"}},
    {"MovedLeafBetween", {"ask li", "move l", "ask l-", "move l", "ask li"}},
    {"MovedOuterBetween", {"ask li", "move o", "ask l-", "move o", "ask li", "ask l-"}},
    // The outer group is left stale, so moving it again reaches no child:
    // the inner caches, made without the outer one, must still not stand
    // for the whole way up.
    {"OuterMovedTwiceWhileStale", {"ask l-", "move o", "ask li", "move o", "ask l-", "ask i-"}},
    {"MovedInnerBetween", {"ask li", "move i", "ask lo", "move i", "ask l-"}},
    // The inner group keeps the reference of an earlier question while its
    // latest product runs up to the root; the leaf must not take it over.
    {"ParentsEarlierReferenceIsNotTakenOver", {"ask ii", "ask i-", "move l", "ask l-", "ask li"}},
};

class RelativeGlobalTest : public FrameworkTest, public ::testing::WithParamInterface<RelativeCase> {};

void runStep(RelativeScene* scene, const std::string& step, float* movedBy) {
  m3g_Node* node = scene->byName(step[step.size() - (step.compare(0, 3, "ask") == 0 ? 2 : 1)]);
  if (step.compare(0, 4, "move") == 0) {
    *movedBy += 0.375f;
    node->translate(*movedBy, -0.5f * *movedBy, 0.125f);
    return;
  }
  m3g_Node* relativeTo = scene->byName(step.back());
  expectSameBits(*node->getGlobalTransform(relativeTo), composedFrom(node, relativeTo), step);
}

TEST_P(RelativeGlobalTest, EachAnswerIsTheProductFromItsOwnReference) {
  RelativeScene scene;
  float movedBy = 0.0f;
  for (const char* step : GetParam().steps) runStep(&scene, step, &movedBy);
}

INSTANTIATE_TEST_SUITE_P(Table, RelativeGlobalTest, ::testing::ValuesIn(relativeCases),
                         [](const ::testing::TestParamInfo<RelativeCase>& info) { return info.param.name; });

// A child of a world is composed without asking the world while the world
// stands at the identity for a world frame and is up to date. A world moved
// in a world frame must still reach its children when it is drawn as a
// node, and in a node frame the world's own placement counts.
TEST_F(KeptLocalPartTest, WorldIsLeftOutOnlyWhileItStandsAtTheIdentityForAWorldFrame) {
  RelativeScene scene;
  m3g_World* world = scene.world.get();
  m3g_Node* outer = scene.outer.get();
  struct Step {
    const char* name;
    int32_t mode;
    void (*change)(RelativeScene* scene);
    bool worldCounts;
  };
  const Step steps[] = {
      {"WorldFrame", m3g_Graphics3D::DrawingWorld, [](RelativeScene*) {}, false},
      {"WorldMovedInAWorldFrame", m3g_Graphics3D::DrawingWorld,
       [](RelativeScene* s) { s->world->setTranslation(5.0f, 0.0f, 0.0f); }, false},
      {"WorldMovedAgainInANodeFrame", m3g_Graphics3D::DrawingNode,
       [](RelativeScene* s) { s->world->setTranslation(6.0f, 1.0f, 0.0f); }, true},
      {"ChildMovedInANodeFrame", m3g_Graphics3D::DrawingNode,
       [](RelativeScene* s) { s->outer->translate(0.5f, 0.0f, 0.0f); }, true},
      {"ChildMovedInAWorldFrame", m3g_Graphics3D::DrawingWorld,
       [](RelativeScene* s) { s->outer->translate(0.25f, 0.0f, 0.0f); }, false},
      {"WorldTurnedInAWorldFrame", m3g_Graphics3D::DrawingWorld,
       [](RelativeScene* s) { s->world->setOrientation(90.0f, 0.0f, 1.0f, 0.0f); }, false},
      {"WorldMovedInANodeFrame", m3g_Graphics3D::DrawingNode,
       [](RelativeScene* s) { s->world->translate(0.0f, 0.0f, 2.0f); }, true},
  };
  for (const Step& step : steps) {
    m3g_RenderState::renderMode = step.mode;
    step.change(&scene);
    m3g_Transform expected = composedWhole(*outer);
    if (step.worldCounts) {
      expected = composedWhole(*world);
      expected.postMultiply(composedWhole(*outer));
    }
    expectSameBits(*outer->getGlobalTransform(world), expected, std::string(step.name) + " from the world");
    expectSameBits(*outer->getGlobalTransform(nullptr), expected, std::string(step.name) + " from the root");
  }
  m3g_RenderState::renderMode = m3g_Graphics3D::DrawingWorld;
}

// Questions that all mean "up to the root" share one cache: asked from the
// world, from nowhere or from the node's own root, the renderer's kept
// matrix (keyed by the stamp) stays; another reference makes a new one.
TEST_F(KeptLocalPartTest, QuestionsUpToTheRootShareOneCache) {
  RelativeScene scene;
  m3g_Node* leaf = scene.leaf.get();
  leaf->getGlobalTransform(scene.world.get());
  const uint64_t stamp = leaf->globalStamp;
  leaf->getGlobalTransform(nullptr);
  leaf->getGlobalTransform(scene.stranger.get());
  leaf->globalTransformAsNode(scene.world.get());
  EXPECT_EQ(leaf->globalStamp, stamp);
  leaf->getGlobalTransform(scene.inner.get());
  EXPECT_NE(leaf->globalStamp, stamp);
  const uint64_t innerStamp = leaf->globalStamp;
  leaf->getGlobalTransform(scene.inner.get());
  EXPECT_EQ(leaf->globalStamp, innerStamp);
  leaf->getGlobalTransform(scene.world.get());
  EXPECT_NE(leaf->globalStamp, innerStamp);
  // A group without a parent is its tree's root.
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Node> child(new m3g_Node());
  root->addChild(child.get());
  root->setTranslation(1.0f, 0.0f, 0.0f);
  child->getGlobalTransform(nullptr);
  const uint64_t childStamp = child->globalStamp;
  child->getGlobalTransform(root.get());
  EXPECT_EQ(child->globalStamp, childStamp);
}

// Random runs of moves and questions, every answer against the product
// composed whole.
TEST_F(KeptLocalPartTest, RandomQuestionsAndMovesAgreeWithTheProductComposedWhole) {
  RelativeScene scene;
  std::mt19937 random(1717);
  const char nodes[] = "oill";
  const char references[] = "-woils";
  float movedBy = 0.0f;
  for (int i = 0; i < 4000; ++i) {
    std::string step;
    if (random() % 3 == 0)
      step = std::string("move ") + nodes[random() % 4];
    else
      step = std::string("ask ") + nodes[random() % 4] + references[random() % 6];
    runStep(&scene, step, &movedBy);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "at step " << i;
      return;
    }
  }
}

}  // namespace
