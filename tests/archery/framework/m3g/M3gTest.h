#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "FrameworkTest.h"
#include "common/com_Ref.h"
#include "m3g/m3g_AnimationController.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_KeyframeSequence.h"

// A sequence whose keyframes are given as {time, v0, v1, ...} rows.
inline com_Ref<m3g_KeyframeSequence> makeSequence(int32_t interpolation, int32_t components, int32_t duration,
                                                  std::initializer_list<std::initializer_list<float>> keys) {
  com_Ref<m3g_KeyframeSequence> s;
  m3g_KeyframeSequence::create(static_cast<int32_t>(keys.size()), components, interpolation, s.slot());
  int32_t index = 0;
  for (const auto& key : keys) {
    const float* row = key.begin();
    s->setKeyframe(index++, static_cast<int32_t>(row[0]), row + 1, static_cast<int32_t>(key.size()) - 1);
  }
  s->duration = duration;
  return s;
}

// A track for `property` over `sequence`, driven by a controller with the
// given weight and active interval.
inline com_Ref<m3g_AnimationTrack> makeTrack(m3g_KeyframeSequence* sequence, int32_t property, float weight = 1.0f,
                                             int32_t start = 0, int32_t end = 0) {
  com_Ref<m3g_AnimationTrack> track;
  m3g_AnimationTrack::create(sequence, property, track.slot());
  com_Ref<m3g_AnimationController> controller(new m3g_AnimationController());
  controller->setWeight(weight);
  controller->setActiveInterval(start, end);
  track->setController(controller.get());
  return track;
}
