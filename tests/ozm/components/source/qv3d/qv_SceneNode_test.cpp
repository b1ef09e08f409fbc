/*
 * Exercises scene nodes through their public calls: stored settings, bounds, cached world
 * matrices, transforms between nodes, alignment and level of detail. A change to a node or an
 * ancestor leaves its world matrix waiting, and the next read rebuilds it, so many tests depend on
 * where a read stands between two changes. The random series check those cached matrices against
 * products of the nodes' composites; two tables of steps feed both these series and the
 * parameterised shape tests. The node epoch and the scene version are compared only with a value
 * read earlier in the same test, not with fixed numbers.
 */
#include "qv_SceneNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "qv_Camera.h"
#include "qv_Light.h"
#include "qv_Scene.h"
#include "qv_SceneTestSupport.h"
#include "qv_Set.h"

namespace {

using boost::intrusive_ptr;
using qv::CameraImpl;
using qv::ISceneNode;
using qv::MatrixBase;
using qv::SceneImpl;
using qv::SceneNodeImpl;
using qv::SetImpl;
using qvtest::make;
using qvtest::sceneVersion;

// ---- switches, alpha, layer ---------------------------------------------------------------

// The renderer skips its walk over a list while the node epoch stands:
// every change that makes a node's world matrix wait to be recomputed, and
// every scope change, must move it, also for a group that is already
// waiting (its children are marked again through it).
TEST(NodeEpoch, MovesForEveryMatrixAndScopeChange) {
  auto group = make<SetImpl>();
  auto child = make<SceneNodeImpl>();
  auto other = make<SceneNodeImpl>();
  group->addChild(child);
  // The rows run in this order on the same three nodes. No world matrix is read in between, so the
  // group is still waiting from "group moved" when the next row moves it again, and "node removed"
  // needs the row before it to have added the node. Keep the order when adding rows.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"translation", [&] { child->setTranslation(1.0f, 2.0f, 3.0f); }},
      {"translated", [&] { child->translate(1.0f, 0.0f, 0.0f); }},
      {"scale", [&] { child->setScale(2.0f, 2.0f, 2.0f); }},
      {"orientation", [&] { child->setOrientation(30.0f, 0.0f, 1.0f, 0.0f); }},
      {"rotated", [&] { child->postRotate(10.0f, 1.0f, 0.0f, 0.0f); }},
      {"general matrix", [&] { child->setTransform(static_cast<const MatrixBase*>(nullptr)); }},
      {"group moved", [&] { group->setTranslation(0.0f, 1.0f, 0.0f); }},
      {"waiting group moved again", [&] { group->setTranslation(0.0f, 2.0f, 0.0f); }},
      {"node added", [&] { group->addChild(other); }},
      {"node removed", [&] { group->removeChild(other.get()); }},
      {"scope", [&] { child->setScope(4); }},
  };
  for (const auto& [name, change] : changes) {
    // The epoch is read afresh for each row, so a row cannot pass on the strength of an earlier
    // change. Only a difference is asked for, not a larger value.
    const uint32_t before = qv::nodeEpoch();
    change();
    EXPECT_NE(qv::nodeEpoch(), before) << name;
  }
}

// A frame that moves many nodes moves the epoch at the first of them; the
// reads between frames must each see the changes that followed the read
// before, however the changes and reads interleave.
TEST(NodeEpoch, EveryReadSeesTheChangesSinceTheReadBefore) {
  std::vector<intrusive_ptr<SceneNodeImpl>> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(make<SceneNodeImpl>());
  // Read before the first move, so that frame 1 has something to differ from.
  uint32_t last = qv::nodeEpoch();
  for (int frame = 1; frame <= 4; ++frame) {
    // Frames 1 and 3 move every node, 2 and 4 only the last one.
    for (size_t i = frame % 2 != 0 ? 0 : nodes.size() - 1; i < nodes.size(); ++i)
      nodes[i]->setTranslation(float(frame), 0.0f, 0.0f);
    const uint32_t now = qv::nodeEpoch();
    EXPECT_NE(now, last) << "frame " << frame;
    // Reading must not itself move the epoch, or a renderer comparing two reads would see changes
    // where there were none.
    EXPECT_EQ(qv::nodeEpoch(), now) << "frame " << frame << ": a read without a change between";
    last = now;
  }
}

TEST(Settings, NewNodeHasBothSwitchesOnAllScopeBitsAndFullAlpha) {
  auto node = make<SceneNodeImpl>();
  // 0xC0 has exactly two bits set, one for each switch. The scope of -1 on the next line is the
  // value with all bits set.
  EXPECT_EQ(node->getFlags(), 0xC0);
  EXPECT_EQ(node->getScope(), -1);
  EXPECT_FLOAT_EQ(node->getAlphaFactor(), 1.0f);
  EXPECT_EQ(node->getAlignmentTarget(0), ISceneNode::NONE);
  EXPECT_EQ(node->getO3DType(), qv::O3D_SceneNode);
}

TEST(Settings, AlphaFactorOutsideZeroToOneIsRefused) {
  auto node = make<SceneNodeImpl>();
  EXPECT_QV_THROW(node->setAlphaFactor(1.5f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "alphaFactor < ZUNFIXED_0 || alphaFactor > ZUNFIXED_1");
  // Comparisons with NaN are false, so the condition quoted in the first check would let NaN
  // through if it were evaluated as written. The refusal of NaN therefore needs its own case.
  EXPECT_QV_THROW(node->setAlphaFactor(std::numeric_limits<float>::quiet_NaN()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  nullptr);
  // A refused value must leave the old one in place: still the initial 1 after two failed calls.
  EXPECT_FLOAT_EQ(node->getAlphaFactor(), 1.0f);
}

// One value written by an animation and the alpha the node must report afterwards.
struct AlphaCase {
  float animated;
  float stored;
};

class AnimatedAlpha : public testing::TestWithParam<AlphaCase> {};

// The setter throws for values outside 0 to 1, while the animation path has to accept them and
// bring them into range, so a track that overshoots does not stop an animation with an exception.
TEST_P(AnimatedAlpha, IsClampedInsteadOfRefused) {
  auto node = make<SceneNodeImpl>();
  float value = GetParam().animated;
  EXPECT_EQ(node->updateProperty(qv::IAnimationTrack::ALPHA, &value, 1), 1);
  EXPECT_FLOAT_EQ(node->getAlphaFactor(), GetParam().stored);
}

// The rows cover above the range (1.5 becomes 1), below it (-2 becomes 0), inside it (0.25 stays)
// and NaN, which must end as 0. NaN depends on how the clamp is written: swapping the operands of
// a comparison can turn its result into 1 or leave it NaN.
INSTANTIATE_TEST_SUITE_P(Values, AnimatedAlpha,
                         testing::Values(AlphaCase{1.5f, 1.0f}, AlphaCase{-2.0f, 0.0f}, AlphaCase{0.25f, 0.25f},
                                         AlphaCase{std::numeric_limits<float>::quiet_NaN(), 0.0f}));

TEST(Settings, AnimatedVisibilityBelowHalfTurnsRenderingOffAndBumpsTheVersionOnce) {
  auto node = make<SceneNodeImpl>();
  float value = 0.49f;
  int32_t before = sceneVersion();
  node->updateProperty(qv::IAnimationTrack::VISIBILITY, &value, 1);
  EXPECT_FALSE(node->isRenderingEnabled());
  EXPECT_EQ(sceneVersion(), before + 1);
  node->updateProperty(qv::IAnimationTrack::VISIBILITY, &value, 1);
  EXPECT_EQ(sceneVersion(), before + 1);
  value = 0.5f;
  node->updateProperty(qv::IAnimationTrack::VISIBILITY, &value, 1);
  EXPECT_TRUE(node->isRenderingEnabled());
}

// Picking is switched by the same kind of value as rendering, but the scene version must stand
// still, unlike in the visibility test.
TEST(Settings, AnimatedPickabilitySwitchesPickingWithoutTheVersion) {
  auto node = make<SceneNodeImpl>();
  float value = 0.2f;
  int32_t before = sceneVersion();
  node->updateProperty(qv::IAnimationTrack::PICKABILITY, &value, 1);
  EXPECT_FALSE(node->isPickingEnabled());
  EXPECT_EQ(sceneVersion(), before);
}

TEST(Settings, SettingTheSameLayerStillBumpsTheVersion) {
  auto node = make<SceneNodeImpl>();
  int32_t before = sceneVersion();
  // setLayer counts each call without comparing: two calls give +2 though the second repeats the
  // first. setRenderingEnable does compare, so switching on what is already on in a new node
  // leaves the count at +2.
  node->setLayer(0);
  node->setLayer(0);
  EXPECT_EQ(sceneVersion(), before + 2);
  node->setRenderingEnable(true);
  EXPECT_EQ(sceneVersion(), before + 2);
}

TEST(Settings, NegativeFeaturesPerUnitIsRefused) {
  auto node = make<SceneNodeImpl>();
  EXPECT_QV_THROW(node->setFeaturesPerUnit(-1.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "featuresPerUnit < 0");
  node->setFeaturesPerUnit(2.0f);
  EXPECT_FLOAT_EQ(node->getFeaturesPerUnit(), 2.0f);
}

// ---- bounds ---------------------------------------------------------------------------------

TEST(Bounds, BoxIsStoredAsMinimaThenMaxima) {
  auto node = make<SceneNodeImpl>();
  // The arguments come as minimum and maximum per axis, but the record keeps the three minima
  // first: (1, 2, 3, 4, 5, 6) is stored as 1, 3, 5, then 2, 4, 6. Code that indexes the record
  // must not use the argument order.
  node->setBoundingBox(1, 2, 3, 4, 5, 6);
  ASSERT_NE(node->getBoundingBox(), nullptr);
  const float* box = node->getBoundingBox();
  EXPECT_FLOAT_EQ(box[0], 1);
  EXPECT_FLOAT_EQ(box[1], 3);
  EXPECT_FLOAT_EQ(box[2], 5);
  EXPECT_FLOAT_EQ(box[3], 2);
  EXPECT_FLOAT_EQ(box[5], 6);
}

TEST(Bounds, BoxWithoutExtentRemovesTheBox) {
  auto node = make<SceneNodeImpl>();
  node->setBoundingBox(0, 1, 0, 1, 0, 1);
  // Minimum equals maximum on all three axes. This is accepted as a request to drop the box set
  // one line before, not stored as a box around a point.
  node->setBoundingBox(1, 1, 2, 2, 3, 3);
  EXPECT_EQ(node->getBoundingBox(), nullptr);
}

TEST(Bounds, BoxWithAMinimumAboveItsMaximumIsRefused) {
  auto node = make<SceneNodeImpl>();
  // Only x is reversed (minimum 1, maximum 0), so one bad axis is enough for the refusal, and no
  // box may be left behind by the failed call.
  EXPECT_QV_THROW(node->setBoundingBox(1, 0, 0, 1, 0, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "minX > maxX || minY > maxY || minZ > maxZ");
  EXPECT_EQ(node->getBoundingBox(), nullptr);
}

TEST(Bounds, SphereRadiusZeroRemovesAndNegativeIsRefused) {
  auto node = make<SceneNodeImpl>();
  node->setBoundingSphere(1, 2, 3, 4);
  ASSERT_NE(node->getBoundingSphere(), nullptr);
  // The record holds the centre in slots 0 to 2 and the radius in slot 3.
  EXPECT_FLOAT_EQ(node->getBoundingSphere()[3], 4);
  EXPECT_QV_THROW(node->setBoundingSphere(0, 0, 0, -1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "radius < 0");
  node->setBoundingSphere(0, 0, 0, 0);
  EXPECT_EQ(node->getBoundingSphere(), nullptr);
}

TEST(Bounds, CopyOwnsItsOwnRecords) {
  auto source = make<qv::LightImpl>();
  source->setBoundingBox(0, 1, 0, 1, 0, 1);
  source->setBoundingSphere(0, 0, 0, 2);
  source->setLayer(3);
  auto copy = boost::static_pointer_cast<SceneNodeImpl>(source->duplicate());
  ASSERT_TRUE(copy);
  ASSERT_NE(copy->getBoundingBox(), nullptr);
  // Different addresses show that the copy has its own box record; with a shared one, changing or
  // removing the box of one node would reach the other.
  EXPECT_NE(copy->getBoundingBox(), source->getBoundingBox());
  EXPECT_FLOAT_EQ(copy->getBoundingSphere()[3], 2);
  EXPECT_EQ(copy->getLayer(), 3);
  // After duplicate the source's copy link leads to the new node, while the copy itself hangs
  // under no parent and must be added to a tree by the caller.
  EXPECT_EQ(source->getCopyLink(), copy.get());
  EXPECT_EQ(copy->getParent(), nullptr);
}

// ---- world matrix and transforms between nodes ------------------------------------------------

TEST(WorldMatrix, RelativeQueryNeverLeaksIntoTheRootRelativeCache) {
  auto root = make<SetImpl>();
  auto middle = make<SetImpl>();
  auto leaf = make<SceneNodeImpl>();
  root->addChild(middle);
  middle->addChild(leaf);
  root->setTranslation(100, 0, 0);
  middle->setTranslation(0, 10, 0);
  leaf->setTranslation(0, 0, 1);
  // Relative to middle means up to and including middle's own transform but without root's: (0,
  // 10, 1) rather than (100, 10, 1).
  const MatrixBase* relative = leaf->getWorldMatrix(middle.get());
  qvtest::expectPoint(*relative, 0, 0, 0, 0, 10, 1);
  // The two kinds of query alternate from here on. If the relative result were kept as the node's
  // cached matrix, this read would lack root's 100; if the cached one were returned for middle,
  // the next would have it.
  qvtest::expectPoint(*leaf->getWorldMatrix(nullptr), 0, 0, 0, 100, 10, 1);
  qvtest::expectPoint(*leaf->getWorldMatrix(middle.get()), 0, 0, 0, 0, 10, 1);
  qvtest::expectPoint(*leaf->getWorldMatrix(nullptr), 0, 0, 0, 100, 10, 1);
}

// The inline form and the virtual one give the same cached matrix, made
// once per change of the node or an ancestor, after the ancestor's.
TEST(WorldMatrix, InlineFormIsTheCachedMatrixMadeOncePerChange) {
  auto root = make<SetImpl>();
  auto middle = make<SetImpl>();
  auto leaf = make<SceneNodeImpl>();
  root->addChild(middle);
  middle->addChild(leaf);
  middle->setTranslation(0, 10, 0);
  leaf->setTranslation(0, 0, 1);
  // The count is taken before the first read, so the checks below measure rebuilds from here,
  // whatever number the node started with.
  const uint32_t before = leaf->getWorldMatrixCount();
  EXPECT_TRUE(leaf->isWorldMatrixDirty());
  const MatrixBase& inline_ = leaf->worldMatrix();
  // Compares addresses, not values: both forms must hand out the very same cached object.
  EXPECT_EQ(&inline_, leaf->getWorldMatrix(nullptr));
  EXPECT_FALSE(leaf->isWorldMatrixDirty());
  // Making the leaf's matrix needs the parent's, so middle is brought up to date on the way
  // without having been read itself.
  EXPECT_FALSE(middle->isWorldMatrixDirty());
  EXPECT_EQ(leaf->getWorldMatrixCount(), before + 1);
  qvtest::expectPoint(inline_, 0, 0, 0, 0, 10, 1);
  leaf->worldMatrix();
  leaf->getWorldMatrix(nullptr);
  EXPECT_EQ(leaf->getWorldMatrixCount(), before + 1);
  // An ancestor's move reaches the leaf through the inline form too.
  root->setTranslation(100, 0, 0);
  // Only root was moved, yet the leaf has to notice it and rebuild exactly once, giving the second
  // count since the start.
  qvtest::expectPoint(leaf->worldMatrix(), 0, 0, 0, 100, 10, 1);
  EXPECT_EQ(leaf->getWorldMatrixCount(), before + 2);
  qvtest::expectPoint(middle->worldMatrix(), 0, 0, 0, 100, 10, 0);
}

TEST(WorldMatrix, UntransformedTreeKeepsIdentityFlaggedMatrices) {
  auto root = make<SetImpl>();
  auto leaf = make<SceneNodeImpl>();
  root->addChild(leaf);
  // The flag has to survive the product of parent and child. Code that tests it can then skip the
  // matrix, which it could not if the product of two identities came out as a plain matrix with
  // identity elements.
  EXPECT_TRUE(leaf->getWorldMatrix(nullptr)->isIdentityFlag());
}

// The cached world matrix against the general way of making it: the
// node's composite after its parent's matrix, made here from the
// composites alone. After every step of a long random series of changes to
// a chain of three nodes (translations that pass the origin, turns, scales,
// general matrices, each also taken back), every node's matrix must equal
// that one bit for bit, identity flag included, and a node that says its
// matrix only translates must be right.
struct TreeStep {
  // Also serves as the test name in the parameterised suites, where GoogleTest accepts only
  // letters, digits and underscores and wants no name twice within one instantiation.
  const char* name;
  // A plain function pointer, so the lambdas in the tables must not capture anything. The random
  // series pass whole numbers from -3 to 3, the parameterised tests 1 and then 0.
  void (*apply)(SceneNodeImpl& node, float value);
};

// The values are chosen for their edge cases. Negative zero equals zero in a comparison but has
// other bits, which the bitwise check sees. The scale 1 + v is 0 at v = -1 and mirrors below that,
// so singular and mirrored matrices occur in the series too.
const TreeStep kTreeSteps[] = {
    {"translate", [](SceneNodeImpl& n, float v) { n.setTranslation(v, -0.5f * v, 2.0f); }},
    {"translateBy", [](SceneNodeImpl& n, float v) { n.translate(0.25f, v, 0.0f); }},
    {"toOrigin", [](SceneNodeImpl& n, float) { n.setTranslation(0.0f, 0.0f, 0.0f); }},
    {"toNegativeZero", [](SceneNodeImpl& n, float) { n.setTranslation(-0.0f, 0.0f, -0.0f); }},
    {"turn", [](SceneNodeImpl& n, float v) { n.setOrientation(30.0f * v, 0.0f, 0.0f, 1.0f); }},
    {"straighten", [](SceneNodeImpl& n, float) { n.setOrientation(0.0f, 0.0f, 0.0f, 1.0f); }},
    {"scale", [](SceneNodeImpl& n, float v) { n.setScale(1.0f + v, 1.0f, 1.0f); }},
    {"unscale", [](SceneNodeImpl& n, float) { n.setScale(1.0f, 1.0f, 1.0f); }},
    {"general",
     [](SceneNodeImpl& n, float v) {
       // This general matrix does nothing but translate, so a node can carry a general matrix and
       // still end up with a world matrix whose upper part is the identity.
       MatrixBase m;
       m.postTranslate(v, 0.0f, 0.0f);
       n.setTransform(&m);
     }},
    {"noGeneral", [](SceneNodeImpl& n, float) { n.setTransform(static_cast<const MatrixBase*>(nullptr)); }},
};

// The scaleBy row multiplies by 2, 0.5 or 1, so repeated steps pile up without rounding of the
// factor and do not reach zero by a zero factor.
const TreeStep kMoreTreeSteps[] = {
    // The other ways to write the orientation, the scale, the general
    // matrix and the translation; neutral at 0 where they set.
    {"scaleBy", [](SceneNodeImpl& n, float v) { n.scale(v > 0.0f ? 2.0f : (v < 0.0f ? 0.5f : 1.0f), 1.0f, 1.0f); }},
    {"postRotate", [](SceneNodeImpl& n, float v) { n.postRotate(30.0f * v, 1.0f, 0.0f, 0.0f); }},
    {"preRotate", [](SceneNodeImpl& n, float v) { n.preRotate(30.0f * v, 0.0f, 1.0f, 0.0f); }},
    {"postRotateQuat",
     [](SceneNodeImpl& n, float v) {
       // Away from v = 0 this quaternion is not of unit length: v = 3 gives (0.3, 0, 0, 1), whose
       // squared length is 1.09. The same holds for the other quaternion rows.
       n.postRotateQuat(qv::Quat4{0.1f * v, 0.0f, 0.0f, 1.0f});
     }},
    {"preRotateQuat",
     [](SceneNodeImpl& n, float v) {
       n.preRotateQuat(qv::Quat4{0.0f, 0.0f, 0.1f * v, 1.0f});
     }},
    {"orientationQuat",
     [](SceneNodeImpl& n, float v) {
       n.setOrientationQuat(qv::Quat4{0.0f, 0.2f * v, 0.0f, 1.0f});
     }},
    {"lookAt", [](SceneNodeImpl& n, float v) { n.setOrientationLookAt(0.5f * v, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f); }},
    {"generalRowMajor",
     [](SceneNodeImpl& n, float v) {
       // In row-major order the element at index 11 is the z translation, here v, and index 5 the
       // y scale, which runs from 0.25 at v = -3 to 1.75 at v = 3 and so stays away from zero.
       const float rowMajor[16] = {1, 0, 0, 0, 0, 1.0f + 0.25f * v, 0, 0, 0, 0, 1, v, 0, 0, 0, 1};
       // The conditional has the type of a float pointer even when it yields null, so the
       // row-major overload is called in both cases. The tables' other null calls need a cast to
       // pick the MatrixBase overload.
       n.setTransform(v == 0.0f ? nullptr : rowMajor);
     }},
    {"animatedScale",
     [](SceneNodeImpl& n, float v) {
       // At v = -2 the scale is 0, at v = -3 it is -0.5, so the animated path meets singular and
       // mirrored scales as well.
       const float value = 1.0f + 0.5f * v;
       n.updateProperty(qv::IAnimationTrack::SCALE, &value, 1);
     }},
    {"animatedOrientation",
     [](SceneNodeImpl& n, float v) {
       const float values[4] = {0.0f, 0.0f, 0.2f * v, 1.0f};
       n.updateProperty(qv::IAnimationTrack::ORIENTATION, values, 4);
     }},
    {"animatedTranslation",
     [](SceneNodeImpl& n, float v) {
       // At v = 0 this still moves the node, to y = 1, with a z of negative zero.
       const float values[3] = {v, 1.0f, -v};
       n.updateProperty(qv::IAnimationTrack::TRANSLATION, values, 3);
     }},
};

bool sameMatrixBits(const MatrixBase& a, const MatrixBase& b) {
  // The flag is part of the result: a flagged matrix and an unflagged one with identity elements
  // count as different. When both are flagged, the elements are not compared.
  if (a.isIdentityFlag() || b.isIdentityFlag()) return a.isIdentityFlag() == b.isIdentityFlag();
  // Comparing memory instead of floats tells -0.0f from 0.0f and lets no rounding difference pass.
  return std::memcmp(a.elements(), b.elements(), 16 * sizeof(float)) == 0;
}

bool onlyTranslatesBits(const MatrixBase& m) {
  // The first twelve floats are the three axis columns; the last four hold the translation and may
  // be anything. Comparison is by bits, so a negative zero among the twelve fails.
  static const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  return !m.isIdentityFlag() && std::memcmp(m.elements(), identity, sizeof identity) == 0;
}

// Each node of a root-group-leaf chain read in the order the bits of
// `order` give, against the product of the composites from the root, bit
// for bit; a matrix made the short way must only translate. Counts those.
void expectWorldMatricesOfTheChain(SceneNodeImpl* const (&chain)[3], uint32_t order, int step, const char* change,
                                   int& translating) {
  // All expected matrices are made before the first worldMatrix call, and from
  // getCompositeTransform only, so a fault in the cached path cannot find its way into them.
  MatrixBase expected[3];
  for (int i = 0; i < 3; ++i) {
    MatrixBase composite;
    chain[i]->getCompositeTransform(&composite);
    if (i == 0) {
      expected[i] = composite;
    } else {
      // The parent's product goes on the left and the node's composite on the right. Matrix
      // products do not commute, so swapping them would only go unnoticed while the nodes merely
      // translate.
      expected[i].setProduct(expected[i - 1], composite);
    }
  }
  for (int k = 0; k < 3; ++k) {
    // The three indices are drawn independently and may repeat: order 14 gives 14 % 3 = 2, 3 % 3 =
    // 0 and 0 % 3 = 0, so the leaf is read first, then the root twice. A node not read in this
    // step can stay waiting into later ones, which mixes fresh and stale caches.
    const int i = int((order >> (2 * k)) % 3);
    const MatrixBase& world = chain[i]->worldMatrix();
    // A failed ASSERT leaves only this helper. The callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the series at the first bad step.
    ASSERT_TRUE(sameMatrixBits(world, expected[i])) << "step " << step << " (" << change << "), node " << i;
    // Asked after worldMatrix, so that the answer belongs to the matrix just made. Not every
    // matrix that only translates has to report it, but one that reports it must be one.
    if (chain[i]->worldMatrixTranslates()) {
      ASSERT_TRUE(onlyTranslatesBits(world)) << "step " << step << " (" << change << "), node " << i;
      ++translating;
    }
  }
}

// The root-group-leaf chain a random series changes, and the series' own
// generator, seeded so that a failing step can be replayed.
struct RandomChain {
  explicit RandomChain(uint32_t firstSeed) : seed(firstSeed) {
    root->addChild(group);
    group->addChild(leaf);
  }
  uint32_t next() {
    // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. With an odd factor
    // and an odd increment the lowest bit merely alternates, so the low eight bits are dropped
    // before callers take small remainders.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }
  SceneNodeImpl& anyNode() { return *chain[next() % 3]; }

  intrusive_ptr<SetImpl> root = make<SetImpl>();
  intrusive_ptr<SetImpl> group = make<SetImpl>();
  intrusive_ptr<SceneNodeImpl> leaf = make<SceneNodeImpl>();
  // Members are initialised in the order they are declared, so this array must stay below the
  // three pointers it reads. It owns nothing; the nodes live through root, group and leaf.
  SceneNodeImpl* const chain[3] = {root.get(), group.get(), leaf.get()};
  uint32_t seed;
};

TEST(WorldMatrix, EqualsTheCompositeAfterTheParentsBitForBitThroughRandomChanges) {
  RandomChain series(12345);
  int translating = 0;
  for (int step = 0; step < 4000; ++step) {
    // Step, node, value and read order are drawn one after the other in separate statements.
    // Moving or adding a draw changes the whole rest of the series, and with it the step number at
    // which a failure shows.
    const TreeStep& change = kTreeSteps[series.next() % std::size(kTreeSteps)];
    SceneNodeImpl& node = series.anyNode();
    // The cast comes before the subtraction: a draw of 0 gives -3, where subtracting from the
    // unsigned value would wrap. The value is 0 in about one draw of seven, which covers the
    // neutral cases.
    change.apply(node, float(series.next() % 7) - 3.0f);
    // Read in a random order: a child read first makes its parent's matrix
    // on the way.
    ASSERT_NO_FATAL_FAILURE(expectWorldMatricesOfTheChain(series.chain, series.next(), step, change.name, translating));
  }
  // The short way is taken hundreds of times in the series (after every
  // other kind of matrix), not only once or twice.
  EXPECT_GT(translating, 200);
}

// The same against every way to write the shape or the translation, the
// series' steps drawn from both tables, and a node's shape set back now and
// then (several of the paths only add to a shape).
TEST(WorldMatrix, EqualsTheCompositeAfterTheParentsThroughRandomChangesOnEveryPath) {
  RandomChain series(777);
  std::vector<TreeStep> steps(std::begin(kTreeSteps), std::end(kTreeSteps));
  steps.insert(steps.end(), std::begin(kMoreTreeSteps), std::end(kMoreTreeSteps));
  int translating = 0;
  for (int step = 0; step < 6000; ++step) {
    SceneNodeImpl& node = series.anyNode();
    // In about one step of three the shape is cleared while the translation stays. Without it the
    // rows that multiply or turn further would leave the nodes shaped nearly all the time, and the
    // short way would seldom be taken.
    if (series.next() % 3 == 0) {
      node.setOrientationQuat(qv::Quat4{});
      node.setScale(1.0f, 1.0f, 1.0f);
      node.setTransform(static_cast<const MatrixBase*>(nullptr));
    }
    const TreeStep& change = steps[series.next() % steps.size()];
    change.apply(node, float(series.next() % 7) - 3.0f);
    ASSERT_NO_FATAL_FAILURE(expectWorldMatricesOfTheChain(series.chain, series.next(), step, change.name, translating));
  }
  EXPECT_GT(translating, 200);
}

class WorldMatrixAfterAShape : public testing::TestWithParam<TreeStep> {};

// A node that moved the short way, shaped by one path and moved again (the
// in-line form, which reads the kept shape rather than the components),
// then set back and moved: its matrix is the composite's each time. The
// same for a copy of it taken while shaped, whose first move comes after
// its first matrix.
TEST_P(WorldMatrixAfterAShape, IsTheCompositeWhenTheNodeMovesOn) {
  const TreeStep& step = GetParam();
  // Root keeps its identity transform, so the node's world matrix has to equal its own composite
  // and the helper below needs no product with a parent.
  auto root = make<SetImpl>();
  auto node = make<SceneNodeImpl>();
  root->addChild(node);
  auto expectComposite = [](SceneNodeImpl& n, const char* when) {
    MatrixBase composite;
    n.getCompositeTransform(&composite);
    EXPECT_TRUE(sameMatrixBits(n.worldMatrix(), composite)) << when;
  };
  node->setTranslation(1.0f, 2.0f, 3.0f);
  node->worldMatrix();
  // The node is moved once more after its first matrix was made, so that the short way has been
  // taken before the shape arrives. The ASSERT below guards this starting point; without it the
  // rest would prove little.
  node->translate(0.5f, 0.0f, 0.0f);
  node->worldMatrix();
  ASSERT_TRUE(node->worldMatrixTranslates());
  step.apply(*node, 1.0f);
  // No matrix is read between the shaping step and this move. The move must therefore respect a
  // shape that has not yet gone into any world matrix.
  node->translate(0.0f, 0.5f, 0.0f);
  expectComposite(*node, "shaped and moved");
  // Copied while the node is shaped, so the copy must bring along whatever the short way relies
  // on. Its matrix is read before it is moved, then again afterwards.
  auto copy = make<SceneNodeImpl>(node.get());
  root->addChild(copy);
  expectComposite(*copy, "copy");
  copy->translate(0.0f, 0.0f, 0.5f);
  expectComposite(*copy, "copy moved");
  // For rows that set a value, 0 restores the neutral shape. Rows that add to it leave it as it
  // was: scaleBy multiplies by 1, so an x scale of 2 stays. The check holds in both cases because
  // it asks the composite.
  step.apply(*node, 0.0f);
  node->translate(0.0f, 0.5f, 0.0f);
  expectComposite(*node, "set back and moved");
  // By now a matrix has been made after the reset, so this move starts from a current cache, where
  // the one before started from a changed shape.
  node->translate(0.0f, 0.5f, 0.0f);
  expectComposite(*node, "moved again");
}

// The generator puts the step's name in place of an index, so a failing case can be run by name
// and keeps it when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Steps, WorldMatrixAfterAShape, testing::ValuesIn(kTreeSteps),
                         [](const testing::TestParamInfo<TreeStep>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(MoreSteps, WorldMatrixAfterAShape, testing::ValuesIn(kMoreTreeSteps),
                         [](const testing::TestParamInfo<TreeStep>& info) { return std::string(info.param.name); });

TEST(TransformTo, NodesOfDifferentWorldsGiveFalseAndLeaveTheMatrix) {
  auto a = make<SceneImpl>();
  auto b = make<SceneImpl>();
  auto na = make<SceneNodeImpl>();
  auto nb = make<SceneNodeImpl>();
  a->addChild(na);
  b->addChild(nb);
  MatrixBase m;
  // A recognisable translation, put there to show that a failed query writes nothing to its
  // output.
  m.postTranslate(7, 0, 0);
  EXPECT_FALSE(na->getTransformTo(nb.get(), &m));
  qvtest::expectPoint(m, 0, 0, 0, 7, 0, 0);
  auto object = make<qv::MatrixImpl>();
  // The overload taking smart pointers must report separate worlds in the same way.
  EXPECT_FALSE(na->getTransformTo(nb, object));
}

TEST(TransformTo, NodeToItselfIsTheIdentity) {
  auto node = make<SceneNodeImpl>();
  node->setTranslation(3, 4, 5);
  // The node's own move and turn must cancel out completely: a point in its space maps to itself.
  node->setOrientation(30, 0, 1, 0);
  MatrixBase m;
  ASSERT_TRUE(node->getTransformTo(node.get(), &m));
  qvtest::expectPoint(m, 1, 2, 3, 1, 2, 3);
}

TEST(TransformTo, BothFormsMapPointsIntoTheTargetSpace) {
  auto root = make<SetImpl>();
  auto left = make<SetImpl>();
  auto right = make<SceneNodeImpl>();
  auto leaf = make<SceneNodeImpl>();
  root->addChild(left);
  root->addChild(right);
  left->addChild(leaf);
  // Root lies above both nodes, so its offset has to drop out of the result; a 50 appearing in the
  // point would mean that only one side was taken up to the root.
  root->setTranslation(50, 50, 50);
  left->setTranslation(1, 0, 0);
  leaf->setOrientation(90, 0, 0, 1);
  right->setTranslation(0, 2, 0);
  right->setScale(2, 2, 2);
  MatrixBase viaCache;
  ASSERT_TRUE(leaf->getTransformTo(right.get(), &viaCache));
  // Leaf (1, 0, 0) -> rotated (0, 1, 0) -> left (1, 1, 0) -> right's space ((1, 1, 0) - (0, 2, 0)) / 2.
  qvtest::expectPoint(viaCache, 1, 0, 0, 0.5f, -0.5f, 0);
  auto viaWalk = make<qv::MatrixImpl>();
  ASSERT_TRUE(leaf->getTransformTo(right, viaWalk));
  qvtest::expectPoint(*viaWalk, 1, 0, 0, 0.5f, -0.5f, 0);
}

TEST(TransformTo, NullArgumentsAndASingularTargetAreRefused) {
  auto root = make<SetImpl>();
  auto a = make<SceneNodeImpl>();
  auto flat = make<SceneNodeImpl>();
  root->addChild(a);
  root->addChild(flat);
  MatrixBase m;
  EXPECT_QV_THROW(a->getTransformTo(nullptr, &m), KW_OZM_EXCEPTION_NULL_POINTER, "0==transform || 0==target");
  // A zero scale on x flattens the target's space and leaves its matrix without an inverse, which
  // the mapping into that space needs.
  flat->setScale(0, 1, 1);
  EXPECT_QV_THROW(a->getTransformTo(flat.get(), &m), KW_OZM_EXCEPTION_ARITHMETIC, "!transform->invert()");
}

// ---- alignment ----------------------------------------------------------------------------------

TEST(Alignment, TwoDifferentReferencesMayShareATargetButOneMayNot) {
  auto node = make<SceneNodeImpl>();
  auto a = make<SceneNodeImpl>();
  auto b = make<SceneNodeImpl>();
  // Both axes may aim at the same target as long as the references differ; the same pair twice
  // would ask z and y to point the same way.
  node->setAlignment(a.get(), ISceneNode::Z_AXIS, b.get(), ISceneNode::Z_AXIS);
  EXPECT_EQ(node->getAlignmentTarget(0), ISceneNode::Z_AXIS);
  EXPECT_EQ(node->getAlignmentReference(1), b.get());
  EXPECT_QV_THROW(node->setAlignment(a.get(), ISceneNode::Z_AXIS, a.get(), ISceneNode::Z_AXIS),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "zRef == yRef && zTarget == yTarget && zTarget != ISceneNode::NONE");
  EXPECT_QV_THROW(node->setAlignment(node.get(), ISceneNode::ORIGIN, nullptr, ISceneNode::NONE),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "zRef == this || yRef == this");
  // Values that are no alignment target are refused in the z slot here and in the y slot by the
  // next check.
  EXPECT_QV_THROW(node->setAlignment(a.get(), 143, nullptr, ISceneNode::NONE), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  nullptr);
  EXPECT_QV_THROW(node->setAlignment(a.get(), ISceneNode::NONE, nullptr, 149), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  nullptr);
  // Still the reference of the first call: none of the refused calls may store part of its
  // arguments.
  EXPECT_EQ(node->getAlignmentReference(0), a.get());
}

class AlignToOrigin : public testing::Test {
 protected:
  void SetUp() override {
    root = make<SetImpl>();
    node = make<SceneNodeImpl>();
    reference = make<SceneNodeImpl>();
    root->addChild(node);
    root->addChild(reference);
    // Only the relation is fixed here. The tests move the nodes afterwards, and align works from
    // the positions it finds when it is called.
    node->setAlignment(reference.get(), ISceneNode::ORIGIN, nullptr, ISceneNode::NONE);
  }
  intrusive_ptr<SetImpl> root;
  intrusive_ptr<SceneNodeImpl> node;
  intrusive_ptr<SceneNodeImpl> reference;
};

TEST_F(AlignToOrigin, ReferenceStraightAheadGivesNoRotation) {
  // The starting turn of 45 degrees has to be replaced, not added to. The check takes the absolute
  // value of w because a quaternion and its negative stand for the same rotation.
  node->setOrientation(45, 1, 0, 0);
  reference->setTranslation(0, 0, 5);
  node->align(nullptr);
  const qv::Quat4& q = node->getOrientationQuat();
  EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-5f);
}

TEST_F(AlignToOrigin, ReferenceBehindGivesAHalfTurnAboutX) {
  // Straight behind, any axis across z would do for the half turn, and a cross product of the two
  // directions is zero. The result is pinned to the x axis: x is 1 or -1 and w is 0.
  reference->setTranslation(0, 0, -5);
  node->align(nullptr);
  const qv::Quat4& q = node->getOrientationQuat();
  EXPECT_NEAR(std::fabs(q.x), 1.0f, 1e-5f);
  EXPECT_NEAR(q.w, 0.0f, 1e-5f);
}

TEST_F(AlignToOrigin, NodeTurnsItsZAxisTowardTheReference) {
  node->setTranslation(1, 0, 0);
  reference->setTranslation(1, 4, 0);
  node->align(nullptr);
  MatrixBase m;
  node->getCompositeTransform(&m);
  // The fourth component is 0, so this is a direction and the node's translation does not enter.
  // From (1, 0, 0) to (1, 4, 0) the direction is (0, 4, 0), of unit length (0, 1, 0).
  float z[4] = {0, 0, 1, 0};
  m.transform_W0(z);
  EXPECT_NEAR(z[0], 0.0f, 1e-5f);
  EXPECT_NEAR(z[1], 1.0f, 1e-5f);
  EXPECT_NEAR(z[2], 0.0f, 1e-5f);
}

TEST_F(AlignToOrigin, NodeWithoutParentIsRefused) {
  auto lonely = make<SceneNodeImpl>();
  // Setting an alignment without a reference is accepted; it is align that refuses, with the same
  // text getTransformTo gives for a null target.
  lonely->setAlignment(nullptr, ISceneNode::ORIGIN, nullptr, ISceneNode::NONE);
  EXPECT_QV_THROW(lonely->align(nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "0==transform || 0==target");
}

TEST_F(AlignToOrigin, ReferenceChecksOfAlign) {
  EXPECT_QV_THROW(node->align(node.get()), KW_OZM_EXCEPTION_ILLEGAL_STATE, "this == reference.get()");
  // The stranger has no parent and so does not share the node's root. This is an illegal argument,
  // whereas passing the node itself is an illegal state.
  auto stranger = make<SceneNodeImpl>();
  EXPECT_QV_THROW(node->align(stranger.get()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "reference && reference->getRoot() != this->getRoot()");
}

TEST_F(AlignToOrigin, ReferenceInsideTheAlignedSubtreeIsAnIllegalState) {
  auto group = make<SetImpl>();
  auto inner = make<SceneNodeImpl>();
  root->addChild(group);
  group->addChild(inner);
  // Turning the group would carry its own reference along, so there is no fixed direction to aim
  // at. Setting this up is allowed; the refusal comes only when align runs.
  group->setAlignment(inner.get(), ISceneNode::ORIGIN, nullptr, ISceneNode::NONE);
  EXPECT_QV_THROW(group->align(nullptr), KW_OZM_EXCEPTION_ILLEGAL_STATE, nullptr);
}

TEST_F(AlignToOrigin, AligningTheRootAlignsTheWholeTree) {
  reference->setTranslation(0, 0, -5);
  // Root has no alignment of its own here; the call must walk down and give the node the same half
  // turn as a direct call.
  root->align(nullptr);
  EXPECT_NEAR(std::fabs(node->getOrientationQuat().x), 1.0f, 1e-5f);
}

TEST_F(AlignToOrigin, YAlignmentTwistsAboutTheAlignedZAxis) {
  auto up = make<SceneNodeImpl>();
  root->addChild(up);
  up->setTranslation(1, 0, 0);
  // Straight ahead, so aligning z needs no turn and what remains is the twist. Turning by -90
  // degrees about z carries the y axis (0, 1, 0) to (1, 0, 0), toward the second reference.
  reference->setTranslation(0, 0, 5);
  node->setAlignment(reference.get(), ISceneNode::ORIGIN, up.get(), ISceneNode::ORIGIN);
  node->align(nullptr);
  MatrixBase m;
  node->getCompositeTransform(&m);
  float y[4] = {0, 1, 0, 0};
  m.transform_W0(y);
  EXPECT_NEAR(y[0], 1.0f, 1e-5f);
  EXPECT_NEAR(y[1], 0.0f, 1e-5f);
}

// ---- level of detail ---------------------------------------------------------------------------

TEST(LevelOfDetail, WalksCheckCameraTreeAndResolution) {
  auto world = make<SceneImpl>();
  auto camera = make<CameraImpl>();
  world->addChild(camera);
  auto stray = make<CameraImpl>();
  EXPECT_QV_THROW(world->selectLOD(nullptr, 1, 1), KW_OZM_EXCEPTION_NULL_POINTER, "!camera");
  EXPECT_QV_THROW(world->selectLOD(stray.get(), 1, 1), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                  "camera->getRoot() != this->getRoot()");
  EXPECT_QV_THROW(world->animateLOD(0, camera.get(), 0, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "resX <= 0 || resY <= 0");
  // The smallest valid resolution with a camera from the same tree must go through without an
  // exception.
  world->selectLOD(camera.get(), 1, 1);
}

TEST(LevelOfDetail, AnimateLODAnimatesChildrenAndReturnsTheSmallestValidity) {
  auto world = make<SceneImpl>();
  auto camera = make<CameraImpl>();
  world->addChild(camera);
  auto node = make<qv::LightImpl>();
  world->addChild(node);
  auto animator = qvtest::makeAnimator();
  node->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({2, 0, 0}), qv::IAnimationTrack::TRANSLATION, animator), 0);
  // The only track holds a constant, so no later time would give another value and nothing limits
  // the validity.
  EXPECT_EQ(world->animateLOD(0, camera.get(), 1, 1), qv::QV_VALIDITY_INFINITE);
  float x;
  // Null for y and z skips those outputs.
  node->getTranslation(&x, nullptr, nullptr);
  EXPECT_FLOAT_EQ(x, 2.0f);
}

}  // namespace
