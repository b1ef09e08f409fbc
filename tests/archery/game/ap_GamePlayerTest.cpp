/*
 * Exercises the player: hearts, the hurt flash, the delay before hits count again, the sideways
 * offset and the saved record. The player asks a fake game about the camera and the update flag
 * and sends it the gauge value, while recording sounds and vibration note what is played. Tests
 * that block the player change the fake's flags and then call updateCanAct(), because the player
 * takes up a change of camera there; update() runs the timers down. The helpers saved() and load()
 * carry one player's state through bytes into a new player.
 */
#include <gtest/gtest.h>

#include "FrameworkTest.h"
#include "RecordingSounds.h"
#include "ap_GamePlayer.h"
#include "ap_IGame.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// The game as the player asks it: whether it holds the camera, its
// update flag and the hearts gauge.
class PlayerGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<PlayerGame, mid_Object, ap_IGame>("PlayerGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void loadM3G(m3g_Node** /*out*/, const mid_String*, const mid_String*, const mid_String*) override {}
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  bool isCameraFollowing() override { return following; }
  bool isCinematicActive() override { return cinematic; }
  bool getUpdateFlag() override { return updateFlag; }
  // Keeps every value in order, so a test can check how often the gauge was set as well as to
  // what.
  void setGaugeValue(int32_t hearts) override { gauge.push_back(hearts); }

  // Tests write these directly. The first two are followed by updateCanAct() before a hit is
  // tried, while the update flag takes effect at the next hit without it.
  bool following = false, cinematic = false, updateFlag = false;
  std::vector<int32_t> gauge;
};

class PlayerTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ap_GameSoundServices services;
    services.sounds = sounds.get();
    services.vibration = vibration.get();
    player.reset(new ap_GamePlayer(game.get(), services));
  }
  // The result says whether the hit counted; it is false while the player is blocked or the delay
  // still runs.
  bool hit() { return player->takeHit(ap_AnimData()); }

  com_Ref<PlayerGame> game{new PlayerGame()};
  com_Ref<RecordingSounds> sounds{new RecordingSounds()};
  com_Ref<RecordingVibration> vibration{new RecordingVibration()};
  // Declared last, so it is destroyed before the game, sounds and vibration it was made with.
  com_Ref<ap_GamePlayer> player;
};

TEST_F(PlayerTest, AHitTakesAHeartFlashesSoundsAndSetsTheGauge) {
  EXPECT_EQ(player->getHearts(), 10);
  EXPECT_EQ(player->getHurtFlash(), 0.0f);
  EXPECT_TRUE(hit());
  EXPECT_EQ(player->getHearts(), 9);
  EXPECT_EQ(player->getHurtFlash(), 1.0f);
  ASSERT_EQ(sounds->plays.size(), 1u);
  // More than one sound can come with a hit, so the test takes any id from 149 to 151.
  EXPECT_GE(sounds->plays[0].id, 149);
  EXPECT_LE(sounds->plays[0].id, 151);
  EXPECT_EQ(game->gauge, std::vector<int32_t>{9});
  EXPECT_EQ(vibration->patterns, std::vector<int32_t>{1});
  // With the update flag set the hit counts without sound.
  game->updateFlag = true;
  EXPECT_TRUE(hit());
  EXPECT_EQ(sounds->plays.size(), 1u);
  EXPECT_EQ(vibration->patterns.size(), 1u);
  EXPECT_EQ(game->gauge, (std::vector<int32_t>{9, 8}));
}

struct DelayCase {
  const char* name;
  // Milliseconds between the camera's return and the hit.
  int32_t afterFollow;
  bool counts;
};

class CanActTest : public PlayerTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(CanActTest, AHitAfterTheCameraIsGivenBackCountsOnlyAfterASecond) {
  const DelayCase& c = GetParam();
  game->following = true;
  player->updateCanAct();
  EXPECT_FALSE(hit()) << "the frame the camera starts to follow an arrow";
  // Far longer than the delay of 1000, so a delay that ran during the follow would be over by now.
  player->update(5000);
  EXPECT_FALSE(hit()) << "the delay does not run while the camera follows";
  game->following = false;
  player->updateCanAct();
  // Passes the time in steps of at most 100 that add up exactly: 999 becomes nine steps of 100 and
  // one of 99, which leaves 1 of the delay and the hit still refused.
  for (int32_t left = c.afterFollow; left > 0; left -= 100) player->update(std::min(left, 100));
  EXPECT_EQ(hit(), c.counts);
  EXPECT_EQ(player->getHearts(), c.counts ? 9 : 10);
}

INSTANTIATE_TEST_SUITE_P(Delay, CanActTest,
                         ::testing::Values(DelayCase{"AtOnce", 0, false}, DelayCase{"After999", 999, false},
                                           DelayCase{"After1000", 1000, true}, DelayCase{"After1500", 1500, true}),
                         [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, ACinematicHoldsTheCameraLikeAFollow) {
  game->cinematic = true;
  player->updateCanAct();
  EXPECT_TRUE(player->isBlocked());
  EXPECT_FALSE(hit());
  game->cinematic = false;
  player->updateCanAct();
  // The change from held to free starts the delay at its full length.
  EXPECT_EQ(player->getCanActDelay(), 1000);
  // Told again while free: the delay is not restarted.
  player->update(400);
  player->updateCanAct();
  // 1000 less the 400 that passed. Restarting on every call would keep a player who is told each
  // frame from ever acting.
  EXPECT_EQ(player->getCanActDelay(), 600);
}

struct HeartsCase {
  int32_t hearts;
  bool canAdd;
  int32_t after;
};

class HeartsTest : public PlayerTest, public ::testing::WithParamInterface<HeartsCase> {};

// Hearts come in twos and are refused whole instead of being cut to fit: 8 becomes 10, but 9 stays
// 9.
TEST_P(HeartsTest, TwoHeartsFitOnlyBelowNine) {
  const HeartsCase& c = GetParam();
  player->setHearts(c.hearts);
  EXPECT_EQ(player->canAddHearts(), c.canAdd);
  player->addHearts();
  EXPECT_EQ(player->getHearts(), c.after);
  // The gauge is set once by a successful addition and not by a refused one; setHearts() above
  // leaves it alone.
  EXPECT_EQ(game->gauge.size(), c.canAdd ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Hearts, HeartsTest,
                         ::testing::Values(HeartsCase{10, false, 10}, HeartsCase{9, false, 9}, HeartsCase{8, true, 10},
                                           HeartsCase{0, true, 2}),
                         [](const ::testing::TestParamInfo<HeartsCase>& info) {
                           return "Hearts" + std::to_string(info.param.hearts);
                         });

// Hearts stop at 0, yet the hit still counts and the gauge is sent the 0 again.
TEST_F(PlayerTest, WithoutHeartsAHitKeepsZeroButStillFlashes) {
  player->setHearts(0);
  EXPECT_TRUE(hit());
  EXPECT_EQ(player->getHearts(), 0);
  EXPECT_EQ(player->getHurtFlash(), 1.0f);
  EXPECT_EQ(game->gauge, std::vector<int32_t>{0});
}

TEST_F(PlayerTest, TheHurtFlashRunsOutInHalfASecond) {
  EXPECT_TRUE(hit());
  for (int i = 1; i <= 10; ++i) {
    player->update(50);
    // The flash is the time left over 500: after the first step 450 / 500, so 0.9, and 0 after the
    // tenth.
    EXPECT_FLOAT_EQ(player->getHurtFlash(), (500.0f - 50.0f * i) / 500.0f) << i;
  }
  player->update(50);
  EXPECT_EQ(player->getHurtFlash(), 0.0f);
  // Overshooting below 0 is no flash and becomes 0 at the next update.
  player->setDelay();
  // setDelay() starts the flash at full strength as a hit does.
  EXPECT_EQ(player->getHurtFlash(), 1.0f);
  player->update(300);
  player->update(300);
  // 500 less twice 300 is -100, and the update that overshoots leaves it there.
  EXPECT_LE(player->getHurtFlash(), 0.0f);
  player->update(1);
  EXPECT_EQ(player->getHurtFlash(), 0.0f);
  EXPECT_EQ(player->getHearts(), 9) << "the delay flash takes no heart";
}

TEST_F(PlayerTest, TheOffsetMovesThePlayerAcross) {
  player->setOffset(2.0f);
  m3g_Transform t;
  player->getTransform(&t);
  // Each unit of offset moves the player by -5.5 along x, so 2 gives -11. Elements 3 and 7 of the
  // row-major matrix are the x and y translation.
  EXPECT_FLOAT_EQ(*t.get(3), -11.0f);
  EXPECT_FLOAT_EQ(*t.get(7), 0.0f);
}

com_Ref<com_ByteArray> saved(ap_GamePlayer* player) {
  // 64 is the starting capacity; the stream grows if the record is longer.
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  player->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return array;
}

bool load(ap_GamePlayer* player, com_ByteArray* array) {
  com_Ref<mid_ByteArrayInputStream> bytes(new mid_ByteArrayInputStream(array));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(bytes.get()));
  player->loadState(in.get());
  // loadState() returns nothing, so failure is read from the stream, whose error flag also covers
  // values outside their limits.
  return !in->hasError();
}

TEST_F(PlayerTest, TheSavedRecordReadsBackWithinItsLimits) {
  EXPECT_TRUE(hit());
  player->update(100);
  player->setOffset(1.0f);
  game->following = true;
  player->updateCanAct();
  com_Ref<com_ByteArray> bytes = saved(player.get());
  // Made without sound services, which loading does not need.
  com_Ref<ap_GamePlayer> other(new ap_GamePlayer(game.get()));
  EXPECT_TRUE(load(other.get(), bytes.get()));
  EXPECT_EQ(other->getHearts(), 9);
  // The hit set the flash to 500 and the update took 100, so 400 / 500 comes back.
  EXPECT_FLOAT_EQ(other->getHurtFlash(), 0.8f);
  EXPECT_TRUE(other->isBlocked());
  m3g_Transform t;
  other->getTransform(&t);
  EXPECT_FLOAT_EQ(*t.get(3), -5.5f);
  // The first int is the flash time: 501 is past its limit.
  uint8_t* data = bytes->data();
  // Ints are stored with the high byte first: 0x01F5 is 501.
  data[0] = 0;
  data[1] = 0;
  data[2] = 0x01;
  data[3] = 0xF5;
  com_Ref<ap_GamePlayer> third(new ap_GamePlayer(game.get()));
  EXPECT_FALSE(load(third.get(), bytes.get()));
  // The load reports the error but still leaves the player with a value inside the limits.
  EXPECT_EQ(third->getHurtFlash(), 1.0f) << "clamped to 500";
}

TEST_F(PlayerTest, AGameSavedWhileTheFlashHasRunBelowZeroLoads) {
  EXPECT_TRUE(hit());
  player->update(300);
  player->update(300);
  // Makes sure that the saved flash time really is negative, here -100, before the load is judged.
  ASSERT_LT(player->getHurtFlash(), 0.0f);
  com_Ref<com_ByteArray> bytes = saved(player.get());
  com_Ref<ap_GamePlayer> other(new ap_GamePlayer(game.get()));
  EXPECT_TRUE(load(other.get(), bytes.get()));
  // A time below zero is accepted as a flash that has ended, unlike one above 500, which fails the
  // load.
  EXPECT_EQ(other->getHurtFlash(), 0.0f);
  EXPECT_EQ(other->getHearts(), 9);
}

}  // namespace
