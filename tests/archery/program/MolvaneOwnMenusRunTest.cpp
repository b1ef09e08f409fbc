// The options menu, the on-screen keyboard and the help screens end to end:
// Molvane on its sample data under the stand-in's X window. Each run
// starts on its menu from a saved game whose menu record shows it: a first
// run makes the save folder, the test writes the menu's record into its
// saved game, and the next start restores it. Effects are read where the TV would see them: the stand-in's
// journal (stereo mode, volume) and the records in the save folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace own_menus_run {

using menu_run::atRest;
using menu_run::inputShown;
using menu_run::runMolvane;
using menu_run::stillAfter;
using menu_run::white;

#if defined(__SANITIZE_THREAD__)
constexpr bool UnderThreadSanitizer = true;
#else
constexpr bool UnderThreadSanitizer = false;
#endif

// Big-endian fields as the framework's data streams write them.
struct Record {
  std::vector<uint8_t> bytes;
  Record& i32(int32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    return *this;
  }
  Record& f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return i32(static_cast<int32_t>(u));
  }
  Record& b(bool v) {
    bytes.push_back(v ? 1 : 0);
    return *this;
  }
  Record& add(const Record& other) {
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    return *this;
  }
};

// A menu base's record: shown and idle (state 1 at 2800 of the timeline)
// with its title.
Record idleMenu(int32_t title) {
  Record r;
  return r.b(true).i32(1).i32(0).i32(0).i32(2800).i32(2800).i32(-1).b(false).b(false).i32(title);
}

// Items settled at the start of their animations.
Record items(int count) {
  Record r;
  for (int i = 0; i < count; ++i) r.b(false).b(true).i32(-1).i32(0).i32(0).i32(0).i32(0).b(true);
  return r;
}

// A scroller at rest at 0 over [min, max].
Record scroller(float min, float max, float margin) {
  Record r;
  r.f32(min).f32(max).f32(margin).f32(-1.0f);
  for (int i = 0; i < 9; ++i) r.f32(0.0f);
  return r.i32(0).f32(0.0f).f32(0.0f).b(false).b(true);
}

// The menu manager's record with one menu, `id`, current over the main
// menu.
std::vector<uint8_t> managerWith(int32_t id, const Record& menu) {
  Record r;
  r.i32(2800).b(false);
  for (int32_t i = 0; i < 11; ++i) {
    r.b(i == id);
    if (i == id) r.add(menu);
  }
  r.i32(id).i32(1).i32(0);
  return r.bytes;
}

std::vector<uint8_t> optionsRecord() {
  Record r = idleMenu(53);
  r.add(items(12)).add(scroller(0.0f, 24.0f, 12.0f)).i32(2);
  return managerWith(7, r);
}

std::vector<uint8_t> keyboardRecord() {
  Record r = idleMenu(-1);
  r.add(items(31));
  // The typed name: empty, as the framework writes it (count 1, a 0).
  r.bytes.push_back(0);
  r.bytes.push_back(1);
  r.bytes.push_back(0);
  return managerWith(6, r);
}

std::vector<uint8_t> helpRecord() {
  Record r = idleMenu(54);
  r.i32(0).i32(0).b(false).b(false).add(items(6)).i32(2);
  return managerWith(9, r);
}

fs::path storePath(const fs::path& dir) { return dir / "save" / "resources.Settings"; }

rms::StoreImage readStore(const fs::path& dir) {
  std::ifstream in(storePath(dir), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rms::StoreImage image;
  std::string error;
  EXPECT_TRUE(rms::decode(bytes, &image, &error)) << error;
  return image;
}

rms::SavedGame savedGame(const rms::StoreImage& image) {
  rms::SavedGame game;
  std::string error;
  EXPECT_EQ(image.records.size(), 3u);
  if (image.records.size() == 3) {
    EXPECT_TRUE(rms::decodeSavedGame(image.records[2].data, &game, &error)) << error;
  }
  return game;
}

rms::Settings settingsOf(const rms::StoreImage& image) {
  rms::Settings settings;
  std::string error;
  EXPECT_FALSE(image.records.empty());
  if (!image.records.empty()) {
    EXPECT_TRUE(rms::decodeSettings(image.records[0].data, &settings, &error)) << error;
  }
  return settings;
}

// A first run makes the save folder; its saved game then shows `menus`.
void prepare(const fs::path& dir, const std::vector<uint8_t>& menus) {
  fs::create_directories(dir / "save");
  const standin::ProgramRun first = runMolvane(dir, "log=showFrame+0 message 3\n");
  ASSERT_EQ(first.status, 0) << test_support::readFile(dir / "err.txt");
  rms::StoreImage image = readStore(dir);
  rms::SavedGame game = savedGame(image);
  game.menus = menus;
  image.records[2].data = rms::encodeSavedGame(game);
  const std::vector<uint8_t> bytes = rms::encode(image);
  std::ofstream(storePath(dir), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The current menu id of a saved manager record (after it, the back
// stack's depth and ids).
int32_t currentMenuOf(const std::vector<uint8_t>& menus, int32_t depth) {
  const size_t at = menus.size() - 4 * static_cast<size_t>(depth) - 8;
  return static_cast<int32_t>(static_cast<uint32_t>(menus[at]) << 24 | static_cast<uint32_t>(menus[at + 1]) << 16 |
                              static_cast<uint32_t>(menus[at + 2]) << 8 | menus[at + 3]);
}

// The stand-in's time (ms) of the first journal line holding `what`.
double journalTime(const std::string& journal, const std::string& what) {
  const size_t at = journal.find(what);
  if (at == std::string::npos) return -1.0;
  const size_t line = journal.rfind('\n', at);
  return std::atof(journal.c_str() + (line == std::string::npos ? 0 : line + 1));
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Pixel centres of the sample scenes' items, as the menu camera shows them.
struct Point {
  int x, y;
};
constexpr Point Sound{418, 190};
constexpr Point Stereo{906, 108};
constexpr Point VolumeMinus{485, 531};
constexpr Point VolumePlus{794, 531};
constexpr Point KeyboardOk{1062, 628};
constexpr Point Reset{894, 376};
constexpr Point QuestionOk{481, 423};
constexpr Point HelpControls{640, 125};
Point keyOf(char c) {
  const int k = c == ' ' ? 27 : c - 'A';
  return {355 + 81 * (k % 8), 190 + 81 * (k / 8)};
}

// A click of the pointer's OK (code 272) `at` ms after the milestone
// `after` (two inputs).
std::string click(const std::string& after, Point p, int at, int hold = 100) {
  const std::string where = std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
  return after + "+" + std::to_string(at) + " mouse press 272 " + where + after + "+" + std::to_string(at + hold) +
         " mouse release 272 " + where;
}

// A line at the milestone itself.
std::string when(const std::string& milestone, const std::string& what) { return milestone + "+0 " + what + "\n"; }

// The saved menus of the folder's saved game.
std::vector<uint8_t> savedMenus(const fs::path& dir) { return savedGame(readStore(dir)).menus; }

TEST(MolvaneOwnMenus, TheSettingsReachTheTvAndComeBackAfterARestart) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_options");
  prepare(folder.path(), optionsRecord());
  const rms::Settings before = settingsOf(readStore(folder.path()));
  // Once the restored options (menu 7) are at rest: sound off; plus held
  // for 2.5 s (a step at once, then repeats), minus once; stereo on last
  // (the picture then splits in two); the picture once the eight inputs
  // are drawn. The terminate saves the menu record, the buttons' poses
  // included, which the restart below compares with its own: it waits
  // until the stereo switch's toggle has played to its end on the screen.
  const std::string options = atRest(7, 1);
  const standin::ProgramRun run =
      runMolvane(folder.path(), when(options, "screenshot options.png") + click(options, Sound, 100) +
                                    click(options, VolumePlus, 500, 2500) + click(options, VolumeMinus, 3400) +
                                    click(options, Stereo, 3800) + when(inputShown(8), "screenshot stereo.png") +
                                    when(stillAfter(7, 8), "message 3"));
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  // The TV's volume: 60 at once, then ten down at the end. While plus was
  // held for more than 1.1 s (as the stand-in played it: a loaded machine
  // may deliver the script's events late and together) it repeated.
  const size_t first = run.journal.find("ZELB_SYSTEM_SetVolume(0, 2, 0, 60");
  ASSERT_NE(first, std::string::npos) << run.journal;
  const double held =
      journalTime(run.journal, "=> mouse(794, 531, 272, 1)") - journalTime(run.journal, "=> mouse(794, 531, 272, 0)");
  const size_t sets = count(run.journal, "ZELB_SYSTEM_SetVolume(0, 2, 0, ");
  if (held > 1100.0) {
    EXPECT_NE(run.journal.find("ZELB_SYSTEM_SetVolume(0, 2, 0, 70", first), std::string::npos);
    EXPECT_GE(sets, 3u);
  } else {
    std::fprintf(stderr, "plus was held only %.0f ms: its repeat is not checked here\n", held);
    EXPECT_GE(sets, 2u);
  }
  const size_t last = run.journal.rfind("ZELB_SYSTEM_SetVolume(0, 2, 0, ");
  const size_t previous = run.journal.rfind("ZELB_SYSTEM_SetVolume(0, 2, 0, ", last - 1);
  ASSERT_NE(previous, std::string::npos);
  const int lastLevel = std::atoi(run.journal.c_str() + last + 31);
  const int previousLevel = std::atoi(run.journal.c_str() + previous + 31);
  EXPECT_EQ(lastLevel, previousLevel - 10);
  // The stereo switch put the TV into side-by-side 3D.
  EXPECT_NE(run.journal.find("ZELB_S3D_SetAllMode(1"), std::string::npos) << run.journal;
  const rms::StoreImage saved = readStore(folder.path());
  const rms::Settings after = settingsOf(saved);
  EXPECT_NE(after.effects, before.effects);
  EXPECT_TRUE(after.stereo);
  EXPECT_EQ(after.music, before.music);
  const std::vector<uint8_t> menus = savedGame(saved).menus;
  ASSERT_GE(menus.size(), 12u);
  EXPECT_EQ(currentMenuOf(menus, 1), 7);

  // A restart restores the options as they were and turns the TV's 3D on
  // again from the stored setting; its own save is the same menu record.
  const standin::ProgramRun again =
      runMolvane(folder.path(), when(atRest(7, 1), "screenshot restored.png") + when(atRest(7, 1), "message 3"));
  ASSERT_EQ(again.status, 0) << test_support::readFile(folder.path() / "err.txt");
  EXPECT_EQ(again.err.find("Intro - loaded"), std::string::npos);
  EXPECT_NE(again.journal.find("ZELB_S3D_SetAllMode(1"), std::string::npos) << again.journal;
  // Each item's first byte is "last press accepted", which a restore
  // clears (a held button is not held after a restart); the rest is the
  // same: menu, transition, item poses, scroller, return state.
  std::vector<uint8_t> restored = savedMenus(folder.path());
  std::vector<uint8_t> expected = menus;
  ASSERT_EQ(restored.size(), expected.size());
  const size_t items = 4 + 1 + 7 + 1 + 31;
  for (size_t i = 0; i < 12; ++i) restored[items + 23 * i] = expected[items + 23 * i] = 0;
  EXPECT_EQ(restored, expected);
}

// The reset gear asks the reset question; its OK puts the records and
// the settings back to what a first start writes, and the main menu comes.
TEST(MolvaneOwnMenus, ResetThenOkRestoresTheDefaultRecordsAndSettings) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_reset");
  prepare(folder.path(), optionsRecord());
  rms::StoreImage image = readStore(folder.path());
  ASSERT_EQ(image.records.size(), 3u);
  const rms::Settings defaults = settingsOf(image);
  const std::vector<uint8_t> defaultRecords = image.records[1].data;
  // Every setting but the stereo mode (which would split the picture the
  // clicks aim at) turned from its default; in the records, the first
  // level's best score, the top score of the hall of fame (100000) and the
  // tutorial flag (the record's last byte but one).
  rms::Settings changed = defaults;
  changed.effects = !defaults.effects;
  changed.music = !defaults.music;
  changed.vibration = !defaults.vibration;
  changed.marker = !defaults.marker;
  changed.depth = defaults.depth + 60;
  changed.swap = !defaults.swap;
  changed.sound3d = !defaults.sound3d;
  image.records[0].data = rms::encodeSettings(changed);
  std::vector<uint8_t> records = defaultRecords;
  ASSERT_GT(records.size(), 40u);
  const std::vector<uint8_t> top{0x00, 0x01, 0x86, 0xA0};
  const auto hall = std::search(records.begin(), records.end(), top.begin(), top.end());
  ASSERT_NE(hall, records.end());
  hall[1] = 0x0B;
  records[9] = 0x7F;
  records[records.size() - 2] ^= 1;
  image.records[1].data = records;
  const std::vector<uint8_t> bytes = rms::encode(image);
  std::ofstream(storePath(folder.path()), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  // The options (7), the question (4) and the main menu (0) each at rest.
  const standin::ProgramRun run =
      runMolvane(folder.path(), when(atRest(7, 1), "screenshot options.png") + click(atRest(7, 1), Reset, 0) +
                                    when(atRest(4, 1), "screenshot question.png") + click(atRest(4, 1), QuestionOk, 0) +
                                    when(atRest(0, 1), "message 3"));
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  // The question came over the options, and its OK led to the main menu.
  const size_t asked = run.err.find("Menu - show 4");
  ASSERT_NE(asked, std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Menu - show 0", asked), std::string::npos) << run.err;
  // The question's text on its sheet.
  const test_support::PngImage asking = test_support::readPng(folder.path() / "question.png");
  ASSERT_EQ(asking.width, 1280u);
  EXPECT_GT(white(asking, 300, 190, 980, 330), 1500) << white(asking, 300, 190, 980, 330);

  const rms::StoreImage saved = readStore(folder.path());
  ASSERT_EQ(saved.records.size(), 3u);
  const rms::Settings after = settingsOf(saved);
  EXPECT_EQ(after.effects, defaults.effects);
  EXPECT_EQ(after.music, defaults.music);
  EXPECT_EQ(after.vibration, defaults.vibration);
  EXPECT_EQ(after.marker, defaults.marker);
  EXPECT_EQ(after.stereo, defaults.stereo);
  EXPECT_EQ(after.depth, defaults.depth);
  EXPECT_EQ(after.swap, defaults.swap);
  EXPECT_EQ(after.sound3d, defaults.sound3d);
  // The records as a first start writes them, up to the last byte (the
  // first-run mark, which the main menu's showing may already clear).
  const std::vector<uint8_t>& restored = saved.records[1].data;
  ASSERT_EQ(restored.size(), defaultRecords.size());
  EXPECT_EQ(std::vector<uint8_t>(restored.begin(), restored.end() - 1),
            std::vector<uint8_t>(defaultRecords.begin(), defaultRecords.end() - 1));
}

TEST(MolvaneOwnMenus, TheKeyboardTakesSixLettersAndOkStoresTheName) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_keyboard");
  prepare(folder.path(), keyboardRecord());
  // Once the restored keyboard (menu 6) is at rest, seven letters; the
  // picture once their fourteen inputs are drawn.
  std::string script = when(atRest(6, 1), "screenshot keyboard.png");
  int at = 0;
  for (char c : std::string("ROBINHO")) {
    script += click(atRest(6, 1), keyOf(c), at);
    at += 300;
  }
  script += when(inputShown(14), "screenshot typed.png");
  // Saved while typing: the restart brings the typed name back.
  script += when(inputShown(14), "message 3");
  const standin::ProgramRun typing = runMolvane(folder.path(), script);
  ASSERT_EQ(typing.status, 0) << test_support::readFile(folder.path() / "err.txt");
  const std::vector<uint8_t> menus = savedMenus(folder.path());
  ASSERT_GE(menus.size(), 20u);
  EXPECT_EQ(currentMenuOf(menus, 1), 6);
  // The keyboard's record ends with the typed name in the framework's UTF
  // form: six letters, the seventh ignored.
  const std::string bytes(menus.begin(), menus.end());
  EXPECT_NE(bytes.find(std::string("\0\x07ROBINH\0", 9)), std::string::npos);
  EXPECT_EQ(bytes.find("ROBINHO"), std::string::npos);
  // The name shows in its box above the keys, and nothing white covers
  // the top two rows of keys but their letters (the shared scene's title
  // anchor, which this title-less menu never binds, once drew there as a
  // white block when the keyboard was restored at start).
  const test_support::PngImage typed = test_support::readPng(folder.path() / "typed.png");
  ASSERT_EQ(typed.width, 1280u);
  EXPECT_GT(white(typed, 540, 80, 740, 115), 300) << white(typed, 540, 80, 740, 115);
  EXPECT_LT(white(typed, 418, 150, 862, 306), 8000) << white(typed, 418, 150, 862, 306);

  // The terminate waits for the main menu's rest: a fixed time after OK
  // may still fall in the keyboard's leaving transition on a loaded
  // machine, and the save would then hold the keyboard.
  const standin::ProgramRun ok =
      runMolvane(folder.path(), when(atRest(6, 1), "screenshot restored.png") + click(atRest(6, 1), KeyboardOk, 0) +
                                    when(atRest(0, 1), "screenshot back.png") + when(atRest(0, 1), "message 3"));
  ASSERT_EQ(ok.status, 0) << test_support::readFile(folder.path() / "err.txt");
  // OK stored the restored name as the player's: the saved game's name.
  const rms::SavedGame game = savedGame(readStore(folder.path()));
  EXPECT_EQ(game.name, "ROBINH");
  EXPECT_EQ(currentMenuOf(game.menus, 0), 0);
}

TEST(MolvaneOwnMenus, HelpOpensAPageAndARestartBringsItBack) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_help");
  prepare(folder.path(), helpRecord());
  // The restored help (menu 9) at rest, then its page at rest once the
  // menu's change to it has ended; then the TV's down key (108) scrolls it,
  // and the picture and the terminate wait for the four inputs drawn.
  const std::string pageRest = atRest(9, 2);
  const standin::ProgramRun run =
      runMolvane(folder.path(), when(atRest(9, 1), "screenshot index.png") + click(atRest(9, 1), HelpControls, 0) +
                                    when(pageRest, "screenshot page.png") + pageRest + "+0 key press 108\n" + pageRest +
                                    "+50 key release 108\n" + when(inputShown(4), "screenshot scrolled.png") +
                                    when(inputShown(4), "message 3"));
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  const std::vector<uint8_t> menus = savedMenus(folder.path());
  ASSERT_GE(menus.size(), 60u);
  EXPECT_EQ(currentMenuOf(menus, 1), 9);
  // The help record follows the manager's time, pose and nine absent
  // menus: its base record (31 bytes), then the page.
  const size_t page = 4 + 1 + 9 + 1 + 31;
  EXPECT_EQ(std::vector<uint8_t>(menus.begin() + page, menus.begin() + page + 4), (std::vector<uint8_t>{0, 0, 0, 1}));

  const standin::ProgramRun again =
      runMolvane(folder.path(), when(atRest(9, 1), "screenshot restored.png") + when(atRest(9, 1), "message 3"));
  ASSERT_EQ(again.status, 0) << test_support::readFile(folder.path() / "err.txt");
  EXPECT_EQ(savedMenus(folder.path()), menus);
}

}  // namespace own_menus_run
