#include <cmath>

#include "GameTest.h"
#include "M3gText.h"
#include "ap_GameObjectAims.h"
#include "ap_UtilsM3G.h"
#include "common/com_ByteArray.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_RayIntersection.h"

namespace {

// A square of one unit in x/y at `x, y, z` (its vertices' bias), as
// m3gwriter text; `extra` adds node fields.
std::string square(const std::string& label, const std::string& name, float x, float y, float z,
                   const std::string& extra = "") {
  return "vertexbuffer @vb" + label + " positions=@quad bias=" + std::to_string(x) + "," + std::to_string(y) + "," +
         std::to_string(z) + " scale=0.01\nmesh @" + label + " name=" + name + " buffer=@vb" + label +
         " submeshes=@ib:@ap " + extra + "\n";
}

std::string sceneHead() {
  return "vertexarray @quad size=2 components=3 values=-50,-50,0,50,-50,0,-50,50,0,50,50,0\n"
         "strips @ib encoding=0 first=0 lengths=4\n"
         "appearance @ap\n";
}

// Model "/a.m3g": "body" twice (the second moved by its node to x 2),
// "head" above the first, a group named "wing" (no mesh) and a "bbox"
// mesh two units wide. Model "/b.m3g": four "body" meshes.
void addScenes(gosim::Options* options) {
  options->scenes["/a.m3g"] =
      m3g(sceneHead() + square("b1", "body", 0, 5, 1) + square("b2", "body", 0, 5, 1, "translation=2,0,0") +
          square("h", "head", 0, 5, 2) + "group @wing name=wing\n" +
          "vertexbuffer @vbbox positions=@quad bias=0,0,0 scale=0.02\n"
          "mesh @box name=bbox buffer=@vbbox submeshes=@ib:@ap\n"
          "group @root name=model children=@b1,@b2,@h,@wing,@box\n");
  options->scenes["/b.m3g"] =
      m3g(sceneHead() + square("c1", "body", 0, 0, 0) + square("c2", "body", 1, 0, 0) + square("c3", "body", 2, 0, 0) +
          square("c4", "body", 3, 0, 0) + "group @root name=model children=@c1,@c2,@c3,@c4\n");
}

// One aimable object type, 20 hit points, auto-aim factor 2, with aims
// "body" (searched and picked, radius 1, damage 2), "head" (fatal, both,
// radius 2, damage 4), "wing" (a group in the model) and "tail" (picked
// only). The object idles, markers on.
std::string aimLevel(const std::string& typeFields = "collision=1 hitpoints=20", const std::string& meshes = "@m0",
                     const std::string& markers = "flag1=1 flag2=1") {
  return "level @root scene=\"/t.m3g\" rate=10 objects=@obj pool=2 bullet_pool=1 script=@script\n"
         "object @obj name=\"obj\" type=@type routes0=@first bonus_stage=2\n"
         "objecttype @type name=\"type\" aim_priority=2.0 rate=10 " +
         typeFields + " meshes=" + meshes +
         " anims0=@idle aims=@body,@head,@wing,@tail\n"
         "mesh @m0 scene=\"/a.m3g\" min_hitpoints=0\n"
         "mesh @m1 scene=\"/b.m3g\" min_hitpoints=-1\n"
         "aim @body name=\"body\" kind=3 radius=1.0 damage=2 sound_first=243 sound_last=243\n"
         "aim @head name=\"head\" kind=3 radius=2.0 lethal=1 damage=4 sound_first=243 sound_last=243\n"
         "aim @wing name=\"wing\" kind=3 radius=1.0 damage=1 sound_first=243 sound_last=243\n"
         "aim @tail name=\"tail\" kind=2 radius=1.0 damage=1 sound_first=243 sound_last=243\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
         "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=@s0\n"
         "step @s0 type=IDLE anims=@idle repeat=100 " +
         markers +
         "\n"
         "script @script groups=@wave\n"
         "group @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@obj\n";
}

std::string nameOf(const ap_GameObjectAim* aim) {
  std::string s;
  if (aim == nullptr) return "none";
  for (const char16_t* c = aim->getRecord().getName(); c != nullptr && *c != 0; ++c) s.push_back(static_cast<char>(*c));
  return s;
}

class AimTest : public GameTest {
 protected:
  // The level's object, live, placed at x 10 with its aims' transforms
  // set; null (and a failure) when the level does not build.
  ap_GameObject* placed(const std::string& typeFields = "collision=1 hitpoints=20", const std::string& meshes = "@m0",
                        const std::string& markers = "flag1=1 flag2=1") {
    addScenes(&options);
    if (!build(aimLevel(typeFields, meshes, markers))) return nullptr;
    ap_GameObject* object = start();
    if (object != nullptr) object->setTransform(translation(10, 0, 0));
    return object;
  }
  ap_GameObjectAims* aims(ap_GameObject* object, int32_t entry = 0) { return object->getAnimEntry(entry).aims; }
  static void position(ap_GameObjectAim* aim, float out[4]) { aim->getWorldPosition(out); }
};

TEST_F(AimTest, EachMeshNamedLikeAnAimRecordBecomesAHiddenAimUnderAGroupOfItsOwn) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_GameObjectAims* set = aims(object);
  ASSERT_NE(set, nullptr);
  // Two bodies and the head; the group "wing" ends its record's filling
  // and "tail" has no mesh.
  ASSERT_EQ(set->getCount(), 3);
  const char* const names[] = {"body", "body", "head"};
  const float at[][3] = {{10, 5, 1}, {12, 5, 1}, {10, 5, 2}};
  for (int32_t i = 0; i < 3; ++i) {
    ap_GameObjectAim* aim = set->getAim(i);
    EXPECT_EQ(nameOf(aim), names[i]);
    EXPECT_EQ(aim->getIndex(), i);
    m3g_Node* group = aim->getNode();
    ASSERT_TRUE(ap_UtilsM3G::isGroup(group));
    m3g_Node* mesh = static_cast<m3g_Group*>(group)->firstChild;
    ASSERT_TRUE(ap_UtilsM3G::isMesh(mesh));
    EXPECT_FALSE(mesh->isRenderingEnabled());
    EXPECT_TRUE(mesh->isPickingEnabled());
    EXPECT_EQ(mesh->userId, 0);
    float t[3];
    mesh->getTranslation(t);
    EXPECT_EQ(t[0], 0.0f) << "the mesh's own placement went to its group";
    EXPECT_NEAR(aim->getHalfExtents()[0], 0.5f, 1e-5f);
    EXPECT_NEAR(aim->getHalfExtents()[2], 0.0f, 1e-5f);
    float p[4];
    position(aim, p);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], at[i][c], 1e-4f) << names[i] << " axis " << c;
    float x[4], y[4], z[4];
    aim->getHalfAxes(x, y, z);
    EXPECT_NEAR(x[0], 0.5f, 1e-5f);
    EXPECT_EQ(x[3], 0.0f);
  }
  // The bbox mesh: two units wide and hidden.
  EXPECT_NEAR(object->getAimSetValue(0), 2.0f, 1e-5f);
  EXPECT_TRUE(object->hasAims());
  float extent[4];
  object->getExtent2D(extent);
  EXPECT_NEAR(extent[0], 9.0f, 1e-4f);
  EXPECT_NEAR(extent[1], -1.0f, 1e-4f);
  EXPECT_NEAR(extent[2], 2.0f, 1e-4f);
  EXPECT_NEAR(extent[3], 2.0f, 1e-4f);
}

TEST_F(AimTest, AWorldTransformIsKeptUntilTheNextTransformOfTheSet) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_GameObjectAim* head = aims(object)->getAim(2);
  EXPECT_NEAR(*head->getWorldTransform().get(3), 10.0f, 1e-5f);
  // A moved node does not move the cached transform; a new object
  // transform does.
  head->getNode()->setTranslation(100, 0, 0);
  EXPECT_NEAR(*head->getWorldTransform().get(3), 10.0f, 1e-5f);
  object->setTransform(translation(20, 0, 0));
  EXPECT_NEAR(*head->getWorldTransform().get(3), 120.0f, 1e-5f);
  m3g_Transform trans;
  object->getAimTrans(0, aim(1), &trans);
  EXPECT_NEAR(*trans.get(3), 120.0f, 1e-5f);
  // An arrow's offset and its local transform follow the aim's place.
  const float offset[3] = {0, 0, 1};
  m3g_Transform arrow;
  head->computeTransformFor(offset, translation(0, 1, 0), &arrow);
  EXPECT_NEAR(*arrow.get(3), 120.0f, 1e-5f);
  EXPECT_NEAR(*arrow.get(7), 1.0f, 1e-5f);
  EXPECT_NEAR(*arrow.get(11), 1.0f, 1e-5f);
}

struct NearestCase {
  const char* name;
  float start[3];
  float direction[3];
  float length;
  bool flat;
  const char* aim;
  float score;
};

class NearestAimTest : public AimTest, public ::testing::WithParamInterface<NearestCase> {};

// Score: distance (squared in 2D, plain in 3D) over the record's radius
// squared; the first of equal scores stays.
TEST_P(NearestAimTest, TheAimOfTheLeastScoreWins) {
  const NearestCase& c = GetParam();
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_AimSegment segment;
  for (int i = 0; i < 3; ++i) {
    segment.start[i] = c.start[i];
    segment.direction[i] = c.direction[i];
  }
  segment.length = c.length;
  segment.flat = c.flat;
  ap_AimBest best;
  EXPECT_EQ(object->findNearestAim(segment, &best), std::string(c.aim) != "none");
  EXPECT_EQ(nameOf(best.aim), c.aim);
  if (best.aim != nullptr) {
    EXPECT_NEAR(best.score, c.score, 1e-4f);
  }
  // A second search keeps a better best.
  ap_AimBest better;
  better.score = -1.0f;
  EXPECT_FALSE(object->findNearestAim(segment, &better));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NearestAimTest,
    ::testing::Values(
        // Through the first body: 0.
        NearestCase{"ThroughTheBody", {10, 0, 1}, {0, 1, 0}, 10, false, "body", 0.0f},
        // One unit beside both bodies (the first stays); the head is
        // sqrt(2) away over radius 2 squared: 0.354 wins.
        NearestCase{"BesideTheBodiesTheFarHeadWins", {11, 0, 1}, {0, 1, 0}, 10, false, "head", 1.41421f / 4.0f},
        // In 2D the height does not count: the head lies on the segment.
        NearestCase{"FlatIgnoresHeight", {10, 0, 7}, {0, 1, 0}, 10, true, "body", 0.0f},
        // Flat distances are squared: 3 units beside the second body give
        // 9 / 1, 5 beside the head (5 x 5) / 4, which wins.
        NearestCase{"FlatSquaresTheDistance", {15, 0, 0}, {0, 1, 0}, 10, true, "head", 6.25f},
        // Too short to reach: the end is 4 units from the bodies.
        NearestCase{"AShortSegmentMeasuresFromItsEnd", {10, 0, 1}, {0, 1, 0}, 1, false, "head", 4.12311f / 4.0f}),
    [](const ::testing::TestParamInfo<NearestCase>& info) { return std::string(info.param.name); });

struct AreaCase {
  const char* name;
  float centre[3];
  float radiusSq;
  int32_t damage;
  const char* aim;
  int32_t hurt;
};

class AreaAimTest : public AimTest, public ::testing::WithParamInterface<AreaCase> {};

// Damage n / ((n - 1) / R x d^2 + 1), rounded; the greatest wins.
TEST_P(AreaAimTest, TheAimHurtMostWinsWithItsDamage) {
  const AreaCase& c = GetParam();
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_AimSphere sphere;
  for (int i = 0; i < 3; ++i) sphere.centre[i] = c.centre[i];
  sphere.radiusSq = c.radiusSq;
  sphere.damage = c.damage;
  ap_AimBest best;
  EXPECT_EQ(object->findAreaAim(sphere, &best), std::string(c.aim) != "none");
  EXPECT_EQ(nameOf(best.aim), c.aim);
  EXPECT_EQ(best.damage, c.hurt);
}

INSTANTIATE_TEST_SUITE_P(Table, AreaAimTest,
                         ::testing::Values(AreaCase{"FullAtTheCentre", {10, 5, 2}, 4, 10, "head", 10},
                                           // The head at 2: 10 / (2.25 x 4 + 1) + 0.5 = 1.5.
                                           AreaCase{"OneAtTheEdge", {10, 5, 4}, 4, 10, "head", 1},
                                           AreaCase{"NothingBeyond", {10, 5, 4.01f}, 4, 10, "none", 0},
                                           // Equal damage to both bodies from between them: the
                                           // first; the head is farther.
                                           AreaCase{"TheFirstOfEqualOnes", {11, 5, 1}, 4, 10, "body", 3},
                                           AreaCase{"NoDamageNoBlast", {10, 5, 2}, 4, 0, "none", 0},
                                           AreaCase{"ATinyRadiusNoBlast", {10, 5, 2}, 0.005f, 10, "none", 0}),
                         [](const ::testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.name); });

// The Part's score for an aim at x/y distance d, cosine g of its angle to
// the view, cone cosine c, fatal flag and damage factor; the type has 20
// hit points and the factor 2.
float autoAimScore(float g, float c, float d, bool fatal, int32_t factor) {
  return ((g - c) / (1 - c) * 0.19f + (1 - (d - 1) / 69) * 0.01f + (fatal ? 0.4f : 0.0f) + factor / 20.0f * 0.4f) *
         2.0f;
}

m3g_Transform viewFrom(float x, float y) { return translation(x, y, 0); }

TEST_F(AimTest, AutoAimTakesTheBestScoreInTheConeAndAFatalAimOutranksABodyInThePlace) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  const float c = std::cos(20.0f / 57.29578f);
  ap_GameObjectAim* chosen = nullptr;
  // Straight at the first body and the head (same x/y): the head by 0.4
  // and its greater damage.
  const float score = object->getAutoAimPriority(viewFrom(10, -10), 20.0f, &chosen);
  EXPECT_EQ(nameOf(chosen), "head");
  EXPECT_NEAR(score, autoAimScore(1.0f, c, 15.0f, true, 4), 1e-5f);
  EXPECT_NEAR(score - autoAimScore(1.0f, c, 15.0f, false, 4), 0.8f, 1e-5f);
  // An arrow already flying at it: a tenth.
  game->arrowTarget = object;
  EXPECT_NEAR(object->getAutoAimPriority(viewFrom(10, -10), 20.0f, &chosen), score * 0.1f, 1e-6f);
  game->arrowTarget = nullptr;
}

// A type without hit points would divide the damage factor by zero: it
// counts as one hit point, and the score stays a number.
TEST_F(AimTest, ATypeWithoutHitPointsScoresItsAimsAsIfItHadOne) {
  ap_GameObject* object = placed("collision=1 hitpoints=0");
  ASSERT_NE(object, nullptr);
  ap_GameObjectAim* chosen = nullptr;
  const float c = std::cos(20.0f / 57.29578f);
  const float score = object->getAutoAimPriority(viewFrom(10, -10), 20.0f, &chosen);
  EXPECT_EQ(nameOf(chosen), "head");
  EXPECT_NEAR(score, autoAimScore(1.0f, c, 15.0f, true, 4) + (4 - 4 / 20.0f) * 0.4f * 2.0f, 1e-4f);
}

struct OutOfReachCase {
  const char* name;
  float x, y;
  float cone;
};

class AutoAimReachTest : public AimTest, public ::testing::WithParamInterface<OutOfReachCase> {};

TEST_P(AutoAimReachTest, NoAimOutsideTheRingOrTheCone) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_GameObjectAim* chosen = aims(object)->getAim(0);
  EXPECT_EQ(object->getAutoAimPriority(viewFrom(GetParam().x, GetParam().y), GetParam().cone, &chosen), 0.0f);
  EXPECT_EQ(chosen, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, AutoAimReachTest,
                         ::testing::Values(
                             // The aims lie 0.5 (bodies and head) and 2.06
                             // (second body) from a viewer at (10, 4.5): the
                             // second body is in reach but 76 degrees off.
                             OutOfReachCase{"TooNear", 10, 4.5f, 20.0f},
                             // 71 units.
                             OutOfReachCase{"TooFar", 10, -66, 20.0f},
                             // Every aim 36 degrees or more off the view.
                             OutOfReachCase{"OutsideTheCone", 30, -10, 20.0f}),
                         [](const ::testing::TestParamInfo<OutOfReachCase>& info) {
                           return std::string(info.param.name);
                         });

struct NeverAimedCase {
  const char* name;
  const char* typeFields;
  const char* markers;
};

class NeverAutoAimedTest : public AimTest, public ::testing::WithParamInterface<NeverAimedCase> {};

TEST_P(NeverAutoAimedTest, ScoresNothing) {
  ap_GameObject* object = placed(GetParam().typeFields, "@m0", GetParam().markers);
  ASSERT_NE(object, nullptr);
  ap_GameObjectAim* chosen = aims(object)->getAim(0);
  EXPECT_EQ(object->getAutoAimPriority(viewFrom(10, -10), 20.0f, &chosen), 0.0f);
  EXPECT_EQ(chosen, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NeverAutoAimedTest,
    ::testing::Values(NeverAimedCase{"SegmentHitsOnly", "collision=2 hitpoints=20", "flag1=1 flag2=1"},
                      NeverAimedCase{"StepNotMarked", "collision=1 hitpoints=20", "flag1=1 flag2=0"}),
    [](const ::testing::TestParamInfo<NeverAimedCase>& info) { return std::string(info.param.name); });

// The population's choice: the live object of the best positive score.
TEST_F(AimTest, TheAimedObjectIsTheOneOfTheBestScoreAndNoneOutsideEveryCone) {
  ap_GameObject* near = placed();
  ASSERT_NE(near, nullptr);
  ap_GameObject* far = start();
  ASSERT_NE(far, nullptr);
  far->setTransform(translation(40, 0, 0));
  struct View {
    float x, y;
    ap_GameObject* object;
  };
  for (const View& v : {View{10, -10, near}, View{40, -10, far}, View{25, 60, nullptr}}) {
    com_Ref<ap_GameObject> chosen;
    ap_GameObjectAim* aim = aims(near)->getAim(0);
    game->objects()->findAimedObject(chosen.slot(), viewFrom(v.x, v.y), 20.0f, &aim);
    EXPECT_EQ(chosen.get(), v.object) << v.x;
    if (v.object != nullptr) {
      EXPECT_EQ(aim, aims(v.object)->getAim(2)) << "the head";
    } else {
      EXPECT_EQ(aim, nullptr);
    }
  }
}

TEST_F(AimTest, APickTakesTheNearestPickableAimWithinTheSegment) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  // Down through the head (z 2) and the first body (z 1), from z 10 to
  // z -10: the head at 0.4 of the way.
  auto fixed = [](float v) { return static_cast<int32_t>(v * 65536.0f); };
  const int32_t down[6] = {fixed(10), fixed(5), fixed(10), fixed(10), fixed(5), fixed(-10)};
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  ap_GameObjectAim* picked = nullptr;
  EXPECT_TRUE(object->pickAim(record.get(), down, &picked));
  EXPECT_EQ(picked, aims(object)->getAim(2));
  EXPECT_NEAR(record->distance / 65536.0f, 0.4f, 1e-3f);
  // The second body: the only aim there.
  com_Ref<m3g_RayIntersection> second(new m3g_RayIntersection());
  const int32_t beside[6] = {fixed(12), fixed(5), fixed(10), fixed(12), fixed(5), fixed(-10)};
  EXPECT_TRUE(object->pickAim(second.get(), beside, &picked));
  EXPECT_EQ(picked, aims(object)->getAim(1));
  // A segment that ends above the aims picks nothing.
  com_Ref<m3g_RayIntersection> shortRay(new m3g_RayIntersection());
  const int32_t above[6] = {fixed(10), fixed(5), fixed(10), fixed(10), fixed(5), fixed(5)};
  picked = nullptr;
  EXPECT_FALSE(object->pickAim(shortRay.get(), above, &picked));
  EXPECT_EQ(picked, nullptr);
}

TEST_F(AimTest, AnAimKeyHoldsTheEntryAboveItsIndex) {
  ap_GameObject* object = placed("collision=1 hitpoints=20", "@m0,@m1");
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(aims(object, 1)->getCount(), 4);
  ap_GameObjectAim* fourth = aims(object, 1)->getAim(3);
  EXPECT_EQ(ap_GameObject::encodeAimKey(fourth), 65539);
  EXPECT_EQ(object->decodeAimKey(65539), fourth);
  EXPECT_EQ(object->decodeAimKey(2), aims(object, 0)->getAim(2));
  EXPECT_EQ(object->decodeAimKey(65540), nullptr);
  EXPECT_EQ(object->decodeAimKey(2 << 16), nullptr);
  EXPECT_EQ(object->decodeAimKey(-1), nullptr);
  EXPECT_EQ(ap_GameObject::encodeAimKey(nullptr), -1);
  ap_GameObjectAimRef ref;
  ref.set(object, fourth);
  EXPECT_EQ(ref.getAimIndex(), 65539);
  const com_Ref<com_ByteArray> bytes = bytesOf([&ref](mid_DataOutputStream* out) { ref.saveState(out); });
  ASSERT_EQ(bytes->length(), 8);
  EXPECT_EQ(bytes->data()[6], 0x00);
  EXPECT_EQ(bytes->data()[5], 0x01);
  EXPECT_EQ(bytes->data()[7], 0x03);
}

// The id check at every use: a reference to an object that was released,
// and one whose pool slot was taken again for another object, hand out
// nothing, although the slot holds a live object again.
TEST_F(AimTest, AReferenceToARecycledObjectResolvesToNothingNotToTheNewOccupant) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_GameObjectAimRef ref;
  ref.set(object, aims(object)->getAim(2));
  EXPECT_TRUE(ref.isValid());
  com_Ref<ap_GameObject> held;
  ref.getObject(held.slot());
  EXPECT_EQ(held.get(), object);
  EXPECT_EQ(ref.getAim(), aims(object)->getAim(2));
  held.reset();

  object->requestDestroy();
  frame(100);
  EXPECT_FALSE(object->isActive());
  EXPECT_FALSE(ref.isValid());
  ref.getObject(held.slot());
  EXPECT_EQ(held.get(), nullptr);
  EXPECT_EQ(ref.getAim(), nullptr);

  // The pool gives the object returned last back first, with a new id.
  ap_GameObject* again = start();
  ASSERT_EQ(again, object);
  EXPECT_TRUE(again->isActive());
  EXPECT_FALSE(ref.isValid());
  ref.getObject(held.slot());
  EXPECT_EQ(held.get(), nullptr);
  EXPECT_EQ(ref.getAim(), nullptr);
  const com_Ref<com_ByteArray> bytes = bytesOf([&ref](mid_DataOutputStream* out) { ref.saveState(out); });
  ASSERT_EQ(bytes->length(), 8);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(bytes->data()[i], 0xFF) << i;
  // A copy shares the check.
  ap_GameObjectAimRef copy = ref;
  EXPECT_FALSE(copy.isValid());
  ref.reset();
  EXPECT_EQ(ref.getId(), -1);
  EXPECT_EQ(ref.getAimIndex(), -1);
}

TEST_F(AimTest, ASavedReferenceRestoresToTheSameObjectAndAimOrToNothing) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  frame(100);
  ap_GameObjectAimRef live, empty, gone;
  live.set(object, aims(object)->getAim(2));
  const com_Ref<com_ByteArray> refs = bytesOf([&](mid_DataOutputStream* out) {
    live.saveState(out);
    empty.saveState(out);
    // An object id that no loaded object has.
    out->writeInt(object->getId() + 100);
    out->writeInt(2);
  });
  const int32_t id = object->getId();
  const com_Ref<com_ByteArray> record = save();

  // The population loads into fresh objects that take the saved ids.
  object->requestDestroy();
  frame(100);
  ASSERT_TRUE(load(record.get()));
  com_Ref<ap_GameObject> loaded;
  game->findObject(loaded.slot(), level->getObject(0));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getId(), id);
  ap_GameObjectAimRef back, none, lost;
  ASSERT_TRUE(readFrom(refs.get(), [&](mid_DataInputStream* in) {
    back.loadState(in);
    none.loadState(in);
    lost.loadState(in);
  }));
  EXPECT_TRUE(back.restorePointers());
  com_Ref<ap_GameObject> held;
  back.getObject(held.slot());
  EXPECT_EQ(held.get(), loaded.get());
  EXPECT_EQ(nameOf(back.getAim()), "head");
  EXPECT_EQ(back.getAim(), aims(loaded.get())->getAim(2));
  EXPECT_TRUE(none.restorePointers());
  EXPECT_FALSE(none.isValid());
  EXPECT_FALSE(lost.restorePointers());
  lost.getObject(held.slot());
  EXPECT_EQ(held.get(), nullptr);
  EXPECT_EQ(lost.getAim(), nullptr);
}

TEST_F(AimTest, ASavedIdBelowMinusOneFailsTheStream) {
  const com_Ref<com_ByteArray> bytes = bytesOf([](mid_DataOutputStream* out) {
    out->writeInt(-2);
    out->writeInt(0);
  });
  ap_GameObjectAimRef ref;
  EXPECT_FALSE(readFrom(bytes.get(), [&ref](mid_DataInputStream* in) { ref.loadState(in); }));
}

}  // namespace
