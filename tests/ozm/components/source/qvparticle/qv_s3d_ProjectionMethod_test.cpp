// Toe-in and off-axis eye cameras: eye positions on the camera's world
// right axis, the convergence turn, the sheared projection, and cameras
// whose focal distance cannot be used.
#include "qv_s3d_ProjectionMethod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qv_CapturedLog.h"

namespace {

using boost::intrusive_ptr;
using qv::CameraImpl;
using qv::makeObject;
using qv::s3d::OffAxisProjectionMethod;
using qv::s3d::ToeInProjectionMethod;
using qvtest::CapturedLog;
using qvtest::occurrences;

// The eye settings of a test camera. The focal distance takes effect only with focalUsed set:
// {0.1, 10, true} shears the off-axis projection, while {0.1, 0, false} only moves the eyes apart.
struct Stereo {
  float separation;
  float focal;
  bool focalUsed;
};

// The fixed perspective gives the matrix the off-axis tests count on: 90 degrees make the y scale
// 1 / tan(45) = 1, and the 16:9 aspect makes the x scale 9 / 16 = 0.5625.
intrusive_ptr<CameraImpl> stereoCamera(Stereo s, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
  auto camera = makeObject<CameraImpl>();
  camera->setPerspective(90.0f, 16.0f / 9.0f, 1.0f, 100.0f);
  camera->setTranslation(x, y, z);
  camera->setEyeSeparation(s.separation);
  camera->setFocalDistance(s.focal);
  camera->setFocalDistanceUsed(s.focalUsed);
  return camera;
}

// Returns a copy, so a left eye position stays valid for comparison after setRight() has moved the
// same camera.
qv::Vector4 translationOf(const CameraImpl& camera) {
  qv::Vector4 p{0, 0, 0, 1};
  camera.getTranslation(&p.x, &p.y, &p.z);
  return p;
}

// The camera's viewing direction (its -z axis) in its parent's space.
qv::Vector4 forwardOf(const CameraImpl& camera) {
  qv::MatrixBase m;
  camera.getCompositeTransform(&m);
  qv::Vector4 v{0, 0, -1, 0};
  m.transform(v);
  return v;
}

// The matrix is stored column by column: row 0, column 2, where the shear sits, is index 8, and
// row 2, column 3 is index 14.
float element(const CameraImpl& camera, int row, int column) { return camera.getProjectionMatrix()[column * 4 + row]; }

// ---- off-axis ---------------------------------------------------------------------------------

TEST(OffAxis, ShearsEachEyeByHalfTheSeparationOverTheFocalDistance) {
  // Separation 0.1 and focal distance 10 give a shear of (0.1 / 2) / 10 = 0.005, positive for the
  // left eye and negative for the right.
  auto camera = stereoCamera({0.1f, 10.0f, true}, 1.0f, 2.0f, 3.0f);
  OffAxisProjectionMethod method;
  method.setCamera(camera);
  method.beginFrame();

  method.setLeft();
  EXPECT_EQ(camera->getProjectionType(), qv::ICamera::GENERIC);
  EXPECT_NEAR(element(*camera, 0, 2), 0.005f, 1e-6f);
  EXPECT_NEAR(element(*camera, 0, 0), 0.5625f, 1e-6f);
  EXPECT_NEAR(element(*camera, 1, 1), 1.0f, 1e-6f);
  // With near 1 and far 100 the depth terms are -(100 + 1) / (100 - 1) and -2 * 100 * 1 / (100 -
  // 1), the same as without the shear.
  EXPECT_NEAR(element(*camera, 2, 2), -101.0f / 99.0f, 1e-6f);
  EXPECT_NEAR(element(*camera, 2, 3), -200.0f / 99.0f, 1e-6f);
  EXPECT_EQ(element(*camera, 3, 2), -1.0f);
  EXPECT_EQ(element(*camera, 3, 3), 0.0f);
  EXPECT_EQ(element(*camera, 1, 2), 0.0f);
  qv::Vector4 p = translationOf(*camera);
  EXPECT_NEAR(p.x, 0.95f, 1e-6f);
  EXPECT_FLOAT_EQ(p.y, 2.0f);
  EXPECT_FLOAT_EQ(p.z, 3.0f);

  // Called straight after setLeft() with nothing put back between them. The eye must start from
  // the camera as it was at beginFrame(): 1 + 0.05 = 1.05, where a shift from the left eye's place
  // would give 1.0.
  method.setRight();
  EXPECT_NEAR(element(*camera, 0, 2), -0.005f, 1e-6f);
  EXPECT_NEAR(element(*camera, 0, 0), 0.5625f, 1e-6f);
  p = translationOf(*camera);
  EXPECT_NEAR(p.x, 1.05f, 1e-6f);
}

TEST(OffAxis, StrengthFactorScalesTheSeparation) {
  auto camera = stereoCamera({0.1f, 10.0f, true});
  OffAxisProjectionMethod method;
  method.setCamera(camera);
  // The factor doubles the separation to 0.2 before both uses of it: the shift becomes 0.1 and the
  // shear 0.1 / 10 = 0.01.
  method.setStrengthFactor(2.0f);
  method.beginFrame();
  method.setLeft();
  EXPECT_NEAR(element(*camera, 0, 2), 0.01f, 1e-6f);
  EXPECT_NEAR(translationOf(*camera).x, -0.1f, 1e-6f);
}

// Separation 0 or strength 0: both eyes are the camera.
class OffAxisWithoutSeparation : public testing::TestWithParam<std::pair<float, float>> {};

// The pair holds the separation first and the strength second. The checks are exact, since an
// offset of zero leaves nothing to round.
TEST_P(OffAxisWithoutSeparation, BothEyesEqualTheCamera) {
  auto camera = stereoCamera({GetParam().first, 10.0f, true}, 4.0f, 5.0f, 6.0f);
  OffAxisProjectionMethod method;
  method.setCamera(camera);
  method.setStrengthFactor(GetParam().second);
  method.beginFrame();
  for (int eye = 0; eye < 2; ++eye) {
    eye == 0 ? method.setLeft() : method.setRight();
    EXPECT_EQ(element(*camera, 0, 2), 0.0f);
    const qv::Vector4 p = translationOf(*camera);
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 5.0f);
    EXPECT_EQ(p.z, 6.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(ZeroSeparationOrStrength, OffAxisWithoutSeparation,
                         testing::Values(std::make_pair(0.0f, 1.0f), std::make_pair(0.13f, 0.0f)));

TEST(OffAxis, EyesLieOnTheCamerasWorldRightAxis) {
  // Turned a quarter about y, the camera's right axis is world -z.
  auto camera = stereoCamera({0.2f, 10.0f, true});
  // Turning (1, 0, 0) by 90 degrees about y gives (0, 0, -1). The left eye goes half of 0.2 the
  // other way, so it lands at z = +0.1.
  camera->setOrientation(90.0f, 0.0f, 1.0f, 0.0f);
  OffAxisProjectionMethod method;
  method.setCamera(camera);
  method.beginFrame();
  method.setLeft();
  qv::Vector4 p = translationOf(*camera);
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.z, 0.1f, 1e-6f);
  method.setRight();
  p = translationOf(*camera);
  EXPECT_NEAR(p.z, -0.1f, 1e-6f);
}

// A focal distance that is not a positive finite number leaves the
// projection alone: the eyes are only shifted, and it is logged once.
class OffAxisUnusableFocal : public testing::TestWithParam<float> {};

TEST_P(OffAxisUnusableFocal, ShiftsEyesOnlyAndLogsOnce) {
  CapturedLog log;
  auto camera = stereoCamera({0.1f, GetParam(), true});
  float before[16];
  // Copied out, so that every later frame is compared with the matrix from before the first one.
  std::copy(camera->getProjectionMatrix(), camera->getProjectionMatrix() + 16, before);
  OffAxisProjectionMethod method;
  method.setCamera(camera);
  // beginFrame() meets the unusable distance in each of the three frames, yet the log may name it
  // only once.
  for (int frame = 0; frame < 3; ++frame) {
    method.beginFrame();
    method.setLeft();
    EXPECT_NEAR(translationOf(*camera).x, -0.05f, 1e-6f);
    method.setRight();
    EXPECT_NEAR(translationOf(*camera).x, 0.05f, 1e-6f);
    EXPECT_EQ(camera->getProjectionType(), qv::ICamera::PERSPECTIVE);
    for (int i = 0; i < 16; ++i) {
      EXPECT_TRUE(std::isfinite(camera->getProjectionMatrix()[i])) << i;
      EXPECT_EQ(camera->getProjectionMatrix()[i], before[i]) << i;
    }
    // The setup puts the translation back after each frame.
    camera->setTranslation(0.0f, 0.0f, 0.0f);
    method.endFrame();
  }
  log.flush();
  EXPECT_EQ(occurrences(log.text, "focal distance"), 1) << log.text;
}

// Each value breaks the shear in its own way: zero divides by zero, a negative one would swap the
// eyes' shear, NaN fails every comparison, and infinity passes a plain "greater than zero" test.
INSTANTIATE_TEST_SUITE_P(ZeroNegativeNanInfinite, OffAxisUnusableFocal,
                         testing::Values(0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity()));

// The distance is 0 here too, but with the flag off it is not wanted, so there is nothing to
// report.
TEST(OffAxis, FocalFlagOffKeepsTheProjectionAndLogsNothing) {
  CapturedLog log;
  auto camera = stereoCamera({0.1f, 0.0f, false});
  OffAxisProjectionMethod method;
  method.setCamera(camera);
  method.beginFrame();
  method.setLeft();
  EXPECT_EQ(camera->getProjectionType(), qv::ICamera::PERSPECTIVE);
  EXPECT_NEAR(translationOf(*camera).x, -0.05f, 1e-6f);
  log.flush();
  EXPECT_EQ(log.text, "");
}

// ---- toe-in -----------------------------------------------------------------------------------

TEST(ToeIn, EyesTurnInwardsSoTheirLinesOfSightCrossAtTheFocalDistance) {
  auto camera = stereoCamera({0.13f, 1.0f, true});
  ToeInProjectionMethod method;
  method.setCamera(camera);
  method.beginFrame();
  // Half the separation over the focal distance is the tangent of each eye's turn: atan(0.065 / 1)
  // is about 0.0649 radians, or 3.72 degrees.
  const float theta = std::atan2(0.065f, 1.0f);
  EXPECT_NEAR(theta * 180.0f / float(M_PI), 3.72f, 0.01f);

  method.setLeft();
  const qv::Vector4 leftAt = translationOf(*camera);
  const qv::Vector4 leftLook = forwardOf(*camera);
  EXPECT_NEAR(leftAt.x, -0.065f, 1e-6f);
  // The left eye looks to the right by theta, about the up axis.
  EXPECT_NEAR(leftLook.x, std::sin(theta), 1e-5f);
  EXPECT_NEAR(leftLook.y, 0.0f, 1e-6f);
  EXPECT_NEAR(leftLook.z, -std::cos(theta), 1e-5f);

  method.setRight();
  const qv::Vector4 rightAt = translationOf(*camera);
  const qv::Vector4 rightLook = forwardOf(*camera);
  EXPECT_NEAR(rightAt.x, 0.065f, 1e-6f);
  EXPECT_NEAR(rightLook.x, -std::sin(theta), 1e-5f);

  // Where the left line of sight reaches x = 0: at the focal distance.
  const float t = -leftAt.x / leftLook.x;
  // Solving -0.065 + t * sin(theta) = 0 gives t = 0.065 / sin(theta), and so z = -0.065 /
  // tan(theta) = -1, one focal distance ahead.
  EXPECT_NEAR(leftAt.z + t * leftLook.z, -1.0f, 1e-4f);
  // The projection is not touched.
  EXPECT_EQ(camera->getProjectionType(), qv::ICamera::PERSPECTIVE);
}

TEST(ToeIn, TurnsAboutTheWorldUpAxisAfterTheCamerasOwnOrientation) {
  // Pitched down by 30 degrees about x, the camera's up axis is tilted; the
  // eyes turn about it, so the turn keeps the pitch of the line of sight.
  auto camera = stereoCamera({0.13f, 1.0f, true});
  camera->setOrientation(-30.0f, 1.0f, 0.0f, 0.0f);
  const qv::Vector4 look = forwardOf(*camera);
  ToeInProjectionMethod method;
  method.setCamera(camera);
  method.beginFrame();
  method.setLeft();
  const qv::Vector4 left = forwardOf(*camera);
  const float cosine = left.x * look.x + left.y * look.y + left.z * look.z;
  // Both directions have unit length, so their dot product is the cosine of the turn. Rounding can
  // lift it just above 1, where acos would return NaN.
  EXPECT_NEAR(std::acos(std::min(1.0f, cosine)), std::atan2(0.065f, 1.0f), 1e-4f);
  EXPECT_GT(left.x, 0.0f);
  // The pitched line of sight has y = -0.5, and the turn about the tilted up axis scales it to
  // -0.5 * 0.9979 = -0.4989. A turn about the world's y axis would leave -0.5, which is outside
  // the tolerance.
  EXPECT_NEAR(left.y, look.y * std::cos(std::atan2(0.065f, 1.0f)), 1e-4f);
}

class ToeInWithoutConvergence : public testing::TestWithParam<Stereo> {};

TEST_P(ToeInWithoutConvergence, EyesAreOnlyShiftedAndKeepTheOrientation) {
  auto camera = stereoCamera(GetParam());
  camera->setOrientation(20.0f, 0.0f, 1.0f, 0.0f);
  const qv::Quat4 saved = camera->getOrientationQuat();
  ToeInProjectionMethod method;
  method.setCamera(camera);
  method.beginFrame();
  // The eye poses can be read right after beginFrame(), without applying either eye to the camera.
  for (const qv::Quat4& q : {method.getLeftOrientation(), method.getRightOrientation()}) {
    EXPECT_FLOAT_EQ(q.x, saved.x);
    EXPECT_FLOAT_EQ(q.y, saved.y);
    EXPECT_FLOAT_EQ(q.z, saved.z);
    EXPECT_FLOAT_EQ(q.w, saved.w);
  }
  const float half = GetParam().separation / 2.0f;
  const qv::Vector4 left = method.getLeftPosition();
  // The camera is turned 20 degrees about y, so the shift along its right axis has an x and a z
  // part. Only their combined length equals half the separation.
  EXPECT_NEAR(std::hypot(left.x, left.z), half, 1e-6f);
}

// Four ways to have no convergence: the flag off, a distance of zero, a distance of NaN, and eyes
// without separation, whose angle is atan(0) = 0.
INSTANTIATE_TEST_SUITE_P(FlagOffOrFocalUnusable, ToeInWithoutConvergence,
                         testing::Values(Stereo{0.13f, 1.0f, false}, Stereo{0.13f, 0.0f, true},
                                         Stereo{0.13f, std::numeric_limits<float>::quiet_NaN(), true},
                                         Stereo{0.0f, 1.0f, true}));

TEST(ToeIn, EndFrameRestoresTheOrientation) {
  auto camera = stereoCamera({0.5f, 2.0f, true});
  camera->setOrientation(45.0f, 1.0f, 1.0f, 0.0f);
  const qv::Quat4 saved = camera->getOrientationQuat();
  ToeInProjectionMethod method;
  method.setCamera(camera);
  method.beginFrame();
  // Both eyes are applied before endFrame(), so it has to return to the orientation from before
  // the first turn and not merely undo the last one.
  method.setLeft();
  method.setRight();
  method.endFrame();
  const qv::Quat4& q = camera->getOrientationQuat();
  EXPECT_FLOAT_EQ(q.x, saved.x);
  EXPECT_FLOAT_EQ(q.y, saved.y);
  EXPECT_FLOAT_EQ(q.z, saved.z);
  EXPECT_FLOAT_EQ(q.w, saved.w);
}

}  // namespace
