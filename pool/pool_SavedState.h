// The match in progress as the `state` file: a YAML body inside the
// saved-state container (ozm_StateFile.h). Written when the TV pauses or
// closes the program, read back at the next start.
//
// Threads: main thread (save and apply); the file's bytes may be read on
// the load thread, which touches nothing here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "pool_Match.h"
#include "pool_Yaml.h"

namespace pool {

// The state a match in `state` comes back in: transient states fall back
// to the one that enters them (0 and 3 to 2, 5 to 4, 7 to 6, 9 to 8, 14 to
// 13, 16 to 15, 23 to 22).
GameState::Value savedStateFor(GameState::Value state);

// The body's tree. `gameType` is the chosen game type's identifier, -1 for
// none. The balls and the match progress are in it only for the saved
// states 10 to 26.
YamlNode saveMatchState(const Match& match, int32_t gameType);

// The whole file's bytes; empty when the YAML text could not be made (the
// caller then keeps the file it has).
std::vector<uint8_t> buildMatchStateFile(const Match& match, int32_t gameType);

// A body read and checked, before anything of it reaches the match.
struct SavedMatch {
  int32_t state = 0;
  int32_t game_type = -1;
  int32_t rack_number = 3;
  bool hints_enabled = true;
  int32_t first_to_break = 0;
  bool balls_touched = false;
  std::array<bool, 4> ball_kinds_touched_first{};
  std::array<int32_t, 4> ball_kinds_before_shot{};
  bool cueball_pocketed = false;
  bool blackball_pocketed = false;
  std::array<bool, 4> kind_pocketed{};
  bool cue_animating = false;
  float cue_offset = 0.0f;
  float cue_animation_time = 0.0f;
  glm::vec2 cue_animation_ball_position{0.0f, 0.0f};
  bool cue_mouse_control_done = false;
  bool cue_mouse_control_used = false;
  float cue_angle = 0.0f;
  float cue_angle_change_speed = 0.0f;
  float round_over_animation_timer = 0.0f;
  // A list of the file fills only as many entries as it has items, and
  // never more than the match's arrays hold; the counts say how many.
  size_t ball_kinds_touched_first_count = 0;
  size_t ball_kinds_before_shot_count = 0;
  size_t kind_pocketed_count = 0;

  bool hasGameProgress = false;
  int32_t whos_turn = 0;
  std::array<int32_t, 2> rounds_score{};
  size_t rounds_score_count = 0;
  std::array<int32_t, 2> ball_kind{};
  size_t ball_kind_count = 0;
  bool ball_kind_determined_between_players = false;
  bool break_done = false;
  bool solid_balls_ingame = true;
  bool striped_balls_ingame = true;

  bool hasBallsState = false;
  bool balls_rest = true;
  struct BallEntry {
    bool in_game = false;
    bool pocketing = false;
    float pocketing_time = 0.0f;
  };
  struct PhysicalEntry {
    bool enabled = false;
    bool pocketed = false;
    bool immovable = false;
    glm::vec2 position{0.0f, 0.0f};
    glm::vec2 velocity{0.0f, 0.0f};
  };
  std::vector<BallEntry> balls;
  std::vector<PhysicalEntry> balls_physical;
};

enum class SavedMatchRead : int32_t {
  Ok = 0,
  // Missing, short, damaged or of another version: ignored.
  NotAState = 1,
  // The checksum differs: logged at level 2 with both values.
  ChecksumMismatch = 2,
  // An intact container whose body is not a match this program can resume
  // (a key missing, a turn, kind or state out of range, a number that is
  // not finite): ignored with one log line, so that the match starts fresh
  // instead of indexing past the match's arrays.
  Invalid = 3,
};

// Checks the container and reads its body into `out`.
SavedMatchRead readMatchStateFile(const uint8_t* bytes, size_t size, SavedMatch* out);

// Makes the saved match the match: a new game (resetGame), then the saved
// state (logged as every state change), options, shot flags, cue and, when
// saved, the progress and the balls. `gameTypes` is the frame's list of
// game types; the answer is the saved type's position in it, or -1.
int32_t applySavedMatch(Match& match, const SavedMatch& saved, const std::vector<int32_t>& gameTypes);

}  // namespace pool
