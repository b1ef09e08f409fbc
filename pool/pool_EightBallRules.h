// The 8-ball rules of one match: whose turn it is, the groups, the racks
// won, what the shot in progress has touched and pocketed, and the verdict
// on each shot. It knows nothing of the table: the match hands it the
// counts of balls on the table and the touches and falls the physics
// reports, and carries out what the verdict asks (notice, ball in hand,
// respot, next rack).
//
// The members keep the names the saved match stores them under. Per-kind
// arrays are indexed by BallKind.
#pragma once

#include <array>
#include <cstdint>

#include "pool_Balls.h"

namespace pool {

// Balls of each kind, indexed by BallKind.
using KindCounts = std::array<int32_t, 4>;

class EightBallRules {
 public:
  // A new match: no rack won yet, `firstToBreak` at the table.
  void newMatch(int32_t firstToBreak);
  // A new rack, the first of a match too: groups open, no break made, the
  // cue ball to be placed behind the head string. The turn stays.
  void newRack();

  // The cue ball is struck; `onTable` counts the balls of each kind on the
  // table as the shot begins.
  void beginShot(const KindCounts& onTable);
  // The first touch of the cue ball in this shot.
  void cueBallTouched(int32_t ballIndex, int32_t kind);
  void ballPocketed(int32_t kind);

  // The verdict on the shot that has come to rest; `onTable` counts the
  // balls of each kind left. Sets the five shot flags and answers whether
  // the shot was a foul.
  bool judgeShot(const KindCounts& onTable);
  // After the verdict: assigns the groups when the shot decides them and
  // passes the turn when the verdict says so.
  void passTurn();
  // Ball in hand for the player now at the table: behind the head string
  // until the break is made, anywhere after.
  void giveBallInHand() { kitchen_only = !break_done; }
  // The player at the table wins the rack; true when that wins the match.
  bool winRack(int32_t racksToWin);

  bool rackDecided() const { return shot_lost || shot_won; }
  bool ballInHandAfterShot() const { return cueball_pocketed || shot_foul; }
  // Against the TV player 1 is the computer.
  bool isHumansTurn(bool againstTv) const { return !(againstTv && whos_turn == 1); }

  int32_t whos_turn = 0;
  int32_t rounds_score[2]{0, 0};
  bool ball_kind_determined_between_players = false;
  // The group of each player, kSolid or kStripe, once determined.
  int32_t ball_kind[2]{kSolid, kStripe};
  // Some shot of this rack has touched a ball.
  bool break_done = false;
  // Solids, stripes on the table after the last judged shot.
  bool solid_balls_ingame = true;
  bool striped_balls_ingame = true;
  // The cue ball must stay behind the head string while placed.
  bool kitchen_only = true;

  // The shot in progress.
  bool balls_touched = false;
  bool ball_kinds_touched_first[4]{};
  // The ball the cue ball touched first in this shot, -1 before a touch.
  int32_t first_touched_ball = -1;
  int32_t ball_kinds_before_shot[4]{};
  bool cueball_pocketed = false;
  bool blackball_pocketed = false;
  bool kind_pocketed[4]{};

  // The verdict on the last judged shot.
  bool shot_foul = false;
  bool shot_switch_turn = false;
  bool shot_lost = false;
  bool shot_won = false;
  bool shot_was_break = false;
  // Balls of kinds 1 to 3 on the table after it (kind 0 is not counted).
  int32_t balls_left[4]{};
};

}  // namespace pool
