// The pool match: the state machine, the simulation step, the table and its
// balls, and the key and pointer handling. It composes the parts that own
// their own state: the 8-ball rules and verdict, shot control (aim, power,
// cue), the menu and dialog state, and the demo match. No GL and no window:
// the program's frame owns one Match and fills its two narrow interfaces
// (services and screens); the layers that draw read a const Match.
//
// Threads: every member is written by the frame update and by the key and
// pointer handlers; the frame serialises them with one mutex, so nothing here
// locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat2x3.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "pool_Autoplay.h"
#include "pool_Balls.h"
#include "pool_ControllerState.h"
#include "pool_EightBallRules.h"
#include "pool_GameState.h"
#include "pool_MenuState.h"
#include "pool_Physics.h"
#include "pool_ShotControl.h"

namespace pool {

// Key codes as the frame delivers them.
enum MatchKey : int32_t {
  kKeyOk = 62,       // the remote's OK
  kKeyButtonA = 65,  // the motion remote's button, also OK
  kKeyBack = 63,
  kKeyUp = -1,
  kKeyDown = -2,
  kKeyLeft = -3,
  kKeyRight = -4,
};

// The drawing record of one ball; the physics owns the motion.
struct Ball {
  bool in_game = false;
  // Fell into a pocket and is fading out; pocketing_time grows by 3 per
  // second in the drawing step, which ends the fade.
  bool pocketing = false;
  float pocketing_time = 0.0f;
  // The ball's and its shadow's drawing nodes render.
  bool rendered = false;
  const BallDescription* description = nullptr;
  BallPhysical* physical = nullptr;
};

// A collision's sound by the step's strongest impact: 0 easy (under 20),
// 1 normal (under 80), 2 hard.
int32_t collisionStrength(float impact);

struct SoundCue {
  std::string name;
  std::vector<std::string> files;
  bool loop = false;
  float volume = 1.0f;
};

// What the match needs of the program around it: clocks, sound, analytics
// and program control. The frame implements it; tests record the calls.
class MatchServices {
 public:
  virtual ~MatchServices() = default;
  // Monotonic clock in microseconds; seeds each rack.
  virtual uint64_t monotonicMicros() = 0;
  // Wall clock in milliseconds, for the state-change log.
  virtual int64_t wallMillis() = 0;
  virtual void playCue(const SoundCue& cue, int32_t channel) = 0;
  // A cue of the sound-cue map; a missing name throws std::out_of_range.
  virtual SoundCue namedCue(const std::string& name) = 0;
  virtual void playButtonPress() = 0;
  virtual void playButtonSelect() = 0;
  // The cue's sound for a shot of this power.
  virtual void playBallCueHit(float power) = 0;
  virtual void startMenuMusic() = 0;
  virtual void stopMusic() = 0;
  // The configured menu volume (also used by the end-of-match cue).
  virtual float menuVolume() = 0;
  // Queues the analytics event ("ui", action, "timestamp", ms since start).
  virtual void eventTimed(const char* action) = 0;
  // Ends the program after this update.
  virtual void quitProgram() = 0;
  // A direction key puts the motion remote's sensor to sleep.
  virtual void sleepPointerSensor() = 0;
  // The computer player's turn stage and timers back to 0 (new match, new
  // rack, end of the demo).
  virtual void resetComputerPlayer() = 0;
  // The computer player's turn driver, once per simulation step while it
  // plays, before the state's work.
  virtual void computerPlayerStep(float step) = 0;
  // The main menu's language entry: switch, store in the settings, save.
  virtual void switchLanguage() = 0;
};

// The screens drawn over the table (help, rules, about, options) keep their
// own controls; the match tells them what the keys and states ask.
class MatchScreens {
 public:
  virtual ~MatchScreens() = default;
  // Entering a screen: its first control highlighted and focused.
  virtual void resetScreen(GameState::Value screen) = 0;
  // Help, Rules, About: focus moves by delta.
  virtual void tab(GameState::Value screen, int32_t delta) = 0;
  // Presses the highlighted control and returns its index (help: 0 back,
  // 1 about, 2 rules; rules: 0 back, 1 link; about: 0); -1 when none.
  virtual int32_t pressHighlighted(GameState::Value screen) = 0;
  virtual void openRulesPage() = 0;
  // The options controller; it starts closing through Match::options.
  virtual void setupOptions() = 0;
  virtual void optionsKey(int32_t key) = 0;
  virtual void optionsPressed() = 0;
  // Per simulation step: the press timers of the option controls.
  virtual void optionsStep(float step) = 0;
};

// The process's start-up options that the match reads, given once when the
// frame is made. The bots-play keys change the time factor and the pause
// (Match::onKeyDown, the one place that handles them).
struct StartOptions {
  bool botsPlay = false;
  float timeFactor = 1.0f;
  // Stops simulated time.
  bool paused = false;
};

// The options of a match, chosen on the options screen before it starts and
// saved with it.
struct MatchOptions {
  // Racks of a match; a player needs (rack_number + 1) / 2 of them.
  int32_t rack_number = 3;
  // Aim assistance: the predicted path while aiming.
  bool hints_enabled = true;
  // The player who breaks the first rack, 0 or 1.
  int32_t first_to_break = 0;
};

// The table camera: a view of 90 degrees from (0, 0, 1080) onto the table
// plane, world = 54 x ball space.
struct TableView {
  static constexpr float kWorldPerBall = 54.0f;
  glm::mat4 projection;
  glm::mat4 cameraTransform;
  float displayWidth = 1280.0f;
  float displayHeight = 720.0f;

  TableView();
  // The camera's projection times the inverse of its node transform.
  glm::mat4 getBallWorldSpaceToClipSpaceTransform() const;
  // Two columns of three rows, (54, 0, 0) and (0, 54, 0).
  static glm::mat2x3 getBallSpaceToWorldSpaceTransform();
  static glm::vec3 getBallPositionWorldSpace(glm::vec2 ball);
  // Not divided by w.
  glm::vec4 convertBallWorldSpaceToClipSpace(glm::vec3 world) const;
  glm::vec3 convertClipSpaceToWorldSpace(glm::vec3 clip) const;
  // A pixel of the display at the given clip depth, in ball space.
  glm::vec2 convertScreenSpace2BallSpace(glm::vec2 pixel, float depth) const;
  // The clip depth (z / w) of a ball-space point on the table.
  float ballDepth(glm::vec2 ball) const;
};

// Table-surface space ((0, 0) at left, top; (1, 1) at right, bottom) to
// ball space, as a homogeneous 2D matrix.
glm::mat3 getTableSurfaceSpaceToBallSpaceTransform(const XXXPhysics& physics);

class Match {
 public:
  Match(MatchServices& services, MatchScreens& screens);
  Match(const Match&) = delete;
  Match& operator=(const Match&) = delete;

  // Once per update, before update(): the demo match starts after the
  // configured idle time in the main menu and ends after any input.
  void updateAutoplay(float frameTime);
  // One frame of the match: the per-update screen transitions, then the
  // simulated time (frame time x time factor) in steps of at most 0.033 s.
  void update(float frameTime);
  // One simulation step: the state's work, cue turning, stroke, rest check,
  // physics substeps with their sounds, pocketing.
  void step(float seconds);

  void onKeyDown(int32_t key);
  void onPointerMove(float x, float y);

  void setGameState(GameState::Value value);
  void resetField();
  void resetGame();
  void startAiming();
  void hitBallWithCue(glm::vec2 point, Ball& cueBall);
  bool isCueBallPositionValid() const;
  // A free place behind the head string, (0, 0) when none of its 100
  // candidates is free.
  glm::vec2 get_cueball_place_simply() const;
  static void cueball_first_touch_callback(void* match, int32_t ballIndex);

  bool isHumansTurn() const;
  bool isAgainstTv() const { return menus.isAgainstTv(); }
  // Racks a player needs to win the match.
  int32_t racksToWin() const { return (options.rack_number + 1) / 2; }
  Ball& cueBall() { return *balls[0]; }
  const Ball& cueBall() const { return *balls[0]; }
  BallPhysical& physical(int32_t index) { return *physicalBalls[index]; }
  const BallPhysical& physical(int32_t index) const { return *physicalBalls[index]; }
  // The balls on the table, by kind.
  KindCounts countsInGame() const;

  // Table and balls, in ball-number order (0 the cue ball, 8 the black).
  XXXPhysics physics;
  SimulateContext simulateContext;
  BallList physicalBalls;
  std::vector<std::unique_ptr<Ball>> balls;
  StartOptions startOptions;
  MatchOptions options;
  TableView view;

  GameState::Value state = GameState::Loading;
  EightBallRules rules;
  ShotControl shot;
  MenuState menus;
  Autoplay autoplay;

  bool balls_rest = true;
  // FoulNotice progress; 2.0 means no notice.
  float foul_notice_time = 2.0f;
  // RackOver progress, 0 to 1 over 3 s.
  float round_over_animation_timer = 0.0f;
  // GameStarting progress, 0 to 1 over 0.5 s.
  float game_start_timer = 0.0f;

  // Input.
  ControllerState ball_in_hand_keys;
  glm::vec2 placement_direction{0.0f, 0.0f};
  bool pointer_mode = false;
  glm::vec2 pointer_position{0.0f, 0.0f};
  glm::vec2 pointer_anchor{0.0f, 0.0f};
  // While above 0 pointer moves are ignored: a direction key sets 1, each
  // update takes away a third of the frame time (about 3 s).
  float pointer_block_time = 0.0f;
  bool active = true;

  // Collision sounds take turns on channels 2, 3 and 4.
  int32_t collision_channel = 2;

 private:
  void menuStateWork(float seconds);
  void matchStateWork(float seconds);
  void strike();
  void restCheck();
  void physicsStep(float seconds);
  void collisionSound(int32_t flags, float impact);
  void pocketingCheck();
  void ballInHandStep(float seconds);
  void placeByPointer();
  void shotVerdict();
  void turnOver();
  void respotBlack();
  void nextRack();
  void updateUi(float frameTime);
  // The bots-play mode's own keys; true when the key was one of them.
  bool botsPlayKey(int32_t key);
  void keyInLeaveDialog(int32_t key);
  void okKey();
  void backKey();
  void directionKey(int32_t key);
  float pointerAngle(float x, float y) const;
  void playTestCue(const char* file, int32_t channel, float volume);
  bool spotIsFree(glm::vec2 spot, int32_t ignore) const;

  MatchServices& services;
  MatchScreens& screens;
};

}  // namespace pool
