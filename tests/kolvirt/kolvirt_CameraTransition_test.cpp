// The menu camera's glide: the eased keys, the quaternion blend, the
// transition's clock and its snap when destroyed, and the transform helpers.
#include "kolvirt_CameraTransition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qv_Set.h"

namespace {

// Checks the keys that carry one camera to another, from a single blend weight up to a whole
// transition. The first tests call the easer and its quaternion blend directly and compare them
// with values worked out here. The next ones build small scene trees for the pose and view
// helpers. The Transition fixture then puts two cameras at different depths of one tree, steps or
// destroys a CameraTransition, and reads the outcome back from the moving camera.
constexpr float kPi = 3.14159265358979f;

// Takes the angle in degrees and halves it while converting to radians, hence 360 and not 180: 90
// about z gives (0, 0, 0.7071, 0.7071). The axis must have unit length, as it is not normalised.
qv::Quat4 aboutAxis(float degrees, float x, float y, float z) {
  const float half = degrees * kPi / 360.0f;
  const float s = std::sin(half);
  return {x * s, y * s, z * s, std::cos(half)};
}

void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Compares component by component, so q and -q count as different although they are the same
// rotation; an expected value needs the right sign too.
void expectNear(const qv::Quat4& a, const qv::Quat4& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

Vec3 translationOf(qv::CameraImpl& camera) {
  Vec3 t;
  camera.getTranslation(&t[0], &t[1], &t[2]);
  return t;
}

TEST(Easer, ShortestLengthKeepsOnlyTimeZeroInTheFirstHalf) {
  const auto keys = HermiteKeyframeEaser::ease(50, 3, Vec3{0, 0, 0}, Vec3{10, 20, 30});
  ASSERT_EQ(keys.size(), 50u);
  for (size_t i = 0; i < keys.size(); ++i) {
    // The 50 keys spread over times 0 to 2 by integer division: keys 0 to 24 get time 0, keys 25
    // to 48 time 1, and key 49 alone time 2.
    const int32_t expectedTime = int32_t(i * 2 / 49);
    EXPECT_EQ(keys[i].keyTime, expectedTime) << i;
    // Time 0 is the start; time 1 (= half) starts the second half at the
    // midpoint; time 2 is the end.
    const Vec3 expected = expectedTime == 0 ? Vec3{0, 0, 0} : expectedTime == 1 ? Vec3{5, 10, 15} : Vec3{10, 20, 30};
    expectNear(keys[i].keyValue, expected);
  }
}

TEST(Easer, KeysFollowTheCubicOfEachHalfAndEndAtTheEnd) {
  const Vec3 a{1, -2, 3};
  const Vec3 b{-9, 8, 43};
  const int32_t length = 1000;
  const auto keys = HermiteKeyframeEaser::ease(50, length, a, b);
  ASSERT_EQ(keys.size(), 50u);
  const int32_t half = (length - 1) / 2;
  for (size_t i = 0; i < keys.size(); ++i) {
    const int32_t t = keys[i].keyTime;
    EXPECT_EQ(t, int32_t(i * 999 / 49));
    double w;
    double from, to;
    for (int c = 0; c < 3; ++c) {
      // The midpoint of this component, where the first half ends and the second begins.
      const double m = a[c] + (b[c] - a[c]) * 0.5;
      if (t < half) {
        const double u = double(t) / half;
        // Simplifies to u cubed, a slow start: a quarter of the way through the whole move, u is
        // 0.5 and the weight 0.125.
        w = 3 * u * u - 2 * u * u * u + 3 * (u * u * u - u * u);
        from = a[c];
        to = m;
      } else {
        const double u = double(t - half) / half;
        // Simplifies to 1 - (1 - u) cubed, a slow stop. With half = 499 the last key has u =
        // 500/499, a little over 1, but the excess cubed is about 8e-9 and vanishes in the
        // tolerance.
        w = -2 * u * u * u + 3 * u * u + 3 * (u * u * u - 2 * u * u + u);
        from = m;
        to = b[c];
      }
      EXPECT_NEAR(keys[i].keyValue[c], from + (to - from) * w, 1e-3) << "key " << i << " component " << c;
    }
  }
  expectNear(keys.front().keyValue, a);
  expectNear(keys.back().keyValue, b);
  EXPECT_EQ(keys.back().keyTime, length - 1);
}

TEST(Easer, PassesThroughTheMidpointAtHalfTheLength) {
  // 99 keys over 99 ms: one key per ms, so one lies exactly at half (49).
  const auto keys = HermiteKeyframeEaser::ease(99, 99, Vec3{0, 0, 0}, Vec3{4, 8, 12});
  ASSERT_EQ(keys[49].keyTime, 49);
  // No tolerance: at the seam between the halves the midpoint has to come out exactly.
  expectNear(keys[49].keyValue, Vec3{2, 4, 6}, 0.0f);
}

TEST(QuaternionMix, NearlyEqualOnesBlendComponentWiseWithoutNormalising) {
  const qv::Quat4 p{0, 0, 0, 1};
  const qv::Quat4 q{1e-4f, 0, 0, 1};
  const qv::Quat4 m = HermiteKeyframeEaser::mix(p, q, 0.5f);
  EXPECT_FLOAT_EQ(m.x, 5e-5f);
  EXPECT_FLOAT_EQ(m.w, 1.0f);
}

TEST(QuaternionMix, FarApartOnesFollowTheArc) {
  const qv::Quat4 m = HermiteKeyframeEaser::mix(aboutAxis(0, 0, 0, 1), aboutAxis(90, 0, 0, 1), 0.5f);
  // Tells the arc from a component-wise blend, which would give z 0.354 and w 0.854, short of unit
  // length; the arc gives 0.383 and 0.924.
  expectNear(m, aboutAxis(45, 0, 0, 1));
  const auto keys = HermiteKeyframeEaser::ease(50, 1000, aboutAxis(0, 0, 1, 0), aboutAxis(120, 0, 1, 0));
  expectNear(keys.front().keyValue, aboutAxis(0, 0, 1, 0));
  expectNear(keys.back().keyValue, aboutAxis(120, 0, 1, 0));
}

TEST(AncestorSpace, ComposesTheParentsTranslationsAndTurns) {
  boost::intrusive_ptr<qv::SetImpl> outer(new qv::SetImpl());
  boost::intrusive_ptr<qv::SetImpl> inner(new qv::SetImpl());
  boost::intrusive_ptr<qv::CameraImpl> camera(new qv::CameraImpl());
  outer->addChild(inner);
  inner->addChild(camera);
  outer->setTranslation(10, 0, 0);
  outer->setOrientation(90, 0, 1, 0);  // x goes to -z
  inner->setTranslation(0, 0, 5);
  camera->setTranslation(1, 0, 0);
  camera->setOrientation(90, 0, 0, 1);
  const AncestorSpaceTransform pose = getAncestorSpaceTransform(*camera);
  // inner: (1,0,5) turned about y by 90 gives (5,0,-1), plus (10,0,0).
  expectNear(pose.translation, Vec3{15, 0, -1});
  const qv::Quat4 y90 = aboutAxis(90, 0, 1, 0);
  const qv::Quat4 z90 = aboutAxis(90, 0, 0, 1);
  // The product y90 * z90, parent on the left, which is 0.5 in all four components. The other
  // order would turn x into -0.5, so this also checks the order in which turns are composed.
  const qv::Quat4 expected{y90.w * z90.x + y90.x * z90.w + y90.y * z90.z - y90.z * z90.y,
                           y90.w * z90.y - y90.x * z90.z + y90.y * z90.w + y90.z * z90.x,
                           y90.w * z90.z + y90.x * z90.y - y90.y * z90.x + y90.z * z90.w,
                           y90.w * z90.w - y90.x * z90.x - y90.y * z90.y - y90.z * z90.z};
  expectNear(pose.orientation, expected);
}

TEST(View, IsTheInverseOfTheCamerasWorldMatrix) {
  boost::intrusive_ptr<qv::SetImpl> root(new qv::SetImpl());
  boost::intrusive_ptr<qv::CameraImpl> camera(new qv::CameraImpl());
  root->addChild(camera);
  root->setTranslation(1, 2, 3);
  camera->setOrientation(30, 0, 1, 0);
  camera->setTranslation(0, 0, 7);
  const std::array<float, 16> view = getView(*camera);
  const float* world = camera->getWorldMatrix(nullptr)->elements();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      // Multiplies the two arrays as stored. The result is the identity whether they are kept by
      // rows or by columns, since transposing both factors only transposes the product.
      for (int k = 0; k < 4; ++k) sum += view[r * 4 + k] * world[k * 4 + c];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
    }
}

TEST(View, OfAnUnmovedCameraIsTheIdentity) {
  boost::intrusive_ptr<qv::CameraImpl> camera(new qv::CameraImpl());
  const std::array<float, 16> view = getView(*camera);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(view[i], i % 5 == 0 ? 1.0f : 0.0f);
}

class Transition : public testing::Test {
 protected:
  void SetUp() override {
    world->addChild(from);
    world->addChild(group);
    group->addChild(to);
    // Group and target add up to the pose (0, 10, 100) in the world. The target's own translation
    // has no 10, so a transition that ignored the parent would miss it.
    group->setTranslation(0, 10, 0);
    to->setTranslation(0, 0, 100);
    to->setOrientation(40, 1, 0, 0);
    to->setPerspective(45, 1.5f, 2, 500);
    // Differs from the target's lens in all four values, so expectAtTarget notices any one that is
    // not taken over.
    from->setPerspective(90, 1, 100, 10000);
    from->setTranslation(-50, 0, 0);
  }

  void expectAtTarget() {
    expectNear(translationOf(*from), Vec3{0, 10, 100}, 1e-3f);
    expectNear(from->getOrientationQuat(), aboutAxis(40, 1, 0, 0));
    float fov, aspect, zNear, zFar;
    from->getPerspective(fov, aspect, zNear, zFar);
    EXPECT_FLOAT_EQ(fov, 45);
    EXPECT_FLOAT_EQ(aspect, 1.5f);
    EXPECT_FLOAT_EQ(zNear, 2);
    EXPECT_FLOAT_EQ(zFar, 500);
  }

  boost::intrusive_ptr<qv::SetImpl> world{new qv::SetImpl()};
  boost::intrusive_ptr<qv::SetImpl> group{new qv::SetImpl()};
  boost::intrusive_ptr<qv::CameraImpl> from{new qv::CameraImpl()};
  boost::intrusive_ptr<qv::CameraImpl> to{new qv::CameraImpl()};
};

TEST_F(Transition, DestroyedAtOnceSnapsToTheTargetPoseAndLens) {
  auto transition = std::make_unique<CameraTransition>(from, *to, 1.0f);
  EXPECT_TRUE(transition->playing.load());
  // One track for the position and one for the orientation would make two; what matters is that
  // the count is back at 0 after the destruction, so the camera can be animated again.
  EXPECT_EQ(from->getAnimationTrackCount(), 2);
  // Creating the transition must not move the camera yet.
  expectNear(translationOf(*from), Vec3{-50, 0, 0});
  transition.reset();
  EXPECT_EQ(from->getAnimationTrackCount(), 0);
  expectAtTarget();
}

TEST_F(Transition, GlidesThroughTheMiddleAndHoldsAtTheEnd) {
  CameraTransition transition(from, *to, 1.0f);
  EXPECT_EQ(transition.clipTime.clip.length, 1000);
  for (int i = 0; i < 25; ++i) transition.step(0.02f);  // 500 ms
  EXPECT_TRUE(transition.playing.load());
  const Vec3 middle = translationOf(*from);
  // The eased move is fastest here, about 0.15 units of x and 0.3 of z per millisecond, hence the
  // wide tolerances around the halfway point.
  EXPECT_NEAR(middle[0], -25, 1.0f);
  EXPECT_NEAR(middle[2], 50, 2.0f);
  // 30 ms steps reach 980, then 1010: it stops at 1000, 10 past; later
  // steps leave the clock alone.
  for (int i = 0; i < 20; ++i) transition.step(0.03f);
  EXPECT_FALSE(transition.playing.load());
  EXPECT_EQ(transition.clipTime.time, 1000);
  EXPECT_EQ(transition.clipTime.overshoot, 10);
  expectNear(translationOf(*from), Vec3{0, 10, 100}, 1e-3f);
  expectNear(from->getOrientationQuat(), aboutAxis(40, 1, 0, 0));
}

TEST(TransitionLength, SecondsBecomeWholeMillisecondsAndNothingBelowZero) {
  EXPECT_EQ(CameraTransition::lengthOf(1.0f), 1000);
  // 3.9 ms is cut to 3, not rounded to 4.
  EXPECT_EQ(CameraTransition::lengthOf(0.0039f), 3);
  EXPECT_EQ(CameraTransition::lengthOf(0.0f), 0);
  EXPECT_EQ(CameraTransition::lengthOf(-2.0f), 0);
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so both have to be
  // caught before the cast: NaN becomes 0 and 1e12 s the largest int32_t.
  EXPECT_EQ(CameraTransition::lengthOf(std::nanf("")), 0);
  EXPECT_EQ(CameraTransition::lengthOf(1e12f), 2147483647);
}

}  // namespace
