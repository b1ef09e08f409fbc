#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "LevelWriter.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsGame.h"
#include "ap_UtilsM3G.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

struct HashCase {
  const char16_t* text;
  int32_t expected;
};

class HashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(HashTest, NamesHashAsScenesStoreThem) {
  const HashCase& c = GetParam();
  EXPECT_EQ(ap_UtilsAlg::hash(c.text), c.expected);
  const std::u16string text(c.text);
  EXPECT_EQ(ap_UtilsAlg::hashChars(text.data(), static_cast<int32_t>(text.size())), c.expected);
  EXPECT_EQ(ap_UtilsAlg::hashString(makeString(c.text).get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HashTest,
                         ::testing::Values(HashCase{u"", 0}, HashCase{u"a", 1013904320}, HashCase{u"arrow", 756143474},
                                           // One unit: c + 1013904223, no bit cleared.
                                           HashCase{u"\xFFFF", 1013969758}));

TEST(Hash, TheFirstCharacterIsMultipliedLeastAndNullCountsAsEmpty) {
  EXPECT_NE(ap_UtilsAlg::hash(u"ab"), ap_UtilsAlg::hash(u"ba"));
  // "ab": b enters first, then a is added last without a multiplication.
  const uint32_t b = 98u + 1013904223u;
  const uint32_t h = b * 1664525u + 97u + 1013904223u;
  const int32_t s = static_cast<int32_t>(h);
  const uint32_t magnitude = s < 0 ? 0u - h : h;
  EXPECT_EQ(ap_UtilsAlg::hash(u"ab"), static_cast<int32_t>(magnitude & 0x3FFFFFFFu));
  EXPECT_EQ(ap_UtilsAlg::hash(nullptr), 0);
  EXPECT_EQ(ap_UtilsAlg::hashChars(u"abc", 0), 0);
  EXPECT_EQ(ap_UtilsAlg::hashString(nullptr), 0);
}

struct TimeCase {
  int32_t ms;
  const char16_t* text;
};

class AppendTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(AppendTimeTest, MinutesAndSecondsWithLeadingZeros) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"t="));
  ap_UtilsAlg::appendTime(buffer.get(), GetParam().ms);
  com_Ref<mid_String> text;
  buffer->toString(text.slot());
  EXPECT_EQ(toU16(text.get()), std::u16string(u"t=") + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, AppendTimeTest,
                         ::testing::Values(TimeCase{0, u"00:00"}, TimeCase{61500, u"01:01"},
                                           TimeCase{3599000, u"59:59"}, TimeCase{6000000, u"100:00"},
                                           TimeCase{9999, u"00:09"}));

TEST(Replace, TheFirstOccurrenceOnlyOrTheSameString) {
  com_Ref<mid_String> text = makeString(u"Time: %mis_time% / %mis_time%");
  com_Ref<mid_String> out;
  ap_UtilsAlg::replaceTime(out.slot(), text.get(), makeString(u"%mis_time%").get(), 61500);
  EXPECT_EQ(toU16(out.get()), u"Time: 01:01 / %mis_time%");
  ap_UtilsAlg::replace(out.slot(), text.get(), makeString(u"%none%").get(), makeString(u"x").get());
  EXPECT_EQ(out.get(), text.get()) << "the very string when the pattern is absent";
}

struct Keyed : mid_Object {
  explicit Keyed(int32_t k, int32_t t) : key(k), tag(t) {}
  int32_t key;
  int32_t tag;
};

int32_t byKey(void*, mid_Object* a, mid_Object* b) {
  return static_cast<Keyed*>(a)->key > static_cast<Keyed*>(b)->key ? 1 : -1;
}

class SortTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ap_UtilsAlg::createInstance();
  }
  void TearDown() override {
    for (Keyed* k : items) com_release(k);
    ap_UtilsAlg::releaseInstance();
    FrameworkTest::TearDown();
  }
  void make(const std::vector<int32_t>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      items.push_back(new Keyed(keys[i], static_cast<int32_t>(i)));
      com_addRef(items.back());
    }
  }
  void sortAndCheck() {
    std::vector<std::pair<int32_t, int32_t>> before;
    for (Keyed* k : items) before.emplace_back(k->key, k->tag);
    ap_UtilsAlg::sort(reinterpret_cast<mid_Object**>(items.data()), static_cast<int32_t>(items.size()), nullptr,
                      &byKey);
    std::vector<std::pair<int32_t, int32_t>> after;
    for (Keyed* k : items) after.emplace_back(k->key, k->tag);
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_LE(after[i - 1].first, after[i].first) << i;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << "the same elements";
  }
  std::vector<Keyed*> items;
};

TEST_F(SortTest, ShuffledOrderedAndEqualKeysEndAscending) {
  make({5, 3, 9, 1, 1, 7, 0, 12, -4, 3});
  sortAndCheck();
  for (Keyed* k : items) com_release(k);
  items.clear();
  std::vector<int32_t> ordered;
  for (int32_t i = 0; i < 2000; ++i) ordered.push_back(i);
  make(ordered);
  sortAndCheck();
  EXPECT_LE(ap_UtilsAlg::getInstance()->stackCapacity(), 75) << "ordered input keeps the stack small";
}

TEST_F(SortTest, AllEqualKeysKeepEveryElement) {
  make(std::vector<int32_t>(500, 4));
  sortAndCheck();
}

TEST(Sort, NothingHappensWithoutTheInstanceOrElements) {
  Keyed a(2, 0), b(1, 1);
  mid_Object* items[] = {&a, &b};
  ap_UtilsAlg::sort(items, 2, nullptr, &byKey);
  EXPECT_EQ(items[0], &a) << "no instance, no stack";
  ap_UtilsAlg::createInstance();
  ap_UtilsAlg::sort(items, 0, nullptr, &byKey);
  ap_UtilsAlg::sort(nullptr, 2, nullptr, &byKey);
  EXPECT_EQ(items[0], &a);
  ap_UtilsAlg::sort(items, 2, nullptr, &byKey);
  EXPECT_EQ(items[0], &b);
  ap_UtilsAlg::releaseInstance();
}

struct AngleCase {
  float a, b, expected;
};

class AngleDiffTest : public ::testing::TestWithParam<AngleCase> {};

TEST_P(AngleDiffTest, DifferencesFoldIntoHalfTurns) {
  EXPECT_FLOAT_EQ(ap_UtilsM3G::angleDiff(GetParam().a, GetParam().b), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AngleDiffTest,
                         ::testing::Values(AngleCase{190, 0, -170}, AngleCase{-190, 0, 170}, AngleCase{540, 0, 180},
                                           AngleCase{180, 0, 180}, AngleCase{-180, 0, -180}, AngleCase{10, 30, -20},
                                           AngleCase{3600010, 0, 10}, AngleCase{0, 725, -5}));

TEST(Transforms, RotationAndTranslationPartsCopyAndClear) {
  m3g_Transform source;
  float values[16];
  for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i + 1);
  source.set(values);
  m3g_Transform target;
  ap_UtilsM3G::copyRotation(&source, &target);
  ap_UtilsM3G::copyTranslation(&source, &target);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(target.m[i], values[i]) << i;
  EXPECT_EQ(target.m[15], 1.0f) << "the last row is not copied";
  EXPECT_FALSE(target.isKnownIdentity());
  ap_UtilsM3G::clearRotation(&source);
  const float expected[16] = {1, 0, 0, 4, 0, 1, 0, 8, 0, 0, 1, 12, 13, 14, 15, 16};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(source.m[i], expected[i]) << i;
}

TEST(Segments, DistancesTakeTheNearestPointOfTheSegment) {
  const float start[4] = {0, 0, 0, 0};
  const float direction[4] = {1, 0, 0, 0};
  const float before[4] = {-3, 4, 9, 0};
  const float inside[4] = {5, 2, 1, 0};
  const float after[4] = {13, 0, 0, 0};
  EXPECT_FLOAT_EQ(ap_UtilsM3G::segmentDistanceSq2D(start, direction, 10, before), 25);
  EXPECT_FLOAT_EQ(ap_UtilsM3G::segmentDistanceSq2D(start, direction, 10, inside), 4);
  EXPECT_FLOAT_EQ(ap_UtilsM3G::segmentDistanceSq2D(start, direction, 10, after), 9);
  EXPECT_FLOAT_EQ(ap_UtilsM3G::segmentDistance3D(start, direction, 10, inside), std::sqrt(5.0f));
  const float end[4] = {0, 10, 0, 0};
  EXPECT_FLOAT_EQ(ap_UtilsM3G::pointSegmentDistanceSq2D(start, end, inside), 25);
  // A segment shorter than 1e-4 is the start point alone.
  const float tiny[4] = {0, 0.00001f, 0, 0};
  EXPECT_FLOAT_EQ(ap_UtilsM3G::pointSegmentDistanceSq2D(start, tiny, inside), 29);
}

class FindNodeTest : public FrameworkTest {};

TEST_F(FindNodeTest, NodesAreFoundByTheHashOfTheirName) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Group> inner(new m3g_Group());
  com_Ref<m3g_Group> named(new m3g_Group());
  named->userId = ap_UtilsAlg::hash(u"arrow");
  inner->addChild(named.get());
  root->addChild(inner.get());
  com_Ref<m3g_Node> found;
  ap_UtilsM3G::findNode(found.slot(), root.get(), makeString(u"arrow").get());
  EXPECT_EQ(found.get(), named.get());
  ap_UtilsM3G::findNode(found.slot(), root.get(), makeString(u"bow").get());
  EXPECT_FALSE(found);
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(ap_UtilsM3G::countUserId(root.get(), named->userId), 1);
  EXPECT_EQ(ap_UtilsM3G::getChildCount(root.get()), 1);
  com_Ref<m3g_Node> child;
  ap_UtilsM3G::getChild(child.slot(), root.get(), 0);
  EXPECT_EQ(child.get(), inner.get());
  ap_UtilsM3G::getChild(child.slot(), root.get(), 1);
  EXPECT_FALSE(child);
  EXPECT_TRUE(ap_UtilsM3G::isGroup(root.get()));
  EXPECT_FALSE(ap_UtilsM3G::isMesh(root.get()));
  EXPECT_FALSE(ap_UtilsM3G::isGroup(nullptr));
}

struct Level {
  explicit Level(const std::string& text) {
    std::string error;
    EXPECT_TRUE(levelwriter::writeLevel(text, &image, &error)) << error;
    data = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
    EXPECT_TRUE(data->check()) << ap_LevelData::lastError();
  }
  ~Level() { ap_LevelData::free(data); }
  levelwriter::LevelImage image;
  ap_LevelData* data;
};

TEST(FindRoute, NamesMatchIgnoringAsciiCaseOnly) {
  Level level(R"(level script=@s objects=@o
script @s
objecttype @t
object @o type=@t routes1=@a,@b,@c name="crow"
route @a type=NORMAL name="Walk"
route @b type=NORMAL name="FlyAway"
route @c type=NORMAL name="Ärger"
)");
  const ap_LevelObjectData crow = level.data->getObject(0);
  EXPECT_TRUE(ap_UtilsGame::findRoute(crow, 1, u"flyaway") == crow.getRoute(1, 1));
  EXPECT_TRUE(ap_UtilsGame::findRoute(crow, 1, makeString(u"WALK").get()) == crow.getRoute(1, 0));
  EXPECT_TRUE(ap_UtilsGame::findRoute(crow, 1, u"\u00C4rger") == crow.getRoute(1, 2)) << "exact spelling";
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, u"\u00E4rger")) << "only A to Z fold";
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, u"walks"));
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, u"wal"));
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 0, u"walk")) << "another route type";
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, static_cast<const char16_t*>(nullptr)));
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, static_cast<const mid_String*>(nullptr)));
  const char16_t* stored = crow.getRoute(1, 0).getName();
  EXPECT_TRUE(ap_UtilsGame::findRoute(crow, 1, stored) == crow.getRoute(1, 0)) << "the very text";
}

TEST(Permille, FramesAndMillisecondsAtAFrameRate) {
  EXPECT_EQ(ap_UtilsGame::toPermille(30, 45), 1500) << "frame 45 at 30 fps is 1500 ms";
  EXPECT_EQ(ap_UtilsGame::fromPermille(30, 1500), 45);
  EXPECT_EQ(ap_UtilsGame::toPermille(3, 1), 333);
  EXPECT_EQ(ap_UtilsGame::fromPermille(25, 999), 24);
  EXPECT_EQ(ap_UtilsGame::toPermille(0, 10), 0);
  EXPECT_EQ(ap_UtilsGame::toPermille(-1, INT32_MIN / 1000 - 1),
            static_cast<int32_t>(0u - static_cast<uint32_t>(INT32_MIN / 1000 - 1) * 1000u));
}

TEST(YawRotation, KeepsTheTurnAboutTheVerticalAxisOnly) {
  m3g_Transform turned;
  turned.postTranslate(5.0f, 6.0f, 7.0f);
  turned.postRotate(30.0f, 0.0f, 1.0f, 0.0f);
  turned.postRotate(20.0f, 1.0f, 0.0f, 0.0f);
  m3g_Transform yaw;
  ap_UtilsGame::getYawRotation(&turned, &yaw);
  m3g_Transform expected;
  expected.postRotate(30.0f, 0.0f, 1.0f, 0.0f);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(yaw.m[i], expected.m[i], 1e-5f) << i;
  // A Z axis pointing straight up has no horizontal part: identity.
  const float upValues[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  m3g_Transform up;
  up.set(upValues);
  ap_UtilsGame::getYawRotation(&up, &yaw);
  EXPECT_TRUE(yaw.isIdentity());
}

}  // namespace
