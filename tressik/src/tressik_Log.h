// The soccer game's own logging, beside the engine log: time-stamped lines
// on the standard streams, a formatter that drops its text, and named
// sections with a per-thread nesting depth. Any thread may use them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace tressik {

// "<ms> - <text>\n" on standard output (ms of the monotonic clock).
void log_i(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<ms> - " on standard output, the text on standard error; no line feed.
void log_e(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into 1024 bytes and discards the result (the start-up trace).
void tressik_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

class LogGuard {
 public:
  // The outermost guard of a thread has depth 0.
  explicit LogGuard(const char* name);
  ~LogGuard();
  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;

  const char* name() const { return m_name; }
  // The thread's current depth (-1 when it never had a guard).
  static int32_t depthOf(std::thread::id thread);

  // Entries are never removed. Only touched under thread_map_mutex.
  static std::map<std::thread::id, int32_t> thread_map;
  static std::mutex thread_map_mutex;

 private:
  const char* m_name;
};

}  // namespace tressik
