/*
 * Puts known ball layouts on a live match and runs the real physics and the real opponent on them.
 * BallPlacer turns a layout into ball state; test_physics times a crowded substep and returns the
 * best time rather than a verdict, while test_bot compares the opponent's choices with expected
 * points and stops at the first miss. The cases must run in their listed order, because the rules
 * state test_bot sets on the way stays in force for the cases after it. Both tests overwrite the
 * match they are given and do not restore it.
 */
#include "pool_SelfTest.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <glm/geometric.hpp>

#include "ozm_Log.h"
#include "pl_TimeStd.h"

namespace pool {

namespace {

// Leaves the velocity at the default of BallForTest; the physics layouts, which need moving balls,
// use brace lists instead.
BallForTest at(int32_t kind, int32_t index, float x, float y) {
  BallForTest ball;
  ball.kind = kind;
  ball.index = index;
  ball.position = glm::vec2(x, y);
  return ball;
}

// Ball names of the layouts.
constexpr int32_t kCue = 0;
constexpr int32_t kEight = 1;
// An entry finds its ball by kind and colour index together, so these two must equal the indices
// in the ball descriptions; otherwise the ball stays off the table.
constexpr int32_t kCueIndex = 8;
constexpr int32_t kEightIndex = 7;

// The shipped table (ball units) and ball radius: the cases that put balls
// against the cushions derive their spots from these.
constexpr float kBottom = -16.57f;
constexpr float kTop = 16.57f;
constexpr float kRadius = 0.864f;

// The opponent's failed expectation; caught by test_bot, never leaves it.
class assertion_error : public std::logic_error {
 public:
  assertion_error() : std::logic_error("test failed") {}
};

void resetOpponent(Bot& bot) { bot.reset(); }

}  // namespace

// Takes every ball out of play first, then brings back those the layout names, so nothing of an
// earlier layout remains on the table. A ball that is not named keeps its old position but is
// disabled. An entry that matches no ball is ignored without notice, and of two entries for the
// same ball the later one wins.
void BallPlacer::place(Match& match, const std::vector<BallForTest>& layout) {
  for (int32_t i = 0; i < static_cast<int32_t>(match.balls.size()); ++i) {
    Ball& ball = *match.balls[i];
    BallPhysical& physical = *ball.physical;
    physical.enabled = 0;
    physical.pocketed = 0;
    ball.in_game = false;
    ball.pocketing = false;
    ball.rendered = false;
    for (const BallForTest& entry : layout) {
      if (entry.kind != ball.description->kind || entry.index != ball.description->colorIndex) continue;
      physical.enabled = 1;
      ball.in_game = true;
      ball.rendered = true;
      physical.position = entry.position;
      physical.velocity = entry.velocity;
    }
  }
}

std::vector<BotSelfTestCase> botSelfTestCases() {
  const BallForTest cueAtBreak = at(kCue, kCueIndex, -16.5f, -13.0f);
  const BallForTest eightBetween = at(kEight, kEightIndex, -23.0f, -13.0f);
  const BallForTest solidFar = at(kSolid, 0, -30.0f, -13.0f);
  // Stripes against the long cushions, in the way of the shots the case is
  // not about.
  auto onBottom = [](int32_t index, float x) { return at(kStripe, index, x, kBottom + kRadius); };
  // The centre lies one radius inside the cushion, so the ball just touches it: y is 16.57 - 0.864
  // = 15.706 here and -15.706 for onBottom.
  auto onTop = [](int32_t index, float x) { return at(kStripe, index, x, kTop - kRadius); };
  const std::vector<BallForTest> fiveAlongTheCushions{onTop(0, -26.342f), onBottom(1, 20.158f), onBottom(2, -15.842f),
                                                      onBottom(3, -21.342f), onTop(4, -31.342f)};
  // Takes the layout by value and returns the extended copy, so the shared list of five stripes
  // can serve several cases.
  auto with = [](std::vector<BallForTest> layout, const std::vector<BallForTest>& more) {
    layout.insert(layout.end(), more.begin(), more.end());
    return layout;
  };
  // The order matters to test_bot: the first two aim cases run before the kinds are assigned, and
  // the aim cases precede the place cases because the break counts as done from the first place
  // case on.
  std::vector<BotSelfTestCase> cases;
  auto aim = [&cases](const char* name, std::vector<BallForTest> layout, glm::vec2 expected) {
    cases.push_back({name, BotSelfTestCase::Aim, std::move(layout), expected});
  };
  auto place = [&cases](const char* name, std::vector<BallForTest> layout, glm::vec2 expected) {
    cases.push_back({name, BotSelfTestCase::CueBallPlace, std::move(layout), expected});
  };
  // Cue ball, eight and solid share y = -13 with the eight in the middle, so the straight path is
  // blocked. The expected point, near y = 15.7, is where the cue ball meets the top cushion.
  aim("aim 1", {cueAtBreak, eightBetween, solidFar}, {-22.83f, 15.7f});
  aim("aim 2", {cueAtBreak, eightBetween, at(kSolid, 2, 28.0f, -13.0f)}, {26.53f, -12.08f});
  // Joins the solids of the two cases before; the open shot at x = 28 must win over the blocked
  // one, hence the same expected point as in aim 2.
  aim("aim 3", {cueAtBreak, eightBetween, solidFar, at(kSolid, 2, 28.0f, -13.0f), at(kStripe, 1, -19.66f, 1.785f)},
      {26.53f, -12.08f});
  aim("aim 4",
      {cueAtBreak, at(kEight, kEightIndex, 0.0f, 0.0f), solidFar, at(kStripe, 0, -18.5f, -13.0f),
       at(kStripe, 1, -19.66f, 1.785f), at(kSolid, 2, 28.0f, -13.0f), at(kStripe, 2, 30.0f, -15.0f),
       at(kStripe, 5, 28.0f, -11.0f), at(kStripe, 3, 30.5f, -13.0f)},
      {26.532f, -12.088f});
  aim("aim 5",
      {at(kCue, kCueIndex, -30.5f, 13.0f), at(kEight, kEightIndex, 0.0f, 15.5f), at(kSolid, 0, -23.0f, -13.0f),
       onBottom(0, -21.342f), onTop(1, -31.342f)},
      {32.2f, -0.71f});
  aim("aim 6",
      {at(kCue, kCueIndex, 12.0f, kBottom + 4.0f), at(kEight, kEightIndex, 0.0f, kTop - 0.2f),
       at(kSolid, 0, 6.0f, kBottom + 2.0f)},
      {7.727f, -14.529f});
  aim("aim 7",
      {at(kCue, kCueIndex, 23.0304f, 5.8674f), at(kEight, kEightIndex, 0.0f, -15.0f), at(kSolid, 0, 11.9186f, 4.3582f)},
      {13.4934f, 5.0694f});
  aim("aim 8",
      {at(kCue, kCueIndex, 8.3349f, 13.8104f), at(kEight, kEightIndex, 0.0f, -15.0f), at(kSolid, 0, -6.0752f, 8.0652f)},
      {-4.7964f, 9.2274f});
  aim("aim 9",
      {at(kCue, kCueIndex, 4.0f, -15.0f), at(kEight, kEightIndex, -10.0f, -15.0f), at(kSolid, 0, 0.0f, -15.0f)},
      {1.942f, 15.706f});
  // For a direct shot the expected aim is the cue ball's centre at contact, two radii from the
  // target: from (2, -15) to (3.3592, -13.933) is 1.728 = 2 * 0.864. A changed radius therefore
  // invalidates these points.
  aim("aim 10",
      {at(kCue, kCueIndex, 6.0f, -15.0f), at(kEight, kEightIndex, -10.0f, -15.0f), at(kSolid, 0, 2.0f, -15.0f)},
      {3.3592f, -13.933f});
  aim("aim 11",
      with(
          {at(kCue, kCueIndex, -26.0f, -15.0f), at(kSolid, 0, -26.0f, -11.0f), at(kEight, kEightIndex, -23.0f, -11.0f)},
          fiveAlongTheCushions),
      {-25.823f, -12.719f});
  // The expected spots of the place cases lie about three radii from the solid's centre, which
  // leaves a gap of one radius between the balls: here (2.076, 1.553) away, a distance of 2.592.
  place("place 1",
        with({at(kCue, kCueIndex, -26.0f, -15.0f), at(kSolid, 0, -26.0f, -11.0f),
              at(kEight, kEightIndex, -21.0f, -11.0f)},
             fiveAlongTheCushions),
        {-23.924f, -9.447f});
  place(
      "place 2",
      with({at(kCue, kCueIndex, -26.0f, -15.0f), at(kSolid, 0, -26.0f, 15.0f), at(kEight, kEightIndex, -21.0f, -11.0f)},
           fiveAlongTheCushions),
      {-23.415f, 14.801f});
  place("place 3",
        {at(kCue, kCueIndex, -26.0f, -15.0f), at(kSolid, 0, 26.0f, 14.0f), at(kEight, kEightIndex, -21.0f, 11.0f)},
        {23.482f, 13.384f});
  place("place 4",
        {at(kCue, kCueIndex, -26.0f, -15.0f), at(kSolid, 0, 5.0f, -12.0f), at(kEight, kEightIndex, -21.0f, -11.0f),
         onTop(0, 30.658f), onBottom(1, -9.842f), onTop(2, 1.158f), onTop(3, -15.342f)},
        {7.08f, -13.545f});
  return cases;
}

int32_t test_physics(Match& match) {
  XXXPhysics& physics = match.physics;
  // Comes before the radius and the cushion are read, since the layouts below are built from them.
  physics.updateParams();
  const float r = physics.ballRadius;

  // With a radius of 0.864 the cue ball passes the solid at a distance of 2, more than the 1.728
  // of a contact, and heads straight for the eight.
  BallPlacer::place(match, {{kCue, kCueIndex, {0.0f, 0.0f}, {0.0f, 1.0f}},
                            {kEight, kEightIndex, {0.0f, 4.0f}, {0.0f, 0.0f}},
                            {kSolid, 2, {2.0f, 2.0f}, {0.0f, 0.0f}}});
  simulateSubstepNew(match.simulateContext, physics, match.physicalBalls, 10.0f, nullptr, false, nullptr, nullptr);

  // Three balls in a row touching the right cushion, struck along the row.
  const float x1 = physics.right - r - 0.00001f;
  // x1 keeps the first ball 0.00001 short of the cushion so that it does not start inside it; the
  // centres then follow at 2r, each ball touching the next.
  BallPlacer::place(match, {{kEight, kEightIndex, {x1, 0.0f}, {0.0f, 0.0f}},
                            {kSolid, 2, {x1 - 2.0f * r, 0.0f}, {0.0f, 0.0f}},
                            {kCue, kCueIndex, {x1 - 4.0f * r, 0.0f}, {10.0f, 0.0f}}});
  simulateSubstepNew(match.simulateContext, physics, match.physicalBalls, 0.03f, nullptr, false, nullptr, nullptr);

  // Sixteen balls in one line, each a hair closer to the next than the one
  // before, the cue ball driving into them: the most contacts one substep
  // can meet.
  int32_t best = std::numeric_limits<int32_t>::max();
  for (int32_t run = 0; run < 100; ++run) {
    // The substep moves the balls, so each run rebuilds the line from scratch to time the same
    // work.
    match.resetField();
    for (int32_t i = 0; i < static_cast<int32_t>(match.balls.size()); ++i) {
      Ball& ball = *match.balls[i];
      BallPhysical& physical = *ball.physical;
      physical.enabled = 1;
      physical.pocketed = 0;
      physical.immovable = 0;
      ball.in_game = true;
      ball.rendered = true;
      // The gap halves with each ball, which makes the space between ball i and the next 2r + 0.01
      // / 2^(i+1): 0.005 of air after the first, 0.0025 after the second. The shift needs i below
      // 32.
      const float gap = 0.01f / static_cast<float>(uint32_t(1) << i);
      physical.position = glm::vec2(2.0f * r * static_cast<float>(i) - gap + physics.headStringX, 0.0f);
      physical.velocity = i == 0 ? glm::vec2(50.0f, 0.0f) : glm::vec2(0.0f, 0.0f);
    }
    match.shot.shot_power = 0.5f;
    match.balls_rest = true;
    const uint64_t start = ozm_perf_now();
    simulateSubstepNew(match.simulateContext, physics, match.physicalBalls, 0.03f, nullptr, false, nullptr, nullptr);
    const int32_t elapsed = static_cast<int32_t>(ozm_perf_now() - start);
    ozm_log_internal(1, "test_physics.test_perf_worst_case: %d\n", elapsed);
    // The minimum is kept because interruptions by other work can only lengthen a run. It is in
    // the units of ozm_perf_now.
    best = std::min(best, elapsed);
  }
  ozm_log_internal(1, "test_physics.test_perf_worst_case, BEST: %d\n", best);
  return best;
}

BotSelfTestResult test_bot(Match& match, Bot& bot, const std::vector<BotSelfTestCase>& cases) {
  resetOpponent(bot);
  match.resetGame();
  match.rules.whos_turn = 1;
  // Only a failure writes to the result; when all cases pass, or the list is empty, it is returned
  // as constructed.
  BotSelfTestResult result;
  int32_t aimCases = 0;
  bool placing = false;
  try {
    for (const BotSelfTestCase& c : cases) {
      if (c.check == BotSelfTestCase::Aim) {
        // Counts the aim cases it meets, not their names, so inserting or removing one near the
        // start shifts the case from which player 1, whose turn it is, owns the solids.
        if (++aimCases == 3) {
          match.rules.ball_kind_determined_between_players = true;
          match.rules.ball_kind[0] = kStripe;
          match.rules.ball_kind[1] = kSolid;
        }
      } else if (!placing) {
        placing = true;
        match.rules.break_done = true;
      }
      BallPlacer::place(match, c.layout);
      // Resets the opponent after the balls have moved and before it is asked, so that each choice
      // starts from the new layout.
      resetOpponent(bot);
      glm::vec2 chosen;
      if (c.check == BotSelfTestCase::Aim) {
        chosen = bot.getBestTarget().aim;
      } else {
        chosen = bot.getBestCueballPosition();
      }
      // A NaN distance fails as well.
      if (!(glm::distance(chosen, c.expected) <= kBotSelfTestTolerance)) {
        result.passed = false;
        result.failedCase = c.name;
        result.chosen = chosen;
        result.expected = c.expected;
        // A failed placement also puts the match into the ball-in-hand state, with the failing
        // layout still on the table.
        if (c.check == BotSelfTestCase::CueBallPlace) match.setGameState(GameState::BallInHandEnter);
        // Leaves the loop from inside the case, so later cases do not run and the failing layout
        // stays in the match.
        throw assertion_error();
      }
    }
  } catch (const assertion_error&) {
    match.round_over_animation_timer = -10.0f;
    ozm_log_internal(0, "test_bot: %s failed: chose (%f, %f), expected (%f, %f)\n", result.failedCase.c_str(),
                     static_cast<double>(result.chosen.x), static_cast<double>(result.chosen.y),
                     static_cast<double>(result.expected.x), static_cast<double>(result.expected.y));
  }
  return result;
}

}  // namespace pool
