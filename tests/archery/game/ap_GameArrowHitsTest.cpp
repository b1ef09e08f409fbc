#include <string>
#include <utility>
#include <vector>

#include "RecordingSounds.h"
#include "ShotRoot.h"
#include "ap_ArrowShot.h"
#include "ap_GameArrows.h"
#include "ap_GameEffect.h"
#include "ap_GameEffects.h"
#include "ap_GameRenderer.h"

// The default components, with the effects and the camera kept in sight.
class WatchedParts : public ap_GameParts {
 public:
  void makeEffects(ap_GameEffectsPart** out, ap_IGame* game) override {
    ap_GameParts::makeEffects(out, game);
    effects = static_cast<ap_GameEffects*>(*out);
  }
  void makeRenderer(ap_GameRendererPart** out, ap_IGame* game) override {
    ap_GameParts::makeRenderer(out, game);
    renderer = static_cast<ap_GameRenderer*>(*out);
  }
  // Not counted: the last game made owns them.
  ap_GameEffects* effects = nullptr;
  ap_GameRenderer* renderer = nullptr;
};

// One target 20 ahead whose aims carry the fields a case gives, shot at
// through the real game: the bow's steps (fill, predict, launch), then
// frames until the hit.
class ArrowHitsTest : public ShotRootTest {
 protected:
  void SetUp() override {
    ShotRootTest::SetUp();
    session.sound = sounds.get();
  }
  ap_GameParts* parts() override { return &watched; }

  // `aimFields` replace the plain aim's damage and sounds; the chase
  // camera's leash is 5 + 3.
  bool buildTarget(const std::string& aimFields) {
    const std::vector<gridworld::Placed> placed = {{"mover", {0, 20, 0}, {0, 20, 0}, 1}};
    std::string text = gridworld::levelText(placed);
    const std::string root = "level @root ";
    text.replace(text.find(root), root.size(), root + "chase_distance=5.0 chase_range=3.0 ");
    const std::string plain = "damage=1 sound_first=243 sound_last=243";
    for (std::size_t at = text.find(plain); at != std::string::npos; at = text.find(plain, at + aimFields.size()))
      text.replace(at, plain.size(), aimFields);
    for (const auto& edit : levelEdits) {
      const std::size_t at = text.find(edit.first);
      if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << edit.first << "\" in the level";
        return false;
      }
      text.replace(at, edit.first.size(), edit.second);
    }
    if (buildSilent) {
      const std::string object = "object @o0 ";
      text.replace(text.find(object), object.size(), object + "silent=1 ");
    }
    return buildLevel(placed, text);
  }
  ap_IGame* igame() { return static_cast<ap_IGame*>(game.get()); }
  com_Ref<ap_GameArrow> shoot(int32_t kind, ap_ArrowShot* shot) {
    ap_BowAim aim;
    aim.speed = 8.0f;
    aim.kind = kind;
    const m3g_Transform start = gridworld::shotFrom(0.0f, 1.5f);
    shot->initFromBow(aim, start);
    igame()->predictCollision(&start, &aim, shot);
    com_Ref<ap_GameArrow> arrow;
    igame()->launchArrow(arrow.slot(), shot);
    return arrow;
  }
  // 20 ms frames until the arrow reported its hit; the hit's frame with
  // the update flag given. False when no hit came within 3 s.
  bool flyToTheHit(ap_GameArrow* arrow, const ap_ArrowShot& shot, bool updateFlag = false) {
    for (int32_t t = 0; t < 3000; t += 20) {
      const bool hitFrame = arrow->getTime() + 20 >= shot.hitTime;
      game->update(20, hitFrame && updateFlag);
      if (arrow->isHitProcessed() || !arrow->isActive()) return true;
    }
    return false;
  }
  // The one sound played where the arrow hit, checked to be `sound`; null
  // (and no such sound) when `sound` is -1 or on a failure.
  const RecordingSounds::Play* expectHitSound(int32_t sound) {
    hitPlays = positionPlays();
    if (sound < 0) {
      EXPECT_TRUE(hitPlays.empty());
      return nullptr;
    }
    EXPECT_EQ(hitPlays.size(), 1u);
    if (hitPlays.size() != 1u) return nullptr;
    EXPECT_EQ(hitPlays[0].id, sound);
    return &hitPlays[0];
  }
  std::vector<RecordingSounds::Play> positionPlays() const {
    std::vector<RecordingSounds::Play> found;
    for (const RecordingSounds::Play& p : sounds->plays)
      if (p.how == "position") found.push_back(p);
    return found;
  }
  int32_t activeEffects(int32_t type) const { return watched.effects->getPool(type)->countActive(); }
  int32_t allActiveEffects() const {
    int32_t n = 0;
    for (int32_t type = 0; type < ap_GameEffect::TypeCount; ++type) n += activeEffects(type);
    return n;
  }

  WatchedParts watched;
  com_Ref<RecordingSounds> sounds{new RecordingSounds()};
  // The target's placed record carries the silent mark.
  bool buildSilent = false;
  // Text replacements in the level, each of the first occurrence.
  std::vector<std::pair<std::string, std::string>> levelEdits;
  // The plays of the last `expectHitSound`.
  std::vector<RecordingSounds::Play> hitPlays;
};

struct HitCase {
  const char* name;
  int32_t kind;
  const char* aimFields;
  // The effect type the hit starts, -1 for none.
  int32_t effect;
  // The first id of the sounds played where the arrow hit, -1 for none.
  int32_t sound;
  // The camera rode with the arrow and then watches the struck object.
  bool followed;
};

class HitEffectTest : public ArrowHitsTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitEffectTest, AHitSoundsStartsItsEffectNearTheArrowAndMovesTheCamera) {
  const HitCase& c = GetParam();
  ASSERT_TRUE(buildTarget(c.aimFields));
  ASSERT_TRUE(watched.effects != nullptr && watched.renderer != nullptr);
  ap_ArrowShot shot;
  com_Ref<ap_GameArrow> arrow = shoot(c.kind, &shot);
  ASSERT_TRUE(arrow);
  ASSERT_TRUE(shot.hitTarget.isValid()) << "the prediction found no hit";
  // The struck object is registered in the shot; a blast registers every
  // object it hurts.
  if (c.kind == 4)
    EXPECT_GE(shot.getExtraTargetCount(), 1);
  else
    EXPECT_EQ(shot.getExtraTargetCount(), 1);
  for (int32_t i = 0; i < shot.getExtraTargetCount(); ++i) EXPECT_LT(shot.getExtraValue(i), 0) << i;
  EXPECT_EQ(game->isCameraFollowing(), c.followed);
  com_Ref<ap_GameArrow> followed;
  igame()->getFollowedArrow(followed.slot());
  EXPECT_EQ(followed.get(), c.followed ? arrow.get() : nullptr);
  EXPECT_TRUE(positionPlays().empty());
  EXPECT_EQ(allActiveEffects(), 0);

  ASSERT_TRUE(flyToTheHit(arrow.get(), shot));
  const m3g_Transform& at = arrow->getTransform();
  if (const RecordingSounds::Play* play = expectHitSound(c.sound)) {
    EXPECT_FLOAT_EQ(play->position[0], *at.get(3));
    EXPECT_FLOAT_EQ(play->position[1], *at.get(7));
    EXPECT_FLOAT_EQ(play->position[2], *at.get(11));
  }
  if (c.effect < 0) {
    EXPECT_EQ(allActiveEffects(), 0);
  } else {
    EXPECT_EQ(allActiveEffects(), 1);
    ASSERT_EQ(activeEffects(c.effect), 1);
    com_Ref<jgp_PoolEntity> first;
    watched.effects->getPool(c.effect)->getFirstActive(first.slot());
    const m3g_Transform& where = static_cast<ap_GameEffect*>(first.get())->getPosition();
    EXPECT_FLOAT_EQ(where.m[3], *at.get(3));
    EXPECT_FLOAT_EQ(where.m[7], *at.get(7) - 0.5f) << "half a unit nearer the player";
    EXPECT_FLOAT_EQ(where.m[11], *at.get(11));
  }
  com_Ref<ap_GameObject> struck;
  shot.hitTarget.getObject(struck.slot());
  EXPECT_EQ(watched.renderer->getFollowedArrow(), nullptr);
  EXPECT_EQ(watched.renderer->getFollowedObject(), c.followed ? struck.get() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Hits, HitEffectTest,
    ::testing::Values(
        HitCase{"PlainOnALethalAim", 0, "damage=1 lethal=1 sound_first=20 sound_last=22 effect=2", 7, 20, true},
        HitCase{"IronOnALethalAim", 1, "damage=1 lethal=1 sound_first=20 sound_last=22 effect=2", 7, 20, true},
        HitCase{"PlainOnAWound", 0, "damage=1 sound_first=20 sound_last=22 effect=2", 2, 20, false},
        HitCase{"AnAimWithoutAnEffect", 0, "damage=1 sound_first=20 sound_last=22 effect=-1", -1, 20, false},
        HitCase{"AnAimWithoutASound", 0, "damage=1 sound_first=243 sound_last=243 effect=5", 5, -1, false},
        HitCase{"FreezingOnAWound", 3, "damage=1 sound_first=20 sound_last=22 effect=2", 7, 20, false},
        HitCase{"ExplosiveOnAWound", 4, "damage=1 sound_first=20 sound_last=22 effect=2", 8, 54, false}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

// The placed record's silent mark: it takes the aim's sound from a hit that
// ends or freezes the object, and from no other.
struct SilentCase {
  const char* name;
  int32_t kind;
  const char* aimFields;
  bool silent;
  // The first id played where the arrow hit, -1 for none.
  int32_t sound;
};

class SilentHitTest : public ArrowHitsTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentHitTest, AnObjectMarkedSilentPlaysNoAimSoundOnTheHitThatEndsIt) {
  const SilentCase& c = GetParam();
  buildSilent = c.silent;
  ASSERT_TRUE(buildTarget(c.aimFields));
  ap_ArrowShot shot;
  com_Ref<ap_GameArrow> arrow = shoot(c.kind, &shot);
  ASSERT_TRUE(arrow);
  ASSERT_TRUE(shot.hitTarget.isValid()) << "the prediction found no hit";
  com_Ref<ap_GameObject> struck;
  shot.hitTarget.getObject(struck.slot());
  ASSERT_TRUE(struck);
  EXPECT_EQ(struck->isSilentOnFinalHit(), c.silent);
  ASSERT_TRUE(flyToTheHit(arrow.get(), shot));
  expectHitSound(c.sound);
}

INSTANTIATE_TEST_SUITE_P(
    Hits, SilentHitTest,
    ::testing::Values(
        SilentCase{"FinalHitOnASilentObject", 0, "damage=1 lethal=1 sound_first=20 sound_last=20 effect=2", true, -1},
        SilentCase{"FinalHitOnAnObjectNotSilent", 0, "damage=1 lethal=1 sound_first=20 sound_last=20 effect=2", false,
                   20},
        SilentCase{"WoundOnASilentObject", 0, "damage=1 sound_first=20 sound_last=20 effect=2", true, 20},
        SilentCase{"FreezingOnASilentObject", 3, "damage=1 sound_first=20 sound_last=20 effect=2", true, -1},
        SilentCase{"FreezingOnAnObjectNotSilent", 3, "damage=1 sound_first=20 sound_last=20 effect=2", false, 20},
        SilentCase{"BlastOnAnObjectNotSilent", 4, "damage=1 sound_first=20 sound_last=20 effect=2", false, 54},
        SilentCase{"BlastOnASilentObject", 4, "damage=1 sound_first=20 sound_last=20 effect=2", true, 54}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// A hit that ends its object: the prediction plans the object's dead
// route from the hit's time on, and the route may release the object in
// the very frame the arrow reaches that time (objects update before
// arrows). The arrow still reports the hit then, once: sound, effect and
// score; and the object leaves play after it.
struct EndingCase {
  const char* name;
  int32_t kind;
  // Level text replacements: the target's dead route and clips.
  std::vector<std::pair<std::string, std::string>> edits;
  // How far past the hit's time the frame that reaches it ends (ms); the
  // frames before it are 20 ms.
  int32_t hitFrameOver;
  int32_t sound;
  int32_t effect;
};

class EndingHitTest : public ArrowHitsTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingHitTest, TheHitThatEndsTheObjectIsReportedOnceAtItsTimeWithItsScore) {
  const EndingCase& c = GetParam();
  levelEdits = c.edits;
  ASSERT_TRUE(buildTarget("damage=1 lethal=1 points=100 sound_first=20 sound_last=20 effect=2"));
  ap_ArrowShot shot;
  com_Ref<ap_GameArrow> arrow = shoot(c.kind, &shot);
  ASSERT_TRUE(arrow);
  ASSERT_TRUE(shot.hitTarget.isValid()) << "the prediction found no hit";
  ASSERT_GE(shot.getExtraTargetCount(), 1);
  com_Ref<ap_GameObject> struck;
  shot.hitTarget.getObject(struck.slot());
  ap_GameObjectAimRef target = shot.hitTarget;
  ASSERT_GT(shot.hitTime, 100);

  while (arrow->getTime() + 20 < shot.hitTime) {
    game->update(20, false);
    ASSERT_FALSE(arrow->isHitProcessed()) << "reported at " << arrow->getTime() << " before " << shot.hitTime;
    ASSERT_TRUE(target.isValid()) << "the target left play at " << arrow->getTime() << " before the hit";
  }
  EXPECT_EQ(session.missionScore, 0);
  EXPECT_TRUE(positionPlays().empty());
  // The frame that reaches the hit's time.
  game->update(shot.hitTime - arrow->getTime() + c.hitFrameOver, false);
  ASSERT_GE(arrow->getTime(), shot.hitTime);
  EXPECT_TRUE(arrow->isHitProcessed());
  const int32_t score = session.missionScore;
  EXPECT_GT(score, 0) << "the hit scored";
  expectHitSound(c.sound);
  EXPECT_EQ(activeEffects(c.effect), 1);

  // Nothing more is reported, and the object has left play.
  for (int32_t i = 0; i < 50; ++i) game->update(20, false);
  EXPECT_EQ(session.missionScore, score);
  EXPECT_EQ(positionPlays().size(), 1u);
  EXPECT_FALSE(target.isValid()) << "the struck object still plays";
}

// Edits of the dead route: its end releases the object at once (end mode
// 0); the route is that end alone; its dying clip has no speed and so
// lasts two frames, as the first sample level's target's does.
const std::pair<std::string, std::string> ReleasedAtOnce{"code=3", "code=0"};
const std::pair<std::string, std::string> NoDying{"steps=@y0,@e0", "steps=@e0"};
const std::pair<std::string, std::string> ShortDying{"name=\"die\" type=DYING mesh=0 start=0 frames=5 speed=1.0",
                                                     "name=\"die\" type=DYING mesh=0 start=0 frames=5 speed=0"};

INSTANTIATE_TEST_SUITE_P(
    Hits, EndingHitTest,
    ::testing::Values(EndingCase{"ReleasedWhenItsDeadRouteBegins", 0, {NoDying, ReleasedAtOnce}, 0, 20, 7},
                      EndingCase{"ReleasedWithinTheFrameOfTheHit", 0, {ShortDying, ReleasedAtOnce}, 60, 20, 7},
                      EndingCase{"IronReleasedWhenItsDeadRouteBegins", 1, {NoDying, ReleasedAtOnce}, 0, 20, 7},
                      EndingCase{"BlastReleasedWhenItsDeadRouteBegins", 4, {NoDying, ReleasedAtOnce}, 0, 54, 8},
                      EndingCase{"DyingOverManyFrames", 0, {ReleasedAtOnce}, 0, 20, 7}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST_F(ArrowHitsTest, TheFirstFrameOfANewGameHitsSilentlyButStillShowsTheEffect) {
  ASSERT_TRUE(buildTarget("damage=1 sound_first=20 sound_last=22 effect=2"));
  ap_ArrowShot shot;
  com_Ref<ap_GameArrow> arrow = shoot(0, &shot);
  ASSERT_TRUE(arrow);
  ASSERT_TRUE(flyToTheHit(arrow.get(), shot, true));
  EXPECT_TRUE(positionPlays().empty());
  EXPECT_EQ(activeEffects(2), 1);
}

TEST_F(ArrowHitsTest, TheShootingRangeNeverRidesWithTheArrow) {
  session.gameMode = 1;
  ASSERT_TRUE(buildTarget("damage=1 lethal=1 sound_first=20 sound_last=22 effect=2"));
  ap_ArrowShot shot;
  com_Ref<ap_GameArrow> arrow = shoot(0, &shot);
  ASSERT_TRUE(arrow);
  ASSERT_TRUE(shot.hitTarget.isValid());
  EXPECT_FALSE(game->isCameraFollowing());
  ASSERT_TRUE(flyToTheHit(arrow.get(), shot));
  EXPECT_EQ(watched.renderer->getFollowedObject(), nullptr);
  EXPECT_EQ(activeEffects(7), 1) << "the hit still ends the target";
}

// The chase camera follows the arrow itself: it starts at the player and
// has glided towards the flying arrow by the time the arrow arrives.
TEST_F(ArrowHitsTest, TheChaseCameraLeavesThePlayerTowardsTheFollowedArrow) {
  ASSERT_TRUE(buildTarget("damage=1 lethal=1 sound_first=20 sound_last=22 effect=2"));
  m3g_Transform player;
  game->getPlayerWorldTransform(&player);
  ap_ArrowShot shot;
  com_Ref<ap_GameArrow> arrow = shoot(0, &shot);
  ASSERT_TRUE(game->isCameraFollowing());
  m3g_Transform view;
  game->update(20, false);
  watched.renderer->getViewTransform(&view);
  EXPECT_FLOAT_EQ(*view.get(7), *player.get(7)) << "at the player on the first frame";
  while (arrow->getTime() + 20 < shot.hitTime) game->update(20, false);
  watched.renderer->getViewTransform(&view);
  EXPECT_GT(*view.get(7), *player.get(7) + 1.0f);
  EXPECT_LT(*view.get(7), *arrow->getTransform().get(7) - 1.0f) << "behind the arrow";
}

// Nine more launches of the kind recycle the followed arrow, and the
// camera lets it go.
TEST_F(ArrowHitsTest, ARecycledArrowIsNoLongerFollowed) {
  ASSERT_TRUE(buildTarget("damage=1 lethal=1 sound_first=20 sound_last=22 effect=2"));
  ap_ArrowShot shot;
  com_Ref<ap_GameArrow> arrow = shoot(0, &shot);
  ASSERT_TRUE(game->isCameraFollowing());
  ap_ArrowShot astray;
  astray.startTransform = gridworld::shotFrom(0.0f, 200.0f);
  astray.speed = 1.0f;
  astray.launchSpeed = ap_ArrowShot::toLaunchSpeed(1.0f);
  for (int32_t i = 0; i < 8; ++i) {
    com_Ref<ap_GameArrow> other;
    igame()->launchArrow(other.slot(), &astray);
    ASSERT_TRUE(other);
  }
  EXPECT_TRUE(game->isCameraFollowing()) << "nine arrows fit the pool";
  com_Ref<ap_GameArrow> tenth;
  igame()->launchArrow(tenth.slot(), &astray);
  EXPECT_EQ(tenth.get(), arrow.get()) << "the oldest is taken again";
  EXPECT_FALSE(game->isCameraFollowing());
  com_Ref<ap_GameArrow> followed;
  igame()->getFollowedArrow(followed.slot());
  EXPECT_EQ(followed.get(), nullptr);
}

TEST_F(ArrowHitsTest, StoppingToFollowAnotherArrowKeepsTheFollowedOne) {
  ASSERT_TRUE(buildTarget("damage=1 lethal=1 sound_first=20 sound_last=22 effect=2"));
  ap_ArrowShot shot;
  com_Ref<ap_GameArrow> arrow = shoot(0, &shot);
  ap_ArrowShot astray;
  astray.startTransform = gridworld::shotFrom(0.0f, 200.0f);
  com_Ref<ap_GameArrow> other;
  igame()->launchArrow(other.slot(), &astray);
  igame()->stopFollowingArrow(other.get());
  igame()->stopFollowingArrow(nullptr);
  EXPECT_EQ(watched.renderer->getFollowedArrow(), arrow.get());
  igame()->stopFollowingArrow(arrow.get());
  EXPECT_FALSE(game->isCameraFollowing());
}
