#include "qv_Transformable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qv_CapturedLog.h"
#include "qv_KeyframeReference.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::IAnimationTrack;
using qv::MatrixBase;
using qv::Quat4;
using qv::TransformableImpl;

// Counts the change notifications; reports the class id it is given, so it
// can stand in for a scene node or a texture.
class Watched : public TransformableImpl {
 public:
  explicit Watched(int32_t classId = qv::O3D_Transformable) : m_classId(classId) {}
  int32_t getO3DType() const override { return m_classId; }
  void worldMatrixChanged() override {
    ++changes;
    TransformableImpl::worldMatrixChanged();
  }
  bool isDirty() const { return m_worldMatrixDirty != 0; }
  int changes = 0;

 private:
  int32_t m_classId;
};

void expectPoint(const MatrixBase& m, float x, float y, float z, float ex, float ey, float ez) {
  float p[3] = {x, y, z};
  m.transform_W1(p);
  EXPECT_NEAR(p[0], ex, 1e-5f);
  EXPECT_NEAR(p[1], ey, 1e-5f);
  EXPECT_NEAR(p[2], ez, 1e-5f);
}

void expectQuat(const Quat4& q, float x, float y, float z, float w) {
  EXPECT_NEAR(q.x, x, 1e-6f);
  EXPECT_NEAR(q.y, y, 1e-6f);
  EXPECT_NEAR(q.z, z, 1e-6f);
  EXPECT_NEAR(q.w, w, 1e-6f);
}

// ---- composite -------------------------------------------------------------------

TEST(Composite, UntransformedObjectComposesToAFlaggedIdentity) {
  auto node = qv::makeObject<Watched>();
  MatrixBase c;
  c.postTranslate(1, 1, 1);
  node->getCompositeTransform(&c);
  EXPECT_TRUE(c.isIdentityFlag());
  node->setTranslation(0, 0, 0);
  EXPECT_EQ(node->changes, 1);
  node->getCompositeTransform(&c);
  EXPECT_TRUE(c.isIdentityFlag());
}

TEST(Composite, TranslationRotationScaleInThatOrder) {
  auto node = qv::makeObject<Watched>();
  node->setTranslation(1, 2, 3);
  node->setOrientation(90, 0, 0, 1);
  node->setScale(2, 2, 2);
  MatrixBase c;
  node->getCompositeTransform(&c);
  expectPoint(c, 1, 0, 0, 1, 4, 3);
}

// The bits of a matrix's 16 elements.
std::vector<uint32_t> bitsOf(const MatrixBase& m) {
  std::vector<uint32_t> bits(16);
  std::memcpy(bits.data(), m.elements(), sizeof(float) * 16);
  return bits;
}

// An orientation whose components are zero or -0 apart from w = 1 is no
// rotation: the node composes to the matrix of its translation and scale
// alone, bit for bit the one of (0, 0, 0, 1); a NaN anywhere is a rotation,
// and the rotation's columns come out NaN.
struct OrientationCase {
  const char* name;
  Quat4 orientation;
  bool rotated;
};

class CompositeOrientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(CompositeOrientation, NeutralLanesCompareAsFloats) {
  const OrientationCase& c = GetParam();
  struct Rest {
    float translation[3];
    float scale[3];
  };
  const Rest rests[] = {{{1, 2, 3}, {1, 1, 1}}, {{-0.0f, 0, 0}, {2, 1, 1}}, {{0, 0, 0}, {1, 1, 0.5f}}};
  for (const Rest& r : rests) {
    auto plain = qv::makeObject<Watched>();
    auto node = qv::makeObject<Watched>();
    for (Watched* w : {plain.get(), node.get()}) {
      w->setTranslation(r.translation[0], r.translation[1], r.translation[2]);
      w->setScale(r.scale[0], r.scale[1], r.scale[2]);
    }
    // A unit quaternion is stored as it is (divided by 1); one with a NaN
    // only through a product, which the NaN survives.
    if (c.rotated) {
      node->postRotateQuat(c.orientation);
    } else {
      node->setOrientationQuat(c.orientation);
      ASSERT_EQ(std::memcmp(&node->getOrientationQuat(), &c.orientation, sizeof(Quat4)), 0) << c.name;
    }
    MatrixBase expected;
    MatrixBase got;
    plain->getCompositeTransform(&expected);
    node->getCompositeTransform(&got);
    if (!c.rotated) {
      EXPECT_EQ(got.isIdentityFlag(), expected.isIdentityFlag()) << c.name;
      EXPECT_EQ(bitsOf(got), bitsOf(expected)) << c.name;
      continue;
    }
    ASSERT_FALSE(got.isIdentityFlag()) << c.name;
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row) EXPECT_TRUE(std::isnan(got.elements()[column * 4 + row])) << c.name;
    }
    EXPECT_EQ(got.elements()[12], r.translation[0]) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lanes, CompositeOrientation,
    ::testing::Values(OrientationCase{"Identity", {0.0f, 0.0f, 0.0f, 1.0f}, false},
                      OrientationCase{"MinusZeroX", {-0.0f, 0.0f, 0.0f, 1.0f}, false},
                      OrientationCase{"MinusZeroY", {0.0f, -0.0f, 0.0f, 1.0f}, false},
                      OrientationCase{"MinusZeroZ", {0.0f, 0.0f, -0.0f, 1.0f}, false},
                      OrientationCase{"MinusZeroAll", {-0.0f, -0.0f, -0.0f, 1.0f}, false},
                      OrientationCase{"NaNX", {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f}, true},
                      OrientationCase{"NaNZ", {0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f}, true},
                      OrientationCase{"NaNW", {0.0f, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}, true}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return std::string(info.param.name); });

// The translation column holds the components' own bits over a 1; a
// translation of zeros (-0 among them) is none.
TEST(Composite, TranslationColumnKeepsTheComponentsBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float translations[][3] = {{-0.0f, 0.0f, 0.0f}, {nan, 1.0f, 2.0f}, {1e30f, -0.0f, -1.0f}, {0.5f, 0.25f, -8.0f}};
  for (const auto& t : translations) {
    for (float scale : {1.0f, 2.0f}) {
      auto node = qv::makeObject<Watched>();
      node->setTranslation(t[0], t[1], t[2]);
      node->setScale(scale, 1.0f, 1.0f);
      MatrixBase c;
      node->getCompositeTransform(&c);
      const bool none = t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f;
      if (none && scale == 1.0f) {
        EXPECT_TRUE(c.isIdentityFlag());
        continue;
      }
      ASSERT_FALSE(c.isIdentityFlag());
      EXPECT_EQ(std::memcmp(c.elements() + 12, t, sizeof t), 0) << t[0] << " " << t[1] << " " << t[2];
      EXPECT_EQ(c.elements()[15], 1.0f);
      EXPECT_EQ(c.elements()[0], scale);
    }
  }
}

// ---- composite against the plain formula -----------------------------------------
// The composite is vector code; it must give, bit for bit, what the scalar
// formula gives: the rotation of the (normalised) orientation, its columns
// times the scale, the translation as the last column; with a general
// matrix M, M scaled by rows, then R M, then translated. NaN is compared
// only as NaN (the compiler may swap an addition's operands).

uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

using Elements = std::array<float, 16>;

struct PlainComponents {
  float translation[3];
  Quat4 orientation;
  float scale[3];
  bool hasMatrix;
  Elements matrix;  // column-major
};

// The composite by the plain formula; false when it is the identity (no
// component differs from its neutral value and there is no matrix).
bool plainComposite(const PlainComponents& c, Elements& out) {
  const Quat4& q = c.orientation;
  const bool rotated = q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 1.0f;
  const bool scaled = c.scale[0] != 1.0f || c.scale[1] != 1.0f || c.scale[2] != 1.0f;
  const float* t = c.translation;
  const bool translated = t[0] != 0.0f || t[1] != 0.0f || t[2] != 0.0f;
  const Elements rotation =
      rotated ? qvtest::scalarRotation(q.x, q.y, q.z, q.w) : Elements{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (!c.hasMatrix) {
    if (!rotated && !scaled && !translated) return false;
    out = rotation;
    for (size_t column = 0; column < 3; ++column)
      for (size_t row = 0; row < 3; ++row)
        if (scaled) out[column * 4 + row] *= c.scale[column];
    for (size_t row = 0; row < 3; ++row) out[12 + row] = t[row];
    out[15] = 1.0f;
    return true;
  }
  Elements m = c.matrix;
  if (scaled)
    for (size_t column = 0; column < 4; ++column)
      for (size_t row = 0; row < 3; ++row) m[column * 4 + row] *= c.scale[row];
  if (rotated) {
    Elements product;
    for (size_t column = 0; column < 4; ++column)
      for (size_t row = 0; row < 4; ++row)
        product[column * 4 + row] = rotation[row] * m[column * 4] + rotation[4 + row] * m[column * 4 + 1] +
                                    rotation[8 + row] * m[column * 4 + 2] + rotation[12 + row] * m[column * 4 + 3];
    m = product;
  }
  if (translated) {
    const bool affine = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    for (size_t column = 0; column < 4; ++column)
      for (size_t row = 0; row < 3; ++row)
        if (!affine)
          m[column * 4 + row] += t[row] * m[column * 4 + 3];
        else if (column == 3)
          m[12 + row] += t[row];
  }
  out = m;
  return true;
}

// Every combination of neutral and set components (the orientation stored
// normalised, or as an unnormalised product), with no general matrix, an
// affine one and a projective one, over random values with negative scales
// and signed zeros among them.
TEST(Composite, GivesThePlainFormulaBitForBit) {
  std::mt19937 random(5150);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 7);
  int cases = 0;
  for (int round = 0; round < 200; ++round) {
    for (int shape = 0; shape < 8 * 3; ++shape) {
      const bool translated = shape & 1, rotated = shape & 2, scaled = shape & 4;
      const int matrixKind = shape / 8;  // none, affine, projective
      auto node = qv::makeObject<Watched>();
      if (translated) node->setTranslation(10 * unit(random), pick(random) == 0 ? -0.0f : unit(random), unit(random));
      if (rotated) {
        Quat4 q{unit(random), unit(random), unit(random), unit(random)};
        if (pick(random) < 4)
          node->setOrientationQuat(q);
        else
          node->postRotateQuat(q);  // kept as the product, not normalised
      }
      if (scaled) node->setScale(2 * unit(random), pick(random) == 0 ? 1.0f : unit(random), -0.5f);
      if (matrixKind != 0) {
        Elements m;
        for (float& e : m) e = 3 * unit(random);
        if (matrixKind == 1) {
          m[3] = m[7] = 0.0f;
          m[11] = -0.0f;
          m[15] = 1.0f;
        }
        float rowMajor[16];
        MatrixBase::copyTransposed(rowMajor, m.data());
        node->setTransform(rowMajor);
      }
      PlainComponents c;
      node->getTranslation(&c.translation[0], &c.translation[1], &c.translation[2]);
      c.orientation = node->getOrientationQuat();
      m3g_MemBuffer<float> scale(3);
      node->getScale(scale);
      for (size_t i = 0; i < 3; ++i) c.scale[i] = scale[i];
      c.hasMatrix = matrixKind != 0;
      MatrixBase general;
      node->getTransform(&general);
      general.materialize();
      std::memcpy(c.matrix.data(), general.elements(), sizeof c.matrix);

      Elements expected;
      const bool made = plainComposite(c, expected);
      MatrixBase got;
      got.postTranslate(7, 7, 7);  // stale elements the composite must replace
      node->getCompositeTransform(&got);
      const std::string what = "round " + std::to_string(round) + ", shape " + std::to_string(shape);
      ASSERT_EQ(got.isIdentityFlag(), !made) << what;
      if (!made) continue;
      for (size_t i = 0; i < 16; ++i) {
        if (std::isnan(expected[i]))
          EXPECT_TRUE(std::isnan(got.elements()[i])) << what << ", element " << i;
        else
          EXPECT_EQ(floatBits(got.elements()[i]), floatBits(expected[i]))
              << what << ", element " << i << ": " << got.elements()[i] << " instead of " << expected[i];
      }
      if (HasFailure()) return;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 200 * 23);  // every shape but the untransformed one made a matrix
}

TEST(Composite, GeneralMatrixIsAppliedFirst) {
  auto node = qv::makeObject<Watched>();
  MatrixBase m;
  m.postTranslate(5, 0, 0);
  node->setTransform(&m);
  node->setScale(2, 1, 1);
  MatrixBase c;
  node->getCompositeTransform(&c);
  expectPoint(c, 0, 0, 0, 10, 0, 0);
}

TEST(Composite, RowMajorBufferFormAndItsChecks) {
  auto node = qv::makeObject<Watched>();
  node->setTranslation(1, 2, 3);
  m3g_MemBuffer<float> out(16);
  node->getCompositeTransform(out);
  EXPECT_EQ(out[3], 1.0f);  // row 0, column 3
  EXPECT_EQ(out[7], 2.0f);
  EXPECT_EQ(out[11], 3.0f);
  m3g_MemBuffer<float> tooShort(15);
  EXPECT_QV_THROW(node->getCompositeTransform(tooShort), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "matrix.length() < 16");
  EXPECT_QV_THROW(node->getCompositeTransform(static_cast<MatrixBase*>(nullptr)), KW_OZM_EXCEPTION_NULL_POINTER,
                  "0 == transform");
}

// ---- orientation -----------------------------------------------------------------

TEST(Orientation, ZeroAngleStoresNoRotationWhateverTheAxis) {
  auto node = qv::makeObject<Watched>();
  node->setOrientation(90, 1, 0, 0);
  node->setOrientation(0, 0, 1, 0);
  expectQuat(node->getOrientationQuat(), 0, 0, 0, 1);
}

TEST(Orientation, ZeroAxisWithZeroAngleChangesNothing) {
  auto node = qv::makeObject<Watched>();
  node->setOrientation(90, 1, 0, 0);
  int changes = node->changes;
  node->setOrientation(0, 0, 0, 0);
  EXPECT_EQ(node->changes, changes);
  EXPECT_NEAR(node->getOrientationQuat().x, std::sqrt(0.5f), 1e-6f);
}

TEST(Orientation, ZeroAxisWithAnAngleIsRefused) {
  auto node = qv::makeObject<Watched>();
  EXPECT_QV_THROW(node->setOrientation(45, 0, 0, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(node->postRotate(45, 0, 0, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_EQ(node->changes, 0);
}

TEST(Orientation, DefaultReadsAsZeroAngleAboutZ) {
  auto node = qv::makeObject<Watched>();
  float angle, ax, ay, az;
  node->getOrientation(angle, ax, ay, az);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(ax, 0.0f);
  EXPECT_EQ(ay, 0.0f);
  EXPECT_EQ(az, 1.0f);
  m3g_MemBuffer<float> tooShort(3);
  EXPECT_QV_THROW(node->getOrientation(tooShort), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "angleAxis.length() < 4");
}

TEST(Orientation, AngleAndAxisComeBack) {
  auto node = qv::makeObject<Watched>();
  node->setOrientation(60, 0, 3, 4);
  m3g_MemBuffer<float> angleAxis(4);
  node->getOrientation(angleAxis);
  EXPECT_NEAR(angleAxis[0], 60.0f, 1e-3f);
  EXPECT_NEAR(angleAxis[2], 0.6f, 1e-6f);
  EXPECT_NEAR(angleAxis[3], 0.8f, 1e-6f);
}

TEST(Orientation, QuaternionIsNormalisedAndZeroIsRefused) {
  auto node = qv::makeObject<Watched>();
  Quat4 q;
  q.x = 0;
  q.y = 3;
  q.z = 0;
  q.w = 4;
  node->setOrientationQuat(q);
  expectQuat(node->getOrientationQuat(), 0, 0.6f, 0, 0.8f);
  Quat4 zero;
  zero.w = 0;
  EXPECT_QV_THROW(node->setOrientationQuat(zero), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "quat.x == 0 && quat.y == 0 && quat.z == 0 && quat.w == 0");
  EXPECT_QV_THROW(node->postRotateQuat(zero), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(node->preRotateQuat(zero), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  expectQuat(node->getOrientationQuat(), 0, 0.6f, 0, 0.8f);
}

TEST(Orientation, PostRotationTurnsInTheLocalFramePreInTheParents) {
  // Post: first 90 about z, then 90 about the turned x (the parent's y):
  // local x ends on the parent's y, local y on the parent's z.
  auto post = qv::makeObject<Watched>();
  post->setOrientation(90, 0, 0, 1);
  post->postRotate(90, 1, 0, 0);
  MatrixBase c;
  post->getCompositeTransform(&c);
  expectPoint(c, 1, 0, 0, 0, 1, 0);
  expectPoint(c, 0, 1, 0, 0, 0, 1);

  auto pre = qv::makeObject<Watched>();
  pre->setOrientation(90, 0, 0, 1);
  pre->preRotate(90, 1, 0, 0);
  pre->getCompositeTransform(&c);
  expectPoint(c, 1, 0, 0, 0, 0, 1);
  expectPoint(c, 0, 1, 0, -1, 0, 0);
}

struct LookAtCase {
  float target[3];
  float up[3];
};

class LookAt : public ::testing::TestWithParam<LookAtCase> {};

TEST_P(LookAt, TurnsMinusZToTheTargetAndYTowardsUp) {
  const LookAtCase& c = GetParam();
  auto node = qv::makeObject<Watched>();
  node->setOrientationLookAt(c.target[0], c.target[1], c.target[2], c.up[0], c.up[1], c.up[2]);
  MatrixBase m;
  node->getCompositeTransform(&m);
  float length = std::sqrt(c.target[0] * c.target[0] + c.target[1] * c.target[1] + c.target[2] * c.target[2]);
  expectPoint(m, 0, 0, -1, c.target[0] / length, c.target[1] / length, c.target[2] / length);
  // The node's y axis lies in the plane of target and up, on the up side.
  float y[3] = {0, 1, 0};
  m.transform_W0(y);
  float normal[3] = {c.target[1] * c.up[2] - c.target[2] * c.up[1], c.target[2] * c.up[0] - c.target[0] * c.up[2],
                     c.target[0] * c.up[1] - c.target[1] * c.up[0]};
  EXPECT_NEAR(y[0] * normal[0] + y[1] * normal[1] + y[2] * normal[2], 0.0f, 1e-5f);
  EXPECT_GT(y[0] * c.up[0] + y[1] * c.up[1] + y[2] * c.up[2], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Directions, LookAt,
                         ::testing::Values(LookAtCase{{0, 0, -1}, {0, 1, 0}}, LookAtCase{{0, 0, 1}, {0, 1, 0}},
                                           LookAtCase{{1, 0, 0}, {0, 1, 0}}, LookAtCase{{-3, 2, 5}, {0, 0, 1}},
                                           LookAtCase{{0, -1, 0.01f}, {1, 0, 0}},
                                           LookAtCase{{2, -7, 1}, {0.3f, 0.5f, -0.8f}}));

TEST(LookAtDefaults, StraightAheadIsNoRotation) {
  auto node = qv::makeObject<Watched>();
  node->setOrientationLookAt(0, 0, -1, 0, 1, 0);
  expectQuat(node->getOrientationQuat(), 0, 0, 0, 1);
}

TEST(LookAtDefaults, ZeroAndParallelVectorsAreArithmeticFailures) {
  auto node = qv::makeObject<Watched>();
  EXPECT_QV_THROW(node->setOrientationLookAt(0, 1, 0, 0, 1, 0), KW_OZM_EXCEPTION_ARITHMETIC,
                  "Up and target vectors are parallel");
  EXPECT_QV_THROW(node->setOrientationLookAt(0, 0, 0, 0, 1, 0), KW_OZM_EXCEPTION_ARITHMETIC, "Target vector is 0");
  EXPECT_QV_THROW(node->setOrientationLookAt(0, 0, 1, 0, 0, 0), KW_OZM_EXCEPTION_ARITHMETIC, "Up vector is 0");
  EXPECT_EQ(node->changes, 0);
}

// ---- general matrix ------------------------------------------------------------

TEST(GeneralMatrix, SceneNodeRefusesAProjectiveMatrix) {
  float elements[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  MatrixBase projective(elements);
  auto mesh = qv::makeObject<Watched>(qv::O3D_Mesh);
  EXPECT_QV_THROW(mesh->setTransform(&projective), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "!transform->isWUnity()");
  MatrixBase current;
  mesh->getTransform(&current);
  EXPECT_TRUE(current.isIdentityFlag());

  auto texture = qv::makeObject<Watched>(qv::O3D_Texture2D);
  texture->setTransform(&projective);
  texture->getTransform(&current);
  EXPECT_EQ(current.elements()[15], 2.0f);

  mesh->setTransform(elements);  // the 16-float form is not checked
  m3g_MemBuffer<float> rowMajor(16);
  mesh->getTransform(rowMajor);
  EXPECT_EQ(rowMajor[15], 2.0f);
}

TEST(GeneralMatrix, RowMajorArrayIsTransposedIntoTheMatrix) {
  auto node = qv::makeObject<Watched>();
  float rowMajor[16] = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1};
  node->setTransform(rowMajor);
  MatrixBase m;
  node->getTransform(&m);
  EXPECT_EQ(m.elements()[12], 7.0f);
  node->setTransform(static_cast<const float*>(nullptr));
  node->getTransform(&m);
  EXPECT_TRUE(m.isIdentityFlag());
  m3g_MemBuffer<float> out(16);
  node->getTransform(out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_QV_THROW(node->getTransform(static_cast<MatrixBase*>(nullptr)), KW_OZM_EXCEPTION_NULL_POINTER,
                  "0 == transform");
}

TEST(Buffers, ShortBuffersAreRefused) {
  auto node = qv::makeObject<Watched>();
  m3g_MemBuffer<float> two(2);
  m3g_MemBuffer<float> fifteen(15);
  EXPECT_QV_THROW(node->getTranslation(two), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "v.length() < 3");
  EXPECT_QV_THROW(node->getScale(two), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "scale.length() < 3");
  EXPECT_QV_THROW(node->getOrientationQuat(two), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "quaternion.length() < 4");
  EXPECT_QV_THROW(node->getTransform(fifteen), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "transform.length() < 16");
}

TEST(TranslationAndScale, AccumulateAndReadBack) {
  auto node = qv::makeObject<Watched>();
  node->setTranslation(1, 2, 3);
  node->translate(1, 1, 1);
  node->setScale(2, 3, 4);
  node->scale(0.5f, 2, 1);
  m3g_MemBuffer<float> t(3), s(3);
  node->getTranslation(t);
  node->getScale(s);
  EXPECT_EQ(t[0], 2.0f);
  EXPECT_EQ(t[2], 4.0f);
  EXPECT_EQ(s[0], 1.0f);
  EXPECT_EQ(s[1], 6.0f);
  EXPECT_EQ(node->changes, 4);
}

// ---- animation -------------------------------------------------------------------

TEST(Animation, TakesOnlyTheThreeTransformProperties) {
  auto node = qv::makeObject<Watched>();
  auto translation = qvtest::makeTrack(qvtest::constantChain({1, 2, 3}), IAnimationTrack::TRANSLATION, nullptr);
  auto alpha = qvtest::makeTrack(qvtest::constantChain({1}), IAnimationTrack::ALPHA, nullptr);
  EXPECT_TRUE(node->isCompatible(translation.get()));
  EXPECT_FALSE(node->isCompatible(alpha.get()));
  float value = 1.0f;
  EXPECT_EQ(node->updateProperty(IAnimationTrack::ALPHA, &value, 1), 0);
  EXPECT_EQ(node->changes, 0);
}

TEST(Animation, OneComponentScaleTrackScalesUniformly) {
  auto node = qv::makeObject<Watched>();
  node->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({3}), IAnimationTrack::SCALE, qvtest::makeAnimator()),
                          0);
  node->animate(0);
  m3g_MemBuffer<float> s(3);
  node->getScale(s);
  EXPECT_EQ(s[0], 3.0f);
  EXPECT_EQ(s[1], 3.0f);
  EXPECT_EQ(s[2], 3.0f);
  EXPECT_TRUE(node->isDirty());
}

TEST(Animation, OrientationValuesAreNormalisedAndTinyOnesReset) {
  auto node = qv::makeObject<Watched>();
  float scaled[4] = {0, 0, 3, 4};
  EXPECT_EQ(node->updateProperty(IAnimationTrack::ORIENTATION, scaled, 4), 1);
  expectQuat(node->getOrientationQuat(), 0, 0, 0.6f, 0.8f);
  float tiny[4] = {0.001f, 0, 0, 0.001f};
  node->updateProperty(IAnimationTrack::ORIENTATION, tiny, 4);
  expectQuat(node->getOrientationQuat(), 0, 0, 0, 1);
  EXPECT_EQ(node->changes, 2);
}

TEST(Animation, AnimatedTranslationFollowsTheKeyframes) {
  auto node = qv::makeObject<Watched>();
  auto chain = qvtest::makeChain(3, {{0, {0, 0, 0}}, {100, {10, -10, 4}}}, 100);
  node->addAnimationTrack(qvtest::makeTrack(chain, IAnimationTrack::TRANSLATION, qvtest::makeAnimator()), 0);
  EXPECT_EQ(node->animate(50), 1);
  float x, y, z;
  node->getTranslation(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, 5.0f);
  EXPECT_FLOAT_EQ(y, -5.0f);
  EXPECT_FLOAT_EQ(z, 2.0f);
}

// Records each updateProperty call and applies it as the base class does.
class Recorded : public TransformableImpl {
 public:
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override {
    updates.push_back({property, std::vector<float>(values, values + count)});
    return TransformableImpl::updateProperty(property, values, count);
  }
  std::vector<qvtest::ReferenceUpdate> updates;
};

struct TransformState {
  float translation[3];
  float scale[3];
  float orientation[4];
};

TransformState stateOf(const TransformableImpl& node) {
  TransformState state;
  node.getTranslation(&state.translation[0], &state.translation[1], &state.translation[2]);
  m3g_MemBuffer<float> scale(3);
  node.getScale(scale);
  for (int i = 0; i < 3; ++i) state.scale[i] = scale[i];
  const Quat4& q = node.getOrientationQuat();
  state.orientation[0] = q.x;
  state.orientation[1] = q.y;
  state.orientation[2] = q.z;
  state.orientation[3] = q.w;
  return state;
}

void expectSameState(const TransformState& a, const TransformState& b) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(qvtest::sameFloat(a.translation[i], b.translation[i])) << "translation " << i;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(qvtest::sameFloat(a.scale[i], b.scale[i])) << "scale " << i;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(qvtest::sameFloat(a.orientation[i], b.orientation[i])) << "orientation " << i;
}

// A plain object and a subclass that overrides updateProperty, given the
// same random tracks (blended, shared animators, chains of every kind,
// some made dirty between frames, some that cannot be sampled and throw):
// the subclass sees the calls the straightforward walk makes, in its
// order, and both end with the same values, bit for bit, the same
// validity and the same exceptions.
TEST(Animation, PlainObjectEndsAsASubclassThatSeesEveryUpdate) {
  struct TrackShape {
    int32_t property;
    int32_t components;
    int32_t interpolation;
  };
  static const TrackShape kShapes[] = {
      {IAnimationTrack::ORIENTATION, 4, qv::IKeyframeChain::SLERP},
      {IAnimationTrack::ORIENTATION, 4, qv::IKeyframeChain::SLERP},
      {IAnimationTrack::ORIENTATION, 4, qv::IKeyframeChain::SQUAD},
      {IAnimationTrack::ORIENTATION, 4, qv::IKeyframeChain::LINEAR},
      {IAnimationTrack::ORIENTATION, 4, qv::IKeyframeChain::STEP},
      {IAnimationTrack::SCALE, 3, qv::IKeyframeChain::LINEAR},
      {IAnimationTrack::SCALE, 1, qv::IKeyframeChain::SPLINE},
      {IAnimationTrack::TRANSLATION, 3, qv::IKeyframeChain::LINEAR},
      {IAnimationTrack::TRANSLATION, 3, qv::IKeyframeChain::STEP},
      {IAnimationTrack::TRANSLATION, 3, qv::IKeyframeChain::SPLINE},
  };
  static const float kWeights[] = {1.0f, 1.0f, 0.0f, 0.25f, 2.5f};
  static const float kSpeeds[] = {1.0f, 1.0f, 2.0f, 0.5f, -1.0f};
  static const float kSequenceTimes[] = {0.0f, 0.0f, 7.5f, -40.0f, 123456.0f};
  std::mt19937 random(77);
  auto pick = [&](int32_t n) { return int32_t(random() % uint32_t(n)); };
  qvtest::CapturedLog log;  // what the throwing frames report
  for (int32_t round = 0; round < 80; ++round) {
    std::vector<intrusive_ptr<qv::AnimatorImpl>> animators;
    for (int32_t a = 0; a < 3; ++a) {
      auto animator = qvtest::makeAnimator(kWeights[pick(5)]);
      animator->setSpeed(kSpeeds[pick(5)], 0);
      animator->setPosition(kSequenceTimes[pick(5)], pick(3) == 0 ? pick(2000) - 1000 : 0);
      if (pick(3) == 0) {
        const int32_t start = pick(4000) - 2000;
        animator->setActiveInterval(start, start + pick(3000));
      }
      animators.push_back(animator);
    }
    auto plain = qv::makeObject<TransformableImpl>();
    auto recorded = qv::makeObject<Recorded>();
    std::vector<intrusive_ptr<qv::KeyframeChainImpl>> chains;
    const int32_t tracks = 1 + pick(6);
    for (int32_t t = 0; t < tracks; ++t) {
      const TrackShape shape = kShapes[pick(10)];
      // A track added after one of another count on its property is refused:
      // keep the first count.
      int32_t components = shape.components;
      for (int32_t i = 0; i < plain->getAnimationTrackCount(); ++i)
        if (plain->getAnimationTrack(i)->getTargetProperty() == shape.property)
          components = plain->getAnimationTrack(i)->getKeyframeSequence()->getComponentCount();
      const int32_t interpolation = components == shape.components ? shape.interpolation : qv::IKeyframeChain::LINEAR;
      auto chain =
          qvtest::makeRandomChain(random, {interpolation, qvtest::TimeScale::kSmall, components, pick(4) != 0});
      chains.push_back(chain);
      const int32_t channel = pick(chain->getChannelCount());
      auto track = qvtest::makeTrack(chain, shape.property, pick(8) == 0 ? nullptr : animators[size_t(pick(3))]);
      plain->addAnimationTrack(track, channel);
      recorded->addAnimationTrack(track, channel);
    }
    if (round % 8 == 7) {
      // A chain never given a duration cannot be sampled: the walk throws
      // there, after the properties before it were applied.
      auto chain = qv::makeObject<qv::KeyframeChainImpl>(1, 3, qv::IKeyframeChain::LINEAR);
      auto track = qvtest::makeTrack(chain, IAnimationTrack::TRANSLATION, qvtest::makeAnimator());
      plain->addAnimationTrack(track, 0);
      recorded->addAnimationTrack(track, 0);
    }
    for (int32_t frame = 0; frame < 24; ++frame) {
      const int32_t worldTime = frame < 4 ? frame * 7 - 5 : pick(20000) - 5000;
      // A key written again makes its chain dirty: the next frame validates
      // it.
      if (pick(4) == 0) {
        auto& chain = chains[size_t(pick(int32_t(chains.size())))];
        std::vector<float> value(size_t(chain->getComponentCount()));
        const int32_t time = chain->getKeyframe(0, 0, value.data());
        chain->setKeyframe(0, time, value.data(), chain->getComponentCount());
      }
      SCOPED_TRACE("round " + std::to_string(round) + " world time " + std::to_string(worldTime));
      recorded->updates.clear();
      std::vector<qvtest::ReferenceUpdate> expected;
      int32_t plainValidity = 0;
      int32_t recordedValidity = 0;
      int32_t plainThrew = -1;
      int32_t recordedThrew = -1;
      try {
        plainValidity = plain->animate(worldTime);
      } catch (const ozm::Exception& thrown) {
        plainThrew = thrown.type();
      }
      try {
        recordedValidity = recorded->animate(worldTime);
      } catch (const ozm::Exception& thrown) {
        recordedThrew = thrown.type();
      }
      EXPECT_EQ(plainThrew, recordedThrew);
      expectSameState(stateOf(*plain), stateOf(*recorded));
      if (recordedThrew >= 0) continue;
      EXPECT_EQ(plainValidity, recordedValidity);
      EXPECT_EQ(recordedValidity, qvtest::referenceAnimate(*recorded, worldTime, expected));
      ASSERT_EQ(recorded->updates.size(), expected.size());
      for (size_t u = 0; u < expected.size(); ++u) {
        EXPECT_EQ(recorded->updates[u].property, expected[u].property);
        ASSERT_EQ(recorded->updates[u].values.size(), expected[u].values.size());
        for (size_t c = 0; c < expected[u].values.size(); ++c)
          EXPECT_TRUE(qvtest::sameFloat(recorded->updates[u].values[c], expected[u].values[c]))
              << "property " << expected[u].property << " component " << c;
      }
    }
  }
}

// A bone of a skeleton as games animate it: looping translation (lerp),
// orientation (slerp) and scale (lerp) chains on one animator, animated
// frame after frame. Each frame the walk must apply what a fresh plain
// evaluation gives, bit for bit, with its validity: through the keyframe
// the last frame found and the one after it, at key times and their
// neighbours, across the loop's end, before time 0, with strides longer
// than a segment and with time running backwards. A plain bone given the
// same tracks, which stores without the virtual updateProperty, must end
// each frame where the recorded one does.
enum class FramePlan { kStride, kKeyTimes };

struct SkeletonFrameCase {
  const char* name;
  FramePlan plan;
  int32_t stride;  // world time units per frame (kStride)
};

class SkeletonFrames : public ::testing::TestWithParam<SkeletonFrameCase> {};

TEST_P(SkeletonFrames, ApplyWhatThePlainEvaluationGives) {
  const SkeletonFrameCase& c = GetParam();
  const int32_t properties[3] = {IAnimationTrack::TRANSLATION, IAnimationTrack::ORIENTATION, IAnimationTrack::SCALE};
  const int32_t interpolations[3] = {qv::IKeyframeChain::LINEAR, qv::IKeyframeChain::SLERP, qv::IKeyframeChain::LINEAR};
  const int32_t components[3] = {3, 4, 3};
  std::mt19937 random(uint32_t(1000 + c.stride * 7 + int32_t(c.plan)));
  for (int32_t round = 0; round < 30; ++round) {
    auto bone = qv::makeObject<Recorded>();
    auto plainBone = qv::makeObject<TransformableImpl>();
    auto animator = qvtest::makeAnimator();
    std::vector<intrusive_ptr<qv::KeyframeChainImpl>> chains;
    int32_t longest = 1;
    for (int32_t t = 0; t < 3; ++t) {
      auto chain = qvtest::makeRandomChain(random, {interpolations[t], qvtest::TimeScale::kSmall, components[t], true});
      longest = std::max(longest, chain->getDuration());
      auto track = qvtest::makeTrack(chain, properties[t], animator);
      bone->addAnimationTrack(track, 0);
      plainBone->addAnimationTrack(track, 0);
      chains.push_back(chain);
    }
    std::vector<int32_t> times;
    if (c.plan == FramePlan::kStride) {
      const int32_t frames = 5 * longest / std::abs(c.stride) + 8;
      int32_t time = c.stride > 0 ? -longest - 3 : 4 * longest + 3;
      for (int32_t frame = 0; frame < frames; ++frame, time += c.stride) times.push_back(time);
    } else {
      // Every chain's key times, the keys' neighbours and the durations'
      // ends, rising, over three loops of each chain.
      for (const auto& chain : chains) {
        for (int32_t loop = 0; loop < 3; ++loop) {
          const int32_t base = loop * chain->getDuration();
          for (int32_t k = 0; k < chain->getKeyframeCount(); ++k)
            for (int32_t offset : {-1, 0, 1}) times.push_back(base + chain->getKeyframeTime(k) + offset);
          for (int32_t offset : {-1, 0, 1}) times.push_back(base + chain->getDuration() + offset);
        }
      }
      std::sort(times.begin(), times.end());
    }
    for (int32_t worldTime : times) {
      bone->updates.clear();
      const int32_t validity = bone->animate(worldTime);
      std::vector<qvtest::ReferenceUpdate> expected;
      ASSERT_EQ(validity, qvtest::referenceAnimate(*bone, worldTime, expected))
          << "round " << round << " world time " << worldTime;
      ASSERT_EQ(bone->updates.size(), expected.size()) << "round " << round << " world time " << worldTime;
      for (size_t u = 0; u < expected.size(); ++u) {
        ASSERT_EQ(bone->updates[u].property, expected[u].property);
        ASSERT_EQ(bone->updates[u].values.size(), expected[u].values.size());
        for (size_t i = 0; i < expected[u].values.size(); ++i)
          ASSERT_TRUE(qvtest::sameFloat(bone->updates[u].values[i], expected[u].values[i]))
              << "round " << round << " world time " << worldTime << " property " << expected[u].property
              << " component " << i << ": " << bone->updates[u].values[i] << ", expected " << expected[u].values[i];
      }
      ASSERT_EQ(plainBone->animate(worldTime), validity) << "round " << round << " world time " << worldTime;
      const TransformState recordedState = stateOf(*bone);
      const TransformState plainState = stateOf(*plainBone);
      ASSERT_EQ(std::memcmp(&plainState, &recordedState, sizeof plainState), 0)
          << "round " << round << " world time " << worldTime;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, SkeletonFrames,
                         ::testing::Values(SkeletonFrameCase{"ByOne", FramePlan::kStride, 1},
                                           SkeletonFrameCase{"BySixteen", FramePlan::kStride, 16},
                                           SkeletonFrameCase{"ByFortyThree", FramePlan::kStride, 43},
                                           SkeletonFrameCase{"BackwardsByNine", FramePlan::kStride, -9},
                                           SkeletonFrameCase{"AtKeyTimes", FramePlan::kKeyTimes, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- kept shape ------------------------------------------------------------------

// Whether orientation, scale and general matrix are neutral, read through
// the getters alone.
bool neutralByGetters(const TransformableImpl& t) {
  const Quat4& q = t.getOrientationQuat();
  float scale[3];
  m3g_MemBuffer<float> scaleBuffer(scale, 3, false);
  t.getScale(scaleBuffer);
  MatrixBase general;
  general.postTranslate(1, 1, 1);
  t.getTransform(&general);
  return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f && scale[0] == 1.0f && scale[1] == 1.0f &&
         scale[2] == 1.0f && general.isIdentityFlag();
}

// Every way to write the orientation, the scale or the general matrix (and
// the translation, which must leave the kept fact), each with a value v
// that is neutral at 0.
struct ShapePath {
  const char* name;
  void (*apply)(TransformableImpl& t, float v);
};

const ShapePath kShapePaths[] = {
    {"setScale", [](TransformableImpl& t, float v) { t.setScale(1.0f + v, 1.0f, 1.0f); }},
    // Factors 2 and 0.5 undo each other exactly.
    {"scale", [](TransformableImpl& t, float v) { t.scale(v > 0.0f ? 2.0f : (v < 0.0f ? 0.5f : 1.0f), 1.0f, 1.0f); }},
    {"setOrientation", [](TransformableImpl& t, float v) { t.setOrientation(30.0f * v, 0.0f, 0.0f, 1.0f); }},
    {"setOrientationQuat",
     [](TransformableImpl& t, float v) {
       t.setOrientationQuat(Quat4{0.0f, v, 0.0f, 1.0f});
     }},
    {"setOrientationLookAt", [](TransformableImpl& t, float v) { t.setOrientationLookAt(v, 0, -1, 0, 1, 0); }},
    {"postRotate", [](TransformableImpl& t, float v) { t.postRotate(90.0f * v, 1.0f, 0.0f, 0.0f); }},
    {"preRotate", [](TransformableImpl& t, float v) { t.preRotate(90.0f * v, 0.0f, 1.0f, 0.0f); }},
    {"postRotateQuat",
     [](TransformableImpl& t, float v) {
       t.postRotateQuat(Quat4{v, 0.0f, 0.0f, 1.0f});
     }},
    {"preRotateQuat",
     [](TransformableImpl& t, float v) {
       t.preRotateQuat(Quat4{0.0f, 0.0f, v, 1.0f});
     }},
    {"setTransform",
     [](TransformableImpl& t, float v) {
       MatrixBase m;
       m.postScale(1.0f, 1.0f + v, 1.0f);
       t.setTransform(v == 0.0f ? nullptr : &m);
     }},
    {"setTransformRowMajor",
     [](TransformableImpl& t, float v) {
       const float rowMajor[16] = {1, 0, 0, v, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
       t.setTransform(v == 0.0f ? nullptr : rowMajor);
     }},
    {"animatedScale",
     [](TransformableImpl& t, float v) {
       const float values[3] = {1.0f, 1.0f + v, 1.0f};
       t.updateProperty(IAnimationTrack::SCALE, values, 3);
     }},
    {"animatedUniformScale",
     [](TransformableImpl& t, float v) {
       const float value = 1.0f + v;
       t.updateProperty(IAnimationTrack::SCALE, &value, 1);
     }},
    {"animatedOrientation",
     [](TransformableImpl& t, float v) {
       const float values[4] = {0.0f, 0.0f, v, 1.0f};
       t.updateProperty(IAnimationTrack::ORIENTATION, values, 4);
     }},
    {"setTranslation", [](TransformableImpl& t, float v) { t.setTranslation(v, 1.0f, 0.0f); }},
    {"translate", [](TransformableImpl& t, float v) { t.translate(0.0f, v, 1.0f); }},
    {"animatedTranslation",
     [](TransformableImpl& t, float v) {
       const float values[3] = {v, 0.0f, 2.0f};
       t.updateProperty(IAnimationTrack::TRANSLATION, values, 3);
     }},
};

class KeptShape : public testing::TestWithParam<ShapePath> {};

// A path taken from a neutral object with v = 1 and back with v = 0, and
// from a shaped one: the kept fact follows what the getters read.
TEST_P(KeptShape, FollowsTheComponentsOnEachPath) {
  const ShapePath& path = GetParam();
  auto object = qv::makeObject<Watched>();
  object->setTranslation(1, 2, 3);
  ASSERT_TRUE(object->hasNeutralShape());
  path.apply(*object, 1.0f);
  EXPECT_EQ(object->hasNeutralShape(), neutralByGetters(*object));
  path.apply(*object, 0.0f);
  EXPECT_EQ(object->hasNeutralShape(), neutralByGetters(*object));
  // From a shape of each other kind, kept or taken away by this path.
  for (const ShapePath& other : kShapePaths) {
    auto shaped = qv::makeObject<Watched>();
    other.apply(*shaped, 1.0f);
    path.apply(*shaped, 0.0f);
    EXPECT_EQ(shaped->hasNeutralShape(), neutralByGetters(*shaped)) << "after " << other.name;
    path.apply(*shaped, -0.5f);
    EXPECT_EQ(shaped->hasNeutralShape(), neutralByGetters(*shaped)) << "after " << other.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, KeptShape, testing::ValuesIn(kShapePaths),
                         [](const testing::TestParamInfo<ShapePath>& info) { return std::string(info.param.name); });

// A long random series over every path, values neutral and not, and copies
// taken along the way: after each step the kept fact is what the getters
// read, for the object and for a copy of it.
TEST(KeptShapeSeries, FollowsTheComponentsThroughRandomChangesAndCopies) {
  std::mt19937 random(2024);
  const float values[] = {0.0f, 1.0f, -0.5f, 0.0f, 0.25f};
  auto object = qv::makeObject<Watched>(qv::O3D_SceneNode);
  int neutral = 0;
  int shaped = 0;
  for (int step = 0; step < 3000; ++step) {
    // Now and then every component set back, so that the neutral state
    // comes up between the paths that only add to a shape.
    if (random() % 4 == 0) {
      object->setOrientationQuat(Quat4{});
      object->setScale(1.0f, 1.0f, 1.0f);
      object->setTransform(static_cast<const MatrixBase*>(nullptr));
    }
    const ShapePath& path = kShapePaths[random() % std::size(kShapePaths)];
    path.apply(*object, values[random() % std::size(values)]);
    const bool expected = neutralByGetters(*object);
    ASSERT_EQ(object->hasNeutralShape(), expected) << "step " << step << " (" << path.name << ")";
    auto copy = qv::makeObject<TransformableImpl>(object.get());
    ASSERT_EQ(copy->hasNeutralShape(), expected) << "copy at step " << step << " (" << path.name << ")";
    (expected ? neutral : shaped) += 1;
  }
  // Both states come up often, not once or twice.
  EXPECT_GT(neutral, 300);
  EXPECT_GT(shaped, 300);
}

// A plain object (a bone) takes its animated values without the virtual
// property call: the kept fact must follow them there too, shape given and
// taken away again, whatever the object held before.
TEST(KeptShapeSeries, FollowsAPlainObjectsAnimatedValues) {
  struct Step {
    int32_t property;
    std::vector<float> value;
  };
  const Step steps[] = {
      {IAnimationTrack::ORIENTATION, {0.0f, 0.0f, 0.5f, 1.0f}},
      {IAnimationTrack::ORIENTATION, {0.0f, 0.0f, 0.0f, 1.0f}},
      {IAnimationTrack::SCALE, {1.0f, 2.0f, 1.0f}},
      {IAnimationTrack::SCALE, {1.0f, 1.0f, 1.0f}},
      {IAnimationTrack::SCALE, {0.5f}},
      {IAnimationTrack::SCALE, {1.0f}},
  };
  for (const Step& before : steps) {
    for (const Step& step : steps) {
      auto plain = qv::makeObject<TransformableImpl>();
      plain->setTranslation(1, 2, 3);
      if (before.property == IAnimationTrack::ORIENTATION)
        plain->setOrientationQuat(Quat4{before.value[0], before.value[1], before.value[2], before.value[3]});
      else if (before.value.size() == 1)
        plain->setScale(before.value[0], before.value[0], before.value[0]);
      else
        plain->setScale(before.value[0], before.value[1], before.value[2]);
      plain->addAnimationTrack(
          qvtest::makeTrack(qvtest::constantChain(step.value), step.property, qvtest::makeAnimator()), 0);
      plain->animate(0);
      EXPECT_EQ(plain->hasNeutralShape(), neutralByGetters(*plain))
          << "property " << step.property << " to " << step.value[0] << ".. after " << before.property << " "
          << before.value[0] << "..";
    }
  }
}

// The world-matrix flag of any object, read through a member pointer formed
// in a subclass (a plain object is not one).
bool worldMatrixDirty(const TransformableImpl& t) {
  struct Reader : TransformableImpl {
    static bool of(const TransformableImpl& object) { return object.*(&Reader::m_worldMatrixDirty) != 0; }
  };
  return Reader::of(t);
}

struct PlainAnimationCase {
  const char* name;
  int32_t property;
  std::vector<float> value;
  float weight;
  bool dirty;  // the world matrix marked for recomputing
};

class PlainAnimation : public testing::TestWithParam<PlainAnimationCase> {};

// A plain object (a bone) marks its world matrix once a property is stored,
// and not when every track of it weighs 0 (nothing is stored), as the
// virtual property call does; the kept shape follows the getters either
// way.
TEST_P(PlainAnimation, MarksTheWorldMatrixAndKeepsTheShapeAsUpdatePropertyDoes) {
  const PlainAnimationCase& c = GetParam();
  auto plain = qv::makeObject<TransformableImpl>();
  auto watched = qv::makeObject<Watched>();
  ASSERT_FALSE(worldMatrixDirty(*plain));
  auto track = qvtest::makeTrack(qvtest::constantChain(c.value), c.property, qvtest::makeAnimator(c.weight));
  plain->addAnimationTrack(track, 0);
  watched->addAnimationTrack(track, 0);
  plain->animate(0);
  watched->animate(0);
  EXPECT_EQ(worldMatrixDirty(*plain), c.dirty);
  EXPECT_EQ(watched->isDirty(), c.dirty);
  EXPECT_EQ(plain->hasNeutralShape(), neutralByGetters(*plain));
  EXPECT_EQ(plain->hasNeutralShape(), watched->hasNeutralShape());
}

INSTANTIATE_TEST_SUITE_P(
    Properties, PlainAnimation,
    testing::Values(
        PlainAnimationCase{"Translation", IAnimationTrack::TRANSLATION, {1.0f, 2.0f, 3.0f}, 1.0f, true},
        PlainAnimationCase{"Scale", IAnimationTrack::SCALE, {1.0f, 2.0f, 1.0f}, 1.0f, true},
        PlainAnimationCase{"NeutralScale", IAnimationTrack::SCALE, {1.0f, 1.0f, 1.0f}, 1.0f, true},
        PlainAnimationCase{"Orientation", IAnimationTrack::ORIENTATION, {0.0f, 0.6f, 0.0f, 0.8f}, 1.0f, true},
        PlainAnimationCase{
            "WeightlessOrientation", IAnimationTrack::ORIENTATION, {0.0f, 0.6f, 0.0f, 0.8f}, 0.0f, false},
        PlainAnimationCase{"WeightlessTranslation", IAnimationTrack::TRANSLATION, {1.0f, 2.0f, 3.0f}, 0.0f, false}),
    [](const testing::TestParamInfo<PlainAnimationCase>& info) { return std::string(info.param.name); });

// A track that throws part way through a plain object's walk: the
// properties stored before it stand, and the kept shape and the world
// matrix flag follow them.
TEST(PlainAnimationThrow, PropertiesStoredBeforeATrackThatThrowsAreMarked) {
  qvtest::CapturedLog log;  // what the throwing walk reports
  for (const int32_t property : {IAnimationTrack::ORIENTATION, IAnimationTrack::SCALE}) {
    auto plain = qv::makeObject<TransformableImpl>();
    const std::vector<float> value = property == IAnimationTrack::ORIENTATION
                                         ? std::vector<float>{0.0f, 0.6f, 0.0f, 0.8f}
                                         : std::vector<float>{2.0f};
    plain->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain(value), property, qvtest::makeAnimator()), 0);
    // Sorted after the shape's properties; a chain never given a duration
    // cannot be sampled.
    auto unready = qv::makeObject<qv::KeyframeChainImpl>(1, 3, qv::IKeyframeChain::LINEAR);
    plain->addAnimationTrack(qvtest::makeTrack(unready, IAnimationTrack::TRANSLATION, qvtest::makeAnimator()), 0);
    ASSERT_TRUE(plain->hasNeutralShape());
    EXPECT_ANY_THROW(plain->animate(0));
    EXPECT_FALSE(neutralByGetters(*plain)) << property;
    EXPECT_FALSE(plain->hasNeutralShape()) << property;
    EXPECT_TRUE(worldMatrixDirty(*plain)) << property;
  }
}

// The stored orientation is each component divided by the length, the
// squared length summed as ((x x + y y) + z z) + w w, bit for bit, on every
// path that stores one; a quaternion of squared length 0.00001 or less
// gives no rotation.
TEST(Orientation, IsDividedByItsLengthBitForBitOnEveryPath) {
  std::mt19937 random(515);
  std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
  auto expected = [](const float q[4], float out[4]) {
    const float squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (squared > 0.00001f) {
      const float length = std::sqrt(squared);
      for (int i = 0; i < 4; ++i) out[i] = q[i] / length;
    } else {
      out[0] = out[1] = out[2] = 0.0f;
      out[3] = 1.0f;
    }
  };
  for (int round = 0; round < 2000; ++round) {
    float q[4];
    // Some tiny ones, around the threshold.
    const float scale = round % 10 == 0 ? 0.0016f : 1.0f;
    for (float& v : q) v = unit(random) * scale;
    float want[4];
    expected(q, want);
    auto set = qv::makeObject<TransformableImpl>();
    if (q[0] != 0.0f || q[1] != 0.0f || q[2] != 0.0f || q[3] != 0.0f) {
      set->setOrientationQuat(Quat4{q[0], q[1], q[2], q[3]});
    }
    auto updated = qv::makeObject<Watched>();
    updated->updateProperty(IAnimationTrack::ORIENTATION, q, 4);
    auto animated = qv::makeObject<TransformableImpl>();
    animated->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({q[0], q[1], q[2], q[3]}),
                                                  IAnimationTrack::ORIENTATION, qvtest::makeAnimator()),
                                0);
    animated->animate(0);
    const TransformableImpl* stored[] = {set.get(), updated.get(), animated.get()};
    for (const TransformableImpl* t : stored) {
      const Quat4& got = t->getOrientationQuat();
      const float gotLanes[4] = {got.x, got.y, got.z, got.w};
      for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(qvtest::sameFloat(gotLanes[i], want[i])) << "round " << round << " component " << i;
    }
  }
}

// ---- copy ------------------------------------------------------------------------

TEST(Copy, TakesTheComponentsAndMarksTheWorldMatrixDirty) {
  auto source = qv::makeObject<Watched>();
  source->setTranslation(1, 2, 3);
  source->setOrientation(30, 1, 0, 0);
  source->setScale(4, 5, 6);
  source->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({1, 1, 1}), IAnimationTrack::SCALE, qvtest::makeAnimator()), 0);
  auto copy = qv::makeObject<TransformableImpl>(source.get());
  MatrixBase a, b;
  source->getCompositeTransform(&a);
  copy->getCompositeTransform(&b);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.elements()[i], b.elements()[i]);
  EXPECT_EQ(copy->getAnimationTrack(0).get(), source->getAnimationTrack(0).get());
}

}  // namespace
