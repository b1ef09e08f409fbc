// Runs the real quendary program (built as QUENDARY_PATH, started through
// QUENDARY_RUNNER) in a fresh data folder under /tmp, headless, and keeps
// what it printed on standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quendarytest {

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// root_ is the working folder of a run (the save folder goes in it),
// data_ the folder the program is copied into and reads its data from.
class QuendaryFolder : public ::testing::Test {
 protected:
  // `tempName` names the folder made under /tmp, so leftovers of a crashed
  // run can be told apart.
  explicit QuendaryFolder(const char* tempName) : tempName_(tempName) {}

  void SetUp() override {
    std::string pattern = std::string("/tmp/") + tempName_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    chmod(root_.c_str(), 0755);
    data_ = root_ + "/data";
    ASSERT_EQ(mkdir(data_.c_str(), 0755), 0);
  }
  // A test may have taken the data folder's permissions away.
  void TearDown() override {
    chmod(data_.c_str(), 0755);
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // Copies the program into the data folder and runs it there; prefix goes
  // before the command (a user switch), env after it.
  RunResult run(const std::string& prefix = "", const std::string& env = "") {
    const std::string program = data_ + "/quendary";
    std::system(("cp '" QUENDARY_PATH "' '" + program + "' && chmod 755 '" + program + "'").c_str());
    const std::string command = "cd '" + root_ + "' && " + prefix + " env KWTV_HEADLESS=1 KWTV_SAVE_DIR='" + root_ +
                                "/save' " + env + " " QUENDARY_RUNNER " '" + program + "' </dev/null >'" + root_ +
                                "/out.txt' 2>'" + root_ + "/err.txt'";
    RunResult result;
    const int status = std::system(command.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readText(root_ + "/out.txt");
    result.err = readText(root_ + "/err.txt");
    return result;
  }

  std::string root_;
  std::string data_;

 private:
  const char* tempName_;
};

}  // namespace quendarytest
