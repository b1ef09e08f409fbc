#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AppTest.h"
#include "FrameworkTest.h"
#include "LevelWriter.h"
#include "ap_GameTooltips.h"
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

// The same text goes in as a terminated string, as characters with a count and as a mid_String.
// All three must agree, because a name hashed one way is compared with an id hashed another way.
TEST_P(HashTest, NamesHashAsScenesStoreThem) {
  const HashCase& c = GetParam();
  EXPECT_EQ(ap_UtilsAlg::hash(c.text), c.expected);
  const std::u16string text(c.text);
  EXPECT_EQ(ap_UtilsAlg::hashChars(text.data(), static_cast<int32_t>(text.size())), c.expected);
  EXPECT_EQ(ap_UtilsAlg::hashString(makeString(c.text).get()), c.expected);
}

// Empty text gives 0, not the additive constant. For one character the hash is just the sum: 97 +
// 1013904223 = 1013904320.
INSTANTIATE_TEST_SUITE_P(Table, HashTest,
                         ::testing::Values(HashCase{u"", 0}, HashCase{u"a", 1013904320}, HashCase{u"arrow", 756143474},
                                           // One unit: c + 1013904223, no bit cleared.
                                           HashCase{u"\xFFFF", 1013969758}));

TEST(Hash, TheFirstCharacterIsMultipliedLeastAndNullCountsAsEmpty) {
  EXPECT_NE(ap_UtilsAlg::hash(u"ab"), ap_UtilsAlg::hash(u"ba"));
  // "ab": b enters first, then a is added last without a multiplication.
  const uint32_t b = 98u + 1013904223u;
  // Unsigned arithmetic, because the product passes 32 bits and has to wrap. The text is taken
  // from its last character to its first, so b is multiplied once and a not at all.
  const uint32_t h = b * 1664525u + 97u + 1013904223u;
  const int32_t s = static_cast<int32_t>(h);
  // Takes the absolute value of the signed reading without leaving unsigned arithmetic, where
  // negating even the smallest int32_t is defined. The mask then keeps the low 30 bits, so a hash
  // lies between 0 and 2^30 - 1 and is never negative.
  const uint32_t magnitude = s < 0 ? 0u - h : h;
  EXPECT_EQ(ap_UtilsAlg::hash(u"ab"), static_cast<int32_t>(magnitude & 0x3FFFFFFFu));
  EXPECT_EQ(ap_UtilsAlg::hash(nullptr), 0);
  // A count of 0 gives the hash of empty text, whatever the pointer refers to.
  EXPECT_EQ(ap_UtilsAlg::hashChars(u"abc", 0), 0);
  EXPECT_EQ(ap_UtilsAlg::hashString(nullptr), 0);
}

struct TimeCase {
  int32_t ms;
  const char16_t* text;
};

class AppendTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(AppendTimeTest, MinutesAndSecondsWithLeadingZeros) {
  // The text already in the buffer has to survive, since appendTime adds to the end.
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(u"t="));
  ap_UtilsAlg::appendTime(buffer.get(), GetParam().ms);
  com_Ref<mid_String> text;
  buffer->toString(text.slot());
  EXPECT_EQ(toU16(text.get()), std::u16string(u"t=") + GetParam().text);
}

// Part seconds are cut off, not rounded: 61500 ms is 61 s and gives 01:01, and 9999 ms stays at
// 00:09. There is no hours field; 6000000 ms is 100 minutes, and the minutes simply grow to three
// digits.
INSTANTIATE_TEST_SUITE_P(Table, AppendTimeTest,
                         ::testing::Values(TimeCase{0, u"00:00"}, TimeCase{61500, u"01:01"},
                                           TimeCase{3599000, u"59:59"}, TimeCase{6000000, u"100:00"},
                                           TimeCase{9999, u"00:09"}));

TEST(Replace, TheFirstOccurrenceOnlyOrTheSameString) {
  com_Ref<mid_String> text = makeString(u"Time: %mis_time% / %mis_time%");
  com_Ref<mid_String> out;
  // The pattern occurs twice and only the first is replaced, so a text with two time fields needs
  // two calls.
  ap_UtilsAlg::replaceTime(out.slot(), text.get(), makeString(u"%mis_time%").get(), 61500);
  EXPECT_EQ(toU16(out.get()), u"Time: 01:01 / %mis_time%");
  ap_UtilsAlg::replace(out.slot(), text.get(), makeString(u"%none%").get(), makeString(u"x").get());
  // Compares pointers, not text: with no match the input object itself is handed back and no copy
  // is made.
  EXPECT_EQ(out.get(), text.get()) << "the very string when the pattern is absent";
}

// A sortable element. key decides the order; tag is the index at creation and tells elements with
// equal keys apart.
struct Keyed : mid_Object {
  explicit Keyed(int32_t k, int32_t t) : key(k), tag(t) {}
  int32_t key;
  int32_t tag;
};

// Never answers 0: two equal keys give -1 whichever comes first. A sort using it must therefore
// end and stay within the array even when the answers for equal keys contradict each other.
int32_t byKey(void*, mid_Object* a, mid_Object* b) {
  return static_cast<Keyed*>(a)->key > static_cast<Keyed*>(b)->key ? 1 : -1;
}

class SortTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // sort keeps its work stack in this instance and does nothing without it, so it has to exist
    // before any test body runs.
    ap_UtilsAlg::createInstance();
  }
  void TearDown() override {
    for (Keyed* k : items) com_release(k);
    ap_UtilsAlg::releaseInstance();
    FrameworkTest::TearDown();
  }
  // items holds raw pointers, so each element gets one reference by hand. Whoever empties items
  // must release them first; TearDown releases only what is still listed. Tags start at 0 again
  // with each call.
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
    // Both lists are put in the same order by key and then tag, so the comparison asks only
    // whether the same elements are present. The order among equal keys is left open, but an
    // element lost or doubled would show through its tag.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << "the same elements";
  }
  std::vector<Keyed*> items;
};

TEST_F(SortTest, ShuffledOrderedAndEqualKeysEndAscending) {
  make({5, 3, 9, 1, 1, 7, 0, 12, -4, 3});
  sortAndCheck();
  // The first ten elements are released here because clear() drops the pointers, and TearDown
  // would no longer see them.
  for (Keyed* k : items) com_release(k);
  items.clear();
  std::vector<int32_t> ordered;
  // Ordered input is the classic bad case for a quicksort with a poor pivot, where the pending
  // ranges can grow with the number of elements. For 2000 elements the stack must stay at 75
  // entries or fewer.
  for (int32_t i = 0; i < 2000; ++i) ordered.push_back(i);
  make(ordered);
  sortAndCheck();
  EXPECT_LE(ap_UtilsAlg::getInstance()->stackCapacity(), 75) << "ordered input keeps the stack small";
}

TEST_F(SortTest, AllEqualKeysKeepEveryElement) {
  // With 500 equal keys the comparison answers -1 for each pair, so the scans get no help from the
  // keys in finding where to stop.
  make(std::vector<int32_t>(500, 4));
  sortAndCheck();
}

// Answers each element's key as its animation time, counting the questions.
class KeyTimes : public mid_Object, public ap_ItemAnimTimes {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<KeyTimes, mid_Object, ap_ItemAnimTimes>("KeyTimes");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // The key doubles as the animation time, so the expected order can be read from the keys. The
  // counter proves that the times were asked of this object.
  int32_t getItemAnimTime(mid_Object* item) override {
    ++asked;
    return static_cast<Keyed*>(item)->key;
  }
  int32_t asked = 0;
};

TEST_F(SortTest, MenuItemsOrderByTheContainersAnimationTimes) {
  make({400, 0, 250, 250, -10, 1000, 3});
  com_Ref<KeyTimes> times(new KeyTimes());
  ap_UtilsAlg::sortByAnimTime(reinterpret_cast<mid_Object**>(items.data()), static_cast<int32_t>(items.size()),
                              times.get());
  std::vector<int32_t> keys;
  for (Keyed* k : items) keys.push_back(k->key);
  EXPECT_EQ(keys, (std::vector<int32_t>{-10, 0, 3, 250, 250, 400, 1000}));
  EXPECT_GT(times->asked, 0);
  // Without a container nothing moves.
  std::reverse(items.begin(), items.end());
  // The reversed list starts with 1000. Without a container there is nobody to ask for times, so
  // it must still start with 1000 afterwards.
  ap_UtilsAlg::sortByAnimTime(reinterpret_cast<mid_Object**>(items.data()), static_cast<int32_t>(items.size()),
                              nullptr);
  EXPECT_EQ(items.front()->key, 1000);
}

TEST_F(SortTest, ScorePopupsOrderByTheirDepth) {
  com_Vector<mid_Object*> popups;
  const std::vector<float> depths = {3.5f, -1.0f, 12.0f, 0.25f, 3.5f, -7.0f};
  for (float d : depths) {
    com_Ref<ap_GameTooltip> popup(new ap_GameTooltip(nullptr));
    popup->depth = d;
    // value is derived from depth, for example 0.25 gives 1 and 3.5 gives 14. If the sort moved
    // depths between popups instead of the popups themselves, the pairs would no longer match. The
    // depths are multiples of 0.25, so the product is exact.
    popup->value = static_cast<int32_t>(d * 4);
    ASSERT_TRUE(popups.append(popup.get()));
  }
  ap_UtilsAlg::sortByValue(&popups);
  std::vector<float> sorted;
  for (int32_t i = 0; i < popups.size(); ++i) {
    const auto* popup = static_cast<const ap_GameTooltip*>(popups[i]);
    sorted.push_back(popup->depth);
    EXPECT_EQ(popup->value, static_cast<int32_t>(popup->depth * 4)) << "whole popups move";
  }
  EXPECT_EQ(sorted, (std::vector<float>{-7.0f, -1.0f, 0.25f, 3.5f, 3.5f, 12.0f}));
  // A null vector is accepted and ignored.
  ap_UtilsAlg::sortByValue(nullptr);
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
  // The same call as the first one, now with an instance and elements, does swap the two. So the
  // unchanged order before came from the missing instance, the zero count and the null array, not
  // from the comparison.
  ap_UtilsAlg::sort(items, 2, nullptr, &byKey);
  EXPECT_EQ(items[0], &b);
  ap_UtilsAlg::releaseInstance();
}

// Angles in degrees; expected is a - b brought into the range -180 to 180.
struct AngleCase {
  float a, b, expected;
};

class AngleDiffTest : public ::testing::TestWithParam<AngleCase> {};

TEST_P(AngleDiffTest, DifferencesFoldIntoHalfTurns) {
  EXPECT_FLOAT_EQ(ap_UtilsM3G::angleDiff(GetParam().a, GetParam().b), GetParam().expected);
}

// Whole turns are taken off: 540 - 360 = 180, and 0 - 725 + 720 = -5. Both ends belong to the
// range, so 180 and -180 each stay as they are although they mean the same direction. 3600010 is
// 10000 turns and 10 degrees, which a float still holds exactly.
INSTANTIATE_TEST_SUITE_P(Table, AngleDiffTest,
                         ::testing::Values(AngleCase{190, 0, -170}, AngleCase{-190, 0, 170}, AngleCase{540, 0, 180},
                                           AngleCase{180, 0, 180}, AngleCase{-180, 0, -180}, AngleCase{10, 30, -20},
                                           AngleCase{3600010, 0, 10}, AngleCase{0, 725, -5}));

TEST(Transforms, RotationAndTranslationPartsCopyAndClear) {
  m3g_Transform source;
  float values[16];
  // Sixteen different numbers, so a cell copied to the wrong place shows at once.
  for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i + 1);
  source.set(values);
  m3g_Transform target;
  ap_UtilsM3G::copyRotation(&source, &target);
  ap_UtilsM3G::copyTranslation(&source, &target);
  // The matrix is stored row by row: the rotation fills the first three columns of the upper three
  // rows, and the translation sits at 3, 7 and 11. The two copies together cover the first 12
  // cells.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(target.m[i], values[i]) << i;
  EXPECT_EQ(target.m[15], 1.0f) << "the last row is not copied";
  // The target began as the identity; had the copies left its flag set, later code could skip the
  // new values.
  EXPECT_FALSE(target.isKnownIdentity());
  ap_UtilsM3G::clearRotation(&source);
  // Only the 3 by 3 part turns into the identity. The translation 4, 8, 12 and the last row 13 to
  // 16 stay.
  const float expected[16] = {1, 0, 0, 4, 0, 1, 0, 8, 0, 0, 1, 12, 13, 14, 15, 16};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(source.m[i], expected[i]) << i;
}

TEST(Segments, DistancesTakeTheNearestPointOfTheSegment) {
  const float start[4] = {0, 0, 0, 0};
  const float direction[4] = {1, 0, 0, 0};
  const float before[4] = {-3, 4, 9, 0};
  const float inside[4] = {5, 2, 1, 0};
  const float after[4] = {13, 0, 0, 0};
  // The segment runs from 0 to 10 along x; direction has length 1 and its length is passed
  // separately. The point at x = -3 lies before the start, so the start is nearest: 9 + 16 = 25.
  // Its z of 9 is ignored in 2D; counted, it would make 106.
  EXPECT_FLOAT_EQ(ap_UtilsM3G::segmentDistanceSq2D(start, direction, 10, before), 25);
  EXPECT_FLOAT_EQ(ap_UtilsM3G::segmentDistanceSq2D(start, direction, 10, inside), 4);
  EXPECT_FLOAT_EQ(ap_UtilsM3G::segmentDistanceSq2D(start, direction, 10, after), 9);
  // The 3D form returns the distance itself, not its square, and does count z: 2 * 2 + 1 * 1 = 5
  // under the root.
  EXPECT_FLOAT_EQ(ap_UtilsM3G::segmentDistance3D(start, direction, 10, inside), std::sqrt(5.0f));
  const float end[4] = {0, 10, 0, 0};
  // This form takes the end point instead of direction and length. The segment now runs along y,
  // so the nearest point to (5, 2) is (0, 2).
  EXPECT_FLOAT_EQ(ap_UtilsM3G::pointSegmentDistanceSq2D(start, end, inside), 25);
  // A segment shorter than 1e-4 is the start point alone.
  const float tiny[4] = {0, 0.00001f, 0, 0};
  // Measured from the start: 5 * 5 + 2 * 2 = 29.
  EXPECT_FLOAT_EQ(ap_UtilsM3G::pointSegmentDistanceSq2D(start, tiny, inside), 29);
}

class FindNodeTest : public FrameworkTest {};

TEST_F(FindNodeTest, NodesAreFoundByTheHashOfTheirName) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Group> inner(new m3g_Group());
  com_Ref<m3g_Group> named(new m3g_Group());
  // Nodes carry no names, only the hash in userId. findNode hashes the wanted name in the same way
  // and compares numbers.
  named->userId = ap_UtilsAlg::hash(u"arrow");
  inner->addChild(named.get());
  root->addChild(inner.get());
  com_Ref<m3g_Node> found;
  ap_UtilsM3G::findNode(found.slot(), root.get(), makeString(u"arrow").get());
  EXPECT_EQ(found.get(), named.get());
  // found still holds the arrow node here. A name that is not in the tree clears it and raises no
  // exception.
  ap_UtilsM3G::findNode(found.slot(), root.get(), makeString(u"bow").get());
  EXPECT_FALSE(found);
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(ap_UtilsM3G::countUserId(root.get(), named->userId), 1);
  // Counts direct children only: the named group lies below inner and is not included. Index 1 is
  // therefore one past the end and gives null instead of an error.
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

// Owns a level built from text. The destructor frees data before the member image goes, so the
// bytes outlive the level data made from them. The checks use EXPECT because ASSERT returns from
// the function and cannot be used in a constructor.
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

// A game object's states as the aim choice sees them: one state whose
// entries name aim records of the level by index, each with a node index.
class AimStates : public mid_Object, public ap_ObjectAimStates {
 public:
  struct Entry {
    int32_t aim;
    int32_t node;
  };
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<AimStates, mid_Object, ap_ObjectAimStates>("AimStates");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  int32_t getCurrentStateIndex() override { return state; }
  // Only state 3 has entries; any other state reports none, and getStateAim checks that it is
  // asked about state 3 alone.
  int32_t getStateAimCount(int32_t s) override { return s == 3 ? static_cast<int32_t>(entries.size()) : 0; }
  ap_AimData getStateAim(int32_t s, int32_t entry) override {
    EXPECT_EQ(s, 3);
    // entry is a position in the state's list and is translated to an aim record of the type, so
    // the two numbers can differ.
    return type.getAim(entries[static_cast<std::size_t>(entry)].aim);
  }
  int32_t getAimNode(int32_t, int32_t entry) override { return entries[static_cast<std::size_t>(entry)].node; }
  // -1 stands for no node and would fail this test, since -1 % 2 is -1. The cases with node -1 are
  // eligible all the same, so findActiveAim has to accept -1 without relying on this answer.
  bool isAimNodeValid(int32_t node) override { return node % 2 == 0; }
  ap_ObjectTypeData type;
  int32_t state = 3;
  std::vector<Entry> entries;
};

// expected is a position in entries, not the index of an aim record, and -1 when no aim is chosen.
struct AimCase {
  const char* name;
  int32_t state;
  std::vector<AimStates::Entry> entries;
  int32_t expected;
};

class ActiveAimTest : public ::testing::TestWithParam<AimCase> {};

// Aim records: 0 damage only, 1 lethal without damage (never eligible),
// 2 lethal with damage, 3 damage only. Even node indexes are valid.
TEST_P(ActiveAimTest, TheFirstEligibleLethalAimOrElseTheLastEligibleOne) {
  Level level(R"(level script=@s objects=@o
script @s
objecttype @t aims=@a0,@a1,@a2,@a3
object @o type=@t
aim @a0 name="body" damage=1
aim @a1 name="ghost" lethal=1
aim @a2 name="head" damage=2 lethal=1
aim @a3 name="tail" damage=3
)");
  com_Ref<AimStates> object(new AimStates());
  object->type = level.data->getObject(0).getType();
  object->state = GetParam().state;
  object->entries = GetParam().entries;
  EXPECT_EQ(ap_UtilsGame::findActiveAim(object.get()), GetParam().expected);
}

// In FirstLethalAtOnce entry 2 wins although entry 3 is eligible too, because a lethal aim ends
// the search. LastWithoutALethalOne gives 1: the damage aims at 0 and 1 are eligible, the last one
// counts, and the lethal aim without damage at 2 is passed over. An odd node rules an entry out,
// so with node 5 the head is skipped and the tail on node 4 is taken.
INSTANTIATE_TEST_SUITE_P(Table, ActiveAimTest,
                         ::testing::Values(AimCase{"NoState", -1, {{0, -1}}, -1}, AimCase{"NoEntries", 3, {}, -1},
                                           AimCase{"FirstLethalAtOnce", 3, {{0, -1}, {1, -1}, {2, -1}, {3, -1}}, 2},
                                           AimCase{"LastWithoutALethalOne", 3, {{0, -1}, {3, -1}, {1, -1}}, 1},
                                           AimCase{"LethalOnAnInvalidNodeIsSkipped", 3, {{0, -1}, {2, 5}, {3, 4}}, 2},
                                           AimCase{"LethalOnAValidNode", 3, {{0, -1}, {2, 4}, {3, -1}}, 1},
                                           AimCase{"NothingEligible", 3, {{1, -1}, {0, 7}}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

class StopEffectsTest : public AppTest {};

TEST_F(StopEffectsTest, TheVibrationAndEveryEffectStopAndTheMusicPlaysOn) {
  ap_UtilsGame::stopEffects(0);  // no application yet: nothing to stop
  fake_media::Vibration device;
  platform->vibration = &device;
  start();
  ap_Sounds* sound = midlet->getSound();
  // Both effects have to start for the checks below to mean anything, so a negative result ends
  // the test here.
  ASSERT_GE(sound->playSound(7), 0);
  ASSERT_GE(sound->play(68, 68), 0);
  sound->playMusic(3);
  midlet->getVibration()->play(8);
  ap_UtilsGame::stopEffects(1);
  // -1 means that no pattern is playing. The line after it checks that the stop also reached the
  // device and did not just clear the record.
  EXPECT_EQ(midlet->getVibration()->currentPattern(), -1);
  EXPECT_EQ(device.calls.back(), "stop 1");
  EXPECT_FALSE(platform->media.find("/8_Bow_Shoot_04_02.wav")->started);
  EXPECT_FALSE(platform->media.find("/Click.wav")->started);
  // Two effects and the music were started, so a count of 1 means that both effects have stopped
  // and nothing else has.
  EXPECT_EQ(platform->media.startedNow, 1) << "the music plays on";
  EXPECT_TRUE(platform->media.find("/level_01_env.mp3")->started);
  // The device lives on this test's stack: the MIDlet goes first.
  com_clear(&midlet);
}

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
  // The two letters differ by 0x20, just like A and a. Adding 0x20 to any character would make
  // them match, so the fold has to be limited to A to Z.
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, u"\u00E4rger")) << "only A to Z fold";
  // One name is a letter too long and the next a letter too short, so neither a common beginning
  // nor a prefix is enough.
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, u"walks"));
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, u"wal"));
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 0, u"walk")) << "another route type";
  // The casts choose between the overloads for characters and for mid_String; null finds no route
  // in either.
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, static_cast<const char16_t*>(nullptr)));
  EXPECT_FALSE(ap_UtilsGame::findRoute(crow, 1, static_cast<const mid_String*>(nullptr)));
  const char16_t* stored = crow.getRoute(1, 0).getName();
  EXPECT_TRUE(ap_UtilsGame::findRoute(crow, 1, stored) == crow.getRoute(1, 0)) << "the very text";
}

TEST(Permille, FramesAndMillisecondsAtAFrameRate) {
  EXPECT_EQ(ap_UtilsGame::toPermille(30, 45), 1500) << "frame 45 at 30 fps is 1500 ms";
  EXPECT_EQ(ap_UtilsGame::fromPermille(30, 1500), 45);
  // 1000 / 3 loses its fraction, and so does 25 * 999 / 1000 = 24.975 below. Going to milliseconds
  // and back can therefore lose a frame.
  EXPECT_EQ(ap_UtilsGame::toPermille(3, 1), 333);
  EXPECT_EQ(ap_UtilsGame::fromPermille(25, 999), 24);
  // A rate of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(ap_UtilsGame::toPermille(0, 10), 0);
  // The frame is -2147484, and times 1000 it falls just below the int32_t range. The product has
  // to wrap as in 32-bit arithmetic before it is divided by -1, so the expected value is worked
  // out in unsigned numbers, where wrapping is defined.
  EXPECT_EQ(ap_UtilsGame::toPermille(-1, INT32_MIN / 1000 - 1),
            static_cast<int32_t>(0u - static_cast<uint32_t>(INT32_MIN / 1000 - 1) * 1000u));
}

TEST(YawRotation, KeepsTheTurnAboutTheVerticalAxisOnly) {
  m3g_Transform turned;
  turned.postTranslate(5.0f, 6.0f, 7.0f);
  turned.postRotate(30.0f, 0.0f, 1.0f, 0.0f);
  // The tilt about X shortens the horizontal part of the Z axis but does not turn it, so its
  // heading is still 30 degrees. The translation must not appear in the result either.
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
  // yaw still holds the 30 degree turn from above, so this also shows that the output is reset and
  // not left as it was.
  ap_UtilsGame::getYawRotation(&up, &yaw);
  EXPECT_TRUE(yaw.isIdentity());
}

}  // namespace
