#include <set>

#include "BehaviourTest.h"
#include "ap_GameBehaviourBosses.h"
#include "ap_GameEffect.h"
#include "ap_UtilsM3G.h"
#include "common/com_ByteArray.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Particles.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

const char* const TentacleAims[] = {"aim_point_lt", "aim_point_l",  "aim_point_rt",
                                    "aim_point_r",  "aim_point_rb", "aim_point_lb"};
const char* const TentacleGuns[] = {"gun_lt", "gun_l", "gun_lb", "gun_rt", "gun_r", "gun_rb"};

// A boss type "boss" of behaviour `code` on scene "/boss0.m3g" with the
// given aims (damage factor 10 each) and SHOOTING clips, one per gun; the
// INJURED clip is `injured`, the IDLE clips "idle" and `idle2`. Its
// NORMAL route idles and then shoots; a hit that survives plays the
// INJURED route, which takes hit points.
std::string bossLevel(const std::string& code, int32_t hitPoints, const std::vector<std::string>& aims,
                      const std::vector<std::string>& guns, const std::string& injured, const std::string& idle2,
                      const std::string& flags = "", const std::string& initialStep = "idle") {
  std::string text =
      "object @boss name=\"boss\" type=@t routes0=@r0 routes1=@r1 routes2=@r2 routes3=@r3 bonus_stage=2\n";
  std::string aimList, shootList, aimRecords, shootRecords;
  for (size_t i = 0; i < aims.size(); ++i) {
    aimList += (i ? ",@a" : "@a") + std::to_string(i);
    aimRecords += "aim @a" + std::to_string(i) + " name=\"" + aims[i] + "\" damage=10 sound_first=243 sound_last=243\n";
  }
  for (size_t i = 0; i < guns.size(); ++i) {
    shootList += (i ? ",@g" : "@g") + std::to_string(i);
    shootRecords += "anim @g" + std::to_string(i) + " name=\"shoot_" + guns[i] +
                    "\" type=SHOOTING mesh=0 start=20 frames=10 speed=1.0 trigger=-1 shot1=25 shot2=0 w124=-1 gun=\"" +
                    guns[i] + "\" sound_first=243 sound_last=243\n";
  }
  text += "objecttype @t name=\"boss\" behaviour=" + code + " hitpoints=" + std::to_string(hitPoints) +
          " meshes=@m rate=10 collision=1 anims0=@idle,@idle2 anims2=" + shootList +
          " anims4=@hurt anims5=@die anims6=@gone aims=" + aimList + "\n";
  text += "mesh @m scene=\"/boss0.m3g\" min_hitpoints=0\n" + aimRecords + shootRecords;
  text +=
      "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 sound_first=243 "
      "sound_last=243\n"
      "anim @idle2 name=\"" +
      idle2 +
      "\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 sound_first=243 sound_last=243\n"
      "anim @hurt name=\"" +
      injured +
      "\" type=INJURED mesh=0 start=40 frames=5 speed=1.0 trigger=-1 sound_first=243 sound_last=243\n"
      "anim @die name=\"die\" type=DYING mesh=0 start=50 frames=5 speed=1.0 trigger=-1 sound_first=243 "
      "sound_last=243\n"
      "anim @gone name=\"gone\" type=TERMINAL mesh=0 start=60 frames=1 speed=1.0 trigger=-1 sound_first=243 "
      "sound_last=243\n"
      "route @r0 name=\"first\" type=INITIAL probability=1 index=0 steps=@s0\n"
      "step @s0 type=" +
      std::string(initialStep == "shoot" ? "SHOOTING" : "IDLE") +
      " anims=" + (initialStep == "shoot" ? "@g0" : "@idle") +
      " flag1=1 flag2=1 repeat=1 injurable=1\n"
      "route @r1 name=\"rest\" type=NORMAL probability=1 index=0 steps=@s1,@s2\n"
      "step @s1 type=IDLE flag1=1 flag2=1 repeat=1 injurable=1\n"
      "step @s2 type=SHOOTING flag1=1 flag2=1 injurable=1\n"
      "route @r2 name=\"ouch\" type=INJURED probability=1 index=0 damage=1 steps=@s3\n"
      "step @s3 type=INJURED anims=@hurt flag1=1 flag2=1\n"
      "route @r3 name=\"fall\" type=DEAD probability=1 index=0 steps=@s4,@s5\n"
      "step @s4 type=DYING anims=@die flag1=1 uninterruptible=1\n"
      "step @s5 type=TERMINAL anims=@gone\n";
  return behaviourLevelText({"boss"}, text + flags, flags.empty() ? "" : "@flag");
}

class BossTest : public BehaviourTest {
 protected:
  // The level, with its boss taken from its pool and started.
  bool build(const std::string& text) { return BehaviourTest::build(text) && boss() != nullptr; }
  ap_GameObject* boss() { return objectNamed("boss"); }
  template <class B>
  B* behaviour() {
    return static_cast<B*>(boss()->getBehaviour());
  }
  // Frames until the boss shows the named clip; false when it never does.
  bool runUntil(const char* anim, int32_t frames = 200) {
    for (int32_t i = 0; i < frames; ++i) {
      if (std::string(animName(boss())) == anim) return true;
      frame(100);
    }
    return std::string(animName(boss())) == anim;
  }
  // The guns of the SHOOTING clips the boss would take in its current
  // entry, as the schedule's choice asks the behaviour.
  std::set<std::string> acceptedGuns() {
    std::set<std::string> guns;
    const ap_ObjectTypeData type = boss()->getTypeData();
    for (int32_t i = 0; i < type.getNumAnims(ap_StepShooting); ++i) {
      const ap_AnimData anim = type.getAnim(ap_StepShooting, i);
      if (boss()->getBehaviour()->acceptAnim(boss()->getStates()->current(), anim)) {
        std::string gun;
        for (const char16_t* c = anim.getGunName(); *c != 0; ++c) gun.push_back(static_cast<char>(*c));
        guns.insert(gun);
      }
    }
    return guns;
  }
};

std::string octopusLevel() {
  std::vector<std::string> aims(std::begin(TentacleAims), std::end(TentacleAims));
  aims.push_back("head");
  std::vector<std::string> guns(std::begin(TentacleGuns), std::end(TentacleGuns));
  guns.push_back("gun_head");
  return bossLevel("OCTOPUS", 30, aims, guns, "UNCONSCIOUS", "idle2",
                   "flag @flag name=\"AllCages_Destroyed\" initial=0\n");
}

const char* const TentacleNodes[] = {"tentacle_left_top",  "tentacle_left_middle",  "tentacle_left_low",
                                     "tentacle_right_top", "tentacle_right_middle", "tentacle_right_low"};

class OctopusTest : public BossTest {
 protected:
  void SetUp() override {
    BossTest::SetUp();
    std::vector<std::string>& nodes = scenes["/boss0.m3g"];
    for (const char* t : TentacleNodes) {
      nodes.push_back(t);
      nodes.push_back(std::string(t) + "_glow");
    }
    nodes.push_back("head_stars");
    looks["head_stars"] = {com_Ref<m3g_Appearance>(new m3g_Appearance()), 3};
  }
  // The aim of tentacle i in the behaviour's own order.
  static const char* aimOf(int32_t i) {
    static const char* const InPartOrder[] = {"aim_point_lt", "aim_point_l", "aim_point_lb",
                                              "aim_point_rt", "aim_point_r", "aim_point_rb"};
    return InPartOrder[i];
  }
};

TEST_F(OctopusTest, TheHeadIsHurtOnlyAfterTheSixTentaclesFallAndTheOctopusDies) {
  ASSERT_TRUE(build(octopusLevel()));
  ap_GameObject* octopus = boss();
  auto* rules = behaviour<ap_GameBehaviourOctopus>();
  frame(100);
  EXPECT_EQ(octopus->getHealth(), 30);
  // Every tentacle stands: the head takes nothing.
  hit("head", 1);
  frame(100);
  EXPECT_EQ(octopus->getHealth(), 30);
  EXPECT_EQ(game->progress, 0);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(octopus->isPartOn(i)) << i;
    EXPECT_TRUE(node("/boss0.m3g", TentacleNodes[i])->isRenderingEnabled()) << i;
    hit(aimOf(i), 1);
    frame(100);
    EXPECT_FALSE(octopus->isPartOn(i)) << i;
    EXPECT_FALSE(node("/boss0.m3g", TentacleNodes[i])->isRenderingEnabled()) << i;
    EXPECT_FALSE(node("/boss0.m3g", std::string(TentacleNodes[i]) + "_glow")->isRenderingEnabled()) << i;
    // One step of progress per tentacle, and never a second one for it.
    EXPECT_EQ(game->progress, i + 1);
    hit(aimOf(i), 1);
    frame(100);
    EXPECT_EQ(game->progress, i + 1);
    if (i < 5) {
      hit("head", 1);
      frame(100);
      EXPECT_EQ(octopus->getHealth(), 30) << "a tentacle still stands";
    }
  }
  EXPECT_EQ(rules->getLimbMask(), 0);
  // Now the head takes 10 a hit: three hits kill it.
  for (int32_t k = 1; k <= 3; ++k) {
    hit("head", 1);
    frame(100);
    EXPECT_EQ(octopus->getHealth(), 30 - 10 * k);
  }
  EXPECT_EQ(octopus->getCurrentRoute().getType(), ap_RouteDead);
  // Its TERMINAL clip ends it: it leaves play.
  ASSERT_TRUE(runUntilGone("boss"));
  EXPECT_EQ(game->progress, 6);
}

TEST_F(OctopusTest, TwoTentaclesLostInOneFrameAdvanceTheProgressTwice) {
  ASSERT_TRUE(build(octopusLevel()));
  frame(100);
  hit(aimOf(2), 1);
  hit(aimOf(4), 1);
  frame(100);
  EXPECT_EQ(game->progress, 2);
  EXPECT_EQ(behaviour<ap_GameBehaviourOctopus>()->getLimbMask(), 63 & ~(1 << 2) & ~(1 << 4));
}

TEST_F(OctopusTest, ADeadTentaclesGunIsNeverChosenAndTheHeadGunOnlyAfterTheLast) {
  ASSERT_TRUE(build(octopusLevel()));
  frame(100);
  std::set<std::string> all(std::begin(TentacleGuns), std::end(TentacleGuns));
  EXPECT_EQ(acceptedGuns(), all);
  for (int32_t i = 0; i < 6; ++i) {
    hit(aimOf(i), 1);
    frame(100);
    all.erase(TentacleGuns[i]);
    if (i == 5) all.insert("gun_head");
    EXPECT_EQ(acceptedGuns(), all) << i;
  }
  // Over a long run every planned SHOOTING entry keeps to the head's gun.
  int32_t shots = 0;
  for (int32_t f = 0; f < 300; ++f) {
    frame(100);
    const ap_AnimData anim = boss()->getCurrentAnim();
    if (!anim || anim.getType() != ap_StepShooting) continue;
    EXPECT_STREQ(animName(boss()), "shoot_gun_head");
    ++shots;
  }
  EXPECT_GT(shots, 0);
}

TEST_F(OctopusTest, StarsCircleTheHeadWhileItIsUnconsciousAndTheGlowFollowsTheFlag) {
  ASSERT_TRUE(build(octopusLevel()));
  ap_GameObject* octopus = boss();
  frame(100);
  RecordingGroup* stars = node("/boss0.m3g", "head_stars");
  EXPECT_FALSE(stars->isRenderingEnabled());
  // The stars' own look: the star texture and a white material.
  com_Ref<m3g_Node> child;
  ap_UtilsM3G::getChild(child.slot(), stars, 0);
  com_Ref<m3g_Mesh> mesh;
  castNodeToMesh(mesh.slot(), child.get());
  ASSERT_TRUE(mesh);
  ASSERT_NE(mesh->getAppearance(0), looks["head_stars"].first.get());
  ASSERT_NE(mesh->getAppearance(0)->material, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(mesh->getAppearance(0)->material->getColor(m3g_Material::DIFFUSE)), 0xFFFFFFFFu);
  EXPECT_NE(mesh->getAppearance(0)->textures[0], nullptr);
  // A surviving tentacle hit plays the INJURED "UNCONSCIOUS" route.
  hit(aimOf(0), 1);
  frame(100);
  ASSERT_STREQ(animName(octopus), "UNCONSCIOUS");
  EXPECT_TRUE(stars->isRenderingEnabled());
  ASSERT_TRUE(runUntil("idle"));
  EXPECT_FALSE(stars->isRenderingEnabled());
  // The glows loop over 3200 ms.
  EXPECT_EQ(node("/boss0.m3g", "tentacle_left_middle_glow")->lastTime,
            behaviour<ap_GameBehaviourOctopus>()->getGlowTime());
  EXPECT_LT(behaviour<ap_GameBehaviourOctopus>()->getGlowTime(), 3200);
  // The visual effect is on until every cage is destroyed.
  EXPECT_TRUE(octopus->getBehaviour()->isEffectEnabled());
  game->flagsSet.insert(0);
  EXPECT_FALSE(octopus->getBehaviour()->isEffectEnabled());
}

// The tree: four branches, six eyes and the body.
std::string treeLevel() {
  return bossLevel("TREE", 20,
                   {"aim_point_lt", "aim_point_lb", "aim_point_rt", "aim_point_rb", "aim_point_eye1", "aim_point_eye2",
                    "aim_point_eye3", "aim_point_eye4", "aim_point_eye5", "aim_point_eye6"},
                   {"gun_lt", "gun_lb", "gun_rt", "gun_rb"}, "hurt", "WAITING",
                   "flag @flag name=\"AllGraves_Destroyed\" initial=0\n");
}

const char* const BranchAims[] = {"aim_point_lt", "aim_point_lb", "aim_point_rt", "aim_point_rb"};
const char* const BranchNodes[] = {"branch_03", "branch_04", "branch_02", "branch_01"};

class TreeTest : public BossTest {
 protected:
  void SetUp() override {
    BossTest::SetUp();
    std::vector<std::string>& nodes = scenes["/boss0.m3g"];
    for (const char* b : BranchNodes) {
      nodes.push_back(b);
      nodes.push_back(std::string(b) + "_glow");
    }
    scenes["/eye.m3g"] = {"pupil"};
  }
  int32_t openEyePart() {
    for (int32_t j = 0; j < 6; ++j)
      if (boss()->isPartOn(4 + j)) return j;
    return -1;
  }
};

TEST_F(TreeTest, OneEyeOpensOverHalfASecondThenLoopsUntilItIsShot) {
  ASSERT_TRUE(build(treeLevel()));
  auto* tree = behaviour<ap_GameBehaviourTree>();
  frame(100);
  const int32_t eye = openEyePart();
  ASSERT_NE(eye, -1) << "the first entry opens an eye";
  EXPECT_EQ(tree->getOpenEye(), eye);
  EXPECT_EQ(tree->getShownEye(), eye);
  EXPECT_TRUE(node("/eye.m3g", "pupil")->isRenderingEnabled());
  // Opened at 0: 100 after the first frame, 500 at 500 ms, then the loop
  // 500..2000: 600 at 2100 ms.
  EXPECT_EQ(tree->getEyeTime(), 100);
  for (int i = 0; i < 4; ++i) frame(100);
  EXPECT_EQ(tree->getEyeTime(), 500);
  for (int i = 0; i < 16; ++i) frame(100);
  EXPECT_EQ(tree->getEyeTime(), 600);
  EXPECT_EQ(node("/eye.m3g", "")->lastTime, 600);
  // An eye hit while branches stand hurts the eye alone.
  hit(("aim_point_eye" + std::to_string(eye + 1)).c_str(), 1);
  frame(100);
  EXPECT_EQ(boss()->getHealth(), 20);
  EXPECT_EQ(tree->getShownEye(), -1);
  EXPECT_EQ(tree->getOpenEye(), eye) << "the eye scene stays where the eye was";
  EXPECT_FALSE(node("/eye.m3g", "pupil")->isRenderingEnabled());
  // The next WAITING entry opens an eye again.
  bool reopened = false;
  for (int i = 0; i < 400 && !reopened; ++i) {
    frame(100);
    reopened = tree->getShownEye() != -1;
  }
  EXPECT_TRUE(reopened);
  EXPECT_EQ(tree->getEyeTime() <= 500, true);
}

TEST_F(TreeTest, TheLastBranchPassesItsHitsToTheTreeUntilItDies) {
  ASSERT_TRUE(build(treeLevel()));
  auto* tree = behaviour<ap_GameBehaviourTree>();
  ap_GameObject* object = boss();
  frame(100);
  for (int32_t i = 0; i < 3; ++i) {
    hit(BranchAims[i], 1);
    frame(100);
    EXPECT_FALSE(object->isPartOn(i));
    EXPECT_FALSE(node("/boss0.m3g", BranchNodes[i])->isRenderingEnabled());
    EXPECT_EQ(object->getHealth(), 20);
    EXPECT_EQ(game->progress, i + 1);
  }
  EXPECT_EQ(tree->getBranchMask(), 1 << 3);
  // The last branch's own gun still shoots; the fallen ones' never.
  EXPECT_EQ(acceptedGuns(), std::set<std::string>{"gun_rb"});
  // An eye hit with one branch left still hurts only the eye.
  const int32_t eye = openEyePart();
  if (eye != -1) {
    hit(("aim_point_eye" + std::to_string(eye + 1)).c_str(), 1);
    frame(100);
    EXPECT_EQ(object->getHealth(), 20);
  }
  // The last branch: the tree takes the damage, the branch stays.
  hit(BranchAims[3], 1);
  frame(100);
  EXPECT_EQ(object->getHealth(), 10);
  EXPECT_TRUE(object->isPartOn(3));
  hit(BranchAims[3], 1);
  frame(100);
  EXPECT_EQ(object->getHealth(), 0);
  EXPECT_EQ(object->getCurrentRoute().getType(), ap_RouteDead);
  // Its TERMINAL clip ends it: it leaves play.
  ASSERT_TRUE(runUntilGone("boss"));
  EXPECT_EQ(game->progress, 3);
  EXPECT_TRUE(object->getBehaviour()->isEffectEnabled());
  game->flagsSet.insert(0);
  EXPECT_FALSE(object->getBehaviour()->isEffectEnabled());
}

TEST_F(TreeTest, ASavedEyePastTheSixIsReadAsTheLastEye) {
  ASSERT_TRUE(build(treeLevel()));
  auto* tree = behaviour<ap_GameBehaviourTree>();
  frame(100);
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(512));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  tree->saveState(out.get());
  com_Ref<com_ByteArray> good;
  bytes->toByteArray(good.slot());
  // Six transforms, then eye time, shown eye, open eye, branch mask.
  const int32_t tail = good->length() - 16;
  for (int32_t field : {4, 8}) {
    com_Ref<com_ByteArray> wild;
    bytes->toByteArray(wild.slot());
    uint8_t* at = wild->data() + tail + field;
    at[0] = at[1] = at[2] = 0;
    at[3] = 6;
    com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(wild.get()));
    com_Ref<mid_DataInputStream> data(new mid_DataInputStream(in.get()));
    tree->loadState(data.get());
    EXPECT_TRUE(data->hasError());
    EXPECT_EQ(field == 4 ? tree->getShownEye() : tree->getOpenEye(), 5);
  }
  // Loaded as saved, everything comes back.
  const int32_t time = tree->getEyeTime();
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(good.get()));
  com_Ref<mid_DataInputStream> data(new mid_DataInputStream(in.get()));
  tree->loadState(data.get());
  EXPECT_FALSE(data->hasError());
  EXPECT_EQ(tree->getEyeTime(), time);
}

// The dragon: shoots from its first frame, 20 hit points.
std::string dragonLevel() { return bossLevel("DRAGON", 20, {"body"}, {"gun"}, "hurt", "idle2", "", "shoot"); }

class DragonTest : public BossTest {
 protected:
  void SetUp() override {
    BossTest::SetUp();
    scenes["/boss0.m3g"] = {"gun"};
    scenes["/wzd.m3g"] = {"aim", "body"};
    options.player[1] = 20.0f;
  }
};

TEST_F(DragonTest, AWizardComesWithTheShotSparksWhileItAppearsAndGoesAfter1400Ms) {
  ASSERT_TRUE(build(dragonLevel()));
  auto* dragon = behaviour<ap_GameBehaviourDragon>();
  ASSERT_NE(dragon->getParticles(), nullptr);
  EXPECT_EQ(dragon->getWizardTime(), 1400);
  frame(100);
  ASSERT_STREQ(animName(boss()), "shoot_gun");
  // The clip had run 100 ms: the wizard starts there.
  EXPECT_EQ(dragon->getWizardTime(), 100);
  EXPECT_GE(dragon->getWizardDistance(), 8.0f);
  EXPECT_LT(dragon->getWizardDistance(), 14.0f);
  // Placed between the gun and the player (at y 20), distance back.
  EXPECT_NEAR(*dragon->getPlacement().get(7), 20.0f - dragon->getWizardDistance(), 0.001f);
  EXPECT_FALSE(dragon->getParticles()->isEmitting());
  std::vector<int32_t> times;
  for (int i = 0; i < 14; ++i) {
    frame(100);
    times.push_back(dragon->getWizardTime());
    const int32_t t = dragon->getWizardTime();
    EXPECT_EQ(dragon->getParticles()->isEmitting(), t >= 351 && t < 700) << t;
    if (t != 1400) {
      EXPECT_EQ(node("/wzd.m3g", "")->lastTime, t + dragon->getWizardVariant() * 1400);
    }
  }
  EXPECT_EQ(times[0], 200);
  EXPECT_EQ(times[11], 1300);
  EXPECT_EQ(times[12], 1400) << "past 1400 it is gone";
  // The clip has long run past 350 ms: no new wizard.
  EXPECT_EQ(times[13], 1400);
}

TEST_F(DragonTest, APauseWhileTheWizardComesInTurnsItToVanishingAtTheMirroredTime) {
  ASSERT_TRUE(build(dragonLevel()));
  auto* dragon = behaviour<ap_GameBehaviourDragon>();
  frame(100);
  frame(100);
  ASSERT_EQ(dragon->getWizardTime(), 200);
  game->objects()->updateIdleAnimOnly(33);
  EXPECT_EQ(dragon->getWizardTime(), 1233);
  dragon->updateIdle(100);
  EXPECT_EQ(dragon->getWizardTime(), 1333);
  dragon->updateIdle(100);
  EXPECT_EQ(dragon->getWizardTime(), 1400);
}

TEST_F(DragonTest, AShotClipThatRanPast350MsCallsNoWizard) {
  ASSERT_TRUE(build(dragonLevel()));
  frame(400);
  EXPECT_EQ(behaviour<ap_GameBehaviourDragon>()->getWizardTime(), 1400);
}

TEST_F(DragonTest, TheFireFollowsTheGunFromTheShotFrameAndIsLetGoWithItsPool) {
  ASSERT_TRUE(build(dragonLevel()));
  auto* dragon = behaviour<ap_GameBehaviourDragon>();
  for (int i = 0; i < 4; ++i) frame(100);
  EXPECT_EQ(dragon->getFireEffect(), nullptr) << "frame 24 of the clip: before its shot frame 25";
  frame(100);
  frame(100);
  ASSERT_NE(dragon->getFireEffect(), nullptr);
  ASSERT_EQ(game->effects.size(), 1u);
  EXPECT_EQ(dragon->getFireEffect(), game->effects[0].get());
  // Saved by its id.
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(16));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  dragon->saveState(out.get());
  com_Ref<com_ByteArray> record;
  bytes->toByteArray(record.slot());
  ASSERT_EQ(record->length(), 4);
  EXPECT_EQ(record->data()[3], game->effects[0]->getId());
  // The game ends the effect: the dragon lets it go.
  game->releaseEffect(game->effects[0].get());
  frame(100);
  EXPECT_NE(dragon->getFireEffect(), game->effects[0].get());
  // Without a MIDlet no saved effect can be found again.
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(record.get()));
  com_Ref<mid_DataInputStream> data(new mid_DataInputStream(in.get()));
  dragon->loadState(data.get());
  EXPECT_EQ(dragon->getWizardTime(), 1400);
  EXPECT_FALSE(dragon->restorePointers());
  dragon->reset(1.0f, -1);
  EXPECT_EQ(dragon->getFireEffect(), nullptr);
  EXPECT_TRUE(dragon->restorePointers());
}

TEST_F(DragonTest, TheDragonDiesOfItsHitsAndCallsNoWizardOnItsDeadRoute) {
  ASSERT_TRUE(build(dragonLevel()));
  auto* dragon = behaviour<ap_GameBehaviourDragon>();
  frame(100);
  hit("body", 1);
  frame(100);
  EXPECT_EQ(boss()->getHealth(), 10);
  hit("body", 1);
  frame(100);
  EXPECT_EQ(boss()->getHealth(), 0);
  ASSERT_EQ(boss()->getCurrentRoute().getType(), ap_RouteDead);
  // While it dies no wizard starts again: the wizard time only runs on
  // towards 1400.
  int32_t previous = dragon->getWizardTime();
  int32_t frames = 0;
  while (isLive("boss") && frames++ < 200) {
    frame(100);
    if (!isLive("boss")) break;
    EXPECT_GE(dragon->getWizardTime(), previous);
    previous = dragon->getWizardTime();
  }
  // Its TERMINAL clip ends it: it leaves play.
  EXPECT_FALSE(isLive("boss"));
  EXPECT_EQ(dragon->getWizardTime(), 1400);
}

}  // namespace
