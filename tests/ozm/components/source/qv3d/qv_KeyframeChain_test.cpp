/*
 * Exercises keyframe chains in the order a caller goes through them: construct, fill with keys,
 * set a duration, then sample. The early tests check refused arguments and values worked out by
 * hand; the later ones compare getSample bit for bit with an evaluation that is built anew for
 * each sample. Chains come from literal keys or from seeded generators, so a failing round can be
 * run again. Several tests sample once, change the chain and sample again, because what the chain
 * settled at the earlier sample can influence the next one. Expected refusals name the exception
 * type and, where given, the text of the failed check.
 */
#include "qv_KeyframeChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "qv_KeyframeReference.h"
#include "qv_MemoryObject.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::IKeyframeChain;
using qv::KeyframeChainImpl;
using qvtest::makeChain;

// ---- construction ----------------------------------------------------------------

struct ConstructionCase {
  // Becomes the suffix of the generated test, so it has to be unique within its instantiation and
  // hold only letters, digits and underscores, as GoogleTest demands.
  const char* name;
  int32_t channels;
  int32_t keyframes;
  int32_t components;
  int32_t interpolation;
  const char* text;  // null: accepted
};

class Construction : public ::testing::TestWithParam<ConstructionCase> {};

// An accepted chain starts with its valid range over all keys and without looping. The case of
// 65535 keyframes also guards the width of the count: its last valid index must be 65534, while a
// signed 16-bit count would read back as -1.
TEST_P(Construction, ChecksCountsAndInterpolation) {
  const ConstructionCase& c = GetParam();
  if (c.text == nullptr) {
    auto chain = qv::makeObject<KeyframeChainImpl>(c.channels, c.keyframes, c.components, c.interpolation);
    EXPECT_EQ(chain->getKeyframeCount(), c.keyframes);
    EXPECT_EQ(chain->getChannelCount(), c.channels);
    EXPECT_EQ(chain->getComponentCount(), c.components);
    EXPECT_EQ(chain->getValidRangeFirst(), 0);
    EXPECT_EQ(chain->getValidRangeLast(), c.keyframes - 1);
    EXPECT_EQ(chain->getRepeatMode(), IKeyframeChain::CONSTANT);
  } else {
    // The refusal comes out of the constructor, through makeObject, so the caller never receives a
    // half-built chain.
    EXPECT_QV_THROW(qv::makeObject<KeyframeChainImpl>(c.channels, c.keyframes, c.components, c.interpolation),
                    KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, c.text);
  }
}

// Cases sit on both sides of a limit where they can: 100 components pass and 101 do not, 65535
// keyframes pass and 65536 do not. Cut down to its field, 65536 would become 0 in 16 bits, as 256
// would in 8, so the counts must be checked before they are narrowed. Slerp and squad work on
// quaternions and take exactly four components; three and five are both refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Construction,
    ::testing::Values(
        ConstructionCase{"Linear", 1, 3, 3, IKeyframeChain::LINEAR, nullptr},
        ConstructionCase{"HundredComponents", 2, 1, 100, IKeyframeChain::STEP, nullptr},
        ConstructionCase{"SquadQuaternions", 3, 4, 4, IKeyframeChain::SQUAD, nullptr},
        ConstructionCase{"LargestKeyframeCount", 1, 65535, 1, IKeyframeChain::LINEAR, nullptr},
        ConstructionCase{"NoChannel", 0, 1, 1, IKeyframeChain::LINEAR, "numChannels < 1 ||numKeyframes < 1"},
        ConstructionCase{"NoKeyframe", 1, 0, 1, IKeyframeChain::LINEAR, "numKeyframes < 1"},
        ConstructionCase{"TooManyComponents", 1, 1, 101, IKeyframeChain::LINEAR, "numComponents > MAX_COMPONENTS"},
        ConstructionCase{"UnknownInterpolation", 1, 1, 1, 181,
                         "interpolation < IKeyframeChain::LINEAR || interpolation > IKeyframeChain::STEP"},
        ConstructionCase{"SlerpOfThree", 1, 2, 3, IKeyframeChain::SLERP, "numComponents != 4"},
        ConstructionCase{"SquadOfFive", 1, 2, 5, IKeyframeChain::SQUAD, "numComponents != 4"},
        // The counts live in 16 and 8 bits.
        ConstructionCase{"KeyframeCountPast16Bits", 1, 65536, 1, IKeyframeChain::LINEAR,
                         "numKeyframes > MAX_KEYFRAMES"},
        ConstructionCase{"ChannelCountPast8Bits", 256, 1, 1, IKeyframeChain::LINEAR, "numChannels > MAX_CHANNELS"}),
    [](const auto& info) { return std::string(info.param.name); });

// The constructor without a channel count takes keyframes, components and interpolation, so the 0
// here is the keyframe count. Its check cannot mention channels, which is why the expected text
// differs from that of the longer constructor.
TEST(ConstructionSingleChannel, UsesItsOwnCheckText) {
  EXPECT_QV_THROW(qv::makeObject<KeyframeChainImpl>(0, 1, IKeyframeChain::LINEAR), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "numKeyframes < 1 || numComponents < 1 || numComponents > MAX_COMPONENTS");
}

// ---- filling ---------------------------------------------------------------------

TEST(Filling, KeyframeIndexChannelAndLengthAreChecked) {
  // The arguments are channels, keyframes, components and interpolation. With two channels and two
  // keyframes, 2 is the first bad index for either, so the two range checks below differ only in
  // which argument carries it.
  auto chain = qv::makeObject<KeyframeChainImpl>(2, 2, 3, IKeyframeChain::LINEAR);
  float value[3] = {1, 2, 3};
  EXPECT_QV_THROW(chain->setKeyframeValue(0, 2, value, 3), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index < 0");
  EXPECT_QV_THROW(chain->setKeyframeValue(2, 0, value, 3), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "channel < 0 || channel >= m_numChannels");
  // Two floats cannot fill a key of three components. The length passed in is what gets checked,
  // not the size of the array behind it.
  EXPECT_QV_THROW(chain->setKeyframeValue(0, 0, value, 2), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "value.length() < getComponentCount()");
  EXPECT_QV_THROW(chain->setKeyframe(0, -1, value, 3), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "time < 0");
  // Writes key 1 of channel 1 alone. Reading a key back takes no length, so the buffer must have
  // room for all components of the chain.
  chain->setKeyframeValue(1, 1, value, 3);
  float out[3];
  chain->getKeyframe(1, 1, out);
  EXPECT_EQ(out[2], 3.0f);
  // This key was never written in channel 0, so besides keeping the channels apart it shows that
  // values start out as zero.
  chain->getKeyframe(0, 1, out);
  EXPECT_EQ(out[2], 0.0f);  // other channel untouched
}

// setKeyframe is not all or nothing: it stores the time before it checks the value. One float for
// a two-component chain is refused, yet key 1 is left at time 40. The random comparison further
// down relies on this order to move a key without a new validation.
TEST(Filling, TimeStaysWhenTheValueIsRefused) {
  auto chain = qv::makeObject<KeyframeChainImpl>(2, 3, IKeyframeChain::LINEAR);
  float value[1] = {1};
  EXPECT_QV_THROW(chain->setKeyframe(1, 40, value, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_EQ(chain->getKeyframeTime(1), 40);
}

// The vector (0, 0, 3, 4) has length 5 and is stored as (0, 0, 0.6, 0.8). A zero vector has no
// direction, and dividing by its length would give NaN, so it is stored as the identity (0, 0, 0,
// 1).
TEST(Filling, QuaternionsAreNormalisedAndZeroBecomesIdentity) {
  auto chain = qv::makeObject<KeyframeChainImpl>(2, 4, IKeyframeChain::SLERP);
  float scaled[4] = {0, 0, 3, 4};
  float zero[4] = {0, 0, 0, 0};
  chain->setKeyframeValue(0, 0, scaled, 4);
  chain->setKeyframeValue(0, 1, zero, 4);
  float out[4];
  chain->getKeyframe(0, 0, out);
  EXPECT_FLOAT_EQ(out[2], 0.6f);
  EXPECT_FLOAT_EQ(out[3], 0.8f);
  chain->getKeyframe(0, 1, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[3], 1.0f);
}

TEST(Filling, SettersRefuseBadValues) {
  auto chain = qv::makeObject<KeyframeChainImpl>(3, 1, IKeyframeChain::LINEAR);
  EXPECT_QV_THROW(chain->setDuration(0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "duration <= 0");
  EXPECT_QV_THROW(chain->setRepeatMode(194), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "mode != IKeyframeChain::LOOP && mode != IKeyframeChain::CONSTANT");
  // With three keys the last index is 2, so a range ending at 3 is one too far.
  EXPECT_QV_THROW(chain->setValidRange(0, 3), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "last< 0 || last >= numKeyframes");
  EXPECT_QV_THROW(chain->addEvent(-1, 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "time < 0 || eventID == 0");
  EXPECT_QV_THROW(chain->addEvent(10, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "time < 0 || eventID == 0");
  // Zero is the duration of a chain that was never given one. It cannot be set again through
  // setDuration, which takes positive values only.
  EXPECT_EQ(chain->getDuration(), 0);
  EXPECT_EQ(chain->getEvents().size(), 0);
}

// Each event goes in as if placed before the first event that is not earlier than it. Adding 50,
// 10 and 50 with ids 1, 2 and 3 therefore gives the ids 2, 3, 1; putting equal times after each
// other would give 2, 1, 3. The second member of each entry is the id.
TEST(Filling, EventsStaySortedAndALaterEventOfTheSameTimeComesFirst) {
  auto chain = qv::makeObject<KeyframeChainImpl>(1, 1, IKeyframeChain::LINEAR);
  chain->addEvent(50, 1);
  chain->addEvent(10, 2);
  chain->addEvent(50, 3);
  const auto& events = chain->getEvents();
  ASSERT_EQ(events.size(), 3);
  EXPECT_EQ(events[0].second, 2);
  EXPECT_EQ(events[1].second, 3);
  EXPECT_EQ(events[2].second, 1);
}

// ---- validity --------------------------------------------------------------------

TEST(Validity, NeedsADurationAndRisingTimesWithinIt) {
  auto chain = qv::makeObject<KeyframeChainImpl>(3, 1, IKeyframeChain::LINEAR);
  float v[1] = {0};
  chain->setKeyframe(0, 0, v, 1);
  chain->setKeyframe(1, 100, v, 1);
  chain->setKeyframe(2, 200, v, 1);
  // The times 0, 100, 200 already rise; the missing duration alone makes the chain invalid.
  EXPECT_FALSE(chain->isValid());
  // A last key lying exactly on the duration still counts as within it.
  chain->setDuration(200);
  EXPECT_TRUE(chain->isValid());
  // Key 1 at 300 now comes after key 2 at 200, which breaks the rising order, and it also lies
  // past the duration of 200.
  chain->setKeyframe(1, 300, v, 1);
  EXPECT_FALSE(chain->isValid());
  // Moving key 1 to 50 restores the order, so that the next failure can only come from key 2 at
  // 200 lying past the duration of 150.
  chain->setKeyframe(1, 50, v, 1);
  chain->setDuration(150);
  EXPECT_FALSE(chain->isValid());  // last keyframe past the duration
}

// A first index above the last one makes the range run past the final key and on from key 0. The
// times have to rise along that path, not along the key indices, and keys outside the range do not
// count: the range from 2 to 0 leaves out key 1, whose time 0 would break the rise.
TEST(Validity, WrappedValidRangeMustRiseAcrossTheWrap) {
  auto chain = qv::makeObject<KeyframeChainImpl>(3, 1, IKeyframeChain::LINEAR);
  float v[1] = {0};
  chain->setKeyframe(0, 300, v, 1);
  chain->setKeyframe(1, 0, v, 1);
  chain->setKeyframe(2, 200, v, 1);
  chain->setDuration(400);
  chain->setValidRange(2, 0);  // 200 then 300
  EXPECT_TRUE(chain->isValid());
  chain->setValidRange(0, 2);  // 300, 0, 200
  EXPECT_FALSE(chain->isValid());
}

// A missing duration is reported with its own text, apart from the general validity check. Key 1
// at 500 is then past the duration of 100, and once the duration reaches 500 the chain is in order
// and only channel 1 of a one-channel chain is left to refuse.
TEST(Validity, SamplingAnInvalidChainIsRefused) {
  auto chain = qv::makeObject<KeyframeChainImpl>(2, 1, IKeyframeChain::LINEAR);
  float out[1];
  EXPECT_QV_THROW(chain->getSample(0.0f, 0, out, 1), KW_OZM_EXCEPTION_ILLEGAL_STATE, "m_duration == 0");
  float v[1] = {0};
  chain->setKeyframe(1, 500, v, 1);
  chain->setDuration(100);
  EXPECT_QV_THROW(chain->getSample(0.0f, 0, out, 1), KW_OZM_EXCEPTION_ILLEGAL_STATE, "!isValid()");
  chain->setDuration(500);
  EXPECT_QV_THROW(chain->getSample(0.0f, 1, out, 1), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, nullptr);
}

// ---- sampling --------------------------------------------------------------------

struct SampleCase {
  const char* name;
  float time;
  float value;
  // The expected return of getSample: 1 while the value keeps changing between keys, or the
  // infinite validity once it holds for good.
  int32_t validity;
};

// Keys 0 -> 10, 100 -> 20, 300 -> 0 with duration 400.
class LinearConstant : public ::testing::TestWithParam<SampleCase> {};

// The output starts at -1, a value no case expects, so a call that leaves it unwritten fails. For
// the key search, 99.75 gives 10 + 10 * 0.9975 = 19.975, where rounding the time up to the key
// would give 20; 100.5 gives 20 - 20 * 0.5 / 200 = 19.95.
TEST_P(LinearConstant, SamplesValueAndValidity) {
  auto chain = makeChain(1, {{0, {10}}, {100, {20}}, {300, {0}}}, 400);
  chain->setValidRange(0, 2);
  float out = -1.0f;
  EXPECT_EQ(chain->getSample(GetParam().time, 0, &out, 1), GetParam().validity);
  EXPECT_NEAR(out, GetParam().value, 1e-5f);
}

// At 250 the sample is 150 of 200 units past the key at 100, so 20 falls by three quarters to 5.
// From the last key on nothing changes any more, so the validity turns infinite at 300 itself and
// not only after it.
INSTANTIATE_TEST_SUITE_P(Times, LinearConstant,
                         ::testing::Values(SampleCase{"AtFirstKey", 0.0f, 10.0f, 1},
                                           SampleCase{"Between", 50.0f, 15.0f, 1},
                                           SampleCase{"Falling", 250.0f, 5.0f, 1},
                                           SampleCase{"AtLastKey", 300.0f, 0.0f, qv::QV_VALIDITY_INFINITE},
                                           SampleCase{"PastTheEnd", 5000.0f, 0.0f, qv::QV_VALIDITY_INFINITE}),
                         [](const auto& info) { return std::string(info.param.name); });

// The segment is the last key not after the time: a fraction below a key
// stays in the segment before it, and of equal key times the last one
// starts the segment.
INSTANTIATE_TEST_SUITE_P(KeySearch, LinearConstant,
                         ::testing::Values(SampleCase{"JustBelowAKey", 99.75f, 19.975f, 1},
                                           SampleCase{"FractionPastAKey", 100.5f, 19.95f, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys 1 and 2 share the time 10, which makes the value jump from 10 to 50. Just before it, at
// 9.5, the first segment still applies. Starting from key 1 at time 10 would pick a segment of
// length zero and divide by it; key 2 leads to 50 + 10 * 0.5 / 10 = 50.5 at time 10.5.
TEST(Sampling, EqualKeyTimesStartTheSegmentAtTheLastOfThem) {
  auto chain = makeChain(1, {{0, {0}}, {10, {10}}, {10, {50}}, {20, {60}}}, 100);
  chain->setValidRange(0, 3);
  float out = -1.0f;
  chain->getSample(9.5f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 9.5f);
  chain->getSample(10.0f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 50.0f);
  chain->getSample(10.5f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 50.5f);
}

// Past 2^24 floats are 2 apart: times and keys still meet as floats.
TEST(Sampling, KeysBeyondExactFloatsAreFoundAsFloats) {
  // 16777216 is 2^24, and both later keys are exact as floats. The time 16777218 lies 2 of 4 units
  // into the last segment and gives 150, while 16777214, the other time used, is below 2^24 and
  // stays in the first segment.
  auto chain = makeChain(1, {{0, {0}}, {16777216, {100}}, {16777220, {200}}}, 16777300);
  chain->setValidRange(0, 2);
  float out = -1.0f;
  chain->getSample(16777218.0f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 150.0f);
  chain->getSample(16777214.0f, 0, &out, 1);
  EXPECT_NEAR(out, 100.0f * 16777214.0f / 16777216.0f, 1e-3f);
}

// The value is the same on either side of a single key, but before the key the validity is the
// distance to it: 200 - 50 = 150. From -3.0e9 that distance would be 3000000200, more than an
// int32_t can hold, so the infinite validity is returned.
TEST(Sampling, OneKeyframeHoldsItsValueAndCountsDownToIt) {
  auto chain = makeChain(2, {{200, {1, 2}}}, 1000);
  float out[2];
  EXPECT_EQ(chain->getSample(50.0f, 0, out, 2), 150);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(chain->getSample(200.0f, 0, out, 2), qv::QV_VALIDITY_INFINITE);
  EXPECT_EQ(chain->getSample(-3.0e9f, 0, out, 2), qv::QV_VALIDITY_INFINITE);  // too far to count
  EXPECT_EQ(out[0], 1.0f);
}

// Times are brought into the loop from 0 up to the duration before the keys are searched, also
// from below zero: -250 becomes 750, as in the sample before it. The fraction of 1250.7 has to go,
// since 250.7 would give 7.0084 and not 7. The wrap interval from key 1 to key 0 is 1000 - 500 + 0
// = 500 long, so 750 is half way through it.
TEST(Sampling, LoopWrapsNegativeTimesAndDropsFractions) {
  auto chain = makeChain(1, {{0, {4}}, {500, {10}}}, 1000, IKeyframeChain::LINEAR, IKeyframeChain::LOOP);
  float out = 0.0f;
  chain->getSample(-1000.0f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 4.0f);  // key 0 reached through the wrap interval
  chain->getSample(1250.7f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 7.0f);  // sequence time 250
  chain->getSample(750.0f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 7.0f);  // half way from key 1 back to key 0
  chain->getSample(-250.0f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 7.0f);
}

// A stepped value stays exact up to the next key, so the validity is the whole distance to that
// key and not 1 as between interpolated keys. At 250 the next key is at 400, which leaves 150.
TEST(Sampling, StepHoldsAndCountsToTheNextKeyThroughTheWrap) {
  auto chain = makeChain(1, {{100, {1}}, {400, {2}}}, 1000, IKeyframeChain::STEP, IKeyframeChain::LOOP);
  float out = 0.0f;
  EXPECT_EQ(chain->getSample(250.0f, 0, &out, 1), 150);
  EXPECT_EQ(out, 1.0f);
  EXPECT_EQ(chain->getSample(900.0f, 0, &out, 1), 200);  // 1000 - 400 + 100 wrap, 500 gone
  EXPECT_EQ(out, 2.0f);
  EXPECT_EQ(chain->getSample(50.0f, 0, &out, 1), 50);  // before key 0: still key 1's value via the wrap
  EXPECT_EQ(out, 2.0f);
}

// Clamping to the two keys of the segment turns the curve between two equal keys into exactly 1,
// hence the exact comparison.
TEST(Sampling, SplineIsClampedBetweenTheSegmentsKeys) {
  // The neighbours would make the curve overshoot 1 between the two equal
  // keys 1 and 2.
  auto chain = makeChain(1, {{0, {0}}, {100, {1}}, {200, {1}}, {300, {0}}}, 300, IKeyframeChain::SPLINE);
  float out = 0.0f;
  // Steps of 10 are exact in floats, so the loop really reaches 200, where the next segment begins
  // at the same value.
  for (float t = 100.0f; t <= 200.0f; t += 10.0f) {
    chain->getSample(t, 0, &out, 1);
    EXPECT_EQ(out, 1.0f) << t;
  }
  // Between the keys 0 and 1 the clamp leaves room, and a value strictly inside shows that the
  // sample is not simply pushed onto one of the keys.
  chain->getSample(50.0f, 0, &out, 1);
  EXPECT_GT(out, 0.0f);
  EXPECT_LT(out, 1.0f);
}

// The keys rise by 1 every 100 units, so the neighbours add no bend and the spline should give
// time / 100. The check away from the middle of the segment allows a wider error of 0.01.
TEST(Sampling, SplineThroughEvenlySpacedLineIsTheLine) {
  auto chain = makeChain(1, {{0, {0}}, {100, {1}}, {200, {2}}, {300, {3}}}, 300, IKeyframeChain::SPLINE);
  float out = 0.0f;
  chain->getSample(150.0f, 0, &out, 1);
  EXPECT_NEAR(out, 1.5f, 1e-5f);
  chain->getSample(125.0f, 0, &out, 1);
  EXPECT_NEAR(out, 1.25f, 1e-2f);
}

// Angle in degrees of a turn about the z axis. Such a quaternion holds sin(a / 2) in z and cos(a /
// 2) in w, so twice the arc tangent gives a back; (0, 0, s, s) with equal parts gives 90. The x
// and y parts are ignored, so the result means nothing for other axes.
float angleOf(const float* q) { return 2.0f * std::atan2(q[2], q[3]) * 57.29578f; }

// The keys are 90 degrees apart, so a quarter of the time must give 22.5 degrees. A straight blend
// of the components would give about 21.6 degrees and a length near 0.94, and so fail both checks.
TEST(Sampling, SlerpTurnsAtConstantRate) {
  float s = std::sqrt(0.5f);
  auto chain = makeChain(4, {{0, {0, 0, 0, 1}}, {100, {0, 0, s, s}}}, 100, IKeyframeChain::SLERP);
  float out[4];
  chain->getSample(25.0f, 0, out, 4);
  EXPECT_NEAR(angleOf(out), 22.5f, 1e-3f);
  EXPECT_NEAR(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3], 1.0f, 1e-5f);
}

// Opposite quaternions have no single shortest path, and the sine of the angle between them is 0,
// so the usual weights cannot be formed. The blend goes towards p, which is perpendicular to the
// first quaternion: here p is (-0.5, 0.5, -0.5, 0.5) and its dot product with q0 is 0.
TEST(Sampling, SlerpOfOppositeQuaternionsUsesThePerpendicularOne) {
  float q0[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  float q1[4] = {-0.5f, -0.5f, -0.5f, -0.5f};
  float out[4];
  KeyframeChainImpl::squad_hlp(0.5f, q0, q1, out);
  // Half way, both weights are the sine of 45 degrees, about 0.7071. The x and z parts then cancel
  // to 0 and y adds up to 0.7071.
  float w = std::sin(0.5f * 1.570796f);
  EXPECT_NEAR(out[0], w * 0.5f + w * -0.5f, 1e-6f);  // p = (-y, x, -w, z)
  EXPECT_NEAR(out[1], w * 0.5f + w * 0.5f, 1e-6f);
  EXPECT_NEAR(out[2], w * 0.5f + w * -0.5f, 1e-6f);
  EXPECT_EQ(out[3], 0.5f);  // w is the first quaternion's z
}

TEST(Sampling, SquadFollowsTheTurnMonotonicallyAboutOneAxis) {
  // The factor is pi / 360: it halves the angle and turns degrees into radians, as a quaternion
  // holds the half angle.
  auto quat = [](float degrees) {
    float h = degrees * 0.008726646f;
    return std::vector<float>{0.0f, 0.0f, std::sin(h), std::cos(h)};
  };
  auto chain =
      makeChain(4, {{0, quat(0)}, {100, quat(40)}, {200, quat(100)}, {300, quat(120)}}, 300, IKeyframeChain::SQUAD);
  // Starts below the first angle of 0 so that the first comparison passes. Steps of 12.5 are exact
  // in floats, so each key time up to 300 is sampled too. The keys turn by 40, 60 and 20 degrees,
  // and these uneven steps must not make the curve swing back.
  float previous = -1.0f;
  for (float t = 0.0f; t <= 300.0f; t += 12.5f) {
    float out[4];
    chain->getSample(t, 0, out, 4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    float angle = angleOf(out);
    EXPECT_GE(angle, previous - 1e-3f) << t;
    previous = angle;
  }
  float out[4];
  chain->getSample(200.0f, 0, out, 4);
  EXPECT_NEAR(angleOf(out), 100.0f, 1e-3f);
}

// Key times are shared by the channels. setKeyframe sets a time together with the value of channel
// 0, and setKeyframeValue then adds the values of channel 1 without a time. Half way, channel 1
// falls from 100 towards 50 and gives 75, while channel 0 gives 5.
TEST(Sampling, ChannelsAreSampledIndependently) {
  auto chain = qv::makeObject<KeyframeChainImpl>(2, 2, 1, IKeyframeChain::LINEAR);
  float a0 = 0, a1 = 10, b0 = 100, b1 = 50;
  chain->setKeyframe(0, 0, &a0, 1);
  chain->setKeyframe(1, 100, &a1, 1);
  chain->setKeyframeValue(1, 0, &b0, 1);
  chain->setKeyframeValue(1, 1, &b1, 1);
  chain->setDuration(100);
  float out = 0.0f;
  chain->getSample(50.0f, 1, &out, 1);
  EXPECT_FLOAT_EQ(out, 75.0f);
  chain->getSample(50.0f, 0, &out, 1);
  EXPECT_FLOAT_EQ(out, 5.0f);
}

// The first sample has the chain validated and its spline prepared, so the second shows whether a
// key replaced afterwards is taken up. Key 2 goes from 2 to 4 (the variable's name
// notwithstanding), which must lift the value half way between keys 1 and 2.
TEST(Sampling, ChangedKeyIsSeenByTheNextSample) {
  auto chain = makeChain(1, {{0, {0}}, {100, {1}}, {200, {2}}}, 200, IKeyframeChain::SPLINE);
  float out = 0.0f;
  chain->getSample(150.0f, 0, &out, 1);
  float two = 4.0f;
  chain->setKeyframe(2, 200, &two, 1);
  float changed = 0.0f;
  chain->getSample(150.0f, 0, &changed, 1);
  EXPECT_GT(changed, out);
}

}  // namespace

namespace {

// A looping chain whose components rise, fall and stay level between keys,
// sampled at every whole time over three loops (key times, a unit either
// side, and the wrap from the last key back to the first) against the
// segment worked out by walking the keys.
TEST(Sampling, LoopingLinearMatchesAWalkOverTheKeysAtEveryTime) {
  const int32_t times[] = {0, 40, 100, 160, 220};
  const float values[][3] = {{-5, 9, 2}, {1, 4, 2}, {3, -7, 2}, {8, -8, -1}, {12, 3, -1}};
  const int32_t duration = 300;
  auto chain = makeChain(3,
                         {{times[0], {values[0][0], values[0][1], values[0][2]}},
                          {times[1], {values[1][0], values[1][1], values[1][2]}},
                          {times[2], {values[2][0], values[2][1], values[2][2]}},
                          {times[3], {values[3][0], values[3][1], values[3][2]}},
                          {times[4], {values[4][0], values[4][1], values[4][2]}}},
                         duration, IKeyframeChain::LINEAR, IKeyframeChain::LOOP);
  // Runs from -310 to 610, a little more than three loops, so the wrap is crossed with negative as
  // well as positive times.
  for (int32_t t = -duration - 10; t <= 2 * duration + 10; ++t) {
    // The remainder keeps the sign of t in C++, so the duration is added before taking it again:
    // -310 gives -10, then 290.
    const int32_t s = ((t % duration) + duration) % duration;
    int32_t k = 0;
    while (k + 1 < 5 && times[k + 1] <= s) ++k;
    const int32_t k1 = k + 1 < 5 ? k + 1 : 0;
    // From the last key the segment runs through the end of the loop to key 0: 300 - 220 + 0 = 80
    // units, so a sequence time of 260 lies half way.
    const int32_t span = k + 1 < 5 ? times[k1] - times[k] : duration - times[k] + times[0];
    const float u = float(s - times[k]) / float(span);
    float out[3];
    chain->getSample(float(t), 0, out, 3);
    for (int c = 0; c < 3; ++c) {
      const float a = values[k][c];
      const float b = values[k1][c];
      // Rounding can carry a + (b - a) * u slightly past b, so the expected value is held between
      // the two keys. This also keeps level components exactly level.
      const float expected = std::min(std::max(a + (b - a) * u, std::min(a, b)), std::max(a, b));
      EXPECT_FLOAT_EQ(out[c], expected) << "time " << t << " component " << c;
    }
  }
}

// Spherical steps stay between their keys component by component, whether
// a component rises or falls, across the wrap as well.
TEST(Sampling, LoopingSlerpStaysBetweenTheKeysOfItsSegment) {
  const float s = std::sqrt(0.5f);
  const float keys[][4] = {{0, 0, 0, 1}, {0, 0, s, s}, {s, 0, 0, s}};
  const int32_t times[] = {0, 100, 200};
  auto chain = makeChain(4,
                         {{times[0], {keys[0][0], keys[0][1], keys[0][2], keys[0][3]}},
                          {times[1], {keys[1][0], keys[1][1], keys[1][2], keys[1][3]}},
                          {times[2], {keys[2][0], keys[2][1], keys[2][2], keys[2][3]}}},
                         300, IKeyframeChain::SLERP, IKeyframeChain::LOOP);
  // 7 has no common factor with 300, so the second loop hits other places in the segments than the
  // first.
  for (int32_t t = 0; t < 600; t += 7) {
    // The keys are 100 units apart, so the division gives the segment directly; 250 gives key 2,
    // whose next key is 0 through the wrap.
    const int32_t k = (t % 300) / 100;
    const int32_t k1 = (k + 1) % 3;
    float out[4];
    chain->getSample(float(t), 0, out, 4);
    // Keys 1 and 2 both have w = 0.7071 and are 60 degrees apart as vectors, so a plain spherical
    // blend would lift w to about 0.816 half way. The upper bound can hold only if each component
    // is limited to its two keys.
    for (int c = 0; c < 4; ++c) {
      // The stored keys are normalised copies: allow their rounding.
      EXPECT_GE(out[c], std::min(keys[k][c], keys[k1][c]) - 1e-6f) << "time " << t << " component " << c;
      EXPECT_LE(out[c], std::max(keys[k][c], keys[k1][c]) + 1e-6f) << "time " << t << " component " << c;
    }
  }
}

}  // namespace

namespace {

// ---- sampling against a straightforward evaluation -----------------------------

// Samples every channel of the chain at many times and output counts and
// compares value and validity, bit for bit, with the reference; the floats
// past the count must stay as they were. Returns the first difference.
std::string differenceFromReference(KeyframeChainImpl& chain, std::mt19937& random) {
  // The largest component count plus room behind it: a request for three more floats than a chain
  // has must still fit, with untouched floats after it to compare.
  constexpr int32_t kRoom = KeyframeChainImpl::MAX_COMPONENTS + 8;
  constexpr float kUntouched = 12345.5f;
  const int32_t components = chain.getComponentCount();
  for (int32_t channel = 0; channel < chain.getChannelCount(); ++channel) {
    // Drawing the times advances the caller's generator, so another call or draw here changes the
    // chains of all later rounds in the same test.
    for (float time : qvtest::sampleTimes(random, chain)) {
      // The exact count, one float short, more than the chain has, none, and a negative count.
      for (int32_t outCount : {components, components - 1, components + 3, 0, -1}) {
        float got[kRoom];
        float expected[kRoom];
        std::fill(got, got + kRoom, kUntouched);
        std::fill(expected, expected + kRoom, kUntouched);
        const int32_t gotValidity = chain.getSample(time, channel, got, outCount);
        // A fresh evaluator for each sample carries nothing over from the one before, whereas the
        // chain itself is used again and may keep state.
        const int32_t expectedValidity = qvtest::ReferenceChain(&chain).sample(time, channel, expected, outCount);
        std::string where = "channel " + std::to_string(channel) + " time " + std::to_string(time) + " count " +
                            std::to_string(outCount);
        if (gotValidity != expectedValidity)
          return where + ": validity " + std::to_string(gotValidity) + ", expected " + std::to_string(expectedValidity);
        // Compares the whole buffer, not just the requested floats. Both sides began with the same
        // filler, so a stray write past the count shows up. The message prints six decimals, so
        // two floats that differ only in their last bits can look equal in it.
        for (int32_t i = 0; i < kRoom; ++i)
          if (!qvtest::sameFloat(got[i], expected[i]))
            return where + ": component " + std::to_string(i) + " is " + std::to_string(got[i]) + ", expected " +
                   std::to_string(expected[i]);
      }
    }
  }
  return "";
}

struct ReferenceCase {
  const char* name;
  int32_t interpolation;
  qvtest::TimeScale scale;
  bool loop;
};

class SamplingMatchesReference : public ::testing::TestWithParam<ReferenceCase> {};

// Random valid chains of the case's kind: sampled as they are, then after
// the changes that keep the last validation (a keyframe whose value was
// refused keeps its new time, possibly out of order; a new duration). A
// spline's tangents stay those of the validation, so it is only sampled
// as validated.
TEST_P(SamplingMatchesReference, AtEveryTimeChannelAndCount) {
  const ReferenceCase& c = GetParam();
  // Derived from the case's own fields, so a case repeats the same chains at each run and the
  // round named in a failure can be reached again.
  std::mt19937 random(uint32_t(c.interpolation * 131 + int32_t(c.scale) * 7 + (c.loop ? 1 : 0)));
  for (int32_t round = 0; round < 24; ++round) {
    auto chain = qvtest::makeRandomChain(random, {c.interpolation, c.scale, 0, c.loop});
    // This first pass also gets the chain validated, which the two changes below depend on.
    std::string difference = differenceFromReference(*chain, random);
    EXPECT_EQ(difference, "") << "round " << round;
    if (!difference.empty() || c.interpolation == IKeyframeChain::SPLINE) continue;

    const int32_t key = int32_t(random() % uint32_t(chain->getKeyframeCount()));
    // Never negative, so the time check cannot refuse the call before the time is stored, and up
    // to twice the duration, so the key may land out of order or past the end. The doubling is
    // done in int32_t and needs durations below 2^30.
    const int32_t time = int32_t(random() % uint32_t(2 * chain->getDuration()));
    // No value at all: the call is refused, but only after the key has taken its new time, and the
    // earlier validation stays in force. After a successful setKeyframe the chain could be refused
    // as invalid in place of being sampled.
    EXPECT_QV_THROW(chain->setKeyframe(key, time, nullptr, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
    difference = differenceFromReference(*chain, random);
    EXPECT_EQ(difference, "") << "round " << round << " after the refused keyframe " << key << " at " << time;

    // The added 1 keeps the duration positive, as setDuration requires. The new duration may well
    // be shorter than the last key's time.
    chain->setDuration(1 + int32_t(random() % uint32_t(2 * chain->getDuration())));
    difference = differenceFromReference(*chain, random);
    EXPECT_EQ(difference, "") << "round " << round << " after the duration " << chain->getDuration();
  }
}

// Each interpolation runs both looping and clamped, at the small time scale at least; a new kind
// needs both entries, as the two treat the ends of the chain differently.
INSTANTIATE_TEST_SUITE_P(
    Chains, SamplingMatchesReference,
    ::testing::Values(ReferenceCase{"LinearLooping", IKeyframeChain::LINEAR, qvtest::TimeScale::kSmall, true},
                      ReferenceCase{"LinearConstant", IKeyframeChain::LINEAR, qvtest::TimeScale::kSmall, false},
                      ReferenceCase{"LinearLoopingPastExactFloats", IKeyframeChain::LINEAR,
                                    qvtest::TimeScale::kPastExactFloats, true},
                      ReferenceCase{"LinearLoopingLongDuration", IKeyframeChain::LINEAR,
                                    qvtest::TimeScale::kLongDuration, true},
                      ReferenceCase{"SlerpLooping", IKeyframeChain::SLERP, qvtest::TimeScale::kSmall, true},
                      ReferenceCase{"SlerpConstant", IKeyframeChain::SLERP, qvtest::TimeScale::kSmall, false},
                      ReferenceCase{"SlerpConstantPastExactFloats", IKeyframeChain::SLERP,
                                    qvtest::TimeScale::kPastExactFloats, false},
                      ReferenceCase{"StepLooping", IKeyframeChain::STEP, qvtest::TimeScale::kSmall, true},
                      ReferenceCase{"StepConstant", IKeyframeChain::STEP, qvtest::TimeScale::kSmall, false},
                      ReferenceCase{"SplineLooping", IKeyframeChain::SPLINE, qvtest::TimeScale::kSmall, true},
                      ReferenceCase{"SplineConstant", IKeyframeChain::SPLINE, qvtest::TimeScale::kSmall, false},
                      ReferenceCase{"SquadLooping", IKeyframeChain::SQUAD, qvtest::TimeScale::kSmall, true},
                      ReferenceCase{"SquadConstant", IKeyframeChain::SQUAD, qvtest::TimeScale::kSmall, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames that move on by a fixed stride, as a game samples its chains: the
// sampling starts from the keyframe the previous frame found, or the one
// after it, and must find what a fresh evaluation finds across segment
// boundaries, keys of equal times, the loop's wrap, the clamped ends,
// strides longer than a segment and a time that runs backwards. Times
// step by whole units, and by a quarter more (a fraction the loop drops
// and the clamped chain interpolates).
struct StrideCase {
  const char* name;
  int32_t interpolation;
  bool loop;
  // Added to the time at each frame; negative runs backwards. It must not be 0, since the number
  // of frames is found by dividing by it.
  int32_t stride;
  // Added on top of the stride with its own sign, so a backward case needs a negative fraction to
  // move further back.
  float fraction;
};

class FrameByFrame : public ::testing::TestWithParam<StrideCase> {};

TEST_P(FrameByFrame, MatchesTheReferenceAtEveryFrame) {
  const StrideCase& c = GetParam();
  std::mt19937 random(uint32_t(c.interpolation * 17 + c.stride * 5 + (c.loop ? 3 : 0)));
  for (int32_t round = 0; round < 40; ++round) {
    auto chain = qvtest::makeRandomChain(random, {c.interpolation, qvtest::TimeScale::kSmall, 0, c.loop});
    const int32_t duration = chain->getDuration();
    const int32_t components = chain->getComponentCount();
    // Enough frames to cross four durations, from before the loop's start to beyond its third
    // repeat, or the reverse. With a duration of 100 and a stride of 16 there are 25 + 8 = 33
    // frames, from -103 to 409.
    const int32_t frames = 4 * duration / std::abs(c.stride) + 8;
    float time = c.stride > 0 ? float(-duration - 3) : float(3 * duration + 3);
    // A quarter is exact in binary, so adding it again and again does not drift while the times
    // stay below 2^22.
    for (int32_t frame = 0; frame < frames; ++frame, time += float(c.stride) + c.fraction) {
      // The channels take turns within a frame, so a position kept from one channel's sample must
      // also serve the next channel at the same time.
      for (int32_t channel = 0; channel < chain->getChannelCount(); ++channel) {
        float got[KeyframeChainImpl::MAX_COMPONENTS];
        float expected[KeyframeChainImpl::MAX_COMPONENTS];
        const int32_t gotValidity = chain->getSample(time, channel, got, components);
        const int32_t expectedValidity =
            qvtest::ReferenceChain(chain.get()).sample(time, channel, expected, components);
        // Stops at the first mismatch, since the following frames would most likely repeat it.
        ASSERT_EQ(gotValidity, expectedValidity) << "round " << round << " channel " << channel << " time " << time;
        for (int32_t i = 0; i < components; ++i)
          ASSERT_TRUE(qvtest::sameFloat(got[i], expected[i]))
              << "round " << round << " channel " << channel << " time " << time << " component " << i << ": " << got[i]
              << ", expected " << expected[i];
      }
    }
  }
}

// A looping chain drops the fraction, so a stride of 17.25 reaches it mostly as steps of 17 with
// an 18 about every fourth frame, while a clamped chain uses the quarters as they are.
INSTANTIATE_TEST_SUITE_P(
    Strides, FrameByFrame,
    ::testing::Values(StrideCase{"LinearLoopingByOne", IKeyframeChain::LINEAR, true, 1, 0.0f},
                      StrideCase{"LinearLoopingBySixteen", IKeyframeChain::LINEAR, true, 16, 0.0f},
                      StrideCase{"LinearLoopingBySeventeenAndAQuarter", IKeyframeChain::LINEAR, true, 17, 0.25f},
                      StrideCase{"LinearLoopingByFortyThree", IKeyframeChain::LINEAR, true, 43, 0.0f},
                      StrideCase{"LinearLoopingBackwards", IKeyframeChain::LINEAR, true, -9, 0.0f},
                      StrideCase{"LinearConstantByOne", IKeyframeChain::LINEAR, false, 1, 0.0f},
                      StrideCase{"LinearConstantBySevenAndAQuarter", IKeyframeChain::LINEAR, false, 7, 0.25f},
                      StrideCase{"LinearConstantBackwards", IKeyframeChain::LINEAR, false, -5, -0.25f},
                      StrideCase{"SlerpLoopingBySixteen", IKeyframeChain::SLERP, true, 16, 0.0f},
                      StrideCase{"SlerpConstantByThreeAndAQuarter", IKeyframeChain::SLERP, false, 3, 0.25f},
                      StrideCase{"StepLoopingByFive", IKeyframeChain::STEP, true, 5, 0.0f},
                      StrideCase{"SquadLoopingByTwo", IKeyframeChain::SQUAD, true, 2, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// A duration set after the chain was validated is used as it is, also
// when the keys now lie past it or the loop no longer fits in exact floats.
class DurationAfterValidation : public ::testing::TestWithParam<int32_t> {};

TEST_P(DurationAfterValidation, IsSampledAsTheReferenceDoes) {
  // The keys fit the first duration of 7000, so the chain passes validation before the duration is
  // changed.
  auto chain = makeChain(2, {{5000, {1, -1}}, {6000, {3, 2}}, {6500, {-2, 0}}}, 7000, IKeyframeChain::LINEAR,
                         IKeyframeChain::LOOP);
  float out[2];
  chain->getSample(5500.0f, 0, out, 2);  // validates
  chain->setDuration(GetParam());
  std::mt19937 random(static_cast<uint32_t>(GetParam()));
  EXPECT_EQ(differenceFromReference(*chain, random), "");
}

// With 1000 all keys lie past the end, and the wrap interval, duration - last key + first key,
// comes to 1000 - 6500 + 5000 = -500. With 6200 just the last key lies past it. 8388607 and
// 8388608 stand on either side of 2^23, from where floats no longer hold halves, and 16777219 is
// an odd number above 2^24 that no float can hold.
INSTANTIATE_TEST_SUITE_P(Durations, DurationAfterValidation,
                         ::testing::Values(1000, 6200, 7000, 8388607, 8388608, 16777219));

// The spherical step on its own, also for nearly opposite and nearly
// equal quaternions, at the ends and inside the segment.
TEST(Sampling, SphericalStepMatchesTheReferenceForAnyPair) {
  // The fixed seed repeats the same pairs at each run, though uniform_real_distribution may yield
  // different ones with another standard library.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int round = 0; round < 2000; ++round) {
    float q0[4];
    float q1[4];
    // The components are used as drawn and not normalised, so the dot product is not a true cosine
    // here; the two sides must agree on such input as well.
    for (int i = 0; i < 4; ++i) q0[i] = unit(random);
    const int kind = round % 3;
    // Kind 0 draws an unrelated quaternion, kind 1 the opposite of q0 and kind 2 q0 itself, the
    // last two shifted by at most 0.00001 per component. That puts the pairs close to where the
    // sine of the angle vanishes and a blend has to choose another formula.
    for (int i = 0; i < 4; ++i)
      q1[i] = kind == 0 ? unit(random) : (kind == 1 ? -q0[i] : q0[i]) + 0.00001f * unit(random);
    // Both ends, two fractions that are exact in binary, and one random step, drawn once per round
    // when the list is built.
    for (float s : {0.0f, 1.0f, 0.5f, 0.125f, std::fabs(unit(random))}) {
      float got[4];
      float expected[4];
      KeyframeChainImpl::slerp(s, q0, q1, got);
      qvtest::referenceBlend(s, q0, q1, expected);
      for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(qvtest::sameFloat(got[i], expected[i])) << "round " << round << " s " << s << " component " << i;
    }
  }
}

}  // namespace
