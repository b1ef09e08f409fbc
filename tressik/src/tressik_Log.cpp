/*
 * Writes time-stamped log lines and counts how deeply each thread is nested in named sections. The
 * count lives in one map shared by all threads, raised by a guard's constructor and lowered by its
 * destructor under the same mutex.
 */
#include "tressik_Log.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "pl_TimeStd.h"

namespace tressik {

std::map<std::thread::id, int32_t> LogGuard::thread_map;
std::mutex LogGuard::thread_map_mutex;

namespace {
void printTimePrefix() {
  char ms[32];
  // Integer division drops the fraction: 1234567 prints as 1234.
  std::snprintf(ms, sizeof(ms), "%" PRIu64, ozm_perf_now() / 1000);
  std::printf("%s - ", ms);
}
}  // namespace

void log_i(const char* format, ...) {
  printTimePrefix();
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
  std::printf("\n");
}

void log_e(const char* format, ...) {
  printTimePrefix();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stdout);
}

void tressik_log(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
}

LogGuard::LogGuard(const char* name) : m_name(name) {
  std::lock_guard<std::mutex> lock(thread_map_mutex);
  // A new thread starts at -1, so its first guard makes 0; an existing entry keeps its count.
  auto it = thread_map.try_emplace(std::this_thread::get_id(), -1).first;
  ++it->second;
}

LogGuard::~LogGuard() {
  std::lock_guard<std::mutex> lock(thread_map_mutex);
  --thread_map[std::this_thread::get_id()];
}

int32_t LogGuard::depthOf(std::thread::id thread) {
  std::lock_guard<std::mutex> lock(thread_map_mutex);
  auto it = thread_map.find(thread);
  // Also -1 once all of a thread's guards have ended.
  return it != thread_map.end() ? it->second : -1;
}

}  // namespace tressik
