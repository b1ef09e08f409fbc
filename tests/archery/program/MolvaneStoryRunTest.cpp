// The first level's opening story end to end: Molvane on its sample data
// under the stand-in's X window, from a first start (only the first level
// open) through Play and Scenario to the level map, OK on the first level
// into its opening story (kind 0), the remote's right key turning its pages
// (a press on a page still playing completes it, a press on a finished page
// turns to the next, none goes past the last), and OK leaving the story for
// the mission, which plays. A full draw turned onto the target board brings
// it down: the level is won, its closing story (kind 2) opens, its OK leads
// to the result screen of a won mission, whose next mission leads on; the
// records the program saved hold the next level open and the hit's score
// as the level's new best.
//
// The script follows what the program logs: the story logs its kind and
// every page press ("Story - kind=0 pages=2", "Story - kind=0 page=1"), the
// map its frame events, the mission "Mission - playing", the result screen
// "Result - outcome=0 record=R score=S". The offsets after
// a milestone leave a transition time to end, with room for the game clock
// to lag the wall clock; the right key is pressed four times because the
// first presses may still fall in the screen's appearance, when it takes
// no input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileContents.h"
#include "MenuTest.h"
#include "MolvaneRun.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"
#include "ap_Statistics.h"

namespace fs = std::filesystem;

namespace story_run {

using menu_run::countNear;
using menu_run::runMolvane;
using menu_run::shownMenus;

#if defined(__SANITIZE_THREAD__)
constexpr bool StoryUnderThreadSanitizer = true;
#else
constexpr bool StoryUnderThreadSanitizer = false;
#endif

std::string at(const std::string& milestone, int offset, const std::string& what) {
  return milestone + "+" + std::to_string(offset) + " " + what + "\n";
}
std::string click(const std::string& milestone, int offset, const std::string& where) {
  return at(milestone, offset, "mouse press 272 " + where) + at(milestone, offset + 100, "mouse release 272 " + where);
}
std::string key(const std::string& milestone, int offset, int code) {
  return at(milestone, offset, "key press " + std::to_string(code)) +
         at(milestone, offset + 100, "key release " + std::to_string(code));
}

// Buttons on the 1280 x 720 screen: the main menu's Play and the game-mode
// menu's Scenario; the level map's OK and the story screen's OK, both at
// the bottom right.
const char* const Play = "368 208";
const char* const Scenario = "368 222";
const char* const MapOk = "1184 672";
const char* const StoryOk = "944 523";
// The result screen's next-mission button, the third of its bottom row.
const char* const ResultNext = "713 442";
constexpr int RightKey = 106;
// Where the pointer turns the bow onto the first level's target board,
// which stands a little left of the arrow's line.
const char* const BoardAim = "590 360";

// The colours the screens are told by: the level map's curtain and the
// selected level's sign; the stories' hero (green robe) and elder (blue
// robe); the mission's meadow and the target's red ring.
int64_t curtain(const test_support::PngImage& image, unsigned x0, unsigned x1) {
  return countNear(image, 216, 119, 215, x0, 0, x1, 590, 40);
}
int64_t sign(const test_support::PngImage& image) { return countNear(image, 119, 156, 216, 480, 200, 800, 420, 12); }
int64_t hero(const test_support::PngImage& image) { return countNear(image, 46, 125, 50, 0, 0, 1280, 720, 12); }
int64_t elder(const test_support::PngImage& image) { return countNear(image, 57, 73, 171, 0, 0, 1280, 720, 12); }
int64_t meadow(const test_support::PngImage& image) { return countNear(image, 60, 140, 52, 0, 450, 1280, 720, 12); }
int64_t redRing(const test_support::PngImage& image) { return countNear(image, 220, 40, 40, 600, 340, 680, 430, 12); }

// The speech bubbles' white text on their green sheets (the sheet
// texture's fill): the upright strokes of the letters, found without
// knowing where the layout put them. A stroke is a group of adjacent
// columns of one sheet whose longest run of inked rows reaches `share` of
// the tallest run on that sheet; its peak is the most ink it reaches, 1.0
// being the text's full white. Ink is measured on red and on blue, where
// white and the sheet differ most, and the lower of the two is taken, so
// that the sky showing past a sheet's edge is no ink. A glyph page
// sampled smaller than its raster blurs a 2-texel stem into its
// neighbouring columns: the stroke is still found, its peak stays low.
struct Stroke {
  unsigned x0 = 0, x1 = 0;
  int run = 0;
  double peak = 0.0;
};
std::vector<Stroke> bubbleStrokes(const test_support::PngImage& image, double share) {
  constexpr int SheetR = 121, SheetG = 216, SheetB = 119;
  constexpr unsigned Above = 360;  // The bubbles stand above the actors.
  auto isSheet = [&](unsigned x, unsigned y) {
    const uint8_t* p = image.at(x, y);
    return std::abs(p[0] - SheetR) <= 12 && std::abs(p[1] - SheetG) <= 12 && std::abs(p[2] - SheetB) <= 12;
  };
  auto ink = [&](unsigned x, unsigned y) {
    const uint8_t* p = image.at(x, y);
    const double red = (p[0] - SheetR) / double(255 - SheetR), blue = (p[2] - SheetB) / double(255 - SheetB);
    return std::clamp(std::min(red, blue), 0.0, 1.0);
  };
  // Each sheet: a range of columns holding sheet pixels, and the rows of
  // that range holding them; a 4-pixel margin keeps its edges out.
  std::vector<unsigned> perColumn(image.width, 0);
  for (unsigned x = 0; x < image.width; ++x)
    for (unsigned y = 0; y < Above; ++y) perColumn[x] += isSheet(x, y) ? 1 : 0;
  std::vector<Stroke> strokes;
  for (unsigned x = 0; x < image.width;) {
    if (perColumn[x] < 10) {
      ++x;
      continue;
    }
    const unsigned left = x;
    while (x < image.width && perColumn[x] >= 10) ++x;
    const unsigned right = x;  // One past the sheet.
    unsigned top = Above, bottom = 0;
    for (unsigned y = 0; y < Above; ++y) {
      unsigned count = 0;
      for (unsigned c = left; c < right; ++c) count += isSheet(c, y) ? 1 : 0;
      if (count >= 10) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (right < left + 16 || bottom < top + 16) continue;
    // Each column's longest run of rows with a trace of ink, and its peak.
    const unsigned x0 = left + 4, x1 = right - 4;
    std::vector<int> runs(x1 - x0, 0);
    std::vector<double> peaks(x1 - x0, 0.0);
    for (unsigned c = x0; c < x1; ++c) {
      int run = 0;
      double peak = 0.0;
      for (unsigned y = top + 4; y + 4 <= bottom; ++y) {
        const double v = ink(c, y);
        run = v >= 0.15 ? run + 1 : 0;
        peak = run > 0 ? std::max(peak, v) : 0.0;
        if (run > runs[c - x0]) {
          runs[c - x0] = run;
          peaks[c - x0] = std::max(peaks[c - x0], peak);
        }
      }
    }
    const int tallest = *std::max_element(runs.begin(), runs.end());
    bool open = false;
    for (unsigned c = x0; c < x1; ++c) {
      if (tallest == 0 || runs[c - x0] < share * tallest) {
        open = false;
        continue;
      }
      if (!open) strokes.push_back({c, c, 0, 0.0});
      open = true;
      Stroke& stroke = strokes.back();
      stroke.x1 = c;
      stroke.run = std::max(stroke.run, runs[c - x0]);
      stroke.peak = std::max(stroke.peak, peaks[c - x0]);
    }
  }
  return strokes;
}

// The page indices of the opening story's page presses, in order.
std::vector<int> pagePresses(const std::string& log) {
  std::vector<int> pages;
  const std::string mark = "Story - kind=0 page=";
  for (size_t found = log.find(mark); found != std::string::npos; found = log.find(mark, found + 1))
    pages.push_back(std::atoi(log.c_str() + found + mark.size()));
  return pages;
}

// The score of the first result screen's log line ("Result - outcome=O
// record=R score=S"), -1 when there is none.
int32_t resultScore(const std::string& log) {
  const size_t line = log.find("Result - outcome=");
  if (line == std::string::npos) return -1;
  const std::string mark = " score=";
  const size_t found = log.find(mark, line);
  if (found == std::string::npos || log.find('\n', line) < found) return -1;
  return std::atoi(log.c_str() + found + mark.size());
}

// The test process's own shell, whose records read the program's store.
class MolvaneStory : public MenuFixture {};

TEST_F(MolvaneStory, TheFirstLevelOpensItsStoryWhosePagesTurnAndOkPlaysTheMission) {
  if (StoryUnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_story");
  fs::create_directories(folder.path() / "save");
  const std::string modes = "log=MenuGameMode.onFrameEvent";
  const std::string map = "log=MenuLevel.onFrameEvent";
  const std::string opening = "log=kind=0";
  const std::string playing = "log=playing";
  const std::string closing = "log=kind=2";
  const std::string result = "log=outcome=0";
  // The intro plays to its end; Play, Scenario, the map at level 0, OK.
  std::string script = click("log=idle", 300, Play) + click(modes, 4800, Scenario);
  script += at(map, 4000, "screenshot map.png") + click(map, 4300, MapOk);
  // The story's first page, then the page presses, its second page, OK.
  script += at(opening, 2000, "screenshot page0.png");
  for (int offset : {2500, 3200, 5000, 6500}) script += key(opening, offset, RightKey);
  script += at(opening, 8500, "screenshot page1.png") + click(opening, 9000, StoryOk);
  script += at(playing, 2500, "screenshot mission.png");
  // The bow turned a little left, onto the board, and drawn in full (300
  // ms at least); no picture between press and release, as the stand-in
  // plays its events on the thread that takes the pictures.
  script += at(playing, 2800, std::string("move ") + BoardAim) +
            at(playing, 3000, std::string("mouse press 272 ") + BoardAim) +
            at(playing, 3500, std::string("mouse release 272 ") + BoardAim);
  // The target down, the closing story, its OK, the result screen.
  script += at(closing, 2500, "screenshot closing.png") + click(closing, 4000, StoryOk);
  // Next mission on the result screen: the records take the score.
  script += click(result, 1500, ResultNext) + at(result, 4500, "message 3");
  // The first level's best in the records of a first start, which the
  // program makes itself: the win must beat it.
  com_Ref<ap_Statistics> fresh(new ap_Statistics());
  const int32_t defaultBest = fresh->getLevel(0).bestScore;
  const standin::ProgramRun run = runMolvane(folder.path(), script);
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  const std::string& log = run.err;

  // Main menu, game modes, map, story, mission, closing story, result,
  // the next level's story.
  EXPECT_EQ(shownMenus(log), (std::vector<int>{0, 10, 3, 1, 2, 1, 5, 1})) << log;
  // The story of the first level (two pages) opened, its pages turned up
  // to the second and no further, and OK left it for the mission.
  const size_t opened = log.find("Story - kind=0 pages=2");
  const size_t turned = log.find("Story - kind=0 page=1", opened);
  const size_t play = log.find("Mission - playing", turned);
  ASSERT_NE(opened, std::string::npos) << log;
  EXPECT_NE(turned, std::string::npos) << log;
  EXPECT_NE(play, std::string::npos) << log;
  const std::vector<int> pages = pagePresses(log);
  ASSERT_FALSE(pages.empty()) << log;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_GE(pages[i], 0) << i;
    EXPECT_LE(pages[i], 1) << i;
    if (i > 0) {
      EXPECT_GE(pages[i], pages[i - 1]) << i;
    }
  }
  // No other story opened before the mission.
  EXPECT_EQ(log.find("Story - kind=", opened + 1), log.find("Story - kind=0 page=", opened)) << log;
  // The arrow struck the board, the level was won: its closing story
  // (kind 2) and then the result screen of a won mission.
  const size_t closed = log.find("Story - kind=2 pages=2", play);
  EXPECT_NE(closed, std::string::npos) << log;
  EXPECT_NE(log.find("Result - outcome=0 ", closed), std::string::npos) << log;

  const std::vector<std::string> names = {"map", "page0", "page1", "mission", "closing"};
  std::vector<test_support::PngImage> shots;
  for (const std::string& name : names) {
    shots.push_back(test_support::readPng(folder.path() / (name + ".png")));
    ASSERT_EQ(shots.back().width, 1280u) << name;
  }
  const test_support::PngImage& mapShot = shots[0];
  const test_support::PngImage& page0 = shots[1];
  const test_support::PngImage& page1 = shots[2];
  const test_support::PngImage& mission = shots[3];
  const test_support::PngImage& closingShot = shots[4];

  // The map at the first level: its sign, the curtain to the right.
  EXPECT_GT(sign(mapShot), 20000) << sign(mapShot);
  EXPECT_GT(curtain(mapShot, 860, 1280), 60000) << curtain(mapShot, 860, 1280);
  // The story screen, drawn over the map: no curtain left.
  for (const test_support::PngImage* page : {&page0, &page1})
    EXPECT_LT(curtain(*page, 860, 1280), 500) << curtain(*page, 860, 1280);
  // Its first page: the hero alone. Its second: the elder has come.
  EXPECT_GT(hero(page0), 5000) << hero(page0);
  EXPECT_LT(elder(page0), 200) << elder(page0);
  EXPECT_GT(hero(page1), 5000) << hero(page1);
  EXPECT_GT(elder(page1), 5000) << elder(page1);
  // The completed second page shows both its bubbles open, their text
  // legible: the tall upright strokes (the stems of b, d, h, k and t, of
  // A, S and the i's) each reach nearly the full white of the text, and
  // there are about as many as the three lines have.
  const std::vector<Stroke> strokes = bubbleStrokes(page1, 0.75);
  std::string found;
  for (const Stroke& s : strokes)
    found += std::to_string(s.x0) + ".." + std::to_string(s.x1) + " run " + std::to_string(s.run) + " peak " +
             std::to_string(s.peak) + "\n";
  EXPECT_GE(strokes.size(), 10u) << found;
  for (const Stroke& s : strokes) EXPECT_GE(s.peak, 0.8) << found;
  // The mission: the meadow and the target on it, the story gone (the
  // hero's green is too near the meadow's shades to tell).
  EXPECT_GT(meadow(mission), 300000) << meadow(mission);
  EXPECT_GT(redRing(mission), 60) << redRing(mission);
  EXPECT_LT(elder(mission), 200) << elder(mission);
  // What the program saved when the won level's story left for the
  // result and the result for the next mission: the next level open, the
  // one after still locked.
  const fs::path store = folder.path() / "save" / "resources.Settings";
  ASSERT_TRUE(fs::exists(store)) << store;
  fs::copy_file(store, platform->folder.file("resources.Settings"), fs::copy_options::overwrite_existing);
  com_Ref<ap_Statistics> records(new ap_Statistics());
  records->loadState();
  EXPECT_EQ(records->getLevel(0).locked, 0);
  EXPECT_EQ(records->getLevel(1).locked, 0);
  EXPECT_EQ(records->getLevel(2).locked, 1);
  // The arrow's hit scored, beat the first start's best, and the won level's best
  // score is what the result screen reported.
  const int32_t reported = resultScore(log);
  EXPECT_GT(reported, defaultBest) << log;
  EXPECT_NE(log.find("Result - outcome=0 record=1 "), std::string::npos) << log;
  EXPECT_EQ(records->getLevel(0).bestScore, reported);
  // The closing story's first page: hero and elder both there.
  EXPECT_GT(hero(closingShot), 5000) << hero(closingShot);
  EXPECT_GT(elder(closingShot), 5000) << elder(closingShot);
}

}  // namespace story_run
