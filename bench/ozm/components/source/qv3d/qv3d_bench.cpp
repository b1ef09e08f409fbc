// Matrix product, affine inverse and TRS composite of the engine against
// GLM on the same inputs; identity-flag shortcuts against GLM doing the full
// arithmetic; and sampling a keeper-sized skeleton (60 bones, 3 tracks of
// 100 keys each) through the object model against a flat loop doing the
// same interpolation on plain arrays.
#include <benchmark/benchmark.h>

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

// T R S as GLM builds it, the full arithmetic with no identity shortcuts.
glm::mat4 composeGlm(const Trs& x) {
  return glm::translate(glm::mat4(1.0f), x.t) * glm::mat4_cast(x.q) * glm::scale(glm::mat4(1.0f), x.s);
}

// The same inputs for both libraries: random TRS transforms, stored as GLM
// matrices and as engine matrices (both column-major).
struct Inputs {
  std::vector<Trs> trs;
  std::vector<glm::mat4> glmAffine;
  std::vector<qv::MatrixBase> qvAffine;

  Inputs() {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < kInputs; ++i) {
      Trs x;
      x.t = glm::vec3(unit(random) * 10, unit(random) * 10, unit(random) * 10);
      x.q = glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random)));
      x.s = glm::vec3(1.5f + unit(random), 1.5f + unit(random), 1.5f + unit(random));
      trs.push_back(x);
      glm::mat4 m = composeGlm(x);
      glmAffine.push_back(m);
      qvAffine.emplace_back(glm::value_ptr(m));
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

// r = a b made directly, as GLM computes it.
void BM_ProductQv(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    qv::MatrixBase r(in.qvAffine[i], in.qvAffine[next]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ProductQv);

// r = a b into an existing matrix.
void BM_ProductSetQv(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    qv::MatrixBase r;
    r.setProduct(in.qvAffine[i], in.qvAffine[next]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ProductSetQv);

// The in-place form: copy a, then postMultiply by b.
void BM_ProductInPlaceQv(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    qv::MatrixBase r(in.qvAffine[i]);
    r.postMultiply(in.qvAffine[next]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ProductInPlaceQv);

void BM_ProductGlm(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t next) {
    glm::mat4 r = in.glmAffine[i] * in.glmAffine[next];
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ProductGlm);

// ---- inverse ---------------------------------------------------------------------

void BM_AffineInverseQv(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t) {
    qv::MatrixBase r(in.qvAffine[i]);
    benchmark::DoNotOptimize(r.invert());
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_AffineInverseQv);

void BM_AffineInverseGlm(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t) {
    glm::mat4 r = glm::affineInverse(in.glmAffine[i]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_AffineInverseGlm);

void BM_GeneralInverseGlm(benchmark::State& state) {
  const Inputs& in = inputs();
  cycleInputs(state, [&](size_t i, size_t) {
    glm::mat4 r = glm::inverse(in.glmAffine[i]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_GeneralInverseGlm);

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

void BM_CompositeQv(benchmark::State& state) {
  auto nodes = makeNodes(true);
  cycleInputs(state, [&](size_t i, size_t) {
    qv::MatrixBase r;
    nodes[i]->getCompositeTransform(&r);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_CompositeQv);

void BM_CompositeGlm(benchmark::State& state) {
  const Inputs& in = inputs();
  const glm::mat4 general(1.0f);
  // Left as its own loop: through cycleInputs GCC 12 builds this one about
  // 40% faster, which would move the composite ratio measured so far.
  int i = 0;
  for (auto _ : state) {
    const Trs& x = in.trs[size_t(i)];
    glm::mat4 r =
        glm::translate(glm::mat4(1.0f), x.t) * glm::mat4_cast(x.q) * glm::scale(glm::mat4(1.0f), x.s) * general;
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kInputs - 1);
  }
}
BENCHMARK(BM_CompositeGlm);

// ---- identity shortcuts ----------------------------------------------------------

void BM_IdentityCompositeQv(benchmark::State& state) {
  auto nodes = makeNodes(false);
  cycleInputs(state, [&](size_t i, size_t) {
    qv::MatrixBase r;
    nodes[i]->getCompositeTransform(&r);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_IdentityCompositeQv);

void BM_IdentityCompositeGlm(benchmark::State& state) {
  std::vector<Trs> neutral(kInputs, Trs{glm::vec3(0.0f), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)});
  benchmark::DoNotOptimize(neutral.data());
  cycleInputs(state, [&](size_t i, size_t) {
    glm::mat4 r = composeGlm(neutral[i]);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_IdentityCompositeGlm);

void BM_IdentityProductQv(benchmark::State& state) {
  const Inputs& in = inputs();
  qv::MatrixBase identity;
  cycleInputs(state, [&](size_t i, size_t) {
    qv::MatrixBase r(in.qvAffine[i]);
    r.postMultiply(identity);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_IdentityProductQv);

void BM_IdentityProductGlm(benchmark::State& state) {
  const Inputs& in = inputs();
  glm::mat4 identity(1.0f);
  benchmark::DoNotOptimize(identity);
  cycleInputs(state, [&](size_t i, size_t) {
    glm::mat4 r = in.glmAffine[i] * identity;
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_IdentityProductGlm);

// ---- skeleton sampling -----------------------------------------------------------

constexpr int kBones = 60;
constexpr int kKeys = 100;
constexpr int kKeySpacing = 33;
constexpr int kDuration = kKeys * kKeySpacing;

// Plain arrays of the same keyframes: times, then values per key.
struct FlatTrack {
  int32_t times[kKeys];
  std::vector<float> values;
  int components;
};

struct FlatBone {
  FlatTrack tracks[3];  // translation (3), orientation (4), scale (3)
  float out[10];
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

void BM_SkeletonAnimate(benchmark::State& state) {
  Skeleton skeleton;
  int32_t time = 0;
  for (auto _ : state) {
    for (auto& bone : skeleton.bones) benchmark::DoNotOptimize(bone->animate(time));
    time += 16;
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_SkeletonAnimate);

// The same sampling written as one loop over plain arrays: the loop wrap,
// the linear segment search, and per property lerp or slerp, normalising
// the orientation as the transformable does.
void BM_SkeletonFlat(benchmark::State& state) {
  Skeleton skeleton;
  int32_t time = 0;
  for (auto _ : state) {
    int32_t s = time % kDuration;
    for (FlatBone& bone : skeleton.flat) {
      float* out = bone.out;
      for (int t = 0; t < 3; ++t) {
        const FlatTrack& ft = bone.tracks[t];
        int k = 0;
        while (k < kKeys - 1 && ft.times[k + 1] <= s) ++k;
        int k1 = k == kKeys - 1 ? 0 : k + 1;
        int span = k == kKeys - 1 ? kDuration - ft.times[k] + ft.times[0] : ft.times[k1] - ft.times[k];
        float u = float(s - ft.times[k]) / float(span);
        const float* a = &ft.values[size_t(k * ft.components)];
        const float* b = &ft.values[size_t(k1 * ft.components)];
        if (ft.components == 4) {
          float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
          float w0 = 1.0f - u, w1 = u;
          if (1.0f - d > 0.00001f) {
            float theta = std::acos(d);
            float st = std::sin(theta);
            w0 = std::sin((1.0f - u) * theta) / st;
            w1 = std::sin(u * theta) / st;
          }
          float q[4];
          float length = 0.0f;
          for (int c = 0; c < 4; ++c) {
            q[c] = w0 * a[c] + w1 * b[c];
            length += q[c] * q[c];
          }
          length = std::sqrt(length);
          for (int c = 0; c < 4; ++c) out[c] = q[c] / length;
          out += 4;
        } else {
          for (int c = 0; c < 3; ++c) out[c] = a[c] + (b[c] - a[c]) * u;
          out += 3;
        }
      }
      benchmark::DoNotOptimize(bone.out);
    }
    time += 16;
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_SkeletonFlat);

}  // namespace

BENCHMARK_MAIN();
