// One frame of a skinned character: a 40-bone skeleton whose bones each
// carry a translation, an orientation and a scale track of 100 looping
// keyframes, animated at a new world time every frame. The peer does the
// same work the way code without a scene graph would: bones and keys in
// plain arrays, one loop, the key found by binary search (as such code
// searches sorted key times), the same interpolations (linear, and the
// framework's quaternion slerp on the shorter arc), the same weighting,
// normalisation and validity.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/com_Ref.h"
#include "m3g/m3g_AnimationController.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_KeyframeSequence.h"
#include "math/Quaternion.h"

namespace {

constexpr int Bones = 40;
constexpr int Keys = 100;
constexpr int32_t Duration = 10000;
constexpr int32_t FrameStep = 17;

// The keyframe data both sides animate from.
struct Channel {
  int32_t components;
  bool slerp;
  int32_t duration;
  std::vector<int32_t> times;
  std::vector<float> values;
};

struct BoneData {
  Channel translation{3, false, Duration, {}, {}};
  Channel orientation{4, true, Duration, {}, {}};
  Channel scale{3, false, Duration, {}, {}};
};

std::vector<BoneData> makeData() {
  std::mt19937 rng(2604);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<BoneData> bones(Bones);
  for (BoneData& b : bones) {
    for (Channel* c : {&b.translation, &b.orientation, &b.scale}) {
      int32_t t = 0;
      for (int k = 0; k < Keys; ++k) {
        c->times.push_back(t);
        t += 50 + static_cast<int32_t>(rng() % 50);
        float q[4];
        float n = 0.0f;
        for (int i = 0; i < c->components; ++i) {
          q[i] = value(rng);
          n += q[i] * q[i];
        }
        for (int i = 0; i < c->components; ++i)
          c->values.push_back(c->slerp ? q[i] / std::sqrt(n) : (c == &b.scale ? 1.0f + 0.5f * q[i] : q[i]));
      }
    }
  }
  return bones;
}

const std::vector<BoneData>& data() {
  static const std::vector<BoneData> bones = makeData();
  return bones;
}

// ---- The scene graph ----

struct Skeleton {
  com_Ref<m3g_Group> root;
  std::vector<com_Ref<m3g_Group>> bones;
};

void addTrack(m3g_Group* bone, const Channel& c, int32_t property, m3g_AnimationController* controller) {
  com_Ref<m3g_KeyframeSequence> s;
  m3g_KeyframeSequence::create(Keys, c.components, c.slerp ? m3g_KeyframeSequence::SLERP : m3g_KeyframeSequence::LINEAR,
                               s.slot());
  for (int k = 0; k < Keys; ++k)
    s->setKeyframe(k, c.times[k], &c.values[static_cast<std::size_t>(k * c.components)], c.components);
  s->duration = Duration;
  s->setRepeatMode(m3g_KeyframeSequence::LOOP);
  com_Ref<m3g_AnimationTrack> track;
  m3g_AnimationTrack::create(s.get(), property, track.slot());
  track->setController(controller);
  bone->addAnimationTrack(track.get());
}

Skeleton makeSkeleton() {
  Skeleton sk;
  sk.root.reset(new m3g_Group());
  com_Ref<m3g_AnimationController> controller(new m3g_AnimationController());
  for (int i = 0; i < Bones; ++i) {
    com_Ref<m3g_Group> bone(new m3g_Group());
    const BoneData& d = data()[static_cast<std::size_t>(i)];
    addTrack(bone.get(), d.translation, m3g_TRANSLATION, controller.get());
    addTrack(bone.get(), d.orientation, m3g_ORIENTATION, controller.get());
    addTrack(bone.get(), d.scale, m3g_SCALE, controller.get());
    // A binary tree of bones, as limbs branch from a spine.
    m3g_Group* parent = i == 0 ? sk.root.get() : sk.bones[static_cast<std::size_t>((i - 1) / 2)].get();
    parent->addChild(bone.get());
    sk.bones.push_back(bone);
  }
  return sk;
}

void BM_Engine_SkeletonAnimate(benchmark::State& state) {
  Skeleton sk = makeSkeleton();
  int32_t time = 0;
  for (auto _ : state) {
    uint8_t handled = 1;
    benchmark::DoNotOptimize(sk.root->animate(time, &handled));
    time += FrameStep;
  }
  benchmark::DoNotOptimize(sk.bones.back()->translation[0]);
}
BENCHMARK(BM_Engine_SkeletonAnimate);

// ---- The plain-array peer ----

struct FlatController {
  float weight = 1.0f;
  float speed = 1.0f;
  int32_t referenceWorldTime = 0;
  float referenceSequenceTime = 0.0f;
};

struct FlatBone {
  float translation[3];
  float orientation[4];
  float scale[3];
  uint8_t invalid;
};

// Samples one looping channel at sequence time s into out; returns the
// validity.
int32_t sampleLoop(const Channel& c, float s, float* out) {
  const int32_t duration = c.duration;
  const int32_t last = static_cast<int32_t>(c.times.size()) - 1;
  int64_t whole = static_cast<int64_t>(s) % duration;
  if (whole < 0) whole += duration;
  s = static_cast<float>(whole);
  const int32_t* times = c.times.data();
  if (s < static_cast<float>(times[0])) s += static_cast<float>(duration);
  // The last key whose time is at or before s (s is at or after the first).
  const int32_t i =
      static_cast<int32_t>(std::upper_bound(times + 1, times + last + 1, s,
                                            [](float t, int32_t key) { return t < static_cast<float>(key); }) -
                           times) -
      1;
  const float* vi = &c.values[static_cast<std::size_t>(i * c.components)];
  const float d = s - static_cast<float>(times[i]);
  if (d < 1e-5f) {
    for (int k = 0; k < c.components; ++k) out[k] = vi[k];
    return 1;
  }
  const int32_t n = i == last ? 0 : i + 1;
  const float length =
      i == last ? static_cast<float>(duration - times[i] + times[0]) : static_cast<float>(times[n] - times[i]);
  const float u = d / length;
  const float* vn = &c.values[static_cast<std::size_t>(n * c.components)];
  if (c.slerp) {
    Quaternion q0(vi[0], vi[1], vi[2], vi[3]);
    const Quaternion q1(vn[0], vn[1], vn[2], vn[3]);
    if (q0.dot(q1) < 0.0f) q0.scale(-1.0f);
    Quaternion q;
    q.slerp(u, q0, q1);
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
  } else {
    for (int k = 0; k < c.components; ++k) out[k] = vi[k] + (vn[k] - vi[k]) * u;
  }
  return 1;
}

int32_t animateFlat(const std::vector<BoneData>& channels, const FlatController& controller, FlatBone* bones,
                    int32_t worldTime) {
  int32_t validity = 2147483647;
  const float s =
      (static_cast<float>(worldTime) - static_cast<float>(controller.referenceWorldTime)) * controller.speed +
      controller.referenceSequenceTime;
  float sample[4];
  for (int b = 0; b < Bones; ++b) {
    const BoneData& d = channels[static_cast<std::size_t>(b)];
    FlatBone& bone = bones[b];
    // Orientation, scale, translation: the properties in code order.
    int32_t v = sampleLoop(d.orientation, s, sample);
    validity = v < validity ? v : validity;
    Quaternion q(controller.weight * sample[0], controller.weight * sample[1], controller.weight * sample[2],
                 controller.weight * sample[3]);
    q.normalize();
    bone.orientation[0] = q.x;
    bone.orientation[1] = q.y;
    bone.orientation[2] = q.z;
    bone.orientation[3] = q.w;
    v = sampleLoop(d.scale, s, sample);
    validity = v < validity ? v : validity;
    for (int k = 0; k < 3; ++k) bone.scale[k] = controller.weight * sample[k];
    v = sampleLoop(d.translation, s, sample);
    validity = v < validity ? v : validity;
    for (int k = 0; k < 3; ++k) bone.translation[k] = controller.weight * sample[k];
    bone.invalid = 1;
  }
  return validity;
}

void BM_Peer_SkeletonAnimate(benchmark::State& state) {
  const std::vector<BoneData>& channels = data();
  std::vector<FlatBone> bones(Bones);
  FlatController controller;
  int32_t time = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(animateFlat(channels, controller, bones.data(), time));
    benchmark::ClobberMemory();
    time += FrameStep;
  }
  benchmark::DoNotOptimize(bones.back().translation[0]);
}
BENCHMARK(BM_Peer_SkeletonAnimate);

}  // namespace

BENCHMARK_MAIN();
