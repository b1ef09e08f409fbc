/*
 * Checks how a group node manages its children: which links it refuses, how transforms and alpha
 * pass down to descendants, how searches, animation and copies walk the tree, and how picking
 * selects a hit. The tests build small trees and observe them through public calls. Bookkeeping is
 * read through sceneVersion() and qv::nodeEpoch(), which are compared with a value taken just
 * before the step under test, not with fixed numbers. Refusals and transform changes are tables
 * that feed parameterized suites. The picking tests share a fixture holding a world with one
 * camera, and use hit nodes that keep the ray they were handed.
 */
#include "qv_Set.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "qv_AnimationEvent.h"
#include "qv_Camera.h"
#include "qv_Light.h"
#include "qv_RayIntersection.h"
#include "qv_Scene.h"
#include "qv_SceneTestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::CameraImpl;
using qv::RayIntersectionImpl;
using qv::SceneImpl;
using qv::SceneNodeImpl;
using qv::SetImpl;
using qvtest::HitNode;
using qvtest::make;
using qvtest::sceneVersion;

// ---- child rules --------------------------------------------------------------------------

struct ChildRuleCase {
  // Becomes the suffix of the generated test name, so it has to be unique in the table and use
  // only characters gtest accepts in names.
  const char* name;
  // Builds the situation and performs the refused call.
  std::function<void()> call;
  // Exception code that the last call in the lambda must raise.
  int32_t type;
};

// Holds no state of its own, because each case creates its objects inside its lambda and drops
// them when the lambda ends.
class ChildRule : public testing::TestWithParam<ChildRuleCase> {};

// The whole lambda runs inside the assertion, so the set-up calls in a new case must succeed for
// the case to exercise its last call.
TEST_P(ChildRule, RefusesWithTheExceptionType) { EXPECT_QV_THROW(GetParam().call(), GetParam().type, nullptr); }

INSTANTIATE_TEST_SUITE_P(
    Refusals, ChildRule,
    testing::Values(ChildRuleCase{"InsertPastCountPlusOne",
                                  [] {
                                    auto group = make<SetImpl>();
                                    group->addChild(make<SceneNodeImpl>());
                                    // With one child present, a new node may go to index 0 or 1,
                                    // where 1 appends. Index 2 is the first that would leave a
                                    // gap.
                                    group->insertChild(make<SceneNodeImpl>(), 2);
                                  },
                                  KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE},
                    ChildRuleCase{"AddWorld", [] { make<SetImpl>()->addChild(make<SceneImpl>()); },
                                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT},
                    ChildRuleCase{"InsertWorld", [] { make<SetImpl>()->insertChild(make<SceneImpl>(), 0); },
                                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT},
                    ChildRuleCase{"AddItself",
                                  [] {
                                    auto group = make<SetImpl>();
                                    // The shortest possible cycle: parent and child are the same
                                    // node.
                                    group->addChild(group);
                                  },
                                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT},
                    ChildRuleCase{"AddNull", [] { make<SetImpl>()->addChild(nullptr); }, KW_OZM_EXCEPTION_NULL_POINTER},
                    ChildRuleCase{"AddChildOfAnotherGroup",
                                  [] {
                                    auto other = make<SetImpl>();
                                    auto node = make<SceneNodeImpl>();
                                    other->addChild(node);
                                    // A node has one parent at a time. Adding it elsewhere does
                                    // not move it silently; it must be removed from the first
                                    // group before a second one accepts it.
                                    make<SetImpl>()->addChild(node);
                                  },
                                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT},
                    ChildRuleCase{"AddOwnAncestor",
                                  [] {
                                    auto top = make<SetImpl>();
                                    auto middle = make<SetImpl>();
                                    auto bottom = make<SetImpl>();
                                    top->addChild(middle);
                                    middle->addChild(bottom);
                                    // The top node has no parent, so the rule about children of
                                    // other groups cannot cause this refusal. It lies two levels
                                    // above the bottom node, so the check has to climb the whole
                                    // parent chain and not just compare the direct parent.
                                    bottom->addChild(top);
                                  },
                                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT},
                    ChildRuleCase{"RemoveSkeletonBone",
                                  [] {
                                    auto mesh = make<qvtest::FakeSkinnedMesh>();
                                    auto skeleton = make<SetImpl>();
                                    auto bone = make<SceneNodeImpl>();
                                    skeleton->addChild(bone);
                                    // An ordinary group lets go of its child on request. Attaching
                                    // the group to a mesh is what turns the removal below into a
                                    // refused call, even though that call is made on the group and
                                    // not on the mesh.
                                    mesh->attach(skeleton);
                                    skeleton->removeChild(bone.get());
                                  },
                                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT}),
    [](const testing::TestParamInfo<ChildRuleCase>& info) { return std::string(info.param.name); });

TEST(Children, ReaddingAChildKeepsItsPositionAndTheSceneVersion) {
  auto group = make<SetImpl>();
  auto first = make<SceneNodeImpl>();
  auto second = make<SceneNodeImpl>();
  group->addChild(first);
  group->addChild(second);
  int32_t before = sceneVersion();
  // The node is already a child of this very group, which is accepted as a no-op, unlike adding a
  // child of a different group.
  group->addChild(first);
  // Index 2 equals the child count and so is in range, yet the node stays at position 0 instead of
  // moving to the end.
  group->insertChild(first, 2);
  EXPECT_EQ(sceneVersion(), before);
  ASSERT_EQ(group->getChildCount(), 2);
  EXPECT_EQ(group->getChild(0), first.get());
  EXPECT_EQ(group->getChild(1), second.get());
}

TEST(Children, InsertPastTheCountNamesTheCheckAndLeavesTheGroup) {
  auto group = make<SetImpl>();
  auto node = make<SceneNodeImpl>();
  int32_t before = sceneVersion();
  // The group is empty, so index 1 exceeds the count of 0. The last argument is the source text of
  // the failing condition, so rewording that condition in the implementation means changing the
  // string here as well.
  EXPECT_QV_THROW(group->insertChild(node, 1), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index > getChildCount()");
  // The refusal has to come before any change: no child stored, no parent set and no version step.
  EXPECT_EQ(group->getChildCount(), 0);
  EXPECT_EQ(node->getParent(), nullptr);
  EXPECT_EQ(sceneVersion(), before);
}

TEST(Children, SkeletonRootBelongsToItsSkinnedMeshUntilReleased) {
  auto skeleton = make<SetImpl>();
  {
    auto mesh = make<qvtest::FakeSkinnedMesh>();
    mesh->attach(skeleton);
    EXPECT_EQ(skeleton->getParent(), mesh.get());
    // The mesh counts as the parent, so the rule against taking another parent's child protects a
    // skeleton root too.
    EXPECT_QV_THROW(make<SetImpl>()->addChild(skeleton), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  }
  // The mesh has been destroyed at the end of the block while the skeleton is still held here. The
  // parent is handed out as a raw pointer, so it must be cleared or it would dangle.
  EXPECT_EQ(skeleton->getParent(), nullptr);
}

TEST(Children, InsertAtTheCountAppendsAndAtZeroPrepends) {
  auto group = make<SetImpl>();
  auto a = make<SceneNodeImpl>();
  auto b = make<SceneNodeImpl>();
  auto c = make<SceneNodeImpl>();
  // The order grows as [a], then [a, b] because 1 equals the count, then [c, a, b] because
  // inserting at 0 shifts the others up.
  group->insertChild(a, 0);
  group->insertChild(b, 1);
  group->insertChild(c, 0);
  EXPECT_EQ(group->getChild(0), c.get());
  EXPECT_EQ(group->getChild(1), a.get());
  EXPECT_EQ(group->getChild(2), b.get());
}

TEST(Children, AddingAndRemovingEachMoveTheVersionOnceAndSetTheParent) {
  auto group = make<SetImpl>();
  auto node = make<SceneNodeImpl>();
  int32_t before = sceneVersion();
  group->addChild(node);
  // Exactly one step per change is expected, so setting the parent and storing the child must not
  // each count separately.
  EXPECT_EQ(sceneVersion(), before + 1);
  EXPECT_EQ(node->getParent(), group.get());
  group->removeChild(node.get());
  EXPECT_EQ(sceneVersion(), before + 2);
  EXPECT_EQ(node->getParent(), nullptr);
  EXPECT_EQ(group->getChildCount(), 0);
}

TEST(Children, RemovingANodeThatIsNotAChildDoesNothing) {
  auto group = make<SetImpl>();
  auto stranger = make<SceneNodeImpl>();
  group->addChild(make<SceneNodeImpl>());
  int32_t before = sceneVersion();
  group->removeChild(stranger.get());
  // Null is accepted here and ignored, whereas adding null throws.
  group->removeChild(nullptr);
  EXPECT_EQ(sceneVersion(), before);
  EXPECT_EQ(group->getChildCount(), 1);
}

TEST(Children, RemovingTheLastReferenceKeepsTheNodeAliveUntilDetached) {
  auto group = make<SetImpl>();
  group->addChild(make<SceneNodeImpl>());
  // The group owns the only reference, and getChild() returns a raw pointer that does not extend
  // the node's life. The removal must therefore hold the node until its parent link is cleared, or
  // it would write to freed memory.
  group->removeChild(group->getChild(0));
  EXPECT_EQ(group->getChildCount(), 0);
}

TEST(Children, ChildIndexAtTheCountIsOutOfRange) {
  auto group = make<SetImpl>();
  group->addChild(make<SceneNodeImpl>());
  // With one child the valid index is 0 alone. The count is a legal position for inserting but not
  // for reading.
  EXPECT_QV_THROW(group->getChild(1), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index >= ozm_size_t(m_children.size())");
  EXPECT_QV_THROW(group->getChild(-1), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, nullptr);
}

TEST(Children, DestroyingAGroupDetachesItsChildren) {
  auto node = make<SceneNodeImpl>();
  {
    auto group = make<SetImpl>();
    group->setAlphaFactor(0.5f);
    group->addChild(node);
    // Reading the total while the node is still in the group means a value kept from this moment
    // would show up in the check after the block.
    EXPECT_FLOAT_EQ(node->getTotalAlphaFactor(), 0.5f);
  }
  EXPECT_EQ(node->getParent(), nullptr);
  // With the group gone, the inherited 0.5 no longer applies and the node's own factor of 1 is
  // left.
  EXPECT_FLOAT_EQ(node->getTotalAlphaFactor(), 1.0f);
}

// ---- propagation ---------------------------------------------------------------------------

TEST(Propagation, MovingAGroupMovesTheWorldMatrixOfItsDescendants) {
  auto top = make<SetImpl>();
  auto middle = make<SetImpl>();
  auto leaf = make<SceneNodeImpl>();
  top->addChild(middle);
  middle->addChild(leaf);
  leaf->setTranslation(0, 0, 1);
  // The matrix is read before each move as well as after it, so a result kept from an earlier read
  // would be caught.
  qvtest::expectPoint(*leaf->getWorldMatrix(nullptr), 0, 0, 0, 0, 0, 1);
  top->setTranslation(5, 0, 0);
  qvtest::expectPoint(*leaf->getWorldMatrix(nullptr), 0, 0, 0, 5, 0, 1);
  middle->setScale(2, 2, 2);
  // The middle group's scale doubles the leaf's offset, so z goes from 1 to 2. The top group's x
  // of 5 is applied outside that scale and stays as it is.
  qvtest::expectPoint(*leaf->getWorldMatrix(nullptr), 0, 0, 0, 5, 0, 2);
}

// A copy is made by its own constructors: a copied group must still pass
// its moves down to its copied children, at every depth.
TEST(Propagation, MovingACopiedGroupMovesTheWorldMatrixOfItsCopiedDescendants) {
  auto top = make<SetImpl>();
  auto middle = make<SetImpl>();
  top->addChild(middle);
  // The leaf is a light because plain scene nodes cannot be copied.
  middle->addChild(make<qv::LightImpl>());
  auto copy = boost::static_pointer_cast<SetImpl>(top->duplicate());
  ASSERT_TRUE(copy);
  // The cast relies on the copy keeping both the order and the concrete types of the children.
  auto* copiedMiddle = static_cast<SetImpl*>(copy->getChild(0));
  SceneNodeImpl* copiedLeaf = copiedMiddle->getChild(0);
  copiedLeaf->setTranslation(0, 0, 1);
  qvtest::expectPoint(*copiedLeaf->getWorldMatrix(nullptr), 0, 0, 0, 0, 0, 1);
  copy->setTranslation(5, 0, 0);
  qvtest::expectPoint(*copiedLeaf->getWorldMatrix(nullptr), 0, 0, 0, 5, 0, 1);
  // Moving the inner group checks the link between the second and third level separately from the
  // one above: x stays 5 from the outer copy and y becomes 3 from this one.
  copiedMiddle->setTranslation(0, 3, 0);
  qvtest::expectPoint(*copiedLeaf->getWorldMatrix(nullptr), 0, 0, 0, 5, 3, 1);
}

// Every path that changes a transform, applied to a group two levels up, to
// the group just above or to the leaf itself after the leaf's world matrix
// was taken: the leaf's matrix follows, and the node epoch moves (a frame
// that keeps last frame's walk would otherwise draw the old matrix). A
// group's change must reach its children whichever path made it.
struct TransformPath {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*apply)(SceneNodeImpl& node);
};

// The values differ from the starting translations, unit scale and identity rotation used by the
// test, so that each entry really changes the leaf's matrix. A new call that alters a transform
// needs an entry here to be covered.
const TransformPath kTransformPaths[] = {
    {"SetTranslation", [](SceneNodeImpl& n) { n.setTranslation(0.5f, -2.0f, 1.0f); }},
    {"Translate", [](SceneNodeImpl& n) { n.translate(0.5f, -2.0f, 1.0f); }},
    {"SetScale", [](SceneNodeImpl& n) { n.setScale(2.0f, 3.0f, 0.5f); }},
    {"Scale", [](SceneNodeImpl& n) { n.scale(2.0f, 3.0f, 0.5f); }},
    {"SetOrientation", [](SceneNodeImpl& n) { n.setOrientation(90.0f, 0.0f, 0.0f, 1.0f); }},
    {"SetOrientationQuat",
     [](SceneNodeImpl& n) {
       // The quaternion has unit length, since 0.36 + 0.64 = 1. The other quaternions in the table
       // use the same pair of values.
       n.setOrientationQuat(qv::Quat4{0.0f, 0.6f, 0.0f, 0.8f});
     }},
    {"SetOrientationLookAt", [](SceneNodeImpl& n) { n.setOrientationLookAt(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f); }},
    {"PostRotate", [](SceneNodeImpl& n) { n.postRotate(30.0f, 1.0f, 0.0f, 0.0f); }},
    {"PreRotate", [](SceneNodeImpl& n) { n.preRotate(30.0f, 0.0f, 1.0f, 0.0f); }},
    {"PostRotateQuat",
     [](SceneNodeImpl& n) {
       n.postRotateQuat(qv::Quat4{0.0f, 0.0f, 0.6f, 0.8f});
     }},
    {"PreRotateQuat",
     [](SceneNodeImpl& n) {
       n.preRotateQuat(qv::Quat4{0.6f, 0.0f, 0.0f, 0.8f});
     }},
    {"SetRowMajorTransform",
     [](SceneNodeImpl& n) {
       // The 0.5 shears x by y and the 3 in the last column moves y, so (1, 2, 3) becomes (2, 5,
       // 3). A shear cannot be made from one translation, rotation and scale, so this covers the
       // general matrix part of a transform.
       const float rowMajor[16] = {1, 0.5f, 0, 0, 0, 1, 0, 3, 0, 0, 1, 0, 0, 0, 0, 1};
       n.setTransform(rowMajor);
     }},
    {"SetTransform",
     [](SceneNodeImpl& n) {
       qv::MatrixBase m;
       m.postScale(1.0f, 0.25f, 1.0f);
       n.setTransform(&m);
     }},
    {"AnimatedTranslation",
     [](SceneNodeImpl& n) {
       const float v[3] = {0.5f, -2.0f, 1.0f};
       // Sets the value by property id instead of through the setter. The last argument is the
       // number of floats passed: three here, one for the scale and four for the orientation.
       n.updateProperty(qv::IAnimationTrack::TRANSLATION, v, 3);
     }},
    {"AnimatedScale",
     [](SceneNodeImpl& n) {
       const float v = 2.0f;
       n.updateProperty(qv::IAnimationTrack::SCALE, &v, 1);
     }},
    {"AnimatedOrientation",
     [](SceneNodeImpl& n) {
       const float v[4] = {0.0f, 0.6f, 0.0f, 0.8f};
       n.updateProperty(qv::IAnimationTrack::ORIENTATION, v, 4);
     }},
};

// The integer selects the node to change: 0 for the top group, 1 for the middle one and 2 for the
// leaf.
class TransformPropagation : public testing::TestWithParam<std::tuple<TransformPath, int>> {};

TEST_P(TransformPropagation, LeafMatrixFollowsAndNodeEpochMoves) {
  const TransformPath& path = std::get<0>(GetParam());
  const int changed = std::get<1>(GetParam());
  auto top = make<SetImpl>();
  auto middle = make<SetImpl>();
  auto leaf = make<SceneNodeImpl>();
  top->addChild(middle);
  middle->addChild(leaf);
  // Each level moves along its own axis, so the origin of the leaf starts at (1, 1, -1) and a
  // level left out of the product is noticeable.
  top->setTranslation(1.0f, 0.0f, 0.0f);
  middle->setTranslation(0.0f, 1.0f, 0.0f);
  leaf->setTranslation(0.0f, 0.0f, -1.0f);
  SceneNodeImpl* const nodes[3] = {top.get(), middle.get(), leaf.get()};
  // The result is dropped on purpose. The call makes sure the world matrix has been taken once
  // before the change, which is the situation in which an outdated one could be returned.
  leaf->getWorldMatrix(nullptr);
  // Read after the matrix call, so that only the change itself lies between the two epoch
  // readings.
  const uint32_t epoch = qv::nodeEpoch();
  path.apply(*nodes[changed]);
  EXPECT_NE(qv::nodeEpoch(), epoch);
  qv::MatrixBase expected;
  // Builds the expected matrix independently, as top times middle times leaf. The order from root
  // to leaf matters because rotations and scales do not commute with translations. With
  // SetTranslation on the top group, the origin should land at (0.5, -1, 0).
  for (SceneNodeImpl* node : nodes) {
    qv::MatrixBase composite;
    node->getCompositeTransform(&composite);
    expected.postMultiply(composite);
  }
  const qv::MatrixBase& world = *leaf->getWorldMatrix(nullptr);
  // The origin shows translation alone. The second point has a different value on each axis, so
  // swapped axes or a wrong scale or rotation show up too.
  const float points[2][4] = {{0, 0, 0, 1}, {1, 2, 3, 1}};
  for (const float* p : points) {
    // transform() overwrites its arguments, so each matrix needs a fresh copy of the point.
    float a[4] = {p[0], p[1], p[2], p[3]};
    float b[4] = {p[0], p[1], p[2], p[3]};
    world.transform(a[0], a[1], a[2], a[3]);
    expected.transform(b[0], b[1], b[2], b[3]);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << "lane " << k;
  }
}

std::string transformPathName(const testing::TestParamInfo<std::tuple<TransformPath, int>>& info) {
  // The order must match the nodes array in the test body, as both are indexed by the same
  // parameter. The result reads like "SetScaleOnMiddle".
  static const char* const kChanged[3] = {"Top", "Middle", "Leaf"};
  return std::string(std::get<0>(info.param).name) + "On" + kChanged[std::get<1>(info.param)];
}

// Pairs each of the 16 paths with each of the 3 levels, giving 48 tests.
INSTANTIATE_TEST_SUITE_P(Paths, TransformPropagation,
                         testing::Combine(testing::ValuesIn(kTransformPaths), testing::Values(0, 1, 2)),
                         transformPathName);

TEST(Propagation, InheritedAlphaIsTheProductDownTheTree) {
  auto top = make<SetImpl>();
  auto middle = make<SetImpl>();
  auto leaf = make<SceneNodeImpl>();
  top->addChild(middle);
  middle->addChild(leaf);
  // The factors are set leaf first, then top, then middle, so the result cannot depend on setting
  // them from the root down. The product is 0.5 * 0.5 * 0.5 = 0.125.
  leaf->setAlphaFactor(0.5f);
  top->setAlphaFactor(0.5f);
  middle->setAlphaFactor(0.5f);
  EXPECT_FLOAT_EQ(leaf->getTotalAlphaFactor(), 0.125f);
  middle->removeChild(leaf.get());
  // Once detached, the leaf is left with its own factor only.
  EXPECT_FLOAT_EQ(leaf->getTotalAlphaFactor(), 0.5f);
}

// ---- object graph ---------------------------------------------------------------------------

TEST(ObjectGraph, FindSearchesTheChildrenFromTheLast) {
  auto group = make<SetImpl>();
  auto first = make<SceneNodeImpl>();
  auto second = make<SceneNodeImpl>();
  first->setUserID(7);
  second->setUserID(7);
  group->addChild(first);
  group->addChild(second);
  // Both children carry the id 7, so the result reveals the search order.
  EXPECT_EQ(group->find(7).get(), second.get());
  EXPECT_EQ(group->find(8).get(), nullptr);
}

TEST(ObjectGraph, FindAllAddsMatchingDescendantsOnce) {
  auto group = make<SetImpl>();
  auto inner = make<SetImpl>();
  auto camera = make<CameraImpl>();
  group->addChild(inner);
  inner->addChild(camera);
  group->addChild(make<SceneNodeImpl>());
  qv::QVBaseArray found;
  EXPECT_EQ(group->findAll(qv::O3D_Camera, found), 1);
  // The array is appended to, and the return value counts new entries only. The camera is already
  // listed, so a second search adds nothing.
  EXPECT_EQ(group->findAll(qv::O3D_Camera, found), 0);
  ASSERT_EQ(found.length(), 1);
  EXPECT_EQ(found[0].get(), camera.get());
  qv::QVBaseArray groups;
  // The tree has two sets but the result is 1, because a group does not list itself.
  EXPECT_EQ(group->findAll(qv::O3D_Set, groups), 1);
}

TEST(ObjectGraph, GetReferencesListsTheChildrenLastFirst) {
  auto group = make<SetImpl>();
  auto a = make<SceneNodeImpl>();
  auto b = make<SceneNodeImpl>();
  group->addChild(a);
  group->addChild(b);
  qv::QVBaseArray refs;
  EXPECT_EQ(group->getReferences(&refs), 2);
  ASSERT_EQ(refs.length(), 2);
  EXPECT_EQ(refs[0].get(), b.get());
  EXPECT_EQ(refs[1].get(), a.get());
}

TEST(ObjectGraph, AnimatingAGroupAnimatesItsChildren) {
  auto group = make<SetImpl>();
  auto node = make<SceneNodeImpl>();
  group->addChild(node);
  auto animator = qvtest::makeAnimator();
  node->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({1, 2, 3}), qv::IAnimationTrack::TRANSLATION, animator), 0);
  // Only the group is animated, so the node can get its translation from the track only if the
  // call is passed on to the children.
  group->animate(0);
  float x, y, z;
  node->getTranslation(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(z, 3.0f);
}

TEST(ObjectGraph, EventSearchSkipsChildrenWhoseAnimationIsOff) {
  auto group = make<SetImpl>();
  auto on = make<SceneNodeImpl>();
  auto off = make<SceneNodeImpl>();
  group->addChild(on);
  group->addChild(off);
  for (const intrusive_ptr<SceneNodeImpl>& node : {on, off}) {
    auto chain = qvtest::makeChain(1, {{0, {0.0f}}}, 2000);
    // Both nodes get an event at the same time with different ids, so the id alone tells whose
    // event was found.
    chain->addEvent(100, node == on ? 1 : 2);
    node->addAnimationTrack(qvtest::makeTrack(chain, qv::IAnimationTrack::ALPHA, qvtest::makeAnimator()), 0);
  }
  off->setAnimationEnabled(false);
  qv::AnimationEventArray events;
  // There is room for both events, so a second one found by mistake would raise the count instead
  // of being lost for lack of space.
  events.allocate(4);
  // Passed by reference and advanced by the search, so it has to start at zero.
  int32_t count = 0;
  group->_findAnimationEvents(0, 1000, 0, &events, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(events[0]->getEventID(), 1);
  EXPECT_EQ(events[0]->getObject().get(), on.get());
}

TEST(ObjectGraph, DuplicateCopiesChildrenAndRepointsAlignmentInsideTheCopy) {
  // Plain scene nodes are an abstract class that is never copied: the
  // copied children are concrete nodes.
  auto group = make<SetImpl>();
  auto target = make<qv::LightImpl>();
  auto aligned = make<CameraImpl>();
  group->addChild(target);
  group->addChild(aligned);
  // The camera refers to its sibling, which makes a reference that lies wholly inside the copied
  // subtree.
  aligned->setAlignment(target.get(), qv::ISceneNode::ORIGIN, nullptr, qv::ISceneNode::NONE);
  group->setLODEnabled(true);
  auto copy = boost::static_pointer_cast<SetImpl>(group->duplicate());
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->getChildCount(), 2);
  SceneNodeImpl* copiedTarget = copy->getChild(0);
  SceneNodeImpl* copiedAligned = copy->getChild(1);
  EXPECT_NE(copiedTarget, target.get());
  EXPECT_EQ(copiedTarget->getParent(), copy.get());
  // The copied reference must point to the copied sibling, while the original keeps pointing to
  // the original. Otherwise the copy would still depend on the tree it came from.
  EXPECT_EQ(copiedAligned->getAlignmentReference(0), copiedTarget);
  EXPECT_EQ(aligned->getAlignmentReference(0), target.get());
  EXPECT_TRUE(copy->isLODEnabled());
  // The level-of-detail switch is copied, but the copy starts with no child chosen, shown as -1.
  EXPECT_EQ(copy->getChosenChild(), -1);
}

// ---- picking ---------------------------------------------------------------------------------

class Picking : public testing::Test {
 protected:
  void SetUp() override {
    world = make<SceneImpl>();
    camera = make<CameraImpl>();
    // A 90 degree view with aspect 1, near plane 1 and far plane 10. The half width of the view
    // equals the depth, which keeps the expected coordinates in the tests easy to work out.
    camera->setPerspective(90, 1, 1, 10);
    // A viewport pick requires the camera to share a root with the node being picked, so it has to
    // be in the tree first.
    world->addChild(camera);
  }
  intrusive_ptr<SceneImpl> world;
  intrusive_ptr<CameraImpl> camera;
};

TEST_F(Picking, ViewportCentreSendsTheRayFromNearToFarAlongMinusZ) {
  auto node = make<HitNode>();
  world->addChild(node);
  auto record = make<RayIntersectionImpl>();
  // The scope of -1 has all bits set and so overlaps any nonzero scope. The point (0.5, 0.5) is
  // the middle of the viewport.
  ASSERT_TRUE(world->pick(-1, 0.5f, 0.5f, camera.get(), record));
  ASSERT_EQ(node->seenRay.size(), 8u);
  // Elements 0 to 2 are the point on the near plane and 3 to 5 the point on the far plane, which
  // is why z is -1 and then -10.
  const std::vector<float>& ray = node->seenRay;
  EXPECT_NEAR(ray[0], 0.0f, 1e-4f);
  EXPECT_NEAR(ray[1], 0.0f, 1e-4f);
  EXPECT_NEAR(ray[2], -1.0f, 1e-4f);
  EXPECT_NEAR(ray[3], 0.0f, 1e-4f);
  EXPECT_NEAR(ray[4], 0.0f, 1e-4f);
  EXPECT_NEAR(ray[5], -10.0f, 1e-3f);
  EXPECT_FLOAT_EQ(ray[6], -1.0f);
  EXPECT_FLOAT_EQ(ray[7], 1.0f);
  EXPECT_EQ(node->seenCamera, camera.get());
  EXPECT_NEAR(record->getRayOrigin()[2], -1.0f, 1e-4f);
  EXPECT_NEAR(record->getRayDirection()[0], 0.0f, 1e-4f);
  // The recorded direction is the far point minus the near point, -10 - (-1) = -9. It is not
  // normalized.
  EXPECT_NEAR(record->getRayDirection()[2], -9.0f, 1e-3f);
}

TEST_F(Picking, ViewportRayFollowsTheCameraAndThePoint) {
  camera->setTranslation(3, 0, 0);
  auto node = make<HitNode>();
  world->addChild(node);
  ASSERT_TRUE(world->pick(-1, 1.0f, 0.5f, camera.get(), make<RayIntersectionImpl>()));
  // The right edge of a 90 degree view: x = 3 + depth.
  EXPECT_NEAR(node->seenRay[0], 4.0f, 1e-4f);
  // On the near plane x is 3 + 1 = 4, and on the far plane it is 3 + 10 = 13.
  EXPECT_NEAR(node->seenRay[3], 13.0f, 1e-3f);
}

TEST_F(Picking, OfTwoOverlappingHitsTheNearerFillsTheRecord) {
  // Both child orders are tried, so the nearer node has to win by distance and not by its position
  // in the group.
  for (bool nearFirst : {true, false}) {
    auto group = make<SetImpl>();
    world->addChild(group);
    auto nearNode = make<HitNode>(0.25f);
    auto farNode = make<HitNode>(0.75f);
    group->addChild(nearFirst ? nearNode : farNode);
    group->addChild(nearFirst ? farNode : nearNode);
    auto record = make<RayIntersectionImpl>();
    ASSERT_TRUE(group->pick(-1, 0.5f, 0.5f, camera.get(), record));
    EXPECT_EQ(record->getIntersected(), nearNode.get());
    EXPECT_FLOAT_EQ(record->getDistance(), 0.25f);
    world->removeChild(group.get());
  }
}

TEST_F(Picking, OfEquallyDistantHitsTheLaterChildWins) {
  auto first = make<HitNode>(0.5f);
  auto last = make<HitNode>(0.5f);
  world->addChild(first);
  world->addChild(last);
  auto record = make<RayIntersectionImpl>();
  ASSERT_TRUE(world->pick(-1, 0.5f, 0.5f, camera.get(), record));
  // Children are tested from the last to the first, so a hit at the same distance must not replace
  // the one already recorded.
  EXPECT_EQ(record->getIntersected(), last.get());
}

TEST_F(Picking, WithoutARecordTheFirstHitFromTheLastChildEndsThePick) {
  auto first = make<HitNode>();
  auto last = make<HitNode>();
  world->addChild(first);
  world->addChild(last);
  // Without a record no distance needs comparing, so one hit settles the answer and the remaining
  // children are never tested.
  EXPECT_TRUE(world->pick(-1, 0.5f, 0.5f, camera.get(), nullptr));
  EXPECT_EQ(last->tests, 1);
  EXPECT_EQ(first->tests, 0);
}

TEST_F(Picking, GroupWithPickingOffHidesPickableChildren) {
  auto group = make<SetImpl>();
  auto node = make<HitNode>();
  group->addChild(node);
  world->addChild(group);
  group->setPickingEnable(false);
  EXPECT_FALSE(world->pick(-1, 0.5f, 0.5f, camera.get(), make<RayIntersectionImpl>()));
  // Zero tests shows that the pick does not enter the group at all, as opposed to testing the
  // child and discarding its hit.
  EXPECT_EQ(node->tests, 0);
}

TEST_F(Picking, ScopeFiltersLeavesButNotGroups) {
  auto group = make<SetImpl>();
  // A scope of 0 shares no bit with any mask, so the child below could not be reached if groups
  // were filtered by scope.
  group->setScope(0);
  auto inside = make<HitNode>();
  inside->setScope(2);
  auto outside = make<HitNode>();
  outside->setScope(4);
  group->addChild(inside);
  world->addChild(group);
  world->addChild(outside);
  auto record = make<RayIntersectionImpl>();
  // Scopes are compared as bit masks: 2 & 2 is nonzero, so the inner node is tested, while 4 & 2
  // is 0 and the other is skipped.
  EXPECT_TRUE(world->pick(2, 0.5f, 0.5f, camera.get(), record));
  EXPECT_EQ(inside->tests, 1);
  EXPECT_EQ(outside->tests, 0);
}

TEST_F(Picking, MissLeavesTheRecordUntouched) {
  auto node = make<HitNode>();
  node->setPickingEnable(false);
  world->addChild(node);
  auto record = make<RayIntersectionImpl>();
  EXPECT_FALSE(world->pick(-1, 0.5f, 0.5f, camera.get(), record));
  EXPECT_EQ(record->getIntersected(), nullptr);
  // A z of 1 is what a new record holds. A record filled with the ray of this pick would show a
  // negative z.
  EXPECT_FLOAT_EQ(record->getRayDirection()[2], 1.0f);
}

TEST_F(Picking, ViewportPickNeedsACameraOfTheSameTree) {
  EXPECT_QV_THROW(world->pick(-1, 0.5f, 0.5f, nullptr, nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!camera");
  // This camera has no parent and so is its own root, which differs from the world.
  auto stray = make<CameraImpl>();
  EXPECT_QV_THROW(world->pick(-1, 0.5f, 0.5f, stray.get(), nullptr), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                  "root != this->getRoot()");
}

TEST_F(Picking, RayPickTurnsTheRayIntoWorldSpaceAndHasNoCamera) {
  auto group = make<SetImpl>();
  group->setTranslation(10, 0, 0);
  world->addChild(group);
  auto node = make<HitNode>();
  group->addChild(node);
  auto record = make<RayIntersectionImpl>();
  // The origin (1, 2, 3) and direction (0, 0, -2) are given in the group's space. The group's
  // shift of 10 gives a world origin x of 11, and the ray's second point has z = 3 - 2 = 1.
  ASSERT_TRUE(group->pick(-1, 1, 2, 3, 0, 0, -2, record));
  const std::vector<float>& ray = node->seenRay;
  EXPECT_FLOAT_EQ(ray[0], 11.0f);
  EXPECT_FLOAT_EQ(ray[2], 3.0f);
  EXPECT_FLOAT_EQ(ray[5], 1.0f);
  EXPECT_EQ(node->seenCamera, nullptr);
  EXPECT_FLOAT_EQ(record->getRayOrigin()[0], 11.0f);
  // A translation moves the origin but not the direction, so z stays -2 and keeps its length.
  EXPECT_FLOAT_EQ(record->getRayDirection()[2], -2.0f);
}

TEST_F(Picking, RayPickRefusesAZeroDirection) {
  // A direction of zero length defines no ray, so the call is refused even though no record is
  // given.
  EXPECT_QV_THROW(world->pick(-1, 0, 0, 0, 0, 0, 0, nullptr), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "dx == 0.0F && dy == 0.0F && dz == 0.0F");
}

}  // namespace
