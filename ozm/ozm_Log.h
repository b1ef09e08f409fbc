// Engine logging: the leveled printf log and the process-wide log stream.
// Levels: 0 errors (standard error), 1 information, 2 debug (standard output).
#pragma once

#include "ozm_Output.h"

extern "C" {

// Formats into 1024 bytes (at most 1022 characters), appends the text to the
// copy file when one is set, then prints it.
void ozm_log_internal(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Sets the copy file of ozm_log_internal (at most 255 characters; empty or
// null turns it off); with remove set an existing file is deleted first.
void ozm_log_setfile(const char* name, int remove);
// Hands every text ozm_log_internal prints (after the copy file, before the
// print) also to `copy`, on the logging thread; null turns it off. A
// program sends its log on to its platform's log this way. A copy that
// answers non-zero has shown the text where the print would have (a
// platform log kept on standard error, for errors), and the print is
// skipped, so that no line is shown twice.
typedef int (*ozm_LogCopyFunc)(int level, const char* text);
void ozm_log_setcopy(ozm_LogCopyFunc copy);
const char* kw_ozm_getVersion();
// Unbounded: the caller provides room.
int ozm_sprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // extern "C"

class ozm_NonCopyable {
 protected:
  ozm_NonCopyable() = default;
  ~ozm_NonCopyable() = default;

 public:
  ozm_NonCopyable(const ozm_NonCopyable&) = delete;
  ozm_NonCopyable& operator=(const ozm_NonCopyable&) = delete;
};

// Collects text and prints it at level 2 at every line feed, or in pieces of
// 511 characters when a line is longer. Main thread only.
class ozm_Log : public ozm_Output, private ozm_NonCopyable {
 public:
  ozm_Log();

  void flush() override;
  void overflow() override;

  // The name is the caller's text and must outlive its use here. A non-null
  // name deletes the file and starts it with "Log file has been created".
  void setLogFileName(const char* name);

  static ozm_Log& getStandardLogOutput();
  // The custom output when one is set, else the standard one. Every engine
  // log write goes through it.
  static ozm_Output& getLogOutput();
  // Not owned; null returns to the standard stream.
  static void setCustomLogOutput(ozm_Output* output);

 private:
  void emit();

  char m_buffer[512];
  const char* m_fileName = nullptr;
};
