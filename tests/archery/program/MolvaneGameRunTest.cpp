// The game program end to end under the stand-in's X window: Molvane starts
// the game module's MIDlet, ticks and paints its canvas, and on the TV's
// terminate message saves its game; the save folder then holds the store
// with the settings, the statistics and the saved game, read back by the
// record-store tool's library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileContents.h"
#include "PngPixels.h"
#include "RmsStore.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool UnderThreadSanitizer = true;
#else
constexpr bool UnderThreadSanitizer = false;
#endif

TEST(MolvaneGame, StartsTicksAndSavesItsGameOnTerminate) {
  if (UnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_game");
  fs::create_directories(folder.path() / "save");
  standin::ChildOptions options;
  options.dir = folder.path();
  options.command = {MOLVANE_PATH};
  // At the first frame on the screen, however long the start took: the
  // screenshot shows what the canvas painted, and the terminate follows it.
  options.script = "log=showFrame+0 screenshot shot.png\nlog=showFrame+0 message 3\n";
  options.timeoutSeconds = 120;
  options.env = {{"KWTV_SCREENSHOT_DIR", folder.path().string()}, {"KWTV_LOG_LINES", "1"}};
#if defined(__SANITIZE_ADDRESS__)
  // As the shell's run test: Mesa keeps two driver blocks past exit.
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
  options.unset = {"KWTV_HEADLESS"};
  const standin::ProgramRun run = standin::run(options);
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");

  std::ifstream in(folder.path() / "save" / "resources.Settings", std::ios::binary);
  ASSERT_TRUE(in.good()) << run.journal;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rms::StoreImage image;
  std::string error;
  ASSERT_TRUE(rms::decode(bytes, &image, &error)) << error;
  ASSERT_EQ(image.records.size(), 3u) << rms::describe(image);
  rms::Settings settings;
  ASSERT_TRUE(rms::decodeSettings(image.records[0].data, &settings, &error)) << error;
  EXPECT_EQ(settings.version, 53);
  EXPECT_EQ(settings.depth, 140);
  // The statistics' record, version 53 first.
  ASSERT_GE(image.records[1].data.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(image.records[1].data.begin(), image.records[1].data.begin() + 4),
            (std::vector<uint8_t>{0, 0, 0, 53}));
  rms::SavedGame game;
  ASSERT_TRUE(rms::decodeSavedGame(image.records[2].data, &game, &error)) << error;
  EXPECT_EQ(game.version, 69);
  EXPECT_EQ(game.level, 0);
  EXPECT_EQ(game.name, "PLAYER");
  EXPECT_EQ(game.uniqueId, -1);
  // Nothing of a commit is left beside the store.
  EXPECT_FALSE(fs::exists(folder.path() / "save" / "resources.Settings.new"));

  // The canvas painted: the screenshot is the TV's size.
  const test_support::PngImage shot = test_support::readPng(folder.path() / "shot.png");
  EXPECT_EQ(shot.width, 1280u);
  EXPECT_EQ(shot.height, 720u);
}

}  // namespace
