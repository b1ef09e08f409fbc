/*
 * Runs the game's main window from creation to teardown: per-frame update and drawing, input,
 * pausing, background loading and the saved screen. onCreate builds the menu, assets and field and
 * queues the loader tasks; onUpdate then installs a pending UI state, updates it and the menu, and
 * draws every view. frame_mutex serialises that update with key, pointer and wheel input, pausing
 * and teardown. A UI state changes either through pendingUIState, taken up by the next update, or
 * at once through replaceCurrentUIState, which parks the old one until the running update has
 * returned. Teardown waits for the loaders before it frees what they use.
 */
#include "kolvirt_MainFrame.h"

#include <google/protobuf/stubs/common.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "ConfigFile.h"
#include "L10n.h"
#include "SaveData.h"
#include "SimpleConfig.h"
#include "kolvirt_GameModes.h"
#include "kolvirt_UIStates.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "menu.pb.h"
#include "ozm_Debug.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "ozm_Profiler.h"
#include "ozm_StateFile.h"
#include "qv_ClassId.h"
#include "qv_GL.h"
#include "qv_Storage.h"
#include "settings.pb.h"
#include "tressik_Log.h"
#include "zelb.h"

// Static, so it can still be read once the frame is gone. It stays 0 unless checkLoaders() finds a
// failed loader and stores 1.
std::atomic<int> MainFrame::exitStatus{0};

namespace {

void hideTheCursor() {
  ozm_log_internal(2, "void hideCursor(void)\n");
  // Static, so the pointer given to the system library stays valid after this function returns. It
  // is cleared on each call, so the fields not set below are zero.
  static ZELB_CURSOR_T record;
  std::memset(&record, 0, sizeof record);
  std::snprintf(record.path, sizeof record.path, "%s", "./data/cursor_a_invisible.png");
  // The same number selects the shape in SetCursorShape below; the two must change together.
  record.id = 9;
  record.param0 = 1;
  ZELB_SYSTEM_SetCustomCursor(&record, 1);
  ZELB_SYSTEM_SetCursorShape(9, 1, 0);
}

// Passes an integer option on as text. A missing key sends no hint at all, which leaves the
// renderer's own setting in force instead of overriding it with a zero.
void setHint(const char* name, const PlatformConfig& platform, const char* key) {
  if (!platform.hasInt(key)) return;
  const std::string text = std::to_string(platform.getInt(key));
  kw_hal_m3g_OpenGLES_setHint(name, text.c_str());
}

}  // namespace

MainFrame::MainMenuBackground::MainMenuBackground(AssetsImpl& assets, MainFrame* frame, int loaderDelayMs,
                                                  std::shared_future<void> fieldLoaded)
    : frame(frame), assets(assets), fieldLoaded(std::move(fieldLoaded)) {
  // Made in the constructor's body, after frame, assets and fieldLoaded are set, because the task
  // reads them through this. The object must therefore stay at its address until the loader is
  // joined.
  loader = makeAssetAsyncLoader(&assets, [this, loaderDelayMs] { load(loaderDelayMs); });
}

MainFrame::MainMenuBackground::~MainMenuBackground() {
  // The loader writes the members below: it ends before they go.
  if (loader) loader->join();
}

// Runs as the loader's task: puts the menu camera into the shared field scene, makes it the active
// one and, if the keeper's mesh is there, hands a keeper and its controller to the frame.
void MainFrame::MainMenuBackground::load(int delayMs) {
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  // The field's loader adds its flashes to the same world: one thread at a
  // time changes it.
  if (fieldLoaded.valid()) {
    waitingForField.store(true);
    // wait() only blocks and does not rethrow, so a failed field preload does not fail this task
    // as well.
    fieldLoaded.wait();
    waitingForField.store(false);
  }
  boost::intrusive_ptr<qv::SceneImpl> world = assets.getQVScene("data/field");
  if (!world) throw std::runtime_error("the background: 'data/field.qv' holds no world");
  if (auto background = world->getBackground()) menu::Splash::quantiseClearColour(*background);
  menuCamera = new qv::CameraImpl();
  menuCamera->setUserIDFromName("the_camera");
  world->addChild(menuCamera);
  world->setActiveCamera(menuCamera);
  // Set only once the camera is active: reset() returns early without a world or an active camera.
  fieldWorld = world;
  reset();
  // reset() may just have started a glide. Ending it here leaves the camera standing at its
  // target, so the menu does not open in the middle of a move.
  transition.reset();
  if (assets.keeperSkinned) {
    world->addChild(assets.keeperSkinned->node);
    auto keeper = std::make_shared<Keeper>(KeeperAnimations(assets.keeperAnimation.root, assets.leftAnimation.root),
                                           assets.keeperSkinned.get(), assets.keeperAnimation, assets.leftAnimation);
    // The controller keeps a plain pointer to the keeper. Moving the shared_ptr into the frame
    // leaves the keeper at the same address, so the pointer holds as long as frame->keeper does;
    // onDestroy() frees the controller first for that reason.
    auto controller = std::make_shared<KeeperController>(keeper.get());
    if (frame != nullptr) {
      frame->keeper = std::move(keeper);
      frame->keeperController = std::move(controller);
    }
  }
  ozm_log_internal(1, "[kolvirt] loaded the menu background\n");
}

// Starts the glide of the active camera towards the field's own camera node, or jumps there when
// the configured time is too short. update() then moves the glide along frame by frame.
void MainFrame::MainMenuBackground::reset() {
  if (!fieldWorld || !fieldWorld->getActiveCamera()) return;
  boost::intrusive_ptr<qv::CameraImpl> camera = fieldWorld->getActiveCamera();
  boost::intrusive_ptr<qv::QVBaseImpl> node = fieldWorld->findByName(kTargetCamera);
  // The previous glide ends first: its camera stands at its own target.
  transition.reset();
  // The class is checked before the static_cast below, since a node of any type could carry this
  // name.
  if (!node || !qv::isOfClass(node->getO3DType(), qv::O3D_Camera)) {
    ozm_log_internal(0, "[Menu] no camera '%s' in the field: the menu camera stays where it is\n", kTargetCamera);
    return;
  }
  auto& target = static_cast<qv::CameraImpl&>(*node);
  menu::config::CameraTransition config;
  loadConfig(kConfigPath, config);
  // The easer has a minimum length, so a shorter time, zero included, becomes a jump with no
  // transition object.
  if (CameraTransition::lengthOf(config.transition_time()) < HermiteKeyframeEaser::kMinimumLength) {
    snapCamera(*camera, target);
    return;
  }
  transition = std::make_unique<CameraTransition>(camera, target, config.transition_time());
}

void MainFrame::MainMenuBackground::update(const UpdateTime& time) {
  if (transition) transition->step(time.seconds);
  // A done loader waited for the field's: its flashes are built.
  if (frame != nullptr && frame->field && loader && loader->isDone()) frame->field->visual->particles.update(time.ms);
}

MainFrame::MainFrame(ozm_Context* context) : SoccerBaseFrame(context) {
  // The frame owns the process configuration it installs: a process that
  // makes a second frame frees the first one's with it, not never.
  config = std::make_unique<PlatformConfig>();
  // A plain pointer to the object the frame owns; the rest of the code reads options through it.
  // The destructor clears it before the configuration is freed.
  ApplicationConfig::instance_ = config.get();
  const PlatformConfig& platform = *config;
  // Anti-aliasing is off unless the configuration turns it on: a missing key counts as false and
  // sends the hint too.
  if (!platform.getBool("render.fullscreen_aa.enabled", false)) kw_hal_m3g_OpenGLES_setHint("aa_disable", "true");
  setHint("aa_samples_preferred", platform, "render.fullscreen_aa.samples.preferred");
  setHint("aa_samples_max", platform, "render.fullscreen_aa.samples.max");
  // Nothing in the game switches the overlay: a developer's configuration does.
  debugDrawEnabled = platform.getBool("debug.draw.enabled", false);
  fpsEnabled = platform.getBool("debug.fps.enabled", false);
  creationTime = std::chrono::steady_clock::now();
  uiStateFactory = std::make_unique<UIStateFactoryImpl>(this);
  // onUpdate() uses currentUIState without a null check, so a state has to be in place before the
  // first frame.
  currentUIState = uiStateFactory->createStartupUIState();
}

MainFrame::~MainFrame() {
  // Everything that holds protobuf messages or runs a thread goes before
  // the library shuts down.
  splashScreen.reset();
  menuController.reset();
  menu.reset();
  menuBackgrounds.clear();
  loaders.clear();
  field.reset();
  currentUIState.reset();
  pendingUIState.reset();
  retiredUIStates.clear();
  assets.reset();
  textDrawer.reset();
  // The stop flag goes up before the join, which would otherwise wait for a thread nobody has
  // asked to end. After onDestroy() the thread is already joined, joinable() is false and this is
  // skipped.
  if (analyticsThread && analyticsThread->joinable()) {
    analytics->stop.store(true, std::memory_order_seq_cst);
    analyticsThread->join();
  }
  analyticsThread.reset();
  analytics.reset();
  audio.reset();
  mainRenderView.reset();
  renderer.reset();
  // Cleared only while it still points at this frame's configuration: a second frame may have
  // installed its own, and that one must stay.
  if (ApplicationConfig::instance_ == config.get()) ApplicationConfig::instance_ = nullptr;
  config.reset();
  // Protobuf cannot be used again in the process after this call, so it comes last and only when
  // the flag asks for it.
  if (shutdownProtobuf) google::protobuf::ShutdownProtobufLibrary();
}

// The time base for frames and arrow keys, in milliseconds. A clock function set in nowMs takes
// precedence; otherwise the steady clock is used, which does not jump when the system time is
// changed.
uint64_t MainFrame::monotonicNowMs() const {
  if (nowMs) return nowMs();
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Each dimension falls back on its own: with only a width of 1920 configured, the frame asks for
// 1920 by 720.
void MainFrame::getDesiredFrameConfig(dk_FrameConfig& config) {
  const PlatformConfig& platform = *ApplicationConfig::instance_;
  config.desiredWidth = platform.hasInt("render.resolution.width") ? platform.getInt("render.resolution.width") : 1280;
  config.desiredHeight =
      platform.hasInt("render.resolution.height") ? platform.getInt("render.resolution.height") : 720;
  config.width = config.desiredWidth;
  config.height = config.desiredHeight;
  config.title = "Kolvirt";
}

// Runs as a loader task. The menu background waits for its end through fieldLoaded, because both
// change the same scene.
void MainFrame::preloadField() {
  if (field) {
    field->visual->preload();
    field->physical->preload();
  } else {
    assets->getQVScene("data/field");
  }
  // A configuration object of its own, so this task does not read the shared instance while the
  // main thread uses it.
  PlatformConfig fresh;
  fieldTextureLodBias = float(fresh.getInt("field.visual.texture_mipmap_lodbias"));
  if (!field) return;
  // The bias goes into the stored field description as well as the live visuals, so the two agree.
  field->stadium.mutable_field()->mutable_visual()->set_texture_mipmap_lodbias(fieldTextureLodBias);
  field->visual->setFieldTextureMipMapLodBias(fieldTextureLodBias);
  field->visual->setMarkingTextureMipMapLodBias(fieldTextureLodBias);
}

void MainFrame::onCreate() {
  const PlatformConfig& platform = *ApplicationConfig::instance_;
  startTime = int64_t(std::time(nullptr));
  cursorVisible = true;
  idleTime = 0.0f;
  cursorHideDelay = kCursorHideDelay;
  navigationMrcuOnly = platform.getBool("menu.navigation_mrcu_only", false);
  frameTimesToConsole = platform.getBool("render.prof.frame_time_to_console", false);
  tressik::tressik_log("MainFrame::onCreate start");
  if (platform.getBool("render.shader_cache.load", false)) loadShaderCache();

  tressik::tressik_log("MainFrame::onCreate SoccerBaseFrame::onCreate()");
  SoccerBaseFrame::onCreate();
  // Two options take part: the load option fills shaderCacheData above, this one hands it to the
  // renderer. With loading off the data stays empty and nothing is applied.
  if (!shaderCacheData.empty() && platform.getBool("render.shader_cache.apply_loaded", false)) {
    m3g_MemBuffer<uint8_t> blob(shaderCacheData.data(), int32_t(shaderCacheData.size()), false);
    renderer->setShaderCacheData(&blob);
  }
  mainRenderView = new qv::s3d::MainRenderViewImpl();
  viewRenderManager.init(context, renderer, mainRenderView);
  viewRenderManager.enableStereo3D(platform.getBool("render.s3d.enabled", false));
  audio = std::make_unique<tressik::Audio>();

  // Held to the end of creation, so that an update or an input event taking the same lock cannot
  // see a half-built menu.
  std::lock_guard lock(frame_mutex);
  textDrawer = std::make_unique<TextDrawer>("./data/fonts/rus_eng.rf2");
  statusText = textDrawer->addText(nullptr);

  menu = std::make_unique<menu::Menu>();
  splashScreen = std::make_unique<menu::Splash>(menu->timeController, *textDrawer);
  splashScreen->newGame();
  menu->addScreen(splashScreen.get());
  menu->show(*splashScreen);
  // Only pending: the startup state stays current until the first active update swaps it for the
  // splash.
  pendingUIState = uiStateFactory->createSplashUIState();

  analytics = std::make_unique<analytics::Anal>();
  analytics->userAgent = "Ombrast 4.0";
  // The thread works on a plain pointer, so analytics must outlive it; both teardown paths join
  // the thread before the object is freed.
  analyticsThread = std::make_unique<std::thread>(analytics::run, analytics.get());

  settings::Settings settings;
  SaveData saveData;
  const std::string settingsPath = saveData.files().getPath("local_settings");
  saveData.loadConfig(settingsPath, settings);
  // Copied before the flag is cleared below, because the menu controller still needs to know that
  // this is the first run.
  const bool firstRun = settings.first_run();
  if (firstRun) {
    _l10n.setEnglish();
    settings.set_first_run(false);
    if (!settingsPath.empty()) storeConfig(settingsPath.c_str(), settings);
  }

  assets = std::make_unique<AssetsImpl>();
  // The callbacks and tasks below capture this plain pointer, so assets may be freed only after
  // the loaders have ended.
  AssetsImpl* sharedAssets = assets.get();
  menuController = std::make_unique<menu::TressikMenu>(
      *menu, *textDrawer,
      [sharedAssets] {
        // The check is needed because this callback is created before soundLib, which is made
        // further down.
        if (sharedAssets->soundLib) sharedAssets->soundLib->playQue(SoundLib::getQue("button"));
      },
      firstRun);
  assets->loadKeeper();
  boost::intrusive_ptr<qv::SceneImpl> ball = qv::StorageImpl::instance()->getScene("./data/ball.qv");
  if (ball) {
    boost::intrusive_ptr<qv::QVBaseImpl> node = ball->findByName("ball_00");
    if (node && qv::isOfClass(node->getO3DType(), qv::O3D_Mesh))
      assets->ballMesh = static_cast<qv::MeshImpl*>(node.get());
  }
  assets->sounds = std::make_unique<Sounds>("sounds");
  // Takes plain pointers to the audio device and the sounds, so both have to exist before it.
  assets->soundLib = std::make_unique<SoundLib>(audio.get(), assets->sounds.get());
  installDebugTextHooks();

  // Each loader logs its end: shutting down waits for the slowest.
  loaders.push_back(makeAssetAsyncLoader(sharedAssets, [sharedAssets] {
    sharedAssets->getQVScene("data/field");
    ozm_log_internal(1, "[kolvirt] loaded data/field\n");
  }));
  loaders.push_back(makeAssetAsyncLoader(sharedAssets, [sharedAssets] {
    sharedAssets->getQVScene("data/target");
    ozm_log_internal(1, "[kolvirt] loaded data/target\n");
  }));
  // Made before the preload task is queued: preloadField() looks at field to choose between
  // preloading its parts and only fetching the scene.
  field = std::make_unique<Field>(&physicsManager, physicsScale,
                                  [sharedAssets](const char* name) { return sharedAssets->getQVScene(name); });
  std::promise<void> fieldOver;
  // Shared, so the member and the background's copy can both wait for the same event. The promise
  // itself moves into the preload task; should it be destroyed unfulfilled, waiting on the future
  // still ends.
  fieldLoaded = fieldOver.get_future().share();
  loaders.push_back(makeAssetAsyncLoader(
      sharedAssets,
      [this] {
        preloadField();
        ozm_log_internal(1, "[kolvirt] loaded the field's preload\n");
      },
      std::move(fieldOver)));
  loaders.push_back(makeAssetAsyncLoader(sharedAssets, [this] {
    loadState();
    ozm_log_internal(1, "[kolvirt] loaded the saved state (%d bytes)\n", int(loadedState.size()));
  }));
  menuBackgrounds.push_back(std::make_shared<MainMenuBackground>(*assets, this, backgroundDelayMs, fieldLoaded));
  // Until this is set, input handlers return at once, and pausing or destroying the frame saves no
  // state.
  created = true;
  tressik::tressik_log("MainFrame::onCreate end");
  ozm_log_internal(1, "[kolvirt] created: %d loaders and the menu background loading\n", kLoaderCount);
}

void MainFrame::onDestroy() {
  std::lock_guard lock(frame_mutex);
  // Waits with frame_mutex held, so a loader task must never take that lock: both sides would wait
  // for ever.
  if (assets) assets->waitForLoaders();
  ozm_log_internal(1, "[kolvirt] every loader finished\n");
  // Has to come before the states are released below, since saving reads currentUIState.
  if (created) saveState();
  if (analyticsThread && analyticsThread->joinable()) {
    analytics->stop.store(true, std::memory_order_seq_cst);
    analyticsThread->join();
    ozm_log_internal(1, "[kolvirt] analytics thread joined\n");
  }
  currentUIState.reset();
  pendingUIState.reset();
  retiredUIStates.clear();
  // The background and the loaders use the assets: they go first.
  menuBackgrounds.clear();
  loaders.clear();
  // The keeper draws through the assets' skinned mesh.
  keeperController.reset();
  keeper.reset();
  field.reset();
  assets.reset();
  SoccerBaseFrame::onDestroy();
}

// Polled by each update and reports once, when the last task is done. Any failure sets the exit
// status to 1 and ends the run by clearing running.
void MainFrame::checkLoaders() {
  if (loadersReported) return;
  std::vector<AsyncTask*> tasks;
  for (auto& task : loaders) tasks.push_back(task.get());
  for (auto& background : menuBackgrounds) tasks.push_back(background->loader.get());
  // Nothing is queued before onCreate(). Returning without setting loadersReported lets later
  // updates look again.
  if (tasks.empty()) return;
  // Matched to the tasks by index, so the order must follow the push_back calls in onCreate(),
  // with the background after the four loaders. Tasks beyond the fifth are called "a loader".
  const char* names[] = {"data/field", "data/target", "the field's preload", "the saved state", "the menu background"};
  for (size_t i = 0; i < tasks.size(); ++i)
    if (!tasks[i]->isDone()) return;
  loadersReported = true;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (tasks[i]->failure().empty()) continue;
    const char* what = i < std::size(names) ? names[i] : "a loader";
    ozm_log_internal(0, "[kolvirt] loading %s failed: %s\n", what, tasks[i]->failure().c_str());
    // Every failure is logged, but only the first is kept.
    if (failure.empty()) failure = std::string(what) + ": " + tasks[i]->failure();
  }
  if (!failure.empty()) {
    exitStatus.store(1);
    running = false;
  } else {
    ozm_log_internal(1, "[kolvirt] every loader done\n");
  }
}

void MainFrame::updateCursor(float dtSeconds) {
  // An arrow key sets the timer to 1. Taking off a third of the elapsed seconds brings it to zero
  // after 3 seconds, and onPointerMove() keeps the pointer from the menu until then.
  if (arrowKeyTimer > 0.0f) arrowKeyTimer -= dtSeconds / 3.0f;
  // The idle time stops growing at the delay. A pointer move zeroes it, so the next update lands
  // in this branch and shows the cursor again, unless the current state forces it hidden.
  if (idleTime < cursorHideDelay) {
    idleTime += dtSeconds;
    if (!cursorVisible && !(currentUIState && currentUIState->cursorForcedHidden())) {
      ozm_log_internal(2, "void showCursor(void)\n");
      ZELB_SYSTEM_SetCursorShape(0, 1, 0);
      cursorVisible = true;
    }
  } else if (cursorVisible) {
    hideCursor();
  }
}

void MainFrame::onUpdate(const kw_vm_tagRenderTargetInfo& info) {
  if (!active.load(std::memory_order_seq_cst)) {
    // Half a second: a paused game keeps drawing, at two frames a second at most. The sleep comes
    // before the lock is taken, so onResume() does not have to wait for it.
    timespec pause{0, 500000000};
    nanosleep(&pause, nullptr);
  }
  TestBaseFrame::onUpdate(info);
  timespec cpuStart{};
  // Counts this thread's processor time, so time spent waiting or sleeping is left out of the
  // figure logged below.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
  {
    static const int32_t updatePoint = ozm_ProfilerCreatePoint("onUpdate", "", 0);
    ozm_ProfilePointScope updateScope(updatePoint);
    std::lock_guard lock(frame_mutex);
    if (mainRenderView) mainRenderView->m_info = info;
    if (audio) audio->update();
    const uint64_t nowMsValue = monotonicNowMs();
    // Time is counted from the first update. With the clock at 5000 and then 5016, t is 0 and then
    // 16, and the second frame's dt is 16.
    if (firstUpdate) timeStart = nowMsValue;
    const uint64_t t = nowMsValue - timeStart;
    const uint64_t dt = t - lastFrameMs;
    lastFrameMs = t;
    updateCursor(float(dt) * 0.001f);
    // Before the state's update and the drawing, so that everythingLoaded() gives one answer
    // throughout the frame.
    checkLoaders();
    countFrame(nowMsValue);

    if (active.load(std::memory_order_seq_cst)) {
      // Swapped here, where no state is running, so the old one can be destroyed at once. A state
      // made pending during the update below waits for the next frame.
      if (pendingUIState) {
        currentUIState = std::move(pendingUIState);
        // The menu's rest is told again in the next state that comes to it.
        ++uiStatesInstalled;
        // Scripts and timings wait for this line.
        ozm_log_internal(1, "[kolvirt] ui-state-%d\n", int(currentUIState->getName()));
      }
      currentUIState->time = int32_t(t);
      currentUIState->update(UpdateTime{int32_t(t), float(dt) / 1000.0f});
      // A state replaced during its own update goes now that it returned.
      retiredUIStates.clear();
      if (menuController) menuController->processCommands();
      if (menu) menu->update();
    }
    if (frameTimesToConsole) {
      timespec cpuEnd{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
      // The nanosecond part may be negative and still add up: from 1.9 s to 2.1 s it is 1000 - 800
      // = 200 ms.
      const double cpuMs =
          double(cpuEnd.tv_sec - cpuStart.tv_sec) * 1000.0 + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1.0e6;
      ozm_log_internal(1, "[kolvirt] frame-time %d ms, outside GL %.3f ms cpu\n", int(dt), cpuMs);
    }
    static const int32_t renderPoint = ozm_ProfilerCreatePoint("render", "", 0);
    ozm_ProfilePointScope renderScope(renderPoint);
    if (renderer) renderer->setViewport(0, 0, int32_t(info.width), int32_t(info.height), false);
    static const int32_t worldPoint = ozm_ProfilerCreatePoint("render-world", "", 0);
    ozm_ProfilePointScope worldScope(worldPoint);
    if (renderer) {
      renderer->setDepthRange(0.5f, 1.0f);
      // Puts this frame's camera into mainRenderView, which the view manager received in
      // onCreate(), so it must come before the views begin.
      selectViewCamera();
      viewRenderManager.preBeginRenderAllViews();
      for (int32_t i = 0; i < viewRenderManager.getViewCount(); ++i) {
        viewRenderManager.preBeginRenderSingleView(i);
        currentUIState->renderBackground(renderer.get());
        if (menu) menu->render(info, renderer.get(), *textDrawer);
        // Over the last view, while its target is still bound: releasing
        // it shows the picture.
        if (i + 1 == viewRenderManager.getViewCount()) drawDebugOverlay(info);
        viewRenderManager.postEndRenderSingleView();
      }
      viewRenderManager.postEndRenderAllViews();
      framePresented(momentsOfThisFrame());
    }
  }
  onAfterUpdate();
  if (firstUpdate) {
    firstUpdate = false;
    tressik::tressik_log("MainFrame::onUpdate first");
    ozm_log_internal(1, "[kolvirt] first frame drawn\n");
  }
}

// Collects what this frame shows, for the log lines that scripts wait on. Without a state or a
// menu controller only the state count, the splash and the kept table numbering are filled in.
MainFrame::DrawnMoments MainFrame::momentsOfThisFrame() const {
  DrawnMoments drawn;
  drawn.uiState = uiStatesInstalled;
  // Its clock stalls with slow frames: the harness takes the splash's
  // picture from this line, not from the wall clock.
  drawn.splashSecondPlayed = splashScreen && splashScreen->getWorldAnimationTime() >= 1000;
  // A frame drawn without the menus keeps the last frame's table
  // numbering, so a later frame that draws it still says so.
  drawn.bestResults = presentedMoments.bestResults;
  drawn.bestResultsMode = presentedMoments.bestResultsMode;
  if (!currentUIState || !menuController) return drawn;
  const int32_t state = currentUIState->getName();
  const menu::HUDScreen& hud = menuController->ingameMenu.hud;
  // The end-of-game popup counts only once the HUD has come to rest, and the HUD itself counts as
  // at rest only during a game with neither popup open.
  if (state == UIState::Game || state == UIState::EndgameMenu) {
    drawn.pausePopupOpen = hud.isPausePopupOpen();
    drawn.endgamePopupOpen = hud.isEndgamePopupOpen() && hud.isShownAtRest();
    drawn.hudAtRest = state == UIState::Game && menuController->ingameMenu.hudShown && hud.isShownAtRest() &&
                      !drawn.pausePopupOpen && !hud.isEndgamePopupOpen();
  }
  const menu::MainMenuScreen& mainMenu = menuController->mainMenu;
  drawn.mainMenuAtRest = state == UIState::MainMenu && mainMenu.isOpenAtRest();
  if (state == UIState::MainMenu && mainMenu.isLoaded() && mainMenu.isShown()) {
    drawn.bestResults = bestResultsTaken;
    drawn.bestResultsMode = bestResultsTakenMode;
  }
  return drawn;
}

// Reports one frame late: the moments of frame 10 are told when frame 11 has been drawn, so a line
// never runs ahead of its picture.
void MainFrame::framePresented(const DrawnMoments& drawn) {
  reportDrawnMoments(presentedMoments);
  presentedMoments = drawn;
}

void MainFrame::reportDrawnMoments(const DrawnMoments& now) {
  DrawnMoments& told = reportedMoments;
  // A newly installed state makes the menu's rest news again, even if the menu never left the
  // screen.
  if (now.uiState != told.uiState) told.mainMenuAtRest = false;
  if (now.splashSecondPlayed && !told.splashSecondPlayed) ozm_log_internal(1, "[kolvirt] splash-second-played\n");
  if (now.mainMenuAtRest && !told.mainMenuAtRest) ozm_log_internal(1, "[kolvirt] main-menu-at-rest\n");
  if (now.hudAtRest && !told.hudAtRest) ozm_log_internal(1, "[kolvirt] hud-at-rest\n");
  if (now.pausePopupOpen != told.pausePopupOpen)
    ozm_log_internal(1, now.pausePopupOpen ? "[kolvirt] pause-popup-open\n" : "[kolvirt] pause-popup-closed\n");
  if (now.endgamePopupOpen && !told.endgamePopupOpen) ozm_log_internal(1, "[kolvirt] endgame-popup-open\n");
  // The number ends in "-mode-": a script waiting for table 1 is not woken
  // by table 10.
  if (now.bestResults != told.bestResults)
    ozm_log_internal(1, "[kolvirt] best-results-drawn-%d-mode-%d\n", int(now.bestResults), int(now.bestResultsMode));
  // These two stay set once told: a menu that rests, moves and rests again within one state is
  // logged once. The HUD's rest is not kept this way, so each return to it is logged.
  const bool menuRestTold = told.mainMenuAtRest || now.mainMenuAtRest;
  const bool splashTold = told.splashSecondPlayed || now.splashSecondPlayed;
  told = now;
  told.mainMenuAtRest = menuRestTold;
  told.splashSecondPlayed = splashTold;
}

void MainFrame::onDrawDebug(const kw_vm_tagRenderTargetInfo& info) {
  if (!renderer || !debugDraw) return;
  qv::gl::Functions& gl = qv::gl::functions();
  // The overlay must not be hidden by the depth the scene has left behind. The test is switched on
  // again at the end for the drawing that follows.
  gl.glDisable(GL_DEPTH_TEST);
  renderer->setViewport(0, 0, int32_t(info.width), int32_t(info.height), false);
  debug_draw::SafeArea().draw(*debugDraw);
  currentUIState->onDrawDebug(renderer.get());
  gl.glEnable(GL_DEPTH_TEST);
}

// Takes the current state's camera and gives it the stereo settings, with 0 for missing distances.
// A state without a camera gets a plain one, so the view always has something to draw with.
boost::intrusive_ptr<qv::CameraImpl> MainFrame::selectViewCamera() {
  boost::intrusive_ptr<qv::CameraImpl> camera = currentUIState->getBackgroundCamera();
  const PlatformConfig& platform = *ApplicationConfig::instance_;
  if (camera) {
    camera->setEyeSeparation(
        platform.hasFloat("render.s3d.eye_separation") ? platform.getFloat("render.s3d.eye_separation") : 0.0f);
    camera->setFocalDistance(
        platform.hasFloat("render.s3d.focal_distance") ? platform.getFloat("render.s3d.focal_distance") : 0.0f);
    camera->setFocalDistanceUsed(platform.getBool("render.s3d.focal_distance_used", true));
  } else {
    camera = new qv::CameraImpl();
    camera->setPerspective(90.0f, 1.0f, 100.0f, 10000.0f);
  }
  if (mainRenderView) mainRenderView->m_camera = camera;
  return camera;
}

void MainFrame::onKeyDown(const dk_KeyEvent& event) {
  if (!created) return;
  std::lock_guard lock(frame_mutex);
  // With navigationMrcuOnly set, the state hears only source 1 and the back key. Arrow keys from
  // other sources still hold off the pointer below.
  if (event.source == 1 || !navigationMrcuOnly || event.keyCode == DK_KEY_BACK) currentUIState->onKeyDown(event);
  // Relies on the four arrow codes being consecutive, from right to up.
  if (event.keyCode >= DK_KEY_RIGHT && event.keyCode <= DK_KEY_UP) {
    if (ZELB_MRCU_SleepSensor() != 0) std::puts("ZELB_MRCU_SleepSensor FAILED!!!");
    lastArrowKeyTime.store(int64_t(monotonicNowMs()), std::memory_order_seq_cst);
    arrowKeyTimer = 1.0f;
  }
}

void MainFrame::onKeyUp(const dk_KeyEvent& event) {
  if (!created) return;
  std::lock_guard lock(frame_mutex);
  // Back acts on release. If it replaces the current state, the line below already reaches the new
  // one.
  if (event.keyCode == DK_KEY_BACK) currentUIState->back();
  currentUIState->onKeyUp(event);
}

void MainFrame::onPointerMove(const dk_PointerEvent& event) {
  if (!created) return;
  // The frame's update reads the idle time under the same lock.
  std::lock_guard lock(frame_mutex);
  idleTime = 0.0f;
  // Both conditions must hold: the timer falls only as updates run, while this difference follows
  // the clock and demands a full second since the last arrow key.
  const int64_t sinceArrow = int64_t(monotonicNowMs()) - lastArrowKeyTime.load(std::memory_order_seq_cst);
  if (arrowKeyTimer <= 0.0f && sinceArrow >= 1000 && menu) menu->onPointerMove(&event);
}

void MainFrame::onWheel(const dk_WheelEvent& event) {
  // As the keys: serialised with the update, and nothing before creation
  // (the state may still be replaced under the event).
  if (!created) return;
  std::lock_guard lock(frame_mutex);
  currentUIState->onWheel(event);
}

void MainFrame::onAccelerometer(const dk_AccelerometerEvent& event) {
  if (!created) return;
  // The game mode is held weakly: lock() keeps it alive during the call, and once the mode is gone
  // the event is dropped. The two sensor handlers below work the same way.
  if (auto listener = sensorListener.lock()) listener->onAccelerometer(event);
}

void MainFrame::onSensorGyro(const dk_SensorGyroEvent& event) {
  if (!created) return;
  if (auto listener = sensorListener.lock()) listener->onSensorGyro(event);
}

void MainFrame::onSensorOrientation(const dk_SensorOrientationEvent& event) {
  if (!created) return;
  if (auto listener = sensorListener.lock()) listener->onSensorOrientation(event);
}

void MainFrame::onPause() {
  std::lock_guard lock(frame_mutex);
  ozm_log_internal(2, "onPause\n");
  active.store(false, std::memory_order_seq_cst);
  // A pending state is the one that will run next, so it is told of the pause instead of the
  // current one.
  if (pendingUIState)
    pendingUIState->pause();
  else
    currentUIState->pause();
  if (created) saveState();
}

void MainFrame::onResume() {
  std::lock_guard lock(frame_mutex);
  ozm_log_internal(2, "onResume\n");
  active.store(true, std::memory_order_seq_cst);
  currentUIState->resume();
}

// Connects a new mode to the sensors, the debug drawer and the HUD before init() and ready() run,
// so both find them in place. The frame keeps no ownership of the mode; the HUD is made once and
// shared by later modes.
std::shared_ptr<BaseGameMode> MainFrame::createGameMode(const std::shared_ptr<BaseGameMode>& mode) {
  sensorListener = mode;
  mode->debugDrawer = physicsDebugDrawer.get();
  if (!gameHud && menuController) gameHud = std::make_unique<IngameMenuHud>(menuController->ingameMenu);
  mode->hud = gameHud.get();
  mode->init();
  mode->ready();
  return mode;
}

void MainFrame::hideCursor() {
  hideTheCursor();
  // Must follow each change of shape, because updateCursor() decides by this flag whether to hide
  // or show.
  cursorVisible = false;
}

void MainFrame::showCursor() {
  ozm_log_internal(2, "void showCursor(void)\n");
  ZELB_SYSTEM_SetCursorShape(0, 1, 0);
  cursorVisible = true;
}

uint32_t MainFrame::msSinceCreation() const {
  // Cut to 32 bits, the count starts again from zero after about 49.7 days.
  return uint32_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - creationTime).count());
}

bool MainFrame::everythingLoaded() const {
  // As the update reported it, not as the loaders stand now: one finishing
  // between the update and the render would otherwise start the warm-up a
  // frame before "every loader done" is told, or after a failure that ends
  // the run.
  if (!failure.empty() || !menuController) return false;
  // Without any task checkLoaders() never sets loadersReported, so empty lists count as reported
  // here.
  if (!loadersReported && !(loaders.empty() && menuBackgrounds.empty())) return false;
  const menu::TressikMenu& controller = *menuController;
  for (const menu::Screen* screen : std::initializer_list<const menu::Screen*>{
           &controller.controlsTest, &controller.mainMenu, &controller.endgameScreen, &controller.hud})
    if (!screen->isLoaded()) return false;
  for (const auto& background : menuBackgrounds)
    if (!background->loader || !background->loader->isDone()) return false;
  for (const auto& task : loaders)
    if (!task->isDone()) return false;
  return true;
}

// A state that was still waiting is dropped without ever having run.
void MainFrame::setPendingUIState(std::unique_ptr<UIState> state) {
  pendingUIState.reset();
  pendingUIState = std::move(state);
}

// May be called from within the current state's own update. Destroying that state here would free
// the object whose method is still running, so it is parked until onUpdate() clears the list.
void MainFrame::replaceCurrentUIState(std::unique_ptr<UIState> state) {
  if (currentUIState) retiredUIStates.push_back(std::move(currentUIState));
  currentUIState = std::move(state);
}

// Writes the screen's number and, for a game, the mode's number and its records. On any screen
// other than a game or the main menu it returns before writing, so the previous file stays.
void MainFrame::saveState() {
  ozm_log_internal(2, "saveState\n");
  if (!currentUIState) return;
  const int32_t id = currentUIState->getName();
  game::Writer body;
  // readSavedScreen() takes the values by position, skipping one key before each, so keys and
  // values must keep this order.
  body.key("ui_state ");
  body.int32(id);
  if (id == UIState::Game) {
    auto* game = dynamic_cast<GameUIState*>(currentUIState.get());
    if (game == nullptr || !game->gameMode) return;
    body.key(";game_mode ");
    body.int32(gameModeType);
    game->gameMode->save(body);
  } else if (id != UIState::MainMenu) {
    return;
  }
  const std::vector<uint8_t> file = ozm_buildStateFile(body.bytes.data(), body.bytes.size());
  SaveData save;
  // Atomic: a failure is logged at level 0 and leaves the old file.
  save.files().write(save.files().getPath("state"), std::string(file.begin(), file.end()));
}

// Only fetches the bytes, as a loader task; applyLoadedState() interprets them later. Without a
// file loadedState is left as it was.
void MainFrame::loadState() {
  ozm_log_internal(2, "loadState\n");
  SaveData save;
  const std::string path = save.files().getPath("state");
  std::ifstream file(path, std::ios::binary);
  if (path.empty() || !file) return;
  loadedState.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Sorts the bytes of a state file into an outcome without touching the frame. For a game it also
// notes where the mode's own records begin.
SavedScreen readSavedScreen(const std::vector<uint8_t>& bytes) {
  SavedScreen saved;
  ozm_StateFileView view;
  switch (ozm_readStateFile(bytes.data(), bytes.size(), &view)) {
    case OZM_STATE_FILE_OK: break;
    case OZM_STATE_FILE_CHECKSUM_MISMATCH:
      saved.outcome = SavedScreen::ChecksumMismatch;
      saved.computedChecksum = view.computedChecksum;
      saved.storedChecksum = view.storedChecksum;
      return saved;
    case OZM_STATE_FILE_TRUNCATED: saved.outcome = SavedScreen::CutShort; return saved;
    default: return saved;
  }
  // Copied, so the result does not depend on the caller's bytes staying alive.
  saved.body.assign(view.body, view.body + view.bodySize);
  game::Reader reader(saved.body.data(), saved.body.size());
  if (!reader.skipKey() || !reader.int32(saved.id)) {
    saved.outcome = SavedScreen::NoScreen;
    return saved;
  }
  if (saved.id == UIState::MainMenu || saved.id == UIState::EndgameMenu) {
    saved.outcome = SavedScreen::MainMenu;
    return saved;
  }
  if (saved.id != UIState::Game) {
    saved.outcome = SavedScreen::Other;
    return saved;
  }
  // The mode must lie between Arcade and Timetrial, both included. The tests run left to right, so
  // the range is checked only after the number has been read.
  if (!reader.skipKey() || !reader.int32(saved.gameMode) || saved.gameMode < game::Arcade ||
      saved.gameMode > game::Timetrial) {
    saved.outcome = SavedScreen::NoGameMode;
    return saved;
  }
  saved.outcome = SavedScreen::Game;
  saved.modeRecordsAt = reader.pos;
  return saved;
}

// Returns true once a screen from the file has been put in place. On false no state was changed
// and the caller decides what to show.
bool MainFrame::applyLoadedState() {
  ozm_log_internal(2, "applyLoadedState\n");
  SavedScreen saved = readSavedScreen(loadedState);
  switch (saved.outcome) {
    case SavedScreen::ChecksumMismatch:
      ozm_log_internal(2, "checksum %d not equal to expected %d\n", int32_t(saved.computedChecksum),
                       int32_t(saved.storedChecksum));
      return false;
    case SavedScreen::CutShort:
      ozm_log_internal(0, "[kolvirt] the saved state (%d bytes) is cut short: the main menu is shown\n",
                       int(loadedState.size()));
      return false;
    case SavedScreen::NoScreen:
      ozm_log_internal(0, "[kolvirt] the saved state names no screen: the main menu is shown\n");
      return false;
    case SavedScreen::NoGameMode:
      ozm_log_internal(0, "[kolvirt] the saved game names no game mode: the main menu is shown\n");
      return false;
    case SavedScreen::MainMenu:
      // The end-of-game menu is left for the main menu: its results are gone.
      setPendingUIState(uiStateFactory->createMainMenuUIState());
      return true;
    case SavedScreen::Game: break;
    default: return false;
  }
  setPendingUIState(uiStateFactory->createMainMenuUIState());
  // Set before the state is made, since createGameUIState() takes no mode as an argument;
  // saveState() later writes this same number.
  gameModeType = saved.gameMode;
  std::unique_ptr<UIState> state = uiStateFactory->createGameUIState();
  UIState* restored = state.get();
  // The pending main menu has to go, or the next update would install it over the restored game.
  pendingUIState.reset();
  replaceCurrentUIState(std::move(state));
  // onUpdate() logs this line only for pending states. The restored game becomes current directly,
  // so it is told here.
  ozm_log_internal(1, "[kolvirt] ui-state-%d\n", int(UIState::Game));
  auto* game = dynamic_cast<GameUIState*>(restored);
  if (game != nullptr && game->gameMode) {
    game::Reader reader(saved.body.data(), saved.body.size());
    // Continues just behind the mode's number, where readSavedScreen() stopped.
    reader.pos = saved.modeRecordsAt;
    game->gameMode->load(reader);
  }
  // Comes after the records are loaded, and also when there was no mode to load them into.
  restored->afterLoad();
  return true;
}

void MainFrame::saveShaderCache() {
  // Called twice: without a buffer it gives the size, with one it fills it. A size of zero or less
  // writes an empty file, which onCreate() then finds empty and does not apply.
  const int32_t size = renderer->getShaderCacheData(nullptr);
  m3g_MemBuffer<uint8_t> buffer(size > 0 ? size : 0);
  if (size > 0) renderer->getShaderCacheData(&buffer);
  SaveData save;
  const char* data = size > 0 ? reinterpret_cast<const char*>(buffer.data()) : "";
  save.files().write(save.files().getPath("shader_cache"), std::string(data, size_t(size > 0 ? size : 0)));
}

// Only reads the file into shaderCacheData; onCreate() hands it to the renderer. A missing file is
// logged and creation goes on without a cache.
void MainFrame::loadShaderCache() {
  SaveData save;
  const std::string path = save.files().getPath("shader_cache");
  tressik::tressik_log("shader cache fpath %s", path.c_str());
  std::ifstream file(path, std::ios::binary);
  if (path.empty() || !file) {
    tressik::tressik_log("shader cache file not found");
    return;
  }
  shaderCacheData.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  tressik::tressik_log("loaded shader cache file of size %d bytes!", int(shaderCacheData.size()));
}
