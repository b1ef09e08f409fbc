/*
 * Checks how a splash image is picked, scaled and aligned, and how long a splash screen stays. The
 * fixture puts its own debug callback into the host service table, so each report the runtime
 * sends there lands in one shared list, emptied before every test that uses the fixture. Tests
 * compare the result of a call and, where it matters, that list, so a silent fallback and a
 * reported one can be told apart. Screens are built from settings, which must be set before
 * createAppSplash is called.
 */
#include "runtime/host/splash.h"

#include <string>
#include <vector>

#include "../media/media_runtime.h"

using namespace k7r;

namespace {

// At namespace scope because the callback captures nothing and so cannot reach a fixture member.
std::vector<std::string> reports;

class Splash : public runtime_test::PlatformRuntime {
 protected:
  void SetUp() override {
    // Cleared before the base starts the runtime, so reports made during the start are kept for
    // the test to see.
    reports.clear();
    runtime_test::PlatformRuntime::SetUp();
  }
  void addLayerServices(HostServices& table) override {
    // Reports reach a debug callback, which keeps them.
    table.dispatchDebugEvent = [](const char* text) {
      reports.emplace_back(text);
      return 0;
    };
  }
};

// The three lists are separated by semicolons and matched by position; the last three fields are
// the expected pick for a 1280 by 720 screen.
struct Choice {
  const char* files;
  const char* widths;
  const char* heights;
  const char* chosen;
  int32_t width;
  int32_t height;
};

class ChooseSplashFile : public Splash, public ::testing::WithParamInterface<Choice> {};

TEST_P(ChooseSplashFile, KeepsTheClosestTripleAndTheFirstOfEqualOnes) {
  const Choice& c = GetParam();
  // Neither -1 is a size in the table, so a size left unwritten fails.
  int32_t width = -1;
  int32_t height = -1;
  EXPECT_EQ(chooseSplashFile(c.files, c.widths, c.heights, 1280, 720, &width, &height), c.chosen);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_TRUE(reports.empty());
}

// Rows three and four are ties: 1270 and 1290 are both 10 away from 1280, and 700 and 740 both 20
// away from 720, so the first wins. The 1 by 1 row shows that no distance is too large.
INSTANTIATE_TEST_SUITE_P(Table, ChooseSplashFile,
                         ::testing::Values(Choice{"small.jpg;large.jpg", "640;1280", "360;720", "large.jpg", 1280, 720},
                                           Choice{"large.jpg;small.jpg", "1280;640", "720;360", "large.jpg", 1280, 720},
                                           Choice{"a.jpg;b.jpg", "1270;1290", "720;720", "a.jpg", 1270, 720},
                                           Choice{"a.jpg;b.jpg", "1280;1280", "700;740", "a.jpg", 1280, 700},
                                           Choice{"only.jpg", "1", "1", "only.jpg", 1, 1}));

// The width list is one item short, so b.jpg has no width. It is left out even though its height
// fits the screen exactly, and a.jpg is chosen.
TEST_F(Splash, ATripleWithAnEmptyItemIsReportedAndSkipped) {
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_EQ(chooseSplashFile("a.jpg;b.jpg", "640", "360;720", 1280, 720, &width, &height), "a.jpg");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "Mismatch in specified splash screen triple (file, width, height) = (b.jpg, , 720).  Check your icf "
            "settings.");
}

// An unstarted timer has not elapsed at any time asked here. With the minimum still zero, 101 is 1
// ms past the start at 100; had the second start counted, 101 would lie before it. The minimum may
// change after the start: with 2000, time 2100 is exactly 2000 ms in and not enough, 2101 is.
TEST(SplashTimer, HasElapsedOnlyWhenStrictlyPastTheMinimum) {
  SplashTimer timer;
  EXPECT_FALSE(timer.hasElapsed(50));
  timer.start(100);
  timer.start(150);  // a second start does nothing
  EXPECT_FALSE(timer.hasElapsed(100));
  EXPECT_TRUE(timer.hasElapsed(101));
  timer.minimumMs = 2000;
  EXPECT_FALSE(timer.hasElapsed(2100));
  EXPECT_TRUE(timer.hasElapsed(2101));
}

TEST_F(Splash, MinimumTimeZeroFinishesOneMillisecondAfterTheShow) {
  set("SplashScreenMinTime", "0");
  set("SplashScreenBkG", "20");
  k7rSplashScreenApp* screen = createAppSplash();
  ASSERT_NE(screen, nullptr);
  // Adding the screen also starts its timer. The test does not delete it afterwards, unlike the
  // screens that are never added.
  addSplash(screen);
  ASSERT_TRUE(screen->timer.started);
  const uint64_t shown = screen->timer.startMs;
  EXPECT_FALSE(screen->isFinished(shown));
  EXPECT_TRUE(screen->isFinished(shown + 1));
  // The flag holds the screen back even when its time is over.
  screen->showing = true;
  EXPECT_FALSE(screen->isFinished(shown + 1)) << "not while inside its show";
  screen->showing = false;
  runSplashList();
  EXPECT_EQ(splashScreenCount(), 0);
}

// Without any splash setting there is no screen. One colour key is enough for a background: 0x1FF
// is read as hexadecimal and keeps its low byte, 0xFF, and the unset green is 0. The minimum time
// falls back to 2000.
TEST_F(Splash, OnlyTheRedKeyGivesABackgroundOnlySplashThatShowsNothing) {
  EXPECT_EQ(createAppSplash(), nullptr);
  set("SplashScreenBkR", "0x1FF");
  k7rSplashScreenApp* screen = createAppSplash();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->background);
  EXPECT_EQ(screen->red, 0xFF);
  EXPECT_EQ(screen->green, 0);
  EXPECT_TRUE(screen->files.empty());
  EXPECT_EQ(screen->timer.minimumMs, 2000);
  screen->show();
  EXPECT_TRUE(reports.empty());
  delete screen;
}

TEST_F(Splash, AFileListAloneGivesASplashWithoutBackground) {
  set("SplashScreenFile", "a.jpg;b.jpg");
  k7rSplashScreenApp* screen = createAppSplash();
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->background);
  EXPECT_EQ(screen->files, "a.jpg;b.jpg");
  delete screen;
}

struct Scaling {
  const char* scale;
  int32_t width;
  int32_t height;
};

// The image is 640 by 480 on a 1280 by 720 screen, so the factors are 2 across and 1.5 down.
// letterBox takes the smaller (960 by 720), zoomeven the larger (1280 by 960, taller than the
// screen), and zoomStretch uses each on its own axis.
class ScaleSplashImage : public Splash, public ::testing::WithParamInterface<Scaling> {};

TEST_P(ScaleSplashImage, FitsTheImageByTheSetting) {
  int32_t width = 640;
  int32_t height = 480;
  scaleSplashImage(GetParam().scale, 1280, 720, &width, &height);
  EXPECT_EQ(width, GetParam().width);
  EXPECT_EQ(height, GetParam().height);
  EXPECT_TRUE(reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ScaleSplashImage,
                         ::testing::Values(Scaling{nullptr, 640, 480}, Scaling{"none", 640, 480},
                                           Scaling{"NONE", 640, 480}, Scaling{"letterBox", 960, 720},
                                           Scaling{"zoomeven", 1280, 960}, Scaling{"zoomStretch", 1280, 720}));

TEST_F(Splash, AWrongScaleIsReportedAndKeepsTheSize) {
  int32_t width = 640;
  int32_t height = 480;
  scaleSplashImage("huge", 1280, 720, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"Wrong value: SplashScreenScale=\"huge\". Defaulting to scale \"none\""}));
}

// The end word gives the whole free space, 1280 - 640 = 640, and the start word 0, in any case. A
// missing setting centres without a report, a wrong one centres with one. For a width of 641 the
// result is 320, as 1280 / 2 - 641 / 2 gives in whole numbers; halving the difference of 639 would
// give 319.
TEST_F(Splash, AlignmentPlacesByItsWordAndReportsAWrongOne) {
  EXPECT_EQ(alignSplashImage("SplashScreenAlignmentHor", "right", "Left", "Center", "Right", 1280, 640), 640);
  EXPECT_EQ(alignSplashImage("SplashScreenAlignmentHor", "LEFT", "Left", "Center", "Right", 1280, 640), 0);
  EXPECT_EQ(alignSplashImage("SplashScreenAlignmentHor", nullptr, "Left", "Center", "Right", 1280, 641), 320);
  EXPECT_EQ(alignSplashImage("SplashScreenAlignmentVer", "bottom", "Top", "Middle", "Bottom", 720, 480), 240);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(alignSplashImage("SplashScreenAlignmentVer", "up", "Top", "Middle", "Bottom", 720, 480), 120);
  EXPECT_EQ(
      reports,
      (std::vector<std::string>{"Wrong value: SplashScreenAlignmentVer=\"up\". Defaulting to aligment \"Middle\""}));
}

}  // namespace
