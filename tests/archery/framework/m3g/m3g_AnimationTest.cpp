/*
 * Builds keyframe sequences, controllers and tracks in memory, samples or animates them at chosen
 * times, and compares the value, the validity (how long the result holds, or m3g_NEVER) and the
 * pending exception with the expected ones. Failures arrive as a pending exception instead of a
 * C++ throw, so the tests ask pendingName() and clear it between table rows. A sequence needs its
 * duration set before it is sampled, and code that writes its fields directly sets dirty so that
 * the next sample validates again. Most expectations are worked by hand; the random suites compare
 * with a slow reference or with twin sequences, from fixed seeds so that a failing trial can be
 * repeated.
 */
#include "M3gTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "m3g/m3g_Background.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "math/Quaternion.h"

namespace {

// Unlike GLRecordingTest it installs no GL table, because nothing here draws.
class AnimationTest : public FrameworkTest {};

// Returns the validity that animate reports. The handled flag has to start at 1 and is dropped
// here, so a test about unhandled properties calls animate itself.
int32_t animateAt(m3g_Object3D* object, int32_t time) {
  uint8_t handled = 1;
  return object->animate(time, &handled);
}

// A refused create leaves the slot empty and raises IllegalArgumentException. The rows sit on the
// borders: 1 and 100 components pass while 0 and 101 fail, 0 and 65536 keyframes fail, and SLERP
// with 3 components fails where SQUAD with 4 passes.
TEST_F(AnimationTest, ComponentCountsOutsideTheSharedBuffersAreRefused) {
  struct Case {
    int32_t keyframes, components, interpolation;
    bool accepted;
  };
  const Case cases[] = {
      {2, 1, m3g_KeyframeSequence::LINEAR, true},
      {2, 100, m3g_KeyframeSequence::LINEAR, true},
      {2, 101, m3g_KeyframeSequence::LINEAR, false},
      {2, 0, m3g_KeyframeSequence::LINEAR, false},
      {2, -1, m3g_KeyframeSequence::STEP, false},
      {0, 3, m3g_KeyframeSequence::LINEAR, false},
      {65536, 1, m3g_KeyframeSequence::LINEAR, false},
      {2, 3, 175, false},
      {2, 3, 181, false},
      {2, 3, m3g_KeyframeSequence::SLERP, false},
      {2, 4, m3g_KeyframeSequence::SQUAD, true},
  };
  for (const Case& c : cases) {
    // The accepted SQUAD row follows refused ones, so an exception left pending would be read as
    // its own.
    com_Exception::clear();
    com_Ref<m3g_KeyframeSequence> s;
    m3g_KeyframeSequence::create(c.keyframes, c.components, c.interpolation, s.slot());
    EXPECT_EQ(static_cast<bool>(s), c.accepted) << c.keyframes << " " << c.components << " " << c.interpolation;
    EXPECT_EQ(pendingName(), c.accepted ? "" : "java/lang/IllegalArgumentException");
  }
}

// Five keyframes give the inclusive valid range 0 to 4. The sequence starts dirty, as it has not
// been validated yet, and its duration of 0 must be replaced before sampling (see
// ZeroDurationRaisesAndLeavesTheOutput).
TEST_F(AnimationTest, NewSequenceDefaults) {
  com_Ref<m3g_KeyframeSequence> s;
  m3g_KeyframeSequence::create(5, 3, m3g_KeyframeSequence::SPLINE, s.slot());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->validFirst, 0);
  EXPECT_EQ(s->validLast, 4);
  EXPECT_EQ(s->duration, 0);
  EXPECT_EQ(s->getRepeatMode(), m3g_KeyframeSequence::CONSTANT);
  EXPECT_EQ(s->dirty, 1);
  EXPECT_NE(s->tangentsA, nullptr);
  // The nines show that getKeyframe really writes: a keyframe that was never set reads as time 0
  // with zero values.
  float v[3] = {9, 9, 9};
  EXPECT_EQ(s->getKeyframe(4, v, 3), 0);
  EXPECT_EQ(v[0], 0.0f);
}

// A refused setKeyframe returns 0 and must leave dirty as it was, since nothing changed; an
// accepted one returns 3 here and marks the sequence for validation. The last row stores keyframe
// 1 at time 10, which the reads after the loop depend on.
TEST_F(AnimationTest, KeyframeArgumentsAreChecked) {
  com_Ref<m3g_KeyframeSequence> s;
  m3g_KeyframeSequence::create(2, 3, m3g_KeyframeSequence::LINEAR, s.slot());
  const float v[3] = {1, 2, 3};
  struct Case {
    int32_t index, time, length;
    const char* exception;
  };
  const Case cases[] = {
      {-1, 0, 3, "java/lang/IndexOutOfBoundsException"},
      {2, 0, 3, "java/lang/IndexOutOfBoundsException"},
      {0, -1, 3, "java/lang/IllegalArgumentException"},
      {0, 0, 2, "java/lang/IllegalArgumentException"},
      {1, 10, 3, ""},
  };
  for (const Case& c : cases) {
    com_Exception::clear();
    // create leaves dirty at 1, so it is reset here to show whether this call sets it.
    s->dirty = 0;
    const int32_t result = s->setKeyframe(c.index, c.time, v, c.length);
    EXPECT_EQ(pendingName(), c.exception) << c.index << " " << c.time << " " << c.length;
    EXPECT_EQ(result, c.exception[0] == '\0' ? 3 : 0);
    EXPECT_EQ(s->dirty, c.exception[0] == '\0' ? 1 : 0);
  }
  com_Exception::clear();
  float out[3];
  EXPECT_EQ(s->getKeyframe(1, out, 3), 10);
  EXPECT_EQ(out[2], 3.0f);
  // A null buffer of length 0 asks for the time alone. A buffer that is too short for the
  // components gives 0, which is also a legal time, so the exception is what tells the two apart.
  EXPECT_EQ(s->getKeyframe(1, nullptr, 0), 10);
  EXPECT_EQ(s->getKeyframe(1, out, 2), 0);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
}

// The row is time 0 followed by (0, 0, 3, 4), a quaternion of length 5, so it is stored as (0, 0,
// 0.6, 0.8).
TEST_F(AnimationTest, QuaternionKeyframesAreNormalised) {
  auto s = makeSequence(m3g_KeyframeSequence::SLERP, 4, 100, {{0, 0, 0, 3, 4}});
  float q[4];
  s->getKeyframe(0, q, 4);
  EXPECT_FLOAT_EQ(q[2], 0.6f);
  EXPECT_FLOAT_EQ(q[3], 0.8f);
}

// One sampling of the three-key sequence. `validity` is the time for which the value stays the
// same: 1 while it is changing, the whole units left before a step, or m3g_NEVER when it will not
// change again.
struct SampleCase {
  const char* name;
  int32_t interpolation;
  bool loop;
  float time;
  float value;
  int32_t validity;
};

class SampleTable : public AnimationTest, public ::testing::WithParamInterface<SampleCase> {};

// Keys at 0 (value 10), 400 (value 30), 600 (value 50); duration 1000.
TEST_P(SampleTable, ValueAndValidity) {
  const SampleCase& c = GetParam();
  auto s = makeSequence(c.interpolation, 1, 1000, {{0, 10}, {400, 30}, {600, 50}});
  s->setRepeatMode(c.loop ? m3g_KeyframeSequence::LOOP : m3g_KeyframeSequence::CONSTANT);
  // Starts at a value that no row expects, so a sample that writes nothing fails.
  float out = -1.0f;
  EXPECT_EQ(s->sample(c.time, &out), c.validity);
  EXPECT_NEAR(out, c.value, 1e-4f);
  EXPECT_EQ(pendingName(), "");
}

// Linear at 100 is 10 + 20 * 100/400 = 15. Looping, 2250.7 and -750 both map to 250, which gives
// 22.5, and 800 lies halfway along the 400-long segment from the last key back to the first, which
// gives 30. Step at 450.5 has 149.5 left before the key at 600, reported as 149. At -3e9 the
// distance to the first key does not fit in an int32_t, and m3g_NEVER is expected.
INSTANTIATE_TEST_SUITE_P(
    KeyframeSequence, SampleTable,
    ::testing::Values(SampleCase{"ConstantBeforeFirst", m3g_KeyframeSequence::LINEAR, false, -200.0f, 10.0f, 200},
                      SampleCase{"ConstantAtLast", m3g_KeyframeSequence::LINEAR, false, 600.0f, 50.0f, m3g_NEVER},
                      SampleCase{"ConstantPastLast", m3g_KeyframeSequence::LINEAR, false, 5000.0f, 50.0f, m3g_NEVER},
                      SampleCase{"ConstantFarBefore", m3g_KeyframeSequence::LINEAR, false, -3e9f, 10.0f, m3g_NEVER},
                      SampleCase{"OnAKey", m3g_KeyframeSequence::LINEAR, false, 400.0f, 30.0f, 1},
                      SampleCase{"Linear", m3g_KeyframeSequence::LINEAR, false, 100.0f, 15.0f, 1},
                      SampleCase{"Step", m3g_KeyframeSequence::STEP, false, 100.0f, 10.0f, 300},
                      SampleCase{"StepSecondSegment", m3g_KeyframeSequence::STEP, false, 450.5f, 30.0f, 149},
                      SampleCase{"LoopDropsTheFraction", m3g_KeyframeSequence::LINEAR, true, 2250.7f, 22.5f, 1},
                      SampleCase{"LoopNegative", m3g_KeyframeSequence::LINEAR, true, -750.0f, 22.5f, 1},
                      SampleCase{"LoopWrapSegment", m3g_KeyframeSequence::LINEAR, true, 800.0f, 30.0f, 1},
                      SampleCase{"LoopStepWrap", m3g_KeyframeSequence::STEP, true, 700.0f, 50.0f, 300}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// Linear sampling the plain way: the segment is the last key at or before
// the time, found by a walk over all keys (times rising, some equal); a
// loop maps the time to its whole remainder, a constant sequence holds its
// end values outside the keys.
void linearReference(const std::vector<int32_t>& times, const std::vector<float>& values, int32_t components,
                     int32_t duration, bool loop, float at, float* expected) {
  const int32_t count = static_cast<int32_t>(times.size());
  float when = at;
  if (loop) {
    // The cast drops the fraction, and C++ gives the remainder the sign of the dividend: -750 %
    // 1000 is -750, which the next line lifts to 250.
    int64_t whole = static_cast<int64_t>(at) % duration;
    if (whole < 0) whole += duration;
    when = static_cast<float>(whole);
    // A looped time before the first key belongs to the segment that wraps round the end, so it is
    // moved one duration later. With a first key at 100 and a duration of 1000, time 50 becomes
    // 1050 and the walk ends on the last key.
    if (when < static_cast<float>(times[0])) when += static_cast<float>(duration);
  }
  // Of several keys with equal times the walk keeps the last, so the next key, if there is one,
  // lies strictly later and the segment length below is not zero.
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i)
    if (static_cast<float>(times[static_cast<std::size_t>(i)]) <= when) k = i;
  const float* vk = &values[static_cast<std::size_t>(k * components)];
  // A constant sequence leaves here at or after its last key, so the branch below reaches k ==
  // count - 1 only when looping, and `times[k + 1]` stays in range.
  if (!loop && (when < static_cast<float>(times[0]) || when >= static_cast<float>(times.back()))) {
    const float* end =
        when < static_cast<float>(times[0]) ? &values[0] : &values[static_cast<std::size_t>((count - 1) * components)];
    std::copy(end, end + components, expected);
  } else {
    const bool wraps = k == count - 1;
    const float* vn = wraps ? &values[0] : vk + components;
    // The wrapping segment runs from the last key to the duration and on to the first key: keys at
    // 0 and 600 with duration 1000 give 1000 - 600 + 0 = 400. It needs a duration beyond the last
    // key whenever the first key is at 0.
    const float length =
        wraps ? static_cast<float>(duration - times.back() + times[0])
              : static_cast<float>(times[static_cast<std::size_t>(k + 1)] - times[static_cast<std::size_t>(k)]);
    const float u = (when - static_cast<float>(times[static_cast<std::size_t>(k)])) / length;
    for (int32_t c = 0; c < components; ++c) expected[c] = vk[c] + (vn[c] - vk[c]) * u;
  }
}

// Differential: linear sampling against a plain reference that finds the
// segment as the last key at or before the time, on random sequences (equal
// times included) in both repeat modes. Each sequence is sampled several
// times, by small steps and by jumps either way, and again after its keys
// moved, so that what one sample leaves for the next is tried both where it
// still holds and where it no longer does.
TEST_F(AnimationTest, LinearSamplingAgreesWithAPlainReference) {
  std::mt19937 rng(26);
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t count = 1 + static_cast<int32_t>(rng() % 8);
    const int32_t components = 1 + static_cast<int32_t>(rng() % 3);
    const bool loop = (rng() % 2) == 0;
    std::vector<int32_t> times(static_cast<std::size_t>(count));
    int32_t t = static_cast<int32_t>(rng() % 50);
    for (int32_t& time : times) {
      time = t;
      // About one gap in three is forced to 0, which gives keys of equal times.
      t += static_cast<int32_t>(rng() % 3 == 0 ? 0 : rng() % 200);
    }
    // The 301 leaves room for the later shift of up to 300, so the moved keys still end before the
    // duration and the sequence stays valid.
    const int32_t duration = t + 301 + static_cast<int32_t>(rng() % 100);
    std::vector<float> values(static_cast<std::size_t>(count * components));
    for (float& v : values) v = static_cast<float>(static_cast<int32_t>(rng() % 2001) - 1000) / 10.0f;
    com_Ref<m3g_KeyframeSequence> s;
    m3g_KeyframeSequence::create(count, components, m3g_KeyframeSequence::LINEAR, s.slot());
    const auto setKeys = [&] {
      for (int32_t k = 0; k < count; ++k)
        s->setKeyframe(k, times[static_cast<std::size_t>(k)], &values[static_cast<std::size_t>(k * components)],
                       components);
    };
    setKeys();
    s->duration = duration;
    s->setRepeatMode(loop ? m3g_KeyframeSequence::LOOP : m3g_KeyframeSequence::CONSTANT);

    // From -2000 to just under 4000, which covers times before the first key, several loops and
    // times past the end. The quarters are exact in a float and check that looping drops the
    // fraction.
    float at = static_cast<float>(static_cast<int32_t>(rng() % 6000) - 2000) + (rng() % 4) * 0.25f;
    for (int step = 0; step < 8; ++step) {
      if (step == 4) {
        // Every key later by the same amount: the order stays, the
        // segment that holds a time changes.
        const int32_t shift = 1 + static_cast<int32_t>(rng() % 300);
        // The duration is left alone. setKeys then writes the keys again through setKeyframe,
        // which marks the sequence dirty, so a segment remembered from the earlier samples must
        // not be trusted.
        for (int32_t& time : times) time += shift;
        setKeys();
      }
      if (step != 0) {
        // Half of the samples jump anywhere; the others move by at most 40 either way, and so
        // often stay in the same segment or a neighbouring one.
        at = rng() % 2 == 0 ? static_cast<float>(static_cast<int32_t>(rng() % 6000) - 2000) + (rng() % 4) * 0.25f
                            : at + static_cast<float>(static_cast<int32_t>(rng() % 81) - 40);
      }
      float expected[3];
      linearReference(times, values, components, duration, loop, at, expected);
      float out[3] = {};
      s->sample(at, out);
      for (int32_t c = 0; c < components; ++c)
        ASSERT_NEAR(out[c], expected[c], 1e-3f)
            << "trial " << trial << " step " << step << " at " << at << " component " << c;
    }
  }
  EXPECT_EQ(pendingName(), "");
}

// Frames that move on by a fixed stride, as a game samples: each sample
// starts from the key the previous one found, or the key after it, and
// must find what the plain walk finds across segment boundaries, keys of
// equal times, the loop's wrap, the held ends, strides longer than a
// segment and time running backwards. Same operations as the reference,
// so the values agree exactly.
struct StrideCase {
  const char* name;
  bool loop;
  int32_t stride;
  float fraction;
};

class FrameByFrame : public AnimationTest, public ::testing::WithParamInterface<StrideCase> {};

TEST_P(FrameByFrame, LinearSamplesMatchThePlainWalk) {
  const StrideCase& c = GetParam();
  // Each case has its own repeatable data. A negative stride wraps in the unsigned cast, which is
  // well defined and still gives a distinct seed.
  std::mt19937 rng(static_cast<uint32_t>(c.stride * 7 + (c.loop ? 1 : 0)));
  for (int trial = 0; trial < 60; ++trial) {
    const int32_t count = 1 + static_cast<int32_t>(rng() % 12);
    const int32_t components = 1 + static_cast<int32_t>(rng() % 3);
    std::vector<int32_t> times(static_cast<std::size_t>(count));
    int32_t t = static_cast<int32_t>(rng() % 50);
    for (int32_t& time : times) {
      time = t;
      t += static_cast<int32_t>(rng() % 4 == 0 ? 0 : 1 + rng() % 60);
    }
    const int32_t duration = t + 1 + static_cast<int32_t>(rng() % 40);
    std::vector<float> values(static_cast<std::size_t>(count * components));
    for (float& v : values) v = static_cast<float>(static_cast<int32_t>(rng() % 2001) - 1000) / 10.0f;
    com_Ref<m3g_KeyframeSequence> s;
    m3g_KeyframeSequence::create(count, components, m3g_KeyframeSequence::LINEAR, s.slot());
    for (int32_t k = 0; k < count; ++k)
      s->setKeyframe(k, times[static_cast<std::size_t>(k)], &values[static_cast<std::size_t>(k * components)],
                     components);
    s->duration = duration;
    s->setRepeatMode(c.loop ? m3g_KeyframeSequence::LOOP : m3g_KeyframeSequence::CONSTANT);
    // Enough frames to cross from one duration before 0 to three durations after it, in either
    // direction. For duration 100 and stride 17 that is 400/17 + 8 = 31 frames, which run from
    // -103 to 407.
    const int32_t frames = 4 * duration / std::abs(c.stride) + 8;
    float at = c.stride > 0 ? static_cast<float>(-duration - 3) : static_cast<float>(3 * duration + 3);
    for (int32_t frame = 0; frame < frames; ++frame, at += static_cast<float>(c.stride) + c.fraction) {
      float expected[3];
      linearReference(times, values, components, duration, c.loop, at, expected);
      float out[3] = {};
      s->sample(at, out);
      for (int32_t i = 0; i < components; ++i)
        ASSERT_EQ(out[i], expected[i]) << "trial " << trial << " at " << at << " component " << i;
    }
  }
  EXPECT_EQ(pendingName(), "");
}

INSTANTIATE_TEST_SUITE_P(Strides, FrameByFrame,
                         ::testing::Values(StrideCase{"LoopingByOne", true, 1, 0.0f},
                                           StrideCase{"LoopingBySeventeen", true, 17, 0.0f},
                                           StrideCase{"LoopingByFiveAndAQuarter", true, 5, 0.25f},
                                           StrideCase{"LoopingByFortyThree", true, 43, 0.0f},
                                           StrideCase{"LoopingBackwards", true, -9, 0.0f},
                                           StrideCase{"ConstantByOne", false, 1, 0.0f},
                                           StrideCase{"ConstantBySevenAndAQuarter", false, 7, 0.25f},
                                           StrideCase{"ConstantBackwards", false, -5, -0.25f}),
                         [](const ::testing::TestParamInfo<StrideCase>& info) { return std::string(info.param.name); });

// A bone of a skeleton as a game animates it: two looping tracks on each
// of translation (linear), orientation (slerp) and scale (linear), each
// pair blended by its controllers' weights, animated frame after frame.
// Each frame the bone must hold the weighted sums of what the same keys,
// in sequences of their own, sample at the controllers' times (summed in
// the tracks' order from 0, the orientation normalised), bit for bit, and
// animate must report the smallest validity.
struct BoneFrameCase {
  const char* name;
  int32_t stride;
};

class BoneFrames : public AnimationTest, public ::testing::WithParamInterface<BoneFrameCase> {};

TEST_P(BoneFrames, HoldTheWeightedSumsOfTheSamples) {
  const BoneFrameCase& c = GetParam();
  std::mt19937 rng(static_cast<uint32_t>(500 + c.stride));
  // The order fixes the rows of `sums` below: translation, orientation, scale.
  const int32_t properties[3] = {m3g_TRANSLATION, m3g_ORIENTATION, m3g_SCALE};
  for (int trial = 0; trial < 20; ++trial) {
    com_Ref<m3g_Group> bone(new m3g_Group());
    // The bone's tracks and, for each, a sequence of the same keys that
    // only the reference samples.
    std::vector<com_Ref<m3g_AnimationTrack>> tracks;
    std::vector<com_Ref<m3g_KeyframeSequence>> referenceSequences;
    int32_t longest = 1;
    for (int32_t p = 0; p < 3; ++p) {
      const bool slerp = properties[p] == m3g_ORIENTATION;
      const int32_t components = slerp ? 4 : 3;
      for (int32_t copy = 0; copy < 2; ++copy) {
        // At least two keys with strictly rising times, and a duration past the last of them, so
        // no segment has zero length.
        const int32_t count = 2 + static_cast<int32_t>(rng() % 10);
        std::vector<int32_t> times(static_cast<std::size_t>(count));
        int32_t t = static_cast<int32_t>(rng() % 30);
        for (int32_t& time : times) {
          time = t;
          t += 1 + static_cast<int32_t>(rng() % 50);
        }
        const int32_t duration = t + static_cast<int32_t>(rng() % 30);
        longest = std::max(longest, duration);
        std::vector<float> values(static_cast<std::size_t>(count * components));
        // Dividing by 997 gives fractions that a float has to round, so arithmetic done
        // differently from the reference can show up in the bitwise comparison.
        for (float& v : values) v = static_cast<float>(static_cast<int32_t>(rng() % 2001) - 1000) / 997.0f;
        // The first goes to the bone and the second to the reference. A sequence may keep
        // something from one sample for the next, so sharing one would let the reference's samples
        // affect the ones under test.
        com_Ref<m3g_KeyframeSequence> sequences[2];
        for (auto& s : sequences) {
          m3g_KeyframeSequence::create(count, components,
                                       slerp ? m3g_KeyframeSequence::SLERP : m3g_KeyframeSequence::LINEAR, s.slot());
          for (int32_t k = 0; k < count; ++k)
            s->setKeyframe(k, times[static_cast<std::size_t>(k)], &values[static_cast<std::size_t>(k * components)],
                           components);
          s->duration = duration;
          s->setRepeatMode(m3g_KeyframeSequence::LOOP);
        }
        // The weights of a pair add up to between 1.125 and 2, not to 1, so a blend that divided
        // by their sum would be caught.
        const float weights[2] = {0.625f, 0.5f + static_cast<float>(rng() % 8) / 8.0f};
        auto track = makeTrack(sequences[0].get(), properties[p], weights[copy]);
        // The two tracks of a pair run at different speeds and so meet their keys and loop ends on
        // different frames.
        track->controller->setSpeed(copy == 0 ? 1.0f : 0.75f);
        bone->addAnimationTrack(track.get());
        tracks.push_back(track);
        referenceSequences.push_back(sequences[1]);
      }
    }
    // Four times the longest duration, so that even the slower track of that length loops. Running
    // backwards starts at the far end and carries on below 0.
    const int32_t frames = 4 * longest / std::abs(c.stride) + 8;
    int32_t worldTime = c.stride > 0 ? 0 : 4 * longest;
    for (int32_t frame = 0; frame < frames; ++frame, worldTime += c.stride) {
      // The sums must start at +0.0: adding -0.0 to it gives +0.0, while a product stored directly
      // could stay -0.0, and memcmp tells the two apart.
      float sums[3][4] = {};
      int32_t validity = m3g_NEVER;
      for (std::size_t i = 0; i < tracks.size(); ++i) {
        const m3g_AnimationController* controller = tracks[i]->controller;
        float sample[4];
        const int32_t v = referenceSequences[i]->sample(controller->getSequenceTime(worldTime), sample);
        validity = std::min(validity, v);
        // Tracks were added two to a property, so i / 2 picks the row: tracks 2 and 3 both go to
        // row 1, the orientation.
        float* sum = sums[i / 2];
        for (int32_t k = referenceSequences[i]->componentCount - 1; k >= 0; --k)
          sum[k] += controller->weight * sample[k];
      }
      // The normalisation comes once, after the weighted sum. Doing it per sample would give
      // another result.
      Quaternion orientation;
      orientation.set(sums[1][0], sums[1][1], sums[1][2], sums[1][3]);
      orientation.normalize();
      ASSERT_EQ(animateAt(bone.get(), worldTime), validity) << "trial " << trial << " world time " << worldTime;
      // Rows with three values get 0 as their fourth in both arrays, so memcmp compares no
      // uninitialised bytes.
      const float held[3][4] = {{bone->translation[0], bone->translation[1], bone->translation[2]},
                                {bone->getOrientationQuat().x, bone->getOrientationQuat().y,
                                 bone->getOrientationQuat().z, bone->getOrientationQuat().w},
                                {bone->scaleFactors[0], bone->scaleFactors[1], bone->scaleFactors[2]}};
      const float expected[3][4] = {{sums[0][0], sums[0][1], sums[0][2]},
                                    {orientation.x, orientation.y, orientation.z, orientation.w},
                                    {sums[2][0], sums[2][1], sums[2][2]}};
      ASSERT_EQ(std::memcmp(held, expected, sizeof held), 0) << "trial " << trial << " world time " << worldTime;
    }
  }
  EXPECT_EQ(pendingName(), "");
}

INSTANTIATE_TEST_SUITE_P(Strides, BoneFrames,
                         ::testing::Values(BoneFrameCase{"ByOne", 1}, BoneFrameCase{"BySeventeen", 17},
                                           BoneFrameCase{"ByFortyThree", 43}, BoneFrameCase{"BackwardsByNine", -9}),
                         [](const ::testing::TestParamInfo<BoneFrameCase>& info) {
                           return std::string(info.param.name);
                         });

// The keys make the value equal to the time, so 2250.7 must give exactly 250; keeping the fraction
// would give about 250.7.
TEST_F(AnimationTest, LoopSamplesAtTheIntegerRemainder) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{0, 0}, {1000, 1000}});
  // A duration equal to the last time: the loop runs 0 .. 1000.
  s->setRepeatMode(m3g_KeyframeSequence::LOOP);
  float at = 0, expected = 0;
  s->sample(2250.7f, &at);
  s->sample(250.0f, &expected);
  EXPECT_EQ(at, expected);
  EXPECT_EQ(at, 250.0f);
}

TEST_F(AnimationTest, ValidRangeMayWrapPastTheLastKeyframe) {
  // The range runs 2 -> 0; keyframe 1 lies outside it.
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{100, 10}, {900, 99}, {50, 20}});
  // These are plain field writes, so dirty has to be set by hand for the next sample to take the
  // new range into account.
  s->validFirst = 2;
  s->validLast = 0;
  s->dirty = 1;
  float out = 0;
  // In range order the keys are time 50 (value 20) and then time 100 (value 10). Time 75 is
  // halfway and gives 15, time 20 holds 20 for the 30 units until the first key, and 400 holds the
  // last value, 10, for good.
  EXPECT_EQ(s->sample(75.0f, &out), 1);
  EXPECT_FLOAT_EQ(out, 15.0f);
  EXPECT_EQ(s->sample(20.0f, &out), 30);
  EXPECT_FLOAT_EQ(out, 20.0f);
  EXPECT_EQ(s->sample(400.0f, &out), m3g_NEVER);
  EXPECT_FLOAT_EQ(out, 10.0f);
  EXPECT_EQ(pendingName(), "");
}

TEST_F(AnimationTest, ASegmentLongerThanTheIntRangeInterpolates) {
  // The range runs 1 -> 0 over the loop's end with times that fall (as a
  // damaged file may give them): validation refuses them, and the sample
  // still interpolates over the segment from keyframe 0 back to keyframe 1,
  // the duration plus 2^30 long.
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, INT32_MAX, {{0, 10}, {1 << 30, 20}});
  s->setRepeatMode(m3g_KeyframeSequence::LOOP);
  s->validFirst = 1;
  s->validLast = 0;
  s->dirty = 1;
  float out = 0;
  s->sample(100.0f, &out);
  // 2147483647 + 1073741824 = 3221225471, more than an int32_t holds, so the length is worked out
  // in double. Time 100 comes before the range's first key and therefore counts as duration + 100,
  // about two thirds of the way from 10 to 20, or 16.67.
  const double length = double{INT32_MAX} + (1 << 30);
  EXPECT_NEAR(out, 10.0 + 10.0 * (double{INT32_MAX} + 100.0) / length, 0.01);
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
}

// On evenly spaced keys of a straight line the inner tangents equal the slope, so the curve
// between 100 and 200 is the line itself: 1.5 at 150 and 1.25 at 125.
TEST_F(AnimationTest, SplineReproducesEvenlySpacedLinearData) {
  auto s = makeSequence(m3g_KeyframeSequence::SPLINE, 1, 300, {{0, 0}, {100, 1}, {200, 2}, {300, 3}});
  float out = 0;
  s->sample(150.0f, &out);
  EXPECT_NEAR(out, 1.5f, 1e-5f);
  s->sample(125.0f, &out);
  EXPECT_NEAR(out, 1.25f, 1e-5f);
  // The ends of a CONSTANT range have no incoming or outgoing tangent.
  EXPECT_NEAR(m3g_KeyframeSequence::hermite(0.5f, 0, 1, 0, 1), 0.375f, 1e-6f);
  // Halfway through the first segment, whose starting tangent is 0: the line's 0.5 is pulled down
  // by 0.125 to 0.375.
  s->sample(50.0f, &out);
  EXPECT_NEAR(out, m3g_KeyframeSequence::hermite(0.5f, 0, 1, 0, 1), 1e-5f);
}

// A turn about z has x = y = 0, so the tests below need to look at just z and w.
Quaternion aboutZ(float degrees) {
  Quaternion q;
  q.setAngleAxis(degrees, 0, 0, 1);
  return q;
}

TEST_F(AnimationTest, SlerpTakesTheShorterArc) {
  const Quaternion a = aboutZ(0);
  Quaternion b = aboutZ(90);
  // -b is the same rotation.
  auto s = makeSequence(m3g_KeyframeSequence::SLERP, 4, 1000, {{0, a.x, a.y, a.z, a.w}, {100, -b.x, -b.y, -b.z, -b.w}});
  float out[4];
  s->sample(50.0f, out);
  const Quaternion half = aboutZ(45);
  // q and -q are the same rotation, so the sign of the result is left open. The short way to 90
  // degrees gives 45, with |z| about 0.38; going straight to -b would take the 270-degree way
  // round and give |z| about 0.92.
  EXPECT_NEAR(std::fabs(out[2]), half.z, 1e-5f);
  EXPECT_NEAR(std::fabs(out[3]), half.w, 1e-5f);
}

TEST_F(AnimationTest, SquadMeetsItsKeysAndStaysBetweenThem) {
  const Quaternion k0 = aboutZ(0), k1 = aboutZ(60), k2 = aboutZ(120);
  auto s = makeSequence(m3g_KeyframeSequence::SQUAD, 4, 300,
                        {{0, k0.x, k0.y, k0.z, k0.w}, {100, k1.x, k1.y, k1.z, k1.w}, {200, k2.x, k2.y, k2.z, k2.w}});
  float out[4];
  s->sample(100.0f, out);
  EXPECT_NEAR(out[2], k1.z, 1e-5f);
  float previous = -1.0f;
  // Ten times inside the middle segment, from 100.5 to 190.5. The angle must rise at each of them
  // and stay between the keys' 60 and 120 degrees, with a little slack for rounding, so an
  // overshoot or a turn back fails.
  for (float t = 100.5f; t < 200.0f; t += 10.0f) {
    s->sample(t, out);
    // z and w are the sine and cosine of half the angle, hence the factor 2; 57.29578 turns
    // radians into degrees.
    const float angle = 2.0f * std::atan2(out[2], out[3]) * 57.29578f;
    EXPECT_GT(angle, previous) << t;
    EXPECT_GT(angle, 59.9f) << t;
    EXPECT_LT(angle, 120.1f) << t;
    previous = angle;
  }
}

// With no duration there is no time line to sample. The caller's -1 must survive, so a caller has
// to check for the failure before it uses the output.
TEST_F(AnimationTest, ZeroDurationRaisesAndLeavesTheOutput) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 0, {{0, 5}});
  float out = -1.0f;
  EXPECT_EQ(s->sample(0.0f, &out), m3g_NEVER);
  EXPECT_EQ(out, -1.0f);
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
}

// Only a successful validation clears dirty. A sequence that failed stays dirty and is not taken
// as checked later.
TEST_F(AnimationTest, TimesOutOfOrderOrPastTheDurationFailValidation) {
  struct Case {
    int32_t t0, t1, duration;
    const char* exception;
  };
  const Case cases[] = {{0, 500, 1000, ""},
                        {500, 100, 1000, "java/lang/IllegalStateException"},
                        {0, 1500, 1000, "java/lang/IllegalStateException"}};
  for (const Case& c : cases) {
    com_Exception::clear();
    auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, c.duration, {{0, 0}, {0, 1}});
    const float v0 = 0, v1 = 1;
    s->setKeyframe(0, c.t0, &v0, 1);
    s->setKeyframe(1, c.t1, &v1, 1);
    s->validate();
    EXPECT_EQ(pendingName(), c.exception);
    EXPECT_EQ(s->dirty, c.exception[0] == '\0' ? 0 : 1);
  }
}

// There are two keyframes, so index 7 would read past them. This differs from times in the wrong
// order, which raise the same exception but still let the sample write a value.
TEST_F(AnimationTest, RangeWrittenOutsideTheKeyframesIsRefused) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{0, 1}, {500, 2}});
  s->validLast = 7;
  s->dirty = 1;
  float out = -1.0f;
  EXPECT_EQ(s->sample(100.0f, &out), m3g_NEVER);
  EXPECT_EQ(out, -1.0f);
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
}

TEST_F(AnimationTest, ControllerMapsWorldTimeWithSpeedAndReference) {
  com_Ref<m3g_AnimationController> c(new m3g_AnimationController());
  c->setSpeed(2.0f);
  c->setPosition(0.0f, 1000);
  // (1500 - 1000) * 2 + 0 = 1000: the time since the reference point, scaled by the speed, plus
  // the position given for that point.
  EXPECT_EQ(c->getSequenceTime(1500), 1000.0f);
  EXPECT_TRUE(c->isActive(-5));
  // The interval includes its start and excludes its end. The 0, 0 that makeTrack passes by
  // default sets no limit: tests here animate such tracks at 100 and 1000 and they still apply.
  c->setActiveInterval(1000, 2000);
  EXPECT_FALSE(c->isActive(999));
  EXPECT_TRUE(c->isActive(1000));
  EXPECT_FALSE(c->isActive(2000));
}

TEST_F(AnimationTest, InactiveControllerReportsWhenItStartsAndAppliesNothing) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 1000, {{0, 1, 2, 3}});
  auto track = makeTrack(s.get(), m3g_TRANSLATION, 1.0f, 1000, 2000);
  com_Ref<m3g_Node> node(new m3g_Node());
  node->addAnimationTrack(track.get());
  node->setTranslation(7, 7, 7);
  // Before the interval the validity is the time until it starts, 1000 - 500 = 500; after it
  // nothing more can happen, hence m3g_NEVER. The translation of 7 set by hand must survive both.
  EXPECT_EQ(animateAt(node.get(), 500), 500);
  EXPECT_EQ(node->translation[0], 7.0f);
  EXPECT_EQ(animateAt(node.get(), 2500), m3g_NEVER);
  EXPECT_EQ(node->translation[0], 7.0f);
  EXPECT_EQ(animateAt(node.get(), 999), 1);
  // Active: the sample never changes, but the interval ends at 2000.
  EXPECT_EQ(animateAt(node.get(), 1200), 800);
  EXPECT_EQ(node->translation[0], 1.0f);
}

// The alpha stays at its default 0x10000, which is 1.0 in 16.16; had the sample of 0.25 been
// applied it would be 0x4000.
TEST_F(AnimationTest, TrackWithoutControllerNeverContributes) {
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{0, 0.25f}});
  com_Ref<m3g_AnimationTrack> track;
  m3g_AnimationTrack::create(s.get(), m3g_ALPHA, track.slot());
  com_Ref<m3g_Node> node(new m3g_Node());
  node->addAnimationTrack(track.get());
  EXPECT_EQ(animateAt(node.get(), 10), m3g_NEVER);
  EXPECT_EQ(node->alphaFactor, 0x10000);
}

TEST_F(AnimationTest, TracksOfOnePropertyBlendByWeightWithoutNormalising) {
  auto a = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 1000, {{0, 2, 0, 0}});
  auto b = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 1000, {{0, 0, 4, 8}});
  auto trackA = makeTrack(a.get(), m3g_TRANSLATION, 0.5f);
  auto trackB = makeTrack(b.get(), m3g_TRANSLATION, 0.5f);
  com_Ref<m3g_Node> blended(new m3g_Node());
  blended->addAnimationTrack(trackA.get());
  blended->addAnimationTrack(trackB.get());
  animateAt(blended.get(), 0);
  EXPECT_EQ(blended->translation[0], 1.0f);
  EXPECT_EQ(blended->translation[1], 2.0f);
  EXPECT_EQ(blended->translation[2], 4.0f);

  // The pair above has weights that add up to 1, so it cannot show whether the blend divides by
  // their sum. One track of weight 0.5 can: it must give 2 and 4, not the full 4 and 8.
  com_Ref<m3g_Node> single(new m3g_Node());
  single->addAnimationTrack(trackB.get());
  animateAt(single.get(), 0);
  EXPECT_EQ(single->translation[1], 2.0f);
  EXPECT_EQ(single->translation[2], 4.0f);
}

// The first track gives 0.5 * 0.5 = 0.25, or 0x4000. If the failed second sample left the first
// one's value in a shared buffer and that was blended again, the alpha would be 0x8000.
TEST_F(AnimationTest, AZeroDurationTrackDoesNotBlendAnotherTracksSample) {
  auto good = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{0, 0.5f}});
  auto broken = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 0, {{0, 0.1f}});
  auto first = makeTrack(good.get(), m3g_ALPHA, 0.5f);
  auto second = makeTrack(broken.get(), m3g_ALPHA, 0.5f);
  com_Ref<m3g_Node> node(new m3g_Node());
  node->addAnimationTrack(first.get());
  node->addAnimationTrack(second.get());
  animateAt(node.get(), 0);
  EXPECT_EQ(node->alphaFactor, 0x4000);
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
}

TEST_F(AnimationTest, GroupAnimatesChildrenAndReturnsTheSmallestValidity) {
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> child(new m3g_Node());
  com_Ref<m3g_Light> light(new m3g_Light());
  group->addChild(child.get());
  group->addChild(light.get());
  auto step = makeSequence(m3g_KeyframeSequence::STEP, 1, 1000, {{0, 0.25f}, {300, 0.75f}});
  auto intensity = makeSequence(m3g_KeyframeSequence::STEP, 1, 1000, {{0, 1}, {1000, 3}});
  auto stepTrack = makeTrack(step.get(), m3g_ALPHA);
  auto lightTrack = makeTrack(intensity.get(), m3g_INTENSITY);
  child->addAnimationTrack(stepTrack.get());
  light->addAnimationTrack(lightTrack.get());
  // The child steps at 300, in 200 units, and the light at 1000, in 900, so the group reports 200.
  // At 500 the child has reached its last value and the light's remaining 500 counts; at 1000 both
  // hold for good.
  EXPECT_EQ(animateAt(group.get(), 100), 200);
  EXPECT_EQ(child->alphaFactor, 0x4000);
  EXPECT_EQ(light->intensity, 1.0f);
  EXPECT_EQ(animateAt(group.get(), 500), 500);
  EXPECT_EQ(child->alphaFactor, 0xC000);
  EXPECT_EQ(animateAt(group.get(), 1000), m3g_NEVER);
  EXPECT_EQ(light->intensity, 3.0f);
}

// A plain node does not handle intensity. The children are walked from the last added to the
// first, so `node` fails before `later` is reached, and the alpha of `later` must stay at 0x10000
// instead of becoming 0x8000. Swapping the two addChild calls would defeat the check.
TEST_F(AnimationTest, UnhandledPropertyStopsTheWalk) {
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> later(new m3g_Node()), node(new m3g_Node());
  group->addChild(later.get());
  group->addChild(node.get());
  auto one = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{0, 0.5f}});
  auto intensity = makeTrack(one.get(), m3g_INTENSITY);
  auto alpha = makeTrack(one.get(), m3g_ALPHA);
  node->addAnimationTrack(intensity.get());
  later->addAnimationTrack(alpha.get());
  uint8_t handled = 1;
  EXPECT_EQ(group->animate(0, &handled), m3g_NEVER);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(later->alphaFactor, 0x10000);
}

// The backdrop is attached with setBackground, not as a child, so the walk over children alone
// would miss it. The step at 400 is 250 units away from 150, and 0.25 is 0x4000 in 16.16.
TEST_F(AnimationTest, WorldAnimatesItsBackgroundToo) {
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Background> backdrop(new m3g_Background());
  world->setBackground(backdrop.get());
  auto s = makeSequence(m3g_KeyframeSequence::STEP, 1, 1000, {{0, 0.25f}, {400, 1}});
  auto track = makeTrack(s.get(), m3g_ALPHA);
  backdrop->addAnimationTrack(track.get());
  EXPECT_EQ(animateAt(world.get(), 150), 250);
  EXPECT_EQ(backdrop->color[3], 0x4000);
}

TEST_F(AnimationTest, EarlierPendingExceptionDoesNotStopAnimate) {
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> a(new m3g_Node()), b(new m3g_Node());
  group->addChild(a.get());
  group->addChild(b.get());
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 1000, {{0, 0, 0, 0}, {1000, 10, 20, 30}});
  auto ta = makeTrack(s.get(), m3g_TRANSLATION);
  auto tb = makeTrack(s.get(), m3g_TRANSLATION);
  a->addAnimationTrack(ta.get());
  b->addAnimationTrack(tb.get());
  // Raised before the call, so animate must not take a pending exception for a failure of its own.
  // Both children still move to the halfway values, and the exception is still there for the
  // caller afterwards.
  com_Exception::raise(com_Exception::IOException);
  EXPECT_EQ(animateAt(group.get(), 500), 1);
  EXPECT_EQ(a->translation[1], 10.0f);
  EXPECT_EQ(b->translation[2], 15.0f);
  EXPECT_EQ(pendingName(), "java/io/IOException");
}

}  // namespace
