/*
 * Builds small levels from text and checks the behaviour objects that the game attaches to them:
 * the plain one, the life marker, the dragon's grave and the memory plate. A test fills the
 * fixture's scene tables first, then calls build(), finds its objects by name, and drives them
 * with frames, hits or direct calls. Results are read from the behaviour itself and from recording
 * nodes that keep the last time set on them. Saving is tested by writing a record, disturbing the
 * state and reading the record back. The level text functions stand before the tests that use
 * them, and the plate tests share a fixture that adds the plate's scene.
 */
#include "BehaviourTest.h"
#include "ap_GameBehaviourBosses.h"
#include "ap_GameBehaviours.h"
#include "ap_RMS.h"
#include "ap_UtilsGame.h"
#include "ap_UtilsM3G.h"
#include "ap_VisEffBase.h"
#include "common/com_ByteArray.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

class BehavioursTest : public BehaviourTest {};

struct FactoryCase {
  const char* code;
  const char* className;
};

// Each case builds a fresh level with a single object "a" and compares the class name reported by
// its behaviour, so no case depends on another.
class FactoryTable : public BehavioursTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactoryTable, TheBehaviourTypeChoosesTheClass) {
  const std::string code = GetParam().code;
  // These two types get a behaviour record of their own, the others none. For "TREE" the text is
  // just the plain object; for "MARKER" the object also links to @ab, and the record @ab follows
  // with show_life pointing back at "a" itself, which spares a second object.
  const bool needsRecord = code == "MARKER" || code == "GRAVE";
  const std::string records =
      plainObjectText("a", needsRecord ? "behaviour=@ab" : "", "hitpoints=10 behaviour=" + code) +
      (needsRecord ? "behaviour @ab type=" + code + " show_life=@a\n" : "");
  ASSERT_TRUE(build(behaviourLevelText({"a"}, records)));
  ap_GameObject* object = objectNamed("a");
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->getBehaviour(), nullptr);
  EXPECT_STREQ(object->getBehaviour()->getClass()->name, GetParam().className);
}

// The last argument names each case after its code, so a failure reads as .../OCTOPUS instead of
// .../1. googletest wants these names unique and made of letters, digits and underscores, which a
// new code has to respect.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryTable,
    ::testing::Values(FactoryCase{"NONE", "ap_GameBehaviourBase"}, FactoryCase{"OCTOPUS", "ap_GameBehaviourOctopus"},
                      FactoryCase{"TREE", "ap_GameBehaviourTree"}, FactoryCase{"MARKER", "ap_GameBehaviourMarker"},
                      FactoryCase{"DRAGON", "ap_GameBehaviourDragon"},
                      FactoryCase{"GRAVE", "ap_GameBehaviourDragonGrave"},
                      FactoryCase{"MEMPLATE", "ap_GameBehaviourMemPlate"}),
    [](const ::testing::TestParamInfo<FactoryCase>& info) { return std::string(info.param.code); });

TEST_F(BehavioursTest, ATypeOutsideTheSevenGetsThePlainBehaviour) {
  levelwriter::LevelImage image;
  std::string error;
  ASSERT_TRUE(
      levelwriter::writeLevel(behaviourLevelText({"a"}, plainObjectText("a", "", "hitpoints=10")), &image, &error))
      << error;
  // The checked loader refuses a type past 6, so the word is set after it.
  const int32_t type = image.offsets.at("at");
  // Setting one byte, 8 past the offset labelled "at", is enough to make the type read 9. The
  // check of getBehaviourType() below proves that the write hit the right word before the game is
  // made.
  image.bytes[type + 8] = 9;
  // build() is not used here because the changed bytes have to reach the game. The test therefore
  // does the steps by hand and in order: bytes and sounds into the options, the level from the
  // options' own buffer, then the game from both, and start() last.
  options.level = image.bytes;
  options.sounds.sounds = sounds.get();
  level = ap_LevelData::fromBytes(options.level.data(), static_cast<int32_t>(options.level.size()));
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->getObject(0).getType().getBehaviourType(), 9);
  game.reset(new gosim::SimGame(options, level));
  ap_GameObject* object = start();
  ASSERT_NE(object->getBehaviour(), nullptr);
  EXPECT_STREQ(object->getBehaviour()->getClass()->name, "ap_GameBehaviourBase");
  // One frame shows that the substitute behaviour also lets the object go on with its route, and
  // is not merely present.
  frame(100);
  EXPECT_TRUE(object->isOnRoute());
}

// The marker shows the life of "boss" (80 hit points; each point of
// damage takes 10).
std::string markerLevel() {
  // The bar is an object of its own, tied to the boss by show_life in its behaviour record. The
  // damage=10 of the boss's aim is what makes a hit of strength 4 cost 40 of its 80 points.
  return behaviourLevelText({"boss", "bar"},
                            plainObjectText("boss", "", "hitpoints=80 aims=@body") +
                                "aim @body name=\"body\" damage=10 sound_first=243 sound_last=243\n" +
                                plainObjectText("bar", "behaviour=@mark", "hitpoints=1 behaviour=MARKER") +
                                "behaviour @mark type=MARKER show_life=@boss\n");
}

// The fill's clip time is the percentage turned round: 100 % stands at 6000 ms, 50 % at 7000 and 0
// % at 8000, so each percent lost moves it on by 20 ms.
TEST_F(BehavioursTest, TheMarkerShowsTheWatchedHealthAndHidesWhenItIsGone) {
  // The scene and its "tri_fill" node are registered before build(), as node() looks both up
  // afterwards.
  scenes["/bar0.m3g"] = {"tri_fill"};
  ASSERT_TRUE(build(markerLevel()));
  ap_GameObject* boss = objectNamed("boss");
  ap_GameObject* bar = objectNamed("bar");
  ASSERT_NE(boss, nullptr);
  ASSERT_NE(bar, nullptr);
  auto* marker = static_cast<ap_GameBehaviourMarker*>(bar->getBehaviour());
  RecordingGroup* root = node("/bar0.m3g", "");
  RecordingGroup* fill = node("/bar0.m3g", "tri_fill");
  ASSERT_NE(fill, nullptr);
  frame(100);
  EXPECT_EQ(marker->getPercentage(), 100);
  EXPECT_EQ(fill->lastTime, 6000);
  EXPECT_TRUE(root->isRenderingEnabled());
  // 40 of 80: half, the fill at 7000 ms.
  boss->registerHit(aimNamed(boss, "body"), 4);
  frame(100);
  EXPECT_EQ(boss->getHealth(), 40);
  EXPECT_EQ(marker->getPercentage(), 50);
  EXPECT_EQ(fill->lastTime, 7000);
  // Saved and loaded: the percentage comes back and is shown.
  com_Ref<com_ByteArray> record = bytesOf([&](mid_DataOutputStream* out) { marker->saveState(out); });
  marker->update(0);
  // The fill already stands at 7000, so the time is overwritten first. Without this the check
  // below would pass even if loading and restorePointers() never touched the node.
  fill->lastTime = -1;
  ASSERT_TRUE(readFrom(record.get(), [&](mid_DataInputStream* in) { marker->loadState(in); }));
  EXPECT_TRUE(marker->restorePointers());
  EXPECT_EQ(fill->lastTime, 7000);
  // Killed: DYING still shows 0 %; once the boss has left play the bar
  // hides.
  boss->registerHit(aimNamed(boss, "body"), 4);
  // The second hit takes the remaining 40 points, and the frame lets the marker read the new
  // health.
  frame(100);
  EXPECT_EQ(marker->getPercentage(), 0);
  EXPECT_EQ(fill->lastTime, 8000);
  ASSERT_TRUE(runUntilGone("boss"));
  frame(100);
  EXPECT_EQ(marker->getPercentage(), -1);
  EXPECT_FALSE(root->isRenderingEnabled());
}

// The lower bound is -1 and not 0, since -1 is what the marker reports once its boss has left play
// and so is a value a save may hold.
TEST_F(BehavioursTest, AMarkerReadsItsPercentageBackWithinMinusOneAndAHundred) {
  scenes["/bar0.m3g"] = {"tri_fill"};
  ASSERT_TRUE(build(markerLevel()));
  auto* marker = static_cast<ap_GameBehaviourMarker*>(objectNamed("bar")->getBehaviour());
  for (int32_t stored : {-7, 101}) {
    com_Ref<com_ByteArray> record = bytesOf([&](mid_DataOutputStream* out) { out->writeInt(stored); });
    // Two results are expected together: the read reports failure, and the marker still ends with
    // the nearest legal value, -7 becoming -1 and 101 becoming 100.
    EXPECT_FALSE(readFrom(record.get(), [&](mid_DataInputStream* in) { marker->loadState(in); }));
    EXPECT_EQ(marker->getPercentage(), stored < 0 ? -1 : 100);
  }
}

// A grave of three meshes whose rune scene blinks.
std::string graveLevel() {
  // The final argument 3 asks for three meshes. The aim is lethal, so a single hit is enough to
  // start the dying clip.
  return behaviourLevelText({"grave"},
                            plainObjectText("grave", "behaviour=@gb", "hitpoints=10 behaviour=GRAVE aims=@gbody", 3) +
                                "aim @gbody name=\"body\" lethal=1 damage=10 sound_first=243 sound_last=243\n"
                                "behaviour @gb type=GRAVE show_life=@grave model=\"/rune.m3g\"\n");
}

// The last mesh gives no rune although its scene has a "rune" node too: with three meshes, runes 0
// and 1 come from /grave0.m3g and /grave1.m3g, and /grave2.m3g is left for the broken grave.
TEST_F(BehavioursTest, AGraveOfThreeMeshesKeepsTwoRunesAndDrawsNoneWhenBroken) {
  for (const char* file : {"/grave0.m3g", "/grave1.m3g", "/grave2.m3g"}) scenes[file] = {"rune"};
  scenes["/rune.m3g"] = {"glow"};
  // Gives the mesh under "glow" an appearance and scope 2. The material comparison further down
  // needs both, while the save test below does without this entry.
  looks["glow"] = {com_Ref<m3g_Appearance>(new m3g_Appearance()), 2};
  ASSERT_TRUE(build(graveLevel()));
  ap_GameObject* object = objectNamed("grave");
  auto* grave = static_cast<ap_GameBehaviourDragonGrave*>(object->getBehaviour());
  ASSERT_EQ(grave->getRuneCount(), 2);
  EXPECT_EQ(grave->getRune(0), node("/grave0.m3g", "rune"));
  EXPECT_EQ(grave->getRune(1), node("/grave1.m3g", "rune"));
  ASSERT_NE(grave->getModel(), nullptr);
  ASSERT_NE(grave->getEffect(), nullptr);
  // The blinking effect drives the rune scene's scope-2 mesh.
  auto* glow = node("/rune.m3g", "glow");
  com_Ref<m3g_Node> mesh;
  // "glow" is a group and the mesh is its first child, so the test goes down one level and casts
  // the node before it can ask for an appearance.
  ap_UtilsM3G::getChild(mesh.slot(), glow, 0);
  com_Ref<m3g_Mesh> runeMesh;
  castNodeToMesh(runeMesh.slot(), mesh.get());
  ASSERT_TRUE(runeMesh);
  // The same material object must be found on both sides. An equal copy would not follow the
  // effect when it changes its material.
  EXPECT_EQ(runeMesh->getAppearance(0)->material, grave->getEffect()->getMaterial());
  // The rune's clip loops over 2000 ms.
  for (int i = 0; i < 25; ++i) frame(100);
  // 25 frames of 100 ms make 2500 ms; one full loop of 2000 is taken off and 500 remain.
  EXPECT_EQ(grave->getRuneTime(), 500);
  EXPECT_EQ(node("/rune.m3g", "")->lastTime, 500);
  EXPECT_TRUE(grave->getEffect()->isVisible());
  m3g_Transform where;
  EXPECT_TRUE(grave->getRuneTransform(&where));
  // A lethal hit: the dying clip shows the last mesh, without a rune.
  object->registerHit(aimNamed(object, "body"), 1);
  // The hit is only registered above; a frame has to run before the active mesh is read.
  frame(100);
  EXPECT_EQ(object->getActiveMesh(), 2);
  EXPECT_FALSE(grave->getRuneTransform(&where));
}

TEST_F(BehavioursTest, AGraveSavesItsRuneTimeAndEffect) {
  for (const char* file : {"/grave0.m3g", "/grave1.m3g", "/grave2.m3g"}) scenes[file] = {"rune"};
  scenes["/rune.m3g"] = {"glow"};
  ASSERT_TRUE(build(graveLevel()));
  auto* grave = static_cast<ap_GameBehaviourDragonGrave*>(objectNamed("grave")->getBehaviour());
  // 37 frames of 33 ms come to 1221 ms, inside the first loop and away from its ends, so the saved
  // rune time cannot be mistaken for a starting value.
  for (int i = 0; i < 37; ++i) frame(33);
  com_Ref<com_ByteArray> record = bytesOf([&](mid_DataOutputStream* out) { grave->saveState(out); });
  // Pins the layout of the record: 4 bytes for the rune time and 17 for the effect, 21 together. A
  // field added to either one shows up here.
  EXPECT_EQ(record->length(), 4 + 17);
  const int32_t runeTime = grave->getRuneTime(), alpha = grave->getEffect()->getAlpha();
  // Moves the rune and the effect on after saving, so that the equal values below can only come
  // from the record.
  frame(100);
  ASSERT_TRUE(readFrom(record.get(), [&](mid_DataInputStream* in) { grave->loadState(in); }));
  EXPECT_EQ(grave->getRuneTime(), runeTime);
  EXPECT_EQ(grave->getEffect()->getAlpha(), alpha);
  // No frame runs between the load and this check, so loading itself has to put the rune scene at
  // the stored time.
  EXPECT_EQ(node("/rune.m3g", "")->lastTime, runeTime);
  // Reset drops the model and the effect; the next binding makes them.
  grave->reset(1.0f, -1);
  EXPECT_EQ(grave->getModel(), nullptr);
  EXPECT_EQ(grave->getEffect(), nullptr);
}

// Two plates of one type with the memory game's routes.
std::string plateLevel() {
  // The plate's name starts the identifier of each of its records. For p1 these are @p1i, @p1n0 to
  // @p1n4, @p1j0, @p1j1 and @p1d, and a step adds "s" to its route. The object type @pt and its
  // animations are shared by both plates.
  std::string routes;
  const char* normal[] = {"UNFOLDED", "UNFOLDED_PRIZE", "UNFOLDED_PAIR", "FOLDING", "FOLDED"};
  std::string text;
  for (const char* p : {"p1", "p2"}) {
    const std::string q = std::string("@") + p;
    // The four route lists are told apart by their number: routes0 holds the initial route,
    // routes1 the normal ones, routes2 the injured ones and routes3 the dead one.
    text += "object " + q + " name=\"" + p + "\" type=@pt routes0=" + q + "i routes1=";
    for (int i = 0; i < 5; ++i) text += (i ? "," : "") + q + "n" + std::to_string(i);
    text += " routes2=" + q + "j0," + q + "j1 routes3=" + q + "d bonus_stage=2\n";
    text += "route " + q + "i name=\"start\" type=INITIAL probability=1 index=0 steps=" + q + "si\n";
    text += "step " + q + "si type=IDLE anims=@pidle flag1=1 flag2=1 repeat=1\n";
    for (int i = 0; i < 5; ++i) {
      const std::string r = q + "n" + std::to_string(i);
      text += "route " + r + " name=\"" + normal[i] + "\" type=NORMAL probability=1 index=" + std::to_string(i) +
              " steps=" + r + "s\n";
      text += "step " + r + "s type=IDLE anims=@pidle flag1=1 flag2=1 repeat=1\n";
    }
    text += "route " + q + "j0 name=\"UNFOLDING\" type=INJURED probability=1 index=0 steps=" + q + "j0s\n";
    text += "step " + q + "j0s type=INJURED anims=@phurt flag1=1 flag2=1\n";
    // "UNFOLDED" is also the name of a normal route, so a name alone does not identify a route;
    // lookups have to give the type as well.
    text += "route " + q + "j1 name=\"UNFOLDED\" type=INJURED probability=1 index=1 steps=" + q + "j1s\n";
    text += "step " + q + "j1s type=INJURED anims=@phurt flag1=1 flag2=1\n";
    text += "route " + q + "d name=\"fall\" type=DEAD probability=1 index=0 steps=" + q + "ds\n";
    text += "step " + q + "ds type=TERMINAL anims=@pgone\n";
  }
  // The type has three aims on purpose: "aim_main" and "aim_bck" are the two faces of the plate,
  // and "rim" is an aim that belongs to neither.
  text +=
      "objecttype @pt name=\"plate\" behaviour=MEMPLATE hitpoints=10 meshes=@pm rate=10 collision=1 "
      "anims0=@pidle anims4=@phurt anims6=@pgone aims=@main,@back,@rim\n"
      "mesh @pm scene=\"/plate.m3g\" min_hitpoints=0\n"
      "aim @main name=\"aim_main\" damage=10 sound_first=243 sound_last=243\n"
      "aim @back name=\"aim_bck\" damage=10 sound_first=243 sound_last=243\n"
      "aim @rim name=\"rim\" damage=10 sound_first=243 sound_last=243\n"
      "anim @pidle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 sound_first=243 "
      "sound_last=243\n"
      "anim @phurt name=\"turn\" type=INJURED mesh=0 start=10 frames=5 speed=1.0 trigger=-1 sound_first=243 "
      "sound_last=243\n"
      "anim @pgone name=\"gone\" type=TERMINAL mesh=0 start=20 frames=1 speed=1.0 trigger=-1 sound_first=243 "
      "sound_last=243\n";
  return "level @root scene=\"/t.m3g\" rate=10 objects=@p1,@p2 pool=2 bullet_pool=1 script=@script\n" + text +
         "script @script groups=@wave\ngroup @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@p1\n";
}

// Registers the plate's scene for every test, so a test only has to build the level, and offers
// short ways to a plate's routes and behaviour.
class PlateTest : public BehavioursTest {
 protected:
  void SetUp() override {
    BehavioursTest::SetUp();
    scenes["/plate.m3g"] = {"pic"};
  }
  ap_RouteData route(ap_GameObject* plate, int32_t type, const char16_t* name) {
    return ap_UtilsGame::findRoute(plate->getLevelObject(), type, name);
  }
  // The cast is unchecked and therefore needs an object whose type is MEMPLATE, as p1 and p2 both
  // are.
  static ap_GameBehaviourMemPlate* of(ap_GameObject* object) {
    return static_cast<ap_GameBehaviourMemPlate*>(object->getBehaviour());
  }
};

TEST_F(PlateTest, TheFrontAimIsPartZeroAndTheBackOnePartOne) {
  ASSERT_TRUE(build(plateLevel()));
  ap_GameObject* plate = objectNamed("p1");
  EXPECT_EQ(plate->getPartIndex(aimNamed(plate, "aim_main"), 1), 0);
  EXPECT_EQ(plate->getPartIndex(aimNamed(plate, "aim_bck"), 1), 1);
  // An aim that is neither face gives -1, which keeps it apart from part 0.
  EXPECT_EQ(plate->getPartIndex(aimNamed(plate, "rim"), 1), -1);
  EXPECT_TRUE(plate->getBehaviour()->isBehaviourWalked());
  // Each plate takes the game's next bonus slot.
  EXPECT_EQ(of(plate)->getBonusSlot(), 0);
  EXPECT_EQ(of(objectNamed("p2"))->getBonusSlot(), 1);
}

// One row of the acceptance table: the route by type and name, and the expected answer for each
// plate state, with the state as the index.
struct RouteCase {
  int32_t type;
  const char16_t* name;
  // Accepted in states 0..4.
  bool accepted[5];
};

// Each normal route belongs to exactly one state: FOLDED to 0, UNFOLDED to 1, UNFOLDED_PRIZE to 2,
// UNFOLDED_PAIR to 3 and FOLDING to 4. The injured routes split on state 0 alone, and the initial
// route is open in all five.
TEST_F(PlateTest, EachStateAllowsItsRoutes) {
  ASSERT_TRUE(build(plateLevel()));
  ap_GameObject* plate = objectNamed("p1");
  const RouteCase cases[] = {
      {ap_RouteNormal, u"UNFOLDED", {false, true, false, false, false}},
      {ap_RouteNormal, u"UNFOLDED_PRIZE", {false, false, true, false, false}},
      {ap_RouteNormal, u"UNFOLDED_PAIR", {false, false, false, true, false}},
      {ap_RouteNormal, u"FOLDING", {false, false, false, false, true}},
      {ap_RouteNormal, u"FOLDED", {true, false, false, false, false}},
      {ap_RouteInjured, u"UNFOLDING", {true, false, false, false, false}},
      // Only after the plate has left state 0.
      {ap_RouteInjured, u"UNFOLDED", {false, true, true, true, true}},
      {ap_RouteInitial, u"start", {true, true, true, true, true}},
  };
  for (const RouteCase& c : cases) {
    const ap_RouteData r = route(plate, c.type, c.name);
    ASSERT_TRUE(r);
    for (int32_t state = 0; state < 5; ++state) {
      // The state is set directly, so the answers do not depend on how a plate would get there in
      // play.
      of(plate)->setState(state);
      // The message narrows the first four characters of the UTF-16 name, so a name in this table
      // needs at least four. "FOLDED" shows as "FOLD", and the three names with UNFOLDED all show
      // as "UNFO".
      EXPECT_EQ(plate->acceptRoute(r), c.accepted[state]) << std::string(c.name, c.name + 4) << " state " << state;
    }
  }
}

TEST_F(PlateTest, AnEntryOnTheFoldedRouteOffersTheFrontAimAndEveryOtherTheBack) {
  ASSERT_TRUE(build(plateLevel()));
  ap_GameObject* plate = objectNamed("p1");
  ap_GOSEntry entry;
  entry.route = route(plate, ap_RouteNormal, u"FOLDED");
  plate->onEntryCreated(nullptr, &entry);
  EXPECT_EQ(entry.partValues[0], 1);
  EXPECT_EQ(entry.partValues[1], 0);
  // The same entry is used again, so the callback has to overwrite both part values; one that only
  // set the new face would leave 1 and 1.
  entry.route = route(plate, ap_RouteNormal, u"UNFOLDED");
  plate->onEntryCreated(nullptr, &entry);
  EXPECT_EQ(entry.partValues[0], 0);
  EXPECT_EQ(entry.partValues[1], 1);
}

TEST_F(PlateTest, StartedRoutesTurnTheBonusPictureFaceUpOrDown) {
  ASSERT_TRUE(build(plateLevel()));
  ap_GameObject* plate = objectNamed("p1");
  const int32_t slot = of(plate)->getBonusSlot();
  struct Case {
    int32_t state, type;
    const char16_t* name;
    int32_t value, stateAfter;
  };
  // A start writes 1 for face up, 0 for face down, or nothing. UNFOLDED turns the picture up in
  // states 1 and 2 but leaves it alone in state 3, and UNFOLDED_PRIZE writes nothing while moving
  // the plate from state 2 to 3.
  const Case cases[] = {{0, ap_RouteInjured, u"UNFOLDING", 1, 0}, {1, ap_RouteNormal, u"UNFOLDED", 1, 1},
                        {1, ap_RouteInjured, u"UNFOLDED", 1, 1},  {4, ap_RouteNormal, u"FOLDING", 0, 4},
                        {0, ap_RouteNormal, u"FOLDED", 0, 0},     {2, ap_RouteNormal, u"UNFOLDED_PRIZE", -5, 3},
                        {3, ap_RouteNormal, u"UNFOLDED", -5, 3},  {2, ap_RouteNormal, u"UNFOLDED", 1, 2}};
  for (const Case& c : cases) {
    // -5 is neither face, so finding it again after the call proves that the slot was not written.
    game->bonusValues[slot] = -5;
    of(plate)->setState(c.state);
    plate->onRouteStarted(route(plate, c.type, c.name));
    EXPECT_EQ(game->bonusValues[slot], c.value) << c.state;
    EXPECT_EQ(of(plate)->getState(), c.stateAfter) << c.state;
  }
}

TEST_F(PlateTest, TwoPlatesStayUnfoldedTogetherPastTheLaterPlan) {
  // Both states run on a level built anew, because the first pass leaves long plans and a changed
  // state on the plates.
  for (int32_t state : {2, 4}) {
    ASSERT_TRUE(build(plateLevel()));
    ap_GameObject* a = objectNamed("p1");
    ap_GameObject* b = objectNamed("p2");
    for (int i = 0; i < 3; ++i) frame(100);
    // The second plate plans further ahead.
    b->addScheduleEntry(route(b, ap_RouteNormal, u"FOLDED"), 0, b->getScheduleEnd() + 700);
    // Read before setPlateState(), which lengthens both plans. The shared end counts from the
    // later plate: if the plans end at 1000 and 1700, state 2 ends both at 1800 and state 4 both
    // at 2200.
    const int32_t later = std::max(a->getScheduleEnd(), b->getScheduleEnd());
    of(a)->setPlateState(of(b), state);
    const int32_t end = later + (state == 2 ? 100 : 500);
    EXPECT_EQ(a->getScheduleEnd(), end) << state;
    EXPECT_EQ(b->getScheduleEnd(), end) << state;
    EXPECT_EQ(of(a)->getState(), state);
    EXPECT_EQ(of(b)->getState(), state);
    for (ap_GameObject* plate : {a, b}) {
      const ap_GameObjectStates* s = plate->getStates();
      // The time up to the shared end is filled with the normal UNFOLDED route, not the injured
      // route of the same name.
      EXPECT_TRUE(s->getEntry(s->getCount() - 1).route == route(plate, ap_RouteNormal, u"UNFOLDED")) << state;
    }
    // After the shared plan, state 4 lets the plates take only FOLDING.
    if (state == 4) {
      const ap_RouteData folding = route(a, ap_RouteNormal, u"FOLDING");
      for (const char16_t* other : {u"UNFOLDED", u"UNFOLDED_PRIZE", u"UNFOLDED_PAIR", u"FOLDED"})
        EXPECT_FALSE(a->acceptRoute(route(a, ap_RouteNormal, other)));
      EXPECT_TRUE(a->acceptRoute(folding));
    }
    // The game was made on this level, so it goes before the level is freed. Clearing the pointer
    // keeps the next build() from starting with a stale one.
    game.reset();
    ap_LevelData::free(level);
    level = nullptr;
  }
}

TEST_F(PlateTest, APlateSavesItsPictureSlotAndStateAndClampsThemOnLoad) {
  ASSERT_TRUE(build(plateLevel()));
  // The second plate is taken because its slot is 1; a load that left the slot at 0 would go
  // unnoticed with the first.
  ap_GameObject* plate = objectNamed("p2");
  const int32_t slot = of(plate)->getBonusSlot();
  ASSERT_NE(slot, -1);
  of(plate)->setState(3);
  frame(100);
  com_Ref<com_ByteArray> record = bytesOf([&](mid_DataOutputStream* out) { plate->getBehaviour()->saveState(out); });
  of(plate)->setState(0);
  ASSERT_TRUE(readFrom(record.get(), [&](mid_DataInputStream* in) { plate->getBehaviour()->loadState(in); }));
  EXPECT_EQ(of(plate)->getState(), 3);
  EXPECT_EQ(of(plate)->getBonusSlot(), slot);
  // One damaged record and what must be left after loading it. A stateAfter of -1 means that the
  // state is not checked for that row.
  struct Wild {
    int32_t slot, state;
    int32_t slotAfter, stateAfter;
  };
  // The slot is held within -1 to 7 and the state to at most 4: slot 8 becomes 7, slot -2 becomes
  // -1, and state 5 becomes 4 while its legal slot 3 stays.
  for (const Wild& w : {Wild{8, 1, 7, -1}, Wild{-2, 1, -1, -1}, Wild{3, 5, 3, 4}}) {
    com_Ref<com_ByteArray> wild = bytesOf([&](mid_DataOutputStream* out) {
      // The record is written by hand in the order the plate reads it: a transform, the slot, then
      // the state.
      m3g_Transform t;
      ap_UtilsRMS::writeTransform(out, &t);
      out->writeInt(w.slot);
      out->writeInt(w.state);
    });
    EXPECT_FALSE(readFrom(wild.get(), [&](mid_DataInputStream* in) { plate->getBehaviour()->loadState(in); }));
    EXPECT_EQ(of(plate)->getBonusSlot(), w.slotAfter);
    if (w.stateAfter >= 0) {
      EXPECT_EQ(of(plate)->getState(), w.stateAfter);
    }
  }
}

}  // namespace
