// Keyframe sequences: keyframes of a fixed number of float components in
// one or more parallel channels, sampled at a sequence time.
#pragma once

#include <cstdint>

#include "ozm_Vector.h"
#include "qv_QVBase.h"

namespace qv {

struct IKeyframeChain {
  enum : int32_t {
    LINEAR = 176,
    SLERP = 177,
    SPLINE = 178,
    SQUAD = 179,
    STEP = 180,
    CONSTANT = 192,
    LOOP = 193,
  };
};

class KeyframeChainImpl : public QVBaseImpl {
 public:
  // Largest component count: animateImpl accumulates in 100 floats.
  static constexpr int32_t MAX_COMPONENTS = 100;
  // The keyframe count and the channel count are kept in 16 and 8 bits.
  static constexpr int32_t MAX_KEYFRAMES = 65535;
  static constexpr int32_t MAX_CHANNELS = 255;

  typedef com_Pair<int32_t, int32_t> Event;  // (time, event id)

  // An empty chain: no keyframes, one channel, no components.
  KeyframeChainImpl();
  KeyframeChainImpl(int32_t numKeyframes, int32_t numComponents, int32_t interpolation);
  KeyframeChainImpl(int32_t numChannels, int32_t numKeyframes, int32_t numComponents, int32_t interpolation);
  explicit KeyframeChainImpl(const KeyframeChainImpl* source);
  ~KeyframeChainImpl() override;

  int32_t getO3DType() const override { return O3D_KeyframeChain; }

  void setKeyframeValue(int32_t channel, int32_t index, const m3g_MemBuffer<float>& value);
  void setKeyframeValue(int32_t channel, int32_t index, const float* value, int32_t length);
  // Stores the time, then the value of channel 0 (the time stays stored
  // when the value is refused).
  void setKeyframe(int32_t index, int32_t time, const m3g_MemBuffer<float>& value);
  void setKeyframe(int32_t index, int32_t time, const float* value, int32_t length);
  void setDuration(int32_t duration);
  void setRepeatMode(int32_t mode);
  void setValidRange(int32_t first, int32_t last);
  // A new event goes before stored events of the same time.
  void addEvent(int32_t time, int32_t eventID);

  int32_t getKeyframeCount() const { return m_numKeyframes; }
  int32_t getComponentCount() const { return m_numComponents; }
  int32_t getChannelCount() const { return m_numChannels; }
  int32_t getInterpolationType() const { return m_interpolation; }
  int32_t getDuration() const { return m_duration; }
  int32_t getRepeatMode() const { return m_loop ? IKeyframeChain::LOOP : IKeyframeChain::CONSTANT; }
  bool isLooping() const { return m_loop; }
  int32_t getValidRangeFirst() const { return m_validFirst; }
  int32_t getValidRangeLast() const { return m_validLast; }
  int32_t getKeyframeTime(int32_t index) const;
  // Copies the value of a keyframe into value (componentCount floats);
  // returns its time.
  int32_t getKeyframe(int32_t channel, int32_t index, float* value) const;
  const ozm_Vector<Event>& getEvents() const { return m_events; }

  // Duration set, times not decreasing over the valid range and not past
  // the duration.
  bool isValid() const;
  // Recomputes the SPLINE tangents or SQUAD control quaternions.
  void validate();
  // Writes the value at sequence time `time` (at most outCount components)
  // and returns for how long it stays unchanged: 1 while interpolated, the
  // time to the next keyframe for STEP or before the first keyframe, and
  // QV_VALIDITY_INFINITE when it never changes again.
  int32_t getSample(float time, int32_t channel, float* out, int32_t outCount);

  // Interpolation steps between keyframes k0 and k1 at s in [0, 1].
  void lerp(int32_t channel, float* out, int32_t count, float s, int32_t k0, int32_t k1) const;
  void slerp(int32_t channel, float* out, int32_t count, float s, int32_t k0, int32_t k1) const;
  void spline(int32_t channel, float* out, int32_t count, float s, int32_t k0, int32_t k1) const;
  void squad(int32_t channel, float* out, int32_t count, float s, int32_t k0, int32_t k1) const;
  // Unclamped spherical interpolation of two quaternions (x, y, z, w).
  static void squad_hlp(float s, const float* q0, const float* q1, float* out);
  static void slerp(float s, const float* q0, const float* q1, float* out);

 private:
  // The sampling shared by getSample and the animation walk
  // (qv_KeyframeSampling.h) reads the storage directly.
  friend class KeyframeSampler;

  void init(int32_t numChannels, int32_t numKeyframes, int32_t numComponents, int32_t interpolation);
  // Walks the valid range, wrapping from the last keyframe of the range
  // (and of the storage) to the first.
  int32_t next(int32_t k) const {
    if (k == m_validLast) return m_validFirst;
    if (k == m_numKeyframes - 1) return 0;
    return k + 1;
  }
  int32_t previous(int32_t k) const;
  int32_t interval(int32_t k) const;
  const float* valueAt(int32_t channel, int32_t k) const {
    return m_values + channel * m_channelFloats + k * m_numComponents;
  }
  float* valueAt(int32_t channel, int32_t k) { return m_values + channel * m_channelFloats + k * m_numComponents; }
  const float* derivedAAt(int32_t channel, int32_t k, int32_t width) const {
    return m_derivedA + channel * m_channelFloats + k * width;
  }
  const float* derivedBAt(int32_t channel, int32_t k, int32_t width) const {
    return m_derivedB + channel * m_channelFloats + k * width;
  }
  // The checks of getSample (duration, channel) and the validation of a
  // changed chain, out of its hot path.
  [[gnu::cold, gnu::noinline]] void prepareSampling(int32_t channel);
  void updateIntegerLoop();
  void computeSplineTangents();
  void computeSquadControls();

  // One engine-heap block: the times, then per channel a stretch of
  // m_channelStride bytes holding the values and, for SPLINE, incoming and
  // outgoing tangents (K x C floats each), for SQUAD the control
  // quaternions A and B (K x 4 floats each).
  int32_t* m_times = nullptr;
  float* m_values = nullptr;
  ozm_Vector<Event> m_events;   // sorted by time
  int32_t m_channelStride = 0;  // bytes
  float* m_derivedA = nullptr;  // SPLINE incoming tangents / SQUAD A
  float* m_derivedB = nullptr;  // SPLINE outgoing tangents / SQUAD B
  int32_t m_duration = 0;
  uint16_t m_numKeyframes = 0;
  uint16_t m_validFirst = 0;
  uint16_t m_validLast = 0;
  uint8_t m_numChannels = 1;
  uint8_t m_numComponents = 0;
  uint8_t m_interpolation = 0;
  bool m_loop = false;
  bool m_dirty = true;
  // The times of the valid range were found rising by the last validate
  // and none was written since (a refused setKeyframe stores its time).
  bool m_timesChecked = false;
  // Looping over such a range, not wrapped, with times up to a duration
  // below 2^23: every sequence time the sampling works with is a whole
  // number below 2^24, exact as a float, so it samples in integers
  // (updateIntegerLoop keeps it).
  bool m_integerLoop = false;
  // m_channelStride in floats, for addressing.
  int32_t m_channelFloats = 0;
  // The keyframe the last sample found: time moves on by less than a
  // segment from one frame to the next, so the sampler checks it before
  // searching (while m_timesChecked holds). Only ever a guess, tested
  // against the times as they are;
  // written while sampling, as the validation a changed chain gets there.
  uint16_t m_lastFound = 0;
};

}  // namespace qv
