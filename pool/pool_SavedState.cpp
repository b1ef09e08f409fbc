/*
 * Turns a match into the bytes of a state file and back again. Saving goes one way: the match's
 * fields become a tree of YAML nodes, the tree becomes text, and the text is wrapped by the state
 * file layer. Loading takes two steps: the bytes are first checked and parsed into a plain
 * SavedMatch, touching no match, and only a record that passed is then copied into a match that
 * has just been reset. The two directions share nothing but the key names and the spelling of the
 * values, so a key changed in the writer has to change in the reader too.
 */
#include "pool_SavedState.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ozm_Log.h"
#include "ozm_StateFile.h"

namespace pool {

namespace {

// The longest value, -2147483648, takes 11 characters and a terminator, so 16 are enough.
YamlNode integer(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return YamlNode::makeScalar(std::string(text));
}

// The capitalised words are part of the format: readBoolean compares with "True" letter for
// letter, so another spelling here would make every saved true come back as false.
YamlNode boolean(bool value) { return YamlNode::makeScalar(std::string(value ? "True" : "False")); }

// Stored as a map with the keys x and y, which readPoint looks up by name.
YamlNode point(glm::vec2 p) {
  YamlNode node;
  node.set("x", YamlNode::makeScalar(p.x));
  node.set("y", YamlNode::makeScalar(p.y));
  return node;
}

// Takes the array by reference so that its length N is deduced and every element is written, in
// index order; the position in the list is the only record of the index.
template <typename T, size_t N, typename Make>
YamlNode listOf(const T (&values)[N], Make make) {
  // The items are pushed straight into the list, so the node has to be marked as a sequence by
  // hand.
  YamlNode node;
  node.type = YamlNode::Sequence;
  for (const T& v : values) node.list.push_back(make(v));
  return node;
}

// A body that names something this program cannot resume.
class InvalidBody : public std::runtime_error {
 public:
  // The text is what readMatchStateFile logs before it answers Invalid.
  explicit InvalidBody(const std::string& what) : std::runtime_error(what) {}
};

// Lenient parsing: text that does not start with a number gives 0 and anything after the digits is
// ignored, so "7x" reads as 7. Values that later serve as an index or a state therefore go through
// readRange instead.
int32_t readInteger(const YamlNode& node) { return static_cast<int32_t>(std::strtol(node.value.c_str(), nullptr, 10)); }

// Only the exact text the writer uses is true; "true" reads false.
bool readBoolean(const YamlNode& node) { return node.value == "True"; }

// Goes through double so that the size can be tested before narrowing: "1e39" is a finite double
// but lies above FLT_MAX (about 3.4e38) and is refused, as are "nan" and "inf", which strtod
// accepts.
float readFloat(const YamlNode& node) {
  const double value = std::strtod(node.value.c_str(), nullptr);
  // The writer never writes these; a ball at NaN would never come to rest,
  // and a number beyond a float cannot even be converted to one.
  if (!std::isfinite(value) || std::fabs(value) > double(FLT_MAX)) throw InvalidBody("a number is not finite");
  return static_cast<float>(value);
}

glm::vec2 readPoint(const YamlNode& node) { return {readFloat(node["x"]), readFloat(node["y"])}; }

// Fills the array from the front and returns how many items were read, so that applySavedMatch
// copies only those. A list that is too short is no error, and items past N are dropped without
// being read: three items for an array of two give 2.
template <typename T, size_t N, typename Read>
size_t readList(const YamlNode& node, std::array<T, N>& out, Read read) {
  size_t n = 0;
  for (const YamlNode& item : node.list) {
    if (n == N) break;
    out[n++] = read(item);
  }
  return n;
}

// Both ends are allowed values. Unreadable text arrives here as 0, so it is refused only where 0
// lies outside the range.
int32_t readRange(const YamlNode& node, int32_t low, int32_t high, const char* what) {
  const int32_t value = readInteger(node);
  if (value < low || value > high) throw InvalidBody(what);
  return value;
}

// Fills the record key by key and reports trouble only by throwing: InvalidBody for an unusable
// value, std::out_of_range for a missing key. By then the record may be half filled, so the caller
// has to discard it.
void readBody(const YamlNode& body, SavedMatch& m) {
  // A state outside the machine's states (0 is loading, which only start-up
  // enters) would leave the update with nothing to do.
  m.state = readRange(body["state"], GameState::MenuMusic, GameState::FoulNotice, "state out of range");
  // No range check here: applySavedMatch looks the value up in the list of game types and answers
  // -1 when it is not there.
  m.game_type = readInteger(body["game_type"]);
  const YamlNode& options = body["options"];
  m.rack_number = readInteger(options["rack_number"]);
  m.hints_enabled = readBoolean(options["hints_enabled"]);
  // The player who breaks becomes the player on turn: an index of two.
  m.first_to_break = readRange(options["first_to_break"], 0, 1, "first_to_break out of range");
  m.balls_touched = readBoolean(body["balls_touched"]);
  m.ball_kinds_touched_first_count =
      readList(body["ball_kinds_touched_first"], m.ball_kinds_touched_first, readBoolean);
  m.ball_kinds_before_shot_count = readList(body["ball_kinds_before_shot"], m.ball_kinds_before_shot, readInteger);
  m.cueball_pocketed = readBoolean(body["cueball_pocketed"]);
  m.blackball_pocketed = readBoolean(body["blackball_pocketed"]);
  m.kind_pocketed_count = readList(body["kind_pocketed"], m.kind_pocketed, readBoolean);
  m.cue_animating = readBoolean(body["cue_animating"]);
  m.cue_offset = readFloat(body["cue_offset"]);
  m.cue_animation_time = readFloat(body["cue_animation_time"]);
  m.cue_animation_ball_position = readPoint(body["cue_animation_ball_position"]);
  m.cue_mouse_control_done = readBoolean(body["cue_mouse_control_done"]);
  m.cue_mouse_control_used = readBoolean(body["cue_mouse_control_used"]);
  m.cue_angle = readFloat(body["cue_angle"]);
  m.cue_angle_change_speed = readFloat(body["cue_angle_change_speed"]);
  m.round_over_animation_timer = readFloat(body["round_over_animation_timer"]);

  // This section and balls_state are optional, because saveMatchState leaves both out for states
  // outside a round. The flag tells applySavedMatch whether the fields below hold anything. Once
  // the section is present, its keys are required.
  m.hasGameProgress = body.has_key("game_progress");
  if (m.hasGameProgress) {
    const YamlNode& progress = body["game_progress"];
    // Indexes the players' arrays.
    m.whos_turn = readRange(progress["whos_turn"], 0, 1, "whos_turn out of range");
    m.rounds_score_count = readList(progress["rounds_score"], m.rounds_score, readInteger);
    const YamlNode& round = progress["round_progress"];
    // Indexes the per-kind arrays.
    m.ball_kind_count = readList(round["ball_kind"], m.ball_kind, [](const YamlNode& n) {
      return readRange(n, kCueBall, kStripe, "ball_kind out of range");
    });
    m.ball_kind_determined_between_players = readBoolean(round["ball_kind_determined_between_players"]);
    m.break_done = readBoolean(round["break_done"]);
    m.solid_balls_ingame = readBoolean(round["solid_balls_ingame"]);
    m.striped_balls_ingame = readBoolean(round["striped_balls_ingame"]);
  }

  m.hasBallsState = body.has_key("balls_state");
  if (m.hasBallsState) {
    const YamlNode& balls = body["balls_state"];
    m.balls_rest = readBoolean(balls["balls_rest"]);
    // Entries past kBallCount are ignored. This list and balls_physical are read independently and
    // may end up with different lengths, which is why applySavedMatch bounds each loop on its own.
    for (const YamlNode& item : balls["balls"].list) {
      if (m.balls.size() == kBallCount) break;
      SavedMatch::BallEntry entry;
      entry.in_game = readBoolean(item["in_game"]);
      entry.pocketing = readBoolean(item["pocketing"]);
      entry.pocketing_time = readFloat(item["pocketing_time"]);
      m.balls.push_back(entry);
    }
    for (const YamlNode& item : balls["balls_physical"].list) {
      if (m.balls_physical.size() == kBallCount) break;
      SavedMatch::PhysicalEntry entry;
      entry.enabled = readBoolean(item["enabled"]);
      entry.pocketed = readBoolean(item["pocketed"]);
      entry.immovable = readBoolean(item["immovable"]);
      entry.position = readPoint(item["position"]);
      entry.velocity = readPoint(item["velocity"]);
      m.balls_physical.push_back(entry);
    }
  }
}

}  // namespace

// A state that has a matching entering state is saved as that one, so a resumed match enters the
// screen again instead of landing in the middle of it. Loading has to be replaced in any case,
// because readBody refuses it. All other states are saved as they are.
GameState::Value savedStateFor(GameState::Value state) {
  switch (state) {
    case GameState::Loading:
    case GameState::MainMenu: return GameState::MenuEnter;
    case GameState::Help: return GameState::HelpEnter;
    case GameState::Rules: return GameState::RulesEnter;
    case GameState::About: return GameState::AboutEnter;
    case GameState::Options: return GameState::OptionsSetup;
    case GameState::BallInHand: return GameState::BallInHandEnter;
    case GameState::Endgame: return GameState::EndgameEnter;
    default: return state;
  }
}

// Builds the whole body as a tree and leaves the match unchanged. gameType is the game type's own
// value, not its position in a list, since applySavedMatch searches for it by value.
YamlNode saveMatchState(const Match& match, int32_t gameType) {
  // The replaced state is used from here on, both for the stored number and for the test that
  // decides whether the balls and the progress are written.
  const int32_t state = savedStateFor(match.state);
  YamlNode body;
  body.set("__version", integer(2));
  body.set("state", integer(state));
  body.set("game_type", integer(gameType));
  YamlNode options;
  options.set("rack_number", integer(match.options.rack_number));
  options.set("hints_enabled", boolean(match.options.hints_enabled));
  options.set("first_to_break", integer(match.options.first_to_break));
  body.set("options", options);
  body.set("balls_touched", boolean(match.rules.balls_touched));
  body.set("ball_kinds_touched_first", listOf(match.rules.ball_kinds_touched_first, boolean));
  body.set("ball_kinds_before_shot", listOf(match.rules.ball_kinds_before_shot, integer));
  body.set("cueball_pocketed", boolean(match.rules.cueball_pocketed));
  body.set("blackball_pocketed", boolean(match.rules.blackball_pocketed));
  body.set("kind_pocketed", listOf(match.rules.kind_pocketed, boolean));
  body.set("cue_animating", boolean(match.shot.cue_animating));
  body.set("cue_offset", YamlNode::makeScalar(match.shot.cue_offset));
  body.set("cue_animation_time", YamlNode::makeScalar(match.shot.cue_animation_time));
  body.set("cue_animation_ball_position", point(match.shot.cue_animation_ball_position));
  body.set("cue_mouse_control_done", boolean(match.shot.cue_mouse_control_done));
  body.set("cue_mouse_control_used", boolean(match.shot.cue_mouse_control_used));
  body.set("cue_angle", YamlNode::makeScalar(match.shot.cue_angle));
  body.set("cue_angle_change_speed", YamlNode::makeScalar(match.shot.cue_angle_change_speed));
  body.set("round_over_animation_timer", YamlNode::makeScalar(match.round_over_animation_timer));
  // Both ends of the range still store the balls and the progress; a state outside it ends the
  // body here, and the reader notices by the absent keys. The test depends on the order of the
  // GameState values, so a state added to the enumeration must be placed with this range in mind.
  if (state < GameState::OptionsEnter || state > GameState::FoulNotice) return body;

  YamlNode ballsState;
  ballsState.set("balls_rest", boolean(match.balls_rest));
  YamlNode balls;
  balls.type = YamlNode::Sequence;
  YamlNode physicals;
  physicals.type = YamlNode::Sequence;
  // One pass fills both lists, so entry i of each describes the same ball. No ball number is
  // stored: the order of match.balls is the identity, and loading relies on the same order. Each
  // ball must have its physical part, which is dereferenced without a test.
  for (const auto& ball : match.balls) {
    YamlNode b;
    b.set("in_game", boolean(ball->in_game));
    b.set("pocketing", boolean(ball->pocketing));
    b.set("pocketing_time", YamlNode::makeScalar(ball->pocketing_time));
    balls.list.push_back(b);
    const BallPhysical& p = *ball->physical;
    YamlNode q;
    // The physical flags are numbers in the match but booleans in the file; any nonzero value is
    // saved as true and comes back as 1.
    q.set("enabled", boolean(p.enabled != 0));
    q.set("pocketed", boolean(p.pocketed != 0));
    q.set("immovable", boolean(p.immovable != 0));
    q.set("position", point(p.position));
    q.set("velocity", point(p.velocity));
    physicals.list.push_back(q);
  }
  ballsState.set("balls", balls);
  ballsState.set("balls_physical", physicals);
  body.set("balls_state", ballsState);

  YamlNode progress;
  progress.set("whos_turn", integer(match.rules.whos_turn));
  progress.set("rounds_score", listOf(match.rules.rounds_score, integer));
  YamlNode round;
  round.set("ball_kind", listOf(match.rules.ball_kind, integer));
  round.set("ball_kind_determined_between_players", boolean(match.rules.ball_kind_determined_between_players));
  round.set("break_done", boolean(match.rules.break_done));
  round.set("solid_balls_ingame", boolean(match.rules.solid_balls_ingame));
  round.set("striped_balls_ingame", boolean(match.rules.striped_balls_ingame));
  progress.set("round_progress", round);
  body.set("game_progress", progress);
  return body;
}

// An empty result means that the YAML text could not be produced, so the caller should check for
// it before replacing an existing file.
std::vector<uint8_t> buildMatchStateFile(const Match& match, int32_t gameType) {
  std::vector<uint8_t> text;
  if (!saveYamlDocument(text, saveMatchState(match, gameType))) return {};
  return ozm_buildStateFile(text.data(), text.size());
}

// Writes to `out` only when the answer is Ok; on every other result the caller's record keeps its
// contents. The framing and its checksum are checked first, so the YAML parser sees only a body
// that passed them.
SavedMatchRead readMatchStateFile(const uint8_t* bytes, size_t size, SavedMatch* out) {
  ozm_StateFileView view;
  switch (ozm_readStateFile(bytes, size, &view)) {
    case OZM_STATE_FILE_OK: break;
    case OZM_STATE_FILE_CHECKSUM_MISMATCH:
      ozm_log_internal(2, "checksum %d not equal to expected %d\n", static_cast<int>(view.computedChecksum),
                       static_cast<int>(view.storedChecksum));
      return SavedMatchRead::ChecksumMismatch;
    // Every status other than a good file or a wrong checksum counts as not being a state file at
    // all, and is not logged here.
    default: return SavedMatchRead::NotAState;
  }
  const YamlNode body = loadYamlText(view.body, view.bodySize, "state");
  // Read into a local record, because readBody can throw halfway and a partly filled record must
  // not reach the caller.
  SavedMatch saved;
  try {
    readBody(body, saved);
  } catch (const std::out_of_range&) {
    ozm_log_internal(2, "state: a key is missing: starting fresh\n");
    return SavedMatchRead::Invalid;
  } catch (const InvalidBody& e) {
    ozm_log_internal(2, "state: %s: starting fresh\n", e.what());
    return SavedMatchRead::Invalid;
  }
  *out = saved;
  return SavedMatchRead::Ok;
}

// Returns the position of the saved game type in `gameTypes`, or -1 when it is not listed; the
// rest of the match is restored either way. With gameTypes {3, 8, 5} and a saved 8 the result is
// 1. The record should come from a successful readMatchStateFile, since its ranges are not checked
// again here.
int32_t applySavedMatch(Match& match, const SavedMatch& saved, const std::vector<int32_t>& gameTypes) {
  // Has to come first: it would otherwise undo the restored values, and whatever the record does
  // not carry, such as an absent section or the tail of a short list, keeps what the reset left.
  match.resetGame();
  match.setGameState(static_cast<GameState::Value>(saved.state));
  int32_t chosen = -1;
  for (size_t i = 0; i < gameTypes.size(); ++i) {
    if (gameTypes[i] == saved.game_type) {
      chosen = static_cast<int32_t>(i);
      // The first match wins if the list holds the value twice.
      break;
    }
  }
  match.options.rack_number = saved.rack_number;
  match.options.hints_enabled = saved.hints_enabled;
  match.options.first_to_break = saved.first_to_break;
  match.rules.balls_touched = saved.balls_touched;
  for (size_t i = 0; i < saved.ball_kinds_touched_first_count; ++i)
    match.rules.ball_kinds_touched_first[i] = saved.ball_kinds_touched_first[i];
  for (size_t i = 0; i < saved.ball_kinds_before_shot_count; ++i)
    match.rules.ball_kinds_before_shot[i] = saved.ball_kinds_before_shot[i];
  match.rules.cueball_pocketed = saved.cueball_pocketed;
  match.rules.blackball_pocketed = saved.blackball_pocketed;
  for (size_t i = 0; i < saved.kind_pocketed_count; ++i) match.rules.kind_pocketed[i] = saved.kind_pocketed[i];
  match.shot.cue_animating = saved.cue_animating;
  match.shot.cue_offset = saved.cue_offset;
  match.shot.cue_animation_time = saved.cue_animation_time;
  match.shot.cue_animation_ball_position = saved.cue_animation_ball_position;
  match.shot.cue_mouse_control_done = saved.cue_mouse_control_done;
  match.shot.cue_mouse_control_used = saved.cue_mouse_control_used;
  match.shot.cue_angle = saved.cue_angle;
  match.shot.cue_angle_change_speed = saved.cue_angle_change_speed;
  match.round_over_animation_timer = saved.round_over_animation_timer;

  // Without this section the turn, the scores and the kinds of ball stay as the reset left them.
  if (saved.hasGameProgress) {
    match.rules.whos_turn = saved.whos_turn;
    for (size_t i = 0; i < saved.rounds_score_count; ++i) match.rules.rounds_score[i] = saved.rounds_score[i];
    for (size_t i = 0; i < saved.ball_kind_count; ++i) match.rules.ball_kind[i] = saved.ball_kind[i];
    match.rules.ball_kind_determined_between_players = saved.ball_kind_determined_between_players;
    match.rules.break_done = saved.break_done;
    match.rules.solid_balls_ingame = saved.solid_balls_ingame;
    match.rules.striped_balls_ingame = saved.striped_balls_ingame;
  }

  if (saved.hasBallsState) {
    match.balls_rest = saved.balls_rest;
    // Bounded by both lengths: a short saved list leaves the remaining balls as they were after
    // the reset.
    for (size_t j = 0; j < saved.balls.size() && j < match.balls.size(); ++j) {
      Ball& ball = *match.balls[j];
      ball.in_game = saved.balls[j].in_game;
      ball.pocketing = saved.balls[j].pocketing;
      ball.pocketing_time = saved.balls[j].pocketing_time;
    }
    for (size_t j = 0; j < saved.balls_physical.size() && j < match.balls.size(); ++j) {
      BallPhysical& p = *match.balls[j]->physical;
      const SavedMatch::PhysicalEntry& e = saved.balls_physical[j];
      p.enabled = e.enabled ? 1 : 0;
      p.pocketed = e.pocketed ? 1 : 0;
      p.immovable = e.immovable ? 1 : 0;
      p.position = e.position;
      p.velocity = e.velocity;
    }
    // The rendered flag is not in the file and is worked out from the restored fields, so this has
    // to follow the loop that sets them. A ball out of the game with pocketing set and a
    // pocketing_time of 0.4 is still drawn while it drops; at 1.0 it is not.
    for (auto& ball : match.balls) ball->rendered = ball->in_game || (ball->pocketing && ball->pocketing_time < 1.0f);
  }
  return chosen;
}

}  // namespace pool
