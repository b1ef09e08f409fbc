/*
 * Runs a pool match as a state machine and maps between screen pixels, world space and ball space
 * for drawing and pointer input. A frame enters through update, which advances the menus in real
 * time, then cuts the scaled time into short steps; a step does the current state's work, moves
 * the cue, checks for rest, runs the physics and collects pocketed balls. Key and pointer handlers
 * mostly set states, flags and aim that the next step picks up. The rules object judges shots and
 * turns, while this code carries its verdicts out on the table. Ball data is shared by index:
 * balls[i] points at physicalBalls[i], and index 0 is the cue ball.
 */
#include "pool_Match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/trigonometric.hpp>

#include "ozm_Log.h"

namespace pool {

namespace {

// Upper bound for one step of the state machine; physicsStep divides that step again by the finer
// bound below.
constexpr float kMaxSimulationStep = 0.033f;
constexpr float kMaxSubstep = 0.003f;
// Below this speed a ball counts as at rest (2^-23).
constexpr float kRestSpeed = 1.1920929e-7f;
// Other balls must be this many radii from a placed ball.
constexpr float kClearance = 2.125f;

// Whole steps of at most `limit` that add up to `total`.
int32_t stepCount(float total, float limit) {
  // The division is done in double and rounded up, and max keeps the count at 1 or more, so
  // callers can divide by it. With total 0.1 and limit 0.033 the quotient 3.03 gives 4 steps of
  // 0.025.
  int32_t count = std::max(1, static_cast<int32_t>(std::ceil(static_cast<double>(total) / limit)));
  // The float division can round to just above the limit even when the double quotient did not, so
  // one more step restores the bound.
  if (total / static_cast<float>(count) > limit) ++count;
  return count;
}

}  // namespace

// With a 90 degree vertical field of view and the camera 1080 above the plane z = 0, half the
// visible height there is 1080 * tan(45) = 1080 world units, and half the width is 1920. The table
// plane lies between the near plane at 540 and the far plane at 2160.
TableView::TableView() {
  projection = glm::perspective(glm::radians(90.0f), 1.7777778f, 540.0f, 2160.0f);
  cameraTransform = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1080.0f));
}

// cameraTransform places the camera in the world, so its inverse is the view matrix.
glm::mat4 TableView::getBallWorldSpaceToClipSpaceTransform() const {
  return projection * glm::inverse(cameraTransform);
}

// Two columns of three rows: a ball position (x, y) becomes (x * kWorldPerBall, y * kWorldPerBall,
// 0), which puts the ball centres on the plane z = 0.
glm::mat2x3 TableView::getBallSpaceToWorldSpaceTransform() {
  return glm::mat2x3(glm::vec3(kWorldPerBall, 0.0f, 0.0f), glm::vec3(0.0f, kWorldPerBall, 0.0f));
}

glm::vec3 TableView::getBallPositionWorldSpace(glm::vec2 ball) { return getBallSpaceToWorldSpaceTransform() * ball; }

glm::vec4 TableView::convertBallWorldSpaceToClipSpace(glm::vec3 world) const {
  return getBallWorldSpaceToClipSpaceTransform() * glm::vec4(world, 1.0f);
}

// Undoes the projection first; the division by w is needed because an inverted perspective matrix
// yields homogeneous coordinates. cameraTransform then takes the point from camera space to world
// space.
glm::vec3 TableView::convertClipSpaceToWorldSpace(glm::vec3 clip) const {
  glm::vec4 eye = glm::inverse(projection) * glm::vec4(clip, 1.0f);
  eye /= eye.w;
  return glm::vec3(cameraTransform * glm::vec4(glm::vec3(eye), 1.0f));
}

// Pixel y grows downwards and clip y upwards, hence the flipped sign: pixel (0, 0) becomes clip
// (-1, 1). One pixel stands for a whole ray, and depth picks the point on it, so pass the
// ballDepth of a ball to land on the table plane.
glm::vec2 TableView::convertScreenSpace2BallSpace(glm::vec2 pixel, float depth) const {
  const glm::vec3 clip(2.0f * pixel.x / displayWidth - 1.0f, 1.0f - 2.0f * pixel.y / displayHeight, depth);
  const glm::vec3 world = convertClipSpaceToWorldSpace(clip);
  return glm::vec2(world.x, world.y) / kWorldPerBall;
}

// Depth after the perspective division, the form that convertClipSpaceToWorldSpace expects as
// clip.z.
float TableView::ballDepth(glm::vec2 ball) const {
  const glm::vec4 clip = convertBallWorldSpaceToClipSpace(glm::vec3(ball * kWorldPerBall, 0.0f));
  return clip.z / clip.w;
}

// The matrix is given column by column and works on (u, v, 1): (0, 0) maps to the left top corner
// of the table and (1, 1) to the right bottom one.
glm::mat3 getTableSurfaceSpaceToBallSpaceTransform(const XXXPhysics& physics) {
  return glm::mat3(glm::vec3(physics.right - physics.left, 0.0f, 0.0f),
                   glm::vec3(0.0f, physics.bottom - physics.top, 0.0f), glm::vec3(physics.left, physics.top, 1.0f));
}

// physicalBalls owns the physics bodies and Ball::physical only borrows them. The pointers stay
// good while the vector grows because each body is a separate heap object. Both vectors must keep
// the same order, since the rest of the code uses one index for both.
Match::Match(MatchServices& services, MatchScreens& screens) : services(services), screens(screens) {
  physics.updateParams();
  const auto& descriptions = getBallDescriptions();
  for (int32_t i = 0; i < kBallCount; ++i) {
    physicalBalls.push_back(std::make_unique<BallPhysical>());
    auto ball = std::make_unique<Ball>();
    ball->description = &descriptions[i];
    ball->physical = physicalBalls.back().get();
    balls.push_back(std::move(ball));
  }
}

// Only logs and stores the value. Work on entering a state belongs to the separate Enter states,
// which the next step carries out.
void Match::setGameState(GameState::Value value) {
  // Milliseconds since 1970 need more than 32 bits: a long would cut them
  // on the TV's 32-bit CPU.
  ozm_log_internal(1, "setGameState: %d, timestamp: %llu\n", static_cast<int>(value),
                   static_cast<unsigned long long>(services.wallMillis()));
  state = value;
}

bool Match::isHumansTurn() const { return rules.isHumansTurn(isAgainstTv()); }

// Value initialisation starts the counts at zero. strike passes the counts from before the shot to
// the rules and shotVerdict those from after it.
KindCounts Match::countsInGame() const {
  KindCounts counts{};
  for (const auto& ball : balls) {
    if (ball->in_game) ++counts[ball->description->kind];
  }
  return counts;
}

void Match::playTestCue(const char* file, int32_t channel, float volume) {
  SoundCue cue;
  cue.name = "test_que";
  cue.files = {file};
  cue.volume = volume;
  services.playCue(cue, channel);
}

// ---------------------------------------------------------------------------
// Rack and match reset.

void Match::resetField() {
  // Seeded with monotonic milliseconds, so the std::rand jitter below varies from rack to rack.
  std::srand(static_cast<uint32_t>(services.monotonicMicros() / 1000u));
  for (auto& ball : balls) {
    BallPhysical& p = *ball->physical;
    p.enabled = 1;
    p.pocketed = 0;
    p.immovable = 0;
    p.velocity = glm::vec2(0.0f, 0.0f);
    p.rotation = randomBallOrientation();
    ball->in_game = true;
    ball->pocketing = false;
    ball->pocketing_time = 0.0f;
    ball->rendered = true;
  }
  const std::array<int32_t, kBallCount> slots = getBallsInitialLocations();
  const float r = physics.ballRadius;
  // Slightly behind the head string, by a thousandth of the table length, so the ball does not
  // start on the line itself.
  physicalBalls[0]->position = glm::vec2(physics.headStringX - (physics.right - physics.left) * 0.001f, 0.0f);
  for (int32_t i = 1; i < kBallCount; ++i) {
    const int32_t s = slots[i];
    const int32_t n = rackRow(s);
    const int32_t l = n - 1;
    // The jitter runs from -0.005 to 0.005 ball radii. Neighbours in a row are 2.01 radii apart,
    // so even opposite extremes leave about 2 radii between their centres.
    const float jitter = static_cast<float>(std::rand()) / 2147483647.0f * 0.01f - 0.005f;
    // Rows of touching balls in a triangle are 2r * sqrt(3)/2 apart, and 0.8660254 is that
    // sqrt(3)/2.
    const float x = physics.footSpotX + 2.0f * static_cast<float>(l) * 0.8660254f * r;
    // Centres a row on y = 0. In row 3, l is 2 and (n * l) / 2 is 3, so slots 4, 5 and 6 give the
    // offsets -1, 0 and 1, each times 2.01 radii.
    const float y = r * (jitter + (static_cast<float>(s - (n * l) / 2) - 0.5f * static_cast<float>(l) - 1.0f) * 2.01f);
    physicalBalls[i]->position = glm::vec2(x, y);
  }
  shot.shot_power = ShotControl::kRackPower;
  balls_rest = true;
}

void Match::resetGame() {
  resetField();
  // A value above 1 is past the end that FoulNotice waits for, so a new rack starts with the
  // notice timer run out; shotVerdict sets it to 0 to start a notice.
  foul_notice_time = 2.0f;
  rules.newRack();
  shot.cue_angle = 0.0f;
  setGameState(GameState::BallInHandEnter);
  services.resetComputerPlayer();
  rules.newMatch(options.first_to_break);
  playTestCue("sounds/game_start.raw", 1, 1.0f);
}

// Unlike resetGame this does not call rules.newMatch, so the match carries on with a fresh rack.
void Match::nextRack() {
  resetField();
  foul_notice_time = 2.0f;
  shot.cue_angle = 0.0f;
  // The turn stays: the winner of the rack breaks the next one.
  rules.newRack();
  setGameState(GameState::BallInHandEnter);
  services.resetComputerPlayer();
}

// ---------------------------------------------------------------------------
// Aiming and the shot.

void Match::startAiming() {
  shot.startAiming();
  setGameState(GameState::Aiming);
  // ballInHandStep pins the object balls while the cue ball is moved by keys; they have to be
  // released before the shot or they could not be knocked away.
  for (int32_t i = 1; i < kBallCount; ++i) physicalBalls[i]->immovable = 0;
}

// Starts the stroke only. The cue ball gets its velocity in strike, once strokeStep reports in a
// later step that the cue has arrived.
void Match::hitBallWithCue(glm::vec2 /*point*/, Ball& cueBall) {
  setGameState(GameState::Stroke);
  shot.beginStroke(cueBall.physical->position);
}

// The rules get the ball counts here, before any physics of the shot runs, so judgeShot can
// compare them with the counts at rest. step calls restCheck right after this, which sees the new
// velocity and lets the physics start in the same step.
void Match::strike() {
  setGameState(GameState::BallsRolling);
  balls_rest = false;
  physicalBalls[0]->velocity = shot.getShotVelocity();
  rules.beginShot(countsInGame());
  services.playBallCueHit(shot.shot_power);
}

// Compares centre distances: touching balls are 2 radii apart, so the limit of 2.125 leaves a gap
// of an eighth of a radius. Balls that are not enabled block nothing, and `ignore` is the index of
// the ball being placed, which would otherwise block itself.
bool Match::spotIsFree(glm::vec2 spot, int32_t ignore) const {
  const float limit = kClearance * physics.ballRadius;
  for (int32_t i = 0; i < kBallCount; ++i) {
    if (i == ignore) continue;
    const BallPhysical& other = *physicalBalls[i];
    if (other.enabled && glm::length(other.position - spot) < limit) return false;
  }
  return true;
}

bool Match::isCueBallPositionValid() const {
  if (physicalBalls.empty()) return true;
  return spotIsFree(physicalBalls[0]->position, 0);
}

// Looks for a free place for the cue ball near the middle of the head string, trying grid points
// in growing rings and taking the first that fits. Points beyond h are dropped, so a place found
// by the search is also legal before the break. After 100 failures the result falls back to {0,
// 0}.
glm::vec2 Match::get_cueball_place_simply() const {
  const float R = physics.ballRadius;
  const float h = physics.headStringX - (physics.right - physics.left) * 0.001f;
  const float yc = (physics.top + physics.bottom) / 2.0f;
  const float nearCushion = 1.01f * R;
  for (int32_t i = 0; i < 100; ++i) {
    // Ring o holds the 2 * o + 1 indices from o * o on, and t runs over them from -o to o. For i =
    // 0 the point is (h, yc); i = 1, 2, 3 are ring 1 with t = -1, 0, 1, giving (h + R, yc), (h, yc
    // + R) and (h - R, yc), of which the first fails x > h. The added 0.5 keeps the root of a
    // square number from rounding down into the ring before.
    const int32_t o = static_cast<int32_t>(std::floor(std::sqrt(static_cast<float>(i) + 0.5f)));
    const int32_t t = i - o * o - o;
    const float x = h - R * static_cast<float>(t);
    const float y = yc + R * static_cast<float>(o - std::abs(t));
    if (x < physics.left + R || x > h || y < physics.bottom + R || y > physics.top) continue;
    if (x < physics.left + nearCushion || x > physics.right - nearCushion || y < physics.bottom + nearCushion ||
        y > physics.top - nearCushion) {
      continue;
    }
    if (!spotIsFree({x, y}, 0)) continue;
    return {x, y};
  }
  return {0.0f, 0.0f};
}

// A static function, as the simulation takes a plain callback with a user pointer; physicsStep
// passes `this` for it. ballIndex refers to physicalBalls and is valid for balls because the two
// share their order.
void Match::cueball_first_touch_callback(void* user, int32_t ballIndex) {
  Match& match = *static_cast<Match*>(user);
  match.rules.cueBallTouched(ballIndex, match.balls[ballIndex]->description->kind);
}

// ---------------------------------------------------------------------------
// The update and the simulation step.

void Match::updateAutoplay(float frameTime) {
  switch (autoplay.update(frameTime, state == GameState::MainMenu)) {
    case Autoplay::Change::Start: resetGame(); break;
    case Autoplay::Change::Stop:
      state = GameState::MenuEnter;
      services.resetComputerPlayer();
      break;
    case Autoplay::Change::None: break;
  }
}

void Match::update(float frameTime) {
  // A direction key sets the block to 1, and a third of the frame time is taken off, so the
  // pointer stays ignored for 3 seconds after the key.
  if (pointer_block_time > 0.0f) pointer_block_time -= frameTime * 0.33333334f;
  // Runs on unscaled frame time and before the pause check, since the leave dialog itself stops
  // the simulation and must still be able to close.
  updateUi(frameTime);
  physics.updateParams();
  float simulated = frameTime * startOptions.timeFactor;
  if (startOptions.paused || menus.leave_dialog_shown || (!active && !startOptions.botsPlay)) simulated = 0.0f;
  // Written as a negated comparison so that zero, a negative time factor and NaN all end here,
  // before stepCount. The bots-play down key can bring the factor to zero or below.
  if (!(simulated > 0.0f)) return;
  // A frame of 0.05 gives ceil(1.52) = 2 steps of 0.025, which keeps a slow frame from becoming
  // one large step.
  const int32_t count = stepCount(simulated, kMaxSimulationStep);
  const float each = simulated / static_cast<float>(count);
  for (int32_t i = 0; i < count; ++i) step(each);
}

void Match::updateUi(float frameTime) {
  if (menus.leave_dialog_shown) {
    const bool closed = menus.advanceLeaveDialog(frameTime);
    if (menus.leave_confirmed) {
      // From the main menu a confirmed leave quits at once; from elsewhere it waits until the
      // dialog has closed and then returns to the menu by way of MenuMusic.
      if (state == GameState::MainMenu) {
        services.quitProgram();
      } else if (closed) {
        setGameState(GameState::MenuMusic);
        services.eventTimed("cancel-game");
      }
    } else if (closed && state == GameState::MainMenu) {
      // The question was declined, so the Leave entry that okKey marked as pressed is released.
      menus.main_menu_pressed = -1;
    }
  }
  if (menus.help.advance(10.0f * frameTime)) setGameState(menus.helpTarget());
  for (ScreenClosing* closing : {&menus.rules_closing, &menus.about_closing}) {
    if (closing->advance(10.0f * frameTime)) setGameState(GameState::HelpEnter);
  }
}

// The order matters: the computer player acts first so its choices count in this step,
// ballInHandStep and strike set velocities before restCheck looks at them, and the physics runs
// only if something moves. Pocketed balls are collected last, right after the substeps that may
// have sunk them.
void Match::step(float seconds) {
  const bool computerPlays =
      startOptions.botsPlay || autoplay.autoplay_running || (isAgainstTv() && rules.whos_turn == 1);
  if (computerPlays) services.computerPlayerStep(seconds);
  // The states before BallInHandEnter are the loading and the screens
  // around a match; the others are the match itself.
  if (state < GameState::BallInHandEnter) {
    menuStateWork(seconds);
  } else {
    matchStateWork(seconds);
  }
  if (state == GameState::Aiming) shot.turnStep(seconds);
  if (shot.strokeStep(seconds, state == GameState::Stroke)) strike();
  restCheck();
  if (!balls_rest) physicsStep(seconds);
  pocketingCheck();
}

// Handles one state per step. An Enter state does its setup once and moves straight on, so the
// setup is not repeated while the screen is shown; screens without a case here just wait for
// input.
void Match::menuStateWork(float seconds) {
  switch (state) {
    case GameState::MenuMusic:
      services.startMenuMusic();
      setGameState(GameState::MenuEnter);
      break;
    case GameState::MenuEnter:
      menus.enterMainMenu();
      setGameState(GameState::MainMenu);
      break;
    case GameState::HelpEnter:
      services.eventTimed("help");
      // A fresh object discards what an earlier visit left behind, as a finished transition must
      // not act on the newly opened screen.
      menus.help = MenuState::HelpTransition{};
      screens.resetScreen(GameState::Help);
      setGameState(GameState::Help);
      break;
    case GameState::RulesEnter:
      services.eventTimed("rules");
      menus.rules_closing = ScreenClosing{};
      screens.resetScreen(GameState::Rules);
      setGameState(GameState::Rules);
      break;
    case GameState::AboutEnter:
      services.eventTimed("about");
      menus.about_closing = ScreenClosing{};
      screens.resetScreen(GameState::About);
      setGameState(GameState::About);
      break;
    case GameState::OptionsEnter: setGameState(GameState::OptionsSetup); break;
    case GameState::GameStarting:
      // Counts at double rate and passes 1 after half a second of simulated time; the Options
      // state sets it to 0 on the way here.
      game_start_timer += 2.0f * seconds;
      services.stopMusic();
      if (game_start_timer > 1.0f) resetGame();
      break;
    case GameState::OptionsSetup:
      menus.options_closing = MenuState::OptionsClosing{};
      screens.setupOptions();
      setGameState(GameState::Options);
      break;
    case GameState::Options:
      screens.optionsStep(seconds);
      // The choice is acted on only when the closing animation has ended; startRequest then tells
      // a start from a return to the menu.
      if (!menus.options_closing.advance(5.0f * seconds)) break;
      if (menus.options_closing.startRequest) {
        setGameState(GameState::GameStarting);
        services.eventTimed(isAgainstTv() ? "start-pvt" : "start-pvp");
        game_start_timer = 0.0f;
      } else {
        setGameState(GameState::MenuEnter);
      }
      break;
    default: break;
  }
}

void Match::matchStateWork(float seconds) {
  switch (state) {
    case GameState::BallInHandEnter:
      // Keys still marked as held from an earlier placement would otherwise push the cue ball at
      // once.
      ball_in_hand_keys.releaseAll();
      placement_direction = glm::vec2(0.0f, 0.0f);
      if (pointer_mode) pointer_anchor = pointer_position;
      setGameState(GameState::BallInHand);
      break;
    case GameState::BallInHand: ballInHandStep(seconds); break;
    case GameState::BallsRolling:
      if (balls_rest) setGameState(GameState::ShotVerdict);
      break;
    case GameState::ShotVerdict: shotVerdict(); break;
    case GameState::TurnOver: turnOver(); break;
    case GameState::EndgameEnter: {
      services.eventTimed("endgame-start");
      menus.enterEndgame();
      // Between two people somebody present has won, so the winning sound plays; against the TV it
      // needs player 0 to have reached the required racks.
      const bool winnerSound = !isAgainstTv() || rules.rounds_score[0] >= racksToWin();
      playTestCue(winnerSound ? "sounds/player_win.raw" : "sounds/player_loose.raw", 1, services.menuVolume());
      setGameState(GameState::Endgame);
      break;
    }
    case GameState::RackOverEnter:
      round_over_animation_timer = 0.0f;
      setGameState(GameState::RackOver);
      break;
    case GameState::RackOver:
      // Takes 3 seconds to pass 1. Both outcomes below leave this state, so winRack is called once
      // for a rack.
      round_over_animation_timer += seconds / 3.0f;
      if (round_over_animation_timer > 1.0f) {
        if (rules.winRack(racksToWin())) {
          setGameState(GameState::EndgameEnter);
        } else {
          nextRack();
        }
      }
      break;
    case GameState::FoulNotice:
      foul_notice_time += seconds / 2.0f;
      if (foul_notice_time > 1.0f) setGameState(GameState::TurnOver);
      break;
    default: break;
  }
}

// Recomputes the flag from scratch. Balls in play count, and so do balls dropping into a pocket
// until pocketing_time reaches 1; the leftover velocity of others is ignored, as it would keep the
// shot from ending.
void Match::restCheck() {
  balls_rest = true;
  for (const auto& ball : balls) {
    const bool moving = ball->in_game || (ball->pocketing && ball->pocketing_time < 1.0f);
    if (moving && glm::length(ball->physical->velocity) >= kRestSpeed) {
      balls_rest = false;
      return;
    }
  }
}

void Match::physicsStep(float seconds) {
  const bool placing = state == GameState::BallInHand;
  // A step of 0.025 is split into ceil(8.33) = 9 substeps. Contacts are merged with OR and the
  // strongest impact kept, so a step makes at most one collision sound.
  const int32_t count = stepCount(seconds, kMaxSubstep);
  const float dt = seconds / static_cast<float>(count);
  int32_t flags = 0;
  float impact = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    if (placing) {
      // The placed cue ball meets only the cushions and, before the break,
      // the head string.
      physics.ballCollisions = 0;
      physics.pocketsActive = 0;
      physics.headStringBarrier = rules.kitchen_only ? 1 : 0;
    }
    float substepImpact = 0.0f;
    // balls_touched is read again for every substep, so a change the callback makes in one substep
    // is seen by the next.
    flags |= simulateSubstepNew(simulateContext, physics, physicalBalls, dt, &substepImpact, !rules.balls_touched,
                                &Match::cueball_first_touch_callback, this);
    impact = std::max(impact, substepImpact);
    if (placing) {
      // Restored after each substep, so the placement settings do not leak into other uses of the
      // shared physics object.
      physics.ballCollisions = 1;
      physics.pocketsActive = 1;
      physics.headStringBarrier = 0;
    }
  }
  if (flags != 0) collisionSound(flags, impact);
}

// An impact of 19 gives 0, 20 gives 1 and 80 gives 2; the result indexes the three-entry sound
// tables in collisionSound.
int32_t collisionStrength(float impact) { return impact < 20.0f ? 0 : (impact < 80.0f ? 1 : 2); }

void Match::collisionSound(int32_t flags, float impact) {
  const int32_t strength = collisionStrength(impact);
  static const char* const kBallFiles[3] = {"sounds/ball_to_ball_easy.raw", "sounds/ball_to_ball_normal.raw",
                                            "sounds/ball_to_ball_hard.raw"};
  static const char* const kCushionCues[3] = {"ball_to_cushion_easy", "ball_to_cushion_normal", "ball_to_cushion_hard"};
  static const char* const kCushionFiles[3] = {"sounds/ball_to_cushion_easy.raw", "sounds/ball_to_cushion_normal.raw",
                                               "sounds/ball_to_cushion_hard.raw"};
  SoundCue cue;
  cue.name = "test_que";
  if (flags & kBallBallContact) cue.files = {kBallFiles[strength]};
  // A cushion contact replaces the ball sound chosen above when both happened in the same step.
  if (flags & kTableContact) {
    cue = services.namedCue(kCushionCues[strength]);
    cue.files.push_back(kCushionFiles[strength]);
  }
  services.playCue(cue, collision_channel);
  // Cycles through the channels 2, 3, 4 and back to 2, so that successive hits can overlap.
  // Channel 1 is left to the pocketing and game sounds.
  collision_channel = (collision_channel - 1) % 3 + 2;
}

// Clearing in_game makes this run once per pocketed ball, although the physics flag stays set. The
// ball counts as pocketing from here on, which restCheck takes into account.
void Match::pocketingCheck() {
  for (auto& ball : balls) {
    if (!ball->in_game || !ball->physical->pocketed) continue;
    ball->in_game = false;
    ball->pocketing = true;
    ball->pocketing_time = 0.0f;
    playTestCue("sounds/ball_pocketing.raw", 1, 1.0f);
    rules.ballPocketed(ball->description->kind);
  }
}

// ---------------------------------------------------------------------------
// Ball in hand.

void Match::ballInHandStep(float seconds) {
  ball_in_hand_keys.grow(seconds);
  if (pointer_mode && isHumansTurn()) {
    placeByPointer();
    return;
  }
  for (int32_t i = 1; i < kBallCount; ++i) physicalBalls[i]->immovable = 1;
  placement_direction = glm::vec2(0.0f, 0.0f);
  const bool left = ball_in_hand_keys.isControllerState(ControllerState::Left);
  const bool right = ball_in_hand_keys.isControllerState(ControllerState::Right);
  const bool up = ball_in_hand_keys.isControllerState(ControllerState::Up);
  const bool down = ball_in_hand_keys.isControllerState(ControllerState::Down);
  // Opposite keys held together cancel each other out.
  if (left != right) placement_direction.x = left ? -1.0f : 1.0f;
  if (up != down) placement_direction.y = up ? 1.0f : -1.0f;
  glm::vec2& velocity = physicalBalls[0]->velocity;
  velocity += seconds * placement_direction * 10.0f;
  // The limit applies to each axis separately. At an acceleration of 10 per second a held key
  // reaches it from rest in one second.
  velocity = glm::clamp(velocity, glm::vec2(-10.0f), glm::vec2(10.0f));
}

// Puts the cue ball under the pointer if that spot is allowed, and otherwise moves it towards the
// pointer as far as the first cushion or, before the break, the head string. Other balls are not
// considered here; okKey checks for them before aiming may start.
void Match::placeByPointer() {
  BallPhysical& cue = *physicalBalls[0];
  const float r = physics.ballRadius;
  const float m = 0.1f * r;
  const bool kitchenOnly = rules.kitchen_only;
  // With the camera looking straight down, every point of the table plane has the same depth, so
  // the ball's current position serves for any target.
  const glm::vec2 target = view.convertScreenSpace2BallSpace(pointer_position, view.ballDepth(cue.position));
  const bool inside = target.x >= physics.left + r + m && target.x <= physics.right - r - m &&
                      target.y >= physics.bottom + r + m && target.y <= physics.top - r - m &&
                      (!kitchenOnly || target.x < physics.headStringX - m);
  if (inside) {
    cue.position = target;
    return;
  }
  // Outside the allowed area: slide up to the first obstacle on the way.
  const glm::vec2 from = cue.position;
  // A negative value means no obstacle has been found yet.
  float nearest = -1.0f;
  glm::vec2 nearestPoint(0.0f, 0.0f);
  auto consider = [&](const IntersectResult& hit) {
    const float d = glm::length(hit.point - from);
    if (nearest < 0.0f || d < nearest) {
      nearest = d;
      nearestPoint = hit.point;
    }
  };
  for (const Cushion& cushion : physics.cushions) {
    IntersectResult hit;
    // The cushion is widened by the ball radius, so the hit point is where the ball's centre
    // stops, not where its edge touches.
    if (swept_segment_intersect({cushion.start, cushion.end, r}, from, target, &hit)) consider(hit);
  }
  if (kitchenOnly) {
    IntersectResult hit;
    if (segment_segment_intersect(from, target, {physics.headStringX, physics.bottom},
                                  {physics.headStringX, physics.top}, &hit)) {
      consider(hit);
    }
  }
  // Stops m short of the obstacle: a hit 0.5 away with m = 0.1 moves the ball by 0.4. The
  // condition also covers the case of no hit, keeps the ball from stepping backwards and keeps a
  // zero vector out of normalize.
  if (nearest > m) cue.position = nearestPoint - m * glm::normalize(nearestPoint - from);
}

// ---------------------------------------------------------------------------
// The rules' verdict and what follows it on the table.

void Match::shotVerdict() {
  if (rules.judgeShot(countsInGame())) {
    foul_notice_time = 0.0f;
    setGameState(GameState::FoulNotice);
  } else {
    setGameState(GameState::TurnOver);
  }
}

// The turn is passed before the rack is checked, and a decided rack ends here with the balls left
// as they are. Otherwise the table is made ready for either aiming or ball in hand.
void Match::turnOver() {
  rules.passTurn();
  if (rules.rackDecided()) {
    setGameState(GameState::RackOverEnter);
    return;
  }
  // Must come before the cue ball is placed, because get_cueball_place_simply has to see the black
  // ball at its new spot.
  if (!balls[kBlackBall]->in_game) respotBlack();
  if (!rules.ballInHandAfterShot()) {
    startAiming();
    return;
  }
  rules.giveBallInHand();
  setGameState(GameState::BallInHandEnter);
  Ball& cue = cueBall();
  // Done whether or not the cue ball was pocketed: after a foul it may still lie on the table, and
  // it is then moved as well.
  cue.in_game = true;
  cue.pocketing = false;
  cue.pocketing_time = 0.0f;
  cue.rendered = true;
  cue.physical->enabled = 1;
  cue.physical->pocketed = 0;
  cue.physical->velocity = glm::vec2(0.0f, 0.0f);
  cue.physical->position = get_cueball_place_simply();
}

// Brings the black ball back into play, at the foot spot if free, else at the nearest free step of
// one ball diameter towards the right cushion, then towards the left one.
void Match::respotBlack() {
  Ball& black = *balls[kBlackBall];
  BallPhysical& p = *black.physical;
  black.in_game = true;
  black.pocketing = false;
  black.pocketing_time = 0.0f;
  black.rendered = true;
  p.enabled = 1;
  p.pocketed = 0;
  p.velocity = glm::vec2(0.0f, 0.0f);

  const float r = physics.ballRadius;
  const float y = (physics.bottom + physics.top) / 2.0f;
  const float margin = 1.01f * r;
  // Tests the cushion margins as well as the other balls, so the loops below can run a little past
  // the usable area.
  auto freeSpot = [&](glm::vec2 spot) {
    return spot.x > physics.left + margin && spot.x < physics.right - margin && spot.y > physics.bottom + margin &&
           spot.y < physics.top - margin && spotIsFree(spot, kBlackBall);
  };
  for (float x = physics.footSpotX; x < physics.right + r; x += 2.0f * r) {
    if (freeSpot({x, y})) {
      p.position = {x, y};
      return;
    }
  }
  for (float x = physics.footSpotX; x > physics.left + r; x -= 2.0f * r) {
    if (freeSpot({x, y})) {
      p.position = {x, y};
      return;
    }
  }
  // The long axis is blocked end to end: any free place on the table will
  // do, searched row by row from the middle line outwards.
  for (float dy = 0.0f; dy < (physics.top - physics.bottom) / 2.0f; dy += r) {
    for (float sign : {1.0f, -1.0f}) {
      for (float x = physics.left + margin + r; x < physics.right - margin; x += r) {
        const glm::vec2 spot(x, y + sign * dy);
        if (freeSpot(spot)) {
          ozm_log_internal(1, "respot: the foot spot line is full, black placed at (%f, %f)\n", spot.x, spot.y);
          p.position = spot;
          return;
        }
      }
    }
  }
  ozm_log_internal(1, "respot: no free spot on the table, black placed on the foot spot\n");
  p.position = {physics.footSpotX, y};
}

// ---------------------------------------------------------------------------
// Keys and pointer.

namespace {

bool isDirectionKey(int32_t key) { return key == kKeyUp || key == kKeyDown || key == kKeyLeft || key == kKeyRight; }
bool isOkKey(int32_t key) { return key == kKeyOk || key == kKeyButtonA; }

}  // namespace

// Passes a key down a fixed order of takers: demo, bots-play mode, leave dialog, then the current
// state. Any key ends pointer mode, and a direction key also blocks the pointer for a while so
// that a small movement of the remote does not take control back.
void Match::onKeyDown(int32_t key) {
  pointer_mode = false;
  autoplay.onInput();
  // While loading and during the demo a key only counts as input, the
  // bots-play keys included.
  if (state == GameState::Loading || autoplay.autoplay_running) return;
  const bool direction = isDirectionKey(key);
  if (direction) {
    services.sleepPointerSensor();
    pointer_block_time = 1.0f;
  }
  if (startOptions.botsPlay && botsPlayKey(key)) return;
  if (menus.leaveDialogTakesKeys()) {
    keyInLeaveDialog(key);
    return;
  }
  if (isOkKey(key)) {
    okKey();
  } else if (key == kKeyBack) {
    backKey();
  } else if (direction) {
    directionKey(key);
  }
}

// Returns true when the key is used up. Lowering timeFactor from 1 gives 0, at which update runs
// no steps until up raises it again.
bool Match::botsPlayKey(int32_t key) {
  // Up speeds the run up even while the leave-game question is shown; down
  // and back leave the question its keys (down moves its highlight, back
  // closes it) and act on the run otherwise.
  if (key == kKeyUp) {
    startOptions.timeFactor += 1.0f;
    return true;
  }
  if (menus.leaveDialogTakesKeys()) return false;
  if (key == kKeyDown) {
    startOptions.timeFactor -= 1.0f;
    return true;
  }
  if (key == kKeyBack) {
    startOptions.paused = !startOptions.paused;
    return true;
  }
  return false;
}

void Match::keyInLeaveDialog(int32_t key) {
  if (isOkKey(key)) {
    menus.leaveDialogOk();
  } else if (key == kKeyBack) {
    menus.leaveDialogBack();
  } else if (isDirectionKey(key)) {
    menus.leaveDialogToggle();
  }
}

void Match::okKey() {
  // In these two states OK acts on the table, so it makes no button sound.
  if (state != GameState::BallInHand && state != GameState::Aiming) services.playButtonPress();
  switch (state) {
    case GameState::MainMenu: {
      const int32_t id = menus.focusedMainMenuId();
      if (id < 0) break;
      menus.main_menu_pressed = id;
      if (id == MenuState::AgainstTv || id == MenuState::TwoPlayers) {
        setGameState(GameState::OptionsEnter);
      } else if (id == MenuState::Leave) {
        menus.showLeaveDialog();
      } else if (id == MenuState::HelpScreen) {
        setGameState(GameState::HelpEnter);
      } else if (id == MenuState::Language) {
        services.switchLanguage();
        // Switching the language stays on this menu, so the entry is released at once.
        menus.main_menu_pressed = -1;
      }
      break;
    }
    case GameState::Help:
      // A negative result, meaning nothing was highlighted, is treated as the first entry.
      if (!menus.help.active) menus.startHelpTransition(std::max(0, screens.pressHighlighted(GameState::Help)));
      break;
    case GameState::Rules:
      if (!menus.rules_closing.active) {
        const int32_t pressed = screens.pressHighlighted(GameState::Rules);
        if (pressed == 0) {
          menus.rules_closing.start();
        } else if (pressed == 1) {
          screens.openRulesPage();
        }
      }
      break;
    case GameState::About:
      if (!menus.about_closing.active && screens.pressHighlighted(GameState::About) >= 0) menus.about_closing.start();
      break;
    case GameState::Options: screens.optionsPressed(); break;
    case GameState::BallInHand:
      // The cue ball is stopped even if its place turns out to be invalid; aiming starts only when
      // no other ball is too close.
      physicalBalls[0]->velocity = glm::vec2(0.0f, 0.0f);
      if (isHumansTurn() && isCueBallPositionValid()) startAiming();
      break;
    case GameState::Aiming:
      if (isHumansTurn() && shot.okStrikes()) {
        hitBallWithCue({0.0f, 0.0f}, cueBall());
        const glm::vec2 position = physicalBalls[0]->position;
        char text[96];
        std::snprintf(text, sizeof text, "fvec2(%f, %f)", position.x, position.y);
        ozm_log_internal(2, "ball_position: %s\n", text);
      }
      break;
    case GameState::Endgame: {
      const int32_t id = menus.focusedEndgameId();
      if (id < 0) break;
      menus.endgame_menu_pressed = id;
      if (id == MenuState::PlayAgain) {
        resetGame();
        services.eventTimed("restart-from-endgame");
      } else if (id == MenuState::BackToMenu) {
        setGameState(GameState::MenuMusic);
      }
      break;
    }
    default: break;
  }
}

void Match::backKey() {
  // In bots-play mode back only toggles the pause (botsPlayKey).
  if (startOptions.botsPlay) return;
  switch (state) {
    case GameState::Help: menus.help.start(); break;
    case GameState::Rules: menus.rules_closing.start(); break;
    case GameState::About: menus.about_closing.start(); break;
    case GameState::Options:
      if (!menus.options_closing.active) menus.options_closing.start(false);
      break;
    case GameState::Endgame:
      setGameState(GameState::MenuMusic);
      services.eventTimed("endgame-to-main");
      break;
    default: menus.showLeaveDialog(); break;
  }
}

// Up and left move a highlight back, down and right move it on. On the table the keys only mark a
// direction or change the power; the motion follows in ballInHandStep and shot.turnStep.
void Match::directionKey(int32_t key) {
  const int32_t delta = (key == kKeyUp || key == kKeyLeft) ? -1 : 1;
  switch (state) {
    case GameState::MainMenu:
      if (key == kKeyLeft || key == kKeyRight) break;
      menus.moveMainMenuFocus(delta);
      services.playButtonSelect();
      break;
    case GameState::Help:
    case GameState::Rules:
    case GameState::About:
      screens.tab(state, delta);
      services.playButtonSelect();
      break;
    case GameState::Options:
      screens.optionsKey(key);
      services.playButtonSelect();
      break;
    case GameState::BallInHand:
      if (!isHumansTurn()) break;
      ball_in_hand_keys.setControllerState(key == kKeyUp     ? ControllerState::Up
                                           : key == kKeyDown ? ControllerState::Down
                                           : key == kKeyLeft ? ControllerState::Left
                                                             : ControllerState::Right);
      break;
    case GameState::Aiming:
      if (!isHumansTurn()) break;
      if (key == kKeyUp || key == kKeyDown) {
        shot.stepPower(key == kKeyUp);
      } else {
        shot.holdTurnKey(key == kKeyLeft ? ControllerState::Left : ControllerState::Right);
      }
      break;
    case GameState::Endgame:
      menus.moveEndgameFocus(delta);
      services.playButtonSelect();
      break;
    default: break;
  }
}

void Match::onPointerMove(float x, float y) {
  autoplay.onInput();
  if (state == GameState::Loading || autoplay.autoplay_running || pointer_block_time > 0.0f) return;
  pointer_position = glm::vec2(x, y);
  // Has to be tested before pointer_mode is set below: the anchor is taken where the pointer first
  // takes over from the keys.
  if (!pointer_mode) pointer_anchor = pointer_position;
  // While the aim is locked the current angle is passed back in, so pointer movement does not turn
  // the cue.
  if (isHumansTurn()) shot.pointerAim(shot.pointerAimLocked() ? shot.cue_angle : pointerAngle(x, y));
  pointer_mode = true;
}

// Angle from the cue ball to the pointer, in radians from the positive x axis. Both points are
// compared in world units, which is why the ball position is scaled; a pointer straight above the
// ball on screen gives pi/2.
float Match::pointerAngle(float x, float y) const {
  const glm::vec2 ball = physicalBalls[0]->position;
  const float depth = view.ballDepth(ball);
  const glm::vec3 world = view.convertClipSpaceToWorldSpace(
      glm::vec3(2.0f * x / view.displayWidth - 1.0f, 1.0f - 2.0f * y / view.displayHeight, depth));
  return std::atan2(world.y - TableView::kWorldPerBall * ball.y, world.x - TableView::kWorldPerBall * ball.x);
}

}  // namespace pool
