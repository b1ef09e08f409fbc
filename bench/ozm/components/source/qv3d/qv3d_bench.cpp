// Matrix product, affine inverse and TRS composite of the engine against
// GLM on the same inputs, and sampling a keeper-sized skeleton (60 bones, 3
// tracks of 100 keys each) through the object model against a flat loop
// doing the same sampling on plain arrays. Each BM_Engine_X has its peer in
// BM_Peer_X (scripts/bench.sh pairs them); the peer is written the way its
// own users write it, and GLM is built as they build it for speed: with
// GLM_FORCE_INLINE (set by this program's CMake target).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "qv_AnimationTrack.h"
#include "qv_Matrix.h"
#include "qv_Transformable.h"

namespace {

constexpr int kInputs = 256;

struct Trs {
  glm::vec3 t;
  glm::quat q;
  glm::vec3 s;
};

// The inputs' matrices: T R S as three GLM matrices multiplied.
glm::mat4 composeGlm(const Trs& x) {
  return glm::translate(glm::mat4(1.0f), x.t) * glm::mat4_cast(x.q) * glm::scale(glm::mat4(1.0f), x.s);
}

// The same inputs for both libraries: random TRS transforms, stored as GLM
// matrices and as engine matrices (both column-major).
struct Inputs {
  std::vector<Trs> trs;
  std::vector<glm::mat4> glmAffine;
  std::vector<qv::MatrixBase> qvAffine;
  // Each affine input behind a perspective projection: bottom rows that
  // are not 0, 0, 0, 1.
  std::vector<glm::mat4> glmGeneral;
  std::vector<qv::MatrixBase> qvGeneral;

  Inputs() {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const glm::mat4 projection = glm::perspective(1.0f, 16.0f / 9.0f, 1.0f, 100.0f);
    for (int i = 0; i < kInputs; ++i) {
      Trs x;
      x.t = glm::vec3(unit(random) * 10, unit(random) * 10, unit(random) * 10);
      x.q = glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random)));
      x.s = glm::vec3(1.5f + unit(random), 1.5f + unit(random), 1.5f + unit(random));
      trs.push_back(x);
      glm::mat4 m = composeGlm(x);
      glmAffine.push_back(m);
      qvAffine.emplace_back(glm::value_ptr(m));
      glm::mat4 g = projection * m;
      glmGeneral.push_back(g);
      qvGeneral.emplace_back(glm::value_ptr(g));
    }
  }
};

const Inputs& inputs() {
  static const Inputs instance;
  return instance;
}

// Runs `body(i, next)` once per iteration, stepping i through the inputs so
// that every iteration works on fresh data; `next` is the input after i,
// wrapping at the end (kInputs is a power of two).
template <class Body>
void cycleInputs(benchmark::State& state, Body body) {
  size_t i = 0;
  for (auto _ : state) {
    const size_t next = (i + 1) & (kInputs - 1);
    body(i, next);
    i = next;
  }
}

// ---- matrix product --------------------------------------------------------------
// GLM has one product, `a * b`; each engine form is compared with it
// written into the same kind of destination.

// r = a b made directly.
void BM_Engine_Product(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    qv::MatrixBase r(in.qvAffine[i], in.qvAffine[next]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Engine_Product);

void BM_Peer_Product(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    glm::mat4 r = in.glmAffine[i] * in.glmAffine[next];
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Peer_Product);

// r = a b into a matrix declared before.
void BM_Engine_ProductSet(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    qv::MatrixBase r;
    r.setProduct(in.qvAffine[i], in.qvAffine[next]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Engine_ProductSet);

void BM_Peer_ProductSet(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    glm::mat4 r(1.0f);
    r = in.glmAffine[i] * in.glmAffine[next];
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Peer_ProductSet);

// The in-place form: copy a, then multiply by b on the right.
void BM_Engine_ProductInPlace(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    qv::MatrixBase r(in.qvAffine[i]);
    r.postMultiply(in.qvAffine[next]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Engine_ProductInPlace);

void BM_Peer_ProductInPlace(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    glm::mat4 r(in.glmAffine[i]);
    r *= in.glmAffine[next];
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Peer_ProductInPlace);

// Both operands projective (bottom row not 0, 0, 0, 1): the full 4x4
// product on both sides.
void BM_Engine_ProductGeneral(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    qv::MatrixBase r(in.qvGeneral[i], in.qvGeneral[next]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Engine_ProductGeneral);

void BM_Peer_ProductGeneral(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    glm::mat4 r = in.glmGeneral[i] * in.glmGeneral[next];
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Peer_ProductGeneral);

// ---- inverse ---------------------------------------------------------------------

void BM_Engine_AffineInverse(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t) {
    qv::MatrixBase r(in.qvAffine[i]);
    benchmark::DoNotOptimize(r.invert());
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Engine_AffineInverse);

void BM_Peer_AffineInverse(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t) {
    glm::mat4 r = glm::affineInverse(in.glmAffine[i]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Peer_AffineInverse);

// ---- TRS composite ---------------------------------------------------------------

std::vector<boost::intrusive_ptr<qv::TransformableImpl>> makeNodes(bool transformed) {
  const Inputs& in = inputs();
  std::vector<boost::intrusive_ptr<qv::TransformableImpl>> nodes;
  for (int i = 0; i < kInputs; ++i) {
    auto node = qv::makeObject<qv::TransformableImpl>();
    if (transformed) {
      const Trs& x = in.trs[size_t(i)];
      node->setTranslation(x.t.x, x.t.y, x.t.z);
      qv::Quat4 q;
      q.x = x.q.x;
      q.y = x.q.y;
      q.z = x.q.z;
      q.w = x.q.w;
      node->setOrientationQuat(q);
      node->setScale(x.s.x, x.s.y, x.s.z);
    }
    nodes.push_back(node);
  }
  return nodes;
}

void BM_Engine_Composite(benchmark::State& state) {
  auto nodes = makeNodes(true);
  cycleInputs(state, [&](size_t i, size_t) {
    qv::MatrixBase r;
    nodes[i]->getCompositeTransform(&r);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Engine_Composite);

// As a GLM user writes a node's T R S: the rotation from the (normalised,
// as the engine normalises it) quaternion, its columns scaled, the
// translation set.
void BM_Peer_Composite(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t) {
    const Trs& x = in.trs[i];
    glm::mat4 r = glm::mat4_cast(glm::normalize(x.q));
    r[0] *= x.s.x;
    r[1] *= x.s.y;
    r[2] *= x.s.z;
    r[3] = glm::vec4(x.t, 1.0f);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Peer_Composite);

// ---- identity shortcuts (engine only) --------------------------------------------
// An untransformed node and a product by the identity cost the engine a flag
// test; GLM has no such flag, so there is no peer doing the same work.

void BM_Engine_IdentityComposite(benchmark::State& state) {
  auto nodes = makeNodes(false);
  cycleInputs(state, [&](size_t i, size_t) {
    qv::MatrixBase r;
    nodes[i]->getCompositeTransform(&r);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Engine_IdentityComposite);

void BM_Engine_IdentityProduct(benchmark::State& state) {
  const Inputs& in = inputs();
  qv::MatrixBase identity;
  cycleInputs(state, [&](size_t i, size_t) {
    qv::MatrixBase r(in.qvAffine[i]);
    r.postMultiply(identity);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Engine_IdentityProduct);

// ---- skeleton sampling -----------------------------------------------------------

constexpr int kBones = 60;
constexpr int kKeys = 100;
constexpr int kKeySpacing = 33;
constexpr int kDuration = kKeys * kKeySpacing;

// Plain arrays of the same keyframes: times, then values per key, and what
// the engine keeps per track (its chain's duration, its animator's weight).
struct FlatTrack {
  int32_t times[kKeys];
  std::vector<float> values;
  int components;
  int32_t duration;
  float weight;
};

struct FlatBone {
  FlatTrack tracks[3];  // translation (3), orientation (4), scale (3)
  float translation[3];
  float orientation[4];
  float scale[3];
};

struct Skeleton {
  std::vector<boost::intrusive_ptr<qv::TransformableImpl>> bones;
  std::vector<FlatBone> flat;

  Skeleton() {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto animator = qv::makeObject<qv::AnimatorImpl>();
    const int32_t properties[3] = {qv::IAnimationTrack::TRANSLATION, qv::IAnimationTrack::ORIENTATION,
                                   qv::IAnimationTrack::SCALE};
    const int32_t interpolations[3] = {qv::IKeyframeChain::LINEAR, qv::IKeyframeChain::SLERP,
                                       qv::IKeyframeChain::LINEAR};
    flat.resize(kBones);
    for (int b = 0; b < kBones; ++b) {
      auto bone = qv::makeObject<qv::TransformableImpl>();
      for (int t = 0; t < 3; ++t) {
        int components = t == 1 ? 4 : 3;
        auto chain = qv::makeObject<qv::KeyframeChainImpl>(kKeys, components, interpolations[t]);
        FlatTrack& ft = flat[size_t(b)].tracks[t];
        ft.components = components;
        ft.duration = kDuration;
        ft.weight = animator->getWeight();
        ft.values.resize(size_t(kKeys * components));
        for (int k = 0; k < kKeys; ++k) {
          float value[4];
          for (int c = 0; c < components; ++c) value[c] = t == 2 ? 1.0f + 0.2f * unit(random) : unit(random);
          if (components == 4) {
            // Keep consecutive quaternions on the same side, as exporters do.
            float length =
                std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3]);
            for (float& v : value) v /= length;
            value[3] = std::fabs(value[3]) + 1.0f;
            length = std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3]);
            for (float& v : value) v /= length;
          }
          chain->setKeyframe(k, k * kKeySpacing, value, components);
          ft.times[k] = k * kKeySpacing;
          chain->getKeyframe(0, k, &ft.values[size_t(k * components)]);
        }
        chain->setDuration(kDuration);
        chain->setRepeatMode(qv::IKeyframeChain::LOOP);
        auto track = qv::makeObject<qv::AnimationTrackImpl>(chain, properties[t]);
        track->setController(animator);
        bone->addAnimationTrack(track, 0);
      }
      bones.push_back(bone);
    }
  }
};

void BM_Engine_SkeletonSample(benchmark::State& state) {
  Skeleton skeleton;
  int32_t time = 0;
  for (auto _ : state) {
    for (auto& bone : skeleton.bones) benchmark::DoNotOptimize(bone->animate(time));
    time += 16;
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_Engine_SkeletonSample);

float clampToKeys(float v, float a, float b) { return std::min(std::max(v, std::min(a, b)), std::max(a, b)); }

// The same sampling written as one loop over plain arrays, as code without
// a scene graph does it: per track the loop wrap of its own duration, the
// segment found by binary search, lerp or slerp kept between the two keys'
// values, the animator's weight applied and summed, the orientation stored
// normalised and the others stored as they are.
void BM_Peer_SkeletonSample(benchmark::State& state) {
  Skeleton skeleton;
  int32_t time = 0;
  for (auto _ : state) {
    for (FlatBone& bone : skeleton.flat) {
      float* targets[3] = {bone.translation, bone.orientation, bone.scale};
      for (int t = 0; t < 3; ++t) {
        const FlatTrack& ft = bone.tracks[t];
        const int n = ft.components;
        const int32_t s = time % ft.duration;
        int k = int(std::upper_bound(ft.times, ft.times + kKeys, s) - ft.times) - 1;
        if (k < 0) k = 0;
        const int k1 = k == kKeys - 1 ? 0 : k + 1;
        const int32_t span = k == kKeys - 1 ? ft.duration - ft.times[k] + ft.times[0] : ft.times[k1] - ft.times[k];
        float u = float(s - ft.times[k]);
        const float* a = &ft.values[size_t(k * n)];
        const float* b = &ft.values[size_t(k1 * n)];
        float sample[4];
        if (u < 0.00001f || span <= 0) {
          for (int c = 0; c < n; ++c) sample[c] = a[c];
        } else {
          u /= float(span);
          if (n == 4) {
            float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
            float w0 = 1.0f - u, w1 = u;
            if (1.0f - d > 0.00001f) {
              float theta = std::acos(d);
              float st = std::sin(theta);
              w0 = std::sin((1.0f - u) * theta) / st;
              w1 = std::sin(u * theta) / st;
            }
            for (int c = 0; c < 4; ++c) sample[c] = clampToKeys(w0 * a[c] + w1 * b[c], a[c], b[c]);
          } else {
            for (int c = 0; c < n; ++c) sample[c] = clampToKeys(a[c] + (b[c] - a[c]) * u, a[c], b[c]);
          }
        }
        float* out = targets[t];
        if (ft.weight > 0.0f) {
          if (n == 4) {
            float q[4];
            float squared = 0.0f;
            for (int c = 0; c < 4; ++c) {
              q[c] = ft.weight * sample[c];
              squared += q[c] * q[c];
            }
            const float length = std::sqrt(squared);
            for (int c = 0; c < 4; ++c) out[c] = q[c] / length;
          } else {
            for (int c = 0; c < n; ++c) out[c] = ft.weight * sample[c];
          }
        }
      }
      benchmark::DoNotOptimize(bone.translation);
      benchmark::DoNotOptimize(bone.orientation);
      benchmark::DoNotOptimize(bone.scale);
    }
    time += 16;
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_Peer_SkeletonSample);

}  // namespace

BENCHMARK_MAIN();
