// The soccer frame's screens as states: startup, splash (which waits for the
// loaders, warms the renderer up behind the splash and then restores the
// saved screen or shows the main menu), main menu, game and end of game.
// A state never switches itself: it makes the next one through the factory
// and leaves it pending for the frame's next update.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "attr_Attr.h"
#include "controls_Button.h"
#include "kolvirt_GameModes.h"
#include "kolvirt_MainFrame.h"
#include "menu_IngameMenu.h"
#include "menu_MainMenuScreen.h"
#include "ps_ParticleSystem.h"

class StartupUIState : public UIState {
 public:
  explicit StartupUIState(MainFrame* frame) : frame(frame) {}
  int32_t getName() const override { return Startup; }

  MainFrame* frame;
};

class SplashUIState : public UIState {
 public:
  // Counts down once, then runs its action.
  struct Timer {
    float remaining = 0.0f;
    std::function<void()> action;
    bool done = false;
  };
  static constexpr float kFirstShowDelay = 3.0f;

  explicit SplashUIState(MainFrame* frame);
  int32_t getName() const override { return Splash; }
  void onKeyDown(const dk_KeyEvent& event) override;
  void onKeyUp(const dk_KeyEvent& event) override;
  void update(const UpdateTime& time) override;
  // Queues the warm-up once everything is loaded, then runs one warm-up
  // step per call (per stereo view).
  void renderBackground(qv::RendererImpl* renderer) override;
  virtual void showMainMenu();

  MainFrame* frame;
  std::unique_ptr<Timer> timer;
  bool warmupQueued = false;
  UIState* mainMenuState = nullptr;
  std::deque<std::function<void()>> warmupQueue;
};

class MainMenuUIState : public UIState, public menu::MainMenuEventListener {
 public:
  explicit MainMenuUIState(MainFrame* frame);
  ~MainMenuUIState() override;
  int32_t getName() const override { return MainMenu; }
  void onKeyDown(const dk_KeyEvent& event) override;
  void onKeyUp(const dk_KeyEvent& event) override;
  void onWheel(const dk_WheelEvent& event) override;
  void update(const UpdateTime& time) override;
  void renderBackground(qv::RendererImpl* renderer) override;
  boost::intrusive_ptr<qv::CameraImpl> getBackgroundCamera() override;
  void playArcade() override;
  void playBestshot() override;
  void playTimetrial() override;
  // The stored best results of the mode into the main menu's table.
  void setDisplayedBestResultsGameMode(game::GameModes mode);

  MainFrame* frame;
  attr::Attr<controls::Button::State> helpPressed;
  attr::Attr<int> personalBest;
  attr::Attr<int> todayBest;
  attr::Attr<int> allTimeBest;
  attr::Attr<game::GameModes> displayedGameMode;
  bool musicStarted = false;
  // Set by OK on a mode button: its press completes in a later frame, and
  // the menu takes no further key until it closes over the game.
  bool modeChosen = false;
  // Set once the game state is pending.
  bool gameRequested = false;
  // This state's table took numbers already: later takes of the same mode
  // show nothing new.
  bool bestResultsTaken = false;

 private:
  void play(int32_t mode);
  void help();
};

class GameUIState : public UIState, public GameEventsListener {
 public:
  explicit GameUIState(MainFrame* frame);
  ~GameUIState() override;
  int32_t getName() const override { return Game; }
  void onKeyDown(const dk_KeyEvent& event) override;
  void onKeyUp(const dk_KeyEvent& event) override;
  void pause() override;
  void resume() override;
  void back() override;
  void update(const UpdateTime& time) override;
  void renderBackground(qv::RendererImpl* renderer) override;
  boost::intrusive_ptr<qv::CameraImpl> getBackgroundCamera() override;
  void onDrawDebug(qv::RendererImpl* renderer) override;
  bool cursorForcedHidden() const override;
  void afterLoad() override;
  // A new game of the frame's mode; none for a mode the program lacks.
  void startGame();
  void gameEnded() override;

  MainFrame* frame;
  std::shared_ptr<BaseGameMode> gameMode;
  std::atomic<bool> paused{false};
  attr::Attr<controls::Button::State> exitPressed;
  attr::Attr<controls::Button::State> restartPressed;
  attr::Attr<menu::IngameMenu::State> ingameState;
  bool endHandled = false;
  // Logged once per game: the first frame a kick is possible.
  bool readyReported = false;

 private:
  void setPaused(bool value);
  bool ingameMenuUp() const;
};

class EndgameMenuUIState : public UIState {
 public:
  explicit EndgameMenuUIState(MainFrame* frame);
  ~EndgameMenuUIState() override;
  int32_t getName() const override { return EndgameMenu; }
  void onKeyDown(const dk_KeyEvent& event) override;
  void onKeyUp(const dk_KeyEvent& event) override;
  void back() override;
  void update(const UpdateTime& time) override;
  void renderBackground(qv::RendererImpl* renderer) override;
  boost::intrusive_ptr<qv::CameraImpl> getBackgroundCamera() override;
  virtual void playAgain();
  virtual void exitToMainMenu();
  void createParticles();

  MainFrame* frame;
  attr::Attr<int> score;
  attr::Attr<int> personalBest;
  attr::Attr<bool> newPersonalBest;
  attr::Attr<int> todayBest;
  attr::Attr<bool> newTodayBest;
  attr::Attr<int> bestScore;
  attr::Attr<bool> beatBest;
  attr::Attr<controls::Button::State> playAgainPressed;
  attr::Attr<controls::Button::State> exitPressed;
  float particleTime = 0.0f;
  boost::intrusive_ptr<qv::ParticleSystemImpl> particles;
  boost::intrusive_ptr<qv::SceneImpl> particleWorld;
};

class UIStateFactoryImpl : public UIStateFactory {
 public:
  explicit UIStateFactoryImpl(MainFrame* frame) : frame(frame) {}
  std::unique_ptr<UIState> createStartupUIState() override { return std::make_unique<StartupUIState>(frame); }
  std::unique_ptr<UIState> createSplashUIState() override { return std::make_unique<SplashUIState>(frame); }
  std::unique_ptr<UIState> createGameUIState() override { return std::make_unique<GameUIState>(frame); }
  std::unique_ptr<UIState> createMainMenuUIState() override { return std::make_unique<MainMenuUIState>(frame); }
  std::unique_ptr<UIState> createEndgameMenuUIState() override { return std::make_unique<EndgameMenuUIState>(frame); }

  MainFrame* frame;
};
