// A save killed at any moment leaves the old or the new file, never a torn,
// truncated or empty one. The helper saves in a loop; each round kills it
// after a random delay and reads both save files back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "TressikTestFiles.h"
#include "scores.pb.h"
#include "settings.pb.h"

namespace {

constexpr int kKills = 200;

pid_t startSaveLoop(const std::string& dir, int& readyFd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(TRESSIK_SAVE_LOOP_PATH, TRESSIK_SAVE_LOOP_PATH, dir.c_str(), "loop", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  readyFd = fds[0];
  return pid;
}

// Blocks until the helper has saved both files once (its "ready" line).
bool waitReady(int fd) {
  std::string got;
  char c;
  while (got != "ready\n" && read(fd, &c, 1) == 1) got.push_back(c);
  return got == "ready\n";
}

::testing::AssertionResult wholePlayer(const std::string& bytes) {
  if (bytes.empty()) return ::testing::AssertionFailure() << "empty best results";
  scores::Player player;
  if (!player.ParseFromString(bytes)) return ::testing::AssertionFailure() << "torn best results, " << bytes.size();
  const int32_t n = player.game_mode_size();
  if (n == 0) return ::testing::AssertionFailure() << "best results without entries";
  const int32_t round = player.game_mode(0).score().today_best();
  if (n != 1 + (round % 5) * 60) return ::testing::AssertionFailure() << n << " entries in round " << round;
  for (const auto& entry : player.game_mode()) {
    if (entry.game_mode() != n || entry.score().personal_best() != round)
      return ::testing::AssertionFailure() << "mixed entries in round " << round;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult wholeSettings(const std::string& bytes) {
  if (bytes.empty()) return ::testing::AssertionFailure() << "empty settings";
  settings::Settings s;
  if (!s.ParseFromString(bytes) || s.first_run() || s.language().empty())
    return ::testing::AssertionFailure() << "torn settings, " << bytes.size();
  const std::string& language = s.language();
  if (language.size() % 300 != 1 || language.find_first_not_of(language[0]) != std::string::npos)
    return ::testing::AssertionFailure() << "mixed settings of " << language.size();
  return ::testing::AssertionSuccess();
}

TEST(SaveKill, KilledSaveLoopNeverLeavesATornFile) {
  tressik_test::TempFolder folder;
  const std::string dir = folder.file("save");
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  for (int kill = 0; kill < kKills; ++kill) {
    int readyFd = -1;
    pid_t pid = startSaveLoop(dir, readyFd);
    ASSERT_GT(pid, 0);
    const bool ready = waitReady(readyFd);
    close(readyFd);
    // The delay only spreads the kills over the save; nothing waits on it.
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(ready) << "the save loop ended before its first save, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    ASSERT_TRUE(wholePlayer(test_support::readFile(dir + "/player_scores.binary"))) << "kill " << kill;
    ASSERT_TRUE(wholeSettings(test_support::readFile(dir + "/local_settings.binary"))) << "kill " << kill;
  }
}

}  // namespace
