// The engine log stream kept as text while a test looks at what it said.
#pragma once

#include <cstddef>
#include <string>

#include "ozm_Log.h"
#include "ozm_Output.h"

namespace qvtest {

// Takes over the log output for its lifetime; `text` holds what was
// flushed so far, read() flushes first.
class CapturedLog : public ozm_Output {
 public:
  CapturedLog() {
    m_bufferBegin = m_buffer;
    m_current = m_buffer;
    m_bufferEnd = m_buffer + sizeof m_buffer;
    ozm_Log::setCustomLogOutput(this);
  }
  ~CapturedLog() override { ozm_Log::setCustomLogOutput(nullptr); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  void flush() override {
    text.append(m_bufferBegin, size_t(m_current - m_bufferBegin));
    m_current = m_bufferBegin;
  }
  void overflow() override { flush(); }
  const std::string& read() {
    flush();
    return text;
  }
  std::string text;

 private:
  char m_buffer[512];
};

// How often `part` occurs in `text`, overlapping matches counted.
inline int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace qvtest
