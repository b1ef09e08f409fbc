#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Transform.h"

namespace {

// The culling test written out plainly: a plane's side of the centre is
// the sum of its three 16.16 products (each truncated) and its distance;
// any side at most -radius culls.
bool referenceCulls(const int32_t planes[6][4], const int32_t centre[3], int64_t radius) {
  for (int32_t p = 0; p < 6; ++p) {
    int64_t side = planes[p][3];
    for (int32_t k = 0; k < 3; ++k) side += (static_cast<int64_t>(planes[p][k]) * centre[k]) >> 16;
    if (side <= -radius) return true;
  }
  return false;
}

int64_t referenceLeastSide(const int32_t planes[6][4], const int32_t centre[3]) {
  int64_t least = INT64_MAX;
  for (int32_t p = 0; p < 6; ++p) {
    int64_t side = planes[p][3];
    for (int32_t k = 0; k < 3; ++k) side += (static_cast<int64_t>(planes[p][k]) * centre[k]) >> 16;
    least = std::min(least, side);
  }
  return least;
}

// Six planes: the first is `first`, the other five lie far away, so only
// the first decides.
struct OnePlane {
  int32_t planes[6][4];
  explicit OnePlane(const int32_t (&first)[4]) {
    for (int32_t p = 0; p < 6; ++p) {
      for (int32_t k = 0; k < 4; ++k) planes[p][k] = 0;
      planes[p][3] = INT32_MAX;
    }
    std::copy(first, first + 4, planes[0]);
  }
};

struct ProofCase {
  const char* name;
  int32_t plane[4];
  int32_t at[3];
  int32_t moved[3];
  int64_t radius;
  bool proven;
  bool culledThere;
};

class KeptProof : public ::testing::TestWithParam<ProofCase> {};

TEST_P(KeptProof, ProvesOnlyWhatTheFullTestFinds) {
  const ProofCase& c = GetParam();
  const OnePlane planes(c.plane);
  int64_t least = 0;
  ASSERT_FALSE(m3g_RenderQueue::cullsSphere(planes.planes, c.at, c.radius, &least));
  EXPECT_EQ(least, referenceLeastSide(planes.planes, c.at));
  EXPECT_EQ(m3g_RenderQueue::provenInside(least, c.at, c.moved, c.radius), c.proven);
  int64_t ignored = 0;
  EXPECT_EQ(m3g_RenderQueue::cullsSphere(planes.planes, c.moved, c.radius, &ignored), c.culledThere);
  EXPECT_EQ(referenceCulls(planes.planes, c.moved, c.radius), c.culledThere);
}

// The plane x <= 10 (side 10 - x), a sphere of radius 1 at the origin:
// the least side is 10, and the sphere is culled from x = 11 on. The
// half plane 0.5 x >= 0 (side 0.5 x): each step of the centre along x
// moves the truncated product by at most one step.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptProof,
    ::testing::Values(
        ProofCase{"StillIsProven", {-0x10000, 0, 0, 10 << 16}, {0, 0, 0}, {0, 0, 0}, 1 << 16, true, false},
        ProofCase{"MoveShortOfTheCullIsProven",
                  {-0x10000, 0, 0, 10 << 16},
                  {0, 0, 0},
                  {(11 << 16) - 1, 0, 0},
                  1 << 16,
                  true,
                  false},
        ProofCase{
            "MoveToTheCullIsNotProven", {-0x10000, 0, 0, 10 << 16}, {0, 0, 0}, {11 << 16, 0, 0}, 1 << 16, false, true},
        ProofCase{"MovesAlongEveryAxisAddUp",
                  {-0x10000, 0, 0, 10 << 16},
                  {0, 0, 0},
                  {5 << 16, 3 << 16, -(3 << 16)},
                  1 << 16,
                  false,
                  false},
        ProofCase{"MoveAwayFromThePlaneCountsToo",
                  {-0x10000, 0, 0, 10 << 16},
                  {0, 0, 0},
                  {-(11 << 16), 0, 0},
                  1 << 16,
                  false,
                  false},
        ProofCase{"TruncatedProductOneStepInsideIsProven", {0x8000, 0, 0, 0}, {0, 0, 0}, {-1, 0, 0}, 2, true, false},
        ProofCase{"TruncatedProductOnTheCullIsNotProven", {0x8000, 0, 0, 0}, {0, 0, 0}, {-1, 0, 0}, 1, false, true},
        ProofCase{"CentresAtTheEndsOfTheRange",
                  {0x10000, 0, 0, 0},
                  {INT32_MAX, 0, 0},
                  {INT32_MIN, 0, 0},
                  INT32_MAX,
                  false,
                  true}),
    [](const ::testing::TestParamInfo<ProofCase>& info) { return std::string(info.param.name); });

struct NormalCase {
  const char* name;
  int32_t element;
  int32_t column;
  bool unit;
};

class UnitNormals : public ::testing::TestWithParam<NormalCase> {};

TEST_P(UnitNormals, AllowAProofOnlyWithinOne) {
  int32_t planes[6][4] = {};
  planes[3][GetParam().column] = GetParam().element;
  EXPECT_EQ(m3g_RenderQueue::unitNormals(planes), GetParam().unit);
}

INSTANTIATE_TEST_SUITE_P(Table, UnitNormals,
                         ::testing::Values(NormalCase{"One", 0x10000, 0, true},
                                           NormalCase{"MinusOne", -0x10000, 2, true},
                                           NormalCase{"PastOne", 0x10001, 1, false},
                                           NormalCase{"PastMinusOne", -0x10001, 2, false},
                                           NormalCase{"SaturatedNormal", INT32_MIN, 0, false},
                                           NormalCase{"FarDistance", INT32_MAX, 3, true}),
                         [](const ::testing::TestParamInfo<NormalCase>& info) { return std::string(info.param.name); });

// The planes of a random perspective camera turned and moved at random,
// as the drawing pass converts them.
void randomFrustum(std::mt19937& random, int32_t planes[6][4]) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  m3g_Transform projection;
  const float fovy = 20.0f + 100.0f * unit(random);
  const float aspect = 0.5f + 2.0f * unit(random);
  const float near = 0.05f + unit(random);
  const float far = near + 1.0f + 200.0f * unit(random);
  const float f = 1.0f / std::tan(fovy * 3.14159265f / 360.0f);
  const float rows[16] = {
      f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (near + far) / (near - far), 2 * near * far / (near - far), 0, 0, -1, 0};
  projection.set(rows);
  m3g_Transform view;
  view.postRotate(360.0f * unit(random), unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f);
  view.postTranslate(50.0f * (unit(random) - 0.5f), 50.0f * (unit(random) - 0.5f), 50.0f * (unit(random) - 0.5f));
  float converted[6][4];
  m3g_RenderQueue::computeFrustumPlanes(projection, view, converted);
  for (int32_t p = 0; p < 6; ++p)
    for (int32_t k = 0; k < 4; ++k) planes[p][k] = m3g_toFixedSaturated(converted[p][k]);
}

TEST(KeptProofAgainstTheFullTest, NeverProvesASphereThatTheFullTestCulls) {
  // Random cameras, spheres not culled where the proof is taken, then
  // moved by steps from one 16.16 unit to several hundred units and given
  // a new radius: wherever the proof holds, the full test must not cull,
  // and both outcomes must occur often.
  std::mt19937 random(1214);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int32_t proven = 0;
  int32_t unproven = 0;
  for (int32_t camera = 0; camera < 300; ++camera) {
    int32_t planes[6][4];
    randomFrustum(random, planes);
    if (!m3g_RenderQueue::unitNormals(planes)) continue;
    for (int32_t sphere = 0; sphere < 200; ++sphere) {
      int32_t at[3];
      for (int32_t& v : at) v = m3g_toFixedSaturated(60.0f * (unit(random) - 0.5f));
      const int64_t radius = m3g_toFixedSaturated(5.0f * unit(random));
      int64_t least = 0;
      const bool culled = m3g_RenderQueue::cullsSphere(planes, at, radius, &least);
      ASSERT_EQ(culled, referenceCulls(planes, at, radius));
      if (culled) continue;
      ASSERT_EQ(least, referenceLeastSide(planes, at));
      for (int32_t move = 0; move < 20; ++move) {
        const float reach = std::pow(2.0f, 24.0f * unit(random)) / 65536.0f;
        int32_t moved[3];
        for (int32_t k = 0; k < 3; ++k) {
          const float offset = reach * (2.0f * unit(random) - 1.0f);
          moved[k] = m3g_toFixedSaturated(static_cast<float>(at[k]) / 65536.0f + offset);
        }
        const int64_t newRadius = move % 3 == 0 ? radius : m3g_toFixedSaturated(5.0f * unit(random));
        if (m3g_RenderQueue::provenInside(least, at, moved, newRadius)) {
          ++proven;
          ASSERT_FALSE(referenceCulls(planes, moved, newRadius)) << camera << " " << sphere << " " << move;
        } else {
          ++unproven;
        }
      }
    }
  }
  EXPECT_GT(proven, 10000);
  EXPECT_GT(unproven, 10000);
}

struct FloatProofCase {
  const char* name;
  int32_t plane[4];
  float at[3];
  float moved[3];
  int64_t radius;
  bool proven;
};

class FloatProof : public ::testing::TestWithParam<FloatProofCase> {};

TEST_P(FloatProof, ProvesOnlyWhatTheFullTestFindsInside) {
  const FloatProofCase& c = GetParam();
  const OnePlane planes(c.plane);
  const int32_t at[3] = {m3g_toFixedSaturated(c.at[0]), m3g_toFixedSaturated(c.at[1]), m3g_toFixedSaturated(c.at[2])};
  int64_t least = 0;
  ASSERT_FALSE(m3g_RenderQueue::cullsSphere(planes.planes, at, c.radius, &least));
  const float slack = m3g_RenderQueue::slackOf(least, c.radius);
  EXPECT_EQ(m3g_RenderQueue::provenStill(c.at, c.moved, slack), c.proven);
  if (!c.proven) return;
  const int32_t moved[3] = {m3g_toFixedSaturated(c.moved[0]), m3g_toFixedSaturated(c.moved[1]),
                            m3g_toFixedSaturated(c.moved[2])};
  EXPECT_FALSE(referenceCulls(planes.planes, moved, c.radius));
}

// The plane x <= 10 (side 10 - x) and a sphere of radius 1 at the origin,
// culled from x = 11 on. The plane x >= 0 (side x) with a sphere of radius
// 2: the centre at -0.99 of a 16.16 step is 0, one hundredth of a step
// further it is -1 and the sphere is culled, though the float centre moved
// by far less than one step.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatProof,
    ::testing::Values(
        FloatProofCase{"StillIsProven", {-0x10000, 0, 0, 10 << 16}, {0, 0, 0}, {0, 0, 0}, 1 << 16, true},
        FloatProofCase{
            "MoveWellShortOfTheCullIsProven", {-0x10000, 0, 0, 10 << 16}, {0, 0, 0}, {10.9f, 0, 0}, 1 << 16, true},
        FloatProofCase{
            "MoveToTheCullIsNotProven", {-0x10000, 0, 0, 10 << 16}, {0, 0, 0}, {11.0f, 0, 0}, 1 << 16, false},
        FloatProofCase{
            "MovesAlongEveryAxisAddUp", {-0x10000, 0, 0, 10 << 16}, {0, 0, 0}, {5.0f, 3.0f, -3.0f}, 1 << 16, false},
        FloatProofCase{"MoveAcrossATruncationStepIsNotProven",
                       {0x10000, 0, 0, 0},
                       {-0.99f / 65536.0f, 0, 0},
                       {-1.0f / 65536.0f, 0, 0},
                       1,
                       false},
        FloatProofCase{"NoRoomLeftIsNeverProven", {0x10000, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 4, false},
        FloatProofCase{"NaNCentreIsNotProven", {-0x10000, 0, 0, 10 << 16}, {0, 0, 0}, {NAN, 0, 0}, 1 << 16, false},
        FloatProofCase{
            "InfiniteMoveIsNotProven", {-0x10000, 0, 0, 10 << 16}, {0, 0, 0}, {-INFINITY, 0, 0}, 1 << 16, false}),
    [](const ::testing::TestParamInfo<FloatProofCase>& info) { return std::string(info.param.name); });

TEST(FloatProofAgainstTheFullTest, NeverProvesASphereThatTheFullTestCulls) {
  // Random cameras, float centres not culled where the proof is taken,
  // then moved in random directions by close to the slack the proof
  // leaves, from a little short of it to a little past it, and by small
  // steps near 16.16 steps: wherever the float proof holds, the full test
  // of the moved centre must not cull, and both outcomes must occur often.
  std::mt19937 random(2012);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int32_t proven = 0;
  int32_t unproven = 0;
  for (int32_t camera = 0; camera < 300; ++camera) {
    int32_t planes[6][4];
    randomFrustum(random, planes);
    if (!m3g_RenderQueue::unitNormals(planes)) continue;
    for (int32_t sphere = 0; sphere < 100; ++sphere) {
      float at[3];
      for (float& v : at) v = 60.0f * (unit(random) - 0.5f);
      const int32_t fixedAt[3] = {m3g_toFixedSaturated(at[0]), m3g_toFixedSaturated(at[1]),
                                  m3g_toFixedSaturated(at[2])};
      // Radii from one 16.16 step up, so that some spheres have no room.
      const int64_t radius = 1 + m3g_toFixedSaturated(std::pow(2.0f, 20.0f * unit(random)) / 65536.0f);
      int64_t least = 0;
      if (m3g_RenderQueue::cullsSphere(planes, fixedAt, radius, &least)) continue;
      const float slack = m3g_RenderQueue::slackOf(least, radius);
      for (int32_t move = 0; move < 20; ++move) {
        float direction[3];
        for (float& d : direction) d = 2.0f * unit(random) - 1.0f;
        const float length = std::fabs(direction[0]) + std::fabs(direction[1]) + std::fabs(direction[2]);
        const float reach = move % 2 == 0 ? slack * (0.999f + 0.002f * unit(random)) : 4.0f * unit(random) / 65536.0f;
        float moved[3];
        for (int32_t k = 0; k < 3; ++k) moved[k] = at[k] + direction[k] / length * reach;
        if (m3g_RenderQueue::provenStill(at, moved, slack)) {
          ++proven;
          const int32_t fixedMoved[3] = {m3g_toFixedSaturated(moved[0]), m3g_toFixedSaturated(moved[1]),
                                         m3g_toFixedSaturated(moved[2])};
          ASSERT_FALSE(referenceCulls(planes, fixedMoved, radius)) << camera << " " << sphere << " " << move;
        } else {
          ++unproven;
        }
      }
    }
  }
  EXPECT_GT(proven, 10000);
  EXPECT_GT(unproven, 10000);
}

}  // namespace
