/*
 * Exercises the m3g scene graph: child lists, inherited alpha, cached transforms, alignment,
 * searching, duplication and the dirty marks on render queues. Tests build small trees held by
 * com_Ref, change them through node and group methods, then read results and raw fields such as
 * globalInvalid or inheritedAlpha. Errors arrive as a pending exception that pendingName() reads,
 * not as a C++ throw, so loops over failing cases clear it on every pass. The render mode, state
 * word and list of render queues are static and outlive a single object, so tests that set the
 * render mode put it back to 0.
 */
#include "M3gTest.h"

#include <cmath>
#include <string>

#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_World.h"

namespace {

class NodeTest : public FrameworkTest {};

// Follows firstChild and then nextSibling, so the result is in list order, which is the reverse of
// the order of adding. An empty group gives an empty vector. The pointers hold no references and
// are valid only while something else keeps the nodes alive.
std::vector<m3g_Node*> children(const m3g_Group* group) {
  std::vector<m3g_Node*> list;
  for (m3g_Node* n = group->firstChild; n != nullptr; n = n->nextSibling) list.push_back(n);
  return list;
}

// Where the node's composite transform sends (x, y, z) as a direction.
void direction(m3g_Node* node, float x, float y, float z, float out[3]) {
  m3g_Transform c;
  node->getCompositeTransform(&c);
  // With w at 0 the translation column drops out, leaving only the turn and scale. The composite
  // is the node's own and leaves out its parents.
  float v[4] = {x, y, z, 0};
  c.transform(v);
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

TEST_F(NodeTest, AddedChildrenGoToTheFront) {
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> a(new m3g_Node()), b(new m3g_Node()), c(new m3g_Node());
  group->addChild(a.get());
  group->addChild(b.get());
  group->addChild(c.get());
  EXPECT_EQ(children(group.get()), (std::vector<m3g_Node*>{c.get(), b.get(), a.get()}));
  EXPECT_EQ(a->parent, group.get());
  // One reference belongs to the local com_Ref and the other to the group.
  EXPECT_EQ(a->getRefCount(), 2);
}

TEST_F(NodeTest, RemovingRelinksTheListAndResetsAlpha) {
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> a(new m3g_Node()), b(new m3g_Node()), c(new m3g_Node());
  // Alpha factors are 16.16 fixed point, where 0x10000 is 1.0 and 0x8000 is one half.
  group->setAlphaFactor(0x8000);
  group->addChild(a.get());
  group->addChild(b.get());
  group->addChild(c.get());
  b->setAlphaFactor(0x8000);
  // One half from the group times one half from b gives one quarter, 0x4000.
  EXPECT_EQ(b->inheritedAlpha, 0x4000);
  // The first call fills the cache, the move makes it stale and the second call refreshes it. The
  // cache is therefore valid, with an x translation of 1, just before the removal.
  b->getGlobalTransform(nullptr);
  b->setTranslation(1, 0, 0);
  b->getGlobalTransform(nullptr);
  group->removeChild(b.get());
  EXPECT_EQ(children(group.get()), (std::vector<m3g_Node*>{c.get(), a.get()}));
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->nextSibling, nullptr);
  // Without a parent only b's own factor of one half remains. Keeping 0x4000 would leave the old
  // group's alpha in effect.
  EXPECT_EQ(b->inheritedAlpha, 0x8000);
  EXPECT_EQ(b->getRefCount(), 1);
  // The cache is left as it was.
  EXPECT_EQ(b->globalInvalid, 0);
  EXPECT_EQ(b->getGlobalTransform(nullptr)->m[3], 1.0f);

  com_Ref<m3g_Node> stranger(new m3g_Node());
  // Removing a node that is not a child does nothing. The list is still c, a here, so removing
  // index 0 takes out c and leaves a.
  group->removeChild(stranger.get());
  group->removeChildAt(0);
  EXPECT_EQ(children(group.get()), (std::vector<m3g_Node*>{a.get()}));
  // One child is left, so index 5 is out of range and the call leaves an exception pending.
  group->removeChildAt(5);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
}

TEST_F(NodeTest, AddingNullRaises) {
  com_Ref<m3g_Group> group(new m3g_Group());
  group->addChild(nullptr);
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
  // The refused add must leave the list empty.
  EXPECT_EQ(group->firstChild, nullptr);
}

TEST_F(NodeTest, AlphaIsTheProductDownTheTree) {
  com_Ref<m3g_Group> top(new m3g_Group());
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> leaf(new m3g_Node());
  // This factor is set before any child is attached, so addChild has to hand it down. The group's
  // own factor is set later, with the leaf already attached, so there the setter has to push the
  // product to the leaf: 0.5 * 0.5 = 0x4000.
  top->setAlphaFactor(0x8000);
  top->addChild(group.get());
  group->addChild(leaf.get());
  EXPECT_EQ(group->inheritedAlpha, 0x8000);
  group->setAlphaFactor(0x8000);
  EXPECT_EQ(group->inheritedAlpha, 0x4000);
  EXPECT_EQ(leaf->inheritedAlpha, 0x4000);
}

TEST_F(NodeTest, VisibilityAndPickabilitySwitchAtOneHalf) {
  struct Case {
    int32_t property;
    float value;
    bool rendering;
    bool picking;
  };
  // A value of exactly 0.5 counts as on and 0.49 as off. Each row also names the switch that the
  // property must not touch.
  const Case cases[] = {
      {m3g_VISIBILITY, 0.5f, true, true},
      {m3g_VISIBILITY, 0.49f, false, true},
      {m3g_PICKABILITY, 0.5f, true, true},
      {m3g_PICKABILITY, 0.49f, true, false},
  };
  for (const Case& c : cases) {
    com_Ref<m3g_Node> node(new m3g_Node());
    // Start from the opposite of the expected switch so a change shows.
    const uint8_t both = m3g_Node::RenderingBit | m3g_Node::PickingBit;
    // For visibility 0.49 the node starts with both bits and must lose only the rendering bit. For
    // visibility 0.5 it starts with the picking bit alone and must gain the rendering bit.
    if (c.property == m3g_VISIBILITY)
      node->flags = c.rendering ? m3g_Node::PickingBit : both;
    else
      node->flags = c.picking ? m3g_Node::RenderingBit : both;
    // Starting from 0 shows that the node itself reports the property as handled.
    uint8_t handled = 0;
    node->updateProperty(c.property, &c.value, 1, &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(node->isRenderingEnabled(), c.rendering) << c.property << " " << c.value;
    EXPECT_EQ(node->isPickingEnabled(), c.picking) << c.property << " " << c.value;
  }
}

TEST_F(NodeTest, AnimatedAlphaIsClamped) {
  com_Ref<m3g_Node> node(new m3g_Node());
  uint8_t handled = 0;
  // NaN (an animation of a damaged file) gives 0, as the clamp cannot.
  for (auto [value, expected] : {std::pair{0.25f, 0x4000}, {2.0f, 0x10000}, {-1.0f, 0}, {std::nanf(""), 0}}) {
    // The value is turned into 16.16 after limiting it to 0..1, so 0.25 gives 0.25 * 65536 =
    // 0x4000, 2.0 stops at 0x10000 and -1.0 stops at 0.
    node->updateProperty(m3g_ALPHA, &value, 1, &handled);
    EXPECT_EQ(node->alphaFactor, expected) << value;
  }
}

TEST_F(NodeTest, UnknownPropertyIsReportedUnhandled) {
  com_Ref<m3g_Node> node(new m3g_Node());
  // Starting from 1 shows that updateProperty writes 0 for a property it does not know, rather
  // than leaving the flag alone.
  uint8_t handled = 1;
  const float v = 1.0f;
  node->updateProperty(m3g_INTENSITY, &v, 1, &handled);
  EXPECT_EQ(handled, 0);
}

TEST_F(NodeTest, GlobalTransformIsTheProductFromTheRoot) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Group> middle(new m3g_Group());
  com_Ref<m3g_Node> leaf(new m3g_Node());
  root->addChild(middle.get());
  middle->addChild(leaf.get());
  middle->setTranslation(0, 2, 0);
  middle->setScale(2, 2, 2);
  leaf->setTranslation(1, 0, 0);
  // The leaf's (1, 0, 0) is first scaled by the middle group to (2, 0, 0) and then moved to (2, 2,
  // 0). Elements 3 and 7 of the matrix are the x and y translation.
  const m3g_Transform* g = leaf->getGlobalTransform(nullptr);
  EXPECT_FLOAT_EQ(g->m[3], 2.0f);
  EXPECT_FLOAT_EQ(g->m[7], 2.0f);
  // Relative to the middle group only the leaf's own transform counts.
  leaf->invalidateTransform();
  EXPECT_FLOAT_EQ(leaf->getGlobalTransform(leaf.get())->m[3], 1.0f);
  // A group change reaches the cached children.
  leaf->invalidateTransform();
  leaf->getGlobalTransform(nullptr);
  // The leaf's cache is valid at this point. If the group did not mark the leaf, the next call
  // would return the old y of 2 instead of 5.
  middle->setTranslation(0, 5, 0);
  EXPECT_EQ(leaf->globalInvalid, 1);
  EXPECT_FLOAT_EQ(leaf->getGlobalTransform(nullptr)->m[7], 5.0f);
}

TEST_F(NodeTest, TransformToAnotherNodeMapsItsSpace) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Group> arm(new m3g_Group());
  com_Ref<m3g_Node> hand(new m3g_Node());
  com_Ref<m3g_Node> eye(new m3g_Node());
  root->addChild(arm.get());
  arm->addChild(hand.get());
  root->addChild(eye.get());
  arm->setTranslation(1, 0, 0);
  hand->setTranslation(0, 1, 0);
  eye->setTranslation(0, 0, 5);
  // The eye's move and turn must both be undone. Subtracting (0, 0, 5) from the hand's (1, 1, 0)
  // gives (1, 1, -5), and turning back by 90 degrees sends (x, y) to (y, -x), which gives (1, -1,
  // -5).
  eye->setOrientation(90, 0, 0, 1);
  m3g_Transform t;
  ASSERT_TRUE(hand->getTransformTo(eye.get(), &t));
  // The hand's origin is (1, 1, 0) in the root, (1, -1, -5) seen from the
  // eye rotated by 90 degrees about Z.
  float p[4] = {0, 0, 0, 1};
  t.transform(p);
  EXPECT_NEAR(p[0], 1.0f, 1e-5f);
  EXPECT_NEAR(p[1], -1.0f, 1e-5f);
  EXPECT_NEAR(p[2], -5.0f, 1e-5f);
  EXPECT_EQ(pendingName(), "");
}

TEST_F(NodeTest, TransformToAnotherTreeIsFalseWithNothingPending) {
  com_Ref<m3g_Group> one(new m3g_Group()), other(new m3g_Group());
  com_Ref<m3g_Node> a(new m3g_Node()), b(new m3g_Node());
  one->addChild(a.get());
  other->addChild(b.get());
  m3g_Transform t;
  // Having no common root is an ordinary "no" and raises nothing, as is a null target. Callers can
  // tell this from a target that cannot be inverted, which also returns false but leaves an
  // exception pending.
  EXPECT_FALSE(a->getTransformTo(b.get(), &t));
  EXPECT_FALSE(a->getTransformTo(nullptr, &t));
  EXPECT_EQ(pendingName(), "");
}

TEST_F(NodeTest, TransformToASingularTargetRaises) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Node> a(new m3g_Node()), flat(new m3g_Node());
  root->addChild(a.get());
  root->addChild(flat.get());
  // Going into the target's space needs the inverse of its transform, and a y scale of 0 leaves
  // none.
  flat->setScale(1, 0, 1);
  m3g_Transform t;
  EXPECT_FALSE(a->getTransformTo(flat.get(), &t));
  EXPECT_EQ(pendingName(), "java/lang/ArithmeticException");
}

TEST_F(NodeTest, AlignmentArgumentsAreChecked) {
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> node(new m3g_Node()), n(new m3g_Node());
  group->addChild(node.get());
  group->addChild(n.get());
  struct Case {
    m3g_Node* z;
    int32_t zTarget;
    m3g_Node* y;
    int32_t yTarget;
    bool accepted;
  };
  // One node may not serve both axes with the same target 145, though 144 for both is accepted and
  // so are two different targets. Targets 143 and 149 are out of range even with a null reference.
  // The node itself is refused as a reference for either axis.
  const Case cases[] = {
      {n.get(), 145, n.get(), 145, false},    {n.get(), 144, n.get(), 144, true},
      {n.get(), 145, n.get(), 146, true},     {n.get(), 143, nullptr, 144, false},
      {nullptr, 144, nullptr, 149, false},    {node.get(), 145, nullptr, 144, false},
      {nullptr, 144, node.get(), 146, false},
  };
  for (const Case& c : cases) {
    // A refusal left pending by the previous row would otherwise be counted against this one.
    com_Exception::clear();
    // Puts the node back to null references and target 144, so the checks below can tell that a
    // refused call stored nothing, not even the half of its arguments that was valid.
    node->setAlignment(nullptr, 144, nullptr, 144);
    node->setAlignment(c.z, c.zTarget, c.y, c.yTarget);
    EXPECT_EQ(pendingName().empty(), c.accepted) << c.zTarget << " " << c.yTarget;
    EXPECT_EQ(node->zReference, c.accepted ? c.z : nullptr);
    EXPECT_EQ(node->getAlignmentTarget(m3g_Node::Z_AXIS), c.accepted ? c.zTarget : 144);
    EXPECT_EQ(node->getAlignmentTarget(m3g_Node::Y_AXIS), c.accepted ? c.yTarget : 144);
    EXPECT_TRUE(node->isRenderingEnabled());
  }
}

TEST_F(NodeTest, ZAlignmentPointsAtTheReference) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Node> viewer(new m3g_Node()), target(new m3g_Node());
  root->addChild(viewer.get());
  root->addChild(target.get());
  viewer->setTranslation(1, 0, 0);
  target->setTranslation(1, 5, 0);
  // The target lies at (0, 5, 0) relative to the viewer, so the viewer's Z axis should end up
  // along +Y.
  viewer->setAlignment(target.get(), m3g_Node::ORIGIN, nullptr, m3g_Node::NONE);
  // Align is called on the root although only the viewer has an alignment, so the call has to go
  // down to the children.
  root->align(nullptr);
  float z[3];
  direction(viewer.get(), 0, 0, 1, z);
  // The rotation between two directions is found through 16.16 angles.
  EXPECT_NEAR(z[0], 0.0f, 5e-3f);
  EXPECT_NEAR(z[1], 1.0f, 5e-3f);
  EXPECT_NEAR(z[2], 0.0f, 5e-3f);
  EXPECT_EQ(pendingName(), "");
}

TEST_F(NodeTest, ZAndYAlignmentFollowTheReferenceAxes) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Node> node(new m3g_Node()), reference(new m3g_Node());
  root->addChild(node.get());
  root->addChild(reference.get());
  reference->setOrientation(90, 1, 0, 0);
  // The same reference may serve both axes because the targets differ. Its Z and Y axes are
  // perpendicular, so both can be met at once.
  node->setAlignment(reference.get(), m3g_Node::Z_AXIS, reference.get(), m3g_Node::Y_AXIS);
  node->align(nullptr);
  // The reference's Z axis is -Y in the root and its Y axis is +Z.
  float z[3], y[3];
  direction(node.get(), 0, 0, 1, z);
  direction(node.get(), 0, 1, 0, y);
  EXPECT_NEAR(z[1], -1.0f, 5e-3f);
  EXPECT_NEAR(y[2], 1.0f, 5e-3f);
}

TEST_F(NodeTest, AlignmentWithADescendantOrAnotherTreeRaises) {
  com_Ref<m3g_Group> root(new m3g_Group()), other(new m3g_Group());
  com_Ref<m3g_Group> node(new m3g_Group());
  com_Ref<m3g_Node> inside(new m3g_Node()), outside(new m3g_Node());
  root->addChild(node.get());
  node->addChild(inside.get());
  other->addChild(outside.get());
  // The first reference lies below the node being aligned, and the second shares no root with it.
  // Both must end in the same exception.
  for (m3g_Node* reference : {static_cast<m3g_Node*>(inside.get()), static_cast<m3g_Node*>(outside.get())}) {
    com_Exception::clear();
    node->setOrientation(0, 1, 0, 0);
    node->setAlignment(reference, m3g_Node::ORIGIN, nullptr, m3g_Node::NONE);
    // The offset gives a direction away from the node's Z axis. An align that went ahead would
    // turn the node and move the quaternion's w away from 1.
    inside->setTranslation(0, 3, 0);
    outside->setTranslation(0, 3, 0);
    node->align(nullptr);
    EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
    // A failed align leaves the orientation as it was set above, with no rotation.
    EXPECT_EQ(node->getOrientationQuat().w, 1.0f);
  }
}

TEST_F(NodeTest, AlignmentWithoutAParentUsesTheIdentityAsParentTransform) {
  com_Ref<m3g_Group> top(new m3g_Group());
  com_Ref<m3g_Node> child(new m3g_Node());
  top->addChild(child.get());
  top->setTranslation(0, 0, 7);
  child->setTranslation(5, 0, 0);
  top->setAlignment(nullptr, m3g_Node::ORIGIN, nullptr, m3g_Node::NONE);
  // A null reference in setAlignment means the node passed to align is used, here top's own child.
  // Both positions include top's move of 7 along z, so the difference is (5, 0, 0) and top's Z
  // axis turns to +X.
  top->align(child.get());
  float z[3];
  direction(top.get(), 0, 0, 1, z);
  EXPECT_NEAR(z[0], 1.0f, 5e-3f);
  EXPECT_NEAR(z[2], 0.0f, 5e-3f);
  EXPECT_EQ(pendingName(), "");
}

TEST_F(NodeTest, FindWalksTheTreeDepthFirstThenTheWorldsCamera) {
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> deep(new m3g_Node()), later(new m3g_Node());
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  world->userId = 1;
  deep->userId = 5;
  later->userId = 5;
  camera->userId = 9;
  // Children go to the front, so the group comes before later in the walk even though it is added
  // second. That is why id 5 finds deep, one level down, ahead of later.
  world->addChild(later.get());
  world->addChild(group.get());
  group->addChild(deep.get());
  // The camera is not a child of the world, so only the step to the active camera can find id 9.
  world->setActiveCamera(camera.get());
  com_Ref<m3g_Object3D> found;
  world->find(5, found.slot());
  EXPECT_EQ(found.get(), deep.get());
  world->find(9, found.slot());
  EXPECT_EQ(found.get(), camera.get());
  world->find(1, found.slot());
  EXPECT_EQ(found.get(), world.get());
  world->find(3, found.slot());
  // A search without a match leaves the result empty, although it held the world from the search
  // before.
  EXPECT_FALSE(found);
}

TEST_F(NodeTest, SceneChangesMarkEveryWorldAndRenderRebuildsOnce) {
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_World> other(new m3g_World());
  // Queues are linked newest first, so the world made last is at the head.
  EXPECT_EQ(m3g_RenderQueue::first(), &other->renderQueue);
  EXPECT_TRUE(world->render(nullptr));
  other->render(nullptr);
  EXPECT_EQ(world->renderQueue.dirty, 0);
  EXPECT_EQ(world->renderQueue.rebuildCount, 1);
  // Nothing changed since the last render, so the queue must be reused and the count stays at 1.
  world->render(nullptr);
  EXPECT_EQ(world->renderQueue.rebuildCount, 1);

  // Clears the word so that the SceneChanged bit checked below must come from the steps that
  // follow.
  m3g_RenderState::stateWord = 0;
  com_Ref<m3g_Node> node(new m3g_Node());
  world->addChild(node.get());
  EXPECT_EQ(world->renderQueue.dirty, 1);
  // The node went into one world only, yet the other world's queue is marked too: a scene change
  // marks every queue in the list, not just the one concerned.
  EXPECT_EQ(other->renderQueue.dirty, 1);
  EXPECT_EQ(m3g_RenderState::stateWord & m3g_RenderState::SceneChanged, 1u);
  world->render(nullptr);
  EXPECT_EQ(world->renderQueue.rebuildCount, 2);

  // Only a real change of the rendering switch is a scene change.
  node->setRenderingEnable(true);
  EXPECT_EQ(world->renderQueue.dirty, 0);
  node->setRenderingEnable(false);
  EXPECT_EQ(world->renderQueue.dirty, 1);
  // Clears the mark left by the switch, so that the next one must come from removeChild.
  world->render(nullptr);
  world->removeChild(node.get());
  EXPECT_EQ(world->renderQueue.dirty, 1);

  // Dropping the last reference destroys the world, whose queue must leave the static list.
  // Otherwise the head would point into freed memory.
  other.reset();
  EXPECT_EQ(m3g_RenderQueue::first(), &world->renderQueue);
  EXPECT_EQ(world->renderQueue.next, nullptr);
}

TEST_F(NodeTest, WorldGlobalTransformIsTheIdentityOutsideNodeDrawing) {
  com_Ref<m3g_World> world(new m3g_World());
  world->setTranslation(3, 0, 0);
  EXPECT_TRUE(world->getGlobalTransform(nullptr)->isIdentity());
  // In this mode the same world returns its own composite, so its x translation of 3 shows.
  m3g_RenderState::renderMode = m3g_RenderState::DrawingNode;
  EXPECT_EQ(world->getGlobalTransform(nullptr)->m[3], 3.0f);
  m3g_RenderState::renderMode = 0;
  EXPECT_EQ(world->globalInvalid, 0);
}

// While a node is drawn the world's composite is kept between calls (its
// stamp stays), and every move of the world reaches it, also a move whose
// invalid flag a call outside node drawing has already cleared.
struct WorldMoveCase {
  const char* name;
  // Moves the world (or not) after the first node-drawing call.
  void (*move)(m3g_World*);
  // Whether a call outside node drawing comes between the move and the
  // next node-drawing call.
  bool askedOutsideNodeDrawing;
  // Expected x translation in the second node-drawing call.
  float translationX;
  // Whether the composite must have been rebuilt, seen as a change of globalStamp.
  bool newStamp;
};

class WorldCompositeInNodeDrawing : public NodeTest, public ::testing::WithParamInterface<WorldMoveCase> {};

TEST_P(WorldCompositeInNodeDrawing, FollowsEveryMoveAndOnlyMoves) {
  com_Ref<m3g_World> world(new m3g_World());
  world->setTranslation(3, 0, 0);
  world->setOrientation(90, 0, 0, 1);
  m3g_RenderState::renderMode = m3g_RenderState::DrawingNode;
  const m3g_Transform* first = world->getGlobalTransform(nullptr);
  EXPECT_EQ(first->m[3], 3.0f);
  // An unchanged stamp later on means the kept composite was reused.
  const uint64_t firstStamp = world->globalStamp;
  GetParam().move(world.get());
  if (GetParam().askedOutsideNodeDrawing) {
    // This call returns the identity and clears the invalid flag, so the next node-drawing call
    // cannot learn of the move from that flag alone.
    m3g_RenderState::renderMode = 0;
    EXPECT_TRUE(world->getGlobalTransform(nullptr)->isIdentity());
    m3g_RenderState::renderMode = m3g_RenderState::DrawingNode;
  }
  const m3g_Transform* second = world->getGlobalTransform(nullptr);
  m3g_RenderState::renderMode = 0;
  m3g_Transform expected;
  world->getCompositeTransform(&expected);
  // Compares exactly with a freshly built composite. The x translation alone would miss a stale
  // turn or general matrix, because those rows keep it at 3.
  for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(second->m[k], expected.m[k]) << k;
  EXPECT_EQ(second->m[3], GetParam().translationX);
  EXPECT_EQ(world->globalStamp != firstStamp, GetParam().newStamp);
}

// Each kind of move runs with a call outside node drawing in between, and the still world and the
// plain move also run without one. Only the two still rows expect the old stamp. GoogleTest uses
// the names as test suffixes, so they must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Moves, WorldCompositeInNodeDrawing,
    ::testing::Values(
        WorldMoveCase{"Still", [](m3g_World*) {}, false, 3.0f, false},
        WorldMoveCase{"StillAskedOutside", [](m3g_World*) {}, true, 3.0f, false},
        WorldMoveCase{"Moved", [](m3g_World* w) { w->setTranslation(5, 0, 0); }, false, 5.0f, true},
        WorldMoveCase{"MovedAskedOutside", [](m3g_World* w) { w->setTranslation(5, 0, 0); }, true, 5.0f, true},
        WorldMoveCase{"TurnedAskedOutside", [](m3g_World* w) { w->setOrientation(0, 0, 0, 1); }, true, 3.0f, true},
        WorldMoveCase{"GeneralMatrixAskedOutside",
                      [](m3g_World* w) {
                        // The general matrix is applied before the turn and the translation. A
                        // pure scale therefore changes the upper 3x3 part but leaves the x
                        // translation at 3.
                        m3g_Transform t;
                        t.postScale(2, 2, 2);
                        w->setTransform(t);
                      },
                      true, 3.0f, true}),
    [](const ::testing::TestParamInfo<WorldMoveCase>& info) { return std::string(info.param.name); });

TEST_F(NodeTest, DuplicateKeepsChildOrderAndRemapsEarlierAlignmentTargets) {
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> first(new m3g_Node()), second(new m3g_Node());
  // Second is added first because children go to the front, which makes the list first, second.
  group->addChild(second.get());
  group->addChild(first.get());
  // first comes before second in the walk.
  first->setAlignment(second.get(), m3g_Node::ORIGIN, nullptr, m3g_Node::NONE);
  second->setAlignment(first.get(), m3g_Node::ORIGIN, nullptr, m3g_Node::NONE);
  first->setTranslation(1, 2, 3);
  first->setAlphaFactor(0x4000);
  first->scope = 6;

  com_Ref<m3g_Object3D> copy;
  group->duplicate(copy.slot());
  ASSERT_TRUE(copy);
  auto* groupCopy = static_cast<m3g_Group*>(copy.get());
  const std::vector<m3g_Node*> copied = children(groupCopy);
  ASSERT_EQ(copied.size(), 2u);
  m3g_Node* firstCopy = copied[0];
  m3g_Node* secondCopy = copied[1];
  EXPECT_NE(firstCopy, first.get());
  EXPECT_EQ(firstCopy->translation[2], 3.0f);
  EXPECT_EQ(firstCopy->scope, 6);
  EXPECT_EQ(firstCopy->alphaFactor, 0x4000);
  EXPECT_EQ(firstCopy->parent, groupCopy);
  // A reference to a node later in the walk has no copy yet.
  EXPECT_EQ(firstCopy->zReference, nullptr);
  // First was copied before second, so its copy is already known when second's reference is
  // carried over. The copy then points into the copied tree and not back at the original.
  EXPECT_EQ(secondCopy->zReference, firstCopy);
  // The original still records its copy after the walk has ended, while the duplicate count reads
  // 0 once the outermost call has returned.
  EXPECT_EQ(first->duplicateCopy, firstCopy);
  EXPECT_EQ(m3g_Object3D::getDuplicateCount(), 0);
  EXPECT_EQ(pendingName(), "");
}

TEST_F(NodeTest, DuplicatedWorldHasItsOwnDirtyQueueAndTheCopiedCamera) {
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  com_Ref<m3g_Light> light(new m3g_Light());
  camera->setPerspective(45, 2, 1, 10);
  world->addChild(light.get());
  // The camera is added last and so becomes firstChild, which the check on the copied active
  // camera relies on.
  world->addChild(camera.get());
  world->setActiveCamera(camera.get());
  com_Ref<m3g_Background> backdrop(new m3g_Background());
  world->setBackground(backdrop.get());
  // Leaves the original's queue clean with one rebuild. The copy's dirty mark of 1 and count of 0
  // can then only belong to a queue of its own.
  world->render(nullptr);

  com_Ref<m3g_Object3D> copy;
  world->duplicate(copy.slot());
  ASSERT_TRUE(com_isInstance<m3g_World>(copy.get()));
  auto* worldCopy = static_cast<m3g_World*>(copy.get());
  EXPECT_NE(&worldCopy->renderQueue, &world->renderQueue);
  EXPECT_EQ(worldCopy->renderQueue.dirty, 1);
  EXPECT_EQ(worldCopy->renderQueue.rebuildCount, 0);
  EXPECT_EQ(m3g_RenderQueue::first(), &worldCopy->renderQueue);
  ASSERT_NE(worldCopy->activeCamera, nullptr);
  EXPECT_NE(worldCopy->activeCamera, camera.get());
  // The active camera is remapped to the copied child. Keeping the original's pointer would have
  // the copy look through a camera in another tree.
  EXPECT_EQ(worldCopy->activeCamera, worldCopy->firstChild);
  EXPECT_EQ(worldCopy->activeCamera->projectionType, m3g_Camera::PERSPECTIVE);
  // The background is shared with the original, not duplicated.
  EXPECT_EQ(worldCopy->background, backdrop.get());
  EXPECT_EQ(worldCopy->getClassBits(), 134);
}

TEST_F(NodeTest, CameraOutsideTheWorldIsNotCarriedIntoTheCopy) {
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  // The camera is active but not a child, so the walk over the children makes no copy of it. The
  // copied world ends up with no active camera rather than sharing this one.
  world->setActiveCamera(camera.get());
  com_Ref<m3g_Object3D> copy;
  world->duplicate(copy.slot());
  ASSERT_TRUE(copy);
  EXPECT_EQ(static_cast<m3g_World*>(copy.get())->activeCamera, nullptr);
}

TEST_F(NodeTest, EarlierPendingExceptionDoesNotStopADuplicate) {
  com_Ref<m3g_Group> group(new m3g_Group());
  for (int i = 0; i < 3; ++i) {
    com_Ref<m3g_Node> child(new m3g_Node());
    child->userId = i;
    group->addChild(child.get());
  }
  // Raised before the copy starts. A duplicate that took any pending exception for its own failure
  // would stop early, and three children make a partial copy visible.
  com_Exception::raise(com_Exception::IOException);
  com_Ref<m3g_Object3D> copy;
  group->duplicate(copy.slot());
  ASSERT_TRUE(copy);
  const std::vector<m3g_Node*> copied = children(static_cast<m3g_Group*>(copy.get()));
  ASSERT_EQ(copied.size(), 3u);
  // Ids 0, 1, 2 were added in that order, so the list and its copy read 2, 1, 0.
  EXPECT_EQ(copied[0]->userId, 2);
  EXPECT_EQ(copied[2]->userId, 0);
  EXPECT_EQ(pendingName(), "java/io/IOException");
}

TEST_F(NodeTest, ChildrenOutlivingTheirGroupForgetIt) {
  com_Ref<m3g_Node> survivor(new m3g_Node());
  {
    com_Ref<m3g_Group> group(new m3g_Group());
    // Only the group holds these nodes, so they are freed along with it. A release that recursed
    // from sibling to sibling would go 10000 calls deep.
    for (int i = 0; i < 10000; ++i) {
      com_Ref<m3g_Node> n(new m3g_Node());
      group->addChild(n.get());
    }
    group->addChild(survivor.get());
  }
  // The outer com_Ref keeps this node alive. Without the reset, parent would point at the freed
  // group and nextSibling at a freed node.
  EXPECT_EQ(survivor->parent, nullptr);
  EXPECT_EQ(survivor->nextSibling, nullptr);
  EXPECT_EQ(survivor->getRefCount(), 1);
}

TEST_F(NodeTest, PickabilityAndTreeQueries) {
  com_Ref<m3g_Group> root(new m3g_Group()), middle(new m3g_Group());
  com_Ref<m3g_Node> leaf(new m3g_Node());
  root->addChild(middle.get());
  middle->addChild(leaf.get());
  // Depth counts the steps up to the root, so the root itself is at 0.
  EXPECT_EQ(leaf->getDepth(), 2);
  EXPECT_EQ(leaf->getRoot(), root.get());
  EXPECT_TRUE(leaf->isDescendantOf(root.get()));
  EXPECT_FALSE(root->isDescendantOf(leaf.get()));
  EXPECT_TRUE(leaf->isPickableUpTo(root.get()));
  root->flags &= static_cast<uint8_t>(~m3g_Node::PickingBit);
  EXPECT_FALSE(leaf->isPickableUpTo(root.get()));
  // The check includes the node it ends at, which is why the root's cleared bit matters above.
  // Here it stops at middle and never looks at the root.
  EXPECT_TRUE(leaf->isPickableUpTo(middle.get()));
}

// A move of a holder of children, made as each class that holds some is
// made (a copy is built by another constructor), marks the child whose
// global transform was cached before it. A group's move then lifts the
// child; a world's does not (its children compose as below the identity
// while no single node is drawn).
struct MovedHolder {
  const char* name;
  // Builds a new holder for each test. A null result is caught by the test before it is used.
  com_Ref<m3g_Group> (*make)();
  // Expected y translation of the leaf after the holder moves up by 3.
  float lift;
};

// The returned com_Ref is made while the local one still holds the copy, so the object never loses
// its last reference in between. A duplicate that yields nothing gives an empty result.
com_Ref<m3g_Group> copyOf(m3g_Group* group) {
  com_Ref<m3g_Object3D> copy;
  group->duplicate(copy.slot());
  return com_Ref<m3g_Group>(static_cast<m3g_Group*>(copy.get()));
}

// Holds functions instead of nodes, so no scene object is made during static initialization. In
// the copy rows the temporary source lives until copyOf has returned, and the copy then outlives
// it.
const MovedHolder movedHolders[] = {
    {"Group", [] { return com_Ref<m3g_Group>(new m3g_Group()); }, 3.0f},
    {"World", [] { return com_Ref<m3g_Group>(new m3g_World()); }, 0.0f},
    {"GroupCopy", [] { return copyOf(com_Ref<m3g_Group>(new m3g_Group()).get()); }, 3.0f},
    {"WorldCopy", [] { return copyOf(com_Ref<m3g_Group>(new m3g_World()).get()); }, 0.0f},
};

class MovedHolderTest : public NodeTest, public ::testing::WithParamInterface<MovedHolder> {};

TEST_P(MovedHolderTest, MarksTheChildrenItHolds) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Group> holder = GetParam().make();
  ASSERT_TRUE(holder);
  com_Ref<m3g_Node> leaf(new m3g_Node());
  root->addChild(holder.get());
  holder->addChild(leaf.get());
  leaf->setTranslation(1, 0, 0);
  // Fills the leaf's cache before the move. Without a valid cache the invalid flag checked below
  // would prove nothing.
  EXPECT_FLOAT_EQ(leaf->getGlobalTransform(nullptr)->m[7], 0.0f);
  holder->setTranslation(0, 3, 0);
  // The mark is expected for worlds too, even though the value read next does not change for them.
  EXPECT_EQ(leaf->globalInvalid, 1);
  EXPECT_FLOAT_EQ(leaf->getGlobalTransform(nullptr)->m[7], GetParam().lift);
}

INSTANTIATE_TEST_SUITE_P(Table, MovedHolderTest, ::testing::ValuesIn(movedHolders),
                         [](const ::testing::TestParamInfo<MovedHolder>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
