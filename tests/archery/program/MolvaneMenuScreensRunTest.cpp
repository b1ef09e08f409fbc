// The main menu, the records screen, the game-mode menu and the question
// dialog end to end: Molvane on its sample data under the stand-in's X
// window, clicked with the mouse at the buttons of its scenes (left button,
// code 272) and the remote's back key (412). The script follows what the
// program logs: a picture is taken, and a click sent, once the first frame
// of the menu's rest is on the screen (its transition over), however slowly
// the machine runs; the offsets after a milestone only order the lines.
// Observed are the logged menu changes, the screenshots and the save
// folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileContents.h"
#include "MolvaneRun.h"
#include "PngPixels.h"
#include "RmsStore.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace fs = std::filesystem;

namespace menu_screens_run {

using menu_run::atRest;
using menu_run::countNear;
using menu_run::inputShown;
using menu_run::runMolvane;
using menu_run::shownMenus;
using menu_run::white;

#if defined(__SANITIZE_THREAD__)
constexpr bool UnderThreadSanitizer = true;
#else
constexpr bool UnderThreadSanitizer = false;
#endif

// The records' and the question's sheet (texture "ppr") and the lock of a
// locked mode ("lck").
int64_t sheet(const test_support::PngImage& image) { return countNear(image, 121, 216, 119, 0, 0, 1280, 720); }
int64_t locks(const test_support::PngImage& image) { return countNear(image, 201, 216, 119, 0, 0, 1280, 720); }

// Where the buttons are on the 1280 x 720 screen.
const char* const Play = "368 208";
const char* const Records = "368 277";
const char* const Quit = "912 311";
const char* const ShootingRange = "368 304";
const char* const TimeAttack = "368 386";
const char* const ModeBack = "912 304";
const char* const QuestionOk = "481 423";
const char* const QuestionBack = "799 423";

// Script lines of a click at `at` (a milestone and offset).
std::string click(const std::string& at, int offset, const char* where) {
  return at + "+" + std::to_string(offset) + " mouse press 272 " + where + "\n" + at + "+" +
         std::to_string(offset + 100) + " mouse release 272 " + where + "\n";
}
std::string backKey(const std::string& at, int offset) {
  return at + "+" + std::to_string(offset) + " key press 412\n" + at + "+" + std::to_string(offset + 100) +
         " key release 412\n";
}

rms::StoreImage readStore(const fs::path& folder) {
  std::ifstream in(folder / "save" / "resources.Settings", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rms::StoreImage image;
  std::string error;
  EXPECT_TRUE(rms::decode(bytes, &image, &error)) << error;
  return image;
}

const rms::Record* findRecord(const rms::StoreImage& image, int32_t id) {
  for (const rms::Record& record : image.records)
    if (record.id == id) return &record;
  return nullptr;
}

// The statistics' record (version 53): every level locked but the first
// and the eighth (which opens the shooting range), the default hall of
// fame, the intro seen.
std::string statisticsHex() {
  std::string hex = "00000035";
  auto name = [](const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string h = "00";
    h += digits[s.size() >> 4];
    h += digits[s.size() & 15];
    for (unsigned char c : s) {
      h += digits[c >> 4];
      h += digits[c & 15];
    }
    return h;
  };
  for (int level = 0; level < 16; ++level) {
    hex += level == 0 || level == 7 ? "00" : "01";
    hex += "0036EA98";  // no best time
    hex += "000003E8";  // best score 1000
    hex += name("ARDEN") + name("ARDEN");
    hex += "00000000";  // no groups seen
  }
  const char* holders[] = {"ARDEN", "SNIPER", "ARCHER", "BOWMAN", "NEWBIE"};
  const char* scores[] = {"000186A0", "0000C350", "000061A8", "00002710", "00001388"};
  for (int r = 0; r < 5; ++r) hex += std::string(scores[r]) + name(holders[r]);
  return hex + "0100";
}

void writeStore(const fs::path& folder, const std::string& description) {
  rms::StoreImage image;
  std::string error;
  ASSERT_TRUE(rms::parseText(description, &image, &error)) << error;
  const std::vector<uint8_t> bytes = rms::encode(image);
  std::ofstream out(folder / "save" / "resources.Settings", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(MolvaneMenuScreens, RecordsLockedModesAndTheQuitQuestionThenOkEndsTheProgramWithoutASavedGame) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_menu_screens");
  fs::create_directories(folder.path() / "save");
  // Menu ids: 0 main, 8 records, 10 game modes, 4 question.
  std::string script = atRest(0, 1) + "+0 screenshot main.png\n" + click(atRest(0, 1), 0, Records);
  // The records, then back to the main menu and on to the game modes.
  script += atRest(8, 1) + "+0 screenshot records.png\n" + backKey(atRest(8, 1), 0) + click(atRest(0, 2), 0, Play);
  // Both locked modes ignore clicks (Back waits until the ten inputs so
  // far are drawn, nothing moved); Back returns to the main menu.
  script += atRest(10, 1) + "+0 screenshot modes.png\n" + click(atRest(10, 1), 0, ShootingRange) +
            click(atRest(10, 1), 200, TimeAttack) + click(inputShown(10), 0, ModeBack) + click(atRest(0, 3), 0, Quit);
  // Back on the question returns; the back key asks again; OK leaves (the
  // program ends by itself: no terminate message).
  script += atRest(4, 1) + "+0 screenshot question.png\n" + click(atRest(4, 1), 0, QuestionBack) +
            backKey(atRest(0, 4), 0) + click(atRest(4, 2), 0, QuestionOk);
  const standin::ProgramRun run = runMolvane(folder.path(), script);
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");

  // Main menu, records (back returns without a show), game modes, main
  // menu again, the question twice (back on it returns without a show).
  EXPECT_EQ(shownMenus(run.err), (std::vector<int>{0, 8, 10, 0, 4, 4})) << run.err;
  // OK ended the program (a terminate message would not log this).
  EXPECT_NE(run.err.find("exit...done"), std::string::npos) << run.err;

  const test_support::PngImage main = test_support::readPng(folder.path() / "main.png");
  const test_support::PngImage table = test_support::readPng(folder.path() / "records.png");
  const test_support::PngImage mode = test_support::readPng(folder.path() / "modes.png");
  const test_support::PngImage asked = test_support::readPng(folder.path() / "question.png");
  ASSERT_EQ(main.width, 1280u);
  ASSERT_EQ(table.width, 1280u);
  ASSERT_EQ(mode.width, 1280u);
  ASSERT_EQ(asked.width, 1280u);
  // The records' sheet with its five rows of white text.
  EXPECT_LT(sheet(main), 500);
  EXPECT_GT(sheet(table), 120000) << sheet(table);
  EXPECT_GT(white(table, 240, 200, 1040, 465), 1000) << white(table, 240, 200, 1040, 465);
  // Rank, name and score in each row's band.
  for (unsigned row = 0; row < 5; ++row) {
    const unsigned y0 = 173 + 56 * row, y1 = y0 + 36;
    EXPECT_GT(white(table, 280, y0, 320, y1), 10) << "rank of row " << row;
    EXPECT_GT(white(table, 390, y0, 520, y1), 60) << "name of row " << row;
    EXPECT_GT(white(table, 890, y0, 1000, y1), 60) << "score of row " << row;
  }
  // Two locks on the two locked modes.
  EXPECT_LT(locks(main), 200);
  EXPECT_GT(locks(mode), 2 * 800) << locks(mode);
  EXPECT_GT(countNear(mode, 201, 216, 119, 0, 264, 640, 344), 800);
  EXPECT_GT(countNear(mode, 201, 216, 119, 0, 346, 640, 426), 800);
  // The question's sheet with its text.
  EXPECT_GT(sheet(asked), 120000) << sheet(asked);
  EXPECT_GT(white(asked, 300, 200, 980, 300), 1500) << white(asked, 300, 200, 980, 300);

  // No game kept; the records are.
  const rms::StoreImage store = readStore(folder.path());
  const rms::Record* game = findRecord(store, 3);
  if (game != nullptr) {
    EXPECT_TRUE(game->data.empty()) << rms::describe(store);
  }
  const rms::Record* stats = findRecord(store, 2);
  ASSERT_NE(stats, nullptr);
  EXPECT_FALSE(stats->data.empty());
}

TEST(MolvaneMenuScreens, AnUnlockedShootingRangeGoesIntoTheGameAtLevel13) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_range");
  fs::create_directories(folder.path() / "save");
  writeStore(folder.path(), "record 1 empty\nrecord 2 hex=" + statisticsHex() + "\n");
  // The terminate comes when the mission plays: the sample range has
  // nothing to shoot, so the game leaves for its result at once (the view
  // never rests in it), and the terminate lands in that leave.
  const std::string script = click(atRest(0, 1), 0, Play) + atRest(10, 1) + "+0 screenshot modes.png\n" +
                             click(atRest(10, 1), 0, ShootingRange) + "log=playing+0 message 3\n";
  const standin::ProgramRun run = runMolvane(folder.path(), script);
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  // Straight into the game, past the level map.
  EXPECT_EQ(shownMenus(run.err), (std::vector<int>{0, 10, 2})) << run.err;
  const test_support::PngImage mode = test_support::readPng(folder.path() / "modes.png");
  ASSERT_EQ(mode.width, 1280u);
  // Only time attack is locked.
  EXPECT_LT(countNear(mode, 201, 216, 119, 0, 264, 640, 344), 200);
  EXPECT_GT(countNear(mode, 201, 216, 119, 0, 346, 640, 426), 800);
  // The saved game is at the shooting range's level and mode.
  const rms::StoreImage store = readStore(folder.path());
  const rms::Record* saved = findRecord(store, 3);
  ASSERT_NE(saved, nullptr) << rms::describe(store);
  rms::SavedGame game;
  std::string error;
  ASSERT_TRUE(rms::decodeSavedGame(saved->data, &game, &error)) << error;
  EXPECT_EQ(game.level, 13);
  EXPECT_EQ(game.mode, 1);
}

struct RestoreCase {
  const char* name;
  // The input that leads from the main menu at rest to the menu (pressed
  // and released), and the menu's id.
  const char* press;
  const char* release;
  int id;
};

class MolvaneRestore : public ::testing::TestWithParam<RestoreCase> {};

// Terminated on the menu, the program comes back to it at the next start:
// the same scene at once, without the main menu (a restored menu is
// focused without being shown again, so no menu change is logged).
TEST_P(MolvaneRestore, ATerminatedMenuComesBackAtTheNextStart) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder(std::string("molvane_restore_") + GetParam().name);
  fs::create_directories(folder.path() / "save");
  // Both pictures wait for the menu's first rest on the screen.
  const std::string rest = atRest(GetParam().id, 1);
  const standin::ProgramRun first = runMolvane(
      folder.path(), atRest(0, 1) + "+0 " + GetParam().press + "\n" + atRest(0, 1) + "+100 " + GetParam().release +
                         "\n" + rest + "+0 screenshot before.png\n" + rest + "+0 message 3\n");
  ASSERT_EQ(first.status, 0) << test_support::readFile(folder.path() / "err.txt");
  const standin::ProgramRun second =
      runMolvane(folder.path(), rest + "+0 screenshot after.png\n" + rest + "+0 message 3\n");
  ASSERT_EQ(second.status, 0) << test_support::readFile(folder.path() / "err.txt");
  EXPECT_EQ(shownMenus(second.err), std::vector<int>{}) << second.err;
  const test_support::PngImage before = test_support::readPng(folder.path() / "before.png");
  const test_support::PngImage after = test_support::readPng(folder.path() / "after.png");
  ASSERT_EQ(before.width, 1280u);
  ASSERT_EQ(after.width, 1280u);
  // The same picture: the sheet, the locks and the text as they were.
  EXPECT_NEAR(sheet(after), sheet(before), 2000);
  EXPECT_NEAR(locks(after), locks(before), 300);
  EXPECT_NEAR(white(after, 0, 150, 1280, 720), white(before, 0, 150, 1280, 720), 1500);
  EXPECT_GT(sheet(before) + locks(before), 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, MolvaneRestore,
    ::testing::Values(RestoreCase{"Records", "mouse press 272 368 277", "mouse release 272 368 277", 8},
                      RestoreCase{"GameModes", "mouse press 272 368 208", "mouse release 272 368 208", 10},
                      RestoreCase{"Question", "key press 412", "key release 412", 4}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

}  // namespace menu_screens_run
