/*
 * Checks which complaints the level data verifier writes to the log for small, deliberately broken
 * levels. A test adds fields and records to a common level text, which is written and loaded as a
 * level; the verifier then runs on it, and the captured log lines are compared whole and in order
 * with the expected ones. An empty list therefore means the level passed. The base text is valid
 * apart from its missing routes, so a test has to supply those to see its own complaint alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "LogCapture.h"
#include "WrittenLevel.h"
#include "ap_GameDataVerifier.h"
#include "ap_LevelData.h"
#include "common/com_Ref.h"

namespace {

// One level object "obj" of the type "kind", placed by the fields and
// records the test gives. Its type has one mesh, an IDLE and a TERMINAL
// animation and no aims.
std::string levelText(const std::string& objectFields, const std::string& typeFields, const std::string& records) {
  // A level always has a script, empty unless the test gives one.
  const std::string script = records.find("script @script") == std::string::npos ? "script @script\n" : "";
  // The digit after anims and routes is the slot of a type: anims0 holds IDLE, anims1 MOVING,
  // anims2 SHOOTING, anims6 TERMINAL, and routes0 INITIAL, routes1 NORMAL. The type has a single
  // mesh, so 0 is the only valid mesh index.
  return "level @root scene=\"/t.m3g\" objects=@obj pool=4 bullet_pool=1 script=@script\n" + script +
         "object @obj name=\"obj\" type=@kind placeholders=\"p0\" bonus_stage=2 " + objectFields +
         "\n"
         "objecttype @kind name=\"kind\" hitpoints=10 meshes=@m0 rate=10 collision=1 anims0=@idle anims6=@gone " +
         typeFields +
         "\n"
         "mesh @m0 scene=\"/a.m3g\" min_hitpoints=0\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1\n"
         "anim @gone name=\"gone\" type=TERMINAL mesh=0 start=60 frames=1 speed=1.0 trigger=-1\n" +
         records;
}

// Two INITIAL routes, each ending in a TERMINAL step.
const char* const EndingRoutes =
    "route @r0 name=\"r0\" type=INITIAL probability=1 index=0 steps=@i0,@t0\n"
    "step @i0 type=IDLE anims=@idle repeat=1\n"
    "step @t0 type=TERMINAL anims=@gone\n"
    "route @r1 name=\"r1\" type=INITIAL probability=1 index=1 steps=@t1\n"
    "step @t1 type=TERMINAL anims=@gone\n";

// Owns the loaded level and the log capture. The level stays alive after verify() returns and is
// freed by the next verify() or by TearDown.
class VerifierTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    log.reset(new LogCapture());
  }
  void TearDown() override {
    // The capture ends before the base fixture is torn down, in the reverse order of SetUp.
    log.reset();
    ap_LevelData::free(level);
    level = nullptr;
    FrameworkTest::TearDown();
  }
  // The lines the verifier wrote for that level.
  std::vector<std::string> verify(const std::string& text) {
    // A test may verify several texts in turn, so the previous level is freed first. On the first
    // call the pointer is still null.
    ap_LevelData::free(level);
    level = writeTestLevel(text);
    // Turned into a line of its own, so a text that fails to load shows as a failed comparison
    // instead of running the verifier on null.
    if (level == nullptr) return {"no level"};
    // Drops what was logged while the level was written, so only the verifier's own lines are
    // returned.
    LogCapture::lines().clear();
    com_Ref<ap_GameDataVerifier> verifier(new ap_GameDataVerifier(level));
    verifier->run();
    return LogCapture::lines();
  }
  ap_LevelData* level = nullptr;
  std::unique_ptr<LogCapture> log;
};

using Lines = std::vector<std::string>;

TEST_F(VerifierTest, InitialRoutesThatAllEndNeedNoNormalRoute) {
  // Both routes end in a TERMINAL step, so the object is gone after either and never has to pick a
  // NORMAL route.
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1", "", EndingRoutes)), Lines{});
  // One of them not ending: the object needs a NORMAL route.
  const std::string open =
      "route @r0 name=\"r0\" type=INITIAL probability=1 index=0 steps=@i0,@t0\n"
      "step @i0 type=IDLE anims=@idle repeat=1\n"
      "step @t0 type=TERMINAL anims=@gone\n"
      "route @r1 name=\"r1\" type=INITIAL probability=1 index=1 steps=@i1\n"
      "step @i1 type=IDLE anims=@idle repeat=1\n";
  // @r1 now ends after an IDLE step with the object still there, and no routes1 is given.
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1", "", open)),
            Lines{"ap_GameDataVerifier::verifyObj(): object obj may not have correct NORMAL route"});
  // With no INITIAL route at all this is the only complaint; the missing NORMAL route is not
  // reported on top of it.
  EXPECT_EQ(verify(levelText("", "", "")),
            Lines{"ap_GameDataVerifier::verifyObj(): object obj may not have correct INITIAL route"});
}

TEST_F(VerifierTest, HitPointsOutsideZeroToAHundredAreReported) {
  for (int32_t hp : {-1, 101}) {
    // The field follows hitpoints=10 in the type's record, and its value is the one the verifier
    // judges.
    EXPECT_EQ(verify(levelText("routes0=@r0,@r1", "w24=" + std::to_string(hp), EndingRoutes)),
              Lines{"ap_GameDataVerifier::verifyObj(): hitPoints for kind are out of range [0; 100]"})
        << hp;
  }
  // Both ends of the range are allowed.
  for (int32_t hp : {0, 100})
    EXPECT_EQ(verify(levelText("routes0=@r0,@r1", "w24=" + std::to_string(hp), EndingRoutes)), Lines{});
}

TEST_F(VerifierTest, AMarkerWithoutTheObjectItShowsIsReported) {
  // The behaviour types agree here, so the missing show_life is the only thing left to report.
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1 behaviour=@mark", "behaviour=MARKER",
                             std::string(EndingRoutes) + "behaviour @mark type=MARKER\n")),
            Lines{"ap_GameDataVerifier::verifyObj(): object marker behaviour of obj has null showLifeFor_ reference"});
  // Any object will do for the reference, even the marker's own.
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1 behaviour=@mark", "behaviour=MARKER",
                             std::string(EndingRoutes) + "behaviour @mark type=MARKER show_life=@obj\n")),
            Lines{});
  // A behaviour of another type than the object type's.
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1 behaviour=@mark", "behaviour=TREE",
                             std::string(EndingRoutes) + "behaviour @mark type=MARKER show_life=@obj\n")),
            Lines{"ap_GameDataVerifier::verifyObj(): object behaviour type of obj does not correspond to its level "
                  "behaviour"});
  // An object without a behaviour does not match a type that has one either, so the check also
  // covers the missing case.
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1", "behaviour=TREE", EndingRoutes)),
            Lines{"ap_GameDataVerifier::verifyObj(): object behaviour type of obj does not correspond to its level "
                  "behaviour"});
}

TEST_F(VerifierTest, AnObjectOfAPlaceholderGroupListedAsAnEntityIsReportedOncePerEntity) {
  // @obj belongs to the placeholder entity of g0 and is listed three more times, twice in g1 and
  // once in g2. The alias "p0" matches the object's placeholder, which keeps the complaint about
  // unrenamed placeholders out.
  const std::string script =
      "script @script groups=@g0,@g1,@g2\n"
      "group @g0 name=\"g0\" entities=@ph\n"
      "entity @ph type=PLACEHOLDERS placeholders=@alias objects=@obj\n"
      "splaceholder @alias alias=\"p0\" node=\"n0\"\n"
      "group @g1 name=\"g1\" entities=@e1,@e2\n"
      "entity @e1 type=OBJECT object=@obj\n"
      "entity @e2 type=OBJECT object=@obj\n"
      "group @g2 name=\"g2\" entities=@e3\n"
      "entity @e3 type=OBJECT object=@obj\n";
  const std::string both =
      "ap_GameDataVerifier::verifyScriptPlaceholders(): object obj participates in both script placeholder and as a "
      "separate entity, which is incorrect";
  // Three lines, one for each of @e1, @e2 and @e3, though they name the same object. The
  // parentheses around the list are needed because the macro would otherwise split its arguments
  // at the commas inside the braces.
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1", "", std::string(EndingRoutes) + script)), (Lines{both, both, both}));
}

TEST_F(VerifierTest, AnUnrenamedPlaceholderOfAGroupObjectIsReported) {
  // The group renames "q0" only, while the object asks for "p0", so no alias covers it.
  const std::string script =
      "script @script groups=@g0\n"
      "group @g0 name=\"g0\" entities=@ph\n"
      "entity @ph type=PLACEHOLDERS placeholders=@alias objects=@obj\n"
      "splaceholder @alias alias=\"q0\" node=\"n0\"\n";
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1", "", std::string(EndingRoutes) + script)),
            Lines{"ap_GameDataVerifier::verifyScriptPlaceholders(): object obj has unrenamed placeholder p0, but "
                  "belongs to placeholder group"});
}

TEST_F(VerifierTest, InfiniteGroupsNeedAPositiveMinimumAMaximumWithinTheirEntitiesAndAPositiveTime) {
  // Breaks three rules at once: the minimum is 0, the maximum of 2 exceeds the single entity, and
  // the time is 0. All three are reported, so one failed check does not stop the next.
  const std::string script =
      "script @script groups=@g0\n"
      "group @g0 name=\"waves\" entities=@e1 infinity=@inf\n"
      "entity @e1 type=OBJECT object=@obj\n"
      "infinity @inf min=0 max=2 reach=0\n";
  EXPECT_EQ(verify(levelText("routes0=@r0,@r1", "", std::string(EndingRoutes) + script)),
            (Lines{"ap_GameDataVerifier::verifyScriptGroup(): script group waves has infinity->maxActive->min <= 0",
                   "ap_GameDataVerifier::verifyScriptGroup(): script group waves has infinity->maxActive->max which "
                   "exceeds entities count",
                   "ap_GameDataVerifier::verifyScriptGroup(): script group waves has infinity->reachMaximumTime is "
                   "expected to be positive"}));
}

// One row of the table below: the conditions on an object's NORMAL routes and whether the verifier
// accepts them.
struct RouteCase {
  const char* name;
  // Conditions of the two NORMAL routes: "" none, else a condition label.
  const char* first;
  // Null means there is no second route, unlike "", which means a route without a condition.
  const char* second;
  bool passes;
};

// Inherits the level handling of VerifierTest and adds the table row as its parameter.
class RouteCheckTest : public VerifierTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteCheckTest, TheNormalRoutesConditionsDecide) {
  const RouteCase& c = GetParam();
  // The INITIAL route has no TERMINAL step, so the object needs NORMAL routes and their conditions
  // get checked. The last line is left open for the condition to be appended.
  std::string records =
      "route @r0 name=\"r0\" type=INITIAL probability=1 index=0 steps=@i0\n"
      "step @i0 type=IDLE anims=@idle repeat=1\n"
      "route @n0 name=\"n0\" type=NORMAL probability=1 index=0 steps=@i1";
  // Looks at the first character, so an empty string adds no condition field and just closes the
  // line.
  records += std::string(*c.first ? " condition=" : "") + c.first + "\n";
  records += "step @i1 type=IDLE anims=@idle repeat=1\n";
  std::string routes = "routes0=@r0 routes1=@n0";
  // Tested against null before the string is read further down, since two of the three kinds of
  // value are strings and the third is no pointer to read.
  if (c.second != nullptr) {
    routes += ",@n1";
    records += "route @n1 name=\"n1\" type=NORMAL probability=1 index=1 steps=@i2";
    records += std::string(*c.second ? " condition=" : "") + c.second + "\n";
    records += "step @i2 type=IDLE anims=@idle repeat=1\n";
  }
  // Writes all five conditions for every row, whether the row uses them or not; the unused ones
  // cause no complaint.
  records +=
      "script @script flags=@f,@g\n"
      "flag @f name=\"f\"\n"
      "flag @g name=\"g\"\n"
      "condition @needf required=@f\n"
      "condition @notf forbidden=@f\n"
      "condition @needg required=@g\n"
      "condition @needfg required=@f,@g\n"
      "condition @notfg forbidden=@f,@g\n";
  const Lines lines = verify(levelText(routes, "", records));
  // A rejected row gives exactly one line, however many routes the object has.
  if (c.passes)
    EXPECT_EQ(lines, Lines{});
  else
    EXPECT_EQ(lines, Lines{"ap_GameDataVerifier::verifyObj(): object obj may not have correct NORMAL route"});
}

// A route without a condition settles the matter by itself. Otherwise the flags are weighed one by
// one: @needfg with @notfg both requires and forbids @f and @g, so it passes, while @needfg with
// @notf leaves @g required but never forbidden and is reported. The last argument names each test
// after its row, so the names have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, RouteCheckTest,
                         ::testing::Values(RouteCase{"RequiredAndForbidden", "@needf", "@notf", true},
                                           RouteCase{"RequiredOnly", "@needf", nullptr, false},
                                           RouteCase{"OneWithoutACondition", "@needf", "", true},
                                           RouteCase{"DifferentFlags", "@needf", "@needg", false},
                                           RouteCase{"BothFlagsBothWays", "@needfg", "@notfg", true},
                                           RouteCase{"OneFlagShort", "@needfg", "@notf", false}),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

TEST_F(VerifierTest, MeshesAnimationsAndTheFrozenLookAreChecked) {
  // Mesh 3 does not exist in a type with one mesh.
  const std::string records =
      std::string(EndingRoutes) + "anim @bad name=\"bad\" type=MOVING mesh=3 start=0 frames=1 speed=1.0 trigger=-1\n";
  // Three separate checks fail on the same type, and their lines come in the order animations,
  // meshes, frozen look. The level node clashes with the mesh list the base text always gives, and
  // frozen_mesh=1 is just past the only index, 0. The text is compared character by character,
  // spacing and "<<" included.
  EXPECT_EQ(
      verify(levelText("routes0=@r0,@r1",
                       "anims1=@bad level_node=\"node\" frozen_texture=\"/f.ctx\" "
                       "frozen_mesh=1",
                       records)),
      (Lines{"ap_GameDataVerifier::verifyAnim(): object kind has incorrect animation bad:  mesh_ = << 3 is out "
             "of bounds",
             "ap_GameDataVerifier::verifyMeshes(): object kind has both non-empty meshes and non-null "
             "levelNodeName_, which is incorrect",
             "ap_GameDataVerifier::verifyFrozen(): object kind: obj->frozenBrokenAnimMesh_ = 1 is out of bounds"}));
}

TEST_F(VerifierTest, StepsWithoutAnimationsAndShotsWithoutTheirBulletAreReported) {
  // Ends in a TERMINAL step, so no complaint about NORMAL routes mixes in. The arrow type exists
  // as a record, but the level's object list holds only @obj.
  const std::string records =
      "route @r0 name=\"r0\" type=INITIAL probability=1 index=0 steps=@shot,@attack,@t0\n"
      "step @shot type=SHOOTING anims=@fire\n"
      "step @attack type=ATTACKING anims=@idle\n"
      "step @t0 type=TERMINAL anims=@gone\n"
      "anim @fire name=\"fire\" type=SHOOTING mesh=0 start=0 frames=1 speed=1.0 trigger=-1 bullet=@arrowtype\n"
      "objecttype @arrowtype name=\"arrow\" hitpoints=1 level_node=\"arrownode\" rate=10\n";
  // Type 3 is the ATTACKING slot: the step names @idle itself, but the object type has no anims3,
  // and that is what gets reported.
  EXPECT_EQ(verify(levelText("routes0=@r0", "anims2=@fire", records)),
            (Lines{"ap_GameDataVerifier::verifyObj(): object obj has incorrect animation fire:  bullet is not found",
                   "ap_GameDataVerifier::verifyObj(): object obj does not have animations for type = 3"}));
}

}  // namespace
