// The pool program's frame: start-up of the engine and the configuration,
// the two loading stages, the update skeleton (pacing, idle timers, the
// match, drawing) and teardown. It owns every object of the program.
//
// Threads: the frame loop thread runs create, update and destroy; the
// platform's callback threads send keys, pointer moves, pause and resume.
// Every handler holds frameMutex for its whole run, so input never meets an
// update half-way. The second loading stage runs on the load task's thread
// and writes only what the Loading branch of the update does not read; the
// update reads the task's done flag and nothing else until it is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "dk_Frame.h"
#include "ozm_AsyncTask.h"
#include "pool_Analytics.h"
#include "pool_Audio.h"
#include "pool_Bot.h"
#include "pool_Config.h"
#include "pool_DebugDraw.h"
#include "pool_Match.h"
#include "pool_Pacing.h"
#include "pool_Picture.h"
#include "pool_ScreenLayers.h"
#include "pool_Screenshot.h"
#include "pool_SelfTest.h"
#include "pool_Sounds.h"

namespace qv {
class RendererImpl;
}

// The process's exit status after the frame loop: 0, or non-zero when the
// program stopped because its data could not be loaded.
extern std::atomic<int> durnsey_exit_status;

namespace pool {

class MainFrame : public dk_Frame, private MatchServices, private MatchScreens {
 public:
  explicit MainFrame(ozm_Context* context);
  ~MainFrame() override;

  void getDesiredFrameConfig(dk_FrameConfig& config) override;
  void onCreate() override;
  void onResize(const dk_ResizeEvent& event) override;
  void onDestroy() override;
  void onUpdate(const kw_vm_tagRenderTargetInfo& target) override;
  void onKeyDown(const dk_KeyEvent& event) override;
  void onPointerMove(const dk_PointerEvent& event) override;
  void onPause() override;
  void onResume() override;
  void onAfterUpdate();

  void setGameState(GameState::Value value) { match.setGameState(value); }
  // "event_prof: <ms since create> <name>" at level 1.
  void event_prof(const char* name);

  bool load_configs();
  bool load_settings();
  bool save_settings() { return config.saveSettings(); }

  // The match in progress as the file `state` in the save directory;
  // written through a temporary and a rename, so a kill mid-save leaves the
  // old file or the new one. An emitter failure writes nothing.
  void saveState();
  // Reads `state` whole into loaded_state (on the load thread).
  void loadState();
  // Resumes the match of loaded_state; 1 when one was applied.
  int32_t applyLoadedState();

  // --test: the physics and opponent checks, once, at the first playing
  // update. A failing opponent case makes the program's exit status
  // non-zero.
  void test_physics();
  void test_bot();
  void load_early();
  // The second loading stage; on the load thread unless --no-async-load.
  void load();

  // The directories the data and the settings come from; the data one is
  // empty (the working directory) or ends in '/'. Set before onCreate.
  std::string dataDirectory;
  std::string saveDirectory;

  // Injected by tests before the first event; the system clock otherwise.
  void setClock(PacingClock& replacement) {
    clock = &replacement;
    pacer.setClock(replacement);
  }
  PacingClock* clock = &SystemPacingClock::instance();

  std::mutex frameMutex;

  boost::intrusive_ptr<qv::RendererImpl> renderer;
  // What the frame draws: made with the renderer by onCreate, filled by
  // the two loading stages.
  std::unique_ptr<Picture> picture;
  PoolConfig config;
  Match match;
  // The interface's pictures, screens and their controllers.
  UiScreens ui{match, config};
  Bot bot;
  std::unique_ptr<AsyncTask> load_task;

  bool in_update = false;
  FramePacer pacer;
  float frame_time = 0.0f;
  bool active = true;
  int64_t create_time = 0;
  float cursor_idle_time = 0.0f;
  float cursor_hide_time = 0.0f;
  bool cursor_shown = true;
  uint64_t profiler_print_ms = 0;
  // The debug-text line being built (at most 1023 characters), the row of
  // the last cell and that cell's index in its row.
  std::string profiler_text;
  int debug_text_row = -1;
  int debug_text_cell = 0;

  // Splash frames drawn, counted to 3, and the time since the load task
  // was seen done.
  int32_t first_render_completed = 0;
  float time_since_load_completed = 0.0f;
  // Set by the second stage for the update to apply once the stage has
  // ended (the end-of-match test case).
  bool testcase_endgame = false;
  bool first_update_done = false;
  bool first_playing_update_done = false;
  // Playing frames drawn so far; every kFrameMilestoneEvery-th is logged
  // ("durnsey: playing_frame_N_drawn"), so that scripts and tests can wait
  // for frames rather than for moments.
  static constexpr uint32_t kFrameMilestoneEvery = 50;
  uint32_t playing_frames_drawn = 0;
  // What the keys acted on in the last drawn frame (MenuState's name, empty
  // for nothing named): a frame that shows another logs
  // "durnsey: NAME-drawn" once, so that a script's key waits for the frame
  // that shows what the key is for.
  std::string key_screen_drawn;
  bool self_tests_done = false;
  // Set by fail(): the program stops without a match to save.
  bool loading_failed = false;
  // Set when the display could not be drawn on: nothing more is drawn.
  bool display_failed = false;
  // The opponent cases --test runs (the shipped ones; a test build may
  // change one).
  std::vector<BotSelfTestCase> botTestCases = botSelfTestCases();
  // The bytes of `state` as loadState found them; empty when there was none.
  std::vector<uint8_t> loaded_state;
  // The program's game types and the chosen one's position in the list, -1
  // for none: the saved match keeps the chosen type's identifier.
  std::vector<int32_t> game_types;
  int32_t game_type_index = -1;
  // The sounds (loaded by the first loading stage), the channels they play
  // on (made after them, sized for the largest), the cue player and the
  // cue settings of sounds.desc.
  std::unique_ptr<Sounds> sounds;
  std::unique_ptr<Audio> audio;
  SoundLib soundLib;
  SoundQues sound_ques;
  // Reads sounds.desc into sound_ques; false (with one log line) when it
  // lacks a cue the match plays by name.
  bool reload_sound_ques();
  // The debug overlay drawer (made by the first loading stage, its program
  // built on the first window pass) and the screenshot maker, offered every
  // finished window pass.
  std::unique_ptr<debug_draw::IDebugDraw> debug_drawer;
  bool debug_draw_initialized = false;
  ScreenshotMaker screenshots;
  // The analytics client and its sender thread, made by the first loading
  // stage; stopped and joined by onDestroy (or the destructor).
  std::unique_ptr<analytics::Anal> anal;
  std::thread analytics_thread;
  void stopAnalytics();

 private:
  // Stops the program after this update with the given exit status.
  void fail(const char* what);
  void loadingUpdate(const kw_vm_tagRenderTargetInfo& target);
  void playingUpdate(const kw_vm_tagRenderTargetInfo& target);
  void drawScreen(const kw_vm_tagRenderTargetInfo& target);
  // The renderer could not bind the window: one line, exit status 3, and
  // the program stops after this update.
  void stopWithoutDisplay();
  void idleTimers();
  bool loadConfiguration();
  // The save directory from the platform unless one was set; false (with a
  // log line) when the platform has none.
  bool findSaveDirectory();
  // Removes "state.tmp" and "settings.tmp", which a kill during a save
  // leaves behind.
  void removeUnfinishedSaves();
  // The profiler's table goes to the log through these (load, step 11).
  void installDebugTextHooks();
  static void ozm_DbgDrawTextFunc(void* user, int x, int y, const char* text);

  // MatchServices
  uint64_t monotonicMicros() override;
  int64_t wallMillis() override;
  void playCue(const SoundCue& cue, int32_t channel) override;
  SoundCue namedCue(const std::string& name) override;
  void playButtonPress() override;
  void playButtonSelect() override;
  void playBallCueHit(float power) override;
  void startMenuMusic() override;
  void stopMusic() override;
  // A one-file cue on channel 1 at volume 1.
  void playEffect(const char* file);
  float menuVolume() override { return config.values.menu_volume; }
  void eventTimed(const char* action) override;
  void quitProgram() override { running = false; }
  void sleepPointerSensor() override;
  void resetComputerPlayer() override { bot.reset(); }
  void computerPlayerStep(float step) override { bot.step(step); }
  void switchLanguage() override;

  // MatchScreens: the interface's screens answer.
  void resetScreen(GameState::Value screen) override { ui.resetScreen(screen); }
  void tab(GameState::Value screen, int32_t delta) override { ui.tab(screen, delta); }
  int32_t pressHighlighted(GameState::Value screen) override { return ui.pressHighlighted(screen); }
  void openRulesPage() override { ui.openRulesPage(); }
  void setupOptions() override { ui.setupOptions(); }
  void optionsKey(int32_t key) override { ui.optionsKey(key); }
  void optionsPressed() override { ui.optionsPressed(); }
  void optionsStep(float step) override { ui.optionsStep(step); }
};

}  // namespace pool
