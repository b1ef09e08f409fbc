// Runs the real quendary program (built as QUENDARY_PATH, started through
// QUENDARY_RUNNER) in a fresh data folder of the test's own, headless, and
// keeps what it printed on standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace quendarytest {

using test_support::readFile;

inline void writeText(const std::string& path, const std::string& text) { test_support::writeFile(path, text); }

using RunResult = standin::ProgramRun;

// root_ is the working folder of a run (the save folder goes in it),
// data_ the folder the program is copied into and reads its data from.
class QuendaryFolder : public ::testing::Test {
 protected:
  // `tempName` names the folder, so leftovers of a failed run can be told
  // apart.
  explicit QuendaryFolder(const char* tempName) : folder_(tempName) {}

  void SetUp() override {
    chmod(root_.c_str(), 0755);
    ASSERT_EQ(mkdir(data_.c_str(), 0755), 0);
  }
  // A test may have taken the data folder's permissions away.
  void TearDown() override { chmod(data_.c_str(), 0755); }

  // Copies the program into the data folder and runs it there; `prefix`
  // goes before the command (a user switch), `env` is set for it. A run
  // that outlasts `timeoutSeconds` is ended.
  RunResult run(const std::vector<std::string>& prefix = {}, const std::map<std::string, std::string>& env = {},
                int timeoutSeconds = 120) {
    const std::string program = data_ + "/quendary";
    std::system(("cp '" QUENDARY_PATH "' '" + program + "' && chmod 755 '" + program + "'").c_str());
    standin::ChildOptions options;
    options.dir = root_;
    options.workDir = root_;
    options.standInFiles = false;
    options.timeoutSeconds = timeoutSeconds;
    options.command = prefix;
    std::istringstream runner(QUENDARY_RUNNER);
    for (std::string word; runner >> word;) options.command.push_back(word);
    options.command.push_back(program);
    options.env = {{"KWTV_HEADLESS", "1"}, {"KWTV_SAVE_DIR", root_ + "/save"}};
    for (const auto& [name, value] : env) options.env[name] = value;
    // A headless run shows nothing: without an X server its GL does not
    // start, and the emulator is spared loading Mesa for every image.
    if (options.env["KWTV_HEADLESS"] != "0") options.unset.push_back("DISPLAY");
    return standin::run(options);
  }

 private:
  const test_scratch::Folder folder_;

 protected:
  const std::string root_ = folder_.path().string();
  const std::string data_ = root_ + "/data";
};

}  // namespace quendarytest
