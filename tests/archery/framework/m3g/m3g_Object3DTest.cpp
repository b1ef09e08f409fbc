/*
 * Exercises, mostly through plain nodes, what m3g_Object3D gives its subclasses: a sorted
 * animation track list, a search by user id, duplication and class records. The tests build
 * sequences and tracks with the fixture's helpers, hand them to a node and read the list back
 * through the two helpers below. A refused call leaves a pending exception, which pendingName()
 * reads; an empty string means there is none. Reference counts serve as evidence of who holds a
 * track, so the tests' own references have to be counted in.
 */
#include "M3gTest.h"

#include "m3g/m3g_Group.h"
#include "m3g/m3g_Node.h"

namespace {

class Object3DTest : public FrameworkTest {};

// Gives -1 when no track is handed back, so a failed lookup shows up as a wrong property in the
// comparison and not as a null dereference.
int32_t propertyAt(m3g_Object3D* object, int32_t index) {
  com_Ref<m3g_AnimationTrack> track;
  object->getAnimationTrack(index, track.slot());
  return track ? track->getTargetProperty() : -1;
}

// The local reference is gone on return, so the pointer serves to compare identity and stays valid
// only while the list or the test still holds the track.
m3g_AnimationTrack* trackAt(m3g_Object3D* object, int32_t index) {
  com_Ref<m3g_AnimationTrack> track;
  object->getAnimationTrack(index, track.slot());
  return track.get();
}

TEST_F(Object3DTest, TracksAreSortedByPropertyAndKeepTheirOrderWithinOne) {
  auto position = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 100, {{0, 0, 0, 0}});
  auto rotation = makeSequence(m3g_KeyframeSequence::SLERP, 4, 100, {{0, 0, 0, 0, 1}});
  auto first = makeTrack(position.get(), m3g_TRANSLATION);
  auto orientation = makeTrack(rotation.get(), m3g_ORIENTATION);
  auto second = makeTrack(position.get(), m3g_TRANSLATION);
  com_Ref<m3g_Node> node(new m3g_Node());
  node->addAnimationTrack(first.get());
  node->addAnimationTrack(orientation.get());
  node->addAnimationTrack(second.get());
  ASSERT_EQ(node->getAnimationTrackCount(), 3);
  // Orientation was added between the two translations yet sorts ahead of both, while the
  // translations stay in the order they were added.
  EXPECT_EQ(trackAt(node.get(), 0), orientation.get());
  EXPECT_EQ(trackAt(node.get(), 1), first.get());
  EXPECT_EQ(trackAt(node.get(), 2), second.get());
  EXPECT_EQ(pendingName(), "");
}

TEST_F(Object3DTest, SamePropertyWithAnotherComponentCountIsRefused) {
  auto three = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 100, {{0, 0, 0, 0}});
  auto one = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 100, {{0, 0}});
  auto accepted = makeTrack(three.get(), m3g_TRANSLATION);
  auto refused = makeTrack(one.get(), m3g_TRANSLATION);
  com_Ref<m3g_Node> node(new m3g_Node());
  node->addAnimationTrack(accepted.get());
  // The property already has a three-component track, so a one-component track for it is turned
  // away and the list stays as it was.
  node->addAnimationTrack(refused.get());
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  ASSERT_EQ(node->getAnimationTrackCount(), 1);
  EXPECT_EQ(trackAt(node.get(), 0), accepted.get());
  // The one reference left is the test's own, so the refused track was not kept.
  EXPECT_EQ(refused->getRefCount(), 1);
}

TEST_F(Object3DTest, SetAnimationTracksSortsAndStopsAtAConflict) {
  auto three = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 100, {{0, 0, 0, 0}});
  auto one = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 100, {{0, 0}});
  auto translation = makeTrack(three.get(), m3g_TRANSLATION);
  auto alpha = makeTrack(one.get(), m3g_ALPHA);
  auto scale = makeTrack(three.get(), m3g_SCALE);
  com_Ref<m3g_Node> node(new m3g_Node());
  m3g_AnimationTrack* sorted[] = {translation.get(), alpha.get(), scale.get()};
  node->setAnimationTracks(sorted, 3);
  ASSERT_EQ(node->getAnimationTrackCount(), 3);
  EXPECT_EQ(propertyAt(node.get(), 0), m3g_ALPHA);
  EXPECT_EQ(propertyAt(node.get(), 1), m3g_SCALE);
  EXPECT_EQ(propertyAt(node.get(), 2), m3g_TRANSLATION);

  auto conflicting = makeTrack(one.get(), m3g_TRANSLATION);
  m3g_AnimationTrack* clash[] = {translation.get(), conflicting.get(), alpha.get()};
  // The call replaces the earlier three tracks and takes the new ones in turn: translation goes
  // in, the conflicting one raises, and alpha behind it is not added. That leaves one track,
  // neither the old list nor the two that would fit.
  node->setAnimationTracks(clash, 3);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  ASSERT_EQ(node->getAnimationTrackCount(), 1);
  EXPECT_EQ(trackAt(node.get(), 0), translation.get());
}

TEST_F(Object3DTest, RemovingTheOnlyTrackEmptiesTheList) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 100, {{0, 0}});
  auto track = makeTrack(s.get(), m3g_ALPHA);
  com_Ref<m3g_Node> node(new m3g_Node());
  node->addAnimationTrack(track.get());
  // One reference is the test's and one the node's; removal has to give the second back.
  EXPECT_EQ(track->getRefCount(), 2);
  node->removeAnimationTrack(track.get());
  EXPECT_EQ(node->getAnimationTrackCount(), 0);
  EXPECT_EQ(track->getRefCount(), 1);
  // Removing a track that is no longer in the list changes nothing and raises nothing.
  node->removeAnimationTrack(track.get());
  EXPECT_EQ(pendingName(), "");
}

TEST_F(Object3DTest, TrackIndexOutsideTheListRaises) {
  com_Ref<m3g_Node> node(new m3g_Node());
  // The list is empty, so 0 already equals the count and is as much out of range as 1 or the
  // negative index.
  for (int32_t index : {-1, 0, 1}) {
    // Without this the exception of the previous index could still be pending and satisfy the
    // check for the current one.
    com_Exception::clear();
    com_Ref<m3g_AnimationTrack> track;
    node->getAnimationTrack(index, track.slot());
    EXPECT_FALSE(track) << index;
    EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException") << index;
  }
}

TEST_F(Object3DTest, NullTrackIsRefused) {
  com_Ref<m3g_Node> node(new m3g_Node());
  node->addAnimationTrack(nullptr);
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
  EXPECT_EQ(node->getAnimationTrackCount(), 0);
}

TEST_F(Object3DTest, FindSeesTheObjectThenItsTracksButNotWhatTheyHold) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 100, {{0, 0}});
  auto track = makeTrack(s.get(), m3g_ALPHA);
  track->userId = 7;
  s->userId = 9;
  com_Ref<m3g_Node> node(new m3g_Node());
  node->addAnimationTrack(track.get());

  com_Ref<m3g_Object3D> found;
  // The node was given no user id, so it is found under the starting value 0.
  node->find(0, found.slot());
  EXPECT_EQ(found.get(), node.get());
  node->find(7, found.slot());
  EXPECT_EQ(found.get(), track.get());
  // The slot still holds the track from the search before, so a miss has to empty it.
  node->find(9, found.slot());
  EXPECT_FALSE(found);
  // The track itself looks into its sequence.
  track->find(9, found.slot());
  EXPECT_EQ(found.get(), s.get());
}

TEST_F(Object3DTest, AnimationObjectsAreSharedNotCopied) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 100, {{0, 0}});
  auto track = makeTrack(s.get(), m3g_ALPHA);
  m3g_Object3D* objects[] = {s.get(), track.get(), track->getController()};
  for (m3g_Object3D* object : objects) {
    com_Ref<m3g_Object3D> copy;
    object->duplicate(copy.slot());
    EXPECT_FALSE(copy) << object->getClass()->name;
  }
}

TEST_F(Object3DTest, CopySharesTracksAndUserIdAndTheTableIsEmptiedAfterwards) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 100, {{0, 0}});
  auto track = makeTrack(s.get(), m3g_ALPHA);
  com_Ref<m3g_Node> node(new m3g_Node());
  node->userId = 42;
  node->addAnimationTrack(track.get());
  com_Ref<m3g_Object3D> copy;
  node->duplicate(copy.slot());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->userId, 42);
  EXPECT_EQ(trackAt(copy.get(), 0), track.get());
  // Held by the test, the node and the copy: duplicating the node adds a reference to the track
  // and no second track.
  EXPECT_EQ(track->getRefCount(), 3);
  EXPECT_EQ(m3g_Object3D::getDuplicateCount(), 0);
  // The table counted both sides while it held them.
  EXPECT_EQ(copy->getRefCount(), 1);
  EXPECT_EQ(node->getRefCount(), 1);
}

TEST_F(Object3DTest, ClassRecordsAndBits) {
  struct Case {
    com_Ref<m3g_Object3D> object;
    const char* name;
    // A group's 6 is the 2 of m3g_Node plus a 4 of its own, so a test for the node bit also
    // accepts groups.
    int32_t bits;
  };
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 100, {{0, 0}});
  // Each entry owns its object through a reference, so the node and the group made here live until
  // the table goes out of scope.
  const Case cases[] = {
      {com_Ref<m3g_Object3D>(s.get()), "m3g_KeyframeSequence", 1},
      {com_Ref<m3g_Object3D>(new m3g_Node()), "m3g_Node", 2},
      {com_Ref<m3g_Object3D>(new m3g_Group()), "m3g_Group", 6},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.object->getClass()->name, c.name);
    EXPECT_EQ(c.object->getClassBits(), c.bits) << c.name;
    EXPECT_TRUE(com_isInstance<m3g_Object3D>(c.object.get())) << c.name;
  }
  // The abstract bases cannot be made by class name.
  EXPECT_EQ(m3g_Object3D::getClassInfo()->factory, nullptr);
  EXPECT_EQ(m3g_Transformable::getClassInfo()->factory, nullptr);
  EXPECT_NE(m3g_Node::getClassInfo()->factory, nullptr);
}

}  // namespace
