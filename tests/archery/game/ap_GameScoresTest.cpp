#include "LogCapture.h"
#include "RootTest.h"

namespace {

class GameScoresTest : public RootTest {
 protected:
  ap_AimData aim(int32_t i) const { return game->getLevelData()->getObject(0).getType().getAim(i); }
  // One shot striking the aims of the list, each with its value.
  void shoot(std::initializer_list<std::pair<int32_t, int32_t>> struck) {
    std::vector<ap_ScoreHit> hits;
    for (const auto& [index, value] : struck) {
      ap_ScoreHit hit;
      hit.aim = aim(index);
      hit.value = value;
      hits.push_back(hit);
    }
    game->processArrowHit(hits.data(), static_cast<int32_t>(hits.size()));
  }
  void frames(int32_t n, int32_t dt) {
    for (int32_t i = 0; i < n; ++i) game->update(dt, false);
  }
};

TEST_F(GameScoresTest, TheMultiplierClimbsFromOneToFiveOverSuccessiveHits) {
  ASSERT_TRUE(build(QuietScript));
  // Aim "body": 100 points over a divisor of 10, on the streak.
  for (int32_t i = 0; i < 7; ++i) shoot({{0, 0}});
  EXPECT_EQ(parts.tooltips->shown, (std::vector<std::string>{"10x1", "10x2", "10x3", "10x4", "10x5", "10x5", "10x5"}));
  EXPECT_EQ(session.missionScore, 10 + 20 + 30 + 40 + 50 + 50 + 50);
  EXPECT_EQ(game->getScores()->getSuccessiveHits(), 4);
  // A shot of only aim points off the streak ends the run before it scores.
  shoot({{2, 0}});
  EXPECT_EQ(parts.tooltips->shown.back(), "50x1");
  shoot({{0, 0}});
  EXPECT_EQ(parts.tooltips->shown.back(), "10x1");
  // So does a shot that strikes nothing.
  game->resetSuccessiveHits();
  shoot({{0, 0}});
  EXPECT_EQ(parts.tooltips->shown.back(), "10x1");
}

TEST_F(GameScoresTest, APlainHitKeepsTheRunAndTwoStreakAimPointsRaiseItOnce) {
  ASSERT_TRUE(build(QuietScript));
  shoot({{0, 0}});
  shoot({{1, 0}});  // plain hit on a plain-hit aim point: x2, the run stays
  EXPECT_EQ(parts.tooltips->shown.back(), "7x2");
  EXPECT_EQ(game->getScores()->getSuccessiveHits(), 1);
  shoot({{0, 0}, {0, 0}});
  EXPECT_EQ(parts.tooltips->shown[2], "10x2");
  EXPECT_EQ(parts.tooltips->shown[3], "10x2");
  EXPECT_EQ(game->getScores()->getSuccessiveHits(), 2);
}

TEST_F(GameScoresTest, AHitWorthThreeScoresThreeTimesAndAnInvalidAimNothing) {
  ASSERT_TRUE(build(QuietScript));
  shoot({{2, -3}});
  EXPECT_EQ(session.missionScore, 150);
  shoot({{2, 5}});
  EXPECT_EQ(session.missionScore, 200);
  ap_ScoreHit gone;
  gone.aim = aim(2);
  gone.valid = false;
  game->processArrowHit(&gone, 1);
  EXPECT_EQ(session.missionScore, 200);
}

TEST_F(GameScoresTest, TheScoreIsCappedWhileThePendingScoreIsAddedWithoutTheCap) {
  ASSERT_TRUE(build(QuietScript));
  session.missionScore = 99990;
  shoot({{2, 0}});
  EXPECT_EQ(session.missionScore, 99999);
  session.pendingScore = 500;
  game->update(33, true);  // the first frame leaves the scores alone
  EXPECT_EQ(session.pendingScore, 500);
  game->update(33, false);
  EXPECT_EQ(session.missionScore, 100499);
  EXPECT_EQ(session.pendingScore, 0);
  m3g_Transform where;
  game->addScore(&where, 1);
  EXPECT_EQ(session.missionScore, 99999);
}

TEST_F(GameScoresTest, TheClockStopsAtItsCapAndWhileTheCameraFollowsOrACinematicRuns) {
  ASSERT_TRUE(build(QuietScript));
  game->update(33, true);
  EXPECT_EQ(session.missionTime, 0);
  frames(1, 40);
  EXPECT_EQ(session.missionTime, 40);
  parts.renderer->followingArrow = true;
  frames(3, 40);
  EXPECT_EQ(session.missionTime, 40);
  parts.renderer->followingArrow = false;
  parts.cinematic->active = true;
  frames(3, 40);
  EXPECT_EQ(session.missionTime, 40);
  parts.cinematic->active = false;
  session.missionTime = 3598990;
  frames(1, 33);
  EXPECT_EQ(session.missionTime, 3599000);
  frames(1, 33);
  EXPECT_EQ(session.missionTime, 3599000);
  EXPECT_EQ(game->getShownTime(), 3599000);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
}

// The mission clock's whole seconds as the log gives them, in order, with
// the line break taken off.
std::vector<std::string> clockLines() {
  std::vector<std::string> found;
  for (std::string line : LogCapture::lines()) {
    if (line.find("Mission - clock") == std::string::npos) continue;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    found.push_back(line);
  }
  return found;
}

TEST_F(GameScoresTest, EachWholeSecondTheClockReachesIsLoggedOnceAndNoneWhileItStands) {
  ASSERT_TRUE(build(QuietScript));
  LogCapture log;
  game->update(33, true);
  frames(24, 40);
  EXPECT_EQ(session.missionTime, 960);
  EXPECT_EQ(clockLines(), std::vector<std::string>{});
  frames(1, 40);
  frames(1, 40);
  EXPECT_EQ(clockLines(), std::vector<std::string>{"Mission - clock=1s"});
  // Following an arrow, the clock stands and says nothing.
  parts.renderer->followingArrow = true;
  frames(40, 40);
  EXPECT_EQ(session.missionTime, 1040);
  EXPECT_EQ(clockLines(), std::vector<std::string>{"Mission - clock=1s"});
  parts.renderer->followingArrow = false;
  // A step over several seconds names the one it reaches.
  frames(1, 2000);
  EXPECT_EQ(clockLines(), (std::vector<std::string>{"Mission - clock=1s", "Mission - clock=3s"}));
  // At its cap the clock no longer moves, so no second repeats.
  session.missionTime = 3598990;
  frames(3, 33);
  EXPECT_EQ(clockLines().back(), "Mission - clock=3599s");
  EXPECT_EQ(clockLines().size(), 3u);
}

TEST_F(GameScoresTest, TimeAttackCountsDownFromTheLevelsBestTimeToALoss) {
  session.gameMode = 2;
  session.curLevel = 3;
  records->getLevel(3).bestTime = 1000;
  ASSERT_TRUE(build(QuietScript));
  game->update(50, true);
  EXPECT_EQ(game->getShownTime(), 1000);
  frames(9, 100);
  EXPECT_EQ(game->getShownTime(), 100);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  frames(1, 100);
  EXPECT_EQ(game->getShownTime(), 0);
  EXPECT_EQ(game->getGameState(), ap_Game::Lost);
  // A level without a recorded time races the clock's cap.
  session.curLevel = 4;
  session.missionTime = 0;
  EXPECT_EQ(game->getShownTime(), 3599000);
}

TEST_F(GameScoresTest, TheBonusGameCountsDownSixtyOrNinetySecondsToAWin) {
  session.gameMode = 3;
  session.curLevel = 14;
  ASSERT_TRUE(build(QuietScript));
  EXPECT_EQ(game->getShownTime(), 60000);
  session.curLevel = 13;
  EXPECT_EQ(game->getShownTime(), 90000);
  session.missionTime = 89950;
  game->update(33, true);
  frames(1, 49);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  frames(1, 1);
  EXPECT_EQ(game->getGameState(), ap_Game::Won);
}

TEST_F(GameScoresTest, TheMemoryLevelWithAllPairsMatchedGivesAHundredPointsASecondLeft) {
  session.gameMode = 3;
  session.curLevel = 15;
  ASSERT_TRUE(build(std::string(QuietScript) + memoryPlateRecords(), memoryPlateObjects()));
  // An open plate of a matched pair plays the NORMAL route "UNFOLDED_PAIR";
  // a plate still on its INITIAL route is not matched.
  com_Ref<ap_GameObject> plate;
  game->createObject(plate.slot(), game->getLevelData()->getObject(2), ap_ScriptEntityData());
  ASSERT_TRUE(plate);
  // Its behaviour lets it take the matched pair's route once it is in
  // that state.
  ASSERT_TRUE(com_isInstance<ap_GameBehaviourMemPlate>(plate->getBehaviour()));
  static_cast<ap_GameBehaviourMemPlate*>(plate->getBehaviour())->setState(ap_GameBehaviourMemPlate::UnfoldedPair);
  session.missionTime = 30000;
  game->update(33, true);
  frames(1, 1000);
  EXPECT_EQ(session.missionScore, 0);
  EXPECT_EQ(session.missionTime, 31000);
  // The INITIAL idle ends within a second: then the plate is open.
  int32_t before = 0;
  for (int32_t i = 0; i < 12 && session.missionScore == 0; ++i) {
    before = session.missionTime;
    frames(1, 100);
  }
  ASSERT_EQ(plate->getCurrentRoute().getType(), 1);
  EXPECT_EQ(session.missionScore, (90000 - (before + 100)) / 1000 * 100);
  EXPECT_EQ(session.missionScore, 5800);  // 58 whole seconds were left
  EXPECT_EQ(session.missionTime, 89000);
  EXPECT_EQ(game->getShownTime(), 1000);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  frames(1, 1000);
  EXPECT_EQ(session.missionScore, 5800);  // no bonus with a second or less left
  EXPECT_EQ(game->getGameState(), ap_Game::Won);
}

TEST_F(GameScoresTest, TheScoresSaveTheirRunAndClampItOnLoad) {
  ASSERT_TRUE(build(QuietScript));
  for (int32_t i = 0; i < 3; ++i) shoot({{0, 0}});
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(16));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  game->getScores()->saveState(out.get());
  out->writeInt(9);
  out->writeInt(-1);
  out->writeInt(6);
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  ap_GameScores* scores = game->getScores();
  scores->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(scores->getSuccessiveHits(), 3);
  EXPECT_EQ(scores->getLastPoints(), 10);
  EXPECT_EQ(scores->getLastMultiplier(), 3);
  scores->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(scores->getSuccessiveHits(), 4);
}

}  // namespace
