/*
 * Writes media calls and accepted bytes to the capture folder. Both log functions take the one
 * mutex, get the file from openLog, which reads the environment at each call, and do nothing
 * without it. openLog changes the shared folder, file and start time, so it must run with the
 * mutex held.
 */
#include "MediaChunkLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zelb::media {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex logMutex;
std::string logFolder;
std::FILE* logFile = nullptr;
Clock::time_point logStart;

// The capture folder of the environment, opening the log at the first call
// (again when the folder changed between runs in one process).
std::FILE* openLog() {
  const char* capture = std::getenv("KWTV_MEDIA_CAPTURE");
  if (capture == nullptr || capture[0] == '\0') return nullptr;
  if (logFile != nullptr && logFolder == capture) return logFile;
  if (logFile != nullptr) std::fclose(logFile);
  logFolder = capture;
  // Mode "w" empties an older log. If the open fails, logFile is null and the next call tries
  // again.
  logFile = std::fopen((logFolder + "/media.txt").c_str(), "w");
  logStart = Clock::now();
  return logFile;
}

double elapsedMs() { return std::chrono::duration<double, std::milli>(Clock::now() - logStart).count(); }

}  // namespace

void logMediaPiece(int32_t channel, const void* data, uint32_t size, int result) {
  std::lock_guard lock(logMutex);
  std::FILE* log = openLog();
  if (log == nullptr) return;
  std::fprintf(log, "piece %.3f %d %u %d\n", elapsedMs(), channel, size, result);
  // Flushed per line, so the lines written so far survive if the process dies.
  std::fflush(log);
  if (result != 0 || data == nullptr) return;
  // Append mode puts each piece behind the earlier ones, one stream per channel.
  const std::string path = logFolder + "/channel" + std::to_string(channel) + ".fed";
  if (std::FILE* fed = std::fopen(path.c_str(), "ab")) {
    std::fwrite(data, 1, size, fed);
    std::fclose(fed);
  }
}

void logMediaCall(const char* call, int32_t channel, int result) {
  std::lock_guard lock(logMutex);
  std::FILE* log = openLog();
  if (log == nullptr) return;
  std::fprintf(log, "%s %.3f %d %d\n", call, elapsedMs(), channel, result);
  std::fflush(log);
}

}  // namespace zelb::media
