// The program's own checks of its physics and its computer opponent, run
// once on the live match by --test: a few fixed substeps, a timed
// worst-case substep, and fixed table situations whose chosen aim or
// cue-ball spot is compared with the expected point.
//
// Threads: main thread only, inside the frame update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "pool_Bot.h"
#include "pool_Match.h"

namespace pool {

// One ball of a test layout. A ball of the set is named by its kind and
// its colour index within the kind: the cue ball is (0, 8), the black
// (1, 7).
struct BallForTest {
  int32_t kind = 0;
  int32_t index = 0;
  glm::vec2 position{0.0f, 0.0f};
  glm::vec2 velocity{0.0f, 0.0f};
};

struct BallPlacer {
  // Takes every ball off the table, then puts on it (drawn, in game) the
  // balls the layout names, with the layout's position and velocity. An
  // entry that names no ball of the set changes nothing.
  static void place(Match& match, const std::vector<BallForTest>& layout);
};

struct BotSelfTestCase {
  enum Check : int32_t {
    // The aim of getBestTarget.
    Aim = 0,
    // The spot of getBestCueballPosition.
    CueBallPlace = 1,
  };
  std::string name;
  Check check = Aim;
  std::vector<BallForTest> layout;
  glm::vec2 expected{0.0f, 0.0f};
};

// The shipped cases: 11 aiming cases, then 4 cue-ball placing cases. Their
// expected points hold for the shipped ball radius (0.8).
std::vector<BotSelfTestCase> botSelfTestCases();

// A chosen point this close to the expected one passes.
constexpr float kBotSelfTestTolerance = 0.1f;

// Runs the physics layouts and logs the 100 worst-case timings and the
// best of them (microseconds). Returns the best.
int32_t test_physics(Match& match);

struct BotSelfTestResult {
  bool passed = true;
  // The first failing case and what the opponent chose for it.
  std::string failedCase;
  glm::vec2 chosen{0.0f, 0.0f};
  glm::vec2 expected{0.0f, 0.0f};
};

// Resets the opponent and the match, gives the turn to player 1 and runs
// the cases in order; the kinds are assigned before the third case and the
// break is marked as made before the first placing case. The first failing
// case ends the run: the end-of-round timer is set to -10 and the failure is
// logged at level 0 (a run whose checks fail must not pass for a good one).
BotSelfTestResult test_bot(Match& match, Bot& bot, const std::vector<BotSelfTestCase>& cases);

}  // namespace pool
