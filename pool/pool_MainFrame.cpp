#include "pool_MainFrame.h"

#include <yaml.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_AtomicFile.h"
#include "ozm_Debug.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "ozm_Profiler.h"
#include "pl_TimeStd.h"
#include "pool_Options.h"
#include "pool_SavedState.h"
#include "qv_Renderer.h"
#include "qv_Storage.h"
#include "zelb.h"

std::atomic<int> durnsey_exit_status{0};

namespace pool {

namespace {

// Exit status when the program's data cannot be loaded.
constexpr int kDataFailureStatus = 2;
// Exit status of a --test run whose checks failed.
constexpr int kSelfTestFailureStatus = 1;
// Exit status when nothing can be drawn: no display (no X server, an
// unreachable one, KWTV_HEADLESS) or no GL on it.
constexpr int kDisplayFailureStatus = 3;

// Column widths of the profiler table's text cells in a log line: the
// point's name, then five figures.
constexpr size_t kFirstCellWidth = 32;
constexpr size_t kFigureCellWidth = 6;
constexpr int kFigureCells = 5;
constexpr size_t kLongestDebugLine = 1023;

int64_t wallMicros() { return ozm_pl_time() * 1000; }

// The start-up check that the YAML library parses: the events of a small
// text are taken and dropped.
void test_yaml() {
  static const char text[] = "hello: world";
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text), sizeof text - 1);
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) break;
    bool end = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    if (end) break;
  }
  yaml_parser_delete(&parser);
}

}  // namespace

MainFrame::MainFrame(ozm_Context* context)
    : dk_Frame(context), match(*this, *this), bot(match), pacer(SystemPacingClock::instance()) {
  // The start-up options are parsed before the frame exists; from here on
  // the match alone changes the time factor and the pause (the bots-play
  // keys).
  match.startOptions = StartOptions{durnsey_bots_test, durnsey_time_factor, durnsey_pause};
  // Profile points read no clock until a profiler is attached: only
  // --profiler pays for them.
  if (durnsey_profiler) ozm_ProfilerAttach(1);
}

MainFrame::~MainFrame() {
  // A frame destroyed while its load task still runs waits for the task.
  load_task.reset();
  stopAnalytics();
}

void MainFrame::stopAnalytics() {
  if (anal) anal->stop.store(true, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (analytics_thread.joinable()) analytics_thread.join();
}

void MainFrame::getDesiredFrameConfig(dk_FrameConfig& frameConfig) {
  frameConfig.width = 1280;
  frameConfig.height = 720;
  frameConfig.desiredWidth = 1280;
  frameConfig.desiredHeight = 720;
  frameConfig.title = "Durnsey";
}

void MainFrame::event_prof(const char* name) {
  ozm_log_internal(1, "event_prof: %d %s\n", static_cast<int>((wallMicros() - create_time) / 1000), name);
}

void MainFrame::fail(const char* what) {
  ozm_log_internal(0, "durnsey: %s: stopping\n", what);
  durnsey_exit_status.store(kDataFailureStatus);
  loading_failed = true;
  running = false;
}

bool MainFrame::load_configs() {
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  return config.loadConfigs(*storage, dataDirectory);
}

bool MainFrame::findSaveDirectory() {
  if (!saveDirectory.empty()) return true;
  char path[ZELB_SAVE_DIRECTORY_MAX] = {};
  if (ZELB_SYSTEM_GetSaveDirectory(path) != 0) {
    ozm_log_internal(0, "config: no save directory\n");
    return false;
  }
  saveDirectory = path;
  return true;
}

bool MainFrame::load_settings() {
  if (!findSaveDirectory()) return false;
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  return config.loadSettings(*storage, saveDirectory, dataDirectory);
}

void MainFrame::removeUnfinishedSaves() {
  // What a kill in the middle of a save left: the files themselves still
  // hold their last complete contents.
  for (const char* name : {"state", PoolConfig::kSettingsFileName}) {
    const std::string temporary = saveDirectory + "/" + name + ".tmp";
    if (std::remove(temporary.c_str()) == 0)
      ozm_log_internal(1, "removed the unfinished save '%s'\n", temporary.c_str());
  }
}

bool MainFrame::loadConfiguration() {
  if (findSaveDirectory()) removeUnfinishedSaves();
  return load_configs() && load_settings();
}

void MainFrame::onCreate() {
  std::lock_guard lock(frameMutex);
  create_time = wallMicros();
  test_yaml();
  if (!loadConfiguration()) {
    fail("the configuration could not be loaded");
    return;
  }
  try {
    // The window's EGL configuration is chosen with the renderer: a hint
    // given later is never read, and the window would be multisampled
    // (four times the buffer to clear and present every frame).
    kw_hal_m3g_OpenGLES_setHint("aa_disable", "true");
    renderer = new qv::RendererImpl();
    renderer->setAlphaWriteDisabled(true);
    renderer->set_useHardwareIndices(true);
    picture = std::make_unique<Picture>(renderer.get(), dataDirectory, ui.layerMakers());
    load_early();
    if (durnsey_load_async) {
      setGameState(GameState::Loading);
    } else {
      load();
      if (testcase_endgame)
        setGameState(GameState::EndgameEnter);
      else
        setGameState(GameState::MenuMusic);
    }
  } catch (const ozm::Exception&) {
    fail("loading failed");
    return;
  } catch (const std::exception& e) {
    ozm_log_internal(0, "durnsey: %s\n", e.what());
    fail("loading failed");
    return;
  }
  event_prof("onCreate-finish");
}

void MainFrame::load_early() {
  event_prof("load_early-start");
  match.shot.cue_angle = 0.0f;
  match.shot.cue_animating = false;
  XXXPhysics& physics = match.physics;
  physics.ballRadius = config.values.ball_radius_scale * 0.8f;
  physics.pocketRestitution = config.values.ball_to_pocket_restitution;
  physics.left = -33.07f;
  physics.right = 33.07f;
  physics.bottom = -16.57f;
  physics.top = 16.57f;
  physics.middlePocketHalfWidth = 1.6f;
  physics.cornerPocketWidth = 2.225f;
  physics.footSpotX = 16.535f;
  physics.headStringX = -16.535f;
  physics.ballCollisions = 1;
  physics.pocketsActive = 1;
  physics.headStringBarrier = 0;
  physics.updateParams();
  if (!reload_sound_ques()) throw std::runtime_error("sounds.desc lacks a cue the match plays");
  event_prof("audio_init-start");
  // Once per frame: a second stage-one run replaces the channels.
  soundLib = SoundLib();
  audio.reset();
  sounds = std::make_unique<Sounds>(*qv::StorageImpl::instance(), dataDirectory);
  audio = std::make_unique<Audio>(sounds->largestSize());
  soundLib.audio = audio.get();
  soundLib.sounds = sounds.get();
  event_prof("audio_init-finish");
  // A client of its own per run of this stage; the earlier one stops first.
  stopAnalytics();
  anal = std::make_unique<analytics::Anal>(findSaveDirectory() ? saveDirectory : std::string());
  anal->agent = config.values.analytics_agent;
  analytics_thread = std::thread(analytics::run, anal.get());
  pacer.restart();
  profiler_print_ms = clock->nowMicros() / 1000;
  cursor_hide_time = config.values.mouse_idle_time_hides_cursor;
  cursor_idle_time = 0.0f;
  cursor_shown = true;
  match.autoplay.configure(config.values.autoplay_enabled, config.values.autoplay_time);
  debug_drawer = debug_draw::createDebugDraw();
  debug_draw_initialized = false;
  if (picture) {
    ui.loadEarly(*picture);
    picture->loadEarly();
  }
  event_prof("load_early-finish");
}

void MainFrame::load() {
  event_prof("load-start");
  event_prof("load_textures-start");
  if (picture) picture->loadTextures();
  event_prof("load_textures-finish");
  if (picture) ui.loadResources(*picture);
  event_prof("load_layers-start");
  if (picture) picture->loadLayers(match);
  for (auto& ball : match.balls) {
    ball->in_game = false;
    ball->pocketing = false;
    ball->rendered = false;
    ball->physical->enabled = 0;
    ball->physical->pocketed = 0;
  }
  if (durnsey_testcase_name == "endgame") testcase_endgame = true;
  installDebugTextHooks();
  event_prof("load_layers-finish");
  loadState();
  event_prof("load-finish");
}

void MainFrame::onResize(const dk_ResizeEvent& event) {
  std::lock_guard lock(frameMutex);
  ozm_log_internal(2, "onResize: %d %d\n", event.width, event.height);
  dk_Frame::onResize(event);
}

void MainFrame::onDestroy() {
  std::lock_guard lock(frameMutex);
  ozm_log_internal(2, "onDestroy\n");
  // A load still running is waited for before the frame goes (and before
  // the match it may still be writing is saved).
  load_task.reset();
  saveState();
  soundLib.audio = nullptr;
  audio.reset();
  stopAnalytics();
}

void MainFrame::onPause() {
  std::lock_guard lock(frameMutex);
  ozm_log_internal(2, "onPause\n");
  saveState();
  active = false;
  match.active = false;
  match.ball_in_hand_keys.releaseAll();
  if (audio) audio->pause();
}

void MainFrame::onResume() {
  std::lock_guard lock(frameMutex);
  ozm_log_internal(2, "onResume\n");
  active = true;
  match.active = true;
  if (audio) audio->resume();
}

void MainFrame::onKeyDown(const dk_KeyEvent& event) {
  std::lock_guard lock(frameMutex);
  match.onKeyDown(event.keyCode);
}

void MainFrame::onPointerMove(const dk_PointerEvent& event) {
  std::lock_guard lock(frameMutex);
  cursor_idle_time = 0.0f;
  match.onPointerMove(static_cast<float>(event.x), static_cast<float>(event.y));
}

void MainFrame::idleTimers() {
  if (cursor_idle_time < cursor_hide_time) {
    cursor_idle_time += frame_time;
    if (!cursor_shown) {
      ozm_log_internal(2, "void showCursor(void)\n");
      ZELB_SYSTEM_SetCursorShape(0, 1, 0);
      cursor_shown = true;
    }
  } else if (cursor_shown) {
    ozm_log_internal(2, "void hideCursor(void)\n");
    ZELB_CURSOR_T cursor{};
    std::strncpy(cursor.path, "./cursor/cursor_a_invisible.png", sizeof cursor.path - 1);
    cursor.id = 9;
    cursor.param0 = 1;
    ZELB_SYSTEM_SetCustomCursor(&cursor, 1);
    ZELB_SYSTEM_SetCursorShape(9, 1, 0);
    cursor_shown = false;
  }
  match.updateAutoplay(frame_time);
}

void MainFrame::onUpdate(const kw_vm_tagRenderTargetInfo& target) {
  std::lock_guard lock(frameMutex);
  if (in_update) return;
  in_update = true;
  ozm_ProfilerBeginFrame();
  frame_time = pacer.pace();
  idleTimers();
  if (!first_update_done) {
    first_update_done = true;
    event_prof("onUpdate-first");
  }
  if (!active && !durnsey_bots_test) clock->sleepMillis(200);
  if (match.state == GameState::Loading)
    loadingUpdate(target);
  else
    playingUpdate(target);
  in_update = false;
}

void MainFrame::drawScreen(const kw_vm_tagRenderTargetInfo& target) {
  if (!picture || display_failed) return;
  try {
    if (match.state == GameState::Loading) {
      picture->drawLoadingFrame(target);
      return;
    }
    picture->setDisplaySize(static_cast<int32_t>(target.width), static_cast<int32_t>(target.height));
    picture->updateBalls(match, frame_time);
    // The reflections need a picture on screen first: a splash frame, or the
    // first playing frame when the load ran inline.
    const bool reflections = first_render_completed > 0;
    const bool markers = durnsey_bots_test && !match.autoplay.autoplay_running;
    if (debug_drawer && !debug_draw_initialized) {
      debug_drawer->init();
      debug_draw_initialized = true;
    }
    picture->drawFrame(target, reflections, markers ? &bot.shot : nullptr);
    screenshots.setResolution(static_cast<int32_t>(target.width), static_cast<int32_t>(target.height));
    screenshots.checkScreenshotAndMakeIfNeeded();
    if (first_render_completed == 0) first_render_completed = 1;
  } catch (const ozm::Exception&) {
    stopWithoutDisplay();
  }
}

void MainFrame::stopWithoutDisplay() {
  if (renderer && (renderer->getFlags() & qv::RendererImpl::FLAG_isTargetBound) != 0) renderer->releaseTarget();
  ozm_log_internal(0, "durnsey: cannot draw on the display (is there one?): stopping\n");
  display_failed = true;
  durnsey_exit_status.store(kDisplayFailureStatus);
  running = false;
  // Before the match was loaded there is none to save, and an empty one
  // must not replace a saved match; a match in progress is saved on
  // destroy as usual.
  if (match.state == GameState::Loading) loading_failed = true;
}

void MainFrame::loadingUpdate(const kw_vm_tagRenderTargetInfo& target) {
  drawScreen(target);
  if (first_render_completed < 3) {
    ++first_render_completed;
    if (first_render_completed == 1) event_prof("first_render_completed");
    if (first_render_completed == 2) {
      event_prof("second_render_completed");
      if (!load_task) {
        load_task = std::make_unique<AsyncTask>();
        load_task->run([this] {
          try {
            load();
          } catch (const ozm::Exception&) {
            throw std::runtime_error("the engine refused a load");
          }
        });
      }
    }
  }
  if (!load_task || !load_task->isDone()) return;
  time_since_load_completed += frame_time;
  ozm_log_internal(2, "load_task: time_since_load_completed: %f, frame_time: %f\n",
                   static_cast<double>(time_since_load_completed), static_cast<double>(frame_time));
  if (time_since_load_completed <= 0.01f) return;
  std::string failure = load_task->failure();
  load_task.reset();
  if (!failure.empty()) {
    ozm_log_internal(0, "durnsey: %s\n", failure.c_str());
    fail("loading failed");
    return;
  }
  if (testcase_endgame)
    setGameState(GameState::EndgameEnter);
  else if (!applyLoadedState())
    setGameState(GameState::MenuMusic);
  if (durnsey_bots_test) match.resetGame();
}

void MainFrame::playingUpdate(const kw_vm_tagRenderTargetInfo& target) {
  if (durnsey_test && !self_tests_done) {
    self_tests_done = true;
    test_physics();
    test_bot();
  }
  const bool firstPlaying = !first_playing_update_done;
  if (firstPlaying) event_prof("first_regular_update");
  {
    static const int32_t gamePoint = ozm_ProfilerCreatePoint("game", "", 0);
    ozm_ProfilePointScope scope(gamePoint);
    // A media callback in the middle of a piece finishes it first.
    if (audio) audio->update();
    match.update(frame_time);
  }
  {
    static const int32_t renderPoint = ozm_ProfilerCreatePoint("render", "", 0);
    ozm_ProfilePointScope scope(renderPoint);
    drawScreen(target);
  }
  if (picture && !display_failed && ++playing_frames_drawn % kFrameMilestoneEvery == 0)
    ozm_log_internal(1, "durnsey: playing_frame_%u_drawn\n", static_cast<unsigned>(playing_frames_drawn));
  if (picture && !display_failed) {
    const char* shown = match.menus.keyScreenName(match.state);
    const std::string name = shown != nullptr ? shown : "";
    if (name != key_screen_drawn && !name.empty()) ozm_log_internal(1, "durnsey: %s-drawn\n", name.c_str());
    key_screen_drawn = name;
  }
  if (firstPlaying) {
    first_playing_update_done = true;
    event_prof("first_regular_update_completed");
  }
  if (durnsey_test && !durnsey_test_dont_quit_after_update) running = false;
  onAfterUpdate();
}

void MainFrame::onAfterUpdate() {
  if (!durnsey_profiler) return;
  uint64_t now = clock->nowMicros() / 1000;
  if (now - profiler_print_ms <= 3000) return;
  profiler_print_ms = now;
  profiler_text.clear();
  ozm_ProfilerDrawStats(0, 0);
  ozm_ProfilerReset();
  // The table's last row; nothing at all when nothing was drawn.
  if (!profiler_text.empty()) ozm_log_internal(2, "%s\n", profiler_text.c_str());
  profiler_text.clear();
  debug_text_row = -1;
}

void MainFrame::installDebugTextHooks() {
  ozm_DbgSetDrawTextFunc(&MainFrame::ozm_DbgDrawTextFunc, this);
  ozm_DbgSetDrawTextWidthFunc([](void*, const char*) { return 1; });
  ozm_DbgSetDrawTextHeightFunc([](void*) { return 1; });
  ozm_DbgSetDrawTextSurfaceWidthFunc([](void*) { return 10; });
  ozm_DbgSetDrawTextSurfaceHeightFunc([](void*) { return 10; });
}

// The profiler's table arrives cell by cell: cells of one row (one y) go
// into one line, padded to their column; a new row logs the line before.
void MainFrame::ozm_DbgDrawTextFunc(void* user, int, int y, const char* text) {
  MainFrame* self = static_cast<MainFrame*>(user);
  std::string& line = self->profiler_text;
  if (y == self->debug_text_row) {
    ++self->debug_text_cell;
  } else {
    // A row of its own per line: no empty line between rows or before the
    // first.
    self->debug_text_cell = 0;
    if (!line.empty()) ozm_log_internal(2, "%s\n", line.c_str());
    line.clear();
  }
  self->debug_text_row = y;
  const size_t room = kLongestDebugLine - line.size();
  const size_t length = std::strlen(text);
  line.append(text, length < room ? length : room);
  const size_t width = self->debug_text_cell == 0              ? kFirstCellWidth
                       : self->debug_text_cell <= kFigureCells ? kFigureCellWidth
                                                               : 0;
  for (size_t padding = length; padding < width && line.size() < kLongestDebugLine; ++padding) line.push_back(' ');
}

void MainFrame::test_physics() { pool::test_physics(match); }

void MainFrame::test_bot() {
  if (!pool::test_bot(match, bot, botTestCases).passed) durnsey_exit_status.store(kSelfTestFailureStatus);
}

void MainFrame::saveState() {
  // Nothing to save before the configuration gave the save directory,
  // while the load thread may still be setting up the balls, or after the
  // data failed to load: a frame that never had a match must not replace a
  // saved one with an empty match.
  if (saveDirectory.empty() || load_task || loading_failed) return;
  const int32_t gameType = game_type_index >= 0 && game_type_index < static_cast<int32_t>(game_types.size())
                               ? game_types[game_type_index]
                               : -1;
  const std::vector<uint8_t> file = buildMatchStateFile(match, gameType);
  if (file.empty()) return;
  struct stat info;
  if (stat(saveDirectory.c_str(), &info) != 0) mkdir(saveDirectory.c_str(), 0777);
  ozm_writeFileAtomically(saveDirectory + "/state", file.data(), file.size());
}

void MainFrame::loadState() {
  std::ifstream in(saveDirectory + "/state", std::ios::binary);
  if (!in) return;
  loaded_state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t MainFrame::applyLoadedState() {
  SavedMatch saved;
  if (readMatchStateFile(loaded_state.data(), loaded_state.size(), &saved) != SavedMatchRead::Ok) return 0;
  game_type_index = applySavedMatch(match, saved, game_types);
  return 1;
}

uint64_t MainFrame::monotonicMicros() { return clock->nowMicros(); }

int64_t MainFrame::wallMillis() { return ozm_pl_time(); }

bool MainFrame::reload_sound_ques() {
  event_prof("reload_sound_ques-start");
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  boost::intrusive_ptr<qv::IDataProvider> source = storage->openDataSource((dataDirectory + "sounds.desc").c_str());
  readSoundQues(*source, sound_ques);
  event_prof("reload_sound_ques-finish");
  // The match plays these by name at its first cushion contact: checked
  // here, so a short file stops the load instead of a match.
  for (const char* name : {"ball_to_cushion_easy", "ball_to_cushion_normal", "ball_to_cushion_hard"}) {
    if (!sound_ques.count(name)) {
      ozm_log_internal(0, "config: sounds.desc: missing cue '%s'\n", name);
      return false;
    }
  }
  return true;
}

void MainFrame::playCue(const SoundCue& cue, int32_t channel) {
  SoundLib::Que que;
  que.files = cue.files;
  que.name = cue.name;
  que.loop = cue.loop;
  que.channel = channel;
  que.volume = cue.volume;
  soundLib.playQue(que);
}

SoundCue MainFrame::namedCue(const std::string& name) {
  const SoundLib::Que& que = sound_ques.at(name);
  SoundCue cue;
  cue.name = que.name;
  cue.files = que.files;
  cue.loop = que.loop;
  cue.volume = que.volume;
  return cue;
}

void MainFrame::playEffect(const char* file) {
  SoundLib::Que que;
  que.name = "test_que";
  que.files = {file};
  que.channel = 1;
  soundLib.playQue(que);
}

void MainFrame::playButtonPress() { playEffect("sounds/button_press.raw"); }

void MainFrame::playButtonSelect() { playEffect("sounds/button_hover.raw"); }

void MainFrame::playBallCueHit(float power) { playEffect(cueHitFile(power)); }

void MainFrame::startMenuMusic() {
  const char* file = config.values.music_mp3 ? "music/menu-mp3.mp3" : "music/menu-wav.raw";
  ozm_log_internal(2, "menu music: %s\n", file);
  if (audio) audio->playMusic((dataDirectory + file).c_str(), 1.0f);
}

void MainFrame::stopMusic() {
  if (audio) audio->stopMusic();
}

void MainFrame::eventTimed(const char* action) {
  if (!anal) return;
  const int64_t ms = (wallMicros() - create_time) / 1000;
  anal->event("ui", action, "timestamp", static_cast<uint32_t>(ms));
}

void MainFrame::sleepPointerSensor() { ZELB_MRCU_SleepSensor(); }

void MainFrame::switchLanguage() { ui.switchLanguage(); }

}  // namespace pool
