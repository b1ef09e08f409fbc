#include "m3g/m3g_KeyframeSequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "m3g/m3g_Require.h"
#include "math/Quaternion.h"

namespace {

constexpr float CoincidentTime = 1e-5f;

bool isQuaternionInterpolation(int32_t interpolation) {
  return interpolation == m3g_KeyframeSequence::SLERP || interpolation == m3g_KeyframeSequence::SQUAD;
}

Quaternion quaternionAt(const float* v) { return Quaternion(v[0], v[1], v[2], v[3]); }

void storeQuaternion(const Quaternion& q, float* out) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

// A sequence time as whole milliseconds, saturated: the LOOP mapping drops
// the fraction.
int64_t wholeMilliseconds(float s) {
  if (!(s > -9.2e18f)) return INT64_MIN / 2;
  if (!(s < 9.2e18f)) return INT64_MAX / 2;
  return static_cast<int64_t>(s);
}

// Milliseconds until a later time as an int; anything from 2^31 - 1 up is
// "never".
int32_t millisecondsUntil(float gap) {
  if (!(gap < 2147483647.0f)) return m3g_NEVER;
  return static_cast<int32_t>(gap);
}

}  // namespace

com_ClassInfo* m3g_KeyframeSequence::getClassInfo() {
  return com_ClassInfo::define<m3g_KeyframeSequence, m3g_Object3D>("m3g_KeyframeSequence");
}

com_ClassInfo* m3g_KeyframeSequence::getClass() const { return getClassInfo(); }

m3g_KeyframeSequence::~m3g_KeyframeSequence() { com_Heap::free(values, "", 0); }

void m3g_KeyframeSequence::create(int32_t count, int32_t components, int32_t interp, m3g_KeyframeSequence** out) {
  com_clear(out);
  const bool knownInterpolation = interp >= LINEAR && interp <= STEP;
  // Quaternion interpolations read four values per keyframe.
  const bool fitsInterpolation = !isQuaternionInterpolation(interp) || components == 4;
  if (!m3g_require(components >= 1 && components <= MaxComponents && count >= 1 && count <= 0xFFFF &&
                       knownInterpolation && fitsInterpolation,
                   com_Exception::IllegalArgumentException))
    return;
  m3g_KeyframeSequence* sequence = new m3g_KeyframeSequence();
  if (sequence == nullptr) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    return;
  }
  sequence->keyframeCount = static_cast<uint16_t>(count);
  sequence->componentCount = static_cast<uint8_t>(components);
  sequence->interpolation = static_cast<uint8_t>(interp);
  sequence->validFirst = 0;
  sequence->validLast = static_cast<uint16_t>(count - 1);
  const std::size_t valueCount = static_cast<std::size_t>(count) * static_cast<std::size_t>(components);
  std::size_t tangentCount = 0;
  if (interp == SPLINE)
    tangentCount = valueCount;
  else if (interp == SQUAD)
    tangentCount = static_cast<std::size_t>(count) * 4;
  const std::size_t bytes =
      (valueCount + 2 * tangentCount) * sizeof(float) + static_cast<std::size_t>(count) * sizeof(int32_t);
  void* block = com_Heap::alloc(bytes, "", 0);
  if (block != nullptr) {
    std::memset(block, 0, bytes);
    sequence->values = static_cast<float*>(block);
    sequence->times = reinterpret_cast<int32_t*>(sequence->values + valueCount);
    if (tangentCount > 0) {
      sequence->tangentsA = reinterpret_cast<float*>(sequence->times + count);
      sequence->tangentsB = sequence->tangentsA + tangentCount;
    }
  } else {
    com_Exception::raise(com_Exception::OutOfMemoryError);
  }
  com_store(out, sequence);
}

int32_t m3g_KeyframeSequence::setKeyframe(int32_t index, int32_t time, const float* v, int32_t length) {
  if (!m3g_require(index >= 0 && index < keyframeCount, com_Exception::IndexOutOfBoundsException) ||
      !m3g_require(length >= componentCount && time >= 0, com_Exception::IllegalArgumentException) ||
      !m3g_require(v != nullptr && values != nullptr, com_Exception::NullPointerException))
    return 0;
  times[index] = time;
  float* target = values + index * componentCount;
  if (isQuaternionInterpolation(interpolation)) {
    Quaternion q = quaternionAt(v);
    q.normalize();
    storeQuaternion(q, target);
  } else {
    std::memcpy(target, v, sizeof(float) * componentCount);
  }
  dirty = 1;
  return componentCount;
}

int32_t m3g_KeyframeSequence::getKeyframe(int32_t index, float* v, int32_t length) {
  if (!m3g_require(index >= 0 && index < keyframeCount, com_Exception::IndexOutOfBoundsException) ||
      !m3g_require(v == nullptr || length >= componentCount, com_Exception::IllegalArgumentException) ||
      values == nullptr)
    return 0;
  if (v != nullptr) std::memcpy(v, valueAt(index), sizeof(float) * componentCount);
  return times[index];
}

void m3g_KeyframeSequence::setRepeatMode(int32_t mode) {
  looping = mode == LOOP ? 1 : 0;
  // The tangents depend on the mode at the ends of the range.
  if (!dirty) computeTangents();
}

int32_t m3g_KeyframeSequence::nextIndex(int32_t i) const { return i + 1 >= keyframeCount ? 0 : i + 1; }

int32_t m3g_KeyframeSequence::prevIndex(int32_t i) const { return i == 0 ? keyframeCount - 1 : i - 1; }

void m3g_KeyframeSequence::validate() {
  // The loader writes the range directly; a range outside the keyframes
  // would send every walk below out of the block.
  if (!m3g_require(values != nullptr && validFirst < keyframeCount && validLast < keyframeCount,
                   com_Exception::IllegalStateException))
    return;
  for (int32_t k = validFirst; k != validLast;) {
    const int32_t n = nextIndex(k);
    if (!m3g_require(times[n] >= times[k] && times[n] <= duration, com_Exception::IllegalStateException)) return;
    k = n;
  }
  computeTangents();
  dirty = 0;
}

void m3g_KeyframeSequence::computeTangents() {
  if ((interpolation != SPLINE && interpolation != SQUAD) || tangentsA == nullptr) return;
  if (validFirst >= keyframeCount || validLast >= keyframeCount) return;
  const int32_t first = validFirst;
  const int32_t last = validLast;
  const float wrapGap = static_cast<float>(duration - times[last] + times[first]);
  for (int32_t i = first;; i = nextIndex(i)) {
    const int32_t prev = i == first ? last : prevIndex(i);
    const int32_t next = i == last ? first : nextIndex(i);
    const float dPrev = i == first ? wrapGap : static_cast<float>(times[i] - times[prev]);
    const float dNext = i == last ? wrapGap : static_cast<float>(times[next] - times[i]);
    float fIn = 0.0f;
    float fOut = 0.0f;
    const float sum = dPrev + dNext;
    if (sum != 0.0f && (looping || (i != first && i != last))) {
      fIn = 2.0f * dPrev / sum;
      fOut = 2.0f * dNext / sum;
    }
    if (interpolation == SPLINE) {
      const float* vp = valueAt(prev);
      const float* vn = valueAt(next);
      float* a = tangentsA + i * componentCount;
      float* b = tangentsB + i * componentCount;
      for (int32_t c = 0; c < componentCount; ++c) {
        const float d = vn[c] - vp[c];
        a[c] = d * 0.5f * fIn;
        b[c] = d * 0.5f * fOut;
      }
    } else {
      const Quaternion qi = quaternionAt(valueAt(i));
      Quaternion toNext;
      toNext.logRelative(qi, quaternionAt(valueAt(next)));
      Quaternion fromPrev;
      fromPrev.logRelative(quaternionAt(valueAt(prev)), qi);
      Quaternion t = toNext;
      t.add(fromPrev);
      t.scale(0.5f);

      Quaternion outgoing = t;
      outgoing.scale(fOut);
      outgoing.sub(toNext);
      outgoing.scale(0.5f);
      Quaternion e;
      e.exp(outgoing);
      Quaternion a = qi;
      a.mul(e);
      storeQuaternion(a, tangentsA + i * 4);

      Quaternion incoming = t;
      incoming.scale(-fIn);
      incoming.add(fromPrev);
      incoming.scale(0.5f);
      e.exp(incoming);
      Quaternion b = qi;
      b.mul(e);
      storeQuaternion(b, tangentsB + i * 4);
    }
    if (i == last) break;
  }
}

float m3g_KeyframeSequence::hermite(float u, float p0, float p1, float t0, float t1) {
  const float u2 = u * u;
  const float u3 = u2 * u;
  return (2.0f * u3 - 3.0f * u2 + 1.0f) * p0 + (-2.0f * u3 + 3.0f * u2) * p1 + (u3 - 2.0f * u2 + u) * t0 +
         (u3 - u2) * t1;
}

int32_t m3g_KeyframeSequence::sample(float s, float* out) {
  if (!m3g_require(duration != 0, com_Exception::IllegalStateException)) return m3g_NEVER;
  if (dirty) validate();
  // Without a block, or with a range the validation refused, nothing can
  // be read safely.
  if (values == nullptr || validFirst >= keyframeCount || validLast >= keyframeCount) return m3g_NEVER;
  const int32_t first = validFirst;
  const int32_t last = validLast;
  const std::size_t rowBytes = sizeof(float) * componentCount;
  if (looping) {
    int64_t whole = wholeMilliseconds(s);
    // The same remainder in 32 bits when both fit: a 64-bit division takes
    // several times as long on the CPUs this runs on, once per track and
    // frame.
    if (duration > 0 && whole >= INT32_MIN && whole <= INT32_MAX)
      whole = static_cast<int32_t>(whole) % duration;
    else
      whole %= duration;
    if (whole < 0) whole += duration < 0 ? -int64_t{duration} : duration;
    s = static_cast<float>(whole);
    if (s < static_cast<float>(times[first])) s += static_cast<float>(duration);
  } else {
    if (s < static_cast<float>(times[first])) {
      std::memcpy(out, valueAt(first), rowBytes);
      return millisecondsUntil(static_cast<float>(times[first]) - s);
    }
    if (s >= static_cast<float>(times[last])) {
      std::memcpy(out, valueAt(last), rowBytes);
      return m3g_NEVER;
    }
  }
  int32_t i = first;
  if (first <= last && !dirty && s == s) {
    // The range does not wrap past the last keyframe, and validation found
    // its times rising: the keyframe the walk below would stop at (the
    // last one whose time is not after s) is the one whose segment holds
    // s, most often last sample's; else it is found by halving the range,
    // in a few steps where the walk took one per keyframe passed. A frame
    // often moves past one keyframe: the one after last sample's is
    // checked too. The walk never stops before `first`, whatever its time.
    const auto reached = [&](int32_t k) { return k == first || static_cast<float>(times[k]) <= s; };
    const auto holds = [&](int32_t k) { return k == last || s < static_cast<float>(times[k + 1]); };
    const int32_t guess = lastFound;
    if (guess >= first && guess <= last && reached(guess) && holds(guess)) {
      i = guess;
    } else if (guess >= first && guess < last && reached(guess + 1) && holds(guess + 1)) {
      i = guess + 1;
      lastFound = static_cast<uint16_t>(i);
    } else {
      const int32_t* after = std::upper_bound(times + first + 1, times + last + 1, s,
                                              [](float t, int32_t key) { return t < static_cast<float>(key); });
      i = static_cast<int32_t>(after - times) - 1;
      lastFound = static_cast<uint16_t>(i);
    }
  } else if (first <= last) {
    // The range does not wrap past the last keyframe: the next index is
    // always i + 1.
    while (i < last && s >= static_cast<float>(times[i + 1])) ++i;
  } else {
    while (i != last) {
      const int32_t n = nextIndex(i);
      if (s >= static_cast<float>(times[n]))
        i = n;
      else
        break;
    }
  }
  int32_t n;
  float length;
  // Segment lengths in 64 bits: a range that wraps, or times that were
  // never validated, may take them past the int range.
  if (i == last) {
    n = first;
    length = static_cast<float>(int64_t{duration} - times[i] + times[first]);
  } else if (i == keyframeCount - 1) {
    n = 0;
    length = static_cast<float>(int64_t{times[0]} - times[i]);
  } else {
    n = i + 1;
    length = static_cast<float>(int64_t{times[n]} - times[i]);
  }
  const float d = s - static_cast<float>(times[i]);
  if (d < CoincidentTime || interpolation == STEP) {
    std::memcpy(out, valueAt(i), rowBytes);
    return interpolation == STEP ? millisecondsUntil(length - d) : 1;
  }
  const float u = length > 0.0f ? d / length : 0.0f;
  const float* vi = valueAt(i);
  const float* vn = valueAt(n);
  switch (interpolation) {
    case LINEAR:
      for (int32_t c = 0; c < componentCount; ++c) out[c] = vi[c] + (vn[c] - vi[c]) * u;
      break;
    case SLERP: {
      Quaternion q0 = quaternionAt(vi);
      const Quaternion q1 = quaternionAt(vn);
      if (q0.dot(q1) < 0.0f) q0.scale(-1.0f);
      Quaternion q;
      q.slerp(u, q0, q1);
      storeQuaternion(q, out);
      break;
    }
    case SPLINE: {
      const float* b = tangentsB + i * componentCount;
      const float* a = tangentsA + n * componentCount;
      for (int32_t c = 0; c < componentCount; ++c) out[c] = hermite(u, vi[c], vn[c], b[c], a[c]);
      break;
    }
    case SQUAD: {
      Quaternion q;
      q.squad(u, quaternionAt(vi), quaternionAt(tangentsA + i * 4), quaternionAt(tangentsB + n * 4), quaternionAt(vn));
      storeQuaternion(q, out);
      break;
    }
    default: std::memcpy(out, vi, rowBytes); break;
  }
  return 1;
}

void m3g_KeyframeSequence::duplicateImpl(m3g_Object3D** out) {
  // Sequences are shared between a scene and its copies.
  com_clear(out);
}
