/*
 * Checks the scene helpers of ap_UtilsM3G on small trees built by hand, where user ids, scopes,
 * appearances and vertices are chosen so that each expected result can be worked out on paper. The
 * helpers at the top make groups, meshes, animation tracks and vertex buffers; each test links
 * them with addChild or adopt, calls one or two helpers and reads the nodes back. Results come
 * back through slot() of a com_Ref, through plain out parameters or as changes in the tree itself.
 * Several tests reuse one out variable on purpose, so that a failed call can be seen to clear it
 * or leave it alone.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "ap_GameObjectsWalker.h"
#include "ap_Types.h"
#include "ap_UtilsM3G.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_AnimationController.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_KeyframeSequence.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"
#include "m3g/m3g_World.h"

namespace {

class SceneUtilsTest : public FrameworkTest {};

// The default scope -1 has all bits set, so such a group overlaps every nonzero scope mask; tests
// about scopes pass their own value.
com_Ref<m3g_Group> groupWithId(int32_t id, int32_t scope = -1) {
  com_Ref<m3g_Group> group(new m3g_Group());
  group->userId = id;
  group->scope = scope;
  return group;
}

// A mesh with one submesh slot (no index buffer) and `look` as appearance 0.
com_Ref<m3g_Mesh> meshWithId(int32_t id, int32_t scope = -1, m3g_Appearance* look = nullptr,
                             m3g_VertexBuffer* buffer = nullptr) {
  // The slot holds a null index buffer, since these tests look at vertices, appearances and node
  // state but never at triangles. look and buffer may be null as well, which gives the bare meshes
  // that the colour and bounding box tests need.
  m3g_IndexBuffer* const none[1] = {nullptr};
  m3g_Appearance* const looks[1] = {look};
  com_Ref<m3g_Mesh> mesh(new m3g_Mesh(buffer, none, 1, looks, 1));
  mesh->userId = id;
  mesh->scope = scope;
  return mesh;
}

// addChild puts a child first: `children` end up in the list in the order
// given.
void adopt(m3g_Group* group, std::initializer_list<m3g_Node*> children) {
  // Walks the list backwards: for {2, 5, 6} it adds 6, then 5, then 2, and as each goes to the
  // front the list reads 2, 5, 6.
  for (auto it = std::rbegin(children); it != std::rend(children); ++it) group->addChild(*it);
}

// Visits in order and answers per user id.
class RecordingWalker : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<RecordingWalker, mid_Object, ap_GameObjectsWalker>("RecordingWalker");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void begin() override {}
  int32_t visitNode(m3g_Node* node) override {
    visited.push_back(node->userId);
    // The node is recorded before the answer is given, so a node that stops the walk or skips its
    // children still appears in visited. With answerFor at -1 no id of the test tree matches and
    // each node answers Continue.
    return node->userId == answerFor ? answer : Continue;
  }
  int32_t visitObject(ap_GameObject*) override { return Continue; }
  std::vector<int32_t> visited;
  int32_t answerFor = -1;
  int32_t answer = Continue;
};

// One row of the walk table: the node with id answerFor gives answer, the others give Continue.
// ranOut is the expected return value of walk, true when the tree was used up and false when an
// answer ended the walk early.
struct WalkCase {
  const char* name;
  int32_t answerFor;
  int32_t answer;
  bool ranOut;
  std::vector<int32_t> visited;
};

class WalkTest : public FrameworkTest, public ::testing::WithParamInterface<WalkCase> {};

// 1 { 2 { 3, 4 }, 5, 6 { 7 } }: groups 1, 2, 6; meshes 3, 4, 5, 7.
TEST_P(WalkTest, VisitsParentsFirstAndObeysTheAnswers) {
  auto root = groupWithId(1);
  auto two = groupWithId(2);
  auto six = groupWithId(6);
  auto three = meshWithId(3), four = meshWithId(4), five = meshWithId(5), seven = meshWithId(7);
  adopt(two.get(), {three.get(), four.get()});
  adopt(six.get(), {seven.get()});
  adopt(root.get(), {two.get(), five.get(), six.get()});
  // The walker is an object with a class of its own and is held by a com_Ref like the nodes;
  // visited can therefore still be read after the walk.
  com_Ref<RecordingWalker> walker(new RecordingWalker());
  walker->answerFor = GetParam().answerFor;
  walker->answer = GetParam().answer;
  EXPECT_EQ(ap_UtilsM3G::walk(root.get(), walker.get()), GetParam().ranOut);
  EXPECT_EQ(walker->visited, GetParam().visited);
}

// Answer 1 ends the walk and answer 2 leaves out the children of that node. SkipTwo loses 3 and 4
// but goes on with the siblings 5 and 6; on mesh 3 the same answer changes nothing, as there is
// nothing below it. Answer 7 has no meaning of its own and acts like going on. The lambda takes
// the test names from the rows, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Table, WalkTest,
                         ::testing::Values(WalkCase{"All", -1, 0, true, {1, 2, 3, 4, 5, 6, 7}},
                                           WalkCase{"SkipTwo", 2, 2, true, {1, 2, 5, 6, 7}},
                                           WalkCase{"SkipAMesh", 3, 2, true, {1, 2, 3, 4, 5, 6, 7}},
                                           WalkCase{"StopAtFour", 4, 1, false, {1, 2, 3, 4}},
                                           WalkCase{"StopAtTheRoot", 1, 1, false, {1}},
                                           WalkCase{"OtherAnswersGoOn", 2, 7, true, {1, 2, 3, 4, 5, 6, 7}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Old group scopes are replaced, not merged in. Mesh b gives inner 4 in place of -1, the childless
// group drops from 8 to 0, and root becomes 1 | 4 | 0 = 5, which is also the return value.
TEST_F(SceneUtilsTest, GroupScopesAreTheUnionOfTheirMeshes) {
  auto root = groupWithId(1, 0);
  auto inner = groupWithId(2, -1);
  auto empty = groupWithId(3, 8);
  auto camera = com_Ref<m3g_Camera>(new m3g_Camera());
  // Bit 16 belongs to no mesh. If cameras counted, inner would end at 20 and root at 21.
  camera->scope = 16;
  auto a = meshWithId(4, 1), b = meshWithId(5, 4);
  root->addChild(a.get());
  root->addChild(inner.get());
  root->addChild(empty.get());
  inner->addChild(b.get());
  inner->addChild(camera.get());
  EXPECT_EQ(ap_UtilsM3G::updateGroupScope(root.get()), 5);
  EXPECT_EQ(root->scope, 5);
  EXPECT_EQ(inner->scope, 4);
  EXPECT_EQ(empty->scope, 0);
  EXPECT_EQ(camera->scope, 16);
}

// A mesh counts as named when its user id is not 0, so 9 and 10 are hidden at both depths and 0
// stays. The groups have nonzero ids too, yet keep their rendering flag: switching off a group
// would hide the unnamed mesh below it as well.
TEST_F(SceneUtilsTest, NamedMeshesAreHiddenAndEverythingElseStays) {
  auto root = groupWithId(7);
  auto inner = groupWithId(8);
  auto named = meshWithId(9), unnamed = meshWithId(0), deep = meshWithId(10);
  root->addChild(named.get());
  root->addChild(unnamed.get());
  root->addChild(inner.get());
  inner->addChild(deep.get());
  ap_UtilsM3G::hideNamedMeshes(root.get());
  EXPECT_FALSE(named->isRenderingEnabled());
  EXPECT_FALSE(deep->isRenderingEnabled());
  EXPECT_TRUE(unnamed->isRenderingEnabled());
  EXPECT_TRUE(root->isRenderingEnabled());
  EXPECT_TRUE(inner->isRenderingEnabled());
}

TEST_F(SceneUtilsTest, ColoursReachEveryVertexBufferWidenedTo16Bits) {
  com_Ref<m3g_VertexBuffer> first(new m3g_VertexBuffer());
  com_Ref<m3g_VertexBuffer> second(new m3g_VertexBuffer());
  auto root = groupWithId(1);
  auto inner = groupWithId(2);
  auto a = meshWithId(3, -1, nullptr, first.get()), b = meshWithId(4, -1, nullptr, second.get());
  // This mesh has no vertex buffer, so setColor has to step over it instead of writing through
  // null.
  auto bare = meshWithId(5);
  root->addChild(a.get());
  root->addChild(inner.get());
  inner->addChild(b.get());
  inner->addChild(bare.get());
  // The colour is packed as alpha, red, green, blue from the top byte down, while defaultColor is
  // ordered red, green, blue, alpha. Multiplying a byte by 257 repeats it in both halves of 16
  // bits: 0x40 becomes 0x4040 and 255 becomes 65535, so full intensity stays full. The cast is
  // there because the value does not fit a positive int32_t.
  ap_UtilsM3G::setColor(root.get(), static_cast<int32_t>(0x80FF4001u));
  for (const m3g_VertexBuffer* buffer : {first.get(), second.get()}) {
    EXPECT_EQ(buffer->defaultColor[0], 255 * 257);
    EXPECT_EQ(buffer->defaultColor[1], 0x40 * 257);
    EXPECT_EQ(buffer->defaultColor[2], 1 * 257);
    EXPECT_EQ(buffer->defaultColor[3], 0x80 * 257);
  }
}

// root (scope 3) { g (scope 2) { m2 (scope 2, A) }, h (scope 1) { m3 (scope
// 2, C) }, m1 (scope 1, B) }.
TEST_F(SceneUtilsTest, AppearancesAreFoundAndSetWithinTheScopeMask) {
  com_Ref<m3g_Appearance> a(new m3g_Appearance()), b(new m3g_Appearance()), c(new m3g_Appearance());
  com_Ref<m3g_Appearance> replacement(new m3g_Appearance());
  auto root = groupWithId(1, 3);
  auto g = groupWithId(2, 2);
  auto h = groupWithId(3, 1);
  auto m2 = meshWithId(4, 2, a.get()), m3 = meshWithId(5, 2, c.get()), m1 = meshWithId(6, 1, b.get());
  adopt(root.get(), {g.get(), h.get(), m1.get()});
  adopt(g.get(), {m2.get()});
  adopt(h.get(), {m3.get()});
  com_Ref<m3g_Appearance> found;
  ap_UtilsM3G::findAppearance(found.slot(), root.get(), 1);
  EXPECT_EQ(found.get(), b.get()) << "g is not entered, h is but m3 is out of scope 1";
  // Mask 2 overlaps root (3) and g (2), so the search goes down into g and finds m2 before it gets
  // to the later children.
  ap_UtilsM3G::findAppearance(found.slot(), root.get(), 2);
  EXPECT_EQ(found.get(), a.get());
  // Root has scope 3 and 3 & 4 is 0, so the search ends at the start node. found still held A from
  // the call before; that it is empty now shows that a search without a result clears the slot.
  ap_UtilsM3G::findAppearance(found.slot(), root.get(), 4);
  EXPECT_FALSE(found);
  ap_UtilsM3G::findAppearance(found.slot(), h.get(), 2);
  EXPECT_FALSE(found) << "a group outside the mask is not entered";

  // Only m2 can be reached with mask 2. m3 has a fitting scope, but its parent h (1) is not
  // entered, and m1 (1) fails the mask itself.
  ap_UtilsM3G::setAppearance(root.get(), replacement.get(), 2);
  EXPECT_EQ(m2->getAppearance(0), replacement.get());
  EXPECT_EQ(m3->getAppearance(0), c.get());
  EXPECT_EQ(m1->getAppearance(0), b.get());
  EXPECT_EQ(pendingName(), "");
}

TEST_F(SceneUtilsTest, AMissingCompositingModeIsMadeOnceAndThenFound) {
  com_Ref<m3g_Appearance> look(new m3g_Appearance());
  auto mesh = meshWithId(1, 1, look.get());
  com_Ref<m3g_CompositingMode> first, second;
  ap_UtilsM3G::findCompositingMode(first.slot(), mesh.get(), 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(look->compositingMode, first.get());
  // The mode that was made has the blending of a freshly constructed one, so adding it leaves this
  // setting at its default.
  EXPECT_EQ(first->getBlending(), m3g_CompositingMode().getBlending());
  ap_UtilsM3G::findCompositingMode(second.slot(), mesh.get(), 1);
  EXPECT_EQ(second.get(), first.get());
  // The mesh has scope 1, so mask 2 misses it: nothing is found, nothing is made, and the
  // reference left from the call before is cleared.
  ap_UtilsM3G::findCompositingMode(second.slot(), mesh.get(), 2);
  EXPECT_FALSE(second);
}

TEST_F(SceneUtilsTest, CheckedCastsYieldNullAndRaiseOnTheWrongClass) {
  auto group = groupWithId(1);
  auto mesh = meshWithId(2);
  com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
  com_Ref<m3g_Group> asGroup;
  com_Ref<m3g_Mesh> asMesh;
  com_Ref<m3g_CompositingMode> asMode;
  castNodeToGroup(asGroup.slot(), group.get());
  castNodeToMesh(asMesh.slot(), mesh.get());
  castObject3DToCompositingMode(asMode.slot(), mode.get());
  EXPECT_EQ(asGroup.get(), group.get());
  EXPECT_EQ(asMesh.get(), mesh.get());
  EXPECT_EQ(asMode.get(), mode.get());
  // Null is a legal input: it yields null and raises nothing. asGroup held a group until here, so
  // the slot is seen to be overwritten.
  castNodeToGroup(asGroup.slot(), nullptr);
  EXPECT_FALSE(asGroup);
  EXPECT_EQ(pendingName(), "");
  // On the wrong class the slot becomes null and the exception is left pending rather than thrown
  // in C++, so callers must look at the pending state to tell this from a null input.
  castNodeToMesh(asMesh.slot(), group.get());
  EXPECT_FALSE(asMesh);
  EXPECT_EQ(pendingName(), "java/lang/ClassCastException");
  castNodeToGroup(asGroup.slot(), mesh.get());
  EXPECT_FALSE(asGroup);
  EXPECT_EQ(pendingName(), "java/lang/ClassCastException");
  castObject3DToCompositingMode(asMode.slot(), mesh.get());
  EXPECT_FALSE(asMode);
  EXPECT_EQ(pendingName(), "java/lang/ClassCastException");
}

// Builds a one-component alpha track with a keyframe at each of the given times. first and last
// are indexes into times, not times, and bound the keyframes that count as valid. The value is 1
// throughout because the tests read only the times.
com_Ref<m3g_AnimationTrack> trackOf(int32_t referenceTime, std::vector<int32_t> times, int32_t first, int32_t last) {
  com_Ref<m3g_KeyframeSequence> sequence;
  m3g_KeyframeSequence::create(static_cast<int32_t>(times.size()), 1, m3g_KeyframeSequence::LINEAR, sequence.slot());
  for (std::size_t i = 0; i < times.size(); ++i) {
    const float value = 1.0f;
    sequence->setKeyframe(static_cast<int32_t>(i), times[i], &value, 1);
  }
  // As the loader writes them.
  sequence->validFirst = static_cast<uint16_t>(first);
  sequence->validLast = static_cast<uint16_t>(last);
  com_Ref<m3g_AnimationController> controller(new m3g_AnimationController());
  // Ties sequence time 0 to world time referenceTime, so a keyframe at t falls at referenceTime +
  // t.
  controller->setPosition(0.0f, referenceTime);
  com_Ref<m3g_AnimationTrack> track;
  m3g_AnimationTrack::create(sequence.get(), m3g_ALPHA, track.slot());
  track->setController(controller.get());
  return track;
}

TEST_F(SceneUtilsTest, TransformationsCopyWithTheirTracksAndResetDropsTheFirstTrack) {
  auto source = groupWithId(1);
  source->setTranslation(1, 2, 3);
  source->setOrientation(90, 0, 0, 1);
  source->setScale(2, 3, 4);
  m3g_Transform general;
  general.m[3] = 5;
  // Writing m directly does not update the flag, so it is dropped by hand; otherwise the matrix
  // could still be taken for the identity.
  general.identity = 0;
  source->setTransform(general);
  auto first = trackOf(0, {0, 10}, 0, 1);
  auto second = trackOf(0, {0, 20}, 0, 1);
  source->addAnimationTrack(first.get());
  source->addAnimationTrack(second.get());
  auto target = meshWithId(2);
  ap_UtilsM3G::copyTransformation(source.get(), target.get());
  // The composite matrix combines translation, orientation, scale and general transform, so one
  // comparison covers all four parts. The tolerance allows for rounding in the rotation.
  float s[16], t[16];
  source->getCompositeTransform(s);
  target->getCompositeTransform(t);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(t[i], s[i], 1e-5f) << i;
  ASSERT_EQ(target->getAnimationTrackCount(), 2);
  com_Ref<m3g_AnimationTrack> kept;
  target->getAnimationTrack(0, kept.slot());
  // The same track object is shared by both nodes; it is not cloned.
  EXPECT_EQ(kept.get(), first.get());

  ap_UtilsM3G::resetTransformation(target.get());
  target->getCompositeTransform(t);
  // Indexes 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix, so this is the exact identity.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  // One call removes one track: the second moves up to index 0 and stays on the node.
  ASSERT_EQ(target->getAnimationTrackCount(), 1);
  target->getAnimationTrack(0, kept.slot());
  EXPECT_EQ(kept.get(), second.get());
  EXPECT_EQ(pendingName(), "");
}

// xyz holds three numbers for each vertex, stored as 2-byte components. A real position is the
// stored number times scale plus the bias of its axis.
com_Ref<m3g_VertexBuffer> bufferOf(const std::vector<int16_t>& xyz, float scale, const float bias[3]) {
  com_Ref<m3g_VertexBuffer> buffer(new m3g_VertexBuffer());
  const int32_t count = static_cast<int32_t>(xyz.size() / 3);
  com_Ref<m3g_VertexArray> positions(new m3g_VertexArray(count, 3, 2));
  positions->set(0, count, xyz.data());
  buffer->setPositions(positions.get(), scale, bias);
  return buffer;
}

TEST_F(SceneUtilsTest, BoundingBoxesTakeScaleAndBiasAndEmptyMeshesKeepTheStart) {
  const float bias[3] = {10, 20, 30};
  auto buffer = bufferOf({1, 2, 3, -4, 5, 6, 0, -2, 9}, 0.5f, bias);
  auto mesh = meshWithId(1, -1, nullptr, buffer.get());
  float min[4], max[4];
  ASSERT_TRUE(ap_UtilsM3G::getBoundingBox(mesh.get(), min, max));
  // For x the stored numbers are 1, -4 and 0, so the box runs from -4 * 0.5 + 10 = 8 to 1 * 0.5 +
  // 10 = 10.5. The fourth component is 1, which makes both corners points that a matrix can
  // transform.
  const float expectedMin[4] = {8, 19, 31.5f, 1}, expectedMax[4] = {10.5f, 22.5f, 34.5f, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(min[i], expectedMin[i]) << i;
    EXPECT_FLOAT_EQ(max[i], expectedMax[i]) << i;
  }
  // Two ways to have no vertices: no vertex buffer at all, and a buffer without positions. min and
  // max are written even then, with the largest float and its negative, the start values that a
  // first vertex would replace.
  for (auto& empty :
       {meshWithId(2), meshWithId(3, -1, nullptr, com_Ref<m3g_VertexBuffer>(new m3g_VertexBuffer()).get())}) {
    EXPECT_FALSE(ap_UtilsM3G::getBoundingBox(empty.get(), min, max));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(min[i], 3.4028235e38f);
      EXPECT_EQ(max[i], -3.4028235e38f);
    }
  }
}

// A parallel camera 4 high and 2 wide maps x by 1 and y by 0.5.
TEST_F(SceneUtilsTest, ScreenRectanglesSpanTheProjectedBoxCorners) {
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setParallel(4.0f, 0.5f, -10.0f, 10.0f);
  world->addChild(camera.get());
  const float bias[3] = {0, 0, 0};
  auto buffer = bufferOf({-1, 3, 0, 0, -1, 1}, 0.25f, bias);
  auto mesh = meshWithId(1, -1, nullptr, buffer.get());
  // getNormalizedRect is given no transforms, so camera and mesh must hang in the same world and
  // be placed by their own node transforms.
  world->addChild(mesh.get());
  mesh->setTranslation(0.5f, 0, 0);
  ap_RectF rect;
  ASSERT_TRUE(ap_UtilsM3G::getNormalizedRect(camera.get(), mesh.get(), &rect));
  // Box x -0.25..0 moved by 0.5; y -0.25..0.75 halved.
  EXPECT_NEAR(rect.left, 0.25f, 1e-5f);
  EXPECT_NEAR(rect.width, 0.25f, 1e-5f);
  // top is the smaller y of the projected box, so y is not flipped: -0.25 / 2 = -0.125, and the
  // height is (0.75 + 0.25) / 2 = 0.5.
  EXPECT_NEAR(rect.top, -0.125f, 1e-5f);
  EXPECT_NEAR(rect.height, 0.5f, 1e-5f);

  // The camera matrix's inverse comes first: a camera 1 to the right moves
  // the picture 1 to the left; the transform places the box.
  m3g_Transform cameraPlace, objectPlace;
  cameraPlace.postTranslate(1, 0, 0);
  objectPlace.postTranslate(0, 2, 0);
  // Only the two matrices passed in place things here; the mesh's own shift of 0.5 plays no part.
  // x runs from -0.25 - 1 = -1.25 to -1, and y starts at (-0.25 + 2) / 2 = 0.875.
  ASSERT_TRUE(ap_UtilsM3G::getScreenRect(camera.get(), &cameraPlace, mesh.get(), &objectPlace, &rect));
  EXPECT_NEAR(rect.left, -1.25f, 1e-5f);
  EXPECT_NEAR(rect.width, 0.25f, 1e-5f);
  EXPECT_NEAR(rect.top, 0.875f, 1e-5f);
  EXPECT_NEAR(rect.height, 0.5f, 1e-5f);

  const ap_RectF untouched{7, 8, 9, 10};
  rect = untouched;
  auto empty = meshWithId(2);
  world->addChild(empty.get());
  EXPECT_FALSE(ap_UtilsM3G::getNormalizedRect(camera.get(), empty.get(), &rect));
  // The world contains a mesh with vertices, but it is not a mesh itself and gives no rectangle.
  // Both failures leave rect as it was.
  EXPECT_FALSE(ap_UtilsM3G::getScreenRect(camera.get(), &cameraPlace, world.get(), &objectPlace, &rect));
  EXPECT_EQ(rect.left, 7);
  EXPECT_EQ(rect.height, 10);
}

TEST_F(SceneUtilsTest, AnimationRangesWidenByTheValidKeyframesOfTheSubtree) {
  auto root = groupWithId(1);
  auto child = groupWithId(2);
  root->addChild(child.get());
  // Valid keyframes 1 and 2 of the root's track at world time 1000.
  auto rootTrack = trackOf(1000, {100, 200, 400, 800}, 1, 2);
  // Only keyframe 0 is valid, so this track adds the single world time -50 + 100 = 50; the
  // keyframe at 300 must not count.
  auto childTrack = trackOf(-50, {100, 300}, 0, 0);
  root->addAnimationTrack(rootTrack.get());
  child->addAnimationTrack(childTrack.get());
  ap_IntRange range;
  // The range is only ever widened, so it starts at a time inside the expected result. Keyframes
  // 200 and 400 at reference 1000 stretch it to 1200 and 1400, while the child's 50 is not taken,
  // as getAnimRanges looks at the one node.
  range.min = range.max = 1300;
  ap_UtilsM3G::getAnimRanges(root.get(), &range);
  EXPECT_EQ(range.min, 1200);
  EXPECT_EQ(range.max, 1400);
  // Set back first, or the values of the call before would hide what this one adds.
  // collectAnimRanges also goes down to the child and so reaches 50.
  range.min = range.max = 1300;
  ap_UtilsM3G::collectAnimRanges(root.get(), &range);
  EXPECT_EQ(range.min, 50);
  EXPECT_EQ(range.max, 1400);
  // A track without a controller has no world time and is passed over.
  childTrack->setController(nullptr);
  range.min = range.max = 1300;
  ap_UtilsM3G::collectAnimRanges(root.get(), &range);
  EXPECT_EQ(range.min, 1200);
}

}  // namespace
