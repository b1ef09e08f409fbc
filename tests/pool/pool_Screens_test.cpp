// The pool program's screens drawn by its own frame in the TV window under
// Xvfb (1280 x 720: the 1920 x 1080 canvas scaled by 2/3), driven by the
// remote's keys and the pointer on a stepped clock: the main menu and its
// buttons, the language switch, the rules link, the leave question, and a
// whole game from the main menu and back. Each screen's window picture is
// read back before it is presented (and kept as a PNG under the build's
// "pool-screens" folder).
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FileContents.h"
#include "Launcher.h"
#include "PngPixels.h"
#include "pool_Analytics.h"
#include "pool_PictureWindow.h"
#include "pool_SavedState.h"

namespace pool {
namespace {

std::mutex logMutex;
std::string logText;

int copyLog(int, const char* text) {
  std::lock_guard lock(logMutex);
  logText += text;
  return 0;
}

struct ButtonPlace {
  const char* base;  // file base: "ui/pvt" (a language picture) or "ui/back"
  bool language;
  glm::vec2 position;
};

const ButtonPlace kMainMenu[5] = {{"ui/pvt", true, {738, 436}},
                                  {"ui/pvp", true, {734, 586}},
                                  {"ui/back", false, {107, 833}},
                                  {"ui/help", false, {1671, 832}},
                                  {"ui/lang", true, {1671, 127}}};

// A point of a button's fill under the marker band, as a fraction of the
// picture's size, left of the words.
const glm::vec2 kBesideTheWords(0.07f, 0.7f);

class Screens : public testing::Test {
 protected:
  void SetUp() override {
    match.startOptions.timeFactor = 1.0f;
    match.menus.leave_dialog_shown = false;
    match.pointer_mode = false;
    match.pointer_block_time = 0.0f;
    frame.running = true;
    if (frame.ui.current().name != "en") frame.ui.switchLanguage();
    match.setGameState(GameState::MenuEnter);
    update();
    ASSERT_EQ(match.state, GameState::MainMenu);
    logText.clear();
    ozm_log_setcopy(copyLog);
  }
  void TearDown() override { ozm_log_setcopy(nullptr); }

  void update(uint64_t ms = 20) {
    PictureWindow::clock.now += ms * 1000;
    gl.clearDraws();
    frame.onUpdate(PictureWindow::target);
  }
  void key(int32_t code) {
    dk_KeyEvent event{};
    event.keyCode = code;
    frame.onKeyDown(event);
  }
  void pointAt(glm::vec2 canvas) {
    dk_PointerEvent event{};
    event.x = int(canvas.x * 2.0f / 3.0f);
    event.y = int(canvas.y * 2.0f / 3.0f);
    frame.onPointerMove(event);
  }

  // The generated picture's colour at a point given as fractions of its
  // size.
  static std::array<int, 3> pictureColour(const std::string& file, glm::vec2 at) {
    const test_support::PngImage image = test_support::readPng(std::string(POOL_DATA_DIR) + "/" + file);
    EXPECT_GT(image.width, 0u) << file;
    if (image.width == 0) return {-1000, -1000, -1000};
    const uint8_t* p = image.at(unsigned(at.x * float(image.width)), unsigned(at.y * float(image.height)));
    return {p[0], p[1], p[2]};
  }
  static glm::vec2 pictureSize(const std::string& file) {
    const test_support::PngImage image = test_support::readPng(std::string(POOL_DATA_DIR) + "/" + file);
    return {float(image.width), float(image.height)};
  }
  // The window's pixel under a canvas point.
  std::array<int, 3> canvasPixel(glm::vec2 canvas) const {
    return gl.pixel(int(canvas.x * 2.0f / 3.0f), int(canvas.y * 2.0f / 3.0f));
  }
  static int difference(std::array<int, 3> a, std::array<int, 3> b) {
    int worst = 0;
    for (size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
    return worst;
  }
  static std::string fileOf(const ButtonPlace& button, const char* look, const char* lang = "en") {
    std::string file = std::string(button.base) + "-" + look;
    return button.language ? file + "-lang-" + lang + ".png" : file + ".png";
  }
  // Whether the button shows the look's picture: its fill below the marker
  // band and, for a language picture, its marker; both looked at near the
  // left edge, beside the words (which take the middle four fifths).
  void expectButton(const ButtonPlace& button, const char* look, const char* lang = "en") {
    const std::string file = fileOf(button, look, lang);
    const glm::vec2 size = pictureSize(file);
    for (glm::vec2 at : {kBesideTheWords, glm::vec2(kBesideTheWords.x, 0.2f)}) {
      const std::array<int, 3> seen = canvasPixel(button.position + at * size);
      const std::array<int, 3> expected = pictureColour(file, at);
      EXPECT_LE(difference(seen, expected), 6)
          << file << " at " << at.x << "," << at.y << ": " << seen[0] << " " << seen[1] << " " << seen[2]
          << " expected " << expected[0] << " " << expected[1] << " " << expected[2];
    }
  }
  void saveScreen(const std::string& name) const {
    const std::filesystem::path folder = std::filesystem::path(SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(gl.windowWidth);
    image.height = png_uint_32(gl.windowHeight);
    image.format = PNG_FORMAT_RGBA;
    // The window reads bottom row first.
    const png_int_32 stride = -png_int_32(gl.windowWidth) * 4;
    EXPECT_TRUE(png_image_write_to_file(&image, (folder / name).c_str(), 0, gl.window.data(), stride, nullptr));
  }
  bool logged(const std::string& text) {
    std::lock_guard lock(logMutex);
    return logText.find(text) != std::string::npos;
  }

  MainFrame& frame = *PictureWindow::frame;
  Match& match = PictureWindow::frame->match;
  GLRecorder& gl = *PictureWindow::recorder;
};

TEST_F(Screens, MainMenuShowsItsFiveButtonsAtTheirPositions) {
  update();
  saveScreen("main-menu.png");
  EXPECT_EQ(match.menus.focusedMainMenuId(), MenuState::AgainstTv);
  for (int id = 0; id < 5; ++id) expectButton(kMainMenu[id], id == 0 ? "highlighted" : "normal");
  // The logo over the buttons (its fill over its words).
  EXPECT_LE(difference(canvasPixel({616 + 344, 127 + 26}), pictureColour("ui/logo.png", {0.5f, 0.1f})), 6);
}

TEST_F(Screens, PointerOverTheTwoPlayerButtonShowsItsHighlightedPicture) {
  pointAt(kMainMenu[1].position + glm::vec2(220, 60));
  update();
  saveScreen("main-menu-pointer.png");
  EXPECT_EQ(match.menus.focusedMainMenuId(), MenuState::TwoPlayers);
  expectButton(kMainMenu[1], "highlighted");
  expectButton(kMainMenu[0], "normal");
  pointAt({1300, 300});
  update();
  EXPECT_EQ(match.menus.main_menu_focus, -1) << "over no button nothing is focused";
  expectButton(kMainMenu[1], "normal");
}

TEST_F(Screens, LanguageButtonWritesTheSettingAndTheNextFrameShowsTheRussianPictures) {
  for (int i = 0; i < 4; ++i) key(kKeyDown);
  update();
  EXPECT_EQ(match.menus.focusedMainMenuId(), MenuState::Language);
  expectButton(kMainMenu[4], "highlighted", "en");
  expectButton(kMainMenu[0], "normal", "en");
  key(kKeyOk);
  const std::string settings = test_support::readFile(PictureWindow::saveFolder->path() / "settings");
  EXPECT_NE(settings.find("lang: ru"), std::string::npos) << settings;
  update();
  saveScreen("main-menu-ru.png");
  expectButton(kMainMenu[4], "highlighted", "ru");
  expectButton(kMainMenu[0], "normal", "ru");
  expectButton(kMainMenu[1], "normal", "ru");
  const std::array<int, 3> russianMarker = canvasPixel(kMainMenu[0].position + glm::vec2(100, 20));
  EXPECT_GT(russianMarker[0], 150);
  EXPECT_LT(russianMarker[2], 100) << "red, not blue";
  key(kKeyOk);
  update();
  EXPECT_NE(test_support::readFile(PictureWindow::saveFolder->path() / "settings").find("lang: en"), std::string::npos);
  expectButton(kMainMenu[0], "normal", "en");
  const std::array<int, 3> englishMarker = canvasPixel(kMainMenu[0].position + glm::vec2(100, 20));
  EXPECT_GT(englishMarker[2], 150);
  EXPECT_LT(englishMarker[0], 100) << "blue, not red";
}

TEST_F(Screens, RulesLinkMovesWithTheLanguage) {
  match.setGameState(GameState::RulesEnter);
  update();
  ASSERT_EQ(match.state, GameState::Rules);
  const ButtonPlace link{"ui/rules-link", true, {1240, 700}};
  EXPECT_EQ(frame.ui.rules->link->simple()->x, 1240.0f);
  saveScreen("rules-en.png");
  expectButton(link, "normal", "en");
  expectButton({"ui/back", false, {107, 833}}, "highlighted");
  frame.ui.switchLanguage();
  update();
  saveScreen("rules-ru.png");
  EXPECT_EQ(frame.ui.rules->link->simple()->x, 1580.0f);
  expectButton({"ui/rules-link", true, {1580, 700}}, "normal", "ru");
  frame.ui.switchLanguage();
  update();
  EXPECT_EQ(frame.ui.rules->link->simple()->x, 1240.0f);
}

// OK on the rules page's link opens the page in the TV's browser: the
// stand-in's launcher gets the browser with the page of the language.
TEST_F(Screens, OkOnTheRulesLinkLaunchesTheBrowserOnTheRulesPage) {
  zelb::clearLaunchedApplications();
  match.setGameState(GameState::RulesEnter);
  update();
  ASSERT_EQ(match.state, GameState::Rules);
  key(kKeyDown);
  update();
  key(kKeyOk);
  update();
  std::vector<zelb::Launch> launches = zelb::launchedApplications();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].applicationId, 70006);
  EXPECT_EQ(launches[0].commandLine, std::string("--args query=") + rulesPageAddress(1) + " exitmode=back");
  EXPECT_EQ(match.state, GameState::Rules) << "the program stays on the rules page";
  // In Russian: the pressed link has lost the highlight, which starts
  // again at back.
  frame.ui.switchLanguage();
  key(kKeyDown);
  key(kKeyDown);
  update();
  key(kKeyOk);
  update();
  launches = zelb::launchedApplications();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].commandLine, std::string("--args query=") + rulesPageAddress(0) + " exitmode=back");
  frame.ui.switchLanguage();
}

const ButtonPlace kYes{"ui/answer-yes", true, {710, 550}};
const ButtonPlace kNot{"ui/answer-not", true, {1010, 550}};

TEST_F(Screens, YesInTheMainMenusLeaveQuestionEndsTheProgramWithStatusZero) {
  key(kKeyBack);
  update();
  ASSERT_TRUE(match.menus.leave_dialog_shown);
  saveScreen("leave-question.png");
  expectButton(kNot, "highlighted");
  expectButton(kYes, "normal");
  // The menu is not drawn under the question.
  const std::string againstTv = fileOf(kMainMenu[0], "normal");
  EXPECT_GT(difference(canvasPixel(kMainMenu[0].position + kBesideTheWords * pictureSize(againstTv)),
                       pictureColour(againstTv, kBesideTheWords)),
            20);
  key(kKeyRight);
  update();
  expectButton(kYes, "highlighted");
  expectButton(kNot, "normal");
  key(kKeyOk);
  update();
  EXPECT_FALSE(frame.running) << "the program ends";
  EXPECT_EQ(durnsey_exit_status.load(), 0);
  frame.running = true;
}

TEST_F(Screens, YesDuringAMatchReturnsToTheMenuAfterAFifthOfASecond) {
  match.resetGame();
  match.startAiming();
  update();
  key(kKeyBack);
  key(kKeyRight);
  update();
  expectButton(kYes, "highlighted");
  key(kKeyOk);
  for (int i = 0; i < 9; ++i) update(20);
  EXPECT_EQ(match.state, GameState::Aiming) << "0.18 s after OK";
  EXPECT_FALSE(logged("setGameState: 1,"));
  update(20);
  update(20);
  EXPECT_TRUE(logged("setGameState: 1,")) << "0.22 s after OK";
  // The same update goes on into the menu.
  EXPECT_EQ(match.state, GameState::MenuEnter);
}

// A match saved while the player aims and read back at the next start
// shows the match display on its first frame, as a match played on does:
// the power bar beside the table and the score panel under it.
TEST_F(Screens, AMatchResumedWhileAimingShowsThePowerBarAndTheScorePanel) {
  match.resetGame();
  match.startAiming();
  update();
  frame.loaded_state = buildMatchStateFile(match, -1);
  match.setGameState(GameState::MenuEnter);
  update();
  ASSERT_EQ(match.state, GameState::MainMenu);
  update();
  EXPECT_LE(difference(canvasPixel({1660, 700}), canvasPixel({1400, 700})), 40) << "no power bar in the menu";
  ASSERT_EQ(frame.applyLoadedState(), 1);
  update(20);
  saveScreen("resumed-aiming.png");
  ASSERT_EQ(match.state, GameState::Aiming);
  EXPECT_GT(difference(canvasPixel({1660, 700}), canvasPixel({1400, 700})), 40) << "the power bar";
  const std::array<int, 3> cloth = canvasPixel({790, 895});
  const std::array<int, 3> digit = pictureColour("ui/numbers/0.png", {0.1f, 0.5f});
  std::array<int, 3> blend;
  for (size_t k = 0; k < 3; ++k) blend[k] = int(0.85f * float(digit[k]) + 0.15f * float(cloth[k]) + 0.5f);
  EXPECT_LE(difference(canvasPixel({813 + 6, 895}), blend), 4) << "player 0's score";
  frame.loaded_state.clear();
}

// The whole way through by the remote's keys: a game against the TV with
// one rack, shots (the computer plays its own) until the end, and back to
// the main menu; the simulation runs at four times the speed.
TEST_F(Screens, AWholeGameFromTheMainMenuByKeysOnly) {
  match.startOptions.timeFactor = 4.0f;
  update();
  saveScreen("game-1-main-menu.png");
  expectButton(kMainMenu[0], "highlighted");
  key(kKeyOk);
  for (int i = 0; i < 3 && match.state != GameState::Options; ++i) update();
  ASSERT_EQ(match.state, GameState::Options);
  update();
  saveScreen("game-2-options.png");
  expectButton({"ui/go", false, {1600, 735}}, "highlighted");
  // From "play": up to "right", to hints, to "dec"; two presses make one
  // rack; then down three rows to "back" and right to "play".
  for (int32_t k : {kKeyUp, kKeyUp, kKeyUp}) key(k);
  key(kKeyOk);
  key(kKeyOk);
  EXPECT_EQ(match.options.rack_number, 1);
  update();
  saveScreen("game-3-one-rack.png");
  // The rack count's value: after the label (300), "dec" (40 + 80) and its
  // own 30 in the row at (560, 250).
  EXPECT_LE(difference(canvasPixel({1010 + 6, 290}), pictureColour("ui/numbers/1.png", {0.1f, 0.5f})), 6)
      << "the rack count shows a picture of 1";
  EXPECT_LE(difference(canvasPixel({1010 + 30, 290}), pictureColour("ui/numbers/1.png", {0.5f, 0.5f})), 6);
  for (int32_t k : {kKeyDown, kKeyDown, kKeyDown, kKeyRight}) key(k);
  key(kKeyOk);
  int shots = 0;
  bool sawAiming = false;
  for (int i = 0; i < 6000 && match.state != GameState::Endgame; ++i) {
    update(100);
    if (match.state == GameState::BallInHand && match.isHumansTurn()) key(kKeyOk);
    if (match.state == GameState::Aiming && match.isHumansTurn()) {
      if (!sawAiming) {
        update(20);
        saveScreen("game-4-aiming.png");
        // The power bar beside the table, on the cloth.
        EXPECT_GT(difference(canvasPixel({1660, 700}), canvasPixel({1400, 700})), 40);
        // The score panel: player 0's score and the rack count.
        // The panel is drawn at main.yaml's text opacity over the cloth.
        const std::array<int, 3> cloth = canvasPixel({790, 895});
        const std::array<int, 3> digit = pictureColour("ui/numbers/0.png", {0.1f, 0.5f});
        std::array<int, 3> blend;
        for (size_t k = 0; k < 3; ++k) blend[k] = int(0.85f * float(digit[k]) + 0.15f * float(cloth[k]) + 0.5f);
        EXPECT_LE(difference(canvasPixel({813 + 6, 895}), blend), 4);
        sawAiming = true;
      }
      key(kKeyOk);
      ++shots;
    }
  }
  ASSERT_EQ(match.state, GameState::Endgame) << "after " << shots << " shots of ours";
  EXPECT_TRUE(sawAiming);
  update();
  saveScreen("game-5-end.png");
  EXPECT_LE(difference(canvasPixel({600 + 360, 124 + 20}), pictureColour("ui/winner.png", {0.5f, 0.1f})), 6);
  expectButton({"ui/go", false, {1600, 735}}, "highlighted");
  key(kKeyDown);
  update();
  expectButton({"ui/back", false, {107, 833}}, "highlighted");
  key(kKeyOk);
  for (int i = 0; i < 3 && match.state != GameState::MainMenu; ++i) update();
  ASSERT_EQ(match.state, GameState::MainMenu);
  update();
  saveScreen("game-6-main-menu.png");
  expectButton(kMainMenu[0], "highlighted");
}

}  // namespace
}  // namespace pool

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new pool::PictureWindow("pool_screens_save"));
  return RUN_ALL_TESTS();
}
