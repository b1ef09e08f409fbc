#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../framework/kwtv/RecordingGL.h"
#include "FileContents.h"
#include "ScratchFolder.h"
#include "common/com_Exception.h"
#include "kwtv/kwtvGL.h"
#include "kwtvTrace.h"
#include "zelb.h"

// The recording GL backend: every context opens, its table records into
// recording_gl::calls(), and swaps and the close are recorded there too.
class RecordingBackend : public kwtvGLBackend {
 public:
  bool openContext(int32_t /*displayId*/, kwtvGLTable* table) override {
    *table = recording_gl::table();
    recording_gl::calls().push_back("openContext");
    return true;
  }
  void swapBuffers() override { recording_gl::calls().push_back("swapBuffers"); }
  void closeContext() override {
    recording_gl::calls().push_back("closeContext");
    kwtv_trace("EGL terminated");
  }
};

// Each test gets a headless stand-in with its own journal and save
// directory, the recording backend, and the shell's trace in the platform
// log (so the journal shows it among the calls).
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch / "save");
    setenv("KWTV_HEADLESS", "1", 1);
    setenv("KWTV_JOURNAL", (scratch / "journal.txt").c_str(), 1);
    setenv("KWTV_SAVE_DIR", (scratch / "save").c_str(), 1);
    setenv("KWTV_FORCE", "", 1);
    for (const char* name : {"KWTV_SCRIPT", "KWTV_LANGUAGE"}) unsetenv(name);
    com_Exception::clear();
    recording_gl::calls().clear();
    kwtvGL::setBackend(&backend);
    kwtv_setTraceSink(&traceToPlatformLog);
  }

  void TearDown() override {
    kwtv_setTraceSink(nullptr);
    kwtvGL::setBackend(nullptr);
    kwtvGL::setStereoOn(0);
    recording_gl::calls().clear();
    com_Exception::clear();
    unsetenv("KWTV_FORCE");
  }

  static void traceToPlatformLog(const char* milestone) { ZELB_LOG_DBGPrint("%s\n", milestone); }

  std::string journal() const { return test_support::readFile(scratch / "journal.txt"); }

  // The journal's calls without time and thread, one per line.
  std::vector<std::string> journalCalls() const {
    std::vector<std::string> calls;
    std::istringstream lines(journal());
    for (std::string line; std::getline(lines, line);) {
      const std::size_t thread = line.find(" T");
      const std::size_t call = thread == std::string::npos ? std::string::npos : line.find(' ', thread + 1);
      if (call != std::string::npos) calls.push_back(line.substr(call + 1));
    }
    return calls;
  }

  // Index of the first journal call starting with `prefix`, -1 if none.
  int indexOf(const std::string& prefix) const {
    const std::vector<std::string> calls = journalCalls();
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    return -1;
  }

  const test_scratch::Folder folder{"archery_shell"};
  const std::filesystem::path scratch = folder.path();
  RecordingBackend backend;
};
