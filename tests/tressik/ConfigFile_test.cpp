/*
 * Checks how loadConfig chooses among the binary, bare and .cfg forms of a settings or score file,
 * and how storeConfig replaces the binary form. The table-driven part writes chosen forms of
 * "config" into a temporary folder, loads them into a message that already holds an entry, and
 * tells from the resulting game mode which form was read. The store tests then look at the bytes
 * on disk, above all that a refused or failed save leaves the previous file as it was. The last
 * tests take configSerialize and configRestore through memory, without a file.
 */
#include "ConfigFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TressikTestFiles.h"
#include "scores.pb.h"
#include "settings.pb.h"

namespace {

using tressik_test::TempFolder;
using tressik_test::writeBytes;

// Each form of the file names another game mode, so the result shows which
// form was read.
std::string binaryForm(int32_t mode) {
  scores::Player player;
  player.add_game_mode()->set_game_mode(mode);
  return player.SerializeAsString();
}
std::string textForm(int32_t mode) { return "game_mode { game_mode: " + std::to_string(mode) + " }\n"; }

constexpr int32_t kFromBinary = 1;
constexpr int32_t kFromBare = 2;
constexpr int32_t kFromCfg = 3;
// What the message holds before the load.
constexpr int32_t kUntouched = 9;

// One row of the table: which forms exist and with what content, then the return value and message
// state expected from loadConfig.
struct LoadCase {
  const char* name;
  // Content of each form; nullptr when the form is absent.
  const char* binary;
  const char* bare;
  const char* cfg;
  int expectedResult;
  // The game mode the message holds afterwards (-1: no entry at all; -2:
  // whatever the failed parser left, but nothing of another form).
  int32_t expectedMode;
};

// GoogleTest finds this through the namespace of LoadCase and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Markers for the table, turned into file contents by the test.
const char kValidBinary[] = "valid binary";
const char kValidText[] = "valid text";
const char kCorrupt[] = "corrupt";
// A Player entry without its required game_mode (field 4, length 0).
const char kMissingRequired[] = "missing required";
const char kEmpty[] = "empty";

// Turns a marker into bytes for one form; mode goes only into the valid contents, so a corrupt or
// incomplete file can't be mistaken for a good one.
std::string contentFor(const char* marker, int32_t mode, bool binary) {
  // Copying into a string makes the comparisons below go by text, not by address, so the marker
  // texts must stay distinct.
  std::string m = marker;
  if (m == kValidBinary) return binaryForm(mode);
  if (m == kValidText) return textForm(mode);
  // The binary bytes announce a field 4 entry of 0x7f = 127 bytes but only one byte follows; the
  // text form stops before its number and closing brace.
  if (m == kCorrupt) return binary ? std::string("\x22\x7f\x08", 3) : std::string("game_mode { game_mode: ");
  // The explicit length 2 keeps the zero byte, which a plain C string would drop.
  if (m == kMissingRequired) return binary ? std::string("\x22\x00", 2) : std::string("game_mode { }\n");
  // Reached by kEmpty, and by a marker that matches none of the above.
  return std::string();
}

class LoadConfigTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadConfigTable, PicksTheFormAndReportsTheParse) {
  const LoadCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.file("config");
  // A null marker means the file isn't created at all, which differs from kEmpty, where it exists
  // with no bytes.
  if (c.binary) writeBytes(path + ".binary", contentFor(c.binary, kFromBinary, true));
  if (c.bare) writeBytes(path, contentFor(c.bare, kFromBare, false));
  if (c.cfg) writeBytes(path + ".cfg", contentFor(c.cfg, kFromCfg, false));

  scores::Player player;
  // This entry tells a message left alone (mode 9 remains) from one that was cleared or refilled.
  player.add_game_mode()->set_game_mode(kUntouched);
  // Parser messages are kept out of the test output. Each capture has to be ended by its Get call,
  // because GoogleTest allows one capture per stream at a time.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int result = loadConfig(path.c_str(), player);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(result, c.expectedResult);
  // How much a failed parser leaves behind isn't fixed, so this only excludes the old entry and
  // the modes of the two text forms; an empty list passes too.
  if (c.expectedMode == -2) {
    for (const auto& entry : player.game_mode()) {
      EXPECT_NE(entry.game_mode(), kUntouched);
      EXPECT_NE(entry.game_mode(), kFromBare);
      EXPECT_NE(entry.game_mode(), kFromCfg);
    }
  } else if (c.expectedMode < 0) {
    EXPECT_EQ(player.game_mode_size(), 0) << player.DebugString();
  } else {
    // Stops the test here when the count is wrong, since the next line indexes entry 0.
    ASSERT_EQ(player.game_mode_size(), 1) << player.DebugString();
    EXPECT_EQ(player.game_mode(0).game_mode(), c.expectedMode);
  }
}

// In bare_wins_over_cfg, for example, the bare file holds mode 2 and the .cfg mode 3, so a result
// of 1 with mode 2 proves the order. The case name becomes part of the test name and so must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Forms, LoadConfigTable,
    ::testing::Values(LoadCase{"binary_wins_over_cfg", kValidBinary, nullptr, kValidText, 1, kFromBinary},
                      LoadCase{"binary_wins_over_bare_and_cfg", kValidBinary, kValidText, kValidText, 1, kFromBinary},
                      LoadCase{"bare_wins_over_cfg", nullptr, kValidText, kValidText, 1, kFromBare},
                      LoadCase{"only_cfg", nullptr, nullptr, kValidText, 1, kFromCfg},
                      LoadCase{"none_leaves_message_unchanged", nullptr, nullptr, nullptr, 0, kUntouched},
                      // The text forms are not tried after a binary file that fails.
                      LoadCase{"corrupt_binary_does_not_fall_back", kCorrupt, kValidText, kValidText, 0, -2},
                      LoadCase{"binary_missing_required_field", kMissingRequired, nullptr, kValidText, 0, -2},
                      LoadCase{"text_missing_required_field", nullptr, nullptr, kMissingRequired, 0, -2},
                      LoadCase{"corrupt_bare_does_not_fall_back_to_cfg", nullptr, kCorrupt, kValidText, 0, -2},
                      LoadCase{"empty_binary_is_an_empty_player", kEmpty, nullptr, kValidText, 1, -1},
                      LoadCase{"empty_text_is_an_empty_player", nullptr, nullptr, kEmpty, 1, -1}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Zero bytes parse as a message with no fields set. That suits Player, whose entries are repeated,
// but this type has a required game_mode, so the same empty file that gives 1 in the table gives 0
// here.
TEST(LoadConfig, EmptyBinaryFailsForAMessageWithRequiredFields) {
  TempFolder folder;
  const std::string path = folder.file("entry");
  writeBytes(path + ".binary", "");
  scores::GameModeAndGameModeScore entry;
  testing::internal::CaptureStdout();
  EXPECT_EQ(loadConfig(path.c_str(), entry), 0);
  testing::internal::GetCapturedStdout();
}

// The ending isn't stripped: the binary form of "ball.cfg" is "ball.cfg.binary", and the text file
// is found as the bare form.
TEST(LoadConfig, PathThatEndsInCfgIsProbedWithBinaryFirstThenAsItIs) {
  TempFolder folder;
  const std::string path = folder.file("ball.cfg");
  writeBytes(path, textForm(kFromBare));
  scores::Player player;
  EXPECT_EQ(loadConfig(path.c_str(), player), 1);
  ASSERT_EQ(player.game_mode_size(), 1);
  EXPECT_EQ(player.game_mode(0).game_mode(), kFromBare);

  writeBytes(path + ".binary", binaryForm(kFromBinary));
  // The message still holds the entry of the first load; a size of 1 afterwards shows that loading
  // replaces the content instead of appending to it.
  EXPECT_EQ(loadConfig(path.c_str(), player), 1);
  ASSERT_EQ(player.game_mode_size(), 1);
  EXPECT_EQ(player.game_mode(0).game_mode(), kFromBinary);
}

TEST(StoreConfig, StoreThenLoadRoundTripsEvenWithACfgPresent) {
  TempFolder folder;
  const std::string path = folder.file("local_settings");
  // These values are the opposite of the stored ones, so a load that took the .cfg would show up
  // as "rus".
  writeBytes(path + ".cfg", "first_run: true\nlanguage: \"rus\"\n");
  settings::Settings stored;
  stored.set_first_run(false);
  stored.set_language("eng");
  ASSERT_TRUE(storeConfig(path.c_str(), stored));

  settings::Settings loaded;
  EXPECT_EQ(loadConfig(path.c_str(), loaded), 1);
  EXPECT_EQ(loaded.SerializeAsString(), stored.SerializeAsString());
  // An unset first_run reads as true, so the stored false has to be written explicitly and come
  // back as a present field.
  EXPECT_TRUE(loaded.has_first_run());
  EXPECT_FALSE(loaded.first_run());
  EXPECT_EQ(loaded.language(), "eng");
  EXPECT_EQ(test_support::readFile(path + ".binary"), stored.SerializeAsString());
}

TEST(StoreConfig, ReplacesTheOldFileAndLeavesNoTemporary) {
  TempFolder folder;
  const std::string path = folder.file("local_settings");
  // Longer than the new content, so writing over it without cutting it off would leave a tail of x
  // and fail the byte comparison.
  writeBytes(path + ".binary", std::string(1000, 'x'));
  settings::Settings stored;
  stored.set_language("rus");
  ASSERT_TRUE(storeConfig(path.c_str(), stored));
  EXPECT_EQ(test_support::readFile(path + ".binary"), stored.SerializeAsString());
  EXPECT_FALSE(tressik_test::exists(path + ".binary.tmp"));
}

TEST(StoreConfig, MessageWithoutItsRequiredFieldsIsRefusedAndTheOldFileKept) {
  TempFolder folder;
  const std::string path = folder.file("player_scores");
  const std::string old = binaryForm(kFromBinary);
  writeBytes(path + ".binary", old);
  scores::Player incomplete;
  // An entry without its game_mode makes the whole Player incomplete, and the error output has to
  // name the missing field.
  incomplete.add_game_mode();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(storeConfig(path.c_str(), incomplete));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("game_mode"), std::string::npos);
  EXPECT_EQ(test_support::readFile(path + ".binary"), old);
}

TEST(StoreConfig, FailedWriteIsLoggedAsAnErrorAndKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder.file("local_settings");
  const std::string old = "old bytes";
  writeBytes(path + ".binary", old);
  // A folder in the way of the temporary file makes the write fail.
  ASSERT_EQ(mkdir((path + ".binary.tmp").c_str(), 0700), 0);
  settings::Settings stored;
  stored.set_language("eng");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(storeConfig(path.c_str(), stored));
  const std::string log = testing::internal::GetCapturedStderr();
  // The log has to name the temporary file, the one that couldn't be written.
  EXPECT_NE(log.find("local_settings.binary.tmp"), std::string::npos) << log;
  EXPECT_EQ(test_support::readFile(path + ".binary"), old);
}

TEST(StoreConfig, MissingFolderIsLoggedAndCreatesNothing) {
  TempFolder folder;
  const std::string path = folder.file("no_such_folder/local_settings");
  settings::Settings stored;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(storeConfig(path.c_str(), stored));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no_such_folder"), std::string::npos);
  EXPECT_FALSE(tressik_test::exists(path + ".binary"));
}

TEST(ConfigSerialize, RestoreGivesAnEqualMessage) {
  scores::Player player;
  auto* entry = player.add_game_mode();
  entry->set_game_mode(2);
  entry->mutable_score()->set_today_best(-5);
  // 2^40 doesn't fit in 32 bits, so a time cut down on the way would be noticed; the cast makes
  // the shift itself 64 bits wide.
  entry->mutable_score()->set_today_best_time(int64_t(1) << 40);
  entry->mutable_score()->set_personal_best(123456);
  scores::Player restored;
  ASSERT_TRUE(configRestore(restored, configSerialize(player)));
  EXPECT_EQ(restored.SerializeAsString(), player.SerializeAsString());
}

TEST(ConfigRestore, BadBytesAnswerFalseAndPrintTheDebugText) {
  scores::Player player;
  testing::internal::CaptureStdout();
  // Each 0xff byte has its continuation bit set, so the first field tag never ends and the parse
  // must fail.
  EXPECT_FALSE(configRestore(player, std::string("\xff\xff\xff", 3)));
  testing::internal::GetCapturedStdout();
}

}  // namespace
