// A program run as a child process, most often on the platform stand-in:
// its output and errors caught in files of a folder of the test's own, its
// standard input empty, and the whole run read back once it has ended. By
// default the stand-in's files are in that folder too: the event script it
// plays, its call journal and its save folder. Under /usr/bin/timeout, so a
// hung program ends the case instead of the test binary.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FileContents.h"

namespace standin {

// How often `needle` occurs in `haystack`, overlapping matches counted.
inline size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// What a finished run left: its exit status (128 + the signal when it was
// killed), output, errors and the stand-in's journal (empty without one).
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
  std::string journal;
  std::filesystem::path dir;

  // Position of the first occurrence of text at or after `from`, npos if none.
  size_t find(const std::string& text, size_t from = 0) const { return out.find(text, from); }
};

struct ChildOptions {
  // The run's files go here: "out.txt" and "err.txt", and with the
  // stand-in's files "events.script", "journal.txt" and "save/".
  std::filesystem::path dir;
  // Program and arguments.
  std::vector<std::string> command;
  // Whether the stand-in plays `script` and journals and saves into `dir`;
  // without, none of its variables is set here (`env` may set them).
  bool standInFiles = true;
  // The script of platform events the stand-in plays.
  std::string script;
  // Seconds before timeout ends the program.
  int timeoutSeconds = 60;
  // The child's working folder; empty keeps the test's.
  std::filesystem::path workDir;
  // More environment, set last (so it may also set KWTV_FORCE).
  std::map<std::string, std::string> env;
  // Variables the child must not inherit from the test.
  std::vector<std::string> unset;
};

// Starts the program (writing its script first); the caller waits with
// finish().
inline pid_t start(const ChildOptions& options) {
  const std::filesystem::path& dir = options.dir;
  if (options.standInFiles) test_support::writeFile(dir / "events.script", options.script);
  // Everything the child needs is made before the fork: it only calls the
  // C library between fork and exec.
  const std::string script = (dir / "events.script").string(), journal = (dir / "journal.txt").string(),
                    save = (dir / "save").string(), out = (dir / "out.txt").string(), err = (dir / "err.txt").string(),
                    seconds = std::to_string(options.timeoutSeconds);
  std::vector<char*> argv{const_cast<char*>("timeout"), const_cast<char*>(seconds.c_str())};
  for (const std::string& arg : options.command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(125);
    if (options.standInFiles) {
      setenv("KWTV_SCRIPT", script.c_str(), 1);
      setenv("KWTV_JOURNAL", journal.c_str(), 1);
      setenv("KWTV_SAVE_DIR", save.c_str(), 1);
      unsetenv("KWTV_FORCE");
    }
    for (const std::string& name : options.unset) unsetenv(name.c_str());
    for (const auto& [key, value] : options.env) setenv(key.c_str(), value.c_str(), 1);
    if (!freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
      _exit(126);
    execv("/usr/bin/timeout", argv.data());
    _exit(127);
  }
  return child;
}

// Waits for the child started on `dir` and reads back what it left there.
inline ProgramRun finish(pid_t child, const std::filesystem::path& dir) {
  ProgramRun run;
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = test_support::readFile(dir / "out.txt");
  run.err = test_support::readFile(dir / "err.txt");
  run.journal = test_support::readFile(dir / "journal.txt");
  run.dir = dir;
  return run;
}

// Runs the program to its end.
inline ProgramRun run(const ChildOptions& options) { return finish(start(options), options.dir); }

}  // namespace standin
