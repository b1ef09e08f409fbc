// The soccer program's frame: it owns the renderer and the stereo views,
// audio, the text drawer, the menu and its controller, the UI states, the
// assets with their loaders, the main-menu background and the analytics
// sender, and routes the remote, pointer, wheel and motion-remote input.
#pragma once

#include <atomic>
#include <boost/intrusive_ptr.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Field.h"
#include "SimpleConfig.h"
#include "dk_Frame.h"
#include "kolvirt_Assets.h"
#include "kolvirt_BaseFrames.h"
#include "kolvirt_CameraTransition.h"
#include "menu_Menu.h"
#include "menu_Splash.h"
#include "menu_TextDrawer.h"
#include "menu_TressikMenu.h"
#include "qv_Camera.h"
#include "qv_Renderer.h"
#include "qv_s3d_RenderView.h"
#include "qv_s3d_ViewRenderManager.h"
#include "qvphys_Manager.h"
#include "tressik_Analytics.h"
#include "tressik_Audio.h"

// Milliseconds since the first update, and the frame time in seconds.
struct UpdateTime {
  int32_t ms = 0;
  float seconds = 0.0f;
};

// What the frame asks of the screen it is in (splash, main menu, game,
// end of game). The base draws nothing and answers no camera.
class UIState {
 public:
  // The ids, which the saved state file records.
  enum Id : int32_t { Startup = 0, Splash = 1, Game = 2, MainMenu = 3, EndgameMenu = 4 };

  virtual ~UIState() = default;
  virtual void enter() {}
  virtual void onKeyDown(const dk_KeyEvent& /*event*/) {}
  virtual void onKeyUp(const dk_KeyEvent& /*event*/) {}
  virtual void onWheel(const dk_WheelEvent& /*event*/) {}
  virtual void pause() {}
  virtual void resume() {}
  virtual void back() {}
  virtual void update(const UpdateTime& /*time*/) {}
  virtual void renderBackground(qv::RendererImpl* /*renderer*/) {}
  // Null: the frame draws through a fresh default camera.
  virtual boost::intrusive_ptr<qv::CameraImpl> getBackgroundCamera() { return nullptr; }
  virtual void onDrawDebug(qv::RendererImpl* /*renderer*/) {}
  virtual bool cursorForcedHidden() const { return false; }
  virtual int32_t getName() const = 0;
  // A game state made from the saved state, once its mode has read it.
  virtual void afterLoad() {}
  // The update's time, stored by the frame before it calls update.
  int32_t time = 0;
};

// Every state is made here; the caller owns it.
class UIStateFactory {
 public:
  virtual ~UIStateFactory() = default;
  virtual std::unique_ptr<UIState> createStartupUIState() = 0;
  virtual std::unique_ptr<UIState> createSplashUIState() = 0;
  virtual std::unique_ptr<UIState> createGameUIState() = 0;
  virtual std::unique_ptr<UIState> createMainMenuUIState() = 0;
  virtual std::unique_ptr<UIState> createEndgameMenuUIState() = 0;
};

// What a saved `state` file says, its container and its first records
// checked: the screen to restore and, for a game, its mode and where the
// mode's own records begin in the body.
struct SavedScreen {
  enum Outcome : int32_t {
    // Fewer than 4 bytes, or a whole file of another version.
    Nothing,
    ChecksumMismatch,
    // The header is cut short or names more body than there is.
    CutShort,
    // No whole first record.
    NoScreen,
    MainMenu,
    Game,
    // A game without a whole mode record, or of a mode outside 0..2.
    NoGameMode,
    // An id that is not restored (startup, splash, unknown).
    Other,
  };
  Outcome outcome = Nothing;
  uint32_t computedChecksum = 0;
  uint32_t storedChecksum = 0;
  int32_t id = -1;
  int32_t gameMode = -1;
  std::vector<uint8_t> body;
  size_t modeRecordsAt = 0;
};
// Id 4 (the end-of-game menu) reads as the main menu.
SavedScreen readSavedScreen(const std::vector<uint8_t>& bytes);

// The motion remote's samples go to the running game mode.
class SensorListener {
 public:
  virtual ~SensorListener() = default;
  virtual void onAccelerometer(const dk_AccelerometerEvent& event) = 0;
  virtual void onSensorGyro(const dk_SensorGyroEvent& event) = 0;
  virtual void onSensorOrientation(const dk_SensorOrientationEvent& event) = 0;
};

// The frame's lock, held by the update, the input events, pause, resume,
// create and destroy. A std::mutex that also counts the threads that found
// it taken and are waiting for it, so a test can see an event wait for the
// update without timing a window. An untaken lock costs one try_lock.
class FrameMutex {
 public:
  void lock() {
    if (mutex.try_lock()) return;
    waiting.fetch_add(1);
    mutex.lock();
    waiting.fetch_sub(1);
  }
  bool try_lock() { return mutex.try_lock(); }
  void unlock() { mutex.unlock(); }
  // Threads inside lock() that found the mutex taken: each has blocked, or
  // is about to, until the holder unlocks.
  int waiters() const { return waiting.load(); }

 private:
  std::mutex mutex;
  std::atomic<int> waiting{0};
};

class BaseGameMode;
class GameHud;
class Keeper;
class KeeperController;
class btIDebugDraw;

class MainFrame : public SoccerBaseFrame {
 public:
  // Behind the menus: the field world seen by its own camera, which glides
  // to the view of "Camera_main_menu".
  class MainMenuBackground {
   public:
    static constexpr const char* kTargetCamera = "Camera_main_menu";
    static constexpr const char* kConfigPath = "config/menu/camera_transition";

    // Starts the loader, which waits `loaderDelayMs`, then until the
    // field's own loader is over (when `fieldLoaded` is given: until then
    // that loader owns the field world), and then sets the field world up
    // for the menu and, when the assets hold the skinned keeper, puts it on
    // the field and makes the frame's keeper and keeper controller.
    MainMenuBackground(AssetsImpl& assets, MainFrame* frame, int loaderDelayMs = 2000,
                       std::shared_future<void> fieldLoaded = std::shared_future<void>());
    virtual ~MainMenuBackground();

    // A new glide of the menu camera from where it is to the target view;
    // without a target camera there is none (logged), and a configured
    // length below the easing's minimum snaps the camera there.
    void reset();
    // The glide, then the field's flashes once the loader is done.
    virtual void update(const UpdateTime& time);
    // The field world once the loader is done; null before.
    const boost::intrusive_ptr<qv::SceneImpl>& world() const { return fieldWorld; }

    MainFrame* frame;
    AssetsImpl& assets;
    std::unique_ptr<AsyncTask> loader;
    std::unique_ptr<CameraTransition> transition;
    boost::intrusive_ptr<qv::CameraImpl> menuCamera;
    // True while the loader is held by the field's loader: a test sees the
    // hold begin as an event instead of guessing it from elapsed time.
    std::atomic<bool> waitingForField{false};

   private:
    void load(int delayMs);
    boost::intrusive_ptr<qv::SceneImpl> fieldWorld;
    std::shared_future<void> fieldLoaded;
  };

  static constexpr float kCursorHideDelay = 5.0f;
  static constexpr int kLoaderCount = 4;

  explicit MainFrame(ozm_Context* context);
  ~MainFrame() override;

  void getDesiredFrameConfig(dk_FrameConfig& config) override;
  void onCreate() override;
  void onDestroy() override;
  void onUpdate(const kw_vm_tagRenderTargetInfo& target) override;
  void onKeyDown(const dk_KeyEvent& event) override;
  void onKeyUp(const dk_KeyEvent& event) override;
  void onPointerMove(const dk_PointerEvent& event) override;
  void onWheel(const dk_WheelEvent& event) override;
  void onAccelerometer(const dk_AccelerometerEvent& event) override;
  void onSensorGyro(const dk_SensorGyroEvent& event) override;
  void onSensorOrientation(const dk_SensorOrientationEvent& event) override;
  void onPause() override;
  void onResume() override;
  // The overlay: the TV's safe area over the whole target, then the UI
  // state's own, with depth testing off.
  void onDrawDebug(const kw_vm_tagRenderTargetInfo& info) override;

  // Starts a game the player picked: the mode gets the frame's Bullet
  // debug drawer and the in-game menu's HUD, then its init and ready; it
  // hears the motion remote while it lives.
  std::shared_ptr<BaseGameMode> createGameMode(const std::shared_ptr<BaseGameMode>& mode);

  // The saved screen: "state" in the save directory. saveState writes the
  // current state's id (and for a game its mode and the mode's records);
  // loadState reads the file's bytes (a loader thread); applyLoadedState
  // restores what they say once every loader is done: true when it made a
  // state.
  void saveState();
  void loadState();
  bool applyLoadedState();
  // The renderer's program binaries: "shader_cache" in the save directory.
  void loadShaderCache();
  void saveShaderCache();

  // The next state, which the next active update makes current; a state
  // that was still waiting is dropped unseen.
  void setPendingUIState(std::unique_ptr<UIState> state);
  // Makes `state` current at once. The state it replaces may be the one
  // whose operation is running: it is kept until the update is over.
  void replaceCurrentUIState(std::unique_ptr<UIState> state);
  void hideCursor();
  void showCursor();
  // Milliseconds since the frame was made, for the analytics events.
  uint32_t msSinceCreation() const;
  // Whether every frame loader, the background's loader and the menu
  // controller's screens are done loading.
  bool everythingLoaded() const;

  // The first loader failure, once every loader is done: the program then
  // stops (exit status 1) with the failure in its log.
  const std::string& loaderFailure() const { return failure; }
  // 0 while running normally; 1 after a loader failed.
  static std::atomic<int> exitStatus;

  // Test seams: the clock (ms), the background loader's delay, the work
  // of loader 3 (the field's preload).
  std::function<uint64_t()> nowMs;
  int backgroundDelayMs = 2000;
  // The protobuf library is shut down by the destructor; a test process
  // that makes a second frame keeps it.
  bool shutdownProtobuf = true;

  // The process configuration (ApplicationConfig::instance_) while this
  // frame lives; freed last, after everything that reads it.
  std::unique_ptr<PlatformConfig> config;

  float arrowKeyTimer = 0.0f;
  float cursorHideDelay = kCursorHideDelay;
  float idleTime = 0.0f;
  bool cursorVisible = true;
  std::unique_ptr<UIStateFactory> uiStateFactory;
  std::weak_ptr<SensorListener> sensorListener;
  std::unique_ptr<tressik::Audio> audio;
  std::unique_ptr<AssetsImpl> assets;
  std::unique_ptr<TextDrawer> textDrawer;
  TextDrawer::Text* statusText = nullptr;
  std::unique_ptr<UIState> currentUIState;
  std::unique_ptr<UIState> pendingUIState;
  std::list<std::shared_ptr<MainMenuBackground>> menuBackgrounds;
  qvphys::Manager physicsManager{qvphys::Manager::SOFT_BODIES};
  std::list<std::unique_ptr<AsyncTask>> loaders;
  // What a game mode writes into the HUD: the in-game menu's presenter.
  std::unique_ptr<GameHud> gameHud;
  std::atomic<int64_t> lastArrowKeyTime{0};
  bool navigationMrcuOnly = false;
  // "render.prof.frame_time_to_console": every update logs the time since
  // the previous one and the thread's CPU time outside the drawing.
  bool frameTimesToConsole = false;
  boost::intrusive_ptr<qv::s3d::MainRenderViewImpl> mainRenderView;
  qv::s3d::ViewRenderManager viewRenderManager;
  std::unique_ptr<analytics::Anal> analytics;
  std::unique_ptr<std::thread> analyticsThread;
  int64_t startTime = 0;
  std::atomic<bool> active{true};
  std::vector<uint8_t> loadedState;
  std::vector<uint8_t> shaderCacheData;
  // 0 arcade, 1 best shot, 2 time trial (game::GameModes); another value
  // only from a saved state, which does not restore it.
  int32_t gameModeType = 0;
  // States replaced while one of their operations ran; dropped after the
  // update.
  std::vector<std::unique_ptr<UIState>> retiredUIStates;
  // When the frame was made: an interval clock, so a change of the TV's
  // date cannot make the analytics timestamps jump or wrap.
  std::chrono::steady_clock::time_point creationTime = std::chrono::steady_clock::now();
  // Made by the background's loader; the main thread uses them once that
  // loader is done.
  std::shared_ptr<Keeper> keeper;
  std::shared_ptr<KeeperController> keeperController;
  float fieldTextureLodBias = 0.0f;
  // The field: made by the create event, preloaded by loader 3, which owns
  // its world until that loader is over (fieldLoaded ready).
  std::unique_ptr<Field> field;
  std::shared_future<void> fieldLoaded;
  std::unique_ptr<menu::Menu> menu;
  std::unique_ptr<menu::TressikMenu> menuController;
  std::unique_ptr<menu::Splash> splashScreen;
  FrameMutex frame_mutex;
  // Counts the times the main menu's best-results table took another
  // mode's numbers, or a main-menu state's first (the state bumps it, under
  // frame_mutex); the mode is the last one taken. The line that says a
  // frame drew the table is numbered by it.
  int32_t bestResultsTaken = 0;
  int32_t bestResultsTakenMode = 0;

 protected:
  // Loader 3's work: the field's preload (its drawn part, then its physics
  // world) and its texture bias from the configuration; without a field
  // only the field world and the bias.
  virtual void preloadField();

 public:
  // Steps of the update, apart for the tests.
  void updateCursor(float dtSeconds);
  void checkLoaders();
  // The camera the views are drawn through: the UI state's background
  // camera with the configured stereo settings, else a fresh default one.
  boost::intrusive_ptr<qv::CameraImpl> selectViewCamera();

 private:
  uint64_t monotonicNowMs() const;

  uint64_t timeStart = 0;
  uint64_t lastFrameMs = 0;
  bool firstUpdate = true;
  bool loadersReported = false;
  std::string failure;

 protected:
  // What a frame drew that scripts wait for (their pictures and keys wait
  // for its lines): the splash's clock past its first second, the
  // main-menu state with the menu's open slide at rest, the HUD at rest
  // without a popup, the pause or end-of-game popup open, the best-results
  // table's numbering. Each presented frame's set is taken; once the frame
  // after it has been presented too, it is on the screen (a present only
  // hands the frame over: under the stand-in's X window the server has
  // taken in one frame's picture before it reads the next, while a
  // screenshot on another connection need not wait for either), and what
  // changed since the set reported last is said, one line per change. The
  // frames follow each other without end, so no frame is asked for.
  struct DrawnMoments {
    // The UI state that drew the frame, counted by the states installed.
    uint32_t uiState = 0;
    // Said once in a run.
    bool splashSecondPlayed = false;
    // Said once per UI state: once told it stays told until the state is
    // replaced, though the menu may leave its rest and come back to it in
    // between (the help popup hides it).
    bool mainMenuAtRest = false;
    bool hudAtRest = false;
    bool pausePopupOpen = false;
    bool endgamePopupOpen = false;
    int32_t bestResults = 0;
    int32_t bestResultsMode = 0;
  };
  // The last presented frame's set, and the set reported last.
  DrawnMoments presentedMoments;
  DrawnMoments reportedMoments;
  uint32_t uiStatesInstalled = 0;
  DrawnMoments momentsOfThisFrame() const;
  // A frame that drew `drawn` has been presented: the one before it is on
  // the screen.
  void framePresented(const DrawnMoments& drawn);
  void reportDrawnMoments(const DrawnMoments& now);
};
