/*
 * Covers saved scores and settings on disk, and the rules by which a finished game changes the
 * best results. SaveFolder points KWTV_SAVE_DIR at a directory that doesn't exist yet, so the code
 * under test has to create it before it can load or save there. GameResult pins the time zone
 * instead, because today's best depends on the local calendar day. The last test joins both
 * halves: record a result, save, load, and record again a day later.
 */
#include "SaveData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "TressikTestFiles.h"
#include "settings.pb.h"

namespace {

using tressik_test::TempFolder;
using tressik_test::writeBytes;

// Points the platform's save directory at a folder for one test.
class SaveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the name is chosen here; the directory itself isn't created, which the first test
    // relies on.
    m_dir = m_folder.file("save");
    setenv("KWTV_SAVE_DIR", m_dir.c_str(), 1);
  }
  void TearDown() override { unsetenv("KWTV_SAVE_DIR"); }
  std::string saveFile(const std::string& name) const { return m_dir + "/" + name; }

  TempFolder m_folder;
  std::string m_dir;
};

// Builds a player with a single entry whose score fields are all set, as the starting state for
// the tests.
scores::Player playerWith(int32_t mode, int32_t today, int64_t time, int32_t personal) {
  scores::Player player;
  auto* entry = player.add_game_mode();
  entry->set_game_mode(mode);
  entry->mutable_score()->set_today_best(today);
  entry->mutable_score()->set_today_best_time(time);
  entry->mutable_score()->set_personal_best(personal);
  return player;
}

TEST_F(SaveFolder, FirstSaveDataCreatesTheDirectory) {
  struct stat info {};
  // Proves the directory is absent beforehand, so its presence after the constructor is the
  // constructor's doing.
  ASSERT_NE(stat(m_dir.c_str(), &info), 0);
  SaveData save;
  ASSERT_EQ(stat(m_dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(save.files().directory(), m_dir);
  EXPECT_EQ(save.files().getPath("ga.cid"), m_dir + "/ga.cid");
}

TEST_F(SaveFolder, MissingBestResultsGiveAnEmptyPlayer) {
  scores::Player player = loadBestResults();
  // Zero bytes means no field is set at all, so a missing file looks like a player who has never
  // played.
  EXPECT_EQ(player.ByteSizeLong(), 0u);
}

TEST_F(SaveFolder, BestResultsRoundTrip) {
  scores::Player stored = playerWith(game::Timetrial, 40, 1700000000, 90);
  // An entry with a mode but no score must survive the round trip as well.
  stored.add_game_mode()->set_game_mode(game::Arcade);
  ASSERT_TRUE(saveBestResults(stored));
  scores::Player loaded = loadBestResults();
  EXPECT_EQ(loaded.SerializeAsString(), stored.SerializeAsString());
  // The program's record holds only game_mode entries.
  EXPECT_FALSE(loaded.has_today_best());
  EXPECT_FALSE(loaded.has_today_best_time());
  EXPECT_FALSE(loaded.has_personal_best());
  EXPECT_EQ(test_support::readFile(saveFile("player_scores.binary")), stored.SerializeAsString());
}

TEST_F(SaveFolder, CorruptBestResultsGiveAnEmptyPlayerAndTheNextSaveReplacesThem) {
  // Creates the directory first, so that the corrupt file can be put in it.
  SaveData save;
  // The entry announces 5 bytes but only one follows, so the parse fails.
  writeBytes(saveFile("player_scores.binary"), std::string("\x22\x05\x08", 3));
  testing::internal::CaptureStdout();
  scores::Player player = loadBestResults();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(player.game_mode_size(), 0);

  // The player returned after the failed load must be usable: it takes a new entry and is saved
  // over the corrupt file.
  playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Bestshot)->mutable_score()->set_personal_best(3);
  ASSERT_TRUE(saveBestResults(player));
  EXPECT_EQ(loadBestResults().SerializeAsString(), player.SerializeAsString());
}

TEST_F(SaveFolder, EntryOfAMissingModeIsAddedOnceWithoutAScore) {
  scores::Player player = loadBestResults();
  scores::GameModeAndGameModeScore* first = playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Bestshot);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->game_mode(), 1);
  // The new entry must carry its mode explicitly, since game_mode is required and the player
  // couldn't be saved without it.
  EXPECT_TRUE(first->has_game_mode());
  EXPECT_FALSE(first->has_score());
  // Asking again must find the entry just added instead of adding another.
  EXPECT_EQ(playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Bestshot), first);
  EXPECT_EQ(player.game_mode_size(), 1);
  // Its score reads as the schema's defaults until written.
  EXPECT_EQ(first->score().today_best(), 0);
  EXPECT_EQ(first->score().personal_best(), 0);
}

// Arcade is at indexes 0 and 2, and the lookup gives 2, so the search can't stop at its first
// match. Timetrial gives 1, and the size stays 3 because nothing is added when a match exists.
TEST(PlayerEntry, TwoEntriesOfOneModeGiveTheLaterOne) {
  scores::Player player;
  player.add_game_mode()->set_game_mode(game::Arcade);
  player.add_game_mode()->set_game_mode(game::Timetrial);
  player.add_game_mode()->set_game_mode(game::Arcade);
  EXPECT_EQ(playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Arcade), player.mutable_game_mode(2));
  EXPECT_EQ(playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Timetrial), player.mutable_game_mode(1));
  EXPECT_EQ(player.game_mode_size(), 3);
}

TEST_F(SaveFolder, MissingSettingsAnswerFalseAndLeaveTheMessageUnchanged) {
  SaveData save;
  settings::Settings settings;
  settings.set_language("rus");
  EXPECT_FALSE(save.loadConfig(save.files().getPath("local_settings"), settings));
  EXPECT_EQ(settings.language(), "rus");
  // Nothing set this field, so true is the schema's default.
  EXPECT_TRUE(settings.first_run());
}

TEST_F(SaveFolder, SettingsWrittenWithConfigSerializeLoadBack) {
  SaveData save;
  settings::Settings stored;
  stored.set_first_run(false);
  // Written with the .binary ending but loaded without it, because loadConfig adds the ending
  // itself.
  ASSERT_TRUE(save.files().write(save.files().getPath("local_settings.binary"), stored.SerializeAsString()));
  settings::Settings loaded;
  EXPECT_TRUE(save.loadConfig(save.files().getPath("local_settings"), loaded));
  EXPECT_FALSE(loaded.first_run());
}

TEST_F(SaveFolder, LoadFileGivesEveryByte) {
  SaveData save;
  // The length is given because the text contains a zero byte: 3 + 1 + 8 = 12 bytes, of which a C
  // string would keep only 3.
  const std::string bytes("cid\0with nul", 12);
  ASSERT_TRUE(save.files().write(save.files().getPath("ga.cid"), bytes));
  std::vector<uint8_t> loaded = save.loadFile(save.files().getPath("ga.cid"));
  EXPECT_EQ(std::string(loaded.begin(), loaded.end()), bytes);
}

TEST_F(SaveFolder, WithoutASaveDirectoryNothingIsWrittenAndTheFailureIsLogged) {
  // A plain file where the directory should be: the platform cannot make it.
  writeBytes(m_folder.file("blocker"), "x");
  // Replaces the fixture's value for this test; TearDown unsets the variable either way.
  setenv("KWTV_SAVE_DIR", m_folder.file("blocker/save").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(saveBestResults(playerWith(game::Arcade, 1, 1, 1)));
  // Loading without a directory gives an empty player, the same answer as for a missing file.
  EXPECT_EQ(loadBestResults().game_mode_size(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("no save directory"), std::string::npos) << log;
  EXPECT_FALSE(tressik_test::exists(m_folder.file("blocker/save")));
  // Not beside the working directory either.
  EXPECT_FALSE(tressik_test::exists("player_scores.binary"));
  // The name that would result if the ending were added to an empty path.
  EXPECT_FALSE(tressik_test::exists(".binary"));
}

// Local calendar days need a fixed time zone; the previous one is restored.
class GameResult : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Keeps a TZ that was unset apart from one that was set but empty, so TearDown can restore
    // either.
    m_hadTz = tz != nullptr;
    // Copied into a string because the pointer from getenv may no longer hold after setenv changes
    // the variable.
    if (m_hadTz) m_oldTz = tz;
  }
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    // The C library keeps its own copy of the zone rules, so it has to be told to read TZ again.
    tzset();
  }
  // Selects a zone in POSIX form, where the sign counts westward: "XST3" is three hours behind UTC
  // and "XST-3" three hours ahead.
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

  bool m_hadTz = false;
  std::string m_oldTz;
};

// 2023-11-14 22:13:20 UTC.
constexpr int64_t kEvening = 1700000000;
constexpr int64_t kHour = 3600;

// One row: the stored score, then the new result and its time, then the three values expected
// after recording it.
struct ResultCase {
  const char* name;
  const char* zone;
  int32_t today;
  int64_t todayTime;
  int32_t personal;
  int32_t score;
  int64_t time;
  int32_t expectToday;
  int64_t expectTodayTime;
  int32_t expectPersonal;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface, because TestWithParam would bring in a second
// Test base beside the one from GameResult.
class GameResultTable : public GameResult, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(GameResultTable, UpdatesTodayAndPersonalBest) {
  const ResultCase& c = GetParam();
  useZone(c.zone);
  // Copies the score out, since the player it comes from is a temporary that ends with this
  // statement.
  scores::GameModeScore result = playerWith(0, c.today, c.todayTime, c.personal).game_mode(0).score();
  recordGameResult(result, c.score, c.time);
  EXPECT_EQ(result.today_best(), c.expectToday);
  EXPECT_EQ(result.today_best_time(), c.expectTodayTime);
  EXPECT_EQ(result.personal_best(), c.expectPersonal);
}

// Today's best is replaced by a higher score on the same local day, or by any score on another
// day; an equal score keeps the old time. At "XST3", 22:13 and 00:13 UTC are 19:13 and 21:13 of
// one day, so 10 doesn't replace 50. At "XST-3", 20:00 and 22:13 UTC are 23:00 and 01:13 of the
// next day, so 10 does. The case 365 days apart falls on 14 November of both years, so comparing
// the day without the year would fail.
INSTANTIATE_TEST_SUITE_P(
    Days, GameResultTable,
    ::testing::Values(
        ResultCase{"same_day_higher_score", "UTC0", 50, kEvening, 80, 60, kEvening + kHour / 2, 60,
                   kEvening + kHour / 2, 80},
        ResultCase{"same_day_lower_score_keeps_today", "UTC0", 50, kEvening, 80, 30, kEvening + kHour, 50, kEvening,
                   80},
        ResultCase{"same_day_equal_score_keeps_time", "UTC0", 50, kEvening, 80, 50, kEvening + kHour, 50, kEvening, 80},
        ResultCase{"later_day_lower_score_replaces_today", "UTC0", 50, kEvening, 80, 10, kEvening + 2 * kHour, 10,
                   kEvening + 2 * kHour, 80},
        ResultCase{"higher_score_grows_personal", "UTC0", 50, kEvening, 80, 95, kEvening + 24 * kHour, 95,
                   kEvening + 24 * kHour, 95},
        // 22:13 and 00:13 UTC are one local day three hours west.
        ResultCase{"local_day_west_of_utc", "XST3", 50, kEvening, 80, 10, kEvening + 2 * kHour, 50, kEvening, 80},
        // 20:00 and 22:13 UTC are two local days three hours east.
        ResultCase{"local_day_east_of_utc", "XST-3", 50, kEvening - 2 * kHour - 13 * 60, 80, 10, kEvening, 10, kEvening,
                   80},
        ResultCase{"same_day_of_another_year", "UTC0", 50, kEvening - 365 * 24 * kHour, 80, 10, kEvening, 10, kEvening,
                   80},
        ResultCase{"first_result_of_a_mode", "UTC0", 0, 0, 0, 7, kEvening, 7, kEvening, 7}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(GameResult, RecordedResultSurvivesASaveAndLoad) {
  useZone("UTC0");
  TempFolder folder;
  // This fixture sets only the time zone, so the save directory is set here and cleared at the end
  // of the test.
  setenv("KWTV_SAVE_DIR", folder.file("save").c_str(), 1);
  scores::Player player = loadBestResults();
  // mutable_score creates the score with zeros, so the first result of 70 becomes both today's and
  // the personal best.
  recordGameResult(*playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Arcade)->mutable_score(), 70, kEvening);
  ASSERT_TRUE(saveBestResults(player));
  // Continues from the file instead of memory, so the second result is compared with what was
  // really saved.
  player = loadBestResults();
  recordGameResult(*playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Arcade)->mutable_score(), 20,
                   kEvening + 24 * kHour);
  ASSERT_TRUE(saveBestResults(player));
  const scores::Player loaded = loadBestResults();
  const scores::GameModeScore& score = loaded.game_mode(0).score();
  // A day later the lower 20 replaces today's best, while the personal best stays at 70.
  EXPECT_EQ(score.today_best(), 20);
  EXPECT_EQ(score.today_best_time(), kEvening + 24 * kHour);
  EXPECT_EQ(score.personal_best(), 70);
  unsetenv("KWTV_SAVE_DIR");
}

}  // namespace
