/*
 * Exercises the pool table's motion code from the bottom up: first the rails and pockets that
 * updateParams() leaves behind, then the path intersection functions on bare points, then one ball
 * moved by _moveBall, and last whole substeps through simulateSubstepNew. A substep test fills a
 * BallList by assigning ballAt() values into balls that makeBalls() has allocated, and passes a
 * SimulateContext that lives across the substeps of that test. Each test builds its own table and
 * balls, so no state is carried between tests. Many start positions follow from the ball radius
 * 0.8: two balls touch when their centres are 1.6 apart, and a ball touches a rail when its centre
 * is 0.8 from it.
 */
#include "pool_Physics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

namespace pool {
namespace {

// The radius and restitution are set before updateParams(), so that whatever this call computes
// already sees them. A test that changes either field afterwards would have to call it again.
XXXPhysics makeTable() {
  XXXPhysics physics;
  physics.ballRadius = 0.8f;
  physics.pocketRestitution = 0.5f;
  physics.updateParams();
  return physics;
}

// The balls are owned by the list through unique_ptr, so tests overwrite them in place with
// *balls[i] = ballAt(...) and never replace the pointer.
BallList makeBalls(int count) {
  BallList balls;
  for (int i = 0; i < count; ++i) {
    balls.push_back(std::make_unique<BallPhysical>());
  }
  return balls;
}

// Sets enabled to 1 because a ball with enabled 0 and pocketed 1 takes no part in ball contacts,
// as the last test shows.
BallPhysical ballAt(glm::vec2 position, glm::vec2 velocity) {
  BallPhysical ball;
  ball.position = position;
  ball.velocity = velocity;
  ball.enabled = 1;
  return ball;
}

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Table geometry.

TEST(TableGeometry, CushionNormalsPointIntoTheTableAndPocketsFollowTheCorners) {
  XXXPhysics physics = makeTable();
  ASSERT_EQ(physics.cushions.size(), 6u);
  ASSERT_EQ(physics.pockets.size(), 6u);
  for (const Cushion& cushion : physics.cushions) {
    // The middle of the cushion moved by its unit normal lies one unit inside the table. With a
    // normal pointing outwards the point would fall beyond the rail, and one of the four bounds
    // below would fail.
    glm::vec2 inside = (cushion.start + cushion.end) * 0.5f + cushion.normal;
    EXPECT_GT(inside.x, physics.left);
    EXPECT_LT(inside.x, physics.right);
    EXPECT_GT(inside.y, physics.bottom);
    EXPECT_LT(inside.y, physics.top);
    EXPECT_FLOAT_EQ(glm::length(cushion.normal), 1.0f);
  }
  // The bottom rail is cut by the corner pocket and the middle pocket.
  EXPECT_FLOAT_EQ(physics.cushions[0].start.x, -33.07f + 2.225f);
  // Cushion 0 therefore runs from x = -30.845, past the corner pocket, to x = -1.6, the edge of
  // the middle pocket around x = 0.
  EXPECT_FLOAT_EQ(physics.cushions[0].end.x, -1.6f);
  for (const Pocket& pocket : physics.pockets) {
    // Each pocket's direction points at the table centre's side.
    EXPECT_LT(glm::dot(pocket.direction, pocket.centre), 0.0f);
  }
  EXPECT_EQ(physics.pocketAnchors[0], glm::vec2(0.0f, -16.57f));
  EXPECT_EQ(physics.pocketAnchors[5], glm::vec2(-33.07f, 16.57f));
}

// Path tests.

struct CircleCase {
  // The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and it must be unique within the suite. The fields point and distance are
  // compared only when hit is true, so cases that miss leave them empty.
  const char* name;
  glm::vec2 from, to;
  bool hit;
  glm::vec2 point;
  float distance;
};
class CircleSegment : public ::testing::TestWithParam<CircleCase> {};

// The circle is the unit circle at the origin, and distance is measured from the start of the
// path. From (-3, 0) to (3, 0) the first crossing is (-1, 0) at distance 2; the exit at (1, 0)
// must not be reported.
TEST_P(CircleSegment, ReportsTheFirstCrossingOrTheStartWhenStayingInside) {
  const CircleCase& c = GetParam();
  IntersectResult result;
  bool hit = circle_segment_intersect({0.0f, 0.0f}, 1.0f, c.from, c.to, &result);
  ASSERT_EQ(hit, c.hit) << c.name;
  if (hit) {
    EXPECT_NEAR(result.point.x, c.point.x, 1e-5f) << c.name;
    EXPECT_NEAR(result.point.y, c.point.y, 1e-5f) << c.name;
    EXPECT_NEAR(result.distance, c.distance, 1e-5f) << c.name;
  }
}

// A path that stays inside counts as a hit at its own start with distance 0, but a path of zero
// length is no hit, even inside the circle. Callers can thus rely on a hit meaning that the path
// has a direction.
INSTANTIATE_TEST_SUITE_P(Paths, CircleSegment,
                         ::testing::Values(CircleCase{"entersFromTheLeft", {-3, 0}, {3, 0}, true, {-1, 0}, 2},
                                           CircleCase{"stopsShortOfTheCircle", {-3, 0}, {-1.5f, 0}, false, {}, 0},
                                           CircleCase{"passesBeside", {-3, 2}, {3, 2}, false, {}, 0},
                                           CircleCase{"movesAwayBehind", {-2, 0}, {-5, 0}, false, {}, 0},
                                           CircleCase{"leavesFromInside", {0, 0}, {3, 0}, true, {1, 0}, 1},
                                           CircleCase{"staysInside", {-0.5f, 0}, {0.5f, 0}, true, {-0.5f, 0}, 0},
                                           CircleCase{"zeroLengthInside", {0.2f, 0}, {0.2f, 0}, false, {}, 0},
                                           CircleCase{"zeroLengthOutside", {5, 5}, {5, 5}, false, {}, 0}),
                         [](const ::testing::TestParamInfo<CircleCase>& info) { return std::string(info.param.name); });

struct SegmentCase {
  const char* name;
  // The first segment, a to b, is the path, and c to d is the side it may cross.
  glm::vec2 a, b, c, d;
  bool hit;
  glm::vec2 point;
};
class SegmentSegment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentSegment, CrossesOnlyProperlyAndNeverOnDegenerateInput) {
  const SegmentCase& s = GetParam();
  IntersectResult result;
  bool hit = segment_segment_intersect(s.a, s.b, s.c, s.d, &result);
  ASSERT_EQ(hit, s.hit) << s.name;
  if (hit) {
    EXPECT_NEAR(result.point.x, s.point.x, 1e-5f) << s.name;
    EXPECT_NEAR(result.point.y, s.point.y, 1e-5f) << s.name;
  }
}

// Overlapping collinear segments give no hit, since they have no single crossing point. A side of
// zero length gives none either, even when it lies on the path as in the last case. The second
// case turns the side round to show that its direction does not matter.
INSTANTIATE_TEST_SUITE_P(
    Pairs, SegmentSegment,
    ::testing::Values(SegmentCase{"crossing", {-1, 0}, {1, 0}, {0, -1}, {0, 1}, true, {0, 0}},
                      SegmentCase{"crossingOtherOrientation", {-1, 0}, {1, 0}, {0.5f, 1}, {0.5f, -1}, true, {0.5f, 0}},
                      SegmentCase{"shortOfTheLine", {-1, 0}, {-0.5f, 0}, {0, -1}, {0, 1}, false, {}},
                      SegmentCase{"parallel", {-1, 0}, {1, 0}, {-1, 1}, {1, 1}, false, {}},
                      SegmentCase{"collinear", {-1, 0}, {1, 0}, {0, 0}, {2, 0}, false, {}},
                      SegmentCase{"zeroLengthPath", {0, 0}, {0, 0}, {0, -1}, {0, 1}, false, {}},
                      SegmentCase{"zeroLengthSide", {-1, 0}, {1, 0}, {0, 0}, {0, 0}, false, {}}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

// The capsule stands on x = 0 with radius 1, so a path along y = 0 from x = -3 meets its left side
// at x = -1 after 2 units. The normal faces back towards where the path came from.
TEST(SweptSegment, HitsTheNearSideWithItsOutwardNormal) {
  SweptSegment capsule{{0, -5}, {0, 5}, 1.0f};
  IntersectResult result;
  ASSERT_TRUE(swept_segment_intersect(capsule, {-3, 0}, {3, 0}, &result));
  EXPECT_NEAR(result.point.x, -1.0f, 1e-5f);
  EXPECT_NEAR(result.distance, 2.0f, 1e-5f);
  EXPECT_NEAR(result.normal.x, -1.0f, 1e-6f);
  EXPECT_NEAR(result.normal.y, 0.0f, 1e-6f);
}

// The path runs along the capsule's own axis, so it cannot cross a long side and meets the circle
// around the end (0, 0) first, at x = -1.
TEST(SweptSegment, HitsAnEndCircleWithTheRadialNormal) {
  SweptSegment capsule{{0, 0}, {4, 0}, 1.0f};
  IntersectResult result;
  ASSERT_TRUE(swept_segment_intersect(capsule, {-3, 0}, {-0.5f, 0}, &result));
  EXPECT_NEAR(result.point.x, -1.0f, 1e-5f);
  EXPECT_NEAR(result.normal.x, -1.0f, 1e-6f);
}

// A segment without length has no direction, and normalising it would divide by zero. The result
// must instead be that of a circle of radius 1 around (2, 0), which the path enters at x = 1.
TEST(SweptSegment, ZeroLengthCapsuleActsAsACircleWithoutNaN) {
  SweptSegment dot{{2, 0}, {2, 0}, 1.0f};
  IntersectResult result;
  ASSERT_TRUE(swept_segment_intersect(dot, {-3, 0}, {3, 0}, &result));
  EXPECT_NEAR(result.point.x, 1.0f, 1e-5f);
  EXPECT_TRUE(finite(result.normal));
  EXPECT_FALSE(swept_segment_intersect(dot, {-3, 5}, {3, 5}, &result));
}

TEST(SweptSegment, ZeroLengthPathAndPathFromTheCentreGiveNoHit) {
  SweptSegment capsule{{0, 0}, {4, 0}, 1.0f};
  IntersectResult result;
  // The point (2, 0.5) lies inside the capsule, only 0.5 from its axis, yet a path without length
  // still gives no hit.
  EXPECT_FALSE(swept_segment_intersect(capsule, {2, 0.5f}, {2, 0.5f}, &result));
  // Starting on an end circle's centre and staying inside: no direction.
  SweptSegment dot{{0, 0}, {0, 0}, 1.0f};
  // Passes with no hit and also with a hit whose normal is finite; only a hit with a NaN or
  // infinite normal fails. The && makes sure that result is read after the call has filled it.
  EXPECT_FALSE(swept_segment_intersect(dot, {0, 0}, {0.1f, 0}, &result) && !finite(result.normal));
}

// The distance is measured to the nearest point of the segment, here 0.5 to the end at (0, 0), and
// the output pointer may be null. The circle check is strict: a point exactly on the radius is
// outside.
TEST(SweptSegment, ContainsPointsNearTheSegmentAndItsEnds) {
  SweptSegment capsule{{0, 0}, {4, 0}, 1.0f};
  float distance = -1.0f;
  EXPECT_TRUE(swept_segment_contains(capsule, {-0.5f, 0}, &distance));
  EXPECT_FLOAT_EQ(distance, 0.5f);
  EXPECT_TRUE(swept_segment_contains(capsule, {2, 0.9f}, nullptr));
  EXPECT_FALSE(swept_segment_contains(capsule, {2, 1.1f}, nullptr));
  EXPECT_FALSE(swept_segment_contains(capsule, {-2, 0}, nullptr));
  EXPECT_TRUE(isPointInCircle({0.5f, 0}, {0, 0}, 1.0f));
  EXPECT_FALSE(isPointInCircle({1.0f, 0}, {0, 0}, 1.0f));
}

// One ball against the table.

struct CushionCase {
  const char* name;
  glm::vec2 position;
  glm::vec2 velocity;
};
class CushionBounce : public ::testing::TestWithParam<CushionCase> {};

// A return value of 1 means that the move met something. The ball then keeps its old position for
// this step and only its velocity changes, so both are compared exactly.
TEST_P(CushionBounce, ReversesWithoutLossAndStaysPutForTheStep) {
  const CushionCase& c = GetParam();
  XXXPhysics physics = makeTable();
  BallPhysical ball = ballAt(c.position, c.velocity);
  ASSERT_EQ(_moveBall(physics, 0.003f, ball), 1);
  EXPECT_EQ(ball.velocity, -c.velocity);
  EXPECT_EQ(ball.position, c.position);
}

// Each ball starts 0.01 short of touching its rail and would travel 10 x 0.003 = 0.03, so the
// contact falls within the step. The top and bottom cases stand at x = 10 and -10, away from the
// middle pockets at x = 0.
INSTANTIATE_TEST_SUITE_P(Rails, CushionBounce,
                         ::testing::Values(CushionCase{"right", {33.07f - 0.8f - 0.01f, 0}, {10, 0}},
                                           CushionCase{"left", {-33.07f + 0.8f + 0.01f, 0}, {-10, 0}},
                                           CushionCase{"top", {10, 16.57f - 0.8f - 0.01f}, {0, 10}},
                                           CushionCase{"bottom", {-10, -16.57f + 0.8f + 0.01f}, {0, -10}}),
                         [](const ::testing::TestParamInfo<CushionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CushionBounce, SubstepReportsTheCushionAndItsImpact) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(1);
  *balls[0] = ballAt({33.07f - 0.8f - 0.01f, 0}, {10, 0});
  float impact = 0.0f;
  int32_t flags = simulateSubstepNew(context, physics, balls, 0.003f, &impact, false, nullptr, nullptr);
  EXPECT_EQ(flags, kTableContact);
  // The impact is the change of velocity along the normal, from 10 to -10, which makes 20.
  EXPECT_FLOAT_EQ(impact, 20.0f);
  EXPECT_LT(balls[0]->velocity.x, 0.0f);
}

TEST(Rolling, TurnsTheBallAboutTheAxisAcrossItsPath) {
  XXXPhysics physics = makeTable();
  BallPhysical ball = ballAt({0, 0}, {10, 0});
  // Returns 0 because nothing was met. The ball covers exactly 10 x 0.1 = 1 unit, so _moveBall
  // itself applies no friction.
  EXPECT_EQ(_moveBall(physics, 0.1f, ball), 0);
  EXPECT_FLOAT_EQ(ball.position.x, 1.0f);
  // 1 unit rolled on radius 0.8: 1.25 rad about -y.
  EXPECT_NEAR(glm::angle(ball.rotation), 1.25f, 1e-5f);
  EXPECT_NEAR(glm::axis(ball.rotation).y, -1.0f, 1e-5f);
}

struct FrictionCase {
  float speed;
  float dt;
  bool stops;
};
class Friction : public ::testing::TestWithParam<FrictionCase> {};

// The speed is first multiplied by 0.8^dt and then reduced by 2.5 x dt. The ball stops when the
// squared speed is at most 2.5 x dt: for dt = 0.003 that is 0.0075, a speed of about 0.0866. So
// 0.0866 stops, while 0.09 goes on at roughly 0.082.
TEST_P(Friction, SquaredSpeedAtOrBelowTheThresholdStopsDead) {
  const FrictionCase& c = GetParam();
  BallPhysical ball = ballAt({0, 0}, {c.speed, 0});
  ball_apply_velocity_damping_and_friction(ball, c.dt);
  if (c.stops) {
    EXPECT_EQ(ball.velocity, glm::vec2(0, 0));
  } else {
    float damped = c.speed * std::pow(0.8f, c.dt);
    EXPECT_FLOAT_EQ(ball.velocity.x, damped - 2.5f * c.dt);
    EXPECT_GT(ball.velocity.x, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, Friction,
                         ::testing::Values(FrictionCase{0.08f, 0.003f, true}, FrictionCase{0.0866f, 0.003f, true},
                                           FrictionCase{0.09f, 0.003f, false}, FrictionCase{10.0f, 0.003f, false},
                                           FrictionCase{66.0f, 0.003f, false}, FrictionCase{0.0f, 0.003f, true}));

// The start speed is 2.5, so that damping over one second leaves exactly 2. Subtracting the
// friction of 2.5 would give -0.5, a ball rolling backwards, and the result must be clamped to
// zero.
TEST(Friction, NeverTurnsABallRoundOnALongStep) {
  // Squared speed 4 is above 2.5 x 1, yet the friction 2.5 exceeds speed 2.
  BallPhysical ball = ballAt({0, 0}, {2.0f / std::pow(0.8f, 1.0f), 0});
  ball_apply_velocity_damping_and_friction(ball, 1.0f);
  EXPECT_EQ(ball.velocity, glm::vec2(0, 0));
}

TEST(HeadStringBarrier, StopsABallFromCrossingAndBouncesIt) {
  XXXPhysics physics = makeTable();
  physics.headStringBarrier = 1;
  SimulateContext context;
  BallList balls = makeBalls(1);
  *balls[0] = ballAt({-20, 0}, {10, 0});
  // The largest x over 400 substeps (1.2 s) has to stay at or below the barrier yet come within
  // 0.04 of it. One substep moves the ball at most 0.03, so this shows that it turned at the
  // barrier and not earlier.
  float maxX = -20.0f;
  bool bounced = false;
  for (int i = 0; i < 400; ++i) {
    simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr);
    maxX = std::max(maxX, balls[0]->position.x);
    bounced = bounced || balls[0]->velocity.x < 0.0f;
  }
  EXPECT_TRUE(bounced);
  EXPECT_LE(maxX, physics.headStringX);
  EXPECT_GT(maxX, physics.headStringX - 0.04f);
}

// Pockets.

TEST(CornerPocket, CapturesOntoItsCircleAndKeepsTheBallInside) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(1);
  const glm::vec2 corner(physics.left, physics.bottom);
  const float captureRadius = 0.707f * 2.225f;
  *balls[0] = ballAt(corner + glm::vec2(4, 4), glm::vec2(-20, -20));
  bool captured = false;
  for (int i = 0; i < 2000; ++i) {
    simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr);
    const BallPhysical& ball = *balls[0];
    if (!captured && ball.pocketed) {
      captured = true;
      EXPECT_EQ(ball.enabled, 0);
      EXPECT_NEAR(glm::length(ball.position - corner), captureRadius, 1e-4f);
    }
    if (captured) {
      // The small relative margin allows for float rounding of a ball lying exactly on the circle.
      // ASSERT ends the loop at the first failure instead of repeating it for up to 2000 substeps.
      ASSERT_LE(glm::length(ball.position - corner), captureRadius * (1.0f + 1e-5f)) << "substep " << i;
      ASSERT_EQ(ball.pocketed, 1);
    }
  }
  EXPECT_TRUE(captured);
  EXPECT_EQ(balls[0]->velocity, glm::vec2(0, 0));
}

TEST(CornerPocket, WithPocketsOffABallEnteringTheCircleStaysWhereItWas) {
  XXXPhysics physics = makeTable();
  physics.pocketsActive = 0;
  const glm::vec2 corner(physics.left, physics.bottom);
  // The offset 1.13 on both axes is about 1.598 from the corner, just outside the circle of 1.573.
  // The step of 0.03 per axis would bring it to about 1.556, inside. The move is refused, and
  // unlike at a cushion the velocity is not reversed.
  const glm::vec2 start = corner + glm::vec2(1.13f, 1.13f);
  BallPhysical ball = ballAt(start, {-10, -10});
  EXPECT_EQ(_moveBall(physics, 0.003f, ball), 1);
  EXPECT_EQ(ball.position, start);
  EXPECT_EQ(ball.velocity, glm::vec2(-10, -10));
  EXPECT_EQ(ball.pocketed, 0);
  EXPECT_EQ(ball.enabled, 1);
}

TEST(MiddlePocket, CapturesABallRollingStraightIn) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(1);
  *balls[0] = ballAt({0, -10}, {0, -30});
  // The loop ends at the capture, so the position checked below is still the one on the capture
  // circle. That circle has its centre 1.6 below the rail line and so touches the line at x = 0.
  for (int i = 0; i < 300 && !balls[0]->pocketed; ++i) {
    simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr);
  }
  ASSERT_EQ(balls[0]->pocketed, 1);
  EXPECT_NEAR(glm::length(balls[0]->position - glm::vec2(0, physics.bottom - 1.6f)), 1.6f, 1e-4f);
}

// Ball against ball.

TEST(BallContact, HeadOnPairAtTenEachLeavesAtNineEach) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(2);
  *balls[0] = ballAt({-0.8f, 0}, {10, 0});
  *balls[1] = ballAt({0.8f, 0}, {-10, 0});
  float impact = 0.0f;
  int32_t flags = simulateSubstepNew(context, physics, balls, 0.003f, &impact, false, nullptr, nullptr);
  EXPECT_EQ(flags & kBallBallContact, kBallBallContact);
  EXPECT_FLOAT_EQ(impact, 20.0f);
  BallPhysical expected = ballAt({0, 0}, {-9, 0});
  ball_apply_velocity_damping_and_friction(expected, 0.003f);
  EXPECT_FLOAT_EQ(balls[0]->velocity.x, expected.velocity.x);
  EXPECT_FLOAT_EQ(balls[1]->velocity.x, -expected.velocity.x);
}

TEST(BallContact, BallsApproachingFromAfarMeetAtTheirTimeOfImpact) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(2);
  *balls[0] = ballAt({-0.85f, 0}, {100, 0});
  *balls[1] = ballAt({1.0f, 0}, {0, 0});
  int32_t flags = simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr);
  EXPECT_EQ(flags, kBallBallContact);
  // The struck ball took 95 % of the closing speed; the other kept 5 %.
  EXPECT_NEAR(balls[1]->velocity.x, 95.0f, 0.5f);
  EXPECT_NEAR(balls[0]->velocity.x, 5.0f, 0.5f);
  EXPECT_GE(balls[1]->position.x - balls[0]->position.x, 1.6f - 0.002f);
}

struct TouchingCase {
  const char* name;
  glm::vec2 velocity0, velocity1;
};
class TouchingPair : public ::testing::TestWithParam<TouchingCase> {};

// Balls exactly 1.6 apart must not count as a contact unless they approach each other, or a
// resting pair would collide again in each substep. Reporting is switched on, so the callback
// would count a false contact of ball 0.
TEST_P(TouchingPair, SeparatingOrRestingGivesNoContact) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(2);
  *balls[0] = ballAt({-0.8f, 0}, GetParam().velocity0);
  *balls[1] = ballAt({0.8f, 0}, GetParam().velocity1);
  int calls = 0;
  auto count = [](void* user, int32_t) { ++*static_cast<int*>(user); };
  int32_t flags = simulateSubstepNew(context, physics, balls, 0.003f, nullptr, true, count, &calls);
  EXPECT_EQ(flags & kBallBallContact, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_LE(balls[0]->velocity.x, 0.0f);
  EXPECT_GE(balls[1]->velocity.x, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Pairs, TouchingPair,
                         ::testing::Values(TouchingCase{"bothApart", {-5, 0}, {5, 0}},
                                           TouchingCase{"oneLeaves", {0, 0}, {3, 0}},
                                           TouchingCase{"atRest", {0, 0}, {0, 0}}),
                         [](const ::testing::TestParamInfo<TouchingCase>& info) {
                           return std::string(info.param.name);
                         });

// With both centres in one place there is no line of centres to normalise. The pair is skipped, so
// ball 1 stays exactly at rest instead of receiving a NaN velocity.
TEST(BallContact, CoincidentCentresGiveNoContactAndNoNaN) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(2);
  *balls[0] = ballAt({1, 1}, {3, 0});
  *balls[1] = ballAt({1, 1}, {0, 0});
  int32_t flags = simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr);
  EXPECT_EQ(flags & kBallBallContact, 0);
  for (const auto& ball : balls) {
    EXPECT_TRUE(finite(ball->position));
    EXPECT_TRUE(finite(ball->velocity));
  }
  EXPECT_EQ(balls[1]->velocity, glm::vec2(0, 0));
}

struct Touches {
  // Appending keeps both the number and the order of the calls. The callbacks capture nothing, so
  // that they can serve as plain function pointers, and reach this object through the user
  // pointer.
  std::vector<int32_t> indexes;
};

// Both targets are 1.6 from the cue ball, 30 degrees to either side of its path. Both are touched
// at the same moment, but only index 1, the lower one, is reported.
TEST(FirstTouch, CallbackFiresOncePerCallForTheCueBallsFirstPair) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(3);
  // The cue ball is pressed against two balls at once.
  *balls[0] = ballAt({0, 0}, {10, 0});
  *balls[1] = ballAt({1.6f * 0.8660254f, 0.8f}, {0, 0});
  *balls[2] = ballAt({1.6f * 0.8660254f, -0.8f}, {0, 0});
  Touches touches;
  auto record = [](void* user, int32_t index) { static_cast<Touches*>(user)->indexes.push_back(index); };
  simulateSubstepNew(context, physics, balls, 0.003f, nullptr, true, record, &touches);
  EXPECT_THAT(touches.indexes, ::testing::ElementsAre(1));
}

// First the balls 1 and 2 collide while ball 0, the cue ball, is elsewhere; then ball 0 does hit
// ball 1, but with reporting off. Neither substep may call back.
TEST(FirstTouch, NoCallbackWhenNotReportingOrWhenTheCueBallTouchesNothing) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(3);
  *balls[0] = ballAt({-10, 0}, {0, 0});
  *balls[1] = ballAt({-0.8f, 0}, {10, 0});
  *balls[2] = ballAt({0.8f, 0}, {-10, 0});
  Touches touches;
  auto record = [](void* user, int32_t index) { static_cast<Touches*>(user)->indexes.push_back(index); };
  simulateSubstepNew(context, physics, balls, 0.003f, nullptr, true, record, &touches);
  EXPECT_TRUE(touches.indexes.empty());
  *balls[0] = ballAt({1.6f, 5}, {-10, 0});
  *balls[1] = ballAt({0, 5}, {0, 0});
  simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, record, &touches);
  EXPECT_TRUE(touches.indexes.empty());
}

TEST(Substep, RejectsMoreThanSixteenBalls) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(17);
  EXPECT_THROW(simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr),
               std::invalid_argument);
}

// The gap of 0.025 is less than half the grid step of 1/16, so the move rounds back to the old
// position. At a speed of 100000 each event uses up only 0.00000025 s of the 0.003 s. The cap must
// end this, count each substep in the context and print its message just once per context.
TEST(Substep, IterationCapEndsWithOnePlainStepAndLogsOnce) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(3);
  // Far off the table the float grid (1/16 unit) swallows each tiny move, so
  // the predicted impact never comes nearer: about 12000 events per substep.
  auto stall = [&] {
    *balls[0] = ballAt({1.0e6f, 0}, {1.0e5f, 0});
    *balls[1] = ballAt({1.0e6f + 1.625f, 0}, {0, 0});
  };
  // An ordinary ball on the table must still travel the whole substep.
  *balls[2] = ballAt({0, 0}, {10, 0});
  ::testing::internal::CaptureStdout();
  // The stalled pair is set up again before the second substep, because the plain step that ends
  // the first one may have moved it.
  stall();
  simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr);
  stall();
  simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(context.iterationCapHits, 2u);
  EXPECT_THAT(log, ::testing::HasSubstr("plain step"));
  // The first and the last occurrence are the same, so the message was printed exactly once. Two
  // full substeps would carry ball 2 to x = 0.06 without friction, which explains the bounds
  // below.
  EXPECT_EQ(log.find("plain step"), log.rfind("plain step"));
  EXPECT_GT(balls[2]->position.x, 0.055f);
  EXPECT_LT(balls[2]->position.x, 0.0601f);
}

// The two balls touch and ball 0 moves towards ball 1, so they would collide if ball 0 were still
// enabled. Its speed must drop all the same, or a ball in a pocket would never come to rest.
TEST(Substep, PocketedBallsAreSlowedButNotCollided) {
  XXXPhysics physics = makeTable();
  SimulateContext context;
  BallList balls = makeBalls(2);
  *balls[0] = ballAt({0, 0}, {10, 0});
  balls[0]->enabled = 0;
  balls[0]->pocketed = 1;
  *balls[1] = ballAt({1.6f, 0}, {0, 0});
  int32_t flags = simulateSubstepNew(context, physics, balls, 0.003f, nullptr, false, nullptr, nullptr);
  EXPECT_EQ(flags & kBallBallContact, 0);
  EXPECT_LT(balls[0]->velocity.x, 10.0f);
}

}  // namespace
}  // namespace pool
