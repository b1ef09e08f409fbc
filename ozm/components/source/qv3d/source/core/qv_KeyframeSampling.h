// Keyframe sampling, shared by KeyframeChainImpl::getSample, the tracks'
// getContribution and the animation walk (QVBaseImpl::animateImpl), which
// inlines it: a skeleton samples three tracks per bone every frame, and
// calls from the walk to the track to the chain cost as much as the
// sampling itself. Engine sources only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "ozm_Cast.h"
#include "qv_AnimationTrack.h"
#include "qv_Animator.h"
#include "qv_KeyframeChain.h"

namespace qv {

namespace sampling {

// Up to four components at a time in GCC vector extensions: SSE on x86,
// plain scalar code on the ARM soft-float target. Each lane does the scalar
// formula's operations in its order, so results agree bit for bit with a
// component-by-component evaluation.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes loadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// The first n (0 to 4) floats, the other lanes 0; never touches p[n] or
// later. Lanes are gathered in registers: a vector load of floats stored
// one by one just before would wait for the stores to retire.
[[gnu::always_inline]] inline Lanes loadLanes(const float* p, int32_t n) {
  switch (n) {
    case 0: return Lanes{0.0f, 0.0f, 0.0f, 0.0f};
    case 1: return Lanes{p[0], 0.0f, 0.0f, 0.0f};
    case 2: return Lanes{p[0], p[1], 0.0f, 0.0f};
    case 3: {
#if defined(__SSE2__)
      // Two floats in one 64-bit load, then the third (keys mostly: an
      // accumulator just stored float by float waits a little longer).
      double pair;
      std::memcpy(&pair, p, sizeof pair);
      return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(pair)), _mm_set_ss(p[2]));
#else
      return Lanes{p[0], p[1], p[2], 0.0f};
#endif
    }
    default: return loadLanes(p);
  }
}

[[gnu::always_inline]] inline void storeLanes(float* p, Lanes v, int32_t n) {
  switch (n) {
    case 0: break;
    case 1: p[0] = v[0]; break;
    case 2:
      p[0] = v[0];
      p[1] = v[1];
      break;
    case 3:
      p[0] = v[0];
      p[1] = v[1];
      p[2] = v[2];
      break;
    default: storeLanes(p, v);
  }
}

// Calls body(count) with count as a constant for the widths of most
// animated properties (3: positions, scales and colours; 4: orientations),
// so that the lane loads and stores inside fold to straight code.
template <class Body>
[[gnu::always_inline]] inline void withCount(int32_t count, Body&& body) {
  if (count == 3)
    body(3);
  else if (count == 4)
    body(4);
  else
    body(count);
}

// a < b ? a : b and a > b ? a : b, lane by lane. SSE's minimum and maximum
// are exactly these selections (the second operand when the comparison
// fails: ties of +0 and -0, NaNs), one instruction each where the general
// form compares and blends in five.
inline Lanes lesserOf(Lanes a, Lanes b) {
#if defined(__SSE__)
  return _mm_min_ps(a, b);
#else
  return a < b ? a : b;
#endif
}

inline Lanes greaterOf(Lanes a, Lanes b) {
#if defined(__SSE__)
  return _mm_max_ps(a, b);
#else
  return a > b ? a : b;
#endif
}

// Each lane kept between a and b, whichever is larger; a NaN value passes
// through. Vector selections compile to masks and min/max instructions:
// neighbouring keys rise or fall at random, and a scalar form would branch
// on their order, mispredicted half the time.
inline Lanes clampBetween(Lanes value, Lanes a, Lanes b) {
  const Lanes lo = lesserOf(a, b);   // a < b ? a : b
  const Lanes hi = greaterOf(b, a);  // a < b ? b : a
  const Lanes raised = greaterOf(lo, value);
  return lesserOf(hi, raised);
}

inline float clampBetween(float value, float a, float b) {
  return clampBetween(Lanes{value, 0.0f, 0.0f, 0.0f}, Lanes{a, 0.0f, 0.0f, 0.0f}, Lanes{b, 0.0f, 0.0f, 0.0f})[0];
}

// The interpolation steps, shared by the sampling and the chain's member
// functions, so that both give the same values.
inline Lanes lerpClamped(Lanes x0, Lanes x1, float s) { return clampBetween(x0 + (x1 - x0) * s, x0, x1); }

[[gnu::always_inline]] inline void lerpClamped(const float* x0, const float* x1, float s, float* out, int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) storeLanes(out + i, lerpClamped(loadLanes(x0 + i), loadLanes(x1 + i), s));
  if (i < count) {
    const int32_t rest = count - i;
    storeLanes(out + i, lerpClamped(loadLanes(x0 + i, rest), loadLanes(x1 + i, rest), s), rest);
  }
}

// Unclamped spherical interpolation of two (x, y, z, w) quaternions.
[[gnu::always_inline]] inline Lanes sphericalBlend(float s, const float* q0, const float* q1) {
  const Lanes q0Lanes = loadLanes(q0);
  const Lanes q1Lanes = loadLanes(q1);
  // The dot product from the lanes the blend reads anyway, summed in the
  // scalar order ((x + y) + z) + w: eight scalar loads fewer.
  const Lanes products = q0Lanes * q1Lanes;
  const float d = ((products[0] + products[1]) + products[2]) + products[3];
  if (d + 1.0f > 0.00001f) {
    float w0;
    float w1;
    if (1.0f - d > 0.00001f) {
      float theta = std::acos(d);
      float sinTheta = std::sin(theta);
      w0 = std::sin((1.0f - s) * theta) / sinTheta;
      w1 = std::sin(s * theta) / sinTheta;
    } else {
      w0 = 1.0f - s;
      w1 = s;
    }
    return w0 * q0Lanes + w1 * q1Lanes;
  }
  // Nearly opposite: turn through the perpendicular quaternion.
  float p[3] = {-q0[1], q0[0], -q0[3]};
  float w0 = std::sin((1.0f - s) * 1.570796f);
  float w1 = std::sin(s * 1.570796f);
  return Lanes{w0 * q0[0] + w1 * p[0], w0 * q0[1] + w1 * p[1], w0 * q0[2] + w1 * p[2], q0[2]};
}

[[gnu::always_inline]] inline Lanes slerpClamped(const float* q0, const float* q1, float s) {
  const Lanes q0Lanes = loadLanes(q0);
  const Lanes q1Lanes = loadLanes(q1);
  return clampBetween(sphericalBlend(s, q0, q1), q0Lanes, q1Lanes);
}

// Where getSample's value goes: written out as it is.
struct SampleWriter {
  static constexpr bool kTakesEveryComponent = false;
  float* out;

  [[gnu::always_inline]] void key(const float* value, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) out[i] = value[i];
  }
  // count is 0 to 4.
  [[gnu::always_inline]] void lanes(Lanes value, int32_t count) const { storeLanes(out, value, count); }
  [[gnu::always_inline]] float* buffer() const { return out; }
  [[gnu::always_inline]] void finish(int32_t) const {}
};

// The first n (0 to 4) lanes of value, the others 0 (+0: all bits
// cleared, by a mask rather than lane by lane).
[[gnu::always_inline]] inline Lanes firstLanes(Lanes value, int32_t n) {
  typedef int32_t Mask __attribute__((vector_size(16)));
  switch (n) {
    case 0: return Lanes{0.0f, 0.0f, 0.0f, 0.0f};
    case 1: return Lanes(Mask(value) & Mask{-1, 0, 0, 0});
    case 2: return Lanes(Mask(value) & Mask{-1, -1, 0, 0});
    case 3: return Lanes(Mask(value) & Mask{-1, -1, -1, 0});
    default: return value;
  }
}

// Where a track's value goes: weighted and added into the property's
// accumulator, without a copy of the sample in memory in between. A weight
// of 1 adds the sample as it is. Only the first count lanes carry values
// into the sums: the others add 0 x 0 (no operation on a lane the scalar
// form leaves alone can raise a floating-point exception). With Padded the
// accumulator has room for 4 floats and is read and written as a whole;
// the sample buffer, for more than four components, is the caller's.
template <bool Padded>
struct SampleAccumulator {
  // The walk's accumulator takes every component of each track's chain: the
  // tracks of one property all have the count of its accumulator
  // (addAnimationTrack and setKeyframeSequence keep it so).
  static constexpr bool kTakesEveryComponent = Padded;
  float* accumulator;
  float weight;
  float* sample;

  [[gnu::always_inline]] void key(const float* value, int32_t count) const {
    if (count <= 4) {
      withCount(
          count, [&](int32_t n) __attribute__((always_inline)) { lanes(loadLanes(value, n), n); });
      return;
    }
    add(value, count);
  }
  // count is 0 to 4.
  [[gnu::always_inline]] void lanes(Lanes value, int32_t count) const {
    const Lanes added = firstLanes(value, count);
    const Lanes sum = Padded ? loadLanes(accumulator) : loadLanes(accumulator, count);
    const Lanes total =
        weight == 1.0f ? sum + added : sum + firstLanes(Lanes{weight, weight, weight, weight}, count) * added;
    if (Padded)
      storeLanes(accumulator, total);
    else
      storeLanes(accumulator, total, count);
  }
  [[gnu::always_inline]] float* buffer() const { return sample; }
  [[gnu::always_inline]] void finish(int32_t count) const { add(sample, count); }
  [[gnu::always_inline]] void add(const float* value, int32_t count) const {
    if (weight == 1.0f) {
      for (int32_t i = 0; i < count; ++i) accumulator[i] += value[i];
    } else {
      for (int32_t i = 0; i < count; ++i) accumulator[i] += weight * value[i];
    }
  }
};

// The sequence time of getSample: a float given by the caller.
struct GivenTime {
  float time;

  [[gnu::always_inline]] float position() const { return time; }
  [[gnu::always_inline]] bool wholeTime(int32_t&) const { return false; }
};

// The sequence time of a track: its animator's position at a world time.
// The float is only worked out where the sampling needs it.
struct AnimatorTime {
  const AnimatorImpl* animator;
  int32_t worldTime;

  [[gnu::always_inline]] float position() const { return animator->getPosition(worldTime); }
  // The position as a whole number, when it is one and exact as a float
  // (what ozm_floatToInt(position()) gives, without the float).
  [[gnu::always_inline]] bool wholeTime(int32_t& whole) const {
    const int64_t elapsed = int64_t(worldTime) - animator->getRefWorldTime();
    whole = int32_t(elapsed);
    return animator->isPositionElapsedTime() && elapsed >= -(1 << 24) && elapsed <= (1 << 24);
  }
};

// The keyframe whose segment holds the sample time, when it is `last` (the
// one the previous sample found) or the keyframe after it: time moves on
// by less than a segment or so from one frame to the next. reached(i)
// tells whether keyframe i's time is not after the sample time; over times
// rising through [first, lastValid] the answer is the last keyframe
// reached, as a search gives it. -1 when it is neither.
template <class Reached>
[[gnu::always_inline]] inline intptr_t followOn(intptr_t first, intptr_t lastValid, intptr_t last, Reached reached) {
  if (last < first || last > lastValid || !reached(last)) return -1;
  if (last == lastValid || !reached(last + 1)) return last;
  ++last;
  if (last == lastValid || !reached(last + 1)) return last;
  return -1;
}

}  // namespace sampling

class KeyframeSampler {
 public:
  // getSample's work: the value at the sequence time `time` gives (at most
  // count components) goes to output; returns the validity.
  template <class Time, class Output>
  [[gnu::always_inline]] static int32_t sample(KeyframeChainImpl& chain, const Time& time, int32_t channel,
                                               int32_t count, const Output& output);

  // Whether sampling the chain's channel goes without its checks and
  // validation (so cannot throw). A validated chain keeps a duration: it
  // cannot be set to 0.
  [[gnu::always_inline]] static bool isReady(const KeyframeChainImpl& chain, int32_t channel) {
    return !chain.m_dirty && uint32_t(channel) < chain.m_numChannels;
  }

  // getContribution's work: adds the track's weighted sample into
  // accumulator[0 .. count), returns the weight and sets validity to what
  // getContribution reports before its conversion to float. With Padded
  // the accumulator has room for at least 4 floats (the walk's).
  template <bool Padded>
  [[gnu::always_inline]] static float contribute(AnimationTrackImpl& track, int32_t worldTime, int32_t channel,
                                                 float* accumulator, int32_t count, int64_t& validity);

  // animateImpl's walk over an object's track list (not empty): per
  // property, the tracks' weighted sum goes to store(property, values,
  // count) when their weights add up to more than 0, in the order of the
  // list; returns the validity. A class that knows which updateProperty
  // applies passes it as the store, so that it is inlined.
  template <class Store>
  [[gnu::always_inline]] static int32_t walk(const com_Array<QVBaseImpl::AnimationPair>& tracks, int32_t worldTime,
                                             Store&& store);
};

template <class Time, class Output>
inline int32_t KeyframeSampler::sample(KeyframeChainImpl& chain, const Time& time, int32_t channel, int32_t count,
                                       const Output& output) {
  using namespace sampling;
  // The checks of prepareSampling in one test: a chain is sampled every
  // frame and is ready on all but the first (a ready chain passes them).
  if (__builtin_expect(!isReady(chain, channel), 0)) chain.prepareSampling(channel);
  const int32_t components = chain.m_numComponents;
  if (Output::kTakesEveryComponent) {
    count = components;
  } else {
    if (count > components) count = components;
    if (count < 0) count = 0;
  }
  const int32_t* times = chain.m_times;
  const int32_t duration = chain.m_duration;
  const int32_t validFirst = chain.m_validFirst;
  const int32_t validLast = chain.m_validLast;
  const float* values = chain.m_values + intptr_t(channel) * chain.m_channelFloats;

  // The segment: from keyframe k to k1, span time units long, u of them
  // past k. Indices in address width: they only address storage.
  intptr_t k;
  intptr_t k1;
  int32_t span;
  float u;
  if (chain.m_integerLoop) {
    // The general form's steps below, in integers: all exact here.
    int32_t whole;
    bool negative;
    if (time.wholeTime(whole)) {
      negative = whole < 0;
    } else {
      const float position = time.position();
      whole = ozm_floatToInt(position);
      negative = position < 0.0f;
    }
    int32_t r = whole % duration;
    int32_t wrapped = negative ? duration + r : r;
    if (times[validFirst] > wrapped) wrapped += duration;
    // The range's times rise up to the duration, so wrapped is not below
    // the first: the search starts the segment within the range, and
    // before its last keyframe the next one follows in storage. The
    // keyframe last sample found is most often the one; it is the one the
    // search finds only while the times are known to rise.
    k = chain.m_timesChecked ? followOn(validFirst, validLast, chain.m_lastFound,
                                        [times, wrapped](intptr_t i) { return times[i] <= wrapped; })
                             : -1;
    if (k < 0) k = (std::upper_bound(times + validFirst, times + validLast + 1, wrapped) - times) - 1;
    chain.m_lastFound = uint16_t(k);
    if (k == validLast) {
      k1 = validFirst;
      span = duration - times[validLast] + times[validFirst];
    } else {
      k1 = k + 1;
      span = times[k1] - times[k];
    }
    u = float(wrapped - times[k]);
  } else {
    const float position = time.position();
    float s;
    if (chain.m_loop) {
      // Whole time units only: the fraction is dropped.
      int32_t whole = ozm_floatToInt(position);
      int32_t r = whole % duration;
      s = float(position < 0.0f ? duration + r : r);
      if (float(times[validFirst]) > s) s += float(duration);
    } else {
      s = position;
      float first = float(times[validFirst]);
      if (s < first) {
        output.key(values + validFirst * components, count);
        return ozm_floatToInt(first - s);
      }
      if (s >= float(times[validLast])) {
        output.key(values + validLast * components, count);
        return QV_VALIDITY_INFINITE;
      }
    }

    // The last keyframe of the valid range whose time is not after s. An
    // unwrapped range has rising times, so a binary search finds the same
    // keyframe as walking from validFirst; a wrapped range is walked.
    k = validFirst;
    // The keyframe last sample found or the one after it, most often the
    // one: over times known to rise the search below would stop there (its
    // compares agree with followOn's). A refused keyframe's time may be out
    // of order, and then only the search's own answer is the sampling's.
    // The search's result is never before validFirst, so neither is the
    // follow-on's: validFirst is taken whatever its time.
    const intptr_t followed =
        chain.m_timesChecked && validFirst <= validLast && s == s
            ? followOn(validFirst, validLast, chain.m_lastFound,
                       [times, validFirst, s](intptr_t i) { return i == validFirst || float(times[i]) <= s; })
            : -1;
    if (followed >= 0) {
      k = followed;
      chain.m_lastFound = uint16_t(k);
    } else if (validFirst <= validLast && s == s) {
      const int32_t* first = times + validFirst;
      const int32_t* last = times + validLast + 1;
      const int32_t* after;
      // Below 2^24 every time and key is exact as a float and s is not
      // negative here, so s < key holds exactly when floor(s) < key: the
      // search compares integers.
      constexpr float kExactFloats = 16777216.0f;
      if (s >= 0.0f && s < kExactFloats && times[validLast] <= int32_t(kExactFloats)) {
        after = std::upper_bound(first, last, int32_t(s));
      } else {
        after = std::upper_bound(first, last, s, [](float t, int32_t key) { return t < float(key); });
      }
      k = (after - times) - 1;
      if (k < validFirst) k = validFirst;
      chain.m_lastFound = uint16_t(k);
    } else {
      while (k != validLast && float(times[chain.next(int32_t(k))]) <= s) k = chain.next(int32_t(k));
    }

    // next(k) and interval(k), worked out once.
    if (k == validLast) {
      k1 = validFirst;
      span = duration - times[validLast] + times[validFirst];
    } else {
      k1 = k == chain.m_numKeyframes - 1 ? 0 : k + 1;
      span = times[k1] - times[k];
    }
    u = s - float(times[k]);
  }

  const float* x0 = values + k * intptr_t(components);
  const int32_t interpolation = chain.m_interpolation;
  if (u < 0.00001f || interpolation == IKeyframeChain::STEP || span <= 0) {
    output.key(x0, count);
    return interpolation == IKeyframeChain::STEP ? ozm_floatToInt(float(span) - u) : 1;
  }

  u /= float(span);
  const float* x1 = values + k1 * intptr_t(components);
  if (interpolation == IKeyframeChain::LINEAR && count <= 4) {
    withCount(
        count, [&](int32_t n) __attribute__((always_inline)) {
          output.lanes(lerpClamped(loadLanes(x0, n), loadLanes(x1, n), u), n);
        });
  } else if (interpolation == IKeyframeChain::SLERP) {
    // Four components: count is at most 4.
    const Lanes q = slerpClamped(x0, x1, u);
    withCount(
        count, [&](int32_t n) __attribute__((always_inline)) { output.lanes(q, n); });
  } else {
    float* buffer = output.buffer();
    if (interpolation == IKeyframeChain::LINEAR)
      lerpClamped(x0, x1, u, buffer, count);
    else if (interpolation == IKeyframeChain::SPLINE)
      chain.spline(channel, buffer, count, u, int32_t(k), int32_t(k1));
    else if (interpolation == IKeyframeChain::SQUAD)
      chain.squad(channel, buffer, count, u, int32_t(k), int32_t(k1));
    output.finish(count);
  }
  return 1;
}

template <bool Padded>
inline float KeyframeSampler::contribute(AnimationTrackImpl& track, int32_t worldTime, int32_t channel,
                                         float* accumulator, int32_t count, int64_t& validity) {
  // 2147483648 becomes the float nearest 0x7FFFFFFF: "for ever" once the
  // caller saturates it back to an integer.
  constexpr int64_t kForEver = int64_t(1) << 31;
  const AnimatorImpl* animator = track.getController();
  if (animator == nullptr) {
    validity = kForEver;
    return 0.0f;
  }
  int32_t start = animator->getActiveIntervalStart();
  int32_t end = animator->getActiveIntervalEnd();
  if (start != end) {
    if (worldTime < start) {
      int64_t untilStart = int64_t(start) - worldTime;
      validity = untilStart > 0 ? untilStart : 1;
      return 0.0f;
    }
    if (worldTime >= end) {
      validity = kForEver;
      return 0.0f;
    }
  }

  float buffer[KeyframeChainImpl::MAX_COMPONENTS];
  const sampling::SampleAccumulator<Padded> sum{accumulator, animator->getWeight(), buffer};
  int32_t n = count < KeyframeChainImpl::MAX_COMPONENTS ? count : KeyframeChainImpl::MAX_COMPONENTS;
  int32_t sampleValidity =
      sample(*track.getKeyframeSequence(), sampling::AnimatorTime{animator, worldTime}, channel, n, sum);

  // Also for an always-active animator: a world time before its end (0 by
  // default) limits the validity. It is at least 1, so an interpolated
  // sample's validity of 1 stands as it is.
  if (sampleValidity == 1) {
    validity = 1;
  } else {
    int64_t untilEnd = worldTime < end ? int64_t(end) - worldTime : int64_t(QV_VALIDITY_INFINITE);
    validity = sampleValidity < untilEnd ? sampleValidity : untilEnd;
  }
  return sum.weight;
}

namespace sampling {

// The validity a track reports goes through a float, as getContribution
// gives it: rounded above 2^24, and a track that never changes
// (2147483648) saturated, so that it means "for ever" on every CPU. Up to
// 2^24 the float is exact and the conversion can be skipped.
inline int32_t roundedValidity(int64_t validity) {
  constexpr int64_t kExactInFloat = int64_t(1) << 24;
  return validity >= -kExactInFloat && validity <= kExactInFloat ? int32_t(validity) : ozm_floatToInt(float(validity));
}

}  // namespace sampling

template <class Store>
inline int32_t KeyframeSampler::walk(const com_Array<QVBaseImpl::AnimationPair>& tracks, int32_t worldTime,
                                     Store&& store) {
  const int32_t entries = tracks.length();
  int32_t validity = QV_VALIDITY_INFINITE;
  float accumulator[KeyframeChainImpl::MAX_COMPONENTS];
  int32_t i = 0;
  do {
    // Found again after each store: an updateProperty may change the list.
    const QVBaseImpl::AnimationPair* pair = tracks.data() + i;
    // The list is sorted by property, so each property's tracks are one run;
    // they all have the component count of the first (addAnimationTrack).
    const int32_t property = pair->first->getTargetProperty();
    const int32_t components = pair->first->getKeyframeSequence()->getComponentCount();
    // Transform properties have at most 4 components: plain stores, which
    // cost far less than the block clear a loop would become.
    accumulator[0] = accumulator[1] = accumulator[2] = accumulator[3] = 0.0f;
    for (int32_t c = 4; c < components; ++c) accumulator[c] = 0.0f;
    float weightSum = 0.0f;
    do {
      int64_t trackValidity;
      weightSum += contribute<true>(*pair->first, worldTime, pair->second, accumulator, components, trackValidity);
      int32_t rounded = sampling::roundedValidity(trackValidity);
      if (rounded < validity) validity = rounded;
      ++pair;
      ++i;
    } while (i < entries && pair->first->getTargetProperty() == property);
    // The weighted sum is applied as it is (not divided by the weights); a
    // property whose tracks all weigh 0 keeps its value.
    if (weightSum > 0.0f) store(property, static_cast<const float*>(accumulator), components);
  } while (i < entries);
  return validity < 0 ? QV_VALIDITY_INFINITE : validity;
}

}  // namespace qv
