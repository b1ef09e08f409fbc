/*
 * Checks how a camera turns its parameters into a projection matrix and keeps the two in step. A
 * setter selects one of the projection types and rebuilds the matrix, which the tests read by
 * element or through getProjection. Animated values come in by updateProperty, follow looser
 * limits than the setters and rebuild the matrix according to the current type. The expected
 * numbers are worked out from the projection formulas for small, round parameters.
 */
#include "qv_Camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qv_SceneTestSupport.h"

namespace {

using qv::CameraImpl;
using qv::ICamera;
using qv::MatrixBase;
using qvtest::make;

// The array is stored column by column, so the x translation (row 0, column 3) is at index 12.
float element(const CameraImpl& camera, int row, int column) { return camera.getProjectionMatrix()[column * 4 + row]; }

// ---- set-up checks ---------------------------------------------------------------------------

struct PerspectiveCase {
  float fovy, aspect, fNear, fFar;
  bool accepted;
};

class PerspectiveArguments : public testing::TestWithParam<PerspectiveCase> {};

TEST_P(PerspectiveArguments, AreCheckedUnlessTheCheckIsSkipped) {
  const PerspectiveCase& c = GetParam();
  auto camera = make<CameraImpl>();
  if (c.accepted) {
    camera->setPerspective(c.fovy, c.aspect, c.fNear, c.fFar);
    EXPECT_EQ(camera->getProjectionType(), ICamera::PERSPECTIVE);
  } else {
    EXPECT_QV_THROW(camera->setPerspective(c.fovy, c.aspect, c.fNear, c.fFar), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "fovy >= 180.0f");
    // A refused call leaves the type of a new camera as it was. The same values then pass with the
    // last argument set, which turns the check off.
    EXPECT_EQ(camera->getProjectionType(), ICamera::GENERIC);
    camera->setPerspective(c.fovy, c.aspect, c.fNear, c.fFar, true);
    EXPECT_EQ(camera->getProjectionType(), ICamera::PERSPECTIVE);
  }
}

// Each refused row breaks one rule: a field of view of 180 or 0, an aspect ratio of 0, a near
// distance of 0, a negative far distance. 179.9 is still accepted, so the upper bound itself is
// excluded.
INSTANTIATE_TEST_SUITE_P(Values, PerspectiveArguments,
                         testing::Values(PerspectiveCase{180, 1, 1, 10, false}, PerspectiveCase{179.9f, 1, 1, 10, true},
                                         PerspectiveCase{0, 1, 1, 10, false}, PerspectiveCase{60, 0, 1, 10, false},
                                         PerspectiveCase{60, 1, 0, 10, false}, PerspectiveCase{60, 1, 1, -1, false}));

TEST(Projection, NewCameraIsGenericIdentity) {
  auto camera = make<CameraImpl>();
  MatrixBase m;
  EXPECT_EQ(camera->getProjection(&m), ICamera::GENERIC);
  // The matrix holds identity values without being marked as identity, so a test for an identity
  // projection has to compare the elements.
  EXPECT_FALSE(m.isIdentityFlag());
  EXPECT_TRUE(MatrixBase::isIdentity(m.elements()));
}

TEST(Projection, PerspectiveMatrixFollowsTheFieldOfView) {
  auto camera = make<CameraImpl>();
  // With tan(45 degrees) = 1 the y scale is 1 and the x scale 1 / 2. The depth terms are -(3 + 1)
  // / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3.
  camera->setPerspective(90, 2, 1, 3);
  EXPECT_NEAR(element(*camera, 0, 0), 0.5f, 1e-5f);
  EXPECT_NEAR(element(*camera, 1, 1), 1.0f, 1e-5f);
  EXPECT_NEAR(element(*camera, 2, 2), -2.0f, 1e-5f);
  EXPECT_NEAR(element(*camera, 2, 3), -3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(element(*camera, 3, 2), -1.0f);
  EXPECT_FLOAT_EQ(element(*camera, 3, 3), 0.0f);
}

TEST(Projection, EqualNearAndFarKeepTheMatrixAndMakeTheProjectionFail) {
  auto camera = make<CameraImpl>();
  camera->setPerspective(90, 1, 1, 3);
  float before = element(*camera, 2, 2);
  // Equal distances would divide by zero in the depth terms. The setter accepts them and changes
  // the type but keeps the previous matrix; the error comes only when the projection is asked for.
  camera->setPerspective(60, 1, 1, 1);
  EXPECT_EQ(camera->getProjectionType(), ICamera::PERSPECTIVE);
  EXPECT_FLOAT_EQ(element(*camera, 2, 2), before);
  EXPECT_QV_THROW(camera->getProjection(static_cast<MatrixBase*>(nullptr)), KW_OZM_EXCEPTION_ARITHMETIC,
                  "getNear() == getFar()");
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  camera->setGeneric(identity);
  // setGeneric leaves the stored near and far distances alone, so they are still equal and
  // getProjection goes on failing.
  EXPECT_FLOAT_EQ(camera->getNear(), 1.0f);
  EXPECT_QV_THROW(camera->getProjection(static_cast<MatrixBase*>(nullptr)), KW_OZM_EXCEPTION_ARITHMETIC, nullptr);
}

TEST(Projection, ScreenMapsTheRectangleToClipSpace) {
  auto camera = make<CameraImpl>();
  // The rectangle's origin goes to (-1, -1) and its far corner to (1, 1), with y not flipped: x =
  // 640 gives 2 * 640 / 1280 - 1 = 0.
  camera->setScreen(0, 0, 1280, 720);
  MatrixBase m;
  EXPECT_EQ(camera->getProjection(&m), ICamera::SCREEN);
  qvtest::expectPoint(m, 0, 0, 0, -1, -1, 0);
  qvtest::expectPoint(m, 1280, 720, 0, 1, 1, 0);
  qvtest::expectPoint(m, 640, 360, 0, 0, 0, 0);
  EXPECT_QV_THROW(camera->setScreen(0, 0, 0, 720), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "width <= 0.0f || height <= 0.0f");
}

TEST(Projection, ParallelMatrixAndItsCheck) {
  auto camera = make<CameraImpl>();
  // For a parallel projection the first argument is the height of the view, not an angle: the y
  // scale is 2 / 4 = 0.5, the x scale 2 / (4 * 2) = 0.25 and the depth scale -2 / (1 - (-1)) = -1.
  // A negative near distance is allowed here.
  camera->setParallel(4, 2, -1, 1);
  EXPECT_NEAR(element(*camera, 0, 0), 0.25f, 1e-6f);
  EXPECT_NEAR(element(*camera, 1, 1), 0.5f, 1e-6f);
  EXPECT_NEAR(element(*camera, 2, 2), -1.0f, 1e-6f);
  EXPECT_QV_THROW(camera->setParallel(0, 1, 1, 2), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "!skipCheck && (fovy <= 0.0f || aspectRatio <= 0.0f)");
}

TEST(Projection, GenericFromAMatrixObject) {
  auto camera = make<CameraImpl>();
  EXPECT_QV_THROW(camera->setGeneric(boost::intrusive_ptr<qv::MatrixImpl>()), KW_OZM_EXCEPTION_NULL_POINTER,
                  "0 == transform");
  auto matrix = make<qv::MatrixImpl>();
  matrix->postTranslate(1, 2, 3);
  camera->setGeneric(matrix);
  EXPECT_FLOAT_EQ(element(*camera, 0, 3), 1.0f);
  // A fresh matrix object must overwrite the translation set before, so both an off-diagonal and a
  // diagonal element are read.
  auto identity = make<qv::MatrixImpl>();
  camera->setGeneric(identity);
  EXPECT_FLOAT_EQ(element(*camera, 0, 3), 0.0f);
  EXPECT_FLOAT_EQ(element(*camera, 0, 0), 1.0f);
}

TEST(Projection, ParameterBufferIsCheckedAndLeftAloneForGeneric) {
  auto camera = make<CameraImpl>();
  m3g_MemBuffer<float> small(3);
  EXPECT_QV_THROW(camera->getProjection(small), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "params.length() < 4");
  m3g_MemBuffer<float> params(4);
  // The value 9 marks the buffer: a generic projection has no parameters to report, so its entries
  // must still be 9 afterwards. For a perspective they become field of view, aspect ratio, near
  // and far.
  for (int i = 0; i < 4; ++i) params[i] = 9;
  EXPECT_EQ(camera->getProjection(params), ICamera::GENERIC);
  EXPECT_FLOAT_EQ(params[0], 9);
  camera->setPerspective(60, 1.5f, 2, 20);
  camera->getProjection(params);
  EXPECT_FLOAT_EQ(params[0], 60);
  EXPECT_FLOAT_EQ(params[1], 1.5f);
  EXPECT_FLOAT_EQ(params[3], 20);
}

// ---- animation -------------------------------------------------------------------------------

struct FovCase {
  float animated;
  float stored;
};

class AnimatedFieldOfView : public testing::TestWithParam<FovCase> {};

// The clamp ends on the limits themselves: 200 is stored as 180 and -5 as 0, values that
// setPerspective refuses when its check is on. The result of 1 says that the camera took the
// property.
TEST_P(AnimatedFieldOfView, IsClampedToTheOpenRangeOfAPerspective) {
  auto camera = make<CameraImpl>();
  camera->setPerspective(60, 1, 1, 10);
  float value = GetParam().animated;
  EXPECT_EQ(camera->updateProperty(qv::IAnimationTrack::FIELD_OF_VIEW, &value, 1), 1);
  float fovy, aspect, n, f;
  camera->getPerspective(fovy, aspect, n, f);
  EXPECT_FLOAT_EQ(fovy, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Values, AnimatedFieldOfView,
                         testing::Values(FovCase{200, 180}, FovCase{-5, 0}, FovCase{45, 45}));

TEST(Animation, PerspectiveDistancesAreNotNegativeAndRebuildTheMatrix) {
  auto camera = make<CameraImpl>();
  camera->setPerspective(90, 1, 1, 10);
  float value = 3;
  camera->updateProperty(qv::IAnimationTrack::FAR_DISTANCE, &value, 1);
  // Far moves from 10 to 3 while near stays 1, so the depth term becomes -(3 + 1) / (3 - 1) = -2.
  // Near is then limited at 0, so -2 is stored as 0.
  EXPECT_NEAR(element(*camera, 2, 2), -2.0f, 1e-5f);
  value = -2;
  camera->updateProperty(qv::IAnimationTrack::NEAR_DISTANCE, &value, 1);
  EXPECT_FLOAT_EQ(camera->getNear(), 0.0f);
}

TEST(Animation, ParallelNearIsStoredAsGivenAndTheMatrixRecomputed) {
  auto camera = make<CameraImpl>();
  camera->setParallel(2, 1, 0, 2);
  float value = -2;
  // Unlike in a perspective, a negative near distance is not limited. The depth range grows from 2
  // to 2 - (-2) = 4, and the depth scale becomes -2 / 4 = -0.5.
  camera->updateProperty(qv::IAnimationTrack::NEAR_DISTANCE, &value, 1);
  EXPECT_FLOAT_EQ(camera->getNear(), -2.0f);
  EXPECT_EQ(camera->getProjectionType(), ICamera::PARALLEL);
  EXPECT_NEAR(element(*camera, 2, 2), -0.5f, 1e-6f);
}

// A screen projection has no field of view, so an animated one must neither change the type nor
// bring an infinity or NaN into the matrix.
TEST(Animation, ScreenCameraStaysAScreenWithAFiniteMatrix) {
  auto camera = make<CameraImpl>();
  camera->setScreen(0, 0, 100, 100);
  float value = 60;
  camera->updateProperty(qv::IAnimationTrack::FIELD_OF_VIEW, &value, 1);
  EXPECT_EQ(camera->getProjectionType(), ICamera::SCREEN);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(camera->getProjectionMatrix()[i]));
}

TEST(Animation, GenericCameraHandsCameraPropertiesToTheNode) {
  auto camera = make<CameraImpl>();
  float value = 30;
  // 0 means that the property was not used: a generic matrix has no field of view to rebuild it
  // from, so it stays the identity.
  EXPECT_EQ(camera->updateProperty(qv::IAnimationTrack::FIELD_OF_VIEW, &value, 1), 0);
  EXPECT_TRUE(MatrixBase::isIdentity(camera->getProjectionMatrix()));
}

TEST(Animation, CameraTakesTheThreeDistanceTracks) {
  auto camera = make<CameraImpl>();
  // ALPHA is accepted beside the camera's own three properties, while COLOR is refused, although
  // its chain has the three components a colour needs.
  for (int32_t property : {qv::IAnimationTrack::FIELD_OF_VIEW, qv::IAnimationTrack::NEAR_DISTANCE,
                           qv::IAnimationTrack::FAR_DISTANCE, qv::IAnimationTrack::ALPHA}) {
    auto track = make<qv::AnimationTrackImpl>(qvtest::constantChain({1}), property);
    EXPECT_TRUE(camera->isCompatible(track.get())) << property;
  }
  auto color = make<qv::AnimationTrackImpl>(qvtest::constantChain({1, 1, 1}), qv::IAnimationTrack::COLOR);
  EXPECT_FALSE(camera->isCompatible(color.get()));
}

TEST(Duplicate, CopiesTheProjectionAndTheStereoFields) {
  auto camera = make<CameraImpl>();
  camera->setPerspective(70, 1.5f, 0.5f, 50);
  camera->setEyeSeparation(0.06f);
  camera->setFocalDistance(3);
  camera->setFocalDistanceUsed(true);
  auto copy = boost::static_pointer_cast<CameraImpl>(camera->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getProjectionType(), ICamera::PERSPECTIVE);
  // Compares the matrix as well as the type, since a copy with the right type could still carry
  // the identity matrix of a new camera.
  EXPECT_FLOAT_EQ(element(*copy, 0, 0), element(*camera, 0, 0));
  EXPECT_FLOAT_EQ(copy->getEyeSeparation(), 0.06f);
  EXPECT_FLOAT_EQ(copy->getFocalDistance(), 3);
  EXPECT_TRUE(copy->isFocalDistanceUsed());
}

}  // namespace
