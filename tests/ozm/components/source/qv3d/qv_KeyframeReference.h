// A straightforward evaluation of keyframe sampling and of the animation
// walk, component by component, in the order of operations the engine
// promises, for differential tests of getSample, getContribution and
// animate. It reads chains, tracks and animators through their public
// getters only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ozm_Cast.h"
#include "qv_AnimationTrack.h"
#include "qv_Animator.h"
#include "qv_KeyframeChain.h"
#include "qv_MemoryObject.h"
#include "qv_QVBase.h"

namespace qvtest {

// Equal bit for bit; any two NaNs count as equal (their payloads are not
// part of what sampling promises).
inline bool sameFloat(float a, float b) {
  if (a != a && b != b) return true;
  uint32_t aBits;
  uint32_t bBits;
  std::memcpy(&aBits, &a, sizeof a);
  std::memcpy(&bBits, &b, sizeof b);
  return aBits == bBits;
}

// value kept between a and b: the lower end is a when a < b, else b.
inline float referenceClamp(float value, float a, float b) {
  const float lo = a < b ? a : b;
  const float hi = a < b ? b : a;
  const float raised = lo > value ? lo : value;
  return hi < raised ? hi : raised;
}

// Unclamped spherical interpolation of (x, y, z, w) quaternions.
inline void referenceBlend(float s, const float* q0, const float* q1, float* out) {
  const float d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
  if (d + 1.0f > 0.00001f) {
    float w0 = 1.0f - s;
    float w1 = s;
    if (1.0f - d > 0.00001f) {
      const float theta = std::acos(d);
      const float sinTheta = std::sin(theta);
      w0 = std::sin((1.0f - s) * theta) / sinTheta;
      w1 = std::sin(s * theta) / sinTheta;
    }
    for (int i = 0; i < 4; ++i) out[i] = w0 * q0[i] + w1 * q1[i];
  } else {
    const float p[3] = {-q0[1], q0[0], -q0[3]};
    const float w0 = std::sin((1.0f - s) * 1.570796f);
    const float w1 = std::sin(s * 1.570796f);
    const float w = q0[2];
    for (int i = 0; i < 3; ++i) out[i] = w0 * q0[i] + w1 * p[i];
    out[3] = w;
  }
}

// The chain as its getters show it.
struct ReferenceChain {
  qv::KeyframeChainImpl* chain;
  int32_t keys;
  int32_t components;
  int32_t first;
  int32_t last;
  int32_t duration;
  bool loop;
  int32_t interpolation;
  std::vector<int32_t> times;

  explicit ReferenceChain(qv::KeyframeChainImpl* c)
      : chain(c),
        keys(c->getKeyframeCount()),
        components(c->getComponentCount()),
        first(c->getValidRangeFirst()),
        last(c->getValidRangeLast()),
        duration(c->getDuration()),
        loop(c->isLooping()),
        interpolation(c->getInterpolationType()) {
    for (int32_t k = 0; k < keys; ++k) times.push_back(c->getKeyframeTime(k));
  }

  std::vector<float> value(int32_t channel, int32_t k) const {
    std::vector<float> v(static_cast<size_t>(components));
    chain->getKeyframe(channel, k, v.data());
    return v;
  }
  int32_t next(int32_t k) const { return k == last ? first : (k == keys - 1 ? 0 : k + 1); }
  int32_t previous(int32_t k) const { return k == first ? last : (k == 0 ? keys - 1 : k - 1); }
  int32_t interval(int32_t k) const {
    return k == last ? duration - times[size_t(last)] + times[size_t(first)]
                     : times[size_t(next(k))] - times[size_t(k)];
  }

  // Hermite tangents: the neighbours' difference, scaled by the intervals
  // on either side; 0 at the ends of a range that does not loop.
  void splineTangents(int32_t channel, int32_t k, float* outgoing, float* incoming) const {
    const bool end = !loop && (k == first || k == last);
    float fIn = 0.0f;
    float fOut = 0.0f;
    if (!end) {
      const float dp = float(interval(previous(k)));
      const float dn = float(interval(k));
      if (dp + dn != 0.0f) {
        fIn = 2.0f * dp / (dp + dn);
        fOut = 2.0f * dn / (dp + dn);
      }
    }
    const std::vector<float> vn = value(channel, next(k));
    const std::vector<float> vp = value(channel, previous(k));
    for (int32_t c = 0; c < components; ++c) {
      const float slope = end ? 0.0f : 0.5f * (vn[size_t(c)] - vp[size_t(c)]);
      incoming[c] = slope * fIn;
      outgoing[c] = slope * fOut;
    }
  }

  void segment(int32_t channel, float s, int32_t k0, int32_t k1, float* out, int32_t count) const {
    const std::vector<float> x0 = value(channel, k0);
    const std::vector<float> x1 = value(channel, k1);
    switch (interpolation) {
      case qv::IKeyframeChain::LINEAR:
        for (int32_t i = 0; i < count; ++i)
          out[i] = referenceClamp(x0[size_t(i)] + (x1[size_t(i)] - x0[size_t(i)]) * s, x0[size_t(i)], x1[size_t(i)]);
        break;
      case qv::IKeyframeChain::SLERP: {
        float q[4];
        referenceBlend(s, x0.data(), x1.data(), q);
        for (int32_t i = 0; i < 4 && i < count; ++i) out[i] = referenceClamp(q[i], x0[size_t(i)], x1[size_t(i)]);
        break;
      }
      case qv::IKeyframeChain::SPLINE: {
        std::vector<float> t0(static_cast<size_t>(components)), unused(static_cast<size_t>(components)),
            t1(static_cast<size_t>(components));
        splineTangents(channel, k0, t0.data(), unused.data());
        splineTangents(channel, k1, unused.data(), t1.data());
        const float s2 = s * s;
        const float s3 = s2 * s;
        const float h0 = 2.0f * s3 - 3.0f * s2 + 1.0f;
        const float h1 = 3.0f * s2 - 2.0f * s3;
        const float h2 = s3 - 2.0f * s2 + s;
        const float h3 = s3 - s2;
        for (int32_t i = 0; i < count; ++i) {
          const size_t c = size_t(i);
          out[i] = referenceClamp(h0 * x0[c] + h1 * x1[c] + h2 * t0[c] + h3 * t1[c], x0[c], x1[c]);
        }
        break;
      }
      default:
        // SQUAD: its control quaternions are the chain's own derived data.
        chain->squad(channel, out, count, s, k0, k1);
        break;
    }
  }

  // The value at sequence time `time` and for how long it stays.
  int32_t sample(float time, int32_t channel, float* out, int32_t outCount) const {
    int32_t count = std::max(0, std::min(outCount, components));
    float s;
    if (loop) {
      const int32_t r = ozm_floatToInt(time) % duration;
      s = float(time < 0.0f ? duration + r : r);
      if (float(times[size_t(first)]) > s) s += float(duration);
    } else {
      s = time;
      const float firstTime = float(times[size_t(first)]);
      if (s < firstTime) {
        const std::vector<float> v = value(channel, first);
        std::copy(v.begin(), v.begin() + count, out);
        return ozm_floatToInt(firstTime - s);
      }
      if (s >= float(times[size_t(last)])) {
        const std::vector<float> v = value(channel, last);
        std::copy(v.begin(), v.begin() + count, out);
        return qv::QV_VALIDITY_INFINITE;
      }
    }
    // The last keyframe not after s: std::upper_bound over an unwrapped
    // range (on integers below 2^24), a walk over a wrapped one.
    int32_t k = first;
    if (first <= last && s == s) {
      const int32_t* begin = times.data() + first;
      const int32_t* end = times.data() + last + 1;
      const int32_t* after = s >= 0.0f && s < 16777216.0f && times[size_t(last)] <= 16777216
                                 ? std::upper_bound(begin, end, int32_t(s))
                                 : std::upper_bound(begin, end, s, [](float t, int32_t key) { return t < float(key); });
      k = std::max(first, int32_t(after - times.data()) - 1);
    } else {
      while (k != last && float(times[size_t(next(k))]) <= s) k = next(k);
    }
    float u = s - float(times[size_t(k)]);
    const int32_t span = interval(k);
    if (u < 0.00001f || interpolation == qv::IKeyframeChain::STEP || span <= 0) {
      const std::vector<float> v = value(channel, k);
      std::copy(v.begin(), v.begin() + count, out);
      return interpolation == qv::IKeyframeChain::STEP ? ozm_floatToInt(float(span) - u) : 1;
    }
    u /= float(span);
    segment(channel, u, k, next(k), out, count);
    return 1;
  }
};

// A track's share: what getContribution reports.
struct ReferenceContribution {
  float weight;
  float validity;
};

inline ReferenceContribution referenceContribution(qv::AnimationTrackImpl* track, int32_t worldTime, int32_t channel,
                                                   float* accumulator, int32_t count) {
  const qv::AnimatorImpl* animator = track->getController();
  if (animator == nullptr) return {0.0f, 2147483648.0f};
  const int32_t start = animator->getActiveIntervalStart();
  const int32_t end = animator->getActiveIntervalEnd();
  if (start != end) {
    if (worldTime < start) {
      const int64_t untilStart = int64_t(start) - worldTime;
      return {0.0f, untilStart > 0 ? float(untilStart) : 1.0f};
    }
    if (worldTime >= end) return {0.0f, 2147483648.0f};
  }
  const int32_t n = std::min(count, qv::KeyframeChainImpl::MAX_COMPONENTS);
  std::vector<float> sample(size_t(std::max(n, 1)), 0.0f);
  const ReferenceChain chain(track->getKeyframeSequence());
  const int32_t sampleValidity = chain.sample(animator->getPosition(worldTime), channel, sample.data(), n);
  const int64_t untilEnd = worldTime < end ? int64_t(end) - worldTime : int64_t(qv::QV_VALIDITY_INFINITE);
  const int64_t validity = std::min<int64_t>(sampleValidity, untilEnd);
  const float weight = animator->getWeight();
  for (int32_t i = 0; i < n; ++i) accumulator[i] += weight == 1.0f ? sample[size_t(i)] : weight * sample[size_t(i)];
  return {weight, float(validity)};
}

struct ReferenceUpdate {
  int32_t property;
  std::vector<float> values;
};

// The walk of QVBaseImpl::animateImpl over an object's tracks: the
// properties it applies, in order, and the validity it returns.
inline int32_t referenceAnimate(const qv::QVBaseImpl& object, int32_t worldTime,
                                std::vector<ReferenceUpdate>& updates) {
  const int32_t entries = object.getAnimationTrackCount();
  int32_t validity = qv::QV_VALIDITY_INFINITE;
  for (int32_t i = 0; i < entries;) {
    const int32_t property = object.getAnimationTrack(i)->getTargetProperty();
    const int32_t components = object.getAnimationTrack(i)->getKeyframeSequence()->getComponentCount();
    std::vector<float> sum(size_t(components), 0.0f);
    float weightSum = 0.0f;
    for (; i < entries && object.getAnimationTrack(i)->getTargetProperty() == property; ++i) {
      const ReferenceContribution share = referenceContribution(
          object.getAnimationTrack(i).get(), worldTime, object.getAnimationTrackChannel(i), sum.data(), components);
      weightSum += share.weight;
      validity = std::min(validity, ozm_floatToInt(share.validity));
    }
    if (weightSum > 0.0f) updates.push_back({property, sum});
  }
  return validity < 0 ? qv::QV_VALIDITY_INFINITE : validity;
}

// ---- random chains -----------------------------------------------------------------

// Where a random chain's times lie: small whole numbers (some keys at equal
// times), past 2^24 where floats are no longer whole-exact, or spread over
// a duration of 2^23 or more.
enum class TimeScale { kSmall, kPastExactFloats, kLongDuration };

struct RandomChainOptions {
  int32_t interpolation;
  TimeScale scale = TimeScale::kSmall;
  int32_t components = 0;  // 0: any the interpolation allows
  bool loop = false;
};

// A valid chain: its valid range (whole, part, or wrapped past the last
// keyframe) has rising times within the duration; keys outside it have
// any times. Values repeat, change sign and hit zeros of either sign, so
// that the clamps meet ties; quaternions are unit length, some nearly
// opposite or equal to the previous key.
inline boost::intrusive_ptr<qv::KeyframeChainImpl> makeRandomChain(std::mt19937& random,
                                                                   const RandomChainOptions& options) {
  auto pick = [&](int32_t n) { return int32_t(random() % uint32_t(n)); };
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const int32_t interpolation = options.interpolation;
  const bool quaternions = interpolation == qv::IKeyframeChain::SLERP || interpolation == qv::IKeyframeChain::SQUAD;
  static const int32_t kComponentChoices[] = {1, 2, 3, 3, 4, 5, 7};
  const int32_t components =
      quaternions ? 4 : (options.components > 0 ? options.components : kComponentChoices[pick(7)]);
  const int32_t channels = 1 + pick(2);
  const int32_t keys = 1 + pick(10);
  auto chain = qv::makeObject<qv::KeyframeChainImpl>(channels, keys, components, interpolation);

  // The valid range and the walk through it.
  int32_t first = 0;
  int32_t last = keys - 1;
  const int32_t shape = pick(5);
  if (shape == 3 && keys > 1) {
    first = pick(keys);
    last = first + pick(keys - first);
  } else if (shape == 4 && keys > 2) {
    first = 1 + pick(keys - 1);
    last = pick(first);
  }
  std::vector<int32_t> walk;
  for (int32_t k = first;; k = k == keys - 1 ? 0 : k + 1) {
    walk.push_back(k);
    if (k == last) break;
  }

  int32_t start = 0;
  int32_t spacing = 1 + pick(60);
  if (options.scale == TimeScale::kPastExactFloats) {
    start = 16777216 - 40 + pick(60);
  } else if (options.scale == TimeScale::kLongDuration) {
    spacing = 400000 + pick(1000000);
  }
  std::vector<int32_t> times(size_t(keys), -1);
  int32_t t = start + pick(30);
  for (int32_t k : walk) {
    times[size_t(k)] = t;
    // Some keys share their time with the next one.
    if (options.scale == TimeScale::kSmall && pick(6) == 0) continue;
    t += spacing == 1 ? 1 : 1 + pick(spacing);
  }
  const int32_t duration = std::max(1, t + pick(40));
  for (int32_t k = 0; k < keys; ++k)
    if (times[size_t(k)] < 0) times[size_t(k)] = pick(duration);

  for (int32_t channel = 0; channel < channels; ++channel) {
    std::vector<float> previous(size_t(components), 0.0f);
    for (int32_t k = 0; k < keys; ++k) {
      std::vector<float> value(static_cast<size_t>(components));
      if (quaternions) {
        const int32_t kind = k == 0 ? 0 : pick(8);
        float squared = 0.0f;
        for (int32_t c = 0; c < 4; ++c) {
          const size_t i = size_t(c);
          value[i] = kind == 1 ? -previous[i] + 0.0001f * unit(random) : (kind == 2 ? previous[i] : unit(random));
          squared += value[i] * value[i];
        }
        if (squared < 0.01f) value = {0.0f, 0.0f, 0.0f, 1.0f};
      } else {
        for (int32_t c = 0; c < components; ++c) {
          const size_t i = size_t(c);
          const int32_t kind = pick(10);
          value[i] = kind == 0 ? previous[i] : (kind == 1 ? -0.0f : (kind == 2 ? 0.0f : 2.0f * unit(random)));
        }
      }
      if (channel == 0)
        chain->setKeyframe(k, times[size_t(k)], value.data(), components);
      else
        chain->setKeyframeValue(channel, k, value.data(), components);
      chain->getKeyframe(channel, k, previous.data());
    }
  }
  chain->setDuration(duration);
  chain->setRepeatMode(options.loop ? qv::IKeyframeChain::LOOP : qv::IKeyframeChain::CONSTANT);
  chain->setValidRange(first, last);
  return chain;
}

// Sequence times to sample a chain at: each key time and its neighbours,
// the ends of the duration and past them, negative times and fractions,
// times too large for an int32, and NaN.
inline std::vector<float> sampleTimes(std::mt19937& random, const qv::KeyframeChainImpl& chain) {
  std::vector<float> result;
  const float duration = float(chain.getDuration());
  for (int32_t k = 0; k < chain.getKeyframeCount(); ++k) {
    const float t = float(chain.getKeyframeTime(k));
    for (float offset : {0.0f, -1.0f, 1.0f, -0.5f, 0.25f, 2.0f}) result.push_back(t + offset);
  }
  for (float t : {0.0f, -0.0f, -0.25f, -1.0f, duration, duration - 1.0f, 2.0f * duration + 7.0f, -duration,
                  -3.0f * duration - 0.5f, 16777216.0f, 16777218.0f, 3.0e9f, -3.0e9f, std::nanf("")})
    result.push_back(t);
  std::uniform_real_distribution<float> spread(-2.0f * duration, 3.0f * duration);
  for (int i = 0; i < 16; ++i) result.push_back(spread(random));
  for (int i = 0; i < 8; ++i) result.push_back(std::floor(spread(random)));
  return result;
}

}  // namespace qvtest
