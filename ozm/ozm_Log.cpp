/*
 * Offers two separate ways to log. ozm_log_internal formats one message and passes it to the copy
 * file, the copy function and the print, in that order; ozm_Log collects stream output in its own
 * buffer and emits it to its own file and the print. Engine stream writes reach a custom output
 * instead while one is set.
 */
#include "ozm_Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "pl_DebugStd.h"
#include "pl_FileIOStd.h"

namespace {
char g_log_filename[256] = "";
ozm_Output* g_pCustomOutput = nullptr;
// Set once at start-up, before other threads log; read by every log call.
std::atomic<ozm_LogCopyFunc> g_logCopy{nullptr};
}  // namespace

extern "C" {

void ozm_log_internal(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, 1023, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so 2000 is clamped to 1023; the
  // text itself was already ended at 1022 characters. For the same reason the file append measures
  // the text instead of using n.
  text[(n < 0 || n > 1023) ? 1023 : n] = '\0';
  if (g_log_filename[0] != '\0') ozm_AppendFile(g_log_filename, text, int64_t(std::strlen(text)));
  if (ozm_LogCopyFunc copy = g_logCopy.load(std::memory_order_acquire))
    if (copy(level, text) != 0) return;
  ozm_pl_print(level, text);
}

// The release store pairs with the acquire load in ozm_log_internal.
void ozm_log_setcopy(ozm_LogCopyFunc copy) { g_logCopy.store(copy, std::memory_order_release); }

void ozm_log_setfile(const char* name, int remove) {
  if (name == nullptr) name = "";
  std::strncpy(g_log_filename, name, sizeof(g_log_filename) - 1);
  g_log_filename[sizeof(g_log_filename) - 1] = '\0';
  if (remove != 0 && g_log_filename[0] != '\0') ozm_pl_remove(g_log_filename);
  // Logged after the name is set, so this line also lands in the new file.
  ozm_log_internal(1, "Now duplicating ozm output to file '%s'\n", g_log_filename);
}

const char* kw_ozm_getVersion() { return "1.33.003"; }

int ozm_sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

}  // extern "C"

ozm_Log::ozm_Log() {
  m_bufferBegin = m_buffer;
  m_current = m_buffer;
  // One byte stays free for the terminator written before printing.
  m_bufferEnd = m_buffer + sizeof(m_buffer) - 1;
}

// The terminator may go at m_bufferEnd, the byte the constructor kept free.
void ozm_Log::emit() {
  if (m_current == m_bufferBegin) return;
  *m_current = '\0';
  if (m_fileName != nullptr) ozm_AppendFile(m_fileName, m_bufferBegin, int64_t(m_current - m_bufferBegin));
  ozm_pl_print(2, m_bufferBegin);
  m_current = m_bufferBegin;
}

void ozm_Log::flush() { emit(); }
void ozm_Log::overflow() { emit(); }

void ozm_Log::setLogFileName(const char* name) {
  m_fileName = name;
  if (name != nullptr) {
    ozm_pl_remove(name);
    write("Log file has been created\n");
  }
}

ozm_Log& ozm_Log::getStandardLogOutput() {
  // Never destroyed: engine code may still log from static destructors.
  alignas(ozm_Log) static unsigned char storage[sizeof(ozm_Log)];
  static ozm_Log* standard = new (storage) ozm_Log();
  return *standard;
}

ozm_Output& ozm_Log::getLogOutput() {
  if (g_pCustomOutput != nullptr) return *g_pCustomOutput;
  return getStandardLogOutput();
}

// Reset to null before the output is destroyed, because getLogOutput dereferences the pointer.
void ozm_Log::setCustomLogOutput(ozm_Output* output) { g_pCustomOutput = output; }
