// The saved match: what a save writes, what a read accepts, and what a
// resumed match looks like; and saves killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ozm_AtomicFile.h"
#include "ozm_StateFile.h"
#include "pool_FakeMatchHost.h"
#include "pool_SavedState.h"

namespace pool {
namespace {

// Writes a match to state file bytes, reads them back into a second match and compares the two,
// then gives the reader files that were changed, edited or left by a killed save. The path runs
// from buildMatchStateFile on `match` through readMatchStateFile to applySavedMatch on `resumed`,
// and resume() joins the last two steps. Edited text goes through bodyOf, edited and fileWithBody,
// which seals it with a fresh checksum so that the reader gets as far as the body. `resumed` is
// not reset here, so it stays in Loading until a save is applied to it; the rejection tests rely
// on that.
class SavedState : public ::testing::Test {
 protected:
  // The bot is built on the finished match, and the services get their pointer to it before
  // resetGame runs, so a call the reset makes through the services finds the bot in place.
  SavedState() : match(services, screens), bot(match), resumed(services, screens) {
    services.bot = &bot;
    match.resetGame();
  }

  // A match in the middle of a rack: kinds assigned, two balls down, the
  // cue turned.
  void midRack() {
    // The state goes first and the fields after it, so nothing done on entering Aiming can
    // overwrite the values set here.
    match.setGameState(GameState::Aiming);
    match.rules.whos_turn = 1;
    match.rules.rounds_score[0] = 1;
    match.rules.ball_kind_determined_between_players = true;
    match.rules.ball_kind[0] = kStripe;
    match.rules.ball_kind[1] = kSolid;
    match.rules.break_done = true;
    match.rules.kind_pocketed[kSolid] = true;
    match.shot.cue_angle = 1.25f;
    // A ball that is down is marked in three fields, one on the ball and two on its physical part.
    // They are set by hand here and compared one by one after the resume.
    match.balls[3]->in_game = false;
    match.balls[3]->physical->enabled = 0;
    match.balls[3]->physical->pocketed = 1;
    match.physical(0).position = glm::vec2(-7.123456f, 3.5f);
    match.physical(5).position = glm::vec2(20.000001f, -11.25f);
  }

  // Returns a copy of the body, so the file may be a temporary. The check is an EXPECT because
  // gtest's ASSERT macros only work in functions that return void.
  std::string bodyOf(const std::vector<uint8_t>& file) {
    ozm_StateFileView view;
    EXPECT_EQ(ozm_readStateFile(file.data(), file.size(), &view), OZM_STATE_FILE_OK);
    return std::string(reinterpret_cast<const char*>(view.body), view.bodySize);
  }

  // Seals the text under a checksum that matches it, so a rejection comes from the version or the
  // content and not from the edit having broken the checksum.
  std::vector<uint8_t> fileWithBody(const std::string& body, uint32_t version = kOzmStateFileVersion) {
    return ozm_buildStateFile(body.data(), body.size(), version);
  }

  // Reads and applies the file to `resumed`; the read's verdict.
  SavedMatchRead resume(const std::vector<uint8_t>& file) {
    SavedMatch saved;
    SavedMatchRead read = readMatchStateFile(file.data(), file.size(), &saved);
    // Only an Ok read is applied. With any other verdict `resumed` keeps the state it had, and the
    // list of game types is empty because these callers do not look at the type.
    if (read == SavedMatchRead::Ok) applySavedMatch(resumed, saved, {});
    return read;
  }

  // Members are built in this order: the services and screens come before the matches that take
  // them, and `bot` comes after the match it plays.
  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
  Bot bot;
  Match resumed;
};

TEST_F(SavedState, AimingMatchComesBackWithItsBallsProgressAndCue) {
  midRack();
  const std::vector<uint8_t> file = buildMatchStateFile(match, -1);
  const std::string body = bodyOf(file);
  // rfind with position 0 can match only at the very start, so this asks whether the body begins
  // with the YAML document marker.
  EXPECT_EQ(body.rfind("---", 0), 0u);
  // The newline in front ties the match to the start of a line, so an indented key or one that
  // merely ends in "state" cannot satisfy it. 17 is Aiming.
  EXPECT_NE(body.find("\nstate: 17\n"), std::string::npos) << body;
  EXPECT_NE(body.find("__version: 2"), std::string::npos);
  EXPECT_NE(body.find("balls_state:"), std::string::npos);
  EXPECT_NE(body.find("game_progress:"), std::string::npos);

  testing::internal::CaptureStdout();
  ASSERT_EQ(resume(file), SavedMatchRead::Ok);
  const std::string out = testing::internal::GetCapturedStdout();
  // The reset first (15), then the saved state.
  EXPECT_LT(out.find("setGameState: 15,"), out.find("setGameState: 17,")) << out;
  EXPECT_EQ(resumed.state, GameState::Aiming);
  for (int32_t i = 0; i < kBallCount; ++i) {
    // Floats near 20 lie about 1.9e-6 apart, so for ball 5, at 20.000001, this tolerance accepts
    // only the very same float. The text in the file must therefore keep enough digits.
    EXPECT_NEAR(resumed.physical(i).position.x, match.physical(i).position.x, 1e-6f) << i;
    EXPECT_NEAR(resumed.physical(i).position.y, match.physical(i).position.y, 1e-6f) << i;
    EXPECT_EQ(resumed.physical(i).enabled, match.physical(i).enabled) << i;
    EXPECT_EQ(resumed.physical(i).pocketed, match.physical(i).pocketed) << i;
    EXPECT_EQ(resumed.balls[i]->in_game, match.balls[i]->in_game) << i;
  }
  // midRack does not touch `rendered`, so the value has to follow from the ball's being out of the
  // game when the save is applied.
  EXPECT_FALSE(resumed.balls[3]->rendered);
  EXPECT_TRUE(resumed.balls[4]->rendered);
  EXPECT_EQ(resumed.rules.whos_turn, 1);
  EXPECT_EQ(resumed.rules.rounds_score[0], 1);
  EXPECT_TRUE(resumed.rules.ball_kind_determined_between_players);
  EXPECT_EQ(resumed.rules.ball_kind[0], kStripe);
  EXPECT_EQ(resumed.rules.ball_kind[1], kSolid);
  EXPECT_TRUE(resumed.rules.break_done);
  EXPECT_TRUE(resumed.rules.kind_pocketed[kSolid]);
  EXPECT_FLOAT_EQ(resumed.shot.cue_angle, 1.25f);
}

// One row of the mapping: the state at the time of the save, the state expected after the resume,
// and whether the body holds the balls and progress sections.
struct StateCase {
  GameState::Value saved;
  GameState::Value restored;
  bool withBalls;
};

class SavedStateMapping : public SavedState, public ::testing::WithParamInterface<StateCase> {};

TEST_P(SavedStateMapping, TransientStatesComeBackAsTheStateThatEntersThem) {
  // The field is written directly, so the match sits in the state without running what
  // setGameState does on entry.
  match.state = GetParam().saved;
  const std::string body = bodyOf(buildMatchStateFile(match, -1));
  // Presence is compared with the flag, so a section that is missing fails the case and so does
  // one that should not be there.
  EXPECT_EQ(body.find("balls_state:") != std::string::npos, GetParam().withBalls) << body;
  EXPECT_EQ(body.find("game_progress:") != std::string::npos, GetParam().withBalls);
  // Balls moved after the save: a menu state leaves them where the reset
  // puts them.
  testing::internal::CaptureStdout();
  ASSERT_EQ(resume(buildMatchStateFile(match, -1)), SavedMatchRead::Ok);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(resumed.state, GetParam().restored);
}

// Menu, help, rules and about states are saved without balls; the option and play states carry
// them. A state such as Help returns as HelpEnter so that its entry runs again, while Aiming and
// FoulNotice return as themselves.
INSTANTIATE_TEST_SUITE_P(Table, SavedStateMapping,
                         ::testing::Values(StateCase{GameState::Loading, GameState::MenuEnter, false},
                                           StateCase{GameState::MenuMusic, GameState::MenuMusic, false},
                                           StateCase{GameState::MainMenu, GameState::MenuEnter, false},
                                           StateCase{GameState::Help, GameState::HelpEnter, false},
                                           StateCase{GameState::Rules, GameState::RulesEnter, false},
                                           StateCase{GameState::About, GameState::AboutEnter, false},
                                           StateCase{GameState::OptionsEnter, GameState::OptionsEnter, true},
                                           StateCase{GameState::Options, GameState::OptionsSetup, true},
                                           StateCase{GameState::BallInHand, GameState::BallInHandEnter, true},
                                           StateCase{GameState::Aiming, GameState::Aiming, true},
                                           StateCase{GameState::Endgame, GameState::EndgameEnter, true},
                                           StateCase{GameState::FoulNotice, GameState::FoulNotice, true}));

// Ball 0 is moved before the save, but a Help save has no balls section, so the position (9, 9)
// must not reach the resumed match.
TEST_F(SavedState, MenuStateLeavesTheBallsAsTheResetPutsThem) {
  match.state = GameState::Help;
  match.physical(0).position = glm::vec2(9.0f, 9.0f);
  testing::internal::CaptureStdout();
  ASSERT_EQ(resume(buildMatchStateFile(match, -1)), SavedMatchRead::Ok);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(resumed.physical(0).position, glm::vec2(9.0f, 9.0f));
  EXPECT_TRUE(resumed.balls[0]->in_game);
}

TEST_F(SavedState, ChangedBodyByteIsLoggedWithBothChecksumsAndIgnored) {
  midRack();
  std::vector<uint8_t> file = buildMatchStateFile(match, -1);
  // XOR with 0x20 flips one bit, so the byte is sure to differ whatever it held.
  file[file.size() - 10] ^= 0x20;
  // The stored checksum is the first four bytes, lowest byte first: 01 02 00 00 would give 513.
  const uint32_t stored =
      uint32_t(file[0]) | uint32_t(file[1]) << 8 | uint32_t(file[2]) << 16 | uint32_t(file[3]) << 24;
  // The checksum covers everything after its own four bytes.
  const uint32_t computed = ozm_stateFileChecksum(file.data() + 4, file.size() - 4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(resume(file), SavedMatchRead::ChecksumMismatch);
  const std::string out = testing::internal::GetCapturedStdout();
  // The line gives the computed value first and the stored one second, both as signed 32-bit
  // numbers, so 0xFFFFFFFF would appear as -1.
  EXPECT_EQ(out, "checksum " + std::to_string(int32_t(computed)) + " not equal to expected " +
                     std::to_string(int32_t(stored)) + "\n");
  EXPECT_EQ(resumed.state, GameState::Loading);
}

TEST_F(SavedState, OtherVersionAndShortFilesAreIgnoredSilently) {
  const std::string body = bodyOf(buildMatchStateFile(match, -1));
  // A sound body under version 1, an empty file, and one too short to hold even the four checksum
  // bytes. Unlike a checksum mismatch, these print nothing on either stream.
  for (const std::vector<uint8_t>& file :
       {fileWithBody(body, 1), std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(resume(file), SavedMatchRead::NotAState);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// Edits a written body's text; the result is sealed again, so only the
// edit is under test.
std::string edited(std::string body, const std::string& from, const std::string& to) {
  const size_t at = body.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // Only the first occurrence is replaced. The guard is needed because replace throws out_of_range
  // when given npos.
  if (at != std::string::npos) body.replace(at, from.size(), to);
  return body;
}

TEST_F(SavedState, OnlyTrueWithACapitalReadsTrue) {
  midRack();
  const std::string body = bodyOf(buildMatchStateFile(match, -1));
  ASSERT_NE(body.find("ball_kind_determined_between_players: True"), std::string::npos);
  testing::internal::CaptureStdout();
  // The unchanged body is read first, which shows that resealing by itself does no harm and leaves
  // the flag true for the second read to clear.
  ASSERT_EQ(resume(fileWithBody(body)), SavedMatchRead::Ok);
  EXPECT_TRUE(resumed.rules.ball_kind_determined_between_players);
  EXPECT_TRUE(resumed.rules.kind_pocketed[kSolid]);
  // A lower-case "true" does not make the file invalid; it reads as false.
  ASSERT_EQ(resume(fileWithBody(edited(body, "ball_kind_determined_between_players: True",
                                       "ball_kind_determined_between_players: true"))),
            SavedMatchRead::Ok);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(resumed.rules.ball_kind_determined_between_players);
}

// `name` becomes part of the gtest name, so it may hold only letters, digits and underscores.
// `from` must occur in the body that midRack produces, or edited() reports a failure.
struct BadBody {
  const char* name;
  const char* from;
  const char* to;
};

class SavedStateBadBody : public SavedState, public ::testing::WithParamInterface<BadBody> {};

// Bodies that pass the checksum but would send the match past its arrays
// or into no state at all: the match is left alone and starts fresh.
TEST_P(SavedStateBadBody, IsRejectedBeforeTheMatchIsTouched) {
  midRack();
  const std::string body = edited(bodyOf(buildMatchStateFile(match, -1)), GetParam().from, GetParam().to);
  testing::internal::CaptureStdout();
  EXPECT_EQ(resume(fileWithBody(body)), SavedMatchRead::Invalid);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("starting fresh"), std::string::npos) << out;
  EXPECT_EQ(resumed.state, GameState::Loading);
  // Applying a save logs its setGameState calls, so their absence shows that the match was not
  // reset either.
  EXPECT_EQ(out.find("setGameState"), std::string::npos);
}

// The texts to replace follow from midRack: turn 1, state 17, angle 1.25. State 0 is Loading, a
// real state that is still refused; a match saved while Loading comes back as MenuEnter. The usual
// C number parsers accept "nan" and "inf", so a successful parse alone does not make an angle
// usable.
INSTANTIATE_TEST_SUITE_P(Table, SavedStateBadBody,
                         ::testing::Values(BadBody{"MissingKey", "cue_offset:", "cue_offzet:"},
                                           BadBody{"TurnOfAThirdPlayer", "whos_turn: 1", "whos_turn: 2"},
                                           BadBody{"NegativeTurn", "whos_turn: 1", "whos_turn: -1"},
                                           BadBody{"UnknownState", "\nstate: 17", "\nstate: 99"},
                                           BadBody{"LoadingState", "\nstate: 17", "\nstate: 0"},
                                           BadBody{"BreakerOutOfRange", "first_to_break: 0", "first_to_break: 7"},
                                           BadBody{"KindOutOfRange", "  - 3\n", "  - 9\n"},
                                           BadBody{"NotANumber", "cue_angle: 1.250000", "cue_angle: nan"},
                                           BadBody{"Infinite", "cue_angle: 1.250000", "cue_angle: inf"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SavedState, LongerListsFillOnlyWhatTheMatchHolds) {
  midRack();
  std::string body = bodyOf(buildMatchStateFile(match, -1));
  // The new entries go in front, so the list reads 5, 6, 7, 8 and then the saved scores. The match
  // takes the first two and drops the rest.
  body = edited(body, "rounds_score:\n", "rounds_score:\n  - 5\n  - 6\n  - 7\n  - 8\n");
  // 9 is the length of "  balls:\n", so the text starts at the first ball's entry.
  const std::string ballText = body.substr(body.find("  balls:\n") + 9);
  // Searching from 3 skips the first ball's own "  - in_game" and stops at the second ball, which
  // leaves the text of one whole entry.
  std::string oneBall = ballText.substr(0, ballText.find("  - in_game", 3));
  body = edited(body, "  balls:\n", "  balls:\n" + oneBall + oneBall + oneBall);
  testing::internal::CaptureStdout();
  ASSERT_EQ(resume(fileWithBody(body)), SavedMatchRead::Ok) << body;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(resumed.rules.rounds_score[0], 5);
  EXPECT_EQ(resumed.rules.rounds_score[1], 6);
}

TEST_F(SavedState, GameTypeIsFoundByIdentifierInTheProgramsList) {
  SavedMatch saved;
  const std::vector<uint8_t> file = buildMatchStateFile(match, 42);
  testing::internal::CaptureStdout();
  ASSERT_EQ(readMatchStateFile(file.data(), file.size(), &saved), SavedMatchRead::Ok);
  // The result is an index into the list and not the identifier: 42 is at index 1 of {7, 42}, and
  // a list without it gives -1.
  EXPECT_EQ(applySavedMatch(resumed, saved, {7, 42}), 1);
  EXPECT_EQ(applySavedMatch(resumed, saved, {7}), -1);
  testing::internal::GetCapturedStdout();
}

// Saves killed at random moments: the file is always a whole old or new
// one, never one that fails its checksum.
TEST_F(SavedState, KilledSavesNeverLeaveAFileThatFailsItsChecksum) {
  midRack();
  const test_scratch::Folder dir("pool_saved_state");
  const std::string path = (dir.path() / "state").string();
  // A fixed seed gives the same series of delays on each run, though the moment a kill lands still
  // depends on scheduling.
  std::srand(7);
  int32_t sawFile = 0;
  for (int32_t kill = 0; kill < 200; ++kill) {
    // The child works on its own copy of the match, so its changes to the cue angle do not reach
    // the parent. It never leaves the loop below, so it cannot run the folder's destructor or the
    // tests that follow.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each save differs from the one before, as a match that goes on.
      for (int32_t n = 0;; ++n) {
        match.shot.cue_angle = static_cast<float>(n);
        const std::vector<uint8_t> file = buildMatchStateFile(match, -1);
        ozm_writeFileAtomically(path, file.data(), file.size());
      }
    }
    // The first child is left to finish one save (a named event, not a
    // time), so that every later kill has an old file to keep or replace.
    while (kill == 0 && !std::filesystem::exists(path)) usleep(1000);
    // Waits from 0 to 19999 microseconds, so kills fall at varied points of the build and write
    // loop.
    usleep(static_cast<useconds_t>(std::rand() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child to end makes sure that no writer is left when the file is read, and
    // leaves no zombie behind.
    waitpid(child, &status, 0);
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    ++sawFile;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ozm_StateFileView view;
    ASSERT_EQ(ozm_readStateFile(bytes.data(), bytes.size(), &view), OZM_STATE_FILE_OK) << "after kill " << kill;
  }
  // A round that finds no file is skipped above without failing, so this count is what catches a
  // save that removed the old file before the new one was in place.
  EXPECT_EQ(sawFile, 200);
}

}  // namespace
}  // namespace pool
