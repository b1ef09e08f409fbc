// The game root's auto-aim search over its live objects, and the level
// script's cinematic skip sending the skipped group's objects away.
#include <string>
#include <vector>

#include "GameTest.h"
#include "RootTest.h"
#include "ap_GameObjectAims.h"
#include "ap_UtilsAlg.h"
#include "common/ap_HashContainer.h"
#include "m3g/M3gTextScene.h"
#include "m3g/m3g_Node.h"

namespace {

// Two level nodes "target", each with a "body" square at (0, 5, 1) and a
// "head" square above it, in their node's space.
std::string targetsScene() {
  std::string text =
      "vertexarray @quad size=2 components=3 values=-50,-50,0,50,-50,0,-50,50,0,50,50,0\n"
      "strips @ib encoding=0 first=0 lengths=4\n"
      "appearance @ap\n";
  for (const char* t : {"1", "2"}) {
    const std::string n(t);
    text += "vertexbuffer @vb" + n + " positions=@quad bias=0,5,1 scale=0.01\n";
    text += "vertexbuffer @vh" + n + " positions=@quad bias=0,5,2 scale=0.01\n";
    text += "mesh @b" + n + " name=body buffer=@vb" + n + " submeshes=@ib:@ap\n";
    text += "mesh @h" + n + " name=head buffer=@vh" + n + " submeshes=@ib:@ap\n";
    text += "group @t" + n + " name=target children=@b" + n + ",@h" + n + "\n";
  }
  return text + "world @w children=@t1,@t2\n";
}

// A type bound to the level's "target" nodes (one live object a node),
// aimable while it idles: a body and a fatal head.
const char* const TargetsLevel =
    "level @root scene=\"/t.m3g\" rate=10 objects=@obj pool=2 bullet_pool=1 script=@script\n"
    "object @obj name=\"obj\" type=@type routes0=@first bonus_stage=2\n"
    "objecttype @type name=\"type\" level_node=\"target\" aim_priority=2.0 rate=10 collision=1 hitpoints=20 "
    "anims0=@idle aims=@body,@head\n"
    "aim @body name=\"body\" kind=3 radius=1.0 damage=2 sound_first=243 sound_last=243\n"
    "aim @head name=\"head\" kind=3 radius=2.0 lethal=1 damage=4 sound_first=243 sound_last=243\n"
    "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
    "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=@s0\n"
    "step @s0 type=IDLE anims=@idle repeat=100 flag1=1 flag2=1\n"
    "script @script groups=@g flags=@on win=@never\n"
    "group @g name=\"g\" timer=100000000\n"
    "flag @on name=\"never\" initial=1\n"
    "condition @never forbidden=@on\n";

// The level scene's world; arrows that say one object is their target.
class SceneLevel : public SpyLevel {
 public:
  using SpyLevel::SpyLevel;
  void getLevelRoot(m3g_Node** out) override { com_store(out, root.get()); }
  com_Ref<m3g_Node> root;
};

class TargetingArrows : public SpyArrows {
 public:
  using SpyArrows::SpyArrows;
  bool isObjectTargeted(ap_GameObject* object) override { return object == target; }
  ap_GameObject* target = nullptr;
};

class ScenePartsSpies : public SpyParts {
 public:
  void makeLevel(ap_GameLevelPart** out, ap_IGame*) override {
    SceneLevel* made = new SceneLevel(&log);
    made->root = scene;
    com_store(out, made);
  }
  void makeArrows(ap_GameArrowsPart** out, ap_IGame*) override {
    com_store(out, targeting = new TargetingArrows(&log));
  }
  com_Ref<m3g_Node> scene;
  TargetingArrows* targeting = nullptr;
};

// Collects the live objects in walk order.
class Collector : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<Collector, mid_Object, ap_GameObjectsWalker>("Collector");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void begin() override {}
  int32_t visitNode(m3g_Node* /*node*/) override { return Continue; }
  int32_t visitObject(ap_GameObject* object) override {
    objects.push_back(object);
    return Continue;
  }
  std::vector<ap_GameObject*> objects;
};

class GameAimTest : public RootTest {
 protected:
  // The game over the targets' level; its two live objects, placed at
  // x 10 and x 40.
  bool buildTargets() {
    scenery.scene = loadTextScene<m3g_Node>(targetsScene());
    const ap_LevelData* level = write(TargetsLevel);
    if (!scenery.scene || level == nullptr) return false;
    game.reset(new ap_Game(level, false, &session, &scenery));
    Collector live;
    game->walkObjects(&live);
    if (live.objects.size() != 2u) {
      ADD_FAILURE() << live.objects.size() << " live objects";
      return false;
    }
    first = live.objects[0];
    second = live.objects[1];
    first->setTransform(translation(10, 0, 0));
    second->setTransform(translation(40, 0, 0));
    return true;
  }
  // The game's choice from (x, y) looking along +y, 20 degrees each side,
  // which must be the population's own.
  ap_GameObject* aimedFrom(float x, float y, ap_GameObjectAim** chosenAim) {
    ap_IGame* asGame = game.get();
    com_Ref<ap_GameObject> chosen;
    ap_GameObjectAim* aim = nullptr;
    asGame->findAimedObject(chosen.slot(), translation(x, y, 0), 20.0f, &aim);
    com_Ref<ap_GameObject> own;
    ap_GameObjectAim* ownAim = nullptr;
    game->getObjects()->findAimedObject(own.slot(), translation(x, y, 0), 20.0f, &ownAim);
    EXPECT_EQ(chosen.get(), own.get());
    EXPECT_EQ(aim, ownAim);
    *chosenAim = aim;
    return chosen.get();
  }
  // The fatal head: the second aim of the object's only entry.
  static ap_GameObjectAim* head(ap_GameObject* object) { return object->getAnimEntry(0).aims->getAim(1); }

  ScenePartsSpies scenery;
  ap_GameObject* first = nullptr;
  ap_GameObject* second = nullptr;
};

TEST_F(GameAimTest, TheGameAimsAtTheObjectOfTheBestScoreWithItsHead) {
  ASSERT_TRUE(buildTargets());
  ap_GameObjectAim* aim = nullptr;
  EXPECT_EQ(aimedFrom(10, -10, &aim), first);
  EXPECT_EQ(aim, head(first));
  EXPECT_EQ(aimedFrom(40, -10, &aim), second);
  EXPECT_EQ(aim, head(second));
  // Beyond both, looking away: nothing and no aim.
  EXPECT_EQ(aimedFrom(25, 60, &aim), nullptr);
  EXPECT_EQ(aim, nullptr);
}

// From half way between them both score the same, and the earlier one
// keeps the choice; an arrow already flying at it leaves it a tenth of
// its score, and the other wins.
TEST_F(GameAimTest, AnObjectAnArrowAlreadyTargetsGivesWayToTheNext) {
  ASSERT_TRUE(buildTargets());
  ap_GameObjectAim* aim = nullptr;
  EXPECT_EQ(aimedFrom(25, -60, &aim), first);
  scenery.targeting->target = first;
  EXPECT_EQ(aimedFrom(25, -60, &aim), second);
  EXPECT_EQ(aim, head(second));
}

// A group with a camera move, its object live: the skip sends the object
// away at its next update only once the group's cinematic was seen.
const char* const RootCinematicScript =
    "script @script groups=@g flags=@on win=@never\n"
    "group @g name=\"g\" cinematic=\"cam\" progress=1 entities=@e\n"
    "entity @e type=OBJECT object=@a\n"
    "flag @on name=\"never\" initial=1\n"
    "condition @never forbidden=@on\n";

struct SkipCase {
  const char* name;
  bool seen;
  bool gone;
};

class CinematicSkipTable : public RootTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(CinematicSkipTable, SendsTheGroupsObjectsAwayOnlyWhenSeen) {
  ASSERT_TRUE(build(RootCinematicScript));
  game->update(33, true);
  const ap_LevelObjectData a = game->getLevelData()->getObject(0);
  com_Ref<ap_GameObject> object;
  game->findObject(object.slot(), a);
  ASSERT_TRUE(object) << "the group brought its object into play";
  EXPECT_EQ(game->getProgress(), 0);
  if (GetParam().seen) {
    com_Ref<ap_HashSet> seen;
    records->getCompletedGroups(seen.slot());
    ASSERT_TRUE(seen);
    seen->add(ap_UtilsAlg::hash(u"g"));
  }
  game->getScript()->skipCinematic();
  // The request is only a flag: the object goes at its own update.
  com_Ref<ap_GameObject> still;
  game->findObject(still.slot(), a);
  EXPECT_EQ(still.get(), object.get());
  game->update(33, false);
  com_Ref<ap_GameObject> after;
  game->findObject(after.slot(), a);
  EXPECT_EQ(after.get() == nullptr, GetParam().gone);
  // The game heard of it: the group completed and counted its wave.
  EXPECT_EQ(game->getProgress(), GetParam().gone ? 1 : 0);
  EXPECT_EQ(parts.grid->removed, GetParam().gone ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Skip, CinematicSkipTable,
                         ::testing::Values(SkipCase{"Seen", true, true}, SkipCase{"NotSeenYet", false, false}),
                         [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

}  // namespace
