// durnsey run as a process for its own checks and its matches: the --test
// self-tests and their verdict, unattended bots-play matches, and the saved
// match across a terminate and the next start.
//
// The saved-match cases send their terminate or pause from the stand-in's
// script when the program logs its 50th playing frame drawn
// ("playing_frame_50_drawn"), never at a moment: they slow the simulation
// down (--time-factor 0.01) or leave a human on turn, so that the match is
// still in the state under test 50 frames into play. The bots-play case
// waits for its named events in the output.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DurnseyRun.h"
#include "FileContents.h"
#include "StandInProcess.h"
#include "ozm_StateFile.h"
#include "pool_FakeMatchHost.h"
#include "pool_SavedState.h"
#include "pool_Yaml.h"

namespace {

using pool_test::Durnsey;
using standin::count;
using standin::ProgramRun;
using test_support::readFile;
namespace fs = std::filesystem;

// Lines "<prefix><number>" of the output, in order.
std::vector<long> numbersAfter(const std::string& out, const std::string& prefix) {
  std::vector<long> numbers;
  for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1))
    numbers.push_back(std::strtol(out.c_str() + at + prefix.size(), nullptr, 10));
  return numbers;
}

std::vector<long> states(const std::string& out) { return numbersAfter(out, "setGameState: "); }

TEST_F(Durnsey, SelfTestsPassAndTheProgramEndsAfterTheFirstPlayingUpdate) {
  ProgramRun r = run({"--test", "--no-async-load"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<long> timings = numbersAfter(r.out, "test_physics.test_perf_worst_case: ");
  EXPECT_EQ(timings.size(), 100u) << r.out;
  const std::vector<long> best = numbersAfter(r.out, "test_physics.test_perf_worst_case, BEST: ");
  ASSERT_EQ(best.size(), 1u);
  long smallest = timings.empty() ? -1 : timings[0];
  for (long t : timings) smallest = std::min(smallest, t);
  EXPECT_EQ(best[0], smallest);
  EXPECT_EQ(r.err.find("test_bot:"), std::string::npos) << r.err;
  expectInOrder(r, {"setGameState: 1, timestamp: ", "test_physics.test_perf_worst_case: ",
                    "test_physics.test_perf_worst_case, BEST: ", "first_regular_update_completed", "onDestroy\n"});
  EXPECT_EQ(count(r.out, "first_regular_update_completed"), 1u);
}

TEST_F(Durnsey, AFailingSelfTestIsLoggedAndFailsTheRun) {
  ProgramRun r = finish(start({"--test", "--no-async-load"}, "", DURNSEY_WRONG_EXPECTATION_PATH));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("test_bot: aim 3 failed: chose ("), std::string::npos) << r.err;
  // The physics part ran in full before the opponent's cases.
  EXPECT_EQ(count(r.out, "test_physics.test_perf_worst_case: "), 100u);
  EXPECT_EQ(count(r.out, "onDestroy\n"), 1u);
}

TEST_F(Durnsey, BotsPlayFinishesAMatchAndStartsTheNextWithoutInput) {
  pid_t child = start({"--bots-play", "--time-factor", "8"}, "", DURNSEY_PATH, 1500);
  const fs::path out = dir / "out.txt";
  // Waits for the named events (the end of a match, then a new one), for
  // as long as the run's own timeout allows.
  auto restarted = [](const std::string& text) {
    size_t ended = text.find("setGameState: 22,");
    return ended != std::string::npos && text.find("setGameState: 15,", ended) != std::string::npos;
  };
  for (int i = 0; i < 30000 && !restarted(readFile(out)); ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGTERM);
  ProgramRun r = finish(child);
  ASSERT_TRUE(restarted(r.out)) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  // The only state between the end of the match and the new one is the end
  // screen: the new match is the computer player's restart (5 s of
  // simulated time on the end screen), not anything else.
  const std::vector<long> seen = states(r.out.substr(r.out.find("setGameState: 22,")));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1], 23);
  EXPECT_EQ(seen[2], 15);
  EXPECT_EQ(r.journal.find("=> key("), std::string::npos);
}

// The `state` file's body, after checking its container.
std::string stateBody(const fs::path& file) {
  const std::string bytes = readFile(file);
  ozm_StateFileView view;
  EXPECT_EQ(ozm_readStateFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &view), OZM_STATE_FILE_OK);
  if (view.body == nullptr) return "";
  EXPECT_EQ(view.version, 2u);
  EXPECT_EQ(view.computedChecksum, view.storedChecksum);
  return std::string(reinterpret_cast<const char*>(view.body), view.bodySize);
}

std::vector<glm::vec2> ballPositions(const std::string& body) {
  pool::YamlNode tree = pool::loadYamlText(body.data(), body.size(), "state");
  std::vector<glm::vec2> positions;
  for (const pool::YamlNode& ball : tree["balls_state"]["balls_physical"].list) {
    positions.emplace_back(std::strtof(ball["position"]["x"].value.c_str(), nullptr),
                           std::strtof(ball["position"]["y"].value.c_str(), nullptr));
  }
  return positions;
}

// The stand-in's script line that sends EVENT once the program has drawn
// its 50th playing frame.
std::string after50Frames(const std::string& event) { return "log=playing_frame_50_drawn+0 " + event + "\n"; }

TEST_F(Durnsey, MatchTerminatedWhileAimingIsSavedAndResumedAtTheNextStart) {
  // The computer breaks; at a hundredth of the speed its aim takes
  // thousands of frames, so 50 frames into play it is still aiming.
  ProgramRun first = run({"--bots-play", "--time-factor", "0.01"}, after50Frames("message 3"));
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(states(first.out).back(), 17) << first.out;
  const std::string body = stateBody(dir / "save" / "state");
  EXPECT_NE(body.find("\nstate: 17\n"), std::string::npos) << body;
  EXPECT_NE(body.find("\nballs_state:\n"), std::string::npos) << body;
  const std::vector<glm::vec2> saved = ballPositions(body);
  ASSERT_EQ(saved.size(), 16u);

  // Resumed with player 0, a human, on turn: nothing moves until the next
  // terminate, which saves again.
  ProgramRun second = run({}, after50Frames("message 3"));
  ASSERT_EQ(second.status, 0) << second.err;
  expectInOrder(second, {"load-finish", "setGameState: 15,", "setGameState: 17,", "playing_frame_50_drawn\n"});
  EXPECT_EQ(second.find("setGameState: 1,"), std::string::npos) << second.out;
  const std::vector<glm::vec2> again = ballPositions(stateBody(dir / "save" / "state"));
  ASSERT_EQ(again.size(), 16u);
  for (size_t i = 0; i < saved.size(); ++i) {
    EXPECT_NEAR(again[i].x, saved[i].x, 1e-6f) << i;
    EXPECT_NEAR(again[i].y, saved[i].y, 1e-6f) << i;
  }
}

// The TV sends the program to the background mid-match and later kills
// it there: the pause saved the match, and the next start resumes it.
TEST_F(Durnsey, MatchPausedThenKilledIsResumedAtTheNextStart) {
  pid_t child = start({"--bots-play", "--time-factor", "0.01"}, after50Frames("pause"));
  const fs::path saved = dir / "save" / "state";
  // The named events: the pause handler's line, and the save it made.
  for (int i = 0; i < 2400; ++i) {
    if (fs::exists(saved) && readFile(dir / "out.txt").find("onPause\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGKILL);
  ProgramRun first = finish(child);
  ASSERT_TRUE(fs::exists(saved)) << first.out;
  EXPECT_EQ(count(first.out, "onDestroy\n"), 0u) << "killed, not ended";
  const std::string body = stateBody(saved);
  EXPECT_NE(body.find("\nstate: 17\n"), std::string::npos) << body;
  const std::vector<glm::vec2> paused = ballPositions(body);
  ASSERT_EQ(paused.size(), 16u);

  ProgramRun second = run({}, after50Frames("message 3"));
  ASSERT_EQ(second.status, 0) << second.err;
  expectInOrder(second, {"load-finish", "setGameState: 15,", "setGameState: 17,", "playing_frame_50_drawn\n"});
  EXPECT_EQ(second.find("setGameState: 1,"), std::string::npos) << second.out;
  const std::vector<glm::vec2> resumed = ballPositions(stateBody(saved));
  ASSERT_EQ(resumed.size(), 16u);
  for (size_t i = 0; i < paused.size(); ++i) {
    EXPECT_NEAR(resumed[i].x, paused[i].x, 1e-6f) << i;
    EXPECT_NEAR(resumed[i].y, paused[i].y, 1e-6f) << i;
  }
}

// A file as a save of this match state would write it.
std::vector<uint8_t> savedMatchFile(pool::GameState::Value state, uint32_t version = 2) {
  pool::FakeMatchServices services;
  pool::FakeMatchScreens screens;
  pool::Match match(services, screens);
  match.resetGame();
  match.state = state;
  std::vector<uint8_t> file = pool::buildMatchStateFile(match, -1);
  if (version != 2) {
    ozm_StateFileView view;
    ozm_readStateFile(file.data(), file.size(), &view);
    file = ozm_buildStateFile(view.body, view.bodySize, version);
  }
  return file;
}

TEST_F(Durnsey, SavedStateFiveComesBackAsFour) {
  const std::vector<uint8_t> file = savedMatchFile(pool::GameState::Help);
  std::ofstream(dir / "save" / "state", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ProgramRun r = run({"--test"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectInOrder(r, {"load-finish", "setGameState: 15,", "setGameState: 4,", "first_regular_update"});
}

TEST_F(Durnsey, ChangedBodyByteIsLoggedWithBothChecksumsAndTheMatchStartsFresh) {
  std::vector<uint8_t> file = savedMatchFile(pool::GameState::Aiming);
  file[40] ^= 0x01;
  const uint32_t stored =
      uint32_t(file[0]) | uint32_t(file[1]) << 8 | uint32_t(file[2]) << 16 | uint32_t(file[3]) << 24;
  const uint32_t computed = ozm_stateFileChecksum(file.data() + 4, file.size() - 4);
  std::ofstream(dir / "save" / "state", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ProgramRun r = run({"--test"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectInOrder(r, {"load-finish",
                    "checksum " + std::to_string(int32_t(computed)) + " not equal to expected " +
                        std::to_string(int32_t(stored)) + "\n",
                    "setGameState: 1,", "first_regular_update"});
  // Nothing was resumed before the self-tests (the match they leave goes
  // on, and may well reach aiming in the same update).
  EXPECT_EQ(r.out.substr(0, r.find("first_regular_update")).find("setGameState: 17,"), std::string::npos);
}

TEST_F(Durnsey, VersionOneIsIgnoredSilently) {
  const std::vector<uint8_t> file = savedMatchFile(pool::GameState::Aiming, 1);
  std::ofstream(dir / "save" / "state", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ProgramRun r = run({"--test"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectInOrder(r, {"load-finish", "setGameState: 1,", "first_regular_update"});
  EXPECT_EQ(r.find("checksum"), std::string::npos);
  EXPECT_EQ(r.err.find("state:"), std::string::npos) << r.err;
  // Nothing was resumed before the self-tests (the match they leave goes
  // on, and may well reach aiming in the same update).
  EXPECT_EQ(r.out.substr(0, r.find("first_regular_update")).find("setGameState: 17,"), std::string::npos);
}

}  // namespace
