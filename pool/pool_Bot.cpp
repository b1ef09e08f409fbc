/*
 * Plays the computer's turn: it scores straight, bank and kick shots on the balls it may play,
 * then turns the cue, sets the power and strikes through the match's own shot controls. step
 * advances a state machine by the elapsed seconds; a shot runs from Choose through Turn, Power and
 * Strike to AfterShot, which waits for the match to offer the next turn. chooseShot fixes the aim,
 * the power and the time limits that turnStep and powerStep use up, so neither may run before it.
 * Candidate shots share one scale, from which the penalty for balls in the way is subtracted.
 */
#include "pool_Bot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>

#include "ozm_Log.h"

namespace pool {
namespace {

// Starting value of each search; a best score still equal to it means no candidate was accepted.
constexpr float kLowest = -3.4028235e38f;
// A cut at or below this is too thin to pot.
constexpr float kThinnestCut = 0.01f;
// A free cue-ball spot keeps this many radii from every other ball.
constexpr float kClearance = 2.125f;
constexpr float kNearCushion = 1.01f;
// Ten times the largest blocking penalty, yet finite, so such a kick can still be chosen when
// there is nothing else.
constexpr float kTargetOnKickPath = 100'000'000.0f;
// std::rand() scaled to [0, 1).
constexpr float kRandScale = 4.656612873077393e-10f;  // 2^-31

float random01() { return static_cast<float>(std::rand()) * kRandScale; }

// The direction of v; false for a vector of no length (two balls on one
// spot), which would otherwise put NaN into every score and aim after it.
bool unitOf(glm::vec2 v, glm::vec2* out) {
  const float len = glm::length(v);
  // Written as a negated comparison so that a NaN length fails too; out is left untouched on
  // false.
  if (!(len > 0.0f) || !std::isfinite(len)) return false;
  *out = v / len;
  return true;
}

// Reflects p in the line through onLine; normal must have unit length. For the line y = 0, (1, 3)
// becomes (1, -3).
glm::vec2 mirrorAcross(glm::vec2 p, glm::vec2 onLine, glm::vec2 normal) {
  return p + 2.0f * glm::dot(normal, onLine - p) * normal;
}

struct Path {
  glm::vec2 from;
  glm::vec2 to;
};

// What the rules say about the table for the player at the table.
struct TurnRules {
  bool kindsAssigned;
  int32_t ownKind;
};

TurnRules currentRules(const Match& match) {
  const EightBallRules& rules = match.rules;
  return {rules.ball_kind_determined_between_players, rules.ball_kind[rules.whos_turn]};
}

bool isTarget(const Match& match, const TurnRules& rules, int32_t index) {
  const Ball& ball = *match.balls[index];
  const int32_t kind = ball.description->kind;
  if (!ball.in_game || index == 0 || kind == kCueBall) return false;
  // The black becomes a target once the player's own group is off the table or, while the kinds
  // are undecided, once both groups are.
  if (kind == kBlack) {
    if (rules.kindsAssigned) {
      return rules.ownKind == kSolid ? !match.rules.solid_balls_ingame : !match.rules.striped_balls_ingame;
    }
    return !match.rules.solid_balls_ingame && !match.rules.striped_balls_ingame;
  }
  return !rules.kindsAssigned || kind == rules.ownKind;
}

// The largest penalty of any ball in game (but the cue ball and the target)
// whose 2R circle meets one of the paths. The largest, not the sum: one
// blocker already decides the shot.
float blockingPenalty(const Match& match, const TurnRules& rules, int32_t target, const Path* cuePaths,
                      int32_t cueCount, const Path* objectPaths, int32_t objectCount) {
  // Two balls touch when their centres are 2R apart, so a centre closer than that to a path blocks
  // it.
  const float reach = 2.0f * match.physics.ballRadius;
  float worst = 0.0f;
  for (int32_t i = 1; i < static_cast<int32_t>(match.balls.size()); ++i) {
    const Ball& ball = *match.balls[i];
    if (i == target || !ball.in_game) continue;
    const int32_t kind = ball.description->kind;
    float onCue;
    float onObject;
    // The black costs more on the object ball's path than on the cue ball's; for the other balls
    // it is the other way round. Balls the player may play cost the least.
    if (kind == kBlack) {
      onCue = 1'000'000.0f;
      onObject = 10'000'000.0f;
    } else if (!rules.kindsAssigned || kind == rules.ownKind) {
      onCue = 100.0f;
      onObject = 50.0f;
    } else {
      onCue = 10'000.0f;
      onObject = 5'000.0f;
    }
    const glm::vec2 centre = ball.physical->position;
    IntersectResult hit;
    // Testing worst first skips paths that could not raise the maximum, and ensures that the
    // assignment never lowers it.
    for (int32_t p = 0; p < cueCount && worst < onCue; ++p) {
      if (circle_segment_intersect(centre, reach, cuePaths[p].from, cuePaths[p].to, &hit)) worst = onCue;
    }
    for (int32_t p = 0; p < objectCount && worst < onObject; ++p) {
      if (circle_segment_intersect(centre, reach, objectPaths[p].from, objectPaths[p].to, &hit)) worst = onObject;
    }
  }
  return worst;
}

struct Candidate {
  float score = kLowest;
  glm::vec2 aim{0.0f, 0.0f};
  float length = 0.0f;
  glm::vec2 pocket{0.0f, 0.0f};
};

void consider(Candidate& best, float score, glm::vec2 aim, float length, glm::vec2 pocket) {
  // The strict comparison keeps the earlier candidate on a tie and rejects a NaN score.
  if (score > best.score) best = {score, aim, length, pocket};
}

}  // namespace

float botBasePower(float pathLength) {
  // The bounds are strict: a path of exactly 50 gets 0.46, not 0.7.
  if (pathLength > 100.0f) return 1.0f;
  if (pathLength > 50.0f) return 0.7f;
  if (pathLength > 30.0f) return 0.46f;
  if (pathLength > 10.0f) return 0.26f;
  return 0.0f;
}

// Finds each target's best candidate over the pockets and cushions, then keeps the best of those.
// When no candidate is found, only cueBall has been set and the aim keeps its initial value, which
// turnStep has to cope with.
BotShot Bot::getBestTarget() const {
  const XXXPhysics& table = match.physics;
  const float R = table.ballRadius;
  const TurnRules rules = currentRules(match);
  const glm::vec2 C = match.balls[0]->physical->position;

  BotShot result;
  result.cueBall = C;
  float best = kLowest;
  for (int32_t t = 1; t < static_cast<int32_t>(match.balls.size()); ++t) {
    if (!isTarget(match, rules, t)) continue;
    const glm::vec2 T = match.balls[t]->physical->position;
    Candidate mine;
    for (const Pocket& pocket : table.pockets) {
      const glm::vec2 Pc = pocket.centre;
      const glm::vec2 d = Pc - T;
      glm::vec2 ud;
      if (!unitOf(d, &ud)) continue;
      const float dLen = glm::length(d);
      // 1 when the ball would run straight against the pocket's direction, 0 when it would cross
      // it at a right angle.
      const float align = -glm::dot(ud, pocket.direction);
      const float shape = pocketAngleWeight * align;
      // Where the cue ball's centre must be at contact to send the target along ud. With R = 1, a
      // target at (0, 0) and a pocket at (10, 0), this is (-2, 0).
      const glm::vec2 G = T - 2.0f * R * ud;

      glm::vec2 toGhost;
      if (unitOf(G - C, &toGhost)) {
        // Cosine of the angle between the cue ball's path and the target's: 1 is a full hit, and
        // at 0 or less the target cannot be driven that way.
        const float cut = glm::dot(ud, toGhost);
        if (cut > kThinnestCut) {
          // A thinner hit passes on less speed, so the target's run counts as longer: 10 units at
          // a cut of 0.5, after 20 units of cue ball travel, make 40.
          const float length = dLen / cut + glm::length(G - C);
          const Path cuePath{C, G};
          const Path objectPath{T, Pc};
          const float penalty = blockingPenalty(match, rules, t, &cuePath, 1, &objectPath, 1);
          consider(mine, shape + 5.0f * cut + distanceWeight * length - penalty, G, length, Pc);
        }
      }

      for (const Cushion& cushion : table.cushions) {
        const glm::vec2 n = cushion.normal;
        // The centre of a ball touching the cushion lies R along the normal from it, so bounces
        // are worked out on this shifted line.
        const glm::vec2 S = cushion.start + R * n;
        const glm::vec2 E = cushion.end + R * n;

        // The object ball off the cushion into the pocket.
        const glm::vec2 Tm = mirrorAcross(T, S, n);
        IntersectResult cross;
        glm::vec2 towardPocket;
        // The straight line from the mirrored target to the pocket crosses the cushion line where
        // the real path bounces. With that line at y = 0, a target at (0, 2) and a pocket at (4,
        // 2), the image is (0, -2) and H is (2, 0). The segment test drops bounces beyond the
        // cushion's ends.
        if (unitOf(Pc - Tm, &towardPocket) && segment_segment_intersect(Tm, Pc, S, E, &cross)) {
          const glm::vec2 H = cross.point;
          // The contact point is found behind the mirrored ball and reflected back, because the
          // real target must leave towards H, not towards the pocket.
          const glm::vec2 Gb = mirrorAcross(Tm - 2.0f * R * towardPocket, S, n);
          glm::vec2 toCushion;
          glm::vec2 toBankGhost;
          if (unitOf(H - T, &toCushion) && unitOf(Gb - C, &toBankGhost)) {
            const float cut = glm::dot(toCushion, toBankGhost);
            if (cut > kThinnestCut) {
              const float length = glm::length(C - Gb) + glm::length(T - H) + glm::length(H - Pc) / cut;
              const Path cuePath{C, Gb};
              const Path objectPaths[2] = {{T, H}, {H, Pc}};
              const float penalty = blockingPenalty(match, rules, t, &cuePath, 1, objectPaths, 2);
              // The factor scales the shot's merit but not the penalty: a merit of 10 counts as 7,
              // while a blocker weighs as much as on a straight shot.
              consider(mine, 0.7f * (shape + 5.0f * cut + distanceWeight * length) - penalty, Gb, length, Pc);
            }
          }
        }

        // The cue ball off the cushion into the straight pot's ghost ball.
        const glm::vec2 Cm = mirrorAcross(C, S, n);
        glm::vec2 fromMirror;
        if (unitOf(G - Cm, &fromMirror) && segment_segment_intersect(G, Cm, S, E, &cross)) {
          const glm::vec2 K = cross.point;
          const float cut = glm::dot(ud, fromMirror);
          if (cut > kThinnestCut) {
            const float length = glm::length(C - K) + glm::length(T - K) + dLen / cut;
            IntersectResult hit;
            float penalty;
            if (circle_segment_intersect(T, 2.0f * R, C, K, &hit)) {
              // The cue ball would meet the target before the cushion.
              penalty = kTargetOnKickPath;
            } else {
              const Path cuePaths[2] = {{C, K}, {K, G}};
              const Path objectPath{T, Pc};
              penalty = blockingPenalty(match, rules, t, cuePaths, 2, &objectPath, 1);
            }
            // The aim is K rather than G, because the cue has to send the ball at the cushion
            // first.
            consider(mine, 0.7f * (shape + 5.0f * cut + distanceWeight * length) - penalty, K, length, Pc);
          }
        }
      }
    }
    if (mine.score > best) {
      best = mine.score;
      result.aim = mine.aim;
      result.pathLength = mine.length;
      result.target = T;
      result.pocket = mine.pocket;
    }
  }
  return result;
}

// Looks for the best spot for a straight pot and falls back on the match's simple place when no
// spot passes the cushion and clearance tests.
glm::vec2 Bot::getBestCueballPosition() const {
  const XXXPhysics& table = match.physics;
  const float R = table.ballRadius;
  const TurnRules rules = currentRules(match);
  const glm::vec2 simple = match.get_cueball_place_simply();
  // The simple search only offers spots behind the head string, so (0, 0)
  // means it found none.
  const bool simpleFound = simple != glm::vec2(0.0f, 0.0f);
  glm::vec2 result = simple;
  float best = kLowest;
  for (int32_t t = 1; t < static_cast<int32_t>(match.balls.size()); ++t) {
    if (!isTarget(match, rules, t)) continue;
    const glm::vec2 T = match.balls[t]->physical->position;
    for (const Pocket& pocket : table.pockets) {
      const glm::vec2 d = pocket.centre - T;
      glm::vec2 ud;
      if (!unitOf(d, &ud)) continue;
      // Straight in, with a gap of R between cue ball and target.
      const glm::vec2 X = T - 3.0f * R * ud;
      const float margin = kNearCushion * R;
      if (X.x < table.left + margin || X.x > table.right - margin || X.y < table.bottom + margin ||
          X.y > table.top - margin) {
        continue;
      }
      bool free = true;
      // The target is tested as well but never rules out its own spot, since it lies 3R away and
      // the clearance is 2.125R.
      for (int32_t i = 1; i < static_cast<int32_t>(match.balls.size()) && free; ++i) {
        const BallPhysical& other = *match.balls[i]->physical;
        if (other.enabled && glm::length(other.position - X) < kClearance * R) free = false;
      }
      if (!free) continue;
      const Path cuePath{X, T - 2.0f * R * ud};
      const Path objectPath{T, pocket.centre};
      const float penalty = blockingPenalty(match, rules, t, &cuePath, 1, &objectPath, 1);
      // There is no cut term as in getBestTarget: each spot here is lined up with its pocket, so
      // the cut would be 1 throughout.
      const float score =
          distanceWeight * glm::length(d) + pocketAngleWeight * -glm::dot(ud, pocket.direction) - penalty;
      if (score > best) {
        best = score;
        result = X;
      }
    }
  }
  if (!simpleFound && !(best > kLowest)) {
    ozm_log_internal(1, "Bot: no free place for the cue ball, using (0, 0)\n");
  }
  return result;
}

void Bot::place_cueball() {
  // Until the break is done the cue ball is left where it stands.
  if (match.rules.break_done) match.balls[0]->physical->position = getBestCueballPosition();
  match.startAiming();
  state = Choose;
}

void Bot::reset() {
  state = Wait;
  aim_time_left = 0.0f;
  power_time_left = 0.0f;
  power_direction = 0.0f;
  power_step_time = 0.0f;
}

void Bot::chooseShot() {
  shot = getBestTarget();
  // A path of 60 gives 0.7 plus up to 0.2. The lower clamp matters for paths of 10 or less, whose
  // base is 0.
  chosenPower = std::clamp(botBasePower(shot.pathLength) + random01() * 0.2f, 0.2f, 1.0f);
  aim_time_left = 8.0f + 2.0f * random01();
  power_time_left = 2.0f + 3.0f * random01();
  // Starting from zero, the first powerStep with a positive time already makes a power step.
  power_step_time = 0.0f;
  state = Turn;
}

void Bot::turnStep(float seconds) {
  const glm::vec2 d = shot.aim - match.balls[0]->physical->position;
  const float len = glm::length(d);
  const float cosA = std::cos(match.shot.cue_angle);
  const float sinA = std::sin(match.shot.cue_angle);
  // An aim on the cue ball itself (no target found, cue ball at the origin)
  // has no direction: keep the cue where it is.
  const bool noDirection = !(len > 0.0f) || !std::isfinite(len);
  const float c = noDirection ? 1.0f : (d.x * cosA + d.y * sinA) / len;
  // Cosine and sine of the angle from the aim to the cue. A positive sine means the cue has turned
  // past the aim: with the cue at 90 degrees and the aim along +x it is 1, and the Right key is
  // held.
  const float s = noDirection ? 0.0f : (d.x * sinA - d.y * cosA) / len;
  // This accepts an error of about 0.0045 radians, a quarter of a degree.
  if (std::fabs(c - 1.0f) < 1e-5f) {
    // Once on the aim, at most half a second remains; taking the minimum lets that rest run down
    // over the following calls instead of starting afresh.
    aim_time_left = std::min(aim_time_left, 0.5f);
    match.shot.stopTurning();
  } else {
    match.shot.holdOnlyTurnKey(s >= 0.0f ? ControllerState::Right : ControllerState::Left);
  }
  aim_time_left -= seconds;
  // The time limit ends the turning even when the cue has not reached the aim.
  if (aim_time_left < 0.0f) {
    match.shot.stopTurning();
    state = Power;
  }
}

void Bot::powerStep(float seconds) {
  power_direction = chosenPower < match.shot.shot_power ? -1.0f : 1.0f;
  power_time_left -= seconds;
  power_step_time -= seconds;
  // A gap below one step counts as reached. A chosen power under about 0.38 is never reached
  // because of the 0.4 floor, so the shot then goes at 0.4 when the time runs out.
  if (power_time_left < 0.0f || std::fabs(match.shot.shot_power - chosenPower) < 0.02f) {
    state = Strike;
    return;
  }
  // One 0.02 step per 0.1 s; the computer never sets less than 0.4.
  while (power_step_time < 0.0f) {
    double power = static_cast<double>(match.shot.shot_power) + 0.02 * static_cast<double>(power_direction);
    if (power < 0.02) power = 0.4;
    if (power > 1.0) power = 1.0;
    if (power < 0.4) power = 0.4;
    match.shot.shot_power = static_cast<float>(power);
    power_step_time += 0.1f;
  }
}

void Bot::step(float seconds) {
  switch (state) {
    case Wait:
      // When the bot drives the whole match, aiming alone does not wake it from Wait; it starts
      // from ball in hand, or restarts after the end of a game.
      if (match.state == GameState::Aiming && !drivesWholeMatch()) {
        state = Choose;
      } else if (match.state == GameState::Endgame && drivesWholeMatch()) {
        restart_timer = 0.0f;
        state = Restart;
      } else if (match.state == GameState::BallInHand) {
        place_cueball();
      }
      break;
    case Restart:
      // The timer counts in units of five seconds, so the new game starts once more than five
      // seconds have passed.
      restart_timer += seconds / 5.0f;
      if (restart_timer > 1.0f) {
        state = Wait;
        match.resetGame();
      }
      break;
    case Choose: chooseShot(); break;
    case Turn: turnStep(seconds); break;
    case Power: powerStep(seconds); break;
    case Strike:
      match.hitBallWithCue(glm::vec2(0.0f, 0.0f), match.cueBall());
      state = AfterShot;
      break;
    case AfterShot:
      // Any other match state, such as balls still rolling, leaves the bot here until a later
      // step.
      if (match.state == GameState::MainMenu || match.state == GameState::EndgameEnter ||
          match.state == GameState::Endgame) {
        state = Wait;
      } else if (match.state == GameState::BallInHand) {
        place_cueball();
      } else if (match.state == GameState::Aiming) {
        state = Choose;
      }
      break;
    default: break;
  }
}

}  // namespace pool
