// The rules on their own, without a table: the match hands them counts,
// touches and falls. The judgement of whole shots through the match is in
// pool_Match_test.cpp.
#include "pool_EightBallRules.h"

#include <gtest/gtest.h>

#include <string>

namespace pool {
namespace {

// The last two counts are the solids and the stripes, as the test that starts a shot with {1, 1,
// 5, 6} shows.
constexpr KindCounts kFullRack{1, 1, 7, 7};

// One finished shot and the groups expected after it. Only player 0's group is listed because
// player 1 must hold the other one.
struct GroupCase {
  const char* name;
  bool wasBreak;
  bool solidFell;
  bool stripeFell;
  int32_t turn;
  bool assigned;
  int32_t kindOfPlayer0;
};

class GroupAssignment : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupAssignment, OnlyOneGroupFallingAfterTheBreakAssignsIt) {
  const GroupCase& c = GetParam();
  EightBallRules rules;
  rules.newMatch(c.turn);
  rules.newRack();
  // Set after newRack so that every row starts from known groups, solids for player 0. A row that
  // assigns nothing must find them unchanged.
  rules.ball_kind[0] = kSolid;
  rules.ball_kind[1] = kStripe;
  // These fields are written directly in place of a judged shot, so passTurn is tested apart from
  // judgeShot.
  rules.shot_was_break = c.wasBreak;
  rules.kind_pocketed[kSolid] = c.solidFell;
  rules.kind_pocketed[kStripe] = c.stripeFell;
  rules.passTurn();
  EXPECT_EQ(rules.ball_kind_determined_between_players, c.assigned);
  EXPECT_EQ(rules.ball_kind[0], c.kindOfPlayer0);
  EXPECT_EQ(rules.ball_kind[1], c.kindOfPlayer0 == kSolid ? kStripe : kSolid);
  EXPECT_EQ(rules.whos_turn, c.turn) << "no switch was asked for";
}

// The group that fell goes to whoever is shooting. In stripeForPlayerOne player 1 gets stripes,
// which leaves player 0 with solids as at the start, so only the assigned flag tells that row from
// one where the groups stay open.
INSTANTIATE_TEST_SUITE_P(Table, GroupAssignment,
                         ::testing::Values(GroupCase{"breakAssignsNothing", true, true, false, 0, false, kSolid},
                                           GroupCase{"solidForTheShooter", false, true, false, 0, true, kSolid},
                                           GroupCase{"stripeForTheShooter", false, false, true, 0, true, kStripe},
                                           GroupCase{"stripeForPlayerOne", false, false, true, 1, true, kSolid},
                                           GroupCase{"bothGroupsKeepItOpen", false, true, true, 0, false, kSolid},
                                           GroupCase{"nothingFell", false, false, false, 1, false, kSolid}),
                         [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(EightBallRules, AShotBeginsWithNothingTouchedOrFallenAndTheCountsOfTheTable) {
  EightBallRules rules;
  // These three calls leave marks of an earlier shot, so the checks below fail if beginShot does
  // not clear them.
  rules.cueBallTouched(9, kStripe);
  rules.ballPocketed(kCueBall);
  rules.ballPocketed(kBlack);
  rules.beginShot({1, 1, 5, 6});
  EXPECT_FALSE(rules.balls_touched);
  // No ball has been touched yet; -1 cannot be mistaken for a ball's number.
  EXPECT_EQ(rules.first_touched_ball, -1);
  EXPECT_FALSE(rules.cueball_pocketed);
  EXPECT_FALSE(rules.blackball_pocketed);
  for (int32_t kind = 0; kind < 4; ++kind) {
    EXPECT_FALSE(rules.ball_kinds_touched_first[kind]) << kind;
    EXPECT_FALSE(rules.kind_pocketed[kind]) << kind;
  }
  EXPECT_EQ(rules.ball_kinds_before_shot[kSolid], 5);
  EXPECT_EQ(rules.ball_kinds_before_shot[kStripe], 6);
}

TEST(EightBallRules, TheFirstTouchAndTheFallsAreRecordedByKind) {
  EightBallRules rules;
  rules.beginShot(kFullRack);
  rules.cueBallTouched(12, kStripe);
  rules.ballPocketed(kSolid);
  rules.ballPocketed(kCueBall);
  EXPECT_TRUE(rules.balls_touched);
  EXPECT_EQ(rules.first_touched_ball, 12);
  // The touch and the falls are kept apart: a stripe was hit first while a solid fell, and neither
  // sets the other's flag.
  EXPECT_TRUE(rules.ball_kinds_touched_first[kStripe]);
  EXPECT_FALSE(rules.ball_kinds_touched_first[kSolid]);
  EXPECT_TRUE(rules.kind_pocketed[kSolid]);
  EXPECT_TRUE(rules.cueball_pocketed);
  EXPECT_FALSE(rules.blackball_pocketed);
  EXPECT_TRUE(rules.ballInHandAfterShot()) << "a fallen cue ball";
}

TEST(EightBallRules, TheVerdictCountsTheTableAndMarksTheBreak) {
  EightBallRules rules;
  rules.newMatch(0);
  rules.newRack();
  rules.beginShot(kFullRack);
  rules.cueBallTouched(1, kSolid);
  rules.ballPocketed(kStripe);
  // False means no foul, in contrast to the later shot that touches nothing and returns true. The
  // counts are those after the shot, so the stripes go from 7 to 6.
  EXPECT_FALSE(rules.judgeShot({0, 1, 7, 6}));
  EXPECT_TRUE(rules.shot_was_break);
  // Judging the first shot of the rack sets this, and it is why the next shot is no longer taken
  // for a break.
  EXPECT_TRUE(rules.break_done);
  EXPECT_EQ(rules.balls_left[kStripe], 6);
  EXPECT_TRUE(rules.solid_balls_ingame);
  EXPECT_FALSE(rules.shot_switch_turn) << "a stripe fell on an open table";
  // No switch was decided, so player 0 shoots again. That is why the foul that follows hands the
  // turn to player 1.
  rules.passTurn();
  EXPECT_FALSE(rules.ball_kind_determined_between_players) << "the break assigns no groups";
  EXPECT_FALSE(rules.rackDecided());

  // The next shot touches nothing: a foul, and ball in hand anywhere now
  // that the break is made.
  rules.beginShot({1, 1, 7, 6});
  EXPECT_TRUE(rules.judgeShot({1, 1, 7, 6}));
  EXPECT_FALSE(rules.shot_was_break);
  EXPECT_TRUE(rules.shot_switch_turn);
  // judgeShot only decides on the switch; the turn itself changes here.
  rules.passTurn();
  EXPECT_EQ(rules.whos_turn, 1);
  rules.giveBallInHand();
  EXPECT_FALSE(rules.kitchen_only);
}

TEST(EightBallRules, RacksWonEndTheMatchAtTheRacksNeeded) {
  EightBallRules rules;
  rules.newMatch(1);
  EXPECT_EQ(rules.whos_turn, 1);
  // A rack is credited to the player whose turn it is. With two racks needed the score goes 0-1,
  // 1-1, 1-2, and only the last call returns true.
  EXPECT_FALSE(rules.winRack(2));
  rules.whos_turn = 0;
  EXPECT_FALSE(rules.winRack(2));
  rules.whos_turn = 1;
  EXPECT_TRUE(rules.winRack(2));
  EXPECT_EQ(rules.rounds_score[0], 1);
  EXPECT_EQ(rules.rounds_score[1], 2);
  // A new match has to clear both scores, or the next one would begin at 1-2.
  rules.newMatch(0);
  EXPECT_EQ(rules.rounds_score[0], 0);
  EXPECT_EQ(rules.rounds_score[1], 0);
}

TEST(EightBallRules, AgainstTheTvPlayerOneIsTheComputer) {
  EightBallRules rules;
  rules.whos_turn = 1;
  // The argument says whether the match is against the computer. With true only player 0 is human;
  // with false the same turn of player 1 belongs to a person.
  EXPECT_FALSE(rules.isHumansTurn(true));
  EXPECT_TRUE(rules.isHumansTurn(false));
  rules.whos_turn = 0;
  EXPECT_TRUE(rules.isHumansTurn(true));
}

}  // namespace
}  // namespace pool
