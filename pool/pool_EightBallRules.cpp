/*
 * Keeps the score of an 8-ball match and judges each shot from the touches and falls reported to
 * it. newMatch() comes first, then newRack(); a shot runs through beginShot(), the reports,
 * judgeShot() and passTurn(). judgeShot() records the verdict and passTurn() acts on it, so
 * winRack() must come after both to credit the right player.
 */
#include "pool_EightBallRules.h"

namespace pool {

void EightBallRules::newMatch(int32_t firstToBreak) {
  rounds_score[0] = 0;
  rounds_score[1] = 0;
  whos_turn = firstToBreak;
}

void EightBallRules::newRack() {
  solid_balls_ingame = true;
  striped_balls_ingame = true;
  kitchen_only = true;
  ball_kind_determined_between_players = false;
  break_done = false;
}

void EightBallRules::beginShot(const KindCounts& onTable) {
  balls_touched = false;
  first_touched_ball = -1;
  for (int32_t kind = 0; kind < 4; ++kind) {
    ball_kinds_touched_first[kind] = false;
    ball_kinds_before_shot[kind] = onTable[kind];
    kind_pocketed[kind] = false;
  }
  cueball_pocketed = false;
  blackball_pocketed = false;
}

// Meant to run once per shot: a second call with another kind would leave two kinds marked as
// touched first.
void EightBallRules::cueBallTouched(int32_t ballIndex, int32_t kind) {
  balls_touched = true;
  first_touched_ball = ballIndex;
  ball_kinds_touched_first[kind] = true;
}

void EightBallRules::ballPocketed(int32_t kind) {
  if (kind == kCueBall) cueball_pocketed = true;
  if (kind == kBlack) blackball_pocketed = true;
  kind_pocketed[kind] = true;
}

bool EightBallRules::judgeShot(const KindCounts& onTable) {
  for (int32_t kind = 1; kind < 4; ++kind) balls_left[kind] = onTable[kind];
  striped_balls_ingame = balls_left[kStripe] > 0;
  solid_balls_ingame = balls_left[kSolid] > 0;
  shot_foul = shot_switch_turn = shot_lost = shot_won = shot_was_break = false;

  // Kept from before the update, so that a black falling on the break is not counted as a loss
  // below.
  const bool breakDoneBefore = break_done;
  if (!break_done && balls_touched) {
    shot_was_break = true;
    break_done = true;
  }

  const bool assigned = ball_kind_determined_between_players;
  const int32_t group = ball_kind[whos_turn];
  // Balls that fell in this very shot still count: pocketing the last group ball and the black
  // together gives balls_left 0 but kind_pocketed true, so the rack is lost.
  const bool groupHasBalls = assigned && (balls_left[group] > 0 || kind_pocketed[group]);
  if (!balls_touched) {
    shot_foul = !(assigned && ball_kinds_before_shot[group] == 0);
  } else if (assigned) {
    shot_foul = groupHasBalls && !ball_kinds_touched_first[group];
  } else {
    const bool groupBallFirst = ball_kinds_touched_first[kSolid] || ball_kinds_touched_first[kStripe];
    const bool blackAllowed = ball_kinds_before_shot[kSolid] == 0 && ball_kinds_before_shot[kStripe] == 0;
    shot_foul = !(groupBallFirst || (ball_kinds_touched_first[kBlack] && blackAllowed));
  }

  if (blackball_pocketed) {
    if (assigned) {
      if (groupHasBalls) {
        shot_lost = true;
      } else if (!shot_foul) {
        shot_won = true;
      }
    } else {
      const bool groupsInPlay = kind_pocketed[kSolid] || kind_pocketed[kStripe] || balls_left[kStripe] > 0;
      if (groupsInPlay && breakDoneBefore) {
        shot_lost = true;
      } else if (balls_left[kStripe] == 0 && !shot_foul) {
        shot_won = true;
      }
    }
  }

  // A pocketed cue ball costs the turn without setting shot_foul.
  if (cueball_pocketed && !shot_won) shot_switch_turn = true;
  const bool legalPocket = assigned ? (kind_pocketed[group] || blackball_pocketed)
                                    : (kind_pocketed[kSolid] || kind_pocketed[kStripe] || balls_left[kStripe] == 0);
  if (!legalPocket || shot_lost || shot_foul) shot_switch_turn = true;
  return shot_foul;
}

void EightBallRules::passTurn() {
  // Exactly one of the two kinds must have fallen; after both or none the groups stay open.
  // whos_turn must still be the shooter here: if player 1 pockets a stripe, player 1 gets kStripe
  // and player 0 kSolid.
  if (!ball_kind_determined_between_players && !shot_was_break && kind_pocketed[kSolid] != kind_pocketed[kStripe]) {
    ball_kind_determined_between_players = true;
    ball_kind[whos_turn] = kind_pocketed[kStripe] ? kStripe : kSolid;
    ball_kind[1 - whos_turn] = kind_pocketed[kStripe] ? kSolid : kStripe;
  }
  if (shot_switch_turn) whos_turn = 1 - whos_turn;
}

bool EightBallRules::winRack(int32_t racksToWin) {
  rounds_score[whos_turn] += 1;
  return rounds_score[whos_turn] >= racksToWin;
}

}  // namespace pool
