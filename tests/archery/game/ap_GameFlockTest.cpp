/*
 * Tests a flock of creatures that fly between named points: how members are shared among paths,
 * how they fly, rest and land, what happens with unusable level data, and how a flock is saved and
 * loaded. A test writes a level as text, `make` hands it to FlockGame, and the flock's constructor
 * asks that game for its level, scenes and points. Tests then step the flock with update and read
 * its members. The random generator is shared with the fixture and seeded, so runs repeat. The
 * flock has to go before the game and the levels it was built on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "LogCapture.h"
#include "SceneBuilder.h"
#include "WrittenLevel.h"
#include "ap_GameFlock.h"
#include "ap_GameObject.h"
#include "ap_IGame.h"
#include "ap_LevelData.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/MeshFixtures.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace {

// Narrows each character to one byte, which is enough for the plain file names used here. Null
// gives an empty string, so an absent texture shows as nothing between two bars in the load list.
std::string narrow(const mid_String* s) {
  std::string out;
  if (s != nullptr)
    for (int32_t i = 0; i < s->length(); ++i) out += static_cast<char>(s->chars()[i]);
  return out;
}

// What a flock asks of its game: the level, the creatures' scenes (an "aim"
// group raised by 0.5 and a two-unit "bbox" mesh under a group), the
// placeholders' places, and the view test, all answered by the test.
class FlockGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<FlockGame, mid_Object, ap_IGame>("FlockGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }

  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1,
               const mid_String* texture2) override {
    // Noted before the missing check, so a load that fails is listed as well.
    loaded.push_back(narrow(file) + "|" + narrow(texture1) + "|" + narrow(texture2));
    // Leaves the output untouched, which is how the game tells the flock that a scene does not
    // exist.
    if (missing.count(narrow(file)) != 0) return;
    com_Ref<m3g_Group> scene(new m3g_Group());
    com_Ref<m3g_Group> aim = namedGroup("aim");
    aim->setTranslation(0.0f, 0.0f, 0.5f);
    com_Ref<m3g_Group> holder(new m3g_Group());
    // The three corners run from -10 to 10 on each axis, so one triangle is enough to give the
    // mesh its full box.
    auto vb = mesh_fixtures::bufferOf({-10, -10, -10, 10, 10, 10, -10, 10, 0});
    auto box =
        mesh_fixtures::meshOf(vb.get(), mesh_fixtures::strip({0, 1, 2}).get(), mesh_fixtures::appearance().get());
    box->userId = nodeId("bbox");
    holder->addChild(box.get());
    adopt(scene.get(), {aim.get(), holder.get()});
    com_store(out, static_cast<m3g_Node*>(scene.get()));
  }
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  const ap_LevelData* getLevelData() override { return level; }
  void getPlaceholder(ap_GamePlaceholder** out, const char16_t* name) override {
    std::string key;
    for (const char16_t* p = name; *p != 0; ++p) key += static_cast<char>(*p);
    auto it = places.find(key);
    // An unknown name leaves the output empty; the "a-z" case counts on that, since no place is
    // called z.
    if (it == places.end()) return;
    com_Ref<ap_GamePlaceholder> placeholder(new ap_GamePlaceholder());
    placeholder->transform.setIdentity();
    placeholder->transform.postTranslate(it->second[0], it->second[1], it->second[2]);
    com_store(out, placeholder.get());
  }
  void getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t /*time*/, m3g_Transform* out) override {
    *out = placeholder->transform;
  }
  bool isOutsideView(const float* extent) override {
    // Notes the tested box before answering. As the view test reads it, the first value is the
    // left edge and the third the width.
    views.push_back({extent[0], extent[1], extent[2], extent[3]});
    return outside;
  }

  const ap_LevelData* level = nullptr;
  // Point b lies 10 from a along x, and c 8 along y, which gives easy path lengths. Point d is
  // 0.001 from a, near enough for the flock to refuse the path.
  std::map<std::string, std::vector<float>> places = {
      {"a", {0.0f, 0.0f, 0.0f}}, {"b", {10.0f, 0.0f, 0.0f}}, {"c", {0.0f, 8.0f, 0.0f}}, {"d", {0.001f, 0.0f, 0.0f}}};
  std::set<std::string> missing;
  std::vector<std::string> loaded;
  std::vector<std::vector<float>> views;
  bool outside = false;
};

// A level whose flock is of that type (a code or a number), with that many
// members on the paths given as "start-end" pairs.
std::string flockLevel(const std::string& type, int32_t members, const std::vector<std::string>& paths) {
  // Two paths "a-b" and "a-c" give paths=@p0,@p1 on the flock line, followed by two flockpath
  // records with those ids. With no paths the list after "paths=" stays empty.
  std::string text =
      "level @root scene=\"/t.m3g\" pool=1 bullet_pool=1 script=@script flock=@flock\n"
      "script @script\n"
      "flock @flock type=" +
      type + " members=" + std::to_string(members) + " paths=";
  std::string records;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    text += (i ? ",@p" : "@p") + std::to_string(i);
    // Takes characters 0 and 2 of each pair, so point names have to be a single letter.
    records += "flockpath @p" + std::to_string(i) + " start=\"" + paths[i].substr(0, 1) + "\" end=\"" +
               paths[i].substr(2, 1) + "\"\n";
  }
  return text + "\n" + records;
}

// Holds the fake game, the generator, the flock under test and the levels written for it, and
// captures the log.
class FlockTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    log.reset(new LogCapture());
    game = new FlockGame();
    com_Ref<mid_Object> hold(game);
    // `game` is a plain pointer for easy access; this reference is what keeps the object alive
    // until TearDown.
    holder = hold;
    random = com_Ref<mid_Random>(new mid_Random(7));
  }
  void TearDown() override {
    // The flock goes first, then the game, and the levels are freed last, since both of the others
    // may still refer to them.
    flock = com_Ref<ap_GameFlock>();
    holder = com_Ref<mid_Object>();
    for (ap_LevelData* l : levels) ap_LevelData::free(l);
    levels.clear();
    log.reset();
    FrameworkTest::TearDown();
  }
  // `checked` false keeps a level the loader's check would refuse (the
  // flock must cope with what the check lets through and more).
  const ap_LevelData* write(const std::string& text, bool checked = true) {
    // Levels that were written are remembered and freed in TearDown. That lets a test hold several
    // at once, as the save test does with two flocks.
    ap_LevelData* level = writeTestLevel(text, checked);
    if (level != nullptr) levels.push_back(level);
    return level;
  }
  com_Ref<ap_GameFlock> make(const std::string& text, mid_Random* generator = nullptr, bool checked = true) {
    // The game has to know the level before the flock is made, because the constructor asks for it
    // there. Without a generator of its own, a flock takes the fixture's.
    game->level = write(text, checked);
    return com_Ref<ap_GameFlock>(new ap_GameFlock(game, generator != nullptr ? generator : random.get()));
  }
  // Gives the saved state as plain bytes, which tests compare, measure or change.
  static std::vector<uint8_t> save(ap_GameFlock* f) {
    com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
    com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
    f->saveState(out.get());
    com_Ref<com_ByteArray> array;
    bytes->toByteArray(array.slot());
    return std::vector<uint8_t>(array->data(), array->data() + array->length());
  }
  // Returns false if the stream ended in error; the flock may have changed all the same.
  static bool load(ap_GameFlock* f, const std::vector<uint8_t>& saved) {
    com_Ref<com_ByteArray> array(com_ByteArray::create(saved.data(), static_cast<int32_t>(saved.size())));
    com_Ref<mid_ByteArrayInputStream> bytes(new mid_ByteArrayInputStream(array.get()));
    com_Ref<mid_DataInputStream> in(new mid_DataInputStream(bytes.get()));
    f->loadState(in.get());
    return !in->hasError();
  }

  FlockGame* game = nullptr;
  com_Ref<mid_Object> holder;
  com_Ref<mid_Random> random;
  com_Ref<ap_GameFlock> flock;
  std::vector<ap_LevelData*> levels;
  std::unique_ptr<LogCapture> log;
};

// How far along its path a member is, 0 at the start.
float fractionAlong(const ap_GameFlock& f, const ap_GameFlock::Member& m) {
  // Projects the member's position onto the path in x and y and divides by the length squared. On
  // a to b, of length 10, a member at x = 2.5 gives 2.5 * 10 / 100 = 0.25.
  const ap_GameFlock::Path& p = f.getPath(m.path);
  float along = 0.0f;
  for (int32_t c = 0; c < 2; ++c) along += (m.position[c] - p.start[c]) * (p.end[c] - p.start[c]);
  return along / (p.length * p.length);
}

TEST_F(FlockTest, FiveMembersOnTwoPathsSplitThreeAndTwoAlternatingAndSpreadAlongThem) {
  // Several seeds, so that the split is shown to hold whatever the random part of the start
  // positions turns out to be.
  for (int64_t seed : {1, 2, 3, 4, 5, 6}) {
    random->setSeed(seed);
    flock = make(flockLevel("BUTTERFLIES", 5, {"a-b", "a-c"}));
    ASSERT_TRUE(flock->getData()) << seed;
    ASSERT_EQ(flock->getMemberCount(), 5);
    EXPECT_EQ(flock->getModelCount(), 3);
    int32_t onPath[2] = {0, 0};
    for (int32_t i = 0; i < 5; ++i) {
      const ap_GameFlock::Member& m = flock->getMember(i);
      // Members alternate between the paths: 0, 2 and 4 are on the first, 1 and 3 on the second.
      ASSERT_EQ(m.path, i % 2);
      // The member's number among those on its own path, starting at 0; `k` below is how many
      // share that path.
      const int32_t j = onPath[m.path]++;
      const float k = m.path == 0 ? 3.0f : 2.0f;
      // The members of a path start alternately forward and backward.
      EXPECT_EQ(m.forward, j % 2 == 0) << seed << " member " << i;
      EXPECT_EQ(m.model, i % 3);
      const float f = fractionAlong(*flock, m);
      if (m.restTime > 0) {
        // Resting at the path end its share lies nearer to.
        EXPECT_TRUE(f == 0.0f || f == 1.0f) << f;
      } else {
        // A path is cut into k equal shares and a member starts within the first 0.8 of its own.
        // For the second of three that is from 1/3 to 1/3 + 0.8/3 = 0.6, so neighbours keep a gap.
        EXPECT_GE(f, j / k - 1e-5f) << seed << " member " << i;
        EXPECT_LE(f, j / k + 0.8f / k + 1e-5f) << seed << " member " << i;
      }
    }
    EXPECT_EQ(onPath[0], 3);
    EXPECT_EQ(onPath[1], 2);
  }
}

TEST_F(FlockTest, FliesNeverRestAndChooseTheirNextPathOnArrival) {
  flock = make(flockLevel("FLIES", 4, {"a-b", "b-c", "c-a"}));
  ASSERT_TRUE(flock->getData());
  EXPECT_EQ(game->loaded, (std::vector<std::string>{"/fl1.m3g||/fl1.ctx"}));
  std::vector<int32_t> paths;
  for (int32_t i = 0; i < 4; ++i) paths.push_back(flock->getMember(i).path);
  int32_t pathChanges = 0;
  // 6000 frames of 20 are two minutes of flight, long enough for many arrivals.
  for (int32_t frame = 0; frame < 6000; ++frame) {
    flock->update(20);
    for (int32_t i = 0; i < 4; ++i) {
      const ap_GameFlock::Member& m = flock->getMember(i);
      ASSERT_EQ(m.restTime, 0) << "frame " << frame;
      ASSERT_FALSE(m.landing);
      // Compared with the path of the frame before. More than four changes among four members
      // means that at least one of them changed more than once.
      if (m.path != paths[i]) ++pathChanges;
      paths[i] = m.path;
      // The animation time has to wrap and stay within 0 to 7999.
      ASSERT_GE(m.animTime, 0);
      ASSERT_LT(m.animTime, 8000);
    }
  }
  EXPECT_GT(pathChanges, 4);
  // Flies have no resting cycle: nothing was logged about one.
  EXPECT_EQ(LogCapture::lines(), std::vector<std::string>{});
}

TEST_F(FlockTest, ButterfliesRestAtThePointsAndGoOnAfterwards) {
  flock = make(flockLevel("BUTTERFLIES", 6, {"a-b", "b-c"}));
  ASSERT_TRUE(flock->getData());
  int32_t restingFrames = 0, restsEnded = 0;
  std::vector<int32_t> wasResting(6, 0);
  for (int32_t frame = 0; frame < 3000; ++frame) {
    flock->update(20);
    for (int32_t i = 0; i < 6; ++i) {
      const ap_GameFlock::Member& m = flock->getMember(i);
      if (m.restTime > 0) {
        ++restingFrames;
        EXPECT_LE(m.restTime, 3000);
        // A resting member must stand still in each component, not just be slow.
        for (float v : m.velocity) EXPECT_EQ(v, 0.0f);
      } else if (wasResting[i] != 0) {
        ++restsEnded;
      }
      wasResting[i] = m.restTime > 0;
    }
  }
  EXPECT_GT(restingFrames, 0);
  EXPECT_GT(restsEnded, 0);
}

TEST_F(FlockTest, AGhostThatLandsTurnsToYawZeroAndStopsInFrontOfThePoint) {
  flock = make(flockLevel("GHOSTS", 1, {"a-b"}));
  ASSERT_TRUE(flock->getData());
  // Direct access to the member lets the test set up a landing by hand instead of waiting for
  // chance to bring one.
  ap_GameFlock::Member& m = flock->memberForTest(0);
  // On its way to b's end, landing there, turned away.
  m.restTime = 0;
  m.forward = true;
  // Three units short of b, which lies at x = 10; the leg is made to begin here too, so the flight
  // starts with a consistent state.
  m.position[0] = 7.0f;
  m.position[1] = m.position[2] = 0.0f;
  for (int32_t c = 0; c < 4; ++c) m.legStart[c] = m.position[c];
  for (float& v : m.velocity) v = 0.0f;
  m.velocity[0] = 1.0f;
  m.flying = true;
  m.landing = true;
  m.height = 0.0f;
  m.pathPosition = 10.0f;
  // Turned far away from 0 and content to stay there, so the turn seen later can come only from
  // the landing.
  m.yaw = m.targetYaw = 120.0f;
  m.yawSpeed = 0.0f;
  int32_t frames = 0;
  float previousSpeed = 1.0f;
  // At most 2000 frames; a ghost that never lands leaves the loop with restTime 0 and fails the
  // assertion below.
  while (flock->getMember(0).restTime == 0 && frames < 2000) {
    flock->update(20);
    ++frames;
    const ap_GameFlock::Member& now = flock->getMember(0);
    // The frame of arrival is left out, as the checks below are about a member still in flight.
    if (now.restTime > 0) break;
    EXPECT_EQ(now.targetYaw, 0.0f);
    // Slower the nearer it comes, after its first second.
    const float speed = std::sqrt(now.velocity[0] * now.velocity[0] + now.velocity[1] * now.velocity[1]);
    // Fifty frames of 20 make up that first second. The small margin lets rounding pass.
    if (frames > 50) {
      EXPECT_LE(speed, previousSpeed + 1e-4f) << frames;
    }
    previousSpeed = speed;
  }
  const ap_GameFlock::Member& rested = flock->getMember(0);
  ASSERT_GT(rested.restTime, 0) << "never arrived";
  EXPECT_GE(rested.restTime, 2000);
  // A ghost's rest lasts from 2000 up to, but not including, 5000.
  EXPECT_LT(rested.restTime, 5000);
  EXPECT_NEAR(rested.position[0], 10.0f, 0.1f);
  // Another 4000 gives the turn time to settle at 0, within one degree.
  for (int32_t i = 0; i < 200; ++i) flock->update(20);
  EXPECT_NEAR(flock->getMember(0).yaw, 0.0f, 1.0f);
}

struct BrokenFlock {
  const char* name;
  std::string level;
  const char* missingScene;
  const char* logged;  // null: nothing to compare
};

class BrokenFlockTest : public FlockTest, public ::testing::WithParamInterface<BrokenFlock> {};

TEST_P(BrokenFlockTest, LeavesTheLevelWithoutAFlock) {
  // Has to come before the flock is made, as the scenes are loaded during its construction.
  if (GetParam().missingScene != nullptr) game->missing.insert(GetParam().missingScene);
  // The loader's check refuses flock types past 2; the flock is given such a
  // level all the same.
  flock = make(GetParam().level, nullptr, false);
  // A broken flock ends up with no data and no members, and the calls below must cope with that,
  // even render with a null graphics.
  EXPECT_FALSE(flock->getData());
  EXPECT_EQ(flock->getMemberCount(), 0);
  if (GetParam().logged != nullptr) {
    EXPECT_EQ(LogCapture::lines(), std::vector<std::string>{GetParam().logged});
  }
  // It does nothing and saves nothing.
  flock->update(20);
  flock->render(nullptr);
  EXPECT_TRUE(save(flock.get()).empty());
}

// One bad path is enough to lose the whole flock: in PointsTooClose "a-b" is fine, but "a-d" spans
// just 0.001. MissingPlaceholder names a point that FlockGame does not have, and the last case has
// nothing to fly on.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenFlockTest,
    ::testing::Values(BrokenFlock{"TypeThree", flockLevel("3", 4, {"a-b"}), nullptr,
                                  "ap_GameFlock::init(): unknown type = 3"},
                      BrokenFlock{"PointsTooClose", flockLevel("FLIES", 4, {"a-b", "a-d"}), nullptr,
                                  "ap_GameFlock::init(): a -> d are too close"},
                      BrokenFlock{"MissingPlaceholder", flockLevel("FLIES", 4, {"a-z"}), nullptr, nullptr},
                      BrokenFlock{"MissingScene", flockLevel("GHOSTS", 4, {"a-b"}), "/gh2.m3g", nullptr},
                      BrokenFlock{"NoPaths", flockLevel("FLIES", 4, {}), nullptr, nullptr}),
    [](const ::testing::TestParamInfo<BrokenFlock>& info) { return info.param.name; });

TEST_F(FlockTest, ALevelWithoutFlockDataHasNone) {
  game->level = write("level @root scene=\"/t.m3g\" pool=1 bullet_pool=1 script=@script\nscript @script\n");
  flock = com_Ref<ap_GameFlock>(new ap_GameFlock(game, random.get()));
  EXPECT_FALSE(flock->getData());
  // Without flock data in the level, not a single scene may be asked for.
  EXPECT_TRUE(game->loaded.empty());
}

TEST_F(FlockTest, ASavedFlockLoadsBackAndGoesOnAlike) {
  const std::string level = flockLevel("BUTTERFLIES", 5, {"a-b", "b-c", "c-a"});
  flock = make(level);
  // 137 steps of 33 come to 4521, which leaves the members somewhere in the middle of their
  // movements and not at their start values.
  for (int32_t i = 0; i < 137; ++i) flock->update(33);
  const std::vector<uint8_t> saved = save(flock.get());
  // Per member: 5 ints, 3 booleans, 12 + 5 floats.
  EXPECT_EQ(saved.size(), 5u * (5 * 4 + 3 + 17 * 4));
  // A different seed gives the second flock another start, so a field that loading left out would
  // likely show in the comparison.
  com_Ref<mid_Random> other(new mid_Random(99));
  com_Ref<ap_GameFlock> loaded = make(level, other.get());
  ASSERT_TRUE(load(loaded.get(), saved));
  EXPECT_EQ(save(loaded.get()), saved);
  // Saved bytes do not include the generators, so both are set to the same seed; from here on
  // equal states must stay equal.
  random->setSeed(5);
  other->setSeed(5);
  for (int32_t i = 0; i < 300; ++i) {
    flock->update(20);
    loaded->update(20);
  }
  EXPECT_EQ(save(loaded.get()), save(flock.get()));
}

TEST_F(FlockTest, ALoadedValueOutsideItsRangeIsClampedAndFailsTheStream) {
  const std::string level = flockLevel("FLIES", 1, {"a-b"});
  flock = make(level);
  std::vector<uint8_t> saved = save(flock.get());
  // The position's x (at 17) NaN: the clamping reader lets NaN through.
  saved[17] = 0x7F;
  saved[18] = 0xC0;
  saved[19] = 0;
  saved[20] = 0;
  com_Ref<ap_GameFlock> loaded = make(level);
  EXPECT_FALSE(load(loaded.get(), saved));
  EXPECT_EQ(loaded->getMember(0).position[0], -100000.0f);
  // A model index past the models.
  saved = save(flock.get());
  // Byte 3 is the low byte of the first saved integer, the model index. Flies have one model, so 1
  // is past the end and comes back as 0, again with the stream failed.
  saved[3] = 1;
  EXPECT_FALSE(load(loaded.get(), saved));
  EXPECT_EQ(loaded->getMember(0).model, 0);
}

TEST_F(FlockTest, MembersOutsideTheViewAreNeitherAnimatedNorDrawn) {
  flock = make(flockLevel("FLIES", 2, {"a-b"}));
  // The game now answers that each box it is asked about lies outside the view.
  game->outside = true;
  m3g_Graphics3D* graphics = m3g_Graphics3D::getInstance(true);
  // The counter is static and may hold draws from earlier tests, so it starts from zero here.
  m3g_Graphics3D::drawCallCount = 0;
  flock->render(graphics);
  // Each member's box was tested where it is: two units wide at least.
  ASSERT_EQ(game->views.size(), 2u);
  for (int32_t i = 0; i < 2; ++i) {
    const ap_GameFlock::Member& m = flock->getMember(i);
    // The member's x has to lie between the left edge and left edge plus width, which shows that
    // the box was moved to the member and not tested at the origin.
    EXPECT_LE(game->views[i][0], m.position[0]);
    EXPECT_GE(game->views[i][0] + game->views[i][2], m.position[0]);
    EXPECT_GE(game->views[i][2], 2.0f - 1e-4f);
  }
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 0);
  // The fixture does not set up graphics, so the test closes the instance it opened.
  m3g_Graphics3D::shutdown();
}

}  // namespace
