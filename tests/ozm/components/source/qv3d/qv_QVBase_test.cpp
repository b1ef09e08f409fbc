#include "qv_QVBase.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ozm_Memory.h"
#include "qv_AnimationEvent.h"
#include "qv_KeyframeReference.h"
#include "qv_TestSupport.h"
#include "qv_Transformable.h"

namespace {

using boost::intrusive_ptr;
using qv::AnimationTrackImpl;
using qv::IAnimationTrack;
using qv::QVBaseImpl;
using qvtest::ProbeObject;

// ---- name hash -------------------------------------------------------------------

struct NameHashCase {
  const char* name;
  // The hash is masked to 30 bits, so an expected id is never negative.
  int32_t id;
};

class NameHash : public ::testing::TestWithParam<NameHashCase> {};

TEST_P(NameHash, GivesTheIdStoredInSceneFiles) { EXPECT_EQ(qv::makeIdByString(GetParam().name), GetParam().id); }

// For a one-letter name the id is the byte plus 1013904223: "a" is 97, which gives 1013904320.
INSTANTIATE_TEST_SUITE_P(KnownNames, NameHash,
                         ::testing::Values(NameHashCase{"", 0}, NameHashCase{"a", 1013904320},
                                           NameHashCase{"Camera_main_menu", 411803415},
                                           NameHashCase{"ball_00", 975492973}, NameHashCase{"Dummy_target", 366282310},
                                           // Bytes of 128 and above enter as 128 .. 255 (signed
                                           // bytes would give 1013904200 and 983376561).
                                           NameHashCase{"\xe9", 1013904456}, NameHashCase{"\xff\x80", 335753393}));

// A null pointer must be caught before the first byte is read.
TEST(NameHashRange, NullNameGivesZero) { EXPECT_EQ(qv::makeIdByString(nullptr), 0); }

// The loop starts at 1 because a zero byte would end the string and test the empty name instead.
// From 128 on, char(c) is negative where char is signed, so the hash has to read its bytes as
// unsigned to match.
TEST(NameHashRange, OneByteNameIsByteplusIncrementMaskedTo30Bits) {
  for (int c = 1; c < 256; ++c) {
    char name[2] = {char(c), 0};
    // The largest sum is 255 + 1013904223 = 1013904478, still below 2^30, so the mask does not
    // alter a one-byte id.
    EXPECT_EQ(qv::makeIdByString(name), int32_t((uint32_t(c) + 1013904223u) & 0x3FFFFFFFu)) << c;
  }
}

TEST(NameHashRange, UserIdFromNameIsFoundByName) {
  intrusive_ptr<ProbeObject> object = qv::makeObject<ProbeObject>();
  object->setUserIDFromName("ball_00");
  // The same id stands for this name in the table of known names, so setting it by name and
  // hashing it directly agree.
  EXPECT_EQ(object->getUserID(), 975492973);
  EXPECT_EQ(object->findByName("ball_00").get(), object.get());
  EXPECT_FALSE(object->findByName("ball_01"));
}

// ---- class test ------------------------------------------------------------------

struct ClassCase {
  // The type id of the object being asked about; classId below is the class it is compared with.
  int32_t id;
  int32_t classId;
  bool isOf;
};

class ClassTest : public ::testing::TestWithParam<ClassCase> {};

// The relation runs one way, from the derived class to its base: a scene is a set, but a set is no
// scene. Two classes under one base, such as the skinned and the morphing mesh, must not match
// each other either.
TEST_P(ClassTest, NeedsAllBaseBitsAndEqualConcreteId) {
  // Ids are printed in hex on failure because the test works on their bits.
  EXPECT_EQ(qv::isOfClass(GetParam().id, GetParam().classId), GetParam().isOf)
      << std::hex << GetParam().id << " of " << GetParam().classId;
}

INSTANTIATE_TEST_SUITE_P(
    EngineClasses, ClassTest,
    ::testing::Values(
        ClassCase{qv::O3D_Camera, qv::O3D_SceneNode, true}, ClassCase{qv::O3D_Camera, qv::O3D_Camera, true},
        // A plain AND test would take a morphing mesh for a camera.
        ClassCase{qv::O3D_MorphingMesh, qv::O3D_Camera, false}, ClassCase{qv::O3D_MorphingMesh, qv::O3D_Mesh, true},
        ClassCase{qv::O3D_SkinnedMesh, qv::O3D_MorphingMesh, false}, ClassCase{qv::O3D_Scene, qv::O3D_Set, true},
        ClassCase{qv::O3D_Set, qv::O3D_Scene, false}, ClassCase{qv::O3D_Mesh, qv::O3D_Set, false},
        ClassCase{qv::O3D_Texture2D, qv::O3D_Transformable, true},
        ClassCase{qv::O3D_Texture2D, qv::O3D_SceneNode, false}, ClassCase{qv::O3D_KeyframeChain, qv::O3D_QVBase, true},
        ClassCase{qv::O3D_RasterText, qv::O3D_SceneNode, true}, ClassCase{qv::O3D_Bitmap, qv::O3D_ImageBase, true},
        ClassCase{qv::O3D_VertexShader, qv::O3D_Shader, true},
        ClassCase{qv::O3D_AnimationTrack, qv::O3D_Animator, false}));

// ---- track list ------------------------------------------------------------------

class TrackList : public ::testing::Test {
 protected:
  // Builds a track over a one-channel chain that holds 1.0 in each component, with an animator of
  // its own. Tests vary the component count to provoke mismatches on one property.
  intrusive_ptr<AnimationTrackImpl> track(int32_t property, int32_t components = 1) {
    std::vector<float> value(size_t(components), 1.0f);
    return qvtest::makeTrack(qvtest::constantChain(value), property, qvtest::makeAnimator());
  }

  // Reads the target properties back through the public getters, so the result shows the order in
  // which the object really keeps its entries.
  std::vector<int32_t> properties() {
    std::vector<int32_t> result;
    for (int32_t i = 0; i < object->getAnimationTrackCount(); ++i)
      result.push_back(object->getAnimationTrack(i)->getTargetProperty());
    return result;
  }

  // GoogleTest constructs the fixture anew for each test, so each one starts with an empty track
  // list.
  intrusive_ptr<ProbeObject> object = qv::makeObject<ProbeObject>();
};

// Tracks go in as SCALE, ALPHA, COLOR, ALPHA and must come out grouped by property. The second
// ALPHA track is placed behind the first one, not at the end of the list and not in front of its
// equal.
TEST_F(TrackList, KeepsTracksSortedByPropertyInOrderOfAddition) {
  auto alphaA = track(IAnimationTrack::ALPHA);
  auto scale = track(IAnimationTrack::SCALE);
  auto alphaB = track(IAnimationTrack::ALPHA);
  auto color = track(IAnimationTrack::COLOR, 3);
  object->addAnimationTrack(scale, 0);
  object->addAnimationTrack(alphaA, 0);
  object->addAnimationTrack(color, 0);
  object->addAnimationTrack(alphaB, 0);
  EXPECT_EQ(properties(), (std::vector<int32_t>{IAnimationTrack::ALPHA, IAnimationTrack::ALPHA, IAnimationTrack::COLOR,
                                                IAnimationTrack::SCALE}));
  // The property list cannot tell the two ALPHA tracks apart, so their identity is compared too.
  EXPECT_EQ(object->getAnimationTrack(0).get(), alphaA.get());
  EXPECT_EQ(object->getAnimationTrack(1).get(), alphaB.get());
}

TEST_F(TrackList, RefusesNullTrack) {
  EXPECT_QV_THROW(object->addAnimationTrack(nullptr, 0), KW_OZM_EXCEPTION_NULL_POINTER, "animationTrack == 0");
}

// The chain has one channel, so 0 is the only valid index. Both a channel past the end and a
// negative one are reported with the null-pointer code and the same text, which callers that look
// at the code have to expect.
TEST_F(TrackList, RefusesChannelOutsideTheChain) {
  auto alpha = track(IAnimationTrack::ALPHA);
  EXPECT_QV_THROW(object->addAnimationTrack(alpha, 1), KW_OZM_EXCEPTION_NULL_POINTER, "channel < 0");
  EXPECT_QV_THROW(object->addAnimationTrack(alpha, -1), KW_OZM_EXCEPTION_NULL_POINTER, "channel < 0");
  EXPECT_EQ(object->getAnimationTrackCount(), 0);
}

// An entry is identified by the pair of track and channel. The first constructor argument gives
// the chain two channels, so (track, 0) and (track, 1) are different entries, while a second
// (track, 1) is a duplicate.
TEST_F(TrackList, AllowsSameTrackOnTwoChannelsButNotTwiceOnOne) {
  auto chain = qv::makeObject<qv::KeyframeChainImpl>(2, 1, 1, qv::IKeyframeChain::LINEAR);
  auto twoChannels = qv::makeObject<AnimationTrackImpl>(chain, IAnimationTrack::ALPHA);
  object->addAnimationTrack(twoChannels, 0);
  object->addAnimationTrack(twoChannels, 1);
  EXPECT_EQ(object->getAnimationTrackCount(), 2);
  EXPECT_EQ(object->getAnimationTrackChannel(1), 1);
  EXPECT_QV_THROW(object->addAnimationTrack(twoChannels, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "m_animTracks.find(animationPair)");
  // The refused duplicate must not have been inserted before the check.
  EXPECT_EQ(object->getAnimationTrackCount(), 2);
}

TEST_F(TrackList, RefusesTrackTheClassCannotTake) {
  // The probe's switch makes its compatibility check fail, which stands for a class that does not
  // have the animated property.
  object->acceptTracks = false;
  EXPECT_QV_THROW(object->addAnimationTrack(track(IAnimationTrack::ALPHA), 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "!isCompatible(animationTrack.get())");
}

// Tracks on one property are summed component by component, so they must agree on the count. With
// a 3-component SCALE track in the list, a 1-component one has no matching sum to go into.
TEST_F(TrackList, RefusesSecondComponentCountOnOneProperty) {
  object->addAnimationTrack(track(IAnimationTrack::SCALE, 3), 0);
  EXPECT_QV_THROW(object->addAnimationTrack(track(IAnimationTrack::SCALE, 1), 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "at_prop == prop && (at_num != num)");
  EXPECT_EQ(object->getAnimationTrackCount(), 1);
}

// The list holds multi on channel 0, then other, then multi on channel 2, so the entries to remove
// are not neighbours. One call has to take out both and leave the one between them.
TEST_F(TrackList, RemovingATrackRemovesEveryChannelOfIt) {
  auto chain = qv::makeObject<qv::KeyframeChainImpl>(3, 1, 1, qv::IKeyframeChain::LINEAR);
  auto multi = qv::makeObject<AnimationTrackImpl>(chain, IAnimationTrack::ALPHA);
  auto other = track(IAnimationTrack::ALPHA);
  object->addAnimationTrack(multi, 0);
  object->addAnimationTrack(other, 0);
  object->addAnimationTrack(multi, 2);
  object->removeAnimationTrack(multi.get());
  ASSERT_EQ(object->getAnimationTrackCount(), 1);
  EXPECT_EQ(object->getAnimationTrack(0).get(), other.get());
  // Only the local variable still holds the track, which shows that both list entries released
  // their references.
  EXPECT_EQ(multi->getRefCount(), 1);
  object->removeAnimationTrack(multi.get());  // no longer attached: ignored
  object->removeAnimationTrack(other.get());
  EXPECT_EQ(object->getAnimationTrackCount(), 0);
}

// With one entry, index 0 is the only valid one. An index past the end gives the same text as a
// negative one.
TEST_F(TrackList, IndexOutsideTheListIsRefused) {
  object->addAnimationTrack(track(IAnimationTrack::ALPHA), 0);
  EXPECT_QV_THROW(object->getAnimationTrack(1), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "trackIndex < 0");
  EXPECT_QV_THROW(object->getAnimationTrackChannel(-1), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "trackIndex < 0");
}

// Unlike the single add, this call drops what was there: the COLOR track is gone afterwards. The
// new entries are sorted, although the array lists SCALE before ALPHA.
TEST_F(TrackList, AddTracksReplacesTheListSortedOnChannelZero) {
  object->addAnimationTrack(track(IAnimationTrack::COLOR, 3), 0);
  auto scale = track(IAnimationTrack::SCALE);
  auto alpha = track(IAnimationTrack::ALPHA);
  // The array holds plain pointers, so the smart pointers above must keep the tracks alive until
  // the object has taken its own references.
  AnimationTrackImpl* list[] = {scale.get(), alpha.get()};
  object->addAnimationTracks(list, 2);
  EXPECT_EQ(properties(), (std::vector<int32_t>{IAnimationTrack::ALPHA, IAnimationTrack::SCALE}));
  EXPECT_EQ(object->getAnimationTrackChannel(0), 0);
  // A null array is accepted with a count of 0 and empties the list.
  object->addAnimationTracks(nullptr, 0);
  EXPECT_EQ(object->getAnimationTrackCount(), 0);
}

// The null comes after a valid track, so the whole array has to be checked before the old list is
// given up. Otherwise the object would end up with a half-built list.
TEST_F(TrackList, AddTracksWithANullTrackChangesNothing) {
  auto alpha = track(IAnimationTrack::ALPHA);
  object->addAnimationTrack(alpha, 0);
  auto scale = track(IAnimationTrack::SCALE);
  AnimationTrackImpl* list[] = {scale.get(), nullptr};
  EXPECT_QV_THROW(object->addAnimationTracks(list, 2), KW_OZM_EXCEPTION_NULL_POINTER, nullptr);
  ASSERT_EQ(object->getAnimationTrackCount(), 1);
  EXPECT_EQ(object->getAnimationTrack(0).get(), alpha.get());
}

// Each SCALE track would fit the present list, which holds only ALPHA. The clash lies inside the
// array, so the new tracks must be compared with one another and not just with the old entries.
TEST_F(TrackList, AddTracksWithMismatchedComponentCountsChangesNothing) {
  auto alpha = track(IAnimationTrack::ALPHA);
  object->addAnimationTrack(alpha, 0);
  auto scale1 = track(IAnimationTrack::SCALE, 1);
  auto scale3 = track(IAnimationTrack::SCALE, 3);
  AnimationTrackImpl* list[] = {scale1.get(), scale3.get()};
  EXPECT_QV_THROW(object->addAnimationTracks(list, 2), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "at_num != num");
  ASSERT_EQ(object->getAnimationTrackCount(), 1);
  EXPECT_EQ(object->getAnimationTrack(0).get(), alpha.get());
}

// ---- search ----------------------------------------------------------------------

TEST(Search, FindAsksTheTracksAndTheirChainsAndAnimators) {
  auto object = qv::makeObject<ProbeObject>();
  auto chain = qvtest::constantChain({1.0f});
  auto animator = qvtest::makeAnimator();
  auto track = qvtest::makeTrack(chain, IAnimationTrack::ALPHA, animator);
  object->addAnimationTrack(track, 0);
  // Different ids on the object, the track, the chain and the animator show which step of the
  // search found what: the object itself, then its track, then what the track refers to.
  object->setUserID(1);
  track->setUserID(2);
  chain->setUserID(3);
  animator->setUserID(4);
  EXPECT_EQ(object->find(1).get(), object.get());
  EXPECT_EQ(object->find(2).get(), track.get());
  EXPECT_EQ(object->find(3).get(), chain.get());
  EXPECT_EQ(object->find(4).get(), animator.get());
  // An id that nothing reachable carries gives null, not an exception.
  EXPECT_FALSE(object->find(5));
}

TEST(Search, FindAllCollectsReachableObjectsOnceAndNeverTheObjectItself) {
  auto object = qv::makeObject<ProbeObject>();
  auto chain = qvtest::constantChain({1.0f});
  auto animator = qvtest::makeAnimator();
  // Two tracks share the chain and the animator.
  object->addAnimationTrack(qvtest::makeTrack(chain, IAnimationTrack::ALPHA, animator), 0);
  object->addAnimationTrack(qvtest::makeTrack(chain, IAnimationTrack::ALPHA, animator), 0);
  qv::QVBaseArray found;
  // Two tracks, one chain and one animator make 4. The shared chain and animator are reached twice
  // but entered once.
  EXPECT_EQ(object->findAll(qv::O3D_QVBase, found), 4);
  ASSERT_EQ(found.length(), 4);
  for (int32_t i = 0; i < found.length(); ++i) EXPECT_NE(found[i].get(), object.get());

  qv::QVBaseArray chains;
  // The class id acts as a filter on the result only: the search still has to go through the
  // tracks, which do not match, to reach the chain.
  EXPECT_EQ(object->findAll(qv::O3D_KeyframeChain, chains), 1);
  ASSERT_EQ(chains.length(), 1);
  EXPECT_EQ(chains[0].get(), chain.get());
  // The return value counts the objects added by this call, not those in the array.
  EXPECT_EQ(object->findAll(qv::O3D_KeyframeChain, chains), 0);  // already there
}

// The list is (first, 0), (first, 1), (second, 0), and it is appended from the back, so second
// comes out first. One reference is reported per entry, so a track on two channels appears twice,
// unlike in findAll.
TEST(Search, GetReferencesCountsEntriesAndAppendsThemLastFirst) {
  auto object = qv::makeObject<ProbeObject>();
  auto chain = qv::makeObject<qv::KeyframeChainImpl>(2, 1, 1, qv::IKeyframeChain::LINEAR);
  auto first = qv::makeObject<AnimationTrackImpl>(chain, IAnimationTrack::ALPHA);
  auto second = qv::makeObject<AnimationTrackImpl>(chain, IAnimationTrack::SCALE);
  object->addAnimationTrack(first, 0);
  object->addAnimationTrack(first, 1);
  object->addAnimationTrack(second, 0);
  // A null array asks for the count alone.
  EXPECT_EQ(object->getReferences(nullptr), 3);
  qv::QVBaseArray references;
  EXPECT_EQ(object->getReferences(&references), 3);
  ASSERT_EQ(references.length(), 3);
  EXPECT_EQ(references[0].get(), second.get());
  EXPECT_EQ(references[1].get(), first.get());
  EXPECT_EQ(references[2].get(), first.get());
}

// The array wraps one slot of foreign storage and cannot grow. The count is still returned, but
// nothing is appended and the existing slot stays null.
TEST(Search, GetReferencesLeavesAViewUnchanged) {
  auto object = qv::makeObject<ProbeObject>();
  object->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({1.0f}), IAnimationTrack::ALPHA, nullptr), 0);
  intrusive_ptr<QVBaseImpl> storage[1];
  qv::QVBaseArray view(storage, 1, false);
  EXPECT_EQ(object->getReferences(&view), 1);
  EXPECT_EQ(view.length(), 1);
  EXPECT_FALSE(view[0]);
}

// ---- animation -------------------------------------------------------------------

TEST(Animate, ObjectWithoutTracksIsValidForEver) {
  auto object = qv::makeObject<ProbeObject>();
  EXPECT_EQ(object->animate(123), qv::QV_VALIDITY_INFINITE);
  EXPECT_TRUE(object->updates.empty());
}

TEST(Animate, SwitchedOffObjectIsNotTouched) {
  auto object = qv::makeObject<ProbeObject>();
  object->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({0.5f}), IAnimationTrack::ALPHA, qvtest::makeAnimator()), 0);
  // The track could deliver a value at this time, so the missing update and the endless validity
  // come from the switch alone.
  object->setAnimationEnabled(false);
  EXPECT_EQ(object->animate(0), qv::QV_VALIDITY_INFINITE);
  EXPECT_TRUE(object->updates.empty());
}

// The two ALPHA tracks reach the object as one update, and the updates follow the property order
// of the list. Applying each track on its own would leave just the last value standing.
TEST(Animate, TracksOfOnePropertyAreSummedByWeightAndAppliedOnce) {
  auto object = qv::makeObject<ProbeObject>();
  object->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({0.25f}), IAnimationTrack::ALPHA, qvtest::makeAnimator(2.0f)), 0);
  object->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({1.0f}), IAnimationTrack::ALPHA, qvtest::makeAnimator(0.5f)), 0);
  // An animator made without an argument weighs 1, so the sample of 3 arrives unchanged.
  object->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({3.0f}), IAnimationTrack::SCALE, qvtest::makeAnimator()), 0);
  object->animate(10);
  ASSERT_EQ(object->updates.size(), 2u);
  EXPECT_EQ(object->updates[0].property, IAnimationTrack::ALPHA);
  EXPECT_EQ(object->updates[0].values, std::vector<float>{1.0f});  // 2 x 0.25 + 0.5 x 1, not divided
  EXPECT_EQ(object->updates[1].property, IAnimationTrack::SCALE);
  EXPECT_EQ(object->updates[1].values, std::vector<float>{3.0f});
}

// One track has weight 0 and the other has no animator, so nothing contributes. The property must
// then keep its value: applying the empty sum would set alpha to 0.
TEST(Animate, PropertyWhoseTracksAllWeighZeroIsLeftAlone) {
  auto object = qv::makeObject<ProbeObject>();
  object->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({0.5f}), IAnimationTrack::ALPHA, qvtest::makeAnimator(0.0f)), 0);
  object->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({0.5f}), IAnimationTrack::ALPHA, nullptr), 0);
  object->animate(10);
  EXPECT_TRUE(object->updates.empty());
}

struct BlendCase {
  float weightA;
  float weightB;
  // The translation after animating, as x, y, z.
  float expected[3];
};

class TranslationBlend : public ::testing::TestWithParam<BlendCase> {};

// The samples lie on different axes, so each weight can be read from its own coordinate: the
// result is (2 x weightA, 2 x weightB, 0).
TEST_P(TranslationBlend, TwoTracksGiveTheWeightedSumOfTheirSamples) {
  auto node = qv::makeObject<qv::TransformableImpl>();
  node->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({2, 0, 0}), IAnimationTrack::TRANSLATION,
                                            qvtest::makeAnimator(GetParam().weightA)),
                          0);
  node->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({0, 2, 0}), IAnimationTrack::TRANSLATION,
                                            qvtest::makeAnimator(GetParam().weightB)),
                          0);
  node->animate(0);
  float x, y, z;
  node->getTranslation(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, GetParam().expected[0]);
  EXPECT_FLOAT_EQ(y, GetParam().expected[1]);
  EXPECT_FLOAT_EQ(z, GetParam().expected[2]);
}

// Weights of 1 and 1 tell a sum from an average: the sum gives (2, 2, 0), an average would give
// (1, 1, 0). The pair 0.5 and 0.5 adds up to 1 and could not show the difference.
INSTANTIATE_TEST_SUITE_P(Weights, TranslationBlend,
                         ::testing::Values(BlendCase{0.5f, 0.5f, {1, 1, 0}}, BlendCase{1.0f, 1.0f, {2, 2, 0}},
                                           BlendCase{1.0f, 0.0f, {2, 0, 0}}));

// Random objects: several properties (1 to 7 components), blended tracks
// on one property, animators shared between tracks with their weights,
// speeds, reference points and active intervals, chains of every kind;
// animated at many world times and compared, bit for bit, with the
// straightforward walk: the properties applied, their values, the
// validity.
TEST(Animate, MatchesAStraightforwardWalkForRandomObjects) {
  struct PropertyShape {
    int32_t property;
    int32_t components;
  };
  // The component count belongs to the property, so tracks that happen to share a property also
  // agree on it. A mismatch would be refused when the track is added.
  static const PropertyShape kShapes[] = {{IAnimationTrack::ALPHA, 1},       {IAnimationTrack::CROP, 2},
                                          {IAnimationTrack::COLOR, 3},       {IAnimationTrack::MORPH_WEIGHTS, 6},
                                          {IAnimationTrack::ORIENTATION, 4}, {IAnimationTrack::SCALE, 3},
                                          {IAnimationTrack::TRANSLATION, 3}};
  // LINEAR is listed twice and is therefore picked in about two of six cases, before the
  // replacement of quaternion kinds below adds more.
  static const int32_t kInterpolations[] = {qv::IKeyframeChain::LINEAR, qv::IKeyframeChain::LINEAR,
                                            qv::IKeyframeChain::SLERP,  qv::IKeyframeChain::STEP,
                                            qv::IKeyframeChain::SPLINE, qv::IKeyframeChain::SQUAD};
  // The zero makes some tracks drop out, so a property can end up with no contribution and must
  // then be missing from the updates.
  static const float kWeights[] = {1.0f, 1.0f, 0.0f, 0.25f, 2.5f};
  // A negative speed runs the sequence backwards as world time advances.
  static const float kSpeeds[] = {1.0f, 1.0f, 2.0f, 0.5f, -1.0f};
  static const float kSequenceTimes[] = {0.0f, 0.0f, 7.5f, -40.0f, 123456.0f};
  static const int32_t kWorldTimes[] = {0, 0, 500, -3000, 20000000};
  // The fixed seed repeats the same objects on the next run of the same build, so a failing round
  // can be reproduced.
  std::mt19937 random(2024);
  // Gives 0 to n - 1; n must be above 0. The cast to unsigned keeps the remainder free of negative
  // values.
  auto pick = [&](int32_t n) { return int32_t(random() % uint32_t(n)); };
  for (int32_t round = 0; round < 60; ++round) {
    // Three animators serve the tracks of one object, so several tracks can depend on the same
    // weight, speed and interval.
    std::vector<intrusive_ptr<qv::AnimatorImpl>> animators;
    for (int32_t a = 0; a < 3; ++a) {
      auto animator = qvtest::makeAnimator(kWeights[pick(5)]);
      animator->setSpeed(kSpeeds[pick(5)], 0);
      animator->setPosition(kSequenceTimes[pick(5)], kWorldTimes[pick(5)]);
      // About one animator in three gets an interval. It starts between -2000 and 1999 and lasts 0
      // to 2999, so both ends can be equal.
      if (pick(3) == 0) {
        const int32_t start = pick(4000) - 2000;
        animator->setActiveInterval(start, start + pick(3000));
      }
      animators.push_back(animator);
    }
    auto object = qv::makeObject<ProbeObject>();
    const int32_t properties = 1 + pick(4);
    for (int32_t p = 0; p < properties; ++p) {
      // The same shape can be picked again in a later pass, which puts more than three tracks on
      // one property.
      const PropertyShape shape = kShapes[pick(7)];
      const int32_t tracks = 1 + pick(3);
      for (int32_t t = 0; t < tracks; ++t) {
        int32_t interpolation = kInterpolations[pick(6)];
        const bool quaternions =
            interpolation == qv::IKeyframeChain::SLERP || interpolation == qv::IKeyframeChain::SQUAD;
        // SLERP and SQUAD interpolate quaternions and need four components, so for other shapes
        // the chain falls back to LINEAR.
        if (quaternions && shape.components != 4) interpolation = qv::IKeyframeChain::LINEAR;
        auto chain =
            qvtest::makeRandomChain(random, {interpolation, qvtest::TimeScale::kSmall, shape.components, pick(3) != 0});
        // The channel is drawn from the chain's own count, since the object refuses any other.
        object->addAnimationTrack(qvtest::makeTrack(chain, shape.property, animators[size_t(pick(3))]),
                                  pick(chain->getChannelCount()));
      }
    }
    // 16777216 is 2^24, above which a float no longer holds each integer: 16777217 would round to
    // 16777216. The last two values lie near the limits of int32_t, where a careless sum or
    // difference would overflow.
    std::vector<int32_t> worldTimes = {0, 1, -1, 16777216, 16777217, -16777217, 2000000000, -2000000000};
    // Another 24 times from -5000 to 14999 make 32 per round.
    for (int32_t i = 0; i < 24; ++i) worldTimes.push_back(pick(20000) - 5000);
    for (int32_t worldTime : worldTimes) {
      // The probe appends its updates, so those of the previous world time have to go first.
      object->updates.clear();
      const int32_t validity = object->animate(worldTime);
      std::vector<qvtest::ReferenceUpdate> expected;
      // The reference reads the same object and returns both the expected updates and the expected
      // validity.
      const int32_t expectedValidity = qvtest::referenceAnimate(*object, worldTime, expected);
      SCOPED_TRACE("round " + std::to_string(round) + " world time " + std::to_string(worldTime));
      EXPECT_EQ(validity, expectedValidity);
      // The sizes are asserted, not just expected, because the loops below index both lists by the
      // expected length.
      ASSERT_EQ(object->updates.size(), expected.size());
      for (size_t u = 0; u < expected.size(); ++u) {
        EXPECT_EQ(object->updates[u].property, expected[u].property);
        ASSERT_EQ(object->updates[u].values.size(), expected[u].values.size());
        for (size_t c = 0; c < expected[u].values.size(); ++c)
          ASSERT_TRUE(qvtest::sameFloat(object->updates[u].values[c], expected[u].values[c]))
              << "property " << expected[u].property << " component " << c << ": " << object->updates[u].values[c]
              << ", expected " << expected[u].values[c];
      }
    }
  }
}

// At 50 the early track starts in 50 and the late one in 250, so 50 wins. At 150 the early one
// ends in 50 while the late one starts in 150. At 250 the early one is over and no longer limits
// the result.
TEST(Animate, ValidityIsTheSmallestOfTheTracks) {
  auto object = qv::makeObject<ProbeObject>();
  auto early = qvtest::makeAnimator();
  early->setActiveInterval(100, 200);
  auto late = qvtest::makeAnimator();
  late->setActiveInterval(300, 400);
  object->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({1.0f}), IAnimationTrack::ALPHA, early), 0);
  object->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({1.0f}), IAnimationTrack::SCALE, late), 0);
  EXPECT_EQ(object->animate(50), 50);
  EXPECT_EQ(object->animate(150), 50);  // active until 200
  EXPECT_EQ(object->animate(250), 50);  // the late one starts at 300
}

TEST(Animate, EndedAnimatorMeansForEverOnEveryCpu) {
  auto object = qv::makeObject<ProbeObject>();
  auto animator = qvtest::makeAnimator();
  animator->setActiveInterval(100, 200);
  object->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({1.0f}), IAnimationTrack::ALPHA, animator), 0);
  // The end of the interval is exclusive: at exactly 200 the animator has already stopped,
  // contributes no value and has no further change ahead.
  EXPECT_EQ(object->animate(200), qv::QV_VALIDITY_INFINITE);
  EXPECT_TRUE(object->updates.empty());
}

// Without an animator no later time can make the track active, so it must not shorten the
// validity.
TEST(Animate, TrackWithoutAnimatorMeansForEver) {
  auto object = qv::makeObject<ProbeObject>();
  object->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({1.0f}), IAnimationTrack::ALPHA, nullptr), 0);
  EXPECT_EQ(object->animate(5), qv::QV_VALIDITY_INFINITE);
}

// ---- events ----------------------------------------------------------------------

class EventSearch : public ::testing::Test {
 protected:
  // A track on a non-looping chain whose animator maps world time 1:1.
  intrusive_ptr<AnimationTrackImpl> addTrack(std::initializer_list<int32_t> eventTimes, int32_t firstId) {
    // A single key is enough here, as only the events matter. The duration of 2000 lies beyond the
    // event times used.
    auto chain = qvtest::makeChain(1, {{0, {0.0f}}}, 2000);
    int32_t id = firstId;
    // Ids count up from firstId in the order of the list: {100, 300, 500} with 1 gives ids 1, 2
    // and 3.
    for (int32_t time : eventTimes) chain->addEvent(time, id++);
    auto track = qvtest::makeTrack(chain, IAnimationTrack::ALPHA, qvtest::makeAnimator());
    object->addAnimationTrack(track, 0);
    return track;
  }

  // The tracks of one test gather on this object, and a search on it covers them together.
  intrusive_ptr<ProbeObject> object = qv::makeObject<ProbeObject>();
};

TEST_F(EventSearch, SmallArrayKeepsTheFirstEventsFoundSortedAndCountsAll) {
  auto track = addTrack({100, 300, 500}, 1);
  addTrack({200, 400}, 10);
  qv::AnimationEventArray events;
  // The allocated length is the number of events that can be kept. It does not limit the count,
  // which tells a caller how large an array would have been needed.
  events.allocate(2);
  int32_t count = 0;
  object->_findAnimationEvents(0, 1000, 0, &events, count);
  EXPECT_EQ(count, 5);
  // Found first: 500 and 300 of the first track (walked last to first);
  // later events with smaller keys do not displace them.
  ASSERT_TRUE(events[0] && events[1]);
  EXPECT_EQ(events[0]->getTime(), 300);
  EXPECT_EQ(events[0]->getEventID(), 2);
  EXPECT_EQ(events[1]->getTime(), 500);
  EXPECT_EQ(events[1]->getEventID(), 3);
  EXPECT_EQ(events[1]->getObject().get(), object.get());
  EXPECT_EQ(events[1]->getEventTrack().get(), track.get());
}

// The window includes both ends: 100 and 500 are taken, 1500 is not. The events of the two tracks
// are merged into one ascending order.
TEST_F(EventSearch, LargeArrayHoldsEveryQualifyingEventInKeyOrder) {
  addTrack({100, 300, 500, 1500}, 1);
  addTrack({200, 400}, 10);
  qv::AnimationEventArray events;
  events.allocate(8);
  int32_t count = 0;
  object->_findAnimationEvents(100, 500, 0, &events, count);
  ASSERT_EQ(count, 5);
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(events[i]->getTime(), 100 + 100 * i);
  // Slots behind the last event stay null.
  EXPECT_FALSE(events[5]);
}

TEST_F(EventSearch, RecordsAreReusedWhenTheSameArrayIsPassedAgain) {
  addTrack({100, 200}, 1);
  qv::AnimationEventArray events;
  events.allocate(2);
  int32_t count = 0;
  object->_findAnimationEvents(0, 1000, 0, &events, count);
  qv::AnimationEventImpl* first = events[0].get();
  qv::AnimationEventImpl* second = events[1].get();
  // The block count is taken after the first search, once the records exist, so a second search
  // that created more would raise it.
  int32_t blocks = ozm_memory_live_blocks();
  // The count is passed by reference and has to start from 0 again for the new search.
  count = 0;
  object->_findAnimationEvents(0, 1000, 0, &events, count);
  EXPECT_EQ(ozm_memory_live_blocks(), blocks);
  // Inserting in key order may move the records between the slots, so either arrangement is
  // accepted as long as both are the old ones.
  EXPECT_TRUE((events[0].get() == first && events[1].get() == second) ||
              (events[0].get() == second && events[1].get() == first));
}

// The last argument is the number of events already in the array. The ids go from {1} to {2, 1},
// because an equal key is placed in front, and then to {3, 2, 1}, because 10 is below 50.
TEST_F(EventSearch, EqualKeysPutTheLaterFoundFirst) {
  qv::AnimationEventArray events;
  events.allocate(3);
  // The record needs a track and an object to refer to; the track itself has no events.
  auto track = addTrack({}, 1);
  QVBaseImpl::_insertAnimationEvent(50, 1, track.get(), object.get(), events, 0);
  QVBaseImpl::_insertAnimationEvent(50, 2, track.get(), object.get(), events, 1);
  QVBaseImpl::_insertAnimationEvent(10, 3, track.get(), object.get(), events, 2);
  EXPECT_EQ(events[0]->getEventID(), 3);
  EXPECT_EQ(events[1]->getEventID(), 2);
  EXPECT_EQ(events[2]->getEventID(), 1);
}

TEST_F(EventSearch, NonLoopingEventsAreMappedToWorldTimeThroughTheAnimator) {
  auto track = addTrack({300}, 7);
  // Sequence time 300 is reached at world time 1000 + (300 - 100) / 2 = 1100.
  track->getController()->setPosition(100.0f, 1000);
  track->getController()->setSpeed(2.0f, 1000);
  qv::AnimationEventArray events;
  events.allocate(1);
  int32_t count = 0;
  // At world time 1099 the sequence stands at 100 + 2 x 99 = 298, just short of the event, so this
  // window must miss it.
  object->_findAnimationEvents(1050, 1099, 0, &events, count);
  EXPECT_EQ(count, 0);
  object->_findAnimationEvents(1100, 1200, 0, &events, count);
  ASSERT_EQ(count, 1);
  // The record carries the world time 1100, not the sequence time 300.
  EXPECT_EQ(events[0]->getTime(), 1100);
}

// The loop lasts 1000, so the window is reduced to sequence times before it is compared. When its
// start then lies above its end, it has to be read as two pieces: from the start to the end of the
// loop, and from 0 to the window's end.
TEST_F(EventSearch, LoopingWindowThatWrapsTakesEventsOnBothSides) {
  auto chain = qvtest::makeChain(1, {{0, {0.0f}}}, 1000, qv::IKeyframeChain::LINEAR, qv::IKeyframeChain::LOOP);
  chain->addEvent(100, 1);
  chain->addEvent(500, 2);
  chain->addEvent(900, 3);
  object->addAnimationTrack(qvtest::makeTrack(chain, IAnimationTrack::ALPHA, qvtest::makeAnimator()), 0);
  qv::AnimationEventArray events;
  events.allocate(4);
  int32_t count = 0;
  object->_findAnimationEvents(1800, 2200, 0, &events, count);  // sequence 800 .. 200 through the wrap
  ASSERT_EQ(count, 2);
  // For a looping chain the key is the sequence time, so 100 is sorted before 900 although 900 is
  // reached first in world time.
  EXPECT_EQ(events[0]->getTime(), 100);
  EXPECT_EQ(events[1]->getTime(), 900);
  count = 0;
  // Sequence 400 to 600 lies within one pass and takes only the event at 500.
  object->_findAnimationEvents(2400, 2600, 0, &events, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(events[0]->getEventID(), 2);
}

TEST_F(EventSearch, TracksWithoutAnimatorHaveNoEvents) {
  auto track = addTrack({100}, 1);
  // The event at 100 lies inside the window, but without an animator there is no mapping from
  // world time to sequence time.
  track->setController(nullptr);
  int32_t count = 0;
  // A null array means that events are counted but not stored.
  object->_findAnimationEvents(0, 1000, 0, nullptr, count);
  EXPECT_EQ(count, 0);
}

// ---- duplicate -------------------------------------------------------------------

TEST(Duplicate, CopiesTracksByReferenceAndTheUserId) {
  auto chain = qvtest::constantChain({1.0f});
  auto animator = qvtest::makeAnimator();
  auto source = qvtest::makeTrack(chain, IAnimationTrack::ALPHA, animator);
  source->setUserID(77);
  intrusive_ptr<QVBaseImpl> copy = source->duplicate();
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->getO3DType(), qv::O3D_AnimationTrack);
  auto* track = static_cast<AnimationTrackImpl*>(copy.get());
  EXPECT_NE(track, source.get());
  EXPECT_EQ(track->getUserID(), 77);
  // The copy is a new track but refers to the same chain and animator, so a change to either shows
  // in both tracks.
  EXPECT_EQ(track->getKeyframeSequence(), chain.get());
  EXPECT_EQ(track->getController(), animator.get());
  // The caller's pointer is the only reference; the duplication keeps none of its own.
  EXPECT_EQ(copy->getRefCount(), 1);
}

TEST(Duplicate, CopyOfAChainOwnsItsStorage) {
  auto source = qvtest::makeChain(1, {{0, {1.0f}}, {500, {3.0f}}}, 1000);
  source->addEvent(250, 9);
  intrusive_ptr<QVBaseImpl> copy = source->duplicate();
  ASSERT_TRUE(copy);
  auto* chain = static_cast<qv::KeyframeChainImpl*>(copy.get());
  // The source is changed after the copy was made. With shared storage the sample below would be
  // (1 + 100) / 2 = 50.5, but the copy still gives (1 + 3) / 2 = 2.
  source->setKeyframe(1, 500, std::vector<float>{100.0f}.data(), 1);
  float value = 0.0f;
  EXPECT_EQ(chain->getSample(250.0f, 0, &value, 1), 1);
  EXPECT_FLOAT_EQ(value, 2.0f);
  ASSERT_EQ(chain->getEvents().size(), 1);
  // Events are copied with the keys, as pairs whose second part is the id.
  EXPECT_EQ(chain->getEvents()[0].second, 9);
}

// A class without a registered duplicator is no error: the call returns null, so callers have to
// check the result.
TEST(Duplicate, ClassesWithoutACopyGiveNull) {
  auto object = qv::makeObject<ProbeObject>();  // reports the object base's id
  EXPECT_FALSE(object->duplicate());
  auto transformable = qv::makeObject<qv::TransformableImpl>();
  EXPECT_FALSE(transformable->duplicate());
}

class NeverDuplicated : public ::testing::TestWithParam<int32_t> {};

// The function passed in is a valid one, so the refusal depends on the class id alone. The lookup
// then confirms that nothing was stored.
TEST_P(NeverDuplicated, RegistrationOfTheClassIsRefused) {
  EXPECT_FALSE(qv::registerDuplicator(GetParam(), &qv::copyObject<ProbeObject>));
  EXPECT_EQ(qv::findDuplicator(GetParam()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Classes, NeverDuplicated,
                         ::testing::Values(qv::O3D_Blender, qv::O3D_Stencil, qv::O3D_FragmentShader,
                                           qv::O3D_VertexShader, qv::O3D_ShaderProgram, qv::O3D_ShaderUniforms,
                                           qv::O3D_ImageCube, qv::O3D_TextureCombiner, qv::O3D_QVBase));

// The first registration stays in force. Replacing it would hand keyframe chains to a copy
// function for another class.
TEST(Duplicate, SecondRegistrationOfAClassIsRefused) {
  EXPECT_NE(qv::findDuplicator(qv::O3D_KeyframeChain), nullptr);
  EXPECT_FALSE(qv::registerDuplicator(qv::O3D_KeyframeChain, &qv::copyObject<ProbeObject>));
}

// Stand-ins for the scene-graph classes: just enough of a camera (a copy
// link on its source) and a world (children, an active camera) to run the
// reference fix-up of a duplicated tree through the hooks.
class StandInCamera : public qv::TransformableImpl {
 public:
  StandInCamera() = default;
  // The source is const, so the link must be mutable. It points to the latest copy, and it is what
  // lets a copied world find the counterpart of its old camera.
  explicit StandInCamera(const StandInCamera* source) : TransformableImpl(source) { source->copyLink = this; }
  // The type id selects the duplicator, so the class must report the id it is registered under.
  int32_t getO3DType() const override { return qv::O3D_Camera; }
  // Not counted: the source does not own its copy.
  mutable StandInCamera* copyLink = nullptr;
};

class StandInWorld : public qv::TransformableImpl {
 public:
  StandInWorld() = default;
  // At first the copy shares the source's active camera. That is a passing state: the camera's
  // counterpart may not exist yet, and the hook replaces the pointer once the tree is copied.
  explicit StandInWorld(const StandInWorld* source) : TransformableImpl(source), activeCamera(source->activeCamera) {
    // Copying a camera among the children also sets the link on its source, which the later fix-up
    // depends on.
    for (const auto& child : source->children) children.push_back(child->duplicateInternal());
  }
  int32_t getO3DType() const override { return qv::O3D_Scene; }
  std::vector<intrusive_ptr<QVBaseImpl>> children;
  intrusive_ptr<StandInCamera> activeCamera;
};

// A skinned mesh whose skeleton is any object (a group in the engine).
class StandInSkinnedMesh : public qv::TransformableImpl {
 public:
  int32_t getO3DType() const override { return qv::O3D_SkinnedMesh; }
  // May stay null; the hook then reports no skeleton.
  intrusive_ptr<QVBaseImpl> skeleton;
};

class DuplicateWorld : public ::testing::Test {
 protected:
  // Nodes whose alignment references were fixed up.
  static inline int alignmentFixUps = 0;

  // Runs once before the tests of this suite. The duplicators stay registered afterwards, while
  // the hooks are taken back at the end.
  static void SetUpTestSuite() {
    qv::registerDuplicator(qv::O3D_Camera, &qv::copyObject<StandInCamera>);
    qv::registerDuplicator(qv::O3D_Scene, &qv::copyObject<StandInWorld>);
    qv::SceneGraphHooks hooks;
    hooks.childCount = [](QVBaseImpl* group) { return int32_t(static_cast<StandInWorld*>(group)->children.size()); };
    hooks.childAt = [](QVBaseImpl* group, int32_t index) {
      auto& children = static_cast<StandInWorld*>(group)->children;
      // The exception has to leave the function here, or the next line would read past the end.
      if (index >= int32_t(children.size())) pushException(KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index");
      return children[size_t(index)].get();
    };
    // Follows the link from the old camera to its copy. A world without an active camera is left
    // alone, but a camera without a link was not copied with the tree, and keeping it would leave
    // the copy pointing into the source.
    hooks.retargetActiveCamera = [](QVBaseImpl* world) {
      auto* scene = static_cast<StandInWorld*>(world);
      if (!scene->activeCamera) return;
      StandInCamera* camera = scene->activeCamera->copyLink;
      if (!camera) pushException(KW_OZM_EXCEPTION_NULL_POINTER, "!camera");
      scene->activeCamera = camera;
    };
    // Counts the calls only, which is enough to show which objects are treated as nodes.
    hooks.retargetAlignment = [](QVBaseImpl*) { ++alignmentFixUps; };
    hooks.skeleton = [](QVBaseImpl* mesh) { return static_cast<StandInSkinnedMesh*>(mesh)->skeleton.get(); };
    qv::setSceneGraphHooks(hooks);
  }
  static void TearDownTestSuite() { qv::setSceneGraphHooks(qv::SceneGraphHooks()); }
};

// The copy first holds the source's camera, then the fix-up follows the link to the copied child.
// The source world must still point to its own camera afterwards.
TEST_F(DuplicateWorld, CopyPointsItsActiveCameraAtTheCopiedCamera) {
  auto world = qv::makeObject<StandInWorld>();
  auto camera = qv::makeObject<StandInCamera>();
  world->children.push_back(camera);
  world->activeCamera = camera;
  intrusive_ptr<QVBaseImpl> copy = world->duplicate();
  ASSERT_TRUE(copy);
  auto* copiedWorld = static_cast<StandInWorld*>(copy.get());
  ASSERT_EQ(copiedWorld->children.size(), 1u);
  EXPECT_NE(copiedWorld->children[0].get(), camera.get());
  EXPECT_EQ(copiedWorld->activeCamera.get(), copiedWorld->children[0].get());
  EXPECT_EQ(world->activeCamera.get(), camera.get());
  // This test's reference, the source world's child and its active camera:
  // the copy took none.
  EXPECT_EQ(camera->getRefCount(), 3);
}

// The camera is not among the children, so copying them never creates its counterpart and the link
// stays null.
TEST_F(DuplicateWorld, ActiveCameraOutsideTheWorldIsRefused) {
  auto world = qv::makeObject<StandInWorld>();
  world->activeCamera = qv::makeObject<StandInCamera>();
  EXPECT_QV_THROW(world->duplicate(), KW_OZM_EXCEPTION_NULL_POINTER, "!camera");
}

TEST_F(DuplicateWorld, AnimateWalksTheChildrenAndTakesTheSmallestValidity) {
  auto world = qv::makeObject<StandInWorld>();
  auto child = qv::makeObject<qv::TransformableImpl>();
  auto animator = qvtest::makeAnimator();
  animator->setActiveInterval(40, 60);
  child->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({1, 2, 3}), IAnimationTrack::TRANSLATION, animator),
                           0);
  world->children.push_back(child);
  // The world has no tracks itself, so the result comes from the child: its animator starts at 40,
  // which is 30 after 10.
  EXPECT_EQ(world->animate(10), 30);
  // Now the animator is active until 60, and this call is the one that writes the translation read
  // below.
  EXPECT_EQ(world->animate(50), 10);
  float x = 0.0f;
  // Coordinates that are not wanted can be passed as null.
  child->getTranslation(&x, nullptr, nullptr);
  EXPECT_FLOAT_EQ(x, 1.0f);
  child->setAnimationEnabled(false);
  EXPECT_EQ(world->animate(10), qv::QV_VALIDITY_INFINITE);
}

TEST_F(DuplicateWorld, SkinnedMeshAnimatesItsSkeletonToo) {
  auto mesh = qv::makeObject<StandInSkinnedMesh>();
  auto skeleton = qv::makeObject<StandInWorld>();
  auto bone = qv::makeObject<qv::TransformableImpl>();
  auto animator = qvtest::makeAnimator();
  animator->setActiveInterval(0, 25);
  bone->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({2}), IAnimationTrack::SCALE, animator), 0);
  skeleton->children.push_back(bone);
  mesh->skeleton = skeleton;
  // The mesh has no tracks of its own. The animator on the bone ends at 25, so the walk through
  // skeleton and bone returns 20.
  EXPECT_EQ(mesh->animate(5), 20);
  m3g_MemBuffer<float> scale(3);
  bone->getScale(scale);
  // The track has a single component, and its value is applied to the other axes as well.
  EXPECT_EQ(scale[1], 2.0f);
  // The switch is set on the skeleton, not on the bone that carries the track, and still stops the
  // walk for what lies below it.
  skeleton->setAnimationEnabled(false);
  EXPECT_EQ(mesh->animate(5), qv::QV_VALIDITY_INFINITE);
}

TEST_F(DuplicateWorld, ReferenceFixUpFollowsASkinnedMeshIntoItsSkeleton) {
  auto camera = qv::makeObject<StandInCamera>();
  // Constructing the copy by hand sets the link on the camera. The local variable must keep the
  // copy alive, because the link does not count as a reference.
  auto copiedCamera = qv::makeObject<StandInCamera>(camera.get());
  auto skeleton = qv::makeObject<StandInWorld>();
  skeleton->activeCamera = camera;
  auto mesh = qv::makeObject<StandInSkinnedMesh>();
  mesh->skeleton = skeleton;
  // The fix-up starts at the mesh, which has no camera, and must go on into the skeleton to reach
  // the world whose camera needs replacing.
  QVBaseImpl::updateReferences(mesh.get());
  EXPECT_EQ(skeleton->activeCamera.get(), copiedCamera.get());
}

TEST_F(DuplicateWorld, ReferenceFixUpLeavesObjectsThatAreNoNodes) {
  // The stencil's id carries the scene-node bits; it must not be treated
  // as a node (the hooks would cast it to one).
  class StandInStencil : public QVBaseImpl {
   public:
    int32_t getO3DType() const override { return qv::O3D_Stencil; }
  };
  auto stencil = qv::makeObject<StandInStencil>();
  auto track = qvtest::makeTrack(qvtest::constantChain({1}), IAnimationTrack::ALPHA, nullptr);
  auto camera = qv::makeObject<StandInCamera>();
  // The counter is static and still holds the calls made by earlier tests.
  alignmentFixUps = 0;
  QVBaseImpl::updateReferences(stencil.get());
  QVBaseImpl::updateReferences(track.get());
  EXPECT_EQ(alignmentFixUps, 0);
  QVBaseImpl::updateReferences(camera.get());
  // A real node does raise the counter, so the 0 above is no sign of a hook that was never called.
  EXPECT_EQ(alignmentFixUps, 1);
}

}  // namespace
