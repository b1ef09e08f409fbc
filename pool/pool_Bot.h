// The computer opponent: chooses a shot (straight pot, object-ball bank or
// cue-ball kick, against every legal target and pocket) and a cue-ball spot
// for ball in hand, and plays its turn like a person at the remote by
// "holding" the turning keys and stepping the power.
//
// Threads: main thread only, inside the frame update (the frame's mutex
// serialises it with the key handlers).
#pragma once

#include <cstdint>

#include <glm/vec2.hpp>

#include "pool_Match.h"

namespace pool {

// The chosen shot. When no candidate exists every field but cueBall is 0.
struct BotShot {
  // Where the cue ball is to be struck towards.
  glm::vec2 aim{0.0f, 0.0f};
  // Length measure of the shot; the driver turns it into a power.
  float pathLength = 0.0f;
  glm::vec2 target{0.0f, 0.0f};
  glm::vec2 cueBall{0.0f, 0.0f};
  glm::vec2 pocket{0.0f, 0.0f};
};

class Bot {
 public:
  // Turn stages of step().
  enum Stage : int32_t {
    Wait = 0,
    Restart = 1,
    Choose = 2,
    Turn = 3,
    Power = 4,
    Strike = 5,
    AfterShot = 6,
  };

  // The match is the one the bot plays in and outlives it.
  explicit Bot(Match& match) : match(match) {}
  Bot(const Bot&) = delete;
  Bot& operator=(const Bot&) = delete;

  BotShot getBestTarget() const;
  glm::vec2 getBestCueballPosition() const;
  // After the break the cue ball goes to getBestCueballPosition; then the
  // match enters aiming and the bot's next step chooses the shot.
  void place_cueball();

  // The turn driver, once per simulation step while the computer plays,
  // before the state's work.
  void step(float seconds);
  // New match, new rack, end of the demo: stage and turn timers to 0.
  void reset();

  int32_t state = Wait;
  float aim_time_left = 0.0f;
  float power_time_left = 0.0f;
  float power_direction = 0.0f;
  float power_step_time = 0.0f;
  // Progress of the restart after a finished bots-play match: 1 after 5 s.
  float restart_timer = 0.0f;
  float distanceWeight = -0.05f;
  float pocketAngleWeight = 10.0f;

  // The shot chosen for the current turn and the power chosen for it.
  BotShot shot;
  float chosenPower = 0.0f;

 private:
  bool drivesWholeMatch() const { return match.startOptions.botsPlay || match.autoplay.autoplay_running; }
  void chooseShot();
  void turnStep(float seconds);
  void powerStep(float seconds);

  Match& match;
};

// The base shot power for a shot's path length, before the random part.
float botBasePower(float pathLength);

}  // namespace pool
