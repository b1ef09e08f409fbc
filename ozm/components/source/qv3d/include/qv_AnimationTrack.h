// An animation track binds a keyframe chain to one animatable property (or,
// for shader uniforms, to a uniform type) and blends through its animator.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "qv_Animator.h"
#include "qv_IShaderUniforms.h"
#include "qv_KeyframeChain.h"
#include "qv_QVBase.h"

namespace qv {

// Animatable property ids and their component counts:
//  ALPHA 1, AMBIENT_COLOR 3, COLOR 3, CROP 2 or 4, DENSITY 1,
//  DIFFUSE_COLOR 3, EMISSIVE_COLOR 3, FAR_DISTANCE 1, FIELD_OF_VIEW 1,
//  INTENSITY 1, MORPH_WEIGHTS 1 or more, NEAR_DISTANCE 1, ORIENTATION 4,
//  PICKABILITY 1, SCALE 1 or 3, SHININESS 1, SPECULAR_COLOR 3,
//  SPOT_ANGLE 1, SPOT_EXPONENT 1, TRANSLATION 3, VISIBILITY 1.
struct IAnimationTrack {
  enum : int32_t {
    ALPHA = 256,
    AMBIENT_COLOR = 257,
    COLOR = 258,
    CROP = 259,
    DENSITY = 260,
    DIFFUSE_COLOR = 261,
    EMISSIVE_COLOR = 262,
    FAR_DISTANCE = 263,
    FIELD_OF_VIEW = 264,
    INTENSITY = 265,
    MORPH_WEIGHTS = 266,
    NEAR_DISTANCE = 267,
    ORIENTATION = 268,
    PICKABILITY = 269,
    SCALE = 270,
    SHININESS = 271,
    SPECULAR_COLOR = 272,
    SPOT_ANGLE = 273,
    SPOT_EXPONENT = 274,
    TRANSLATION = 275,
    VISIBILITY = 276,
  };
};

class AnimationTrackImpl : public QVBaseImpl {
 public:
  // Track of an animatable property (256 .. 276).
  AnimationTrackImpl(const boost::intrusive_ptr<KeyframeChainImpl>& sequence, int32_t property);
  // Shader-uniform track: the uniform type code (320 .. 331) is stored as
  // the target property; the flag only selects this constructor.
  AnimationTrackImpl(const boost::intrusive_ptr<KeyframeChainImpl>& sequence, int32_t basicType, bool uniform);
  // Shares the chain and the animator of the source.
  explicit AnimationTrackImpl(const AnimationTrackImpl* source);

  int32_t getO3DType() const override { return O3D_AnimationTrack; }
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;

  KeyframeChainImpl* getKeyframeSequence() const { return m_sequence.get(); }
  // The replacement must have the same channel and component counts.
  void setKeyframeSequence(const boost::intrusive_ptr<KeyframeChainImpl>& sequence);
  int32_t getTargetProperty() const { return m_property; }
  AnimatorImpl* getController() const { return m_controller.get(); }
  void setController(const boost::intrusive_ptr<AnimatorImpl>& controller) { m_controller = controller; }

  // Whether a chain of `components` components suits the property.
  static bool isValidSize(int32_t property, int32_t components);

  // Adds weight x sample into accumulator[0 .. count) and writes
  // out[0] = weight, out[1] = validity. A track without an animator, or
  // outside the animator's active interval, adds nothing with weight 0.
  void getContribution(int32_t worldTime, int32_t channel, float* accumulator, int32_t count, float* out);
  // Checked form of getContribution for callers outside animation.
  void sample(int32_t worldTime, int32_t channel, m3g_MemBuffer<float>& values);

 private:
  boost::intrusive_ptr<KeyframeChainImpl> m_sequence;  // never null
  boost::intrusive_ptr<AnimatorImpl> m_controller;
  int32_t m_property;
};

}  // namespace qv
