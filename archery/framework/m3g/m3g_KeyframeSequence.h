#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

// Timed keyframe values with their interpolation. Values and tangents are
// floats, times integer milliseconds.
class m3g_KeyframeSequence : public m3g_Object3D {
 public:
  enum : int32_t { LINEAR = 176, SLERP = 177, SPLINE = 178, SQUAD = 179, STEP = 180 };
  enum : int32_t { CONSTANT = 192, LOOP = 193 };
  // Every sample and every blend of one property passes through one of two
  // shared buffers of this many floats.
  static constexpr int32_t MaxComponents = 100;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_KeyframeSequence() = default;
  ~m3g_KeyframeSequence() override;

  // A sequence with its zeroed block, valid range 0..count-1, duration 0,
  // CONSTANT, dirty. A component count outside 1..100 or a keyframe count
  // outside 1..65535 would overflow the shared buffers or the range fields,
  // and an unknown interpolation has no sampling rule: those raise
  // IllegalArgumentException and build nothing.
  static void create(int32_t keyframeCount, int32_t componentCount, int32_t interpolation, m3g_KeyframeSequence** out);

  // Returns the component count.
  int32_t setKeyframe(int32_t index, int32_t time, const float* values, int32_t length);
  // Returns the keyframe's time (0 after an error); copies its values when
  // `values` is given.
  int32_t getKeyframe(int32_t index, float* values, int32_t length);
  void setRepeatMode(int32_t mode);
  int32_t getRepeatMode() const { return looping ? LOOP : CONSTANT; }
  void setDuration(int32_t ms) { duration = ms; }
  void setValidRange(int32_t first, int32_t last);
  // Checks the times and computes the tangents; clears the dirty flag when
  // it succeeds.
  void validate();
  // Writes componentCount values into `out`; returns the milliseconds until
  // the sample changes.
  int32_t sample(float sequenceTime, float* out);

  static float hermite(float u, float p0, float p1, float t0, float t1);

  void duplicateImpl(m3g_Object3D** out) override;

  // One block: values, times, tangents A, tangents B. The loader writes the
  // duration and the valid range directly and sets `dirty`.
  float* values = nullptr;
  int32_t* times = nullptr;
  float* tangentsA = nullptr;
  float* tangentsB = nullptr;
  int32_t duration = 0;
  uint16_t keyframeCount = 0;
  uint16_t validFirst = 0;
  uint16_t validLast = 0;
  uint8_t interpolation = 0;
  uint8_t componentCount = 0;
  uint8_t looping = 0;
  uint8_t dirty = 1;

 private:
  // The keyframe the last sample found: time moves on by less than a
  // segment from one frame to the next, so it is checked before the
  // search. Only ever a guess, tested against the times as they are.
  uint16_t lastFound = 0;
  void computeTangents();
  int32_t nextIndex(int32_t i) const;
  int32_t prevIndex(int32_t i) const;
  const float* valueAt(int32_t i) const { return values + i * componentCount; }
};
