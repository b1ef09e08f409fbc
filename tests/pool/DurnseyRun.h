// The fixture of the tests that run durnsey as a child on the stand-in:
// each run works in a copy of the generated data directory, with a save
// directory of its own, in a folder that is kept when the test fails.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace pool_test {

namespace fs = std::filesystem;

class Durnsey : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "save");
    fs::copy(POOL_DATA_DIR, dir / "data", fs::copy_options::recursive);
  }

  pid_t start(const std::vector<std::string>& args, const std::string& script, const char* program = DURNSEY_PATH,
              int timeoutSeconds = 120) {
    standin::ChildOptions options;
    options.dir = dir;
    options.command = {program};
    options.command.insert(options.command.end(), args.begin(), args.end());
    options.script = script;
    options.timeoutSeconds = timeoutSeconds;
    options.workDir = dir / "data";
    return standin::start(options);
  }

  standin::ProgramRun finish(pid_t child) { return standin::finish(child, dir); }

  standin::ProgramRun run(const std::vector<std::string>& args, const std::string& script = "") {
    return finish(start(args, script));
  }

  // Positions of the texts in the output, in the order given; fails when
  // one is missing or out of order.
  void expectInOrder(const standin::ProgramRun& r, const std::vector<std::string>& texts) {
    size_t at = 0;
    std::string previous = "(start)";
    for (const std::string& text : texts) {
      size_t found = r.out.find(text, at);
      ASSERT_NE(found, std::string::npos) << "'" << text << "' not after '" << previous << "'\n" << r.out;
      at = found + text.size();
      previous = text;
    }
  }

  const test_scratch::Folder folder{"durnsey"};
  const fs::path dir = folder.path();
};

}  // namespace pool_test
