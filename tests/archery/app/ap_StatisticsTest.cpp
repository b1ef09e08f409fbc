/*
 * Checks how ap_Statistics keeps the level records and the hall of fame, inside a started midlet.
 * A test sets the outcome of a mission on the canvas with finish(), then addResult() reads it from
 * there and updates the records. Saving and loading go through slot 2 of the record store:
 * storeSlot2() plants a hand-written record there, and slot2() reads the raw bytes back without
 * help from ap_Statistics. Loading is tried with the current layout, an older one, damaged data,
 * an unknown version and no store at all.
 */
#include "AppTest.h"
#include "ap_RMS.h"
#include "ap_Statistics.h"
#include "common/ap_HashContainer.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// Each character is narrowed to one byte, so only ASCII names compare properly. A null string
// gives an empty result, so a missing holder shows up as a failed comparison.
std::string text(const mid_String* s) {
  std::string out;
  if (s == nullptr) return out;
  for (int32_t i = 0; i < s->length(); ++i) out.push_back(static_cast<char>(s->chars()[i]));
  return out;
}

// Big-endian data written through the game's own stream.
class Bytes {
 public:
  // m_out is built on m_bytes, so m_bytes must stay declared first: members are initialised in the
  // order of their declaration.
  Bytes() : m_bytes(new mid_ByteArrayOutputStream(32)), m_out(new mid_DataOutputStream(m_bytes.get())) {}
  Bytes& i(int32_t v) {
    m_out->writeInt(v);
    return *this;
  }
  Bytes& b(bool v) {
    m_out->writeBoolean(v);
    return *this;
  }
  Bytes& s(const char* v) {
    com_Ref<mid_String> str;
    mid_String::create(str.slot(), v);
    m_out->writeUTF(str.get());
    return *this;
  }
  void toArray(com_ByteArray** out) const { m_bytes->toByteArray(out); }

 private:
  com_Ref<mid_ByteArrayOutputStream> m_bytes;
  com_Ref<mid_DataOutputStream> m_out;
};

class StatisticsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    start();
    records = midlet->getStatistics();
  }
  void storeSlot2(const Bytes& bytes) {
    com_Ref<com_ByteArray> array;
    bytes.toArray(array.slot());
    com_Ref<ap_RMS> slots(new ap_RMS());
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(slots->saveSlot(2, array.get()));
  }
  // Gives an empty vector when the store has no record 2, so a caller must check the size before
  // it indexes. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  std::vector<uint8_t> slot2() {
    rms::StoreImage image;
    EXPECT_TRUE(platform->readStore(&image));
    for (const rms::Record& r : image.records)
      if (r.id == 2) return r.data;
    return {};
  }
  // Records nothing by itself. addResult() zeroes the mission score and time, so a test that adds
  // a second result has to call this again first.
  void finish(int32_t mode, int32_t level, int32_t score, int32_t time, int32_t carried, const char* name) {
    canvas()->setGameMode(mode);
    canvas()->setCurLevel(level);
    canvas()->setMissionScore(score);
    canvas()->setMissionTime(time);
    canvas()->setCarriedScore(carried);
    com_Ref<mid_String> player;
    mid_String::create(player.slot(), name);
    canvas()->setPlayerName(player.get());
  }
  // Borrowed from the midlet; the fixture holds no reference of its own.
  ap_Statistics* records = nullptr;
};

TEST_F(StatisticsTest, AResetUnlocksOnlyTheFirstLevelAndSetsTheDefaultTable) {
  records->reset();
  EXPECT_EQ(records->getLevel(0).locked, 0);
  for (int32_t i = 1; i < ap_Statistics::LevelCount; ++i) EXPECT_EQ(records->getLevel(i).locked, 1) << i;
  EXPECT_FALSE(records->isShootingRangeUnlocked());
  EXPECT_FALSE(records->isTimeAttackUnlocked());
  EXPECT_EQ(records->getLevel(5).bestScore, 1000);
  // 59 minutes and 59 seconds in milliseconds.
  EXPECT_EQ(records->getLevel(5).bestTime, 3599000);
  EXPECT_EQ(text(records->getLevel(5).scoreHolder), "ARDEN");
  const char* names[] = {"ARDEN", "SNIPER", "ARCHER", "BOWMAN", "NEWBIE"};
  const int32_t scores[] = {100000, 50000, 25000, 10000, 5000};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(text(records->getRow(i).holder), names[i]);
    EXPECT_EQ(records->getRow(i).score, scores[i]);
  }
  EXPECT_TRUE(records->tutorialFlag);
  EXPECT_TRUE(records->firstRunMark);
}

TEST_F(StatisticsTest, TheSavedSlotIsTheVersion53LayoutAndLoadsBackWhole) {
  // The values set here all differ from the reset defaults, so a load that merely reset the
  // records would be noticed. The negative group also checks that the sign survives.
  records->getLevel(3).locked = 0;
  records->getLevel(3).bestTime = 61000;
  records->getLevel(3).seen->add(77);
  records->getLevel(3).seen->add(-5);
  records->tutorialFlag = false;
  records->saveState();
  const std::vector<uint8_t> bytes = slot2();
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0x00);
  // The version, 53, as a big-endian int.
  EXPECT_EQ(bytes[3], 0x35);
  // Level 0: unlocked, best time 3599000 (0x0036EA98), best score 1000,
  // the holder as the framework's stream writes a UTF text (its count
  // takes the closing zero byte it writes).
  const std::vector<uint8_t> level0 = {0x00, 0x00, 0x36, 0xEA, 0x98, 0x00, 0x00, 0x03, 0xE8, 0x00, 0x06, 'A'};
  // Skips the 4 version bytes and takes 12: the locked flag (1), time (4), score (4), the name's
  // count (2) and its first letter. The count is 6 for the five letters of ARDEN and the zero
  // byte.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 16), level0);
  // The two flags end it: tutorial cleared, intro still to be seen.
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  EXPECT_EQ(bytes[bytes.size() - 1], 1);

  // A separate object, so what it holds after loadState() can only come from its own defaults or
  // the store.
  com_Ref<ap_Statistics> loaded(new ap_Statistics());
  loaded->loadState();
  EXPECT_EQ(loaded->getLevel(3).locked, 0);
  EXPECT_EQ(loaded->getLevel(3).bestTime, 61000);
  EXPECT_TRUE(loaded->getLevel(3).seen->contains(77));
  EXPECT_TRUE(loaded->getLevel(3).seen->contains(-5));
  EXPECT_EQ(loaded->getLevel(3).seen->used(), 2);
  EXPECT_FALSE(loaded->tutorialFlag);
  EXPECT_TRUE(loaded->firstRunMark);
  loaded->saveState();
  // Saving the loaded records must give the same bytes, which also covers the fields not compared
  // one by one.
  EXPECT_EQ(slot2(), bytes);
}

TEST_F(StatisticsTest, ATotalOf5001EntersRowFourAndDropsNewbie) {
  // The total is 4001 + 1000 carried = 5001, one more than the 5000 of NEWBIE in the last row.
  finish(0, 2, 4001, 50000, 1000, "ROBIN");
  // The first argument is the outcome: in these tests 0 is a win, 1 a loss and 2 a bonus stage.
  // The second is timeCounts.
  records->addResult(1, true);
  EXPECT_EQ(text(records->getRow(3).holder), "BOWMAN");
  EXPECT_EQ(text(records->getRow(4).holder), "ROBIN");
  EXPECT_EQ(records->getRow(4).score, 5001);
  for (int32_t i = 0; i < 5; ++i) EXPECT_NE(text(records->getRow(i).holder), "NEWBIE");
  // The mission is recorded: the score beats 1000, the time is +10 s.
  EXPECT_EQ(records->getLevel(2).bestScore, 4001);
  EXPECT_EQ(records->getLevel(2).bestTime, 60000);
  EXPECT_EQ(text(records->getLevel(2).timeHolder), "ROBIN");
  EXPECT_EQ(canvas()->getMissionScore(), 0);
  EXPECT_EQ(canvas()->getMissionTime(), 0);
  EXPECT_EQ(canvas()->getCarriedScore(), 1000);  // a loss leaves it
}

TEST_F(StatisticsTest, ATotalEqualToARowDoesNotDisplaceItAndAWinningTotalMovesTheRowsDown) {
  // Level with BOWMAN's 10000 in row 3, so the new entry goes below it and pushes NEWBIE out.
  finish(0, 0, 10000, 1000, 0, "EQUAL");
  records->addResult(0, false);
  EXPECT_EQ(text(records->getRow(3).holder), "BOWMAN");
  EXPECT_EQ(text(records->getRow(4).holder), "EQUAL");
  // 30000 + 20000 carried = 50000 ties with SNIPER. TOP therefore enters at row 2, right below,
  // and the rows from there on move down by one.
  finish(0, 0, 30000, 1000, 20000, "TOP");
  records->addResult(0, false);
  const char* names[] = {"ARDEN", "SNIPER", "TOP", "ARCHER", "BOWMAN"};  // EQUAL dropped
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(text(records->getRow(i).holder), names[i]) << i;
  EXPECT_EQ(records->getRow(2).score, 50000);
  EXPECT_EQ(canvas()->getCarriedScore(), 0);  // a win clears it
  // Without timeCounts the time stays.
  EXPECT_EQ(records->getLevel(0).bestTime, 3599000);
}

TEST_F(StatisticsTest, ABonusStageCarriesItsTotalAndNeverEntersTheHallOfFame) {
  // 90000 + 20000 = 110000 would beat ARDEN's 100000, so an unchanged row 0 shows that the table
  // was passed over.
  finish(0, 1, 90000, 1000, 20000, "BONUS");
  records->addResult(2, false);
  EXPECT_EQ(canvas()->getCarriedScore(), 110000);
  EXPECT_EQ(records->getRow(0).score, 100000);
  EXPECT_EQ(text(records->getRow(0).holder), "ARDEN");
}

TEST_F(StatisticsTest, AHugeCarriedScoreRanksFirstInsteadOfWrappingBelowZero) {
  // The total, 2147483700, is 53 above the largest int32_t. The time is only 647 below that limit,
  // so the 10000 penalty would wrap it to a negative number, which would pass for a best time.
  finish(0, 1, 100, 2147483000, 2147483600, "BIG");
  records->addResult(1, true);
  EXPECT_EQ(text(records->getRow(0).holder), "BIG");
  EXPECT_EQ(records->getRow(0).score, 2147483647);
  // The time with its scenario penalty saturates too: no record.
  EXPECT_EQ(records->getLevel(1).bestTime, 3599000);
}

TEST_F(StatisticsTest, TimeAttackRecordsTheTimeButNeverTheScore) {
  finish(2, 4, 5000, 42000, 0, "FAST");
  records->addResult(0, true);
  EXPECT_EQ(records->getLevel(4).bestScore, 1000);
  EXPECT_EQ(records->getLevel(4).bestTime, 42000);  // no scenario penalty
  EXPECT_EQ(text(records->getLevel(4).timeHolder), "FAST");
  // Still compared with level 4, the current one. Records must be beaten, not equalled, and the
  // same holds for the last row of the hall of fame with its 5000.
  EXPECT_TRUE(records->isNewBestTime(41999));
  EXPECT_FALSE(records->isNewBestTime(42000));
  EXPECT_TRUE(records->isNewBestScore(1001));
  EXPECT_FALSE(records->isNewBestScore(1000));
  EXPECT_TRUE(records->qualifiesForHallOfFame(5001));
  EXPECT_FALSE(records->qualifiesForHallOfFame(5000));
}

// One fault each in a version 53 record that is otherwise good.
struct DamagedCase {
  const char* name;
  int32_t cut;  // bytes of a good record kept; -1 whole
  int32_t seenCount;
  int32_t bestTime;
};

class DamagedStatisticsTest : public StatisticsTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedStatisticsTest, ResetsTheRecords) {
  Bytes bytes;
  bytes.i(53);
  for (int32_t level = 0; level < 16; ++level) {
    // Each level is written unlocked and with a best score of 7, neither of which is the default
    // beyond level 0. A partly loaded record can thus be told from a reset one.
    bytes.b(false)
        .i(level == 0 ? GetParam().bestTime : 1000)
        .i(7)
        .s("X")
        .s("Y")
        .i(level == 0 ? GetParam().seenCount : 0);
  }
  for (int32_t row = 0; row < 5; ++row) bytes.i(1).s("Z");
  bytes.b(false).b(false);
  com_Ref<com_ByteArray> array;
  bytes.toArray(array.slot());
  // A level takes 21 bytes here, so the cut at 200 falls inside level 9, after 4 + 9 × 21 = 193
  // bytes. The levels before it are complete and still must not be kept.
  const int32_t length = GetParam().cut < 0 ? array->length() : GetParam().cut;
  com_Ref<com_ByteArray> cut(com_ByteArray::create(array->data(), length));
  com_Ref<ap_RMS> slots(new ap_RMS());
  ASSERT_TRUE(slots->saveSlot(2, cut.get()));
  // Moved off their defaults first; otherwise a load that left everything alone would look like a
  // reset.
  records->getLevel(5).locked = 0;
  records->tutorialFlag = false;
  records->loadState();
  EXPECT_EQ(records->getLevel(5).locked, 1);
  EXPECT_EQ(records->getLevel(1).locked, 1);
  EXPECT_EQ(records->getLevel(1).bestScore, 1000);
  EXPECT_EQ(records->getRow(4).score, 5000);
  EXPECT_TRUE(records->tutorialFlag);
  EXPECT_TRUE(records->firstRunMark);
}

// No groups follow the count, so a reader that accepted 17 would take the bytes of the next levels
// for groups.
INSTANTIATE_TEST_SUITE_P(Slots, DamagedStatisticsTest,
                         ::testing::Values(DamagedCase{"Short", 200, 0, 5}, DamagedCase{"CountOf17Groups", -1, 17, 5},
                                           DamagedCase{"NegativeCount", -1, -1, 5},
                                           DamagedCase{"NegativeTime", -1, 0, -1}),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(StatisticsTest, AVersion45SlotUnlocksLevel12OnlyWhenLevel11IsUnlocked) {
  for (bool eleven : {false, true}) {
    Bytes bytes;
    bytes.i(45);
    // The version 45 layout has 12 levels with a locked flag, a score and one name, but no time
    // and no groups. Levels 0 to 3 are open, 4 to 10 locked, and level 11 depends on the pass.
    for (int32_t level = 0; level < 12; ++level) bytes.b(level == 11 ? !eleven : level > 3).i(2000 + level).s("OLD");
    for (int32_t row = 0; row < 5; ++row) bytes.i(9000 - row).s("R");
    bytes.b(false).b(false);
    storeSlot2(bytes);
    records->loadState();
    EXPECT_EQ(records->getLevel(11).locked, eleven ? 0 : 1);
    // Level 12 is not in this record; its state is derived from level 11.
    EXPECT_EQ(records->getLevel(12).locked, eleven ? 0 : 1);
    EXPECT_EQ(records->isTimeAttackUnlocked(), eleven);
    EXPECT_EQ(records->getLevel(2).locked, 0);
    EXPECT_EQ(records->getLevel(5).locked, 1);
    EXPECT_EQ(records->getLevel(5).bestScore, 2005);
    EXPECT_EQ(text(records->getLevel(5).scoreHolder), "OLD");
    EXPECT_EQ(records->getLevel(5).bestTime, 3599000);  // the default stays
    EXPECT_EQ(records->getLevel(13).locked, 1);
    EXPECT_EQ(records->getRow(4).score, 8996);
    EXPECT_FALSE(records->firstRunMark);
  }
}

TEST_F(StatisticsTest, AMissingSlotOrAnUnknownVersionKeepsWhatIsThere) {
  records->getLevel(6).locked = 0;
  records->loadState();  // no store yet
  EXPECT_EQ(records->getLevel(6).locked, 0);
  // Unlike damaged data, an unknown version must not cause a reset. Level 6 is unlocked, which is
  // not its default, so a reset would show.
  storeSlot2(Bytes().i(52).b(true));
  records->loadState();
  EXPECT_EQ(records->getLevel(6).locked, 0);
}

TEST_F(StatisticsTest, TheCompletedGroupsAreTheCurrentLevels) {
  canvas()->setCurLevel(0);
  com_Ref<ap_HashSet> seen;
  records->getCompletedGroups(seen.slot());
  ASSERT_TRUE(seen);
  // The caller gets the level's own set, not a copy: a group added through it appears in the
  // records at once.
  seen->add(1234);
  EXPECT_TRUE(records->getLevel(0).seen->contains(1234));
  EXPECT_FALSE(records->getLevel(1).seen->contains(1234));
}

}  // namespace
