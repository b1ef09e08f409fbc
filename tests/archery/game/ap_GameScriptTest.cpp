/*
 * Tests how a level's script runs: groups that complete, flags that turn with them, the win
 * condition and the delays before entities appear. Each test hands build() a few text records
 * linked by @ names, drives whole game updates, and reads the outcome from the script, the game
 * and the hud's counter. A group's timer and an entity's delay run down by the dt of those
 * updates, so the expected frame counts follow from the numbers in the text.
 */
#include "RootTest.h"

namespace {

// Flag "never" is set from the start and forbidden by the win condition,
// so a script ending in it is never won.
const char* const NeverWon =
    "flag @on name=\"never\" initial=1\n"
    "condition @never forbidden=@on\n";

class GameScriptTest : public RootTest {
 protected:
  ap_GameScript* script() const { return game->getScript(); }
  // findFlag gives -1 for an unknown name and isFlagSet reads -1 as unset, so a misspelt name here
  // looks like a flag that is off.
  bool flag(const char16_t* name) { return game->isFlagSet(game->findFlag(makeString(name).get())); }
  void frames(int32_t n, int32_t dt = 33) {
    for (int32_t i = 0; i < n; ++i) game->update(dt, false);
  }
};

TEST_F(GameScriptTest, AnEmptyGroupCompletesOnItsFirstUpdateAndAdvancesTheProgressOnce) {
  ASSERT_TRUE(build(std::string("script @script groups=@g flags=@on win=@never\n"
                                "group @g name=\"g\" progress=1\n") +
                    NeverWon));
  EXPECT_EQ(game->getProgressMax(), 1);
  EXPECT_FALSE(script()->getGroup(0)->isDone());
  frames(1);
  EXPECT_TRUE(script()->getGroup(0)->isDone());
  EXPECT_EQ(game->getProgress(), 1);
  EXPECT_EQ(parts.hud->progressUpdates, 1);
  frames(5);
  EXPECT_EQ(parts.hud->progressUpdates, 1);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
}

TEST_F(GameScriptTest, AGroupThatWaitsForItselfRepeatsAfterEachCompletionWithinTheMaximum) {
  // Group g is its own prerequisite, so each completion arms it again at once and it completes in
  // every update.
  ASSERT_TRUE(build(std::string("script @script groups=@g,@h flags=@on win=@never\n"
                                "group @g name=\"g\" progress=1 prerequisites=@g\n"
                                "group @h name=\"h\" timer=1000 progress=1\n") +
                    NeverWon));
  EXPECT_EQ(game->getProgressMax(), 2);
  frames(1);
  EXPECT_EQ(parts.hud->progressUpdates, 1);
  EXPECT_EQ(game->getProgress(), 1);
  frames(3);
  EXPECT_EQ(parts.hud->progressUpdates, 4);
  // Four completions of a counted group, yet two waves at most.
  EXPECT_EQ(game->getProgress(), 2);
  // These frames bring the time to 44 * 33 = 1452 ms, past h's 1000, and its completion cannot
  // lift the progress over 2 either.
  frames(40);
  EXPECT_EQ(game->getProgress(), 2);
}

TEST_F(GameScriptTest, AGroupWithOtherPrerequisitesRunsOnlyAfterAllOfThemCompleted) {
  ASSERT_TRUE(build(std::string("script @script groups=@ga,@gb,@gc flags=@on win=@never\n"
                                "group @ga name=\"a\" timer=50\n"
                                "group @gb name=\"b\" timer=100\n"
                                "group @gc name=\"c\" progress=1 prerequisites=@ga,@gb\n") +
                    NeverWon));
  ap_GameScriptGroup* c = script()->getGroup(2);
  // The prerequisites still missing are a bit mask in the order listed: a is bit 0 and b is bit 1,
  // so 3 means both and 2 means only b.
  EXPECT_EQ(c->getOutstanding(), 3u);
  frames(2);  // a done at 66 ms
  EXPECT_TRUE(script()->getGroup(0)->isDone());
  EXPECT_EQ(c->getOutstanding(), 2u);
  EXPECT_EQ(game->getProgress(), 0);
  frames(2);  // b done at 132 ms; c comes after b in the walk and runs at once
  EXPECT_TRUE(script()->getGroup(1)->isDone());
  EXPECT_EQ(game->getProgress(), 1);
  // Armed again, c waits for both, which never run again.
  EXPECT_EQ(c->getOutstanding(), 3u);
  // With no timer of its own, c would complete in the first of these frames if its wait had not
  // been armed again.
  frames(10);
  EXPECT_EQ(parts.hud->progressUpdates, 1);
}

TEST_F(GameScriptTest, FlagsTurnWhenTheirGroupCompletes) {
  // A flag flips from its initial value when the group in its items completes: zero goes from 0 to
  // 1, one from 1 to 0. Flag plain has no items and stays set, which as the forbidden flag keeps
  // the game from being won.
  ASSERT_TRUE(
      build("script @script groups=@g flags=@zero,@one,@plain win=@never\n"
            "group @g name=\"G\" timer=100\n"
            "flag @zero name=\"zero\" initial=0 items=@g\n"
            "flag @one name=\"one\" initial=1 items=@g\n"
            "flag @plain name=\"plain\" initial=1\n"
            "condition @never forbidden=@plain\n"));
  frames(1);
  EXPECT_FALSE(flag(u"zero"));
  EXPECT_TRUE(flag(u"ONE"));  // names compare without case
  EXPECT_TRUE(flag(u"plain"));
  frames(3);
  EXPECT_TRUE(script()->getGroup(0)->isDone());
  EXPECT_TRUE(flag(u"zero"));
  EXPECT_FALSE(flag(u"one"));
  EXPECT_TRUE(flag(u"plain"));
  EXPECT_EQ(game->findFlag(makeString(u"missing").get()), -1);
  EXPECT_FALSE(game->isFlagSet(-1));
}

TEST_F(GameScriptTest, ANullWinConditionIsWonOnTheFirstUpdate) {
  // The script names no win condition at all, unlike the empty condition of the next test. The
  // game is won even though the group has 100 seconds left to run.
  ASSERT_TRUE(
      build("script @script groups=@g\n"
            "group @g name=\"g\" timer=100000\n"));
  game->update(33, true);
  EXPECT_EQ(game->getGameState(), ap_Game::Won);
}

TEST_F(GameScriptTest, AWinConditionWithoutFlagsNeverHolds) {
  ASSERT_TRUE(
      build("script @script groups=@g win=@empty\n"
            "group @g name=\"g\"\n"
            "condition @empty\n"));
  game->update(33, true);
  frames(20);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
}

TEST_F(GameScriptTest, TheWinConditionHoldsWhenItsRequiredFlagIsSet) {
  // The timer completes the group, the group sets the flag, and the flag meets the condition, all
  // within the fourth update: 99 ms is short of 100, 132 is past it.
  ASSERT_TRUE(
      build("script @script groups=@g flags=@down win=@won\n"
            "group @g name=\"g\" timer=100\n"
            "flag @down name=\"down\" initial=0 items=@g\n"
            "condition @won required=@down\n"));
  frames(3);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  frames(1);
  EXPECT_EQ(game->getGameState(), ap_Game::Won);
}

TEST_F(GameScriptTest, ADelayThatRunsOutDuringAFrameActivatesTheEntityOnTheNextCall) {
  ASSERT_TRUE(build(std::string("script @script groups=@g flags=@on win=@never\n"
                                "group @g name=\"g\" entities=@e\n"
                                "entity @e type=OBJECT object=@a delay_min=50 delay_max=50\n") +
                    NeverWon));
  ap_GameScriptGroup* g = script()->getGroup(0);
  frames(1);
  // 50 - 33 leaves 17. The next 33 would take the delay below zero, but it stops at 0 and the
  // entity waits for one more update.
  EXPECT_EQ(g->getEntity(0).delay, 17);
  frames(1);
  EXPECT_EQ(g->getEntity(0).delay, 0);
  EXPECT_FALSE(g->getEntity(0).activated);
  frames(1);
  EXPECT_TRUE(g->getEntity(0).activated);
  ASSERT_NE(g->getEntity(0).object, nullptr);
  // The group completes when its object leaves play.
  EXPECT_FALSE(g->isDone());
  game->hitObject(g->getEntity(0).object);
  EXPECT_TRUE(g->isDone());
}

TEST_F(GameScriptTest, ARepeatingGroupKeepsMaxActiveObjectsAlive) {
  ASSERT_TRUE(build(std::string("script @script groups=@g flags=@on win=@never\n"
                                "group @g name=\"g\" infinity=@inf entities=@e1,@e2,@e3\n"
                                "infinity @inf min=2 max=2 reach=1000\n"
                                "entity @e1 type=OBJECT object=@a\n"
                                "entity @e2 type=OBJECT object=@a\n"
                                "entity @e3 type=OBJECT object=@a\n") +
                    NeverWon));
  ap_GameScriptGroup* g = script()->getGroup(0);
  EXPECT_EQ(g->getMaxActive(), 2);
  frames(1);
  EXPECT_EQ(g->countLive(), 2);
  frames(10);
  EXPECT_EQ(g->countLive(), 2);
  ap_GameObject* gone = nullptr;
  for (int32_t i = 0; i < g->getEntityCount() && gone == nullptr; ++i) gone = g->getEntity(i).object;
  ASSERT_NE(gone, nullptr);
  // Holds the object across the hit, as it leaves the group there and the raw pointer might not
  // outlast that.
  com_Ref<ap_GameObject> keep(gone);
  game->hitObject(gone);
  EXPECT_EQ(g->countLive(), 1);
  // The hit only lowers the live count; the replacement comes with the next update, and a group
  // that refills like this is not done.
  frames(1);
  EXPECT_EQ(g->countLive(), 2);
  EXPECT_FALSE(g->isDone());
}

TEST_F(GameScriptTest, TheScriptSavesAndLoadsItsGroupsFlagsAndProgress) {
  ASSERT_TRUE(
      build("script @script groups=@g,@h flags=@zero,@plain win=@never\n"
            "group @g name=\"g\" timer=50 progress=1\n"
            "group @h name=\"h\" timer=100000 progress=1 entities=@e\n"
            "entity @e type=OBJECT object=@a delay_min=200 delay_max=200\n"
            "flag @zero name=\"zero\" initial=0 items=@g\n"
            "flag @plain name=\"plain\" initial=1\n"
            "condition @never forbidden=@plain\n"));
  // After 99 ms group g, with its timer of 50, is done and has set flag zero, while h is still
  // waiting, so the save holds a finished and an unfinished group.
  frames(3);
  ASSERT_TRUE(flag(u"zero"));
  const std::vector<uint8_t> bytes = save();
  bool failed = true;
  com_Ref<ap_Game> loaded = load(bytes, &failed);
  ASSERT_FALSE(failed);
  // The copy is read only after the load reported no failure and its pointers are restored; the
  // restore table is released last, when the reading is over.
  ASSERT_TRUE(loaded->restorePointers());
  ap_GameScript* copy = loaded->getScript();
  EXPECT_EQ(copy->getProgress(), 1);
  EXPECT_TRUE(copy->getGroup(0)->isDone());
  EXPECT_FALSE(copy->getGroup(1)->isDone());
  EXPECT_EQ(copy->getGroup(1)->getEntity(0).delay, script()->getGroup(1)->getEntity(0).delay);
  EXPECT_EQ(copy->getGroup(1)->getId(), script()->getGroup(1)->getId());
  EXPECT_TRUE(loaded->isFlagSet(loaded->findFlag(makeString(u"zero").get())));
  midlet->releaseRestoreTable();
}

}  // namespace
