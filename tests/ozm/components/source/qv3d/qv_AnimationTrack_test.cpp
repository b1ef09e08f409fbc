/*
 * Checks how an animation track ties a keyframe chain to a target property and an optional
 * animator, and what it adds to an accumulator at a given world time. The construction tests
 * settle which component counts and type codes are accepted. The contribution tests read the
 * weight from out[0] and, from out[1], how long the result stays valid; the animator governs
 * activity, weight and sequence time, and the chain supplies the value. A seeded random test
 * compares this with a reference evaluation, and the last tests follow the references that a track
 * holds and shares with its copy.
 */
#include "qv_AnimationTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "qv_KeyframeReference.h"
#include "qv_MemoryObject.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::AnimationTrackImpl;
using qv::IAnimationTrack;
using qv::KeyframeChainImpl;

// ---- construction ----------------------------------------------------------------

struct SizeCase {
  int32_t property;
  int32_t components;
  // Expected of isValidSize and of the constructor alike, so the two cannot drift apart.
  bool valid;
};

class ComponentCounts : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ComponentCounts, FollowTheAnimatablePropertyTable) {
  EXPECT_EQ(AnimationTrackImpl::isValidSize(GetParam().property, GetParam().components), GetParam().valid);
  // The keyframe is never given a value: construction looks at the component count and accepts a
  // chain that could not be sampled yet.
  auto chain = qv::makeObject<KeyframeChainImpl>(1, GetParam().components, qv::IKeyframeChain::LINEAR);
  if (GetParam().valid) {
    auto track = qv::makeObject<AnimationTrackImpl>(chain, GetParam().property);
    EXPECT_EQ(track->getTargetProperty(), GetParam().property);
    EXPECT_EQ(track->getController(), nullptr);
  } else {
    EXPECT_QV_THROW(qv::makeObject<AnimationTrackImpl>(chain, GetParam().property), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "!isValidSize(property, sequence->getComponentCount())");
  }
}

// Valid counts are sets, not ranges: SCALE takes 1 or 3 but not 2, and CROP takes 2 or 4 but not
// 3. MORPH_WEIGHTS is tried at 1 and at 17 because its count is not tied to one size.
INSTANTIATE_TEST_SUITE_P(
    Properties, ComponentCounts,
    ::testing::Values(SizeCase{IAnimationTrack::ALPHA, 1, true}, SizeCase{IAnimationTrack::ALPHA, 2, false},
                      SizeCase{IAnimationTrack::AMBIENT_COLOR, 3, true}, SizeCase{IAnimationTrack::COLOR, 4, false},
                      SizeCase{IAnimationTrack::CROP, 2, true}, SizeCase{IAnimationTrack::CROP, 3, false},
                      SizeCase{IAnimationTrack::CROP, 4, true}, SizeCase{IAnimationTrack::DENSITY, 1, true},
                      SizeCase{IAnimationTrack::FIELD_OF_VIEW, 1, true},
                      SizeCase{IAnimationTrack::MORPH_WEIGHTS, 1, true},
                      SizeCase{IAnimationTrack::MORPH_WEIGHTS, 17, true},
                      SizeCase{IAnimationTrack::ORIENTATION, 3, false}, SizeCase{IAnimationTrack::ORIENTATION, 4, true},
                      SizeCase{IAnimationTrack::SCALE, 1, true}, SizeCase{IAnimationTrack::SCALE, 2, false},
                      SizeCase{IAnimationTrack::SCALE, 3, true}, SizeCase{IAnimationTrack::SHININESS, 1, true},
                      SizeCase{IAnimationTrack::SPECULAR_COLOR, 3, true},
                      SizeCase{IAnimationTrack::TRANSLATION, 3, true}, SizeCase{IAnimationTrack::TRANSLATION, 1, false},
                      SizeCase{IAnimationTrack::VISIBILITY, 1, true}));

TEST(TrackConstruction, RefusesNullSequenceAndUnknownProperty) {
  EXPECT_QV_THROW(qv::makeObject<AnimationTrackImpl>(nullptr, IAnimationTrack::ALPHA), KW_OZM_EXCEPTION_NULL_POINTER,
                  "!sequence");
  auto chain = qv::makeObject<KeyframeChainImpl>(1, 1, qv::IKeyframeChain::LINEAR);
  EXPECT_QV_THROW(qv::makeObject<AnimationTrackImpl>(chain, 255), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "property < IAnimationTrack::ALPHA");
  EXPECT_QV_THROW(qv::makeObject<AnimationTrackImpl>(chain, 277), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // An unknown property makes isValidSize throw; false is kept for a known property with a wrong
  // count.
  EXPECT_QV_THROW(AnimationTrackImpl::isValidSize(300, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
}

TEST(TrackConstruction, UniformTrackTakesTheUniformTypeCodes) {
  auto chain = qv::makeObject<KeyframeChainImpl>(1, 4, qv::IKeyframeChain::LINEAR);
  // The same four-component chain goes with each type code, FLOAT included, so a uniform track
  // does not match the component count against the type. The type code then takes the place of the
  // target property.
  for (int32_t type = qv::IShaderUniforms::FLOAT; type <= qv::IShaderUniforms::IVEC4; ++type) {
    auto track = qv::makeObject<AnimationTrackImpl>(chain, type, true);
    EXPECT_EQ(track->getTargetProperty(), type);
  }
  EXPECT_QV_THROW(qv::makeObject<AnimationTrackImpl>(chain, 319, true), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "basicType < IShaderUniforms::FLOAT || basicType > IShaderUniforms::IVEC4");
  EXPECT_QV_THROW(qv::makeObject<AnimationTrackImpl>(chain, qv::IShaderUniforms::MAT2, true),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(qv::makeObject<AnimationTrackImpl>(nullptr, 320, true), KW_OZM_EXCEPTION_NULL_POINTER, "!sequence");
}

TEST(TrackConstruction, ReplacementSequenceMustKeepTheCounts) {
  auto track =
      qv::makeObject<AnimationTrackImpl>(qv::makeObject<KeyframeChainImpl>(2, 3, 3, 176), IAnimationTrack::TRANSLATION);
  // The second count may change from 3 to 9, and the interpolation may change too. The first may
  // not: the chain below with 1 in place of 2 is refused.
  auto sameShape = qv::makeObject<KeyframeChainImpl>(2, 9, 3, qv::IKeyframeChain::STEP);
  track->setKeyframeSequence(sameShape);
  EXPECT_EQ(track->getKeyframeSequence(), sameShape.get());
  EXPECT_QV_THROW(track->setKeyframeSequence(qv::makeObject<KeyframeChainImpl>(1, 3, 3, 176)),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(track->setKeyframeSequence(nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!sequence");
  // Both refusals must come before the stored chain is touched, so the track still holds the last
  // accepted one.
  EXPECT_EQ(track->getKeyframeSequence(), sameShape.get());
}

// ---- contribution ----------------------------------------------------------------

class Contribution : public ::testing::Test {
 protected:
  // Value = sequence time, 0 .. 1000.
  intrusive_ptr<KeyframeChainImpl> ramp = qvtest::makeChain(1, {{0, {0}}, {1000, {1000}}}, 2000);
  intrusive_ptr<qv::AnimatorImpl> animator = qvtest::makeAnimator();
  // Members are initialised in declaration order, so ramp and animator have to stand above this
  // line.
  intrusive_ptr<AnimationTrackImpl> track = qvtest::makeTrack(ramp, IAnimationTrack::ALPHA, animator);
  float accumulator[1] = {0.0f};
  // Starts at -1, so an entry that getContribution fails to write is caught by the equality
  // checks.
  float out[2] = {-1.0f, -1.0f};
};

TEST_F(Contribution, WithoutAnimatorWeighsNothingForEver) {
  track->setController(nullptr);
  track->getContribution(10, 0, accumulator, 1, out);
  EXPECT_EQ(out[0], 0.0f);
  // This is 2 to the power 31, the float nearest to the largest int32_t, 2147483647, which a float
  // cannot hold exactly. It stands for a result that does not expire.
  EXPECT_EQ(out[1], 2147483648.0f);
  EXPECT_EQ(accumulator[0], 0.0f);
}

TEST_F(Contribution, BeforeTheActiveIntervalTellsTheTimeToItsStart) {
  animator->setActiveInterval(100, 200);
  track->getContribution(50, 0, accumulator, 1, out);
  EXPECT_EQ(out[0], 0.0f);
  // The interval starts at 100 and the world time is 50, so the zero contribution holds for 100 -
  // 50 = 50.
  EXPECT_EQ(out[1], 50.0f);
  EXPECT_EQ(accumulator[0], 0.0f);
}

TEST_F(Contribution, AfterTheActiveIntervalContributesNothingForEver) {
  animator->setActiveInterval(100, 200);
  // The end is exclusive, so world time 200 already counts as after the interval.
  track->getContribution(200, 0, accumulator, 1, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 2147483648.0f);
  EXPECT_EQ(accumulator[0], 0.0f);
}

TEST_F(Contribution, InsideTheIntervalIsValidAtMostUntilItsEnd) {
  animator->setActiveInterval(100, 200);
  animator->setWeight(0.5f);
  accumulator[0] = 1.0f;
  track->getContribution(150, 0, accumulator, 1, out);
  EXPECT_EQ(out[0], 0.5f);
  // Only an upper bound is checked, because the chain may limit the validity further; the interval
  // itself has 200 - 150 = 50 left.
  EXPECT_LE(out[1], 50.0f);
  // The ramp gives 150 at sequence time 150, so the sum is 1 + 0.5 * 150 = 76. The weight is
  // already applied to what is added.
  EXPECT_EQ(accumulator[0], 1.0f + 0.5f * 150.0f);  // added to what was there
}

TEST_F(Contribution, SamplesTheSequenceTimeOfTheAnimator) {
  animator->setPosition(10.0f, 1000);
  animator->setSpeed(2.0f, 1000);
  // Position 10 at world time 1000 and speed 2 give 10 + 2 * 100 = 210, and the ramp returns that
  // time as its value.
  track->getContribution(1100, 0, accumulator, 1, out);
  EXPECT_FLOAT_EQ(accumulator[0], 210.0f);
}

TEST_F(Contribution, AlwaysActiveAnimatorBeforeItsEndLimitsTheValidity) {
  // Start equal to end (0, 0): always active, but a negative world time is
  // still before the end.
  track->setKeyframeSequence(qvtest::makeChain(1, {{0, {3}}}, 10));
  // A single keyframe keeps the value constant, so the limit comes from the animator: from -40 to
  // the end at 0 is 40. At world time 40 the end has passed and no longer limits anything.
  track->getContribution(-40, 0, accumulator, 1, out);
  EXPECT_EQ(out[1], 40.0f);
  track->getContribution(40, 0, accumulator, 1, out);
  EXPECT_EQ(out[1], 2147483648.0f);
}

TEST_F(Contribution, SampleChecksItsArguments) {
  m3g_MemBuffer<float> values(1);
  values[0] = 0.0f;
  track->setController(nullptr);
  // The cases follow the order of the checks: controller, activity, channel, buffer length. Each
  // step repairs the previous fault so that the next check is the one that throws.
  EXPECT_QV_THROW(track->sample(0, 0, values), KW_OZM_EXCEPTION_ILLEGAL_STATE, "!m_controller");
  track->setController(animator);
  animator->setActiveInterval(10, 20);
  EXPECT_QV_THROW(track->sample(0, 0, values), KW_OZM_EXCEPTION_ILLEGAL_STATE, "!m_controller->isActive(worldTime)");
  // World time 10 is the inclusive start of the interval, so the call gets as far as the channel
  // check.
  EXPECT_QV_THROW(track->sample(10, 1, values), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "channel < 0");
  m3g_MemBuffer<float> empty;
  EXPECT_QV_THROW(track->sample(10, 0, empty), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "values.length() < numComponents");
  track->sample(15, 0, values);
  EXPECT_FLOAT_EQ(values[0], 15.0f);
}

TEST_F(Contribution, SampleOfAnInvalidChainIsRefused) {
  auto unset = qv::makeObject<KeyframeChainImpl>(1, 1, qv::IKeyframeChain::LINEAR);
  // Attaching a chain whose keyframe was never set succeeds; the refusal comes only when it is
  // sampled.
  track->setKeyframeSequence(unset);
  m3g_MemBuffer<float> values(1);
  EXPECT_QV_THROW(track->sample(0, 0, values), KW_OZM_EXCEPTION_ILLEGAL_STATE, "!m_sequence->isValid()");
}

// ---- references ------------------------------------------------------------------

// getContribution called directly, with accumulators already holding
// values and counts up to the component count: the same sums, weight and
// validity, bit for bit, as the straightforward evaluation.
TEST(ContributionReference, MatchesAStraightforwardEvaluation) {
  static const int32_t kInterpolations[] = {qv::IKeyframeChain::LINEAR, qv::IKeyframeChain::SLERP,
                                            qv::IKeyframeChain::STEP, qv::IKeyframeChain::SPLINE,
                                            qv::IKeyframeChain::SQUAD};
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(77);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int32_t round = 0; round < 40; ++round) {
    // Forty rounds over five interpolations give each of them eight random chains.
    const int32_t interpolation = kInterpolations[round % 5];
    auto chain = qvtest::makeRandomChain(random, {interpolation, qvtest::TimeScale::kSmall, 0, round % 2 == 0});
    const int32_t components = chain->getComponentCount();
    // The property has to suit the random component count, or the track constructor would throw.
    // MORPH_WEIGHTS takes the counts other than 3 and 4.
    const int32_t property = components == 4
                                 ? IAnimationTrack::ORIENTATION
                                 : (components == 3 ? IAnimationTrack::COLOR : IAnimationTrack::MORPH_WEIGHTS);
    auto animator = qvtest::makeAnimator(round % 3 == 0 ? 0.5f : 1.0f);
    animator->setPosition(round % 4 == 0 ? 2.5f : 0.0f, -100);
    auto track = qvtest::makeTrack(chain, property, animator);
    // 16777300 lies above 2 to the power 24 (16777216), beyond which a float can no longer hold
    // every integer, so the order of conversion and subtraction can change the result. The last
    // time is far before the animator's reference time of -100.
    for (int32_t worldTime : {-100, 0, 7, 99, 1000, 16777300, -2000000000}) {
      for (int32_t count = 0; count <= components; ++count) {
        // Odd world times, 7 and 99, sample the last channel and the even ones channel 0.
        const int32_t channel = worldTime & 1 ? chain->getChannelCount() - 1 : 0;
        float got[qv::KeyframeChainImpl::MAX_COMPONENTS];
        float expected[qv::KeyframeChainImpl::MAX_COMPONENTS];
        // Both accumulators start from the same random values, so the sums can be compared bit for
        // bit.
        for (int32_t i = 0; i < components; ++i) got[i] = expected[i] = unit(random);
        float out[2];
        track->getContribution(worldTime, channel, got, count, out);
        const qvtest::ReferenceContribution share =
            qvtest::referenceContribution(track.get(), worldTime, channel, expected, count);
        SCOPED_TRACE("round " + std::to_string(round) + " world time " + std::to_string(worldTime) + " count " +
                     std::to_string(count));
        EXPECT_TRUE(qvtest::sameFloat(out[0], share.weight));
        EXPECT_TRUE(qvtest::sameFloat(out[1], share.validity)) << out[1] << ", expected " << share.validity;
        // Runs over all components and not just count, so entries past the requested count must
        // agree as well.
        for (int32_t i = 0; i < components; ++i)
          ASSERT_TRUE(qvtest::sameFloat(got[i], expected[i])) << "component " << i;
      }
    }
  }
}

TEST(TrackReferences, ChainAndAnimatorFollowTheAttachedTracks) {
  auto chain = qvtest::constantChain({1.0f});
  auto animator = qvtest::makeAnimator();
  auto track = qvtest::makeTrack(chain, IAnimationTrack::ALPHA, animator);
  qv::QVBaseArray references;
  // The order matters to the checks below: the chain comes first, then the animator.
  EXPECT_EQ(track->getReferences(&references), 2);
  ASSERT_EQ(references.length(), 2);
  EXPECT_EQ(references[0].get(), chain.get());
  EXPECT_EQ(references[1].get(), animator.get());
  track->setController(nullptr);
  // With a null array the call only counts, and without an animator just the chain is left.
  EXPECT_EQ(track->getReferences(nullptr), 1);

  qv::QVBaseArray animators;
  track->setController(animator);
  EXPECT_EQ(track->findAll(qv::O3D_Animator, animators), 1);
  // The array still holds the animator from the first search, and the result counts only newly
  // added objects.
  EXPECT_EQ(track->findAll(qv::O3D_Animator, animators), 0);
}

TEST(TrackReferences, CopySharesChainAndAnimator) {
  auto chain = qvtest::constantChain({1.0f});
  auto animator = qvtest::makeAnimator();
  auto track = qvtest::makeTrack(chain, IAnimationTrack::ALPHA, animator);
  auto copy = qv::makeObject<AnimationTrackImpl>(track.get());
  EXPECT_EQ(copy->getKeyframeSequence(), chain.get());
  EXPECT_EQ(copy->getController(), animator.get());
  EXPECT_EQ(copy->getTargetProperty(), IAnimationTrack::ALPHA);
  // The three holders are the local pointer, the track and its copy; a deep copy would leave this
  // count at 2.
  EXPECT_EQ(chain->getRefCount(), 3);
}

}  // namespace
