/*
 * Starts the MIDlet on the test platform and checks what saving, restoring, pausing and destroying
 * leave in the canvas, the menus, the sounds and the record store. Restore tests describe a store
 * as text with writeStore, let start() or a direct restoreState() read it, and then look at the
 * live objects. Save tests go the other way: they change the live objects, save, and decode the
 * bytes read back from the store. The store text must be in place before the restore that is to
 * see it. A second fixture fills a data folder in memory first, so that the start also loads a
 * level and texts.
 */
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "AppTest.h"
#include "LangWriter.h"
#include "LevelWriter.h"
#include "ap_LevelData.h"
#include "io/io_FileSystem.h"
#include "support/MemoryFiles.h"

namespace {

class MidletTest : public AppTest {
 protected:
  // Finds the record by its id and not by its place in the list. Without a record 3 the
  // default-built game comes back, so callers compare fields with values that they set themselves.
  rms::SavedGame savedGame() {
    rms::StoreImage image;
    rms::SavedGame game;
    EXPECT_TRUE(platform->readStore(&image));
    for (const rms::Record& record : image.records) {
      if (record.id != 3) continue;
      std::string error;
      EXPECT_TRUE(rms::decodeSavedGame(record.data, &game, &error)) << error;
    }
    return game;
  }
  // 999 stands for an unreadable store and 998 for a missing record 3, so neither can pass for the
  // 0 bytes of a record that exists but is empty.
  std::size_t slot3Size() {
    rms::StoreImage image;
    if (!platform->readStore(&image)) return 999;
    for (const rms::Record& record : image.records)
      if (record.id == 3) return record.data.size();
    return 998;
  }
};

TEST_F(MidletTest, ExitWithOneKeepsTheGameAndWithZeroDropsIt) {
  start();
  canvas()->setCurLevel(4);
  canvas()->setGameMode(2);
  canvas()->setProgress(1, 77);
  // The counter stands at -1 after a reset, so this one call takes it to 0, the unique id expected
  // in the saved game below.
  midlet->nextUniqueId();
  midlet->exit(1);
  EXPECT_EQ(platform->calls.back(), "notifyDestroyed");
  // The platform answers notifyDestroyed by saving.
  midlet->saveState();
  const rms::SavedGame game = savedGame();
  EXPECT_EQ(game.version, 69);
  EXPECT_EQ(game.level, 4);
  EXPECT_EQ(game.mode, 2);
  EXPECT_EQ(game.name, "PLAYER");
  EXPECT_EQ(game.progress[1], 77);
  EXPECT_EQ(game.uniqueId, 0);

  // exit(0) followed by the same save leaves record 3 in the store with no bytes. A removed record
  // would give 998 here instead.
  midlet->exit(0);
  midlet->saveState();
  EXPECT_EQ(slot3Size(), 0u);
}

// The menu manager's part of a saved game: scene time 0, menu 2 (the
// in-game menu) saved idle and visible (title none) on its pause panel,
// current menu 2, back stack [-1].
const std::string kSavedMenusHead =
    "00000000"
    "00"
    "00"
    "00"
    "01"
    "01"
    "00000001"
    "00000000"
    "00000000"
    "00000AF0"
    "00000AF0"
    "FFFFFFFF"
    "00"
    "00"
    "FFFFFFFF";
// Kept apart from the head because a menu's own part, when it has one, goes between them. The last
// three words are the current menu 2, one entry on the back stack, and that entry, -1.
const std::string kSavedMenusTail =
    "0000000000000000"
    "00000002"
    "00000001"
    "FFFFFFFF";
// Strings at this level are built in the order of their definitions, so the head and the tail have
// to stand above this one.
const std::string kSavedMenus = kSavedMenusHead +
                                // The in-game menu's own part: paused, no snapshot, view blend, score
                                // and time kept, return level 0, no next level, no interrupted game.
                                "01"
                                "FFFFFFFF"
                                "00000000"
                                "00000000"
                                "00000000"
                                "00000000"
                                "FFFFFFFF"
                                "FFFFFFFF" +
                                kSavedMenusTail;
// The same with menu 2 a plain menu base.
const std::string kSavedPlainMenus = kSavedMenusHead + kSavedMenusTail;

TEST_F(MidletTest, ASavedGameComesBackAtTheNextStart) {
  // Values that differ from the reset ones (level 0, name PLAYER, counter -1) show that they came
  // from the record and not from a fresh game.
  platform->writeStore(std::string("record 1 empty\nrecord 2 empty\nsaved 3 level=5 mode=1 name=ANNA "
                                   "progress=1,2,3,4 menus=") +
                       kSavedMenus + " uid=41\n");
  start();
  EXPECT_EQ(canvas()->getCurLevel(), 5);
  EXPECT_EQ(canvas()->getGameMode(), 1);
  EXPECT_EQ(toU16(canvas()->getPlayerName()), u"ANNA");
  EXPECT_EQ(canvas()->getProgress(3), 4);
  EXPECT_EQ(canvas()->getMenu()->getCurrentId(), 2);
  EXPECT_TRUE(canvas()->getMenu()->isMenuCreated(2));
  EXPECT_FALSE(canvas()->getMenu()->isMenuCreated(0));
  // The counter holds the last id given out, not the next one: from -1 the first id is 0.
  EXPECT_EQ(midlet->uniqueIdCounter(), 41);
  EXPECT_TRUE(canvas()->repaintRequested());
  EXPECT_EQ(midlet->getRestoreTable(), nullptr);
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
// The store is text for writeStore.
struct ResetCase {
  const char* name;
  const char* store;
};

class ResetTest : public MidletTest, public ::testing::WithParamInterface<ResetCase> {};

// Several stores carry a level, a name or a counter of their own. Finding the default for each
// shows that a refused record leaves none of these behind.
TEST_P(ResetTest, ResetsTheGame) {
  platform->writeStore(GetParam().store);
  start();
  EXPECT_EQ(canvas()->getCurLevel(), 0);
  EXPECT_EQ(canvas()->getProgress(0), 0);
  EXPECT_EQ(toU16(canvas()->getPlayerName()), u"PLAYER");
  EXPECT_EQ(midlet->uniqueIdCounter(), -1);
  // Reset to the main menu, coming in with its first appearance.
  EXPECT_EQ(canvas()->getMenu()->getCurrentId(), 0);
  EXPECT_EQ(canvas()->getMenu()->getCurrentMenu()->getTransition().state, 0);
}

// The cases run from no record at all to records with a single telling value, such as version 68
// where a save writes 69. The truncated record is 12 bytes long: 0x45 is the right version, 69,
// and two more words follow before the data ends.
INSTANTIATE_TEST_SUITE_P(
    States, ResetTest,
    ::testing::Values(
        ResetCase{"NoRecord", "store\n"}, ResetCase{"EmptyRecord", "record 1 empty\nrecord 2 empty\nrecord 3 empty\n"},
        ResetCase{"OnlyRecordThree", "store last=3\nsaved 3 level=5 menus=00000000\n"},
        ResetCase{
            "Version68",
            "record 1 empty\nrecord 2 empty\nsaved 3 version=68 level=5 name=ANNA progress=1,0,0,1 menus=00000000\n"},
        ResetCase{"Level20",
                  "record 1 empty\nrecord 2 empty\nsaved 3 level=20 name=ANNA progress=1,0,0,1 menus=00000000 uid=3\n"},
        ResetCase{"Mode4", "record 1 empty\nrecord 2 empty\nsaved 3 level=2 mode=4 menus=00000000\n"},
        ResetCase{"NegativeProgress",
                  "record 1 empty\nrecord 2 empty\nsaved 3 level=2 progress=0,-1,0,0 menus=00000000\n"},
        ResetCase{"UniqueIdBelowMinusOne", "record 1 empty\nrecord 2 empty\nsaved 3 level=2 menus=00000000 uid=-2\n"},
        ResetCase{"Truncated", "record 1 empty\nrecord 2 empty\nrecord 3 hex=000000450000000300000001\n"}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST_F(MidletTest, MenusThatAreNotReadyResetTheGame) {
  // The canvas exists only once the MIDlet starts, so the restore runs
  // again with menus that are not ready.
  platform->writeStore(std::string("record 1 empty\nrecord 2 empty\nsaved 3 level=5 menus=") + kSavedPlainMenus +
                       " uid=2\n");
  // The factory goes in before start(), so that the menus made from then on are RecordingMenu
  // objects, which the ready flag below controls.
  ap_Menu::setFactory(&RecordingMenu::factory);
  start();
  // The same store restores to level 5 while the menus are ready. The reset further down therefore
  // comes from the flag alone.
  ASSERT_EQ(canvas()->getCurLevel(), 5);
  RecordingMenu::ready = false;
  midlet->restoreState();
  EXPECT_EQ(canvas()->getCurLevel(), 0);
  EXPECT_EQ(midlet->uniqueIdCounter(), -1);
}

TEST_F(MidletTest, UniqueIdsStartAtZeroAndWrapTo31Bits) {
  start();
  EXPECT_EQ(midlet->nextUniqueId(), 0);
  EXPECT_EQ(midlet->nextUniqueId(), 1);
  // 2147483647 is the largest value of 31 bits, so the next id, kept to 31 bits, is 0 and not a
  // negative number. The store changes after the start, hence the direct restoreState().
  platform->writeStore("record 1 empty\nrecord 2 empty\nsaved 3 menus=00000000 uid=2147483647\n");
  midlet->restoreState();
  EXPECT_EQ(midlet->nextUniqueId(), 0);
}

TEST_F(MidletTest, PauseAndResumeDriveTheSoundsAndTheClock) {
  fake_media::Vibration device;
  platform->vibration = &device;
  start();
  ap_Sounds* sound = midlet->getSound();
  // The start passes the swap flag (off) to the media manager once.
  EXPECT_EQ(platform->media.swaps, std::vector<bool>{false});
  // Sound 7 is the loop, played from the bow file, and 68 the one-shot, played from the click
  // file. The pause treats the two differently.
  const int32_t loop = sound->playSound(7);
  ASSERT_GE(loop, 0);
  ASSERT_GE(sound->play(68, 68), 0);
  fake_media::Player* bow = platform->media.find("/8_Bow_Shoot_04_02.wav");
  fake_media::Player* click = platform->media.find("/Click.wav");
  ASSERT_TRUE(bow != nullptr && click != nullptr);
  EXPECT_TRUE(bow->started && click->started);
  EXPECT_EQ(midlet->getVibration()->play(8), 0);
  EXPECT_EQ(midlet->getVibration()->currentPattern(), 8);

  midlet->pauseApp();
  // The second pause has to change nothing: the counts of one stop for the player and one for the
  // vibration below would show a repeated one.
  midlet->pauseApp();
  EXPECT_TRUE(midlet->isPaused());
  // The one-shot is gone, the loop waits; the vibration stopped once.
  EXPECT_FALSE(bow->started);
  EXPECT_FALSE(click->started);
  // The loop's handle still names its sound while its player is stopped, which is what tells a
  // waiting loop from a finished one.
  EXPECT_EQ(sound->getSoundId(loop), 7);
  EXPECT_EQ(bow->stops, 1);
  EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "stop 1"), 1);
  EXPECT_EQ(midlet->getVibration()->currentPattern(), -1);

  // The clock moves only between the pause and the second startApp(), so the paused time is
  // exactly these 700.
  now += 700;
  midlet->startApp();
  EXPECT_FALSE(midlet->isPaused());
  EXPECT_TRUE(bow->started);
  EXPECT_EQ(bow->starts, 2);
  EXPECT_FALSE(click->started);
  EXPECT_EQ(canvas()->pausedTime(), 700);
  EXPECT_EQ(platform->media.misuse(), 0);
  // The device lives on this test's stack: the MIDlet goes first.
  com_clear(&midlet);
  EXPECT_EQ(device.calls.back(), "close");
}

TEST_F(MidletTest, DestroyingSavesSettingsAndStatisticsAndLetsGoOfTheGame) {
  start();
  // The change is made in memory only. Finding it in the store afterwards shows that destroyApp()
  // wrote the settings.
  midlet->getSettings()->music = 0;
  midlet->destroyApp(true);
  EXPECT_EQ(midlet->getCanvas(), nullptr);
  EXPECT_EQ(midlet->getSound(), nullptr);
  rms::StoreImage image;
  ASSERT_TRUE(platform->readStore(&image));
  // The settings lie first and the statistics second, so both records must be there before they
  // are indexed.
  ASSERT_GE(image.records.size(), 2u);
  rms::Settings s;
  std::string error;
  ASSERT_TRUE(rms::decodeSettings(image.records[0].data, &s, &error)) << error;
  EXPECT_FALSE(s.music);
  // The statistics' record, version 53 first.
  ASSERT_GE(image.records[1].data.size(), 4u);
  // The version is a four-byte number with its highest byte first, so 53 ends up in the last byte.
  EXPECT_EQ(std::vector<uint8_t>(image.records[1].data.begin(), image.records[1].data.begin() + 4),
            (std::vector<uint8_t>{0, 0, 0, 53}));
}

}  // namespace

namespace {

// The MIDlet's start with the program's data folder: the canvas loads the
// first level and the resource service its English texts, names and the
// screen area.
class MidletDataTest : public AppTest {
 protected:
  // Everything start() reads must be in the source by the time this returns; the test body calls
  // start() itself. A failed ASSERT here makes the framework skip that body.
  void SetUp() override {
    AppTest::SetUp();
    source = archery_test::mountDataFolder();
    // The data folder as the build writes it, from the same text.
    const auto read = [](const std::string& file) {
      // Binary mode keeps the line ends as they are. A file that cannot be opened gives an empty
      // string here, without an error of its own.
      std::ifstream in(std::string(MOLVANE_DATA_TEXT "/") + file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    levelwriter::LevelImage level;
    std::string error;
    ASSERT_TRUE(levelwriter::writeLevel(read("l0.txt"), &level, &error)) << error;
    source->put("/data/l0.bin", std::string(level.bytes.begin(), level.bytes.end()));
    for (const char* language : {"en", "ru"}) {
      std::vector<uint8_t> table;
      ASSERT_TRUE(langwriter::writeTexts(read(std::string("lang_") + language + ".txt"), &table, &error)) << error;
      source->put(std::string("/data/lang_") + language + ".res", std::string(table.begin(), table.end()));
    }
  }
  // Undone in the reverse order of SetUp: the application part first, then the source, and the
  // file system last.
  void TearDown() override {
    AppTest::TearDown();
    source.reset();
    io_FileSystem::destroy();
  }
  com_Ref<archery_test::MemorySource> source;
};

TEST_F(MidletDataTest, StartLoadsTheFirstLevelTextsNamesAndScreenArea) {
  start();
  ASSERT_NE(canvas()->getLevel(), nullptr) << ap_LevelData::lastError();
  EXPECT_EQ(std::u16string(canvas()->getLevel()->getScene()), u"/l0.m3g");
  EXPECT_EQ(canvas()->getLevel()->getNumObjects(), 1);
  com_Ref<mid_String> title;
  ap_RES::getText(title.slot(), 0);
  EXPECT_EQ(toU16(title.get()), u"<0>*MOLVANE*</0>");
  com_Ref<mid_String> name;
  ap_RES::getResName(name.slot(), 3);
  EXPECT_EQ(toU16(name.get()), u"/txt_eu");
  EXPECT_EQ(ap_RES::getUsedHeight(), 720);
  // At five by three, a width of 1280 asks for 768 rows. The screen has 720, and (768 - 720) / 720
  // is 0.0666667.
  EXPECT_NEAR(ap_RES::getVerticalCameraOffset(), 0.0666667f, 1e-6f);
}

}  // namespace
