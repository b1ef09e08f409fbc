/*
 * Stores keyframe times and the values of one or more channels in a single block, and computes the
 * curve data that spline and squad segments need. Changes to keys, valid range or repeat mode mark
 * the chain dirty; the next sampling validates it and rebuilds the derived data before reading any
 * of it. A duration must be set first. KeyframeSampler::sample then finds the segment and calls
 * back into spline and squad here, while linear and slerp segments use the shared inline helpers.
 */
#include "qv_KeyframeChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/qv_KeyframeSampling.h"
#include "core/qv_Throw.h"
#include "ozm_Cast.h"
#include "ozm_Error.h"
#include "qv_MemoryObject.h"

namespace qv {

using sampling::clampBetween;
using sampling::lerpClamped;
using sampling::loadLanes;
using sampling::slerpClamped;
using sampling::sphericalBlend;
using sampling::storeLanes;

static const DuplicatorRegistration g_chainDuplicator(O3D_KeyframeChain, &copyObject<KeyframeChainImpl>);

namespace {

// Hamilton product of (x, y, z, w) quaternions.
void quatMultiply(const float* a, const float* b, float* out) {
  // Worked out in locals first, so out may be the same array as a or b.
  float x = a[3] * b[0] + b[3] * a[0] + a[1] * b[2] - a[2] * b[1];
  float y = a[3] * b[1] + b[3] * a[1] + a[2] * b[0] - a[0] * b[2];
  float z = a[3] * b[2] + b[3] * a[2] + a[0] * b[1] - a[1] * b[0];
  float w = a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

// log of a unit quaternion: the rotation vector scaled by half the angle.
void quatLog(const float* q, float* out) {
  float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  if (length > 0.00001f) {
    // atan2 gives half the rotation angle even when w is negative. A quarter turn about z, (0, 0,
    // 0.7071, 0.7071), yields (0, 0, 0.7854). Vectors too short to divide by safely become a zero
    // log.
    float f = std::atan2(length, q[3]) / length;
    out[0] = q[0] * f;
    out[1] = q[1] * f;
    out[2] = q[2] * f;
  } else {
    out[0] = out[1] = out[2] = 0.0f;
  }
}

// Inverse of quatLog: the length of e is half the rotation angle, and sin and cos of it give a
// unit quaternion. A near-zero e gives the identity instead of dividing by its length.
void quatExp(const float* e, float* out) {
  float length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  if (length > 0.00001f) {
    float f = std::sin(length) / length;
    out[0] = e[0] * f;
    out[1] = e[1] * f;
    out[2] = e[2] * f;
    out[3] = std::cos(length);
  } else {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
  }
}

}  // namespace

// ---- construction ----------------------------------------------------------------

KeyframeChainImpl::KeyframeChainImpl() = default;

KeyframeChainImpl::KeyframeChainImpl(int32_t numKeyframes, int32_t numComponents, int32_t interpolation) {
  // The upper limit on components matters to the sampler too: its accumulator and sample buffers
  // are arrays of MAX_COMPONENTS floats.
  QV_REQUIRE(numKeyframes >= 1 && numComponents >= 1 && numComponents <= MAX_COMPONENTS,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numKeyframes < 1 || numComponents < 1 || numComponents > MAX_COMPONENTS"));
  init(1, numKeyframes, numComponents, interpolation);
}

KeyframeChainImpl::KeyframeChainImpl(int32_t numChannels, int32_t numKeyframes, int32_t numComponents,
                                     int32_t interpolation) {
  // Logs and tools match this check text as it stands, missing space and all.
  QV_REQUIRE(numChannels >= 1 && numKeyframes >= 1 && numComponents >= 1 && numComponents <= MAX_COMPONENTS,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numChannels < 1 ||numKeyframes < 1 || numComponents < 1 || numComponents > MAX_COMPONENTS"));
  init(numChannels, numKeyframes, numComponents, interpolation);
}

// Every check comes before the members are set, so the layout is only recorded once its block
// exists.
void KeyframeChainImpl::init(int32_t numChannels, int32_t numKeyframes, int32_t numComponents, int32_t interpolation) {
  QV_REQUIRE(interpolation >= IKeyframeChain::LINEAR && interpolation <= IKeyframeChain::STEP,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("interpolation < IKeyframeChain::LINEAR || interpolation > IKeyframeChain::STEP"));
  QV_REQUIRE(
      (interpolation != IKeyframeChain::SLERP && interpolation != IKeyframeChain::SQUAD) || numComponents == 4,
      KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
      failedCheck(
          "(interpolation == IKeyframeChain::SLERP || interpolation == IKeyframeChain::SQUAD) && numComponents != 4"));
  // The counts are kept in 16 and 8 bits: larger ones would be truncated
  // and the storage addressed past its end.
  QV_REQUIRE(numKeyframes <= MAX_KEYFRAMES && numChannels <= MAX_CHANNELS, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numKeyframes > MAX_KEYFRAMES || numChannels > MAX_CHANNELS"));

  // Layout: all times first, then for each channel its values followed by its derived data. Spline
  // adds two tangents as wide as the value, squad two quaternions of 16 bytes per keyframe. Squad
  // with 10 keyframes and 2 channels: values 160 bytes, stride 160 + 320 = 480, block 40 + 960 =
  // 1000.
  uint64_t valueBytes = uint64_t(numKeyframes) * uint64_t(numComponents) * 4u;
  uint64_t stride = valueBytes;
  if (interpolation == IKeyframeChain::SPLINE) stride = valueBytes * 3u;
  if (interpolation == IKeyframeChain::SQUAD) stride = valueBytes + uint64_t(numKeyframes) * 32u;
  uint64_t blockBytes = uint64_t(numKeyframes) * 4u + uint64_t(numChannels) * stride;
  // The size is summed in 64 bits and compared before narrowing; one too large for the allocator
  // is reported as out of memory, like a failed allocation.
  void* block = blockBytes <= UINT32_MAX ? ozm_alloc_impl(uint32_t(blockBytes)) : nullptr;
  QV_REQUIRE(block, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!block"));
  // Keyframes not yet set read as time 0 and value 0.
  std::memset(block, 0, size_t(blockBytes));

  m_times = static_cast<int32_t*>(block);
  m_values = reinterpret_cast<float*>(m_times + numKeyframes);
  m_channelStride = int32_t(stride);
  m_channelFloats = int32_t(stride / 4u);
  int32_t valueFloats = numKeyframes * numComponents;
  if (interpolation == IKeyframeChain::SPLINE) {
    // Both derived pointers address channel 0; other channels are reached by adding
    // m_channelFloats per channel.
    m_derivedA = m_values + valueFloats;
    m_derivedB = m_values + 2 * valueFloats;
  } else if (interpolation == IKeyframeChain::SQUAD) {
    m_derivedA = m_values + valueFloats;
    m_derivedB = m_values + valueFloats + numKeyframes * 4;
  }
  m_numKeyframes = uint16_t(numKeyframes);
  m_validFirst = 0;
  m_validLast = uint16_t(numKeyframes - 1);
  m_numChannels = uint8_t(numChannels);
  m_numComponents = uint8_t(numComponents);
  m_interpolation = uint8_t(interpolation);
  // 0 stands for "not set": prepareSampling refuses to sample until setDuration has been called.
  m_duration = 0;
  m_loop = false;
  m_dirty = true;
}

// Copies the keys into a block of its own. The copy starts dirty, so its first sampling validates
// it again and recomputes the derived data.
KeyframeChainImpl::KeyframeChainImpl(const KeyframeChainImpl* source)
    : QVBaseImpl(source),
      m_events(source->m_events),
      m_channelStride(source->m_channelStride),
      m_duration(source->m_duration),
      m_numKeyframes(source->m_numKeyframes),
      m_validFirst(source->m_validFirst),
      m_validLast(source->m_validLast),
      m_numChannels(source->m_numChannels),
      m_numComponents(source->m_numComponents),
      m_interpolation(source->m_interpolation),
      m_loop(source->m_loop),
      m_dirty(true),
      m_channelFloats(source->m_channelFloats) {
  // A shorter event list here means that copying the array failed.
  QV_REQUIRE(m_events.size() == source->m_events.size(), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("m_events.size() != source->m_events.size()"));
  // A default-constructed source has no storage to copy.
  if (source->m_times == nullptr) return;
  size_t blockBytes = size_t(m_numKeyframes) * 4u + size_t(m_numChannels) * size_t(m_channelStride);
  void* block = ozm_alloc_impl(uint32_t(blockBytes));
  QV_REQUIRE(block, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!block"));
  std::memcpy(block, source->m_times, blockBytes);
  m_times = static_cast<int32_t*>(block);
  m_values = reinterpret_cast<float*>(m_times + m_numKeyframes);
  // The source's pointers lead into its own block, so only their offsets from m_values carry over.
  if (source->m_derivedA != nullptr) m_derivedA = m_values + (source->m_derivedA - source->m_values);
  if (source->m_derivedB != nullptr) m_derivedB = m_values + (source->m_derivedB - source->m_values);
}

// m_times is the start of the one block, so this releases the values and derived data as well.
KeyframeChainImpl::~KeyframeChainImpl() { ozm_free_impl(m_times); }

// ---- filling -------------------------------------------------------------------

void KeyframeChainImpl::setKeyframeValue(int32_t channel, int32_t index, const m3g_MemBuffer<float>& value) {
  setKeyframeValue(channel, index, value.data(), value.length());
}

void KeyframeChainImpl::setKeyframeValue(int32_t channel, int32_t index, const float* value, int32_t length) {
  QV_REQUIRE(index >= 0 && index < getKeyframeCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index < 0 || index >= getKeyframeCount()"));
  QV_REQUIRE(channel >= 0 && channel < m_numChannels, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("channel < 0 || channel >= m_numChannels"));
  // A null value then fails the length check below instead of being read.
  if (value == nullptr) length = 0;
  // Both forms report the check as the buffer form words it.
  QV_REQUIRE(length >= getComponentCount(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("value.length() < getComponentCount()"));
  float* target = valueAt(channel, index);
  // Rotations are stored at unit length, which the acos in the blend and the conjugates in
  // computeSquadControls depend on. (0, 0, 3, 4) has squared length 25 and is stored as (0, 0,
  // 0.6, 0.8); a value near zero length becomes the identity.
  if (m_interpolation == IKeyframeChain::SLERP || m_interpolation == IKeyframeChain::SQUAD) {
    float squared = value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3];
    if (squared > 0.00001f) {
      float inverse = 1.0f / std::sqrt(squared);
      for (int32_t i = 0; i < 4; ++i) target[i] = value[i] * inverse;
    } else {
      target[0] = target[1] = target[2] = 0.0f;
      target[3] = 1.0f;
    }
  } else {
    std::memcpy(target, value, sizeof(float) * m_numComponents);
  }
  // Derived data of the neighbouring keyframes depends on this value too, so all of it is rebuilt
  // at the next sampling.
  m_dirty = true;
}

void KeyframeChainImpl::setKeyframe(int32_t index, int32_t time, const m3g_MemBuffer<float>& value) {
  setKeyframe(index, time, value.data(), value.length());
}

// Sets the time, which all channels share, and the value of channel 0 only; other channels are
// filled through setKeyframeValue.
void KeyframeChainImpl::setKeyframe(int32_t index, int32_t time, const float* value, int32_t length) {
  QV_REQUIRE(index >= 0 && index < getKeyframeCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index < 0 || index >= getKeyframeCount()"));
  QV_REQUIRE(!(time < 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("time < 0"));
  m_times[index] = time;
  // Cleared before the value is checked: if setKeyframeValue throws, the new time stays, and the
  // sampler must not take the times as rising.
  m_timesChecked = false;
  m_integerLoop = false;
  setKeyframeValue(0, index, value, length);
}

void KeyframeChainImpl::setDuration(int32_t duration) {
  // Loop sampling takes times modulo the duration, so 0 must never be stored here.
  QV_REQUIRE(duration > 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("duration <= 0"));
  m_duration = duration;
  updateIntegerLoop();
}

void KeyframeChainImpl::setRepeatMode(int32_t mode) {
  QV_REQUIRE(mode == IKeyframeChain::LOOP || mode == IKeyframeChain::CONSTANT, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("mode != IKeyframeChain::LOOP && mode != IKeyframeChain::CONSTANT"));
  m_loop = mode == IKeyframeChain::LOOP;
  updateIntegerLoop();
  // Spline and squad treat the end keyframes differently when looping, so their derived data must
  // be rebuilt.
  m_dirty = true;
}

// first may be greater than last: the range then runs through the end of storage and on from
// keyframe 0. With 5 keyframes, first 3 and last 1 it visits 3, 4, 0, 1.
void KeyframeChainImpl::setValidRange(int32_t first, int32_t last) {
  int32_t numKeyframes = m_numKeyframes;
  QV_REQUIRE(!(first < 0) && !(first >= numKeyframes) && last >= 0 && last < numKeyframes,
             KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("first < 0 || first >= numKeyframes || last< 0 || last >= numKeyframes"));
  m_validFirst = uint16_t(first);
  m_validLast = uint16_t(last);
  m_timesChecked = false;
  m_integerLoop = false;
  m_dirty = true;
}

void KeyframeChainImpl::addEvent(int32_t time, int32_t eventID) {
  QV_REQUIRE(!(time < 0) && eventID != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("time < 0 || eventID == 0"));
  // Keeps the events sorted by time. The scan stops at the first event not earlier than the new
  // one, so among equal times the newest comes first: adding 20 to 10, 20, 20 inserts at position
  // 1.
  int32_t position = 0;
  while (position < m_events.size() && m_events[position].first < time) ++position;
  Event event = {time, eventID};
  QV_REQUIRE(m_events.insert(position, event), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!m_events.insert(position, event)"));
}

int32_t KeyframeChainImpl::getKeyframeTime(int32_t index) const {
  QV_REQUIRE(index >= 0 && index < getKeyframeCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index < 0 || index >= getKeyframeCount()"));
  return m_times[index];
}

// Returns the keyframe's time. value may be null when only the time is wanted; otherwise it needs
// room for all components of the chain.
int32_t KeyframeChainImpl::getKeyframe(int32_t channel, int32_t index, float* value) const {
  QV_REQUIRE(index >= 0 && index < getKeyframeCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index < 0 || index >= getKeyframeCount()"));
  QV_REQUIRE(channel >= 0 && channel < m_numChannels, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("channel < 0 || channel >= m_numChannels"));
  if (value != nullptr) std::memcpy(value, valueAt(channel, index), sizeof(float) * m_numComponents);
  return m_times[index];
}

// ---- valid range walking -------------------------------------------------------

inline int32_t KeyframeChainImpl::previous(int32_t k) const {
  // The valid range is treated as a ring, so the first keyframe is preceded by the last. The test
  // for 0 after it serves ranges that wrap around the end of storage.
  if (k == m_validFirst) return m_validLast;
  if (k == 0) return m_numKeyframes - 1;
  return k - 1;
}

inline int32_t KeyframeChainImpl::interval(int32_t k) const {
  // From the last keyframe the interval runs over the end of the sequence to the first one. With
  // duration 1000, first time 100 and last time 900 it is 1000 - 900 + 100 = 200.
  if (k == m_validLast) return m_duration - m_times[m_validLast] + m_times[m_validFirst];
  return m_times[next(k)] - m_times[k];
}

// Walks the valid range in playing order, across the end of storage if it wraps. Times may repeat
// but not fall, and none may exceed the duration; keyframes outside the range are not looked at.
bool KeyframeChainImpl::isValid() const {
  if (m_duration == 0 || m_numKeyframes == 0 || m_times[m_validLast] > m_duration) return false;
  for (int32_t k = m_validFirst; k != m_validLast;) {
    int32_t following = k == m_numKeyframes - 1 ? 0 : k + 1;
    if (m_times[following] < m_times[k] || m_times[following] > m_duration) return false;
    k = following;
  }
  return true;
}

// ---- derived data --------------------------------------------------------------

void KeyframeChainImpl::validate() {
  QV_REQUIRE(isValid(), KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!isValid()"));
  if (m_interpolation == IKeyframeChain::SPLINE)
    computeSplineTangents();
  else if (m_interpolation == IKeyframeChain::SQUAD)
    computeSquadControls();
  // Must precede updateIntegerLoop, which reads it. m_dirty is cleared last, so a chain that fails
  // the check above stays dirty and is checked again next time.
  m_timesChecked = true;
  updateIntegerLoop();
  m_dirty = false;
}

// Decides whether the sampler may use its integer path, which searches times in storage order and
// so needs an unwrapped range with checked times. The last time is compared with the duration
// again because setDuration can shorten it after the check.
void KeyframeChainImpl::updateIntegerLoop() {
  // Sequence times stay below 2 x duration, so below 2^24.
  m_integerLoop = m_timesChecked && m_loop && m_validFirst <= m_validLast && m_duration < (1 << 23) &&
                  m_times[m_validLast] <= m_duration;
}

// Each tangent is half the difference between the neighbours' values, scaled by how the adjoining
// intervals compare. With intervals of 100 before and 300 after, the factors are 0.5 and 1.5;
// neighbours 0 and 8 give slope 4, incoming 2 and outgoing 6.
void KeyframeChainImpl::computeSplineTangents() {
  int32_t components = m_numComponents;
  for (int32_t channel = 0; channel < m_numChannels; ++channel) {
    for (int32_t k = m_validFirst;; k = next(k)) {
      float* incoming = m_derivedA + channel * m_channelFloats + k * components;
      float* outgoing = m_derivedB + channel * m_channelFloats + k * components;
      // Without looping, the end keyframes have no neighbour on one side and get zero tangents.
      bool end = !m_loop && (k == m_validFirst || k == m_validLast);
      float fIn = 0.0f;
      float fOut = 0.0f;
      if (!end) {
        float dp = float(interval(previous(k)));
        float dn = float(interval(k));
        // Keyframes sharing one time can make both intervals 0; the factors then stay 0 rather
        // than dividing by zero.
        if (dp + dn != 0.0f) {
          fIn = 2.0f * dp / (dp + dn);
          fOut = 2.0f * dn / (dp + dn);
        }
      }
      const float* vn = valueAt(channel, next(k));
      const float* vp = valueAt(channel, previous(k));
      for (int32_t c = 0; c < components; ++c) {
        float slope = end ? 0.0f : 0.5f * (vn[c] - vp[c]);
        incoming[c] = slope * fIn;
        outgoing[c] = slope * fOut;
      }
      // Tested after the work, so the last keyframe is included and a range of one keyframe is
      // handled once.
      if (k == m_validLast) break;
    }
  }
}

void KeyframeChainImpl::computeSquadControls() {
  for (int32_t channel = 0; channel < m_numChannels; ++channel) {
    for (int32_t k = m_validFirst;; k = next(k)) {
      const float* q = valueAt(channel, k);
      const float* qp = valueAt(channel, previous(k));
      const float* qn = valueAt(channel, next(k));
      // The conjugate of a unit quaternion is its inverse, so the products below are the rotations
      // from q to the next key and from the previous key to q.
      float conjugate[4] = {-q[0], -q[1], -q[2], q[3]};
      float conjugatePrev[4] = {-qp[0], -qp[1], -qp[2], qp[3]};
      float product[4];
      float logNext[3];
      float logPrev[3];
      quatMultiply(conjugate, qn, product);
      quatLog(product, logNext);
      quatMultiply(conjugatePrev, q, product);
      quatLog(product, logPrev);

      float fIn = 0.0f;
      float fOut = 0.0f;
      if (m_loop || (k != m_validFirst && k != m_validLast)) {
        float dp = float(interval(previous(k)));
        float dn = float(interval(k));
        if (dp + dn != 0.0f) {
          fIn = 2.0f * dp / (dp + dn);
          fOut = 2.0f * dn / (dp + dn);
        }
      }
      float exponentA[3];
      float exponentB[3];
      for (int32_t c = 0; c < 3; ++c) {
        // The tangent averages the two rotation logs. With equal intervals both exponents come to
        // 0.25 * (logPrev - logNext), which is zero for a steady turn, so the controls then equal
        // the key itself.
        float tangent = 0.5f * (logPrev[c] + logNext[c]);
        exponentA[c] = 0.5f * (fOut * tangent - logNext[c]);
        exponentB[c] = 0.5f * (logPrev[c] - fIn * tangent);
      }
      float a[4];
      float b[4];
      quatExp(exponentA, a);
      quatExp(exponentB, b);
      // Here m_derivedA holds the control for the segment leaving k and m_derivedB the one for the
      // segment arriving at k, the reverse of the spline tangents.
      quatMultiply(q, a, m_derivedA + channel * m_channelFloats + k * 4);
      quatMultiply(q, b, m_derivedB + channel * m_channelFloats + k * 4);
      if (k == m_validLast) break;
    }
  }
}

// ---- sampling ------------------------------------------------------------------

void KeyframeChainImpl::prepareSampling(int32_t channel) {
  QV_REQUIRE(m_duration != 0, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("m_duration == 0"));
  // Tracks check the channel when attached; a direct caller must not read
  // past the storage either.
  QV_REQUIRE(channel >= 0 && channel < m_numChannels, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("channel < 0 || channel >= m_numChannels"));
  // Validation is put off until here, so a series of key changes costs one rebuild.
  if (m_dirty) validate();
}

// The result is how long the sample stays valid: 1 when interpolated, the time left until the
// first keyframe when a non-looping chain is sampled before it, QV_VALIDITY_INFINITE from the last
// one on. At most outCount values are written, fewer if the chain has fewer components.
int32_t KeyframeChainImpl::getSample(float time, int32_t channel, float* out, int32_t outCount) {
  const sampling::SampleWriter writer{out};
  return KeyframeSampler::sample(*this, sampling::GivenTime{time}, channel, outCount, writer);
}

void KeyframeChainImpl::lerp(int32_t channel, float* out, int32_t count, float s, int32_t k0, int32_t k1) const {
  lerpClamped(valueAt(channel, k0), valueAt(channel, k1), s, out, count);
}

// Spherical blend without clamping, since squad passes intermediate results through it and clamps
// only at the end.
void KeyframeChainImpl::squad_hlp(float s, const float* q0, const float* q1, float* out) {
  storeLanes(out, sphericalBlend(s, q0, q1));
}

void KeyframeChainImpl::slerp(float s, const float* q0, const float* q1, float* out) { squad_hlp(s, q0, q1, out); }

void KeyframeChainImpl::slerp(int32_t channel, float* out, int32_t count, float s, int32_t k0, int32_t k1) const {
  // A quaternion has four lanes, so count is limited to what the result can supply.
  storeLanes(out, slerpClamped(valueAt(channel, k0), valueAt(channel, k1), s), std::clamp<int32_t>(count, 0, 4));
}

void KeyframeChainImpl::spline(int32_t channel, float* out, int32_t count, float s, int32_t k0, int32_t k1) const {
  const float* x0 = valueAt(channel, k0);
  const float* x1 = valueAt(channel, k1);
  const float* t0 = derivedBAt(channel, k0, m_numComponents);  // outgoing of k0
  const float* t1 = derivedAAt(channel, k1, m_numComponents);  // incoming of k1
  float s2 = s * s;
  float s3 = s2 * s;
  // Hermite weights: at s = 0 only h0 is 1 and at s = 1 only h1, so the curve meets both keys. At
  // s = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
  float h0 = 2.0f * s3 - 3.0f * s2 + 1.0f;
  float h1 = 3.0f * s2 - 2.0f * s3;
  float h2 = s3 - 2.0f * s2 + s;
  float h3 = s3 - s2;
  // Each component is held between its two key values, so tangents cannot make the curve overshoot
  // them. count must not exceed the chain's components; the sampler reduces it beforehand.
  for (int32_t i = 0; i < count; ++i)
    out[i] = clampBetween(h0 * x0[i] + h1 * x1[i] + h2 * t0[i] + h3 * t1[i], x0[i], x1[i]);
}

void KeyframeChainImpl::squad(int32_t channel, float* out, int32_t count, float s, int32_t k0, int32_t k1) const {
  const float* q0 = valueAt(channel, k0);
  const float* q1 = valueAt(channel, k1);
  float outer[4];
  float inner[4];
  float q[4];
  squad_hlp(s, q0, q1, outer);
  squad_hlp(s, derivedAAt(channel, k0, 4), derivedBAt(channel, k1, 4), inner);
  // The weight is 0 at both ends, where the result is the key itself, and peaks at 0.5 midway; at
  // s = 0.25 it is 0.375.
  squad_hlp(2.0f * s * (1.0f - s), outer, inner, q);
  // Clamped lane by lane between the keys, as the other interpolations are; the result is not
  // normalized again.
  storeLanes(out, clampBetween(loadLanes(q), loadLanes(q0), loadLanes(q1)), std::clamp<int32_t>(count, 0, 4));
}

}  // namespace qv
