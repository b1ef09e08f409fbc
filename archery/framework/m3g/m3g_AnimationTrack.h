#pragma once

#include <cstdint>

#include "m3g/m3g_KeyframeSequence.h"
#include "m3g/m3g_Object3D.h"

class m3g_AnimationController;

// Binds a keyframe sequence and a controller to one property of the object
// that holds the track.
class m3g_AnimationTrack : public m3g_Object3D {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_AnimationTrack() = default;
  ~m3g_AnimationTrack() override;

  // A track of `sequence` for `property` (no controller yet).
  static void create(m3g_KeyframeSequence* sequence, int32_t property, m3g_AnimationTrack** out);

  void setController(m3g_AnimationController* controller);
  void setKeyframeSequence(m3g_KeyframeSequence* sequence);
  m3g_AnimationController* getController() const { return controller; }
  m3g_KeyframeSequence* getKeyframeSequence() const { return sequence; }
  int32_t getTargetProperty() const { return targetProperty; }
  // The sequence's component count, 0 without a sequence.
  int32_t getComponentCount() const { return sequence != nullptr ? sequence->componentCount : 0; }

  // Adds weight x sample to `accumulation`; out[0] = the weight used, out[1]
  // = the validity in ms as a float.
  void contribute(int32_t worldTime, float* accumulation, float out[2]);

  void find(int32_t userId, m3g_Object3D** out) override;
  void duplicateImpl(m3g_Object3D** out) override;

  // Counted; filled by the loader.
  m3g_KeyframeSequence* sequence = nullptr;
  m3g_AnimationController* controller = nullptr;
  int32_t targetProperty = 0;
};
