/*
 * Checks how a camera turns its parameters into a projection matrix and how it hands both back.
 * The setters fill a 16.16 matrix in column order, while `getProjection` writes the same matrix
 * into a row-major float transform, so the tests read one element under two indices. The
 * projection type selects whether `getProjectionParams` reports the stored parameters or leaves
 * the caller's array alone. Further tests change the parameters through animation and copy the
 * camera by duplication, then compare the result with a matrix built by the plain setters.
 */
#include "M3gTest.h"

#include <cmath>

#include "m3g/m3g_Camera.h"

namespace {

class CameraTest : public FrameworkTest {};

TEST_F(CameraTest, NewCameraIsGenericIdentity) {
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  m3g_Transform t;
  // A translated transform goes in, so an identity coming out proves that the call overwrites it.
  t.postTranslate(1, 0, 0);
  EXPECT_EQ(camera->getProjection(&t), m3g_Camera::GENERIC);
  EXPECT_TRUE(t.isIdentity());
  // The -7 values are markers: a generic camera has no parameters to report and must leave the
  // array untouched.
  float params[4] = {-7, -7, -7, -7};
  EXPECT_EQ(camera->getProjectionParams(params), m3g_Camera::GENERIC);
  EXPECT_EQ(params[0], -7.0f);
  EXPECT_EQ(camera->getClassBits(), 514);
}

TEST_F(CameraTest, PerspectiveMatrix) {
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60, 16.0f / 9.0f, 1, 100);
  const int32_t* p = camera->projection;
  // Element 11 is column 2, row 3: -1 in 16.16, which makes w equal to -z. Element 15 is 0, so no
  // constant is added to w.
  EXPECT_EQ(p[11], -65536);
  EXPECT_EQ(p[15], 0);
  const float f = std::tan(30.0f * 3.14159265f / 180.0f);
  EXPECT_NEAR(p[5] / 65536.0f, 1.0f / f, 1e-3f);
  EXPECT_NEAR(p[0] / 65536.0f, 1.0f / (16.0f / 9.0f * f), 1e-3f);
  // Depth terms for near 1 and far 100: (1 + 100) / (1 - 100) and 2 * 1 * 100 / (1 - 100). At z =
  // -1 they give 101/99 - 200/99 = -1, the near end of the depth range.
  EXPECT_NEAR(p[10] / 65536.0f, -101.0f / 99.0f, 1e-4f);
  EXPECT_NEAR(p[14] / 65536.0f, -200.0f / 99.0f, 1e-4f);
  float params[4];
  EXPECT_EQ(camera->getProjectionParams(params), m3g_Camera::PERSPECTIVE);
  EXPECT_EQ(params[0], 60.0f);
  EXPECT_EQ(params[3], 100.0f);
  // The row-major view of the same matrix.
  m3g_Transform t;
  camera->getProjection(&t);
  // Row 3, column 2 of the row-major copy is the element found at index 11 above. The identity
  // flag has to drop with it, or the transform would claim to be something its elements are not.
  EXPECT_EQ(t.m[14], -1.0f);
  EXPECT_EQ(t.identity, 0);
}

// The parallel projection maps depth -near..-far onto -1..1 as glOrtho
// does, so near -1 and far 1 flip Z: the one element that keeps
// setParallel(2, 1, -1, 1) from being the identity.
TEST_F(CameraTest, ParallelMatrix) {
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setParallel(2, 1, -1, 1);
  const int32_t* p = camera->projection;
  for (int i = 0; i < 16; ++i) {
    // Index 10 lies on the diagonal too (10 % 5 is 0), so it must be picked out before the general
    // diagonal test.
    const int32_t expected = i == 10 ? -0x10000 : ((i % 5) == 0 ? 0x10000 : 0);
    EXPECT_EQ(p[i], expected) << i;
  }
  // Height 4 and aspect 2 make the width 8, so the scales are 2/8 = 0x4000 and 2/4 = 0x8000. Depth
  // 1 to 3 gives -2 / (3 - 1) = -1 and -(3 + 1) / (3 - 1) = -2. `p` still points at the camera's
  // own elements and sees the new matrix.
  camera->setParallel(4, 2, 1, 3);
  EXPECT_EQ(p[0], 0x4000);
  EXPECT_EQ(p[5], 0x8000);
  EXPECT_EQ(p[10], -0x10000);
  EXPECT_EQ(p[14], -0x20000);
}

TEST_F(CameraTest, DegenerateParametersAreStoredButKeepTheMatrix) {
  struct Case {
    float height, aspect, nearDistance, farDistance;
  };
  // Equal near and far, zero height and zero aspect: each would put a zero under a division in the
  // parallel matrix.
  const Case cases[] = {{2, 1, 5, 5}, {0, 1, 1, 2}, {2, 0, 1, 2}};
  for (const Case& c : cases) {
    com_Ref<m3g_Camera> camera(new m3g_Camera());
    // Starts from a perspective matrix, so that a kept matrix differs from the identity of a new
    // camera.
    camera->setPerspective(60, 1, 1, 10);
    int32_t before[16];
    std::copy(camera->projection, camera->projection + 16, before);
    camera->setParallel(c.height, c.aspect, c.nearDistance, c.farDistance);
    EXPECT_EQ(camera->projectionType, m3g_Camera::PARALLEL);
    EXPECT_TRUE(std::equal(before, before + 16, camera->projection));
    float params[4];
    camera->getProjectionParams(params);
    EXPECT_EQ(params[0], c.height);
    EXPECT_EQ(params[2], c.nearDistance);
  }
  EXPECT_EQ(pendingName(), "");
}

TEST_F(CameraTest, GenericTakesARowMajorTransform) {
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60, 1, 1, 10);
  m3g_Transform t;
  t.postTranslate(1, 2, 3);
  // The scale is applied on the right of the translation, so the translation column stays 1, 2, 3
  // and only the x scale becomes 0.5, or 0x8000.
  t.postScale(0.5f, 1, 1);
  camera->setGeneric(t);
  EXPECT_EQ(camera->projectionType, m3g_Camera::GENERIC);
  EXPECT_EQ(camera->projection[12], 0x10000);
  EXPECT_EQ(camera->projection[13], 0x20000);
  EXPECT_EQ(camera->projection[0], 0x8000);
  m3g_Transform back;
  camera->getProjection(&back);
  // Exact comparison works because 0.5, 1, 2 and 3 all have exact 16.16 forms.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back.m[i], t.m[i]) << i;
  // The parameters stay as they were.
  float params[4] = {};
  camera->getProjectionParams(params);
  EXPECT_EQ(params[0], 0.0f);
  // Sets the type directly, without a setter that would store new parameters, to reveal that the
  // 60 degrees survived `setGeneric`.
  camera->projectionType = m3g_Camera::PERSPECTIVE;
  camera->getProjectionParams(params);
  EXPECT_EQ(params[0], 60.0f);
}

TEST_F(CameraTest, AnimatedProjectionPropertiesAreClampedAndRebuild) {
  struct Case {
    bool perspective;
    int32_t property;
    float value;
    float fov, nearDistance, farDistance;
  };
  // A perspective field of view is held to 0..180 and its near distance to 0 or more. In a
  // parallel projection the same property is the height, bounded only from below, and the near
  // distance may be negative.
  const Case cases[] = {
      {true, m3g_FIELD_OF_VIEW, 200, 180, 1, 10}, {true, m3g_FIELD_OF_VIEW, -5, 0, 1, 10},
      {true, m3g_NEAR_DISTANCE, -3, 60, 0, 10},   {true, m3g_FAR_DISTANCE, 20, 60, 1, 20},
      {false, m3g_FIELD_OF_VIEW, -5, 0, 1, 10},   {false, m3g_FIELD_OF_VIEW, 500, 500, 1, 10},
      {false, m3g_NEAR_DISTANCE, -3, 60, -3, 10},
  };
  for (const Case& c : cases) {
    com_Ref<m3g_Camera> camera(new m3g_Camera());
    com_Ref<m3g_Camera> expected(new m3g_Camera());
    // Both start from the same matrix: a degenerate rebuild keeps it.
    if (c.perspective) {
      camera->setPerspective(60, 1.5f, 1, 10);
      expected->setPerspective(60, 1.5f, 1, 10);
      expected->setPerspective(c.fov, 1.5f, c.nearDistance, c.farDistance);
    } else {
      camera->setParallel(60, 1.5f, 1, 10);
      expected->setParallel(60, 1.5f, 1, 10);
      expected->setParallel(c.fov, 1.5f, c.nearDistance, c.farDistance);
    }
    uint8_t handled = 0;
    camera->updateProperty(c.property, &c.value, 1, &handled);
    EXPECT_EQ(handled, 1);
    float params[4];
    camera->getProjectionParams(params);
    EXPECT_EQ(params[0], c.fov) << c.property << " " << c.value;
    EXPECT_EQ(params[2], c.nearDistance) << c.property << " " << c.value;
    EXPECT_EQ(params[3], c.farDistance) << c.property << " " << c.value;
    EXPECT_TRUE(std::equal(camera->projection, camera->projection + 16, expected->projection))
        << c.property << " " << c.value;
  }
}

TEST_F(CameraTest, GenericCameraDoesNotTakeAnimatedProjectionValues) {
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  auto fov = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{0, 30}});
  auto track = makeTrack(fov.get(), m3g_FIELD_OF_VIEW);
  camera->addAnimationTrack(track.get());
  // Starts at 1 so that the 0 below must have been written by `animate`.
  uint8_t handled = 1;
  EXPECT_EQ(camera->animate(0, &handled), m3g_NEVER);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(camera->projection[0], 0x10000);
}

TEST_F(CameraTest, DuplicateCopiesTheProjection) {
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(45, 2, 1, 50);
  com_Ref<m3g_Object3D> copy;
  camera->duplicate(copy.slot());
  // A fatal check, because the cast below is only valid if the copy really is a camera.
  ASSERT_TRUE(com_isInstance<m3g_Camera>(copy.get()));
  auto* c = static_cast<m3g_Camera*>(copy.get());
  EXPECT_TRUE(std::equal(camera->projection, camera->projection + 16, c->projection));
  EXPECT_EQ(c->projectionType, m3g_Camera::PERSPECTIVE);
  EXPECT_EQ(c->farPlane, 50.0f);
}

}  // namespace
