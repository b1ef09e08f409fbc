/*
 * Moves the balls of one table from contact to contact and reports what they hit.
 * simulateSubstepNew collects the touching pairs and the time to the next predicted impact, trades
 * velocities between the pairs, then has _moveBall carry each moving ball that far and settle
 * cushions, barrier and pockets; damping follows once at the end. The path tests move a ball's
 * centre as a point, so cushions, barrier and jaws are widened by the ball radius instead.
 * updateParams must run before the first substep and after a change of the table scalars, because
 * _moveBall reads the cushions and anchors it builds.
 */
#include "pool_Physics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "ozm_Log.h"
#include "pool_Require.h"

namespace pool {

namespace {

// "No hit yet" for path distances.
constexpr float kFar = 3.4028235e38f;
// The float nearest 1/sqrt(2).
constexpr float kS = 0.70710677f;
// Degenerate-input guard of the intersection parameter tests.
constexpr float kCrossEpsilon = 1.0f / 65536.0f;
// Also the size of the force array in simulateSubstepNew, so a longer ball list must not get past
// its check.
constexpr int32_t kMaxBalls = 16;

float cross(glm::vec2 p, glm::vec2 q) { return p.x * q.y - p.y * q.x; }

float signOf(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// Mirrors v about the line across n, which must be a unit vector: v (3, -4) with n (0, 1) has the
// dot product -4 and gives (3, 4).
glm::vec2 reflect(glm::vec2 v, glm::vec2 n) { return v - 2.0f * glm::dot(v, n) * n; }

}  // namespace

// Each cushion stops short of the pockets beside it. With the default sizes the left bottom
// cushion runs from x = -33.07 + 2.225 = -30.845 to x = 0 - 1.6 = -1.6. The lists are assigned
// whole, so repeated calls do not pile up entries.
void XXXPhysics::updateParams() {
  const float xm = (left + right) / 2.0f;
  const float m = middlePocketHalfWidth;
  const float c = cornerPocketWidth;
  cushions = {
      {{left + c, bottom}, {xm - m, bottom}, {0.0f, 1.0f}}, {{xm + m, bottom}, {right - c, bottom}, {0.0f, 1.0f}},
      {{left, bottom + c}, {left, top - c}, {1.0f, 0.0f}},  {{right, top - c}, {right, bottom + c}, {-1.0f, 0.0f}},
      {{right - c, top}, {xm + m, top}, {0.0f, -1.0f}},     {{xm - m, top}, {left + c, top}, {0.0f, -1.0f}},
  };
  pockets = {
      {{left + c / 2.0f, bottom + c / 2.0f}, {kS, kS}, c},
      {{left + c / 2.0f, top - c / 2.0f}, {kS, -kS}, c},
      {{right - c / 2.0f, bottom + c / 2.0f}, {-kS, kS}, c},
      {{right - c / 2.0f, top - c / 2.0f}, {-kS, -kS}, c},
      {{xm, bottom}, {0.0f, 1.0f}, m},
      {{xm, top}, {0.0f, -1.0f}, m},
  };
  // The anchors lie on the rails themselves, unlike the corner centres in pockets, which are moved
  // inwards. _moveBall picks them by index, so this order must stay in step with its captures
  // table.
  pocketAnchors[0] = {xm, bottom};
  pocketAnchors[1] = {xm, top};
  pocketAnchors[2] = {right, bottom};
  pocketAnchors[3] = {right, top};
  pocketAnchors[4] = {left, bottom};
  pocketAnchors[5] = {left, top};
}

float length2(glm::vec2 v) { return v.x * v.x + v.y * v.y; }

bool isPointInCircle(glm::vec2 point, glm::vec2 centre, float radius) {
  return radius * radius > length2(point - centre);
}

bool swept_segment_contains(const SweptSegment& segment, glm::vec2 point, float* distance) {
  const float r2 = segment.radius * segment.radius;
  // The end circles come first, so a point inside both reports its distance from p0.
  if (length2(point - segment.p0) < r2) {
    if (distance) *distance = glm::length(point - segment.p0);
    return true;
  }
  if (length2(point - segment.p1) < r2) {
    if (distance) *distance = glm::length(point - segment.p1);
    return true;
  }
  const glm::vec2 e = segment.p1 - segment.p0;
  const float len = glm::length(e);
  if (len <= 1.1920929e-6f || glm::length(point - segment.p1) > len) return false;
  const float fromLine = std::fabs(cross(e, point - segment.p0)) / len;
  return fromLine < segment.radius;
}

// Projects the centre on the path: t is the distance to the nearest point of the line, w half the
// chord. From (0, 0) to (10, 0) past a unit circle at (5, 0), t is 5 and w is 1, so the hit is at
// distance 4. A path that starts inside hits where it leaves the circle. The normal is not set;
// callers work it out.
bool circle_segment_intersect(glm::vec2 centre, float radius, glm::vec2 from, glm::vec2 to, IntersectResult* result) {
  const glm::vec2 path = to - from;
  const float len = glm::length(path);
  // A path that does not move meets nothing (and must not divide by zero).
  if (!(len > 0.0f)) return false;
  const glm::vec2 u = path / len;
  const float t = glm::dot(centre - from, u);
  const float h2 = length2(centre - (from + t * u));
  const float r2 = radius * radius;
  if (r2 < h2) return false;
  const float w = std::sqrt(r2 - h2);
  const float enter = t - w;
  const float leave = t + w;
  float first = enter > 0.0f ? enter : kFar;
  if (leave > 0.0f) first = std::min(first, leave);
  if (first < len) {
    result->point = from + first * u;
    result->distance = first;
    return true;
  }
  // Here no crossing lies within the path. If the path still overlaps the chord, it runs wholly
  // inside the circle and counts as a hit at its start, distance 0.
  if (std::max(enter, 0.0f) < std::min(leave, len)) {
    result->point = from;
    result->distance = 0.0f;
    return true;
  }
  return false;
}

// Solves for the position of the crossing on both segments as ratios of cross products, checked
// before any division. Each ratio must be above 0 and at most 1, so a crossing exactly at a or c
// is no hit and one at b or d is; parallel segments never hit. For (0, 0)-(4, 0) and (1, -1)-(1,
// 1), c3 / c4 is -2 / -8 = 0.25, giving (1, 0). Only point is written.
bool segment_segment_intersect(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec2 d, IntersectResult* result) {
  const glm::vec2 u = b - a;
  const glm::vec2 w = d - c;
  const float c1 = cross(u, a - c);
  const float c2 = cross(u, w);
  const float s1 = signOf(c1);
  if (!(c2 * s1 > kCrossEpsilon && std::fabs(c1) <= c2 * s1)) return false;
  const float c3 = cross(w, c - a);
  const float c4 = cross(w, u);
  const float s3 = signOf(c3);
  if (!(c4 * s3 > kCrossEpsilon && std::fabs(c3) <= c4 * s3)) return false;
  result->point = a + (c3 / c4) * u;
  return true;
}

// Tests the path against the capsule's two end circles and the four sides of the rectangle between
// them, and keeps the nearest hit with its outward normal. On equal distances the earlier
// candidate stays, so a circle wins over a side. The result is left untouched when nothing is hit.
bool swept_segment_intersect(const SweptSegment& segment, glm::vec2 from, glm::vec2 to, IntersectResult* result) {
  IntersectResult best;
  best.distance = kFar;
  bool found = false;

  const glm::vec2 ends[2] = {segment.p0, segment.p1};
  for (glm::vec2 centre : ends) {
    IntersectResult hit;
    if (!circle_segment_intersect(centre, segment.radius, from, to, &hit) || !(hit.distance < kFar)) continue;
    const glm::vec2 out = hit.point - centre;
    const float outLen = glm::length(out);
    // A contact at the circle's very centre has no direction: no hit.
    if (!(outLen > 0.0f)) continue;
    if (hit.distance < best.distance) {
      best = hit;
      best.normal = out / outLen;
      found = true;
    }
  }

  const glm::vec2 e = segment.p1 - segment.p0;
  const float eLen = glm::length(e);
  // A zero-length capsule is just its end circle: its sides cannot be hit.
  if (eLen > 0.0f) {
    const glm::vec2 dir = e / eLen;
    const glm::vec2 o = segment.radius * glm::vec2(-e.y, e.x) / eLen;
    struct Side {
      glm::vec2 a, b, normal;
    };
    const Side sides[4] = {
        {segment.p0 + o, segment.p0 - o, -dir},
        {segment.p0 - o, segment.p1 - o, glm::vec2(e.y, -e.x) / eLen},
        {segment.p1 - o, segment.p1 + o, dir},
        {segment.p1 + o, segment.p0 + o, glm::vec2(-e.y, e.x) / eLen},
    };
    for (const Side& side : sides) {
      IntersectResult hit;
      if (!segment_segment_intersect(from, to, side.a, side.b, &hit)) continue;
      const float distance = glm::length(hit.point - from);
      if (distance < best.distance) {
        best.point = hit.point;
        best.normal = side.normal;
        best.distance = distance;
        found = true;
      }
    }
  }
  if (found) *result = best;
  return found;
}

int32_t collideSweptSegment(const SweptSegment& segment, BallPhysical& ball, glm::vec2 from, glm::vec2 to) {
  IntersectResult hit;
  if (!swept_segment_intersect(segment, from, to, &hit)) return 0;
  ball.velocity = reflect(ball.velocity, hit.normal);
  ball.position = from;
  return 1;
}

void ball_apply_velocity_damping_and_friction(BallPhysical& ball, float dt) {
  glm::vec2 v = ball.velocity * std::pow(0.8f, dt);
  const float f = 2.5f * dt;
  const float speed2 = length2(v);
  // The squared speed is compared with f. Friction slows a ball and stops
  // it; it never turns it round (possible for dt above 0.4 s without the
  // speed test).
  if (speed2 > f) {
    const float speed = std::sqrt(speed2);
    v = speed > f ? v - f * v / speed : glm::vec2(0.0f, 0.0f);
  } else {
    v = glm::vec2(0.0f, 0.0f);
  }
  ball.velocity = v;
}

// The ball is first put at the end of its path, b; a bounce then puts it back to a, so it spends
// the step turning round instead of entering the obstacle. The order matters: a barrier or cushion
// hit returns before the pockets are looked at.
int32_t _moveBall(const XXXPhysics& physics, float dt, BallPhysical& ball) {
  const float R = physics.ballRadius;
  const glm::vec2 a = ball.position;
  const glm::vec2 b = a + ball.velocity * dt;
  const bool wasPocketed = ball.pocketed != 0;
  ball.position = b;

  const float speed = glm::length(ball.velocity);
  if (speed > 1e-4f) {
    // Rolling without slipping: the angle is the path length over the radius, so 0.08 units with
    // radius 0.8 turn the ball by 0.1 radians. The speed test above keeps the division away from
    // zero.
    const glm::vec3 axis(-ball.velocity.y / speed, -ball.velocity.x / speed, 0.0f);
    ball.rotation = ball.rotation * glm::angleAxis(dt * speed / R, axis);
  }

  bool cushionHit = false;
  if (!wasPocketed) {
    // A cheap test that spares balls in the open the six capsule tests. With the default sizes it
    // lets through paths ending beyond x = 33.07 - 0.808 = 32.262.
    const float near = 1.01f * R;
    if (b.x < physics.left + near || b.x > physics.right - near || b.y < physics.bottom + near ||
        b.y > physics.top - near) {
      for (const Cushion& cushion : physics.cushions) {
        if (collideSweptSegment({cushion.start, cushion.end, R}, ball, a, b)) cushionHit = true;
      }
    }
  }
  if (physics.headStringBarrier) {
    // The capsule's centre line is one radius beyond the head string, so its near face lies on the
    // string and stops the ball's centre exactly there.
    const SweptSegment barrier{{R + physics.headStringX, physics.bottom}, {R + physics.headStringX, physics.top}, R};
    if (collideSweptSegment(barrier, ball, a, b)) return 1;
  }
  if (cushionHit) return 1;

  const float c = physics.cornerPocketWidth;
  const float m = physics.middlePocketHalfWidth;
  const float corner = 0.707f * c;
  const glm::vec2* anchors = physics.pocketAnchors;
  struct Capture {
    glm::vec2 centre;
    float r;
    glm::vec2 d;  // out of the table
    glm::vec2 e;  // across the mouth
  };
  // Corner circles sit on the table corners; middle circles sit one radius outside the rail and
  // just touch it at the anchor. Capture tests the path of the ball's centre against these
  // circles.
  const Capture captures[6] = {
      {anchors[4], corner, {-kS, -kS}, {kS, -kS}},
      {anchors[0] + glm::vec2(0.0f, -m), m, {0.0f, -1.0f}, {1.0f, 0.0f}},
      {anchors[2], corner, {kS, -kS}, {-kS, -kS}},
      {anchors[5], corner, {-kS, kS}, {kS, kS}},
      {anchors[1] + glm::vec2(0.0f, m), m, {0.0f, 1.0f}, {-1.0f, 0.0f}},
      {anchors[3], corner, {kS, kS}, {-kS, kS}},
  };

  bool hit = false;
  for (const Capture& p : captures) {
    // Reaches the corners of the square that the jaws draw round the circle; pockets further from
    // the path are skipped.
    const float nearRadius = p.r * 1.4142135f;
    IntersectResult probe;
    const bool near = glm::length(a - p.centre) < nearRadius || glm::length(b - p.centre) < nearRadius ||
                      circle_segment_intersect(p.centre, nearRadius, a, b, &probe);
    if (!near) continue;

    if (!wasPocketed) {
      IntersectResult capture;
      // A captured ball stops at the crossing point but keeps its velocity, which carries it on
      // inside the pocket in later steps. With pockets inactive it goes back to a, also with its
      // velocity unchanged.
      if (circle_segment_intersect(p.centre, p.r, a, b, &capture)) {
        if (physics.pocketsActive) {
          ball.position = capture.point;
          ball.enabled = 0;
          ball.pocketed = 1;
        } else {
          ball.position = a;
        }
        hit = true;
        break;
      }
    }

    if (physics.pocketsActive) {
      const glm::vec2 rd = p.r * p.d;
      const glm::vec2 re = p.r * p.e;
      // Three sides of a square round the circle, open towards the table. At the bottom middle
      // pocket the default side walls stand at x = -1.6 and 1.6, from y = -16.57 to -19.77.
      const SweptSegment jaws[3] = {
          {p.centre - rd + re, p.centre + rd + re, R},
          {p.centre + rd + re, p.centre + rd - re, R},
          {p.centre + rd - re, p.centre - rd - re, R},
      };
      for (const SweptSegment& jaw : jaws) {
        IntersectResult jawHit;
        if (swept_segment_intersect(jaw, a, b, &jawHit)) {
          ball.velocity = reflect(ball.velocity, jawHit.normal) * physics.pocketRestitution;
          ball.position = a;
          hit = true;
          break;
        }
      }
    }

    if (ball.pocketed) {
      const glm::vec2 fromCentre = ball.position - p.centre;
      const float out = glm::length(fromCentre);
      // Keeps a fallen ball in its pocket: if it began the step inside the circle and would end
      // outside, it is set on the rim and its velocity mirrored.
      if (glm::length(a - p.centre) <= p.r && out > p.r) {
        const glm::vec2 u = fromCentre / out;
        ball.position = p.centre + p.r * u;
        ball.velocity = reflect(ball.velocity, u);
      }
    }
  }
  // Bounces of a ball that was already down are not reported, so they raise no contact flag or
  // impact.
  if (wasPocketed) return 0;
  return hit ? 1 : 0;
}

// Each round gathers contacts, changes velocities, then moves all balls by the shorter of the time
// to the next impact and the time left. With nothing predicted, the first round takes the whole of
// dt. The callback must be valid when report is set.
int32_t simulateSubstepNew(SimulateContext& context, const XXXPhysics& physics, BallList& balls, float dt,
                           float* impactOut, bool report, FirstTouchCallback callback, void* userData) {
  require(balls.size() <= static_cast<size_t>(kMaxBalls), "at most 16 balls on the table");
  const int32_t count = static_cast<int32_t>(balls.size());
  const float R = physics.ballRadius;
  const float diameter = 2.0f * R;
  glm::vec2 force[kMaxBalls]{};
  int32_t flags = 0;
  float impact = 0.0f;
  float elapsed = 0.0f;
  bool touched = false;

  auto moveAll = [&](float step) {
    for (int32_t i = 0; i < count; ++i) {
      BallPhysical& ball = *balls[i];
      // The push gathered for a ball is used for one move and cleared below, so it cannot act
      // twice.
      ball.velocity += step * force[i];
      if (ball.velocity.x != 0.0f || ball.velocity.y != 0.0f) {
        const glm::vec2 before = ball.velocity;
        if (_moveBall(physics, step, ball)) {
          flags |= kTableContact;
          impact = std::max(impact, glm::length(before - ball.velocity));
        }
      }
      force[i] = glm::vec2(0.0f, 0.0f);
    }
  };

  bool last = false;
  int32_t iterations = 0;
  while (!last) {
    if (iterations == kSubstepIterationCap) {
      // Clustered contacts can keep predicting impacts so close that the
      // clock no longer advances; finish the substep with one plain move.
      ++context.iterationCapHits;
      if (!context.iterationCapLogged) {
        context.iterationCapLogged = true;
        ozm_log_internal(1, "simulateSubstepNew: %d iterations, finishing the substep with a plain step\n",
                         kSubstepIterationCap);
      }
      moveAll(std::max(dt - elapsed, 0.0f));
      break;
    }
    ++iterations;

    context.pairs.clear();
    float toi = kFar;
    if (physics.ballCollisions) {
      for (int32_t i = 0; i < count; ++i) {
        const BallPhysical& bi = *balls[i];
        if (!bi.enabled) continue;
        for (int32_t j = i + 1; j < count; ++j) {
          const BallPhysical& bj = *balls[j];
          if (!bj.enabled) continue;
          const glm::vec2 d = bj.position - bi.position;
          const float dist = glm::length(d);
          // Coincident centres give no direction to push along: no contact.
          if (!(dist > 0.0f)) continue;
          // Overlapping pairs count as contacts even when they move apart, so that they are pushed
          // free; pairs that merely touch count only while they approach.
          const float gap = dist - diameter;
          if (gap < -0.001f) {
            context.pairs.emplace_back(i, j);
            continue;
          }
          const glm::vec2 vr = bi.velocity - bj.velocity;
          const float k = glm::dot(d, vr);
          if (k <= 0.0f) continue;
          if (gap < 0.001f) {
            context.pairs.emplace_back(i, j);
          } else if (k > 0.001f * R) {
            const float sp = glm::length(vr);
            // p is the distance along the relative path to the nearest approach. For centres 3.6
            // apart, diameter 1.6 and a head-on speed of 10, disc is 2.56 and the impact comes
            // after (3.6 - 1.6) / 10 = 0.2. A negative disc is a miss.
            const float p = k / sp;
            const float disc = p * p - (dist * dist - diameter * diameter);
            if (disc > 0.0f) toi = std::min(toi, (p - std::sqrt(disc)) / sp);
          }
        }
      }
    }

    for (const auto& [i, j] : context.pairs) {
      // Pairs are stored with i below j, so the cue ball can only be i.
      if (report && !touched && i == 0) {
        callback(userData, j);
        touched = true;
      }
      BallPhysical& bi = *balls[i];
      BallPhysical& bj = *balls[j];
      const glm::vec2 n = glm::normalize(bj.position - bi.position);
      const float closing = glm::dot(bi.velocity - bj.velocity, n);
      if (closing > 0.0f) {
        // Balls of equal mass trade 95% of the closing speed: at 10 the striker keeps 0.5 and a
        // resting target gets 9.5.
        bi.velocity -= 0.95f * closing * n;
        bj.velocity += 0.95f * closing * n;
        impact = std::max(impact, closing);
      }
    }
    for (const auto& [i, j] : context.pairs) {
      const glm::vec2 d = balls[j]->position - balls[i]->position;
      const float dist = glm::length(d);
      const glm::vec2 n = d / dist;
      const float overlap = std::max(0.0f, diameter - dist);
      // Acts as a stiff spring between overlapping balls. An overlap of 0.002 gives 20 units per
      // second squared, which is 0.02 units per second over a step of 0.001.
      force[i] -= overlap * 10000.0f * n;
      force[j] += overlap * 10000.0f * n;
      flags |= kBallBallContact;
    }
    // While balls touch, steps stay at 0.001 or less, so the push is worked out again before it
    // can throw them far apart.
    if (!context.pairs.empty()) toi = std::min(toi, 0.001f);

    float step;
    if (elapsed + toi > dt) {
      step = dt - elapsed;
      last = true;
    } else {
      step = toi;
    }
    elapsed += step;
    moveAll(step);
  }

  // Applied once for the whole of dt, however many rounds the loop took, so the slowing does not
  // depend on the number of contacts.
  for (const auto& ball : balls) {
    if (ball->enabled || ball->pocketed) ball_apply_velocity_damping_and_friction(*ball, dt);
  }
  if (flags != 0 && impactOut) *impactOut = impact;
  return flags;
}

}  // namespace pool
