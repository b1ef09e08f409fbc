// Shared helpers of the engine-core tests: exception checks, chains and
// tracks built in one call, and a probe object that records what animation
// applies to it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ozm_Error.h"
#include "qv_AnimationTrack.h"
#include "qv_Animator.h"
#include "qv_KeyframeChain.h"
#include "qv_MemoryObject.h"
#include "qv_QVBase.h"

// Runs the statement and expects an engine exception of the type whose
// message (when `text` is given) contains the text.
#define EXPECT_QV_THROW(statement, expectedType, text)                                       \
  do {                                                                                       \
    try {                                                                                    \
      statement;                                                                             \
      ADD_FAILURE() << "no exception from " #statement;                                      \
    } catch (const ozm::Exception& thrown) {                                                 \
      EXPECT_EQ(thrown.type(), (expectedType));                                              \
      const char* expectedText = (text);                                                     \
      if (expectedText != nullptr) {                                                         \
        ASSERT_NE(thrown.message(), nullptr);                                                \
        EXPECT_NE(std::strstr(thrown.message(), expectedText), nullptr) << thrown.message(); \
      }                                                                                      \
    }                                                                                        \
  } while (0)

namespace qvtest {

using boost::intrusive_ptr;

struct Key {
  int32_t time;
  std::vector<float> value;
};

inline intrusive_ptr<qv::KeyframeChainImpl> makeChain(int32_t components, std::initializer_list<Key> keys,
                                                      int32_t duration,
                                                      int32_t interpolation = qv::IKeyframeChain::LINEAR,
                                                      int32_t mode = qv::IKeyframeChain::CONSTANT) {
  auto chain = qv::makeObject<qv::KeyframeChainImpl>(int32_t(keys.size()), components, interpolation);
  int32_t index = 0;
  for (const Key& key : keys) {
    chain->setKeyframe(index++, key.time, key.value.data(), int32_t(key.value.size()));
  }
  chain->setDuration(duration);
  chain->setRepeatMode(mode);
  return chain;
}

// A chain holding one constant value.
inline intrusive_ptr<qv::KeyframeChainImpl> constantChain(std::vector<float> value) {
  return makeChain(int32_t(value.size()), {{0, value}}, 1000);
}

inline intrusive_ptr<qv::AnimatorImpl> makeAnimator(float weight = 1.0f) {
  auto animator = qv::makeObject<qv::AnimatorImpl>();
  animator->setWeight(weight);
  return animator;
}

inline intrusive_ptr<qv::AnimationTrackImpl> makeTrack(const intrusive_ptr<qv::KeyframeChainImpl>& chain,
                                                       int32_t property,
                                                       const intrusive_ptr<qv::AnimatorImpl>& animator) {
  auto track = qv::makeObject<qv::AnimationTrackImpl>(chain, property);
  track->setController(animator);
  return track;
}

// An object base that accepts every track (unless told not to) and records
// each updateProperty call.
class ProbeObject : public qv::QVBaseImpl {
 public:
  struct Update {
    int32_t property;
    std::vector<float> values;
  };

  ProbeObject() = default;
  explicit ProbeObject(const ProbeObject* source) : QVBaseImpl(source) {}

  bool isCompatible(qv::AnimationTrackImpl*) const override { return acceptTracks; }
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override {
    updates.push_back({property, std::vector<float>(values, values + count)});
    return 1;
  }

  bool acceptTracks = true;
  std::vector<Update> updates;
};

// An index or count buffer holding `values`.
inline m3g_MemBuffer<int32_t> ints(const std::vector<int32_t>& values) {
  m3g_MemBuffer<int32_t> buffer(int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) buffer[int32_t(i)] = values[i];
  return buffer;
}

// The rotation matrix of a quaternion (column-major), written element at a
// time as the textbook formula, normalised first unless its squared length
// ((x x + y y) + z z) + w w is exactly 1: the reference the engine's
// vectorised rotation must equal bit for bit.
inline std::array<float, 16> scalarRotation(float x, float y, float z, float w) {
  const float squared = x * x + y * y + z * z + w * w;
  if (squared != 1.0f) {
    const float inverse = 1.0f / std::sqrt(squared);
    x *= inverse;
    y *= inverse;
    z *= inverse;
    w *= inverse;
  }
  return {1.0f - 2.0f * (y * y + z * z),
          2.0f * (x * y + w * z),
          2.0f * (x * z - w * y),
          0.0f,
          2.0f * (x * y - w * z),
          1.0f - 2.0f * (x * x + z * z),
          2.0f * (y * z + w * x),
          0.0f,
          2.0f * (x * z + w * y),
          2.0f * (y * z - w * x),
          1.0f - 2.0f * (x * x + y * y),
          0.0f,
          0.0f,
          0.0f,
          0.0f,
          1.0f};
}

}  // namespace qvtest
