/*
 * Implements the screens that follow one another in the program: splash, main menu, running game
 * and end of game. A state changes screen by having the frame's factory make the next one and
 * leaving it pending, so the old state can finish its current operation. The constructors already
 * connect menu attributes, move the cursor setting and, for a game, start the mode, all before the
 * new state is current; the menu controller must exist by then. The chosen mode travels from menu
 * to game in the frame's gameModeType, and scores travel back through the stored best results.
 * Keys reach the menu's shown screens or, in an unpaused game, the mode.
 */
#include "kolvirt_UIStates.h"

#include <ctime>

#include "ConfigFile.h"
#include "KeeperController.h"
#include "SaveData.h"
#include "SimpleConfig.h"
#include "menu_HUDScreen.h"
#include "menu_Menu.h"
#include "ozm_Log.h"
#include "ps_Effects.h"
#include "qv_Light.h"
#include "qv_ViewportCleaner.h"
#include "tressik_Log.h"

namespace {

// Key events go to every shown screen of the menu, in list order.
void menuKeyDown(MainFrame* frame, const dk_KeyEvent& event) {
  // Without a menu the event is dropped.
  if (!frame->menu) return;
  for (menu::Screen* screen : frame->menu->screens)
    if (screen->isShown()) screen->onKeyDown(&event);
}

void menuKeyUp(MainFrame* frame, const dk_KeyEvent& event) {
  if (!frame->menu) return;
  for (menu::Screen* screen : frame->menu->screens)
    if (screen->isShown()) screen->onKeyUp(&event);
}

// Names used to build the analytics actions, such as "start-arcade". An unknown mode gives null,
// which must not be joined to a std::string, so a caller checks it or has ruled it out beforehand.
const char* modeName(int32_t mode) {
  switch (mode) {
    case game::Arcade: return "arcade";
    case game::Bestshot: return "bestshot";
    case game::Timetrial: return "timetrial";
    default: return nullptr;
  }
}

// Silent when the assets or their sound library are not there, so callers need no check of their
// own.
void playCue(MainFrame* frame, const char* cue) {
  if (frame->assets && frame->assets->soundLib) frame->assets->soundLib->playQue(SoundLib::getQue(cue));
}

// The first background's camera stands for the field. Null when there is no background or its
// loader is not done yet, and the frame then falls back to a default camera.
boost::intrusive_ptr<qv::CameraImpl> fieldCamera(MainFrame* frame) {
  if (frame->menuBackgrounds.empty()) return nullptr;
  const auto& world = frame->menuBackgrounds.front()->world();
  return world ? world->getActiveCamera() : nullptr;
}

void renderFields(MainFrame* frame, qv::RendererImpl* renderer) {
  for (auto& background : frame->menuBackgrounds)
    if (background->world()) renderer->render(background->world().get());
}

}  // namespace

SplashUIState::SplashUIState(MainFrame* frame) : frame(frame) {
  frame->hideCursor();
  tressik::log_i("[Menu][Splash]constructed");
}

void SplashUIState::onKeyDown(const dk_KeyEvent& event) { menuKeyDown(frame, event); }

void SplashUIState::onKeyUp(const dk_KeyEvent& event) { menuKeyUp(frame, event); }

void SplashUIState::update(const UpdateTime& time) {
  // Counts down by frame time and fires once: with 0.02 s left, a frame of 0.016 s leaves 0.004
  // and waits, and the next one goes below zero and runs the action. The done flag keeps later
  // updates from firing it again while this state is still current.
  if (timer && !timer->done) {
    timer->remaining -= time.seconds;
    if (timer->remaining <= 0.0f) {
      // The action may replace this state: the frame keeps it alive until
      // the update is over.
      timer->action();
      timer->done = true;
    }
  }
  // The delay starts only after the last warm-up step has run, so slow first renders do not eat
  // into it. As the countdown block stands above, the timer first loses time in the following
  // update.
  if (!timer && warmupQueued && warmupQueue.empty()) {
    timer = std::make_unique<Timer>();
    timer->remaining = kFirstShowDelay;
    timer->action = [this] {
      tressik::log_i("[Menu][Main] show_first_time");
      // A saved screen wins; the main menu is made only when the saved state produced no state.
      if (!frame->applyLoadedState()) showMainMenu();
    };
  }
}

void SplashUIState::renderBackground(qv::RendererImpl* renderer) {
  // Runs once, in the first frame drawn after all loaders are done, because the steps below use
  // what the loaders made. The steps keep the plain renderer pointer, so the same renderer must
  // still live in the frames that run them.
  if (!warmupQueued && frame->everythingLoaded()) {
    frame->menuController->ingameMenu.onHUDLoaded();
    MainFrame* f = frame;
    // Each first render compiles programs and uploads textures: one per
    // frame, behind the splash.
    warmupQueue.push_back([f, renderer] {
      for (auto& background : f->menuBackgrounds) {
        const auto& world = background->world();
        // A world without an active camera cannot be drawn from anywhere, so its warm-up is
        // skipped.
        if (!world || !world->getActiveCamera()) continue;
        background->reset();
        renderer->render(world.get());
      }
      ozm_log_internal(1, "[kolvirt] warm-up 1: the field\n");
    });
    warmupQueue.push_back([f, renderer] {
      // The HUD and main-menu steps each set the nearer half of the depth range themselves, so
      // neither depends on what the step before it left set.
      renderer->setDepthRange(0.0f, 0.5f);
      if (const auto& scene = f->menuController->hud.getScene()) renderer->render(scene.get());
      ozm_log_internal(1, "[kolvirt] warm-up 2: the HUD\n");
    });
    warmupQueue.push_back([f, renderer] {
      renderer->setDepthRange(0.0f, 0.5f);
      if (const auto& scene = f->menuController->mainMenu.getScene()) renderer->render(scene.get());
      ozm_log_internal(1, "[kolvirt] warm-up 3: the main menu\n");
    });
    warmupQueue.push_back([f, renderer] {
      // Last on purpose: the three renders before it are what can add programs to the cache. It is
      // written only if it changed and the configuration allows it, which is off by default.
      if (renderer->shaderCacheUpdated() &&
          ApplicationConfig::instance_->getBool("render.shader_cache.save_if_changed", false))
        f->saveShaderCache();
      ozm_log_internal(1, "[kolvirt] warm-up 4: done\n");
    });
    warmupQueued = true;
  }
  // The frame that fills the queue also runs the first step, so the four steps take four calls of
  // this method.
  if (!warmupQueue.empty()) {
    // The step is moved out and its entry removed before it runs, so the queue is already in its
    // next state during the call.
    std::function<void()> step = std::move(warmupQueue.front());
    warmupQueue.pop_front();
    step();
  }
}

void SplashUIState::showMainMenu() {
  std::unique_ptr<UIState> state = frame->uiStateFactory->createMainMenuUIState();
  // The plain pointer is taken before the move empties the unique_ptr. The frame owns the state
  // from then on, so this pointer does not keep it alive.
  mainMenuState = state.get();
  frame->setPendingUIState(std::move(state));
}

MainMenuUIState::MainMenuUIState(MainFrame* frame) : frame(frame) {
  frame->showCursor();
  menu::MainMenuScreen& screen = frame->menuController->mainMenu;
  frame->menuController->showMain(this);
  attr::connect(screen.getButtonState("help_button"), helpPressed);
  helpPressed.onChange = [this] {
    if (helpPressed.value != controls::Button::NotPressed) help();
  };
  attr::connect(screen.selectedGameMode, displayedGameMode);
  displayedGameMode.onChange = [this] { setDisplayedBestResultsGameMode(displayedGameMode.value); };
  tressik::tressik_log("MainMenuUIState - leave:");
  for (auto& background : frame->menuBackgrounds) background->reset();
  screen.quitSignal.onChange = [frame] { frame->running = false; };
  menu::MainMenuScreen::GameModeScores& scores = screen.displayedScores[0];
  attr::connect(personalBest, static_cast<attr::Attr<int>&>(scores.personalBest));
  attr::connect(todayBest, static_cast<attr::Attr<int>&>(scores.todayBest));
  attr::connect(allTimeBest, static_cast<attr::Attr<int>&>(scores.allTimeBest));
  // Fills the table for the mode on display now; the handler above covers only later changes.
  setDisplayedBestResultsGameMode(displayedGameMode.getValue());
  // The keeper and its controller come from the background's loader and may be null. Flags left
  // over from a finished or abandoned game are cleared so the keeper stands idle behind the menu.
  if (frame->keeperController) {
    frame->keeperController->shotPending = false;
    frame->keeperController->saving = false;
    frame->keeperController->readyStance = false;
  }
  if (frame->keeper) {
    frame->keeper->play(AnimationClipName{"keeper_idle", "stand idle"});
    // Makes the keeper visible again in case its node was switched off.
    if (frame->keeper->node) frame->keeper->node->setRenderingEnable(true);
  }
}

MainMenuUIState::~MainMenuUIState() {
  // Leaving mid-glide puts the camera at the menu's view at once.
  for (auto& background : frame->menuBackgrounds) background->transition.reset();
  if (frame->menuController) {
    menu::MainMenuScreen& screen = frame->menuController->mainMenu;
    // The quit action holds the frame only; it must not outlive the state
    // that set it.
    screen.quitSignal.onChange = nullptr;
    // The next state can register itself before this one is destroyed, since its constructor runs
    // first. Only this state's own registration is removed, so a newer listener is kept.
    if (screen.listener == this) screen.listener = nullptr;
  }
}

void MainMenuUIState::onKeyDown(const dk_KeyEvent& event) {
  // Once a mode is picked, further keys are ignored until the game state takes over, so focus and
  // buttons cannot move under the closing menu.
  if (modeChosen) return;
  menu::MainMenuScreen& screen = frame->menuController->mainMenu;
  // Read before the key is passed on, because handling it may change the focus or hide the screen.
  // The check below needs the button that was focused when OK went down.
  const controls::Button* focused = screen.isShown() ? screen.tabOrder->getFocused() : nullptr;
  menuKeyDown(frame, event);
  if (focused == nullptr || (event.keyCode != DK_KEY_OK && event.keyCode != DK_KEY_POINTER_OK)) return;
  for (const char* id : {"arcade", "time_trial", "best_shot"})
    if (focused == screen.getButton(id)) modeChosen = true;
}

void MainMenuUIState::onKeyUp(const dk_KeyEvent& event) {
  if (!modeChosen) menuKeyUp(frame, event);
}

// Unlike keys, the wheel goes to the first shown screen in list order and stops there.
void MainMenuUIState::onWheel(const dk_WheelEvent& event) {
  if (!frame->menu) return;
  for (menu::Screen* screen : frame->menu->screens) {
    if (!screen->isShown()) continue;
    screen->onWheel(&event);
    return;
  }
}

void MainMenuUIState::update(const UpdateTime& time) {
  // Music waits for the first update instead of the constructor, so a state that is dropped while
  // still pending does not start it.
  if (!musicStarted) {
    playCue(frame, "menu_music");
    musicStarted = true;
  }
  // The controller takes whole milliseconds and the fraction is cut off: a frame of 0.0167 s
  // passes 16.
  if (frame->keeperController) frame->keeperController->update(int32_t(time.seconds * 1000.0f));
  for (auto& background : frame->menuBackgrounds) background->update(time);
}

void MainMenuUIState::renderBackground(qv::RendererImpl* renderer) {
  for (auto& background : frame->menuBackgrounds) {
    if (!background->world()) continue;
    // Points the main view at the field world's own camera before that world is drawn.
    if (frame->mainRenderView) frame->mainRenderView->m_camera = background->world()->getActiveCamera();
    renderer->render(background->world().get());
  }
}

boost::intrusive_ptr<qv::CameraImpl> MainMenuUIState::getBackgroundCamera() { return fieldCamera(frame); }

void MainMenuUIState::play(int32_t mode) {
  // Keys arrive between frames: a second choice before the game state
  // comes would replace the pending game.
  if (gameRequested) return;
  gameRequested = true;
  modeChosen = true;
  // Must be set before the game state is made: its constructor starts the game and picks the mode
  // from this value.
  frame->gameModeType = mode;
  frame->setPendingUIState(frame->uiStateFactory->createGameUIState());
}

void MainMenuUIState::playArcade() { play(game::Arcade); }
void MainMenuUIState::playBestshot() { play(game::Bestshot); }
void MainMenuUIState::playTimetrial() { play(game::Timetrial); }

// The help popup belongs to the in-game HUD, so that screen is shown over the main menu first,
// then the popup is opened and its presenter started.
void MainMenuUIState::help() {
  if (frame->analytics) frame->analytics->event("ui", "help", "timestamp", frame->msSinceCreation());
  menu::IngameMenu& ingame = frame->menuController->ingameMenu;
  ingame.menu.show(ingame.hud);
  ingame.hud.showHelpPopup(true);
  if (ingame.helpPresenter) ingame.helpPresenter->show();
}

// Reads the stored results afresh at each call, so a game that has just ended is included. The
// record points into the local player object and must not be used after this method returns.
void MainMenuUIState::setDisplayedBestResultsGameMode(game::GameModes mode) {
  scores::Player player = loadBestResults();
  scores::GameModeAndGameModeScore* record = playerGetGameModeAndGameModeScoreOrSetDefault(player, mode);
  const scores::GameModeScore& score = record->score();
  personalBest.setValue(score.personal_best());
  todayBest.setValue(score.today_best());
  allTimeBest.setValue(score.personal_best());
  // The frame that draws another mode's numbers, or this state's first,
  // says so with this count.
  if (!bestResultsTaken || frame->bestResultsTakenMode != int32_t(mode)) ++frame->bestResultsTaken;
  bestResultsTaken = true;
  frame->bestResultsTakenMode = int32_t(mode);
  // Scripts wait for this line before they look at the table.
  ozm_log_internal(1, "[kolvirt] best-results-mode-%d %d %d %d\n", int(mode), personalBest.getValue(),
                   todayBest.getValue(), allTimeBest.getValue());
}

GameUIState::GameUIState(MainFrame* frame) : frame(frame) {
  frame->hideCursor();
  menu::TressikMenu& controller = *frame->menuController;
  controller.mainMenu.playCloseAnimation();
  // The pause presenter may be missing; exit and restart then stay unconnected, and the game
  // itself still runs.
  menu::PauseMenuPopupPresenter* popup = controller.ingameMenu.pausePresenter.get();
  if (popup != nullptr) {
    attr::connect(static_cast<attr::Attr<controls::Button::State>&>(popup->exitPressed), exitPressed);
    attr::connect(static_cast<attr::Attr<controls::Button::State>&>(popup->restartPressed), restartPressed);
  }
  exitPressed.onChange = [this] {
    this->frame->setPendingUIState(this->frame->uiStateFactory->createMainMenuUIState());
  };
  restartPressed.onChange = [this] {
    setPaused(false);
    startGame();
  };
  attr::connect(controller.ingameMenu.state, ingameState);
  // Keeps the cursor and the pause flag in step with the in-game menu, whoever changed its state.
  // States other than Playing and Paused are ignored and leave both as they are.
  ingameState.onChange = [this] {
    const menu::IngameMenu::State s = ingameState.value;
    if (s != menu::IngameMenu::Playing && s != menu::IngameMenu::Paused) return;
    if (s == menu::IngameMenu::Playing)
      this->frame->hideCursor();
    else
      this->frame->showCursor();
    this->frame->cursorVisible = s == menu::IngameMenu::Paused;
    setPaused(s == menu::IngameMenu::Paused);
  };
  setPaused(false);
  startGame();
}

GameUIState::~GameUIState() {
  // The mode is shared and may outlive this state, so its pointer back here is cleared to keep it
  // from calling a destroyed object.
  if (gameMode) gameMode->gameEvents = nullptr;
}

// Exchange returns the old value together with the write, so the log line appears only on a real
// change; pausing twice logs once.
void GameUIState::setPaused(bool value) {
  const bool was = paused.exchange(value);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (was != value) ozm_log_internal(1, value ? "[kolvirt] game-paused\n" : "[kolvirt] game-resumed\n");
}

bool GameUIState::ingameMenuUp() const { return frame->menuController->ingameMenu.hudShown; }

// Used for the first start and for a restart. The old mode is cut off from this state and released
// before the new one is built, as both work on the same field, keeper and assets.
void GameUIState::startGame() {
  if (gameMode) gameMode->gameEvents = nullptr;
  gameMode.reset();
  readyReported = false;
  MainFrame& f = *frame;
  std::shared_ptr<BaseGameMode> mode;
  switch (f.gameModeType) {
    case game::Arcade:
      mode = std::make_shared<Arcade>(*f.assets, *f.field, f.textDrawer.get(), f.keeper, f.keeperController);
      break;
    case game::Bestshot: mode = std::make_shared<Bestshot>(*f.assets, *f.field, f.textDrawer.get(), f.keeper); break;
    case game::Timetrial:
      mode = std::make_shared<Timetrial>(*f.assets, *f.field, f.textDrawer.get(), f.keeper, f.keeperController);
      break;
    default:
      // Only a saved state can name another mode, and it is not restored.
      ozm_log_internal(0, "[kolvirt] no game mode %d\n", int(f.gameModeType));
      // Leaves gameMode null, a case the key, update and drawing methods check for.
      return;
  }
  // A developer's switch: the automatic kicker plays the game.
  mode->autoKick = ApplicationConfig::instance_->getBool("debug.auto_kick", false);
  gameMode = f.createGameMode(mode);
  const std::string action = std::string("start-") + modeName(f.gameModeType);
  if (f.analytics) f.analytics->event("game", action.c_str(), "timestamp", f.msSinceCreation());
  // Connected last, so this state hears nothing from the mode while it is being set up.
  gameMode->gameEvents = this;
}

void GameUIState::onKeyDown(const dk_KeyEvent& event) {
  if (paused.load())
    menuKeyDown(frame, event);
  else if (gameMode)
    gameMode->onKeyDown(&event);
}

void GameUIState::onKeyUp(const dk_KeyEvent& event) {
  if (paused.load())
    menuKeyUp(frame, event);
  else if (gameMode)
    gameMode->onKeyUp(&event);
}

void GameUIState::pause() {
  // The game freezes even when the HUD is not up; only the popup depends on the HUD.
  setPaused(true);
  if (!ingameMenuUp()) return;
  menu::IngameMenu& ingame = frame->menuController->ingameMenu;
  ingame.state.setValue(menu::IngameMenu::Paused);
  ingame.hud.showPausePopup(true);
  if (ingame.pausePresenter) ingame.pausePresenter->show();
}

// When pause() opened the popup, the in-game state is Paused and the game stays frozen here: the
// player must close the popup. Only a pause without that popup is lifted by resuming.
void GameUIState::resume() {
  if (!paused.load()) return;
  if (!ingameMenuUp()) {
    setPaused(false);
    return;
  }
  if (frame->menuController->ingameMenu.state.getValue() != menu::IngameMenu::Paused) setPaused(false);
}

// Toggles between playing and the pause popup, and does nothing while the HUD is not up.
void GameUIState::back() {
  if (!ingameMenuUp()) return;
  if (paused.load()) {
    setPaused(false);
    menu::IngameMenu& ingame = frame->menuController->ingameMenu;
    ingame.state.setValue(menu::IngameMenu::Playing);
    ingame.hud.showPausePopup(false);
    ingame.hud.showEndgamePopup(false);
  } else {
    pause();
  }
}

void GameUIState::update(const UpdateTime& time) {
  // While paused neither the keeper nor the mode receives time, so both continue exactly where
  // they stopped.
  if (paused.load() || !gameMode) return;
  if (frame->keeperController) frame->keeperController->update(int32_t(time.seconds * 1000.0f));
  gameMode->update(time);
  // Reported once per started game; startGame clears the flag for the next one.
  if (!readyReported && gameMode->readyToKick()) {
    readyReported = true;
    ozm_log_internal(1, "[kolvirt] ready-to-kick\n");
  }
}

void GameUIState::renderBackground(qv::RendererImpl* renderer) {
  if (gameMode) gameMode->renderScene(renderer);
}

boost::intrusive_ptr<qv::CameraImpl> GameUIState::getBackgroundCamera() {
  return gameMode ? gameMode->getCamera() : nullptr;
}

void GameUIState::onDrawDebug(qv::RendererImpl* renderer) {
  if (gameMode && frame->debugDraw) gameMode->onDrawDebug(renderer, *frame->debugDraw);
}

bool GameUIState::cursorForcedHidden() const { return !paused.load(); }

void GameUIState::afterLoad() {
  menu::MainMenuScreen& screen = frame->menuController->mainMenu;
  // The constructor began the main menu's closing animation. A restored game must appear at once,
  // so the animation's flags are cleared and the screen is hidden directly.
  screen.closeRequested = false;
  screen.closing = false;
  screen.hide();
  if (!gameMode) return;
  gameMode->afterLoad();
  // A game saved at its end was told already: its end is not sent or
  // counted again.
  if (gameMode->hasEnded()) endHandled = true;
  gameMode->validate();
}

void GameUIState::gameEnded() {
  // Saved first, while this game is still the current state, so the file holds the game at its end
  // and not the end-of-game screen. Loading such a file is the case that afterLoad marks as
  // already handled.
  frame->saveState();
  frame->menuController->hud.showParts({}, {"Dummy_balls", "Dummy_score_digits", "Dummy_countdown", "Dummy_back_tip"});
  std::unique_ptr<UIState> next = frame->uiStateFactory->createEndgameMenuUIState();
  // The cast relies on the factory returning this very type. The pointer stays usable after the
  // move only while the frame holds the pending state, which must last until the values are set at
  // the end of this method.
  auto* endgame = static_cast<EndgameMenuUIState*>(next.get());
  frame->setPendingUIState(std::move(next));

  const int32_t s = gameMode->getPlayerScore();
  scores::Player player = loadBestResults();
  const int64_t now = int64_t(std::time(nullptr));
  scores::GameModeAndGameModeScore* record =
      playerGetGameModeAndGameModeScoreOrSetDefault(player, game::GameModes(gameMode->getGameModeType()));
  scores::GameModeScore& result = *record->mutable_score();
  // The old values are copied out now because recordGameResult overwrites the record in place.
  const int32_t prev = result.personal_best();
  const int32_t todayBefore = result.today_best();
  const int64_t todayTimeBefore = result.today_best_time();
  recordGameResult(result, s, now);
  // Today's best was replaced (a new day, or a higher score).
  const bool newToday = result.today_best() != todayBefore || result.today_best_time() != todayTimeBefore;
  // A tie is no new best: after a best of 10, a score of 10 gives false and 12 gives true.
  const bool newPersonal = prev < s;
  // Guards only the analytics event and the saving. The end screen's values below are set in
  // either case, so a restored finished game still shows its result.
  if (!endHandled) {
    if (const char* name = modeName(gameMode->getGameModeType())) {
      const std::string action = std::string("finish-") + name;
      if (frame->analytics) frame->analytics->event("game", action.c_str(), "score", uint32_t(s));
    }
    saveBestResults(player);
    endHandled = true;
  }
  // These attributes were connected to the presenter in the end screen's constructor, so setting
  // them here is what fills the popup.
  endgame->score.setValue(s);
  endgame->personalBest.setValue(result.personal_best());
  endgame->newPersonalBest.setValue(newPersonal);
  endgame->todayBest.setValue(result.today_best());
  endgame->newTodayBest.setValue(newToday);
  endgame->bestScore.setValue(std::max(prev, s));
  endgame->beatBest.setValue(s > prev);
}

EndgameMenuUIState::EndgameMenuUIState(MainFrame* frame) : frame(frame) {
  frame->showCursor();
  menu::IngameMenu& ingame = frame->menuController->ingameMenu;
  menu::EndgameMenuPresenter* presenter = ingame.endgamePresenter.get();
  // Without a presenter the state still works: the values go nowhere, and the back key still leads
  // to the main menu.
  if (presenter != nullptr) {
    attr::connect(static_cast<attr::Attr<controls::Button::State>&>(presenter->playAgainPressed), playAgainPressed);
    attr::connect(static_cast<attr::Attr<controls::Button::State>&>(presenter->exitPressed), exitPressed);
    attr::connect(score, static_cast<attr::Attr<int>&>(presenter->score));
    attr::connect(personalBest, static_cast<attr::Attr<int>&>(presenter->personalBest));
    attr::connect(newPersonalBest, static_cast<attr::Attr<bool>&>(presenter->isNewPersonalBest));
    attr::connect(todayBest, static_cast<attr::Attr<int>&>(presenter->todayBest));
    attr::connect(newTodayBest, static_cast<attr::Attr<bool>&>(presenter->isNewTodayBest));
    attr::connect(bestScore, static_cast<attr::Attr<int>&>(presenter->allTimeBest));
    attr::connect(beatBest, static_cast<attr::Attr<bool>&>(presenter->isNewAllTimeBest));
  }
  playAgainPressed.onChange = [this] { playAgain(); };
  exitPressed.onChange = [this] { exitToMainMenu(); };
  ingame.show();
  ingame.hud.showEndgamePopup(true);
  if (presenter != nullptr) presenter->show();
  // The clock starts at 1000 seconds and the particle system is given this running time, not the
  // step: after a first frame of 0.02 s it gets 1000.02.
  particleTime = 1000.0f;
  createParticles();
  playCue(frame, "game_over");
}

EndgameMenuUIState::~EndgameMenuUIState() = default;

void EndgameMenuUIState::createParticles() {
  // The confetti has a scene of its own, with its own camera and light, so it does not depend on
  // the field world being loaded.
  particleWorld = new qv::SceneImpl();
  particles = new qv::ParticleSystemImpl();
  particles->initialize(qv::createConfetti());
  particleWorld->addChild(particles->getMesh());
  boost::intrusive_ptr<qv::CameraImpl> camera = new qv::CameraImpl();
  camera->setPerspective(60.0f, 1.0f, 1.0f, 1000.0f, false);
  camera->translate(0.0f, 0.0f, 5.0f);
  boost::intrusive_ptr<qv::ViewportCleanerImpl> background = new qv::ViewportCleanerImpl();
  background->setColor(0xFF253E4Du);
  // No colour channel is cleared, so the field drawn before stays visible and the colour set above
  // is not written. Depth is cleared, so the field's geometry cannot hide the confetti.
  background->setColorClearMask(0);
  background->setDepthClearEnable(true);
  boost::intrusive_ptr<qv::LightImpl> light = new qv::LightImpl();
  light->setMode(qv::ILight::AMBIENT);
  light->setColor(1.0f, 1.0f, 1.0f);
  particleWorld->addChild(camera);
  particleWorld->setActiveCamera(camera);
  particleWorld->setBackground(background);
  particleWorld->addChild(light);
}

void EndgameMenuUIState::onKeyDown(const dk_KeyEvent& event) { menuKeyDown(frame, event); }

void EndgameMenuUIState::onKeyUp(const dk_KeyEvent& event) { menuKeyUp(frame, event); }

void EndgameMenuUIState::back() { exitToMainMenu(); }

void EndgameMenuUIState::update(const UpdateTime& time) {
  particleTime += time.seconds;
  particles->update(particleTime);
}

void EndgameMenuUIState::renderBackground(qv::RendererImpl* renderer) {
  // The field must come first: the confetti is laid over it.
  renderFields(frame, renderer);
  renderer->render(particleWorld.get());
}

boost::intrusive_ptr<qv::CameraImpl> EndgameMenuUIState::getBackgroundCamera() { return fieldCamera(frame); }

// The frame's gameModeType is left as it was, so the same mode is played again.
void EndgameMenuUIState::playAgain() { frame->setPendingUIState(frame->uiStateFactory->createGameUIState()); }

void EndgameMenuUIState::exitToMainMenu() { frame->setPendingUIState(frame->uiStateFactory->createMainMenuUIState()); }
