#pragma once

#include <string>
#include <vector>

#include "common/com_LogSink.h"

// The framework log's lines while a test runs (the log stream keeps none
// without a sink).
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    com_setLogLineSink(&keep);
  }
  ~LogCapture() { com_setLogLineSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static std::vector<std::string>& lines() {
    static std::vector<std::string> kept;
    return kept;
  }

 private:
  static void keep(const char* line) { lines().push_back(line); }
};
