/*
 * Checks three duties of the game's bonuses: drawing a reward at random, ending a mission through
 * a bonus stage, and pairing the plates of the memory game. The draw tests apply one reward many
 * times and collect which kinds turn up. The memory tests create all ten plates, learn each
 * plate's picture, and then turn plates by setting bonus values and read the resulting states from
 * the plates' behaviours. The game mode in the shared session decides which rewards and stages
 * count.
 */
#include <map>
#include <set>

#include "RootTest.h"

namespace {

class GameBonusesTest : public RootTest {
 protected:
  // The dying animation's reward words: 100 points, hearts, arrow kinds 3
  // and 6.
  ap_AnimData rewards() const { return game->getLevelData()->getObject(0).getType().getAnim(5, 0); }
  // Which rewards 200 draws give.
  std::set<std::string> draws() {
    // A reward is recognised by its effect: a changed score, changed hearts or a logged bow call.
    // The returned set shows what is possible, not how often. Were six kinds equally likely, 200
    // draws would miss one with a chance below 1 in 10^14.
    std::set<std::string> seen;
    com_Ref<ap_GameObject> object;
    game->createObject(object.slot(), game->getLevelData()->getObject(0), ap_ScriptEntityData());
    for (int32_t i = 0; i < 200; ++i) {
      const int32_t score = session.missionScore;
      const int32_t hearts = parts.player->getHearts();
      parts.log.calls.clear();
      game->applyBonus(object.get(), rewards());
      if (session.missionScore != score) seen.insert("score");
      if (parts.player->getHearts() != hearts) seen.insert("hearts");
      // The log is cleared before each draw, so it holds that draw's calls alone. "bow.bonus3"
      // matches at its start, and dropping the first four characters leaves "bonus3".
      for (const std::string& call : parts.log.calls)
        if (call.rfind("bow.bonus", 0) == 0) seen.insert(call.substr(4));
      // Hearts go back after each draw. Otherwise they could reach 9, where the hearts reward is
      // no longer offered, and later draws would face another choice.
      parts.player->setHearts(hearts);
    }
    return seen;
  }
};

TEST_F(GameBonusesTest, TheScenarioDrawsAmongTheAllowedRewards) {
  ASSERT_TRUE(build(QuietScript));
  parts.player->setHearts(4);
  EXPECT_EQ(draws(), (std::set<std::string>{"score", "hearts", "bonus3", "bonus6"}));
}

TEST_F(GameBonusesTest, TimeAttackNeverDrawsAScoreAndOffersEveryArrowKindWithHearts) {
  // Mode 2 is time attack. The animation's own arrow kinds, 3 and 6, do not limit the draw here:
  // kinds 2 to 7 all come up.
  session.gameMode = 2;
  ASSERT_TRUE(build(QuietScript));
  parts.player->setHearts(4);
  EXPECT_EQ(draws(), (std::set<std::string>{"hearts", "bonus2", "bonus3", "bonus4", "bonus5", "bonus6", "bonus7"}));
}

TEST_F(GameBonusesTest, FullHeartsAndABusyBowLeaveOnlyTheScoreOrNothing) {
  ASSERT_TRUE(build(QuietScript));
  parts.player->setHearts(9);
  // A bow that already carries a bonus takes no other, so the arrow rewards drop out; the 9 hearts
  // set above remove the hearts.
  parts.arrows->noBonus = false;
  EXPECT_EQ(draws(), (std::set<std::string>{"score"}));
  // Time attack takes away the score as well, the one reward that was left, and 200 draws then
  // change nothing.
  session.gameMode = 2;
  EXPECT_EQ(draws(), (std::set<std::string>{}));
}

TEST_F(GameBonusesTest, BonusStagesEndOnlyScenarioMissions) {
  ASSERT_TRUE(build(QuietScript));
  game->getBonuses()->applyBonusStage(2);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  game->getBonuses()->applyBonusStage(7);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  session.gameMode = 1;
  game->getBonuses()->applyBonusStage(0);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  session.gameMode = 0;
  // The call that ends the mission comes last, because it takes the game out of Playing, the state
  // that the earlier checks compare with.
  game->getBonuses()->applyBonusStage(0);
  EXPECT_EQ(game->getGameState(), ap_Game::BonusStage0);
}

// Index i means the same plate in plates, spies and pictures, which is why the three are filled in
// one loop and in the order of creation.
class MemoryPlatesTest : public GameBonusesTest {
 protected:
  void SetUp() override {
    GameBonusesTest::SetUp();
    ASSERT_TRUE(build(std::string(QuietScript) + memoryPlateRecords(), memoryPlateObjects()));
    ASSERT_TRUE(game->getBonuses()->isMemoryLevel());
    for (int32_t i = 0; i < ap_GameBonuses::Plates; ++i) {
      com_Ref<ap_GameObject> plate;
      // Creating the plate is what draws its picture, so the slot can be read right afterwards.
      game->createObject(plate.slot(), game->getLevelData()->getObject(2), ap_ScriptEntityData());
      ASSERT_TRUE(plate);
      // The plate's behaviour asks the bonuses for its picture.
      ASSERT_TRUE(com_isInstance<ap_GameBehaviourMemPlate>(plate->getBehaviour()));
      auto* behaviour = static_cast<ap_GameBehaviourMemPlate*>(plate->getBehaviour());
      plates.push_back(plate);
      spies.push_back(behaviour);
      pictures.push_back(behaviour->getBonusSlot());
    }
  }
  // Two plates of one picture and one of another.
  void choose(int32_t* first, int32_t* second, int32_t* other) {
    // Groups the plate indexes by picture. If plates 1 and 3 show picture 0 and plates 0 and 6
    // show picture 1, the result is 1, 3 and 0. The map is sorted, so the pair is the lowest
    // picture. A failed ASSERT leaves only this helper, not the test that called it.
    std::map<int32_t, std::vector<int32_t>> byPicture;
    for (int32_t i = 0; i < ap_GameBonuses::Plates; ++i) byPicture[pictures[i]].push_back(i);
    ASSERT_EQ(byPicture.size(), 5u);
    auto pair = byPicture.begin();
    ASSERT_EQ(pair->second.size(), 2u);
    *first = pair->second[0];
    *second = pair->second[1];
    *other = std::next(pair)->second[0];
  }
  void turn(int32_t plate, bool up) { game->setBonusValue(plates[plate].get(), pictures[plate], up ? 1 : 0); }

  std::vector<com_Ref<ap_GameObject>> plates;
  // Not counted: the plates own them.
  std::vector<ap_GameBehaviourMemPlate*> spies;
  std::vector<int32_t> pictures;
};

TEST_F(MemoryPlatesTest, TenPlatesShowFivePicturesTwiceAndTheEleventhStartsOver) {
  std::map<int32_t, int32_t> counts;
  for (int32_t p : pictures) {
    EXPECT_GE(p, 0);
    EXPECT_LT(p, ap_GameBonuses::Pictures);
    ++counts[p];
  }
  EXPECT_EQ(counts.size(), 5u);
  for (const auto& [picture, n] : counts) EXPECT_EQ(n, 2) << picture;
  // An eleventh request gets the first picture again; the order wraps round instead of running
  // past its end.
  EXPECT_EQ(game->nextBonusSlot(plates[0].get()), pictures[0]);
}

TEST_F(MemoryPlatesTest, AMatchedPairGivesStateTwoOnBoth) {
  int32_t a, b, c;
  choose(&a, &b, &c);
  turn(a, true);
  // A lone plate that is face up waits in state 1; the second plate decides whether both go to 2
  // or to 4.
  EXPECT_EQ(spies[a]->getState(), 1);
  turn(b, true);
  EXPECT_EQ(spies[a]->getState(), 2);
  EXPECT_EQ(spies[b]->getState(), 2);
  EXPECT_EQ(spies[c]->getState(), 0);
}

TEST_F(MemoryPlatesTest, AMismatchGivesStateFourOnBothAndTurnsThemBack) {
  int32_t a, b, c;
  choose(&a, &b, &c);
  turn(a, true);
  turn(c, true);
  EXPECT_EQ(spies[a]->getState(), 4);
  EXPECT_EQ(spies[c]->getState(), 4);
  const ap_GameBonuses::Pair& pair = game->getBonuses()->getPair(pictures[a]);
  // The flags are cleared at once, although the plates have yet to play their folding.
  EXPECT_FALSE(pair.faceUpA || pair.faceUpB);
  // The next plate up starts a new attempt.
  turn(b, true);
  // Plate b has the same picture as a, so state 1 instead of 2 shows that the earlier turn of a no
  // longer counts.
  EXPECT_EQ(spies[b]->getState(), 1);
  // Face down puts only that plate into state 0.
  turn(b, false);
  EXPECT_EQ(spies[b]->getState(), 0);
  EXPECT_EQ(spies[a]->getState(), 4);
}

TEST_F(MemoryPlatesTest, ASavedMemoryGameLoadsItsPlatesBack) {
  int32_t a, b, c;
  choose(&a, &b, &c);
  turn(a, true);
  const std::vector<uint8_t> bytes = save();
  bool failed = true;
  com_Ref<ap_Game> loaded = load(bytes, &failed);
  ASSERT_FALSE(failed);
  // The pair's plate is looked at only after restorePointers(). It is compared by id, since the
  // loaded game has plate objects of its own.
  ASSERT_TRUE(loaded->restorePointers());
  for (int32_t i = 0; i < ap_GameBonuses::Plates; ++i)
    EXPECT_EQ(loaded->getBonuses()->getPictureOrder(i), game->getBonuses()->getPictureOrder(i));
  const ap_GameBonuses::Pair& pair = loaded->getBonuses()->getPair(pictures[a]);
  ASSERT_NE(pair.plateA, nullptr);
  EXPECT_EQ(pair.plateA->getId(), plates[a]->getId());
  EXPECT_TRUE(pair.faceUpA);
  midlet->releaseRestoreTable();
}

}  // namespace
