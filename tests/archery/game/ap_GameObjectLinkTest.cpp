#include "GameTest.h"
#include "ap_GameObjectDestroyer.h"
#include "ap_GameObjectToParent.h"
#include "ap_Pools.h"
#include "ap_UtilsAlg.h"
#include "m3g/m3g_Node.h"

namespace {

// A gunner whose model "/g.m3g" holds a group "gun" at (0, 1, 2): its
// INITIAL route shoots once (frames 20 to 29 at 10 a second; a bolt is made
// at frame 22 and let go at `letGo`), then it idles. The bolt's type plays
// an attach clip from frame 5 for 10 frames at 20 a second; its model's
// root moves to x = model time / 1000, so the clip time can be read back.
std::string linkLevel(int32_t letGo, const std::string& gunnerFields = "drop_on_change=1",
                      const std::string& gun = "gun") {
  return "level @root scene=\"/t.m3g\" rate=10 objects=@gunner bullets=@bolt pool=1 bullet_pool=2 script=@script\n"
         "object @gunner name=\"gunner\" type=@gtype routes0=@first routes1=@rest bonus_stage=2\n"
         "object @bolt name=\"bolt\" type=@btype routes0=@flight bonus_stage=2\n"
         "objecttype @gtype name=\"gunner\" hitpoints=10 rate=10 collision=1 meshes=@gm anims0=@idle anims2=@shoot " +
         gunnerFields +
         "\n"
         "mesh @gm scene=\"/g.m3g\" min_hitpoints=0\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
         "anim @shoot name=\"shoot\" type=SHOOTING mesh=0 start=20 frames=10 speed=1.0 trigger=-1 shot1=22 shot2=" +
         std::to_string(letGo) + " gun=\"" + gun +
         "\" bullet=@btype\n"
         "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=@s0\n"
         "step @s0 type=SHOOTING anims=@shoot flag1=1 flag2=1\n"
         "route @rest name=\"rest\" type=NORMAL probability=1 index=0 steps=@s1\n"
         "step @s1 type=IDLE anims=@idle flag1=1 flag2=1 repeat=100\n"
         "objecttype @btype name=\"bolt\" hitpoints=1 rate=20 collision=1 meshes=@bm anims0=@fly attach_start=5 "
         "attach_frames=10\n"
         "mesh @bm scene=\"/p.m3g\" min_hitpoints=0\n"
         "anim @fly name=\"fly\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
         "route @flight name=\"flight\" type=INITIAL probability=1 index=0 steps=@s2\n"
         "step @s2 type=IDLE anims=@fly flag1=1 flag2=1 repeat=100\n"
         "script @script groups=@wave\n"
         "group @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@gunner\n";
}

void addLinkScenes(gosim::Options* options) {
  options->scenes["/g.m3g"] = m3g("group @gun name=gun translation=0,1,2\ngroup @root name=model children=@gun\n");
  options->scenes["/p.m3g"] =
      m3g("keyframes @keys interpolation=176 encoding=0 components=3 duration=100000 valid=0,1 "
          "keys=0:0:0:0,100000:100:0:0\n"
          "controller @ctl speed=1 weight=1 active=0,0\n"
          "track @trk sequence=@keys controller=@ctl property=275\n"
          "group @root name=bolt tracks=@trk\n");
}

class LinkTest : public GameTest {
 protected:
  bool buildLink(const std::string& text) {
    addLinkScenes(&options);
    return build(text);
  }
  ap_GameObject* gunner() { return start(); }
  // The bolt hanging at the gunner's gun, or null.
  ap_GameObject* bolt(ap_GameObject* shooter) {
    com_Ref<ap_GameObject> found;
    game->objects()->findObjectByParent(found.slot(), shooter, u"gun");
    return found.get();
  }
  // The bolt model's clip time, read from its root's x.
  static int32_t clipTime(ap_GameObject* object) {
    com_Ref<m3g_Node> node;
    object->getAnimNode(node.slot(), 0);
    float t[3];
    node->getTranslation(t);
    return static_cast<int32_t>(t[0] * 1000.0f + 0.5f);
  }
};

// 10 frames at 20 a second: the counter stops at 500 ms; once the gunner
// changes its animation it counts back and the bolt is released in the
// update in which it reaches 0.
TEST_F(LinkTest, ABoltRidesItsGunPlaysItsClipForwardsThenBackwardsAndGoesAtTheStart) {
  ASSERT_TRUE(buildLink(linkLevel(99)));
  ap_GameObject* shooter = gunner();
  ASSERT_NE(shooter, nullptr);
  ap_GameObject* hanging = nullptr;
  int32_t frames = 0;
  while (hanging == nullptr && frames < 5) {
    frame(100);
    ++frames;
    hanging = bolt(shooter);
  }
  ASSERT_NE(hanging, nullptr);
  EXPECT_TRUE(hanging->isAttached());
  EXPECT_FALSE(hanging->isAimable());
  EXPECT_EQ(hanging->getHealth(), 1);
  com_Ref<ap_GameObject> parent;
  hanging->getParent(parent.slot());
  EXPECT_EQ(parent.get(), shooter);
  // It rides the gun: the gunner moved to x 5, the gun at (0, 1, 2) in it.
  shooter->setTransform(translation(5, 0, 0));
  EXPECT_TRUE(hanging->getLink()->follow(0));
  m3g_Transform at;
  hanging->getTransform(&at);
  EXPECT_NEAR(*at.get(3), 5.0f, 1e-5f);
  EXPECT_NEAR(*at.get(7), 1.0f, 1e-5f);
  EXPECT_NEAR(*at.get(11), 2.0f, 1e-5f);
  std::vector<int32_t> counters;
  std::vector<int32_t> clips;
  while (hanging->isActive() && counters.size() < 30) {
    counters.push_back(hanging->getLink()->getCounter());
    clips.push_back(clipTime(hanging));
    frame(100);
  }
  EXPECT_FALSE(hanging->isActive());
  // Up in steps of the frame time to 500, held while the gunner shoots,
  // then down; the bolt went in the update that reached 0.
  ASSERT_GE(counters.size(), 6u);
  int32_t peak = 0;
  for (std::size_t i = 1; i < counters.size(); ++i) {
    const int32_t step = counters[i] - counters[i - 1];
    EXPECT_TRUE(step == 100 || step == 0 || step == -100) << i;
    peak = std::max(peak, counters[i]);
    EXPECT_EQ(clips[i], 250 + counters[i]) << "the clip plays from frame 5 (250 ms)";
  }
  EXPECT_EQ(peak, 500);
  EXPECT_EQ(counters.back(), 100);
  EXPECT_EQ(game->destroys, 1);
}

TEST_F(LinkTest, WithoutTheDropFlagTheBoltStaysAtTheEndOfItsClip) {
  ASSERT_TRUE(buildLink(linkLevel(99, "drop_on_change=0")));
  ap_GameObject* shooter = gunner();
  ASSERT_NE(shooter, nullptr);
  for (int i = 0; i < 30; ++i) frame(100);
  ap_GameObject* hanging = bolt(shooter);
  ASSERT_NE(hanging, nullptr);
  EXPECT_EQ(hanging->getLink()->getCounter(), 500);
  EXPECT_EQ(clipTime(hanging), 750);
}

TEST_F(LinkTest, AtTheSecondShotFrameTheBoltIsLetGoOnItsOwnRoute) {
  ASSERT_TRUE(buildLink(linkLevel(26)));
  ap_GameObject* shooter = gunner();
  ASSERT_NE(shooter, nullptr);
  ap_GameObject* hanging = nullptr;
  for (int i = 0; i < 4 && hanging == nullptr; ++i) {
    frame(100);
    hanging = bolt(shooter);
  }
  ASSERT_NE(hanging, nullptr);
  com_Ref<ap_GameObject> held(hanging);
  for (int i = 0; i < 6 && hanging->isAttached(); ++i) frame(100);
  EXPECT_FALSE(hanging->isAttached());
  EXPECT_TRUE(hanging->isActive());
  EXPECT_TRUE(hanging->isOnRoute());
  EXPECT_EQ(bolt(shooter), nullptr);
  // Free, it follows its own schedule and no longer the gunner.
  frame(100);
  EXPECT_TRUE(hanging->isActive());
  EXPECT_TRUE(hanging->isAimable());
}

TEST_F(LinkTest, AGunTheParentLacksLetsTheBoltGoAtItsNextUpdate) {
  ASSERT_TRUE(buildLink(linkLevel(99, "drop_on_change=1", "barrel")));
  ap_GameObject* shooter = gunner();
  ASSERT_NE(shooter, nullptr);
  com_Ref<ap_GameObject> made;
  game->objects()->createObject(made.slot(), level->getBullet(0).getType());
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->attachTo(shooter, u"barrel"));
  EXPECT_TRUE(made->isAttached());
  frame(100);
  EXPECT_FALSE(made->isActive());
}

TEST_F(LinkTest, ARecycledParentEndsTheAttachment) {
  ASSERT_TRUE(buildLink(linkLevel(99)));
  ap_GameObject* shooter = gunner();
  ASSERT_NE(shooter, nullptr);
  ap_GameObject* hanging = nullptr;
  for (int i = 0; i < 4 && hanging == nullptr; ++i) {
    frame(100);
    hanging = bolt(shooter);
  }
  ASSERT_NE(hanging, nullptr);
  shooter->requestDestroy();
  frame(100);
  EXPECT_FALSE(shooter->isActive());
  EXPECT_FALSE(hanging->isActive());
}

TEST_F(LinkTest, ASavedLinkRestoresToTheLoadedParentAndItsGun) {
  ASSERT_TRUE(buildLink(linkLevel(99)));
  ap_GameObject* shooter = gunner();
  ASSERT_NE(shooter, nullptr);
  for (int i = 0; i < 5; ++i) frame(100);
  ap_GameObject* hanging = bolt(shooter);
  ASSERT_NE(hanging, nullptr);
  const int32_t counter = hanging->getLink()->getCounter();
  const int32_t shooterId = shooter->getId();
  const com_Ref<com_ByteArray> record = save();
  ASSERT_TRUE(load(record.get()));
  EXPECT_TRUE(game->objects()->restorePointers());
  com_Ref<ap_GameObject> loaded;
  game->findObject(loaded.slot(), level->getObject(0));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getId(), shooterId);
  ap_GameObject* back = bolt(loaded.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getLink()->getCounter(), counter);
  com_Ref<m3g_Node> gun;
  back->getParentNode(gun.slot());
  ASSERT_TRUE(gun);
  EXPECT_EQ(gun->userId, ap_UtilsAlg::hash(u"gun"));
  // The clip goes on where it was.
  frame(100);
  EXPECT_EQ(back->getLink()->getCounter(), counter + 100);
}

// A saved game may name any object as a parent: one that hangs on the
// link's owner, or the owner itself, would close a chain of counted parents
// that holds its objects for ever.
TEST_F(LinkTest, ASavedParentThatWouldCloseAChainIsRefused) {
  ASSERT_TRUE(buildLink(linkLevel(99)));
  ap_GameObject* shooter = gunner();
  ASSERT_NE(shooter, nullptr);
  for (int i = 0; i < 5; ++i) frame(100);
  ASSERT_NE(bolt(shooter), nullptr);
  ASSERT_TRUE(load(save().get()));
  ASSERT_TRUE(game->objects()->restorePointers());
  com_Ref<ap_GameObject> loaded;
  game->findObject(loaded.slot(), level->getObject(0));
  ASSERT_TRUE(loaded);
  ap_GameObject* hanging = bolt(loaded.get());
  ASSERT_NE(hanging, nullptr);
  for (ap_GameObject* named : {loaded.get(), hanging}) {
    const com_Ref<com_ByteArray> bytes = bytesOf([named](mid_DataOutputStream* out) {
      out->writeInt(named->getId());
      out->writeInt(ap_UtilsAlg::hash(u"gun"));
      for (int32_t v : {0, -1, -1}) out->writeInt(v);
    });
    com_Ref<ap_GameObjectToParent> link(new ap_GameObjectToParent(loaded.get()));
    ASSERT_TRUE(readFrom(bytes.get(), [&link](mid_DataInputStream* in) { link->loadState(in); }));
    EXPECT_FALSE(link->restorePointers());
    com_Ref<ap_GameObject> parent;
    link->getParent(parent.slot());
    EXPECT_FALSE(parent);
  }
  // Attaching the shooter to its own bolt is refused the same way.
  EXPECT_FALSE(loaded->attachTo(hanging, u"gun"));
  EXPECT_FALSE(loaded->isAttached());
}

struct SavedLinkCase {
  const char* name;
  int32_t list, index;
  bool restores;
};

class SavedLinkTest : public LinkTest, public ::testing::WithParamInterface<SavedLinkCase> {};

// The gunner's SHOOTING list holds one animation: index 1 is past it.
TEST_P(SavedLinkTest, TheSavedAnimationMustBeInItsList) {
  ASSERT_TRUE(buildLink(linkLevel(99)));
  ap_GameObject* shooter = gunner();
  ASSERT_NE(shooter, nullptr);
  // The restore table holds what a load entered.
  ASSERT_TRUE(load(save().get()));
  com_Ref<ap_GameObject> loaded;
  game->findObject(loaded.slot(), level->getObject(0));
  ASSERT_TRUE(loaded);
  const com_Ref<com_ByteArray> bytes = bytesOf([&](mid_DataOutputStream* out) {
    out->writeInt(loaded->getId());
    out->writeInt(ap_UtilsAlg::hash(u"gun"));
    out->writeInt(0);
    out->writeInt(GetParam().list);
    out->writeInt(GetParam().index);
  });
  com_Ref<ap_GameObject> owner;
  game->objects()->createObject(owner.slot(), level->getBullet(0).getType());
  ASSERT_TRUE(owner);
  com_Ref<ap_GameObjectToParent> link(new ap_GameObjectToParent(owner.get()));
  ASSERT_TRUE(readFrom(bytes.get(), [&link](mid_DataInputStream* in) { link->loadState(in); }));
  EXPECT_EQ(link->restorePointers(), GetParam().restores);
}

INSTANTIATE_TEST_SUITE_P(Table, SavedLinkTest,
                         ::testing::Values(SavedLinkCase{"TheShot", 2, 0, true},
                                           SavedLinkCase{"PastTheList", 2, 1, false},
                                           SavedLinkCase{"NoAnimation", -1, -1, true}),
                         [](const ::testing::TestParamInfo<SavedLinkCase>& info) {
                           return std::string(info.param.name);
                         });

// One object whose INITIAL route idles 100 ms and then plays a TERMINAL
// animation with end code `code` (first marker on, so it is drawn), or
// runs `steps`. Its ATTACKING animation "bite" aims 1 unit in front of the
// player within `radius`; two steps play it (@s2, @s3), so a second bite
// may start where the first one landed.
std::string endLevel(int32_t code, const std::string& steps = "@s0,@s1", const std::string& biteFields = "") {
  return "level @root scene=\"/t.m3g\" rate=10 objects=@obj pool=1 bullet_pool=1 script=@script\n"
         "object @obj name=\"obj\" type=@type routes0=@first bonus_stage=2\n"
         "objecttype @type name=\"type\" hitpoints=1 rate=10 collision=1 anims0=@idle anims3=@bite anims6=@gone\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=1 speed=1.0 trigger=-1\n"
         "anim @gone name=\"gone\" type=TERMINAL mesh=0 start=1 frames=1 speed=1.0 trigger=-1 code=" +
         std::to_string(code) +
         "\n"
         "anim @bite name=\"bite\" type=ATTACKING mesh=0 start=2 frames=10 speed=1.0 trigger=-1 hspeed=5.0 "
         "gravity=-10.0 max_scale=1.0 target_x=0.0 target_y=-1.0 target_z=0.0 radius=0.5 " +
         biteFields +
         "\n"
         "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=" +
         steps +
         "\n"
         "step @s0 type=IDLE anims=@idle flag1=1 repeat=1\n"
         "step @s1 type=TERMINAL anims=@gone flag1=1\n"
         "step @s2 type=ATTACKING anims=@bite flag1=1\n"
         "step @s3 type=ATTACKING anims=@bite flag1=1\n"
         "script @script groups=@wave\n"
         "group @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@obj\n";
}

struct EndCase {
  const char* name;
  int32_t code;
  // Frames of 50 ms after the one that began the TERMINAL animation until
  // the object is released (0: released in that frame); -1: never.
  int32_t releasedAfter;
  // The object's drawn flag in each frame before.
  const char* drawn;
};

class EndTest : public GameTest, public ::testing::WithParamInterface<EndCase> {};

// The game hears once that the object leaves play, whichever way it goes.
TEST_P(EndTest, TheTerminalCodeDecidesHowTheObjectGoes) {
  const EndCase& c = GetParam();
  ASSERT_TRUE(build(endLevel(c.code)));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  int32_t guard = 0;
  while (object->isActive() && object->getCurrentAnim().getType() != ap_StepTerminal && ++guard < 20) frame(50);
  int32_t released = object->isActive() ? -1 : 0;
  std::string drawn;
  for (int32_t i = 1; i <= 20 && released == -1; ++i) {
    frame(50);
    if (!object->isActive())
      released = i;
    else
      drawn += object->isVisible() ? '1' : '0';
  }
  EXPECT_EQ(released, c.releasedAfter);
  EXPECT_EQ(drawn, c.drawn);
  EXPECT_EQ(game->leaves, 1);
  // The end of the level returns what stayed: no second notice.
  game->objects()->getPools()->freeAll();
  EXPECT_FALSE(object->isActive());
  EXPECT_EQ(game->leaves, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, EndTest,
                         ::testing::Values(EndCase{"ZeroReleasesAtOnce", 0, 0, ""},
                                           EndCase{"AnyOtherCodeReleasesAtOnce", 5, 0, ""},
                                           // 600 ms of blinking: shown in the even 100 ms phases
                                           // of the countdown (550 and 500 hidden, 450 and 400
                                           // shown ... 0 shown), released when it falls below 0.
                                           EndCase{"OneBlinksThenGoes", 1, 13, "001100110011"},
                                           EndCase{"TwoGoesAtTheNextUpdate", 2, 1, ""},
                                           EndCase{"ThreeStaysForEver", 3, -1, "11111111111111111111"}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

class DestroyerTest : public GameTest {};

struct SweepCase {
  const char* name;
  float from[2];
  float to[2];
  bool hit;
};

class SweepTest : public GameTest, public ::testing::WithParamInterface<SweepCase> {};

// The player stands at (0, 10); the attack point is (0, 9), radius 0.5.
// The whole path of the frame counts, not only where it ends.
TEST_P(SweepTest, TheAttackTestsThePathOfTheFrame) {
  const SweepCase& c = GetParam();
  options.player[1] = 10.0f;
  ASSERT_TRUE(build(endLevel(3)));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  const ap_AnimData bite = object->getTypeData().getAnim(ap_StepAttacking, 0);
  ap_GameObjectDestroyer* destroyer = object->getDestroyer();
  m3g_Transform t;
  t.postTranslate(c.from[0], c.from[1], 0);
  object->setTransform(t);
  // The first test only records where the object is.
  EXPECT_FALSE(destroyer->attackTest(bite));
  t.setIdentity();
  t.postTranslate(c.to[0], c.to[1], 0);
  object->setTransform(t);
  EXPECT_EQ(destroyer->attackTest(bite), c.hit);
  EXPECT_EQ(game->playerHits, c.hit ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SweepTest,
                         ::testing::Values(SweepCase{"AcrossThePoint", {-5, 9}, {5, 9}, true},
                                           SweepCase{"WithinTheRadiusOnTheWay", {-5, 9.4f}, {5, 9.4f}, true},
                                           SweepCase{"BesideTheRadius", {-5, 9.6f}, {5, 9.6f}, false},
                                           SweepCase{"StoppingShort", {-5, 9}, {-1, 9}, false},
                                           SweepCase{"StandingOnIt", {0, 9}, {0, 9}, true}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

TEST_F(DestroyerTest, TheFirstAttackTestOnThePointItselfOnlyRecords) {
  options.player[1] = 10.0f;
  ASSERT_TRUE(build(endLevel(3)));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  m3g_Transform t;
  t.postTranslate(0, 9, 0);
  object->setTransform(t);
  EXPECT_FALSE(object->getDestroyer()->attackTest(object->getTypeData().getAnim(ap_StepAttacking, 0)));
  EXPECT_EQ(game->playerHits, 0);
}

TEST_F(DestroyerTest, AnAttackThatReachesThePlayerHitsItAndTheObjectGoes) {
  options.player[1] = 10.0f;
  ASSERT_TRUE(build(endLevel(3, "@s2,@s1")));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  for (int32_t i = 0; i < 60 && object->isActive(); ++i) frame(50);
  EXPECT_FALSE(object->isActive());
  EXPECT_GE(game->playerHits, 1);
  EXPECT_EQ(game->leaves, 1);
}

TEST_F(DestroyerTest, AnAttackThatKeepsAttackingStaysAfterReachingThePlayer) {
  options.player[1] = 10.0f;
  ASSERT_TRUE(build(endLevel(3, "@s2,@s1", "keep_attacking=1")));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  for (int32_t i = 0; i < 60; ++i) frame(50);
  EXPECT_TRUE(object->isActive());
  EXPECT_EQ(object->getCurrentAnim().getType(), ap_StepTerminal);
}

// A game in which an arrow in flight reports its hit on `struck` within
// every frame, until the test lets it land.
class ArrowHeldGame : public gosim::SimGame {
 public:
  using gosim::SimGame::SimGame;
  bool awaitsArrowHit(ap_GameObject* object, int32_t /*dt*/) override {
    if (object != struck) return false;
    ++asks;
    return true;
  }
  ap_GameObject* struck = nullptr;
  int32_t asks = 0;
};

struct ReleaseCase {
  const char* name;
  int32_t code;
  const char* steps;
  bool destroyRequest;
  // The destroyer's mode in the frames the arrow holds the object.
  int32_t heldMode;
};

class HeldReleaseTest : public GameTest, public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  gosim::SimGame* makeGame() override { return held = new ArrowHeldGame(options, level); }
  ArrowHeldGame* held = nullptr;
};

// Whichever way the object is about to leave play, a frame in which an
// arrow reports its hit on it keeps it exactly as it was; it leaves in the
// first frame after the arrow has landed.
TEST_P(HeldReleaseTest, AnArrowLandingInTheFrameHoldsEveryReleaseUntilItHasLanded) {
  const ReleaseCase& c = GetParam();
  options.player[1] = 10.0f;
  ASSERT_TRUE(build(endLevel(c.code, c.steps)));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  held->struck = object;
  ap_GameObjectDestroyer* destroyer = object->getDestroyer();
  if (c.destroyRequest) object->requestDestroy();
  struct Seen {
    bool active, pending;
    int32_t mode, countdown, destroys, leaves, playerHits;
    bool operator==(const Seen& o) const {
      return active == o.active && pending == o.pending && mode == o.mode && countdown == o.countdown &&
             destroys == o.destroys && leaves == o.leaves && playerHits == o.playerHits;
    }
  };
  const auto seen = [&] {
    return Seen{object->isActive(),   destroyer->isDestroyPending(),
                destroyer->getMode(), destroyer->getCountdown(),
                game->destroys,       game->leaves,
                game->playerHits};
  };
  // Frames until the first that would release the object.
  Seen before = seen();
  for (int32_t guard = 0; held->asks == 0 && guard < 60; ++guard) {
    before = seen();
    frame(50);
  }
  ASSERT_GT(held->asks, 0) << "the object never came to leave play";
  EXPECT_TRUE(before.active);
  EXPECT_EQ(before.mode, c.heldMode);
  EXPECT_EQ(before.destroys, 0);
  EXPECT_EQ(before.playerHits, 0);
  // A blink is held at the end of its countdown, not earlier.
  if (c.heldMode == ap_GameObjectDestroyer::Blink) {
    EXPECT_LT(before.countdown, 50);
  }
  // The held frame changed nothing of the object's end.
  const Seen now = seen();
  EXPECT_TRUE(now == before) << "active " << now.active << " pending " << now.pending << " mode " << now.mode
                             << " countdown " << now.countdown << " destroys " << now.destroys << " leaves "
                             << now.leaves << " player hits " << now.playerHits << " (" << animName(object) << ")";
  held->struck = nullptr;
  frame(50);
  EXPECT_FALSE(object->isActive());
  EXPECT_EQ(game->destroys, 1);
  EXPECT_EQ(game->leaves, 1);
  EXPECT_EQ(game->playerHits, std::string(c.steps).find("@s2") != std::string::npos ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldReleaseTest,
    ::testing::Values(ReleaseCase{"DestroyRequest", 0, "@s0,@s1", true, ap_GameObjectDestroyer::Alive},
                      ReleaseCase{"TerminalAtOnce", 0, "@s0,@s1", false, ap_GameObjectDestroyer::Alive},
                      ReleaseCase{"TerminalAtTheNextUpdate", 2, "@s0,@s1", false, ap_GameObjectDestroyer::Release},
                      ReleaseCase{"EndOfTheBlink", 1, "@s0,@s1", false, ap_GameObjectDestroyer::Blink},
                      ReleaseCase{"AttackReachingThePlayer", 3, "@s2,@s3,@s1", false, ap_GameObjectDestroyer::Alive}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

struct DestroyerRecordCase {
  const char* name;
  int32_t countdown, mode;
  bool loads;
};

class DestroyerRecordTest : public GameTest, public ::testing::WithParamInterface<DestroyerRecordCase> {};

TEST_P(DestroyerRecordTest, TheRecordReadsBackWithinItsLimits) {
  ASSERT_TRUE(build(endLevel(3)));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  const com_Ref<com_ByteArray> bytes = bytesOf([this](mid_DataOutputStream* out) {
    for (float v : {1.0f, 2.0f, 3.0f}) out->writeFloat(v);
    out->writeBoolean(true);
    out->writeInt(GetParam().countdown);
    out->writeInt(GetParam().mode);
    out->writeBoolean(false);
  });
  ap_GameObjectDestroyer* destroyer = object->getDestroyer();
  EXPECT_EQ(readFrom(bytes.get(), [destroyer](mid_DataInputStream* in) { destroyer->loadState(in); }),
            GetParam().loads);
  if (!GetParam().loads) return;
  EXPECT_EQ(destroyer->getMode(), GetParam().mode);
  EXPECT_EQ(destroyer->getCountdown(), GetParam().countdown);
  const com_Ref<com_ByteArray> again = bytesOf([destroyer](mid_DataOutputStream* out) { destroyer->saveState(out); });
  ASSERT_EQ(again->length(), bytes->length());
  for (int32_t i = 0; i < bytes->length(); ++i) EXPECT_EQ(again->data()[i], bytes->data()[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, DestroyerRecordTest,
                         ::testing::Values(DestroyerRecordCase{"Blinking", 350, 1, true},
                                           DestroyerRecordCase{"Staying", 0, 3, true},
                                           DestroyerRecordCase{"ModeFour", 0, 4, false},
                                           DestroyerRecordCase{"CountdownPastTheLimit", 10001, 1, false}),
                         [](const ::testing::TestParamInfo<DestroyerRecordCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
